// The face between a lake and the land beside it, worked out by hand, in
// every overland scheme. Two cells side by side (10 m, the face between them
// is cell 1's right face), one under a lake whose floor lies far below the
// shore. Water leaves a lake over its shore with the depth it stands above
// the shore, the ground of the land cell, and runs by Manning's law with the
// land cell's roughness; an overland lake gives no more than the head above
// its initial level. Water running into a lake flows over what the land cell
// holds above its retention depth. Either way the land's n, where the land
// has a roughness exponent k, is lowered with the depth of the land's own
// water h, n exp(-k h) (the lake's cell's exponent counts for nothing). A
// call of 2 ms moves too little to change the land's depth, so the face's
// discharge is that of the levels set.
#include <gtest/gtest.h>

#include <cmath>

#include "grid_fixture.h"
#include "inputs/grid_state.h"
#include "support/test_support.h"
#include "surface/lake_state.h"
#include "surface/overland.h"
#include "surface/overland_state.h"

namespace nivra::testing {
namespace {

using lake_shore = process_test;

constexpr double dx = 10.0, n_lake = 0.03, n_land = 0.05, floor_ground = 97.0;

// Manning's discharge per unit width over depth d on slope S with n.
double manning(double S, double n, double d) {
  const double q = std::sqrt(std::fabs(S)) / n * std::pow(d, 5.0 / 3.0);
  return S < 0.0 ? -q : q;
}

struct shore_case {
  const char* name;
  bool overland_lake;   // an overland lake (initial level `initial`), else a channel lake
  int lake_cell;        // 1 or 2; the other is land
  double level, initial;
  double land_ground, land_depth, land_retention;
  double q;             // expected discharge per unit width, cell 1 to cell 2 (m2/s)
  double land_k = 0.0;  // the land's roughness exponent (1/m); the lake's cell takes three times it
};

std::unique_ptr<overland_cells> lake_and_land(const shore_case& sc, int overtype) {
  const int land = 3 - sc.lake_cell;
  test_grid g;
  g.rows = 1;
  g.cols = 2;
  g.dx = dx;
  g.ground = [&sc, land](int, int c) { return c == land ? sc.land_ground : floor_ground; };
  auto w = make_grid<overland_cells>(g);
  w->quiet = true;
  w->overland.overtype = overtype;
  w->overland.dist_rough[sc.lake_cell] = n_lake;
  w->overland.dist_rough[land] = n_land;
  w->overland.ov_depth[land] = sc.land_depth;
  w->overland.retent_dep[land] = sc.land_retention;
  w->overland.roughness_exp[land] = sc.land_k;
  w->overland.roughness_exp[sc.lake_cell] = 3.0 * sc.land_k;
  lake_state& lake = w->lake;
  if (sc.overland_lake) {
    lake.overland_lake_map_given = 1;
    lake.num_olakes = 1;
    lake.oland_lake_new.alloc(2);
    lake.oland_lake_new[sc.lake_cell] = 1;
    lake.olake_table.alloc(1);
    lake.olake_table[1].value[olake_value::level] = sc.level;
    lake.olake_table[1].value[olake_value::initial_level] = sc.initial;
    lake.olake_table[1].cell_count = 1;
  } else {
    add_channel_lake(*w, {sc.lake_cell}, sc.level, 1000.0);
  }
  return w;
}

TEST_F(lake_shore, water_leaves_a_lake_with_the_depth_it_stands_above_the_shore) {
  const shore_case cases[] = {
      // A channel lake 3.5 m deep over its floor stands 0.3 m above the shore.
      {"channel lake onto the land on its right", false, 1, 100.5, 0.0, 100.2, 0.0, 0.0,
       manning(0.03, n_land, 0.3)},
      {"channel lake onto the land on its left", false, 2, 100.5, 0.0, 100.2, 0.0, 0.0,
       manning(-0.03, n_land, 0.3)},
      {"channel lake onto land holding water", false, 1, 100.5, 0.0, 100.2, 0.1, 0.02,
       manning(0.02, n_land, 0.3)},
      {"land running into a channel lake", false, 1, 100.0, 0.0, 100.2, 0.05, 0.01,
       manning(-0.025, n_land, 0.04)},
      {"channel lake below the land's ground", false, 2, 100.1, 0.0, 100.2, 0.0, 0.0, 0.0},
      // An overland lake 0.5 m above its initial level.
      {"overland lake above a shore higher than its initial level", true, 1, 100.5, 100.0, 100.2, 0.0, 0.0,
       manning(0.03, n_land, 0.3)},
      {"overland lake above a shore lower than its initial level", true, 2, 100.5, 100.0, 99.8, 0.0, 0.0,
       manning(-0.07, n_land, 0.5)},
      {"land running into an overland lake", true, 2, 100.0, 99.9, 100.2, 0.05, 0.0,
       manning(0.025, n_land, 0.05)},
      // The land's n lowered by its exponent, 5 1/m, with its depth.
      {"channel lake onto land holding water whose n falls with its depth", false, 1, 100.5, 0.0, 100.2, 0.1, 0.02,
       manning(0.02, n_land * std::exp(-0.5), 0.3), 5.0},
      {"land whose n falls with its depth running into a channel lake", false, 1, 100.0, 0.0, 100.2, 0.05, 0.01,
       manning(-0.025, n_land * std::exp(-0.25), 0.04), 5.0},
      {"overland lake onto land holding water whose n falls with its depth", true, 2, 100.5, 100.0, 99.8, 0.1, 0.0,
       manning(-0.06, n_land * std::exp(-0.5), 0.5), 5.0},
  };
  for (const int overtype : {overland_scheme::explicit_faces, overland_scheme::ade, overland_scheme::ade_pc}) {
    for (const shore_case& sc : cases) {
      SCOPED_TRACE(std::string(sc.name) + ", overtype " + std::to_string(overtype));
      auto w = lake_and_land(sc, overtype);
      const double dt = 0.002;
      const overland_result r = overtype == overland_scheme::explicit_faces
                                    ? route_overland_explicit(w->domain(), dt)
                                    : route_overland_ade(w->domain(), dt);
      ASSERT_EQ(r.status, overland_status::ok);
      const double q = w->overland.ov_qx[1] / dx;
      if (sc.q == 0.0)
        EXPECT_EQ(q, 0.0);
      else
        EXPECT_NEAR(q, sc.q, 1e-3 * std::fabs(sc.q));
    }
  }
}

// A channel lake that stands 0.3 m above its shore but holds only 1 m3
// would give about 46 m3 over a 10 s step (0.47 m2/s over the 10 m face):
// in every scheme it gives what it holds and no more, the land takes all of
// it, and the lake books it once as water it gave the land. The face's
// discharge is cut with its water: it reports no more than the 1 m3 over
// the 10 s (ADE the step's mean; the explicit scheme and ADE-PC that of the
// last sub-step, when the lake had nothing left).
TEST_F(lake_shore, a_lake_gives_no_more_over_its_shore_than_it_holds) {
  const shore_case sc{"small lake", false, 1, 100.5, 0.0, 100.2, 0.0, 0.0, 0.0};
  for (const int overtype : {overland_scheme::explicit_faces, overland_scheme::ade, overland_scheme::ade_pc}) {
    SCOPED_TRACE(overtype);
    auto w = lake_and_land(sc, overtype);
    w->lake.lake_volume[1] = 1.0;
    const overland_result r = overtype == overland_scheme::explicit_faces ? route_overland_explicit(w->domain(), 10.0)
                                                                          : route_overland_ade(w->domain(), 10.0);
    ASSERT_EQ(r.status, overland_status::ok);
    EXPECT_GE(w->lake.lake_volume[1], 0.0);
    EXPECT_NEAR(w->lake.lake_volume[1], 0.0, 1e-12);
    EXPECT_NEAR(w->overland.ov_depth[2] * dx * dx, 1.0, 1e-12);
    EXPECT_NEAR(w->lake.lake_out_dv[1], 1.0, 1e-12);
    EXPECT_EQ(w->lake.lake_in_dv[1], 0.0);
    EXPECT_GE(w->overland.ov_qx[1], 0.0);
    EXPECT_LE(w->overland.ov_qx[1] * 10.0, 1.0 + 1e-12);
  }
}

// A steep cell holding 1 mm beside an overland lake 7.655 m below its
// ground would run 1.05 mm into the lake in a step of 60 s under the
// explicit scheme (Manning's q = sqrt(0.7656) / 0.05 x 0.001^(5/3) =
// 1.75e-4 m2/s over the 10 m face), more than it holds by less than the
// 0.1 mm that shortens the sub-step: the cell's outflow is cut to its
// water, the lake takes that water, 0.1 m3, and the face reports it. Under
// every scheme the lake takes what the cell gave.
TEST_F(lake_shore, a_cell_running_into_a_lake_gives_it_what_it_held) {
  const shore_case sc{"steep land", true, 2, 100.0, 100.0, 107.6546, 0.001, 0.0, 0.0};
  for (const int overtype : {overland_scheme::explicit_faces, overland_scheme::ade, overland_scheme::ade_pc}) {
    SCOPED_TRACE(overtype);
    auto w = lake_and_land(sc, overtype);
    const double dt = 60.0;
    const bool explicit_faces = overtype == overland_scheme::explicit_faces;
    const overland_result r =
        explicit_faces ? route_overland_explicit(w->domain(), dt) : route_overland_ade(w->domain(), dt);
    ASSERT_EQ(r.status, overland_status::ok);
    const double taken = w->lake.olake_table[1].value[olake_value::exchange];
    EXPECT_GT(taken, 0.0);
    EXPECT_NEAR(taken + w->overland.ov_depth[1] * dx * dx, 0.1, 1e-15);
    if (!explicit_faces) continue;
    EXPECT_EQ(w->overland.ov_depth[1], 0.0);
    EXPECT_NEAR(taken, 0.1, 1e-15);
    EXPECT_NEAR(w->overland.ov_qx[1] * dt, 0.1, 1e-15);
  }
}

}  // namespace
}  // namespace nivra::testing
