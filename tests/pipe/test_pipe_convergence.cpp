// The pipe examples as their step shrinks: the tile drain of examples/tiles
// and the storm sewer of examples/urban give answers that settle as
// TIMESTEP is halved, a pump and a grate that share a street's low cell
// take at a long step what they take at a short one, and a change of an
// input in its last digits changes the answer in its last digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/elevation_series.h"
#include "model/model_state.h"
#include "model/water_ledger.h"
#include "run/run_test_support.h"

namespace nivra {
namespace {

using testing::set_card;
using F = water_flux;

class PipeExampleSteps : public testing::process_test {
 protected:
  // A run of an example at TIMESTEP dt, the superlink file's text `from`
  // replaced by `to` when given: the run total of a ledger term.
  double run_total(const std::string& example, double dt, F term, const std::string& from = "",
                   const std::string& to = "") {
    reset_process_state();
    testing::copy_example(example);
    char line[64];
    std::snprintf(line, sizeof line, "TIMESTEP %.17g", dt);
    set_card(example + ".prj", "TIMESTEP", line);
    if (!from.empty()) {
      const std::string file = example == "tiles" ? "field.slk" : example + ".slk";
      std::string text = testing::read_file(file);
      const std::size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
      testing::write_file(file, text);
    }
    const testing::storm_run r = testing::run_storm(example + ".prj");
    EXPECT_TRUE(r.ended) << r.console;
    return r.ended ? r.ms->ledger.run_total(term) : NAN;
  }
};

TEST_F(PipeExampleSteps, TheTileDrainSettlesAsTheStepIsHalved) {
  // The groundwater the drain takes over six hours at TIMESTEP 10, 5, 2.5
  // and 1.25 s: it changes in one direction as the step halves, or by less
  // than 0.2 % between neighbours, and 10 s lies within 1 % of 1.25 s.
  std::vector<double> v;
  for (const double dt : {10.0, 5.0, 2.5, 1.25}) v.push_back(run_total("tiles", dt, F::groundwater_to_pipes));
  std::printf("tile drain: %.6f, %.6f, %.6f, %.6f m3 at 10, 5, 2.5, 1.25 s\n", v[0], v[1], v[2], v[3]);
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    const bool monotone = (v[i] - v[i - 1]) * (v[i + 1] - v[i]) >= 0.0;
    EXPECT_TRUE(monotone || std::fabs(v[i + 1] - v[i]) < 0.002 * v[i]) << i;
  }
  for (std::size_t i = 1; i < v.size(); ++i) EXPECT_NEAR(v[i], v[i - 1], 0.002 * v[i - 1]) << i;
  EXPECT_NEAR(v[0], v[3], 0.01 * v[3]);
  EXPECT_GT(v[3], 1.0);
}

TEST_F(PipeExampleSteps, ALastDigitOfTheClosedEndsAreaMovesTheDrainByRounding) {
  // The closed end of the drain, 0.1 m2, made a part in 1e15 larger and
  // smaller: the water the drain takes moves by rounding, at two steps.
  for (const double dt : {10.0, 5.0}) {
    const double base = run_total("tiles", dt, F::groundwater_to_pipes);
    for (const char* area : {"0.1000000000000001", "0.09999999999999999"}) {
      const double moved = run_total("tiles", dt, F::groundwater_to_pipes, "SJUNC 1 100.20 99.20 0.1 ",
                                     std::string("SJUNC 1 100.20 99.20 ") + area + " ");
      EXPECT_NEAR(moved, base, 1e-12 * base) << dt << " " << area;
    }
  }
}

TEST_F(PipeExampleSteps, TheUrbanSewerSettlesAsTheStepIsHalved) {
  // The storm's water into the sewer of the urban block at TIMESTEP 5 s
  // lies within 1 % of the run at 0.625 s, and the steps from 2.5 s settle.
  std::vector<double> v;
  for (const double dt : {5.0, 2.5, 1.25, 0.625}) v.push_back(run_total("urban", dt, F::overland_to_pipes));
  std::printf("urban sewer: %.4f, %.4f, %.4f, %.4f m3 at 5, 2.5, 1.25, 0.625 s\n", v[0], v[1], v[2], v[3]);
  EXPECT_NEAR(v[0], v[3], 0.01 * v[3]);
  EXPECT_LT(std::fabs(v[3] - v[2]), std::fabs(v[2] - v[1]));
}

TEST_F(PipeExampleSteps, APumpAndAGrateSharingALowCellTakeAtALongStepWhatTheyTakeAtAShortOne) {
  // The urban block's last street inlet, nine grates of 1.2 m, in a sump
  // 0.3 m below the street, with a pump lifting up to 0.15 m3/s (its rating
  // rises from nothing to that over the first 2 cm). The grates could take
  // the sump's water several times over in a step of 5 s: what the pump
  // lifts and the sewer takes in lie within 2 % of a run at 0.625 s, and
  // the books close. Below a pipe of 0.15 m, too narrow for what the grates
  // could take, a manhole that spills the water above its ground
  // (HIGH_HEAD_RELEASE) lets them take what fills it to its ground and
  // what the pipe carries off: it spills next to nothing at either step.
  struct sump_case {
    const char* name;
    const char* pipe;  // the PIPE card out of the sump's manhole
    bool release;
  };
  const sump_case cases[] = {
      {"a sewer that carries what the grates take", "PIPE 1 1 0.45 0 0.0115 0.013 61.0 0 0", false},
      {"a pipe too narrow for it below a manhole that spills", "PIPE 1 1 0.15 0 0.0115 0.013 61.0 0 0", true},
  };
  struct taken {
    double pumped, into, spilled;
  };
  auto run = [&](const sump_case& k, double dt) {
    reset_process_state();
    testing::copy_example("urban");
    char line[64];
    std::snprintf(line, sizeof line, "TIMESTEP %.17g", dt);
    set_card("urban.prj", "TIMESTEP", line);
    set_card("urban.prj", "ELEV_SERIES_FILE", "ELEV_SERIES_FILE sump.es");
    set_card("urban.prj", "OV_PUMP", "OV_PUMP sump.pmp");
    if (k.release) set_card("urban.prj", "HIGH_HEAD_RELEASE", "HIGH_HEAD_RELEASE");
    testing::write_file("sump.es", "NIVRA_ES\nsump\n0 0\n0.02 0.15\n10 0.15\nEND_ES\n");
    testing::write_file("sump.pmp", "9 6 ELEV sump\n");
    std::string slk = testing::read_file("urban.slk");
    const std::string inlet = "SJUNC 3 98.70 97.50 1.0 2 9 6 0.6 0.6";
    const std::string pipe = "PIPE 1 1 0.45 0 0.0115 0.013 61.0 0 0";  // the last superlink's
    EXPECT_NE(slk.find(inlet), std::string::npos);
    EXPECT_NE(slk.rfind(pipe), std::string::npos);
    slk.replace(slk.find(inlet), inlet.size(), "SJUNC 3 98.70 97.50 1.0 9 9 6 1.2 1.2");
    slk.replace(slk.rfind(pipe), pipe.size(), k.pipe);
    testing::write_file("urban.slk", slk);
    // Row 9 of the elevation map, the sixth value: the inlet's cell.
    std::string ele = testing::read_file("urban.ele");
    std::size_t at = 0;
    for (int row = 0; row < 6 + 8; ++row) at = ele.find('\n', at) + 1;
    for (int col = 1; col < 6; ++col) at = ele.find_first_not_of(' ', ele.find(' ', at));
    const std::size_t end = ele.find_first_of(" \n", at);
    char sump[32];
    std::snprintf(sump, sizeof sump, "%.3f", std::stod(ele.substr(at, end - at)) - 0.3);
    ele.replace(at, end - at, sump);
    testing::write_file("urban.ele", ele);
    es_free_all();  // the run reads its series itself
    const testing::storm_run r = testing::run_storm("urban.prj");
    EXPECT_TRUE(r.ended) << r.console;
    EXPECT_LT(std::fabs(r.ms->ledger.run().overall_error), 1e-9);
    const water_ledger& l = r.ms->ledger;
    return taken{l.run_total(F::overland_pumping), l.run_total(F::overland_to_pipes),
                 l.run_total(F::pipes_to_overland)};
  };
  for (const sump_case& k : cases) {
    SCOPED_TRACE(k.name);
    const taken fine = run(k, 0.625), coarse = run(k, 5.0);
    std::printf("sump, %s: pumped %.2f and %.2f m3, into the sewer %.2f and %.2f m3, spilled %.2f and %.2f m3 at 5 "
                "and 0.625 s\n",
                k.name, coarse.pumped, fine.pumped, coarse.into, fine.into, coarse.spilled, fine.spilled);
    EXPECT_GT(fine.pumped, 50.0);
    EXPECT_GT(fine.into, 50.0);
    EXPECT_NEAR(coarse.pumped, fine.pumped, 0.02 * fine.pumped);
    EXPECT_NEAR(coarse.into, fine.into, 0.02 * fine.into);
    for (const taken& t : {fine, coarse}) EXPECT_LT(t.spilled, 0.01 * t.into);
  }
}

// A paved street of 20 x 5 cells of 5 m falling 8 % southward and 2 %
// across toward its middle column, n 0.015, under 100 mm/h for 20 minutes,
// routed by the explicit scheme: on its shallow fast sheet flow the
// scheme's stability bound lies far above the step. At row 15 of the
// middle column nine grates of 0.6 m take its water into a pipe to an
// outfall onto the street's last row, or a pump lifts it (its rating
// rising to 0.03 m3/s over the first 2 cm), or both share the cell. What
// each takes at a step of 5 s lies within 2 % of a step of 0.25 s (taken
// on one sub-step a step, the grates took 70 % more and the pump 28 %).
// The pump's cell may be three quarters blocked (OVR_FLOW_BLOCK): its water
// stands on the open quarter, which turns over in a fraction of a second,
// so that even 0.25 s is no converged answer; the step of 5 s lies within
// 2 % of one of 0.05 s (taking the turnover of the whole cell's area, it
// lifted 5 % more). On longer streets, of more than the 256 cells of a
// block of the scheme's sub-steps, a pump of 0.1 m3/s in the middle column
// lifts from cell 256 of 40 x 7 cells, the first block's last (its bound
// put on the next block, it lifted 30 % more at 5 s), or from cell 257 of
// 40 x 9, the second block's first, whose water comes across the block's
// edge through faces of the first block (with only the pump's own block
// bounded it lifted 12 % less at 5 s).
TEST_F(PipeExampleSteps, OnASteepStreetTheExplicitSchemesGratesAndPumpTakeAtALongStepWhatTheyTakeAtAShortOne) {
  struct street_case {
    const char* name;
    bool grates, pump;
    int rows, cols, pump_row, pump_col;
    double blocked;  // the share of the pump cell's area
    double rate = 0.03;  // the pump's rating from 2 cm up (m3/s)
    double fine = 0.25;  // the short step (s)
  };
  const street_case cases[] = {
      {"nine grates", true, false, 20, 5, 15, 3, 0.0},
      {"a pump", false, true, 20, 5, 15, 3, 0.0},
      {"grates and pump", true, true, 20, 5, 15, 3, 0.0},
      {"a pump on a cell three quarters blocked", false, true, 20, 5, 15, 3, 0.75, 0.03, 0.05},
      {"a pump of 0.1 m3/s on cell 256 of 280, the first block's last", false, true, 40, 7, 37, 4, 0.0, 0.1},
      {"a pump of 0.1 m3/s on cell 257 of 360, the second block's first", false, true, 40, 9, 29, 5, 0.0, 0.1},
  };
  struct taken {
    double into, pumped;
  };
  auto run = [&](const street_case& k, double dt) {
    reset_process_state();
    const int mid = k.cols / 2;
    std::string head = "north: " + std::to_string(5 * k.rows) + "\nsouth: 0.0\neast: " + std::to_string(5 * k.cols) +
                       "\nwest: 0.0\nrows: " + std::to_string(k.rows) + "\ncols: " + std::to_string(k.cols) + "\n";
    std::string mask = head, ele = head, ids = head;
    for (int r = 0; r < k.rows; ++r) {
      for (int c = 0; c < k.cols; ++c) {
        char v[32];
        std::snprintf(v, sizeof v, "%.3f ", 100.0 - 0.4 * r + 0.1 * std::abs(c - mid));
        ele += v;
        mask += "1 ";
        ids += r + 1 == k.pump_row && c + 1 == k.pump_col ? "1 " : "2 ";
      }
      ele += "\n";
      mask += "\n";
      ids += "\n";
    }
    testing::write_file("street.msk", mask);
    testing::write_file("street.ele", ele);
    testing::write_file("street.slk",
                        "SJUNC 1 94.400 93.200 1.0 9 15 3 0.6 0.6\nSJUNC 2 92.400 91.200 0.0 888 20 1 0 0\n"
                        "CONNECT 1 1 2\nSLINK 1 1\nNODE 1 94.400 93.200 0 0 15 3 0 0\n"
                        "NODE 2 92.400 91.200 0 0 20 1 0 0\nPIPE 1 1 0.3 0 0.08 0.013 25.0 0 0\n");
    char rating[128];
    std::snprintf(rating, sizeof rating, "NIVRA_ES\ninlet\n0 0\n0.02 %g\n10 %g\nEND_ES\n", k.rate, k.rate);
    testing::write_file("inlet.es", rating);
    testing::write_file("street.pmp",
                        std::to_string(k.pump_row) + " " + std::to_string(k.pump_col) + " ELEV inlet\n");
    char step[64];
    std::snprintf(step, sizeof step, "TIMESTEP %.17g\n", dt);
    std::string prj = "NIVRAPROJECT\nWATERSHED_MASK street.msk\nELEVATION street.ele\nROWS " +
                      std::to_string(k.rows) + "\nCOLS " + std::to_string(k.cols) +
                      "\nGRIDSIZE 5.0\nOUTROW " + std::to_string(k.rows) + "\nOUTCOL " + std::to_string(mid + 1) +
                      "\nOUTSLOPE 0.08\nMANNING_N 0.015\nOVERTYPE EXPLICIT\nTOT_TIME 40\n" + std::string(step) +
                      "START_DATE 2024 7 1\nSTART_TIME 14 0\nPRECIP_UNIF\nRAIN_INTENSITY 100.0\nRAIN_DURATION 20\n"
                      "SUMMARY street.sum\nOUTLET_HYDRO street.otl\nQUIET\n";
    if (k.grates) prj += "STORM_SEWER street.slk\n";
    if (k.pump) prj += "ELEV_SERIES_FILE inlet.es\nOV_PUMP street.pmp\n";
    if (k.blocked > 0.0) {
      // The pump's cell (ID 1) blocked over its area, its sides open; the
      // rest of the street (ID 2) open.
      testing::write_file("street.idx", ids);
      char row[200];
      std::snprintf(row, sizeof row, "%-6d%-80s%g 0 0 0 0\n%-6d%-80s0 0 0 0 0\n", 1, "pump pit", k.blocked, 2,
                    "street");
      testing::write_file("street.cmt", "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP street.idx \"Blocks\"\n"
                                        "OVR_FLOW_BLOCK \"Blocks\"\nNUM_IDS 2\nID    DESCRIPTION\n" +
                                            std::string(row));
      prj += "MAPPING_TABLE street.cmt\nOVR_FLOW_BLOCK\n";
    }
    testing::write_file("street.prj", prj);
    es_free_all();  // the run reads its series itself
    const testing::storm_run r = testing::run_storm("street.prj");
    EXPECT_TRUE(r.ended) << r.console;
    if (!r.ended) return taken{NAN, NAN};
    EXPECT_LT(std::fabs(r.ms->ledger.run().overall_error), 1e-9);
    return taken{r.ms->ledger.run_total(F::overland_to_pipes), r.ms->ledger.run_total(F::overland_pumping)};
  };
  for (const street_case& k : cases) {
    SCOPED_TRACE(k.name);
    const taken fine = run(k, k.fine), coarse = run(k, 5.0);
    std::printf("street, %s: into the sewer %.2f and %.2f m3, pumped %.2f and %.2f m3 at 5 and %g s\n", k.name,
                coarse.into, fine.into, coarse.pumped, fine.pumped, k.fine);
    if (k.grates) {
      EXPECT_GT(fine.into, 10.0);
      EXPECT_NEAR(coarse.into, fine.into, 0.02 * fine.into);
    }
    if (k.pump) {
      EXPECT_GT(fine.pumped, 10.0);
      EXPECT_NEAR(coarse.pumped, fine.pumped, 0.02 * fine.pumped);
    }
  }
}

}  // namespace
}  // namespace nivra
