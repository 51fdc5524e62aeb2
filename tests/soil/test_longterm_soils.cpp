// The long-term examples of the three ways the soil keeps its water between
// storms (examples/longterm_accounting, longterm_richards, longterm_lumped):
// each runs its week of weather and three storms, and its run summary
// closes, to the printed precision: rain + the water stored at the start =
// discharge + evapotranspiration + the water stored at the end + what left
// below the soil.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/process.h"
#include "run/driver.h"
#include "groundwater/groundwater_state.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "model/project.h"
#include "run/run_test_support.h"
#include "run/water_books.h"
#include "soil/soil_state.h"
#include "surface/overland_state.h"
#include "support/test_support.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::copy_example;
using testing::read_file;

class LongTermSoils : public testing::process_test {};

using testing::value_after;

// The longterm_lumped hillside on the layered soils of examples/groundwater
// (under which the surface sleeps between events), in project `file`.
void use_layered_soils(const std::string& file) {
  for (const char* soil_file : {"hillside.soi", "hillside_layered.sol"})
    std::filesystem::copy_file(std::filesystem::path(NIVRA_SOURCE_DIR) / "examples" / "groundwater" / soil_file,
                               soil_file, std::filesystem::copy_options::overwrite_existing);
  testing::set_card(file, "INF_REDIST", "INF_LAYERED_SOIL");
  testing::set_card(file, "SOIL_TYPE_MAP", "SOIL_TYPE_MAP hillside.soi");
  testing::set_card(file, "SOIL_LAYER_INPUT_FILE", "SOIL_LAYER_INPUT_FILE hillside_layered.sol");
}

// The outlet written every step (30 s) to outlet.sig, six decimals.
void outlet_every_step(const std::string& file) {
  testing::set_card(file, "HYD_FREQ", "HYD_FREQ 0.5");
  testing::set_card(file, "SIG_OUTLET_HYDRO", "SIG_OUTLET_HYDRO outlet.sig");
}

// A series file of time, discharge lines.
std::vector<std::pair<double, double>> read_series(const std::string& name) {
  std::vector<std::pair<double, double>> series;
  std::istringstream in(read_file(name));
  for (double t, q; in >> t >> q;) series.emplace_back(t, q);
  return series;
}

// The series of 30 s means closes on the run's discharge (m3): each line
// rounds to 1e-6 m3/s over its 30 s, the total to 0.01 m3.
void expect_series_closes_on(const std::vector<std::pair<double, double>>& series, double total) {
  double volume = 0.0;
  int flowing_lines = 0;
  for (const auto& [t, q] : series) {
    volume += q * 30.0;
    if (q != 0.0) ++flowing_lines;
  }
  EXPECT_NEAR(volume, total, 0.005 + flowing_lines * 0.5e-6 * 30.0);
}

// The potential and actual rates (cm/h) of the line of `hour` on 10 June
// 2024 in evap_out.
std::pair<double, double> hourly_rates(const std::string& text, int hour) {
  const std::size_t at = text.find("2024/6/10  " + std::to_string(hour) + ":00");
  double theta = 0.0, pet = -1.0, aet = -1.0;
  if (at == std::string::npos || std::sscanf(text.c_str() + at + 16, "%lf %lf %lf", &theta, &pet, &aet) != 3)
    ADD_FAILURE() << "no line of " << hour << ":00 in\n" << text;
  return {pet, aet};
}

// The field of testing::write_long_term_field on its sunny day: its soil
// is moist and has no field capacity, so it gives the whole demand, and
// the line of an hour gives as its AET what was evaporated after the line
// before, at the PET that line printed. The hour from 13:00 to 14:00 is
// dry and evaporates its demand whatever follows it: the 15:00 line gives
// 14:00's PET with the storm from 14:00 as without one (the storm from
// 17:00), and with the storm from 14:20 it gives that rate over 80
// minutes, the 20 dry minutes of the storm's first step with it. Under the
// rain nothing evaporates.
TEST_F(LongTermSoils, TheDrySpanBeforeAStormEvaporatesItsDemand) {
  const struct {
    int hour, minute;
    double dry_hours;  // from 13:00 to the rain, or to 14:00
  } storms[] = {{17, 0, 1.0}, {14, 0, 1.0}, {14, 20, 4.0 / 3.0}};
  for (const auto& k : storms) {
    SCOPED_TRACE(std::to_string(k.hour) + ":" + std::to_string(k.minute));
    reset_process_state();
    testing::write_long_term_field(k.hour, k.minute);
    testing::set_card("field.prj", "END_TIME", "END_TIME 2024 6 10 17 0");
    const testing::storm_run r = testing::run_storm("field.prj");
    ASSERT_TRUE(r.ended) << r.console.substr(0, 3000);
    const std::string text = read_file("evap_out");
    const double pet = hourly_rates(text, 14).first;
    EXPECT_GT(pet, 0.05);
    EXPECT_NEAR(hourly_rates(text, 15).second, k.dry_hours * pet, 2e-6);
    if (k.hour == 14) EXPECT_EQ(hourly_rates(text, 16).second, 0.0);
  }
}

// The field under INF_REDIST without TOP_LAYER_DEPTH: the accounting's
// top zone is its whole column, so the theta series of two cells gives on
// every line a top zone of the column's water over its depth (within the
// soil's residual 0.05 and porosity 0.45; on the first line the 0.2 of
// MOISTURE) and no bottom zone, 999.99 (not the nan of 0/0).
TEST_F(LongTermSoils, TheThetaSeriesOfAColumnWithoutABottomZone) {
  testing::write_long_term_field();
  testing::write_file("theta.loc", "2\n1 1\n3 3\n");
  testing::set_card("field.prj", "IN_THETA_LOCATION", "IN_THETA_LOCATION theta.loc");
  testing::set_card("field.prj", "OUT_THETA_LOCATION", "OUT_THETA_LOCATION theta.out");
  const testing::storm_run r = testing::run_storm("field.prj");
  ASSERT_TRUE(r.ended) << r.console.substr(0, 3000);
  const std::string text = read_file("theta.out");
  EXPECT_EQ(text.find("nan"), std::string::npos);
  std::istringstream lines(text);
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 5u) << line;
    for (int k : {1, 3}) {
      EXPECT_GE(v[k], 0.05) << line;
      EXPECT_LE(v[k], 0.45) << line;
      EXPECT_EQ(v[k + 1], 999.99) << line;
    }
    rows.push_back(v);
  }
  ASSERT_GT(rows.size(), 5u) << text;
  // The first line: the column as MOISTURE filled it.
  EXPECT_EQ(rows.front()[1], 0.2);
  EXPECT_EQ(rows.front()[3], 0.2);
  EXPECT_EQ(r.ms->soil.top_layer_depth, r.ms->soil.soil_moist_depth);
}

