// Explicit overland routing: a Manning flux through every right face and
// every lower face of every active cell, driven by the water-surface slope
// between the two cells, carrying the water of the upwind cell at its
// roughness (the cell's Manning n, lowered with its depth by its roughness
// exponent where the mapping table gives one), and the open share of a
// blocked face. Fluxes of a sub-step
// are computed from the depths at its start; the depths change once the
// faces of both directions have moved their water. The grid steps in blocks of cells, each on a sub-step
// of its own within the stability bound of its faces
// (route_local_substeps). Water flows from the cell whose surface is
// higher, out of what that cell holds above its retention. Stability is
// kept by the sub-step: a face that moves too much water, or a cell whose
// faces together take more than it holds, restarts the whole step on a
// third of the sub-step; and once the sub-step can no longer be divided, a
// cell's outflows are cut to the water it holds, so that no depth falls
// below zero.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "core/guarded_file.h"
#include "inputs/grid_state.h"
#include "surface/blockage.h"
#include "surface/cell_exchange.h"
#include "surface/lake_state.h"
#include "surface/overland.h"
#include "surface/overland_common.h"
#include "surface/overland_state.h"

namespace nivra {

namespace {

constexpr int dir_x = 1;
constexpr int dir_y = 2;
constexpr int max_reductions = 5;  // divisions of the sub-step within one call
constexpr int reduced_calls = 4;   // further calls that start on a reduced sub-step

struct explicit_ctx {
  int n = 0;
  double dx = 0.0;
  double* h = nullptr;
  const double* z = nullptr;
  const double* ret = nullptr;
  const double* rough = nullptr;
  const double* rexp = nullptr;  // roughness exponent per cell, null when no cell has one
  const int* right = nullptr;
  const int* below = nullptr;
  const int* left = nullptr;
  const int* above = nullptr;
  const double* sx = nullptr;
  const double* sy = nullptr;
  double* qx = nullptr;
  double* qy = nullptr;
  const int* dike = nullptr;     // null without a dike map
  const int* lake = nullptr;     // channel-lake number per cell, null without channel lakes
  const double* lake_elev = nullptr;
  const int* olake = nullptr;    // overland-lake id per cell, null without overland lakes
  olake_record* olake_table = nullptr;
  const int* wet = nullptr;      // wetland class per cell, null without wetlands
  const array2d<double>* wprops = nullptr;
  double* cv = nullptr;          // conveyance of every cell's water (conveyance)
  const double* blocked = nullptr;  // blocked area fractions, null without blockage
  double* vol_x = nullptr;       // water each right face moved over the step (m3), null when not kept
  double* vol_y = nullptr;       // the same through each lower face
  bool lake_variant = false;     // channel or overland lakes on
  int outlet = 0;                // drained by normal depth after every sub-step, else 0
  double outlet_slope = 0.0;
  double outlet_volume = 0.0;    // drained in the step so far, m3
  edge_drain* edges = nullptr;   // the normal-depth boundary cells, drained with the outlet
  cell_exchange* cells = nullptr;  // the notches, pumps and grates, taken after every pass
  held_levels* held = nullptr;   // the cells that hold their level, null when none
  double held_gain = 0.0;        // entered the grid from them in the step so far, m3
  double held_loss = 0.0;        // left the grid into them in the step so far, m3
  bool quiet = false;
};

// The conveyance of a cell's water standing d over its retention at
// Manning's n: d^(5/3) / n, the Manning flux per metre of width and unit
// square root of the slope of its flowing water; 0 where d is not above 0.
// The faces take it from the cell upwind, its depth and its roughness
// together, with no division of their own.
inline double conveyance(double d, double n) { return d > 0.0 ? pow_five_thirds(d) / n : 0.0; }

// The conveyance cv of a cell's water at its Manning n, raised where its n
// falls by its roughness exponent k with its depth h (effective_manning_n):
// d^(5/3) / (n exp(-k h)) = cv exp(k h); 0 stays 0.
inline double raised_conveyance(double cv, double k, double h) {
  const double p = cv * std::exp(k * h);
  return cv > 0.0 ? p : 0.0;
}

// Manning's n of the water of cell i standing h deep (effective_manning_n),
// and the conveyance of that water above the cell's retention.
inline double cell_n(const explicit_ctx& c, int i, double h) {
  return c.rexp ? effective_manning_n(c.rough[i], c.rexp[i], h) : c.rough[i];
}
inline double cell_conveyance(const explicit_ctx& c, int i, double h) {
  const double cv = conveyance(h - c.ret[i], c.rough[i]);
  return c.rexp ? raised_conveyance(cv, c.rexp[i], h) : cv;
}

// The diffusivity of a face (face_diffusivity) from the conveyance cv of
// the water it carries.
inline double conveyance_diffusivity(double cv, double S) {
  const double a = S < 0.0 ? -S : S;
  return cv / std::sqrt(a > linear_slope ? a : linear_slope);
}

inline double manning_q(double S, double n, double d) {
  // q = sign(S) * sqrt(|S|) / n * d^(5/3) per unit width, linear in S below
  // linear_slope (slope_root)
  const double a = slope_root(std::fabs(S)) / n * std::pow(d, five_thirds);
  return S < 0.0 ? -a : a;
}

inline bool is_wet(const explicit_ctx& c, int i) { return c.wet && wetland_cell(c.wet[i]); }

// Prints and counts a face that moves more than 6 cm of water out of cell j
// (loss, m) in one sub-step. Failures of channel-lake cells do not count.
int celerity_failure(const explicit_ctx& c, int dir, int j, double qf, double loss, double dts) {
  if (c.lake && lake_cell(c.lake[j])) return 0;
  if (!c.quiet) {
    msg_printf("  ]%c:_U_%2.4lf H%2.4lf Q:%4.2lf dt:%4.2lf j:%d\n", dir == dir_x ? 'x' : 'y', loss, -loss, qf, dts, j);
    msg_printf("    -> Cell Exceded Celerity Check\n");
  }
  return 1;
}

// A face whose water surface is flat to within 1e-20 carries nothing (the
// flux goes to zero with the slope; slope_root).
inline bool flat(double S) { return std::fabs(S) <= 1e-20; }

// The outlet drains by normal depth with every sub-step, by the depth it
// keeps at the sub-step's end (drain_by_normal_depth); the volume joins the
// step's. An outlet that holds its level passes what its faces bring
// (hold_levels).
void drain_outlet(explicit_ctx& c, double* h, double dts) {
  const int o = c.outlet;
  if (o == 0 || (c.held && !c.held->follows.empty() && c.held->follows[o] == 0.0)) return;
  c.outlet_volume += drain_by_normal_depth(h[o], dts, c.dx * c.dx * open_share(c.blocked, o), c.dx,
                                           cell_n(c, o, h[o]), c.outlet_slope);
}

// The cells that hold their level keep through every sub-step the depth
// they had at the start of the step (level, set by the boundary step): the
// water the faces moved into one leaves the grid and is noted for the
// constituents, the water they moved out of it enters the grid; the
// outlet's goes to the outlet's volume. The conveyances cv follow when
// given.
void hold_levels(explicit_ctx& c, const double* level, double* h, double* cv) {
  if (!c.held) return;
  const double area = c.dx * c.dx;
  for (std::size_t k = 0; k < c.held->cell.size(); ++k) {
    const int i = c.held->cell[k];
    const double v = (h[i] - level[i]) * area * open_share(c.blocked, i);
    h[i] = level[i];
    if (cv) cv[i] = cell_conveyance(c, i, h[i]);
    if (i == c.outlet) {
      c.outlet_volume += v;
    } else if (v > 0.0) {
      c.held_loss += v;
      c.held->out[k] += v;
    } else {
      c.held_gain += -v;
    }
  }
}

// A new attempt at the step: nothing has passed through the held cells yet.
void restart_held(explicit_ctx& c) {
  c.held_gain = c.held_loss = 0.0;
  if (c.held) std::fill(c.held->out.begin(), c.held->out.end(), 0.0);
}

// The sub-step a call of dt seconds starts on: the reduced one while calls
// of it are left, else dt again (said once when it comes back).
double starting_sub_step(explicit_scheme& s, double dt, bool quiet) {
  if (s.reduced_countdown >= 1) {
    s.reduced_active = 1;
    s.reduced_countdown -= 1;
    return s.reduced_dt;
  }
  if (s.reduced_active) {
    if (!quiet) msg_printf("Resetting time step to %4.2lf for overland flow...\n", dt);
    s.reduced_active = 0;
  }
  return dt;
}

// After a counted failure: a sub-step that can still be divided is cut to a
// third and held for the next calls (true: the step starts again); a
// sub-step of 5 ms or less, or one divided max_reductions times in this call
// already, goes on with the tests off (false).
bool shorten_sub_step(explicit_scheme& s, double& dts, int& reductions, bool& testing, bool quiet) {
  if (dts <= 0.005) {
    testing = false;
    return false;
  }
  if (reductions < max_reductions) {
    ++reductions;
    dts /= 3.0;
    if (!quiet) msg_printf(" *Changing overland time step to %4.2lf seconds...\n", dts);
    s.reduced_dt = dts;
    s.reduced_countdown = reduced_calls;
    s.restarts += 1;
    return true;
  }
  if (!quiet) msg_printf(" *Time step to small to divide, continuing with current time step\n");
  testing = false;
  return false;
}


// ------------------------------------------------ the rule of every face
// On a grid with lakes or wetlands the faces that reach a cell of a
// lake or a wetland move water by rules of their own: between a cell and
// the lake next to it by Manning's law from the lake's level (the lake's
// water over its shore at the depth it stands above the shore's ground),
// out of a wetland through its layer and over it (wetland_flux), into
// whatever cell the water enters. Like every face, such a face carries the
// water of the cell it leaves by that cell's law: a wetland's by the
// wetland's, plain ground's by Manning's with that ground's n at its depth
// over its retention. The lake's water over its shore takes the n of the
// shore's cell at that cell's depth. A lake's cells keep their depth; the
// lake takes what its shore faces move.

inline bool in_chan_lake(const explicit_ctx& c, int i) { return c.lake && lake_cell(c.lake[i]); }
inline bool in_olake(const explicit_ctx& c, int i) { return c.olake && lake_cell(c.olake[i]); }
inline bool in_lake(const explicit_ctx& c, int i) { return in_chan_lake(c, i) || in_olake(c, i); }

// The unit-width flux of water leaving cell u (not in a lake) toward the
// other cell of a face with water-surface slope S (its sign the flux's):
// out of a wetland by its law over the depth of its water, out of other
// ground by Manning's law over its water above its retention.
inline double cell_outflow(const explicit_ctx& c, const double* h, double S, int u) {
  if (is_wet(c, u)) return wetland_flux(S, h[u], (*c.wprops)[c.wet[u]]);
  const double d = h[u] - c.ret[u];
  return d > 0.0 ? manning_q(S, cell_n(c, u, h[u]), d) : 0.0;
}

// The unit-width flux of the open face j -> k (k the neighbour to the right
// of or below j, `slope` the ground slope of that direction) by its rule,
// from the depths h and their conveyances cv, before the share of the
// face that blockage leaves open. `tested` takes the cell whose loss the
// celerity check counts (0: none: the water leaves a lake). With
// `diffusivity`, the face's diffusivity instead: its flux per unit of
// slope, the slope taken no flatter than linear_slope, where every law of
// the faces is linear in it; a face with a flat surface so counts, as the
// least change of level makes it carry water.
double rule_face(const explicit_ctx& c, const double* h, const double* cv, const double* slope, int j, int k,
                 int& tested, bool diffusivity = false) {
  const double dx = c.dx;
  const double* z = c.z;
  tested = 0;
  auto lifted = [&](double S) {
    return !diffusivity || std::fabs(S) >= linear_slope ? S : (S < 0.0 ? -linear_slope : linear_slope);
  };
  auto result = [&](double q, double S) { return diffusivity ? std::fabs(q) / std::fabs(S) : q; };
  const bool lj = in_lake(c, j), lk = in_lake(c, k);
  if (lj && lk) return 0.0;
  if (lk) {
    // Water between the cell and the lake next to it: the cell's water by
    // its own law, the lake's over the cell's ground.
    const bool chan = in_chan_lake(c, k);
    const olake_record* o = chan ? nullptr : &c.olake_table[c.olake[k]];
    const double level = chan ? c.lake_elev[c.lake[k]] : o->value[olake_value::level];
    const double shore = chan ? shore_depth(level, z[j]) : olake_shore_depth(*o, z[j]);
    double S = (h[j] + z[j] - level) / dx + (chan ? 1e-20 : 0.0);
    tested = j;
    if (!diffusivity && chan && flat(S)) return 0.0;
    S = lifted(S);
    const bool from_cell = chan ? S > 0.0 : S >= 0.0;
    const double q = from_cell ? cell_outflow(c, h, S, j) : (shore > 0.0 ? manning_q(S, cell_n(c, j, h[j]), shore) : 0.0);
    return result(q, S);
  }
  if (lj) {
    const bool chan = in_chan_lake(c, j);
    const olake_record* o = chan ? nullptr : &c.olake_table[c.olake[j]];
    const double level = chan ? c.lake_elev[c.lake[j]] : o->value[olake_value::level];
    const double S = lifted((level - (z[k] + h[k])) / dx);
    if (S > 0.0) {
      const double d = chan ? shore_depth(level, z[k]) : olake_shore_depth(*o, z[k]);
      return result(d > 0.0 ? manning_q(S, cell_n(c, k, h[k]), d) : 0.0, S);
    }
    return result(cell_outflow(c, h, S, k), S);
  }
  if (is_wet(c, j) || is_wet(c, k)) {
    const double S = lifted(slope[j] - (h[k] - h[j]) / dx + (c.lake_variant ? 1e-20 : 1e-30));
    const int u = S >= 0.0 ? j : k;
    const double q = !diffusivity && flat(S) ? 0.0 : cell_outflow(c, h, S, u);
    tested = u;
    return result(q, S);
  }
  // An ordinary face: the water leaves the cell upwind, from what it holds
  // above its retention depth, at its roughness.
  const double S = slope[j] - (h[k] - h[j]) / dx + 1e-30;
  const int u = S >= 0.0 ? j : k;
  const double p = flat(S) ? 0.0 : cv[u];
  if (diffusivity) return conveyance_diffusivity(cv[u], S);
  const double a = slope_root(std::fabs(S)) * p;
  tested = u;
  return p > 0.0 ? (S < 0.0 ? -a : a) : 0.0;
}


// ----------------------------------------------------------- local sub-steps
// On a plain grid every face is an ordinary face or one a dike closes,
// which carries nothing; with lakes or wetlands the faces that reach
// them take their own rules (rule_face) among the ordinary ones. The grid
// steps in blocks of cells, each on a sub-step of its own
// (route_local_substeps); a pass over
// the blocks that step is two parts, each split among the run's threads:
//   - faces: the flux of every right and lower face of those blocks from
//     the depths at the start of the pass, kept as the depth it moves in
//     its block's sub-step, dd = dts q / dx (in move_x and move_y), and the
//     checks of the water each face takes; a face's last pass of the step
//     keeps its discharge q dx too;
//   - cells: every cell those faces reach gathers its change from its four
//     faces in the order the sweeps meet them (0 from a face that does not
//     step), its new depth, and its conveyance for the next
//     pass.
// Both parts run strip by strip (grid_strips), where every neighbour is at
// a fixed distance and the loops vectorise; the last face of a strip, whose
// neighbour may lie elsewhere, is taken on its own. A closed or missing face
// moves 0, so that a cell's left face is always the right face of the cell
// before it. The depths at the start of the step stay in place for a
// restart, and the cells keep their depths at the start of a pass for the
// rare pass in which some cell gives more than it holds.

struct plain_grid {
  int n = 0;
  double dx = 0.0;
  const double* ret = nullptr;
  const double* rough = nullptr;
  const double* rexp = nullptr;  // roughness exponents, null when no cell has one
  const int* right = nullptr;
  const int* below = nullptr;
  const int* left = nullptr;
  const int* above = nullptr;
  const double* sx = nullptr;
  const double* sy = nullptr;
  const int* dike = nullptr;        // null without a dike map
  const double* blocked = nullptr;  // null without blockage
  // With blockage: the share of each right and lower face open to water
  // (face_open_share), and that share over the smaller open share of the
  // face's two cells, by which the depths its water moves change faster
  // than they would on open ground (its weight in the stable bound).
  const double* carry_x = nullptr;
  const double* carry_y = nullptr;
  const double* reach_x = nullptr;
  const double* reach_y = nullptr;
  const grid_strips* strips = nullptr;
  double* keep_x = nullptr;         // discharges kept by the face passes that keep them (face_output::both)
  double* keep_y = nullptr;
  // With lakes or wetlands: the grid's lakes and wetlands, and the
  // cells whose faces take the rule of every face (rule_face); null on a
  // plain grid.
  const explicit_ctx* ctx = nullptr;
  const full_rule_cells* full = nullptr;
};

// The neighbour across the side `bit` of cell j, 0 where there is none or a
// dike closes the face.
inline int open_neighbour(const int* nb, const int* dike, int bit, int j) {
  return dike && (dike[j] & bit) ? 0 : nb[j];
}

// Unit-width flux of a face from the depths and conveyances of its two
// cells (j the cell whose face it is, k the neighbour), before the test of
// the conveyance it takes: +-0 where that is 0. The water leaves the cell
// upwind, with its depth and its roughness (its conveyance).
[[gnu::always_inline]] inline double face_q_raw(double dx, double slope, double hj, double hk, double pj, double pk,
                                                double& p) {
  const double S = slope - (hk - hj) / dx + 1e-30;
  p = flat(S) ? 0.0 : (S >= 0.0 ? pj : pk);
  const double a = slope_root(std::fabs(S)) * p;
  return S < 0.0 ? -a : a;
}

// The face rule of the sweeps (`open`: the face exists and is open).
[[gnu::always_inline]] inline double face_q(double dx, double slope, double hj, double hk, double pj, double pk,
                                            bool open) {
  double p;
  const double q = face_q_raw(dx, slope, hj, hk, pj, pk, p);
  return open && p > 0.0 ? q : 0.0;
}

// The share of the face of cell j in direction dir open to water (1
// without blockage), and its weight in the stable bound.
inline double face_carry(const plain_grid& g, int dir, int j) {
  const double* a = dir == dir_x ? g.carry_x : g.carry_y;
  return a ? a[j] : 1.0;
}
inline double face_reach(const plain_grid& g, int dir, int j) {
  const double* a = dir == dir_x ? g.reach_x : g.reach_y;
  return a ? a[j] : 1.0;
}

// The same for the face j -> k of direction dir read from the arrays (k =
// 0: no face), with the share of it open to water.
inline double face_q_at(const plain_grid& g, const double* h, const double* cv, int dir, int j, int k) {
  const double* slope = dir == dir_x ? g.sx : g.sy;
  return face_q(g.dx, slope[j], h[j], h[k], cv[j], cv[k], k != 0) * face_carry(g, dir, j);
}

// The depth a face takes from the cell its water leaves: dd over the open
// share of that cell (bj, bk: the blocked shares of the two cells).
template <bool Blocked>
[[gnu::always_inline]] inline double face_loss(double q, double dd, double bj, double bk) {
  if constexpr (Blocked) {
    const double b = q >= 0.0 ? bj : bk;
    return std::fabs(dd / (b < 1.0 ? 1.0 - b : 1.0));
  }
  return std::fabs(dd);
}

// The conveyances of the cells first..last at their Manning n
// (conveyance), 0 where the cell holds no more than its retention; the
// doubt bits of the depths (doubt_bits).
NIVRA_HOT std::uint64_t flow_depth_pass(const plain_grid& g, const double* __restrict h, double* __restrict cv,
                                        int first, int last) {
  const double* __restrict ret = g.ret;
  const double* __restrict rough = g.rough;
  std::uint64_t bits = 0;
  for (int i = first; i <= last; ++i) {
    bits |= doubt_bits(h[i]);
    const double d = h[i] - ret[i];
    const double p = pow_five_thirds(d) / rough[i];
    cv[i] = d > 0.0 ? p : 0.0;
  }
  return bits;
}

// On a grid with roughness exponents, the conveyances of the cells
// first..last at the depths h raised as their n falls with the depth
// (raised_conveyance). A loop of its own after the pass that made them,
// which stays a vector loop.
void raise_conveyances(const plain_grid& g, const double* __restrict h, double* __restrict cv, int first,
                       int last) {
  const double* __restrict rexp = g.rexp;
  for (int i = first; i <= last; ++i) cv[i] = raised_conveyance(cv[i], rexp[i], h[i]);
}

// The sign bit of the result is set when loss >= 0.06, the celerity limit: a
// bit the face loops can or together (a test of the doubles is not).
constexpr double below_celerity_limit = std::bit_cast<double>(std::bit_cast<std::uint64_t>(0.06) - 1);
[[gnu::always_inline]] inline std::uint64_t over_limit_bits(double loss) {
  return std::bit_cast<std::uint64_t>(below_celerity_limit - loss);
}

// What the face passes store for a face: the depth it moves in the sub-step
// (dts q / dx), and (both) in the grid's keep_x and keep_y its discharge
// q dx too.
enum class face_output { depth_moved, both };

// The faces of the cells b..e of a strip, each with an open right face to
// the next cell and its lower face `down` cells on (HasDown). Flags of the
// faces that take 6 cm or more from a cell while testing.
template <face_output Out, bool HasDown, bool Blocked, bool Testing>
NIVRA_HOT void face_run(const plain_grid& g, const double* __restrict h, const double* __restrict cv, double f, int b, int e,
              int down, double* __restrict ox, double* __restrict oy, std::uint64_t& fails_x,
              std::uint64_t& fails_y) {
  const double dx = g.dx;
  const double* __restrict sx = g.sx;
  const double* __restrict sy = g.sy;
  const double* __restrict blocked = g.blocked;
  const double* __restrict carry_x = g.carry_x;
  const double* __restrict carry_y = g.carry_y;
  std::uint64_t fx = 0, fy = 0;
  for (int j = b; j <= e; ++j) {
    const int ky = HasDown ? j + down : j;
    double px, py;
    double rx = face_q_raw(dx, sx[j], h[j], h[j + 1], cv[j], cv[j + 1], px);
    double ry = face_q_raw(dx, sy[j], h[j], h[ky], cv[j], cv[ky], py);
    if constexpr (Blocked) {
      // A blocked face carries its open share.
      rx *= carry_x[j];
      ry *= carry_y[j];
    }
    // The depth the raw flux moves is the face's where its conveyance is
    // above 0, and 0 (as the face moves) elsewhere: one division serves the
    // face and its test, and the test is free of choices.
    const double mx = f * rx / dx;
    const double my = f * ry / dx;
    ox[j] = px > 0.0 ? mx : 0.0;
    oy[j] = HasDown && py > 0.0 ? my : 0.0;
    if constexpr (Out == face_output::both) {
      g.keep_x[j] = px > 0.0 ? rx * dx : 0.0;
      g.keep_y[j] = HasDown && py > 0.0 ? ry * dx : 0.0;
    }
    if constexpr (Testing) {
      const double bj = Blocked ? blocked[j] : 0.0;
      fx |= over_limit_bits(face_loss<Blocked>(rx, mx, bj, Blocked ? blocked[j + 1] : 0.0));
      if constexpr (HasDown) fy |= over_limit_bits(face_loss<Blocked>(ry, my, bj, Blocked ? blocked[ky] : 0.0));
    }
  }
  fails_x |= fx;
  fails_y |= fy;
}

// The last cell of a strip, whose neighbours are read from the arrays.
template <face_output Out, bool Blocked, bool Testing>
void face_last(const plain_grid& g, const double* h, const double* cv, double f, int j, double* ox, double* oy,
               std::uint64_t& fails_x, std::uint64_t& fails_y) {
  const int kx = open_neighbour(g.right, g.dike, cell_side::right, j);
  const int ky = open_neighbour(g.below, g.dike, cell_side::bottom, j);
  const double qx = face_q_at(g, h, cv, dir_x, j, kx);
  const double qy = face_q_at(g, h, cv, dir_y, j, ky);
  const double ddx = f * qx / g.dx;
  const double ddy = f * qy / g.dx;
  ox[j] = ddx;
  oy[j] = ddy;
  if constexpr (Out == face_output::both) {
    g.keep_x[j] = qx * g.dx;
    g.keep_y[j] = qy * g.dx;
  }
  {
    if constexpr (Testing) {
      const double* bl = g.blocked;
      const double bj = Blocked ? bl[j] : 0.0;
      fails_x |= over_limit_bits(face_loss<Blocked>(qx, ddx, bj, Blocked ? bl[kx] : 0.0));
      fails_y |= over_limit_bits(face_loss<Blocked>(qy, ddy, bj, Blocked ? bl[ky] : 0.0));
    }
  }
}

// The faces of the cells first..last, strip by strip, for a sub-step of f
// seconds.
template <face_output Out, bool Blocked, bool Testing>
NIVRA_HOT void face_part(const plain_grid& g, const double* h, const double* cv, double f, int first, int last, double* ox,
               double* oy, part_tally& t) {
  std::uint64_t fx = 0, fy = 0;
  const std::vector<cell_strip>& strips = g.strips->strips;
  for (std::size_t s = g.strips->first_at(first); s < strips.size() && strips[s].first <= last; ++s) {
    const cell_strip& st = strips[s];
    const int b = std::max(st.first, first);
    const int e = std::min(st.last, last);
    const int run_end = std::min(e, st.last - 1);
    if (b <= run_end) {
      if (st.down)
        face_run<Out, true, Blocked, Testing>(g, h, cv, f, b, run_end, st.down, ox, oy, fx, fy);
      else
        face_run<Out, false, Blocked, Testing>(g, h, cv, f, b, run_end, 0, ox, oy, fx, fy);
    }
    if (e == st.last) face_last<Out, Blocked, Testing>(g, h, cv, f, e, ox, oy, fx, fy);
  }
  t.bits[0] = fx;
  t.bits[1] = fy;
}

// The cells b..e of a strip: the new depths into out and their
// conveyances into cv for the next pass; the sign bits of the new depths. A
// cell's left face is the right face of the cell before it; its upper face
// that of the cell `up` back (HasUp). The faces hold the depths they move
// (0 where they do not step).
template <bool HasUp, bool Blocked, bool XFirst, bool Kept>
NIVRA_HOT void cell_run(const plain_grid& g, const double* __restrict h, const double* __restrict fx,
              const double* __restrict fy, int b, int e, int up, double* __restrict out,
              double* __restrict cv, std::uint64_t& sign_bits) {
  const double* __restrict ret = g.ret;
  const double* __restrict rough = g.rough;
  const double* __restrict blocked = g.blocked;
  const unsigned char* __restrict kind = Kept ? g.full->kind.data() : nullptr;
  std::uint64_t bits = 0;
  for (int i = b; i <= e; ++i) {
    const double l = fx[i - 1], r = fx[i], b_ = fy[i];
    const double a = HasUp ? fy[i - up] : 0.0;
    double dh = 0.0;
    if constexpr (XFirst) {
      dh += l;
      dh -= r;
      if constexpr (HasUp) dh += a;
      dh -= b_;
    } else {
      if constexpr (HasUp) dh += a;
      dh -= b_;
      dh += l;
      dh -= r;
    }
    double hn;
    if constexpr (Blocked) {
      const double bc = blocked[i];
      hn = h[i] + dh / (bc < 1.0 ? 1.0 - bc : 1.0);
    } else {
      hn = h[i] + dh;
    }
    // A lake's cells keep their depth: the lake takes its shore faces' water.
    if constexpr (Kept) hn = kind[i] & full_rule_cells::lake ? h[i] : hn;
    bits |= std::bit_cast<std::uint64_t>(hn);
    out[i] = hn;
    const double d = hn - ret[i];
    const double p = pow_five_thirds(d) / rough[i];
    cv[i] = d > 0.0 ? p : 0.0;
  }
  sign_bits |= bits;
}

template <bool Blocked, bool XFirst, bool Kept>
NIVRA_HOT void cell_part(const plain_grid& g, const double* h, const double* fx, const double* fy, int first,
               int last, double* out, double* cv, part_tally& t) {
  std::uint64_t bits = 0;
  const std::vector<cell_strip>& strips = g.strips->strips;
  for (std::size_t s = g.strips->first_at(first); s < strips.size() && strips[s].first <= last; ++s) {
    const cell_strip& st = strips[s];
    const int b = std::max(st.first, first);
    const int e = std::min(st.last, last);
    if (st.up)
      cell_run<true, Blocked, XFirst, Kept>(g, h, fx, fy, b, e, st.up, out, cv, bits);
    else
      cell_run<false, Blocked, XFirst, Kept>(g, h, fx, fy, b, e, 0, out, cv, bits);
  }
  t.bits[2] = bits;
}

// The passes again for wide vectors, and the choice between the two.
NIVRA_WIDE std::uint64_t flow_depth_pass_wide(const plain_grid& g, const double* h, double* cv, int first,
                                              int last) {
  return flow_depth_pass(g, h, cv, first, last);
}
template <face_output Out, bool Blocked, bool Testing>
NIVRA_WIDE void face_part_wide(const plain_grid& g, const double* h, const double* cv, double f, int first, int last,
                               double* ox, double* oy, part_tally& t) {
  face_part<Out, Blocked, Testing>(g, h, cv, f, first, last, ox, oy, t);
}
template <bool Blocked, bool XFirst, bool Kept>
NIVRA_WIDE void cell_part_wide(const plain_grid& g, const double* h, const double* fx, const double* fy, int first,
                               int last, double* out, double* cv, part_tally& t) {
  cell_part<Blocked, XFirst, Kept>(g, h, fx, fy, first, last, out, cv, t);
}
template <face_output Out, bool Blocked, bool Testing, class... A>
void faces_on(bool wide, A&&... a) {
  wide ? face_part_wide<Out, Blocked, Testing>(a...) : face_part<Out, Blocked, Testing>(a...);
}
template <bool Blocked, bool XFirst, bool Kept, class... A>
void cells_on(bool wide, A&&... a) {
  wide ? cell_part_wide<Blocked, XFirst, Kept>(a...) : cell_part<Blocked, XFirst, Kept>(a...);
}

// The faces of the cells first..last of a grid with lakes or wetlands: the
// plain passes over the runs of cells between those whose faces take the
// rule of every face (full_rule_cells), and those cells' faces by their
// rule (rule_face), for a sub-step of f seconds.
template <face_output Out, bool Blocked, bool Testing>
void full_face_part(const plain_grid& g, bool wide, const double* h, const double* cv, double f, int first, int last,
                    double* ox, double* oy, part_tally& t) {
  std::uint64_t fails_x = 0, fails_y = 0;
  int a = first;
  auto plain_run = [&](int b) {
    if (a > b) return;
    part_tally found;
    faces_on<Out, Blocked, Testing>(wide, g, h, cv, f, a, b, ox, oy, found);
    fails_x |= found.bits[0];
    fails_y |= found.bits[1];
  };
  each_full_rule_cell(*g.full, first, last, [&](int j, std::size_t) {
    plain_run(j - 1);
    a = j + 1;
    for (int dir = dir_x; dir <= dir_y; ++dir) {
      const bool x = dir == dir_x;
      const int k = open_neighbour(x ? g.right : g.below, g.dike, x ? cell_side::right : cell_side::bottom, j);
      int tested = 0;
      const double q = k != 0 ? rule_face(*g.ctx, h, cv, x ? g.sx : g.sy, j, k, tested) * face_carry(g, dir, j) : 0.0;
      const double dd = f * q / g.dx;
      (x ? ox : oy)[j] = dd;
      if constexpr (Out == face_output::both) (x ? g.keep_x : g.keep_y)[j] = q * g.dx;
      if constexpr (Testing) {
        if (tested != 0) (x ? fails_x : fails_y) |= over_limit_bits(std::fabs(dd / open_share(g.blocked, tested)));
      }
    }
  });
  plain_run(last);
  t.bits[0] = fails_x;
  t.bits[1] = fails_y;
}

// The faces of the cells first..last: by their rules on a grid with lakes
// or wetlands, else by the plain passes.
template <face_output Out, bool Blocked, bool Testing>
void faces_of(const plain_grid& g, bool wide, const double* h, const double* cv, double f, int first, int last,
              double* ox, double* oy, part_tally& t) {
  if (g.full)
    full_face_part<Out, Blocked, Testing>(g, wide, h, cv, f, first, last, ox, oy, t);
  else
    faces_on<Out, Blocked, Testing>(wide, g, h, cv, f, first, last, ox, oy, t);
}

// The largest diffusivity of the right and lower faces of the cells
// first..last of a grid with lakes or wetlands, each by its rule
// (rule_face): a face over a lake's shore by the Manning flow it gives (the
// lake's water at the depth it stands above the shore's ground, or the
// cell's above its retention), a wetland's face by its flow through and
// over its layer. Two cells of a lake exchange nothing: they set no bound.
// The weight of the face i -> k in the stable bound (face_reach): the
// depth of a lake's cell does not follow the face (the lake takes its
// water), so a shore face counts the open share of its other cell alone.
double rule_reach(const plain_grid& g, int dir, int i, int k) {
  if (!g.reach_x) return 1.0;
  const bool li = in_lake(*g.ctx, i), lk = in_lake(*g.ctx, k);
  if (li == lk) return face_reach(g, dir, i);
  return face_carry(g, dir, i) / open_share(g.blocked, li ? k : i);
}

double full_rule_diffusivity(const plain_grid& g, const double* h, const double* cv, int first, int last) {
  double m = 0.0;
  for (int i = first; i <= last; ++i) {
    for (int dir = dir_x; dir <= dir_y; ++dir) {
      const bool x = dir == dir_x;
      const int k = open_neighbour(x ? g.right : g.below, g.dike, x ? cell_side::right : cell_side::bottom, i);
      if (k == 0) continue;
      int tested = 0;
      const double D = rule_face(*g.ctx, h, cv, x ? g.sx : g.sy, i, k, tested, true) * rule_reach(g, dir, i, k);
      m = D > m ? D : m;
    }
  }
  return m;
}

// The largest diffusivity of the right and lower faces of the cells b..e of
// a strip (conveyance_diffusivity), from the depths h and their
// conveyances; the faces as face_run takes them. A face with a flat surface
// counts: the least change of level makes it carry water.
template <bool HasDown, bool Blocked>
NIVRA_HOT double diffusivity_run(const plain_grid& g, const double* __restrict h, const double* __restrict cv, int b,
                                 int e, int down) {
  const double dx = g.dx;
  const double* __restrict sx = g.sx;
  const double* __restrict sy = g.sy;
  const double* __restrict reach_x = g.reach_x;
  const double* __restrict reach_y = g.reach_y;
  // The diffusivities are never below zero: the largest is the one of
  // the largest bits, which the vector loop can take (the largest double
  // it cannot, without leave to reorder comparisons).
  std::int64_t m = 0;
  for (int j = b; j <= e; ++j) {
    const int ky = HasDown ? j + down : j;
    const double Sx = sx[j] - (h[j + 1] - h[j]) / dx + 1e-30;
    const double Sy = sy[j] - (h[ky] - h[j]) / dx + 1e-30;
    const double px = Sx >= 0.0 ? cv[j] : cv[j + 1];
    const double py = HasDown ? (Sy >= 0.0 ? cv[j] : cv[ky]) : 0.0;
    double Dfx = conveyance_diffusivity(px, Sx);
    double Dfy = conveyance_diffusivity(py, Sy);
    if constexpr (Blocked) {
      Dfx *= reach_x[j];
      Dfy *= reach_y[j];
    }
    const std::int64_t Dx = std::bit_cast<std::int64_t>(Dfx);
    const std::int64_t Dy = std::bit_cast<std::int64_t>(Dfy);
    m = Dx > m ? Dx : m;
    m = Dy > m ? Dy : m;
  }
  return std::bit_cast<double>(m);
}

// The same over the cells first..last, strip by strip.
NIVRA_HOT double diffusivity_part(const plain_grid& g, const double* h, const double* cv, int first, int last) {
  double m = 0.0;
  const std::vector<cell_strip>& strips = g.strips->strips;
  for (std::size_t s = g.strips->first_at(first); s < strips.size() && strips[s].first <= last; ++s) {
    const cell_strip& st = strips[s];
    const int b = std::max(st.first, first);
    const int e = std::min(st.last, last);
    const int run_end = std::min(e, st.last - 1);
    if (b <= run_end) {
      const bool blocked = g.reach_x != nullptr;
      const double r = st.down ? (blocked ? diffusivity_run<true, true>(g, h, cv, b, run_end, st.down)
                                          : diffusivity_run<true, false>(g, h, cv, b, run_end, st.down))
                               : (blocked ? diffusivity_run<false, true>(g, h, cv, b, run_end, 0)
                                          : diffusivity_run<false, false>(g, h, cv, b, run_end, 0));
      m = r > m ? r : m;
    }
    if (e == st.last) {
      // The last cell of the strip, whose neighbours are read from the arrays.
      for (int dir = dir_x; dir <= dir_y; ++dir) {
        const int k = open_neighbour(dir == dir_x ? g.right : g.below, g.dike,
                                     dir == dir_x ? cell_side::right : cell_side::bottom, e);
        if (k == 0) continue;
        const double S = (dir == dir_x ? g.sx : g.sy)[e] - (h[k] - h[e]) / g.dx + 1e-30;
        const int u = S >= 0.0 ? e : k;
        const double D = conveyance_diffusivity(cv[u], S) * face_reach(g, dir, e);
        m = D > m ? D : m;
      }
    }
  }
  return m;
}

NIVRA_WIDE double diffusivity_part_wide(const plain_grid& g, const double* h, const double* cv, int first,
                                        int last) {
  return diffusivity_part(g, h, cv, first, last);
}

// The run's threads and the grid of one plain call.
struct plain_call {
  const plain_grid& g;
  thread_pool& crew;
  int parts;
  std::vector<part_tally>& tallies;
  bool blocked;
  int part_cells = 0;  // the fewest cells a thread takes of a pass
  bool wide = wide_vectors();

