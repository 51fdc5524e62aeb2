// A snow season run in two parts split between storms on bare ground. The
// slope of examples/snow takes three snowfalls in February and early March,
// a thaw that melts the pack out by 10 March, a rain on 25 March, then a
// cold storm on 6 April that falls as snow and melts on 7 April. Run A goes
// through the whole season; B1 ends on 1 April at midnight writing the
// overland and soil hot-starts; B2 goes on from there. No snow lies at the
// split and the melt of March has long reached the ground, so B2 must give
// the one run's outlet hydrograph, snow-water maps and hourly evap_out
// lines to the last printed digit: the pack that melted out before the
// split must leave nothing in the snow routine that the April pack of the
// one run would meet and B2's would not. Each snow model, the melt waves
// through the layered pack and the season without snow before the split.
// A split off midnight before an evening's snow, which the hot-starts cannot
// carry whole, says so. Then the state at the split itself, array by array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hydromet/hydromet_state.h"
#include "model/model_state.h"
#include "run/run_test_support.h"

namespace nivra {
namespace {

using testing::set_card;

class SnowSeasonSplit : public testing::process_test {};

// The season's weather, hourly from 1 February to 10 April 2024, at 42 N:
// daily means of air temperature (deg F) and sky cover (tenths) by period,
// a swing of 7 F about the mean (warmest at 15 h), sun from 6 to 18 h. A
// mild winter keeps February and early March above freezing, so that its
// storms fall as rain.
void write_weather(bool mild_winter, bool cold_evening = false) {
  std::string text;
  const int days_in[] = {29, 31, 10};  // February, March, April
  for (int m = 0; m < 3; ++m)
    for (int d = 1; d <= days_in[m]; ++d)
      for (int h = 0; h < 24; ++h) {
        const int month = m + 2, md = month * 100 + d;
        double mean = 0.0, sky = 0.0;
        if (md < 310)
          mean = mild_winter ? 48.0 : 22.0, sky = 8.0;
        else if (md < 320)
          mean = 50.0, sky = 2.0;
        else if (md < 405)
          mean = 44.0, sky = 4.0;
        else if (md < 407)
          mean = 26.0, sky = 9.0;
        else
          mean = 62.0, sky = 0.0;
        const double pi = 3.141592653589793;
        double temp = mean + 7.0 * std::sin(pi * (h - 9) / 12.0);
        if (cold_evening && md == 405) temp = h < 12 ? 50.0 : 25.0;
        const double sun = std::max(0.0, std::sin(pi * (h - 6) / 12.0));
        char line[128];
        std::snprintf(line, sizeof line, "2024 %d %d %d 29.90 %d %d 5 %.1f %.1f %.1f\n", month, d, h,
                      static_cast<int>(85.0 - 20.0 * sun), static_cast<int>(sky), temp, 450.0 * sun * (1 - 0.09 * sky),
                      600.0 * sun * (1 - 0.07 * sky));
        text += line;
      }
  testing::write_file("weather.guv", text);
}

// The slope of examples/snow (its maps and soil) under the season's
// weather and storms, with hourly snow-water maps. With an early storm the
// cold storm falls on 5 April from 14 to 20 h, after a mild morning.
void write_season(bool mild_winter, bool early_storm = false) {
  testing::copy_example("snow");
  write_weather(mild_winter, early_storm);
  const char* storms[][3] = {{"Snow of 5 February", "2024 2 5 06 00 0.0", "2024 2 5 12 00 9.0\nGAGES 2024 2 5 18 00 6.0"},
                             {"Snow of 20 February", "2024 2 20 06 00 0.0",
                              "2024 2 20 12 00 12.0\nGAGES 2024 2 20 18 00 8.0"},
                             {"Snow of 3 March", "2024 3 3 06 00 0.0", "2024 3 3 12 00 10.0"},
                             {"Rain of 25 March", "2024 3 25 10 00 0.0",
                              "2024 3 25 12 00 14.0\nGAGES 2024 3 25 14 00 10.0"},
                             {"Cold storm of 6 April", "2024 4 6 02 00 0.0",
                              "2024 4 6 08 00 20.0\nGAGES 2024 4 6 14 00 16.0"},
                             {"Cold storm of 5 April", "2024 4 5 14 00 0.0", "2024 4 5 20 00 20.0"},
                             {"Shower of 9 April", "2024 4 9 20 00 0.0", "2024 4 9 22 00 3.0"}};
  std::string gag;
  for (const auto& s : storms) {
    const std::string name = s[0];
    if ((name == "Cold storm of 5 April" && !early_storm) || (name == "Cold storm of 6 April" && early_storm)) continue;
    const std::string rest = s[2];
    const int periods = 2 + static_cast<int>(std::count(rest.begin(), rest.end(), '\n'));
    gag += std::string("EVENT ") + s[0] + "\nNRGAG 1\nNRPDS " + std::to_string(periods) +
           "\nCOORD 600090.0 4650075.0  Slope gage\nGAGES " + s[1] + "\nGAGES " + rest + "\n\n";
  }
  testing::write_file("season.gag", gag);
  std::filesystem::copy_file("snow.prj", "a.prj", std::filesystem::copy_options::overwrite_existing);
  for (const auto& [card, line] : {std::pair{"PRECIP_FILE", "PRECIP_FILE season.gag"},
                                   std::pair{"HMET_GUV", "HMET_GUV weather.guv"}, std::pair{"CFGI", ""},
                                   std::pair{"CFGI_INDEX", ""}, std::pair{"GTFSM", ""},
                                   std::pair{"END_TIME", "END_TIME 2024 4 10 0 0"},
                                   std::pair{"SNOW_SWE_FILE", "SNOW_SWE_FILE a.swe"}, std::pair{"MAP_TYPE", "MAP_TYPE 1"},
                                   std::pair{"MAP_FREQ", "MAP_FREQ 60"}, std::pair{"SUMMARY", "SUMMARY a.sum"},
                                   std::pair{"OUTLET_HYDRO", "OUTLET_HYDRO a.otl"}})
    set_card("a.prj", card, line);
}

// A model state through its set-up alone.
std::unique_ptr<model_state> set_up(const std::string& project) {
  reset_process_state();
  auto ms = make_model_state();
  ::testing::internal::CaptureStdout();
  const bool going = set_up_run(*ms, project, nullptr);
  const std::string console = ::testing::internal::GetCapturedStdout();
  close_all_files(*ms);
  if (!going) ADD_FAILURE() << project << " was not set up:\n" << console;
  return ms;
}

testing::storm_run run(const std::string& project) {
  reset_process_state();
  ::testing::internal::CaptureStderr();
  testing::storm_run r = testing::run_storm(project);
  r.console += ::testing::internal::GetCapturedStderr();
  return r;
}

// A copy of a project with cards replaced or added.
void project_from(const std::string& from, const std::string& to,
                  const std::vector<std::pair<std::string, std::string>>& cards) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  for (const auto& [card, line] : cards) set_card(to, card, line);
}

// The lines of a text file.
std::vector<std::string> lines_of(const std::string& file) {
  std::istringstream in(testing::read_file(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The frames of a snow-water dataset (MAP_TYPE 1): the text of each map
// time's values, without its TS line (whose time counts from the run's
// start) and the cells' activity flags before the values.
std::vector<std::string> frames_of(const std::string& file) {
  std::vector<std::string> frames;
  int cells = 0, flags = 0;
  for (const std::string& line : lines_of(file)) {
    if (line.rfind("ND ", 0) == 0) {
      cells = std::stoi(line.substr(3));
    } else if (line.rfind("TS ", 0) == 0) {
      frames.emplace_back();
      flags = std::stoi(line.substr(3)) == 1 ? cells : 0;
    } else if (!frames.empty() && line != "ENDDS") {
      if (flags > 0)
        --flags;
      else
        frames.back() += line + "\n";
    }
  }
  return frames;
}

struct season_split {
  testing::storm_run a, b1, b2;
};

// Run A, then B1 to the split (1 April at midnight) and B2 from there.
season_split split_at(const std::vector<std::pair<std::string, std::string>>& cards,
                                         const std::string& day = "2024 4 1", const std::string& time = "0 0") {
  for (const auto& [card, line] : cards) set_card("a.prj", card, line);
  season_split s;
  s.a = run("a.prj");
  project_from("a.prj", "b1.prj",
               {{"END_TIME", "END_TIME " + day + " " + time},
                {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"},
                {"SNOW_SWE_FILE", "SNOW_SWE_FILE b1.swe"},
                {"SUMMARY", "SUMMARY b1.sum"},
                {"OUTLET_HYDRO", "OUTLET_HYDRO b1.otl"}});
  std::filesystem::rename("evap_out", "a.evap");
  s.b1 = run("b1.prj");
  std::filesystem::rename("evap_out", "b1.evap");
  project_from("a.prj", "b2.prj",
               {{"START_DATE", "START_DATE " + day},
                {"START_TIME", "START_TIME " + time},
                {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
                {"SNOW_SWE_FILE", "SNOW_SWE_FILE b2.swe"},
                {"SUMMARY", "SUMMARY b2.sum"},
                {"OUTLET_HYDRO", "OUTLET_HYDRO b2.otl"}});
  s.b2 = run("b2.prj");
  std::filesystem::rename("evap_out", "b2.evap");
  return s;
}

// The largest snow water a map of the dataset holds on a cell (m), over
// the frames from `first` on.
double largest_swe(const std::vector<std::string>& frames, std::size_t first) {
  double most = 0.0;
  for (std::size_t k = first; k < frames.size(); ++k) {
    std::istringstream in(frames[k]);
    for (double v = 0.0; in >> v;) most = std::max(most, v);
  }
  return most;
}

// The outlet hydrograph's lines (decimal year and discharge as printed) of
// B2 are A's lines at the same times; A's discharge after the split.
void expect_outlet_of_one_run(double& largest_after_split) {
  const std::vector<std::string> a = lines_of("a.otl"), b2 = lines_of("b2.otl");
  ASSERT_FALSE(b2.empty());
  std::size_t at = 0;
  while (at < a.size() && a[at].substr(0, 18) != b2.front().substr(0, 18)) ++at;
  ASSERT_LT(at, a.size()) << "B2's first time " << b2.front() << " is not a time of A";
  ASSERT_GE(a.size() - at, b2.size());
  int differing = 0;
  largest_after_split = 0.0;
  for (std::size_t k = 0; k < b2.size(); ++k) {
    if (a[at + k] != b2[k] && ++differing <= 5) ADD_FAILURE() << "one run: " << a[at + k] << "\nB2:      " << b2[k];
    double t = 0.0, q = 0.0;
    std::istringstream(a[at + k]) >> t >> q;
    largest_after_split = std::max(largest_after_split, q);
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(SnowSeasonSplit, ASplitOnBareGroundGoesOnAsTheOneRunThroughTheNextSnow) {
  const struct {
    const char* name;
    bool mild_winter;                                         // February's storms fall as rain
    std::vector<std::pair<std::string, std::string>> cards;  // the snow model
    bool runs_off;                                            // the April melt reaches the outlet
  } cases[] = {
      {"energy budget with the heat deficit", false, {}, true},
      {"temperature index", false, {{"NWSRFS_SNOW", "NWSRFS_SNOW"}}, false},
      {"melt waves through the layered pack", false, {{"SNAP_RETENTION", "SNAP_RETENTION"}}, true},
      {"no water through snow-covered ground", false, {{"SNOW_NO_INFILTRATE", "SNOW_NO_INFILTRATE"}}, true},
      {"energy balance", false, {{"EB_SNOW", "EB_SNOW"}}, false},
      {"no snow before the split", true, {}, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    write_season(k.mild_winter);
    const season_split s = split_at(k.cards);
    ASSERT_TRUE(s.a.ended) << s.a.console;
    ASSERT_TRUE(s.b1.ended) << s.b1.console;
    ASSERT_TRUE(s.b2.ended) << s.b2.console;
    // A's snow: a pack before the split (unless the winter was mild), none
    // at it, the April pack after it.
    const std::vector<std::string> a = frames_of("a.swe"), b1 = frames_of("b1.swe"), b2 = frames_of("b2.swe");
    ASSERT_GT(a.size(), b2.size());
    const std::size_t split = a.size() - b2.size();
    EXPECT_EQ(largest_swe(b1, 0) > 0.0, !k.mild_winter);
    EXPECT_EQ(largest_swe(b1, b1.size() - 1), 0.0);
    EXPECT_GT(largest_swe(b2, 0), 0.015);
    EXPECT_EQ(largest_swe(b2, b2.size() - 1), 0.0);  // and it melts
    // B1 leaves nothing of the snow behind: no warning of it.
    EXPECT_EQ(s.b1.console.find("do not carry the snow"), std::string::npos) << s.b1.console;
    EXPECT_EQ(s.b1.console.find("do not carry the melt"), std::string::npos) << s.b1.console;
    // The outlet, the snow-water maps and the hourly lines of the one run.
    double peak = 0.0;
    expect_outlet_of_one_run(peak);
    if (k.runs_off) {
      EXPECT_GT(peak, 0.01);  // the April melt runs off
    }
    int maps_differing = 0;
    for (std::size_t k2 = 0; k2 < b2.size(); ++k2) maps_differing += a[split + k2] != b2[k2];
    EXPECT_EQ(maps_differing, 0) << "of " << b2.size() << " maps after the split";
    const std::vector<std::string> ea = lines_of("a.evap"), e1 = lines_of("b1.evap"), e2 = lines_of("b2.evap");
    ASSERT_EQ(e1.size() + e2.size() - 1, ea.size());  // one header each
    int hours_differing = 0;
    for (std::size_t h = 1; h < e2.size(); ++h) hours_differing += ea[e1.size() - 1 + h] != e2[h];
    EXPECT_EQ(hours_differing, 0) << "of " << e2.size() - 1 << " hours after the split";
  }
}

// The day's air temperatures, whose mean ages a pack's albedo at midnight,
// are not carried: a split off midnight before snow that falls on bare
// ground that evening (5 April, 14 to 20 h, after a mild morning) says so,
// naming the start; split at that day's midnight the season goes on as the
// one run, without the warning. The June storms split in the afternoon
// (HotstartRuns) fall in air too warm for snow and say nothing of it.
TEST_F(SnowSeasonSplit, ASplitOffMidnightBeforeASnowfallSaysWhatItDoesNotCarry) {
  const char* warning = "off midnight, and a storm falls before the next midnight in air that can make snow";
  write_season(false, true);
  season_split s = split_at({}, "2024 4 5", "12 0");
  ASSERT_TRUE(s.b2.ended) << s.b2.console;
  EXPECT_NE(s.b2.console.find("this run starts from hot-starts at 2024-04-05 12:00, " + std::string(warning)),
            std::string::npos)
      << s.b2.console;
  EXPECT_GT(largest_swe(frames_of("b2.swe"), 0), 0.015);
  write_season(false, true);
  s = split_at({}, "2024 4 5", "0 0");
  ASSERT_TRUE(s.b2.ended) << s.b2.console;
  EXPECT_EQ(s.b2.console.find(warning), std::string::npos) << s.b2.console;
  double peak = 0.0;
  expect_outlet_of_one_run(peak);
  const std::vector<std::string> a = frames_of("a.swe"), b2 = frames_of("b2.swe");
  ASSERT_GT(a.size(), b2.size());
  for (std::size_t k = 0; k < b2.size(); ++k) EXPECT_EQ(a[a.size() - b2.size() + k], b2[k]) << "map " << k;
}

// The snow routine's state of every cell at the split: what B1 ended with
// is what B2 starts with, though B1's cells once held a pack and B2's never
// did.
TEST_F(SnowSeasonSplit, TheCellsAtTheSplitHoldTheSnowStateOfARunsStart) {
  write_season(false);
  set_card("a.prj", "SNAP_RETENTION", "SNAP_RETENTION");
  project_from("a.prj", "b1.prj",
               {{"END_TIME", "END_TIME 2024 4 1 0 0"},
                {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART b1.ov"},
                {"WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART b1.sm"}});
  const testing::storm_run b1 = run("b1.prj");
  ASSERT_TRUE(b1.ended) << b1.console;
  project_from("a.prj", "b2.prj",
               {{"START_DATE", "START_DATE 2024 4 1"},
                {"START_TIME", "START_TIME 0 0"},
                {"READ_OV_HOTSTART", "READ_OV_HOTSTART b1.ov"},
                {"READ_SM_HOTSTART", "READ_SM_HOTSTART b1.sm"},
                {"END_TIME", "END_TIME 2024 4 1 0 1"}});
  const std::unique_ptr<model_state> b2 = set_up("b2.prj");
  const hydromet_state& ended = b1.ms->hydromet;
  const hydromet_state& starts = b2->hydromet;
  EXPECT_EQ(ended.snow_present, 0);
  const int n = ended.snow_swe.size();
  ASSERT_EQ(starts.snow_swe.size(), n);
  const auto same_1d = [n](const auto& x, const auto& y, const char* name) {
    for (int c = 1; c <= n; ++c) EXPECT_EQ(x[c], y[c]) << name << " of cell " << c;
  };
  const auto same_2d = [n](const auto& x, const auto& y, const char* name) {
    ASSERT_EQ(x.cols(), y.cols()) << name;
    for (int c = 1; c <= n; ++c)
      for (int k = 1; k <= x.cols(); ++k) EXPECT_EQ(x(c, k), y(c, k)) << name << " of cell " << c << ", field " << k;
  };
  same_1d(ended.snow_swe, starts.snow_swe, "snow water");
  same_1d(ended.snow_melt_to_ov, starts.snow_melt_to_ov, "melt on its way");
  same_1d(ended.snow_depth, starts.snow_depth, "depth");
  same_1d(ended.ATI_2, starts.ATI_2, "antecedent temperature index");
  same_1d(ended.D_2, starts.D_2, "heat deficit");
  same_1d(ended.Wq, starts.Wq, "liquid water");
  same_1d(ended.Wi, starts.Wi, "ice");
  same_1d(ended.H_Val, starts.H_Val, "precipitation on the pack");
  same_1d(ended.melt_occurred, starts.melt_occurred, "melt hours");
  same_1d(ended.Hours_Since_Snow, starts.Hours_Since_Snow, "hours since snow");
  same_1d(ended.Snow_Accumulated_Hr, starts.Snow_Accumulated_Hr, "snow of the hour");
  same_2d(ended.SNOW_PRECIP_6HR, starts.SNOW_PRECIP_6HR, "precipitation of the last six hours");
  same_2d(ended.snap_nivra_params, starts.snap_nivra_params, "pack record");
  same_2d(ended.sn_stat, starts.sn_stat, "pack status");
  for (int c = 1; c <= n; ++c)
    for (int w = 1; w <= 6; ++w)
      for (int f = 1; f <= 3; ++f)
        EXPECT_EQ(ended.Melt_Waves(c, w, f), starts.Melt_Waves(c, w, f)) << "melt wave " << w << " of cell " << c;
  EXPECT_EQ(ended.snow_hour_accum, starts.snow_hour_accum);
}

}  // namespace
}  // namespace nivra
