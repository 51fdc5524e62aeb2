// Alternating-direction explicit overland routing. Water moves along the
// rows for the whole grid, the depths change, then it moves along the
// columns from the new depths. Plain ADE chooses its sub-step from the
// largest relative depth change it expects and shortens or restarts it when
// depths fall too fast; ADE-PC takes the full step with the mean of a
// predictor and a corrector discharge, in equal shorter sub-steps when the
// full step would take a cell below zero.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <cstring>
#include <limits>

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

constexpr double two_thirds = 2.0 / 3.0;

// Columns of the snowpack parameters (snow_flow::params[cell][k]).
constexpr int snow_water_divisor = 4;  // depth of water over the depth it stands in the pack
constexpr int snow_permeability = 11;  // intrinsic permeability, cm2
// rho g / mu of water near 0 C, 1 / (m s): Darcy velocity per unit slope
// and per m2 of permeability.
constexpr double water_rho_g_over_mu = 5489647.45;

struct ade_ctx {
  int n = 0;
  double dx = 0.0;
  double A = 0.0;  // dx^2
  double* h = nullptr;
  const double* z = nullptr;
  const double* ret = nullptr;
  const double* neff = nullptr;
  const int* right = nullptr;
  const int* below = nullptr;
  const int* left = nullptr;
  const int* above = nullptr;
  const int* dike = nullptr;          // null without a dike map
  const int* lake = nullptr;          // channel lakes, null when off
  const double* lake_elev = nullptr;
  const int* olake = nullptr;         // overland lakes, null when off
  const olake_record* otab = nullptr;
  const int* wet = nullptr;           // wetland classes, null when off
  const array2d<double>* wprops = nullptr;
  const int* bctype = nullptr;        // boundary types, null without boundary conditions
  double* bc_out = nullptr;           // per cell: water passed out of the grid by a held level, m3 (null: not noted)
  const array2d<double>* bfrac = nullptr;  // blocked side fractions, null without blockage
  const double* bcell = nullptr;           // blocked area fractions, null without blockage
  const double* swe = nullptr;        // lateral flow through snow, null when off
  const array2d<double>* snap = nullptr;
  double darcy = 0.0;
  bool general = false;               // lakes, wetlands, snow or blockage present
  int outlet = 0;                     // drained here (channel routing off), else 0
  double outlet_slope = 0.0;
  edge_drain* edges = nullptr;        // the normal-depth boundary cells, drained with the outlet
  cell_exchange* cells = nullptr;     // the notches, pumps and grates, taken after every pass
};

ade_ctx make_ctx(const overland_domain& d) {
  const grid_state& g = d.grid;
  overland_state& ov = d.overland;
  const lake_state& lakes = d.lakes;
  ade_ctx c;
  c.n = g.ncells;
  c.dx = g.grid_size;
  c.A = g.grid_size * g.grid_size;
  c.h = ov.ov_depth.data();
  c.z = g.elevation.data();
  c.ret = ov.retent_dep.data();
  c.neff = ov.ade_kernel.rough.empty() ? ov.dist_rough.data() : ov.ade_kernel.rough.data();
  c.right = g.rightcon.data();
  c.below = g.belowcon.data();
  c.left = g.leftcon.data();
  c.above = g.abovecon.data();
  if (g.dike_map_given && !g.dike_mask.empty()) c.dike = g.dike_mask.data();
  if (lakes.chan_lakes && !lakes.lake_mask.empty() && lakes.num_lakes > 0) {
    c.lake = lakes.lake_mask.data();
    c.lake_elev = lakes.lake_elev.data();
  }
  if (lakes.overland_lake_map_given && !lakes.oland_lake_new.empty() && lakes.num_olakes > 0) {
    c.olake = lakes.oland_lake_new.data();
    c.otab = lakes.olake_table.data();
  }
  if (lakes.wetlands_on && !lakes.wetland_mask.empty()) {
    c.wet = lakes.wetland_mask.data();
    c.wprops = &lakes.wetland_props;
  }
  if (ov.ov_boundary && !ov.boundary_type.empty()) c.bctype = ov.boundary_type.data();
  if (c.bctype && ov.bc_out_vol.size() == c.n) c.bc_out = ov.bc_out_vol.data();
  c.bcell = blocked_cells(ov);
  c.bfrac = blocked_sides(ov);
  if (d.snow.swe && d.snow.params) {
    c.swe = d.snow.swe;
    c.snap = d.snow.params;
    c.darcy = ov.snow_darcy;
  }
  c.general = c.lake || c.olake || c.wet || c.bcell || c.swe;
  if (d.outlet_drains && g.outlet_cell > 0 && g.outlet_cell <= c.n) c.outlet = g.outlet_cell;
  c.outlet_slope = g.outlet_slope;
  return c;
}

inline bool in_chan_lake(const ade_ctx& c, int i) { return c.lake && lake_cell(c.lake[i]); }
inline bool in_olake(const ade_ctx& c, int i) { return c.olake && lake_cell(c.olake[i]); }
inline bool in_lake(const ade_ctx& c, int i) { return in_chan_lake(c, i) || in_olake(c, i); }
inline bool is_wet(const ade_ctx& c, int i) { return c.wet && wetland_cell(c.wet[i]); }

// The diffusivity (face_diffusivity) of the face i -> k from the ground,
// depth, retention and roughness of its two cells, by the face rule of the
// discharges: 0 where the cell upwind holds no flowing water. Choices by
// selection only, so that the face loops vectorise.
[[gnu::always_inline]] inline double face_d(double dx, double zi, double zk, double hi, double hk, double ri,
                                            double rk, double ni, double nk) {
  const double si = zi + hi;
  const double sk = zk + hk;
  const double S = (si - sk) / dx;
  const bool down = S > 0.0;
  const double d = ((down ? si : sk) - (down ? zi : zk)) - (down ? ri : rk);
  const bool flows = d > 1e-16;
  const double dd = flows ? d : 1.0;
  const double D = face_diffusivity(dd * pow_two_thirds(dd), down ? ni : nk, S);
  return flows ? D : 0.0;
}

// The square of face_d, never below it (face_diffusivity_squared), with the
// slope's division by dx a multiplication by its inverse.
[[gnu::always_inline]] inline double face_d_squared(double per_dx, double zi, double zk, double hi, double hk,
                                                    double ri, double rk, double ni, double nk) {
  const double si = zi + hi;
  const double sk = zk + hk;
  const double S = (si - sk) * per_dx;
  const bool down = S > 0.0;
  const double d = ((down ? si : sk) - (down ? zi : zk)) - (down ? ri : rk);
  const bool flows = d > 1e-16;
  const double D2 = face_diffusivity_squared(flows ? d : 1.0, down ? ni : nk, S);
  return flows ? D2 : 0.0;
}

// Fixed-level boundary cells keep their depth.
inline bool fixed_level(const ade_ctx& c, int i) { return c.bctype && boundary::holds_level(c.bctype[i]); }

inline bool under_snow(const ade_ctx& c, int i) { return c.swe && c.swe[i] > 1e-16; }

// The rise of the water surface of cell i per metre of water: 1 / the
// divisor of its pack (the depth of its water over the depth it stands in
// the pack) under snow, else 1.
inline double surface_rise(const ade_ctx& c, int i) {
  return under_snow(c, i) ? 1.0 / (*c.snap)[i][snow_water_divisor] : 1.0;
}

// Water surface of a cell for the face discharges, each cell's water
// standing in its own pack.
inline double surface(const ade_ctx& c, const double* depth, int i) {
  if (in_olake(c, i)) return c.otab[c.olake[i]].value[olake_value::level];
  if (in_chan_lake(c, i)) return c.lake_elev[c.lake[i]];
  if (under_snow(c, i)) return c.z[i] + depth[i] / (*c.snap)[i][snow_water_divisor];
  return c.z[i] + depth[i];
}

// The Darcy velocity of the water in a snowpack per unit slope of its
// surface, m/s: SNOW_DARCY when given, else from the pack's permeability.
inline double snow_conductivity(const ade_ctx& c, int u) {
  return c.darcy > 1e-16 ? c.darcy : ((*c.snap)[u][snow_permeability] / 10000.0) * water_rho_g_over_mu;
}

// The discharge of the face of cell i in direction dir (to its right or
// lower neighbour) from the depths, by the rule of every face: a face into a
// lake, through a wetland's layer, through a snowpack, or partly blocked;
// 0 where there is no face, a dike closes it or no water flows.
double full_face_q(const ade_ctx& c, const double* depth, int dir, int i) {
  const double dx = c.dx;
  const int k = (dir == ade_dir_x ? c.right : c.below)[i];
  const int bit = dir == ade_dir_x ? cell_side::right : cell_side::bottom;
  const int side_i = dir == ade_dir_x ? block_side::right : block_side::bottom;
  const int side_k = dir == ade_dir_x ? block_side::left : block_side::top;
  const double* z = c.z;
  if (k == 0 || (c.dike && (c.dike[i] & bit))) return 0.0;
  if ((in_olake(c, i) && in_olake(c, k)) || (in_chan_lake(c, i) && in_chan_lake(c, k))) return 0.0;
  const double si = surface(c, depth, i);
  const double sk = surface(c, depth, k);
  const double S = (si - sk) / dx;
  if (std::fabs(S) < 1e-16) return 0.0;
  int u = S > 0.0 ? i : k;
  double d = (S > 0.0 ? si : sk) - z[u];
  // A lake gives the depth it stands above its shore, the ground of the
  // cell it flows onto, and the water runs over that cell (shore_depth; an
  // overland lake no more than the head above its initial level).
  bool from_lake = false;
  const int shore = u == i ? k : i;
  if (in_olake(c, u)) {
    d = olake_shore_depth(c.otab[c.olake[u]], z[shore]);
    from_lake = true;
  } else if (in_chan_lake(c, u)) {
    d = shore_depth(c.lake_elev[c.lake[u]], z[shore]);
    from_lake = true;
  } else if (!is_wet(c, u)) {
    d -= c.ret[u];
  }
  if (from_lake) u = shore;
  if (d < 1e-16) return 0.0;
  const double open = face_open_share(c.bfrac, i, side_i, k, side_k);
  double V;
  if (from_lake) {
    const double v = std::pow(d, two_thirds) * slope_root(std::fabs(S)) / c.neff[u];
    V = S < 0.0 ? -v : v;
  } else if (is_wet(c, u)) {
    // A wetland passes its water by its own law, into any cell.
    return wetland_flux(S, d, (*c.wprops)[c.wet[u]]) * dx * open;
  } else if (under_snow(c, u)) {
    V = S * snow_conductivity(c, u);
  } else {
    const double v = std::pow(d, two_thirds) * slope_root(std::fabs(S)) / c.neff[u];
    V = S < 0.0 ? -v : v;
  }
  return V * d * dx * open;
}

