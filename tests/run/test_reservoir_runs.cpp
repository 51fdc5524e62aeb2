// examples/reservoir: a valley of 60 x 45 cells of 30 m whose main stem
// holds a channel lake of 121 cells (floor 86 m, 20,250 m3 at 88.5 m when
// the run starts) behind a dam. The dam's scheduled release draws 6 m3/s
// from 13:00 and draws the lake dry in the third hour, while the lake
// holds the contaminant of a spill into the channel above it (0.05 m3/s at
// 2000 g/m3 from 12:10 to 12:40, 180 kg) that decays at 0.3 per day. The
// run goes on with the lake dry, the mass leaving with the lake's last
// water, and the water and constituent books close. The stage file gives
// the lake's level and no value for the dam, as README lays it out. The
// set-up names the slips a reservoir's files make easy (a crest or invert
// that the lake's levels do not suggest, a release series or a spill
// dated outside the run) and goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/mass_ledger.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/water_ledger.h"
#include "quality/constituent_state.h"
#include "quality/constituent_terms.h"
#include "run/driver.h"
#include "run/run_test_support.h"
#include "surface/lake_state.h"

namespace nivra {
namespace {

using testing::read_file;
using testing::write_file;

class ReservoirRuns : public testing::process_test {};

double total(const model_state& ms, constituent_term t) { return ms.constituent.mass_books->run_total(1, row(t)); }

// Replaces the first `from` in a file by `to`.
void replace_in(const std::string& file, const std::string& from, const std::string& to) {
  std::string text = read_file(file);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  write_file(file, text);
}

// The line of the first line of a file that begins with `start`.
int line_of(const std::string& file, const std::string& start) {
  std::istringstream in(read_file(file));
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (line.rfind(start, 0) == 0) return n;
  }
  return 0;
}

TEST_F(ReservoirRuns, ALakeDrawnDryWhileItHoldsTheSpillRunsToItsEndWithItsBooksClosed) {
  testing::copy_example("reservoir");
  double lowest = std::numeric_limits<double>::infinity();
  // The lake's mass (g): the most it held, and what it held the step
  // before its water first fell below 1 m3.
  double most = 0.0, held = 0.0, held_when_dry = -1.0;
  const testing::storm_run r = testing::run_storm("reservoir.prj", {}, 100000, [&](const model_state& ms) {
    const double v = ms.lake.lake_volume[1];
    if (v < 1.0 && held_when_dry < 0.0) held_when_dry = held;
    lowest = std::min(lowest, v);
    held = ms.constituent.lake_mass(1, 1);
    most = std::max(most, held);
  });
  ASSERT_TRUE(r.ended) << r.console.substr(r.console.size() > 2000 ? r.console.size() - 2000 : 0);
  const model_state& ms = *r.ms;
  EXPECT_NEAR(ms.clock.elapsed_min, 300.0, 1e-6);
  // The lake held nearly all the spill at once, and was drawn dry holding
  // it: its last cubic metre still held tens of grams.
  const water_ledger& w = ms.ledger;
  EXPECT_DOUBLE_EQ(w.storage(water_store::channel_lakes, ledger_moment::run_start), 20250.0);
  EXPECT_GT(most, 0.9 * 180000.0);
  EXPECT_LT(lowest, 1.0);
  EXPECT_GT(held_when_dry, 10.0);
  // The water's books close: the whole model's and the lake's own.
  EXPECT_NEAR(w.run().overall_error, 0.0, 1e-7);  // percent
  EXPECT_NEAR(w.run().channel_lake_error, 0.0, 1e-6);
  // The spill's 180 kg entered the channel above the lake; every gram
  // reached the lake, left it, decayed or stays, and the books of the
  // channels and the lake close, together and the lake's alone.
  const mass_ledger& m = *ms.constituent.mass_books;
  EXPECT_NEAR(total(ms, constituent_term::channel_point_sources), 180.0, 1e-9 * 180.0);
  const mass_balance_sums both = m.run_balance_of(1, {mass_compartment::channels, mass_compartment::lakes});
  EXPECT_NEAR(both.residual(), 0.0, 1e-10 * both.in);
  const mass_balance_sums lake = m.run_balance_of(1, {mass_compartment::lakes});
  EXPECT_NEAR(lake.residual(), 0.0, 1e-10 * lake.in);
  // The mass left the lake with its last water: the dry lake keeps almost
  // none of what it took.
  EXPECT_GT(total(ms, constituent_term::channels_to_lakes), 0.9 * 180.0);
  EXPECT_GT(total(ms, constituent_term::lakes_to_channels), 0.9 * total(ms, constituent_term::channels_to_lakes));
  EXPECT_LT(m.mass(1, mass_compartment::lakes, ledger_moment::run_end),
            1e-3 * total(ms, constituent_term::channels_to_lakes));
  EXPECT_GE(total(ms, constituent_term::lake_decay), 0.0);
  // The summary's balances close to their printing precision.
  EXPECT_GT(testing::expect_every_balance_closes(read_file("reservoir.sum"), 1e-3), 0);
}

// The blocks of a link/node file, each its lines per link.
std::vector<std::vector<std::string>> blocks_of(const std::string& file) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("TS ", 0) == 0)
      blocks.emplace_back();
    else if (!blocks.empty() && !line.empty())
      blocks.back().push_back(line);
  }
  return blocks;
}