  template <class Body>
  void over_cells(Body&& body) {
    for_cell_parts(crew, g.n, parts, std::forward<Body>(body));
  }
  part_tally& tally(int part) { return tallies[static_cast<std::size_t>(part)]; }

  // Runs body(first, last, span, part) over the cells of the spans (total
  // cells in all), split among the threads (span_parts); returns the number
  // of parts, whose tallies are cleared before they start.
  template <class Body>
  int over_spans(const std::vector<cell_span>& spans, int total, Body&& body) {
    const int count = span_parts(crew, part_cells, total);
    for (int p = 0; p < count; ++p) tally(p).bits[0] = tally(p).bits[1] = tally(p).bits[2] = 0;
    for_span_parts(crew, spans, total, count, body);
    return count;
  }

  // The stable sub-step of every block's faces from the depths h (flowing
  // depths cv), into b.bound.
  void block_bounds(const double* h, const double* cv, step_blocks& b) {
    const int count = static_cast<int>(b.blocks.size());
    for_parts(crew, count, parts < count ? parts : count, [&](int first, int last, int) {
      for (int k = first - 1; k < last; ++k) {
        const step_block& blk = b.blocks[static_cast<std::size_t>(k)];
        const double m = g.full && g.full->count[static_cast<std::size_t>(k)] > 0
                             ? full_rule_diffusivity(g, h, cv, blk.first, blk.last)
                         : wide ? diffusivity_part_wide(g, h, cv, blk.first, blk.last)
                                : diffusivity_part(g, h, cv, blk.first, blk.last);
        b.bound[static_cast<std::size_t>(k)] = stable_sub_step(explicit_stable_factor, g.dx, m);
      }
    });
  }
  // The face pass over the faces of the blocks of the spans, each on the
  // sub-step of its level (macro: the step of level 0): the depth each face
  // moves into fx and fy, and (keep_level, at or above 0) the fluxes of the
  // faces of that level into the grid's keep arrays; whether some face of x,
  // and of y, takes 6 cm or more from a cell (while testing).
  std::pair<bool, bool> span_faces(const double* h, const double* cv, const std::vector<cell_span>& spans, int total,
                                   double macro, bool testing, int keep_level, double* fx, double* fy) {
    const int count = over_spans(spans, total, [&](int first, int last, std::size_t k, int part) {
      constexpr face_output dd = face_output::depth_moved, both = face_output::both;
      const double step = std::ldexp(macro, -spans[k].level);
      part_tally& t = tally(part);
      part_tally found;
      const bool keep = spans[k].level == keep_level;
      const int mode = (blocked ? 4 : 0) + (testing ? 2 : 0) + (keep ? 1 : 0);
      switch (mode) {
        case 0: faces_of<dd, false, false>(g, wide, h, cv, step, first, last, fx, fy, found); break;
        case 1: faces_of<both, false, false>(g, wide, h, cv, step, first, last, fx, fy, found); break;
        case 2: faces_of<dd, false, true>(g, wide, h, cv, step, first, last, fx, fy, found); break;
        case 3: faces_of<both, false, true>(g, wide, h, cv, step, first, last, fx, fy, found); break;
        case 4: faces_of<dd, true, false>(g, wide, h, cv, step, first, last, fx, fy, found); break;
        case 5: faces_of<both, true, false>(g, wide, h, cv, step, first, last, fx, fy, found); break;
        case 6: faces_of<dd, true, true>(g, wide, h, cv, step, first, last, fx, fy, found); break;
        default: faces_of<both, true, true>(g, wide, h, cv, step, first, last, fx, fy, found); break;
      }
      t.bits[0] |= found.bits[0];
      t.bits[1] |= found.bits[1];
    });
    std::uint64_t any_x = 0, any_y = 0;
    for (int p = 0; p < count; ++p) {
      any_x |= tally(p).bits[0];
      any_y |= tally(p).bits[1];
    }
    return {doubtful(any_x), doubtful(any_y)};
  }

