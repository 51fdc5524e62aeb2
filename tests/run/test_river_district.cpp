// A riverside district in small: five rows of 10 m cells falling 0.5 % to a
// river row held by the overland boundaries, a levee between them with one
// low spot, a pump in a bowl, a building blocked 0.9 and a road, under a
// 20 mm gage storm. The river's level follows its series from the run's
// start whether the series is dated or RELATIVE (checked against the
// series by hand at every step, and in every kind of run); a level held
// from the start books its first fill as head inflow; the event summary's
// lines add up to its own totals with the pump; a level series that leaves
// a part of the run uncovered is named with that part; and the slips of a
// drainage engineer's set-up are warned of, naming the card and the cell or
// link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "clock/clock_state.h"
#include "core/dates.h"
#include "core/process.h"
#include "core/time_series.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/water_ledger.h"
#include "run/driver.h"
#include "run/run_test_support.h"
#include "surface/overland_state.h"

namespace nivra {
namespace {

using testing::read_file;
using testing::run_storm;
using testing::set_card;
using testing::storm_run;
using testing::table_row;
using testing::write_file;

class RiverDistrict : public testing::process_test {};

constexpr int rows = 6, cols = 5;
constexpr double river_bed = 7.5;
constexpr int river_row = rows;

// Ground of a cell: the river's bed on the last row, the district falling
// 0.05 m a row toward it from 8.8 m, with a bowl 0.4 m deep at row 3,
// column 3.
double ground(int r, int c) {
  if (r == river_row) return river_bed;
  return 8.6 + (river_row - 1 - r) * 0.05 - (r == 3 && c == 3 ? 0.4 : 0.0);
}

std::string grid_map(const std::function<std::string(int, int)>& value) {
  std::string s = "north: 1060.0\nsouth: 1000.0\neast: 50.0\nwest: 0.0\nrows: 6\ncols: 5\n";
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) s += value(r, c) + (c < cols ? " " : "\n");
  }
  return s;
}

// The river's row held at a level set once (`fixed`, 8.8 m) or following
// the series [river] of `series_file` (id 1 of the TIME_SERIES_INDEX table).
void write_district(bool fixed, const std::string& series_file, int tot_time = 60) {
  write_file("district.msk", grid_map([](int, int) { return "1"; }));
  write_file("district.ele", grid_map([](int r, int c) {
               char text[16];
               std::snprintf(text, sizeof text, "%.2f", ground(r, c));
               return std::string(text);
             }));
  // Land use: 1 grass, 2 the road down column 4, 3 a building at row 2,
  // column 2.
  write_file("landuse.idx", grid_map([](int r, int c) {
               return std::string(r == 2 && c == 2 ? "3" : c == 4 && r < river_row ? "2" : "1");
             }));
  write_file("bound.idx", grid_map([](int r, int) { return std::string(r == river_row ? "2" : "1"); }));
  write_file("district.dik",
             grid_map([](int r, int) { return std::string(r == river_row - 1 ? "4" : r == river_row ? "1" : "0"); }));
  // A notch 6 m wide with its crest at 9.30 m.
  write_file("district.low", "LOWSPOT\nSPOT 5 3 4 0.6 9.30\n");
  write_file("pump.es", "NIVRA_ES\nbowl\n0.0 0.0\n0.02 0.0\n0.10 0.02\n1.0 0.05\nEND_ES\n");
  write_file("district.pmp", "3 3 ELEV bowl\n");
  write_file("district.cmt",
             "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP landuse.idx \"Land use\"\nINDEX_MAP bound.idx \"Boundary\"\n"
             "ROUGHNESS \"Land use\"\nNUM_IDS 3\n" +
                 table_row("ID", "DESCRIPTION", "MANNING_N") + table_row("1", "Grass", "0.04") +
                 table_row("2", "Road", "0.015") + table_row("3", "Building", "0.1") +
                 "OVR_FLOW_BLOCK \"Land use\"\nNUM_IDS 3\n" + table_row("ID", "DESCRIPTION", "AREA N E S W") +
                 table_row("1", "Open", "0 0 0 0 0") + table_row("2", "Road", "0 0 0 0 0") +
                 table_row("3", "Building", "0.9 0.9 0.9 0.9 0.9") + "OVERLAND_BOUNDARY \"Boundary\"\nNUM_IDS 2\n" +
                 table_row("ID", "DESCRIPTION", "TYPE VALUE") + table_row("1", "District", "0 0") +
                 table_row("2", "River", fixed ? "2 8.8" : "3 1") +
                 "TIME_SERIES_INDEX\nNUM_IDS 1\nID    SERIES\n1     river\n");
  // 20 mm in half an hour from midnight of 1 June 2024.
  write_file("storm.gag",
             "EVENT District storm\nNRGAG 1\nNRPDS 4\nCOORD 25.0 1030.0 Gage\nGAGES 2024 6 1 0 0 0.0\n"
             "GAGES 2024 6 1 0 10 5.0\nGAGES 2024 6 1 0 20 10.0\nGAGES 2024 6 1 0 30 5.0\n");
  write_file("district.prj", "NIVRAPROJECT\nWATERSHED_MASK district.msk\nELEVATION district.ele\n"
                             "MAPPING_TABLE district.cmt\nOV_BOUNDARY\nOVR_FLOW_BLOCK\nDIKE_MAP district.dik\n"
                             "LOWSPOT_FILE district.low\nELEV_SERIES_FILE pump.es\nOV_PUMP district.pmp\n" +
                                 (series_file.empty() ? std::string() : "TIME_SERIES_FILE " + series_file + "\n") +
                                 "ROWS 6\nCOLS 5\nGRIDSIZE 10.0\nOUTROW 1\nOUTCOL 1\nOUTSLOPE 0.005\nOVERTYPE ADE\n"
                                 "TIMESTEP 5.0\nTOT_TIME " +
                                 std::to_string(tot_time) +
                                 "\nPRECIP_FILE storm.gag\nHYD_FREQ 5.0\nSUMMARY district.sum\n"
                                 "OUTLET_HYDRO district.otl\nQUIET\n");
}

