// The run's clocks: the time step and write intervals taken from the
// cards, the water on the grid at the start, the first clock advance and the
// calendar, the timed series that come due at the clock's steps, uniform
// rain on exactly n overland steps, the clocks that wait for the uniform
// storm, the set-ups that stop a run before its loop, and the record of the
// rain booked that a run hands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "clock/rain_record.h"
#include "clock/time_loop.h"
#include "core/dates.h"
#include "core/process.h"
#include "core/time_series.h"
#include "hydromet/evapotranspiration.h"
#include "hydromet/hydromet_state.h"
#include "inputs/grid_state.h"
#include "model/mass_ledger.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/water_ledger.h"
#include "output/output_state.h"
#include "output/step_outputs.h"
#include "pipe/pipe_state.h"
#include "quality/constituent_state.h"
#include "quality/constituent_terms.h"
#include "run/driver.h"
#include "run/run_test_support.h"
#include "run/steps.h"
#include "soil/soil_state.h"
#include "surface/lake_state.h"
#include "surface/overland_state.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::run_storm;
using testing::set_card;

class Clock : public testing::process_test {};

TEST_F(Clock, TimeStepsAndWriteIntervalsFromTheCards) {
  // The map interval's warning is for runs that write maps (here a depth
  // dataset): without maps the interval is never used.
  struct row {
    double timestep, st_time_step, hyd_freq;
    int map_freq, long_term;
    int site_given;  // LATITUDE and LONGITUDE given (a site in the south-west here)
    bool maps;
    double dt, st_after;
    int hyd_steps, map_steps, code;
    bool warning_55, map_warning;
  };
  const row table[] = {
      {10, 0, 5, 60, 0, 0, true, 10, 10, 30, 360, 0, false, false},
      {10, 0, 5, 60, 1, 1, true, 10, 10, 30, 360, 0, false, false},
      {10, 5, 5, 60, 0, 0, true, 5, 5, 60, 720, 0, false, false},
      {10, 0, 0, 0, 0, 0, true, 10, 10, 360, 2160, 0, true, true},
      {10, 0, 0, 0, 0, 0, false, 10, 10, 360, 2160, 0, true, false},
      {0.001, 0, 5, 60, 0, 0, true, 0.001, 0.001, 0, 0, 52, false, false},
      {10, 0, 5, 60, 1, 0, true, 10, 10, 30, 360, 57, false, false},
  };
  for (const row& r : table) {
    reset_process_state();
    auto ms = make_model_state();
    // The copies of the cards that the run parameters make.
    ms->clock.ov_dt = r.timestep;
    ms->clock.st_time_step = r.st_time_step;
    ms->clock.hyd_freq = r.hyd_freq;
    ms->clock.map_freq = r.map_freq;
    ms->grid.outlet_slope = 0.01;
    ms->hydromet.latitude = -35.0;
    ms->hydromet.longitude = -70.0;
    ms->hydromet.site_given = r.site_given;
    ms->clock.gmt_given = 1;
    ms->clock.long_term = r.long_term;
    ms->output.dataset_output = ms->output.depth_given = r.maps;
    CaptureStdout();
    setup_time_steps(*ms);
    const std::string console = GetCapturedStdout();
    SCOPED_TRACE(std::to_string(r.timestep) + (r.maps ? " with maps" : " without maps"));
    EXPECT_EQ(ms->clock.dt, r.dt);
    EXPECT_EQ(ms->clock.st_time_step, r.st_after);
    EXPECT_EQ(process.error_block.code, r.code);
    EXPECT_EQ(process.error_block.stop, r.code ? 1 : 0);
    if (r.code) continue;
    EXPECT_EQ(ms->clock.hyd_write_steps, r.hyd_steps);
    EXPECT_EQ(ms->clock.map_write_steps, r.map_steps);
    EXPECT_EQ(console.find("Write hydrograph time step not specified") != std::string::npos, r.warning_55);
    EXPECT_EQ(console.find("Warning: Write solution time step not specified, defaulting to 6 hours.\n") !=
                  std::string::npos,
              r.map_warning);
  }
}

TEST_F(Clock, TheHydrographIntervalIsTheNearestWholeNumberOfSteps) {
  // HYD_FREQ in minutes over the model step: rounded to the nearest whole
  // number of steps, never fewer than one, with a note when the minutes
  // are not a whole number of steps.
  const struct {
    double timestep, hyd_freq;
    int steps;
    bool note;
  } table[] = {
      {10, 0.05, 1, true},        // 0.3 steps: one step, not none
      {10, 0.1, 1, true},         // 0.6 steps
      {5, 0.2499999, 3, false},   // 2.9999988 steps: 3, not 2
      {5, 0.083333, 1, false},    // 0.999996 steps: a step of 5 s
      {10, 0.25, 2, true},        // 1.5 steps: halves round up
      {10, 0.2, 1, true},         // 1.2 steps
      {10, 5.0, 30, false},
      {7, 1.0, 9, true},          // 8.571 steps
      {30, 1.0, 2, false},
  };
  for (const auto& r : table) {
    SCOPED_TRACE(std::to_string(r.hyd_freq) + " min at " + std::to_string(r.timestep) + " s");
    reset_process_state();
    auto ms = make_model_state();
    ms->clock.ov_dt = r.timestep;
    ms->clock.hyd_freq = r.hyd_freq;
    ms->clock.map_freq = 60;
    ms->grid.outlet_slope = 0.01;
    CaptureStdout();
    setup_time_steps(*ms);
    const std::string console = GetCapturedStdout();
    EXPECT_EQ(process.error_block.stop, 0);
    EXPECT_EQ(ms->clock.hyd_write_steps, r.steps);
    EXPECT_EQ(write_interval_steps(r.hyd_freq, r.timestep), r.steps);
    const std::string note = "is not a whole number of";
    EXPECT_EQ(console.find(note) != std::string::npos, r.note) << console;
    if (r.note) {
      char every[64];
      std::snprintf(every, sizeof every, "written every %d time step(s)", r.steps);
      EXPECT_NE(console.find(every), std::string::npos) << console;
    }
  }
}