  // The cell pass over the cells of the spans: each cell's new depth in h
  // from its depth before the pass (held; first copied there from h when
  // save is given, for a pass done again) and the depths its faces move
  // (fx, fy: 0 for a face that does not step), and its conveyance in cv;
  // true when some new depth may be below zero.
  bool span_cells(const std::vector<cell_span>& spans, int total, bool x_first, const double* held, double* save,
                  double* h, const double* fx, const double* fy, double* cv) {
    const int count = over_spans(spans, total, [&](int first, int last, std::size_t, int part) {
      if (save) std::memcpy(save + first, h + first, sizeof(double) * static_cast<std::size_t>(last - first + 1));
      part_tally found;
      const int mode = (g.full ? 4 : 0) + (blocked ? 2 : 0) + (x_first ? 1 : 0);
      switch (mode) {
        case 0: cells_on<false, false, false>(wide, g, held, fx, fy, first, last, h, cv, found); break;
        case 1: cells_on<false, true, false>(wide, g, held, fx, fy, first, last, h, cv, found); break;
        case 2: cells_on<true, false, false>(wide, g, held, fx, fy, first, last, h, cv, found); break;
        case 3: cells_on<true, true, false>(wide, g, held, fx, fy, first, last, h, cv, found); break;
        case 4: cells_on<false, false, true>(wide, g, held, fx, fy, first, last, h, cv, found); break;
        case 5: cells_on<false, true, true>(wide, g, held, fx, fy, first, last, h, cv, found); break;
        case 6: cells_on<true, false, true>(wide, g, held, fx, fy, first, last, h, cv, found); break;
        default: cells_on<true, true, true>(wide, g, held, fx, fy, first, last, h, cv, found); break;
      }
      if (g.rexp) raise_conveyances(g, h, cv, first, last);
      tally(part).bits[2] |= found.bits[2];
    });
    std::uint64_t bits = 0;
    for (int p = 0; p < count; ++p) bits |= tally(p).bits[2];
    return doubtful(bits);
  }

