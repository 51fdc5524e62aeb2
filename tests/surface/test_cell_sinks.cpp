// The pumps and grates of a cell taken by the routing's cell exchanges,
// against hand calculations: short of water they share what the cell holds
// by what each asks and leave it dry, and over the sub-steps of a step the
// grates take no more than their node can take; the sub-step the sinks ask
// of their block, and of the blocks whose faces bring the cell water, is a
// thirty-second of the cell's water (on its open part) at their rate, and
// never shorter than a sixty-fourth of the step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "grid_fixture.h"
#include "surface/cell_exchange.h"
#include "surface/pumps.h"

namespace nivra::testing {
namespace {

// One cell of 10 m holding `depth` m, with a pump lifting `pump_rate` m3/s
// (a time series' mean over the step) and an inlet of nine grates of 0.6 m
// whose node can take `can_take` m3 over the step, the network running.
std::unique_ptr<overland_cells> sump(double depth, double pump_rate, double can_take) {
  auto w = make_grid<overland_cells>(test_grid{});
  overland_state& ov = w->overland;
  ov.ov_depth[1] = depth;
  overland_pump p;
  p.cell = 1;
  p.rating.flow_type = pump_flow::ts;
  p.step_rate = pump_rate;
  ov.ov_pumps.push_back(p);
  grate_inlet g;
  g.cell = 1;
  g.grates = 9;
  g.side = 0.6;
  g.dia = 0.6;
  g.threshold = 1e-8;
  g.room = can_take;
  ov.grate_inlets.push_back(g);
  ov.grates_active = 1;
  prepare_cell_exchanges(w->grid, ov);
  return w;
}

TEST(CellSinks, APumpAndGratesShortOfWaterShareWhatTheCellHoldsByWhatEachAsks) {
  // 5 cm on 100 m2: 5 m3. Over 10 s the pump asks 0.3 x 10 = 3 m3, the
  // grates 9 x their capacity at 5 cm x 10 s (about 3 m3); together more
  // than the cell holds, they take all 5 m3 in the shares of their asks.
  // Each with the cell to itself, it takes what it asks.
  struct share_case {
    const char* name;
    double pump_rate;
    double room;  // what the grates' node can take, m3
  };
  const double inf = std::numeric_limits<double>::infinity();
  const share_case cases[] = {
      {"pump and grates short of water", 0.3, inf},
      {"pump short of water, the grates' node full", 0.8, 0.0},
      {"pump and grates within the cell's water", 0.1, 1.0},
      {"grates alone short of water", 0.0, inf},
  };
  for (const share_case& k : cases) {
    SCOPED_TRACE(k.name);
    auto w = sump(0.05, k.pump_rate, k.room);
    const double held = 0.05 * 100.0;
    const double pump_ask = k.pump_rate * 10.0;
    const double grate_ask = std::min(9.0 * grate_capacity(0.05, 0.6, 0.6) * 10.0, k.room);
    const double asked = pump_ask + grate_ask;
    const double share = asked > held ? held / asked : 1.0;
    cell_exchange ex(w->grid, w->overland, w->lake, w->overland.ov_depth.data(), 10.0);
    ex.whole_step(10.0);
    overland_books books;
    ex.finish(books);
    const grate_inlet& g = w->overland.grate_inlets[0];
    EXPECT_NEAR(books.pumped, pump_ask * share, 1e-12);
    EXPECT_NEAR(g.taken, grate_ask * share, 1e-12);
    EXPECT_TRUE(g.routed);
    // The books close: what the pump lifted and the grates took is what
    // the cell lost, and a cell short of water is left dry.
    EXPECT_NEAR(books.pumped + g.taken + w->overland.ov_depth[1] * 100.0, held, 1e-12);
    if (asked > held) {
      EXPECT_EQ(w->overland.ov_depth[1], 0.0);
    }
    EXPECT_GE(w->overland.ov_depth[1], 0.0);
  }
}

TEST(CellSinks, OverTheSubStepsOfAStepTheGratesTakeNoMoreThanTheirNodeCanTake) {
  // A node with room for 0.5 m3 that carried 0.01 m3/s away in its last
  // step can take 0.6 m3 over a step of 10 s. The cell, 0.3 m deep, gives
  // the grates far more in each of ten sub-steps of 1 s; over the ten they
  // take 0.6 m3 and the cell loses just that.
  auto w = sump(0.3, 0.0, 0.5);
  w->overland.grate_inlets[0].drains = 0.01;
  ASSERT_GT(9.0 * grate_capacity(0.29, 0.6, 0.6), 0.6);
  step_blocks b;
  b.level = {0};
  cell_exchange ex(w->grid, w->overland, w->lake, w->overland.ov_depth.data(), 10.0);
  int followed = 0;
  for (int sub = 0; sub < 10; ++sub) ex.after_pass(b, 1.0, 0, [&](int cell) { followed += cell == 1; });
  overland_books books;
  ex.finish(books);
  EXPECT_EQ(followed, 10);
  const grate_inlet& g = w->overland.grate_inlets[0];
  EXPECT_NEAR(g.taken, 0.6, 1e-12);
  EXPECT_NEAR(w->overland.ov_depth[1], 0.3 - 0.6 / 100.0, 1e-12);
  EXPECT_EQ(books.pumped, 0.0);
}


TEST(CellSinks, TheSinksBoundTheirBlocksSubStepByTheirTurnoverOfTheCellsWater) {
  // A pump lifting 0.3 m3/s from a cell of 100 m2 (no grates: their node
  // full) over a step of 10 s: a thirty-second of the water at 5 cm lasts
  // 5 / 32 / 0.3 = 0.521 s; under a film of 0.1 mm it would last 1 ms, and
  // the step's sixty-fourth, 0.156 s, bounds it; a dry cell sets no bound.
  const double inf = std::numeric_limits<double>::infinity();
  // On a cell three quarters blocked (OVR_FLOW_BLOCK) the water stands on
  // its open quarter: a thirty-second of it at 10 cm lasts 0.26 s, half of
  // what it would last on open ground at 5 cm.
  struct turnover_case {
    const char* name;
    double depth;
    double blocked;  // the share of the cell's area
    double expected;
  };
  const turnover_case cases[] = {
      {"5 cm", 0.05, 0.0, 0.05 * 100.0 / 32.0 / 0.3},
      {"10 cm on a cell three quarters blocked", 0.1, 0.75, 0.1 * 25.0 / 32.0 / 0.3},
      {"a film of 0.1 mm", 1e-4, 0.0, 10.0 / 64.0},
      {"dry", 0.0, 0.0, inf},
  };
  for (const turnover_case& k : cases) {
    SCOPED_TRACE(k.name);
    auto w = sump(k.depth, 0.3, 0.0);
    if (k.blocked > 0.0) {
      w->overland.ovr_flow_block = 1;
      w->overland.ovr_flow_block_cell.alloc(1);
      w->overland.ovr_flow_block_cell[1] = k.blocked;
    }
    step_blocks b;
    b.bound = {inf};
    cell_exchange ex(w->grid, w->overland, w->lake, w->overland.ov_depth.data(), 10.0);
    const double tightest = ex.keep_sink_turnover(w->overland.ov_depth.data(), b, inf);
    if (std::isinf(k.expected))
      EXPECT_EQ(tightest, k.expected);
    else
      EXPECT_NEAR(tightest, k.expected, 1e-12 * k.expected);
    EXPECT_EQ(b.bound[0], tightest);
  }
}

// The faces that bring a cell its water are its block's and those of the
// blocks of the cell before it and the cell above it: on a grid of 15
// columns and 20 rows (300 cells, blocks of cells 1 to 256 and 257 to 300),
// a pump on cell 256 (row 18, column 1) bounds the first block alone, one
// on cell 257 (row 18, column 2), the second block's first, bounds both,
// one on cell 270 (row 18, column 15), the cell before it (269) in its
// block but the cell above it (255) in the first, bounds both, and one on
// cell 290 (row 20, column 5), its neighbours in the second block too, the
// second alone.
TEST(CellSinks, ThePumpsTurnoverBoundsTheBlocksWhoseFacesBringItsCellWater) {
  const double inf = std::numeric_limits<double>::infinity();
  const double t = 0.05 * 100.0 / 32.0 / 0.3;
  struct block_case {
    int cell;
    double first, second;  // the bounds of the two blocks
  };
  const block_case cases[] = {{256, t, inf}, {257, t, t}, {270, t, t}, {290, inf, t}};
  for (const block_case& k : cases) {
    SCOPED_TRACE(k.cell);
    auto w = make_grid<overland_cells>(test_grid{.rows = 20, .cols = 15});
    ASSERT_EQ(w->grid.ncells, 300);
    overland_state& ov = w->overland;
    ov.ov_depth[k.cell] = 0.05;
    overland_pump p;
    p.cell = k.cell;
    p.rating.flow_type = pump_flow::ts;
    p.step_rate = 0.3;
    ov.ov_pumps.push_back(p);
    prepare_cell_exchanges(w->grid, ov);
    step_blocks b;
    b.bound = {inf, inf};
    cell_exchange ex(w->grid, ov, w->lake, ov.ov_depth.data(), 10.0);
    const double tightest = ex.keep_sink_turnover(ov.ov_depth.data(), b, inf);
    EXPECT_NEAR(tightest, t, 1e-12 * t);
    EXPECT_EQ(b.bound[0], k.first);
    EXPECT_EQ(b.bound[1], k.second);
  }
}

}  // namespace
}  // namespace nivra::testing