TEST_F(LongTermSoils, EveryOptionClosesItsBalanceInTheRunSummary) {
  const struct {
    const char* example;
    const char* project;
    const char* soil_label;   // how the summary names the soil
    const char* deep_label;   // what left below the soil
    double runoff_share;      // of each storm's rain, at least
  } cases[] = {
      {"longterm_accounting", "accounting", "volume in soil over simple soil depth",
       "Total downward flux from unsaturated zone=", 0.02},
      {"longterm_richards", "richards", "volume in soils=", "Total downward flux from unsaturated zone=", 0.0},
      {"longterm_lumped", "sacramento", "volume in soils=", "Total recharge to deep g.w.=", 0.02},
      {"longterm_lumped", "conceptual", "volume in soils=", "Total recharge to deep g.w.=", 0.02},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.project);
    reset_process_state();
    copy_example(k.example);
    CaptureStdout();
    run_simulation(std::string(k.project) + ".prj", nullptr, "");
    const std::string console = GetCapturedStdout();
    ASSERT_EQ(process.error_block.stop, 0) << console;
    const std::string sum = read_file(std::string(k.project) + ".sum");
    auto v = [&](const std::string& label) { return value_after(sum, label); };
    const double rain = v("Total amount of precip=");
    const double initial = v("Initial volume on surface=") + v("Initial volume in channels=") +
                           v(std::string("Initial ") + k.soil_label) + v("Initial volume in groundwater=");
    const double final = v("Final volume on surface=") + v("Final volume in channels=") +
                         v(std::string("Final ") + k.soil_label) + v("Final volume in groundwater=");
    const double out = v("Total amount of discharge=") + v("Total amount of evaporation=") + v(k.deep_label);
    const double made = value_after(sum, "Total made consistent in the soil columns=", false);
    // Nine printed values of two decimals each.
    EXPECT_NEAR(rain + initial + made, out + final, 9 * 0.005);
    EXPECT_NEAR(v("Overall mass balance error ="), 0.0, 1e-5);
    // The accounting layer under a lumped model gives the model its
    // evapotranspiration: its own balance leaves the model's baseflow out
    // and closes as the others do.
    if (sum.find("Simple soil moisture mass balance =") != std::string::npos) {
      EXPECT_NEAR(v("Simple soil moisture mass balance ="), 0.0, 1e-5);
    }
    // The three storms reached the outlet (with the evapotranspiration of a
    // summer week drying the soil between them, the accounting's loams run
    // off a few percent of each storm), or, under the Richards columns,
    // soaked in (sandy and silt loams of 6 to 20 mm/h take nearly all of
    // storms of 5 to 20 mm/h, a little running off where the silt loam
    // ponds); and the soil held water between them.
    std::size_t at = 0;
    for (int event = 1; event <= 3; ++event) {
      at = sum.find("volume of rainfall to overland:", at);
      ASSERT_NE(at, std::string::npos) << "event " << event;
      const std::string rest = sum.substr(at);
      const double rain = value_after(rest, "volume of rainfall to overland:");
      EXPECT_GE(value_after(rest, "volume of discharge:"), k.runoff_share * rain) << "event " << event;
      EXPECT_GT(value_after(rest, "volume of infiltrated water:"), (k.runoff_share > 0.0 ? 0.0 : 0.98) * rain)
          << "event " << event;
      ++at;
    }
    EXPECT_GT(final - v("Final volume on surface=") - v("Final volume in channels="), 0.0);
  }
}

// The lumped models' baseflow enters the channel nodes as lateral inflow;
// the floodplain exchange of OVERBANK_FLOW, which takes back a spill that
// stopped, keeps it: the channels carry what they carry without the card,
// and the run's and the surface's balances close.
TEST_F(LongTermSoils, TheLumpedBaseflowReachesTheOutletWithTheFloodplainExchange) {
  for (const char* project : {"sacramento", "conceptual"}) {
    SCOPED_TRACE(project);
    double discharge[2] = {};
    for (int overbank = 0; overbank < 2; ++overbank) {
      const std::string console = testing::run_example_with_card(
          "longterm_lumped", project, "OVERBANK_FLOW", overbank ? "OVERBANK_FLOW" : "# no overbank flow");
      ASSERT_EQ(process.error_block.stop, 0) << console;
      const std::string sum = read_file(std::string(project) + ".sum");
      discharge[overbank] = value_after(sum, "volume of discharge:");
      EXPECT_NEAR(value_after(sum, "Overall mass balance error ="), 0.0, 1e-5);
      EXPECT_NEAR(value_after(sum, "Mass balance error of surface components =", false), 0.0, 1e-5);
    }
    EXPECT_GT(discharge[0], 100.0);
    EXPECT_NEAR(discharge[1], discharge[0], 0.01 * discharge[0]);
  }
}

// The event summaries of a lumped model, read line by line. The hillside's
// three storms with EVENT_MIN_Q raised above the baseflow: each event ends
// hours after its rain, and the lumped stores drain into the channels
// between events. Against values found apart from the summary: each storm's
// rain is its gage depth over the 77 cells of 900 m2 (37, 25 and 38 mm);
// each event's discharge is the outlet hydrograph (one 30 s mean a line)
// summed over the event's span. Within each event the printed lines close
// the books of the surface (rain = infiltration + lateral inflow from the
// cells), of the channels (lateral inflow + base flow = discharge + change
// of their water), of the lumped stores (infiltration = base flow +
// evapotranspiration + change of the stores) and of the whole (the two mass
// totals). The events and the periods between them add up to the run: the
// stores' water lost between events is the discharge and
// evapotranspiration the run has beyond its events. The channels carry the
// stores' runoff to the outlet before and between the storms, whichever
// soil (Green-Ampt with redistribution, or the layered soils of
// examples/groundwater, under which the surface sleeps between events):
// each storm's first half hour runs at the rate of the hour before it, and
// an event's base flow is of the order of that rate over its span, not the
// runoff of the dry hours before it held back.
TEST_F(LongTermSoils, EachLumpedEventsBooksCloseAndAddUpToTheRun) {
  const double area = 77 * 900.0;
  const double storm_mm[] = {37.0, 25.0, 38.0};
  for (const bool layered : {false, true}) {
    for (const char* project : {"sacramento", "conceptual"}) {
      SCOPED_TRACE(project);
      SCOPED_TRACE(layered ? "layered soils" : "Green-Ampt with redistribution");
      const bool sac = std::string(project) == "sacramento";
      reset_process_state();
      copy_example("longterm_lumped");
      const std::string file = std::string(project) + ".prj";
      testing::set_card(file, "EVENT_MIN_Q", "EVENT_MIN_Q 0.01");
      outlet_every_step(file);
      if (layered) use_layered_soils(file);
      CaptureStdout();
      run_simulation(file, nullptr, "");
      const std::string console = GetCapturedStdout();
      ASSERT_EQ(process.error_block.stop, 0) << console;
      const std::string sum = read_file(std::string(project) + ".sum");
      const std::string run = sum.substr(sum.find("SIMULATION TOTALS"));
      auto r = [&](const char* label) { return value_after(run, label); };

      // The outlet hydrograph: decimal year (2024 has 366 days), discharge.
      const auto hydrograph = read_series("outlet.sig");
      auto outlet_between = [&](double jd0, double jd1) {
        const double half_step = 15.0 / (366 * 86400.0);
        const double y0 = 2024 + (jd0 - 2460310.5) / 366 + half_step, y1 = 2024 + (jd1 - 2460310.5) / 366 + half_step;
        double v = 0.0;
        for (const auto& [t, q] : hydrograph)
          if (t > y0 && t <= y1) v += q * 30.0;
        return v;
      };

      const char* base_label = sac ? "volume of base flow from Sacramento:" : "volume of base flow from conceptual gw:";
      double sums[6] = {};  // rain, infiltration, discharge, lateral, base flow, evapotranspiration
      double stored_before = r("Initial volume on surface=") + r("Initial volume in channels=") +
                             r("Initial volume in soils=") + r("Initial volume in groundwater=");
      double lost_between = 0.0;  // the water the stores lost between events and before the first
      std::size_t at = 0;
      for (int event = 1; event <= 3; ++event) {
        SCOPED_TRACE(event);
        at = sum.find("SIMULATION SUMMARY- EVENT " + std::to_string(event), at);
        ASSERT_NE(at, std::string::npos);
        const std::string e = sum.substr(at, sum.find("THE FOLLOWING INPUTS", at) - at);
        auto v = [&](const char* label) { return value_after(e, label); };
        const double rain = v("volume of rainfall to overland:"), infiltration = v("volume of infiltrated water:");
        const double discharge = v("volume of discharge:"), lateral = v("net volume of lateral inflow:");
        const double base = v(base_label), et = sac ? v("volume of et removed water:") : 0.0;
        const double direct = v("volume of direct evaporation:");
        const double s0 = v("volume of subsurface at event start:"), s1 = v("volume of subsurface at event end:");
        const double o0 = v("initial volume of overland flow:"), o1 = v("volume remaining on surface:");
        const double c0 = v("initial volume in channels:"), c1 = v("final volume in channels (cu. m):");
        EXPECT_NEAR(rain, storm_mm[event - 1] / 1000.0 * area, 0.05);
        const double began = v("Event began on strict Julian date:"), ended = v("Event ended on strict Julian date:");
        EXPECT_NEAR(discharge, outlet_between(began, ended), 0.002 * discharge + 0.1);
        // Each line is rounded to 0.1 m3: a book of n lines closes within n x 0.05.
        EXPECT_NEAR(lateral, rain - infiltration - direct - (o1 - o0), 0.25);
        EXPECT_NEAR(discharge, c0 + lateral + base - c1, 0.25);
        EXPECT_NEAR(s1, s0 + infiltration - base - et, 0.25);
        const double in = v("Mass input + original mass:"), out = v("Mass output + final mass:");
        EXPECT_NEAR(in, rain + o0 + c0 + s0, 0.25);
        EXPECT_NEAR(out, discharge + et + direct + o1 + c1 + s1, 0.35);
        EXPECT_NEAR(in, out, 1e-6 * in);
        EXPECT_GT(base, 0.0);
        // The outlet before the storm and in its first half hour.
        const double hour_before = outlet_between(began - 1.0 / 24.0, began) / 3600.0;
        const double first_half_hour = outlet_between(began, began + 1.0 / 48.0) / 1800.0;
        EXPECT_GT(hour_before, 0.0005);
        EXPECT_NEAR(first_half_hour, hour_before, 0.03 * hour_before);
        EXPECT_LT(base, 3.0 * hour_before * (ended - began) * 86400.0);
        lost_between += stored_before - (o0 + c0 + s0);
        stored_before = o1 + c1 + s1;
        const double lines[6] = {rain, infiltration, discharge, lateral, base, et + direct};
        for (int k = 0; k < 6; ++k) sums[k] += lines[k];
        ++at;
      }
      const double stored_at_end = r("Final volume on surface=") + r("Final volume in channels=") +
                                   r("Final volume in soils=") + r("Final volume in groundwater=");
      lost_between += stored_before - stored_at_end;

      // No rain falls between the storms; what the run did between them is
      // its totals less the events' and closes too.
      EXPECT_NEAR(r("Total amount of precip="), sums[0], 0.2);
      EXPECT_NEAR(r("Total amount of precip="), 100.0 / 1000.0 * area, 1e-6);
      const double between[6] = {0.0,
                                 r("Total amount of infiltration=") - sums[1],
                                 r("Total amount of discharge=") - sums[2],
                                 r("Total lateral inflow into channels=") - sums[3],
                                 r("Total base flow from the lumped model=") - sums[4],
                                 r("Total amount of evaporation=") - sums[5]};
      for (int k = 1; k < 6; ++k) EXPECT_GT(between[k], -0.2) << k;
      // The stores drained into the channels between the storms, which
      // carried it to the outlet.
      EXPECT_GT(between[4], 100.0);
      EXPECT_NEAR(between[2], outlet_between(0.0, 1e9) - sums[2], 0.002 * between[2] + 0.5);
      EXPECT_NEAR(lost_between, between[2] + between[5], 1.0);
    }
  }
}