// The river's stage: 8.8 m at the storm's start, 9.6 m half an hour later
// (above the notch's crest), 9.0 m at one hour; dated, or counted from the
// run's start.
const char* dated_river =
    "NIVRA_TS\nriver\nABSOLUTE\n2024 6 1 0 0 8.8\n2024 6 1 0 30 9.6\n2024 6 1 1 0 9.0\nEND_TS\n";
const char* relative_river = "NIVRA_TS\nriver\nRELATIVE\n0 0 0 0 0 8.8\n0 0 0 0 30 9.6\n0 0 0 1 0 9.0\nEND_TS\n";

// The stage by hand, `minutes` after the storm's start.
double stage_at(double minutes) {
  if (minutes <= 30.0) return 8.8 + 0.8 * minutes / 30.0;
  if (minutes <= 60.0) return 9.6 - 0.6 * (minutes - 30.0) / 30.0;
  return 9.0;
}

// A held river whose stage is written RELATIVE, in a gage-storm run, takes
// the levels of the same series dated from the storm's first date: every
// step its cells stand at the stage by hand, the notch passes the river's
// water into the district while the river stands above its crest, and the
// two runs move the same volumes through the head.
TEST_F(RiverDistrict, ARelativeStageCountsFromTheStartOfAGageStorm) {
  struct kind {
    const char* name;
    const char* series;
  };
  const kind kinds[] = {{"ABSOLUTE", dated_river}, {"RELATIVE", relative_river}};
  double head_in[2] = {0.0, 0.0}, head_out[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(kinds[k].name);
    reset_process_state();
    write_file("river.ts", kinds[k].series);
    write_district(false, "river.ts");
    const double start = julian_date(2024, 6, 1, 0, 0, 0.0);
    double worst = 0.0;
    int checked = 0;
    const storm_run run = run_storm("district.prj", {}, 100000, [&](const model_state& ms) {
      // The steps after the first, which starts the event at the storm's
      // start (the first overland step ends 5 s later).
      if (ms.clock.model_time < start + 1e-9) return;
      const double minutes = (ms.clock.model_time - start) * 1440.0;
      for (int c = 1; c <= cols; ++c) {
        const int cell = (river_row - 1) * cols + c;
        const double level = ms.grid.elevation[cell] + ms.overland.ov_depth[cell];
        worst = std::max(worst, std::fabs(level - stage_at(minutes)));
      }
      ++checked;
    });
    ASSERT_TRUE(run.ended) << run.console;
    EXPECT_EQ(checked, 720);  // an hour of 5 s steps
    // Within what the clock's Julian days resolve (some 1e-10 days).
    EXPECT_LT(worst, 1e-6);
    const model_state& ms = *run.ms;
    const water_ledger& l = ms.ledger;
    head_in[k] = l.run_total(water_flux::head_boundary_in);
    head_out[k] = l.run_total(water_flux::head_boundary_out);
    // The river's rise above 8.8 m and the notch's flow are head inflow on
    // top of the first fill to 8.8 m (5 cells of 100 m2, 1.3 m deep).
    EXPECT_GT(head_in[k], 5 * 100.0 * (9.6 - river_bed) + 1.0);
    EXPECT_TRUE(std::any_of(ms.grid.low_spot_flow_cell.data() + 1,
                            ms.grid.low_spot_flow_cell.data() + 1 + ms.grid.ncells, [](int f) { return f == 1; }));
    EXPECT_LT(std::fabs(l.run().overall_error), 1e-9);
  }
  EXPECT_NEAR(head_in[1], head_in[0], 1e-6 * head_in[0]);
  EXPECT_NEAR(head_out[1], head_out[0], 1e-6 * head_out[0]);
}