// Net inflow of one direction: from the face above or left of the cell less
// through its own face.
inline double net_inflow(const int* up, const double* q, int i) {
  const int u = up[i];
  return (u ? q[u] : 0.0) - q[i];
}

void effective_roughness(overland_state& ov, int n, const double* depth) {
  const double* rn = ov.dist_rough.data();
  double* neff = ov.ade_kernel.rough.data();
  if (ov.roughness_exp.empty()) {
    std::memcpy(neff, rn, sizeof(double) * (static_cast<std::size_t>(n) + 1));
    return;
  }
  const double* e = ov.roughness_exp.data();
  for (int i = 1; i <= n; ++i) neff[i] = e[i] == 0.0 ? rn[i] : effective_manning_n(rn[i], e[i], depth[i]);
}

// Normal-depth outflow of the outlet cell over one sub-step, never more than
// the cell holds on its open part.
void drain_outlet(const ade_ctx& c, double step, overland_books& books) {
  const int o = c.outlet;
  if (o == 0 || fixed_level(c, o)) return;
  books.outlet += drain_by_normal_depth(c.h[o], step, c.A * open_share(c.bcell, o), c.dx, c.neff[o], c.outlet_slope);
}

// Books the water a fixed-level cell received (dh over its whole area, its
// level unchanged): what flows into it leaves the grid, and is noted in
// `noted` (null: not noted); what flows out of it enters the grid.
inline void book_fixed(const ade_ctx& c, int i, double dh, overland_books& books, double* noted) {
  const double vol = dh * c.A;
  if (i == c.outlet) {
    books.outlet += vol;
  } else if (vol > 0.0) {
    books.loss += vol;
    if (noted) *noted += vol;
  } else
    books.gain += -vol;
}

void zero(array1d<double>& a) {
  if (!a.empty()) std::memset(a.data(), 0, sizeof(double) * (static_cast<std::size_t>(a.size()) + 1));
}

// The message of a sub-step that fell below the smallest allowed; the run
// then stops.
void report_small_sub_step(double dts, double min_dt, int worst) {
  std::printf("The ADE overland routing time step is getting really small\n");
  std::printf("Your time step is %lf seconds \n", dts);
  std::printf("Minimum time step allowed for your problem is %lf seconds \n", min_dt);
  std::printf("The biggest instability problem was encountered at cell %ld \n", static_cast<long>(worst));
  std::printf("Reduce the model time step by a factor of 2 and try again.\n");
  std::printf("Program stopped.\n");
}

// The largest expected relative depth change of one direction, its cell,
// and whether it passes the stability limit.
struct depth_change {
  double ratio = 0.0;
  int cell = 0;
  bool unstable = false;
};

// After the depth-change check of the first sub-step dts (largest ratio R,
// `unstable` past the limit): dts grown by 1.4 up to dt after a calm one,
// and the stability factor doubled again after 100 calm steps.
double after_depth_check(ade_scheme& s, double dt, double dts, double R, bool unstable) {
  if (!unstable && R < 0.5) {
    if (dts * 1.4 <= dt + 1e-16) dts *= 1.4;
    s.stable_count += 1;
  }
  if (s.dt_factor < 1.0 && s.stable_count > 100) {
    s.dt_factor *= 2.0;
    s.stable_count = 0;
  }
  return dts;
}

// The next sub-step of a step with `remaining` seconds left: dts is cut to
// 0.6 after an unstable one (never below 1.1 times the smallest), and the
// sub-step takes what remains when less than half a sub-step would be left
// after it. Kept as the scheme's last sub-step.
double next_sub_step(ade_scheme& s, double& dts, double remaining, sweep_status previous) {
  if (previous == sweep_status::unstable) {
    dts *= 0.6;
    if (dts < 1.1 * s.min_dt) dts = 1.1 * s.min_dt;
  }
  s.last_dt = dts;
  return remaining - dts < 0.5 * dts ? remaining : dts;
}

// The outlet's turnover sub-step (outlet_turnover_step) at the depths h;
// no bound without an outlet.
double outlet_turnover(const ade_ctx& c, const double* h) {
  if (c.outlet == 0) return std::numeric_limits<double>::infinity();
  return outlet_turnover_step(h[c.outlet], c.A, c.dx, c.neff[c.outlet], c.outlet_slope);
}

// ADE-PC's sub-steps: equal parts of the step (dts), each kept to the stable
// bound of the depths at its start; the last takes what remains of the step
// when that is within rounding of it.
constexpr double pc_end_tolerance = 1e-9;
double pc_sub_step_length(double dts, double bound, double remaining, double dt) {
  const double step = bounded_sub_step(dts < remaining ? dts : remaining, bound, remaining);
  return remaining - step <= pc_end_tolerance * dt ? remaining : step;
}


// ---------------------------------------------------------------- the passes
// On a plain grid (without lakes, wetlands, snow or blockage) every face is
// an ordinary face or one a dike closes, which carries nothing, and a cell
// that holds its level keeps its depth while its faces move water. Each
// pass over the cells is split among the run's threads and runs strip by
// strip (grid_strips), where every neighbour is at a fixed distance and the
// loops vectorise; the last face of a strip, whose neighbour may lie
// elsewhere, is taken on its own. A closed or missing face
// carries 0, so that the face into a cell from the left is always the right
// face of the cell before it. What the parts find is combined by rules that
// do not depend on the split.
//
// Other grids take the same passes, and the faces of the cells that reach a
// lake, a wetland, a snowpack or a blocked share (full_rule_cells) are then
// taken again by the rule of every face (full_face_q). A lake cell and a
// cell that holds its level keep their depth (spread 0), a blocked cell
// spreads its water over its open part (spread 1 / (1 - b)); the water the
// faces of a pass move over a channel lake's shore is cut to what the lake
// holds and booked to the lake, cell by cell in cell order, after the pass.

struct plain_grid {
  int n = 0;
  double dx = 0.0;
  double A = 0.0;
  const double* z = nullptr;
  const double* ret = nullptr;
  const double* neff = nullptr;
  const int* right = nullptr;
  const int* below = nullptr;
  const int* left = nullptr;
  const int* above = nullptr;
  const int* dike = nullptr;  // null without a dike map
  const grid_strips* strips = nullptr;
  const int* bctype = nullptr;      // boundary types, null without boundary conditions
  // The depth change per metre of water the faces move: 1 where the depth
  // follows the faces, 0 where it is held (and in a lake), 1 / (1 - b) on a
  // blocked cell; null: 1 everywhere.
  const double* follows = nullptr;
  const ade_ctx* ctx = nullptr;             // the grid's lakes, wetlands, snow and blockage
  full_rule_cells* full = nullptr;          // null on a plain grid
};

// The neighbour across the side `bit` of cell i, 0 where there is none or a
// dike closes the face.
inline int open_neighbour(const int* nb, const int* dike, int bit, int i) {
  return dike && (dike[i] & bit) ? 0 : nb[i];
}

// Discharge of the face i -> k from the values of its two cells (`open`:
// the face exists and is open): the face rule of face_discharges.
[[gnu::always_inline]] inline double face_q(double dx, double zi, double zk, double hi, double hk, double ri,
                                            double rk, double ni, double nk, bool open) {
  const double si = zi + hi;
  const double sk = zk + hk;
  const double S = (si - sk) / dx;
  const bool down = S > 0.0;
  const double d = ((down ? si : sk) - (down ? zi : zk)) - (down ? ri : rk);
  const double v = pow_two_thirds(d) * slope_root(std::fabs(S)) / (down ? ni : nk);
  const double V = S < 0.0 ? -v : v;
  const double q = V * d * dx;
  return open && !(std::fabs(S) < 1e-16) && !(d < 1e-16) ? q : 0.0;
}

// The same for the face i -> k read from the arrays (k = 0: no face).
inline double face_q_at(const plain_grid& g, const double* depth, int i, int k) {
  return face_q(g.dx, g.z[i], g.z[k], depth[i], depth[k], g.ret[i], g.ret[k], g.neff[i], g.neff[k], k != 0);
}

// The water the faces of one direction of the cells b..e of a strip move in
// f seconds (m3; with f = 1, their discharges), each face leading `step`
// cells on (Open; else every face of the run is closed).
template <bool Open>
NIVRA_HOT void face_run(const plain_grid& g, const double* __restrict depth, double f, int b, int e, int step,
                        double* __restrict v) {
  const double dx = g.dx;
  const double* __restrict z = g.z;
  const double* __restrict ret = g.ret;
  const double* __restrict neff = g.neff;
  for (int i = b; i <= e; ++i) {
    const int k = Open ? i + step : i;
    v[i] = face_q(dx, z[i], z[k], depth[i], depth[k], ret[i], ret[k], neff[i], neff[k], Open) * f;
  }
}

