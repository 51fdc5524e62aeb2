// Long-term seasons split between storms. Run A goes through the whole
// span; B1 through its first part, writing every hot-start; B2 from B1's
// files through the rest. Between storms nothing is handed over but the
// state itself and the clocks, so B1's and B2's hourly evapotranspiration
// lines together must be A's, column for column and digit for digit, B2's
// outlet hydrograph A's at every hour, and the parts' books add up to A's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "clock/clock_state.h"
#include "groundwater/groundwater_state.h"
#include "model/model_state.h"
#include "model/water_ledger.h"
#include "run/run_test_support.h"
#include "soil/soil_state.h"

namespace nivra {
namespace {

class SeasonSplit : public testing::process_test {};

testing::storm_run run(const std::string& project, const std::function<void(model_state&)>& after_set_up = {}) {
  reset_process_state();
  ::testing::internal::CaptureStderr();
  testing::storm_run r = testing::run_storm(project, after_set_up);
  r.console += ::testing::internal::GetCapturedStderr();
  return r;
}

// A hillside of 4 x 6 cells of 30 m falling east to its outlet (row 2 of
// the last column), long-term with Green and Ampt and redistribution over
// the accounting layer (60 cm, its top zone 15 cm), Deardorff's
// evapotranspiration from four and a half days of hourly June weather at
// 45 N, two storms (10 June 14:00 to 16:00, 13 June 10:00 to 12:00) and an
// unconfined aquifer 10 m thick (5 cm/h, specific yield 0.15) solved
// hourly. `table` gives the water table's depth under the ground of a cell
// (row, column), m: at 0 the cell seeps.
void write_hillside(const std::function<double(int, int)>& table) {
  const int rows = 4, cols = 6;
  const std::string header =
      "north: 4400120.0\nsouth: 4400000.0\neast: 500180.0\nwest: 500000.0\nrows: 4\ncols: 6\n";
  const auto ground = [&](int r, int c) { return 100.0 + 0.5 * (cols - c) + 0.2 * std::fabs(r - 2.5); };
  const auto map = [&](const std::string& name, const std::function<double(int, int)>& value) {
    std::string text = header;
    char cell[32];
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) {
        std::snprintf(cell, sizeof cell, "%.6g%c", value(r, c), c == cols ? '\n' : ' ');
        text += cell;
      }
    testing::write_file(name, text);
  };
  map("hill.msk", [](int, int) { return 1.0; });
  map("hill.ele", ground);
  map("hill.wt", [&](int r, int c) { return ground(r, c) - table(r, c); });
  map("hill.bot", [&](int r, int c) { return ground(r, c) - 10.0; });
  map("hill.bnd", [](int, int) { return 1.0; });
  for (const auto& [name, value] : {std::pair{"ks", 0.5}, std::pair{"hc", 11.0}, std::pair{"por", 0.45},
                                    std::pair{"moi", 0.25}, std::pair{"pdi", 0.3}, std::pair{"rsd", 0.05},
                                    std::pair{"alb", 0.2}})
    map(std::string("hill.") + name, [v = value](int, int) { return v; });
  std::string weather;
  for (int day = 10; day <= 14; ++day)
    for (int h = 0; h < 24; ++h) {
      const double sun = h >= 5 && h <= 20 ? std::sin(3.141592653589793 * (h - 5) / 15.0) : 0.0;
      char line[96];
      std::snprintf(line, sizeof line, "2024 6 %d %d 29.80 %d 2 5 %d %.1f %.1f\n", day, h,
                    static_cast<int>(80 - 30 * sun), static_cast<int>(60 + 20 * sun), 700.0 * sun, 900.0 * sun);
      weather += line;
    }
  testing::write_file("hill.guv", weather);
  testing::write_file("storms.gag",
                      "EVENT First storm\nNRGAG 1\nNRPDS 3\nCOORD 500090.0 4400060.0  Hill gage\n"
                      "GAGES 2024 6 10 14 00 0.0\nGAGES 2024 6 10 15 00 25.0\nGAGES 2024 6 10 16 00 15.0\n\n"
                      "EVENT Second storm\nNRGAG 1\nNRPDS 3\nCOORD 500090.0 4400060.0  Hill gage\n"
                      "GAGES 2024 6 13 10 00 0.0\nGAGES 2024 6 13 11 00 20.0\nGAGES 2024 6 13 12 00 10.0\n");
  testing::write_file("a.prj",
                      "NIVRAPROJECT\nWATERSHED_MASK hill.msk\nELEVATION hill.ele\nROWS 4\nCOLS 6\nGRIDSIZE 30.0\n"
                      "OUTROW 2\nOUTCOL 6\nOUTSLOPE 0.02\nMANNING_N 0.08\nOVERTYPE ADE\nTIMESTEP 60.0\n"
                      "PRECIP_FILE storms.gag\nRAIN_THIESSEN\nLONG_TERM\nHMET_GUV hill.guv\nHMET_ELEV_GAGE 100.0\n"
                      "HMET_XCOORD_GAGE 500090.0\nHMET_YCOORD_GAGE 4400060.0\nLATITUDE 45.0\nLONGITUDE 15.0\n"
                      "GMT 1\nEVENT_MIN_Q 0.001\nET_CALC_DEARDORFF\nALBEDO hill.alb\nINF_REDIST\n"
                      "CONDUCTIVITY hill.ks\nCAPILLARY hill.hc\nPOROSITY hill.por\nMOISTURE hill.moi\n"
                      "PORE_INDEX hill.pdi\nRESIDUAL_SAT hill.rsd\nSOIL_MOIST_DEPTH 0.6\nTOP_LAYER_DEPTH 0.15\n"
                      "WATER_TABLE hill.wt\nAQUIFER_BOTTOM hill.bot\nGW_SIMULATION\nGW_BOUNDFILE hill.bnd\n"
                      "GW_UNIF_HYCOND 5.0\nGW_UNIF_POROSITY 0.15\nGW_TIMESTEP 3600\nHYD_FREQ 60.0\n"
                      "END_TIME 2024 6 14 12 0\nSUMMARY a.sum\nOUTLET_HYDRO a.otl\n");
}

// The table at the ground under the lowest column, which seeps from the
// first storm on, and deeper upslope.
void seeping_hillside() {
  write_hillside([](int, int c) { return c == 6 ? 0.0 : 0.4 + 0.6 * (6 - c); });
}

// The table at least 1.4 m down everywhere: nothing seeps, and between the
// storms the fronts sleep.
void dry_hillside() {
  write_hillside([](int, int c) { return 1.4 + 0.6 * (6 - c); });
}

// A copy of a project with cards replaced or added.
void project_from(const std::string& from, const std::string& to,
                  const std::vector<std::pair<std::string, std::string>>& cards) {
  testing::write_file(to, testing::read_file(from));
  for (const auto& [card, line] : cards) testing::set_card(to, card, line);
}

// The lines of a file after its first (the header of evap_out).
std::string body_of(const std::string& file) {
  const std::string text = testing::read_file(file);
  const std::size_t at = text.find('\n');
  return at == std::string::npos ? "" : text.substr(at + 1);
}

// The lines of a file.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::istringstream in(testing::read_file(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A split between storms: what the table's row sets up (`write`: the
// project a.prj and its files), when B1 ends and B2 starts (`date`, `time`:
// "2024 6 12", "0 0"), and what the hot-starts hand over there: whether
// groundwater seeps out (and so the redistribution fronts run on).
struct season_split {
  const char* shows;
  std::function<void()> write;
  const char* date;
  const char* time;
  bool seeping;
};

const season_split splits[] = {
    // The lowest column seeps: the fronts run on between the storms, their
    // step count going on, and B2's must go on from it (started again, the
    // first step put every front back to the initial water content).
    {"fronts that seeping groundwater keeps running", seeping_hillside, "2024 6 12", "0 0", true},
    // Nothing seeps: the fronts sleep until the second storm, and the
    // cells keep the infiltration rate of the last step they took (the
    // hourly lines' average rate).
    {"fronts asleep, neither seepage nor snow", dry_hillside, "2024 6 12", "0 0", false},
    // A row for a snowpack that melted out before the split belongs here.
};

TEST_F(SeasonSplit, APartResumedBetweenStormsGoesOnAsTheOneRun) {
  for (const season_split& k : splits) {
    SCOPED_TRACE(k.shows);
    k.write();
    const testing::storm_run a = run("a.prj");
    ASSERT_TRUE(a.ended) << a.console;
    const std::string one_run = body_of("evap_out");
    const std::vector<std::string> one_outlet = lines_of("a.otl");

    const std::string until = std::string(k.date) + " " + k.time;
    project_from("a.prj", "b1.prj",
                 {{"END_TIME", "END_TIME " + until},
                  {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                  {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
                  {"SUMMARY", "SUMMARY b1.sum"},
                  {"OUTLET_HYDRO", "OUTLET_HYDRO b1.otl"}});
    const testing::storm_run b1 = run("b1.prj");
    ASSERT_TRUE(b1.ended) << b1.console;
    const std::string first_part = body_of("evap_out");
    // Between storms, with or without water seeping out.
    EXPECT_EQ(b1.ms->clock.ended_in_event, 0);
    EXPECT_EQ(b1.ms->groundwater.any_exfil, k.seeping ? 1 : 0);
    if (k.seeping) {
      EXPECT_EQ(b1.ms->clock.inf_redist_active, 1);
      EXPECT_GT(b1.ms->clock.inf_event_step, 1);
    }

    project_from("a.prj", "b2.prj",
                 {{"START_DATE", std::string("START_DATE ") + k.date},
                  {"START_TIME", std::string("START_TIME ") + k.time},
                  {"WATER_TABLE", "WATER_TABLE b1.gw_hotstart"},
                  {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                  {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
                  {"SUMMARY", "SUMMARY b2.sum"},
                  {"OUTLET_HYDRO", "OUTLET_HYDRO b2.otl"}});
    int count = -1;
    const testing::storm_run b2 = run("b2.prj", [&count](model_state& ms) { count = ms.clock.inf_event_step; });
    ASSERT_TRUE(b2.ended) << b2.console;
    // The fronts' count goes on from B1's, outside any event.
    EXPECT_EQ(count, b1.ms->clock.inf_event_step);
    EXPECT_EQ(b2.console.find("Warning: READ_SM_HOTSTART"), std::string::npos) << b2.console;

    // Every column of every hour.
    EXPECT_EQ(first_part + body_of("evap_out"), one_run);
    // The outlet at every hour of B2 (its first line the discharge B1 left).
    const std::vector<std::string> second = lines_of("b2.otl");
    ASSERT_GT(second.size(), 24u);
    std::size_t at = 0;
    while (at < one_outlet.size() && one_outlet[at].substr(0, 16) != second.front().substr(0, 16)) ++at;
    ASSERT_LT(at, one_outlet.size()) << second.front();
    for (std::size_t i = 0; i < second.size(); ++i)
      ASSERT_EQ(second[i], at + i < one_outlet.size() ? one_outlet[at + i] : "") << "line " << i + 1 << " of b2.otl";
    EXPECT_EQ(at + second.size(), one_outlet.size());

    // The books: the two parts move what the one run moved, and B2 ends
    // with what A ends with.
    for (const water_flux f : {water_flux::evaporation, water_flux::infiltration, water_flux::outlet_discharge,
                               water_flux::groundwater_recharge, water_flux::exfiltration}) {
      const double whole = a.ms->ledger.run_total(f);
      EXPECT_NEAR(b1.ms->ledger.run_total(f) + b2.ms->ledger.run_total(f), whole, 1e-9 * std::fabs(whole) + 1e-9)
          << "flux " << static_cast<int>(f);
    }
    for (int w = 0; w < static_cast<int>(water_store::count); ++w) {
      const water_store store = static_cast<water_store>(w);
      const double end = a.ms->ledger.storage(store, ledger_moment::run_end);
      EXPECT_NEAR(b2.ms->ledger.storage(store, ledger_moment::run_end), end, 1e-9 * std::fabs(end) + 1e-9)
          << "store " << w;
    }

    // A season's last part that writes its hot-starts too, ending half an
    // hour after the aquifer's last solve: it hands its state on, the
    // aquifer left at that solve with the drained water still on its way
    // to the table, and closes its books as the one run that ends there
    // and writes its hot-starts does. (A run that writes none solves the
    // aquifer to its end first: its books take that solve, and the two
    // ends are not the same state.)
    const std::vector<std::pair<std::string, std::string>> hands_on = {
        {"END_TIME", "END_TIME 2024 6 14 12 30"}, {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART end.ov"},
        {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART end.sm"}};
    project_from("a.prj", "aw.prj", hands_on);
    testing::set_card("aw.prj", "SUMMARY", "SUMMARY aw.sum");
    const testing::storm_run aw = run("aw.prj");
    ASSERT_TRUE(aw.ended) << aw.console;
    project_from("b2.prj", "b2w.prj", hands_on);
    testing::set_card("b2w.prj", "SUMMARY", "SUMMARY b2w.sum");
    const testing::storm_run b2w = run("b2w.prj");
    ASSERT_TRUE(b2w.ended) << b2w.console;
    EXPECT_GT(b2w.ms->clock.model_time, b2w.ms->clock.gw_last_time);
    // The fixture has water on its way there: the run that writes none
    // ends with that solve, which books it as recharge.
    project_from("a.prj", "a_end.prj", {hands_on.front(), {"SUMMARY", "SUMMARY a_end.sum"}});
    const testing::storm_run a_end = run("a_end.prj");
    ASSERT_TRUE(a_end.ended) << a_end.console;
    EXPECT_EQ(a_end.ms->clock.gw_last_time, a_end.ms->clock.model_time);
    EXPECT_GT(a_end.ms->ledger.run_total(water_flux::groundwater_recharge),
              aw.ms->ledger.run_total(water_flux::groundwater_recharge));
    for (int f = 0; f < static_cast<int>(water_flux::count); ++f) {
      const water_flux flux = static_cast<water_flux>(f);
      const double whole = aw.ms->ledger.run_total(flux);
      EXPECT_NEAR(b1.ms->ledger.run_total(flux) + b2w.ms->ledger.run_total(flux), whole,
                  1e-9 * std::fabs(whole) + 1e-9)
          << "flux " << f << " of the parts handing their state on";
    }
    for (int w = 0; w < static_cast<int>(water_store::count); ++w) {
      const water_store store = static_cast<water_store>(w);
      const double end = aw.ms->ledger.storage(store, ledger_moment::run_end);
      EXPECT_NEAR(b2w.ms->ledger.storage(store, ledger_moment::run_end), end, 1e-9 * std::fabs(end) + 1e-9)
          << "store " << w << " of the part handing its state on";
    }
  }
}

// The seeping hillside split on 12 June at midnight: B1 writes every
// hot-start, and B2's project starts from them.
void split_seeping_hillside() {
  seeping_hillside();
  project_from("a.prj", "b1.prj",
               {{"END_TIME", "END_TIME 2024 6 12 0 0"},
                {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
                {"SUMMARY", "SUMMARY b1.sum"},
                {"OUTLET_HYDRO", "OUTLET_HYDRO b1.otl"}});
  project_from("a.prj", "b2.prj",
               {{"START_DATE", "START_DATE 2024 6 12"},
                {"START_TIME", "START_TIME 0 0"},
                {"WATER_TABLE", "WATER_TABLE b1.gw_hotstart"},
                {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
                {"SUMMARY", "SUMMARY b2.sum"},
                {"OUTLET_HYDRO", "OUTLET_HYDRO b2.otl"}});
}

// The companion's text with the line that begins with `card` replaced by
// `line` (or left out: empty).
std::string with_line(const std::string& text, const std::string& card, const std::string& line) {
  const std::size_t at = text.find("\n" + card + " ");
  if (at == std::string::npos) return text;
  const std::size_t end = text.find('\n', at + 1);
  return text.substr(0, at + 1) + line + (line.empty() ? "" : "\n") + text.substr(end + 1);
}

// A companion written before the fronts' count was carried (no FRONTS_STEP
// line) is read as before: the count starts from 0, without a word. A
// FRONTS_STEP line given twice or with a count that is not a whole number
// from 0 stops the run naming the file and the line.
TEST_F(SeasonSplit, TheFrontsCountOfTheSoilCompanion) {
  split_seeping_hillside();
  const testing::storm_run b1 = run("b1.prj");
  ASSERT_TRUE(b1.ended) << b1.console;
  const std::string companion = testing::read_file("b1.sm.state");
  ASSERT_NE(companion.find("\nFRONTS_STEP " + std::to_string(b1.ms->clock.inf_event_step) + "\n"), std::string::npos)
      << companion;

  testing::write_file("b1.sm.state", with_line(companion, "FRONTS_STEP", ""));
  int count = -1;
  const testing::storm_run older = run("b2.prj", [&count](model_state& ms) { count = ms.clock.inf_event_step; });
  EXPECT_TRUE(older.ended) << older.console;
  EXPECT_EQ(count, 0);

  const struct {
    const char* line;
    const char* message;
  } faults[] = {
      {"FRONTS_STEP -3", "gives the fronts' step \"-3\""},
      {"FRONTS_STEP 2.5", "gives the fronts' step \"2.5\""},
      {"FRONTS_STEP 12\nFRONTS_STEP 12", "gives FRONTS_STEP a second time"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.line);
    testing::write_file("b1.sm.state", with_line(companion, "FRONTS_STEP", f.line));
    const testing::storm_run r = run("b2.prj");
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(r.steps, 0);
    EXPECT_NE(r.console.find(f.message), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("b1.sm.state"), std::string::npos) << r.console;
  }
}

}  // namespace
}  // namespace nivra