// In every kind of run a RELATIVE series counts from the run's start: a
// gage storm's first date, a uniform storm's START_DATE, a long-term run's
// START_DATE or, without one, the first hour of its weather.
TEST_F(RiverDistrict, RelativeSeriesCountFromTheStartOfEveryKindOfRun) {
  struct kind {
    const char* example;
    const char* project;
    const char* start_date;  // "" to leave the project's cards alone
    int year, month, day, hour, minute;
  };
  const kind kinds[] = {
      {"gages", "gages.prj", "", 2024, 5, 12, 14, 0},
      {"plane", "plane.prj", "", 2024, 6, 15, 12, 0},
      {"longterm", "longterm.prj", "", 2024, 6, 10, 0, 0},
      {"longterm", "longterm.prj", "START_DATE 2024 6 12\nSTART_TIME 6 0", 2024, 6, 12, 6, 0},
  };
  for (const kind& k : kinds) {
    SCOPED_TRACE(std::string(k.project) + " " + k.start_date);
    reset_process_state();
    testing::copy_example(k.example);
    write_file("stage.ts", "NIVRA_TS\nstage\nRELATIVE\n0 0 0 0 0 1.0\n0 0 0 2 0 3.0\nEND_TS\n");
    std::string text = read_file(k.project) + "TIME_SERIES_FILE stage.ts\n";
    if (*k.start_date) text += std::string(k.start_date) + "\n";
    write_file(k.project, text);
    auto ms = make_model_state();
    ::testing::internal::CaptureStdout();
    const bool set_up = set_up_run(*ms, k.project, nullptr);
    const std::string console = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(set_up) << console;
    const double start = julian_date(k.year, k.month, k.day, k.hour, k.minute, 0.0);
    // To what Julian days resolve near 2.46e6 (some 1e-10 days).
    EXPECT_NEAR(ms->clock.model_time, start, 1e-8);
    time_series* stage = find_time_series("stage");
    ASSERT_NE(stage, nullptr);
    EXPECT_NEAR(stage->times[0], start, 1e-8);
    EXPECT_NEAR(stage->times[1], start + 2.0 / 24.0, 1e-8);
    EXPECT_NEAR(ts_value_at(start + 1.0 / 24.0, stage), 2.0, 1e-6);
    close_all_files(*ms);
  }
}

// The sum of the listed lines of an event summary whose labels are given.
double sum_of_lines(const std::string& summary, std::initializer_list<const char*> labels) {
  double sum = 0.0;
  for (const char* label : labels) sum += testing::value_after(summary, label);
  return sum;
}