TEST_F(Clock, TheMapIntervalIsTheNearestWholeNumberOfSteps) {
  // MAP_FREQ in whole minutes over the model step, as HYD_FREQ: rounded,
  // never fewer than one step, with a note in a run that writes maps.
  const struct {
    double timestep;
    int map_freq;
    bool maps;
    int steps;
    bool note;
  } table[] = {
      {7, 1, true, 9, true},        // 8.571 steps: 9, not the 8 a cut would give
      {7, 1, false, 9, false},      // no maps, no note
      {40, 1, true, 2, true},       // 1.5 steps: halves round up
      {90, 1, true, 1, true},       // 0.667 steps: one step, not none
      {30, 15, true, 30, false},
      {4.8, 2, true, 25, false},    // 25.000 steps
  };
  for (const auto& r : table) {
    SCOPED_TRACE(std::to_string(r.map_freq) + " min at " + std::to_string(r.timestep) + " s");
    reset_process_state();
    auto ms = make_model_state();
    ms->clock.ov_dt = r.timestep;
    ms->clock.hyd_freq = r.timestep / 60.0;  // one step: no note of its own
    ms->clock.map_freq = r.map_freq;
    ms->output.dataset_output = ms->output.depth_given = r.maps;
    ms->grid.outlet_slope = 0.01;
    CaptureStdout();
    setup_time_steps(*ms);
    const std::string console = GetCapturedStdout();
    EXPECT_EQ(process.error_block.stop, 0);
    EXPECT_EQ(ms->clock.map_write_steps, r.steps);
    EXPECT_EQ(console.find("MAP_FREQ") != std::string::npos, r.note) << console;
    if (r.note) {
      char every[64];
      std::snprintf(every, sizeof every, "the maps are written every %d time step(s)", r.steps);
      EXPECT_NE(console.find(every), std::string::npos) << console;
    }
  }
}

TEST_F(Clock, InitialSurfaceVolumeLeavesOutLakeCellsAndBlockedGround) {
  auto ms = make_model_state();
  ms->grid.ncells = 12;
  ms->grid.grid_size = 30.0;
  ms->overland.ov_depth.alloc(12);
  for (int c = 1; c <= 12; ++c) ms->overland.ov_depth[c] = c <= 10 ? 1.0 : 5.0;
  const auto initial = [&ms] {
    compute_initial_surface_volume(*ms);
    return ms->ledger.storage(water_store::surface, ledger_moment::run_start);
  };
  EXPECT_DOUBLE_EQ(initial(), 9000.0 + 2 * 5.0 * 900.0);

  // Cells 11 and 12 under a channel lake add nothing ...
  ms->lake.chan_lakes = 1;
  ms->lake.lake_mask.alloc(12);
  ms->lake.lake_mask[11] = ms->lake.lake_mask[12] = 1;
  EXPECT_DOUBLE_EQ(initial(), 9000.0);
  // ... nor does cell 1 under overland lake 2 (the map phase puts under
  // water the cells of the lake map), whose water is booked apart.
  ms->lake.overland_lake_map_given = 1;
  ms->lake.oland_lake_mask.alloc(12);
  ms->lake.oland_lake_new.alloc(12);
  ms->lake.oland_lake_mask[1] = ms->lake.oland_lake_new[1] = 2;
  ms->lake.olake_table.alloc(2);
  EXPECT_DOUBLE_EQ(initial(), 900.0 * 9);

  // Without lakes, a blocked cell holds its depth over its open part only;
  // a fraction of 1 is not applied.
  ms->lake.overland_lake_map_given = 0;
  ms->lake.chan_lakes = 0;
  ms->overland.ovr_flow_block = 1;
  ms->overland.ovr_flow_block_cell.alloc(12);
  ms->overland.ovr_flow_block_cell[1] = 0.3;
  ms->overland.ovr_flow_block_cell[11] = 0.6;
  ms->overland.ovr_flow_block_cell[12] = 1.0;
  EXPECT_DOUBLE_EQ(initial(), 900.0 * (0.7 + 9) + (0.4 + 1.0) * 5.0 * 900.0);
}

TEST_F(Clock, TheFirstAdvanceOnlyFillsTheCalendar) {
  auto ms = make_model_state();
  const double start = julian_date(2024, 6, 15, 12, 0, 0.0);
  ms->clock.model_time = ms->clock.event_start_time = start;
  ms->clock.dt = 10.0;
  ms->clock.dt_days = 10.0 / 86400.0;
  advance_clock(*ms);
  EXPECT_EQ(ms->clock.model_time, start);
  EXPECT_EQ(ms->clock.step_count, 0);
  EXPECT_EQ(ms->clock.elapsed_min, 0.0);
  EXPECT_EQ(ms->clock.cur_year, 2024);
  EXPECT_EQ(ms->clock.cur_month, 6);
  EXPECT_EQ(ms->clock.cur_day, 15);
  EXPECT_EQ(ms->clock.cur_hour, 12);
  advance_clock(*ms);
  EXPECT_EQ(ms->clock.model_time, start + 10.0 / 86400.0);
  EXPECT_EQ(ms->clock.step_count, 1);
  EXPECT_EQ(ms->clock.event_step, 1);
  EXPECT_DOUBLE_EQ(ms->clock.elapsed_min, 10.0 / 60.0);
  EXPECT_EQ(ms->clock.cur_second, 10.0);
}

