// The V-catchment's channel (a rectangle 20 m wide, nodes 20 m apart)
// discharging past an outlet node held at the depth of a BOUND_TS series
// that rises and falls through the storm. At every channel step the node
// stands at the series' depth by hand, from the run's start in every kind of
// run; the water its moving level gives and takes, 400 m3 per metre of
// depth, is booked as the held outlet's inflow and outflow, and every book
// closes. A pump that delivers into the held node leaves it on its series,
// its water booked as the held outlet's outflow in the step it is pumped,
// and a run split by hot-starts keeps that water. A series that leaves part
// of the run uncovered is named, and a depth no channel can hold stops the
// set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "core/dates.h"
#include "core/process.h"
#include "model/model_state.h"
#include "model/water_ledger.h"
#include "run/driver.h"
#include "run/run_test_support.h"
#include "support/event_summary_books.h"

namespace nivra {
namespace {

using testing::read_file;
using testing::run_storm;
using testing::set_card;
using testing::storm_run;
using testing::write_file;

class HeldOutlet : public testing::process_test {};

// The storm begins at 12:00 on 15 June 2024 and the run lasts two hours.
const double storm_start = julian_date(2024, 6, 15, 12, 0, 0.0);

// The series' depth by hand, `minutes` after the storm's start: 0.2 m
// rising to 1.0 m at 30 min, falling to 0.3 m at 60 min, rising to 0.5 m at
// 120 min.
double depth_at(double minutes) {
  if (minutes <= 30.0) return 0.2 + 0.8 * minutes / 30.0;
  if (minutes <= 60.0) return 1.0 - 0.7 * (minutes - 30.0) / 30.0;
  return 0.3 + 0.2 * (minutes - 60.0) / 60.0;
}

// The series counted from the run's start, or dated, beginning an hour
// before the storm (at 0.6 m, so that its first entry is not its depth at
// the start).
const char* relative_stage =
    "NIVRA_TS\nstage\nRELATIVE\n0 0 0 0 0 0.2\n0 0 0 0 30 1.0\n0 0 0 1 0 0.3\n0 0 0 2 0 0.5\nEND_TS\n";
const char* dated_stage = "NIVRA_TS\nstage\nABSOLUTE\n2024 6 15 11 0 0.6\n2024 6 15 12 0 0.2\n2024 6 15 12 30 1.0\n"
                          "2024 6 15 13 0 0.3\n2024 6 15 14 0 0.5\nEND_TS\n";

// The V-catchment with its outlet held at the series of stage.ts: under its
// uniform storm from START_DATE, or under a gage's storm of the same 16.2 mm
// in 90 minutes from the same time.
void write_valley(const std::string& series, bool gage_storm) {
  testing::copy_example("vcatch");
  write_file("stage.ts", series);
  std::istringstream lines(read_file("vcatch.prj"));
  std::string project;
  for (std::string line; std::getline(lines, line);) {
    const bool uniform = line.starts_with("START_") || line.starts_with("PRECIP_UNIF") || line.starts_with("RAIN_");
    if (!(gage_storm && uniform)) project += line + "\n";
  }
  write_file("vcatch.prj", project);
  set_card("vcatch.prj", "TOT_TIME", "TOT_TIME 120");
  for (const char* card : {"HEAD_BOUND", "BOUND_TS stage", "TIME_SERIES_FILE stage.ts", "FLOOD_STREAM vcatch.fld"})
    set_card("vcatch.prj", std::string(card).substr(0, std::string(card).find(' ')), card);
  if (gage_storm) {
    write_file("storm.gag", "EVENT Valley storm\nNRGAG 1\nNRPDS 4\nCOORD 810.0 500.0 Valley gage\n"
                            "GAGES 2024 6 15 12 0 0.0\nGAGES 2024 6 15 12 30 5.4\nGAGES 2024 6 15 13 0 5.4\n"
                            "GAGES 2024 6 15 13 30 5.4\n");
    set_card("vcatch.prj", "PRECIP_FILE", "PRECIP_FILE storm.gag");
  }
}

// In a storm from START_DATE and in a gage's storm, with the series dated
// or RELATIVE: the held node stands at the series' depth at every channel
// step and at the run's start (its 80 m3 the channels' starting water, its
// level the FLOOD_STREAM file's starting highest), rises to 1.0 m above its
// bed, and its level's 1.0 m of rises and 0.7 m of falls are booked as
// 400 m3 in and 280 m3 out, in the ledger and in both summaries, where the
// event summary's lines add up to its totals.
TEST_F(HeldOutlet, FollowsItsSeriesThroughAStormAndTheBooksClose) {
  struct kind {
    const char* name;
    const char* series;
    bool gage_storm;
  };
  const kind kinds[] = {
      {"uniform storm from START_DATE, RELATIVE series", relative_stage, false},
      {"uniform storm from START_DATE, dated series", dated_stage, false},
      {"gage storm, RELATIVE series", relative_stage, true},
      {"gage storm, dated series", dated_stage, true},
  };
  for (const kind& k : kinds) {
    SCOPED_TRACE(k.name);
    reset_process_state();
    write_valley(k.series, k.gage_storm);
    int channel_steps = 0, checked = 0;
    double worst = 0.0, start_depth = -1.0, start_storage = -1.0;
    const storm_run run = run_storm(
        "vcatch.prj",
        [&](model_state& ms) {
          const channel_state& ch = ms.channel;
          start_depth = ch.chan_depth(ch.nx[2], 2);
          start_storage = ms.ledger.storage(water_store::channels, ledger_moment::run_start);
        },
        100000,
        [&](const model_state& ms) {
          const channel_state& ch = ms.channel;
          if (ch.chan_steps == channel_steps) return;
          channel_steps = ch.chan_steps;
          const int node = ch.nx[2];
          const double depth = depth_at((ms.clock.model_time - storm_start) * 1440.0);
          worst = std::max({worst, std::fabs(ch.chan_depth(node, 2) - depth),
                            std::fabs(ch.yp(node, 2) - ch.bel(node, 2) - depth)});
          ++checked;
        });
    ASSERT_TRUE(run.ended) << run.console;
    const model_state& ms = *run.ms;
    const channel_state& ch = ms.channel;
    EXPECT_EQ(checked, 720);  // two hours of 10 s channel steps
    // Within what the clock's Julian days resolve (some 1e-10 days).
    EXPECT_LT(worst, 1e-6);
    EXPECT_NEAR(start_depth, 0.2, 1e-9);
    EXPECT_NEAR(start_storage, 400.0 * 0.2, 1e-6);
    EXPECT_NEAR(ch.yp_max_flood(ch.nx[2], 2), ch.bel(ch.nx[2], 2) + 1.0, 1e-6);

    const water_ledger& l = ms.ledger;
    const double in = l.run_total(water_flux::held_outlet_in), out = l.run_total(water_flux::held_outlet_out);
    EXPECT_NEAR(in, 400.0 * (0.8 + 0.2), 1e-4);
    EXPECT_NEAR(out, 400.0 * 0.7, 1e-4);
    // The valley's water by hand: its rain and what the outlet's level gave
    // left through the outlet or stands on the planes and in the channel.
    const double rain = l.run_total(water_flux::rainfall_to_overland);
    EXPECT_NEAR(rain, 0.0162 * 1620.0 * 1000.0, 1e-6 * rain);
    EXPECT_NEAR(start_storage + rain + in - out,
                l.run_total(water_flux::outlet_discharge) + l.storage(water_store::surface, ledger_moment::run_end) +
                    l.storage(water_store::channels, ledger_moment::run_end) -
                    l.run_total(water_flux::channel_area_fill),
                1e-9 * rain);
    EXPECT_LT(std::fabs(l.run().overall_error), 1e-9);
    EXPECT_LT(std::fabs(l.event().error), 1e-12);

    const std::string summary = read_file("vcatch.sum");
    EXPECT_NEAR(testing::value_after(summary, "Volume gained from the held channel outlet:"), in, 0.005);
    EXPECT_NEAR(testing::value_after(summary, "Volume lost to the held channel outlet:"), out, 0.005);
    const testing::event_summary_sums sums = testing::event_summary_sums_of(summary);
    EXPECT_TRUE(sums.unknown.empty()) << sums.unknown.front();
    EXPECT_NEAR(sums.value("volume from the held outlet (in):"), in, 0.05);
    EXPECT_NEAR(sums.value("volume to the held outlet (out):"), out, 0.05);
    EXPECT_NEAR(sums.value("initial volume in channels:"), 80.0, 0.05);
    EXPECT_NEAR(sums.into, sums.mass_in, 0.05 * sums.lines);
    EXPECT_NEAR(sums.out_of, sums.mass_out, 0.05 * sums.lines);
    // A series over the whole run is named nowhere.
    EXPECT_EQ(run.console.find("Warning: the depth series"), std::string::npos) << run.console;
  }
}

// The held node's depth at the model time (days) by the series of the
// valley: its depth by hand.
double held_depth_at(double model_time) { return depth_at((model_time - storm_start) * 1440.0); }

// A pump of 0.2 m3/s from node 20 of link 1, where the storm's water runs
// deep enough to give it its rate, into the held node (node 25 of link 2),
// while its series `lift` runs: from 12:25 to 13:25.
const char* pump_series = "NIVRA_TS\nlift\nABSOLUTE\n2024 6 15 12 25 0.0\n2024 6 15 12 25 0.2\n"
                          "2024 6 15 13 25 0.2\n2024 6 15 13 25 0.0\nEND_TS\n";
void add_pump_into_held_node() {
  std::istringstream lines(read_file("vcatch.cif"));
  std::string cif;
  int link = 0;
  for (std::string line; std::getline(lines, line);) {
    cif += line + "\n";
    if (line.starts_with("LINK ")) link = std::stoi(line.substr(5));
    if (link == 1 && line == "NODE 20") cif += "PUMPTO 2 25 TS lift\n";
  }
  write_file("vcatch.cif", cif);
  write_file("stage.ts", read_file("stage.ts") + pump_series);
}

// The seconds of the pump's run, 12:25 to 13:25, that lie before the model
// time (days).
double pumping_seconds_before(double model_time) {
  const double from = storm_start + 25.0 / 1440.0, to = storm_start + 85.0 / 1440.0;
  return std::clamp(model_time - from, 0.0, to - from) * 86400.0;
}

// At steps of 10 s and 5 s, the held node stands at the series' depth at
// every channel step while the pump delivers 2 m3 (1 m3) a step into it,
// 5 mm (2.5 mm) of its 20 m by 20 m; and at every step the held outlet's net
// outflow is what the pump delivered until then less the 400 m3 a metre the
// series' rise brought: the pumped water leaves in the step it is pumped,
// once.
TEST_F(HeldOutlet, APumpDeliveringIntoTheHeldNodeLeavesItOnItsSeries) {
  for (const char* step : {"10.0", "5.0"}) {
    SCOPED_TRACE(std::string("TIMESTEP ") + step);
    reset_process_state();
    write_valley(dated_stage, false);
    add_pump_into_held_node();
    set_card("vcatch.prj", "TIMESTEP", std::string("TIMESTEP ") + step);
    int channel_steps = 0;
    double worst_depth = 0.0, worst_books = 0.0;
    const storm_run run = run_storm("vcatch.prj", {}, 100000, [&](const model_state& ms) {
      const channel_state& ch = ms.channel;
      if (ch.chan_steps == channel_steps) return;
      channel_steps = ch.chan_steps;
      const double t = ms.clock.model_time;
      worst_depth = std::max(worst_depth, std::fabs(ch.chan_depth(ch.nx[2], 2) - held_depth_at(t)));
      const double net = ms.ledger.run_total(water_flux::held_outlet_out) - ms.ledger.run_total(water_flux::held_outlet_in);
      worst_books =
          std::max(worst_books, std::fabs(net - (0.2 * pumping_seconds_before(t) - 400.0 * (held_depth_at(t) - 0.2))));
    });
    ASSERT_TRUE(run.ended) << run.console;
    EXPECT_LT(worst_depth, 1e-6);
    EXPECT_LT(worst_books, 1e-4);  // what the clock's Julian days resolve
    const water_ledger& l = run.ms->ledger;
    // 0.2 m3/s for an hour, 720 m3, less the 0.3 m of the series' net rise,
    // 120 m3.
    EXPECT_NEAR(l.run_total(water_flux::held_outlet_out) - l.run_total(water_flux::held_outlet_in), 720.0 - 120.0,
                1e-6);
    EXPECT_LT(std::fabs(l.run().overall_error), 1e-9);
  }
}

// Held at BOUND_DEPTH 0.5 m instead of a series, the node keeps that depth
// at every channel step while the pump delivers into it (the pumped water
// would otherwise stay in it and raise it for good), and the pump's 720 m3
// leave the model there, on the held outlet's lines of both summaries.
TEST_F(HeldOutlet, APumpIntoANodeHeldAtBoundDepthLeavesItAtThatDepth) {
  write_valley(dated_stage, false);
  add_pump_into_held_node();
  set_card("vcatch.prj", "BOUND_TS", "BOUND_DEPTH 0.5");
  int channel_steps = 0;
  double worst = 0.0;
  const storm_run run = run_storm("vcatch.prj", {}, 100000, [&](const model_state& ms) {
    const channel_state& ch = ms.channel;
    if (ch.chan_steps == channel_steps) return;
    channel_steps = ch.chan_steps;
    worst = std::max(worst, std::fabs(ch.chan_depth(ch.nx[2], 2) - 0.5));
  });
  ASSERT_TRUE(run.ended) << run.console;
  EXPECT_GT(channel_steps, 700);
  EXPECT_LT(worst, 1e-12);
  const water_ledger& l = run.ms->ledger;
  EXPECT_NEAR(l.run_total(water_flux::held_outlet_out), 720.0, 1e-6);
  EXPECT_EQ(l.run_total(water_flux::held_outlet_in), 0.0);
  EXPECT_LT(std::fabs(l.run().overall_error), 1e-9);
  const std::string summary = read_file("vcatch.sum");
  EXPECT_NEAR(testing::value_after(summary, "Volume lost to the held channel outlet:"), 720.0, 0.005);
  const testing::event_summary_sums sums = testing::event_summary_sums_of(summary);
  EXPECT_TRUE(sums.unknown.empty()) << sums.unknown.front();
  EXPECT_NEAR(sums.value("volume to the held outlet (out):"), 720.0, 0.05);
  EXPECT_NEAR(sums.out_of, sums.mass_out, 0.05 * sums.lines);
}

// Split by hot-starts at 12:30, the series at its highest (1.0 m) and the
// pump delivering into the held node: the second part starts with the
// channels' water the first ended with, and the two parts together take in
// and give out at the held outlet, and discharge, what the one run does.
TEST_F(HeldOutlet, ARunSplitAtHighTideWhileThePumpRunsIsTheOneRun) {
  reset_process_state();
  write_valley(dated_stage, false);
  add_pump_into_held_node();
  std::filesystem::copy_file("vcatch.prj", "one.prj");
  const storm_run one = run_storm("one.prj");
  ASSERT_TRUE(one.ended) << one.console;

  std::filesystem::copy_file("vcatch.prj", "b1.prj");
  set_card("b1.prj", "TOT_TIME", "TOT_TIME 30");
  set_card("b1.prj", "SUMMARY", "SUMMARY b1.sum");
  set_card("b1.prj", "WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART b1");
  set_card("b1.prj", "WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov");
  reset_process_state();
  const storm_run b1 = run_storm("b1.prj");
  ASSERT_TRUE(b1.ended) << b1.console;

  std::filesystem::copy_file("vcatch.prj", "b2.prj");
  set_card("b2.prj", "TOT_TIME", "TOT_TIME 90");
  set_card("b2.prj", "START_TIME", "START_TIME 12 30");
  set_card("b2.prj", "RAIN_DURATION", "RAIN_DURATION 60");
  set_card("b2.prj", "SUMMARY", "SUMMARY b2.sum");
  set_card("b2.prj", "READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART b1");
  set_card("b2.prj", "READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov");
  reset_process_state();
  const storm_run b2 = run_storm("b2.prj");
  ASSERT_TRUE(b2.ended) << b2.console;

  const water_ledger &a = one.ms->ledger, &p1 = b1.ms->ledger, &p2 = b2.ms->ledger;
  EXPECT_NEAR(p2.storage(water_store::channels, ledger_moment::run_start),
              p1.storage(water_store::channels, ledger_moment::run_end), 1e-6);
  for (const water_flux f : {water_flux::held_outlet_out, water_flux::held_outlet_in, water_flux::outlet_discharge}) {
    SCOPED_TRACE(row_of(f).name);
    EXPECT_GT(a.run_total(f), 100.0);
    EXPECT_NEAR(p1.run_total(f) + p2.run_total(f), a.run_total(f), 0.01);
  }
  EXPECT_LT(std::fabs(p2.run().overall_error), 1e-9);
}

// A depth series that ends before the run's end or begins after its start
// is named with the part it leaves uncovered and the depth the outlet holds
// there; one over the whole run is not. A depth no channel can hold (below
// 0 or above 1,000 m, as BOUND_DEPTH takes) stops the set-up, naming the
// card, the series and the entry.
TEST_F(HeldOutlet, ASeriesThatCannotBeHeldOrLeavesPartOfTheRunIsNamed) {
  struct row {
    const char* series;
    const char* message;  // "" when the set-up says nothing of the series
    bool set_up;
  };
  const std::string named = "Warning: the depth series [stage] of the BOUND_TS card, held at the channel outlet "
                            "(HEAD_BOUND: the last node of link 2), runs from ";
  const row table[] = {
      {"NIVRA_TS\nstage\nRELATIVE\n0 0 0 0 0 0.2\n0 0 0 0 30 1.0\n0 0 0 1 0 0.3\nEND_TS\n",
       "2024-06-15 12:00 to 2024-06-15 13:00 and leaves a part of the run uncovered: from 2024-06-15 13:00 to the "
       "run's end at 2024-06-15 14:00 the outlet node holds its last depth, 0.300 m. Its entries count from the "
       "run's start: give it entries over the whole run.\n",
       true},
      {"NIVRA_TS\nstage\nABSOLUTE\n2024 6 15 12 10 0.2\n2024 6 15 13 40 0.4\nEND_TS\n",
       "2024-06-15 12:10 to 2024-06-15 13:40 and leaves a part of the run uncovered: from the run's start at "
       "2024-06-15 12:00 to 2024-06-15 12:10 the outlet node holds its first depth, 0.200 m, and from 2024-06-15 "
       "13:40 to the run's end at 2024-06-15 14:00 its last depth, 0.400 m. Give it entries dated over the whole "
       "run, or write it RELATIVE to count them from the run's start.\n",
       true},
      {relative_stage, "", true},
      {"NIVRA_TS\nstage\nRELATIVE\n0 0 0 0 0 0.2\n0 0 0 1 0 -0.5\n0 0 0 2 0 0.3\nEND_TS\n",
       "Error: entry 2 of the series [stage] that the BOUND_TS card names gives the held outlet the depth -0.5 m; a "
       "depth takes a number from 0 to 1,000 (m).\n",
       false},
      {"NIVRA_TS\nstage\nRELATIVE\n0 0 0 0 0 1200\n0 0 0 2 0 0.3\nEND_TS\n",
       "Error: entry 1 of the series [stage] that the BOUND_TS card names gives the held outlet the depth 1200 m; a "
       "depth takes a number from 0 to 1,000 (m).\n",
       false},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.series);
    reset_process_state();
    write_valley(r.series, false);
    auto ms = make_model_state();
    ::testing::internal::CaptureStdout();
    const bool set_up = set_up_run(*ms, "vcatch.prj", nullptr);
    const std::string console = ::testing::internal::GetCapturedStdout();
    close_all_files(*ms);
    EXPECT_EQ(set_up, r.set_up) << console;
    if (!*r.message) {
      EXPECT_EQ(console.find("the depth series"), std::string::npos) << console;
      continue;
    }
    const std::string expected = r.set_up ? named + r.message : r.message;
    EXPECT_NE(console.find(expected), std::string::npos) << console;
    // Named once.
    EXPECT_EQ(console.find("[stage]"), console.rfind("[stage]")) << console;
  }
}

}  // namespace
}  // namespace nivra