// With a river held at 8.8 m from the start and a pump in a bowl, the
// event summary's volumes add up to its own totals: what came in and stood
// at the start to "Mass input + original mass", what left and stands at the
// end to "Mass output + final mass". The river's first fill is head inflow,
// 5 cells x 100 m2 x (8.8 - 7.5) m = 650 m3, and the rain on the river (5 x
// 100 m2 x 20 mm = 10 m3) leaves through the head at once: the river never
// reaches the notch, so nothing else crosses the head.
TEST_F(RiverDistrict, TheEventSummaryListsEveryVolumeOfItsTotals) {
  write_district(true, "");
  const storm_run run = run_storm("district.prj");
  ASSERT_TRUE(run.ended) << run.console;
  const std::string summary = read_file("district.sum");
  const double pumped = run.ms->ledger.event_total(water_flux::overland_pumping);
  EXPECT_GT(pumped, 5.0);
  EXPECT_NEAR(testing::value_after(summary, "volume lifted by overland pumps:"), pumped, 0.05);
  EXPECT_NEAR(testing::value_after(summary, "Volume from specified head (in):"), 650.0, 0.05);
  EXPECT_NEAR(testing::value_after(summary, "Volume to specified head (out):"), 10.0, 0.05);
  EXPECT_EQ(testing::value_after(summary, "Volume from specified discharge (in):"), 0.0);
  const double in = sum_of_lines(summary, {"initial volume of overland flow:", "initial liquid-equiv. volume of snow:",
                                           "initial volume of melt water:", "volume of rainfall to overland:",
                                           "volume of water exfiltrated:", "volume from overland point sources:",
                                           "Volume from specified head (in):",
                                           "Volume from specified discharge (in):"}) -
                    testing::value_after(summary, "volume of interception:");
  const double out = sum_of_lines(
      summary, {"volume of direct evaporation:", "volume of infiltrated water:", "volume of discharge:",
                "volume lifted by overland pumps:", "Volume to specified head (out):",
                "Volume to specified slope (out):", "Volume to specified discharge (out):",
                "volume remaining on surface:", "final volume of snow (cu. m):", "final volume of melt water (cu. m):"});
  // Each line is rounded to 0.05 m3.
  EXPECT_NEAR(in, testing::value_after(summary, "Mass input + original mass:"), 0.5);
  EXPECT_NEAR(out, testing::value_after(summary, "Mass output + final mass:"), 0.5);
  EXPECT_NEAR(testing::value_after(summary, "Mass input + original mass:"),
              testing::value_after(summary, "Mass output + final mass:"), 1e-6);
}

