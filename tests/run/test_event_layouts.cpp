// The events of a long-term precipitation file, laid out against one
// another on a field of 9 cells of 30 m (8,100 m2: 1 mm of rain is 8.1 m3):
// events that touch (a gauge record split at a shared time) each bring all
// their rain, the first closed as the second begins; a gap between them
// changes nothing; events that overlap or come out of order stop the run
// naming both; a storm across START_DATE is named with the rain it leaves
// out, unless the run starts where its hot-starts ended between events,
// which joins it. Each volume is the depth of the file times the field's
// area.
// Each event's summary gives the minute its rain began and the soil water
// it started from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/process.h"
#include "model/model_state.h"
#include "model/water_ledger.h"
#include "run/run_test_support.h"

namespace nivra {
namespace {

using testing::set_card;

class EventLayouts : public testing::process_test {};

std::string event(const char* title, const std::vector<std::string>& lines) {
  std::string text = std::string("EVENT ") + title + "\nNRGAG 1\nNRPDS " + std::to_string(lines.size()) +
                     "\nCOORD 500045.0 4400045.0  Field gage\n";
  for (const std::string& l : lines) text += l + "\n";
  return text + "\n";
}

// 40 mm from 10:00 to 12:00 of 10 June 2024: 324.0 m3.
const std::string first_storm =
    event("First storm", {"GAGES 2024 6 10 10 00 0.0", "GAGES 2024 6 10 11 00 20.0", "GAGES 2024 6 10 12 00 20.0"});

// The event summaries' rain (m3), in order.
std::vector<double> event_rain(const std::string& summary) {
  std::vector<double> v;
  const std::string label = "volume of rainfall to overland:";
  for (std::size_t at = summary.find(label); at != std::string::npos; at = summary.find(label, at + 1))
    v.push_back(std::strtod(summary.c_str() + at + label.size(), nullptr));
  return v;
}

TEST_F(EventLayouts, EveryEventBringsItsRainOrTheRunSaysWhy) {
  // 10 mm from 14:00 to 15:00: 81.0 m3.
  const std::string later_storm =
      event("Later storm", {"GAGES 2024 6 10 14 00 0.0", "GAGES 2024 6 10 15 00 10.0"});
  struct row {
    const char* name;
    std::string file;
    std::vector<std::string> cards;
    std::vector<double> events;  // m3 per event summary; empty: the run stops
    std::vector<const char*> fragments;
    // The hour and minute ("11 0") at which the run starts from the
    // hot-starts of a run that ended there between events (its file held
    // only the later storm); nullptr: from the field's own start.
    const char* handed_at = nullptr;
  };
  const row table[] = {
      {"the second begins at the first's last line", first_storm +
           event("Second storm", {"GAGES 2024 6 10 12 00 0.0", "GAGES 2024 6 10 13 00 20.0"}),
       {}, {324.0, 162.0}, {}},
      {"the same on 10 s steps", first_storm +
           event("Second storm", {"GAGES 2024 6 10 12 00 0.0", "GAGES 2024 6 10 13 00 20.0"}),
       {"TIMESTEP 10.0"}, {324.0, 162.0}, {}},
      {"a RATES event touching by its last interval",
       event("First storm", {"RATES 2024 6 10 10 00 10.0", "RATES 2024 6 10 11 00 10.0"}) +
           event("Second storm", {"GAGES 2024 6 10 12 00 0.0", "GAGES 2024 6 10 12 30 5.0"}),
       {}, {162.0, 40.5}, {}},
      {"half an hour between them", first_storm +
           event("Second storm", {"GAGES 2024 6 10 12 30 0.0", "GAGES 2024 6 10 13 30 20.0"}),
       {}, {324.0, 162.0}, {}},
      {"the second begins while the first rains", first_storm +
           event("Second storm", {"GAGES 2024 6 10 11 30 0.0", "GAGES 2024 6 10 12 30 20.0"}),
       {}, {},
       {"Error: event 2 (Second storm, line 9 of the precipitation file storm.gag) begins at 2024-06-10 11:30, "
        "before event 1 (First storm, line 1 of the precipitation file storm.gag) has finished raining at "
        "2024-06-10 12:00",
        "begin the later at 2024-06-10 12:00 or after"}},
      {"the second inside the first", first_storm +
           event("Second storm", {"GAGES 2024 6 10 10 30 0.0", "GAGES 2024 6 10 11 30 7.0"}),
       {}, {}, {"event 2 (Second storm", "begins at 2024-06-10 10:30, before event 1 (First storm"}},
      {"the second dated before the first", first_storm +
           event("Second storm", {"GAGES 2024 6 10 07 00 0.0", "GAGES 2024 6 10 08 00 7.0"}),
       {}, {}, {"begins at 2024-06-10 07:00, before event 1 (First storm"}},
      // A RATES event whose last lines rain nothing (20 mm, 162.0 m3) ends
      // its rain at the first of them, where the next may begin or after
      // (5 mm, 40.5 m3); one whose zero rate it rains after does not.
      {"a RATES event ending on zero rates touched at the first of them",
       event("First storm", {"RATES 2024 6 10 10 00 10.0", "RATES 2024 6 10 11 00 10.0", "RATES 2024 6 10 12 00 0.0",
                             "RATES 2024 6 10 12 30 0.0"}) +
           event("Second storm", {"RATES 2024 6 10 12 00 10.0", "RATES 2024 6 10 12 30 0.0"}),
       {}, {162.0, 40.5}, {}},
      {"the second begins inside a RATES event's last interval of no rain",
       event("First storm", {"RATES 2024 6 10 10 00 10.0", "RATES 2024 6 10 11 00 10.0", "RATES 2024 6 10 12 00 0.0"}) +
           event("Second storm", {"GAGES 2024 6 10 12 30 0.0", "GAGES 2024 6 10 13 00 5.0"}),
       {}, {162.0, 40.5}, {}},
      {"the second begins at a zero rate the first rains after",
       event("First storm", {"RATES 2024 6 10 10 00 10.0", "RATES 2024 6 10 11 00 0.0", "RATES 2024 6 10 12 00 10.0"}) +
           event("Second storm", {"RATES 2024 6 10 11 00 10.0", "RATES 2024 6 10 11 30 0.0"}),
       {}, {}, {"begins at 2024-06-10 11:00, before event 1 (First storm", "finished raining at 2024-06-10 13:00"}},
      {"the second inside a RATES event's last interval",
       event("First storm", {"RATES 2024 6 10 10 00 10.0", "RATES 2024 6 10 11 00 10.0"}) +
           event("Second storm", {"GAGES 2024 6 10 11 30 0.0", "GAGES 2024 6 10 12 30 5.0"}),
       {}, {}, {"begins at 2024-06-10 11:30, before event 1 (First storm", "finished raining at 2024-06-10 12:00"}},
      // 2 mm from 11:00 to 12:00 and 3 mm to 12:45 across a start at 12:00:
      // the run begins with the storm after it (10 mm, 81.0 m3).
      {"a storm across the start",
       event("Night storm", {"GAGES 2024 6 10 11 00 0.0", "GAGES 2024 6 10 12 00 2.0", "GAGES 2024 6 10 12 45 3.0"}) +
           event("Later storm", {"GAGES 2024 6 10 14 00 0.0", "GAGES 2024 6 10 15 00 10.0"}),
       {"START_DATE 2024 6 10", "START_TIME 12 0"}, {81.0},
       {"Warning: event 1 (Night storm, line 1 of the precipitation file storm.gag) rains from 2024-06-10 11:00 to "
        "2024-06-10 12:45, across the run's start at 2024-06-10 12:00 (the START_DATE card on line",
        "here event 2 (Later storm), and leaves out the whole of event 1, its rain from 2024-06-10 12:00 to "
        "2024-06-10 12:45 too."}},
      // A storm whose rain ends at the start is no loss: no warning.
      {"a storm ending at the start", first_storm +
           event("Later storm", {"GAGES 2024 6 10 14 00 0.0", "GAGES 2024 6 10 15 00 10.0"}),
       {"START_DATE 2024 6 10", "START_TIME 12 0"}, {81.0}, {}},
      // From hot-starts written between events (a feed that had not yet
      // brought the storm), the run joins the storm across its start and
      // takes the rest of its rain: 20 mm, 162.0 m3, from 11:00. The events
      // after the joined one follow it in time as any others do; a storm
      // whose rain ends at the start leaves nothing to join.
      {"a storm across the start, joined from hot-starts written between events", first_storm + later_storm, {},
       {162.0, 81.0}, {}, "11 0"},
      {"a second event inside the rain of the storm joined", first_storm +
           event("Second storm", {"GAGES 2024 6 10 11 30 0.0", "GAGES 2024 6 10 12 30 20.0"}),
       {}, {},
       {"Error: event 2 (Second storm, line 9 of the precipitation file storm.gag) begins at 2024-06-10 11:30, "
        "before event 1 (First storm, line 1 of the precipitation file storm.gag) has finished raining at "
        "2024-06-10 12:00"},
       "11 0"},
      {"a storm ending where hot-starts written between events ended", first_storm + later_storm, {}, {81.0}, {},
       "12 0"},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.name);
    reset_process_state();
    testing::write_long_term_field();
    if (r.handed_at) {
      const std::string at(r.handed_at);
      testing::write_file("storm.gag", later_storm);
      for (const std::string& card : {"END_TIME 2024 6 10 " + at, std::string("WRITE_OV_HOTSTART hs.ov"),
                                      std::string("WRITE_SM_HOTSTART hs.sm"), std::string("SUMMARY handing.sum")})
        set_card("field.prj", card.substr(0, card.find(' ')), card);
      ASSERT_TRUE(testing::run_storm("field.prj").ended);
      reset_process_state();
      testing::write_long_term_field();
      for (const std::string& card : {std::string("START_DATE 2024 6 10"), "START_TIME " + at,
                                      std::string("READ_OV_HOTSTART hs.ov"), std::string("READ_SM_HOTSTART hs.sm")})
        set_card("field.prj", card.substr(0, card.find(' ')), card);
    }
    testing::write_file("storm.gag", r.file);
    for (const std::string& card : r.cards) set_card("field.prj", card.substr(0, card.find(' ')), card);
    const testing::storm_run run = testing::run_storm("field.prj");
    for (const char* f : r.fragments) EXPECT_NE(run.console.find(f), std::string::npos) << run.console;
    if (r.events.empty()) {
      EXPECT_FALSE(run.ended);
      EXPECT_EQ(process.error_block.stop, 1);
      continue;
    }
    ASSERT_TRUE(run.ended) << run.console;
    if (r.fragments.empty() && !r.handed_at) EXPECT_EQ(run.console.find("across the run's start"), std::string::npos);
    const std::string summary = testing::read_file("field.sum");
    const std::vector<double> rain = event_rain(summary);
    ASSERT_EQ(rain.size(), r.events.size()) << summary;
    double total = 0.0;
    for (std::size_t k = 0; k < rain.size(); ++k) {
      EXPECT_NEAR(rain[k], r.events[k], 0.051) << "event " << k + 1;
      total += r.events[k];
    }
    EXPECT_NEAR(run.ms->ledger.run_total(water_flux::rainfall_to_overland), total, 1e-6 * total);
    // Every event's summary dates it once: its calendar line is its Julian date.
    const std::string julian = "Event began on strict Julian date:";
    for (std::size_t at = summary.find(julian); at != std::string::npos; at = summary.find(julian, at + 1)) {
      const calendar c = calendar_date(std::strtod(summary.c_str() + at + julian.size(), nullptr));
      char line[64];
      std::snprintf(line, sizeof line, "Event began on %02d/%02d/%04d at %02d:%02d", c.month, c.day, c.year, c.hour,
                    c.minute);
      EXPECT_EQ(summary.find(line, at), summary.find("Event began on ", at + julian.size())) << line;
    }
  }
}

// What an event summary's line says after its label, each such line of the
// summary in order, with the blanks that lead it cut.
std::vector<std::string> lines_after(const std::string& summary, const std::string& label) {
  std::vector<std::string> v;
  for (std::size_t at = summary.find(label); at != std::string::npos; at = summary.find(label, at + 1)) {
    const std::size_t from = summary.find_first_not_of(' ', at + label.size());
    v.push_back(summary.substr(from, summary.find('\n', from) - from));
  }
  return v;
}

// The field's run starts at 06:00, the first hour of its weather, on 30 s
// steps. A storm's rain begins in the step that ends half a minute after
// the hour its gage record starts; an event that begins on the water the
// one before left on the ground is wet from its first step, the minute it
// begins, whenever its rain comes; an event in which nothing falls has no
// such minute. Every cell starts with 0.2 of water in pores of 0.45: the
// soil of an event that begins with the run is 0.2 / 0.45 = 44.44 %
// saturated.
TEST_F(EventLayouts, EachEventSummaryGivesTheMinuteItsRainBeganAndItsStartingSoilWater) {
  const std::string storm_at_six =
      event("Morning storm", {"GAGES 2024 6 10 06 00 0.0", "GAGES 2024 6 10 07 00 20.0", "GAGES 2024 6 10 08 00 20.0"});
  struct row {
    const char* name;
    std::string file;
    std::vector<std::string> began;  // per event summary, in order
    std::vector<std::string> soil;   // per event summary; empty: not by hand
  } table[] = {
      {"a storm from the run's start", storm_at_six, {"0.50"}, {"44.44 percent"}},
      // The first storm rains from 10:00, 240 minutes after 06:00. The
      // second opens on the step after the first closes (12:00:30, 360.5
      // minutes), on the 33 m3 the first left on the ground, and rains
      // from 12:30.
      {"a storm on the water of the one before", first_storm +
           event("Second storm", {"GAGES 2024 6 10 12 00 0.0", "GAGES 2024 6 10 12 30 0.0",
                                  "GAGES 2024 6 10 13 30 20.0"}),
       {"240.50", "360.50"}, {}},
      {"a dry spell in the record before the storm", storm_at_six +
           event("Dry spell", {"GAGES 2024 6 10 10 00 0.0", "GAGES 2024 6 10 11 00 0.0"}) +
           event("Afternoon storm", {"GAGES 2024 6 10 14 00 0.0", "GAGES 2024 6 10 15 00 20.0"}),
       {"0.50", "none: no rain fell in the event", "480.50"}, {"44.44 percent"}},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.name);
    reset_process_state();
    testing::write_long_term_field();
    testing::write_file("storm.gag", r.file);
    const testing::storm_run run = testing::run_storm("field.prj");
    ASSERT_TRUE(run.ended) << run.console;
    const std::string summary = testing::read_file("field.sum");
    EXPECT_EQ(lines_after(summary, "elapsed time when rain began:"), r.began) << summary;
    const std::vector<std::string> soil = lines_after(summary, "initial basin-averaged soil water content:");
    ASSERT_EQ(soil.size(), r.began.size());
    for (std::size_t k = 0; k < r.soil.size(); ++k) EXPECT_EQ(soil[k], r.soil[k]) << "event " << k + 1;
  }
}

}  // namespace
}  // namespace nivra
