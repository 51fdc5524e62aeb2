// The stream-aquifer exchange by Darcy's law through the bed, worked by
// hand: a trapezoid of bottom width 2 m and side slope 1.5, a bed of
// conductivity 3.6 m/h (1e-3 m/s) and thickness 0.5 m, 0.4 m of water; the
// node lies half in the cell of the entry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "channel/channel_setup.h"
#include "channel/channel_state.h"
#include "channel/stream_aquifer.h"
#include "channel_fixture.h"
#include "surface/lake_state.h"

namespace nivra {
namespace {

class StreamAquifer : public testing::process_test {};

// One grid-stream entry: node 1 of link 1 over cell 1, half its length.
void one_stream_cell(channel_state& ch) {
  ch.gst_num_cells = 1;
  ch.gst_max_cells = 1;
  ch.gst_ncellsingrid.alloc(1);
  ch.gst_ncellsingrid[1] = 1;
  for (auto* a : {&ch.gst_link, &ch.gst_node, &ch.gst_gnum}) {
    a->alloc(1, 1);
    (*a)[1][1] = 1;
  }
  for (auto* a : {&ch.gst_pct, &ch.gst_qriv}) a->alloc(1, 1);
  ch.gst_pct[1][1] = 0.5;
}

// The hand-worked trapezoid of two nodes 10 m apart, sized for stream loss
// with its bed arrays and one grid-stream entry; null when the network is not read.
std::unique_ptr<channel_state> stream_over_aquifer(lake_state& lakes) {
  auto net = testing::read_network(testing::straight_link(2, 10.0, 0.01, 2.0, 1.5, 0.03), lakes);
  if (!net) return net;
  channel_state& ch = *net;
  ch.stream_loss = 1;
  size_channel_state(ch);
  ch.Krb.alloc(ch.max_nodes_per_link, ch.link_array_size);
  ch.Mrb.alloc(ch.max_nodes_per_link, ch.link_array_size);
  one_stream_cell(ch);
  return net;
}

TEST_F(StreamAquifer, DarcyThroughTheBedGainingAndLosing) {
  lake_state lakes;
  auto net = stream_over_aquifer(lakes);
  ASSERT_TRUE(net);
  channel_state& ch = *net;
  for (int k = 1; k <= ch.nx[1]; ++k) {
    ch.Krb(k, 1) = 3.6;
    ch.Mrb(k, 1) = 0.5;
  }
  const double zb = ch.bel(1, 1), d0 = 0.4, ws = zb + d0;
  const double k_over_m = 1e-3 / 0.5;
  auto width = [](double d) { return 2.0 + 2.0 * 1.5 * d; };

  const double none = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    double depth, table;  // table NaN: no water table
    double q;             // per metre of channel, into the channel
    int word;
  } cases[] = {
      {"water table 0.5 m above the water surface", d0, ws + 0.5, k_over_m * 0.5 * width(0.9), stream_exchange::gaining},
      {"table between bed and surface", d0, zb + 0.1, k_over_m * (zb + 0.1 - ws) * width(d0), stream_exchange::losing},
      {"table below the bed", d0, zb - 3.0, -d0 * k_over_m * width(d0), stream_exchange::losing},
      {"dry node over a deep table", 0.0, zb - 3.0, 0.0, stream_exchange::none},
      {"no water table", d0, none, -d0 * k_over_m * width(d0), stream_exchange::losing},
      {"dry node, no water table", 0.0, none, 0.0, stream_exchange::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ch.chan_depth(1, 1) = c.depth;
    double table = c.table, bottom = zb - 20.0, ground = zb + 2.0;
    // Cell arrays are 1-based: element 0 unused.
    double tables[2] = {0.0, table}, bottoms[2] = {0.0, bottom}, grounds[2] = {0.0, ground};
    stream_aquifer_cells cells;
    if (!std::isnan(table)) {
      cells.water_table = tables;
      cells.bottom = bottoms;
      cells.ground = grounds;
    }
    EXPECT_EQ(chan_gw_exchange(ch, cells), c.word);
    EXPECT_NEAR(ch.gst_qriv[1][1], c.q, 1e-15);
    EXPECT_NEAR(ch.qriv(1, 1), 0.5 * c.q, 1e-15);
    EXPECT_EQ(ch.qriv(2, 1), 0.0);
  }
}

// A bed 30 times as conductive (108 m/h) under the same node over a cell of
// 10 x 10 m with a storage coefficient of 0.1 (10 m2 of storage), the
// table 0.5 m above the water surface. Its conductance per node, 2e-3 x
// 4.7 m x 5 m = 0.047 m2/s at 3.6 m/h, is 1.41 m2/s here: over a second
// it closes a fraction of the gap and the law's rate stands, as it does
// for a bed of 0.36 m/h over 600 s (the time between two solves; a third
// of the gap); over 600 s the stiff bed would carry some 420 m3, more
// than the cell and the node can trade over 0.5 m. Then the exchange is the
// water that brings the table (as the streams have moved it since the
// solve) and the water surface level, found by hand: the table falls by
// v / 10, the node (flow area 2 d + 1.5 d^2 over half its 10 m) rises by x
// with v = 5 (2 x + 1.5 ((d0 + x)^2 - d0^2)), a quadratic in x.
TEST_F(StreamAquifer, AStiffBedMovesNoMoreThanBringsTheTableAndTheStreamLevel) {
  lake_state lakes;
  auto net = stream_over_aquifer(lakes);
  ASSERT_TRUE(net);
  channel_state& ch = *net;
  const double dx = ch.link_dx[1], zb = ch.bel(1, 1), d0 = 0.4, ws = zb + d0;
  ASSERT_NEAR(dx, 10.0, 1e-12);
  ch.chan_depth(1, 1) = d0;
  auto width = [](double d) { return 2.0 + 2.0 * 1.5 * d; };
  auto node_water = [&](double rise) { return 5.0 * (2.0 * rise + 1.5 * ((d0 + rise) * (d0 + rise) - d0 * d0)); };
  // The water that brings a table `gap` above the surface and the node
  // level, the cell giving 10 m3 per metre.
  auto meet = [&](double gap) {
    const double a = 7.5, b = 5.0 * (2.0 + 3.0 * d0) + 10.0, c = -10.0 * gap;
    const double x = (-b + std::sqrt(b * b - 4.0 * a * c)) / (2.0 * a);
    return 10.0 * (gap - x);
  };
  const struct {
    const char* what;
    double k;           // m/h
    double span;        // s
    double taken;       // m3 the streams took from the cell since the solve
    bool storage;       // the aquifer moves (else a table held in place)
    int no_aquifer;
    double volume;      // m3 into the channel over the span
  } cases[] = {
      {"a bed a tenth as conductive between solves: the law", 0.36, 600.0, 0.0, true, 0,
       2e-4 * 0.5 * width(0.9) * 5.0 * 600.0},
      {"a stiff bed over a second: the law", 108.0, 1.0, 0.0, true, 0, 0.06 * 0.5 * width(0.9) * 5.0},
      {"a stiff bed between solves: held", 108.0, 600.0, 0.0, true, 0, meet(0.5)},
      {"the streams took 2 m3 since: the table stands 0.3 m above", 108.0, 600.0, 2.0, true, 0, meet(0.3)},
      {"they took 6 m3: the table already under the surface", 108.0, 600.0, 6.0, true, 0, 0.0},
      {"a table held in place: the node rises to it", 108.0, 600.0, 0.0, false, 0, node_water(0.5)},
      {"a cell without an aquifer", 108.0, 600.0, 0.0, true, 1, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int k = 1; k <= ch.nx[1]; ++k) {
      ch.Krb(k, 1) = c.k;
      ch.Mrb(k, 1) = 0.5;
    }
    double tables[2] = {0.0, ws + 0.5}, bottoms[2] = {0.0, zb - 20.0}, grounds[2] = {0.0, zb + 2.0};
    double sy[2] = {0.0, 0.1}, side[2] = {0.0, 10.0}, taken[2] = {0.0, c.taken};
    int none[2] = {0, c.no_aquifer};
    stream_aquifer_cells cells;
    cells.water_table = tables;
    cells.bottom = bottoms;
    cells.ground = grounds;
    if (c.storage) {
      cells.storage = sy;
      cells.cell_dx = cells.cell_dy = side;
      cells.pending = taken;
      cells.no_aquifer = none;
      cells.solve_interval = 600.0;
    }
    chan_gw_exchange(ch, cells, c.span);
    const double v = ch.gst_qriv[1][1] * 0.5 * dx * c.span;
    // Held, the water stops within 1e-7 m of the meeting level, short of it.
    EXPECT_NEAR(v, c.volume, 1e-5 * (1.0 + c.volume));
    EXPECT_LE(v, c.volume * (1.0 + 1e-12));
    EXPECT_NEAR(ch.qriv(1, 1), 0.5 * ch.gst_qriv[1][1], 1e-15);
  }
  // Without a span the law stands, whatever the bed.
  for (int k = 1; k <= ch.nx[1]; ++k) ch.Krb(k, 1) = 108.0;
  double tables[2] = {0.0, ws + 0.5}, bottoms[2] = {0.0, zb - 20.0}, grounds[2] = {0.0, zb + 2.0};
  stream_aquifer_cells cells;
  cells.water_table = tables;
  cells.bottom = bottoms;
  cells.ground = grounds;
  EXPECT_EQ(chan_gw_exchange(ch, cells), stream_exchange::gaining);
  EXPECT_NEAR(ch.gst_qriv[1][1], 0.06 * 0.5 * width(0.9), 1e-12);
}

// Parked, a node over a table below its bed loses d0 K / M of water
// through each metre of wetted width, for half its 10 m (the entry's
// share). Over 60 s it holds enough: it gives -qriv dx dt, the cell takes
// it (negative: to the aquifer), the books count it to the aquifer and
// the flux series' volume of the node counts it as the channel's loss,
// negative as the routing counts a losing bed. Over a day it would lose
// more than it holds: the entry gives the water of the node's half in its
// cell, 5.2 m3, and the node keeps half its area. The series and the
// books say the same of the same water.
TEST_F(StreamAquifer, WhileParkedALosingNodeGivesTheAquiferWhatTheFluxSeriesCounts) {
  lake_state lakes;
  auto net = stream_over_aquifer(lakes);
  ASSERT_TRUE(net);
  channel_state& ch = *net;
  ch.av_qriv.alloc(ch.max_nodes_per_link, ch.link_array_size);
  for (int k = 1; k <= ch.nx[1]; ++k) {
    ch.Krb(k, 1) = 3.6;
    ch.Mrb(k, 1) = 0.5;
  }
  const double zb = ch.bel(1, 1), d0 = 0.4, dx = ch.link_dx[1];
  const double area = 2.0 * d0 + 1.5 * d0 * d0;
  // m3/s the node loses over its half in the cell: d0 K / M times the width.
  const double loss = 0.5 * dx * d0 * 2e-3 * (2.0 + 3.0 * d0);
  const struct {
    const char* what;
    double dt, given, area_after;
  } cases[] = {
      {"a minute: the node holds enough", 60.0, loss * 60.0, area - loss * 60.0 / dx},
      {"a day: the node gives its half's water", 86400.0, 0.5 * area * dx, 0.5 * area},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ch.chan_depth(1, 1) = d0;
    ch.area(1, 1) = area;
    ch.av_qriv(1, 1) = 0.0;
    double tables[2] = {0.0, zb - 3.0}, bottoms[2] = {0.0, zb - 20.0}, grounds[2] = {0.0, zb + 2.0};
    stream_aquifer_cells cells;
    cells.water_table = tables;
    cells.bottom = bottoms;
    cells.ground = grounds;
    double cell_exchange[2] = {0.0, 0.0};
    const parked_exchange_books b = exchange_while_parked(ch, cells, c.dt, cell_exchange, false);
    EXPECT_EQ(b.word, stream_exchange::losing);
    EXPECT_NEAR(b.to_aquifer, c.given, 1e-12 * c.given);
    EXPECT_NEAR(cell_exchange[1], -c.given, 1e-12 * c.given);
    EXPECT_NEAR(ch.av_qriv(1, 1), -c.given, 1e-12 * c.given);
    EXPECT_NEAR(ch.area(1, 1), c.area_after, 1e-12);
    EXPECT_EQ(ch.av_qriv(2, 1), 0.0);
  }
}

}  // namespace
}  // namespace nivra