  // The conveyances of the depths h; false when some depth is not a
  // number or below zero.
  bool flow_depths(const double* h, double* cv) {
    over_cells([&](int first, int last, int part) {
      tally(part).bits[2] =
          wide ? flow_depth_pass_wide(g, h, cv, first, last) : flow_depth_pass(g, h, cv, first, last);
      if (g.rexp) raise_conveyances(g, h, cv, first, last);
    });
    std::uint64_t bits = 0;
    for (int p = 0; p < parts; ++p) bits |= tally(p).bits[2];
    return !doubtful(bits);
  }

  // The faces of the spans that stepped move nothing in the next pass
  // unless they step again; the water they moved (the depth over the whole
  // cell) joins the step's (vx, vy: null when not kept).
  void clear_faces(const std::vector<cell_span>& spans, int total, double* fx, double* fy, double* vx, double* vy) {
    const double area = g.dx * g.dx;
    over_spans(spans, total, [&](int first, int last, std::size_t, int) {
      if (vx) {
        for (int j = first; j <= last; ++j) {
          vx[j] += fx[j] * area;
          vy[j] += fy[j] * area;
        }
      }
      const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(last - first + 1);
      std::memset(fx + first, 0, bytes);
      std::memset(fy + first, 0, bytes);
    });
  }