// A series that steps up by 1 at every whole minute of the first half hour,
// written RELATIVE and dated from the run's start (ABSOLUTE), read from its
// file, shifted by the run's start and looked up on the clock's steps:
// for starts on and off the hour and across midnight, at every step of the
// table, its level at a step is the number of whole minutes before the
// step's time (at a minute the level before it), and its mean over each
// step times the step is the area under it over that step's span.
TEST_F(Clock, TimedSeriesComeDueAtTheClocksSteps) {
  const int starts[][5] = {{2024, 6, 15, 12, 0}, {1987, 3, 2, 7, 13}, {2031, 11, 30, 23, 47}, {2000, 1, 1, 0, 0}};
  for (const auto& d : starts) {
    const double start = julian_date(d[0], d[1], d[2], d[3], d[4], 0.0);
    std::string relative = "NIVRA_TS\nstairs\nRELATIVE\n0 0 0 0 0 0\n";
    std::string absolute = "NIVRA_TS\ndated\nABSOLUTE\n";
    for (int k = 0; k <= 30; ++k) {
      if (k > 0) relative += "0 0 0 0 " + std::to_string(k) + " " + std::to_string(k - 1) + "\n";
      relative += "0 0 0 0 " + std::to_string(k) + " " + std::to_string(k) + "\n";
      const calendar c = calendar_date(start + k / 1440.0);
      char date[64];
      std::snprintf(date, sizeof date, "%d %d %d %d %d ", c.year, c.month, c.day, c.hour, c.minute);
      if (k > 0) absolute += date + std::to_string(k - 1) + "\n";
      absolute += date + std::to_string(k) + "\n";
    }
    // An hour in, the last entry holds the top stair.
    const calendar end = calendar_date(start + 1.0 / 24.0);
    char last[64];
    std::snprintf(last, sizeof last, "%d %d %d %d %d 30\n", end.year, end.month, end.day, end.hour, end.minute);
    testing::write_file("stairs.ts", relative + "0 0 0 1 0 30\nEND_TS\n" + absolute + last + "END_TS\n");
    for (const int dt : {10, 20, 45, 60}) {
      SCOPED_TRACE(std::to_string(d[0]) + "-" + std::to_string(d[1]) + "-" + std::to_string(d[2]) + " " +
                   std::to_string(d[3]) + ":" + std::to_string(d[4]) + ", step " + std::to_string(dt) + " s");
      ts_free_all();
      CaptureStdout();
      ASSERT_TRUE(read_time_series_file("stairs.ts"));
      GetCapturedStdout();
      shift_relative_time_series(start);
      auto ms = make_model_state();
      ms->clock.model_time = ms->clock.event_start_time = start;
      ms->clock.dt = dt;
      ms->clock.dt_days = dt / 86400.0;
      advance_clock(*ms);
      // Minutes wholly before s seconds, and the area under the stairs
      // up to s.
      auto level = [](int s) { return s < 1 ? 0 : std::min((s - 1) / 60, 30); };
      auto area = [](int s) {
        double a = 0.0;
        for (int k = 1; k <= 30; ++k) a += std::max(s - 60 * k, 0);
        return a;
      };
      for (int n = 1; n * dt <= 2400; ++n) {
        advance_clock(*ms);
        const double t = ms->clock.model_time;
        for (time_series* ts : {find_time_series("stairs"), find_time_series("dated")}) {
          EXPECT_EQ(ts_value_at(t, ts), level(n * dt)) << ts->name << " at step " << n;
          // Julian days place a stair between two steps to some 2e-5 s.
          EXPECT_NEAR(ts_mean_over(t, dt, ts) * dt, area(n * dt) - area((n - 1) * dt), 5e-5)
              << ts->name << " at step " << n;
        }
      }
    }
  }
  ts_free_all();
}

// The Gregorian calendar's leap years: 2000 and 2024, not 1900 or 2100.
TEST_F(Clock, DayOfYearCountsTheCalendarsLeapYears) {
  struct row {
    int year, month, day, day_of_year;
  };
  const row table[] = {
      {2000, 3, 1, 61}, {2023, 3, 1, 60}, {1900, 3, 1, 60}, {1899, 3, 1, 60}, {2100, 3, 1, 60},
      {2100, 12, 31, 365}, {2024, 3, 1, 61}, {2023, 1, 17, 17}, {2024, 12, 31, 366}, {2023, 12, 31, 365},
  };
  for (const row& r : table) {
    auto ms = make_model_state();
    ms->clock.model_time = julian_date(r.year, r.month, r.day, 6, 0, 0.0);
    advance_clock(*ms);
    EXPECT_EQ(ms->clock.day_of_year, r.day_of_year) << r.year << "-" << r.month << "-" << r.day;
  }
}

// The decimal-year time of a long-term series runs evenly across the last
// hours of February and the first of March, one hour a step, and 1 March 00:00 is the year plus
// 59 days over 365 (2100, no leap day) or 60 over 366 (2000, 2024). The
// sun of the evapotranspiration counts the same days.
TEST_F(Clock, DecimalYearStepsEvenlyOverTheEndOfFebruary) {
  struct row {
    int year, days;
  };
  for (const row& r : {row{2100, 365}, row{2000, 366}, row{2024, 366}}) {
    SCOPED_TRACE(r.year);
    auto ms = make_model_state();
    ms->clock.long_term = 1;
    const double hour = 1.0 / (24.0 * r.days);
    double before = 0.0;
    for (int h = 0; h < 6; ++h) {
      ms->clock.clock_call_count = 0;
      ms->clock.model_time = julian_date(r.year, 2, days_in_month(r.year, 2), 21, 0, 0.0) + h / 24.0;
      advance_clock(*ms);
      const double stamp = long_term_time_stamp(ms->clock);
      if (h > 0) EXPECT_NEAR(stamp - before, hour, 1e-9) << ms->clock.cur_month << "/" << ms->clock.cur_day;
      before = stamp;
      if (ms->clock.cur_month == 3 && ms->clock.cur_hour == 0)
        EXPECT_NEAR(stamp, r.year + (r.days - 306) / static_cast<double>(r.days), 1e-9);
    }
    EXPECT_EQ(ms->clock.cur_month, 3);  // the last hour, 1 March 02:00
    EXPECT_EQ(et_day_of_year(r.year, 3, 1), r.days - 305);
  }
}