// The same over the cells first..last, strip by strip.
NIVRA_HOT void face_part(const plain_grid& g, const double* depth, int dir, double f, int first, int last,
                         double* v) {
  const std::vector<cell_strip>& strips = g.strips->strips;
  const int* nb = dir == ade_dir_x ? g.right : g.below;
  const int bit = dir == ade_dir_x ? cell_side::right : cell_side::bottom;
  for (std::size_t s = g.strips->first_at(first); s < strips.size() && strips[s].first <= last; ++s) {
    const cell_strip& st = strips[s];
    const int b = std::max(st.first, first);
    const int e = std::min(st.last, last);
    const int run_end = std::min(e, st.last - 1);
    const int step = dir == ade_dir_x ? 1 : st.down;
    if (b <= run_end) {
      if (step)
        face_run<true>(g, depth, f, b, run_end, step, v);
      else
        face_run<false>(g, depth, f, b, run_end, 0, v);
    }
    if (e == st.last) v[e] = face_q_at(g, depth, e, open_neighbour(nb, g.dike, bit, e)) * f;
  }
}

// What a depth pass finds, in sign bits: a new depth that is not a number
// or below -1e-5 m (the sweep failed), one that makes the sweep unstable.
struct depth_bits {
  std::uint64_t failed = 0;
  std::uint64_t unstable = 0;
};

// The depth update of sweep_depths on the cells b..e of a strip from the
// water v its faces of one direction moved (0 where a face did not step),
// the upper neighbours (y) `up` cells back; with Held, a cell whose
// g.follows is 0 keeps its depth. Every cell is updated; a failed sweep is
// thrown away whole.
template <bool FromLeft, bool HasUp, bool LongStep, bool Held>
NIVRA_HOT void depth_run(const plain_grid& g, const double* __restrict v, double factor, int b, int e, int up,
                         double* __restrict h, depth_bits& found) {
  const double A = g.A;
  const double limit = factor * 0.5;
  const double* __restrict follows = g.follows;
  std::uint64_t failed = 0, unstable = 0;
  for (int i = b; i <= e; ++i) {
    const double in = FromLeft ? v[i - 1] : (HasUp ? v[i - up] : 0.0);
    const double dh = Held ? (in - v[i]) / A * follows[i] : (in - v[i]) / A;
    const double prev = h[i];
    const double hn = prev + dh;
    // Failed: not a number, or below -1e-05.
    failed |= ((std::bit_cast<std::uint64_t>(hn) & 0x7fffffffffffffffull) + 0x000fffffffffffffull) |
              std::bit_cast<std::uint64_t>(hn + 1e-05);
    // Unstable: below -1e-08, or a deep cell changing by more than half its
    // depth (times the factor) on a sub-step above 0.1 s.
    std::uint64_t u = std::bit_cast<std::uint64_t>(hn + 1e-08);
    if constexpr (LongStep)
      u |= std::bit_cast<std::uint64_t>(0.01 - prev) & std::bit_cast<std::uint64_t>(limit * prev - std::fabs(dh));
    unstable |= u;
    h[i] = hn < 0.0 ? 0.0 : hn;
  }
  found.failed |= failed;
  found.unstable |= unstable;
}

template <bool LongStep, bool Held>
NIVRA_HOT void depth_strips(const plain_grid& g, const double* v, int dir, double factor, int first, int last,
                            double* h, depth_bits& found) {
  const std::vector<cell_strip>& strips = g.strips->strips;
  for (std::size_t s = g.strips->first_at(first); s < strips.size() && strips[s].first <= last; ++s) {
    const cell_strip& st = strips[s];
    const int b = std::max(st.first, first);
    const int e = std::min(st.last, last);
    if (dir == ade_dir_x)
      depth_run<true, false, LongStep, Held>(g, v, factor, b, e, 0, h, found);
    else if (st.up)
      depth_run<false, true, LongStep, Held>(g, v, factor, b, e, st.up, h, found);
    else
      depth_run<false, false, LongStep, Held>(g, v, factor, b, e, 0, h, found);
  }
}

// The end of the run of cells from `a` (at most `last`) whose depths all
// take g.follows (follows true) or none of them do: the whole of a..last on
// a plain grid (with held cells or without), and on a grid with full-rule
// cells whole blocks (step_blocks), those where some cell's spread is not 1
// taking it.
NIVRA_HOT int follow_run(const plain_grid& g, int a, int last, bool& follows) {
  if (!g.follows || !g.full) {
    follows = g.follows != nullptr;
    return last;
  }
  constexpr int bc = step_blocks::block_cells;
  const unsigned char* mixed = g.full->mixed.data();
  follows = mixed[(a - 1) / bc] != 0;
  int b = ((a - 1) / bc + 1) * bc;
  while (b < last && (mixed[b / bc] != 0) == follows) b += bc;
  return b < last ? b : last;
}

template <bool LongStep>
NIVRA_HOT void depth_part(const plain_grid& g, const double* v, int dir, double factor, int first, int last,
                          double* h, depth_bits& found) {
  for (int a = first; a <= last;) {
    bool follows = false;
    const int b = follow_run(g, a, last, follows);
    if (follows)
      depth_strips<LongStep, true>(g, v, dir, factor, a, b, h, found);
    else
      depth_strips<LongStep, false>(g, v, dir, factor, a, b, h, found);
    a = b + 1;
  }
}

// The stability check of `stability` on the cells first..last, both
// directions: the largest ratio of each at its first cell, and whether
// each is unstable.
void stability_part(const plain_grid& g, const double* h, const double* qx, const double* qy, double dts,
                    double factor, int first, int last, part_tally& tx, part_tally& ty) {
  double rx = 0.0, ry = 0.0;
  int cx = 0, cy = 0;
  bool ux = false, uy = false;
  const int* bc = g.bctype;
  for (int i = first; i <= last; ++i) {
    const double hi = h[i];
    if (!(hi > 0.01)) continue;
    // Cells whose level or discharge is imposed do not limit the sub-step.
    if (bc && (boundary::holds_level(bc[i]) || boundary::holds_discharge(bc[i]))) continue;
    double sx = std::fabs((qx[g.left[i]] - qx[i]) * dts / g.A) / (factor * 0.25 * hi);
    double sy = std::fabs((qy[g.above[i]] - qy[i]) * dts / g.A) / (factor * 0.25 * hi);
    if (g.full && g.full->mixed[static_cast<std::size_t>((i - 1) / step_blocks::block_cells)]) {
      // A lake cell does not change; a blocked one changes over its open part.
      sx *= g.follows[i];
      sy *= g.follows[i];
    }
    if (sx > rx) {
      rx = sx;
      cx = i;
    }
    if (sy > ry) {
      ry = sy;
      cy = i;
    }
    ux = ux || (dts > 0.1 && sx > 1.0);
    uy = uy || (dts > 0.1 && sy > 1.0);
  }
  tx.ratio = rx;
  tx.cell = cx;
  tx.status = ux ? 1 : 0;
  ty.ratio = ry;
  ty.cell = cy;
  ty.status = uy ? 1 : 0;
}

// ADE-PC's change of the cells b..e of a strip from the water v its faces
// of one direction moved (to = from + net inflow over the cell's area; with
// Held, to = from where g.follows is 0); the sign bits of the new depths.
template <bool FromLeft, bool HasUp, bool Held>
NIVRA_HOT void change_run(const plain_grid& g, const double* __restrict v, int b, int e, int up, const double* from,
                          double* to, std::uint64_t& bits) {
  const double A = g.A;
  const double* __restrict follows = g.follows;
  std::uint64_t below = 0;
  for (int i = b; i <= e; ++i) {
    const double in = FromLeft ? v[i - 1] : (HasUp ? v[i - up] : 0.0);
    const double x = Held ? from[i] + (in - v[i]) / A * follows[i] : from[i] + (in - v[i]) / A;
    to[i] = x;
    below |= std::bit_cast<std::uint64_t>(x);
  }
  bits |= below;
}

// The first of the cells first..last whose depth is below zero, 0 when none.
int first_below_zero(const double* h, int first, int last) {
  for (int i = first; i <= last; ++i)
    if (h[i] < 0.0) return i;
  return 0;
}

// ADE-PC's change of the cells first..last; the first of them whose new
// depth is below zero, 0 when none.
template <bool Held>
NIVRA_HOT void change_strips(const plain_grid& g, const double* v, int dir, int first, int last, const double* from,
                             double* to, std::uint64_t& bits) {
  const std::vector<cell_strip>& strips = g.strips->strips;
  for (std::size_t s = g.strips->first_at(first); s < strips.size() && strips[s].first <= last; ++s) {
    const cell_strip& st = strips[s];
    const int b = std::max(st.first, first), e = std::min(st.last, last);
    if (dir == ade_dir_x)
      change_run<true, false, Held>(g, v, b, e, 0, from, to, bits);
    else if (st.up)
      change_run<false, true, Held>(g, v, b, e, st.up, from, to, bits);
    else
      change_run<false, false, Held>(g, v, b, e, 0, from, to, bits);
  }
}

NIVRA_HOT int change_part(const plain_grid& g, const double* v, int dir, int first, int last, const double* from,
                          double* to) {
  std::uint64_t bits = 0;
  for (int a = first; a <= last;) {
    bool follows = false;
    const int b = follow_run(g, a, last, follows);
    if (follows)
      change_strips<true>(g, v, dir, a, b, from, to, bits);
    else
      change_strips<false>(g, v, dir, a, b, from, to, bits);
    a = b + 1;
  }
  return doubtful(bits) ? first_below_zero(to, first, last) : 0;
}