// The lumped models run hourly from the run's start, and the channels carry
// their runoff to the outlet from then on, not only once the first storm
// begins: the outlet before the first storm and in its first hour runs at
// the rate the model gives (no burst of the hours before it), whenever that
// storm comes. The hillside's first storm begins 38 h after the run's start
// (11 June 14:00), or 62 h after it when moved a day later. The conceptual
// model's two linear stores give by hand, with no water entering them
// before the rain, q_k = 5 mm x 0.02 x 0.98^(k-1) + 75 mm x 0.0005 x
// 0.9995^(k-1) in hour k, over the 77 cells of 900 m2, which the channels
// take over the hour after it; the water that left at the outlet before
// the storm and the water in the channels at its start are the runoff of
// those hours. The Sacramento model's runoff, which its evapotranspiration
// shapes, is booked as the run's base flow beyond its events'.
TEST_F(LongTermSoils, LumpedRunoffReachesTheOutletFromTheRunsStartAtTheModelsRate) {
  const double area = 77 * 900.0;
  auto conceptual_mm = [](int k) {
    return 5.0 * 0.02 * std::pow(0.98, k - 1) + 75.0 * 0.0005 * std::pow(0.9995, k - 1);
  };
  for (const char* project : {"conceptual", "sacramento"}) {
    SCOPED_TRACE(project);
    const bool sac = std::string(project) == "sacramento";
    std::vector<double> before_storm[2];  // the outlet's 30 s means of the steps before hour 38
    for (const int first_storm_h : {38, 62}) {
      SCOPED_TRACE(first_storm_h);
      reset_process_state();
      copy_example("longterm_lumped");
      const std::string file = std::string(project) + ".prj";
      outlet_every_step(file);
      if (first_storm_h == 62) {
        std::string storms = read_file("storms.gag");
        for (const char* hour : {" 14 00", " 15 00", " 16 00", " 17 00"}) {
          const std::string from = std::string("GAGES 2024 6 11") + hour;
          const std::size_t at = storms.find(from);
          ASSERT_NE(at, std::string::npos) << from;
          storms.replace(at, from.size(), std::string("GAGES 2024 6 12") + hour);
        }
        testing::write_file("storms.gag", storms);
      }
      CaptureStdout();
      run_simulation(file, nullptr, "");
      const std::string console = GetCapturedStdout();
      ASSERT_EQ(process.error_block.stop, 0) << console;
      const std::string sum = read_file(std::string(project) + ".sum");
      const std::string event1 = sum.substr(sum.find("SIMULATION SUMMARY- EVENT 1"));
      EXPECT_NEAR(value_after(event1, "Event began on strict Julian date:"),
                  2460471.5 + first_storm_h / 24.0, 1e-6);

      // One line a 30 s step from the run's start (line 0 at the start).
      std::vector<double> q;
      for (const auto& [t, v] : read_series("outlet.sig")) q.push_back(v);
      const int storm_line = first_storm_h * 120;
      ASSERT_GT(static_cast<int>(q.size()), storm_line + 120);
      auto mean = [&](int from_line, int lines) {
        double s = 0.0;
        for (int i = from_line + 1; i <= from_line + lines; ++i) s += q[static_cast<std::size_t>(i)];
        return s / lines;
      };
      const double hour_before = mean(storm_line - 120, 120), first_half_hour = mean(storm_line, 60);
      double peak_first_hour = 0.0;
      for (int i = storm_line + 1; i <= storm_line + 120; ++i)
        peak_first_hour = std::max(peak_first_hour, q[static_cast<std::size_t>(i)]);
      if (sac) {
        // The Sacramento runoff has no closed form: it recedes slowly, so the
        // storm's first half hour runs on at the rate of the hour before.
        EXPECT_GT(hour_before, 0.0005);
        EXPECT_NEAR(first_half_hour, hour_before, 0.02 * hour_before);
      } else {
        const double hand_before = conceptual_mm(first_storm_h) * area / 1000.0 / 3600.0;
        const double hand_after = conceptual_mm(first_storm_h + 1) * area / 1000.0 / 3600.0;
        EXPECT_NEAR(hour_before, hand_before, 0.02 * hand_before);
        EXPECT_NEAR(first_half_hour, hand_after, 0.02 * hand_after);
      }
      // The storm's runoff has not reached the outlet in its first hour, and
      // nothing held back bursts out.
      EXPECT_LT(peak_first_hour, 1.02 * hour_before);

      // The books of the hours before the storm: what the model gave the
      // channels left at the outlet or waits in them at the storm's start.
      double out_before = 0.0;
      for (int i = 1; i <= storm_line; ++i) out_before += q[static_cast<std::size_t>(i)] * 30.0;
      const double in_channels = value_after(event1, "initial volume in channels:") -
                                 value_after(sum, "Initial volume in channels=");
      double given_before = 0.0;
      if (sac) {
        // The run ends with its last event: its base flow beyond its
        // events' is what the channels took before the first.
        given_before = value_after(sum, "Total base flow from the lumped model=");
        std::size_t at = 0;
        for (int event = 1; event <= 3; ++event) {
          at = sum.find("SIMULATION SUMMARY- EVENT " + std::to_string(event), at);
          ASSERT_NE(at, std::string::npos);
          given_before -= value_after(sum.substr(at), "volume of base flow from Sacramento:");
          ++at;
        }
        EXPECT_GT(given_before, 100.0);
        EXPECT_NEAR(out_before + in_channels, given_before, 0.3);
      } else {
        for (int k = 1; k <= first_storm_h; ++k) given_before += conceptual_mm(k) * area / 1000.0;
        EXPECT_NEAR(out_before + in_channels, given_before, 0.002 * given_before);
      }
      EXPECT_NEAR(value_after(sum, "Overall mass balance error ="), 0.0, 1e-5);
      before_storm[first_storm_h == 62 ? 1 : 0].assign(q.begin(), q.begin() + 38 * 120);
    }
    // The storm's date does not reach back: the steps before 11 June 14:00
    // run alike either way (the step that ends then opens the storm's event
    // in the one run, whose evapotranspiration the Sacramento model takes).
    EXPECT_EQ(before_storm[1], before_storm[0]);
  }
}