// The value of entry `k` (1-based) of a node line "n   1  v1   1  v2 ...".
double node_value(const std::string& line, int k) {
  std::istringstream in(line);
  int count = 0, flag = 0;
  double v = 0.0;
  in >> count;
  for (int i = 1; i <= k; ++i) in >> flag >> v;
  return v;
}

// README: a lake link's line is "-1 level" in the depth and stage files and
// "0 -999.999" in the discharge and flood files; a structure link's is "-2
// value" in the discharge file and "0 -999.999" in the others. A node's
// stage is its depth over its bed, and the flood file gives at least the
// highest stage the blocks show.
TEST_F(ReservoirRuns, TheStageFileGivesTheLakesLevelAndNoValueForTheDam) {
  testing::copy_example("reservoir");
  testing::set_card("reservoir.prj", "TOT_TIME", "TOT_TIME         90");
  testing::set_card("reservoir.prj", "FLOOD_STREAM", "FLOOD_STREAM reservoir.fld");
  const testing::storm_run r = testing::run_storm("reservoir.prj");
  ASSERT_TRUE(r.ended) << r.console;
  const auto stage = blocks_of("reservoir.stg"), depth = blocks_of("reservoir.dep"),
             discharge = blocks_of("reservoir.dis");
  ASSERT_EQ(stage.size(), 7u);  // at 0, 15, ..., 90 minutes
  ASSERT_EQ(depth.size(), stage.size());
  ASSERT_EQ(discharge.size(), stage.size());
  const int lake = 4, dam = 5;  // the lake link and the structure link below it
  for (std::size_t k = 0; k < stage.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(stage[k].size(), 8u);
    EXPECT_EQ(stage[k][lake - 1].rfind("-1 ", 0), 0u) << stage[k][lake - 1];
    EXPECT_EQ(stage[k][lake - 1], depth[k][lake - 1]);
    EXPECT_EQ(discharge[k][lake - 1], "0  -999.999   ");
    EXPECT_EQ(stage[k][dam - 1], "0  -999.999   ");
    EXPECT_EQ(depth[k][dam - 1], "0  -999.999   ");
    EXPECT_EQ(discharge[k][dam - 1].rfind("-2  ", 0), 0u) << discharge[k][dam - 1];
    // Node 1 of link 1 lies midway between its node points at 109.50 m
    // and 108.30 m (the channel input file): its bed at 108.90 m.
    EXPECT_NEAR(node_value(stage[k][0], 1) - node_value(depth[k][0], 1), 108.9, 2e-5);
  }
  EXPECT_EQ(stage.front()[lake - 1], "-1 88.50000   ");
  char last[64];
  std::snprintf(last, sizeof last, "-1 %6.5lf   ", r.ms->lake.lake_elev[1]);
  EXPECT_EQ(stage.back()[lake - 1], last);
  const auto flood = blocks_of("reservoir.fld");
  ASSERT_EQ(flood.size(), 1u);
  ASSERT_EQ(flood[0].size(), 8u);
  EXPECT_EQ(flood[0][lake - 1], "0  -999.999   ");
  EXPECT_EQ(flood[0][dam - 1], "0  -999.999   ");
  double highest = 0.0;
  for (const auto& block : stage) highest = std::max(highest, node_value(block[0], 1));
  EXPECT_GE(node_value(flood[0][0], 1), highest - 1e-5);
}