// ADE-PC's corrector over the cells b..e of a strip, for a sub-step of f
// seconds: the mean of the water the predictor's faces moved (p) and of
// what the faces of the predicted depths would move, into v; the mean
// discharge into q; the predictor's water back to zero.
template <bool Open>
NIVRA_HOT void corrector_run(const plain_grid& g, double* __restrict p, const double* __restrict pcd, double f,
                             double per_second, int b, int e, int step, double* __restrict v,
                             double* __restrict q) {
  const double dx = g.dx;
  const double* __restrict z = g.z;
  const double* __restrict ret = g.ret;
  const double* __restrict neff = g.neff;
  for (int i = b; i <= e; ++i) {
    const int k = Open ? i + step : i;
    const double m = 0.5 * (p[i] + face_q(dx, z[i], z[k], pcd[i], pcd[k], ret[i], ret[k], neff[i], neff[k], Open) * f);
    v[i] = m;
    q[i] = m * per_second;
    p[i] = 0.0;
  }
}

// The same over the cells first..last, strip by strip.
NIVRA_HOT void corrector_part(const plain_grid& g, double* p, const double* pcd, int dir, double f, int first,
                              int last, double* v, double* q) {
  const int* nb = dir == ade_dir_x ? g.right : g.below;
  const int bit = dir == ade_dir_x ? cell_side::right : cell_side::bottom;
  const double per_second = 1.0 / f;
  const std::vector<cell_strip>& strips = g.strips->strips;
  for (std::size_t s = g.strips->first_at(first); s < strips.size() && strips[s].first <= last; ++s) {
    const cell_strip& st = strips[s];
    const int b = std::max(st.first, first), e = std::min(st.last, last);
    const int run_end = std::min(e, st.last - 1);
    const int step = dir == ade_dir_x ? 1 : st.down;
    if (b <= run_end) {
      if (step)
        corrector_run<true>(g, p, pcd, f, per_second, b, run_end, step, v, q);
      else
        corrector_run<false>(g, p, pcd, f, per_second, b, run_end, 0, v, q);
    }
    if (e == st.last) {
      const double m = 0.5 * (p[e] + face_q_at(g, pcd, e, open_neighbour(nb, g.dike, bit, e)) * f);
      v[e] = m;
      q[e] = m * per_second;
      p[e] = 0.0;
    }
  }
}

// The square of the largest diffusivity of the faces of one direction of the
// cells b..e of a strip, each leading `step` cells on (face_d_squared), from
// the depths; the faces as face_run takes them. A face with a flat surface
// counts: the least change of level makes it carry water.
NIVRA_HOT double diffusivity_run(const plain_grid& g, const double* __restrict depth, int b, int e, int step) {
  const double per_dx = 1.0 / g.dx;
  const double* __restrict z = g.z;
  const double* __restrict ret = g.ret;
  const double* __restrict neff = g.neff;
  // The squares are never below zero: the largest is the one of the
  // largest bits, which the vector loop can take (the largest double it
  // cannot, without leave to reorder comparisons).
  std::int64_t m = 0;
  for (int i = b; i <= e; ++i) {
    const int k = i + step;
    const std::int64_t bits = std::bit_cast<std::int64_t>(
        face_d_squared(per_dx, z[i], z[k], depth[i], depth[k], ret[i], ret[k], neff[i], neff[k]));
    m = bits > m ? bits : m;
  }
  return std::bit_cast<double>(m);
}

// The square of the largest face diffusivity of both directions over the
// cells first..last, strip by strip.
NIVRA_HOT double diffusivity_part(const plain_grid& g, const double* depth, int first, int last) {
  double m = 0.0;
  const std::vector<cell_strip>& strips = g.strips->strips;
  for (std::size_t s = g.strips->first_at(first); s < strips.size() && strips[s].first <= last; ++s) {
    const cell_strip& st = strips[s];
    const int b = std::max(st.first, first);
    const int e = std::min(st.last, last);
    const int run_end = std::min(e, st.last - 1);
    if (b <= run_end) {
      const double r = diffusivity_run(g, depth, b, run_end, 1);
      m = r > m ? r : m;
    }
    if (st.down) {
      const double r = diffusivity_run(g, depth, b, e, st.down);
      m = r > m ? r : m;
    }
    if (e == st.last) {
      // The right face of the last cell, whose neighbour is read from the
      // arrays (so is its lower face where the strip has none).
      const int kx = open_neighbour(g.right, g.dike, cell_side::right, e);
      const int ky = st.down ? 0 : open_neighbour(g.below, g.dike, cell_side::bottom, e);
      for (const int k : {kx, ky}) {
        if (k == 0) continue;
        const double D2 =
            face_d_squared(1.0 / g.dx, g.z[e], g.z[k], depth[e], depth[k], g.ret[e], g.ret[k], g.neff[e], g.neff[k]);
        m = D2 > m ? D2 : m;
      }
    }
  }
  return m;
}

// The passes again for wide vectors (see overland_common.h).
NIVRA_WIDE void face_part_wide(const plain_grid& g, const double* depth, int dir, double f, int first, int last,
                               double* v) {
  face_part(g, depth, dir, f, first, last, v);
}
template <bool LongStep>
NIVRA_WIDE void depth_part_wide(const plain_grid& g, const double* v, int dir, double factor, int first, int last,
                                double* h, depth_bits& found) {
  depth_part<LongStep>(g, v, dir, factor, first, last, h, found);
}
NIVRA_WIDE int change_part_wide(const plain_grid& g, const double* v, int dir, int first, int last,
                                const double* from, double* to) {
  return change_part(g, v, dir, first, last, from, to);
}
NIVRA_WIDE void corrector_part_wide(const plain_grid& g, double* p, const double* pcd, int dir, double f, int first,
                                    int last, double* v, double* q) {
  corrector_part(g, p, pcd, dir, f, first, last, v, q);
}
NIVRA_WIDE double diffusivity_part_wide(const plain_grid& g, const double* depth, int first, int last) {
  return diffusivity_part(g, depth, first, last);
}

// The square of the diffusivity of the face between cells i and k (k to the
// right of or below i) of which one lies in a lake, a wetland or a
// snowpack, from the flow the face rule (full_face_q) gives it: by
// Manning, a lake's water over its shore at the depth it stands above the
// shore's ground, a wetland's water above its layer with the wetland's n,
// the water of an ordinary cell above its retention; through a pack, the
// Darcy flow q = K S d per metre of width (K the pack's conductivity, d
// the depth its water stands above the retention), whose diffusivity q / S
// is K d, as d^(5/3) / (n sqrt(S)) is Manning's. Inside a pack the water
// surface, which drives the flow, moves by 1 / divisor per metre of depth:
// a face that reaches a pack takes its diffusivity times the larger of
// that and 1 (the surface of the ground beside it), since the depth
// changes its faces make move the surface by that much. The flow through a
// wetland's layer is slow, and two cells of one lake exchange nothing:
// they set no bound.
double full_rule_diffusivity_squared(const ade_ctx& c, const double* depth, int i, int k) {
  if ((in_olake(c, i) && in_olake(c, k)) || (in_chan_lake(c, i) && in_chan_lake(c, k))) return 0.0;
  const double si = surface(c, depth, i), sk = surface(c, depth, k);
  const double S = (si - sk) / c.dx;
  int u = S > 0.0 ? i : k;
  const int shore = u == i ? k : i;
  // The rise of the surface per metre of depth of the faster of the two
  // cells, never below that of open water.
  const double rise = std::fmax(1.0, std::fmax(surface_rise(c, i), surface_rise(c, k)));
  double d, n;
  if (in_olake(c, u)) {
    d = olake_shore_depth(c.otab[c.olake[u]], c.z[shore]);
    n = c.neff[shore];
  } else if (in_chan_lake(c, u)) {
    d = shore_depth(c.lake_elev[c.lake[u]], c.z[shore]);
    n = c.neff[shore];
  } else if (is_wet(c, u)) {
    const row_view<const double> w = (*c.wprops)[c.wet[u]];
    d = depth[u] - w[wetland_prop::layer_thickness];
    n = w[wetland_prop::manning_n];
  } else if (under_snow(c, u)) {
    const double ds = (u == i ? si : sk) - c.z[u] - c.ret[u];
    const double D = snow_conductivity(c, u) * ds * rise;
    return ds > 1e-16 ? D * D : 0.0;
  } else {
    d = depth[u] - c.ret[u];
    n = c.neff[u];
  }
  return d > 1e-16 ? face_diffusivity_squared(d, n, S) * (rise * rise) : 0.0;
}

// The square of the largest diffusivity of the right and lower faces of the
// cells first..last: face_d_squared, and by full_rule_diffusivity_squared
// the faces of the cells in a lake, a wetland or a snowpack. A blocked face
// counts as open (it carries less).
double full_rule_diffusivity(const plain_grid& g, const double* depth, int first, int last) {
  const unsigned char* kind = g.full->kind.data();
  const double per_dx = 1.0 / g.dx;
  double m = 0.0;
  for (int i = first; i <= last; ++i) {
    for (const int k : {open_neighbour(g.right, g.dike, cell_side::right, i),
                        open_neighbour(g.below, g.dike, cell_side::bottom, i)}) {
      if (k == 0) continue;
      const double D2 =
          (kind[i] | kind[k]) & full_rule_cells::still
              ? full_rule_diffusivity_squared(*g.ctx, depth, i, k)
              : face_d_squared(per_dx, g.z[i], g.z[k], depth[i], depth[k], g.ret[i], g.ret[k], g.neff[i], g.neff[k]);
      m = D2 > m ? D2 : m;
    }
  }
  return m;
}

// The run's threads over the cells of one plain call: passes over the whole
// grid, and passes over the spans of the blocks that step (step_blocks).
struct plain_call {
  const plain_grid& g;
  thread_pool& crew;
  int parts;       // of a pass over the whole grid
  int part_cells;  // the fewest cells a part of a pass over the whole grid takes
  std::vector<part_tally>& tallies;
  bool wide = wide_vectors();