// Frozen soil under Richards columns: a summer week keeps every node
// thawed (its factor stays 1), so the run with GTFSM is the run without it,
// to the bit, and its balance closes.
TEST_F(LongTermSoils, FrozenSoilOverRichardsColumnsInASummerWeekChangesNothing) {
  std::string sums[2];
  for (int frozen = 0; frozen < 2; ++frozen) {
    const std::string console =
        testing::run_example_with_card("longterm_richards", "richards", "GTFSM", frozen ? "GTFSM" : "# thawed");
    ASSERT_EQ(process.error_block.stop, 0) << console;
    sums[frozen] = read_file("richards.sum");
    EXPECT_NEAR(value_after(sums[frozen], "Overall mass balance error ="), 0.0, 1e-5);
  }
  for (const char* label : {"Total amount of discharge=", "Total amount of evaporation=", "Final volume in soils="})
    EXPECT_EQ(value_after(sums[1], label), value_after(sums[0], label)) << label;
}

// Frozen ground under Richards columns in the snow example
// (examples/snow/snow_richards.prj), frozen two ways: frozen soil (GTFSM)
// cuts the columns' conductivity in the cold weeks, and the frozen-ground
// index, which those weeks raise to about 100 degree-days, keeps the water
// out of every column under the default threshold (CFGI_INDEX 83; the
// example's 150 lets it in). Either way the melt of the thaw runs off,
// where the thawed columns take most of it in; the rain of the late storms,
// on thawed ground, soaks in either way. Every run's books and every
// event's Richards balance line close.
TEST_F(LongTermSoils, FrozenRichardsColumnsShedTheMeltOfTheThaw) {
  const struct {
    const char* name;
    const char* gtfsm;
    const char* cfgi_index;
  } runs[] = {{"thawed", "# thawed", "CFGI_INDEX 150.0"},
              {"frozen soil", "GTFSM", "CFGI_INDEX 150.0"},
              {"frozen past the index", "# thawed", "CFGI_INDEX 83.0"}};
  double infiltration[3] = {}, discharge[3] = {};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(runs[k].name);
    reset_process_state();
    copy_example("snow");
    testing::set_card("snow_richards.prj", "GTFSM", runs[k].gtfsm);
    testing::set_card("snow_richards.prj", "CFGI_INDEX", runs[k].cfgi_index);
    CaptureStdout();
    run_simulation("snow_richards.prj", nullptr, "");
    const std::string console = GetCapturedStdout();
    ASSERT_EQ(process.error_block.stop, 0) << console;
    const std::string sum = read_file("snow_richards.sum");
    EXPECT_NEAR(value_after(sum, "Overall mass balance error ="), 0.0, 1e-5);
    EXPECT_EQ(testing::expect_small_errors(sum, {"Richard equation mass balance error"}, 0.1), 4);
    infiltration[k] = value_after(sum, "Total amount of infiltration=");
    discharge[k] = value_after(sum, "Total amount of discharge=");
    // The slope's 30 cells take 38 mm of snow and 26 mm of rain.
    EXPECT_NEAR(value_after(sum, "Total amount of precip="), 30 * 900.0 * 0.064, 1e-6);
  }
  EXPECT_GT(infiltration[0], 0.6 * 30 * 900.0 * 0.064);
  for (int k = 1; k < 3; ++k) {
    SCOPED_TRACE(runs[k].name);
    // The rain in, no more than a tenth of the melt with it.
    EXPECT_GT(infiltration[k], 0.95 * 30 * 900.0 * 0.026);
    EXPECT_LT(infiltration[k], 30 * 900.0 * (0.026 + 0.1 * 0.038));
    EXPECT_GT(discharge[k], discharge[0] + 0.8 * (infiltration[0] - infiltration[k]));
  }
}

// examples/longterm_richards under Penman-Monteith, its grass of 0.12 m
// (albedo 0.23, all the short-wave through, canopy resistance 70 s/m) from
// the mapping table's EVAPOTRANSPIRATION table or from the maps of the
// cards: the roots reach the vegetation height, or SOIL_MOIST_DEPTH where
// that is less (without a vegetation height, which Richards columns do not
// need, SOIL_MOIST_DEPTH), and the columns give their evapotranspiration
// from that depth: over the week the soil evaporates well over a thousand
// cubic metres.
TEST_F(LongTermSoils, PenmanMonteithOverRichardsColumnsDrawsFromTheRootsOfTheVegetationHeight) {
  enum class source { table, maps, none };
  const struct {
    source from;
    const char* moist_depth;
    double roots;  // m
  } cases[] = {{source::table, "0.40", 0.12},
               {source::table, "0.08", 0.08},
               {source::maps, "0.40", 0.12},
               {source::none, "0.40", 0.40}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.from == source::maps ? "maps" : k.from == source::table ? "table" : "no height") +
                 ", SOIL_MOIST_DEPTH " + k.moist_depth);
    reset_process_state();
    copy_example("longterm_richards");
    testing::set_card("richards.prj", "ET_CALC_DEARDORFF", "ET_CALC_PENMAN");
    testing::set_card("richards.prj", "SOIL_MOIST_DEPTH", std::string("SOIL_MOIST_DEPTH ") + k.moist_depth);
    if (k.from == source::maps) {
      // Maps of one value over the mask's cells.
      const std::string mask = read_file("hillside.msk");
      const std::size_t body = [&] {
        std::size_t at = 0;
        for (int line = 0; line < 6; ++line) at = mask.find('\n', at) + 1;
        return at;
      }();
      for (const auto& [card, value] : {std::pair{"VHEIGHT", "0.12"}, std::pair{"TCOEFF", "1.0"},
                                        std::pair{"CANOPY", "70.0"}, std::pair{"WILTING_POINT", "0.05"}}) {
        std::string map = mask.substr(0, body);
        for (const char ch : mask.substr(body)) map += ch == '1' ? std::string(value) : std::string(1, ch);
        const std::string file = std::string(card) + ".map";
        testing::write_file(file, map);
        testing::set_card("richards.prj", card, std::string(card) + " " + file);
      }
    } else if (k.from == source::table) {
      testing::write_file("et.cmt",
                          "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP hillside.msk \"Land use\"\n"
                          "EVAPOTRANSPIRATION \"Land use\"\nNUM_IDS 1\n"
                          "ID    DESCRIPTION                                                                     "
                          "ALBEDO HEIGHT KT RS\n"
                          "1     Grass                                                                           "
                          "0.23 0.12 1.0 70\n");
      testing::set_card("richards.prj", "ALBEDO", "MAPPING_TABLE et.cmt");
    }
    const testing::storm_run r = testing::run_storm("richards.prj");
    ASSERT_TRUE(r.ended) << r.console;
    const model_state& ms = *r.ms;
    for (int c = 1; c <= ms.grid.ncells; ++c) ASSERT_DOUBLE_EQ(ms.soil.root_depth[c], k.roots) << "cell " << c;
    // m3 over 77 cells of 900 m2; the whole summary's evaporation is the
    // soil's (nothing ponds between the storms).
    const double soil = ms.ledger.run_total(water_flux::soil_evaporation);
    EXPECT_GT(soil, 1000.0);
    EXPECT_NEAR(value_after(read_file("richards.sum"), "Total amount of evaporation="), soil, 0.01);
  }
}