// The storm of n = truncate(duration / overland step) steps falls on exactly
// n overland steps, and the event starts with the run.
TEST_F(Clock, UniformRainFallsOnExactlyNOverlandSteps) {
  struct row {
    const char* timestep;
    const char* duration;
    int steps;
    double seconds;
  };
  const row table[] = {{"10.0", "60", 360, 10.0}, {"25.0", "1", 2, 25.0}, {"7.0", "1", 8, 7.0}};
  for (const row& r : table) {
    reset_process_state();
    testing::copy_example("plane");
    set_card("plane.prj", "TIMESTEP", std::string("TIMESTEP         ") + r.timestep);
    set_card("plane.prj", "RAIN_DURATION", std::string("RAIN_DURATION    ") + r.duration);
    set_card("plane.prj", "TOT_TIME", "TOT_TIME         70");
    const testing::storm_run run = run_storm("plane.prj", [](model_state& ms) {
      EXPECT_EQ(ms.clock.event_first_date_jd, ms.clock.model_time);
      EXPECT_EQ(ms.clock.ov_next_time, ms.clock.model_time);
      EXPECT_EQ(ms.clock.precip_event_state, 1);
    });
    ASSERT_TRUE(run.ended) << run.console;
    const model_state& ms = *run.ms;
    SCOPED_TRACE(r.timestep);
    EXPECT_EQ(ms.hydromet.num_rain_periods, r.steps);
    EXPECT_EQ(ms.clock.rain_steps, r.steps);
    const double rain = r.steps * r.seconds * 25.0 / 3.6e6 * 46 * 900.0;
    EXPECT_NEAR(ms.ledger.run_total(water_flux::precipitation), rain, 1e-12 * rain);
    EXPECT_EQ(ms.clock.precip_event_state, 3);
  }
}

// A dry spell inside the precipitation record (a period line of zero
// depth) has no steps with rain: 10 minutes of rain, 20 dry, 10 of rain on
// 10 s steps are 120 steps with rain of the 240 the record spans.
TEST_F(Clock, StepsWithRainLeaveOutTheDryPeriodsOfTheRecord) {
  reset_process_state();
  testing::copy_example("plane");
  std::string project = testing::read_file("plane.prj");
  for (const char* card : {"START_DATE", "START_TIME", "PRECIP_UNIF", "RAIN_INTENSITY", "RAIN_DURATION"}) {
    const std::size_t at = project.find(std::string("\n") + card);
    ASSERT_NE(at, std::string::npos) << card;
    project.erase(at + 1, project.find('\n', at + 1) - at);
  }
  testing::write_file("plane.prj", project + "PRECIP_FILE dry.gag\n");
  testing::write_file("dry.gag", "EVENT two bursts\nNRGAG 1\nNRPDS 4\nCOORD 0 0 gage\nGAGES 2024 6 15 12 00 0\n"
                        "GAGES 2024 6 15 12 10 5\nGAGES 2024 6 15 12 30 0\nGAGES 2024 6 15 12 40 5\n");
  set_card("plane.prj", "TOT_TIME", "TOT_TIME         70");
  const testing::storm_run run = run_storm("plane.prj", [](model_state&) {});
  ASSERT_TRUE(run.ended) << run.console;
  EXPECT_EQ(run.ms->clock.rain_steps, 120);
  const double rain = 10.0e-3 * 46 * 900.0;
  EXPECT_NEAR(run.ms->ledger.run_total(water_flux::precipitation), rain, 1e-9 * rain);
}

// A long-term run with a uniform storm: the storm is event 1 and begins
// with the run, so the clocks that sleep until the first event are due at
// the start, not parked.
TEST_F(Clock, ClocksWaitingForTheFirstEventFindTheUniformStorm) {
  auto ms = make_model_state();
  clock_state& c = ms->clock;
  c.long_term = 1;
  c.ov_dt = c.base_dt = 10.0;
  c.cur_year = 2024;  // the start date of the cards
  ms->hydromet.hmet_start_year = 2024;
  ms->hydromet.hmet_start_month = 6;
  ms->hydromet.hmet_start_day = 15;
  ms->hydromet.hmet_start_hour = 12;
  ms->hydromet.precip_unif = 1;
  ms->hydromet.rain_intensity = 25.0;
  ms->hydromet.rain_duration = 60.0;
  ms->soil.green_ampt = 1;
  ms->pipe.storm_sewer_given = 1;
  init_simulation_clock(*ms);
  ASSERT_EQ(process.error_block.stop, 0);
  const double start = julian_date(2024, 6, 15, 12, 0, 0.0);
  EXPECT_EQ(c.model_time, start);
  EXPECT_EQ(event_start_time_of(*ms, 1), start);
  EXPECT_EQ(c.ov_next_time, start);
  EXPECT_EQ(c.inf_last_time, start);
  EXPECT_EQ(c.sl_last_time, start);
  EXPECT_EQ(ms->hydromet.num_rain_periods, 360);
}

