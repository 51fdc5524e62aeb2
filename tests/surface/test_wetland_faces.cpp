// The faces of wetland cells, worked out by hand. Two cells side by side
// (10 m, the face between them is cell 1's right face), a wetland layer
// 5 cm thick whose water seeps at Kw = 0.02 m/s per unit slope, a transition
// of 4 cm above it from the linear flow (Cw = 0.3 m/s) to Manning's (nw =
// 0.1), plain ground of n = 0.03 (cell 1) and 0.05 (cell 2). One call of a
// hundredth of a second moves too little to change the depths, so the
// face's discharge is that of the depths set.
//
// Every scheme takes one rule: the face carries the water of the upwind
// cell u (the higher water surface, S the surface slope) by u's law,
// whatever the other cell is. A wetland u over its depth d gives d S Kw
// when d <= Tw, else Tw S Kw plus the water above the layer, a = d - Tw, at
// the velocity (1 - a/Db) S Cw + (a/Db) a^(2/3) sqrt(|S|) / nw (Manning's
// alone from Db up) times a; plain ground u gives Manning's flow with its
// own n over its depth, that n lowered with its depth h by its roughness
// exponent k where it has one, n exp(-k h) (the wetland's law takes none).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "grid_fixture.h"
#include "inputs/grid_state.h"
#include "support/test_support.h"
#include "surface/lake_state.h"
#include "surface/overland.h"
#include "surface/overland_state.h"

namespace nivra::testing {
namespace {

using wetland_faces = process_test;

constexpr double dx = 10.0, Tw = 0.05, Kw = 0.02, Db = 0.04, Cw = 0.3, nw = 0.1, n1 = 0.03, n2 = 0.05;

// Manning's discharge per unit width over depth d on slope S with n.
double manning(double S, double n, double d) {
  const double q = std::sqrt(std::fabs(S)) / n * std::pow(d, 5.0 / 3.0);
  return S < 0.0 ? -q : q;
}

struct face_case {
  const char* name;
  bool wet1, wet2;  // which cells are wetland cells
  double z1, z2, h1, h2;
  double q;         // expected discharge per unit width, cell 1 to cell 2 (m2/s)
  double k = 0.0;   // the roughness exponent of both cells (1/m)
};

// The case's two cells, or (mirrored) the same two cells the other way
// round: cell 1 takes cell 2's ground, water, roughness and wetland.
std::unique_ptr<overland_cells> two_cells(const face_case& fc, int overtype, bool mirrored) {
  const double z[2] = {fc.z1, fc.z2}, h[2] = {fc.h1, fc.h2}, n[2] = {n1, n2};
  const bool wet[2] = {fc.wet1, fc.wet2};
  auto at = [mirrored](int c) { return mirrored ? 2 - c : c - 1; };
  test_grid g;
  g.rows = 1;
  g.cols = 2;
  g.dx = dx;
  g.ground = [&](int, int c) { return z[at(c)]; };
  auto w = make_grid<overland_cells>(g);
  w->quiet = true;
  w->overland.overtype = overtype;
  add_wetland_class(*w, Tw, Kw, Db, Cw, nw);
  for (int c = 1; c <= 2; ++c) {
    w->overland.dist_rough[c] = n[at(c)];
    w->overland.ov_depth[c] = h[at(c)];
    w->lake.wetland_mask[c] = wet[at(c)] ? 1 : no_wetland;
    w->overland.roughness_exp[c] = fc.k;
  }
  return w;
}

// The flow above the layer over a (m) on slope S.
double above_layer(double S, double a) {
  if (a >= Db) return manning(S, nw, a);
  return (1.0 - a / Db) * a * S * Cw + (a / Db) * manning(S, nw, a);
}

TEST_F(wetland_faces, carry_the_upwind_cells_law_by_hand_each_way_under_every_scheme) {
  // Slopes: (z1 + h1 - z2 - h2) / dx.
  const face_case cases[] = {
      // Both cells wetland.
      {"within the layer, downhill", true, true, 100.01, 100.0, 0.04, 0.03, 0.04 * 0.002 * Kw},
      {"within the layer, uphill", true, true, 100.0, 100.0, 0.03, 0.04, 0.04 * -0.001 * Kw},
      {"above the layer past the transition", true, true, 100.0, 100.0, 0.15, 0.10,
       0.005 * Tw * Kw + above_layer(0.005, 0.10)},
      {"above the layer within the transition", true, true, 100.0, 100.0, 0.07, 0.06,
       0.001 * Tw * Kw + above_layer(0.001, 0.02)},
      // Between a wetland and plain ground: the wetland's law out of it,
      // the plain's own Manning flow (its n) into it.
      {"the layer seeps onto the plain", true, false, 100.01, 100.0, 0.03, 0.0, 0.03 * 0.004 * Kw},
      {"the wetland over its layer onto the plain", true, false, 100.0, 100.0, 0.09, 0.01,
       0.008 * Tw * Kw + above_layer(0.008, 0.04)},
      {"the wetland within the transition onto the plain", true, false, 100.0, 100.0, 0.07, 0.0,
       0.007 * Tw * Kw + above_layer(0.007, 0.02)},
      {"the plain into the wetland", true, false, 100.0, 100.0, 0.01, 0.09, manning(-0.008, n2, 0.09)},
      {"a dry plain above gives nothing", true, false, 100.0, 100.1, 0.02, 0.0, 0.0},
      {"a plain cell toward a wetland, downhill", false, true, 100.0, 100.0, 0.05, 0.02, manning(0.003, n1, 0.05)},
      {"a wetland upwind of a plain cell", false, true, 100.0, 100.0, 0.01, 0.12,
       -0.011 * Tw * Kw + above_layer(-0.011, 0.07)},
      {"the wetland's ground lower than the plain", true, false, 99.9, 100.0, 0.13, 0.0,
       0.003 * Tw * Kw + above_layer(0.003, 0.08)},
      // Both cells with a roughness exponent of 6 1/m.
      {"the plain whose n falls with its depth into the wetland", true, false, 100.0, 100.0, 0.01, 0.09,
       manning(-0.008, n2 * std::exp(-6.0 * 0.09), 0.09), 6.0},
      {"the wetland onto a plain whose n falls with its depth", true, false, 100.0, 100.0, 0.09, 0.01,
       0.008 * Tw * Kw + above_layer(0.008, 0.04), 6.0},
  };
  for (const face_case& fc : cases) {
    for (const int overtype : {1, 2, 3}) {
      for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(std::string(fc.name) + ", scheme " + std::to_string(overtype) + (mirrored ? ", mirrored" : ""));
        auto w = two_cells(fc, overtype, mirrored);
        const overland_result r = overtype == 1 ? route_overland_explicit(w->domain(), 0.01)
                                                : route_overland_ade(w->domain(), 0.01);
        ASSERT_EQ(r.status, overland_status::ok);
        const double q = w->overland.ov_qx[1] / dx;
        const double expected = mirrored ? -fc.q : fc.q;
        // ADE-PC gives the mean of the discharges of the depths before and
        // after the call, which moves a few ten-thousandths of a cell's water.
        const double tolerance = overtype == 3 ? 1e-3 : 1e-6;
        if (fc.q == 0.0)
          EXPECT_EQ(q, 0.0);
        else
          EXPECT_NEAR(q, expected, tolerance * std::fabs(fc.q));
        // Whatever left one cell reached the other.
        EXPECT_NEAR(w->overland.ov_depth[1] + w->overland.ov_depth[2], fc.h1 + fc.h2, 1e-15);
      }
    }
  }
}

}  // namespace
}  // namespace nivra::testing