// A water table held where its map puts it under the Richards hillside
// (examples/static_table): every column ends at the table all week (the
// table does not move), what drains into it leaves the model, and the run
// summary closes.
TEST_F(LongTermSoils, RichardsColumnsOverAStaticTableEndAtItAndCloseTheirBalance) {
  copy_example("static_table");
  const testing::storm_run r = testing::run_storm("static_table.prj");
  ASSERT_TRUE(r.ended) << r.console;
  const model_state& ms = *r.ms;
  const soil_state& s = ms.soil;
  for (int c = 1; c <= ms.grid.ncells; ++c) {
    double above = 0.0;
    for (int j = 1; j <= s.numcells[c] - 1; ++j) above += s.DZ(c, j);
    EXPECT_NEAR(above, (ms.grid.elevation[c] - ms.groundwater.elevgw[c]) * 100.0, 1e-6) << "cell " << c;
  }
  const std::string sum = read_file("static_table.sum");
  auto v = [&](const std::string& label) { return value_after(sum, label); };
  const double in = v("Total amount of precip=") + v("Initial volume in soils=") +
                    value_after(sum, "Total made consistent in the soil columns=", false);
  const double out = v("Total amount of discharge=") + v("Total amount of evaporation=") +
                     v("Total downward flux from unsaturated zone=") + v("Final volume on surface=") +
                     v("Final volume in soils=");
  EXPECT_NEAR(in, out, 7 * 0.005);
  EXPECT_NEAR(v("Overall mass balance error ="), 0.0, 1e-5);
  // The table took water from the storms' infiltration.
  EXPECT_GT(v("Total downward flux from unsaturated zone="), 100.0);
}

// The Richards columns keep their water: over the static table of
// examples/static_table and over the moving table of the groundwater
// example (richards.prj), at the run's TIMESTEP and at half of it, the
// water made holding heads and contents consistent stays under 0.5 % of
// the infiltration, every event's Richards balance line (the columns'
// water against every term they exchange, the saturated zone's included)
// closes to 0.1 %, and the soil water at the events' ends agrees between
// the two steps to 1 %. (The groundwater run ends while the last storm
// lifts the lowest tables to the ground, which hands whole columns to the
// aquifer: its last event is left out of the comparison.)
TEST_F(LongTermSoils, RichardsColumnsKeepTheirWaterAsTheStepHalves) {
  const struct {
    const char* example;
    const char* project;
    int compared;  // events whose end the two steps compare
  } cases[] = {{"static_table", "static_table", 3}, {"groundwater", "richards", 2}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.project);
    std::vector<double> soil[2];
    for (int half = 0; half < 2; ++half) {
      SCOPED_TRACE(half ? "half the step" : "the step");
      reset_process_state();
      copy_example(k.example);
      const std::string project = std::string(k.project) + ".prj";
      testing::set_card(project, "TIMESTEP", half ? "TIMESTEP 15.0" : "TIMESTEP 30.0");
      CaptureStdout();
      run_simulation(project, nullptr, "");
      const std::string console = GetCapturedStdout();
      ASSERT_EQ(process.error_block.stop, 0) << console;
      const std::string sum = read_file(std::string(k.project) + ".sum");
      const double made = value_after(sum, "Total made consistent in the soil columns=");
      const double infiltration = value_after(sum, "Total amount of infiltration=");
      EXPECT_GT(infiltration, 1000.0);
      EXPECT_LT(std::fabs(made), 0.005 * infiltration);
      EXPECT_EQ(testing::expect_small_errors(sum, {"Richard equation mass balance error"}, 0.1), 3);
      const std::string label = "Final volume in soils (cu. m.):";
      for (std::size_t at = sum.find(label); at != std::string::npos; at = sum.find(label, at + 1))
        soil[half].push_back(value_after(sum.substr(at), label));
    }
    ASSERT_EQ(soil[0].size(), 3u);
    ASSERT_EQ(soil[1].size(), 3u);
    for (int e = 0; e < k.compared; ++e) EXPECT_NEAR(soil[1][e], soil[0][e], 0.01 * soil[0][e]) << "event " << e + 1;
  }
}

// The columns of examples/groundwater's richards.prj over an aquifer that
// conducts ten times as well (36 cm/h), to the morning after the first
// storm: the tables fall under the upper hillside and rise at its foot by
// decimetres, the columns laid out again after every aquifer sub-step, and
// the water drains through the node over each table into it. The water
// holding heads and contents consistent makes or destroys stays under
// 0.05 % of the infiltration (the passes go on until it is a thousandth of
// what they move).
TEST_F(LongTermSoils, ColumnsOverAMovingTableMakeLittleWaterConsistent) {
  copy_example("groundwater");
  testing::set_card("richards.prj", "GW_UNIF_HYCOND", "GW_UNIF_HYCOND 36.0");
  testing::set_card("richards.prj", "END_TIME", "END_TIME 2024 6 12 12 0");
  std::vector<double> table;
  const testing::storm_run r = testing::run_storm("richards.prj", [&table](model_state& ms) {
    table.assign(ms.groundwater.elevgw.data() + 1, ms.groundwater.elevgw.data() + 1 + ms.grid.ncells);
  });
  ASSERT_TRUE(r.ended) << r.console;
  const model_state& ms = *r.ms;
  double fell = 0.0, rose = 0.0;
  for (int c = 1; c <= ms.grid.ncells; ++c) {
    fell = std::max(fell, table[static_cast<std::size_t>(c - 1)] - ms.groundwater.elevgw[c]);
    rose = std::max(rose, ms.groundwater.elevgw[c] - table[static_cast<std::size_t>(c - 1)]);
  }
  EXPECT_GT(fell, 0.1);
  EXPECT_GT(rose, 0.1);
  const double infiltration = ms.ledger.run_total(water_flux::infiltration);
  const double made = ms.ledger.run_total(water_flux::soil_column_adjustment);
  EXPECT_GT(infiltration, 1000.0);
  EXPECT_LT(std::fabs(made), 5e-4 * infiltration) << made << " m3 of " << infiltration;
}