  template <class Body>
  void over_cells(Body&& body) {
    for_cell_parts(crew, g.n, parts, std::forward<Body>(body));
  }
  // Runs body(first, last, span, part) over the cells of the spans (total
  // cells in all), split among the threads; returns the number of parts.
  template <class Body>
  int over_spans(const std::vector<cell_span>& spans, int total, Body&& body) {
    const int count = span_parts(crew, part_cells, total);
    for_span_parts(crew, spans, total, count, std::forward<Body>(body));
    return count;
  }
  part_tally& tally(int part) { return tallies[static_cast<std::size_t>(part)]; }
  // A part of a pass over spans may take pieces of several spans: its
  // tally gathers them all, from nothing.
  void clear_tallies() {
    for (part_tally& t : tallies) t = part_tally{};
  }

  // The stable sub-step of every block's faces from the depths, no longer
  // than the block's sub-step of `rule` when given, into b.bound; returns
  // the shortest.
  double block_bounds(const double* depth, step_blocks& b, const std::vector<double>* rule = nullptr) {
    const int count = static_cast<int>(b.blocks.size());
    for_parts(crew, count, parts < count ? parts : count, [&](int first, int last, int) {
      for (int k = first - 1; k < last; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        const step_block& blk = b.blocks[kk];
        const double m2 = g.full && g.full->count[kk] > 0 ? full_rule_diffusivity(g, depth, blk.first, blk.last)
                          : wide                            ? diffusivity_part_wide(g, depth, blk.first, blk.last)
                                                            : diffusivity_part(g, depth, blk.first, blk.last);
        const double bound = stable_sub_step(ade_stable_factor, g.dx, std::sqrt(m2));
        b.bound[kk] = rule && (*rule)[kk] < bound ? (*rule)[kk] : bound;
      }
    });
    double tightest = std::numeric_limits<double>::infinity();
    for (const double x : b.bound) tightest = x < tightest ? x : tightest;
    return tightest;
  }

  // The water the faces of one direction of the face spans move from the
  // depths, each in its block's sub-step (macro over 2^level), into v; and,
  // when `moved` is given, the water the faces of the other direction moved
  // (other) joins `moved` and goes back to zero.
  void faces(const double* depth, int dir, const std::vector<cell_span>& spans, int total, double macro, double* v,
             double* other, double* moved) {
    over_spans(spans, total, [&](int first, int last, std::size_t k, int) {
      const double f = std::ldexp(macro, -spans[k].level);
      wide ? face_part_wide(g, depth, dir, f, first, last, v) : face_part(g, depth, dir, f, first, last, v);
      if (g.full)
        each_full_rule_cell(*g.full, first, last,
                            [&](int j, std::size_t) { v[j] = full_face_q(*g.ctx, depth, dir, j) * f; });
      if (moved) {
        for (int j = first; j <= last; ++j) {
          moved[j] += other[j];
          other[j] = 0.0;
        }
      }
    });
  }

  // The water the faces of the spans moved (v) joins `moved` and goes back
  // to zero, and so does p (null: none).
  void clear(const std::vector<cell_span>& spans, int total, double* v, double* moved, double* p) {
    over_spans(spans, total, [&](int first, int last, std::size_t, int) {
      for (int j = first; j <= last; ++j) {
        moved[j] += v[j];
        v[j] = 0.0;
      }
      if (p) std::memset(p + first, 0, sizeof(double) * static_cast<std::size_t>(last - first + 1));
    });
  }

  // The depths of the cells of the spans after the water v the faces of
  // one direction moved; the sweep's status.
  sweep_status depths(const double* v, int dir, const std::vector<cell_span>& spans, int total, double factor,
                      bool long_step, double* h) {
    clear_tallies();
    const int count = over_spans(spans, total, [&](int first, int last, std::size_t, int part) {
      depth_bits found;
      if (long_step)
        wide ? depth_part_wide<true>(g, v, dir, factor, first, last, h, found)
             : depth_part<true>(g, v, dir, factor, first, last, h, found);
      else
        wide ? depth_part_wide<false>(g, v, dir, factor, first, last, h, found)
             : depth_part<false>(g, v, dir, factor, first, last, h, found);
      tally(part).bits[0] |= found.failed;
      tally(part).bits[1] |= found.unstable;
    });
    std::uint64_t failed = 0, unstable = 0;
    for (int p = 0; p < count; ++p) {
      failed |= tally(p).bits[0];
      unstable |= tally(p).bits[1];
    }
    if (doubtful(failed)) return sweep_status::failed;
    return doubtful(unstable) ? sweep_status::unstable : sweep_status::stable;
  }

  // The depth-change check of the first sub-step (dts) block by block: into
  // rule, each block's longest sub-step, dts over its largest ratio when
  // that is past the limit (never below 1.1 times the smallest sub-step),
  // else no bound; returns the largest ratio of all at its first cell, and
  // whether some block is past the limit.
  depth_change block_rules(const double* h, const double* qx, const double* qy, double dts, double factor,
                           double min_dt, const step_blocks& b, std::vector<double>& rule) {
    const int count = static_cast<int>(b.blocks.size());
    rule.resize(b.blocks.size());
    const int n_parts = parts < count ? parts : count;
    for_parts(crew, count, n_parts, [&](int first, int last, int part) {
      part_tally& t = tally(part);
      t.ratio = 0.0;
      t.cell = 0;
      for (int k = first - 1; k < last; ++k) {
        const step_block& blk = b.blocks[static_cast<std::size_t>(k)];
        part_tally tx, ty;
        stability_part(g, h, qx, qy, dts, factor, blk.first, blk.last, tx, ty);
        const part_tally& m = ty.ratio > tx.ratio ? ty : tx;
        const bool past = dts > 0.1 && m.ratio > 1.0;
        rule[static_cast<std::size_t>(k)] =
            past ? std::fmax(dts / m.ratio, 1.1 * min_dt) : std::numeric_limits<double>::infinity();
        if (m.ratio > t.ratio) {
          t.ratio = m.ratio;
          t.cell = m.cell;
        }
      }
    });
    depth_change all;
    for (int p = 0; p < n_parts; ++p) {
      if (tally(p).ratio > all.ratio) {
        all.ratio = tally(p).ratio;
        all.cell = tally(p).cell;
      }
    }
    all.unstable = dts > 0.1 && all.ratio > 1.0;
    return all;
  }

  // ADE-PC's change of the cells of the spans from the water v (to may be
  // from); the first cell whose new depth is below zero, 0 when none.
  int change(const double* v, int dir, const std::vector<cell_span>& spans, int total, const double* from,
             double* to) {
    clear_tallies();
    const int count = over_spans(spans, total, [&](int first, int last, std::size_t, int part) {
      const int c = wide ? change_part_wide(g, v, dir, first, last, from, to)
                         : change_part(g, v, dir, first, last, from, to);
      if (tally(part).cell == 0) tally(part).cell = c;
    });
    for (int p = 0; p < count; ++p)
      if (tally(p).cell != 0) return tally(p).cell;
    return 0;
  }

  // ADE-PC's corrector over the face spans (see corrector_run).
  void corrector(double* p, const double* pcd, int dir, const std::vector<cell_span>& spans, int total, double macro,
                 double* v, double* q) {
    over_spans(spans, total, [&](int first, int last, std::size_t k, int) {
      const double f = std::ldexp(macro, -spans[k].level);
      // The predictor's water of the full-rule faces, which the plain
      // corrector clears, is kept for their own corrector.
      double* stash = g.full ? g.full->stash.data() : nullptr;
      if (stash) each_full_rule_cell(*g.full, first, last, [&](int j, std::size_t slot) { stash[slot] = p[j]; });
      wide ? corrector_part_wide(g, p, pcd, dir, f, first, last, v, q)
           : corrector_part(g, p, pcd, dir, f, first, last, v, q);
      if (stash)
        each_full_rule_cell(*g.full, first, last, [&](int j, std::size_t slot) {
          const double m = 0.5 * (stash[slot] + full_face_q(*g.ctx, pcd, dir, j) * f);
          v[j] = m;
          q[j] = m * (1.0 / f);
        });
    });
  }

  void fill(double* a, double v) {
    over_cells([&](int first, int last, int) {
      for (int i = first; i <= last; ++i) a[i] = v;
    });
  }
  // Every cell of a and of b to zero.
  void clear(double* a, double* b) {
    over_cells([&](int first, int last, int) {
      const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(last - first + 1);
      std::memset(a + first, 0, bytes);
      std::memset(b + first, 0, bytes);
    });
  }

  void copy(const double* from, double* to) {
    over_cells([&](int first, int last, int) {
      std::memcpy(to + first, from + first, sizeof(double) * static_cast<std::size_t>(last - first + 1));
    });
  }

  // Copies the depths into `to` and checks them as check_entry_depths does;
  // a doubtful grid is checked cell by cell (and copied again).
  overland_status save_and_check(double* h, double* to) {
    over_cells([&](int first, int last, int part) {
      std::uint64_t bits = 0;
      for (int i = first; i <= last; ++i) {
        to[i] = h[i];
        bits |= doubt_bits(h[i]);
      }
      tally(part).bits[0] = bits;
    });
    std::uint64_t bits = 0;
    for (int p = 0; p < parts; ++p) bits |= tally(p).bits[0];
    if (!doubtful(bits)) return overland_status::ok;
    const overland_status status = check_entry_depths(h, g.n);
    if (status == overland_status::ok) copy(h, to);
    return status;
  }
};

plain_grid make_plain_grid(const ade_ctx& c, const double* neff) {
  plain_grid g;
  g.n = c.n;
  g.dx = c.dx;
  g.A = c.A;
  g.z = c.z;
  g.ret = c.ret;
  g.neff = neff;
  g.right = c.right;
  g.below = c.below;
  g.left = c.left;
  g.above = c.above;
  g.dike = c.dike;
  return g;
}

// A plain call: the context with the roughness the faces take (the
// effective roughness array with exponents, else the Manning n), its grid,
// its blocks of local sub-steps and the run's threads.
struct plain_setup {
  ade_ctx c;
  plain_grid g;
  plain_call call;
  bool exponents;