// A level series that begins after the run's start or ends before its end
// holds its edge values there: the set-up names the series and the part of
// the run it leaves uncovered, on the console and among the summary's
// warnings; a series over the whole run, or over the part END_TIME leaves
// of it, is not named.
TEST_F(RiverDistrict, ALevelSeriesThatLeavesPartOfTheRunUncoveredIsNamed) {
  struct row {
    const char* series;
    const char* end_time;  // an END_TIME card, or ""
    const char* warning;   // "" for none
  };
  const char* named = "Warning: the level series [river] (id 1 of the TIME_SERIES_INDEX table), held on 5 cell(s) of "
                      "type 3 of the OVERLAND_BOUNDARY table, runs from ";
  const row table[] = {
      // Dated a day early: its last level over the whole run.
      {"NIVRA_TS\nriver\nABSOLUTE\n2024 5 31 0 0 8.8\n2024 5 31 0 30 9.6\n2024 5 31 1 0 9.0\nEND_TS\n", "",
       "2024-05-31 00:00 to 2024-05-31 01:00 and leaves a part of the run uncovered: from the run's start at "
       "2024-06-01 00:00 to the run's end at 2024-06-01 01:00 its cells hold its last level, 9.000 m. Give it "
       "entries dated over the whole run, or write it RELATIVE to count them from the run's start.\n"},
      // Ending 20 minutes into the run.
      {"NIVRA_TS\nriver\nRELATIVE\n0 0 0 0 0 8.8\n0 0 0 0 20 9.6\nEND_TS\n", "",
       "2024-06-01 00:00 to 2024-06-01 00:20 and leaves a part of the run uncovered: from 2024-06-01 00:20 to the "
       "run's end at 2024-06-01 01:00 its cells hold its last level, 9.600 m. Its entries count from the run's "
       "start: give it entries over the whole run.\n"},
      // Beginning 10 minutes late and ending 20 minutes early.
      {"NIVRA_TS\nriver\nABSOLUTE\n2024 6 1 0 10 8.8\n2024 6 1 0 40 9.0\nEND_TS\n", "",
       "2024-06-01 00:10 to 2024-06-01 00:40 and leaves a part of the run uncovered: from the run's start at "
       "2024-06-01 00:00 to 2024-06-01 00:10 its cells hold its first level, 8.800 m, and from 2024-06-01 00:40 to "
       "the run's end at 2024-06-01 01:00 its last level, 9.000 m."},
      {relative_river, "", ""},
      {"NIVRA_TS\nriver\nABSOLUTE\n2024 6 1 0 0 8.8\n2024 6 1 0 40 9.0\nEND_TS\n", "END_TIME 2024 6 1 0 30", ""},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.series);
    reset_process_state();
    write_file("river.ts", r.series);
    write_district(false, "river.ts");
    if (*r.end_time) set_card("district.prj", "END_TIME", r.end_time);
    auto ms = make_model_state();
    ::testing::internal::CaptureStdout();
    const bool set_up = set_up_run(*ms, "district.prj", nullptr);
    const std::string console = ::testing::internal::GetCapturedStdout();
    close_all_files(*ms);
    ASSERT_TRUE(set_up) << console;
    if (!*r.warning) {
      EXPECT_EQ(console.find("Warning: the level series"), std::string::npos) << console;
      continue;
    }
    EXPECT_NE(console.find(std::string(named) + r.warning), std::string::npos) << console;
    EXPECT_EQ(console.find("Warning: the level series"), console.rfind("Warning: the level series"));
  }
  // A whole run lists it among its warnings.
  reset_process_state();
  write_file("river.ts", table[1].series);
  write_district(false, "river.ts", 30);
  const storm_run run = run_storm("district.prj");
  ASSERT_TRUE(run.ended) << run.console;
  const std::string summary = read_file("district.sum");
  EXPECT_NE(summary.find("THE FOLLOWING WARNINGS ARE GIVEN:\n-The level series [river] (id 1 of the "
                         "TIME_SERIES_INDEX table)"),
            std::string::npos)
      << summary;
}

// The district with a third boundary id, normal-depth outflow (type 1 at a
// slope of 1 %), on the cells `drained` picks.
void drain_cells_by_normal_depth(const std::function<bool(int, int)>& drained) {
  write_file("bound.idx", grid_map([&](int r, int c) {
               return std::string(r == river_row ? "2" : drained(r, c) ? "3" : "1");
             }));
  std::string cmt = read_file("district.cmt");
  const std::string river = table_row("2", "River", "2 8.8");
  const std::string two = "OVERLAND_BOUNDARY \"Boundary\"\nNUM_IDS 2\n";
  cmt.replace(cmt.find(two), two.size(), "OVERLAND_BOUNDARY \"Boundary\"\nNUM_IDS 3\n");
  cmt.insert(cmt.find(river) + river.size(), table_row("3", "Drain", "1 0.01"));
  write_file("district.cmt", cmt);
}

// The V-catchment with a round culvert of 1.2 m (link 2) between the upper
// half of its channel (link 1, whose last node point lies at 18.80 m) and
// the lower (link 3), its upstream invert at `upinvert`.
void write_valley_with_culvert(const char* upinvert) {
  testing::copy_example("vcatch");
  std::string cif = read_file("vcatch.cif");
  auto swap = [&](const std::string& from, const std::string& to) { cif.replace(cif.find(from), from.size(), to); };
  swap("LINKS 2", "LINKS 3");
  swap("CONNECT 1 2 0\nCONNECT 2 0 1 1\n", "CONNECT 1 2 0\nCONNECT 2 3 1 1\nCONNECT 3 0 1 2\n");
  swap("LINK 2\nTRAPEZOID", std::string("LINK 2\nSTRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE round_culvert\nDIAMETER 1.2\n"
                                        "LENGTH 20.0\nUPINVERT ") +
                                upinvert +
                                "\nDOWNINVERT 18.70\nROUGH_COEFF 0.013\nINLET_DISCH_COEFF 0.6\n"
                                "REV_FLOW_DISCH_COEFF 0.6\n\nLINK 3\nTRAPEZOID");
  write_file("vcatch.cif", cif);
  std::istringstream lines(read_file("vcatch.gst"));
  std::string gst;
  for (std::string line; std::getline(lines, line);)
    gst += (line.starts_with("LINKNODE 2 ") ? "LINKNODE 3 " + line.substr(11) : line) + "\n";
  write_file("vcatch.gst", gst);
}

