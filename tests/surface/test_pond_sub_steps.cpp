// Lakes, wetlands, snowpacks and blocked cells on the local sub-steps of the
// ADE schemes, and lakes, wetlands and blocked cells on those of the
// explicit scheme: a rough grid whose pits fill deep and flat (so that its
// blocks of cells step on sub-steps of their own) holds a channel lake, an
// overland lake that spills its head, a wetland, a snowpack (a slow one
// that dams the lake's water, or a fast one whose Darcy flow bounds the
// sub-step of the whole grid) and blocked cells. The water is conserved to
// rounding, every thread count gives the same bits, and the answers are
// those of the whole grid stepped on the shortest sub-step that any block
// needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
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

// What lies on the grid.
enum feature : unsigned {
  channel_lake = 1,
  overland_lake = 2,
  wetland = 4,
  snowpack = 8,
  blocked = 16,
  every_feature = 31,
  fast_snowpack = 32,  // the pack's water flows fast and stands twice as deep
  dikes = 64,          // a dike down part of a column and one along part of a row
  blocked_lakes = 128, // the lakes' cells and the ring of cells around each blocked
};

struct pond_case {
  const char* name;
  unsigned features;
};
const pond_case pond_cases[] = {{"channel lake", channel_lake}, {"overland lake", overland_lake},
                                {"wetland", wetland},           {"snowpack", snowpack},
                                {"blocked cells", blocked},     {"all of them", every_feature},
                                {"fast snowpack", fast_snowpack}};

// The grid with its features, and the snowpack the weather would hand the
// routing.
struct pond_grid {
  std::unique_ptr<overland_cells> w;
  array1d<double> swe;
  array2d<double> snow_params;
  overland_domain domain() {
    overland_domain d = w->domain();
    if (!swe.empty()) d.snow = snow_flow{swe.data(), &snow_params};
    return d;
  }
  bool lake_at(int i) const {
    const lake_state& l = w->lake;
    return (l.chan_lakes && lake_cell(l.lake_mask[i])) ||
           (l.overland_lake_map_given && lake_cell(l.oland_lake_new[i]));
  }
  // The water of the grid: the overland water over each cell's open part,
  // the channel lake's volume and what the overland lake took in, m3.
  double stored() const {
    const double A = w->grid.grid_size * w->grid.grid_size;
    const double* b = w->overland.ovr_flow_block ? w->overland.ovr_flow_block_cell.data() : nullptr;
    double v = 0.0;
    for (int i = 1; i <= w->grid.ncells; ++i)
      if (!lake_at(i)) v += w->overland.ov_depth[i] * A * (b ? 1.0 - b[i] : 1.0);
    if (w->lake.chan_lakes) v += w->lake.lake_volume[1];
    if (w->lake.overland_lake_map_given) v += w->lake.olake_table[1].value[olake_value::exchange];
    return v;
  }
};

// The cells of rows r0..r1 and columns c0..c1, and the highest ground among them.
std::vector<int> patch(const overland_cells& w, int r0, int r1, int c0, int c1, double& top) {
  std::vector<int> cells;
  top = -1e300;
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) {
      cells.push_back(cell_at(w, r, c));
      top = std::fmax(top, w.grid.elevation[cells.back()]);
    }
  return cells;
}