// Each slip warns, on the console and among the summary's warnings, naming
// the structure or the file and what the run will do with it, and the
// set-up goes on. The example as it is warns of none of them.
TEST_F(ReservoirRuns, EachSlipOfAReservoirsFilesIsNamedAndTheRunGoesOn) {
  const std::string release = "STRUCTTYPE scheduled_release release";
  auto weir = [](const char* crest) {
    return std::string("STRUCTTYPE weir\nCREST_LENGTH 10.0\nCREST_LOW_ELEV ") + crest +
           "\nDISCHARGE_COEFF_FORWARD 0.6\nDISCHARGE_COEFF_REVERSE 0.6";
  };
  const std::string culvert = "STRUCTTYPE round_culvert\nDIAMETER 1.0\nLENGTH 20.0\nUPINVERT 85.0\nDOWNINVERT 83.3\n"
                              "ROUGH_COEFF 0.013\nINLET_DISCH_COEFF 0.6\nREV_FLOW_DISCH_COEFF 0.6";
  const std::string spill_2024 = "INPUT 2024 6 15 12 10 0.05 2000.0\nINPUT 2024 6 15 12 40 0.0 0.0\n";
  const std::string series_2024 = "2024 6 15 12 0 0.0\n2024 6 15 12 59 0.0\n2024 6 15 13 0 6.0\n2024 6 15 17 0 6.0\n";
  // "the weir of structure link 5 below lake 1 (link 4; STRUCTTYPE at line
  // N of the channel input file reservoir.cif) has its ..."
  testing::copy_example("reservoir");
  const std::string line = std::to_string(line_of("reservoir.cif", "STRUCTTYPE"));
  const std::string dam =
      "structure link 5 below lake 1 (link 4; STRUCTTYPE at line " + line + " of the channel input file reservoir.cif) has its ";
  const std::string series = "of the scheduled_release of structure link 5 (STRUCTTYPE at line " + line +
                             " of the channel input file reservoir.cif), runs from ";
  const struct {
    const char* slip;
    std::string file, from, to;
    std::string warning;  // "" for none
  } rows[] = {
      {"the example as it is", "reservoir.cif", release, release, ""},
      {"a weir's crest above the dam, MAXWSE and every lake cell", "reservoir.cif", release, weir("97.0"),
       "Warning: the weir of " + dam +
           "crest at 97.000 m, above the lake's MAXWSE of 91.500 m and above the ground of every cell of its NUMPTS "
           "list (the highest 91.000 m): the lake lets no water out over it until it has risen over all its cells, as "
           "if walled in, and the run goes on so. Check CREST_LOW_ELEV against the lake's levels.\n"},
      {"a weir's crest below the lake's floor and MINWSE", "reservoir.cif", release, weir("85.0"),
       "Warning: the weir of " + dam +
           "crest at 85.000 m, below the lake's floor (the lowest ground of its cells, 86.000 m) and its MINWSE of "
           "86.500 m: it can let out all the water the lake holds, drawing it dry, and the run goes on so. Check "
           "CREST_LOW_ELEV against the lake's levels.\n"},
      {"a culvert's invert below the lake's floor", "reservoir.cif", release, culvert,
       "Warning: the round_culvert of " + dam +
           "upstream invert at 85.000 m, below the lake's floor (the lowest ground of its cells, 86.000 m) and its "
           "MINWSE of 86.500 m: it can let out all the water the lake holds, drawing it dry, and the run goes on so. "
           "Check UPINVERT against the lake's levels.\n"},
      {"a spill dated in another year", "spill.cpi", spill_2024,
       "INPUT 2023 6 15 12 10 0.05 2000.0\nINPUT 2023 6 15 12 40 0.0 0.0\n",
       "Warning: the channel point-source file spill.cpi dates 2 of its 2 change(s) outside the run: 2 changes, "
       "from line 5 (2023-06-15 12:10) to line 6 (2023-06-15 12:40) before the run's start at 2024-06-15 12:00, "
       "of which only the last is in force from the run's start. Date "
       "each change within the run, with a year of four digits.\n"},
      {"a spill with a two-digit year", "spill.cpi", spill_2024,
       "INPUT 24 6 15 12 10 0.05 2000.0\nINPUT 2024 6 15 18 40 0.0 0.0\n",
       "Warning: the channel point-source file spill.cpi dates 2 of its 2 change(s) outside the run: the change of "
       "line 5 (1924-06-15 12:10, its year 24 read as 1924) before the run's start at 2024-06-15 12:00, which is "
       "in force from the run's start; and the change of line 6 (2024-06-15 18:40) after the run's end at 2024-06-15 "
       "17:00, which it never takes. Date each change within the run, with a year of four digits.\n"},
      {"a release series that ends before the run", "reservoir.ts", series_2024,
       "2024 5 15 12 0 0.0\n2024 5 16 12 0 2.0\n",
       "Warning: the discharge series [release] " + series +
           "2024-05-15 12:00 to 2024-05-16 12:00 and leaves a part of the run uncovered: from the run's start at "
           "2024-06-15 12:00 to the run's end at 2024-06-15 17:00 the structure releases its last discharge, 2.000 "
           "m3/s. Give it entries dated over the whole run, or write it RELATIVE to count them from the run's "
           "start.\n"},
      {"a release series that starts after the run", "reservoir.ts", series_2024,
       "2024 7 15 12 0 3.0\n2024 7 16 12 0 2.0\n",
       "Warning: the discharge series [release] " + series +
           "2024-07-15 12:00 to 2024-07-16 12:00 and leaves a part of the run uncovered: from the run's start at "
           "2024-06-15 12:00 to the run's end at 2024-06-15 17:00 the structure releases its first discharge, 3.000 "
           "m3/s. Give it entries dated over the whole run, or write it RELATIVE to count them from the run's "
           "start.\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.slip);
    reset_process_state();
    testing::copy_example("reservoir");
    replace_in(r.file, r.from, r.to);
    auto ms = make_model_state();
    ::testing::internal::CaptureStdout();
    const bool set_up = set_up_run(*ms, "reservoir.prj", nullptr);
    const std::string console = ::testing::internal::GetCapturedStdout();
    close_all_files(*ms);
    EXPECT_TRUE(set_up) << console;
    const std::vector<std::string>& kept = ms->project.project_options.card_warnings;
    if (r.warning.empty()) {
      EXPECT_EQ(console.find("Warning"), std::string::npos) << console;
      EXPECT_TRUE(kept.empty());
      continue;
    }
    EXPECT_NE(console.find(r.warning), std::string::npos) << console;
    // Among the summary's warnings, without its "Warning: " and line feed.
    const std::string text = r.warning.substr(9, r.warning.size() - 10);
    EXPECT_NE(std::find(kept.begin(), kept.end(), text), kept.end()) << text;
  }
}

}  // namespace
}  // namespace nivra