  plain_setup(const overland_domain& d, bool with_exponents)
      : c(make_ctx(d)),
        g(),
        call{g, d.overland.crew, cell_parts(d.overland, d.grid.ncells), d.overland.part_cells,
             d.overland.ade_kernel.tallies},
        exponents(with_exponents) {
    overland_state& ov = d.overland;
    if (!exponents) c.neff = ov.dist_rough.data();
    g = make_plain_grid(c, c.neff);
    ade_scheme& s = ov.ade_kernel;
    g.bctype = c.bctype;
    if (!s.held.cell.empty()) g.follows = s.held.follows.data();
    s.strips.build(c.n, c.right, c.below, c.above, c.dike);
    g.strips = &s.strips;
    s.blocks.build(c.n, c.right, c.below, c.above, c.dike);
    ov.ov_qx[0] = ov.ov_qy[0] = 0.0;
    s.move_x[0] = s.move_y[0] = 0.0;
    if (s.full.on) {
      g.ctx = &c;
      g.full = &s.full;
      g.follows = s.full.spread.data();
      mark_full_rule_cells(s);
    }
  }
  plain_setup(const plain_setup&) = delete;
  plain_setup& operator=(const plain_setup&) = delete;

  // The cells of the lakes, wetlands, snowpacks and blocked shares as they
  // are at this call, the cells whose faces reach them block by block, and
  // how every cell's depth follows its faces (full_rule_cells).
  void mark_full_rule_cells(const ade_scheme& scheme) {
    full_rule_cells& fr = *g.full;
    const double* follows = scheme.held.cell.empty() ? nullptr : scheme.held.follows.data();
    unsigned char* kind = fr.kind.data();
    double* spread = fr.spread.data();
    call.over_cells([&](int first, int last, int) {
      for (int i = first; i <= last; ++i) {
        unsigned char k = in_lake(c, i) || is_wet(c, i) || under_snow(c, i) ? full_rule_cells::still : 0;
        if (c.bcell) {
          bool sides = false;
          if (c.bfrac)
            for (int side = block_side::top; side <= block_side::left; ++side)
              sides = sides || (*c.bfrac)[i][side] != 0.0;
          if (c.bcell[i] != 0.0 || sides) k |= full_rule_cells::blocked;
        }
        kind[i] = k;
      }
    });
    kind[0] = 0;
    // The spread of the cells of a block with a lake cell, a held cell or a
    // blocked cell; the other blocks' cells follow their faces one for one.
    auto spread_of = [&](int i) {
      double follow = in_lake(c, i) ? 0.0 : (follows ? follows[i] : 1.0);
      if (c.bcell && c.bcell[i] > 0.0 && c.bcell[i] < 1.0) follow /= (1.0 - c.bcell[i]);
      return follow;
    };
    const step_blocks& b = scheme.blocks;
    constexpr unsigned char any_kind = full_rule_cells::still | full_rule_cells::blocked;
    list_full_rule_cells(fr, b, c.right, c.below, any_kind, call.crew, call.parts, [&](int k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      const step_block& blk = b.blocks[kk];
      bool mixed = false, snow = false;
      for (int j = blk.first; j <= blk.last; ++j) {
        mixed = mixed || kind[j] != 0 || (follows && follows[j] != 1.0);
        snow = snow || under_snow(c, j);
      }
      fr.mixed[kk] = mixed ? 1 : 0;
      fr.snow[kk] = snow ? 1 : 0;
      if (mixed)
        for (int j = blk.first; j <= blk.last; ++j) spread[j] = spread_of(j);
    });
  }
};

// The channel lake that gives water through the face of cell j in direction
// dir as it moves v (m3, positive from j to its neighbour), 0 when none does:
// a face into a cell of another lake moves nothing between them.
int giving_lake(const ade_ctx& c, int dir, int j, double v) {
  const int k = (dir == ade_dir_x ? c.right : c.below)[j];
  if (k == 0) return 0;
  if (v > 0.0 && in_chan_lake(c, j) && !in_lake(c, k)) return c.lake[j];
  if (v < 0.0 && in_chan_lake(c, k) && !in_lake(c, j)) return c.lake[k];
  return 0;
}

// A channel lake never gives more over its shore in a pass than it holds:
// where the faces of one direction that step in the pass of level l would
// take more than its volume, every face it gives through is cut by the same
// share (v, the water of the faces, and q, their discharges when given),
// and the lake is left empty (given: a work array, per lake).
void limit_lake_shores(const ade_ctx& c, const lake_state& lakes, const full_rule_cells& fr, const step_blocks& b,
                       int l, int dir, double* v, double* q, double* given) {
  if (!c.lake) return;
  std::fill(given, given + lakes.num_lakes + 1, 0.0);
  bool any = false;
  each_stepping_full_rule_cell(fr, b, l, [&](int j) {
    if (const int L = giving_lake(c, dir, j, v[j])) {
      given[L] += std::fabs(v[j]);
      any = true;
    }
  });
  if (!any) return;
  for (int L = 1; L <= lakes.num_lakes; ++L) {
    const double held = std::fmax(lakes.lake_volume[L], 0.0);
    given[L] = given[L] > held ? held / given[L] : 1.0;
  }
  each_stepping_full_rule_cell(fr, b, l, [&](int j) {
    if (const int L = giving_lake(c, dir, j, v[j])) {
      v[j] *= given[L];
      if (q) q[j] *= given[L];
    }
  });
}

// The water the faces of one direction that stepped in the pass of level l
// moved (v) between a lake and a cell outside the lakes joins the lake: a
// channel lake's volume and its inflow or outflow, an overland lake's
// exchange of the step (olake_acc); in cell order.
void book_lake_shores(lake_state& lakes, const ade_ctx& c, const full_rule_cells& fr, const step_blocks& b, int l,
                      int dir, const double* v, double* olake_acc) {
  if (!c.lake && !c.olake) return;
  const int* nb = dir == ade_dir_x ? c.right : c.below;
  each_stepping_full_rule_cell(fr, b, l, [&](int j) {
    const int k = nb[j];
    if (k == 0) return;
    const bool lj = in_lake(c, j), lk = in_lake(c, k);
    if (lj == lk) return;
    const int cell = lk ? k : j;
    book_shore_water(lakes, in_chan_lake(c, cell) ? c.lake[cell] : 0, in_olake(c, cell) ? c.olake[cell] : 0,
                     lk ? v[j] : -v[j], olake_acc);
  });
}

// The sub-step of a pass: the levels of the blocks for a sub-step of
// `macro` seconds from their bounds (every block on the finest with
// roughness exponents, whose effective roughness is taken for the whole
// grid at every pass), their spans made; returns the finest level.
int local_levels(step_blocks& b, double macro, bool whole) {
  const int finest = b.set_levels(macro, ade_level_grade);
  if (whole)
    for (int& l : b.level) l = finest;
  b.make_spans(finest);
  return finest;
}

// The water the faces of a pass's second direction moved stays in its
// array until the next pass's first face pass, which adds it to the step's
// and sets it back to 0 as it goes over the same faces, when that pass
// steps them all (its level is not finer); otherwise, and at the end of the
// step, a pass of its own does.
struct second_moves {
  double* v = nullptr;    // the second direction's water, per face
  double* vol = nullptr;  // the step's water of that direction
  int level = -1;         // the level of the pass that left it, -1: none

  // Before the first face pass of a pass of level l: true when that pass
  // takes the water along.
  bool taken_by(plain_call& call, const step_blocks& b, int l) {
    if (level < 0) return false;
    const bool along = l <= level;
    if (!along) settle(call, b);
    level = -1;
    return along;
  }
  void settle(plain_call& call, const step_blocks& b) {
    if (level < 0) return;
    const std::size_t li = static_cast<std::size_t>(level);
    call.clear(b.face_spans[li], b.face_cells[li], v, vol, nullptr);
    level = -1;
  }
};

// The blocks of the outlet and of the normal-depth boundary cells keep to
// their cells' turnover sub-step (outlet_turnover_step) at the depths h as
// well as to their faces' bound; returns the shortest bound of all blocks,
// given that of the faces.
double keep_drain_turnover(const ade_ctx& c, const double* h, step_blocks& b, double tightest) {
  auto keep = [&](int cell, double t) {
    double& bound = b.bound[static_cast<std::size_t>((cell - 1) / step_blocks::block_cells)];
    bound = t < bound ? t : bound;
    tightest = t < tightest ? t : tightest;
  };
  if (c.outlet != 0) keep(c.outlet, outlet_turnover(c, h));
  for (std::size_t k = 0; k < c.edges->size(); ++k) keep(c.edges->cell(k), c.edges->turnover(k, h));
  return tightest;
}

// The blocks that hold snow take the shortest bound of all blocks
// (`tightest`), so that they step on the finest level. A pack takes the
// water of the ground beside it by Manning's law and gives it back only by
// the slow Darcy flow through the pack: stepped on a sub-step of its own
// twice that of the pond the ground drains, even within its faces' bound,
// the pack of the tests gave the outlet 1.5 % more than stepped with the
// pond, and 0.6 % and 0.4 % more with every bound cut by 2 and by 4.
void snow_blocks_on_tightest(const full_rule_cells& fr, step_blocks& b, double tightest) {
  if (!fr.on) return;
  for (const int k : fr.blocks) {
    const std::size_t kk = static_cast<std::size_t>(k);
    if (fr.snow[kk]) b.bound[kk] = tightest;
  }
}

// After a pass of level l of a sub-step of `macro` seconds, the outlet and
// the normal-depth boundary cells of the blocks that stepped drain for
// their blocks' sub-steps.
void drain_after_pass(const ade_ctx& c, const step_blocks& b, double macro, int l, thread_pool& crew,
                      overland_books& books) {
  if (c.outlet != 0) {
    const int lv = b.level_of(c.outlet);
    if (lv >= l) drain_outlet(c, std::ldexp(macro, -lv), books);
  }
  drain_edges_after_pass(*c.edges, b, c.h, macro, l, crew, [](int) {});
}