pond_grid make_ponds(unsigned features, int overtype) {
  test_grid g = rough_storm_grid();
  pond_grid p;
  p.w = make_grid<overland_cells>(g);
  overland_cells& w = *p.w;
  w.quiet = true;
  w.overland.overtype = overtype;
  const int n = w.grid.ncells;
  double top = 0.0;
  if (features & channel_lake) {
    // 10 cm below its highest ground: it gives water to the lower ground
    // beside it.
    const std::vector<int> cells = patch(w, 12, 15, 24, 27, top);
    add_channel_lake(w, cells, top - 0.1, 5000.0);
  }
  if (features & overland_lake) {
    // 2 mm of head above its initial level to spill.
    const std::vector<int> cells = patch(w, 22, 24, 12, 15, top);
    lake_state& l = w.lake;
    l.overland_lake_map_given = 1;
    l.num_olakes = 1;
    l.oland_lake_new.alloc(n);
    for (const int c : cells) l.oland_lake_new[c] = 1;
    l.olake_table.alloc(1);
    l.olake_table[1].value[olake_value::level] = top + 0.002;
    l.olake_table[1].value[olake_value::initial_level] = top;
    l.olake_table[1].cell_count = static_cast<int>(cells.size());
  }
  if (features & wetland) {
    add_wetland_class(w, 0.03, 0.02, 0.02, 0.1, 0.15);
    for (const int c : patch(w, 26, 30, 26, 31, top)) w.lake.wetland_mask[c] = 1;
  }
  if (features & (snowpack | fast_snowpack)) {
    const bool fast = features & fast_snowpack;
    p.swe.alloc(n);
    p.snow_params.alloc(n, 11);
    for (int c = 1; c <= n; ++c) {
      // The depth of the water over the depth it stands in the pack, and
      // the permeability (cm2): a Darcy velocity of 0.011 or 549 m/s per
      // unit slope.
      p.snow_params[c][4] = fast ? 0.5 : 3.0;
      p.snow_params[c][11] = fast ? 1.0 : 2e-5;
    }
    for (const int c : patch(w, 17, 22, 27, 33, top)) p.swe[c] = 0.05;
  }
  if (features & blocked) {
    overland_state& ov = w.overland;
    ov.ovr_flow_block = 1;
    ov.ovr_flow_block_cell.alloc(n);
    ov.ovr_flow_block_frac.alloc(n, 4);
    for (const int c : patch(w, 25, 29, 17, 24, top)) {
      ov.ovr_flow_block_cell[c] = 0.5 * noise(c, 7);
      for (int side = block_side::top; side <= block_side::left; ++side) ov.ovr_flow_block_frac[c][side] = 0.3;
    }
  }
  if (features & blocked_lakes) {
    // 60 % of the lakes' cells and 30 % of their shores: the water a lake
    // gives or takes over its shore stands on the shore's open part.
    overland_state& ov = w.overland;
    ov.ovr_flow_block = 1;
    if (ov.ovr_flow_block_cell.empty()) {
      ov.ovr_flow_block_cell.alloc(n);
      ov.ovr_flow_block_frac.alloc(n, 4);
    }
    for (const auto& [r0, r1, c0, c1] : {std::tuple{11, 16, 23, 28}, std::tuple{21, 25, 11, 16}}) {
      for (const int c : patch(w, r0, r1, c0, c1, top)) {
        const bool inner = p.lake_at(c);
        ov.ovr_flow_block_cell[c] = inner ? 0.6 : 0.3;
        for (int side = block_side::top; side <= block_side::left; ++side) ov.ovr_flow_block_frac[c][side] = 0.2;
      }
    }
  }
  if (features & dikes) {
    // Beside the overland lake's eastern shore and under its southern one.
    w.grid.dike_map_given = 1;
    w.grid.dike_mask.alloc(n);
    for (const int c : patch(w, 18, 30, 16, 16, top)) w.grid.dike_mask[c] |= cell_side::right;
    for (const int c : patch(w, 25, 25, 8, 20, top)) w.grid.dike_mask[c] |= cell_side::bottom;
  }
  return p;
}

// What a storm leaves: every depth and face discharge, the outlet's water
// and its largest period, the lakes, the sub-steps and the cells they
// stepped, and what the books fail to close by (m3).
struct storm_outcome {
  std::vector<double> depth, qx, qy;
  double outlet = 0.0;
  double peak = 0.0;  // the largest outlet volume of a period, m3
  double lake = 0.0, olake = 0.0;
  double rained = 0.0;
  double unbooked = 0.0;
  long long substeps = 0, cell_updates = 0, cells = 0;
};

