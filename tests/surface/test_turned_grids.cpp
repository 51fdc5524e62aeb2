// One catchment, one answer: whichever way its array faces and whichever
// scheme routes it. A plane of 10 x 12 cells of 10 m falling to its outlet
// at the south-east corner carries a roughness map (n from 0.02 to 0.2 cell
// by cell), with roughness exponents (n exp(-k h), k from 0 to 40 1/m cell
// by cell), a marsh across its middle (a wetland 0.15 m below the plain with
// 8 cm of water in its reeds, 5 cm tall) or a town of blocked cells (a share of each
// cell's area and other shares of its four sides). Each is laid out as
// drawn, flipped north-south and east-west, turned half round and
// transposed, every positional input moved with it (ground, roughness and
// its exponents, wetland, blocked shares and sides, outlet), and routed
// under the storm by each scheme: the outlet's series and every cell's
// depth, turned back, are the drawn layout's. The schemes come to one
// answer as the step shrinks on the marsh, on the town and on the ground
// whose n falls with the depth; a blocked face carries the open share of
// its sides, and a face and the outlet the upwind water at its n lowered by
// its exponent, by hand under each.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "grid_fixture.h"
#include "surface/lake_state.h"
#include "surface/overland.h"
#include "surface/overland_state.h"

namespace nivra::testing {
namespace {

constexpr int rows = 10, cols = 12;

enum class layout { drawn, north_south, east_west, half_turn, transposed };
struct layout_case {
  const char* name;
  layout l;
};
const layout_case layouts[] = {{"flipped north-south", layout::north_south},
                               {"flipped east-west", layout::east_west},
                               {"turned half round", layout::half_turn},
                               {"transposed", layout::transposed}};

// Where the drawn cell (r, c) lies in the layout; each layout is its own
// inverse, so the same gives the drawn cell of a laid-out one.
std::pair<int, int> place(layout l, int r, int c) {
  switch (l) {
    case layout::north_south: return {rows + 1 - r, c};
    case layout::east_west: return {r, cols + 1 - c};
    case layout::half_turn: return {rows + 1 - r, cols + 1 - c};
    case layout::transposed: return {c, r};
    default: return {r, c};
  }
}
// The drawn cell of the laid-out cell (r, c) (the transposed grid has the
// rows and columns swapped).
std::pair<int, int> drawn_of(layout l, int r, int c) {
  return l == layout::transposed ? std::pair{c, r} : place(l, r, c);
}
// The drawn side of a laid-out cell's side (block_side: 1 top, 2 right,
// 3 bottom, 4 left).
int drawn_side(layout l, int side) {
  switch (l) {
    case layout::north_south: return side == 1 ? 3 : side == 3 ? 1 : side;
    case layout::east_west: return side == 2 ? 4 : side == 4 ? 2 : side;
    case layout::half_turn: return (side + 1) % 4 + 1;
    case layout::transposed: return 5 - side;
    default: return side;
  }
}

enum feature : unsigned { roughness_map = 1, marsh = 2, town = 4, exponents = 8 };

// The drawn plane: ground falling 0.5 % to the south and 0.3 % to the east
// with 5 cm of relief; the marsh's cells lowered 0.3 m.
bool in_marsh(int r, int c) { return r >= 4 && r <= 5 && c >= 3 && c <= 8; }
bool in_town(int r, int c) { return r >= 6 && r <= 9 && c >= 6 && c <= 10; }
double ground(unsigned f, int r, int c) {
  return 100.0 - 0.05 * r - 0.03 * c + 0.05 * noise(r, c) - ((f & marsh) && in_marsh(r, c) ? 0.15 : 0.0);
}
double roughness(unsigned f, int r, int c) { return f & roughness_map ? 0.02 + 0.18 * noise(c, r + 7) : 0.04; }
// The roughness exponent k (1/m): up to 40, which lowers n by a third under
// a centimetre of water.
double exponent(unsigned f, int r, int c) { return f & exponents ? 40.0 * noise(r + 2, c + 9) : 0.0; }
double blocked_area(int r, int c) { return 0.8 * noise(r + 3, c); }
// Each side of a town cell its own share: a wall along part of it.
double blocked_side(int r, int c, int side) { return 0.7 * noise(r * 5 + side, c); }

struct storm_outcome {
  std::vector<double> series;  // the outlet's water of each minute, m3
  std::vector<double> depth;   // per drawn cell (row by row), m
  double outlet = 0.0;
  double peak = 0.0;           // the largest minute, m3
};

// The plane of the features laid out, under 40 mm/h for 20 minutes and
// routed for 40 in steps of dt by the scheme (overtype).
storm_outcome storm(unsigned f, layout l, int overtype, double dt) {
  const bool turned = l == layout::transposed;
  test_grid g;
  g.rows = turned ? cols : rows;
  g.cols = turned ? rows : cols;
  g.dx = 10.0;
  g.ground = [&](int r, int c) {
    const auto [dr, dc] = drawn_of(l, r, c);
    return ground(f, dr, dc);
  };
  std::tie(g.out_row, g.out_col) = place(l, rows, cols);
  g.outlet_slope = 0.01;
  auto w = make_grid<overland_cells>(g);
  w->quiet = true;
  overland_state& ov = w->overland;
  lake_state& lake = w->lake;
  ov.overtype = overtype;
  const int n = w->grid.ncells;
  if (f & marsh) add_wetland_class(*w, 0.05, 0.5, 0.05, 2.0, 0.2);
  if (f & town) {
    ov.ovr_flow_block = 1;
    ov.ovr_flow_block_cell.alloc(n);
    ov.ovr_flow_block_frac.alloc(n, 4);
  }
  for (int r = 1; r <= g.rows; ++r) {
    for (int c = 1; c <= g.cols; ++c) {
      const int k = cell_at(*w, r, c);
      const auto [dr, dc] = drawn_of(l, r, c);
      ov.dist_rough[k] = roughness(f, dr, dc);
      ov.roughness_exp[k] = exponent(f, dr, dc);
      ov.retent_dep[k] = 0.001;
      if ((f & marsh) && in_marsh(dr, dc)) {
        lake.wetland_mask[k] = 1;
        ov.retent_dep[k] = 0.0;
        ov.ov_depth[k] = 0.08;
      } else if (f & marsh) {
        lake.wetland_mask[k] = no_wetland;
      }
      if ((f & town) && in_town(dr, dc)) {
        ov.ovr_flow_block_cell[k] = blocked_area(dr, dc);
        for (int side = 1; side <= 4; ++side)
          ov.ovr_flow_block_frac[k][side] = blocked_side(dr, dc, drawn_side(l, side));
      }
    }
  }
  const overland_domain d = w->domain();
  storm_outcome o;
  const int calls = static_cast<int>(std::lround(2400.0 / dt));
  const int per_minute = static_cast<int>(std::lround(60.0 / dt));
  double minute = 0.0;
  for (int call = 0; call < calls; ++call) {
    if (call * dt < 1200.0)
      for (int k = 1; k <= n; ++k) ov.ov_depth[k] += 0.04 / 3600.0 * dt;
    const overland_result r = overtype == 1 ? route_overland_explicit(d, dt) : route_overland_ade(d, dt);
    EXPECT_EQ(r.status, overland_status::ok);
    if (r.status != overland_status::ok) break;
    ov.ade_sweep = ov.ade_sweep == 1 ? 2 : 1;
    minute += r.books.outlet;
    o.outlet += r.books.outlet;
    if ((call + 1) % per_minute == 0) {
      o.series.push_back(minute);
      o.peak = std::fmax(o.peak, minute);
      minute = 0.0;
    }
  }
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      const auto [lr, lc] = place(l, r, c);
      o.depth.push_back(ov.ov_depth[cell_at(*w, lr, lc)]);
    }
  return o;
}

struct scheme_case {
  const char* name;
  int overtype;
  double series_share;  // of the peak minute and of the outlet's water
  double depth_share;   // of the deepest cell
};

TEST(turned_grids, every_layout_gives_the_drawn_outlet_series_and_depths_under_every_scheme) {
  // The explicit scheme's faces move the same water whichever way the grid
  // faces (only the order of the sums changes); the ADE schemes sweep the
  // rows and then the columns, which a transposed grid swaps (its depths
  // then differ by a few ten-thousandths of the deepest, the outlet's
  // minutes by a few millionths of the peak). Where n falls with the depth
  // the faster water makes that order tell more at 5 s (ADE-PC's minutes
  // 3e-4 of the peak apart on the transposed grid, 2e-7 at 2.5 s): that
  // plane runs on steps of 2.5 s.
  const scheme_case schemes[] = {{"explicit", 1, 1e-9, 1e-9}, {"ADE", 2, 1e-4, 2e-3}, {"ADE-PC", 3, 1e-4, 2e-3}};
  const struct {
    const char* name;
    unsigned f;
    double dt;
  } grids[] = {{"roughness map", roughness_map, 5.0},
               {"roughness exponents", roughness_map | exponents, 2.5},
               {"marsh", roughness_map | marsh, 5.0},
               {"town", roughness_map | town, 5.0}};
  for (const auto& gc : grids) {
    for (const scheme_case& sc : schemes) {
      const storm_outcome drawn = storm(gc.f, layout::drawn, sc.overtype, gc.dt);
      ASSERT_GT(drawn.peak, 0.0);
      double deepest = 0.0;
      for (const double h : drawn.depth) deepest = std::fmax(deepest, h);
      for (const layout_case& lc : layouts) {
        SCOPED_TRACE(std::string(gc.name) + ", " + sc.name + ", " + lc.name);
        const storm_outcome turned = storm(gc.f, lc.l, sc.overtype, gc.dt);
        ASSERT_EQ(turned.series.size(), drawn.series.size());
        double worst = 0.0;
        for (std::size_t m = 0; m < drawn.series.size(); ++m)
          worst = std::fmax(worst, std::fabs(turned.series[m] - drawn.series[m]));
        EXPECT_LT(worst, sc.series_share * drawn.peak);
        EXPECT_NEAR(turned.outlet, drawn.outlet, sc.series_share * drawn.outlet);
        double farthest = 0.0;
        for (std::size_t k = 0; k < drawn.depth.size(); ++k)
          farthest = std::fmax(farthest, std::fabs(turned.depth[k] - drawn.depth[k]));
        EXPECT_LT(farthest, sc.depth_share * deepest);
      }
    }
  }
}

// The explicit scheme and ADE on the marsh and on the town, and every
// scheme on the ground whose n falls with the depth, at steps of 10, 2.5
// and 0.625 s: each scheme's outlet volume and peak minute settle as the
// step shrinks (those of 2.5 s within 0.5 % of those of 0.625 s), and at
// 0.625 s the schemes give one answer, within 0.3 %. (With the marsh's
// edges taking other physics under the explicit scheme, the schemes stay
// 1.5 % apart in volume and 2 % in peak at every step; with the explicit
// faces not carrying the open share of the blocked sides, 12 % and 9 % on
// the town; with the explicit faces taking n without its exponent, 24 %
// and 25 % below ADE on the ground whose n falls with the depth.)
// The explicit scheme at 10 s, within the stable bound of its faces, is
// within 1 % of its answer at 0.625 s.
TEST(turned_grids, the_schemes_come_to_one_answer_as_the_step_shrinks) {
  const struct {
    const char* name;
    unsigned f;
    std::vector<int> overtypes;
  } grids[] = {{"marsh", marsh, {1, 2}},
               {"town", roughness_map | town, {1, 2}},
               {"roughness exponents", roughness_map | exponents, {1, 2, 3}}};
  for (const auto& gc : grids) {
    SCOPED_TRACE(gc.name);
    storm_outcome fine[4];
    for (const int overtype : gc.overtypes) {
      SCOPED_TRACE(overtype == 1 ? "explicit" : overtype == 2 ? "ADE" : "ADE-PC");
      const storm_outcome coarse = storm(gc.f, layout::drawn, overtype, 10.0);
      const storm_outcome mid = storm(gc.f, layout::drawn, overtype, 2.5);
      fine[overtype] = storm(gc.f, layout::drawn, overtype, 0.625);
      const storm_outcome& ref = fine[overtype];
      EXPECT_NEAR(mid.outlet, ref.outlet, 5e-3 * ref.outlet);
      EXPECT_NEAR(mid.peak, ref.peak, 5e-3 * ref.peak);
      EXPECT_LE(std::fabs(mid.outlet - ref.outlet), std::fabs(coarse.outlet - ref.outlet) + 1e-3 * ref.outlet);
      if (overtype == 1) {
        EXPECT_NEAR(coarse.outlet, ref.outlet, 1e-2 * ref.outlet);
        EXPECT_NEAR(coarse.peak, ref.peak, 1e-2 * ref.peak);
      }
    }
    for (const int overtype : gc.overtypes) {
      if (overtype == 2) continue;
      SCOPED_TRACE(overtype == 1 ? "explicit against ADE" : "ADE-PC against ADE");
      EXPECT_NEAR(fine[overtype].outlet, fine[2].outlet, 3e-3 * fine[2].outlet);
      EXPECT_NEAR(fine[overtype].peak, fine[2].peak, 3e-3 * fine[2].peak);
    }
  }
}

// One call of dt seconds of the grid's scheme (overtype).
overland_result route(overland_cells& w, double dt) {
  return w.overland.overtype == 1 ? route_overland_explicit(w.domain(), dt) : route_overland_ade(w.domain(), dt);
}

// Two cells of 10 m side by side on level ground, routed by the scheme.
std::unique_ptr<overland_cells> level_pair(int overtype) {
  test_grid g;
  g.rows = 1;
  g.cols = 2;
  g.dx = 10.0;
  auto w = make_grid<overland_cells>(g);
  w->quiet = true;
  w->overland.overtype = overtype;
  return w;
}

// Two cells of 10 m on level ground, 6 cm of water on one and 2 cm on the
// other (S = 0.004), a building on 70 % of the first and 20 % of the
// second, the first's right side 40 % blocked and the second's left side
// 25 %: the face carries 60 % of the Manning flow of the upwind cell's water
// at its n (0.03 on the first cell, 0.08 on the second), each way and
// under every scheme, whatever the shares of the cells' areas. With the
// first cell a marsh whose reeds stand 10 cm tall (Kw = 0.02 m/s), the face
// carries 60 % of the water seeping out through them, 0.06 S Kw. A side
// blocked whole closes the face.
TEST(turned_grids, a_blocked_face_carries_the_open_share_of_its_sides_by_hand) {
  const double dx = 10.0, n[2] = {0.03, 0.08}, area[2] = {0.7, 0.2};
  auto manning = [](double S, double nu, double d) {
    const double q = std::sqrt(std::fabs(S)) / nu * std::pow(d, 5.0 / 3.0);
    return S < 0.0 ? -q : q;
  };
  for (const int overtype : {1, 2, 3}) {
    for (const bool from_first : {true, false}) {
      for (const bool marsh : {false, true}) {
        for (const double right_side : {0.4, 1.0}) {
          SCOPED_TRACE("scheme " + std::to_string(overtype) + (from_first ? ", from the first" : ", from the second") +
                       ", right side " + std::to_string(right_side) + (marsh ? ", the first a marsh" : ""));
          auto w = level_pair(overtype);
          if (marsh) {
            add_wetland_class(*w, 0.1, 0.02, 0.05, 0.3, 0.1);
            w->lake.wetland_mask[1] = 1;
          }
          overland_state& ov = w->overland;
          ov.ovr_flow_block = 1;
          ov.ovr_flow_block_cell.alloc(2);
          ov.ovr_flow_block_frac.alloc(2, 4);
          for (int c = 1; c <= 2; ++c) {
            ov.dist_rough[c] = n[c - 1];
            ov.ovr_flow_block_cell[c] = area[c - 1];
            ov.ov_depth[c] = (c == 1) == from_first ? 0.06 : 0.02;
          }
          ov.ovr_flow_block_frac[1][block_side::right] = right_side;
          ov.ovr_flow_block_frac[2][block_side::left] = 0.25;
          const double before = (ov.ov_depth[1] * 0.3 + ov.ov_depth[2] * 0.8) * dx * dx;
          ASSERT_EQ(route(*w, 0.01).status, overland_status::ok);
          const double S = from_first ? 0.004 : -0.004;
          const double q =
              (1.0 - right_side) * (marsh && from_first ? 0.06 * S * 0.02 : manning(S, n[from_first ? 0 : 1], 0.06));
          if (right_side == 1.0)
            EXPECT_EQ(ov.ov_qx[1], 0.0);
          else
            EXPECT_NEAR(ov.ov_qx[1] / dx, q, (overtype == 3 ? 1e-3 : 1e-6) * std::fabs(q));
          // What left one cell's open part reached the other's.
          EXPECT_NEAR((ov.ov_depth[1] * 0.3 + ov.ov_depth[2] * 0.8) * dx * dx, before, 1e-12 * before);
        }
      }
    }
  }
}

// Two cells of 10 m on level ground holding 6 cm and 2 cm of water (S =
// 0.004) over a retention of 1 cm, Manning's n 0.03 on the first and 0.08
// on the second, each lowered by its cell's exponent (k = 20 and 5 1/m)
// with the cell's whole depth h: the face carries the upwind cell's 5 cm of
// flowing water at that cell's n exp(-k h), 0.03 exp(-1.2) = 0.009036 from
// the first, 0.08 exp(-0.3) = 0.05927 from the second, each way and under
// every scheme (a call of a millisecond moves too little to change the
// depths: ADE-PC's mean of the discharges before and after it lies within
// 1e-3 of them). An outlet holding 5 cm on a slope of 0.01 with k = 10
// drains by normal depth at n 0.03 exp(-0.5) = 0.01820.
TEST(turned_grids, a_face_and_the_outlet_carry_the_upwind_water_at_its_n_lowered_by_its_exponent_by_hand) {
  const double dx = 10.0, n[2] = {0.03, 0.08}, k[2] = {20.0, 5.0};
  for (const int overtype : {1, 2, 3}) {
    for (const bool from_first : {true, false}) {
      SCOPED_TRACE("scheme " + std::to_string(overtype) + (from_first ? ", from the first" : ", from the second"));
      auto w = level_pair(overtype);
      overland_state& ov = w->overland;
      for (int c = 1; c <= 2; ++c) {
        ov.dist_rough[c] = n[c - 1];
        ov.roughness_exp[c] = k[c - 1];
        ov.retent_dep[c] = 0.01;
        ov.ov_depth[c] = (c == 1) == from_first ? 0.06 : 0.02;
      }
      ASSERT_EQ(route(*w, 0.001).status, overland_status::ok);
      const int u = from_first ? 0 : 1;
      const double q = (from_first ? 1.0 : -1.0) * std::sqrt(0.004) / (n[u] * std::exp(-k[u] * 0.06)) *
                       std::pow(0.05, 5.0 / 3.0);
      EXPECT_NEAR(ov.ov_qx[1] / dx, q, (overtype == 3 ? 1e-3 : 1e-6) * std::fabs(q));
      EXPECT_NEAR(ov.ov_depth[1] + ov.ov_depth[2], 0.08, 1e-15);
    }
    SCOPED_TRACE("the outlet, scheme " + std::to_string(overtype));
    auto w = outlet_cell(0.01, 0.05);
    w->quiet = true;
    w->overland.overtype = overtype;
    w->overland.roughness_exp[1] = 10.0;
    const overland_result r = route(*w, 0.01);
    ASSERT_EQ(r.status, overland_status::ok);
    // Q dt over a hundredth of a second, which lowers the outlet by 0.04 mm.
    const double Qdt = std::sqrt(0.01) * std::pow(0.05, 5.0 / 3.0) * dx / (0.03 * std::exp(-0.5)) * 0.01;
    EXPECT_NEAR(r.books.outlet, Qdt, 3e-3 * Qdt);
    EXPECT_NEAR(r.books.outlet + w->overland.ov_depth[1] * dx * dx, 0.05 * dx * dx, 1e-12);
  }
}


}  // namespace
}  // namespace nivra::testing