// The cells that hold their level after a depth pass of one direction: the
// water v the faces moved into them (0 on the faces that did not step)
// leaves the grid or, moved out of them, enters it (book_fixed), their
// depths unchanged; what left is noted in held.out until the step is done.
void book_held(const ade_ctx& c, held_levels& held, const double* v, int dir, overland_books& books) {
  const int* up = dir == ade_dir_x ? c.left : c.above;
  for (std::size_t k = 0; k < held.cell.size(); ++k) {
    const int i = held.cell[k];
    // A lake over the cell takes its water (book_lake_shores).
    if (in_lake(c, i)) continue;
    book_fixed(c, i, net_inflow(up, v, i) / c.A, books, &held.out[k]);
  }
}

// The water the held cells passed out of the grid in the step is noted for
// the constituents.
void note_held(const ade_ctx& c, const held_levels& held) {
  if (!c.bc_out) return;
  for (std::size_t k = 0; k < held.cell.size(); ++k) c.bc_out[held.cell[k]] += held.out[k];
}

// The lakes' water of a routing call: the channel lakes as they were at its
// start, for an attempt started again, and the overland lakes' exchange
// gathered over the step, booked when the step is done.
class lake_books {
 public:
  lake_books(const ade_ctx& c, lake_state& lakes, ade_scheme& s) : c_(c), lakes_(lakes), s_(s) {
    if (c_.lake) save_channel_lakes(lakes_, s_.lake_save.data());
  }
  // A new attempt at the step, from the lakes at its start.
  void restart() {
    if (c_.lake) restore_channel_lakes(lakes_, s_.lake_save.data());
    zero(s_.olake_acc);
  }
  // The faces of one direction of a pass of level l moved v (and q, when
  // given): cut to what each channel lake holds (limit_lake_shores), then
  // booked to the lakes after the depths (book_lake_shores).
  void limit(const step_blocks& b, int l, int dir, double* v, double* q) {
    if (c_.lake) limit_lake_shores(c_, lakes_, s_.full, b, l, dir, v, q, s_.lake_given.data());
  }
  void book(const step_blocks& b, int l, int dir, const double* v) {
    if (c_.lake || c_.olake)
      book_lake_shores(lakes_, c_, s_.full, b, l, dir, v, s_.olake_acc.empty() ? nullptr : s_.olake_acc.data());
  }
  // The step is done: the overland lakes take their exchange.
  void finish() {
    if (c_.olake) book_olake_exchange(lakes_, s_.olake_acc.data());
  }

 private:
  const ade_ctx& c_;
  lake_state& lakes_;
  ade_scheme& s_;
};

// Plain ADE with adaptive sub-steps on a plain grid: the rules of
// route_plain for the sub-step, each sub-step of the rules taken in local
// sub-steps (step_blocks). The depth-change check of the first sub-step
// acts block by block: a block with a cell past its limit keeps to a
// sub-step cut by its own ratio for the whole step, instead of cutting the
// sub-step of the whole grid. At the start of each sub-step of the rules
// every block takes the level of the shorter of that and its faces' stable
// bound; 2^finest passes follow, and in pass m the blocks of
// level pass_level(m) and finer step: the faces of one direction move their
// water, each for its block's sub-step, from the depths at the pass's
// start, the cells they reach take it, then the faces of the other
// direction from the new depths. The outlet drains on its block's
// sub-step. Every face moves the same water out of one cell and into the
// other, whatever the sub-steps on either side; where every block keeps to
// level 0 the passes are the sub-steps of the whole grid. The depths at the
// start of the step are in depth_save already.
overland_status route_plain_grid(const overland_domain& d, plain_setup& p, double dt, bool first,
                                 overland_books& books) {
  overland_state& ov = d.overland;
  lake_state& lakes = d.lakes;
  ade_scheme& s = ov.ade_kernel;
  const ade_ctx& c = p.c;
  plain_call& call = p.call;
  step_blocks& blocks = s.blocks;
  const int order_first = ov.ade_sweep == 1 ? ade_dir_x : ade_dir_y;
  const int order_second = order_first == ade_dir_x ? ade_dir_y : ade_dir_x;
  double* h = c.h;
  double* qx = ov.ov_qx.data();
  double* qy = ov.ov_qy.data();
  double* mx = s.move_x.data();
  double* my = s.move_y.data();
  double* volx = ov.ov_volx.data();
  double* voly = ov.ov_voly.data();

  // Sub-step choice from the expected relative depth change, block by
  // block: a block with a cell past the limit keeps its faces to the
  // sub-step cut by its own ratio (s.rule), the rest to the rules'.
  double dts = dt;
  if (!first && dt - s.last_dt > 0.001) dts = s.last_dt;
  const depth_change all = call.block_rules(h, qx, qy, dts, s.dt_factor, s.min_dt, blocks, s.rule);
  const int worst = all.cell;
  dts = after_depth_check(s, dt, dts, all.ratio, all.unstable);
  lake_books lake_water(c, lakes, s);

  for (bool first_attempt = true;; first_attempt = false) {
    if (dts < s.min_dt) {
      report_small_sub_step(dts, s.min_dt, worst);
      return overland_status::sub_step_too_small;
    }
    // Every attempt starts from the state at the start of the step (the
    // first one is there already), with no water moved.
    if (!first_attempt) call.copy(s.depth_save.data(), h);
    lake_water.restart();
    books = overland_books{};
    c.edges->restart();
    c.cells->restart();
    std::fill(s.held.out.begin(), s.held.out.end(), 0.0);
    // The faces' water of a step that ended went back to zero with it.
    call.clear(volx, voly);
    if (!first_attempt) call.clear(mx, my);
    second_moves pending{order_second == ade_dir_x ? mx : my, order_second == ade_dir_x ? volx : voly};

    double remaining = dt;
    sweep_status prev_status = sweep_status::stable;
    bool failed = false;
    while (remaining > 1e-16 && !failed) {
      const double rule_dt = next_sub_step(s, dts, remaining, prev_status);
      if (p.exponents) effective_roughness(ov, c.n, h);
      // The sub-step keeps every block to the stable bound of its depths
      // and to its depth-change check.
      const double tightest = keep_drain_turnover(c, h, blocks, call.block_bounds(h, blocks, &s.rule));
      snow_blocks_on_tightest(s.full, blocks, tightest);
      const double macro = bounded_sub_step(rule_dt, std::ldexp(tightest, step_blocks::max_level), remaining);
      const int finest = local_levels(blocks, macro, p.exponents);
      sweep_status status = sweep_status::stable;
      for (int m = 0; m < (1 << finest) && !failed; ++m) {
        const int l = step_blocks::pass_level(m, finest);
        const std::size_t li = static_cast<std::size_t>(l);
        const std::vector<cell_span>& faces = blocks.face_spans[li];
        const int face_total = blocks.face_cells[li];
        if (p.exponents && m > 0) effective_roughness(ov, c.n, h);
        s.substeps += 1;
        s.cell_updates += face_total;
        // The depth-change check of a long sub-step: that of the blocks of
        // level l, the longest that steps.
        const bool long_step = std::ldexp(macro, -l) > 0.1;
        const bool along = pending.taken_by(call, blocks, l);
        for (int pass = 0; pass < 2; ++pass) {
          const int dir = pass == 0 ? order_first : order_second;
          double* v = dir == ade_dir_x ? mx : my;
          // The other direction's water joins the step's as this one's
          // faces go over the same faces.
          const bool takes = pass == 1 || along;
          double* other = dir == ade_dir_x ? my : mx;
          double* moved = dir == ade_dir_x ? voly : volx;
          call.faces(h, dir, faces, face_total, macro, v, takes ? other : nullptr, takes ? moved : nullptr);
          lake_water.limit(blocks, l, dir, v, nullptr);
          const sweep_status st =
              dir == ade_dir_x
                  ? call.depths(v, dir, blocks.right_spans[li], blocks.right_cells[li], s.dt_factor, long_step, h)
                  : call.depths(v, dir, blocks.cell_spans[li], blocks.cell_cells[li], s.dt_factor, long_step, h);
          book_held(c, s.held, v, dir, books);
          lake_water.book(blocks, l, dir, v);
          if (st == sweep_status::failed) {
            failed = true;
            break;
          }
          if (st > status) status = st;
        }
        if (failed) break;
        pending.level = l;
        drain_after_pass(c, blocks, macro, l, ov.crew, books);
        c.cells->after_pass(blocks, macro, l, [](int) {});
      }
      if (failed) break;
      remaining -= macro;
      prev_status = status;
    }
    if (!failed) {
      pending.settle(call, blocks);
      lake_water.finish();
      break;
    }
    pending.level = -1;
    dts *= 0.5;
    s.dt_factor *= 0.5;
    s.stable_count = 0;
    s.restarts += 1;
  }
  // The face discharges: the mean of the step.
  call.over_cells([&](int first, int last, int) {
    for (int i = first; i <= last; ++i) {
      qx[i] = volx[i] / dt;
      qy[i] = voly[i] / dt;
    }
  });
  return overland_status::ok;
}