// Layered soils over a water table held where its map puts it, in a
// long-term run (the layered groundwater example without the aquifer): 5 cm
// of water stand on every cell at the run's start; what of it the day and a
// half of weather before the first storm leaves is still there when the
// storm starts (the soil-moisture accounting keeps the surface between
// storms), and the run summary, with the streams fed from the table,
// closes.
TEST_F(LongTermSoils, ALayeredRunOverAStaticTableKeepsItsPondedWaterAtAStormsStart) {
  copy_example("groundwater");
  for (const char* card : {"GW_SIMULATION", "GW_BOUNDFILE", "GW_UNIF_HYCOND", "GW_UNIF_POROSITY", "GW_TIMESTEP",
                           "GW_LSOR_CON", "USE_WELLS", "AQUIFER_BOTTOM"})
    testing::set_card("layered.prj", card, "");
  testing::set_card("layered.prj", "STREAM_LOSS", "STREAM_LOSS");
  const testing::storm_run r = testing::run_storm("layered.prj", [](model_state& ms) {
    for (int c = 1; c <= ms.grid.ncells; ++c) ms.overland.ov_depth[c] = 0.05;
    book_storages(ms, ledger_moment::run_start);
  });
  ASSERT_TRUE(r.ended) << r.console;
  const std::string sum = read_file("layered.sum");
  EXPECT_NEAR(value_after(sum, "Initial volume on surface="), 77 * 900.0 * 0.05, 0.005);
  EXPECT_GT(value_after(sum, "initial volume of overland flow:"), 0.5 * 77 * 900.0 * 0.05);
  EXPECT_NEAR(value_after(sum, "Overall mass balance error ="), 0.0, 1e-5);
  EXPECT_GT(value_after(sum, "Total flux from gw to river="), 100.0);
}

// The blocks of a link/node file: every entry of each "TS" block, in order
// (the presence markers dropped).
std::vector<std::vector<double>> linknode_blocks(const std::string& text) {
  std::vector<std::vector<double>> blocks;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("TS ", 0) == 0) {
      blocks.emplace_back();
      continue;
    }
    if (blocks.empty() || line.empty()) continue;
    std::istringstream entries(line);
    int count = 0, marker = 0;
    entries >> count;
    for (double v; entries >> marker >> v;) blocks.back().push_back(v);
  }
  return blocks;
}

// The hillside of examples/longterm_lumped without its lumped model, so that
// its channels alone carry the runoff to the outlet. On layered soils the
// surface and the channels sleep from the end of an event (outlet below
// EVENT_MIN_Q) to the next storm, and the channels keep the water they hold:
// no water leaves the outlet meanwhile, so the outlet series are 0 there,
// the channel depths stay those of the event's end, and the series
// integrated over the run give the run's discharge (each half-minute line is
// the mean discharge of its step). Without channels the overland outlet
// sleeps likewise; on Green-Ampt with redistribution nothing sleeps, and
// the series close on the books all the same.
TEST_F(LongTermSoils, TheOutletSeriesShowNoDischargeWhileTheChannelsSleepBetweenEvents) {
  const struct {
    const char* name;
    bool layered;
    bool channels;
  } cases[] = {{"layered soils, channels", true, true},
               {"layered soils, no channels", true, false},
               {"Green-Ampt with redistribution, channels", false, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    reset_process_state();
    copy_example("longterm_lumped");
    const std::string file = "sacramento.prj";
    testing::set_card(file, "SACRAMENTO", "");
    testing::set_card(file, "EVENT_MIN_Q", "EVENT_MIN_Q 0.01");
    outlet_every_step(file);
    if (k.layered) use_layered_soils(file);
    if (k.channels) {
      // The outlet node of the single link, in the location series too.
      testing::write_file("outlet.loc", "1\n1 10\n");
      testing::set_card(file, "IN_HYD_LOCATION", "IN_HYD_LOCATION outlet.loc");
      testing::set_card(file, "OUT_HYD_LOCATION", "OUT_HYD_LOCATION outlet.ohl");
      testing::set_card(file, "CHAN_DISCHARGE", "CHAN_DISCHARGE outlet.cdq");
      testing::set_card(file, "CHAN_VELOCITY", "CHAN_VELOCITY outlet.cvl");
      testing::set_card(file, "CHAN_DEPTH", "CHAN_DEPTH outlet.cdp");
    } else {
      for (const char* card : {"CHAN_EXPLIC", "CHANNEL_INPUT", "STREAM_CELL"}) testing::set_card(file, card, "");
    }
    CaptureStdout();
    run_simulation(file, nullptr, "");
    const std::string console = GetCapturedStdout();
    ASSERT_EQ(process.error_block.stop, 0) << console;
    const std::string sum = read_file("sacramento.sum");
    const double total = value_after(sum.substr(sum.find("SIMULATION TOTALS")), "Total amount of discharge=");

    // The series: decimal year (2024 has 366 days), discharge (m3/s).
    const auto sig = read_series("outlet.sig"), otl = read_series("sacramento.otl");
    ASSERT_EQ(sig.size(), otl.size());
    ASSERT_GT(sig.size(), 10000u);
    expect_series_closes_on(sig, total);
    EXPECT_GT(total, 50.0);
    if (!k.layered) continue;

    std::vector<std::vector<double>> flows, velocities, depths;
    std::vector<double> at_outlet;
    if (k.channels) {
      flows = linknode_blocks(read_file("outlet.cdq"));
      velocities = linknode_blocks(read_file("outlet.cvl"));
      depths = linknode_blocks(read_file("outlet.cdp"));
      ASSERT_EQ(flows.size(), sig.size());
      ASSERT_EQ(velocities.size(), sig.size());
      ASSERT_EQ(depths.size(), sig.size());
      std::istringstream in(read_file("outlet.ohl"));
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream values(line);
        double t = 0.0, q = 0.0;
        if (line.find('.') != std::string::npos && values >> t >> q) at_outlet.push_back(q);
      }
      ASSERT_EQ(at_outlet.size(), sig.size());
    }
    const double half_step = 15.0 / (366 * 86400.0);
    auto year_of = [&](double jd) { return 2024 + (jd - 2460310.5) / 366; };
    std::vector<std::pair<double, double>> events;  // began, ended (decimal years)
    for (std::size_t at = sum.find("Event began on strict Julian date:"); at != std::string::npos;
         at = sum.find("Event began on strict Julian date:", at + 1)) {
      const std::string e = sum.substr(at);
      events.emplace_back(year_of(value_after(e, "Event began on strict Julian date:")),
                          year_of(value_after(e, "Event ended on strict Julian date:")));
    }
    ASSERT_EQ(events.size(), 3u);
    int asleep_lines = 0;
    for (std::size_t e = 0; e + 1 < events.size(); ++e) {
      SCOPED_TRACE(e + 1);
      const double from = events[e].second + half_step, to = events[e + 1].first - half_step;
      std::size_t last_routed = 0;
      for (std::size_t i = 0; i < sig.size(); ++i) {
        if (sig[i].first <= from) last_routed = i;
        if (sig[i].first <= from || sig[i].first >= to) continue;
        ++asleep_lines;
        ASSERT_EQ(sig[i].second, 0.0) << "line " << i + 1;
        ASSERT_EQ(otl[i].second, 0.0) << "line " << i + 1;
        if (!k.channels) continue;
        ASSERT_EQ(at_outlet[i], 0.0) << "line " << i + 1;
        for (double q : flows[i]) ASSERT_EQ(q, 0.0) << "block " << i;
        for (double v : velocities[i]) ASSERT_EQ(v, 0.0) << "block " << i;
        // The channels hold the water they had when the event ended.
        ASSERT_EQ(depths[i], depths[last_routed]) << "block " << i;
      }
      if (k.channels) {
        EXPECT_GT(*std::max_element(depths[last_routed].begin(), depths[last_routed].end()), 0.0);
      }
    }
    // The storms are days apart: most of the run sleeps.
    EXPECT_GT(asleep_lines, 10000);
  }
}