TEST_F(Clock, SetUpsThatStopTheRunBeforeItsLoop) {
  struct row {
    const char* card;
    const char* line;  // "" removes the card
    const char* message;
    const char* second_card = "";  // a second card changed with the first
    const char* second_line = "";
    std::vector<const char*> removed = {};  // cards taken out of the project
  };
  const row table[] = {
      {"START_DATE", "",
       "You did not specify the starting date and time in the\n"
       "project file.  You must do this for simulations with\n"
       "uniform precipitation using the START_DATE and START_TIME\n"
       "cards.  Edit the project file.   Program terminated.\n"},
      {"ST_TIME_STEP", "ST_TIME_STEP     3.0",
       "Error: the overland time step of 10.000 s (TIMESTEP) is not a whole number of model\n"},
      // A precipitation file that ends inside its first event (the
      // uniform storm's cards go with PRECIP_UNIF).
      {"PRECIP_UNIF", "PRECIP_FILE      rain.gag", "Unexpected end of file in rain gage data file.\n", "", "",
       {"RAIN_INTENSITY", "RAIN_DURATION", "START_DATE", "START_TIME"}},
      // A one-minute storm on two-minute steps would fall on no step at all.
      {"TIMESTEP", "TIMESTEP         120.0",
       "Error: the uniform rain lasts 1 minute(s) (RAIN_DURATION), less than one overland\n"
       "time step of 120.000 s (TIMESTEP): no rain would fall.  Program terminated.\n",
       "RAIN_DURATION", "RAIN_DURATION    1"},
  };
  for (const row& r : table) {
    reset_process_state();
    testing::copy_example("plane");
    testing::write_file("rain.gag", "EVENT\n");
    if (*r.second_card) set_card("plane.prj", r.second_card, r.second_line);
    for (const char* card : r.removed) set_card("plane.prj", card, "#");
    if (*r.line) {
      set_card("plane.prj", r.card, r.line);
    } else {
      set_card("plane.prj", "START_DATE", "#");
      set_card("plane.prj", "START_TIME", "#");
    }
    CaptureStdout();
    EXPECT_EQ(run_simulation("plane.prj", nullptr, "plane.prj"), 0);
    const std::string console = GetCapturedStdout();
    EXPECT_NE(console.find(r.message), std::string::npos) << console;
    EXPECT_EQ(console.find("Running...."), std::string::npos) << r.card;
    EXPECT_EQ(process.error_block.stop, 1) << r.card;
  }
}

// A dry spell may have slowed the channels of a long-term run to a few
// model steps; the next event starts them at the model's step again.
TEST_F(Clock, AnEventStartsTheChannelsAtTheModelsStep) {
  testing::copy_example("longterm_lumped");
  auto ms = make_model_state();
  CaptureStdout();
  const bool ready = set_up_run(*ms, "sacramento.prj", nullptr);
  const std::string out = GetCapturedStdout();
  ASSERT_TRUE(ready) << out;
  clock_state& c = ms->clock;
  c.chan_dt = 3.0 * c.dt;
  c.chan_dt_days = c.chan_dt / 86400.0;
  c.model_time = c.event_first_date_jd;
  CaptureStdout();
  init_event_state(*ms);
  GetCapturedStdout();
  EXPECT_EQ(c.chan_dt, c.dt);
  EXPECT_DOUBLE_EQ(c.chan_dt_days, c.dt / 86400.0);
  EXPECT_EQ(c.chan_next_time, c.ov_next_time);
}

// A clock a hot-start carried, taken over at the run's start `now` on the
// run's own step: it keeps when it last ran, and is next due a step of this
// run after that while it was running on its step, or at the time it was
// waiting for (its last time a step before it) while it slept; on the
// carried step it is due when it was. Worked by hand, in seconds from now.
TEST_F(Clock, ACarriedClockKeepsWhereItStoodOnTheRunsOwnStep) {
  constexpr double now = 2460474.5;
  const struct {
    const char* clock;
    carried_clock carried;
    double step;        // this run's, s
    double last, next;  // s from now
  } cases[] = {
      {"routing every step, on its step", {true, 30.0, 0.0, 30.0}, 30.0, 0.0, 30.0},
      {"routing every step, on twice the step", {true, 30.0, 0.0, 30.0}, 60.0, 0.0, 60.0},
      {"routing every step, on 20 s after 30 s", {true, 30.0, 0.0, 30.0}, 20.0, 0.0, 20.0},
      {"the aquifer between solves, on its step", {true, 600.0, 90.0, 510.0}, 600.0, -90.0, 510.0},
      {"the aquifer between solves, on half its step", {true, 600.0, 90.0, 510.0}, 300.0, -90.0, 210.0},
      {"the aquifer between solves, on a step it has outrun", {true, 600.0, 90.0, 510.0}, 60.0, -90.0, -30.0},
      {"parked until the next storm, 27 h on", {true, 30.0, -97170.0, 97200.0}, 60.0, 97140.0, 97200.0},
      {"asleep since it last ran an hour ago, due 27 h on", {true, 30.0, 3600.0, 97230.0}, 60.0, -3600.0, 97230.0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.clock);
    double dt = 0.0, dt_days = 0.0, last = 0.0, next = 0.0;
    clock_pace pace = clock_pace::unknown;
    resume_clock(k.carried, now, {k.step, clock_pace::aquifer}, dt, dt_days, last, next, pace);
    EXPECT_EQ(dt, k.step);
    EXPECT_EQ(pace, clock_pace::aquifer);
    EXPECT_DOUBLE_EQ(dt_days, k.step / 86400.0);
    EXPECT_NEAR((last - now) * 86400.0, k.last, 1e-4);
    EXPECT_NEAR((next - now) * 86400.0, k.next, 1e-4);
  }
  // One that slept until the writing run's next storm wakes at this run's
  // next storm when that comes first; a storm after it changes nothing.
  double dt = 0.0, dt_days = 0.0, last = 0.0, next = 0.0;
  clock_pace pace = clock_pace::unknown;
  const carried_clock parked{true, 30.0, -97170.0, 97200.0};
  take_over_clock(parked, now, now + 0.5, {60.0, clock_pace::model}, dt, dt_days, last, next, pace);
  EXPECT_DOUBLE_EQ(next, now + 0.5);
  take_over_clock(parked, now, now + 2.0, {60.0, clock_pace::model}, dt, dt_days, last, next, pace);
  EXPECT_NEAR((next - now) * 86400.0, 97200.0, 1e-4);
  // One asleep until this very storm keeps its place to the storm on the
  // run's step: set up to run first a step after the storm's start (it
  // "last ran" at the start), or due at the start itself. A clock running
  // on its step is not pulled to the storm, as no run's clock is.
  constexpr double storm = 21600.0;  // 6 h on
  const struct {
    const char* clock;
    carried_clock carried;
    double step, wake;  // s; the storm's start from now
    double last, next;  // s from now
  } storm_cases[] = {
      {"set up for the storm's first step, on its step", {true, 30.0, -storm, storm + 30.0}, 30.0, storm, storm,
       storm + 30.0},
      {"set up for the storm's first step, on half its step", {true, 30.0, -storm, storm + 30.0}, 15.0, storm, storm,
       storm + 15.0},
      {"set up for the storm's first step, on twice its step", {true, 30.0, -storm, storm + 30.0}, 60.0, storm,
       storm, storm + 60.0},
      {"due at the storm's start, on half its step", {true, 30.0, 30.0 - storm, storm}, 15.0, storm, storm - 15.0,
       storm},
      {"hourly, due ten minutes after the storm's start", {true, 3600.0, 1800.0, 1800.0}, 3600.0, 1200.0, -1800.0,
       1800.0},
  };
  for (const auto& k : storm_cases) {
    SCOPED_TRACE(k.clock);
    take_over_clock(k.carried, now, now + k.wake / 86400.0, {k.step, clock_pace::model}, dt, dt_days, last, next,
                    pace);
    EXPECT_EQ(dt, k.step);
    EXPECT_NEAR((last - now) * 86400.0, k.last, 1e-4);
    EXPECT_NEAR((next - now) * 86400.0, k.next, 1e-4);
  }
}