// ADE-PC on a plain grid: the rules of route_pc, each sub-step taken in the
// local sub-steps of route_plain_grid; in a pass, each direction in turn
// takes the water its faces move from the depths (predictor), the depths
// that makes in the cells they reach, the water the faces of those depths
// move (corrector), and moves the mean of the two. A cell that would fall
// below zero abandons the attempt. The depths at the start of the step are
// in depth_save already.
overland_status route_pc_grid(const overland_domain& d, plain_setup& p, double dt, overland_books& books) {
  overland_state& ov = d.overland;
  lake_state& lakes = d.lakes;
  ade_scheme& s = ov.ade_kernel;
  const ade_ctx& c = p.c;
  plain_call& call = p.call;
  step_blocks& blocks = s.blocks;
  double* h = c.h;
  double* pcd = s.pc_depth.data();
  double* pcf = s.pc_flux.data();
  double* mx = s.move_x.data();
  double* my = s.move_y.data();
  double* volx = ov.ov_volx.data();
  double* voly = ov.ov_voly.data();
  pcf[0] = 0.0;
  const int order_first = ov.ade_sweep == 1 ? ade_dir_x : ade_dir_y;
  const int order_second = order_first == ade_dir_x ? ade_dir_y : ade_dir_x;
  lake_books lake_water(c, lakes, s);
  for (int parts = 1;; parts *= 2) {
    const double dts = dt / parts;
    int below_zero = 0;
    lake_water.restart();
    books = overland_books{};
    c.edges->restart();
    c.cells->restart();
    std::fill(s.held.out.begin(), s.held.out.end(), 0.0);
    // The faces' water of a step that ended went back to zero with it.
    call.clear(volx, voly);
    if (parts > 1) {
      call.clear(mx, my);
      call.fill(pcf, 0.0);
    }
    second_moves pending{order_second == ade_dir_x ? mx : my, order_second == ade_dir_x ? volx : voly};
    for (double elapsed = 0.0; below_zero == 0 && dt - elapsed > pc_end_tolerance * dt;) {
      if (p.exponents) effective_roughness(ov, c.n, h);
      const double tightest = keep_drain_turnover(c, h, blocks, call.block_bounds(h, blocks));
      snow_blocks_on_tightest(s.full, blocks, tightest);
      const double macro = pc_sub_step_length(dts, std::ldexp(tightest, step_blocks::max_level), dt - elapsed, dt);
      const int finest = local_levels(blocks, macro, p.exponents);
      for (int m = 0; m < (1 << finest) && below_zero == 0; ++m) {
        const int l = step_blocks::pass_level(m, finest);
        const std::size_t li = static_cast<std::size_t>(l);
        const std::vector<cell_span>& faces = blocks.face_spans[li];
        const int face_total = blocks.face_cells[li];
        if (p.exponents && m > 0) effective_roughness(ov, c.n, h);
        s.substeps += 1;
        s.cell_updates += face_total;
        const bool along = pending.taken_by(call, blocks, l);
        for (int pass = 0; pass < 2 && below_zero == 0; ++pass) {
          const int dir = pass == 0 ? order_first : order_second;
          const std::vector<cell_span>& reach = dir == ade_dir_x ? blocks.right_spans[li] : blocks.cell_spans[li];
          const int reach_total = dir == ade_dir_x ? blocks.right_cells[li] : blocks.cell_cells[li];
          double* v = dir == ade_dir_x ? mx : my;
          double* q = dir == ade_dir_x ? ov.ov_qx.data() : ov.ov_qy.data();
          // The other direction's water joins its volumes as this one's
          // predictor goes over the same faces.
          const bool takes = pass == 1 || along;
          double* other = dir == ade_dir_x ? my : mx;
          double* moved = dir == ade_dir_x ? voly : volx;
          call.faces(h, dir, faces, face_total, macro, pcf, takes ? other : nullptr, takes ? moved : nullptr);
          call.change(pcf, dir, reach, reach_total, h, pcd);
          call.corrector(pcf, pcd, dir, faces, face_total, macro, v, q);
          lake_water.limit(blocks, l, dir, v, q);
          below_zero = call.change(v, dir, reach, reach_total, h, h);
          book_held(c, s.held, v, dir, books);
          lake_water.book(blocks, l, dir, v);
        }
        if (below_zero != 0) break;
        pending.level = l;
        drain_after_pass(c, blocks, macro, l, ov.crew, books);
        c.cells->after_pass(blocks, macro, l, [](int) {});
      }
      elapsed += macro;
    }
    if (below_zero == 0) {
      pending.settle(call, blocks);
      lake_water.finish();
      break;
    }
    if (dts / 2 < s.min_dt) {
      report_small_sub_step(dts / 2, s.min_dt, below_zero);
      return overland_status::sub_step_too_small;
    }
    // The attempt starts again from the state at the start of the step.
    call.copy(s.depth_save.data(), h);
    s.restarts += 1;
  }
  return overland_status::ok;
}

}  // namespace

void full_rule_cells::prepare(int n, int block_count) {
  const std::size_t slots = static_cast<std::size_t>(block_count) * step_blocks::block_cells;
  if (kind.size() != static_cast<std::size_t>(n) + 1) kind.assign(static_cast<std::size_t>(n) + 1, 0);
  if (cell.size() != slots) cell.assign(slots, 0);
  if (stash.size() != slots) stash.assign(slots, 0.0);
  if (count.size() != static_cast<std::size_t>(block_count)) count.assign(static_cast<std::size_t>(block_count), 0);
  if (mixed.size() != static_cast<std::size_t>(block_count)) mixed.assign(static_cast<std::size_t>(block_count), 0);
  if (holds.size() != static_cast<std::size_t>(block_count)) holds.assign(static_cast<std::size_t>(block_count), 0);
  if (snow.size() != static_cast<std::size_t>(block_count)) snow.assign(static_cast<std::size_t>(block_count), 0);
  blocks.reserve(static_cast<std::size_t>(block_count));
  ensure_cells(spread, n);
}

void ade_scheme::prepare(int overtype, int cells, bool full_rule, bool roughness, int channel_lakes,
                         int overland_lakes, int parts) {
  if (overtype == overland_scheme::ade_pc) {
    ensure_cells(pc_depth, cells);
    ensure_cells(pc_flux, cells);
  }
  ensure_cells(move_x, cells);
  ensure_cells(move_y, cells);
  full.on = full_rule;
  if (full_rule) full.prepare(cells, (cells + step_blocks::block_cells - 1) / step_blocks::block_cells);
  if (roughness) ensure_cells(rough, cells);
  ensure_cells(depth_save, cells);
  if (channel_lakes > 0) {
    ensure_cells(lake_save, 3 * channel_lakes);
    ensure_cells(lake_given, channel_lakes);
  }
  if (overland_lakes > 0) ensure_cells(olake_acc, overland_lakes);
  if (static_cast<int>(tallies.size()) < parts) tallies.resize(static_cast<std::size_t>(parts));
}

namespace {

// Sizes the scheme's arrays, with those of the full-rule faces on a grid
// with lakes, wetlands, snow or blockage.
void prepare_ade(const overland_domain& d, bool exponents) {
  overland_state& ov = d.overland;
  const lake_state& lakes = d.lakes;
  const int n = d.grid.ncells;
  ensure_cells(ov.ov_qx, n);
  ensure_cells(ov.ov_qy, n);
  ensure_cells(ov.ov_volx, n);
  ensure_cells(ov.ov_voly, n);
  const ade_ctx probe = make_ctx(d);
  ov.ade_kernel.prepare(ov.overtype, n, probe.general, exponents, lakes.chan_lakes ? lakes.num_lakes : 0,
                        lakes.overland_lake_map_given ? lakes.num_olakes : 0, most_parts(ov.crew));
  ov.ade_kernel.edges.build(n, probe.bctype, probe.left, probe.right, probe.above, probe.below);
  ov.ade_kernel.held.build(n, probe.bctype);
}

}  // namespace

void prepare_overland_ade(const overland_domain& d) {
  if (d.grid.ncells <= 0) return;
  const bool exponents = has_roughness_exponents(d.overland, d.grid.ncells);
  prepare_ade(d, exponents);
  const ade_ctx c = make_ctx(d);
  d.overland.ade_kernel.strips.build(c.n, c.right, c.below, c.above, c.dike);
  ade_scheme& s = d.overland.ade_kernel;
  s.blocks.build(c.n, c.right, c.below, c.above, c.dike);
  s.rule.assign(s.blocks.blocks.size(), std::numeric_limits<double>::infinity());
}

overland_result route_overland_ade(const overland_domain& d, double dt) {
  overland_result result;
  const grid_state& g = d.grid;
  overland_state& ov = d.overland;
  lake_state& lakes = d.lakes;
  ade_scheme& s = ov.ade_kernel;
  const int n = g.ncells;
  if (n <= 0) return result;
  const bool exponents = has_roughness_exponents(ov, n);
  prepare_ade(d, exponents);
  const bool routes = ov.overtype == overland_scheme::ade || ov.overtype == overland_scheme::ade_pc;
  edge_drain edges(d, s.edges);
  cell_exchange cells(d.grid, ov, lakes, ov.ov_depth.data(), dt);
  std::optional<plain_setup> p;
  if (routes) {
    // The depths are checked as they are saved for a restart.
    p.emplace(d, exponents);
    p->c.edges = &edges;
    p->c.cells = &cells;
    result.status = p->call.save_and_check(ov.ov_depth.data(), s.depth_save.data());
  } else {
    result.status = check_entry_depths(ov.ov_depth.data(), n);
  }
  if (result.status != overland_status::ok) return result;

  if (s.calls == 0) s.min_dt = g.grid_size * 0.001 / 100;
  s.calls += 1;
  // A step starts from the last sub-step of the step before it (of the run
  // that wrote the overland hot-start, for the first step of a run started
  // from it), the first of all from the step itself.
  const bool first = !(s.last_dt > 0.0);

  overland_books books;
  if (ov.overtype == overland_scheme::ade) {
    result.status = route_plain_grid(d, *p, dt, first, books);
    if (result.status != overland_status::ok) return result;
  } else if (ov.overtype == overland_scheme::ade_pc) {
    result.status = route_pc_grid(d, *p, dt, books);
    if (result.status != overland_status::ok) return result;
  }
  if (routes) edges.book(books);
  if (p) note_held(p->c, s.held);

  // Without a routing scheme the cells' exchanges take the step whole.
  if (!routes) cells.whole_step(dt);
  cells.finish(books);
  result.books = books;
  return result;
}

}  // namespace nivra
