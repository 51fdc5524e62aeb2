// Runs split in two. Run A goes through the whole span; run B1 through its
// first part, writing every hot-start the cards allow; run B2 through the
// rest, starting from B1's own files. A is the measure: the storages B2
// starts with must be those B1 ended with, compartment by compartment, and
// B1 and B2 together must discharge what A did, so that the handover
// neither loses nor makes water. Then the companions' readers: a fault in
// a companion file stops the run naming the file and the line, and a
// hot-start written before the companions were is still read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "core/dates.h"
#include "groundwater/groundwater_hotstart.h"
#include "groundwater/groundwater_state.h"
#include "groundwater/groundwater_storage.h"
#include "inputs/grid_state.h"
#include "model/mass_ledger.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/water_ledger.h"
#include "quality/constituent_state.h"
#include "quality/ov_sed_record.h"
#include "quality/sediment/sediment_terms.h"
#include "soil/soil_state.h"
#include "surface/overland_state.h"
#include "run/program_run.h"
#include "run/run_test_support.h"
#include "sediment/vcatchment_fixture.h"

namespace nivra {
namespace {

using testing::set_card;
using card_list = std::vector<std::pair<std::string, std::string>>;

class HotstartRuns : public testing::process_test {};

// A copy of a project with cards replaced, added or (an empty line) taken
// out.
void project_from(const std::string& from, const std::string& to, const card_list& cards) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  for (const auto& [card, line] : cards) set_card(to, card, line);
}

// A run from a fresh process state, whose console takes both streams (the
// readers name faults on the error stream).
testing::storm_run run(const std::string& project,
                       const std::function<void(model_state&)>& after_set_up = {}) {
  reset_process_state();
  ::testing::internal::CaptureStderr();
  testing::storm_run r = testing::run_storm(project, after_set_up);
  r.console += ::testing::internal::GetCapturedStderr();
  return r;
}

struct split_runs {
  testing::storm_run a, b1, b2;
};

double discharged(const testing::storm_run& r) { return r.ms->ledger.run_total(water_flux::outlet_discharge); }

// B2 starts with what B1 ended with in every compartment, and B1 and B2
// discharge what A did (to `share` of it).
void expect_seamless(const split_runs& s, double share) {
  ASSERT_TRUE(s.a.ended) << s.a.console;
  ASSERT_TRUE(s.b1.ended) << s.b1.console;
  ASSERT_TRUE(s.b2.ended) << s.b2.console;
  const water_ledger& before = s.b1.ms->ledger;
  const water_ledger& after = s.b2.ms->ledger;
  for (int k = 0; k < static_cast<int>(water_store::count); ++k) {
    const auto w = static_cast<water_store>(k);
    if (w == water_store::sacramento) continue;  // kept at the events only
    const double end = before.storage(w, ledger_moment::run_end);
    EXPECT_NEAR(after.storage(w, ledger_moment::run_start), end, 1e-5 * std::max(1.0, std::fabs(end)))
        << "store " << k;
  }
  const double whole = discharged(s.a);
  EXPECT_GT(whole, 0.0);
  EXPECT_NEAR(discharged(s.b1) + discharged(s.b2), whole, share * whole);
  EXPECT_NEAR(s.b2.ms->ledger.run().overall_error, 0.0, 1e-6);  // percent
}

// The second column of the first line of a hydrograph.
double first_discharge(const std::string& file) {
  std::istringstream in(testing::read_file(file));
  double t = 0.0, q = -1.0;
  in >> t >> q;
  return q;
}
double last_discharge(const std::string& file) {
  std::istringstream in(testing::read_file(file));
  double t = 0.0, q = -1.0, last = -1.0;
  while (in >> t >> q) last = q;
  return last;
}

// The lines of a text file left out whose first word is one of `cards`.
void leave_out_lines(const std::string& file, const std::vector<const char*>& cards) {
  std::istringstream in(testing::read_file(file));
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    bool drop = false;
    for (const char* card : cards) drop = drop || line.rfind(std::string(card) + " ", 0) == 0;
    if (!drop) kept += line + "\n";
  }
  testing::write_file(file, kept);
}

// The rest of the first line of `text` that begins with `label` ("": none).
std::string rest_of_line(const std::string& text, const std::string& label) {
  std::size_t at = text.rfind(label, 0) == 0 ? 0 : text.find("\n" + label);
  if (at == std::string::npos) return "";
  if (text[at] == '\n') ++at;
  const std::size_t from = at + label.size();
  return text.substr(from, text.find('\n', from) - from);
}