// The step a carried clock takes in a run of a 60 s model step (TIMESTEP
// 120 s over a stream step of 60 s) and a GW_TIMESTEP of 600 s: the
// carried pace on this run's step of it, whatever step the writing run had
// (a writing run on 600 s or on the hour still kept the model's step); a
// companion without the pace keeps the carried step where this run keeps
// the clock on it too (the hour, the aquifer's step), else the run's own.
TEST_F(Clock, ACarriedClockKeepsItsPaceOnTheRunsStepOfIt) {
  auto ms = make_model_state();
  clock_state& c = ms->clock;
  c.dt = c.base_dt = 60.0;
  c.ov_dt = c.ov_timestep = 120.0;
  const struct {
    const char* clock;
    double carried;
    clock_pace pace;
    bool aquifer;  // the run solves an aquifer
    double step;
    clock_pace kept;
  } cases[] = {
      {"on the model's step, written on 600 s", 600.0, clock_pace::model, true, 60.0, clock_pace::model},
      {"on the model's step, written on the hour", 3600.0, clock_pace::model, true, 60.0, clock_pace::model},
      {"on TIMESTEP, written on the hour", 3600.0, clock_pace::overland, true, 120.0, clock_pace::overland},
      {"hourly", 3600.0, clock_pace::hourly, true, 3600.0, clock_pace::hourly},
      {"on the aquifer's step of 900 s", 900.0, clock_pace::aquifer, true, 600.0, clock_pace::aquifer},
      {"on the aquifer's step, in a run without one", 900.0, clock_pace::aquifer, false, 120.0, clock_pace::overland},
      {"slowed to 150 s", 150.0, clock_pace::slowed, true, 120.0, clock_pace::slowed},
      {"slowed to 45 s", 45.0, clock_pace::slowed, true, 60.0, clock_pace::slowed},
      {"slowed to 180 s", 180.0, clock_pace::slowed, true, 180.0, clock_pace::slowed},
      {"no pace, 3600 s", 3600.0, clock_pace::unknown, true, 3600.0, clock_pace::hourly},
      {"no pace, 600 s", 600.0, clock_pace::unknown, true, 600.0, clock_pace::aquifer},
      {"no pace, 30 s", 30.0, clock_pace::unknown, true, 120.0, clock_pace::overland},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.clock);
    ms->groundwater.gw_simulation = k.aquifer ? 1 : 0;
    ms->groundwater.gw_timestep = 600.0;
    carried_clock carried{true, k.carried, 0.0, k.carried};
    carried.pace = k.pace;
    const paced_step s = carried_step(*ms, carried,
                                      {{60.0, clock_pace::model},
                                       {3600.0, clock_pace::hourly},
                                       {k.aquifer ? 600.0 : 0.0, clock_pace::aquifer}},
                                      {120.0, clock_pace::overland});
    EXPECT_EQ(s.step, k.step);
    EXPECT_EQ(s.pace, k.kept);
  }
}

