/*
 * Checks the per-step time-series writer by building a model state from the shared fixture,
 * switching on one output flag at a time, attaching captured files with open_for_test and
 * comparing the exact text that write_time_series_output leaves in them. The clock fields select
 * the time column, which is minutes elapsed, a strict Julian date or a long-term decimal year. The
 * write-step counters decide which calls produce a line. Block files are numbered by blocks
 * written, not by model step. Some tests also check state that writing clears or must leave alone,
 * such as accumulated river exchange, summed sediment flux and the run's top-layer depth.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "clock/time_loop.h"
#include "core/dates.h"
#include "groundwater/groundwater_state.h"
#include "output/dataset_out.h"
#include "output/nsm_output.h"
#include "output/output_state.h"
#include "output/step_outputs.h"
#include "output_fixture.h"
#include "pipe/pipe_state.h"
#include "quality/constituent_state.h"
#include "soil/soil_state.h"
#include "surface/lake_state.h"
#include "surface/overland_state.h"

namespace nivra::testing {
namespace {

// Fixture whose state is built before SetUp runs. Each test starts at 15 elapsed minutes, an
// outlet discharge of 1.23456, and day 31 at 12:00, with the outlet hydrograph always captured.
class TimeSeries : public process_test {
 protected:
  // A fresh state per test object, so flags and opened files set by one test never reach another.
  std::unique_ptr<model_state> ms = make_fixture();
  void SetUp() override {
    process_test::SetUp();
    // 15 minutes is the time column in the default mode; every "   15.00" and "   15.00000000"
    // prefix below comes from it.
    ms->clock.elapsed_min = 15.0;
    ms->overland.qout = 1.23456;
    // Used as the time column when strict_julian_date is set, in the form 2451545.25000000.
    ms->clock.model_time = 2451545.25;
    ms->clock.day_of_year = 31;
    ms->clock.cur_hour = 12;
    ms->clock.cur_minute = 0;
    open_for_test(ms->output.outlet_hydro_file, "outlet.hyd");
  }
  // Switches the time column to the decimal year. With day 31 at 12:00 in 2001 this is 2001 +
  // (30*1440 + 720)/525600 = 2001.08356164, the stamp expected throughout.
  void use_long_term() {
    ms->clock.long_term = 1;
    ms->clock.cur_year = 2001;
  }
};

// Outlet hydrograph and its six-digit twin in every time mode and unit: the
// twin's decimal years and Julian days keep the hydrograph's digits, so
// that the hours of a long-term run do not repeat.
TEST_F(TimeSeries, OutletHydrographInEveryModeAndUnit) {
  // One row per mode: long-term flag, strict Julian flag, cubic-feet output, then the expected
  // hydrograph line and six-digit line.
  struct {
    int long_term, strict, cfs;
    const char* line;
    const char* six;
  } cases[] = {
      {0, 0, 0, "   15.00     1.235\n", "   15.00     1.234560\n"},
      {0, 1, 0, "2451545.25000000     1.235\n", "2451545.25000000     1.234560\n"},
      {1, 0, 0, "   2001.08356164      1.2346\n", "   2001.08356164     1.234560\n"},
      {0, 0, 1, "   15.00     43.598\n", "   15.00    43.598075\n"},
      {0, 1, 1, "2451545.25000000     43.598\n", "2451545.25000000    43.598075\n"},
      {1, 0, 1, "   2001.08356164     43.5981\n", "   2001.08356164    43.598075\n"},
  };
  // Each case builds its own state, so the flags of one row cannot carry into the next.
  for (auto& c : cases) {
    auto m = make_fixture();
    m->clock.elapsed_min = 15.0;
    m->overland.qout = 1.23456;
    m->clock.model_time = 2451545.25;
    m->clock.cur_year = 2001;
    m->clock.day_of_year = 31;
    m->clock.cur_hour = 12;
    m->clock.cur_minute = 0;
    m->clock.long_term = c.long_term;
    m->clock.strict_julian_date = c.strict;
    // With qout_cfs the discharge is converted at about 35.3147 ft3 per m3: 1.23456 becomes
    // 43.598075, which is shown as 43.598 or 43.5981 depending on the mode's width.
    m->output.qout_cfs = c.cfs;
    m->output.sig_outlet_hydro_given = 1;
    open_for_test(m->output.outlet_hydro_file, "o.hyd");
    open_for_test(m->output.hyd_6digit_file, "o6.hyd");
    write_time_series_output(*m);
    // The streamed flags name the failing row, since all six rows share one test.
    EXPECT_EQ(written(m->output.outlet_hydro_file), c.line) << c.long_term << c.strict << c.cfs;
    EXPECT_EQ(written(m->output.hyd_6digit_file), c.six) << c.long_term << c.strict << c.cfs;
    // The line counter rises once per written hydrograph line, whatever the mode or unit.
    EXPECT_EQ(m->output.hydro_line_count, 1);
  }
}

// Writes happen only on steps divisible by the write interval, and block files count the blocks
// they hold rather than the model steps.
TEST_F(TimeSeries, LinesOnlyAtWriteSteps) {
  // With an interval of 5, steps 0 through 11 write at steps 0, 5 and 10, which gives three lines.
  ms->clock.hyd_write_steps = 5;
  ms->output.chan_discharge_given = 1;
  open_for_test(ms->channel.chan_discharge_out_file, "q.lnd");
  int lines = 0;
  for (int s = 0; s <= 11; ++s) {
    ms->clock.step_count = s;
    // elapsed_min follows the step so that each written line can be identified by its time: 0.00,
    // 5.00 and 10.00.
    ms->clock.elapsed_min = s;
    write_time_series_output(*ms);
  }
  const std::string text = written(ms->output.outlet_hydro_file);
  for (char ch : text) lines += ch == '\n';
  EXPECT_EQ(lines, 3);
  // The first call, at step 0, already writes; there is no warm-up step.
  EXPECT_EQ(text.substr(0, 9), "    0.00 ");
  EXPECT_NE(text.find("\n    5.00 "), std::string::npos);
  EXPECT_NE(text.find("\n   10.00 "), std::string::npos);
  const std::string blocks = written(ms->channel.chan_discharge_out_file);
  // Blocks are numbered 0, 1 and 2 for steps 0, 5 and 10, so no block is labelled TS 5 or TS 3.
  EXPECT_NE(blocks.find("TS    0\n"), std::string::npos);
  EXPECT_NE(blocks.find("TS    2\n"), std::string::npos);
  EXPECT_EQ(blocks.find("TS    3\n"), std::string::npos);
}

// A write interval shorter than the model step truncates to 0 steps: every
// step is then a write step.
TEST_F(TimeSeries, IntervalShorterThanAStepWritesEveryStep) {
  // An interval of zero steps must not be used as a divisor. Both predicates report every step as
  // due instead.
  ms->clock.hyd_write_steps = 0;
  ms->clock.map_write_steps = 0;
  for (int s = 0; s < 3; ++s) {
    ms->clock.step_count = s;
    EXPECT_TRUE(hydrograph_step_due(ms->clock));
    EXPECT_TRUE(map_step_due(ms->clock));
    write_time_series_output(*ms);
  }
  const std::string text = written(ms->output.outlet_hydro_file);
  // Three calls give three lines, one per step.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

// The stamp is the year plus the minutes elapsed in it over the minutes of
// the year: 1 January 00:00 is the year itself, and the last hour of the
// year stays below the next. Hand values from the calendar.
TEST_F(TimeSeries, LongTermStampIsTheYearPlusTheMinutesElapsedInIt) {
  // The strict Julian flag is off here until the last check, so every row exercises the
  // decimal-year formula.
  use_long_term();
  // Each expected stamp divides the minutes elapsed since 1 January 00:00 by 525600 minutes in a
  // common year or 527040 in a leap year.
  struct {
    int year, month, day, hour, minute;
    double stamp;
  } cases[] = {
      {2023, 1, 1, 0, 0, 2023.0},
      {2024, 1, 1, 0, 0, 2024.0},
      {2023, 12, 31, 23, 0, 2023.0 + (364 * 1440.0 + 23 * 60.0) / 525600.0},  // 2023.99988584
      {2024, 12, 31, 23, 0, 2024.0 + (365 * 1440.0 + 23 * 60.0) / 527040.0},  // 2024.99988616
      {2024, 7, 1, 0, 0, 2024.0 + 182.0 / 366.0},                             // 2024.49726776
      {2024, 6, 10, 0, 0, 2024.0 + 161.0 / 366.0},                            // 2024.43989071
      {2001, 1, 11, 6, 30, 2001.0 + (10 * 1440.0 + 6 * 60.0 + 30.0) / 525600.0},
  };
  for (const auto& c : cases) {
    ms->clock.cur_year = c.year;
    // The day of year comes from the calendar helper, so the leap day of 2024 shifts 1 July to day
    // 183: 182 whole days over 366.
    ms->clock.day_of_year = day_of_year_of(c.year, c.month, c.day);
    ms->clock.cur_hour = c.hour;
    ms->clock.cur_minute = c.minute;
    const double stamp = long_term_time_stamp(ms->clock);
    EXPECT_DOUBLE_EQ(stamp, c.stamp) << c.year << "/" << c.month << "/" << c.day << " " << c.hour;
    // Bounds hold for every row: the stamp never reaches the next year, even in the last hour of
    // 31 December.
    EXPECT_GE(stamp, c.year);
    EXPECT_LT(stamp, c.year + 1.0);
  }
  // With strict Julian dates, the long-term stamp is the model time itself, not a decimal year.
  ms->clock.strict_julian_date = 1;
  EXPECT_DOUBLE_EQ(long_term_time_stamp(ms->clock), ms->clock.model_time);
}

// Two constituents at two locations. The concentration series holds one
// column a constituent at each location; with SEDIMENT_CONTAM the mass
// series holds two, the dissolved mass and then the mass on the sediment,
// so a location's columns are c1 dissolved, c1 attached, c2 dissolved, c2
// attached: twice the concentration series' count.
TEST_F(TimeSeries, ChannelLocationSeries) {
  // Turns on all four channel-location series at once so that they can be compared against one
  // another.
  ms->output.in_hyd_location_given = ms->output.out_dep_location_given = 1;
  ms->output.out_con_location_given = ms->output.out_mass_location_given = 1;
  ms->constituent.num_constituents = 2;
  // Flat index 12 is the largest index used, so each table is grown to two constituents by 12
  // entries.
  for (auto* t : {&ms->constituent.chan_conc, &ms->constituent.dissolved_chan_flux, &ms->constituent.attached_chan_flux})
    t->grow(2, 12);
  // Sets one constituent at one flat link-node index in all three tables at once.
  auto set = [&](int c, int flat, double conc, double dissolved, double attached) {
    ms->constituent.chan_conc(c, flat) = conc;
    ms->constituent.dissolved_chan_flux(c, flat) = dissolved;
    ms->constituent.attached_chan_flux(c, flat) = attached;
  };
  set(1, 5, 1.1, 0.1, 0.01);   // link 1 node 2
  set(1, 12, 2.2, 0.2, 0.02);  // link 3 node 3
  set(2, 5, 3.3, 0.3, 0.03);
  set(2, 12, 4.4, 0.4, 0.04);
  // The same state is written twice. Only sediment_contam changes, and it affects only the mass
  // series.
  for (const int attached : {0, 1}) {
    SCOPED_TRACE(attached ? "with SEDIMENT_CONTAM" : "dissolved only");
    ms->constituent.sediment_contam = attached;
    // Files are reopened on each pass so that each comparison sees only that pass's line.
    open_for_test(ms->output.out_hyd_location_file, "q.loc");
    open_for_test(ms->output.out_dep_location_file, "d.loc");
    open_for_test(ms->output.out_con_location_file, "c.loc");
    open_for_test(ms->output.out_mass_location_file, "m.loc");
    write_time_series_output(*ms);
    // The discharge and depth values come from the fixture's channel state and do not depend on
    // the constituents.
    EXPECT_EQ(written(ms->output.out_hyd_location_file), "   15.00000000     2.250000     4.125000 \n");
    EXPECT_EQ(written(ms->output.out_dep_location_file), "   15.00000000     0.400000     0.750000 \n");
    // Columns run location by location: location one's c1 and c2 (1.1 and 3.3), then location
    // two's (2.2 and 4.4).
    EXPECT_EQ(written(ms->output.out_con_location_file),
              "   15.00000000     1.100000     3.300000     2.200000     4.400000 \n");
    // With attached mass each constituent takes two columns, dissolved then attached: 0.1 0.01 0.3
    // 0.03 for location one.
    EXPECT_EQ(written(ms->output.out_mass_location_file),
              attached ? "   15.00000000     0.100000     0.010000     0.300000     0.030000     0.200000     "
                         "0.020000     0.400000     0.040000 \n"
                       : "   15.00000000     0.100000     0.300000     0.200000     0.400000 \n");
  }
}

TEST_F(TimeSeries, LongTermLocationTimeColumn) {
  use_long_term();
  ms->output.in_hyd_location_given = 1;
  open_for_test(ms->output.out_hyd_location_file, "q.loc");
  write_time_series_output(*ms);
  // Location series in a long-term run put the same decimal-year stamp in their time column.
  EXPECT_EQ(written(ms->output.out_hyd_location_file), "   2001.08356164     2.250000     4.125000 \n");
}

// Writes one cell-location line in m3/s, then again in cubic feet per second.
TEST_F(TimeSeries, CellDepthAndDischargeSeries) {
  ms->output.in_celldepdis_location_given = 1;
  open_for_test(ms->output.out_dep_dis_location_file, "cell.loc");
  write_time_series_output(*ms);
  // Cells 2 and 5 pass 3 and 0.6 m3/s east, 4 and 0.8 south (the fixture's
  // grid has no neighbours: no water enters them).
  EXPECT_EQ(written(ms->output.out_dep_dis_location_file),
            "   15.00000000         0.020000      0.050000              7.000000      1.400000  \n");
  // In cubic feet per second only the discharges are written.
  ms->output.qout_cfs = 1;
  // A new file keeps the second line separate from the first.
  open_for_test(ms->output.out_dep_dis_location_file, "cell_cfs.loc");
  write_time_series_output(*ms);
  EXPECT_EQ(written(ms->output.out_dep_dis_location_file),
            "   15.00000000               247.202669     49.440534  \n");
}

TEST_F(TimeSeries, CellDepthIsTheDepthOfThisStep) {
  ms->output.in_celldepdis_location_given = 1;
  open_for_test(ms->output.out_dep_dis_location_file, "cell.loc");
  // The depth is changed just before writing, so 0.5 appearing in the output shows the series
  // reads the current depth rather than a saved copy.
  ms->overland.ov_depth[2] = 0.5;  // changed since any map was written
  write_time_series_output(*ms);
  EXPECT_NE(written(ms->output.out_dep_dis_location_file).find("    0.500000  "), std::string::npos);
}

// The channels keep the water each node exchanged with the aquifer; each
// line of the series is that water over the time since the last line (the
// first from the step count's start): the mean discharge of its interval,
// whatever its length. Lines every 2 steps of 30 s, the last step cut to
// 20 s: node 2 of link 1 takes 0.02 m3/s throughout, 0.6 m3 a step and
// 0.4 m3 in the last, and every line reads 0.02; node 1 of link 3 gives
// the aquifer 0.3 m3 in the second step alone, -0.005 m3/s over its line.
TEST_F(TimeSeries, GroundwaterFluxIsTheMeanOfEachLinesInterval) {
  // A separate state is used because this test needs its own write interval, start time and
  // exchange table.
  auto m = make_fixture();
  // Lines are due at steps 2, 4 and 6, at 60, 120 and 170 seconds.
  m->clock.hyd_write_steps = 2;
  m->clock.base_dt = 0.0;
  m->clock.event_start_time = 2451545.0;
  m->output.in_gwflux_location_given = 1;
  m->output.num_gwflux_locations = 2;
  set_ints(m->output.gwflink, {1, 3});
  set_ints(m->output.gwfnode, {2, 1});
  // Rows index nodes and columns index links, matching the (node, link) pairs given in gwfnode and
  // gwflink.
  m->channel.av_qriv.alloc(3, 3);
  open_for_test(m->groundwater.out_gw_flux_location_file, "gw.loc");
  const double seconds[] = {30.0, 60.0, 90.0, 120.0, 150.0, 170.0};
  double before = 0.0;
  for (int s = 1; s <= 6; ++s) {
    const double at = seconds[s - 1];
    // Accumulates 0.02 m3/s times the step length: 0.6 m3 for each 30 s step and 0.4 m3 for the
    // final 20 s step.
    m->channel.av_qriv(2, 1) += 0.02 * (at - before);
    // A single -0.3 m3 in step 2, which falls in the first line's 60 s, gives -0.3/60 = -0.005
    // m3/s. The later lines read zero.
    if (s == 2) m->channel.av_qriv(1, 3) -= 0.3;
    before = at;
    m->clock.step_count = s;
    // model_time and elapsed_min are advanced together, so both measure the same interval.
    m->clock.model_time = m->clock.event_start_time + at / 86400.0;
    m->clock.elapsed_min = at / 60.0;
    write_time_series_output(*m);
  }
  // The third line covers 120 to 170 s: (0.6 + 0.4) m3 over 50 s is again 0.02. The time column
  // shows 170/60 = 2.83333333 minutes.
  EXPECT_EQ(written(m->groundwater.out_gw_flux_location_file),
            "    1.00000000     0.020000    -0.005000 \n"
            "    2.00000000     0.020000     0.000000 \n"
            "    2.83333333     0.020000     0.000000 \n");
  // The accumulated exchange is cleared after a line is written, so each line's mean covers only
  // its own interval.
  EXPECT_EQ(m->channel.av_qriv(2, 1), 0.0);
}

TEST_F(TimeSeries, PointWellAndLakeSeries) {
  ms->output.gw_well_level_given = ms->output.overland_depths_given = ms->output.overland_wse_given = 1;
  ms->output.lake_output_given = 1;
  ms->groundwater.num_wells = 2;
  set_ints(ms->groundwater.well_row, {1, 2});
  set_ints(ms->groundwater.well_column, {3, 3});
  // Cells are listed in order. The wells at (1,3) and (2,3) read 10.0 and 11.0, which are the
  // third and fifth cells.
  set_cells(ms->groundwater.elevgw, {9.0, 9.5, 10.0, 10.5, 11.0});
  ms->output.n_overland_depth_locs = ms->output.n_overland_wse_locs = 2;
  set_ints(ms->output.overland_depth_row, {1, 2});
  set_ints(ms->output.overland_depth_col, {2, 1});
  set_ints(ms->output.overland_wse_row, {1, 2});
  set_ints(ms->output.overland_wse_col, {2, 3});
  open_for_test(ms->groundwater.well_level_file, "w.out");
  open_for_test(ms->output.overland_depths_file, "od.out");
  open_for_test(ms->output.overland_wse_file, "ow.out");
  open_for_test(ms->lake.lake_output_file, "lake.out");
  write_time_series_output(*ms);
  EXPECT_EQ(written(ms->groundwater.well_level_file), "   15.00000000    10.000000    11.000000 \n");
  EXPECT_EQ(written(ms->output.overland_depths_file), "   15.00000000     0.020000     0.040000 \n");
  EXPECT_EQ(written(ms->output.overland_wse_file), "   15.00000000    11.020000    14.050000 \n");
  // The lake line gives the level and a second value with three decimals, taken from the fixture's
  // lake state.
  EXPECT_EQ(written(ms->lake.lake_output_file), "   15.00000000   101.500   2500.000 \n");

  use_long_term();
  // In long-term runs the lake line starts with the calendar date and time taken from model_time,
  // not with a decimal stamp.
  ms->clock.model_time = julian_date(2001, 3, 4, 5, 6, 0.0);
  open_for_test(ms->lake.lake_output_file, "lake_lt.out");
  write_time_series_output(*ms);
  EXPECT_EQ(written(ms->lake.lake_output_file), "2001  3  4  5  6   101.500   2500.000 \n");
}

TEST_F(TimeSeries, SoilMoistureLocations) {
  ms->output.in_theta_location_given = 1;
  // Two locations, cells 1 and 5, which read 0.25 and 0.35 in the surface-moisture mode.
  ms->output.n_theta_loc = 2;
  set_ints(ms->output.cell_loc, {1, 5});
  set_cells(ms->soil.surface_moisture, {0.25, 0.0, 0.0, 0.0, 0.35});
  open_for_test(ms->soil.out_theta_location_file, "t1.out");
  write_time_series_output(*ms);
  EXPECT_EQ(written(ms->soil.out_theta_location_file), "   15.00000000     0.250000     0.350000 \n");

  // Richards columns: the layers each location lists.
  ms->soil.inf_richards = 1;
  // cell_num holds how many layers each location lists: location one, cell 1, lists layers 1 and
  // 3, and location two, cell 5, lists layer 2.
  set_ints(ms->output.cell_num, {2, 1});
  ms->output.theta_loc_layers.alloc(2, 2);
  ms->output.theta_loc_layers(1, 1) = 1;
  ms->output.theta_loc_layers(1, 2) = 3;
  ms->output.theta_loc_layers(2, 1) = 2;
  ms->soil.THETA.alloc(5, 3);
  ms->soil.THETA(1, 1) = 0.1;
  ms->soil.THETA(1, 3) = 0.3;
  ms->soil.THETA(5, 2) = 0.52;
  open_for_test(ms->soil.out_theta_location_file, "t2.out");
  write_time_series_output(*ms);
  // The columns follow location order, then each location's listed layers: 0.1 0.3 0.52.
  EXPECT_EQ(written(ms->soil.out_theta_location_file),
            "   15.00000000     0.100000     0.300000     0.520000 \n");

  // Long-term soil-moisture accounting: top and lower layer contents.
  ms->soil.inf_richards = 0;
  use_long_term();
  // Each location now writes a top and a lower value, each being water over depth. Cell 1: 10/40 =
  // 0.25 and 6/(50-40) = 0.6. Cell 5 is shallower than the 40 top layer: 6/30 = 0.2, and 999.99
  // for the lower zone it lacks.
  ms->soil.sm_accounting = 1;
  ms->soil.top_layer_depth = 40.0;
  set_cells(ms->soil.sm_depth, {50.0, 0.0, 0.0, 0.0, 30.0});
  set_cells(ms->soil.sm_water_top, {10.0, 0.0, 0.0, 0.0, 6.0});
  set_cells(ms->soil.sm_water_bottom, {6.0, 0.0, 0.0, 0.0, 0.0});
  open_for_test(ms->soil.out_theta_location_file, "t3.out");
  write_time_series_output(*ms);
  EXPECT_EQ(written(ms->soil.out_theta_location_file),
            "   2001.08356164     0.250000     0.600000     0.200000   999.990000 \n");

  // Layered soils take the top-layer depth from the cell's soil class.
  ms->soil.inf_layered_soil = 1;
  set_ints(ms->soil.soiltype, {1, 1, 1, 1, 1});
  ms->soil.soil_classes()[1].real(23) = 20.0;
  open_for_test(ms->soil.out_theta_location_file, "t4.out");
  write_time_series_output(*ms);
  EXPECT_EQ(written(ms->soil.out_theta_location_file),
            "   2001.08356164     0.500000     0.200000     0.300000     0.000000 \n");
  // Writing reads the class's depth and leaves the run's TOP_LAYER_DEPTH.
  EXPECT_EQ(ms->soil.top_layer_depth, 40.0);
}

// The accounting's zones at a location, each the zone's water over its
// depth, and 999.99 for a zone the cell does not have (as evap_out's
// means): no bottom zone where the top zone is the whole column (INF_REDIST
// without TOP_LAYER_DEPTH, which takes SOIL_MOIST_DEPTH, or a table risen
// into the top zone), no zone at all in a column of no depth (the table at
// the ground). Never 0/0.
TEST_F(TimeSeries, TheSoilZonesOfALocationWithoutTheirBottomZone) {
  // One location at cell 1. Each row sets the top-zone depth, the column depth and the two zones'
  // water.
  use_long_term();
  ms->output.in_theta_location_given = 1;
  ms->output.n_theta_loc = 1;
  set_ints(ms->output.cell_loc, {1});
  ms->soil.sm_accounting = 1;
  const struct {
    const char* shows;
    double top_depth, depth, top, bottom;
    const char* line;
  } rows[] = {
      {"two zones", 15.0, 60.0, 4.5, 13.5, "     0.300000     0.300000 \n"},
      {"the top zone the whole column", 60.0, 60.0, 18.0, 0.0, "     0.300000   999.990000 \n"},
      {"a table risen into the top zone", 15.0, 10.0, 4.0, 0.0, "     0.400000   999.990000 \n"},
      {"the table at the ground", 15.0, 0.0, 0.0, 0.0, "   999.990000   999.990000 \n"},
  };
  // Rows, traced: 4.5/15 and 13.5/45; 18/60 with no lower zone; 4/10, since the top zone is capped
  // at the column depth of 10; a depth of 0 gives 999.99 for both zones, never a division by zero.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.shows);
    ms->soil.top_layer_depth = r.top_depth;
    set_cells(ms->soil.sm_depth, {r.depth});
    set_cells(ms->soil.sm_water_top, {r.top});
    set_cells(ms->soil.sm_water_bottom, {r.bottom});
    open_for_test(ms->soil.out_theta_location_file, "zones.out");
    write_time_series_output(*ms);
    // Only the zone columns change between rows; the long-term stamp is the same each time.
    EXPECT_EQ(written(ms->soil.out_theta_location_file), "   2001.08356164" + std::string(r.line));
  }
}

TEST_F(TimeSeries, OutletSedimentWithChannelTransport) {
  // With channel sediment on, the outlet flux line comes from the channel outlet arrays rather
  // than from the cells.
  ms->constituent.soil_erosion_on = ms->constituent.chan_sed_on = 1;
  ms->constituent.n_fine_classes = ms->constituent.n_sand_classes = 1;
  // One fine class and one sand class, but two sand values. Both are written, giving three flux
  // columns after the time.
  set_cells(ms->constituent.chan_fine_out, {0.5});
  set_cells(ms->constituent.chan_sand_out, {0.25, 0.125});
  // Suspended solids at the outlet are read from chan_sed_conc at flat index 12, column 0.
  ms->constituent.outlet_sed_tss = 1;
  ms->constituent.chan_sed_conc.alloc(12, 2);
  ms->constituent.chan_sed_conc(12, 0) = 123.45;  // outlet: link 3, node 3
  open_for_test(ms->constituent.outlet_sed_flux_file, "sed.out");
  open_for_test(ms->constituent.outlet_sed_tss_file, "tss.out");
  write_time_series_output(*ms);
  EXPECT_EQ(written(ms->constituent.outlet_sed_flux_file),
            "   15.0000000000     0.5000000000     0.2500000000     0.1250000000\n");
  EXPECT_EQ(written(ms->constituent.outlet_sed_tss_file), "     15.00000000         123.4500 \n");

  // In cubic feet per second the fluxes are scaled by about 35.3147 (0.5 becomes 17.6573335), and
  // the time column takes the narrower eight-decimal form.
  ms->output.qout_cfs = 1;
  open_for_test(ms->constituent.outlet_sed_flux_file, "sed_cfs.out");
  write_time_series_output(*ms);
  EXPECT_EQ(written(ms->constituent.outlet_sed_flux_file),
            "     15.00000000    17.6573335000     8.8286667500     4.4143333750\n");
}

// The outlet's suspended solids take the digits of the other series'
// times: two lines ten minutes apart in a long-term run keep their decimal
// years apart, as the sediment flux beside them does.
TEST_F(TimeSeries, OutletSolidsOfALongTermRunKeepTheirStepsApart) {
  use_long_term();
  ms->constituent.soil_erosion_on = ms->constituent.chan_sed_on = ms->constituent.outlet_sed_tss = 1;
  ms->constituent.n_fine_classes = 1;
  ms->constituent.chan_sed_conc.alloc(12, 2);
  ms->constituent.chan_sed_conc(12, 0) = 123.45;
  open_for_test(ms->constituent.outlet_sed_flux_file, "sed.out");
  open_for_test(ms->constituent.outlet_sed_tss_file, "tss.out");
  // Two writes ten minutes apart: 43920 and 43930 minutes over 525600 give 2001.08356164 and
  // 2001.08358067, which differ in the eighth decimal.
  for (const int minute : {0, 10}) {
    ms->clock.cur_minute = minute;
    write_time_series_output(*ms);
  }
  // 30 days and 12 hours into 2001, and ten minutes more, over its 525,600.
  EXPECT_EQ(written(ms->constituent.outlet_sed_tss_file),
            "   2001.08356164         123.4500 \n   2001.08358067         123.4500 \n");
  const std::string flux = written(ms->constituent.outlet_sed_flux_file);
  // The flux file's time column matches the solids file's time column at both steps.
  EXPECT_EQ(flux.substr(0, 16), "   2001.08356164");
  EXPECT_EQ(flux.substr(flux.find('\n') + 1, 16), "   2001.08358067");
}

TEST_F(TimeSeries, OutletSedimentFromTheCellsAlone) {
  ms->constituent.soil_erosion_on = 1;
  // Without channel sediment, the outlet flux is the last volume over the overland step: 0.3/60 =
  // 0.005.
  ms->constituent.ov_sed = std::make_unique<ov_sed_record>();
  ms->constituent.ov_sed->outlet_last_vol = 0.3;
  ms->clock.ov_dt = 60.0;
  open_for_test(ms->constituent.outlet_sed_flux_file, "sed.out");
  write_time_series_output(*ms);
  EXPECT_EQ(written(ms->constituent.outlet_sed_flux_file), "     15.00000000     0.0050000000\n");
}

TEST_F(TimeSeries, SedimentLocationSeries) {
  // One sediment location at link 3, node 3, which is flat index 12 in both tables.
  ms->constituent.chan_sed_on = ms->constituent.in_sed_loc = ms->constituent.out_tss_loc = 1;
  ms->constituent.n_fine_classes = ms->constituent.n_sand_classes = 1;
  ms->output.n_sed_loc = 1;
  set_ints(ms->output.slink, {3});
  set_ints(ms->output.snode, {3});
  ms->constituent.qsmax.alloc(12, 3);
  // Each of the three qsmax columns at the location becomes one flux column, written to ten
  // decimals.
  ms->constituent.qsmax(12, 1) = 0.001;
  ms->constituent.qsmax(12, 2) = 0.002;
  ms->constituent.qsmax(12, 3) = 0.003;
  ms->constituent.chan_sed_conc.alloc(12, 2);
  ms->constituent.chan_sed_conc(12, 0) = 7.5;
  open_for_test(ms->constituent.out_sed_hyd_location_file, "sl.out");
  open_for_test(ms->constituent.out_tss_loc_file, "tl.out");
  write_time_series_output(*ms);
  EXPECT_EQ(written(ms->constituent.out_sed_hyd_location_file),
            "   15.00000000     0.0010000000     0.0020000000     0.0030000000 \n");
  EXPECT_EQ(written(ms->constituent.out_tss_loc_file), "   15.00000000           7.5000\n");
}

TEST_F(TimeSeries, LinkNodeBlocksNumberTheirStepsApart) {
  // The depth block and the sediment-flux block are written together over three steps, to check
  // their numbering and their sums.
  ms->output.chan_depth_given = ms->output.chan_sed_flux_given = ms->constituent.chan_sed_on = 1;
  ms->constituent.n_sed_classes = 2;
  ms->constituent.qsmax.alloc(12, 2);
  // Flat index 4 is link 1, node 1. The two classes are summed into that node's entry.
  ms->constituent.qsmax(4, 1) = 1e-6;  // link 1, node 1
  ms->constituent.qsmax(4, 2) = 2e-6;
  open_for_test(ms->channel.chan_depth_out_file, "d.lnd");
  open_for_test(ms->channel.stream_sed_flux_file, "s.lnd");
  for (int s = 0; s < 3; ++s) {
    ms->clock.step_count = s;
    write_time_series_output(*ms);
  }
  const std::string depth = written(ms->channel.chan_depth_out_file);
  const std::string sed = written(ms->channel.stream_sed_flux_file);
  for (const std::string* t : {&depth, &sed})
    for (int s = 0; s < 3; ++s) EXPECT_NE(t->find("TS    " + std::to_string(s) + "\n"), std::string::npos);
  // The step-1 depth block matches step 0, since the fixture does not change between calls.
  EXPECT_NE(depth.find("TS    1\n2   1  0.40000   1  0.40000   \n-1 101.50000   \n"),
            std::string::npos);
  // The first node of link 1 shows 3.00000 from the two classes together. The lake line is 0
  // -999.999 in this block, unlike the 101.5 in the depth block.
  EXPECT_NE(sed.find("TS    2\n2   1  3.00000   1  0.00000   \n0  -999.999   \n"
                     "3   1  0.00000   1  0.00000   1  0.00000   \n\n"),
            std::string::npos)
      << sed;
  // The summed flux is reset after each block, so a later block never includes an earlier step's
  // flux.
  EXPECT_EQ(ms->constituent.qsmax_total(1, 1), 0.0);  // cleared after every block
}

TEST_F(TimeSeries, VelocityAndStageBlocks) {
  ms->output.chan_velocity_given = ms->output.chan_stage_given = 1;
  open_for_test(ms->channel.chan_velocity_out_file, "v.lnd");
  open_for_test(ms->channel.chan_stage_out_file, "st.lnd");
  write_time_series_output(*ms);
  EXPECT_EQ(written(ms->channel.chan_velocity_out_file),
            "TS    0\n2   1  0.75000   1  0.00000   \n-1 101.50000   \n"
            "3   1  2.00000   1  2.00000   1  1.65000   \n\n");
  // The stage block gives the lake's level, as the depth block does.
  EXPECT_EQ(written(ms->channel.chan_stage_out_file),
            "TS    0\n2   1  100.40000   1  99.90000   \n-1 101.50000   \n"
            "3   1  98.60000   1  98.20000   1  97.75000   \n\n");
}

TEST_F(TimeSeries, PipeBlocksAnnounceTheEntriesTheyCarry) {
  ms->pipe.storm_sewer_given = ms->output.pipe_flow_given = ms->output.pipe_head_given = ms->output.pipe_tile_given = 1;
  // With gw_to_tile set, the tile-flow block is written together with the flow and head blocks.
  ms->pipe.gw_to_tile = 1;
  ms->pipe.num_slink = 1;
  set_ints(ms->pipe.nnodes, {3});
  set_ints(ms->pipe.superlink_cnodes, {3});
  ms->pipe.Q_node.alloc(4, 1);
  ms->pipe.slink_node_depth.alloc(4, 1);
  ms->pipe.superlink_tile_flow.alloc(4, 1);
  // Values rise with the node index, so each entry's position in the block can be read from its
  // value.
  for (int k = 1; k <= 4; ++k) {
    ms->pipe.Q_node(k, 1) = 0.1 * k;
    ms->pipe.slink_node_depth(k, 1) = 0.4 + 0.1 * k;
    ms->pipe.superlink_tile_flow(k, 1) = 0.01 * k;
  }
  open_for_test(ms->pipe.pipe_flow_file, "pf.lnd");
  open_for_test(ms->pipe.pipe_head_file, "ph.lnd");
  open_for_test(ms->pipe.pipe_tile_file, "pt.lnd");
  write_time_series_output(*ms);
  // Two calls produce blocks TS 0 and TS 1 with the same entries.
  write_time_series_output(*ms);
  // The flow and tile blocks carry three entries each, from nnodes. The head block carries four
  // entries here.
  EXPECT_EQ(written(ms->pipe.pipe_flow_file),
            "TS    0\n3   1  0.10000   1  0.20000   1  0.30000   \n\n"
            "TS    1\n3   1  0.10000   1  0.20000   1  0.30000   \n\n");
  EXPECT_EQ(written(ms->pipe.pipe_head_file),
            "TS    0\n4   1  0.50000   1  0.60000   1  0.70000   1  0.80000   \n\n"
            "TS    1\n4   1  0.50000   1  0.60000   1  0.70000   1  0.80000   \n\n");
  EXPECT_EQ(written(ms->pipe.pipe_tile_file),
            "TS    0\n3   1  0.01000   1  0.02000   1  0.03000   \n\n"
            "TS    1\n3   1  0.01000   1  0.02000   1  0.03000   \n\n");
}

TEST_F(TimeSeries, SuperlinkSeries) {
  ms->pipe.storm_sewer_given = ms->output.superlink_junc_flow_given = ms->output.superlink_node_flow_given = 1;
  ms->output.num_sjunc_locations = ms->output.num_slink_locations = 1;
  set_ints(ms->output.sjunc, {1});
  set_cells(ms->pipe.sjunc_flow, {0.5});
  set_ints(ms->output.sl_link, {1});
  set_ints(ms->output.sl_node, {2});
  ms->pipe.Q_node.alloc(3, 1);
  ms->pipe.Q_node(2, 1) = 0.2;
  ms->pipe.Q_node(3, 1) = 0.3;
  ms->pipe.otc_node.alloc(3, 1);
  ms->pipe.otc_node(2, 1) = 3;
  open_for_test(ms->pipe.superjunction_output_file, "j.out");
  open_for_test(ms->pipe.superlink_node_output_file, "n.out");
  write_time_series_output(*ms);
  // With superlink_c_opt the location's node is looked up through otc_node: node 2 maps to 3, so
  // 0.3 is written instead of 0.2.
  ms->pipe.superlink_c_opt = 1;  // nodes through the computational-node table
  write_time_series_output(*ms);
  EXPECT_EQ(written(ms->pipe.superjunction_output_file),
            "   15.00000000     0.500000 \n   15.00000000     0.500000 \n");
  EXPECT_EQ(written(ms->pipe.superlink_node_output_file),
            "   15.00000000     0.200000 \n   15.00000000     0.300000 \n");
}

TEST_F(TimeSeries, OutletDischargeLineForTheZvModel) {
  ms->output.zv_discharge_out = 1;
  open_for_test(ms->output.qin_output_file, "qin.out");
  write_time_series_output(*ms);
  // The time column here is the day of year plus the hour over 24: 31 + 12/24 = 31.5, with
  // discharge to one decimal.
  EXPECT_EQ(written(ms->output.qin_output_file), "31.5     1.2    \n");
}

TEST_F(TimeSeries, NutrientOutletHydrographs) {
  // The nutrient writers are owned by the test and only pointed to by the state, so they must
  // outlive the write call.
  nsm_writers nsm;
  // 13 entries, so that flat index 12, the outlet, is valid.
  std::vector<double> conc(13, 0.0), mass(13, 0.0);
  conc[12] = 0.75;  // outlet: link 3, node 3
  mass[12] = 12.5;
  // Only species slot 3 is switched on, so only its two files receive a line.
  nsm.hydrographs.out_hyd_on[3] = 1;
  nsm.media.st_conc[3] = conc.data();
  nsm.media.st_mass[3] = mass.data();
  open_for_test(nsm.hydrographs.hyd_conc_files[3], "nh4.conc");
  open_for_test(nsm.hydrographs.hyd_mass_files[3], "nh4.mass");
  ms->constituent.nutrients = 1;
  ms->constituent.nsm_out = &nsm;
  write_time_series_output(*ms);
  EXPECT_EQ(written(nsm.hydrographs.hyd_conc_files[3]), "     15.00000000      0.7500\n");
  EXPECT_EQ(written(nsm.hydrographs.hyd_mass_files[3]), "     15.00000000     12.5000\n");
}

TEST_F(TimeSeries, ConstituentLinkNodeFiles) {
  ms->constituent.num_constituents = 1;
  // One constituent with a type of 1 and output name con1. Entry 0 of the names is left unused.
  ms->constituent.constituent_type.grow_fill(1, 1);
  ms->constituent.constituent_output_name = {"", "con1"};
  ms->constituent.chan_con_trans = 1;
  ms->constituent.chan_conc.grow(1, 12);
  ms->constituent.chan_node_mass.grow(1, 12);
  ms->constituent.lake_conc.grow(1, 1);
  ms->constituent.lake_mass.grow(1, 1);
  ms->constituent.chan_conc(1, 4) = 0.5;
  // The series files must be created before the first write. The header written here records the
  // run's link count, step and start time.
  init_contaminant_map_series(*ms);
  init_channel_constituent_series(*ms);
  write_time_series_output(*ms);
  write_time_series_output(*ms);
  // Row 1 holds this constituent's writers, and entries 1 and 2 are its concentration and mass
  // files.
  mass_con_writer* row = ms->output.channel_series.row(1);
  // The header is followed by one block per write: the 0.5 at flat index 4 is link 1, node 1, and
  // the lake appears as 0 -999.999.
  EXPECT_EQ(written(row[1].mass_file),
            "NIVRA_LINKNODE_CONCENTRATION\nNUM_LINKS     3\nTIME_STEP     1\nNUM_TS        120\n"
            "START_TIME     4  3 2001 12  0  0\n"
            "TS    0\n2   1  0.50000   1  0.00000   \n0  -999.999   \n"
            "3   1  0.00000   1  0.00000   1  0.00000   \n\n"
            "TS    1\n2   1  0.50000   1  0.00000   \n0  -999.999   \n"
            "3   1  0.00000   1  0.00000   1  0.00000   \n\n");
  EXPECT_NE(written(row[2].mass_file).find("NIVRA_LINKNODE_MASS\n"), std::string::npos);
  // The files take their names from the constituent's output name.
  EXPECT_TRUE(file_exists("con1.chan.conc"));
  EXPECT_TRUE(file_exists("con1.chan.mass"));
}

}  // namespace
}  // namespace nivra::testing