// `steps` periods of 10 s (60: 10 minutes) routed in steps of `dt` seconds,
// the first four fifths of them under rain at 80 mm/h on the cells outside
// the lakes (over their open part), the passes split into parts of 8 cells
// among `threads`; `finest` steps every block on the shortest sub-step any
// of them needs (ADE: a roughness exponent too small to change the
// roughness takes the whole grid to the finest level). The peak is the
// outlet's water over the largest period of `period` seconds (at least one
// step).
storm_outcome pond_storm(unsigned features, int overtype, int threads, bool finest = false, int steps = 60,
                         double dt = 10.0, double period = 10.0) {
  pond_grid p = make_ponds(features, overtype);
  overland_cells& w = *p.w;
  const int n = w.grid.ncells;
  w.overland.crew.resize(threads);
  w.overland.part_cells = threads == 1 ? 1 << 30 : 8;
  const bool explicit_faces = overtype == overland_scheme::explicit_faces;
  if (finest && explicit_faces) w.overland.explicit_kernel.whole_grid = true;
  if (finest && !explicit_faces)
    for (int c = 1; c <= n; ++c) w.overland.roughness_exp[c] = 1e-300;
  const overland_domain d = p.domain();
  const double A = w.grid.grid_size * w.grid.grid_size;
  const double* b = w.overland.ovr_flow_block ? w.overland.ovr_flow_block_cell.data() : nullptr;
  storm_outcome o;
  const double before = p.stored();
  double rained = 0.0;
  const int calls = static_cast<int>(std::lround(steps * 10.0 / dt));
  const int per_period = std::max(1, static_cast<int>(std::lround(period / dt)));
  double in_period = 0.0;
  for (int call = 0; call < calls; ++call) {
    if (call < calls * 4 / 5) {
      const double depth = 80.0 / 3600000.0 * dt;
      for (int c = 1; c <= n; ++c) {
        if (p.lake_at(c)) continue;
        w.overland.ov_depth[c] += depth;
        rained += depth * A * (b ? 1.0 - b[c] : 1.0);
      }
    }
    const overland_result r = explicit_faces ? route_overland_explicit(d, dt) : route_overland_ade(d, dt);
    EXPECT_EQ(r.status, overland_status::ok);
    if (r.status != overland_status::ok) break;
    EXPECT_EQ(r.books.gain + r.books.loss + r.books.slope_out, 0.0);
    in_period += r.books.outlet;
    o.outlet += r.books.outlet;
    w.overland.ade_sweep = w.overland.ade_sweep == 1 ? 2 : 1;
    if ((call + 1) % per_period == 0) {
      o.peak = std::fmax(o.peak, in_period);
      in_period = 0.0;
    }
  }
  o.rained = rained;
  o.unbooked = rained - o.outlet - (p.stored() - before);
  o.depth.assign(w.overland.ov_depth.data() + 1, w.overland.ov_depth.data() + n + 1);
  o.qx.assign(w.overland.ov_qx.data() + 1, w.overland.ov_qx.data() + n + 1);
  o.qy.assign(w.overland.ov_qy.data() + 1, w.overland.ov_qy.data() + n + 1);
  if (w.lake.chan_lakes) o.lake = w.lake.lake_volume[1];
  if (w.lake.overland_lake_map_given) o.olake = w.lake.olake_table[1].value[olake_value::exchange];
  o.substeps = explicit_faces ? w.overland.explicit_kernel.substeps : w.overland.ade_kernel.substeps;
  o.cell_updates = explicit_faces ? w.overland.explicit_kernel.cell_updates : w.overland.ade_kernel.cell_updates;
  o.cells = n;
  return o;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The storm of `features` under the scheme `overtype`, 18 steps on one
// thread (returned) and on each count of `threads`: the water is conserved
// to rounding and every count gives the same bits.
storm_outcome same_on_any_threads(unsigned features, int overtype, std::initializer_list<int> threads) {
  const storm_outcome one = pond_storm(features, overtype, 1, false, 18);
  EXPECT_GT(one.outlet, 0.0);
  EXPECT_NEAR(one.unbooked, 0.0, 1e-9 * one.rained);
  for (int count : threads) {
    SCOPED_TRACE(count);
    const storm_outcome many = pond_storm(features, overtype, count, false, 18);
    EXPECT_TRUE(same_bits(many.depth, one.depth));
    EXPECT_TRUE(same_bits(many.qx, one.qx));
    EXPECT_TRUE(same_bits(many.qy, one.qy));
    EXPECT_TRUE(same_bits(many.outlet, one.outlet));
    EXPECT_TRUE(same_bits(many.lake, one.lake));
    EXPECT_TRUE(same_bits(many.olake, one.olake));
    EXPECT_EQ(many.cell_updates, one.cell_updates);
  }
  return one;
}

// The storm of `features` under the scheme `overtype` on its local
// sub-steps and on the whole grid stepped on the shortest sub-step any
// block needs (returned in that order), both in steps of dt: the outlet's
// largest period within 0.5 %; its water and the lakes' within 0.1 % of the
// storm's rain (the outlet's within 0.25 % of itself: the grid's pits make
// it 0.06 % under ADE without any of these conditions).
std::pair<storm_outcome, storm_outcome> local_and_whole(unsigned features, int overtype, double dt = 10.0) {
  const double period = std::max(dt, 10.0);
  std::pair<storm_outcome, storm_outcome> r{pond_storm(features, overtype, 1, false, 60, dt, period),
                                            pond_storm(features, overtype, 1, true, 60, dt, period)};
  const storm_outcome& local = r.first;
  const storm_outcome& whole = r.second;
  EXPECT_NEAR(local.peak, whole.peak, 5e-3 * whole.peak);
  EXPECT_NEAR(local.outlet, whole.outlet, 2.5e-3 * whole.outlet);
  for (const auto& [a, b] : {std::pair{local.outlet, whole.outlet}, std::pair{local.lake, whole.lake},
                             std::pair{local.olake, whole.olake}})
    EXPECT_NEAR(a, b, 1e-3 * whole.rained);
  return r;
}

struct ade_case {
  const char* name;
  int overtype;
};
const ade_case ade_schemes[] = {{"ade", overland_scheme::ade}, {"ade_pc", overland_scheme::ade_pc}};

// Every condition but the snowpack, every condition, and the fast pack.
TEST(pond_sub_steps, every_condition_conserves_the_water_and_gives_the_same_bits_on_any_number_of_threads) {
  for (const ade_case& sc : ade_schemes) {
    for (const unsigned features : {every_feature & ~snowpack, unsigned{every_feature}, unsigned{fast_snowpack},
                                    unsigned{channel_lake | overland_lake | blocked_lakes}}) {
      SCOPED_TRACE(std::string(sc.name) + " " + std::to_string(features));
      const storm_outcome one = same_on_any_threads(features, sc.overtype, {2, 4});
      // The lakes took water over their shores; the blocks stepped on
      // sub-steps of their own (the fast pack's bound holds most of them on
      // the shortest).
      if (features & channel_lake) {
        EXPECT_NE(one.lake, 5000.0);
      }
      if (features & overland_lake) {
        EXPECT_NE(one.olake, 0.0);
      }
      if (!(features & fast_snowpack)) {
        EXPECT_LT(one.cell_updates, one.substeps * one.cells);
      }
    }
  }
}

// Plain ADE; the blocks that hold snow step on the shortest sub-step,
// the rest on their own. (ADE-PC's local sub-steps depart from its whole-grid ones by a
// per cent or so on a plain grid already: its predictor forecasts a cell's
// depth from the faces of its own sub-step.)
TEST(pond_sub_steps, each_condition_gives_the_answers_of_the_whole_grid_on_the_shortest_sub_step) {
  for (const pond_case& pc : pond_cases) {
    SCOPED_TRACE(pc.name);
    const auto [local, whole] = local_and_whole(pc.features, overland_scheme::ade);
    EXPECT_LT(local.cell_updates, whole.cell_updates);
  }
}

// The explicit scheme routes no snow: its conditions are the lakes, the
// wetlands, the blocked cells and the dikes, each grid in steps of 10 s and
// (with an overland lake) of 30 s.
struct explicit_case {
  const char* name;
  unsigned features;
  double longest_step;  // s
};
const explicit_case explicit_cases[] = {{"channel and overland lakes", channel_lake | overland_lake, 10.0},
                                        {"overland lake", overland_lake, 30.0},
                                        {"wetland", wetland, 10.0},
                                        {"all of them", every_feature & ~snowpack, 10.0},
                                        {"overland lake, wetland, blocked cells and dikes",
                                         overland_lake | wetland | blocked | dikes, 30.0},
                                        {"lakes on blocked cells", channel_lake | overland_lake | blocked_lakes, 10.0}};

TEST(pond_sub_steps, explicit_conditions_conserve_the_water_and_give_the_same_bits_on_any_number_of_threads) {
  for (const explicit_case& pc : explicit_cases) {
    SCOPED_TRACE(pc.name);
    const storm_outcome one = same_on_any_threads(pc.features, overland_scheme::explicit_faces, {2, 3, 4});
    // The lakes took water over their shores.
    EXPECT_TRUE(!(pc.features & channel_lake) || one.lake != 5000.0);
    EXPECT_TRUE(!(pc.features & overland_lake) || one.olake != 0.0);
  }
}

// The bounds of local_and_whole, and the same against the local sub-steps
// of steps of 2.5 s, which come near the answer of the equations the
// scheme solves (the volumes within 0.1 % of the storm's rain and the
// channel lake's 5,000 m3): a face that took its slope from other depths
// than those of its own sub-step would move with the step, and a step that
// outran the stability bound would hold back the water. The peak of a
// period of 30 s within 1.5 % (the rain of a step of 30 s, put on at its
// start, lifts it by 0.7 % on the grid without any condition). With an
// overland lake and no channel lake, the same against ADE on steps of
// 2.5 s, the peak within 2 %.
TEST(pond_sub_steps, explicit_conditions_give_the_answers_of_the_whole_grid_on_the_shortest_sub_step) {
  for (const explicit_case& pc : explicit_cases) {
    for (const double dt : {10.0, 30.0}) {
      if (dt > pc.longest_step) continue;
      SCOPED_TRACE(std::string(pc.name) + " at " + std::to_string(dt) + " s");
      const auto [local, whole] = local_and_whole(pc.features, overland_scheme::explicit_faces, dt);
      EXPECT_LT(local.cell_updates, whole.cell_updates);
      const double period = std::max(dt, 10.0);
      const double peak_share = dt > 10.0 ? 1.5e-2 : 5e-3;
      const storm_outcome fine = pond_storm(pc.features, overland_scheme::explicit_faces, 1, false, 60, 2.5, period);
      EXPECT_NEAR(local.peak, fine.peak, peak_share * fine.peak);
      const double water = fine.rained + (pc.features & channel_lake ? 5000.0 : 0.0);
      for (const auto& [a, b] : {std::pair{local.outlet, fine.outlet}, std::pair{local.lake, fine.lake},
                                 std::pair{local.olake, fine.olake}})
        EXPECT_NEAR(a, b, 1e-3 * water);
      if (!(pc.features & overland_lake) || (pc.features & channel_lake)) continue;
      const storm_outcome ade = pond_storm(pc.features, overland_scheme::ade, 1, false, 60, 2.5, period);
      EXPECT_NEAR(local.peak, ade.peak, 2e-2 * ade.peak);
      for (const auto& [a, b] : {std::pair{local.outlet, ade.outlet}, std::pair{local.lake, ade.lake},
                                 std::pair{local.olake, ade.olake}})
        EXPECT_NEAR(a, b, 1e-3 * water);
    }
  }
}

// Two cells of 10 m, the first holding a pond, the second dry ground:
// the face between them carries the flow that bounds the step's sub-steps,
// whose diffusivity D is worked out by hand, and a call of 3.5 times the
// bound f dx^2 / D (f: 1/4 for the explicit scheme, 1/2 for ADE, each less
// a thirty-second) steps its block four times (the step over the fewest
// halvings within the bound). A lake 0.4 m above the ground of the dry
// shore (an overland lake 0.5 m above its initial level) gives it
// Manning's flow at that depth, D = 0.4^(5/3) / (n sqrt(0.04)) with the
// shore's n of 0.05; a pack whose water stands twice its depth (divisor
// 0.5) gives the Darcy flow K S d of the 10 cm it stands in the pack, 5 cm
// of water, D = K d times the rise of its surface per metre of water, 2
// (K = 50 m/s).
TEST(pond_sub_steps, a_pond_beside_dry_ground_steps_within_the_bound_worked_by_hand) {
  const double dx = 10.0, n = 0.05, K = 50.0;
  const double lake_d = std::pow(0.4, 5.0 / 3.0) / (n * std::sqrt(0.04));
  const double pack_d = K * 0.1 * 2.0;
  enum class pond { channel_lake, overland_lake, pack };
  struct bound_case {
    const char* name;
    pond kind;
    int overtype;
    double D, f;
  };
  const double margin = 1.0 - 1.0 / 32.0;
  const int explicit_faces = overland_scheme::explicit_faces, ade = overland_scheme::ade,
            ade_pc = overland_scheme::ade_pc;
  const bound_case cases[] = {
      {"channel lake, explicit", pond::channel_lake, explicit_faces, lake_d, 0.25 * margin},
      {"channel lake, ADE", pond::channel_lake, ade, lake_d, 0.5 * margin},
      {"channel lake, ADE-PC", pond::channel_lake, ade_pc, lake_d, 0.5 * margin},
      {"overland lake, explicit", pond::overland_lake, explicit_faces, lake_d, 0.25 * margin},
      {"overland lake, ADE", pond::overland_lake, ade, lake_d, 0.5 * margin},
      {"snowpack, ADE", pond::pack, ade, pack_d, 0.5 * margin},
      {"snowpack, ADE-PC", pond::pack, ade_pc, pack_d, 0.5 * margin},
  };
  for (const bound_case& bc : cases) {
    SCOPED_TRACE(bc.name);
    test_grid g;
    g.rows = 1;
    g.cols = 2;
    g.dx = dx;
    g.n = n;
    g.ground = [&bc](int, int c) { return bc.kind != pond::pack && c == 1 ? 97.0 : 100.0; };
    pond_grid p;
    p.w = make_grid<overland_cells>(g);
    overland_cells& w = *p.w;
    w.quiet = true;
    w.overland.overtype = bc.overtype;
    if (bc.kind == pond::channel_lake) {
      add_channel_lake(w, {1}, 100.4, 1000.0);
    } else if (bc.kind == pond::overland_lake) {
      lake_state& l = w.lake;
      l.overland_lake_map_given = 1;
      l.num_olakes = 1;
      l.oland_lake_new.alloc(2);
      l.oland_lake_new[1] = 1;
      l.olake_table.alloc(1);
      l.olake_table[1].value[olake_value::level] = 100.4;
      l.olake_table[1].value[olake_value::initial_level] = 99.9;
      l.olake_table[1].cell_count = 1;
    } else {
      p.swe.alloc(2);
      p.snow_params.alloc(2, 11);
      for (int c = 1; c <= 2; ++c) {
        p.swe[c] = 0.05;
        p.snow_params[c][4] = 0.5;
      }
      w.overland.snow_darcy = K;
      w.overland.ov_depth[1] = 0.05;
    }
    const double bound = bc.f * dx * dx / bc.D;
    const double dt = 3.5 * bound;
    const bool by_faces = bc.overtype == explicit_faces;
    const overland_result r = by_faces ? route_overland_explicit(p.domain(), dt) : route_overland_ade(p.domain(), dt);
    ASSERT_EQ(r.status, overland_status::ok);
    const explicit_scheme& e = w.overland.explicit_kernel;
    const ade_scheme& a = w.overland.ade_kernel;
    EXPECT_EQ(by_faces ? e.substeps : a.substeps, 4);
    EXPECT_EQ(by_faces ? e.restarts : a.restarts, 0);
    EXPECT_GT(w.overland.ov_depth[2], 0.0);
  }
}

// Two cells under snow on level ground whose packs hold their water
// differently (divisors 0.5 and 1: 5 cm standing 10 cm high, 10 cm
// standing 10 cm) carry water standing at one level: nothing flows, in
// either order along a row or a column. Each cell's water stands in its
// own pack: read through the pack of the cell beside it, the level would
// differ by 10 cm and the fast pack would move the water at once.
TEST(pond_sub_steps, packs_whose_water_stands_level_keep_it_still) {
  struct level_case {
    int rows, cols;
    double first_divisor, second_divisor;
  };
  for (const auto& lc : {level_case{1, 2, 0.5, 1.0}, level_case{1, 2, 1.0, 0.5}, level_case{2, 1, 0.5, 1.0},
                         level_case{2, 1, 1.0, 0.5}}) {
    SCOPED_TRACE(std::to_string(lc.rows) + "x" + std::to_string(lc.cols) + " " + std::to_string(lc.first_divisor));
    test_grid g;
    g.rows = lc.rows;
    g.cols = lc.cols;
    pond_grid p;
    p.w = make_grid<overland_cells>(g);
    p.w->quiet = true;
    p.w->overland.overtype = overland_scheme::ade;
    p.swe.alloc(2);
    p.snow_params.alloc(2, 11);
    const double divisor[] = {0.0, lc.first_divisor, lc.second_divisor};
    for (int c = 1; c <= 2; ++c) {
      p.swe[c] = 0.05;
      p.snow_params[c][4] = divisor[c];
      p.snow_params[c][11] = 1.0;
      p.w->overland.ov_depth[c] = 0.1 * divisor[c];
    }
    const overland_result r = route_overland_ade(p.domain(), 10.0);
    EXPECT_EQ(r.status, overland_status::ok);
    for (int c = 1; c <= 2; ++c) EXPECT_EQ(p.w->overland.ov_depth[c], 0.1 * divisor[c]);
  }
}

}  // namespace
}  // namespace nivra::testing