// The same hillside (channels alone, layered soils) run in two parts: the
// first ends between the second and third storms (16 June 12:00, the
// channels asleep since the second storm's end) writing its hot-starts, the
// second starts there from them. The second part's outlet series is 0 until
// its channels wake with the third storm, and each part's series integrates
// to its own run summary's discharge; together they give the whole run's.
TEST_F(LongTermSoils, ARunResumedBetweenEventsShowsNoDischargeUntilItsChannelsWake) {
  double whole = 0.0;
  for (const char* part : {"whole", "first", "second"}) {
    SCOPED_TRACE(part);
    reset_process_state();
    copy_example("longterm_lumped");
    const std::string file = "sacramento.prj";
    testing::set_card(file, "SACRAMENTO", "");
    use_layered_soils(file);
    testing::set_card(file, "EVENT_MIN_Q", "EVENT_MIN_Q 0.01");
    outlet_every_step(file);
    const std::string name = part;
    if (name == "first") {
      testing::set_card(file, "END_TIME", "END_TIME 2024 6 16 12 0");
      testing::set_card(file, "WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART split.ovh");
      testing::set_card(file, "WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART split");
      testing::set_card(file, "WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART split.smh");
    } else if (name == "second") {
      testing::set_card(file, "START_DATE", "START_DATE 2024 6 16");
      testing::set_card(file, "START_TIME", "START_TIME 12 0");
      testing::set_card(file, "READ_OV_HOTSTART", "READ_OV_HOTSTART split.ovh");
      testing::set_card(file, "READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART split");
      testing::set_card(file, "READ_SM_HOTSTART", "READ_SM_HOTSTART split.smh");
    }
    CaptureStdout();
    run_simulation(file, nullptr, "");
    const std::string console = GetCapturedStdout();
    ASSERT_EQ(process.error_block.stop, 0) << console;
    const std::string sum = read_file("sacramento.sum");
    const double total = value_after(sum.substr(sum.find("SIMULATION TOTALS")), "Total amount of discharge=");
    const auto sig = read_series("outlet.sig");
    ASSERT_FALSE(sig.empty());
    expect_series_closes_on(sig, total);
    if (name == "whole") {
      whole = total;
      continue;
    }
    whole -= total;
    if (name == "first") continue;
    // The third storm begins at 21:00, nine hours after the start.
    const double wakes = 2024 + (167 + 21.0 / 24.0) / 366 - 15.0 / (366 * 86400.0);
    int asleep_lines = 0;
    for (const auto& [t, q] : sig) {
      if (t >= wakes) break;
      ++asleep_lines;
      ASSERT_EQ(q, 0.0) << t;
    }
    EXPECT_GT(asleep_lines, 1000);
    EXPECT_NEAR(whole, 0.0, 0.015);
  }
}

// A slip in the soil that changes the answer warns at the set-up, naming
// what it found, where the example it was made in does not: roots below
// the Richards columns of 1 m (their demand spread over 2 m, the columns
// give at most half of it), a layer of a layered soil whose initial water
// content is below its residual content (it starts at the residual
// content), and a top zone deeper than the soil-moisture accounting (it
// is the whole 0.4 m). A class of the soil table that no cell uses changes
// nothing and is not warned of; nor is a top zone as deep as the
// accounting, 0.4 m of 0.4 m, which is the whole depth as given.
TEST_F(LongTermSoils, SoilSlipsThatChangeTheAnswerWarnAtTheSetUp) {
  const struct {
    const char* example;
    const char* project;
    const char* file;  // the file the slip is made in, and how
    const char* sound;
    const char* slip;
    const char* warning;
    const char* unwarned = nullptr;  // what no warning names
    bool warns = true;               // false: the change is sound, at the edge of the slip
  } slips[] = {
      {"longterm_richards", "richards.prj", "richards.prj", "SOIL_MOIST_DEPTH      0.40", "SOIL_MOIST_DEPTH      2.0",
       "the roots reach 2 m (the SOIL_MOIST_DEPTH card on line 38 of the project file), below the Richards soil "
       "column of 77 of the 77 cells: the column of the cell at row 1, column 3 ends 1 m deep. The roots' demand "
       "is spread evenly over their depth, so that column gives at most 50 % of it and the roots below it draw "
       "nothing; a SOIL_MOIST_DEPTH within the columns takes the whole demand from them."},
      {"groundwater", "layered.prj", "hillside_layered.sol", "0.04  0.22  10.0", "0.04  0.03  10.0",
       "line 4 of the soil table hillside_layered.sol gives layer 1 of soil class 1 the initial water content 0.03 "
       "(the layer's 8th value), below its residual water content 0.04 (its 7th value): the layer starts at its "
       "residual water content."},
      // Class 9, which no cell of the soil map has, with the same slip.
      {"groundwater", "layered.prj", "hillside_layered.sol", "2\n3\n1\n1.20  0.32  11.0  0.45  0.25  0.10  0.04  0.22",
       "3\n3\n9\n1.20  0.32  11.0  0.45  0.25  0.10  0.04  0.03  10.0\n0.60  0.25  16.0  0.43  0.28  0.12  0.05  0.26  "
       "30.0\n0.30  0.22  20.0  0.40  0.30  0.14  0.06  0.30\n1\n1.20  0.32  11.0  0.45  0.25  0.10  0.04  0.03",
       "line 8 of the soil table hillside_layered.sol gives layer 1 of soil class 1 the initial water content 0.03 "
       "(the layer's 8th value), below its residual water content 0.04 (its 7th value): the layer starts at its "
       "residual water content.",
       "soil class 9 "},
      {"longterm_accounting", "accounting.prj", "accounting.prj", "TOP_LAYER_DEPTH  0.10", "TOP_LAYER_DEPTH  0.60",
       "the TOP_LAYER_DEPTH card on line 38 of the project file gives a top zone of 0.6 m, deeper than the "
       "soil-moisture depth of 0.4 m (the SOIL_MOIST_DEPTH card on line 37 of the project file): the top zone is "
       "taken as the whole 0.4 m, with no bottom zone below it."},
      {"longterm_accounting", "accounting.prj", "accounting.prj", "TOP_LAYER_DEPTH  0.10", "TOP_LAYER_DEPTH  0.40",
       "the TOP_LAYER_DEPTH card on line 38 of the project file gives a top zone of 0.4 m, deeper than the "
       "soil-moisture depth of 0.4 m (the SOIL_MOIST_DEPTH card on line 37 of the project file): the top zone is "
       "taken as the whole 0.4 m, with no bottom zone below it.",
       "deeper than the soil-moisture depth", false},
  };
  for (const auto& k : slips) {
    for (const bool slipped : {false, true}) {
      SCOPED_TRACE(std::string(k.slip) + (slipped ? "" : " (sound)"));
      reset_process_state();
      copy_example(k.example);
      std::string text = read_file(k.file);
      const std::size_t at = text.find(k.sound);
      ASSERT_NE(at, std::string::npos);
      if (slipped) text.replace(at, std::string(k.sound).size(), k.slip);
      testing::write_file(k.file, text);
      const testing::storm_run r = testing::run_storm(k.project, {}, 0);
      ASSERT_EQ(process.error_block.stop, 0) << r.console;
      const std::vector<std::string>& warnings = r.ms->project.project_options.card_warnings;
      const bool warned = std::find(warnings.begin(), warnings.end(), k.warning) != warnings.end();
      EXPECT_EQ(warned, slipped && k.warns) << r.console;
      EXPECT_EQ(r.console.find(std::string("Warning: ") + k.warning) != std::string::npos, slipped && k.warns)
          << r.console;
      if (k.unwarned) {
        EXPECT_EQ(r.console.find(k.unwarned), std::string::npos) << r.console;
        for (const std::string& w : warnings) EXPECT_EQ(w.find(k.unwarned), std::string::npos) << w;
      }
      // The layer starts at its residual content, as the warning says.
      if (slipped && std::string(k.file) == "hillside_layered.sol") {
        EXPECT_EQ(r.ms->soil.soil_classes()[1].initial_moisture(1), 0.04);
      }
    }
  }
  // A simulated water table that cuts columns at the set-up (in
  // examples/groundwater's richards.prj it stands 0.3 m down under roots
  // of 0.4 m in 10 cells) moves over the run: no slip of the project, and
  // not warned of.
  reset_process_state();
  copy_example("groundwater");
  const testing::storm_run r = testing::run_storm("richards.prj", {}, 0);
  ASSERT_EQ(process.error_block.stop, 0) << r.console;
  EXPECT_EQ(r.console.find("the roots reach"), std::string::npos) << r.console;
}