// A clock falls due once the model time reaches its time or passes it: a
// storm of examples/longterm that begins at 03:01, between two steps of
// 40 s, begins at the step after it (03:01:20) and takes its rain from
// there, as do the storm after it and the run's books (a time between two
// steps that never came due would pass this storm and every one after it
// over in silence).
TEST_F(Clock, AStormBeginningBetweenTwoStepsBeginsAtTheStepAfterIt) {
  testing::copy_example("longterm");
  set_card("longterm.prj", "TIMESTEP", "TIMESTEP 40.0");
  std::string gages = testing::read_file("storms.gag");
  const std::string from = "GAGES 2024 6 14 03 00    0.0";
  ASSERT_NE(gages.find(from), std::string::npos);
  gages.replace(gages.find(from), from.size(), "GAGES 2024 6 14 03 01    0.0");
  testing::write_file("storms.gag", gages);
  const auto r = run_storm("longterm.prj");
  ASSERT_TRUE(r.ended) << r.console;
  EXPECT_EQ(r.ms->clock.events_finished, 3);
  EXPECT_LT(std::fabs(r.ms->ledger.run().overall_error), 1e-6);
  const std::string sum = testing::read_file("longterm.sum");
  const std::size_t night = sum.find("Event began on 06/14/2024 at 03:01");
  ASSERT_NE(night, std::string::npos) << sum;
  // The 15 mm of 03:01 to 04:00 and the 10 mm to 05:00 over the 69,300 m2
  // of the grid, less the 20 s of the first period before the step: from
  // 03:01:20 to 05:00, 178 steps of 40 s.
  const double area = r.ms->grid.ncells * r.ms->grid.grid_size * r.ms->grid.grid_size;
  const double rain = (15.0 * (1.0 - 20.0 / (59.0 * 60.0)) + 10.0) / 1000.0 * area;
  EXPECT_NEAR(testing::value_after(sum.substr(night), "volume of rainfall to overland:"), rain, 0.05);
  EXPECT_EQ(testing::value_after(sum.substr(night), "number of timesteps with rain:"), 178.0);
  EXPECT_NE(sum.find("Event began on 06/16/2024 at 21:00"), std::string::npos);
}

// The hourly clocks of a long-term run are due on the model steps that land
// on the hour: a step that does not divide the hour would leave the
// weather, and with it the run, standing still. Such a step stops the run
// before its loop; one that divides it runs.
TEST_F(Clock, ALongTermStepThatDoesNotDivideTheHourStopsTheRun) {
  const std::string console =
      testing::run_example_with_card("longterm_accounting", "accounting", "TIMESTEP", "TIMESTEP 35.0");
  EXPECT_NE(process.error_block.stop, 0);
  EXPECT_NE(console.find("Error: the time step of 35.000 s (TIMESTEP) does not divide an hour, so the hourly "
                         "weather, snow,\nsoil moisture and lumped models of this run would never be due."),
            std::string::npos)
      << console;
  testing::run_example_with_card("longterm_accounting", "accounting", "TIMESTEP", "TIMESTEP 40.0");
  EXPECT_EQ(process.error_block.stop, 0);
}

// END_TIME ends the run at its date: a step that divides the time to it
// lands there, one that does not is cut short to it, and the overland and
// channel steps run over that last, shorter span (the books closed). The
// uniform rain falls on the whole steps of its ten minutes.
TEST_F(Clock, EndTimeEndsTheRunAtItsDate) {
  const struct {
    const char* example;
    const char* timestep;
    double rain_mm_h;
    int cells;
    double cell_area;
  } cases[] = {{"plane", "30.0", 25.0, 46, 900.0}, {"plane", "7.0", 25.0, 46, 900.0}, {"vcatch", "7.0", 10.8, 0, 400.0}};
  const double end = julian_date(2024, 6, 15, 12, 30, 0.0);
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.example) + " every " + k.timestep + " s");
    reset_process_state();
    testing::copy_example(k.example);
    const std::string project = std::string(k.example) + ".prj";
    set_card(project, "TIMESTEP", std::string("TIMESTEP ") + k.timestep);
    set_card(project, "RAIN_DURATION", "RAIN_DURATION 10");
    set_card(project, "END_TIME", "END_TIME 2024 6 15 12 30");
    const testing::storm_run run = run_storm(project);
    ASSERT_TRUE(run.ended) << run.console;
    const model_state& ms = *run.ms;
    EXPECT_NEAR(ms.clock.model_time, end, 1e-9);  // days: 0.1 ms
    EXPECT_EQ(ms.clock.cur_hour, 12);
    EXPECT_EQ(ms.clock.cur_minute, 30);
    EXPECT_EQ(ms.clock.cur_second, 0.0);
    EXPECT_NEAR(ms.clock.elapsed_min, 30.0, 1e-6);
    EXPECT_EQ(ms.clock.ov_last_time, ms.clock.model_time);
    if (ms.channel.chan_explic) EXPECT_EQ(ms.clock.chan_last_time, ms.clock.model_time);
    const int cells = k.cells > 0 ? k.cells : ms.grid.ncells;
    const double dt = std::stod(k.timestep);
    const double rain = std::floor(600.0 / dt) * dt * k.rain_mm_h / 3.6e6 * cells * k.cell_area;
    EXPECT_NEAR(ms.ledger.run_total(water_flux::precipitation), rain, 1e-9 * rain);
    EXPECT_NEAR(ms.ledger.run().overall_error, 0.0, 1e-9);  // percent
  }
}

// With constituents the trimmed last step ends every clock at END_TIME:
// the farmyard drain of the contaminant example (2 L/s at 25 g/m3) runs
// from the start to END_TIME, 30 minutes that a 7 s step does not divide,
// so its water and nitrate are rate x duration to the last second of the
// short last span (to the rounding of times held in Julian days, some
// microseconds a step).
TEST_F(Clock, EndTimeEndsEveryConstituentClockWithTheWater) {
  reset_process_state();
  testing::copy_example("contaminant");
  set_card("contaminant.prj", "TIMESTEP", "TIMESTEP 7.0");
  set_card("contaminant.prj", "END_TIME", "END_TIME 2024 6 15 12 30");
  const testing::storm_run run = run_storm("contaminant.prj");
  ASSERT_TRUE(run.ended) << run.console;
  const model_state& ms = *run.ms;
  const clock_state& c = ms.clock;
  ASSERT_NEAR(c.model_time, julian_date(2024, 6, 15, 12, 30, 0.0), 1e-9);
  EXPECT_EQ(c.ov_last_time, c.model_time);
  EXPECT_EQ(c.inf_last_time, c.model_time);
  const struct {
    const char* name;
    const process_clock& k;
  } clocks[] = {{"overland constituents", c.ov_con_clock},
                {"mapping table's contaminants", c.contam_table_clock},
                {"outlet loads", c.ov_outlet_con_clock}};
  for (const auto& k : clocks)
    EXPECT_EQ(k.k.last_time, c.model_time) << k.name << " last ran " << (c.model_time - k.k.last_time) * 86400.0
                                           << " s before the end";
  const double seconds = 1800.0, volume = 0.002 * seconds;
  EXPECT_NEAR(ms.ledger.run_total(water_flux::overland_point_sources), volume, 1e-6 * volume);
  const mass_ledger& books = *ms.constituent.mass_books;
  const double nitrate = volume * 25.0 / 1000.0;  // kg
  EXPECT_NEAR(books.run_total(1, row(constituent_term::overland_point_source)), nitrate, 1e-6 * nitrate);
}