  // Every cell of `a` (and of b, when given) to zero.
  void clear(double* a, double* b) {
    over_cells([&](int first, int last, int) {
      const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(last - first + 1);
      std::memset(a + first, 0, bytes);
      if (b) std::memset(b + first, 0, bytes);
    });
  }
};

// Prints the faces of one direction of the cells first..last that take 6 cm
// or more from a cell in a sub-step of dts seconds, in the order of the
// sweep, from the depths at the start of the sub-step; true when there is
// one.
bool print_plain_failures(const plain_grid& g, const explicit_ctx& c, const double* h, const double* cv, int dir,
                          double dts, int first, int last, bool quiet) {
  const int* nb = dir == dir_x ? g.right : g.below;
  const int bit = dir == dir_x ? cell_side::right : cell_side::bottom;
  const double* slope = dir == dir_x ? g.sx : g.sy;
  auto conveyance_of = [&](int i) { return cell_conveyance(c, i, h[i]); };
  const unsigned char* kind = g.full ? g.full->kind.data() : nullptr;
  bool any = false;
  for (int j = first; j <= last; ++j) {
    const int k = open_neighbour(nb, g.dike, bit, j);
    if (kind && k != 0 && (kind[j] | kind[k]) & full_rule_cells::still) {
      // A face by its own rule; a lake's cells fail no check.
      int tested = 0;
      const double q = rule_face(c, h, cv, slope, j, k, tested) * face_carry(g, dir, j);
      const double loss = std::fabs(dts * q / g.dx / open_share(g.blocked, tested));
      if (tested != 0 && loss >= 0.06) {
        any = true;
        if (!quiet) celerity_failure(c, dir, tested, q, loss, dts);
      }
      continue;
    }
    const double q =
        face_q(g.dx, slope[j], h[j], h[k], conveyance_of(j), conveyance_of(k), k != 0) * face_carry(g, dir, j);
    const double dd = dts * q / g.dx;
    const double loss = g.blocked ? face_loss<true>(q, dd, g.blocked[j], g.blocked[k]) : std::fabs(dd);
    if (loss >= 0.06) {
      any = true;
      if (!quiet) celerity_failure(c, dir, q >= 0.0 ? j : k, q, loss, dts);
    }
  }
  return any;
}

// The level of the finest block among those that stepped the faces of cell
// i in the pass of level l (the blocks of the cell, of the cell before it and
// of the cell above it, where they stepped).
int finest_owner(const step_blocks& b, const int* above, int i, int l) {
  int finest = l;
  for (const int owner : {i, i - 1, above[i]}) {
    if (owner < 1) continue;
    const int lv = b.level[static_cast<std::size_t>((owner - 1) / step_blocks::block_cells)];
    finest = lv > finest ? lv : finest;
  }
  return finest;
}

// A cell never gives more water than it holds: once the faces of a pass
// would take a cell of its reach below zero, every such cell's outflows
// through the faces that stepped are cut to the water it held (on its open
// part), all by the same fraction, and the fluxes kept for the discharges
// with them. `held` holds the depths before the pass; `share` takes each
// cell's share of its outflow that it can give (only the cells of the
// reach are written).
void cut_span_outflows(const plain_grid& g, const std::vector<cell_span>& faces, const std::vector<cell_span>& reach,
                       int keep_level, const double* held, double* share, double* fx, double* fy) {
  const unsigned char* kind = g.full ? g.full->kind.data() : nullptr;
  for (const cell_span& r : reach) {
    for (int i = r.first; i <= r.last; ++i) {
      // A lake gives what it holds (limit_lake_shores), not its cells.
      if (kind && (kind[i] & full_rule_cells::lake)) {
        share[i] = 1.0;
        continue;
      }
      double out = 0.0;
      if (fx[i] > 0.0) out += fx[i];
      if (fx[i - 1] < 0.0) out -= fx[i - 1];
      if (fy[i] > 0.0) out += fy[i];
      const int a = g.above[i];
      if (a != 0 && fy[a] < 0.0) out -= fy[a];
      const double water = std::fmax(held[i], 0.0) * open_share(g.blocked, i);
      share[i] = out > water ? water / out : 1.0;
    }
  }
  auto cut = [&](double* moved, double* kept, int j, int k, bool keep) {
    if (k == 0 || moved[j] == 0.0) return;
    const double sh = share[moved[j] > 0.0 ? j : k];
    if (sh >= 1.0) return;
    moved[j] -= moved[j] * (1.0 - sh);
    if (keep) kept[j] -= kept[j] * (1.0 - sh);
  };
  for (const cell_span& f : faces) {
    const bool keep = f.level == keep_level;
    for (int j = f.first; j <= f.last; ++j) {
      cut(fx, g.keep_x, j, open_neighbour(g.right, g.dike, cell_side::right, j), keep);
      cut(fy, g.keep_y, j, open_neighbour(g.below, g.dike, cell_side::bottom, j), keep);
    }
  }
}

// The cells of the lakes and wetlands as they are at this call
// (full_rule_cells: `still`, and `lake` for a lake's cells, which keep
// their depth), and block by block the cells whose right or lower face
// reaches one.
void mark_full_rule_cells(const explicit_ctx& c, full_rule_cells& fr, const step_blocks& b, plain_call& call) {
  unsigned char* kind = fr.kind.data();
  constexpr unsigned char lake_kind = full_rule_cells::still | full_rule_cells::lake;
  call.over_cells([&](int first, int last, int) {
    std::memset(kind + first, 0, static_cast<std::size_t>(last - first + 1));
    if (c.lake)
      for (int i = first; i <= last; ++i) kind[i] |= lake_cell(c.lake[i]) ? lake_kind : 0;
    if (c.olake)
      for (int i = first; i <= last; ++i) kind[i] |= lake_cell(c.olake[i]) ? lake_kind : 0;
    if (c.wet)
      for (int i = first; i <= last; ++i) kind[i] |= wetland_cell(c.wet[i]) ? full_rule_cells::still : 0;
  });
  kind[0] = 0;
  list_full_rule_cells(fr, b, c.right, c.below, full_rule_cells::still, call.crew, call.parts, [](int) {});
}

// The channel lake that gives water through the face j -> k as the face
// moves dd (positive from j to k), 0 when none does: a face into a cell of
// another lake moves nothing between them.
int giving_lake(const explicit_ctx& c, int j, int k, double dd) {
  if (k == 0) return 0;
  if (dd > 0.0 && in_chan_lake(c, j) && !in_lake(c, k)) return c.lake[j];
  if (dd < 0.0 && in_chan_lake(c, k) && !in_lake(c, j)) return c.lake[k];
  return 0;
}

// A channel lake never gives more over its shore in a pass than it holds:
// where the faces that step in the pass of level l (both directions) would
// take more than its volume, every face it gives through is cut by the
// same share (fx, fy, the depths the faces move, and the discharges kept
// by the faces of keep_level), and the land beside it gets that much less
// (given: a work array, per lake).
void limit_lake_shores(const plain_grid& g, const lake_state& lakes, const step_blocks& b, int l, int keep_level,
                       double* fx, double* fy, double* given) {
  const explicit_ctx& c = *g.ctx;
  if (!c.lake) return;
  const double area = g.dx * g.dx;
  std::fill(given, given + lakes.num_lakes + 1, 0.0);
  bool any = false;
  each_stepping_full_rule_cell(*g.full, b, l, [&](int j) {
    for (const auto& [nb, f] : {std::pair{g.right, fx}, std::pair{g.below, fy}}) {
      if (const int L = giving_lake(c, j, nb[j], f[j])) {
        given[L] += std::fabs(f[j]) * area;
        any = true;
      }
    }
  });
  if (!any) return;
  bool cut = false;
  for (int L = 1; L <= lakes.num_lakes; ++L) {
    const double held = std::fmax(lakes.lake_volume[L], 0.0);
    given[L] = given[L] > held ? held / given[L] : 1.0;
    cut = cut || given[L] < 1.0;
  }
  if (!cut) return;
  each_stepping_full_rule_cell(*g.full, b, l, [&](int j) {
    const bool keep = b.level_of(j) == keep_level;
    for (const auto& [nb, f, kept] : {std::tuple{g.right, fx, g.keep_x}, std::tuple{g.below, fy, g.keep_y}}) {
      if (const int L = giving_lake(c, j, nb[j], f[j])) {
        f[j] *= given[L];
        if (keep) kept[j] *= given[L];
      }
    }
  });
}

// The water the faces that stepped in the pass of level l moved (fx, fy:
// depths over a cell) between a lake and a cell outside the lakes joins the
// lake: a channel lake's volume and its inflow or outflow, an overland
// lake's exchange of the step (olake_acc); in cell order.
void book_lake_shores(lake_state& lakes, const plain_grid& g, const step_blocks& b, int l, const double* fx,
                      const double* fy, double* olake_acc) {
  const explicit_ctx& c = *g.ctx;
  if (!c.lake && !c.olake) return;
  const double area = g.dx * g.dx;
  each_stepping_full_rule_cell(*g.full, b, l, [&](int j) {
    for (const auto& [nb, f] : {std::pair{g.right, fx}, std::pair{g.below, fy}}) {
      const int k = nb[j];
      if (k == 0) continue;
      const bool lj = in_lake(c, j), lk = in_lake(c, k);
      if (lj == lk) continue;
      const int cell = lk ? k : j;
      book_shore_water(lakes, in_chan_lake(c, cell) ? c.lake[cell] : 0, in_olake(c, cell) ? c.olake[cell] : 0,
                       (lk ? f[j] : -f[j]) * area, olake_acc);
    }
  });
}

// Sub-steps local to blocks of cells (step_blocks). A step
// goes in macro sub-steps: the sub-step of the rules above, cut where some
// block's stable bound is more than 2^max_level times shorter. At the start
// of each, every block takes the level of its faces' stable bound: its
// sub-step is the macro sub-step over 2^level, the longest such within the
// bound. The macro sub-step then runs as 2^finest passes of the finest
// sub-step; in pass m the blocks step whose sub-steps end there (all of
// them in pass 0, the finest alone in odd passes). A pass computes the
// faces of the blocks that step, from the depths at its start, each moving
// water for its block's sub-step; the cells those faces reach take the
// water they move at once, in the order of the sweeps. Every face moves
// the same water out of one cell and into the other, so water is conserved
// whatever the levels; a face between a deep pond and shallow ground moves
// water on the pond's short sub-step, and the shallow cell beside it
// follows every such move. Where every block keeps to level 0 the passes
// are those of sub-steps of the whole grid. Which blocks step in a pass
// does not depend on the threads. With lakes or wetlands, the
// lakes' cells keep their depth, and the water a pass's faces move over a
// channel lake's shore is cut to what the lake holds and booked to the
// lakes after the pass, in cell order.
overland_status route_local_substeps(explicit_scheme& s, overland_state& ov, lake_state& lakes, explicit_ctx& c,
                                     double dt) {
  const int n = c.n;
  const bool quiet = c.quiet;
  plain_grid g;
  g.n = n;
  g.dx = c.dx;
  g.ret = c.ret;
  g.rough = c.rough;
  g.rexp = c.rexp;
  g.right = c.right;
  g.below = c.below;
  g.left = c.left;
  g.above = c.above;
  g.sx = c.sx;
  g.sy = c.sy;
  g.dike = c.dike;
  g.blocked = c.blocked;
  if (c.blocked) {
    g.carry_x = s.carry_x.data();
    g.carry_y = s.carry_y.data();
    g.reach_x = s.reach_x.data();
    g.reach_y = s.reach_y.data();
  }
  s.strips.build(n, c.right, c.below, c.above, c.dike);
  g.strips = &s.strips;
  // The fluxes of each face's last sub-step of the step go to the overland
  // discharges.
  g.keep_x = c.qx;
  g.keep_y = c.qy;
  step_blocks& blocks = s.blocks;
  blocks.build(n, c.right, c.below, c.above, c.dike);
  plain_call call{g, ov.crew, cell_parts(ov, n), s.tallies, c.blocked != nullptr};
  call.part_cells = ov.part_cells;
  // With lakes or wetlands, the faces that reach them take their own rules.
  if (s.full.on) {
    g.ctx = &c;
    g.full = &s.full;
    mark_full_rule_cells(c, s.full, blocks, call);
  }
  // The channel lakes as they are at the start of the step, for a restart;
  // the overland lakes' exchange is gathered over the step.
  if (c.lake) save_channel_lakes(lakes, s.lake_save.data());

  double dts = starting_sub_step(s, dt, quiet);

  const bool x_first = s.sweep_toggle == 0;
  const int first_dir = x_first ? dir_x : dir_y;
  int reductions = 0;
  bool testing = true;
  // The sub-step that failed is the one divided (the stable bound may have
  // kept it below the rules' sub-step).
  auto restart_shorter = [&](double failed) {
    dts = failed;
    return shorten_sub_step(s, dts, reductions, testing, quiet);
  };

  // The depths at the start of the step stay in place for a restart; the
  // sub-steps work on h. A pass keeps the depths of the cells it changes in
  // `before`, for the rare pass in which some cell gives more than it holds.
  // fx and fy hold the depth each face moves in a pass, 0 for the faces
  // that do not step in it (entry 0 stands for the missing face of a cell
  // on the grid's edge).
  double* start = c.h;
  double* h = s.depth_a.data();
  double* before = s.depth_b.data();
  double* fx = s.move_x.data();
  double* fy = s.move_y.data();
  double* cv = c.cv;
  c.qx[0] = c.qy[0] = 0.0;
  const int outlet_block = c.outlet != 0 ? (c.outlet - 1) / step_blocks::block_cells : -1;

  // The depths at the start of the step are checked as their conveyances
  // are taken.
  if (!call.flow_depths(start, cv)) {
    const overland_status status = check_entry_depths(start, n);
    if (status != overland_status::ok) return status;
    call.flow_depths(start, cv);
  }

  // With the constituents carried, the depth every face moves over the step
  // (then its volume).
  double* vx = s.volumes ? ov.ov_volx.data() : nullptr;
  double* vy = s.volumes ? ov.ov_voly.data() : nullptr;
  h[0] = fx[0] = fy[0] = 0.0;

  // The depths at the start of the next pass: those at the start of the
  // step until the first pass of an attempt, which steps every block and
  // so writes every cell's new depth into h and every face's move.
  const double* cur = start;
  for (bool done = false, first_attempt = true; !done; first_attempt = false) {
    done = true;
    double elapsed = 0.0;
    c.outlet_volume = 0.0;
    c.edges->restart();
    c.cells->restart();
    restart_held(c);
    if (c.lake) restore_channel_lakes(lakes, s.lake_save.data());
    if (c.olake) std::fill(s.olake_acc.begin(), s.olake_acc.end(), 0.0);
    cur = start;
    if (vx) call.clear(vx, vy);
    if (!first_attempt) call.flow_depths(start, cv);
    while (done && dt - elapsed > 0.0001) {
      const double remaining = dt - elapsed;
      // The levels of the blocks from the depths at the start of the macro
      // sub-step.
      call.block_bounds(cur, cv, blocks);
      double tightest = std::numeric_limits<double>::infinity();
      for (const double b : blocks.bound) tightest = b < tightest ? b : tightest;
      // The blocks of the pumps and grates keep to their sinks' turnover.
      tightest = c.cells->keep_sink_turnover(cur, blocks, tightest);
      const double macro = bounded_sub_step(dts, std::ldexp(tightest, step_blocks::max_level), remaining);
      const int finest = blocks.set_levels(macro);
      if (s.whole_grid)
        for (int& lv : blocks.level) lv = finest;
      blocks.make_spans(finest);
      // The last macro sub-step of the step keeps the fluxes of its faces.
      const bool last_macro = !(dt - (elapsed + macro) > 0.0001);
      const int passes = 1 << finest;
      for (int m = 0; m < passes; ++m) {
        // The blocks of level l and finer step in pass m; those of level l
        // step for the last time in the macro sub-step when m is the last
        // pass of their sub-step.
        const int l = step_blocks::pass_level(m, finest);
        const int keep_level = last_macro && m == passes - (passes >> l) ? l : -1;
        const std::vector<cell_span>& faces = blocks.face_spans[static_cast<std::size_t>(l)];
        const std::vector<cell_span>& reach = blocks.cell_spans[static_cast<std::size_t>(l)];
        const int face_total = blocks.face_cells[static_cast<std::size_t>(l)];
        const int reach_total = blocks.cell_cells[static_cast<std::size_t>(l)];
        s.substeps += 1;
        s.cell_updates += face_total;
        const auto [fails_x, fails_y] =
            call.span_faces(cur, cv, faces, face_total, macro, testing, keep_level, fx, fy);
        // The failures of the first sweep, then of the second, as the sweeps
        // meet them: the second is not tested once the first has stopped the
        // testing. The finest sub-step that failed is divided.
        for (int pass = 0; pass < 2; ++pass) {
          const int dir = pass == 0 ? first_dir : (first_dir == dir_x ? dir_y : dir_x);
          if (!testing || !(dir == dir_x ? fails_x : fails_y)) continue;
          int failed_level = l;
          for (const cell_span& f : faces) {
            if (print_plain_failures(g, c, cur, cv, dir, std::ldexp(macro, -f.level), f.first, f.last, quiet))
              failed_level = f.level > failed_level ? f.level : failed_level;
          }
          if (restart_shorter(std::ldexp(macro, -failed_level))) {
            done = false;
            break;
          }
        }
        if (!done) break;
        // What the faces take from a channel lake is cut to what it holds.
        if (g.full) limit_lake_shores(g, lakes, blocks, l, keep_level, fx, fy, s.lake_given.data());
        // The depths before the pass: kept in `before` for a pass done
        // again, or the step's own at its first.
        const bool from_start = cur == start;
        const double* held = from_start ? start : before;
        bool short_of_water =
            call.span_cells(reach, reach_total, x_first, held, from_start ? nullptr : before, h, fx, fy, cv);
        cur = h;
        if (short_of_water && c.blocked) {
          // On a blocked grid a cell is short of water when its new depth is
          // below zero (a zero with its sign bit set is not).
          short_of_water = false;
          for (const cell_span& r : reach)
            for (int i = r.first; i <= r.last && !short_of_water; ++i) short_of_water = h[i] < 0.0;
        }
        if (short_of_water) {
          if (testing) {
            // Cells overdrawn by more than 0.1 mm divide the finest sub-step
            // that stepped their faces.
            int failed_level = -1;
            for (const cell_span& r : reach) {
              for (int i = r.first; i <= r.last; ++i) {
                if (h[i] >= -0.0001) continue;
                const int lv = finest_owner(blocks, c.above, i, l);
                if (!quiet) {
                  msg_printf("  ]xy: h+dh < 0.00   (h+dh=%lf)  j:%d dt:%4.2lf\n", h[i], i, std::ldexp(macro, -lv));
                  msg_printf("    -> Outflow Exceeded Water Depth\n");
                }
                failed_level = lv > failed_level ? lv : failed_level;
              }
            }
            if (failed_level >= 0 && restart_shorter(std::ldexp(macro, -failed_level))) {
              done = false;
              break;
            }
          }
          // The pass again with the outflows cut: the new depths of the
          // reach are made again from the depths before it, so h serves
          // as the work array of the shares.
          cut_span_outflows(g, faces, reach, keep_level, held, h, fx, fy);
          call.span_cells(reach, reach_total, x_first, held, nullptr, h, fx, fy, cv);
          for (const cell_span& r : reach)
            for (int i = r.first; i <= r.last; ++i) h[i] = h[i] < 0.0 ? 0.0 : h[i];
        }
        // The lakes take what their shore faces moved, in cell order.
        if (g.full) book_lake_shores(lakes, g, blocks, l, fx, fy, s.olake_acc.empty() ? nullptr : s.olake_acc.data());
        hold_levels(c, start, h, cv);
        if (outlet_block >= 0 && blocks.level[static_cast<std::size_t>(outlet_block)] >= l) {
          drain_outlet(c, h, std::ldexp(macro, -blocks.level[static_cast<std::size_t>(outlet_block)]));
          cv[c.outlet] = cell_conveyance(c, c.outlet, h[c.outlet]);
        }
        // The boundary cells drain as the outlet does, on their blocks' sub-steps.
        drain_edges_after_pass(*c.edges, blocks, h, macro, l, ov.crew, [&](int e) {
          cv[e] = cell_conveyance(c, e, h[e]);
        });
        // The notches, pumps and grates of the blocks that stepped.
        c.cells->after_pass(blocks, macro, l, [&](int e) { cv[e] = cell_conveyance(c, e, h[e]); });
        // The faces that stepped move nothing in the next pass unless they
        // step again: a pass of a level no finer (the next sub-step's first
        // pass steps every block) writes them all anew.
        const int next = m + 1 < passes ? step_blocks::pass_level(m + 1, finest) : 0;
        if (vx || next > l) call.clear_faces(faces, face_total, fx, fy, vx, vy);
      }
      if (!done) break;
      elapsed += macro;
    }
  }

  // The last depths become the overland depths; the array they came from
  // takes the next call's. (A call too short for a sub-step leaves the
  // depths and the discharges as they were.)
  if (cur != start) {
    h[0] = start[0];
    std::swap(ov.ov_depth, s.depth_a);
  }
  // The overland lakes take the exchange of the step.
  if (c.olake) book_olake_exchange(lakes, s.olake_acc.data());
  return overland_status::ok;
}
}  // namespace

void explicit_scheme::prepare(int cells, bool full_rule, int channel_lakes, int overland_lakes, int parts) {
  ensure_cells(conveyance, cells);
  ensure_cells(depth_a, cells);
  ensure_cells(depth_b, cells);
  ensure_cells(move_x, cells);
  ensure_cells(move_y, cells);
  full.on = full_rule;
  if (full.on) full.prepare(cells, (cells + step_blocks::block_cells - 1) / step_blocks::block_cells);
  if (channel_lakes > 0) {
    ensure_cells(lake_save, 3 * channel_lakes);
    ensure_cells(lake_given, channel_lakes);
  }
  if (overland_lakes > 0) ensure_cells(olake_acc, overland_lakes);
  if (static_cast<int>(tallies.size()) < parts) tallies.resize(static_cast<std::size_t>(parts));
}

namespace {

// What sets a grid's path through the scheme: every grid steps in blocks of
// local sub-steps; with lakes or wetlands the faces that reach them take
// their own rules.
struct explicit_layout {
  bool chan_lakes = false;
  bool olakes = false;
  bool wetlands = false;
  bool full_rule = false;
};

explicit_layout layout_of(const overland_domain& d) {
  const lake_state& lakes = d.lakes;
  explicit_layout l;
  l.chan_lakes = lakes.chan_lakes != 0 && !lakes.lake_mask.empty() && lakes.num_lakes > 0;
  l.olakes = lakes.overland_lake_map_given == 1 && !lakes.oland_lake_new.empty() && lakes.num_olakes > 0;
  l.wetlands = lakes.wetlands_on && !lakes.wetland_mask.empty();
  l.full_rule = l.chan_lakes || l.olakes || l.wetlands;
  return l;
}

}  // namespace

void prepare_overland_explicit(const overland_domain& d) {
  const int n = d.grid.ncells;
  if (n <= 0) return;
  const explicit_layout l = layout_of(d);
  overland_state& ov = d.overland;
  ov.explicit_kernel.prepare(n, l.full_rule, l.chan_lakes ? d.lakes.num_lakes : 0,
                             l.olakes ? d.lakes.num_olakes : 0, most_parts(ov.crew));
  ensure_cells(ov.ov_qx, n);
  ensure_cells(ov.ov_qy, n);
  const grid_state& g = d.grid;
  const int* types = ov.ov_boundary && ov.boundary_type.size() == n ? ov.boundary_type.data() : nullptr;
  ov.explicit_kernel.edges.build(n, types, g.leftcon.data(), g.rightcon.data(), g.abovecon.data(), g.belowcon.data());
  ov.explicit_kernel.held.build(n, types);
  const int* dike = g.dike_map_given && !g.dike_mask.empty() ? g.dike_mask.data() : nullptr;
  ov.explicit_kernel.blocks.build(n, g.rightcon.data(), g.belowcon.data(), g.abovecon.data(), dike);
  // A blocked face carries its open share.
  if (const double* blocked = blocked_cells(ov)) {
    explicit_scheme& s = ov.explicit_kernel;
    for (array1d<double>* a : {&s.carry_x, &s.carry_y, &s.reach_x, &s.reach_y}) ensure_cells(*a, n);
    const array2d<double>* sides = blocked_sides(ov);
    for (int j = 0; j <= n; ++j) {
      const int kx = j == 0 ? 0 : g.rightcon[j], ky = j == 0 ? 0 : g.belowcon[j];
      s.carry_x[j] = kx ? face_open_share(sides, j, block_side::right, kx, block_side::left) : 1.0;
      s.carry_y[j] = ky ? face_open_share(sides, j, block_side::bottom, ky, block_side::top) : 1.0;
      s.reach_x[j] = kx ? s.carry_x[j] / std::fmin(open_share(blocked, j), open_share(blocked, kx)) : 1.0;
      s.reach_y[j] = ky ? s.carry_y[j] / std::fmin(open_share(blocked, j), open_share(blocked, ky)) : 1.0;
    }
  }
  // The constituents move with the water each face moved over the step.
  ov.explicit_kernel.volumes = ov.con_vol_x.size() == n;
  if (ov.explicit_kernel.volumes) {
    ensure_cells(ov.ov_volx, n);
    ensure_cells(ov.ov_voly, n);
  }
}

overland_result route_overland_explicit(const overland_domain& d, double dt) {
  overland_result result;
  const grid_state& g = d.grid;
  overland_state& ov = d.overland;
  lake_state& lakes = d.lakes;
  explicit_scheme& s = ov.explicit_kernel;
  const int n = g.ncells;
  if (n <= 0) return result;
  const double dx = g.grid_size;
  const explicit_layout layout = layout_of(d);
  prepare_overland_explicit(d);

  explicit_ctx c;
  c.n = n;
  c.dx = dx;
  c.h = ov.ov_depth.data();
  c.z = g.elevation.data();
  c.ret = ov.retent_dep.data();
  c.rough = ov.dist_rough.data();
  // The roughness exponents, decided once for the call: without any, the
  // passes take the n as it stands.
  if (has_roughness_exponents(ov, n)) c.rexp = ov.roughness_exp.data();
  c.right = g.rightcon.data();
  c.below = g.belowcon.data();
  c.left = g.leftcon.data();
  c.above = g.abovecon.data();
  c.sx = g.slope_x.data();
  c.sy = g.slope_y.data();
  c.qx = ov.ov_qx.data();
  c.qy = ov.ov_qy.data();
  c.dike = g.dike_map_given && !g.dike_mask.empty() ? g.dike_mask.data() : nullptr;
  if (layout.chan_lakes) {
    c.lake = lakes.lake_mask.data();
    c.lake_elev = lakes.lake_elev.data();
  }
  if (layout.olakes) {
    c.olake = lakes.oland_lake_new.data();
    c.olake_table = lakes.olake_table.data();
  }
  if (layout.wetlands) {
    c.wet = lakes.wetland_mask.data();
    c.wprops = &lakes.wetland_props;
  }
  c.cv = s.conveyance.data();
  c.blocked = blocked_cells(ov);
  c.lake_variant = layout.chan_lakes || layout.olakes;
  c.quiet = d.quiet;
  if (d.outlet_drains && g.outlet_cell > 0 && g.outlet_cell <= n && !(c.lake && lake_cell(c.lake[g.outlet_cell]))) {
    c.outlet = g.outlet_cell;
    c.outlet_slope = g.outlet_slope;
  }

  edge_drain edges(d, s.edges);
  c.edges = &edges;
  // The routing's depths, into which the cells' exchanges move their water.
  cell_exchange cells(d.grid, ov, lakes, s.depth_a.data(), dt);
  c.cells = &cells;
  if (!s.held.cell.empty()) c.held = &s.held;

  s.sweep_toggle = s.sweep_toggle == 0 ? 1 : 0;

  result.status = route_local_substeps(s, ov, lakes, c, dt);
  if (result.status != overland_status::ok) return result;

  cells.finish(result.books);
  result.books.outlet = c.outlet_volume;
  result.books.gain += c.held_gain;
  result.books.loss += c.held_loss;
  edges.book(result.books);
  // The water the held cells passed out of the grid is noted for the
  // constituents.
  if (c.held && ov.bc_out_vol.size() == n)
    for (std::size_t k = 0; k < s.held.cell.size(); ++k) ov.bc_out_vol[s.held.cell[k]] += s.held.out[k];
  return result;
}

}  // namespace nivra