// Edits of the soil tables of two examples, the layered one of
// examples/plane_infil and the Richards one of examples/longterm_richards,
// that read one way only run to the unedited table's answer (the same
// outlet hydrograph, bit for bit): comments after values and after the last
// soil, a thickness on the line of layer 3 (not read, warned of naming its
// line and value), a soil's ID and its first layer on one line, a layer
// wrapped over two lines. Edits that would move a value into another field
// stop the run naming the line: a value typed twice, a layer of a value
// short, and a soil beyond the count of the table's first line.
TEST_F(LongTermSoils, SoilTableEditsThatReadOneWayRunToTheTablesAnswerAndSlipsStop) {
  const std::string plane_class1 = "1\n0.20  0.25  10.0  0.45  0.30  0.10  0.05  0.15  5.0\n";
  const std::string plane_bottom1 = "0.05  0.20  20.0  0.40  0.32  0.15  0.06  0.30\n2\n";
  const std::string hill_soil1 = "1\n2.00  0.453  0.041  0.20  0.095  0.19  10.0  0.322  14.7   2.0\n";
  const std::string hill_layer2 = "1.20  0.453  0.041  0.20  0.095  0.19  30.0  0.322  14.7   5.0\n";
  const struct {
    const char* what;
    bool layered;         // plane_layered.sol, else hillside.sol
    std::string sound;    // replaced by `edited`; appended to when empty
    std::string edited;
    const char* warning;  // the warning due (layered), "" for none
    const char* stop;     // the message of the stop, "" when the run goes on
  } edits[] = {
      {"a comment after layer 1's values", true, plane_class1,
       "1\n0.20  0.25  10.0  0.45  0.30  0.10  0.05  0.15  5.0  # sandy top\n", "", ""},
      {"a comment line after the last class", true, "", "# end of table\n", "", ""},
      {"a thickness on the line of layer 3", true, plane_bottom1,
       "0.05  0.20  20.0  0.40  0.32  0.15  0.06  0.30  100.0\n2\n",
       "line 6 of the soil table plane_layered.sol holds 9 values where the line of layer 3 holds 8: its 9th value, "
       "100.0, stands where layers 1 and 2 give their thickness and is not read (layer 3 of soil class 1 reaches "
       "down without end).",
       ""},
      {"the ID and layer 1 on one line", false, hill_soil1,
       "1  2.00  0.453  0.041  0.20  0.095  0.19  10.0  0.322  14.7   2.0\n", "", ""},
      {"layer 2 wrapped over two lines", false, hill_layer2,
       "1.20  0.453  0.041  0.20  0.095\n0.19  30.0  0.322  14.7   5.0\n", "", ""},
      {"a comment after the last soil", false, "", "# end\n", "", ""},
      {"a layered value typed twice", true, plane_class1,
       "1\n0.20  0.25  0.25  10.0  0.45  0.30  0.10  0.05  0.15  5.0\n", "",
       "Error: line 4 of the soil table plane_layered.sol holds 10 values where the line of layer 1 holds 9: each "
       "layer's values stand on a line of their own\n"},
      {"a class beyond the count", true, "", "3\n0.40  0.25  10.0  0.45  0.30  0.10  0.05  0.15  5.0\n", "",
       "Error: line 11 of the soil table plane_layered.sol holds 3 after the last of the 2 soil classes its first "
       "line counts\n"},
      {"a Richards value typed twice", false, hill_soil1,
       "1\n2.00  0.453  0.453  0.041  0.20  0.095  0.19  10.0  0.322  14.7   2.0\n", "",
       "Error: line 4 of the soil table hillside.sol holds 11 values of layer 1 of the soil 1 where a layer of the "
       "BROOKS table holds 10: a layer's values end at the end of a line, and a value short or more would move "
       "every value after it\n"},
      {"a wrapped layer a value short", false, hill_layer2, "1.20  0.453  0.041  0.20  0.095\n0.19  30.0  0.322  14.7\n",
       "",
       "Error: lines 5 to 7 of the soil table hillside.sol hold 19 values of layer 2 of the soil 1 where a layer of "
       "the BROOKS table holds 10: a layer's values end at the end of a line, and a value short or more would move "
       "every value after it\n"},
      {"a soil beyond the count", false, "", "3\n" + hill_layer2, "",
       "Error: line 11 of the soil table hillside.sol holds 3 after the last of the 2 soils its first line counts\n"},
  };
  // The unedited tables' answers.
  testing::storm_run unedited[2];
  for (const bool layered : {true, false}) {
    reset_process_state();
    copy_example(layered ? "plane_infil" : "longterm_richards");
    unedited[layered] = testing::run_storm(layered ? "plane_layered.prj" : "richards.prj");
    ASSERT_TRUE(unedited[layered].ended) << unedited[layered].console;
    ASSERT_GT(unedited[layered].outlet_volume, 0.0);
  }
  for (const auto& k : edits) {
    SCOPED_TRACE(k.what);
    reset_process_state();
    copy_example(k.layered ? "plane_infil" : "longterm_richards");
    const std::string file = k.layered ? "plane_layered.sol" : "hillside.sol";
    std::string text = read_file(file);
    if (k.sound.empty()) {
      text += k.edited;
    } else {
      const std::size_t at = text.find(k.sound);
      ASSERT_NE(at, std::string::npos);
      text.replace(at, k.sound.size(), k.edited);
    }
    testing::write_file(file, text);
    const bool goes_on = !*k.stop;
    const testing::storm_run r =
        testing::run_storm(k.layered ? "plane_layered.prj" : "richards.prj", {}, goes_on ? 100000 : 0);
    if (!goes_on) {
      EXPECT_NE(process.error_block.stop, 0);
      EXPECT_TRUE(r.console.find(k.stop) != std::string::npos) << r.console;
      continue;
    }
    ASSERT_TRUE(r.ended) << r.console;
    const testing::storm_run& answer = unedited[k.layered];
    EXPECT_EQ(r.outlet_volume, answer.outlet_volume);
    EXPECT_EQ(r.qout, answer.qout);
    std::vector<std::string> warnings = answer.ms->project.project_options.card_warnings;
    if (*k.warning) warnings.push_back(k.warning);
    EXPECT_EQ(r.ms->project.project_options.card_warnings, warnings);
    EXPECT_EQ(r.console.find("Warning: " + std::string(k.warning)) != std::string::npos, *k.warning != '\0')
        << r.console;
  }
}

TEST_F(LongTermSoils, ProjectsTheSoilsCannotRunStopNamingTheirCards) {
  const struct {
    const char* example;
    const char* project;
    const char* card;     // the card line replaced (or added)
    const char* line;
    const char* message;
  } cases[] = {
      {"longterm_richards", "richards", "RICHARDS_C_OPTION", "# no retention curve",
       "Richards infiltration (INF_RICHARDS) needs the RICHARDS_C_OPTION card"},
      {"longterm_lumped", "sacramento", "CONCEPTUAL_GW", "CONCEPTUAL_GW hillside.cgw",
       "the SACRAMENTO and CONCEPTUAL_GW cards each name a model"},
      {"longterm_lumped", "conceptual", "CHAN_EXPLIC", "# no channels",
       "Error: the CONCEPTUAL_GW card on line 39 of the project file acts only with explicit channel routing "
       "(CHAN_EXPLIC): its model returns its water to the channels."},
      {"longterm_lumped", "sacramento", "SACRAMENTO", "SACRAMENTO no_such.sac",
       "Cannot open Sacramento input parameter file: no_such.sac"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    const std::string console = testing::run_example_with_card(k.example, k.project, k.card, k.line);
    EXPECT_NE(process.error_block.stop, 0);
    EXPECT_NE(console.find(k.message), std::string::npos) << console;
  }
}

}  // namespace
}  // namespace nivra