// A long-term run whose END_TIME falls between storms ends there without an
// event to close: each event is summarised once, when it ended, and the
// run's books close at END_TIME. One that ends during a storm cuts that
// event short and summarises it once. (examples/longterm: storms on 11, 14
// and 16 June.)
TEST_F(Clock, EndTimeBetweenStormsSummarisesEachEventOnce) {
  const struct {
    const char* end_time;
    int events;  // summarised
  } cases[] = {{"END_TIME 2024 6 13 0 0", 1}, {"END_TIME 2024 6 14 4 30", 2}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.end_time);
    reset_process_state();
    testing::copy_example("longterm");
    set_card("longterm.prj", "END_TIME", k.end_time);
    const testing::storm_run run = run_storm("longterm.prj");
    ASSERT_TRUE(run.ended) << run.console.substr(0, 2000);
    EXPECT_EQ(run.ms->clock.events_finished, k.events);
    const std::string sum = testing::read_file("longterm.sum");
    for (int e = 1; e <= 3; ++e) {
      const std::string heading = "SIMULATION SUMMARY- EVENT " + std::to_string(e) + "\n";
      const std::size_t first = sum.find(heading);
      EXPECT_EQ(first != std::string::npos, e <= k.events) << e;
      if (first != std::string::npos) EXPECT_EQ(sum.find(heading, first + 1), std::string::npos) << e;
    }
    EXPECT_NE(sum.find("SIMULATION TOTALS"), std::string::npos);
    EXPECT_LT(std::fabs(run.ms->ledger.run().overall_error), 1e-7);
  }
}

// The record of the rain booked that runs hand on in turn: what each took
// up, with the periods it rained over the part of each inside its span (a
// period's volume in proportion), within the week before its end. Times in
// hours from a day 0 (Julian days as the runs hold them), `tol` the
// clock's 0.01 s.
TEST(RainRecord, RunsHandOnWhatTheyTookUpAndTheirPeriodsInsideTheirSpansOverAWeek) {
  constexpr double day = 2460472.0, tol = 0.01 / 86400.0;
  const auto at = [&](double hours) { return day + hours / 24.0; };
  struct run_span {
    double start, end;              // hours
    std::vector<rain_span> rained;  // whole periods, their volumes
  };
  struct record_case {
    const char* shows;
    double since;  // of the chain
    std::vector<run_span> runs;
    std::vector<rain_span> handed;  // by the last run, from `handed_since`
    double handed_since;
  };
  const record_case cases[] = {
      {"a period rained by two runs is one span, as in the one run", 12.0,
       {{12.0, 14.5, {{14.0, 15.0, 10.0}}}, {14.5, 15.0, {{14.0, 15.0, 10.0}, {15.0, 16.0, 30.0}}}},
       {{14.0, 15.0, 10.0}}, 12.0},
      {"a period that began before the run and goes on after it: its part inside", 12.0,
       {{14.25, 14.75, {{14.0, 15.0, 8.0}}}}, {{14.25, 14.75, 4.0}}, 12.0},
      {"a period the file changed between the runs: a span of each rate", 12.0,
       {{12.0, 14.5, {{14.0, 15.0, 10.0}}}, {14.5, 15.5, {{14.0, 15.0, 12.0}, {15.0, 16.0, 20.0}}}},
       {{14.0, 14.5, 5.0}, {14.5, 15.0, 6.0}, {15.0, 15.5, 10.0}}, 12.0},
      {"periods of no rain are left out", 12.0, {{12.0, 16.0, {{13.0, 14.0, 0.0}, {14.0, 15.0, 3.0}}}},
       {{14.0, 15.0, 3.0}}, 12.0},
      {"a week before the end: the rain before then is cut off, in proportion", -40.0,
       {{-40.0, 156.0, {{-30.0, -26.0, 8.0}, {-20.0, -5.0, 15.0}}}, {156.0, 158.0, {{157.0, 159.0, 4.0}}}},
       {{-10.0, -5.0, 5.0}, {157.0, 158.0, 2.0}}, -10.0},
  };
  for (const record_case& k : cases) {
    SCOPED_TRACE(k.shows);
    booked_rain record;
    record.since = at(k.since);
    for (const run_span& r : k.runs) {
      std::vector<rain_span> rained;
      for (const rain_span& s : r.rained) rained.push_back({at(s.from), at(s.to), s.volume});
      record = rain_handed_on(record, rained, at(r.start), at(r.end), tol);
    }
    EXPECT_TRUE(record.given);
    EXPECT_NEAR(record.since, at(k.handed_since), 1e-9);
    ASSERT_EQ(record.spans.size(), k.handed.size());
    for (std::size_t i = 0; i < k.handed.size(); ++i) {
      EXPECT_NEAR(record.spans[i].from, at(k.handed[i].from), 1e-9) << i;
      EXPECT_NEAR(record.spans[i].to, at(k.handed[i].to), 1e-9) << i;
      EXPECT_NEAR(record.spans[i].volume, k.handed[i].volume, 1e-6) << i;
    }
  }
}

}  // namespace
}  // namespace nivra