// The slips a drainage engineer may make in setting up a polder, each warned
// of at the set-up (the run goes on), naming the card and the cell or link;
// the same set-ups done right are not: a pump on a cell the river's level
// holds (it would lift the river for ever), normal-depth outflow given to a
// cell with no side on the watershed's edge (it lets nothing out), and a
// culvert whose upstream invert lies below the bed of the channel it drains.
TEST_F(RiverDistrict, ADrainageEngineersSlipsAreNamed) {
  struct row {
    const char* what;
    std::function<void()> write;
    const char* project;
    const char* warning;  // "" for none
  };
  const row table[] = {
      {"a pump in the bowl", [] { write_district(true, ""); }, "district.prj", ""},
      {"a second pump on a cell of the held river",
       [] {
         write_district(true, "");
         write_file("district.pmp", "3 3 ELEV bowl\n6 2 ELEV bowl\n");
       },
       "district.prj",
       "Warning: line 2 of the overland pump file district.pmp (OV_PUMP) puts a pump on row 6, column 2 (cell 27), "
       "a cell the overland boundary holds at a fixed level (type 2 of the OVERLAND_BOUNDARY table): the boundary "
       "makes up at once whatever the pump lifts"},
      {"normal depth on a cell of the watershed's west edge",
       [] {
         write_district(true, "");
         drain_cells_by_normal_depth([](int r, int c) { return r == 3 && c == 1; });
       },
       "district.prj", ""},
      {"normal depth on the west edge and on two cells inside",
       [] {
         write_district(true, "");
         drain_cells_by_normal_depth([](int r, int c) { return r == 3 && c <= 3; });
       },
       "district.prj",
       "Warning: the OVERLAND_BOUNDARY table (OV_BOUNDARY) gives normal-depth outflow (type 1) to 2 cell(s) inside "
       "the watershed with no side on its edge: cell 12 (row 3, column 2), cell 13 (row 3, column 3). Normal-depth "
       "outflow leaves a cell across its sides on the edge"},
      {"a culvert at the channel's bed", [] { write_valley_with_culvert("18.80"); }, "vcatch.prj", ""},
      {"a culvert 0.4 m below the channel's bed", [] { write_valley_with_culvert("18.40"); }, "vcatch.prj",
       "Warning: the round_culvert of structure link 2 (STRUCTTYPE at line 106 of the channel input file vcatch.cif) "
       "has its upstream invert (UPINVERT) at 18.400 m, 0.400 m below the bed of link 1, which feeds it, at its "
       "last node point (18.800 m)"},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.what);
    reset_process_state();
    r.write();
    auto ms = make_model_state();
    ::testing::internal::CaptureStdout();
    const bool set_up = set_up_run(*ms, r.project, nullptr);
    const std::string console = ::testing::internal::GetCapturedStdout();
    close_all_files(*ms);
    ASSERT_TRUE(set_up) << console;
    const std::vector<std::string>& listed = ms->project.project_options.card_warnings;
    if (!*r.warning) {
      for (const char* slip : {"(OV_PUMP) puts a pump", "no side on its edge", "(UPINVERT) at"}) {
        EXPECT_EQ(console.find(slip), std::string::npos) << console;
        for (const std::string& w : listed) EXPECT_EQ(w.find(slip), std::string::npos) << w;
      }
      continue;
    }
    EXPECT_NE(console.find(r.warning), std::string::npos) << console;
    // Once, and among the summary's warnings.
    EXPECT_EQ(console.find(r.warning), console.rfind(r.warning));
    const std::string text = std::string(r.warning).substr(9);
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [&](const std::string& w) { return w.starts_with(text); }),
              1);
  }
}

}  // namespace
}  // namespace nivra