// examples/vlake: the lake takes the cell of the channel's last node (link
// 1, node 12) 31 minutes in, as it rises, and gives it back at 189 minutes,
// as it falls. Split at 60 minutes (in the rain, the lake rising) and at
// 150 (the rain over, the lake falling), the node is the lake's at the
// handover: B1's channel hot-start holds the nodes link 1 routes, its
// companion the lake's level, volume and cells and the node it holds.
TEST_F(HotstartRuns, AChannelLakeHoldingANodeGoesOnFromItsLevel) {
  testing::copy_example("vlake");
  split_runs s;
  s.a = run("vlake.prj");
  for (const int minutes : {60, 150}) {
    SCOPED_TRACE(minutes);
    project_from("vlake.prj", "b1.prj",
                 {{"TOT_TIME", "TOT_TIME " + std::to_string(minutes)},
                  {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                  {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"},
                  {"OUTLET_HYDRO", "OUTLET_HYDRO b1.otl"}});
    s.b1 = run("b1.prj");
    ASSERT_EQ(s.b1.ms->channel.nx[1], 11) << "the lake holds node 12 of link 1 when B1 ends";
    card_list rest = {{"TOT_TIME", "TOT_TIME " + std::to_string(240 - minutes)},
                      {"START_TIME", "START_TIME " + std::to_string(12 + minutes / 60) + " " +
                                         std::to_string(minutes % 60)},
                      {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                      {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"},
                      {"OUTLET_HYDRO", "OUTLET_HYDRO b2.otl"}};
    if (minutes < 90) {
      rest.push_back({"RAIN_DURATION", "RAIN_DURATION " + std::to_string(90 - minutes)});
    } else {
      // The rain is over: an event of no rain from the handover.
      testing::write_file("dry.gag", "EVENT dry\nNRGAG 1\nNRPDS 2\nCOORD 0 0 gage\nGAGES 2024 6 15 14 30 0.0\n"
                                     "GAGES 2024 6 15 16 00 0.0\n");
      for (const char* card : {"PRECIP_UNIF", "RAIN_INTENSITY", "RAIN_DURATION", "START_DATE", "START_TIME"})
        rest.push_back({card, ""});
      rest.push_back({"PRECIP_FILE", "PRECIP_FILE dry.gag"});
    }
    project_from("vlake.prj", "b2.prj", rest);
    int routed_at_start = 0;
    s.b2 = run("b2.prj", [&](model_state& ms) { routed_at_start = ms.channel.nx[1]; });
    EXPECT_EQ(routed_at_start, 11);
    expect_seamless(s, 1e-4);
    // The lake's level and volume go on from where B1 left them.
    EXPECT_NEAR(s.b2.ms->ledger.storage(water_store::channel_lakes, ledger_moment::run_start),
                s.b1.ms->ledger.storage(water_store::channel_lakes, ledger_moment::run_end), 1e-6);
    // B2's hydrograph starts with the discharge that left the outlet in
    // B1's last step, not with a false 0.
    EXPECT_GT(last_discharge("b1.otl"), 0.01);
    EXPECT_DOUBLE_EQ(first_discharge("b2.otl"), last_discharge("b1.otl"));
  }
}

// examples/groundwater's storm: Green and Ampt over the aquifer, split an
// hour into its two hours of rain. The soil hot-start's companion carries
// the wetting front (the depth each cell has taken in), the groundwater
// map (named after the project) the heads and its companion the water
// still on its way to the table.
TEST_F(HotstartRuns, AGreenAmptStormOverTheAquiferSplitInTheRain) {
  testing::copy_example("groundwater");
  set_card("storm.prj", "TOT_TIME", "TOT_TIME 180");
  split_runs s;
  s.a = run("storm.prj");
  project_from("storm.prj", "b1.prj",
               {{"TOT_TIME", "TOT_TIME 60"},
                {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
                {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"}});
  s.b1 = run("b1.prj");
  EXPECT_TRUE(testing::file_exists("b1.gw_hotstart"));
  EXPECT_TRUE(testing::file_exists("b1.gw_hotstart.state"));
  EXPECT_FALSE(testing::file_exists("hotstart_file"));
  project_from("storm.prj", "b2.prj",
               {{"TOT_TIME", "TOT_TIME 120"},
                {"START_TIME", "START_TIME 13 0"},
                {"RAIN_DURATION", "RAIN_DURATION 60"},
                {"WATER_TABLE", "WATER_TABLE b1.gw_hotstart"},
                {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
                {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"}});
  s.b2 = run("b2.prj");
  expect_seamless(s, 1e-4);
  // The front takes in what it would have taken in one run.
  const auto infiltrated = [](const testing::storm_run& r) { return r.ms->ledger.run_total(water_flux::infiltration); };
  EXPECT_NEAR(infiltrated(s.b1) + infiltrated(s.b2), infiltrated(s.a), 1e-4 * infiltrated(s.a));
}

// The groundwater companion carries per cell the water on its way to the
// table that the next solve takes in, as a depth over the cell: the
// recharge, less what the streams, the tile drains and the seeping lakes
// took from the aquifer since the last solve (negative: gave it). By hand
// on two cells of 100 m2, each term of its own size, and the same water as
// the groundwater storage counts beside the heads (here at the bottom).
TEST_F(HotstartRuns, TheGroundwaterCompanionCarriesTheWaterOnItsWayToTheTable) {
  auto ms = make_model_state();
  ms->grid.ncells = 2;
  ms->grid.grid_size = 10.0;
  groundwater_state& gw = ms->groundwater;
  gw.gw_simulation = 1;
  for (array1d<double>* a : {&gw.gw_recharge, &gw.cell_stream_exchange_vol, &gw.gw_tile_vol_cell, &gw.lake_source,
                             &gw.elevgw, &gw.bottom_elev, &gw.gw_porosity})
    a->alloc(2);
  gw.gw_porosity.fill(0.3);
  const struct {
    double recharge, stream, tile, lake;  // m; m3 taken from the aquifer
    double carried;                       // m
  } cells[] = {{0.02, 0.5, 0.3, 0.2, 0.02 - 0.005 - 0.003 - 0.002},
               {0.001, -1.0, 0.0, -0.4, 0.001 + 0.01 + 0.004}};
  for (int c = 1; c <= 2; ++c) {
    gw.gw_recharge[c] = cells[c - 1].recharge;
    gw.cell_stream_exchange_vol[c] = cells[c - 1].stream;
    gw.gw_tile_vol_cell[c] = cells[c - 1].tile;
    gw.lake_source[c] = cells[c - 1].lake;
  }
  std::FILE* f = std::fopen("gw.state", "w");
  ASSERT_NE(f, nullptr);
  write_groundwater_state_file(f, *ms);
  std::fclose(f);
  std::istringstream in(testing::read_file("gw.state"));
  std::string line;
  double total = 0.0;
  int c = 0;
  while (std::getline(in, line)) {
    int cell = 0;
    double carried = 0.0;
    if (std::sscanf(line.c_str(), "CELL %d %lf", &cell, &carried) != 2) continue;
    ASSERT_EQ(cell, ++c);
    EXPECT_NEAR(carried, cells[c - 1].carried, 1e-12) << "cell " << c;
    total += carried * 100.0;
  }
  EXPECT_EQ(c, 2);
  EXPECT_NEAR(total, groundwater_storage(*ms), 1e-9);
}

// The long-term hillsides of examples/longterm (Green and Ampt with
// redistribution over the accounting layer) and examples/longterm_richards
// (Richards columns) through their first storm, split an hour into it: B2's
// weather and gage file begin at the handover, its first event the rest of
// the storm, whose fronts go on from the step they had reached.
void long_term_split(const std::string& example, const std::string& project, split_runs& s) {
  testing::copy_example(example);
  set_card(project, "END_TIME", "END_TIME 2024 6 12 0 0");
  set_card(project, "SUMMARY", "SUMMARY a.sum");
  s.a = run(project);
  project_from(project, "b1.prj",
               {{"END_TIME", "END_TIME 2024 6 11 15 0"},
                {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
                {"OUTLET_HYDRO", "OUTLET_HYDRO b1.otl"},
                {"SUMMARY", "SUMMARY b1.sum"}});
  s.b1 = run("b1.prj");
  std::istringstream weather(testing::read_file("weather.guv"));
  std::string line, later;
  while (std::getline(weather, line)) {
    int y = 0, m = 0, d = 0, h = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %d", &y, &m, &d, &h) == 4 && d * 100 + h >= 1115) later += line + "\n";
  }
  testing::write_file("weather_b2.guv", later);
  testing::write_file("storm_b2.gag", "EVENT The rest of the thunderstorm of 11 June 2024\nNRGAG 1\nNRPDS 3\n"
                                      "COORD 500150.0 4400120.0  Hillside gage\nGAGES 2024 6 11 15 00 0.0\n"
                                      "GAGES 2024 6 11 16 00 20.0\nGAGES 2024 6 11 17 00 5.0\n");
  project_from(project, "b2.prj",
               {{"HMET_GUV", "HMET_GUV weather_b2.guv"},
                {"PRECIP_FILE", "PRECIP_FILE storm_b2.gag"},
                {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
                {"OUTLET_HYDRO", "OUTLET_HYDRO b2.otl"},
                {"SUMMARY", "SUMMARY b2.sum"}});
  s.b2 = run("b2.prj");
}

TEST_F(HotstartRuns, LongTermStormsSplitInsideAStormGoOnFromTheWholeSoilProfile) {
  for (const auto& [example, project] : {std::pair{"longterm", "longterm.prj"},
                                          std::pair{"longterm_richards", "richards.prj"}}) {
    SCOPED_TRACE(example);
    split_runs s;
    long_term_split(example, project, s);
    // B1 ends in the rain, its fronts running into the soil.
    EXPECT_EQ(s.b1.ms->clock.ended_in_event, 1);
    EXPECT_GT(s.b1.ms->ledger.run_total(water_flux::infiltration), 0.0);
    expect_seamless(s, 1e-3);
    // B2's hydrograph starts where B1's ended.
    EXPECT_NEAR(first_discharge("b2.otl"), last_discharge("b1.otl"), 1e-4);
    // B2's summary of the storm gives its start as A's does: the soil's
    // water content then (and the Richards columns' nodes), which the soil
    // hot-start carried, not 0; its rain began before B2.
    const std::string one_run = testing::read_file("a.sum");
    const std::string part = testing::read_file("b2.sum");
    const std::string water = rest_of_line(one_run, "initial basin-averaged soil water content:");
    EXPECT_NE(water.find(" percent"), std::string::npos) << water;
    EXPECT_EQ(rest_of_line(part, "initial basin-averaged soil water content:"), water);
    EXPECT_EQ(rest_of_line(part, "Number of cells at start of event"),
              rest_of_line(one_run, "Number of cells at start of event"));
    EXPECT_EQ(rest_of_line(part, "elapsed time when rain began:"), "              before this run");
    // June, no snow: B1 does not warn of a snow pack the hot-starts leave
    // out, and no warning of B2 (which cannot know whether snow lay when
    // B1 ended) names the snow.
    EXPECT_EQ(s.b1.console.find("do not carry the snow pack"), std::string::npos) << s.b1.console;
    std::istringstream lines(s.b2.console);
    for (std::string line; std::getline(lines, line);)
      if (line.find("Warning") != std::string::npos) EXPECT_EQ(line.find("snow"), std::string::npos) << line;
  }
}

double evaporated(const testing::storm_run& r) { return r.ms->ledger.run_total(water_flux::evaporation); }

// The hourly lines of evap_out (without its header).
std::string hourly_lines() {
  const std::string text = testing::read_file("evap_out");
  const std::size_t body = text.find('\n');
  return body == std::string::npos ? "" : text.substr(body + 1);
}

// The field split at 09:00, five hours before its storm, and inside an
// hour: at 12:30 (dry) and at 14:30 (in the storm's rain). B1 from the
// weather's first hour writes the overland and soil hot-starts, B2 starts
// there from them and goes on in B1's hour: its first step reads the
// weather record B1 read last (of 12:00 at 12:30) and computes that hour's
// evapotranspiration again, and its hours fall where the one run's do.
// Between the storms the accounting passes hourly, and its pass at the
// storm's first step evaporates the hour before the rain as the one run
// does. The parts evaporate and discharge what the one run does, and B1's
// hourly lines followed by B2's are the one run's (B2's first line counts
// what B1 evaporated after its last); on B2's own step too (one runs on
// 15 and 60 s evaporate within 0.1 % of the one on 30 s). Without the
// hour in the companions (written before it was carried) B2's hours begin
// with it. A part from 14:30 whose weather ends at 12:00 (a feed that has
// not come) simulates nothing and hands on the hour it was handed: its
// companions carry B1's hour of 14:00 and what B1 evaporated after its last
// hourly line, and the part run again from them once the weather has come
// goes on as the one run.
TEST_F(HotstartRuns, ALongTermRunResumedAtAnyTimeEvaporatesAsTheOneRun) {
  testing::write_long_term_field();
  split_runs s;
  s.a = run("field.prj");
  EXPECT_GT(discharged(s.a), 100.0);
  const std::string one_run = hourly_lines();
  const struct {
    int hour, minute;
    std::vector<double> steps;
  } splits[] = {{9, 0, {30.0, 15.0, 60.0}}, {12, 30, {30.0}}, {14, 30, {30.0}}};
  std::string first_part;
  for (const auto& at : splits) {
    const std::string date = " " + std::to_string(at.hour) + " " + std::to_string(at.minute);
    project_from("field.prj", "b1.prj",
                 {{"END_TIME", "END_TIME 2024 6 10" + date},
                  {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                  {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
                  {"SUMMARY", "SUMMARY b1.sum"},
                  {"OUTLET_HYDRO", "OUTLET_HYDRO b1.otl"}});
    s.b1 = run("b1.prj");
    first_part = hourly_lines();
    for (const double step : at.steps) {
      SCOPED_TRACE(date + " on " + std::to_string(step) + " s");
      project_from("field.prj", "b2.prj",
                   {{"START_DATE", "START_DATE 2024 6 10"},
                    {"START_TIME", "START_TIME" + date},
                    {"TIMESTEP", "TIMESTEP " + std::to_string(step)},
                    {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                    {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
                    {"SUMMARY", "SUMMARY b2.sum"},
                    {"OUTLET_HYDRO", "OUTLET_HYDRO b2.otl"}});
      double hour = 0.0;
      s.b2 = run("b2.prj", [&hour](model_state& ms) { hour = ms.clock.hour_taken_over; });
      EXPECT_NEAR(hour, julian_date(2024, 6, 10, at.hour, 0, 0.0), 1e-6 / 86400.0);
      const double share = step == 30.0 ? 1e-6 : 1e-3;
      expect_seamless(s, share);
      EXPECT_NEAR(evaporated(s.b1) + evaporated(s.b2), evaporated(s.a), share * evaporated(s.a));
      if (step == 30.0) EXPECT_EQ(first_part + hourly_lines(), one_run);
    }
  }
  // The hour B1 of 14:30 handed over: its record's time and the water
  // evaporated after B1's last hourly line (m3), by the companions' line.
  const auto handed_hour = [](const std::string& companion) {
    std::istringstream line(rest_of_line(testing::read_file(companion), "WEATHER_CLOCK "));
    double step = 0.0, since = 0.0, next_in = 0.0, record = 0.0, evaporated = -1.0;
    line >> step >> since >> next_in >> record >> evaporated;
    return std::pair{record, evaporated};
  };
  const auto [record, evaporated_after] = handed_hour("b1.ov.state");
  EXPECT_NEAR(record, julian_date(2024, 6, 10, 14, 0, 0.0), 1e-6 / 86400.0);
  EXPECT_GT(evaporated_after, 0.0);
  std::istringstream weather(testing::read_file("field.guv"));
  std::string early;
  for (std::string line; std::getline(weather, line);)
    if (std::atoi(line.c_str() + 10) <= 12) early += line + "\n";  // "2024 6 10 h ..."
  testing::write_file("early.guv", early);
  project_from("b2.prj", "late.prj",
               {{"HMET_GUV", "HMET_GUV early.guv"},
                {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART c.ov"},
                {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART c.sm"},
                {"SUMMARY", "SUMMARY c.sum"},
                {"OUTLET_HYDRO", "OUTLET_HYDRO c.otl"}});
  const testing::storm_run late = run("late.prj");
  ASSERT_TRUE(late.ended) << late.console;
  EXPECT_EQ(evaporated(late), 0.0);
  for (const char* companion : {"c.ov.state", "c.sm.state"}) {
    SCOPED_TRACE(companion);
    const auto [kept_record, kept_evaporated] = handed_hour(companion);
    EXPECT_EQ(kept_record, record);
    EXPECT_EQ(kept_evaporated, evaporated_after);
  }
  project_from("b2.prj", "again.prj", {{"READ_OV_HOTSTART", "READ_OV_HOTSTART c.ov"},
                                       {"READ_SM_HOTSTART", "READ_SM_HOTSTART c.sm"}});
  s.b2 = run("again.prj");
  expect_seamless(s, 1e-6);
  EXPECT_NEAR(evaporated(s.b1) + evaporated(s.b2), evaporated(s.a), 1e-6 * evaporated(s.a));
  EXPECT_EQ(first_part + hourly_lines(), one_run);
  // B1's companions of 14:30 without the line: B2's hours begin at 14:30,
  // half an hour from the one run's, which it says naming both hot-starts.
  for (const char* file : {"b1.ov.state", "b1.sm.state"}) leave_out_lines(file, {"WEATHER_CLOCK"});
  double hour = -1.0;
  s.b2 = run("b2.prj", [&hour](model_state& ms) { hour = ms.clock.hour_taken_over; });
  EXPECT_TRUE(s.b2.ended) << s.b2.console;
  EXPECT_EQ(hour, 0.0);
  EXPECT_NE(s.b2.console.find("the companions of READ_OV_HOTSTART b1.ov and READ_SM_HOTSTART b1.sm carry no hour "
                              "of the weather (no WEATHER_CLOCK line"),
            std::string::npos)
      << s.b2.console;
  EXPECT_NE(s.b2.console.find("this run starts 30.00 minutes into an hour, at 2024-06-10 14:30"), std::string::npos)
      << s.b2.console;
  // On the hour such companions lose nothing: no word of it.
  project_from("field.prj", "b1.prj",
               {{"END_TIME", "END_TIME 2024 6 10 9 0"}, {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"}});
  s.b1 = run("b1.prj");
  for (const char* file : {"b1.ov.state", "b1.sm.state"}) leave_out_lines(file, {"WEATHER_CLOCK"});
  set_card("b2.prj", "START_TIME", "START_TIME 9 0");
  s.b2 = run("b2.prj");
  EXPECT_TRUE(s.b2.ended) << s.b2.console;
  EXPECT_EQ(s.b2.console.find("WEATHER_CLOCK"), std::string::npos) << s.b2.console;
}

// The field split at 12:30, and its second part cut short by its weather
// file, which ends with the record of 12:00: the part ends with its
// weather at 13:00, as the hour its file does not hold begins, and hands
// that hour on. Its companions carry the hour's clock due then (a clock a
// rounding of the Julian days before 13:00 is due in 0 s, not -4e-5 s),
// and a third part from 13:00 on the whole file reads them: the three
// evaporate and discharge what the one run does, and their hourly lines
// are the one run's.
TEST_F(HotstartRuns, APartThatEndsWithItsWeatherInsideAnHourHandsOnAnHourTheNextReads) {
  testing::write_long_term_field();
  const std::string weather = testing::read_file("field.guv");
  const testing::storm_run one = run("field.prj");
  ASSERT_TRUE(one.ended) << one.console;
  const std::string one_run = hourly_lines();
  const card_list written = {{"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b.ov"},
                             {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b.sm"}};
  const auto from = [&](const char* time) {
    card_list cards = written;
    for (const auto& card : card_list{{"START_DATE", "START_DATE 2024 6 10"},
                                      {"START_TIME", std::string("START_TIME ") + time},
                                      {"READ_OV_HOTSTART", "READ_OV_HOTSTART b.ov"},
                                      {"READ_SM_HOTSTART", "READ_SM_HOTSTART b.sm"}})
      cards.push_back(card);
    return cards;
  };
  card_list first = written;
  first.push_back({"END_TIME", "END_TIME 2024 6 10 12 30"});
  project_from("field.prj", "b1.prj", first);
  const testing::storm_run b1 = run("b1.prj");
  std::string hourly = hourly_lines();
  testing::write_file("field.guv", weather.substr(0, weather.find("2024 6 10 13 ")));
  project_from("field.prj", "b2.prj", from("12 30"));
  const testing::storm_run b2 = run("b2.prj");
  ASSERT_TRUE(b2.ended) << b2.console;
  EXPECT_NE(b2.console.find("Warning: the weather data of field.guv end at 2024/6/10 hour 12: the run ends with its "
                            "weather"),
            std::string::npos)
      << b2.console;
  hourly += hourly_lines();
  for (const char* companion : {"b.ov.state", "b.sm.state"}) {
    std::istringstream hour(rest_of_line(testing::read_file(companion), "WEATHER_CLOCK 3600 "));
    double since = -1.0, next_in = -1.0;
    hour >> since >> next_in;
    EXPECT_NEAR(since, 3600.0, 1e-3) << companion;
    EXPECT_EQ(next_in, 0.0) << companion;
  }
  testing::write_file("field.guv", weather);
  project_from("field.prj", "b3.prj", from("13 0"));
  const testing::storm_run b3 = run("b3.prj");
  ASSERT_TRUE(b3.ended) << b3.console;
  hourly += hourly_lines();
  EXPECT_NEAR(evaporated(b1) + evaporated(b2) + evaporated(b3), evaporated(one), 1e-6 * evaporated(one));
  EXPECT_NEAR(discharged(b1) + discharged(b2) + discharged(b3), discharged(one), 1e-6 * discharged(one));
  EXPECT_EQ(hourly, one_run);
}

// The field from 14:00, where its storm begins, on weather files cut at
// either end. One that ends with the record of 13:00 holds nothing from
// the start: the run ends with its weather there, the storm opened and cut
// short (handed on, as by a cycle whose feed has not come). One that
// begins with the record of 15:00 lacks the storm's first hour, which the
// run would simulate: the date check stops it, naming the weather file,
// its first and last records and the storm's first date.
TEST_F(HotstartRuns, AStormAtTheStartOfARunBeyondItsWeather) {
  testing::write_long_term_field();
  const std::string weather = testing::read_file("field.guv");
  const struct {
    int first, last;  // the hours of the weather file's records
    bool ended;
    const char* said;
  } rows[] = {
      {6, 13, true,
       "Warning: the weather data of field.guv end at 2024/6/10 hour 13: the run ends with its weather, event 1 cut "
       "short.\n"},
      {15, 20, false,
       "Error: NIVRA failed on date check for precip event 1: it begins at 2024-06-10 14:00, and the weather file "
       "field.guv holds the hours from 2024/6/10 hour 15 to 2024/6/10 hour 20; every hour of an event the run "
       "simulates needs its weather record.\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.said);
    std::istringstream in(weather);
    std::string text;
    for (std::string line; std::getline(in, line);) {
      int y = 0, m = 0, d = 0, h = 0;
      if (std::sscanf(line.c_str(), "%d %d %d %d", &y, &m, &d, &h) == 4 && h >= row.first && h <= row.last)
        text += line + "\n";
    }
    testing::write_file("field.guv", text);
    project_from("field.prj", "b.prj", {{"START_DATE", "START_DATE 2024 6 10"}, {"START_TIME", "START_TIME 14 0"}});
    const testing::storm_run r = run("b.prj");
    EXPECT_EQ(r.ended, row.ended) << r.console;
    EXPECT_NE(r.console.find(row.said), std::string::npos) << r.console;
  }
}

// Storms on the land alone, handed over half an hour in: examples/wetland,
// whose wetland cells start the storm with their wetland's water (B2's
// first event keeps the water the overland hot-start gave them instead of
// filling them again), and examples/plane_lake, whose overland lake has
// risen over cells beyond its map (the companion carries its level, volume
// and cells).
TEST_F(HotstartRuns, WetlandsAndOverlandLakesGoOnWithTheWaterHandedOver) {
  const struct {
    const char* example;
    int tot_time;
  } storms[] = {{"wetland", 240}, {"plane_lake", 180}};
  for (const auto& storm : storms) {
    SCOPED_TRACE(storm.example);
    testing::copy_example(storm.example);
    const std::string project = std::string(storm.example) + ".prj";
    split_runs s;
    s.a = run(project);
    project_from(project, "b1.prj", {{"TOT_TIME", "TOT_TIME 30"}, {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"}});
    s.b1 = run("b1.prj");
    project_from(project, "b2.prj",
                 {{"TOT_TIME", "TOT_TIME " + std::to_string(storm.tot_time - 30)},
                  {"START_TIME", "START_TIME 12 30"},
                  {"RAIN_DURATION", "RAIN_DURATION 30"},
                  {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"}});
    s.b2 = run("b2.prj");
    expect_seamless(s, 1e-4);
    EXPECT_EQ(s.b2.ms->ledger.run_total(water_flux::wetland_refill), 0.0);
  }
}

// examples/erosion: three sediment classes wash off the valley into its
// channel and lake. Split two hours in, an hour after the rain, the
// channels' sand and wash load and the lake's suspended and settled
// sediment are carried by the channel hot-start's companion, the cells'
// suspended and loose sediment by the overland one's: B2 starts with the
// sediment B1 ended with, and the outlet passes what it passed in A.
TEST_F(HotstartRuns, SedimentOfTheCellsChannelsAndLakeGoesOn) {
  testing::copy_example("erosion");
  split_runs s;
  s.a = run("erosion.prj");
  project_from("erosion.prj", "b1.prj",
               {{"TOT_TIME", "TOT_TIME 120"},
                {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"},
                {"OUTLET_SED_FLUX", "OUTLET_SED_FLUX b1.sed"}});
  s.b1 = run("b1.prj");
  testing::write_file("dry.gag", "EVENT dry\nNRGAG 1\nNRPDS 2\nCOORD 0 0 gage\nGAGES 2024 6 15 14 00 0.0\n"
                                 "GAGES 2024 6 15 16 00 0.0\n");
  project_from("erosion.prj", "b2.prj",
               {{"TOT_TIME", "TOT_TIME 120"},
                {"PRECIP_UNIF", ""},
                {"RAIN_INTENSITY", ""},
                {"RAIN_DURATION", ""},
                {"START_DATE", ""},
                {"START_TIME", ""},
                {"PRECIP_FILE", "PRECIP_FILE dry.gag"},
                {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"},
                {"OUTLET_SED_FLUX", "OUTLET_SED_FLUX b2.sed"}});
  s.b2 = run("b2.prj");
  expect_seamless(s, 1e-4);
  // B2's sediment series starts with what B1's outlet passed last, not
  // with a false 0: the last line of B1's and the first of B2's.
  const auto sed_line = [](const std::string& file, bool last) {
    std::istringstream in(testing::read_file(file));
    std::string line, kept;
    while (std::getline(in, line))
      if (!line.empty() && (last || kept.empty())) kept = line;
    std::istringstream words(kept);
    std::vector<double> v;
    for (double x = 0.0; words >> x;) v.push_back(x);
    return v;
  };
  const std::vector<double> b1_last = sed_line("b1.sed", true), b2_first = sed_line("b2.sed", false);
  ASSERT_EQ(b1_last.size(), b2_first.size());
  ASSERT_GE(b1_last.size(), 5u);  // the time, the clay and the silt, the sand and its total
  EXPECT_EQ(b2_first[0], 0.0);
  for (std::size_t j = 1; j < b1_last.size(); ++j) {
    EXPECT_GT(b1_last[j], 0.0) << "column " << j + 1;
    EXPECT_NEAR(b2_first[j], b1_last[j], 1e-9) << "column " << j + 1;
  }
  const mass_ledger& before = *s.b1.ms->constituent.ov_sed->books;
  const mass_ledger& after = *s.b2.ms->constituent.ov_sed->books;
  for (int c = 1; c <= s.a.ms->constituent.n_sed_classes; ++c)
    for (int k = 0; k < static_cast<int>(mass_compartment::count); ++k) {
      const auto where = static_cast<mass_compartment>(k);
      if (where == mass_compartment::outside) continue;
      const double end = before.mass(c, where, ledger_moment::run_end);
      EXPECT_NEAR(after.mass(c, where, ledger_moment::run_start), end, 1e-6 * std::fabs(end) + 1e-9)
          << "class " << c << " compartment " << k;
    }
  const auto out = [](const testing::storm_run& r) {
    const chan_sed_totals& t = r.ms->constituent.chan_sed_run;
    return std::pair{t.sand_out, t.wash_out};
  };
  const auto [sand, wash] = out(s.a);
  EXPECT_GT(sand, 0.0);
  EXPECT_GT(wash, 0.0);
  EXPECT_NEAR(out(s.b1).first + out(s.b2).first, sand, 1e-4 * sand);
  EXPECT_NEAR(out(s.b1).second + out(s.b2).second, wash, 1e-4 * wash);

  // B2's run totals start from what B2 started with: the wash load and the
  // lake's suspended sediment the hot-start carried are their initial
  // stocks, every balance of the summary closes, and the lake's lines count
  // B2's own span, so that B1's settling and B2's add up to A's.
  const std::string sum = testing::read_file("erosion.sum");
  const std::string totals = sum.substr(sum.rfind("SIMULATION TOTALS"));
  const double carried = testing::value_after(totals, "Initial wash load in suspension:");
  EXPECT_GT(carried, 0.1);
  EXPECT_NEAR(carried, s.b1.ms->constituent.final_wash_load, 5e-8);
  EXPECT_GE(testing::expect_every_balance_closes(sum, 0.001), 12);
  const std::string lake = totals.substr(totals.find("Summary for lake 1"));
  EXPECT_GT(testing::value_after(lake, "Initial vol of SS in lake:"), 0.1);
  EXPECT_NEAR(testing::value_after(lake, "Initial vol of SS in lake:") +
                  testing::value_after(lake, "Total vol of SS from chan to lake") +
                  testing::value_after(lake, "Total net vol of SS from overland to lake") -
                  testing::value_after(lake, "Total vol of SS settled in lake") -
                  testing::value_after(lake, "Total vol of SS from lake to chan") -
                  testing::value_after(lake, "Total Suspended Sediment in lake"),
              0.0, 5e-8);
  const auto lake_run = [](const testing::storm_run& r) { return r.ms->constituent.lake_sed_run.at(1); };
  for (auto figure : {&lake_sed_totals::ss_settled, &lake_sed_totals::ss_from_chan, &lake_sed_totals::ss_to_chan,
                      &lake_sed_totals::sand_bottom}) {
    const double whole = lake_run(s.a).*figure;
    EXPECT_GT(whole, 0.0);
    EXPECT_NEAR(lake_run(s.b1).*figure + lake_run(s.b2).*figure, whole, 1e-4 * whole);
  }
}

// The V-catchment's erodible links under ADJUST_CHANNEL_BED, split ten
// minutes after the rain: the steep upper link has scoured its bed, and
// the water left in some of its nodes lies below the bed of the channel
// file. The channel hot-start's nodes hold the water they held, over the
// bed they had: B2 starts with the depth of every node and the channels'
// water B1 ended with, and the two discharge what the one run did (to a
// millionth; with that water stood on the file's bed instead, the parts
// discharged 31 m3, 2.8 %, more than the one run). The
// overland hot-start's sediment, which B2's cells hold with their own, has
// a line of its own, so that B2's overland sediment lines add up, in the
// event's block as in the run's.
TEST_F(HotstartRuns, AScouredBedCarriedByTheChannelHotStartKeepsItsWater) {
  testing::vcatchment v;
  v.sand_mm = 0.1;  // fine sand, which the steep upper link's flow scours
  v.extra = "ADJUST_CHANNEL_BED\n";
  v.write();
  split_runs s;
  s.a = run("v.prj");
  project_from("v.prj", "b1.prj",
               {{"TOT_TIME", "TOT_TIME 40"},
                {"SUMMARY", "SUMMARY b1.sum"},
                {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"}});
  s.b1 = run("b1.prj");
  ASSERT_TRUE(s.b1.ended) << s.b1.console;
  const channel_state& ended = s.b1.ms->channel;
  int below = 0;
  for (int link = 1; link <= ended.num_stream_links; ++link)
    for (int node = 1; node <= ended.nx[link]; ++node)
      below += ended.chan_depth(node, link) > 1e-3 && ended.yp(node, link) < ended.org_bel(node, link);
  ASSERT_GT(below, 0) << "no node's water lies below the channel file's bed when B1 ends";
  testing::write_file("dry.gag", "EVENT dry\nNRGAG 1\nNRPDS 2\nCOORD 0 0 gage\nGAGES 2024 6 15 12 40 0.0\n"
                                 "GAGES 2024 6 15 13 00 0.0\n");
  project_from("v.prj", "b2.prj",
               {{"TOT_TIME", "TOT_TIME 20"},
                {"PRECIP_UNIF", ""},
                {"RAIN_INTENSITY", ""},
                {"RAIN_DURATION", ""},
                {"START_DATE", ""},
                {"START_TIME", ""},
                {"PRECIP_FILE", "PRECIP_FILE dry.gag"},
                {"SUMMARY", "SUMMARY b2.sum"},
                {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"}});
  node_array<double> started;
  s.b2 = run("b2.prj", [&](model_state& ms) {
    started.alloc(ms.channel.max_nodes_per_link, ms.channel.num_stream_links);
    for (int link = 1; link <= ms.channel.num_stream_links; ++link)
      for (int node = 1; node <= ms.channel.nx[link]; ++node) started(node, link) = ms.channel.chan_depth(node, link);
  });
  ASSERT_TRUE(s.b2.ended) << s.b2.console;
  for (int link = 1; link <= ended.num_stream_links; ++link)
    for (int node = 1; node <= ended.nx[link]; ++node)
      EXPECT_NEAR(started(node, link), ended.chan_depth(node, link), 1e-12) << "link " << link << " node " << node;
  expect_seamless(s, 1e-6);

  const mass_ledger& cells = *s.b1.ms->constituent.ov_sed->books;
  const std::string sum = testing::read_file("b2.sum");
  int blocks = 0;
  for (std::size_t at = sum.find("Overland Sediment Summary"); at != std::string::npos;
       at = sum.find("Overland Sediment Summary", at + 1), ++blocks) {
    const std::string block = sum.substr(at);
    double carried_in = 0.0;
    for (int k = 1; k <= s.b2.ms->constituent.n_sed_classes; ++k) {
      SCOPED_TRACE(k);
      const std::string c = "Total sediment " + std::to_string(k) + " ";
      const double carried = testing::value_after(block, c + "carried in by hot-start:");
      EXPECT_NEAR(carried,
                  cells.mass(k, mass_compartment::overland_water, ledger_moment::run_end) +
                      cells.mass(k, mass_compartment::sediment_bound, ledger_moment::run_end),
                  1e-8);
      EXPECT_NEAR(carried + testing::value_after(block, c + "eroded from surface:") -
                      testing::value_after(block, c + "deposited on surface:") -
                      testing::value_after(block, c + "remaining in suspension:") -
                      testing::value_after(block, c + "transported into channels:"),
                  0.0, 3e-8);
      carried_in += carried;
    }
    EXPECT_GT(carried_in, 0.1);
  }
  EXPECT_EQ(blocks, 2) << "the event's block and the run's";
}

// The lines of a series file (a time, then the values), each line's
// numbers.
std::vector<std::vector<double>> series_of(const std::string& file) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(testing::read_file(file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<double> v;
    for (double x = 0.0; words >> x;) v.push_back(x);
    if (!v.empty()) rows.push_back(v);
  }
  return rows;
}

// Every line of B1's and B2's series (B2's times `shift` after A's) has
// the values A's line of that time has, to `share` of each column's peak;
// B2's first line is the value the writing run's last step left.
void expect_series_of_one_run(const std::string& name, double shift, double share) {
  const auto a = series_of("a" + name), b1 = series_of("b1" + name), b2 = series_of("b2" + name);
  ASSERT_FALSE(a.empty());
  std::vector<double> peak(a.front().size(), 0.0);
  for (const auto& row : a)
    for (std::size_t j = 1; j < row.size() && j < peak.size(); ++j) peak[j] = std::max(peak[j], std::fabs(row[j]));
  int found = 0;
  for (const auto* part : {&b1, &b2})
    for (const auto& row : *part) {
      const double t = row[0] + (part == &b2 ? shift : 0.0);
      // A's lines are in time order.
      auto at = std::lower_bound(a.begin(), a.end(), t - 1e-6, [](const auto& r, double x) { return r[0] < x; });
      if (at == a.end() || std::fabs((*at)[0] - t) >= 1e-6) continue;
      ++found;
      ASSERT_EQ(row.size(), at->size());
      for (std::size_t j = 1; j < row.size(); ++j)
        EXPECT_NEAR(row[j], (*at)[j], share * peak[j] + 1e-12) << name << " at " << t << ", column " << j + 1;
    }
  EXPECT_EQ(found, static_cast<int>(b1.size() + b2.size())) << name << ": lines of B1 and B2 at A's times";
}

// The events of a run summary: the line of the date each began on, its
// span (Julian days; a storm run's summary has none: 0 and 1e30), its peak
// outlet discharge (m3/s, to the summary's four decimals), its rain onto
// the grid (m3, to one decimal), its steps with rain and its balance's
// error (percent), and what it gives of its start: the soil's water content
// (a long-term run) and the Richards columns' nodes.
struct summary_event {
  std::string began;
  double start = 0.0, end = 1e30, peak = 0.0, rain = 0.0, error = 0.0;
  int rain_steps = 0;
  std::string soil_water, richards_nodes;
};
constexpr const char* soil_water_label = "initial basin-averaged soil water content:";
constexpr const char* richards_nodes_label = "Number of cells at start of event";
std::vector<summary_event> events_of(const std::string& summary) {
  const std::string text = testing::read_file(summary);
  std::vector<summary_event> out;
  const std::string head = "SIMULATION SUMMARY";
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    const std::size_t next = text.find(head, at + 1);
    const std::string block = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    summary_event e;
    const std::string date = "Event began on ";
    for (std::size_t d = block.find(date); d != std::string::npos; d = block.find(date, d + 1))
      if (std::isdigit(static_cast<unsigned char>(block[d + date.size()]))) {
        e.began = block.substr(d + date.size(), 19);
        break;
      }
    if (block.find("Event began on strict Julian date:") != std::string::npos) {
      e.start = testing::value_after(block, "Event began on strict Julian date:");
      e.end = testing::value_after(block, "Event ended on strict Julian date:");
    }
    e.peak = testing::value_after(block, "Event peak discharge (cubic meters per second):");
    e.rain = testing::value_after(block, "volume of rainfall to overland:");
    e.rain_steps = static_cast<int>(testing::value_after(block, "number of timesteps with rain:"));
    e.error = testing::value_after(block, "mass conservation error:");
    e.soil_water = rest_of_line(block, soil_water_label);
    e.richards_nodes = rest_of_line(block, richards_nodes_label);
    out.push_back(e);
  }
  return out;
}

// B2's event summaries are the one run's: every event of A that went on
// after B1 ended has its summary in B2 (the event B1 ended in among them),
// with A's peak and what A gives of its start (the event B1 ended in as the
// hot-starts carried it), and (`series_in_days`: A's outlet series holds every
// model step, timed in Julian days) each event's peak is the largest
// discharge of A's series over its span.
void expect_events_of_one_run(double handed_over, double share, bool series_in_days) {
  const std::vector<summary_event> a = events_of("a.sum"), b2 = events_of("b2.sum");
  ASSERT_FALSE(a.empty());
  int after = 0;
  for (const summary_event& e : a) {
    if (e.end <= handed_over + 1e-6) continue;
    ++after;
    const auto in_b2 = std::find_if(b2.begin(), b2.end(), [&](const summary_event& x) { return x.began == e.began; });
    if (in_b2 == b2.end()) {
      ADD_FAILURE() << "B2 has no summary of the event that began on " << e.began;
      continue;
    }
    EXPECT_NEAR(in_b2->peak, e.peak, share * e.peak + 5e-5) << "the peak of the event that began on " << e.began;
    // One beginning: the Julian date of its summary is the one run's too.
    EXPECT_NEAR(in_b2->start, e.start, 1e-8) << "the event that began on " << e.began;
    EXPECT_EQ(in_b2->soil_water, e.soil_water) << "the event that began on " << e.began;
    EXPECT_EQ(in_b2->richards_nodes, e.richards_nodes) << "the event that began on " << e.began;
  }
  EXPECT_EQ(after, static_cast<int>(b2.size())) << "B2's events are those of A that went on after B1 ended";
  if (!series_in_days) return;
  const auto q = series_of("a.q6");
  for (const summary_event& e : a) {
    double most = 0.0;
    for (const auto& row : q)
      if (row[0] > e.start - 1e-6 && row[0] < e.end + 1e-6) most = std::max(most, row[1]);
    EXPECT_NEAR(e.peak, most, 6e-5) << "the peak of the event that began on " << e.began << " in A's series";
  }
}

// A run split in two by its hot-starts and set beside the one run: the run
// through the whole span (A, cards `whole`), its first part writing every
// hot-start (B1, `first`) and the rest from B1's files (B2, `rest`; a
// long-term B2 takes the weather from `weather_from`, day * 100 + hour, and
// the precipitation file `gages`). Each part writes its outlet hydrograph
// to six decimals and, with soil erosion, its outlet sediment series.
//
// Most rows go on as the one run to `share` of it (a millionth). A row with
// `peaks` is a part 2 that goes on otherwise: on its own TIMESTEP (`step`),
// from some of the hot-starts alone, or from another time; it must give
// every storm after the split the one run's rain on the steps of a run at
// its own step, the one run's beginnings, books that close, and peaks and
// discharge within `peaks` of the one run's (or, `same_part`, of the same
// part 2 on B1's step, where the hot-starts it leaves out start afresh).
// `warns` is a warning part 2 must give. `older` names lines left out of
// B1's companions before B2 reads them, as written before they were
// carried; `unpaced` leaves the pace out of their clocks' lines.
struct split_case {
  const char* shows;  // the state the hot-starts must hand over
  const char* example;
  const char* project;
  card_list whole, first, rest;
  int weather_from = 0;
  const char* gages = nullptr;
  double shift = 0.0;  // minutes from A's start to B2's, for series timed from a run's start
  double share = 1e-6;
  std::vector<const char*> older = {};
  double step = 0.0;   // B2's TIMESTEP (s; 0: B1's)
  double peaks = 0.0;  // 0: the one run to `share`
  bool same_part = false;
  const char* warns = nullptr;
  bool unpaced = false;
};

card_list with_cards(card_list a, const card_list& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// examples/groundwater's season split on 13 June at midnight: B1 writes
// every hot-start, B2 starts there from them (and from the aquifer's,
// named after B1's project).
const card_list written_on_13_june = {{"END_TIME", "END_TIME 2024 6 13 0 0"},
                                      {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                                      {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
                                      {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"}};
const card_list read_on_13_june_without_table = {{"START_DATE", "START_DATE 2024 6 13"},
                                                 {"START_TIME", "START_TIME 0 0"},
                                                 {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                                                 {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
                                                 {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"}};
const card_list read_on_13_june =
    with_cards(read_on_13_june_without_table, {{"WATER_TABLE", "WATER_TABLE b1.gw_hotstart"}});
// The hillside without its aquifer, so that nothing feeds the channels
// between the storms, and a cut-off (0.1 m3/s) above every storm's peak:
// once the rain is over the channels park with the water they hold.
const card_list parked_channels = {{"WATER_TABLE", ""}, {"AQUIFER_BOTTOM", ""}, {"GW_SIMULATION", ""},
                                   {"GW_BOUNDFILE", ""}, {"GW_UNIF_HYCOND", ""}, {"GW_UNIF_POROSITY", ""},
                                   {"GW_TIMESTEP", ""}, {"GW_LSOR_CON", ""}, {"USE_WELLS", ""},
                                   {"EVENT_MIN_Q", "EVENT_MIN_Q 0.1"}, {"HYD_FREQ", "HYD_FREQ 0.5"},
                                   {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"}};

// The storms of the long-term hillsides' week: the rest of the thunderstorm
// of 11 June 2024 from 16:00, and the storms after it (a run ends with its
// last event).
constexpr const char* rest_of_first_storm =
    "EVENT The rest of the thunderstorm of 11 June 2024\nNRGAG 1\nNRPDS 2\nCOORD 500150.0 4400120.0  Hillside gage\n"
    "GAGES 2024 6 11 16 00 0.0\nGAGES 2024 6 11 17 00 5.0\n";
constexpr const char* later_storms =
    "EVENT Night rain of 14 June 2024\nNRGAG 1\nNRPDS 3\nCOORD 500150.0 4400120.0  Hillside gage\n"
    "GAGES 2024 6 14 03 00 0.0\nGAGES 2024 6 14 04 00 15.0\nGAGES 2024 6 14 05 00 10.0\n\n"
    "EVENT Evening storm of 16 June 2024\nNRGAG 1\nNRPDS 4\nCOORD 500150.0 4400120.0  Hillside gage\n"
    "GAGES 2024 6 16 21 00 0.0\nGAGES 2024 6 16 22 00 18.0\nGAGES 2024 6 16 23 00 14.0\nGAGES 2024 6 17 00 00 6.0\n";

// examples/groundwater's Richards columns with a sand whose lowest layer
// has a pore index of 0.2 and a bubbling head of 25 cm: by 13 June the
// tables falling under the upper hillside have left nodes below its soil
// layers a trace above their residual content, at heads near -2.5e11 cm.
// B1 writes them into its soil hot-start, B2 reads them back and goes on
// to 14 June as the one run does.
TEST_F(HotstartRuns, RichardsNodesNearTheirResidualContentAreHandedOver) {
  testing::copy_example("groundwater");
  std::string soils = testing::read_file("hillside.sol");
  const std::string sand_bottom = "0.60  0.440  0.041  0.22  0.095  0.20  60.0  0.300  16.0  10.0";
  ASSERT_NE(soils.find(sand_bottom), std::string::npos);
  soils.replace(soils.find(sand_bottom), sand_bottom.size(),
                "0.60  0.440  0.041  0.22  0.095  0.20  60.0  0.200  25.0  10.0");
  testing::write_file("hillside.sol", soils);
  set_card("richards.prj", "END_TIME", "END_TIME 2024 6 14 0 0");
  split_runs s;
  s.a = run("richards.prj");
  project_from("richards.prj", "b1.prj", with_cards(written_on_13_june, {{"SUMMARY", "SUMMARY b1.sum"}}));
  s.b1 = run("b1.prj");
  double driest = 0.0;
  {
    std::istringstream in(testing::read_file("b1.sm.state"));
    for (std::string word; in >> word;) driest = std::min(driest, std::strtod(word.c_str(), nullptr));
  }
  EXPECT_LT(driest, -1e9);
  project_from("richards.prj", "b2.prj",
               with_cards(read_on_13_june, {{"END_TIME", "END_TIME 2024 6 14 0 0"}, {"SUMMARY", "SUMMARY b2.sum"}}));
  s.b2 = run("b2.prj");
  expect_seamless(s, 1e-3);
  EXPECT_NEAR(evaporated(s.b1) + evaporated(s.b2), evaporated(s.a), 1e-3 * evaporated(s.a));
}

// A soil companion's text without the field `name` of its FIELDS line and
// every CELL line, as written before the field was carried.
std::string without_field(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string out;
  int at = -1;  // the field's word on a CELL line (0: CELL)
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (!w.empty() && w[0] == "FIELDS") {
      const auto f = std::find(w.begin(), w.end(), name);
      at = f == w.end() ? -1 : static_cast<int>(f - w.begin()) + 1;
      if (f != w.end()) w.erase(f);
    } else if (!w.empty() && w[0] == "CELL" && at > 0 && at < static_cast<int>(w.size())) {
      w.erase(w.begin() + at);
    } else {
      out += line + "\n";
      continue;
    }
    for (std::size_t k = 0; k < w.size(); ++k) out += (k ? " " : "") + w[k];
    out += "\n";
  }
  return out;
}

// examples/groundwater's Richards columns with the water table raised to
// 15 cm under the ground of the hillside's two lowest rows: in the
// thunderstorm of 11 June their columns take the rain until the table
// reaches the ground and seeps, and a seeping column keeps the
// infiltration rate of its last step, which evap_out's avgfav averages.
// Split at 15:30, cells already seeping, and run to 19:00: B1's hourly
// lines and B2's are A's (the soil companion carries the rates), and B2's
// summary of the storm it took over gives A's soil water content and
// Richards nodes at the storm's start, says that its volumes count from
// the handover and that the rain began before it. A companion written
// before the rates and the event's start were carried is read as before:
// the rates start at 0 and the summary says the start is not known; split
// again at 19:00, still in the storm's event, the run that read it hands on
// no start it did not know, and the third run says so too.
TEST_F(HotstartRuns, ARichardsRunSplitInsideAStormGoesOnWithItsRatesAndTheStormsStart) {
  testing::copy_example("groundwater");
  {
    const std::vector<double> ground = testing::map_values("hillside.ele");
    std::istringstream in(testing::read_file("hillside.wt"));
    std::string text, line;
    for (int k = 0; k < 6 && std::getline(in, line); ++k) text += line + "\n";
    for (int r = 1; r <= 8; ++r)
      for (int c = 1; c <= 10; ++c) {
        double table = 0.0;
        in >> table;
        const double g = ground[static_cast<std::size_t>((r - 1) * 10 + c)];
        char cell[32];
        std::snprintf(cell, sizeof cell, "%.2f%c", r >= 7 && table != 0.0 ? g - 0.15 : table, c == 10 ? '\n' : ' ');
        text += cell;
      }
    testing::write_file("hillside.wt", text);
  }
  set_card("richards.prj", "END_TIME", "END_TIME 2024 6 11 19 0");
  split_runs s;
  s.a = run("richards.prj");
  ASSERT_TRUE(s.a.ended) << s.a.console;
  const std::string one_run = hourly_lines();
  const std::string whole = testing::read_file("richards.sum");
  project_from("richards.prj", "b1.prj",
               {{"END_TIME", "END_TIME 2024 6 11 15 30"},
                {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
                {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"},
                {"SUMMARY", "SUMMARY b1.sum"}});
  s.b1 = run("b1.prj");
  ASSERT_TRUE(s.b1.ended) << s.b1.console;
  const std::string first_part = hourly_lines();
  // Cells that took rain seep when B1 ends.
  int seeping = 0;
  for (int c = 1; c <= s.b1.ms->grid.ncells; ++c)
    if (s.b1.ms->groundwater.yes_exfil[c] == 1 && s.b1.ms->soil.inf_rate[c] > 0.0) ++seeping;
  EXPECT_GT(seeping, 0);
  project_from("richards.prj", "b2.prj",
               {{"START_DATE", "START_DATE 2024 6 11"},
                {"START_TIME", "START_TIME 15 30"},
                {"WATER_TABLE", "WATER_TABLE b1.gw_hotstart"},
                {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
                {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"},
                {"SUMMARY", "SUMMARY b2.sum"}});
  s.b2 = run("b2.prj");
  expect_seamless(s, 1e-6);
  EXPECT_EQ(first_part + hourly_lines(), one_run);
  const std::string part = testing::read_file("b2.sum");
  for (const char* label : {soil_water_label, richards_nodes_label}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(rest_of_line(part, label), rest_of_line(whole, label));
    EXPECT_EQ(rest_of_line(part, label).find("not known"), std::string::npos);
  }
  EXPECT_NE(part.find("This run took the event over from its hot-starts on 06/11/2024 at 15:30: its steps with rain, "
                      "volumes and masses count from then, and its initial volumes and masses are those of that "
                      "moment.\n"),
            std::string::npos)
      << part;
  EXPECT_EQ(rest_of_line(part, "elapsed time when rain began:"), "              before this run");
  EXPECT_NE(rest_of_line(whole, "elapsed time when rain began:"), rest_of_line(part, "elapsed time when rain began:"));

  // The companion as written before: B2 runs, its seeping cells' rates at 0.
  // B2 ends in the storm's event too, and hands it on to a third run, C,
  // with what it knew of the event's start: nothing.
  testing::write_file("b1.sm.state", without_field(testing::read_file("b1.sm.state"), "rate"));
  leave_out_lines("b1.sm.state", {"EVENT_START"});
  for (const auto& [card, line] : card_list{{"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b2.ov"},
                                            {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b2.sm"},
                                            {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b2"}})
    set_card("b2.prj", card, line);
  s.b2 = run("b2.prj");
  ASSERT_TRUE(s.b2.ended) << s.b2.console;
  EXPECT_NE(first_part + hourly_lines(), one_run);
  project_from("richards.prj", "c.prj",
               {{"START_DATE", "START_DATE 2024 6 11"},
                {"START_TIME", "START_TIME 19 0"},
                {"END_TIME", "END_TIME 2024 6 11 20 0"},
                {"WATER_TABLE", "WATER_TABLE b2.gw_hotstart"},
                {"READ_OV_HOTSTART", "READ_OV_HOTSTART b2.ov"},
                {"READ_SM_HOTSTART", "READ_SM_HOTSTART b2.sm"},
                {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b2"},
                {"SUMMARY", "SUMMARY c.sum"}});
  const testing::storm_run c = run("c.prj");
  ASSERT_TRUE(c.ended) << c.console;
  for (const char* summary : {"b2.sum", "c.sum"}) {
    SCOPED_TRACE(summary);
    const std::string older = testing::read_file(summary);
    EXPECT_NE(older.find("This run took the event over from its hot-starts"), std::string::npos) << older;
    EXPECT_EQ(rest_of_line(older, soil_water_label),
              " not known: the event began before this run, and the hot-starts that handed it over do not carry it");
    EXPECT_EQ(rest_of_line(older, richards_nodes_label), "   not known: the event began before this run");
  }
}

const split_case split_cases[] = {
    {"examples/hillslope split in its rain: the ground ADJUST_ELEV moved, the sediment the outlet passed in the last "
     "step (OUTLET_SED_FLUX without channels), the faces' flows of the last step (the sediment moves in B2's first "
     "step) and the sediment the water of the event still holds",
     "hillslope", "hillslope.prj", {},
     {{"TOT_TIME", "TOT_TIME 30"}, {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"}},
     {{"TOT_TIME", "TOT_TIME 90"},
      {"START_TIME", "START_TIME 12 30"},
      {"RAIN_DURATION", "RAIN_DURATION 30"},
      {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"}},
     0, nullptr, 30.0},
    {"examples/erosion split in its rain, ten minutes on: the faces' flows of the cells that drain into the channels",
     "erosion", "erosion.prj", {{"TOT_TIME", "TOT_TIME 40"}},
     {{"TOT_TIME", "TOT_TIME 30"},
      {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
      {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"}},
     {{"TOT_TIME", "TOT_TIME 10"},
      {"START_TIME", "START_TIME 12 30"},
      {"RAIN_DURATION", "RAIN_DURATION 30"},
      {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
      {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"}},
     0, nullptr, 30.0},
    {"examples/longterm_accounting split in the dry spell before the night rain: the accounting layer drains from "
     "its own last pass when the rain begins",
     "longterm_accounting", "accounting.prj", {{"END_TIME", "END_TIME 2024 6 14 6 0"}},
     {{"END_TIME", "END_TIME 2024 6 12 12 0"},
      {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
      {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"}},
     {{"END_TIME", "END_TIME 2024 6 14 6 0"},
      {"HMET_GUV", "HMET_GUV weather_b2.guv"},
      {"PRECIP_FILE", "PRECIP_FILE storms_b2.gag"},
      {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
      {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"}},
     1212, later_storms},
    {"examples/groundwater richards.prj split in the first storm: the infiltration and aquifer clocks, the columns' "
     "sub-steps and top conditions, the ground's temperature, and the table, depths and channels to the last digit",
     "groundwater", "richards.prj", {{"END_TIME", "END_TIME 2024 6 11 20 0"}},
     {{"END_TIME", "END_TIME 2024 6 11 16 0"},
      {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
      {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
      {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"}},
     {{"END_TIME", "END_TIME 2024 6 11 20 0"},
      {"HMET_GUV", "HMET_GUV weather_b2.guv"},
      {"PRECIP_FILE", "PRECIP_FILE storms_b2.gag"},
      {"WATER_TABLE", "WATER_TABLE b1.gw_hotstart"},
      {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
      {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
      {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"}},
     1116, rest_of_first_storm},
    {"examples/groundwater split between storms (EVENT_MIN_Q above the baseflow), B2 from START_DATE with the "
     "season's weather and storms: the channels that route the baseflow route on from B2's first step, the aquifer "
     "and the accounting keep their clocks, and the next storm's peak is the one run's",
     "groundwater", "groundwater.prj", {{"EVENT_MIN_Q", "EVENT_MIN_Q 0.0095"}, {"HYD_FREQ", "HYD_FREQ 0.5"},
                                         {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"}},
     {{"EVENT_MIN_Q", "EVENT_MIN_Q 0.0095"}, {"HYD_FREQ", "HYD_FREQ 0.5"}, {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"},
      {"END_TIME", "END_TIME 2024 6 13 0 0"},
      {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
      {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
      {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"}},
     {{"EVENT_MIN_Q", "EVENT_MIN_Q 0.0095"}, {"HYD_FREQ", "HYD_FREQ 0.5"}, {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"},
      {"START_DATE", "START_DATE 2024 6 13"},
      {"START_TIME", "START_TIME 0 0"},
      {"WATER_TABLE", "WATER_TABLE b1.gw_hotstart"},
      {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
      {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
      {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"}}},
    {"examples/groundwater split inside its first event, which the baseflow keeps open under the example's "
     "EVENT_MIN_Q; B2's weather and storms begin at the handover: B2 takes the event over as an event of no rain "
     "(with the fronts, clocks and peak it had) until the night rain of 14 June begins",
     "groundwater", "groundwater.prj", {{"HYD_FREQ", "HYD_FREQ 0.5"}, {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"}},
     {{"HYD_FREQ", "HYD_FREQ 0.5"}, {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"},
      {"END_TIME", "END_TIME 2024 6 13 0 0"},
      {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
      {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
      {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"}},
     {{"HYD_FREQ", "HYD_FREQ 0.5"}, {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"},
      {"HMET_GUV", "HMET_GUV weather_b2.guv"},
      {"PRECIP_FILE", "PRECIP_FILE storms_b2.gag"},
      {"WATER_TABLE", "WATER_TABLE b1.gw_hotstart"},
      {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
      {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
      {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"}},
     1300, later_storms},
    {"examples/groundwater split in the rain of its first storm, B2 from START_DATE with the season's storms: B2 "
     "joins the storm in progress at its start date and takes the rest of its rain",
     "groundwater", "groundwater.prj", {{"HYD_FREQ", "HYD_FREQ 0.5"}, {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"}},
     {{"HYD_FREQ", "HYD_FREQ 0.5"}, {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"},
      {"END_TIME", "END_TIME 2024 6 11 16 0"},
      {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
      {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
      {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"}},
     {{"HYD_FREQ", "HYD_FREQ 0.5"}, {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"},
      {"START_DATE", "START_DATE 2024 6 11"},
      {"START_TIME", "START_TIME 16 0"},
      {"WATER_TABLE", "WATER_TABLE b1.gw_hotstart"},
      {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
      {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
      {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"}}},
    {"examples/groundwater without its aquifer, split between storms that never reached EVENT_MIN_Q at the outlet: "
     "the channels are parked while their nodes still hold the last storm's water, and stay parked (the water in "
     "them, the outlet standing) until the next storm, as in the one run",
     "groundwater", "groundwater.prj", with_cards(parked_channels, {{"END_TIME", "END_TIME 2024 6 14 8 0"}}),
     with_cards(parked_channels, written_on_13_june),
     with_cards(parked_channels,
                with_cards(read_on_13_june_without_table, {{"END_TIME", "END_TIME 2024 6 14 8 0"}}))},
    {.shows = "examples/groundwater split on 13 June inside its first event (kept open by the baseflow), from "
              "companions written before the CLOCK lines were carried: the clocks as the set-up makes them (the "
              "drainage below the soil 0.03 of its 480 m3 off the one run's), the series and summaries the one "
              "run's to a ten-thousandth",
     .example = "groundwater",
     .project = "groundwater.prj",
     .whole = {{"HYD_FREQ", "HYD_FREQ 0.5"}, {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"},
               {"END_TIME", "END_TIME 2024 6 14 8 0"}},
     .first = with_cards({{"HYD_FREQ", "HYD_FREQ 0.5"}, {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"}},
                         written_on_13_june),
     .rest = with_cards({{"HYD_FREQ", "HYD_FREQ 0.5"}, {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"},
                         {"END_TIME", "END_TIME 2024 6 14 8 0"}},
                        read_on_13_june),
     .share = 1e-4,
     .older = {"CLOCK", "ACCOUNTING_CLOCK"}},
    // Companions written before the clocks' lines carried their pace: each
    // clock's pace is told from its step, which the part 2 of the same step
    // keeps, and the run goes on as the one run.
    {.shows = "examples/groundwater richards.prj split in the first storm, from companions without the clocks' "
              "paces",
     .example = "groundwater",
     .project = "richards.prj",
     .whole = {{"END_TIME", "END_TIME 2024 6 11 20 0"}},
     .first = {{"END_TIME", "END_TIME 2024 6 11 16 0"},
               {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
               {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
               {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"}},
     .rest = {{"END_TIME", "END_TIME 2024 6 11 20 0"},
              {"HMET_GUV", "HMET_GUV weather_b2.guv"},
              {"PRECIP_FILE", "PRECIP_FILE storms_b2.gag"},
              {"WATER_TABLE", "WATER_TABLE b1.gw_hotstart"},
              {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
              {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
              {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"}},
     .weather_from = 1116,
     .gages = rest_of_first_storm,
     .unpaced = true},
    {.shows = "examples/groundwater split between storms (EVENT_MIN_Q above the baseflow), from companions without "
              "the clocks' paces",
     .example = "groundwater",
     .project = "groundwater.prj",
     .whole = {{"EVENT_MIN_Q", "EVENT_MIN_Q 0.0095"}, {"HYD_FREQ", "HYD_FREQ 0.5"},
               {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"}},
     .first = with_cards({{"EVENT_MIN_Q", "EVENT_MIN_Q 0.0095"}, {"HYD_FREQ", "HYD_FREQ 0.5"},
                          {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"}},
                         written_on_13_june),
     .rest = with_cards({{"EVENT_MIN_Q", "EVENT_MIN_Q 0.0095"}, {"HYD_FREQ", "HYD_FREQ 0.5"},
                         {"STRICT_JULIAN_DATE", "STRICT_JULIAN_DATE"}},
                        read_on_13_june),
     .unpaced = true},
    // The season split on 13 June inside its first event, part 2 on another
    // step. Halving the step from 60 to 30 s moves the one run's peaks of
    // the night rain and the evening storm 0.4 and 0.9 %, from 30 to 15 s
    // 0.1 and 0.5 %: part 2's peaks are held within 2 % of the one run's at
    // 30 s (of the same part at 30 s where it leaves hot-starts out).
    {.shows = "part 2 on half the step (15 s)", .example = "groundwater", .project = "groundwater.prj",
     .first = written_on_13_june, .rest = read_on_13_june, .step = 15.0, .peaks = 0.02},
    {.shows = "part 2 on twice the step (60 s)", .example = "groundwater", .project = "groundwater.prj",
     .first = written_on_13_june, .rest = read_on_13_june, .step = 60.0, .peaks = 0.02},
    {.shows = "part 2 on a step that does not divide the first's (20 s after 30 s)", .example = "groundwater",
     .project = "groundwater.prj", .first = written_on_13_june, .rest = read_on_13_june, .step = 20.0, .peaks = 0.02},
    {.shows = "part 2 on 60 s from the overland hot-start alone", .example = "groundwater",
     .project = "groundwater.prj", .first = written_on_13_june,
     .rest = with_cards(read_on_13_june, {{"READ_SM_HOTSTART", ""}, {"READ_CHAN_HOTSTART", ""}}), .step = 60.0,
     .peaks = 0.02, .same_part = true},
    {.shows = "part 2 on 60 s from the soil hot-start alone", .example = "groundwater", .project = "groundwater.prj",
     .first = written_on_13_june,
     .rest = with_cards(read_on_13_june, {{"READ_OV_HOTSTART", ""}, {"READ_CHAN_HOTSTART", ""}}), .step = 60.0,
     .peaks = 0.02, .same_part = true},
    {.shows = "part 2 on 60 s from the channel hot-start alone", .example = "groundwater",
     .project = "groundwater.prj", .first = written_on_13_june,
     .rest = with_cards(read_on_13_june, {{"READ_OV_HOTSTART", ""}, {"READ_SM_HOTSTART", ""}}), .step = 60.0,
     .peaks = 0.02, .same_part = true},
    {.shows = "split between storms (EVENT_MIN_Q above the baseflow), part 2 starting an hour after the hot-starts "
              "ended: it says so, leaves the hour out and goes on",
     .example = "groundwater", .project = "groundwater.prj", .whole = {{"EVENT_MIN_Q", "EVENT_MIN_Q 0.0095"}},
     .first = with_cards({{"EVENT_MIN_Q", "EVENT_MIN_Q 0.0095"}}, written_on_13_june),
     .rest = with_cards({{"EVENT_MIN_Q", "EVENT_MIN_Q 0.0095"}},
                        with_cards(read_on_13_june, {{"START_TIME", "START_TIME 1 0"}})),
     .peaks = 0.02,
     .warns = "Warning: this run starts at 2024-06-13 01:00 (the START_DATE and START_TIME cards), 1.00 h after the "
              "run that wrote its hot-starts ended (2024-06-13 00:00, as the companions of READ_OV_HOTSTART b1.ov, "
              "READ_SM_HOTSTART b1.sm, WATER_TABLE b1.gw_hotstart, READ_CHAN_HOTSTART b1 say): the time between is "
              "left out, and the clocks they carry"},
};

// The state the overland and groundwater companions carry, by name, as
// doubles: what a run ended with, or what the next starts from once its
// set-up has read the hot-starts.
using carried_state = std::vector<std::pair<std::string, std::vector<double>>>;
carried_state carried_by_companions(const model_state& ms, bool starting) {
  carried_state out;
  const int n = ms.grid.ncells;
  auto cells = [&](const char* name, const array1d<double>& a) {
    if (a.size() < n) return;
    out.emplace_back(name, std::vector<double>(a.data() + 1, a.data() + n + 1));
  };
  const overland_state& ov = ms.overland;
  cells("depth", ov.ov_depth);
  cells("discharge across the right faces", ov.ov_qx);
  cells("discharge across the lower faces", ov.ov_qy);
  cells("ground", ms.grid.elevation);
  if (ov.overtype == overland_scheme::explicit_faces)
    out.push_back({"explicit stepping",
                   {double(ov.explicit_kernel.sweep_toggle), ov.explicit_kernel.reduced_dt,
                    double(ov.explicit_kernel.reduced_countdown)}});
  else
    out.push_back({"ADE stepping",
                   {double(ov.ade_sweep), ov.ade_kernel.last_dt, ov.ade_kernel.dt_factor,
                    double(ov.ade_kernel.stable_count)}});
  if (!ms.channel.chan_explic) out.push_back({"outlet discharge", {starting ? ov.qout_at_start : ov.qout}});
  if (const ov_sed_record* sed = ms.constituent.ov_sed.get()) {
    const ov_sed_cells& c = sed->cells;
    for (auto [name, table] : {std::pair{"suspended sediment", &c.susp}, {"loose sediment", &c.dep},
                               {"eroded parent soil", &c.eroded}, {"share of the suspended", &c.susp_fract},
                               {"share of the loose", &c.dep_fract}}) {
      std::vector<double> v;
      for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= c.classes; ++k) v.push_back((*table)(i, k));
      out.emplace_back(name, std::move(v));
    }
  }
  const groundwater_state& gw = ms.groundwater;
  if (gw.gw_simulation) {
    cells("water table", gw.elevgw);
    // What has reached the table since the last solve, m over the cell:
    // the recharge and the exchange with the streams, tile drains and
    // lakes (a run that starts has only the recharge).
    const double area = ms.grid.grid_size * ms.grid.grid_size;
    std::vector<double> waiting;
    for (int c = 1; c <= n && gw.gw_recharge.size() >= n; ++c) {
      double v = gw.gw_recharge[c];
      for (const array1d<double>* a : {&gw.cell_stream_exchange_vol, &gw.gw_tile_vol_cell, &gw.lake_source})
        if (a->size() >= c) v -= (*a)[c] / area;
      waiting.push_back(v);
    }
    out.emplace_back("water on its way to the table", std::move(waiting));
  }
  return out;
}

// The cards that write a run's outlet series (six decimals) and summary
// under the run's name, and its outlet sediment series.
card_list series_cards(const std::string& run, bool sediment) {
  card_list cards = {{"SIG_OUTLET_HYDRO", "SIG_OUTLET_HYDRO " + run + ".q6"}, {"SUMMARY", "SUMMARY " + run + ".sum"}};
  if (sediment) cards.push_back({"OUTLET_SED_FLUX", "OUTLET_SED_FLUX " + run + ".sed"});
  return cards;
}

// The clocks' lines of a companion without their last word, the pace.
void leave_out_paces(const std::string& file) {
  std::istringstream in(testing::read_file(file));
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("CLOCK ") || line.starts_with("ACCOUNTING_CLOCK ")) {
      const std::size_t last = line.rfind(' ');
      EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(line[last + 1]))) << line;
      line.erase(last);
    }
    kept += line + "\n";
  }
  testing::write_file(file, kept);
}

// A row's one run (A) and first part (B1, whose companions then lose the
// row's `older` lines), and a long-term B2's weather and storms.
void run_first_part(const split_case& k, split_runs& s, bool sediment) {
  project_from(k.project, "a.prj", with_cards(k.whole, series_cards("a", sediment)));
  s.a = run("a.prj");
  project_from(k.project, "b1.prj", with_cards(k.first, series_cards("b1", sediment)));
  s.b1 = run("b1.prj");
  for (const char* companion : {"b1.ov.state", "b1.sm.state", "b1.gw_hotstart.state", "b1.state"}) {
    if (!testing::file_exists(companion)) continue;
    if (!k.older.empty()) leave_out_lines(companion, k.older);
    if (k.unpaced) leave_out_paces(companion);
  }
  if (k.weather_from > 0) {
    std::istringstream weather(testing::read_file("weather.guv"));
    std::string line, later;
    while (std::getline(weather, line)) {
      int y = 0, m = 0, d = 0, h = 0;
      if (std::sscanf(line.c_str(), "%d %d %d %d", &y, &m, &d, &h) == 4 && d * 100 + h >= k.weather_from)
        later += line + "\n";
    }
    testing::write_file("weather_b2.guv", later);
    testing::write_file("storms_b2.gag", k.gages);
  }
}

// Every value the two hold is the same double, bit for bit.
void expect_same_bits(const carried_state& ended, const carried_state& started) {
  ASSERT_EQ(ended.size(), started.size());
  for (std::size_t j = 0; j < ended.size(); ++j) {
    const auto& [name, a] = ended[j];
    const std::vector<double>& b = started[j].second;
    ASSERT_EQ(name, started[j].first);
    ASSERT_EQ(a.size(), b.size()) << name;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) {
        char values[120];
        std::snprintf(values, sizeof values, "the run ended with %.17g and the next starts from %.17g", a[i], b[i]);
        ADD_FAILURE() << name << ", value " << i + 1 << " of " << a.size() << ": " << values;
        break;
      }
  }
}

// Each split run goes on as the one run: B2 starts from the very doubles
// B1 ended with in every value the overland and groundwater companions
// carry (depths, faces, stepping, sediment, ground, table), and with the
// water and sediment B1 ended with in every store; the two parts' series
// are A's (B2's first line the last of B1's), their water and sediment
// move what A's did, B2 ends with A's stores, sediment and ground, and
// B2's event summaries are A's (the event B1 ended in and those after it,
// each with A's peak). The parts' series and totals are printed or summed
// apart from A's, so they are held to a millionth.
TEST_F(HotstartRuns, SplitRunsGoOnAsTheOneRun) {
  for (const split_case& k : split_cases) {
    if (k.peaks > 0.0) continue;
    SCOPED_TRACE(k.shows);
    const double share = k.share;
    testing::copy_example(k.example);
    const bool sediment = testing::read_file(k.project).find("OUTLET_SED_FLUX") != std::string::npos;
    split_runs s;
    run_first_part(k, s, sediment);
    project_from(k.project, "b2.prj", with_cards(k.rest, series_cards("b2", sediment)));
    carried_state started;
    s.b2 = run("b2.prj", [&](model_state& ms) { started = carried_by_companions(ms, true); });
    if (s.b1.ended) expect_same_bits(carried_by_companions(*s.b1.ms, false), started);
    expect_seamless(s, share);
    if (::testing::Test::HasFatalFailure()) return;
    expect_series_of_one_run(".q6", k.shift, share);
    if (sediment) expect_series_of_one_run(".sed", k.shift, share);
    const clock_state& ka = s.a.ms->clock;
    expect_events_of_one_run(s.b1.ms->clock.model_time, share,
                             ka.long_term && ka.strict_julian_date && ka.hyd_write_steps == 1);
    const water_ledger &a = s.a.ms->ledger, &b1 = s.b1.ms->ledger, &b2 = s.b2.ms->ledger;
    for (int f = 0; f < static_cast<int>(water_flux::count); ++f) {
      const auto w = static_cast<water_flux>(f);
      EXPECT_NEAR(b1.run_total(w) + b2.run_total(w), a.run_total(w), share * std::max(1.0, std::fabs(a.run_total(w))))
          << "flux " << f;
    }
    for (int k2 = 0; k2 < static_cast<int>(water_store::count); ++k2) {
      const auto w = static_cast<water_store>(k2);
      if (w == water_store::sacramento) continue;
      const double end = a.storage(w, ledger_moment::run_end);
      EXPECT_NEAR(b2.storage(w, ledger_moment::run_end), end, share * std::max(1.0, std::fabs(end))) << "store " << k2;
    }
    for (int c = 1; c <= s.a.ms->grid.ncells; ++c)
      EXPECT_NEAR(s.b2.ms->grid.elevation[c], s.a.ms->grid.elevation[c], 1e-9) << "the ground of cell " << c;
    if (!s.a.ms->constituent.ov_sed) continue;
    const mass_ledger &sa = *s.a.ms->constituent.ov_sed->books, &sb1 = *s.b1.ms->constituent.ov_sed->books,
                      &sb2 = *s.b2.ms->constituent.ov_sed->books;
    for (int c = 1; c <= s.a.ms->constituent.n_sed_classes; ++c) {
      for (int t = 1; t <= n_sediment_terms; ++t) {
        const double whole = sa.run_total(c, t);
        EXPECT_NEAR(sb1.run_total(c, t) + sb2.run_total(c, t), whole, share * std::max(1e-3, std::fabs(whole)))
            << "class " << c << " sediment term " << t;
      }
      for (int m = 0; m < static_cast<int>(mass_compartment::count); ++m) {
        const auto where = static_cast<mass_compartment>(m);
        if (where == mass_compartment::outside) continue;
        const double end = sa.mass(c, where, ledger_moment::run_end);
        EXPECT_NEAR(sb2.mass(c, where, ledger_moment::run_end), end, share * std::fabs(end) + 1e-9)
            << "class " << c << " compartment " << m;
      }
    }
  }
}

// The split table's rows whose part 2 goes on otherwise than as the one
// run at its step (see split_case): on another step, from some hot-starts
// alone, from an hour after the handover. Each storm that began after the
// split has the one run's rain to the summary's digit on the steps a run at
// part 2's own step gives it (the one run's times the ratio of the steps),
// every event the one run's beginning, part 2's books close, and the peaks
// and the discharge are within the row's share of the one run's (or of the
// same part 2 on B1's step). Rows of one first part share A and B1.
TEST_F(HotstartRuns, APartOnItsOwnStepOrFromSomeHotStartsGoesOnAsARunAtItsStep) {
  const split_case* first_part = nullptr;
  split_runs s;
  for (const split_case& k : split_cases) {
    if (!(k.peaks > 0.0)) continue;
    SCOPED_TRACE(k.shows);
    if (!first_part || std::string(first_part->example) != k.example || first_part->whole != k.whole ||
        first_part->first != k.first) {
      testing::copy_example(k.example);
      run_first_part(k, s, false);
      ASSERT_TRUE(s.a.ended && s.b1.ended) << s.a.console << s.b1.console;
      first_part = &k;
    }
    const auto own_step = [&]() {
      return k.step > 0.0 ? card_list{{"TIMESTEP", "TIMESTEP " + std::to_string(k.step)}} : card_list{};
    };
    project_from(k.project, "b2.prj", with_cards(with_cards(k.rest, own_step()), series_cards("b2", false)));
    s.b2 = run("b2.prj");
    ASSERT_TRUE(s.b2.ended) << s.b2.console;
    // The measure of the peaks and the discharge: the one run, or part 2
    // from the same hot-starts on B1's step.
    std::string measure = "a.sum";
    double measured_outflow = discharged(s.a) - discharged(s.b1);
    if (k.same_part) {
      project_from(k.project, "c2.prj", with_cards(k.rest, series_cards("c2", false)));
      const testing::storm_run c2 = run("c2.prj");
      ASSERT_TRUE(c2.ended) << c2.console;
      measure = "c2.sum";
      measured_outflow = discharged(c2);
    }
    if (k.warns)
      EXPECT_NE(s.b2.console.find(k.warns), std::string::npos) << s.b2.console;
    else
      EXPECT_EQ(s.b2.console.find("Warning: this run starts at"), std::string::npos) << s.b2.console;
    // Part 2's books close, in the run and in every event.
    EXPECT_NEAR(s.b2.ms->ledger.run().overall_error, 0.0, 1e-6);
    const double handed_over = s.b1.ms->clock.model_time;
    const std::vector<summary_event> a = events_of("a.sum"), b2 = events_of("b2.sum"), m = events_of(measure);
    const double steps = s.a.ms->clock.dt / s.b2.ms->clock.dt;
    EXPECT_DOUBLE_EQ(s.b2.ms->clock.dt, k.step > 0.0 ? k.step : s.a.ms->clock.dt);
    // The measure's events after the split (the event under way at the
    // split among them where the hot-starts read carry it).
    int after = 0, storms = 0;
    for (const summary_event& e : m) {
      if (e.end <= handed_over + 1e-6) continue;
      ++after;
      SCOPED_TRACE(e.began);
      const auto in_b2 = std::find_if(b2.begin(), b2.end(), [&](const summary_event& x) { return x.began == e.began; });
      const auto in_a = std::find_if(a.begin(), a.end(), [&](const summary_event& x) { return x.began == e.began; });
      ASSERT_NE(in_b2, b2.end()) << "part 2 has no summary of the event";
      ASSERT_NE(in_a, a.end());
      EXPECT_NEAR(in_b2->peak, e.peak, k.peaks * e.peak);
      EXPECT_LT(std::fabs(in_b2->error), 1e-4);
      if (in_a->start < handed_over) continue;  // the event under way: its rain fell in both parts
      ++storms;
      EXPECT_NEAR(in_b2->rain, in_a->rain, 0.051);
      EXPECT_GT(in_a->rain, 1000.0);
      EXPECT_EQ(in_b2->rain_steps, static_cast<int>(std::lround(in_a->rain_steps * steps)));
    }
    // (An event taken over that ends at the split, its outlet below the
    // cut-off where the channels start dry, is not counted.)
    EXPECT_EQ(after, std::count_if(b2.begin(), b2.end(), [&](const summary_event& x) { return x.end > handed_over + 1e-6; }))
        << "part 2's events are those the measure has after the split";
    // Every event part 2 summarises has one beginning, the one run's.
    for (const summary_event& e : b2) {
      const auto in_a = std::find_if(a.begin(), a.end(), [&](const summary_event& x) { return x.began == e.began; });
      ASSERT_NE(in_a, a.end()) << e.began;
      EXPECT_NEAR(e.start, in_a->start, 1e-8) << "the event that began on " << e.began;
    }
    EXPECT_EQ(storms, 2);  // the night rain and the evening storm
    EXPECT_NEAR(discharged(s.b2), measured_outflow, k.peaks * measured_outflow);
  }
}

// The steps and paces of the clocks the companions carry, as a run holds
// them.
using clock_steps = std::vector<std::pair<std::string, std::pair<double, clock_pace>>>;
clock_steps steps_of(const clock_state& c) {
  return {{"overland", {c.ov_dt, c.ov_pace}},
          {"infiltration", {c.inf_dt, c.inf_pace}},
          {"accounting", {c.soilmoist_dt, c.soilmoist_pace}},
          {"aquifer", {c.gw_dt, c.gw_pace}},
          {"channels", {c.chan_dt, c.chan_pace}}};
}

// A run as run() makes it, that also keeps the outlet discharge of every
// step (model time, m3/s).
testing::storm_run run_keeping_outlet(const std::string& project, std::vector<std::pair<double, double>>& outlet,
                                      const std::function<void(model_state&)>& after_set_up = {}) {
  outlet.clear();
  reset_process_state();
  ::testing::internal::CaptureStderr();
  testing::storm_run r = testing::run_storm(project, after_set_up, 100000000, [&](const model_state& ms) {
    outlet.emplace_back(ms.clock.model_time, ms.overland.qout);
  });
  r.console += ::testing::internal::GetCapturedStderr();
  return r;
}
double largest_between(const std::vector<std::pair<double, double>>& outlet, double from, double to) {
  double most = 0.0;
  for (const auto& [t, q] : outlet)
    if (t > from + 1e-6 && t <= to + 1e-6) most = std::max(most, q);
  return most;
}

// examples/groundwater's season split with its first part on a step the
// run keeps other clocks on: 600 s (the aquifer's GW_TIMESTEP) or the
// hour, part 2 on the example's 30 s. Split inside the event the baseflow
// keeps open (13 June) and in the rain of the first storm (11 June 16:00),
// the infiltration kept the model's step in part 1 and keeps part 2's in
// part 2: part 2 starts with the steps and paces of the clocks that the one
// run at 30 s had at the split, and its books close. (Told from the step
// alone, the infiltration went on at 600 s or hourly: in the rain, the
// outlet then peaked at 1.9 and 9.8 times what part 1's one run had.) In
// the rain the outlet goes on from what part 1's steps made of the storm:
// its largest discharge in the day after the split is within 15 % of part
// 1's one run. Every storm after the split has the one run's rain on its
// steps and its peak within 2 %.
TEST_F(HotstartRuns, EachClockGoesOnAtThePaceItKeptWhateverStepTheWritingRunTook) {
  testing::copy_example("groundwater");
  std::vector<std::pair<double, double>> outlet_a, outlet_a1, outlet_b2;
  project_from("groundwater.prj", "a.prj", series_cards("a", false));
  const testing::storm_run a = run_keeping_outlet("a.prj", outlet_a);
  ASSERT_TRUE(a.ended) << a.console;
  struct split {
    const char* end;
    const char* day;
    const char* time;
    bool in_rain;
  };
  for (const split& at : {split{"END_TIME 2024 6 13 0 0", "START_DATE 2024 6 13", "START_TIME 0 0", false},
                          split{"END_TIME 2024 6 11 16 0", "START_DATE 2024 6 11", "START_TIME 16 0", true}}) {
    SCOPED_TRACE(at.end);
    const card_list first = with_cards(written_on_13_june, {{"END_TIME", at.end}});
    const card_list rest = with_cards(read_on_13_june, {{"START_DATE", at.day}, {"START_TIME", at.time}});
    project_from("groundwater.prj", "b1.prj", first);
    const testing::storm_run one_run_to_split = run("b1.prj");
    ASSERT_TRUE(one_run_to_split.ended) << one_run_to_split.console;
    const clock_steps expected = steps_of(one_run_to_split.ms->clock);
    for (const int step : {600, 3600}) {
      SCOPED_TRACE(step);
      const card_list own = {{"TIMESTEP", "TIMESTEP " + std::to_string(step)}};
      project_from("groundwater.prj", "a1.prj", with_cards(own, series_cards("a1", false)));
      const testing::storm_run a1 = run_keeping_outlet("a1.prj", outlet_a1);
      ASSERT_TRUE(a1.ended) << a1.console;
      project_from("groundwater.prj", "b1.prj", with_cards(first, own));
      const testing::storm_run b1 = run("b1.prj");
      ASSERT_TRUE(b1.ended) << b1.console;
      project_from("groundwater.prj", "b2.prj", with_cards(rest, series_cards("b2", false)));
      clock_steps started;
      const testing::storm_run b2 =
          run_keeping_outlet("b2.prj", outlet_b2, [&](model_state& ms) { started = steps_of(ms.clock); });
      ASSERT_TRUE(b2.ended) << b2.console;
      ASSERT_EQ(started.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(started[i].second.first, expected[i].second.first) << "the step of the " << expected[i].first;
        EXPECT_EQ(started[i].second.second, expected[i].second.second) << "the pace of the " << expected[i].first;
      }
      EXPECT_NEAR(b2.ms->ledger.run().overall_error, 0.0, 1e-6);
      const double handed_over = b1.ms->clock.model_time;
      if (at.in_rain) {
        const double part1 = largest_between(outlet_a1, handed_over, handed_over + 1.0);
        EXPECT_NEAR(largest_between(outlet_b2, handed_over, handed_over + 1.0), part1, 0.15 * part1);
      }
      const std::vector<summary_event> one = events_of("a.sum"), part2 = events_of("b2.sum");
      int storms = 0;
      for (const summary_event& e : one) {
        if (e.start < handed_over) continue;
        SCOPED_TRACE(e.began);
        const auto in_b2 =
            std::find_if(part2.begin(), part2.end(), [&](const summary_event& x) { return x.began == e.began; });
        ASSERT_NE(in_b2, part2.end());
        ++storms;
        EXPECT_NEAR(in_b2->rain, e.rain, 0.051);
        EXPECT_EQ(in_b2->rain_steps, e.rain_steps);
        EXPECT_NEAR(in_b2->peak, e.peak, 0.02 * e.peak);
      }
      EXPECT_EQ(storms, 2);  // the night rain and the evening storm
    }
  }
}

// A line of a text replaced, for a fault in a companion file: the first
// line that begins with `from` becomes `to` (nothing: the line goes).
std::string with_line(const std::string& text, const std::string& from, const std::string& to) {
  std::string out = text;
  const std::size_t at = out.rfind('\n' + from, out.size()) == std::string::npos ? std::string::npos
                                                                                  : out.find('\n' + from) + 1;
  const std::size_t begin = out.starts_with(from) ? 0 : at;
  if (begin == std::string::npos) {
    ADD_FAILURE() << "no line " << from;
    return out;
  }
  const std::size_t end = out.find('\n', begin);
  out.replace(begin, end == std::string::npos ? out.size() - begin : end + 1 - begin, to.empty() ? "" : to + "\n");
  return out;
}

// The valley of examples/vlake handed over 60 minutes into its storm (the
// lake holding node 12 of link 1) and the groundwater storm an hour into
// its rain: B1 has written its hot-starts, b2.prj reads them.
void vlake_handover() {
  testing::copy_example("vlake");
  project_from("vlake.prj", "b1.prj",
               {{"TOT_TIME", "TOT_TIME 60"},
                {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"}});
  ASSERT_TRUE(run("b1.prj").ended);
  project_from("vlake.prj", "b2.prj",
               {{"TOT_TIME", "TOT_TIME 30"},
                {"START_TIME", "START_TIME 13 0"},
                {"RAIN_DURATION", "RAIN_DURATION 30"},
                {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"}});
}
void groundwater_handover() {
  testing::copy_example("groundwater");
  project_from("storm.prj", "b1.prj",
               {{"TOT_TIME", "TOT_TIME 60"}, {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"}});
  ASSERT_TRUE(run("b1.prj").ended);
  project_from("storm.prj", "b2.prj",
               {{"TOT_TIME", "TOT_TIME 30"},
                {"START_TIME", "START_TIME 13 0"},
                {"RAIN_DURATION", "RAIN_DURATION 30"},
                {"WATER_TABLE", "WATER_TABLE b1.gw_hotstart"},
                {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"}});
}

// A fault in a companion stops the run at its set-up, naming the file (and
// the line where there is one); none is taken for the initial state.
TEST_F(HotstartRuns, AFaultInACompanionStopsTheRunNamingTheFileAndLine) {
  struct fault {
    const char* file;
    const char* from;  // the line changed
    const char* to;
    const char* message;
  };
  const fault channel_faults[] = {
      {"b1.state", "NIVRA_CHANNEL_STATE", "NIVRA_CHANNEL", "b1.state does not begin with NIVRA_CHANNEL_STATE"},
      {"b1.state", "LAKES 1", "LAKES 2", "line 6 of the channel hot-start state b1.state gives 2 channel lakes; the "
                                         "channel input file has 1"},
      {"b1.state", "LAKE 1", "LAKE 1 high 1287 5600 14 0", "gives the level \"high\""},
      {"b1.state", "CELL 1 17 11", "CELL 1 1 11", "not among the cells of its search list (NUMPTS)"},
      {"b1.state", "CELL 1 16 11", "CELL 1 17 11", "gives a cell a second time"},
      {"b1.state", "TAKEN", "TAKEN 4 3 1", "no channel link a lake can take (the outlet link never is)"},
      {"b1.state", "TAKEN", "TAKEN 1 11 2", "gives the lake \"2\""},
      {"b1.state", "SEDIMENT", "SEDIMENT 3", "carries the sediment of 3 classes; this run has 0"},
      {"b1.state", "END", "", "ends at line"},
      {"b1.state", "END", "END\nLAKES 1", "follows the END line"},
      {"b1.state", "SEDIMENT", "SEDIMENT 0\nBANK 1", "begins with a word that is no card of the file"},
      {"b1.state", "END", "OUTLET_SEDIMENT\nOUTLET_SEDIMENT\nEND", "gives OUTLET_SEDIMENT a second time"},
      {"b1.state", "OUTLET", "OUTLET inf", "gives the outlet discharge \"inf\""},
      {"b1.ov.state", "OUTLET", "OUTLET nan", "gives the outlet discharge \"nan\""},
      {"b1.ov.state", "LAKES 0", "LAKES 1", "gives 1 overland lakes; the project's lake map has 0"},
      {"b1.ov.state", "EVENT", "EVENT -1", "gives the time the run ended inside an event \"-1\""},
      {"b1.ov.state", "EVENT", "EVENT 2460477 2460477 0.5 2460477 -3", "gives the event's rain \"-3\""},
      {"b1.ov.state", "EVENT", "EVENT 2460477 2460477 0.5 2460477 3 -1", "gives the event's precipitation \"-1\""},
      {"b1.ov.state", "END", "RAIN_SPAN 2460477 2460477.1 5\nEND", "comes before the RAIN_BOOKED line"},
      {"b1.ov.state", "END", "RAIN_BOOKED 2460477\nRAIN_BOOKED 2460477\nEND", "gives RAIN_BOOKED a second time"},
      {"b1.ov.state", "END", "RAIN_BOOKED nan\nEND", "gives the start of the rain booked \"nan\""},
      {"b1.ov.state", "END", "RAIN_BOOKED 2460477\nRAIN_SPAN 2460476.9 2460477.2 5\nEND",
       "gives the start of the span \"2460476.9\""},
      {"b1.ov.state", "END", "RAIN_BOOKED 2460477\nRAIN_SPAN 2460477.1 2460477.2 5\nRAIN_SPAN 2460477.15 2460477.3 5\nEND",
       "gives the start of the span \"2460477.15\""},
      {"b1.ov.state", "END", "RAIN_BOOKED 2460477\nRAIN_SPAN 2460477.2 2460477.2 5\nEND",
       "gives the end of the span \"2460477.2\""},
      {"b1.ov.state", "END", "RAIN_BOOKED 2460477\nRAIN_SPAN 2460477.1 2460477.2 -5\nEND",
       "gives the precipitation booked over the span \"-5\""},
      {"b1.ov.state", "CLOCK", "CLOCK 2460477 nan 0 10 1 1 1", "gives the overland step \"nan\""},
      {"b1.ov.state", "CLOCK", "CLOCK 2460477 10 0 10 2 1 1", "gives whether the routing was awake \"2\""},
      {"b1.ov.state", "CLOCK", "CLOCK 2460477 10 0 10 1 1 1 hourly",
       "line 8 of the overland hot-start state b1.ov.state gives the pace \"hourly\" to the clock of its CLOCK line; "
       "it takes overland or model"},
      {"b1.ov.state", "CLOCK", "CLOCK 2460477 10 0 10 1 1 1 model 1", "holds more values than its card takes"},
      {"b1.state", "CLOCK", "CLOCK 2460477 1 10 0 10 0 0 -1 10",
       "line 5 of the channel hot-start state b1.state gives the pace \"10\" to the clock of its CLOCK line; it "
       "takes model or slowed"},
      {"b1.state", "CLOCK", "CLOCK 2460477 1 10 0 10 3 0 -1", "gives what the last routing handed back \"3\""},
      {"b1.state", "CLOCK", "CLOCK 2460477 1 10 0 10 0 0 -5", "gives the seconds since the aquifer exchange"},
      {"b1.state", "OUTLET", "OUTLET 0.5\nCLOCK 2460477 1 10 0 10 0 0 -1", "gives CLOCK a second time"},
      {"b1.ov.state", "DEPTH", "DEPTH 1 -0.5", "gives the depth \"-0.5\""},
      {"b1.ov.state", "FACES", "FACES 1 nan 0", "gives the discharge across the right face \"nan\""},
      {"b1.ov.state", "ADE_STEPPING", "ADE_STEPPING 3 10 1 0", "gives the sweep the next step begins with \"3\""},
      {"b1.ov.state", "END", "ADE_STEPPING 1 10 1 0\nEND", "gives ADE_STEPPING a second time"},
      {"b1.ov.state", "END", "WEATHER_CLOCK 1800 0 1800 2460477 0 hourly\nEND", "gives the hour's step \"1800\""},
      {"b1.ov.state", "END", "WEATHER_CLOCK 3600 0 3600 2460477 nan hourly\nEND",
       "gives the water evaporated after the last hourly line \"nan\""},
      {"b1.ov.state", "END", "WEATHER_CLOCK 3600 0 3600 2460477 0 overland\nEND",
       "gives the pace \"overland\" to the clock of its WEATHER_CLOCK line; it takes hourly"},
  };
  // Each fault written into the handed-over file in turn stops the second
  // part before its first step, naming the fault (and, where asked, the
  // file); the file is put back after each.
  auto refused = [&](const auto& faults, bool names_file) {
    for (const fault& f : faults) {
      SCOPED_TRACE(f.to);
      const std::string kept = testing::read_file(f.file);
      testing::write_file(f.file, with_line(kept, f.from, f.to));
      const testing::storm_run r = run("b2.prj");
      testing::write_file(f.file, kept);
      EXPECT_FALSE(r.ended);
      EXPECT_EQ(r.steps, 0);
      EXPECT_NE(r.console.find(f.message), std::string::npos) << r.console.substr(r.console.size() - 400);
      if (names_file) {
        EXPECT_NE(r.console.find(f.file), std::string::npos);
      }
    }
  };
  vlake_handover();
  refused(channel_faults, true);
  const fault soil_faults[] = {
      {"b1.sm.state", "SCHEME", "SCHEME INF_REDIST",
       "line 3 of the soil hot-start state b1.sm.state gives the state of INF_REDIST; this run takes water into the "
       "soil by GREEN_AMPT"},
      {"b1.sm.state", "CELLS", "CELLS 76", "gives 76 cells; the watershed has 77"},
      {"b1.sm.state", "FIELDS", "FIELDS F theta_i",
       "names the fields \"F theta_i\"; the GREEN_AMPT state has \"theta_i F [ground_temp] [albedo]\""},
      {"b1.sm.state", "CELL 5 ", "CELL 5 1.5 0.02", "gives theta_i \"1.5\""},
      {"b1.sm.state", "CELL 5 ", "CELL 4 0.26 0.02", "gives a cell a second time"},
      {"b1.sm.state", "CELL 5 ", "", "gives 76 of the 77 cells"},
      {"b1.sm.state", "CLOCK", "CLOCK 30 0 30 2", "gives whether the fronts were running \"2\""},
      {"b1.sm.state", "CLOCK", "CLOCK 30 0 30 1\nCLOCK 30 0 30 1", "gives CLOCK a second time"},
      {"b1.sm.state", "CLOCK", "CLOCK 30 0 30 1 slowed",
       "gives the pace \"slowed\" to the clock of its CLOCK line; it takes overland, model, hourly or aquifer"},
      {"b1.sm.state", "FIELDS", "WEATHER_CLOCK 3600 0 3600 2460477 0 hourly\n"
                                "WEATHER_CLOCK 3600 0 3600 2460477 0 hourly\nFIELDS theta_i F",
       "gives WEATHER_CLOCK a second time"},
      {"b1.sm.state", "FIELDS", "WEATHER_CLOCK 3600 -5 3600 2460477 0 hourly\nFIELDS theta_i F",
       "gives the seconds since the weather was last read \"-5\""},
      {"b1.sm.state", "EVENT_START", "EVENT_START 1.2 0", "gives the event's initial soil saturation \"1.2\""},
      {"b1.sm.state", "EVENT_START", "EVENT_START 0.4 -1", "gives the Richards nodes at the event's start \"-1\""},
      {"b1.sm.state", "EVENT_START", "EVENT_START 0.4 0\nEVENT_START 0.4 0", "gives EVENT_START a second time"},
      {"b1.gw_hotstart.state", "CLOCK", "CLOCK 600 0 600 1 2460477 Aquifer",
       "gives the pace \"Aquifer\" to the clock of its CLOCK line; it takes aquifer, overland, model or hourly"},
      {"b1.gw_hotstart.state", "CELL 3 ", "CELL 3 1e9", "gives the water waiting for the table \"1e9\""},
      {"b1.gw_hotstart.state", "CELL 3 ", "CELL 3 0 1e5", "gives the water table \"1e5\""},
      {"b1.gw_hotstart.state", "CELL 3 ", "CELL 3 0 100 0 0 0 0 -1e-6 0",
       "gives the rate at which the water above the ground comes out \"-1e-6\""},
      {"b1.gw_hotstart.state", "CELL 3 ", "CELL 3 0 100 0 0 0 0 0 nan",
       "gives the water above the ground still to come out \"nan\""},
      {"b1.gw_hotstart.state", "CLOCK", "CLOCK 600 0 600 3", "gives the sweep of the next solve \"3\""},
      {"b1.gw_hotstart.state", "CLOCK", "CLOCK 600 0 600 1 -2", "gives the time the run ended \"-2\""},
      {"b1.gw_hotstart.state", "CELL 3 ", "", "gives 76 of the 77 cells"},
  };
  groundwater_handover();
  refused(soil_faults, false);
}

// The run ended, saying `text` on its console.
void expect_ended_saying(const testing::storm_run& r, const std::string& text) {
  EXPECT_TRUE(r.ended) << r.console;
  EXPECT_NE(r.console.find(text), std::string::npos) << r.console;
}

// A hot-start written before the companions were is read as it was; the
// run says what it starts afresh. A run that writes or reads only some of
// the hot-starts names the parts it leaves out, with the water they hold.
TEST_F(HotstartRuns, WhatTheHotStartsLeaveOutIsNamed) {
  vlake_handover();
  std::filesystem::remove("b1.state");
  std::filesystem::remove("b1.ov.state");
  const testing::storm_run old = run("b2.prj");
  // The lake held node 12, which an older channel hot-start cannot say.
  EXPECT_FALSE(old.ended);
  EXPECT_NE(old.console.find("Error: the channel hotstart b1.dht has no line for node 12 of link 1."),
            std::string::npos);
  // Handed over before the lake reached the node, an older file is read.
  project_from("vlake.prj", "b1.prj",
               {{"TOT_TIME", "TOT_TIME 20"},
                {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"}});
  const testing::storm_run b1 = run("b1.prj");
  ASSERT_TRUE(b1.ended);
  std::filesystem::remove("b1.state");
  std::filesystem::remove("b1.ov.state");
  set_card("b2.prj", "START_TIME", "START_TIME 12 20");
  const testing::storm_run b2 = run("b2.prj");
  EXPECT_TRUE(b2.ended) << b2.console;
  EXPECT_NE(b2.console.find("Warning: READ_CHAN_HOTSTART b1 has no companion b1.state: the channel lakes start at "
                            "their initial levels"),
            std::string::npos)
      << b2.console;
  // Without overland lakes, wetlands or sediment a depth map alone holds
  // the whole overland state: it is a starting depth like any other.
  EXPECT_EQ(b2.console.find("Warning: READ_OV_HOTSTART b1.ov has no companion"), std::string::npos);
  EXPECT_DOUBLE_EQ(b2.ms->ledger.storage(water_store::channel_lakes, ledger_moment::run_start), 2.7 * 400.0);

  // B1 writes the overland hot-start only: it names the channels' water it
  // leaves out; B2 reads it only and names the channels it starts dry.
  set_card("b1.prj", "WRITE_CHAN_HOTSTART", "");
  const testing::storm_run part = run("b1.prj");
  ASSERT_TRUE(part.ended);
  const double left = part.ms->ledger.storage(water_store::channels, ledger_moment::run_end) +
                      part.ms->ledger.storage(water_store::channel_lakes, ledger_moment::run_end);
  char text[200];
  std::snprintf(text, sizeof text,
                "Warning: the hot-starts this run writes (WRITE_OV_HOTSTART) do not carry the channels and their "
                "lakes (%.2f m3 at the end of the run): give WRITE_CHAN_HOTSTART.",
                left);
  EXPECT_NE(part.console.find(text), std::string::npos) << part.console;
  set_card("b2.prj", "READ_CHAN_HOTSTART", "");
  const testing::storm_run partly = run("b2.prj");
  EXPECT_TRUE(partly.ended);
  EXPECT_NE(partly.console.find("Warning: this run starts from hot-starts (READ_OV_HOTSTART) but not the channels, "
                                "which start dry and their lakes at their initial levels: give READ_CHAN_HOTSTART."),
            std::string::npos);
  // Named at set-up, it stands among the event summary's warnings.
  const std::vector<std::string>& listed = partly.ms->project.project_options.card_warnings;
  EXPECT_NE(std::find(listed.begin(), listed.end(),
                      "this run starts from hot-starts (READ_OV_HOTSTART) but not the channels, which start dry and "
                      "their lakes at their initial levels: give READ_CHAN_HOTSTART."),
            listed.end());

  // Companions written before the event's clocks, the depths to the last
  // digit, the faces' flows, the routing's stepping and the exact table
  // were carried are read as they were.
  vlake_handover();
  leave_out_lines("b1.ov.state", {"EVENT", "DEPTH", "FACES", "ADE_STEPPING", "CLOCK"});
  leave_out_lines("b1.state", {"CLOCK"});
  const testing::storm_run older = run("b2.prj");
  EXPECT_TRUE(older.ended) << older.console;
  // An EVENT line of the time alone and a groundwater CLOCK without the
  // time the run ended, as written before the event's figures and that
  // time were carried.
  const auto first_numbers = [](const std::string& file, const char* card, int numbers) {
    std::istringstream in(testing::read_file(file));
    std::string kept;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(std::string(card) + " ", 0) == 0) {
        std::istringstream words(line);
        std::string w, cut;
        for (int i = 0; i <= numbers && words >> w; ++i) cut += (i ? " " : "") + w;
        line = cut;
      }
      kept += line + "\n";
    }
    testing::write_file(file, kept);
  };
  vlake_handover();
  first_numbers("b1.ov.state", "EVENT", 1);
  EXPECT_TRUE(run("b2.prj").ended);
  groundwater_handover();
  first_numbers("b1.gw_hotstart.state", "CLOCK", 4);
  EXPECT_TRUE(run("b2.prj").ended);
  groundwater_handover();
  leave_out_lines("b1.sm.state", {"CLOCK"});
  leave_out_lines("b1.gw_hotstart.state", {"CLOCK"});
  std::string table = testing::read_file("b1.gw_hotstart.state"), cut;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    // As written before the table (and the parts of the water) were
    // carried: the cell and its water alone.
    if (line.rfind("CELL ", 0) == 0) line = line.substr(0, line.find(' ', line.find(' ', 5) + 1));
    cut += line + "\n";
  }
  testing::write_file("b1.gw_hotstart.state", cut);
  const testing::storm_run older_soil = run("b2.prj");
  EXPECT_TRUE(older_soil.ended) << older_soil.console;

  // A run whose ground ADJUST_ELEV moves, started from an overland
  // companion that carries no ground, starts from the elevation map's, and
  // says so.
  testing::copy_example("hillslope");
  project_from("hillslope.prj", "b1.prj",
               {{"TOT_TIME", "TOT_TIME 5"}, {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"}});
  ASSERT_TRUE(run("b1.prj").ended);
  EXPECT_NE(testing::read_file("b1.ov.state").find("\nGROUND 80 "), std::string::npos);
  leave_out_lines("b1.ov.state", {"GROUND"});
  project_from("hillslope.prj", "b2.prj",
               {{"TOT_TIME", "TOT_TIME 5"},
                {"START_TIME", "START_TIME 12 5"},
                {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"}});
  expect_ended_saying(run("b2.prj"), "Warning: READ_OV_HOTSTART b1.ov: its companion b1.ov.state carries no ground "
                                     "(GROUND lines), so the ground ADJUST_ELEV moves starts from the ELEVATION map.");

  // A Green and Ampt soil read from its map alone starts its fronts afresh;
  // fronts carried into a run whose first event starts at another time
  // start again too, each with its warning.
  groundwater_handover();
  set_card("b2.prj", "START_TIME", "START_TIME 13 30");
  expect_ended_saying(run("b2.prj"), "Warning: READ_SM_HOTSTART b1.sm: the run that wrote it ended inside an event");
  std::filesystem::remove("b1.sm.state");
  expect_ended_saying(run("b2.prj"), "Warning: READ_SM_HOTSTART b1.sm has no companion b1.sm.state: the infiltrated "
                                     "depth starts at 0.");
}

// The second part reads the first part's hot-starts (vlake_handover) and
// writes its own under the same names, failing at its end: one of its
// hot-start files cannot be made (its name is a link to a file whose name,
// of 250 characters, leaves no room for a temporary beside it) or may not
// grow past 24 KiB (the overland companion takes some
// 52 KB), or another file of its end cannot be written (the largest depths,
// FLOOD_GRID, on a full disk, as a dataset or as an ASCII grid; the summary
// past 5 KiB, which its text at the end of the run takes it over, the part
// writing the channel hot-start only). It exits 1 naming the file, and
// leaves the first part's five files byte for byte as they were, with
// nothing of its own beside them, so that it can be run again from them;
// run so, it replaces all five.
TEST_F(HotstartRuns, ARewriteThatFailsLeavesTheEarlierHotStartsAsTheyWere) {
  vlake_handover();
  set_card("b2.prj", "WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov");
  set_card("b2.prj", "WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1");
  const char* const files[] = {"b1.dht", "b1.qht", "b1.state", "b1.ov", "b1.ov.state"};
  std::vector<std::string> earlier;
  for (const char* f : files) earlier.push_back(testing::read_file(f));
  // Nothing the second part writes is left beside its hot-starts.
  const auto written_beside = [] {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      if (name.find(".writing.") != std::string::npos || name.find(".before.") != std::string::npos)
        found += name + " ";
    }
    return found;
  };
  std::filesystem::create_symlink("/dev/full", "full.grd");
  const std::string long_name(250, 'n');
  const struct {
    const char* linked;  // a link to the file of the long name, "" for none
    int limit_kib;       // the file-size limit, 0 for none
    card_list cards;     // of the part's project
    const char* said;
  } faults[] = {
      {"b1.dht", 0, {}, "Error: the channel hot-start b1.dht cannot be opened for writing."},
      {"b1.qht", 0, {}, "Error: the channel hot-start b1.qht cannot be opened for writing."},
      {"b1.state", 0, {}, "Error: the channel hot-start state b1.state cannot be opened for writing."},
      {"b1.ov", 0, {}, "Error: the overland hot-start b1.ov cannot be opened for writing."},
      {"b1.ov.state", 0, {}, "Error: the overland hot-start state b1.ov.state cannot be opened for writing."},
      {"", 24, {}, "b1.ov.state could not be written completely: File too large."},
      {"", 0, {{"FLOOD_GRID", "FLOOD_GRID full.grd"}}, "the file full.grd could not be written completely"},
      {"", 0, {{"FLOOD_GRID", "FLOOD_GRID full.grd"}, {"MAP_TYPE", "MAP_TYPE 0"}},
       "the file full.grd could not be written completely"},
      {"", 5, {{"WRITE_OV_HOTSTART", ""}}, "vlake.sum could not be written completely: File too large."},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.said);
    if (*fault.linked) {
      std::filesystem::rename(fault.linked, long_name);
      std::filesystem::create_symlink(long_name, fault.linked);
    }
    project_from("b2.prj", "b2f.prj", fault.cards);
    std::string console, errors;
    EXPECT_EQ(testing::run_program("b2f.prj", console, errors, fault.limit_kib), 1);
    if (*fault.linked) {
      EXPECT_TRUE(std::filesystem::is_symlink(fault.linked));
      std::filesystem::remove(fault.linked);
      std::filesystem::rename(long_name, fault.linked);
    }
    EXPECT_NE((console + errors).find(fault.said), std::string::npos) << console << errors;
    EXPECT_NE(console.find("The hot-starts of this run are not written: files of their names are left as they were."),
              std::string::npos);
    for (std::size_t i = 0; i < std::size(files); ++i)
      EXPECT_TRUE(testing::read_file(files[i]) == earlier[i]) << files[i];
    EXPECT_EQ(written_beside(), "");
  }
  std::string console, errors;
  EXPECT_EQ(testing::run_program("b2.prj", console, errors), 0) << errors;
  for (std::size_t i = 0; i < std::size(files); ++i)
    EXPECT_TRUE(testing::read_file(files[i]) != earlier[i]) << files[i];
  EXPECT_EQ(written_beside(), "");
}

// examples/groundwater run as a forecaster runs it: hourly cycles through
// the storm of 11 June (12, 20 and 5 mm in the hours to 15, 16 and 17:00),
// each a run of the built program from START_DATE and START_TIME to an
// END_TIME an hour later that resumes from the hot-starts the last cycle
// wrote and writes its own under the same names (the aquifer's as the
// project's own groundwater.gw_hotstart), after a spin-up from the
// weather's first hour to 14:00. Each cycle's gauge and weather files hold
// the records up to its end, as a feed does; a row changes the feed (or
// the disk) of the cycle from 15:00, and the cycle from 16:00 reads the
// whole storm. The first row, its feeds on time, is the measure of a cycle
// run again once its feed has come. A cycle whose file gives rain before
// its start that the cycles before it did not book (a feed that came late, a
// provisional depth corrected since) names it, by hand its depth over the
// 69,300 m2 of the 77 cells.
struct feed_case {
  const char* shows;
  int gauge_until = 1116, weather_until = 1116;  // where the 15:00 cycle's files end, day * 100 + hour
  double depth_15 = 12.0;   // the depth of 14:00 to 15:00 in the 15:00 cycle's file (mm; the 14:00 cycle's: 12)
  card_list cards = {};     // of every run
  bool zero_event = false;  // the gauge files end with an event of zero depths late on 16 June
  bool full_disk = false;   // the 15:00 cycle's summary on a full disk
  int status = 0;           // of the 15:00 cycle
  double rain_15 = 0.0;     // the rain of the 15:00 cycle (mm over the grid; -1: not read)
  const char* said_15 = nullptr;  // in the console of the 15:00 cycle
  // The 15:00 cycle run again once its feed has come (and its disk has
  // room) must give the first row's files; then no cycle from 16:00.
  bool run_again = false;
  const char* said_16 = nullptr;  // in the summary of the 16:00 cycle, which gets the storm's last 5 mm
  const char* passed_16 = nullptr;  // in the console of the 16:00 cycle: the rain it passes over
};

const feed_case feed_cases[] = {
    {.shows = "the feeds on time: the cycles take the storm's hours in turn",
     .rain_15 = 20.0,
     .said_16 = "This run took the event over from its hot-starts on 06/11/2024 at 16:00"},
    // The routing sleeps in the dry cycle (the rain of its file over) while
    // the baseflow keeps the event open: a next cycle that took the event
    // over with the routing asleep as carried (until 1e9 s) would rain 0 m3.
    {.shows = "the gauge feed an hour late, the event kept open by the baseflow",
     .gauge_until = 1115,
     .said_16 = "This run took the event over from its hot-starts on 06/11/2024 at 16:00",
     .passed_16 = "gives event 1 (Afternoon thunderstorm of 11 June 2024) rain from 2024-06-11 15:00 to 2024-06-11 "
                  "16:00 that the chain of runs which wrote this run's hot-starts did not book (their files did not "
                  "hold it yet, or held less): 20.00 mm over the watershed's 69300 m2, 1386.00 m3. This run starts "
                  "at 2024-06-11 16:00, where those hot-starts ended, and passes it over"},
    // The event closes in the dry cycle, which runs on to its end (a later
    // event keeps a long-term run going): a next cycle that began with the
    // first event after its start would leave the whole storm out.
    {.shows = "the gauge feed an hour late, the event closed in the dry hour",
     .gauge_until = 1115,
     .cards = {{"EVENT_MIN_Q", "EVENT_MIN_Q 0.0105"}},
     .zero_event = true,
     .said_16 = "This run joined the event at its start on 06/11/2024 at 16:00, where its hot-starts ended outside "
                "it: the event's rain before then is not in this run",
     .passed_16 = "20.00 mm over the watershed's 69300 m2, 1386.00 m3"},
    // The 14:00 cycle's 12 mm were provisional: the 15:00 cycle's file gives
    // 15 mm, and the 3 mm it passes over lie from 14:00 on.
    {.shows = "a provisional depth corrected in the next cycle",
     .depth_15 = 15.0,
     .rain_15 = 20.0,
     .said_15 = "rain from 2024-06-11 14:00 to 2024-06-11 15:00 that the chain of runs which wrote this run's "
                "hot-starts did not book (their files did not hold it yet, or held less): 3.00 mm over the "
                "watershed's 69300 m2, 207.90 m3. This run starts at 2024-06-11 15:00, where those hot-starts "
                "ended, and passes it over, as it cannot rain it at its time. Running the cycles again on this file "
                "from the hot-starts written at or before 2024-06-11 14:00 books it.",
     .said_16 = "This run took the event over from its hot-starts on 06/11/2024 at 16:00"},
    // A cycle that ran its hour on weather arrays no record had filled
    // (0 C) would turn the hour's 20 mm into snow. Ended at its start, it
    // hands on what it was handed (the event under way, the hour of the
    // weather, the ground's temperature).
    {.shows = "the weather feed an hour late: the cycle ends with its weather at its start",
     .weather_until = 1114,
     .said_15 = "Warning: the weather data of weather.guv end at 2024/6/11 hour 14: the run ends with its weather, "
                "event 1 cut short.\n",
     .run_again = true},
    // The cycle stops at an output time, before its end.
    {.shows = "the summary on a full disk: the cycle stops before its end",
     .full_disk = true,
     .status = 1,
     .rain_15 = -1.0,
     .said_15 = "The hot-starts of this run are not written: files of their names are left as they were.\n",
     .run_again = true},
};

// The gauge file of a feed: the storm of 11 June (the first event of the
// example's file) with its lines up to `until` (day * 100 + hour), and an
// event of zero depths late on 16 June.
std::string gauge_feed(const std::string& full, int until, bool zero_event, double depth_15 = 12.0) {
  std::istringstream in(full);
  std::vector<std::string> lines;
  int events = 0, periods = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("EVENT", 0) == 0 && ++events > 1) break;
    int y = 0, m = 0, d = 0, h = 0;
    if (std::sscanf(line.c_str(), "GAGES %d %d %d %d", &y, &m, &d, &h) == 4) {
      if (d * 100 + h > until) continue;
      ++periods;
    }
    lines.push_back(line);
  }
  std::string text;
  for (const std::string& line : lines) {
    if (line.rfind("NRPDS", 0) == 0)
      text += "NRPDS " + std::to_string(periods) + "\n";
    else if (line.rfind("GAGES 2024 6 11 15 00", 0) == 0)
      text += "GAGES 2024 6 11 15 00 " + std::to_string(depth_15) + "\n";
    else
      text += line + "\n";
  }
  if (zero_event)
    text += "\nEVENT Days after the storm\nNRGAG 1\nNRPDS 2\nCOORD 500150.0 4400120.0  Hillside gage\n"
            "GAGES 2024 6 16 22 00 0.0\nGAGES 2024 6 16 23 00 0.0\n";
  return text;
}

// The weather file of a feed: the records up to `until` (day * 100 + hour).
std::string weather_feed(const std::string& full, int until) {
  std::istringstream in(full);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    int y = 0, m = 0, d = 0, h = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %d", &y, &m, &d, &h) == 4 && d * 100 + h <= until) text += line + "\n";
  }
  return text;
}

// A cycle's rain and snow fall on the grid only as its feed gives them:
// the dry cycle of a late gauge feed rains nothing, and the next gets the
// rest of the storm, by hand its depth over the grid (5 mm over the 77
// cells of 900 m2, 346.50 m3), whether the hot-starts handed the event over
// or ended outside it. A cycle whose weather has not come simulates nothing
// (no rain, no snow, no hourly line, the soil as it was handed over) and
// says so; one that stops before its end says that its hot-starts are not
// written, the files of their names left byte for byte as the last cycle
// wrote them. Either, run again once its feed has come, gives the on-time
// cycle's hot-starts and summary byte for byte.
TEST_F(HotstartRuns, ForecastCyclesRainWhatTheirFeedsGive) {
  const char* const written[] = {"ov.hot",   "ov.hot.state", "sm.hot",  "sm.hot.state", "chan.dht",
                                 "chan.qht", "chan.state",   "groundwater.gw_hotstart",
                                 "groundwater.gw_hotstart.state"};
  const auto files_of_15 = [&] {
    std::vector<std::string> text;
    for (const char* f : written) text.push_back(testing::read_file(f));
    text.push_back(testing::read_file("c15.sum"));
    return text;
  };
  std::vector<std::string> on_time;
  for (const feed_case& k : feed_cases) {
    SCOPED_TRACE(k.shows);
    std::filesystem::remove_all("feed");
    std::filesystem::create_directory("feed");
    std::filesystem::current_path("feed");
    testing::copy_example("groundwater");
    const std::string project = testing::read_file("groundwater.prj");
    const std::string gauges = testing::read_file("storms.gag"), weather = testing::read_file("weather.guv");
    const std::vector<double> mask = testing::map_values("hillside.msk");
    const double area = 30.0 * 30.0 * static_cast<double>(std::count_if(mask.begin() + 1, mask.end(), [](double v) {
                          return v > 0.0;
                        }));
    // The cycle that ends at `end` (hour of 11 June), from `start` (0: the
    // spin-up), its files ending at `gauge_until` and `weather_until`.
    std::string console;
    const auto cycle = [&](int start, int end, int gauge_until, int weather_until, double depth_15 = 12.0) {
      testing::write_file("storms.gag", gauge_feed(gauges, gauge_until, k.zero_event, depth_15));
      testing::write_file("weather.guv", weather_feed(weather, weather_until));
      testing::write_file("groundwater.prj", project);
      card_list cards = with_cards(k.cards, {{"END_TIME", "END_TIME 2024 6 11 " + std::to_string(end) + " 0"},
                                             {"SUMMARY", "SUMMARY c" + std::to_string(start) + ".sum"},
                                             {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART ov.hot"},
                                             {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART sm.hot"},
                                             {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART chan"}});
      if (start > 0)
        cards = with_cards(cards, {{"START_DATE", "START_DATE 2024 6 11"},
                                   {"START_TIME", "START_TIME " + std::to_string(start) + " 0"},
                                   {"WATER_TABLE", "WATER_TABLE groundwater.gw_hotstart"},
                                   {"READ_OV_HOTSTART", "READ_OV_HOTSTART ov.hot"},
                                   {"READ_SM_HOTSTART", "READ_SM_HOTSTART sm.hot"},
                                   {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART chan"}});
      for (const auto& [card, line] : cards) set_card("groundwater.prj", card, line);
      std::string errors;
      const int status = testing::run_program("groundwater.prj", console, errors);
      console += errors;
      return status;
    };
    const auto summary_value = [](int start, const char* label) {
      return testing::value_after(testing::read_file("c" + std::to_string(start) + ".sum"), label);
    };
    ASSERT_EQ(cycle(0, 14, 1114, 1114), 0) << console;
    ASSERT_EQ(cycle(14, 15, 1115, 1115), 0) << console;
    EXPECT_NEAR(summary_value(14, "Total amount of precip="), 12e-3 * area, 0.006);
    std::vector<std::string> handed;
    for (const char* f : written) handed.push_back(testing::read_file(f));

    if (k.full_disk) std::filesystem::create_symlink("/dev/full", "c15.sum");
    EXPECT_EQ(cycle(15, 16, k.gauge_until, k.weather_until, k.depth_15), k.status) << console;
    if (k.said_15) {
      EXPECT_NE(console.find(k.said_15), std::string::npos) << console;
    }
    if (k.rain_15 >= 0.0) {
      EXPECT_NEAR(summary_value(15, "Total amount of precip="), k.rain_15 * 1e-3 * area, 0.006);
      EXPECT_EQ(summary_value(15, "Final volume of snow="), 0.0);
    }
    if (k.status != 0) {
      for (std::size_t i = 0; i < std::size(written); ++i)
        EXPECT_TRUE(testing::read_file(written[i]) == handed[i]) << written[i];
      for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find(".writing."), std::string::npos) << entry.path();
    }
    if (k.weather_until < 1115) {
      EXPECT_EQ(testing::count_lines("evap_out"), 1) << testing::read_file("evap_out");
      EXPECT_EQ(summary_value(15, "Final volume in soils="), summary_value(14, "Final volume in soils="));
    }
    if (&k == &feed_cases[0]) on_time = files_of_15();
    if (k.run_again) {
      std::filesystem::remove("c15.sum");
      ASSERT_EQ(cycle(15, 16, 1116, 1116), 0) << console;
      const std::vector<std::string> again = files_of_15();
      ASSERT_EQ(again.size(), on_time.size());
      for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_TRUE(again[i] == on_time[i]) << (i < std::size(written) ? written[i] : "c15.sum");
    } else {
      ASSERT_EQ(cycle(16, 17, 1117, 1117), 0) << console;
      EXPECT_NEAR(summary_value(16, "Total amount of precip="), 5e-3 * area, 0.006);
      EXPECT_NEAR(5e-3 * area, 346.5, 1e-9);
      EXPECT_NEAR(20e-3 * area, 1386.0, 1e-9);  // the 20 mm of 15:00 to 16:00 a late feed passes over
      EXPECT_NEAR(3e-3 * area, 207.9, 1e-9);    // the 3 mm a corrected depth adds
      EXPECT_NE(testing::read_file("c16.sum").find(k.said_16), std::string::npos) << testing::read_file("c16.sum");
      EXPECT_EQ(console.find("leaves out the whole of event"), std::string::npos) << console;
      if (k.passed_16) {
        EXPECT_NE(console.find(k.passed_16), std::string::npos) << console;
        EXPECT_NE(testing::read_file("c16.sum").find(k.passed_16), std::string::npos);
      } else {
        EXPECT_EQ(console.find("did not book"), std::string::npos) << console;
      }
      // The 17:00 cycle's file gives the same 20 mm the chain did not book,
      // and no more: the chain booked 12 and 5 mm of the storm's 37.
      ASSERT_EQ(cycle(17, 18, 1118, 1118), 0) << console;
      if (k.passed_16)
        EXPECT_NE(console.find("20.00 mm over the watershed's 69300 m2, 1386.00 m3"), std::string::npos) << console;
      else
        EXPECT_EQ(console.find("did not book"), std::string::npos) << console;
    }
    std::filesystem::current_path("..");
  }
}

// The field (write_long_term_field: its storm from 14:00 to 16:00 on 10
// June) run as forecast cycles on its feeds as a forecaster has them, each
// cycle a run from START_DATE and START_TIME to an END_TIME that resumes
// from the hot-starts the last wrote and writes its own under the same
// names. The gauge file of a cycle holds its rain as a forecast gives it
// (the lines up to the first at or after the cycle's end); the weather file
// ends with the record of the cycle's last hour (a cycle to 15:00, that of
// 14:00; one to 14:45, that of 14:00), or one or two hours beyond. Each
// chain starts from the hot-starts of a spin-up from the weather's first
// hour and is run against the one run from there to its end on the same
// feed. A row may lay the chain out otherwise: begun between storms without
// hot-starts, or from hot-starts that ended before its start (a gap); a
// shower in the morning, so that the chain begins after it and a cycle ends
// where the storm begins; a canopy; an overland lake; two gauges; radar;
// half-hour lines on a 48 s step, which does not divide them; another
// TIMESTEP in every other cycle.
struct cycle_chain {
  int first = 0, minutes = 0, cycles = 0;  // the first cycle's start (minutes of the day), each cycle's length
  int beyond = 0;                          // weather records beyond the cycle's last hour
  double rain = 0.0;                       // mm over the field: 30 mm from 14:00 to 15:00, 20 mm to 16:00
  const char* layout = "the field's storm";
  const char* storm = nullptr;  // the gauge file (null: the field's)
  card_list cards = {};         // of every run
  int spin_end = -1;            // the spin-up ends there (minutes of the day), before the chain begins (-1: at it)
  // The spin-up's overland companion without the record of the rain
  // booked, its EVENT line of 5 or 6 numbers (0: as written).
  int old_event_line = 0;
  bool fresh = false;           // the chain's first cycle and the one run start without hot-starts
  card_list every_other = {};   // of the second cycle, the fourth, ...
  // What of the one run's the chain gives besides its rain: its books and
  // hot-start maps (not on another step, nor with a canopy, whose water the
  // hot-starts do not carry), and its companions (not where a clock parked
  // by a run without hot-starts, 1e9 s ahead, is carried on from each
  // cycle's start).
  bool same_books = true, same_companions = true;
};

// The field's storm after a morning shower of 10 mm from 08:00 to 09:00.
const char* const shower_and_storm =
    "EVENT Morning shower\nNRGAG 1\nNRPDS 2\nCOORD 500045.0 4400045.0  Field gage\n"
    "GAGES 2024 6 10 8 00 0.0\nGAGES 2024 6 10 9 00 10.0\n\n"
    "EVENT Afternoon storm\nNRGAG 1\nNRPDS 3\nCOORD 500045.0 4400045.0  Field gage\n"
    "GAGES 2024 6 10 14 00 0.0\nGAGES 2024 6 10 15 00 30.0\nGAGES 2024 6 10 16 00 20.0\n";
// Two gauges 10 m west and 20 m east of the field: the west gauge is the
// nearest to the six cells of the two western columns (55 m against 65 m
// from the middle column), the east gauge to the three of the eastern, so
// the field takes (6 x 50 + 3 x 20) / 9 = 40 mm.
const char* const two_gauges =
    "EVENT Afternoon storm at two gauges\nNRGAG 2\nNRPDS 3\nCOORD 499990.0 4400045.0  West gage\n"
    "COORD 500110.0 4400045.0  East gage\nGAGES 2024 6 10 14 00 0.0 0.0\nGAGES 2024 6 10 15 00 30.0 15.0\n"
    "GAGES 2024 6 10 16 00 20.0 5.0\n";
// The storm in half hours, 20, 40, 24 and 16 mm/h. On a 48 s step from a
// whole hour a half hour begins inside the 38th step and a whole hour on
// the 75th: the rain of the periods from 14:00 and 15:00 falls for 38 steps
// (1,824 s), that of the periods from 14:30 and 15:30, which begin with the
// step after, for 37 (1,776 s): (20 x 1824 + 40 x 1776 + 24 x 1824 + 16 x
// 1776) / 3600 = 49.92 mm.
const char* const half_hours =
    "EVENT Afternoon storm in half hours\nNRGAG 1\nNRPDS 5\nCOORD 500045.0 4400045.0  Field gage\n"
    "GAGES 2024 6 10 14 00 0.0\nGAGES 2024 6 10 14 30 10.0\nGAGES 2024 6 10 15 00 20.0\n"
    "GAGES 2024 6 10 15 30 12.0\nGAGES 2024 6 10 16 00 8.0\n";
// The storm seen by radar: r15.asc and r16.asc (radar_over_field) give the
// field 30 and 20 mm/h over the hours that end at their lines.
const char* const radar_storm =
    "EVENT Afternoon storm seen by radar\nNRGAG FILES\nNRPDS 3\nRADAR 2024 6 10 14 00 r14.asc\n"
    "RADAR 2024 6 10 15 00 r15.asc\nRADAR 2024 6 10 16 00 r16.asc\n";

// A radar grid of 2 x 2 cells of 60 m over the field, in mm/h: its
// north-western cell holds the centres of two cells of the field, the
// north-eastern four, the south-western one and the south-eastern two, so
// that rates of 1.2, 1, 1 and 0.8 times `rate` give the field `rate`.
std::string radar_over_field(double rate) {
  char text[256];
  std::snprintf(text, sizeof text,
                "ncols 2\nnrows 2\nxllcorner 499980.0\nyllcorner 4399980.0\ncellsize 60.0\nNODATA_value -9999\n"
                "%.6g %.6g\n%.6g %.6g\n",
                1.2 * rate, rate, rate, 0.8 * rate);
  return text;
}

const cycle_chain cycle_chains[] = {
    // An hour a cycle: ends before, at and inside the storm's start and end.
    {12 * 60, 60, 5, 0, 50.0}, {12 * 60, 60, 5, 1, 50.0}, {12 * 60, 60, 5, 2, 50.0},
    // Half an hour: ends on the hour and inside the hour.
    {13 * 60, 30, 7, 0, 50.0}, {13 * 60, 30, 7, 1, 50.0}, {13 * 60, 30, 7, 2, 50.0},
    // A quarter of an hour, across the storm's start (half its first hour's
    // 30 mm), and 45 minutes, whose ends fall at every quarter of the hour.
    {13 * 60 + 30, 15, 4, 0, 15.0}, {13 * 60 + 30, 15, 4, 2, 15.0}, {13 * 60 + 15, 45, 4, 0, 50.0},
    {13 * 60 + 15, 45, 4, 1, 50.0},
    // The storm passed before the chain began: it books none of it.
    {.first = 17 * 60, .minutes = 60, .cycles = 2, .rain = 0.0,
     .layout = "a chain begun between storms, without hot-starts", .fresh = true, .same_companions = false},
    {.first = 17 * 60, .minutes = 60, .cycles = 2, .rain = 0.0,
     .layout = "a chain begun from the hot-starts of a run that ended before it, at 16:30", .spin_end = 16 * 60 + 30,
     .same_companions = false},
    {.first = 12 * 60, .minutes = 60, .cycles = 5, .rain = 50.0,
     .layout = "a morning shower before the chain, a cycle ending where the storm begins", .storm = shower_and_storm},
    {.first = 13 * 60, .minutes = 30, .cycles = 7, .rain = 50.0, .layout = "a canopy",
     .cards = {{"STORAGE_CAPACITY", "STORAGE_CAPACITY field.cap"}, {"INTERCEPTION_COEFF", "INTERCEPTION_COEFF field.coef"}},
     .same_books = false},
    // Inside the storm, from hot-starts that cannot tell what was booked.
    {.first = 14 * 60 + 30, .minutes = 30, .cycles = 4, .rain = 35.0,
     .layout = "a canopy, from a companion without the rain booked",
     .cards = {{"STORAGE_CAPACITY", "STORAGE_CAPACITY field.cap"}, {"INTERCEPTION_COEFF", "INTERCEPTION_COEFF field.coef"}},
     .old_event_line = 5, .same_books = false},
    {.first = 14 * 60 + 30, .minutes = 30, .cycles = 4, .rain = 35.0,
     .layout = "from a companion without the rain booked, its EVENT line of six numbers", .old_event_line = 6},
    {.first = 13 * 60, .minutes = 30, .cycles = 7, .rain = 50.0, .layout = "an overland lake",
     .cards = {{"OVERLAND_LAKE_MAP", "OVERLAND_LAKE_MAP field.lkm"}, {"OVERLAND_LAKE_FILE", "OVERLAND_LAKE_FILE field.lak"}}},
    {.first = 12 * 60, .minutes = 60, .cycles = 5, .rain = 40.0, .layout = "two gauges", .storm = two_gauges},
    {.first = 13 * 60, .minutes = 30, .cycles = 7, .rain = 50.0, .layout = "radar", .storm = radar_storm,
     .cards = {{"RAIN_THIESSEN", ""}, {"RADAR_MM", "RADAR_MM"}}},
    {.first = 12 * 60, .minutes = 60, .cycles = 5, .rain = 49.92, .layout = "half-hour lines on a 48 s step",
     .storm = half_hours, .cards = {{"TIMESTEP", "TIMESTEP 48"}}},
    {.first = 12 * 60, .minutes = 60, .cycles = 5, .rain = 50.0, .layout = "a 60 s step in every other cycle",
     .every_other = {{"TIMESTEP", "TIMESTEP 60"}}, .same_books = false},
};

// "2024 6 10 14 30": the field's day at `minutes` after midnight.
std::string field_date(int minutes) {
  return "2024 6 10 " + std::to_string(minutes / 60) + " " + std::to_string(minutes % 60);
}

// A gauge (or radar) file as a forecast gives it to a cycle that ends at
// `end` (minutes of the day): each event's lines up to the first at or
// after the end.
std::string forecast_gauges(const std::string& full, int end) {
  std::istringstream in(full);
  std::vector<std::string> lines;
  std::size_t nrpds = 0;
  int periods = 0;
  bool past = false;
  const auto close_event = [&] {
    if (nrpds > 0) lines[nrpds - 1] = "NRPDS " + std::to_string(periods);
  };
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("EVENT", 0) == 0) {
      close_event();
      nrpds = 0;
      periods = 0;
      past = false;
    }
    int y = 0, m = 0, d = 0, h = 0, mi = 0;
    if (std::sscanf(line.c_str(), "GAGES %d %d %d %d %d", &y, &m, &d, &h, &mi) == 5 ||
        std::sscanf(line.c_str(), "RADAR %d %d %d %d %d", &y, &m, &d, &h, &mi) == 5) {
      if (past) continue;
      past = h * 60 + mi >= end;
      ++periods;
    }
    lines.push_back(line);
    if (line.rfind("NRPDS", 0) == 0) nrpds = lines.size();
  }
  close_event();
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The field's weather file to the record of hour `last`.
std::string field_weather_to(const std::string& full, int last) {
  std::istringstream in(full);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    int y = 0, m = 0, d = 0, h = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %d", &y, &m, &d, &h) == 4 && h <= last) text += line + "\n";
  }
  return text;
}

// A companion line by line, word by word: numbers to twelve significant
// digits (the times, the summed rain and evaporation carry the rounding of
// the Julian days and of the order of the sums), the seconds of a clock
// line to the millisecond (a clock's seconds come from Julian days, whose
// rounding is some 4e-5 s), every other word as written.
void expect_same_companion(const std::string& a, const std::string& b, const char* name) {
  std::istringstream x(a), y(b);
  std::string line_a, line_b;
  int line = 0;
  while (std::getline(x, line_a)) {
    ++line;
    ASSERT_TRUE(static_cast<bool>(std::getline(y, line_b))) << name << " ends before line " << line;
    std::istringstream u(line_a), v(line_b);
    std::string card, p, q;
    u >> card;
    v >> q;
    EXPECT_EQ(card, q) << name << ", line " << line;
    const bool clock = card.size() >= 5 && card.compare(card.size() - 5, 5, "CLOCK") == 0;
    while (u >> p) {
      ASSERT_TRUE(static_cast<bool>(v >> q)) << name << ", line " << line << ": " << line_b;
      char* end_p = nullptr;
      char* end_q = nullptr;
      const double m = std::strtod(p.c_str(), &end_p), n = std::strtod(q.c_str(), &end_q);
      if (*end_p == '\0' && *end_q == '\0' && end_p != p.c_str() && end_q != q.c_str())
        EXPECT_NEAR(m, n, 1e-12 * std::fabs(m) + (clock ? 1e-3 : 1e-12)) << name << ", line " << line << ": " << line_a
                                                                           << " | " << line_b;
      else
        EXPECT_EQ(p, q) << name << ", line " << line;
    }
    EXPECT_FALSE(static_cast<bool>(v >> q)) << name << ", line " << line << ": " << line_b;
  }
  EXPECT_FALSE(static_cast<bool>(std::getline(y, line_b))) << name << " goes on after line " << line;
}

// What a chain or its one run booked, and the files it left.
struct chain_books {
  double rain = 0.0, discharge = 0.0, evaporation = 0.0;
  std::vector<double> stores;  // at the end
  std::string hourly;          // the evap_out lines, in turn
  std::vector<std::string> files;
};

// Every chain on every feed gives the one run's rain, discharge and
// evaporation and final stores to the printed digit (0.005 m3), its
// hourly lines and its hot-starts (the maps byte for byte, the companions
// to nine digits): a cycle that ends where the storm begins runs (and hands
// the event on), one whose weather ends with its last hour ends at its
// END_TIME, leaving the hour that begins there to the next, and no cycle
// warns.
TEST_F(HotstartRuns, ForecastCyclesOnTheFeedsAForecasterHasAreTheOneRun) {
  testing::write_long_term_field();
  const std::string project = testing::read_file("field.prj");
  const std::string storm = testing::read_file("storm.gag"), weather = testing::read_file("field.guv");
  const std::string map_header = "north: 4400090.0\nsouth: 4400000.0\neast: 500090.0\nwest: 500000.0\nrows: 3\ncols: 3\n";
  testing::write_file("field.cap", map_header + "2 2 2\n2 2 2\n2 2 2\n");
  testing::write_file("field.coef", map_header + "0.15 0.15 0.15\n0.15 0.15 0.15\n0.15 0.15 0.15\n");
  // The middle cell (100.9 m) under a lake at 101 m: 0.1 m over 900 m2.
  testing::write_file("field.lkm", map_header + "0 0 0\n0 1 0\n0 0 0\n");
  testing::write_file("field.lak", "NIVRA_OVERLAND_LAKE_FILE\nLAKE 1 101.0 90.0\n");
  testing::write_file("r14.asc", radar_over_field(0.0));
  testing::write_file("r15.asc", radar_over_field(30.0));
  testing::write_file("r16.asc", radar_over_field(20.0));
  const char* const hotstarts[] = {".ov", ".ov.state", ".sm", ".sm.state"};
  std::string gauges;
  const auto set_up = [&](const card_list& cards, int end, int weather_last) {
    testing::write_file("field.prj", project);
    testing::write_file("storm.gag", forecast_gauges(gauges, end));
    testing::write_file("field.guv", field_weather_to(weather, weather_last));
    for (const auto& [card, line] : cards) set_card("field.prj", card, line);
  };
  // The hour of the last record a cycle ending at `end` gets.
  const auto last_hour = [](int end, int beyond) { return (end - 1) / 60 + beyond; };
  const auto book = [&](chain_books& b, const testing::storm_run& r) {
    const water_ledger& l = r.ms->ledger;
    b.rain += l.run_total(water_flux::precipitation);
    b.discharge += l.run_total(water_flux::outlet_discharge);
    b.evaporation += l.run_total(water_flux::evaporation);
    b.stores.clear();
    for (int k = 0; k < static_cast<int>(water_store::count); ++k)
      b.stores.push_back(l.storage(static_cast<water_store>(k), ledger_moment::run_end));
    b.hourly += hourly_lines();
  };
  // A run from `start` to `end` that reads the hot-starts `read` ("": none)
  // and writes `written`.
  const auto resumed = [](int start, int end, const std::string& read, const std::string& written) {
    card_list cards{{"START_DATE", "START_DATE 2024 6 10"},
                    {"START_TIME", "START_TIME " + std::to_string(start / 60) + " " + std::to_string(start % 60)},
                    {"END_TIME", "END_TIME " + field_date(end)},
                    {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART " + written + ".ov"},
                    {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART " + written + ".sm"}};
    if (!read.empty())
      cards = with_cards(cards, {{"READ_OV_HOTSTART", "READ_OV_HOTSTART " + read + ".ov"},
                                 {"READ_SM_HOTSTART", "READ_SM_HOTSTART " + read + ".sm"}});
    return cards;
  };
  for (const cycle_chain& k : cycle_chains) {
    SCOPED_TRACE(std::string(k.layout) + ", " + std::to_string(k.minutes) + "-minute cycles from " +
                 field_date(k.first) + ", the weather " + std::to_string(k.beyond) + " h beyond");
    gauges = k.storm ? k.storm : storm;
    const int end = k.first + k.cycles * k.minutes;
    const int spin_end = k.spin_end >= 0 ? k.spin_end : k.first;
    if (!k.fresh) {
      set_up(with_cards(k.cards, {{"END_TIME", "END_TIME " + field_date(spin_end)},
                                  {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART spin.ov"},
                                  {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART spin.sm"}}),
             spin_end, last_hour(spin_end, 1));
      const testing::storm_run spin = run("field.prj");
      ASSERT_TRUE(spin.ended) << spin.console;
      if (k.old_event_line > 0) {
        std::istringstream in(testing::read_file("spin.ov.state"));
        std::string old;
        for (std::string line; std::getline(in, line);) {
          if (line.rfind("RAIN_", 0) == 0) continue;
          if (line.rfind("EVENT ", 0) == 0 && k.old_event_line == 6) line += " 250.5";
          old += line + "\n";
        }
        testing::write_file("spin.ov.state", old);
      }
    }
    chain_books one, chain;
    set_up(with_cards(k.cards, resumed(k.first, end, k.fresh ? "" : "spin", "one")), end, last_hour(end, k.beyond));
    const testing::storm_run whole = run("field.prj");
    ASSERT_TRUE(whole.ended) << whole.console;
    book(one, whole);
    for (const char* f : hotstarts) one.files.push_back(testing::read_file(std::string("one") + f));
    for (const char* f : hotstarts)
      if (!k.fresh)
        std::filesystem::copy_file(std::string("spin") + f, std::string("cycle") + f,
                                   std::filesystem::copy_options::overwrite_existing);
    for (int c = 0; c < k.cycles; ++c) {
      const int from = k.first + c * k.minutes, to = from + k.minutes;
      card_list cards = with_cards(k.cards, resumed(from, to, k.fresh && c == 0 ? "" : "cycle", "cycle"));
      if (c % 2 == 1) cards = with_cards(cards, k.every_other);
      set_up(cards, to, last_hour(to, k.beyond));
      const testing::storm_run r = run("field.prj");
      ASSERT_TRUE(r.ended) << field_date(to) << r.console;
      for (const char* said : {"Warning: the weather data", "did not book", "Error"})
        EXPECT_EQ(r.console.find(said), std::string::npos) << field_date(to) << ": " << said << r.console;
      book(chain, r);
    }
    for (const char* f : hotstarts) chain.files.push_back(testing::read_file(std::string("cycle") + f));
    EXPECT_NEAR(one.rain, k.rain * 1e-3 * 9 * 900.0, 1e-6);
    EXPECT_NEAR(chain.rain, one.rain, 0.005);
    if (!k.same_books) continue;
    EXPECT_NEAR(chain.discharge, one.discharge, 0.005);
    EXPECT_NEAR(chain.evaporation, one.evaporation, 0.005);
    for (std::size_t s = 0; s < one.stores.size(); ++s) EXPECT_NEAR(chain.stores[s], one.stores[s], 0.005) << s;
    EXPECT_EQ(chain.hourly, one.hourly);
    EXPECT_EQ(chain.files[0], one.files[0]);
    EXPECT_EQ(chain.files[2], one.files[2]);
    if (!k.same_companions) continue;
    expect_same_companion(chain.files[1], one.files[1], "the overland companion");
    expect_same_companion(chain.files[3], one.files[3], "the soil companion");
  }
}

// The field's storm as a late or corrected feed gives it: hourly cycles
// from 12:00 to 19:00 from the hot-starts of a spin-up to 12:00, each
// cycle's hot-starts kept under the hour they were written. A line of the
// final file may come late (the files of the cycles that end before
// `comes` do not hold it) or give another depth (`first_depth`) in the
// files of the cycles that end before `revised`; every file holds the
// storm's first line. The last cycle names the rain the chain did not
// book, by hand its depth over the 8,100 m2 of the field, and every warning
// advises the same hot-starts. Following the advice (the cycles run again
// on the final file from the hot-starts kept at that hour) books the final
// file's rain with the chain's cycles before that hour, and no cycle run
// again warns.
struct feed_line {
  int hour = 0;
  double depth = 0.0;        // mm over the field, since the line before (radar: the field's rate, mm/h)
  int comes = 0;             // the end of the first cycle whose file holds it (0: its hour)
  double first_depth = 0.0;  // the depth of the files before `revised`
  int revised = 0;           // the end of the first cycle whose file gives `depth` (0: all do)
};

struct late_feed {
  const char* shows;
  std::vector<feed_line> lines;
  const char* said;  // by the last cycle
  int rerun_from;    // the hour of the hot-starts the warnings advise
  bool radar = false;
};

const late_feed late_feeds[] = {
    {"the 16:00 line an hour late", {{14, 0.0}, {15, 30.0}, {16, 20.0, 17}},
     "rain from 2024-06-10 15:00 to 2024-06-10 16:00 that the chain of runs which wrote this run's hot-starts did not "
     "book (their files did not hold it yet, or held less): 20.00 mm over the watershed's 8100 m2, 162.00 m3.",
     15},
    // Known once the next hour's rain was booked.
    {"the 15:00 line revised from 30 to 36 mm in the files from 16:00",
     {{14, 0.0}, {15, 36.0, 0, 30.0, 16}, {16, 20.0}},
     "rain from 2024-06-10 14:00 to 2024-06-10 15:00 that the chain of runs which wrote this run's hot-starts did not "
     "book (their files did not hold it yet, or held less): 6.00 mm over the watershed's 8100 m2, 48.60 m3.",
     14},
    // The files from 16:00 spread the 16:00 line's 20 mm over two hours,
    // of which the cycle from 15:00 booked 10 mm; 30 mm and 10 mm were not.
    {"the 15:00 line missing until 17:00", {{14, 0.0}, {15, 30.0, 17}, {16, 20.0}},
     "rain from 2024-06-10 14:00 to 2024-06-10 16:00 that the chain of runs which wrote this run's hot-starts did not "
     "book (their files did not hold it yet, or held less): 40.00 mm over the watershed's 8100 m2, 324.00 m3.",
     14},
    {"two lines revised, an hour apart: 24 to 30 mm from 16:00, 6 to 10 mm from 18:00",
     {{14, 0.0}, {15, 30.0, 0, 24.0, 16}, {16, 20.0}, {17, 10.0, 0, 6.0, 18}},
     "rain from 2024-06-10 14:00 to 2024-06-10 15:00 and from 2024-06-10 16:00 to 2024-06-10 17:00 that the chain "
     "of runs which wrote this run's hot-starts did not book (their files did not hold it yet, or held less): 10.00 "
     "mm over the watershed's 8100 m2, 81.00 m3.",
     14},
    {"the radar frame of 16:00 an hour late", {{14, 0.0}, {15, 30.0}, {16, 20.0, 17}},
     "storm.gag (its radar files) gives event 1 (Afternoon storm) rain from 2024-06-10 15:00 to 2024-06-10 16:00 that "
     "the chain of runs which wrote this run's hot-starts did not book (their files did not hold it yet, or held "
     "less): 20.00 mm over the watershed's 8100 m2, 162.00 m3.",
     15, true},
};

// How often `what` stands in `text`.
int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The file of a late feed as the cycle that ends at `end` (hour) has it.
std::string late_feed_file(const late_feed& k, int end) {
  std::string lines;
  int periods = 0;
  for (const feed_line& l : k.lines) {
    if (periods > 0 && (l.hour > end || (l.comes > 0 && l.comes > end))) continue;
    const double depth = l.revised > 0 && end < l.revised ? l.first_depth : l.depth;
    char line[96];
    if (k.radar)
      std::snprintf(line, sizeof line, "RADAR 2024 6 10 %d 00 r%d.asc\n", l.hour, l.hour);
    else
      std::snprintf(line, sizeof line, "GAGES 2024 6 10 %d 00 %.1f\n", l.hour, depth);
    lines += line;
    if (k.radar) testing::write_file("r" + std::to_string(l.hour) + ".asc", radar_over_field(depth));
    ++periods;
  }
  // A dry event in the evening keeps the run going to its END_TIME once
  // the storm's event has closed.
  if (k.radar) {
    testing::write_file("dry.asc", radar_over_field(0.0));
    return "EVENT Afternoon storm\nNRGAG FILES\nNRPDS " + std::to_string(periods) + "\n" + lines +
           "\nEVENT Dry evening\nNRGAG FILES\nNRPDS 2\nRADAR 2024 6 10 19 30 dry.asc\nRADAR 2024 6 10 20 00 dry.asc\n";
  }
  const std::string gage = "NRGAG 1\nNRPDS ";
  return "EVENT Afternoon storm\n" + gage + std::to_string(periods) + "\nCOORD 500045.0 4400045.0  Field gage\n" +
         lines + "\nEVENT Dry evening\n" + gage + "2\nCOORD 500045.0 4400045.0  Field gage\n" +
         "GAGES 2024 6 10 19 30 0.0\nGAGES 2024 6 10 20 00 0.0\n";
}

TEST_F(HotstartRuns, ALateFeedIsNamedAndTheRerunItAdvisesBooksIt) {
  testing::write_long_term_field();
  const std::string project = testing::read_file("field.prj");
  const char* const hotstarts[] = {".ov", ".ov.state", ".sm", ".sm.state"};
  const auto keep = [&](int hour) {
    for (const char* f : hotstarts)
      std::filesystem::copy_file(std::string("h") + f, std::to_string(hour) + f,
                                 std::filesystem::copy_options::overwrite_existing);
  };
  for (const late_feed& k : late_feeds) {
    SCOPED_TRACE(k.shows);
    // The cycle from `start` to `end` (hours; from 0: the spin-up from the
    // weather's first hour) on the file as the cycle that ends at `file`
    // has it: its rain (m3) and its console.
    const auto cycle = [&](int start, int end, int file, std::string& console) {
      testing::write_file("storm.gag", late_feed_file(k, file));
      testing::write_file("field.prj", project);
      card_list cards{{"END_TIME", "END_TIME 2024 6 10 " + std::to_string(end) + " 0"},
                      {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART h.ov"},
                      {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART h.sm"}};
      if (start > 0)
        cards = with_cards(cards, {{"START_DATE", "START_DATE 2024 6 10"},
                                   {"START_TIME", "START_TIME " + std::to_string(start) + " 0"},
                                   {"READ_OV_HOTSTART", "READ_OV_HOTSTART h.ov"},
                                   {"READ_SM_HOTSTART", "READ_SM_HOTSTART h.sm"}});
      if (k.radar) cards = with_cards(cards, {{"RAIN_THIESSEN", ""}, {"RADAR_MM", "RADAR_MM"}});
      for (const auto& [card, line] : cards) set_card("field.prj", card, line);
      const testing::storm_run r = run("field.prj");
      console = r.console;
      EXPECT_TRUE(r.ended) << r.console;
      return r.ended ? r.ms->ledger.run_total(water_flux::precipitation) : 0.0;
    };
    std::string console;
    cycle(0, 12, 12, console);
    keep(12);
    std::vector<double> rain(20, 0.0);  // of the cycle from each hour
    const std::string advice = "Running the cycles again on this file from the hot-starts written at or before "
                               "2024-06-10 " + std::to_string(k.rerun_from) + ":00 books it.";
    for (int hour = 12; hour < 19; ++hour) {
      rain[static_cast<std::size_t>(hour)] = cycle(hour, hour + 1, hour + 1, console);
      keep(hour + 1);
      EXPECT_EQ(occurrences(console, advice), occurrences(console, "did not book")) << hour << console;
    }
    EXPECT_NE(console.find(k.said), std::string::npos) << console;
    EXPECT_NE(console.find(advice), std::string::npos) << console;
    // The advice followed on the final file.
    double booked = 0.0, file = 0.0;
    for (int hour = 12; hour < k.rerun_from; ++hour) booked += rain[static_cast<std::size_t>(hour)];
    for (const char* f : hotstarts)
      std::filesystem::copy_file(std::to_string(k.rerun_from) + f, std::string("h") + f,
                                 std::filesystem::copy_options::overwrite_existing);
    for (int hour = k.rerun_from; hour < 19; ++hour) {
      booked += cycle(hour, hour + 1, 99, console);
      EXPECT_EQ(console.find("did not book"), std::string::npos) << hour << console;
    }
    for (const feed_line& l : k.lines) file += l.depth * 1e-3 * 9 * 900.0;
    EXPECT_NEAR(booked, file, 1e-6);
  }
}

// examples/longterm run as a chain of parts between its second and third
// storms, each from the hot-starts the last wrote: the first part through
// 14 June 12:00, after the night rain's event has closed, then parts with
// no event of their own to 15 June 00:00. Each hands on the last event its
// hot-starts named (its first date, peak and rain), so that the chain's
// last hot-starts are those of the one run to 15 June 00:00: the maps byte
// for byte, the companions to twelve digits, the event's peak the one
// run's summary gives the night rain.
TEST_F(HotstartRuns, APartWithNoEventOfItsOwnHandsOnTheEventItsHotStartsNamed) {
  testing::copy_example("longterm");
  const char* const hotstarts[] = {".ov", ".ov.state", ".sm", ".sm.state"};
  using moment = std::pair<int, int>;  // day and hour of June 2024
  const auto name_of = [](moment at) { return "p" + std::to_string(at.first) + "_" + std::to_string(at.second); };
  // The run that ends at `until` writing its hot-starts under `name`, from
  // the example's start or (`since`) from the hot-starts of the part that
  // ended there.
  const auto part = [&](const std::string& name, moment until, moment since) {
    card_list cards = {{"SUMMARY", "SUMMARY " + name + ".sum"},
                       {"END_TIME", "END_TIME 2024 6 " + std::to_string(until.first) + " " +
                                        std::to_string(until.second) + " 0"},
                       {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART " + name + ".ov"},
                       {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART " + name + ".sm"}};
    if (since.first > 0)
      cards = with_cards(cards, {{"START_DATE", "START_DATE 2024 6 " + std::to_string(since.first)},
                                 {"START_TIME", "START_TIME " + std::to_string(since.second) + " 0"},
                                 {"READ_OV_HOTSTART", "READ_OV_HOTSTART " + name_of(since) + ".ov"},
                                 {"READ_SM_HOTSTART", "READ_SM_HOTSTART " + name_of(since) + ".sm"}});
    project_from("longterm.prj", name + ".prj", cards);
    return run(name + ".prj");
  };
  const testing::storm_run one = part("one", {15, 0}, {});
  ASSERT_TRUE(one.ended) << one.console;
  const std::vector<summary_event> events = events_of("one.sum");
  ASSERT_EQ(events.size(), 2u);
  std::istringstream event(rest_of_line(testing::read_file("one.ov.state"), "EVENT "));
  double until = -1.0, first = 0.0, peak = 0.0;
  event >> until >> first >> peak;
  EXPECT_EQ(until, 0.0);
  EXPECT_NEAR(peak, events[1].peak, 5e-5);
  EXPECT_GT(peak, 0.05);

  const std::vector<std::vector<moment>> chains = {
      {{14, 12}, {15, 0}},
      {{14, 12}, {14, 18}, {15, 0}},
  };
  for (const std::vector<moment>& chain : chains) {
    SCOPED_TRACE(std::to_string(chain.size()) + " parts");
    moment since{};
    for (const moment& until_then : chain) {
      const std::string name = name_of(until_then);
      const testing::storm_run r = part(name, until_then, since);
      ASSERT_TRUE(r.ended) << name << r.console;
      if (since.first > 0) {
        EXPECT_TRUE(events_of(name + ".sum").empty()) << name << " has an event of its own";
      }
      since = until_then;
    }
    for (const char* f : hotstarts) {
      const std::string a = testing::read_file(std::string("one") + f), b = testing::read_file(name_of(since) + f);
      if (std::string(f).ends_with(".state"))
        expect_same_companion(b, a, f);
      else
        EXPECT_TRUE(a == b) << f;
    }
  }
}

// A part that reads its channel hot-start and writes its own under the same
// name goes on as the part that reads a copy and writes another: the same
// outlet discharges to the bit from the same channel water, and the same
// files at its end.
TEST_F(HotstartRuns, APartReadingAndWritingOneChannelHotStartGoesOnAsFromACopy) {
  vlake_handover();
  for (const char* kind : {".dht", ".qht", ".state"})
    std::filesystem::copy_file(std::string("b1") + kind, std::string("copy") + kind);
  set_card("b2.prj", "READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART copy");
  set_card("b2.prj", "WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART other");
  const testing::storm_run from_copy = run("b2.prj");
  set_card("b2.prj", "READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1");
  set_card("b2.prj", "WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1");
  const testing::storm_run same = run("b2.prj");
  ASSERT_TRUE(from_copy.ended) << from_copy.console;
  ASSERT_TRUE(same.ended) << same.console;
  const double carried = same.ms->ledger.storage(water_store::channels, ledger_moment::run_start);
  EXPECT_GT(carried, 0.0);
  EXPECT_EQ(carried, from_copy.ms->ledger.storage(water_store::channels, ledger_moment::run_start));
  EXPECT_EQ(same.qout, from_copy.qout);
  for (const char* kind : {".dht", ".qht", ".state"}) {
    EXPECT_EQ(testing::read_file(std::string("b1") + kind), testing::read_file(std::string("other") + kind)) << kind;
    EXPECT_NE(testing::read_file(std::string("b1") + kind), testing::read_file(std::string("copy") + kind)) << kind;
  }
}

// The channels' water a run's summary gives at its start or at its end
// (m3, to its two decimals).
double channel_volume(const std::string& summary, const char* moment) {
  const std::string text = testing::read_file(summary);
  const std::string line = std::string(moment) + " volume in channels=";
  const std::size_t at = text.find(line);
  EXPECT_NE(at, std::string::npos) << summary << ": " << line;
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + line.size());
}

// The V-catchment's channels handed over 20 minutes into the rain, the
// next part reading the channel hot-start as written, or with every water
// surface of its .dht raised by half a millimetre, as a hand editing the
// file would: as written, the part starts from the flow areas the .dht
// carries beside the surfaces, with the channels' water the first part
// ended with; edited, the surfaces decide, and it starts with 10 m3 more
// (50 nodes of 20 m in a rectangular channel 20 m wide, each 0.2 m3).
TEST_F(HotstartRuns, AChannelHotStartWhoseSurfacesWereEditedStartsFromTheSurfaces) {
  testing::copy_example("vcatch");
  project_from("vcatch.prj", "b1.prj",
               {{"TOT_TIME", "TOT_TIME 20"}, {"SUMMARY", "SUMMARY b1.sum"}, {"OUTLET_HYDRO", "OUTLET_HYDRO b1.otl"},
                {"WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1"}});
  project_from("vcatch.prj", "b2.prj",
               {{"START_TIME", "START_TIME 12 20"}, {"RAIN_DURATION", "RAIN_DURATION 70"}, {"TOT_TIME", "TOT_TIME 5"},
                {"SUMMARY", "SUMMARY b2.sum"}, {"OUTLET_HYDRO", "OUTLET_HYDRO b2.otl"},
                {"READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1"}});
  std::string console, errors;
  ASSERT_EQ(testing::run_program("b1.prj", console, errors), 0) << console << errors;
  const double ended = channel_volume("b1.sum", "Final");
  ASSERT_GT(ended, 100.0);
  const std::string written = testing::read_file("b1.dht");
  const struct {
    const char* name;
    double raised;  // every surface, m
    double more;    // the water the part starts with beyond what the first ended with, m3
  } rows[] = {{"as written", 0.0, 0.0}, {"raised by 0.5 mm", 0.0005, 10.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string dht = written;
    if (row.raised != 0.0) {
      // Each line: node, link, water surface, flow area.
      std::istringstream lines(written);
      dht.clear();
      int node = 0, link = 0;
      double surface = 0.0;
      std::string area;
      while (lines >> node >> link >> surface >> area) {
        char line[160];
        std::snprintf(line, sizeof line, "%d %d %.17g %s\n", node, link, surface + row.raised, area.c_str());
        dht += line;
      }
      ASSERT_EQ(std::count(dht.begin(), dht.end(), '\n'), 50);
    }
    testing::write_file("b1.dht", dht);
    ASSERT_EQ(testing::run_program("b2.prj", console, errors), 0) << console << errors;
    EXPECT_NEAR(channel_volume("b2.sum", "Initial") - ended, row.more, 0.011);
  }
}

}  // namespace
}  // namespace nivra
