// What a project asks for over a span of time arrives over that span, in
// the amount asked, at whatever step: the spills of a channel point-source
// file with the mass of every constituent they carry, found downstream,
// and the discharge series of every reader that takes one, written
// RELATIVE and ABSOLUTE, with pulses that begin and end on the steps and
// between them, at steps of 10, 20, 45 and 60 s (the whole minutes fall
// on the first three; on 45 s every other minute falls between two
// steps), each against the volume and mass by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/mass_ledger.h"
#include "model/model_state.h"
#include "model/water_ledger.h"
#include "quality/constituent_state.h"
#include "quality/constituent_terms.h"
#include "run/run_test_support.h"

namespace nivra {
namespace {

using testing::read_file;
using testing::set_card;
using testing::write_file;
using flux = water_flux;

class TimedInputs : public testing::process_test {};

constexpr int table_steps[] = {10, 20, 45, 60};

// One change of a point-source file, `minute` minutes after 12:00 of the
// runs' day: the point's discharge (m3/s) and a concentration (g/m3) per
// constituent.
struct point_change {
  int minute;
  double flow;
  std::vector<double> conc;
};

// A point-source file of one point at node 3 of link 1, dry until its
// first change.
std::string point_file(const std::vector<point_change>& changes, int constituents) {
  std::string text = "NUMPT 1\nPOINT 3 1 0.0";
  for (int c = 0; c < constituents; ++c) text += " 0.0";
  text += "\nNRPDS " + std::to_string(changes.size()) + "\n";
  for (const point_change& k : changes) {
    char line[160];
    std::snprintf(line, sizeof line, "INPUT 2024 6 15 12 %d\n%g", k.minute, k.flow);
    text += line;
    for (const double c : k.conc) text += " " + std::to_string(c);
    text += "\n";
  }
  return text;
}

// The water (m3) and the mass of constituent c (kg) of the changes by
// hand: each holds from its minute to the next; the last is dry.
double water_of(const std::vector<point_change>& changes) {
  double v = 0.0;
  for (std::size_t k = 0; k + 1 < changes.size(); ++k)
    v += changes[k].flow * 60.0 * (changes[k + 1].minute - changes[k].minute);
  return v;
}
double mass_of(const std::vector<point_change>& changes, int c) {
  double m = 0.0;
  for (std::size_t k = 0; k + 1 < changes.size(); ++k)
    m += changes[k].flow * changes[k].conc[c - 1] * 60.0 * (changes[k + 1].minute - changes[k].minute) / 1000.0;
  return m;
}

// A spill at node 3 of the valley's channel above the lake, with a
// contaminant (the channel water-quality example: clean rain and runoff,
// here no decay), or with the three particle classes a SOIL_EROSION of 11
// carries as constituents (the erosion example, its soil made firm so that
// the rain lifts none). A spill of one minute from 12:05 (the minute
// between two steps of 45 s), one of half an hour from 12:10 whose
// discharge and concentrations change at 12:40 and which stops at 12:47,
// the last three dates between two steps of 45 s. Every step books the
// water and every constituent's mass of the spill by hand, and the mass
// is found downstream: in the channels, in the lake and out of the
// outlet.
TEST_F(TimedInputs, ChannelSpillsBringTheirWaterAndTheMassOfEveryConstituent) {
  struct spill_case {
    const char* name;
    const char* example;
    const char* project;
    std::function<void()> prepare;
    std::vector<point_change> changes;
    bool all_downstream;  // nothing but the spill brings mass
  };
  const spill_case cases[] = {
      {"a contaminant", "chanquality", "chanq.prj",
       [] { set_card("chanq.prj", "CHAN_DECAY_COEF", "CHAN_DECAY_COEF 0.0"); },
       {{5, 0.01, {50000.0}}, {6, 0.0, {0.0}}, {10, 0.01, {50000.0}}, {40, 0.02, {10000.0}}, {47, 0.0, {0.0}}},
       true},
      {"three sediment classes", "erosion", "erosion.prj",
       [] {
         set_card("erosion.prj", "SOIL_EROSION", "SOIL_EROSION 11");
         set_card("erosion.prj", "RAIN_INTENSITY", "RAIN_INTENSITY 10.0");
         std::string table = read_file("erosion.cmt");
         table.replace(table.find("300.0 1e-5"), 10, "0.0 0.0");
         write_file("erosion.cmt", table);
         set_card("erosion.prj", "CHAN_CON_TRANS", "CHAN_CON_TRANS");
       },
       {{5, 0.01, {100.0, 2000.0, 30.0}},
        {6, 0.0, {0.0, 0.0, 0.0}},
        {10, 0.01, {100.0, 2000.0, 30.0}},
        {40, 0.02, {50.0, 500.0, 10.0}},
        {47, 0.0, {0.0, 0.0, 0.0}}},
       true},
  };
  for (const spill_case& k : cases) {
    const int constituents = static_cast<int>(k.changes.front().conc.size());
    for (const int dt : table_steps) {
      SCOPED_TRACE(std::string(k.name) + ", step " + std::to_string(dt) + " s");
      reset_process_state();
      testing::copy_example(k.example);
      k.prepare();
      write_file("spill.cpi", point_file(k.changes, constituents));
      set_card(k.project, "CHAN_POINT_INPUT", "CHAN_POINT_INPUT spill.cpi");
      set_card(k.project, "TIMESTEP", "TIMESTEP " + std::to_string(dt));
      set_card(k.project, "TOT_TIME", "TOT_TIME 90");
      const testing::storm_run r = testing::run_storm(k.project);
      ASSERT_TRUE(r.ended) << r.console;
      const water_ledger& l = r.ms->ledger;
      EXPECT_NEAR(l.run_total(flux::channel_point_sources), water_of(k.changes), 1e-9 * water_of(k.changes));
      const mass_ledger& m = *r.ms->constituent.mass_books;
      ASSERT_EQ(m.constituents(), constituents);
      for (int c = 1; c <= constituents; ++c) {
        SCOPED_TRACE("constituent " + std::to_string(c));
        const double spilled = mass_of(k.changes, c);
        EXPECT_NEAR(m.run_total(c, row(constituent_term::channel_point_sources)), spilled, 1e-9 * spilled);
        const double channels = m.mass(c, mass_compartment::channels, ledger_moment::run_end);
        const double lake = m.mass(c, mass_compartment::lakes, ledger_moment::run_end);
        const double outlet = m.run_total(c, row(constituent_term::channel_outlet));
        EXPECT_GT(lake, 0.1 * spilled);
        if (k.all_downstream) {
          EXPECT_NEAR(channels + lake + outlet, spilled, 1e-6 * spilled);
        }
        EXPECT_NEAR(m.run_balance_of(c, mass_ledger::whole_model()).residual(), 0.0, 1e-6 * spilled);
      }
    }
  }
}

// A series of a discharge: 0.01 m3/s from minute 1 to minute 7 and 0.02
// m3/s from minute 8 to minute 9 after the run's start, 4.8 m3 in all;
// RELATIVE, or dated from 12:00 of the runs' day.
std::string pulse_series(const std::string& name, bool relative) {
  const int minutes[] = {0, 1, 1, 7, 7, 8, 8, 9, 9, 60};
  const double values[] = {0, 0, 0.01, 0.01, 0, 0, 0.02, 0.02, 0, 0};
  std::string text = "NIVRA_TS\n" + name + (relative ? "\nRELATIVE\n" : "\nABSOLUTE\n");
  for (int k = 0; k < 10; ++k) {
    char line[80];
    const int hour = minutes[k] / 60, minute = minutes[k] % 60;
    if (relative)
      std::snprintf(line, sizeof line, "0 0 0 %d %d %g\n", hour, minute, values[k]);
    else
      std::snprintf(line, sizeof line, "2024 6 15 %d %d %g\n", 12 + hour, minute, values[k]);
    text += line;
  }
  return text + "END_TS\n";
}
constexpr double pulse_volume = 0.01 * 360.0 + 0.02 * 60.0;

// The tilted plane of the plane example with a pit 2 m deep at row 3,
// column 4 holding 1 m of water from the start: an overland pump on a
// series lifts from the pit, and a discharge boundary (type 5 of the
// OVERLAND_BOUNDARY table) on a series feeds the cell at row 2, column 6.
void pumped_plane(bool relative) {
  testing::copy_plane_example();
  const std::string header = "north: 4000180.0\nsouth: 4000000.0\neast: 500240.0\nwest: 500000.0\nrows: 6\ncols: 8\n";
  std::string ground = header, depth = header, bound = header;
  for (int row = 1; row <= 6; ++row)
    for (int col = 1; col <= 8; ++col) {
      char z[16];
      std::snprintf(z, sizeof z, "%.2f", row == 3 && col == 4 ? 97.0 : 100.0 - 0.3 * (row - 1) - 0.1 * (col - 1));
      const char* end = col < 8 ? " " : "\n";
      ground += z + std::string(end);
      depth += (row == 3 && col == 4 ? "1.0" : "0.0") + std::string(end);
      bound += (row == 2 && col == 6 ? "2" : "1") + std::string(end);
    }
  write_file("plane.ele", ground);
  write_file("start.dep", depth);
  write_file("bound.idx", bound);
  write_file("plane.cmt", "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP bound.idx \"Boundary\"\nOVERLAND_BOUNDARY \"Boundary\"\n"
                          "NUM_IDS 2\n" +
                              testing::table_row("ID", "DESCRIPTION", "TYPE VALUE") +
                              testing::table_row("1", "Plane", "0 0") + testing::table_row("2", "Inflow", "5 1") +
                              "TIME_SERIES_INDEX\nNUM_IDS 1\nID    SERIES\n1     qboundary\n");
  write_file("pulses.ts", pulse_series("qpump", relative) + pulse_series("qboundary", relative));
  write_file("pumps.txt", "3 4 TS qpump\n");
  for (const char* card : {"DEPTH", "MAP_TYPE", "MAP_FREQ", "IN_CELLDEPDIS_LOCATION", "OUT_CELLDEPDIS_LOCATION"})
    set_card("plane.prj", card, "# " + std::string(card) + " left out");
  set_card("plane.prj", "TIME_SERIES_FILE", "TIME_SERIES_FILE pulses.ts");
  set_card("plane.prj", "MAPPING_TABLE", "MAPPING_TABLE plane.cmt");
  set_card("plane.prj", "OV_BOUNDARY", "OV_BOUNDARY");
  set_card("plane.prj", "OV_PUMP", "OV_PUMP pumps.txt");
  set_card("plane.prj", "READ_OV_HOTSTART", "READ_OV_HOTSTART start.dep");
}

// The Y of channels into a lake of the channel water-quality example, its
// springs and constituents left out: a POINTSOURCE series at node 3 of the
// channel below the lake, one on the lake, the lake let out by a
// scheduled release instead of its weir, and an XY stream point at node 8
// of the channel below.
void fed_channels(bool relative) {
  testing::copy_example("chanquality");
  std::string cif = read_file("chanq.cif");
  const std::size_t below = cif.find("\nLINK 5\n");
  cif.insert(cif.find("\nNODE 4\n", below), "\nPOINTSOURCE qnode");
  const std::string weir = "STRUCTTYPE weir\nCREST_LENGTH 5.0\nCREST_LOW_ELEV 14.5\n"
                           "DISCHARGE_COEFF_FORWARD 0.6\nDISCHARGE_COEFF_REVERSE 0.6\n";
  cif.replace(cif.find(weir), weir.size(), "STRUCTTYPE scheduled_release qrelease\n");
  cif.insert(cif.find("\nLINK 4\n"), "\nPOINTSOURCE qlake\n");
  write_file("chanq.cif", cif);
  write_file("pulses.ts", pulse_series("qnode", relative) + pulse_series("qlake", relative) +
                              pulse_series("qrelease", relative) + pulse_series("qxy", relative));
  write_file("stream.xy", "NIVRA_XY_ST_BDY_TS\nNIVRA_TS\nLINKNODE 5 8\nTIMESERIES qxy\nEND_TS\n");
  for (const char* card : {"CHAN_POINT_INPUT", "CHAN_CON_TRANS", "CHAN_DECAY_COEF", "CHAN_DISP_COEF"})
    set_card("chanq.prj", card, "# " + std::string(card) + " left out");
  set_card("chanq.prj", "TIME_SERIES_FILE", "TIME_SERIES_FILE pulses.ts");
  set_card("chanq.prj", "XYBDYINPUT_STTIMESERIES", "XYBDYINPUT_STTIMESERIES stream.xy");
}

// Every reader of a discharge series takes the series' 4.8 m3 over its
// steps, RELATIVE or ABSOLUTE, at every step of the table: the overland
// pump and the discharge boundary of the plane, the POINTSOURCE series of
// a channel node and of the lake, the lake's scheduled release and the
// XY stream point.
TEST_F(TimedInputs, EveryDischargeSeriesDeliversItsVolumeAtEveryStep) {
  struct project_case {
    const char* name;
    const char* project;
    void (*make)(bool relative);
    std::vector<std::pair<const char*, flux>> readers;
  };
  const project_case projects[] = {
      {"plane", "plane.prj", pumped_plane,
       {{"overland pump", flux::overland_pumping}, {"discharge boundary", flux::discharge_boundary_in}}},
      {"channels", "chanq.prj", fed_channels,
       {{"channel POINTSOURCE", flux::channel_point_sources},
        {"lake POINTSOURCE", flux::lake_point_sources},
        {"scheduled release", flux::channel_lakes_to_channels},
        {"XY stream point", flux::xy_stream_inflow}}},
  };
  for (const project_case& p : projects)
    for (const bool relative : {true, false})
      for (const int dt : table_steps) {
        SCOPED_TRACE(std::string(p.name) + (relative ? ", RELATIVE" : ", ABSOLUTE") + ", step " +
                     std::to_string(dt) + " s");
        reset_process_state();
        p.make(relative);
        set_card(p.project, "TIMESTEP", "TIMESTEP " + std::to_string(dt));
        set_card(p.project, "TOT_TIME", "TOT_TIME 15");
        const testing::storm_run r = testing::run_storm(p.project);
        ASSERT_TRUE(r.ended) << r.console;
        // Julian days place an entry between two steps to some 2e-5 s.
        for (const auto& [reader, term] : p.readers)
          EXPECT_NEAR(r.ms->ledger.run_total(term), pulse_volume, 1e-7 * pulse_volume) << reader;
        EXPECT_LT(std::fabs(r.ms->ledger.run().overall_error), 1e-7);
      }
}

}  // namespace
}  // namespace nivra
