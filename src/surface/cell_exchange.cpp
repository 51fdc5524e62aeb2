// The routing's exchanges of single cells (cell_exchange.h): broad-weir
// flow over the notches of the dikes, the overland pumps and the grate
// inlets, each taken on the sub-steps of the routing.
#include "surface/cell_exchange.h"

#include <algorithm>
#include <cmath>

#include "inputs/grid_state.h"
#include "surface/blockage.h"
#include "surface/boundary_codes.h"
#include "surface/lake_state.h"
#include "surface/overland_state.h"
#include "surface/pumps.h"

namespace nivra {

namespace {

// Discharge coefficient of a broad-crested weir, m^0.5/s: Q = C b H^1.5.
constexpr double broad_weir_coef = 1.48;

// Share of the free discharge that passes a submerged weir, by Villemonte's
// formula Q / Q_free = (1 - (H2 / H1)^1.5)^0.385, H1 and H2 the heads over
// the crest on the high and the low side (0 < H2 < H1).
double villemonte_share(double H1, double H2) { return std::pow(1.0 - std::pow(H2 / H1, 1.5), 0.385); }

enum class side_kind { ordinary, overland_lake, channel_lake, fixed_level };

struct weir_side {
  int cell = 0;
  int slot = 0;  // 0 the notch's own cell, 1 the cell across
  side_kind kind = side_kind::ordinary;
  int lake = 0;
  double surface = 0.0;
  double open = 1.0;  // open share of an ordinary cell's area

  // Rise of the surface per m3 received (m/m3) within the step: the level
  // of a lake or of a fixed-level cell stands still until its own step.
  double rise_per_volume(double area) const { return kind == side_kind::ordinary ? 1.0 / (area * open) : 0.0; }
};

bool overland_lake_at(const lake_state& lakes, int cell) {
  return lakes.overland_lake_map_given && !lakes.oland_lake_new.empty() && lake_cell(lakes.oland_lake_new[cell]);
}
bool channel_lake_at(const lake_state& lakes, int cell) {
  return lakes.chan_lakes && !lakes.lake_mask.empty() && lake_cell(lakes.lake_mask[cell]);
}
bool holds_level_at(const overland_state& ov, int cell) {
  return ov.ov_boundary && !ov.boundary_type.empty() && boundary::holds_level(ov.boundary_type[cell]);
}

weir_side describe(const grid_state& grid, const overland_state& ov, const lake_state& lakes, const double* h,
                   int cell, int slot) {
  weir_side s;
  s.cell = cell;
  s.slot = slot;
  if (overland_lake_at(lakes, cell)) {
    s.kind = side_kind::overland_lake;
    s.lake = lakes.oland_lake_new[cell];
    s.surface = lakes.olake_table[s.lake].value[olake_value::level];
  } else if (channel_lake_at(lakes, cell)) {
    s.kind = side_kind::channel_lake;
    s.lake = lakes.lake_mask[cell];
    s.surface = lakes.lake_elev[s.lake];
  } else {
    if (holds_level_at(ov, cell)) s.kind = side_kind::fixed_level;
    s.surface = h[cell] + grid.elevation[cell];
    if (s.kind == side_kind::ordinary) s.open = open_share(blocked_cells(ov), cell);
  }
  return s;
}

}  // namespace

double grate_capacity(double y, double side, double dia) {
  const double h = 3.28 * y;  // ft
  const double weir = 3.0 * (3.0 * 3.28 * side) * std::pow(h, 1.5);
  const double orifice = 0.67 * (0.785 * 10.764 * dia * dia) * std::sqrt(64.4 * h);
  const double cfs = h <= 0.4 ? weir : (h < 1.0 ? std::min(weir, orifice) : orifice);
  return cfs * 0.02832;
}

bool routed_cell(const overland_state& ov, const lake_state& lakes, int cell) {
  return !holds_level_at(ov, cell) && !overland_lake_at(lakes, cell) && !channel_lake_at(lakes, cell);
}

void prepare_cell_exchanges(const grid_state& grid, overland_state& ov) {
  cell_exchange_work& w = ov.exchange_work;
  const std::size_t spots = grid.lowspot_file_given ? static_cast<std::size_t>(std::max(grid.lowspot_count, 0)) : 0;
  w.notch.assign(spots, notch_call{});
  w.pumped.assign(ov.ov_pumps.size(), 0.0);
  w.grate_taken.assign(ov.grate_inlets.size(), 0.0);
  w.grate_left.assign(ov.grate_inlets.size(), 0.0);
  const std::size_t most = spots + ov.ov_pumps.size() + ov.grate_inlets.size();
  w.entries.reserve(most);
  w.order.reserve(most);
  w.asked.reserve(most);
}

cell_exchange::cell_exchange(grid_state& grid, overland_state& ov, lake_state& lakes, double* h, double dt)
    : grid_(grid),
      ov_(ov),
      lakes_(lakes),
      w_(ov.exchange_work),
      h_(h),
      blocked_(blocked_cells(ov)),
      area_(grid.grid_size * grid.grid_size),
      dt_(dt) {
  w_.entries.clear();
  // The notches whose two cells lie in the watershed.
  const int spots = grid.lowspot_file_given ? grid.lowspot_count : 0;
  if (static_cast<int>(w_.notch.size()) != spots) w_.notch.assign(static_cast<std::size_t>(spots), notch_call{});
  const int mrows = grid.mask.rows(), mcols = grid.mask.cols();
  for (int j = 1; j <= spots; ++j) {
    notch_call& n = w_.notch[static_cast<std::size_t>(j - 1)];
    n = notch_call{};
    const lowspot& spot = grid.lowspot_cells[j];
    int r = spot.row, col = spot.col;
    if (r < 1 || r >= mrows || col < 1 || col >= mcols) continue;
    const int c = grid.mask[r][col];
    switch (spot.direction) {
      case cell_side::top: --r; break;
      case cell_side::right: ++col; break;
      case cell_side::bottom: ++r; break;
      case cell_side::left: --col; break;
      default: continue;
    }
    const int nb = grid.mask[r][col];
    if (c <= 0 || nb <= 0) continue;
    n.cell = c;
    n.across = nb;
    w_.entries.push_back({exchange_entry::notch, j - 1, 0});
  }
  // The pumps on cells whose depth follows the routing.
  const int pumps = static_cast<int>(ov.ov_pumps.size());
  if (static_cast<int>(w_.pumped.size()) != pumps) w_.pumped.assign(static_cast<std::size_t>(pumps), 0.0);
  for (int k = 0; k < pumps; ++k)
    if (routed_cell(ov, lakes, ov.ov_pumps[static_cast<std::size_t>(k)].cell))
      w_.entries.push_back({exchange_entry::pump, k, 0});
  // The grates, in a step the network runs (one whose node can take
  // nothing takes nothing, here as in the network's step).
  const int grates = static_cast<int>(ov.grate_inlets.size());
  if (static_cast<int>(w_.grate_taken.size()) != grates) {
    w_.grate_taken.assign(static_cast<std::size_t>(grates), 0.0);
    w_.grate_left.assign(static_cast<std::size_t>(grates), 0.0);
  }
  for (int k = 0; k < grates && ov.grates_active; ++k)
    if (routed_cell(ov, lakes, ov.grate_inlets[static_cast<std::size_t>(k)].cell))
      w_.entries.push_back({exchange_entry::grate, k, 0});
  // The pumps and grates of one cell next to each other, so that they take
  // their water together.
  const auto sinks_from = std::find_if(w_.entries.begin(), w_.entries.end(),
                                       [](const exchange_entry& e) { return e.kind != exchange_entry::notch; });
  std::sort(sinks_from, w_.entries.end(), [&](const exchange_entry& x, const exchange_entry& y) {
    const int cx = cell_of(x), cy = cell_of(y);
    if (cx != cy) return cx < cy;
    if (x.kind != y.kind) return x.kind < y.kind;
    return x.index < y.index;
  });
  if (w_.order.size() != w_.entries.size()) w_.order.resize(w_.entries.size());
  if (w_.asked.size() < w_.entries.size()) w_.asked.resize(w_.entries.size());
  restart();
}

void cell_exchange::restart() {
  gain_ = loss_ = pumped_ = 0.0;
  for (notch_call& n : w_.notch) {
    n.moved = n.lake_given = 0.0;
    n.lake_in[0] = n.lake_in[1] = n.left[0] = n.left[1] = 0.0;
    n.flowed = false;
  }
  std::fill(w_.pumped.begin(), w_.pumped.end(), 0.0);
  std::fill(w_.grate_taken.begin(), w_.grate_taken.end(), 0.0);
  for (std::size_t k = 0; k < w_.grate_left.size(); ++k) w_.grate_left[k] = ov_.grate_inlets[k].can_take(dt_);
}

// Stable by level, finest first: in a pass of level l the entries of level
// l and finer step, in the order of their lists (notches, pumps, grates).
void cell_exchange::order_by_level(const step_blocks& b) {
  std::array<int, cell_exchange_work::levels + 1> count{};
  for (exchange_entry& e : w_.entries) {
    if (e.kind == exchange_entry::notch) {
      const notch_call& n = w_.notch[static_cast<std::size_t>(e.index)];
      e.level = std::max(b.level_of(n.cell), b.level_of(n.across));
    } else {
      e.level = b.level_of(e.kind == exchange_entry::pump ? ov_.ov_pumps[static_cast<std::size_t>(e.index)].cell
                                                          : ov_.grate_inlets[static_cast<std::size_t>(e.index)].cell);
    }
    count[static_cast<std::size_t>(e.level)] += 1;
  }
  // at_least[l]: the entries of level l or finer, which come first.
  int total = 0;
  for (int l = cell_exchange_work::levels - 1; l >= 0; --l) {
    total += count[static_cast<std::size_t>(l)];
    w_.at_least[static_cast<std::size_t>(l)] = total;
  }
  std::array<int, cell_exchange_work::levels + 1> next{};
  for (int l = 0; l < cell_exchange_work::levels; ++l)
    next[static_cast<std::size_t>(l)] =
        w_.at_least[static_cast<std::size_t>(l)] - count[static_cast<std::size_t>(l)];
  for (std::size_t k = 0; k < w_.entries.size(); ++k)
    w_.order[static_cast<std::size_t>(next[static_cast<std::size_t>(w_.entries[k].level)]++)] = static_cast<int>(k);
}

// One notch for dts seconds: the weir's discharge at the two surfaces, cut
// to what brings them level and to what the high side can give; each side
// takes its share (an ordinary cell in its depth, a lake in its water or
// its exchange, a held level in the books).
void cell_exchange::notch(int j, double dts, int& a, int& b) {
  notch_call& n = w_.notch[static_cast<std::size_t>(j)];
  lowspot& spot = grid_.lowspot_cells[j + 1];
  const weir_side sc = describe(grid_, ov_, lakes_, h_, n.cell, 0);
  const weir_side sn = describe(grid_, ov_, lakes_, h_, n.across, 1);
  if (std::fabs(sc.surface - sn.surface) <= 0.001) return;
  if (sc.surface <= spot.crest_elev && sn.surface <= spot.crest_elev) return;
  n.flowed = true;

  const int sign = sc.surface > sn.surface ? 1 : -1;
  const weir_side& high = sign > 0 ? sc : sn;
  const weir_side& low = sign > 0 ? sn : sc;
  const double head = high.surface - spot.crest_elev;
  const double tail = low.surface - spot.crest_elev;
  double Q = broad_weir_coef * spot.grid_fraction * grid_.grid_size * std::pow(head, 1.5);
  if (tail > 0.0) Q *= villemonte_share(head, tail);
  spot.flow = Q;
  double V = Q * dts;
  // The two sides meet at most: the high side falls and the low side
  // rises until their surfaces are level.
  const double closing = high.rise_per_volume(area_) + low.rise_per_volume(area_);
  if (closing > 0.0 && V * closing > high.surface - low.surface) V = (high.surface - low.surface) / closing;
  double D = V / area_;
  if (high.kind == side_kind::ordinary) {
    // The high side gives only the water above the crest, never more than
    // it holds; its water stands on its open part.
    const double open_area = area_ * high.open;
    D = V / open_area;
    if (D > head) D = head;
    if (D > h_[high.cell]) D = h_[high.cell];
    V = D * open_area;
  } else if (high.kind == side_kind::overland_lake) {
    // An overland lake gives at most its water above its initial level.
    const olake_record& r = lakes_.olake_table[high.lake];
    const double above = std::max(olake_head(r) * r.cell_count * area_ - n.lake_given, 0.0);
    if (V > above) V = above;
    n.lake_given += V;
    D = V / area_;
  } else if (high.kind == side_kind::channel_lake && V > lakes_.lake_volume[high.lake]) {
    // A lake gives at most what it holds, and the far side gets just that.
    V = lakes_.lake_volume[high.lake];
    D = V / area_;
  }
  // Gives one side its share: gains > 0 the volume V enters it, gains < 0
  // it leaves it. An ordinary cell as open as the high side changes by D,
  // another one by V over its own open area.
  auto share = [&](const weir_side& s, int gains) {
    switch (s.kind) {
      case side_kind::overland_lake:
        n.lake_in[s.slot] += gains * V;
        break;
      case side_kind::channel_lake:
        if (gains < 0) {
          lakes_.lake_out_dv[s.lake] += V;
          lakes_.lake_volume[s.lake] -= V;
        } else {
          lakes_.lake_in_dv[s.lake] += V;
          lakes_.lake_volume[s.lake] += V;
        }
        break;
      case side_kind::fixed_level:
        // The boundary keeps its level: what it gives enters the grid, what
        // it takes leaves it.
        if (gains < 0) {
          gain_ += V;
        } else {
          loss_ += V;
          n.left[s.slot] += V;
        }
        break;
      case side_kind::ordinary: {
        double& depth = h_[s.cell];
        depth += gains * (s.open == high.open ? D : V / (area_ * s.open));
        if (depth < 0.0) depth = 0.0;
        (s.slot == 0 ? a : b) = s.cell;
        break;
      }
    }
  };
  share(sc, -sign);
  share(sn, sign);
  n.moved += sign * V;
}

int cell_exchange::cell_of(const exchange_entry& e) const {
  switch (e.kind) {
    case exchange_entry::notch: return w_.notch[static_cast<std::size_t>(e.index)].cell;
    case exchange_entry::pump: return ov_.ov_pumps[static_cast<std::size_t>(e.index)].cell;
    case exchange_entry::grate: return ov_.grate_inlets[static_cast<std::size_t>(e.index)].cell;
  }
  return 0;
}

int cell_exchange::sinks(int first, int end, double dts) {
  const int cell = cell_of(w_.entries[static_cast<std::size_t>(w_.order[static_cast<std::size_t>(first)])]);
  double& h = h_[cell];
  const double open = area_ * open_share(blocked_, cell);
  // What each asks, as a depth over the cell's open part.
  double asked = 0.0;
  int last = first;
  for (; last < end; ++last) {
    const exchange_entry& e = w_.entries[static_cast<std::size_t>(w_.order[static_cast<std::size_t>(last)])];
    if (e.kind == exchange_entry::notch || cell_of(e) != cell) break;
    double want = 0.0;
    if (e.kind == exchange_entry::pump) {
      const overland_pump& p = ov_.ov_pumps[static_cast<std::size_t>(e.index)];
      const double rate = p.rating.flow_type == pump_flow::ts ? p.step_rate : p.rating.rate(h, 0.0, dts);
      want = std::max(rate, 0.0) * dts / open;
    } else {
      const grate_inlet& g = ov_.grate_inlets[static_cast<std::size_t>(e.index)];
      if (h > g.threshold)
        want = std::min(g.grates * grate_capacity(h, g.side, g.dia) * dts,
                        std::max(w_.grate_left[static_cast<std::size_t>(e.index)], 0.0)) /
               open;
    }
    w_.asked[static_cast<std::size_t>(last - first)] = want;
    asked += want;
  }
  const double held = std::max(h, 0.0);
  if (!(asked > 0.0)) return last;
  // Short of water, each takes its share of what the cell holds, and the
  // cell is left dry.
  const double share = asked > held ? held / asked : 1.0;
  for (int k = first; k < last; ++k) {
    const exchange_entry& e = w_.entries[static_cast<std::size_t>(w_.order[static_cast<std::size_t>(k)])];
    const double v = w_.asked[static_cast<std::size_t>(k - first)] * share * open;
    if (e.kind == exchange_entry::pump) {
      w_.pumped[static_cast<std::size_t>(e.index)] += v;
      pumped_ += v;
    } else {
      w_.grate_taken[static_cast<std::size_t>(e.index)] += v;
      w_.grate_left[static_cast<std::size_t>(e.index)] -= v;
    }
  }
  h = asked >= held ? 0.0 : h - asked;
  return last;
}

double cell_exchange::keep_sink_turnover(const double* h, step_blocks& b, double tightest) const {
  // The sinks come after the notches, the pumps and grates of one cell next
  // to each other.
  const std::size_t count = w_.entries.size();
  std::size_t k = 0;
  while (k < count && w_.entries[k].kind == exchange_entry::notch) ++k;
  while (k < count) {
    const int cell = cell_of(w_.entries[k]);
    const double depth = h[cell];
    double rate = 0.0;
    for (; k < count && cell_of(w_.entries[k]) == cell; ++k) {
      const exchange_entry& e = w_.entries[k];
      if (e.kind == exchange_entry::pump) {
        const overland_pump& p = ov_.ov_pumps[static_cast<std::size_t>(e.index)];
        const double r = p.rating.flow_type == pump_flow::ts ? p.step_rate : p.rating.rate(depth, 0.0, dt_);
        rate += std::max(r, 0.0);
      } else {
        const grate_inlet& g = ov_.grate_inlets[static_cast<std::size_t>(e.index)];
        if (depth > g.threshold && w_.grate_left[static_cast<std::size_t>(e.index)] > 0.0)
          rate += g.grates * grate_capacity(depth, g.side, g.dia);
      }
    }
    if (!(depth > 0.0) || !(rate > 0.0)) continue;
    const double t = std::max(sink_turnover * area_ * open_share(blocked_, cell) * depth / rate,
                              sink_shortest_share * dt_);
    // The faces that step the cell's water are those of its block and of
    // the blocks of the cell before it and the cell above it (their right
    // and lower faces are its left and upper): each keeps to the turnover,
    // or water brought across a block's edge on its long sub-steps would
    // pass the sinks by on the cell's short ones.
    const int above = grid_.abovecon.size() >= cell ? grid_.abovecon[cell] : 0;
    for (const int owner : {cell, cell - 1, above}) {
      if (owner < 1) continue;
      double& bound = b.bound[static_cast<std::size_t>((owner - 1) / step_blocks::block_cells)];
      bound = t < bound ? t : bound;
    }
    tightest = t < tightest ? t : tightest;
  }
  return tightest;
}

void cell_exchange::finish(overland_books& books) {
  for (const exchange_entry& e : w_.entries) {
    if (e.kind == exchange_entry::grate) {
      grate_inlet& g = ov_.grate_inlets[static_cast<std::size_t>(e.index)];
      g.taken += w_.grate_taken[static_cast<std::size_t>(e.index)];
      g.routed = true;
      continue;
    }
    if (e.kind != exchange_entry::notch) continue;
    const int j = e.index + 1;
    const notch_call& n = w_.notch[static_cast<std::size_t>(e.index)];
    if (!n.flowed) continue;
    if (grid_.low_spot_flow_cell.size() >= std::max(n.cell, n.across)) {
      grid_.low_spot_flow_cell[n.cell] = 1;
      grid_.low_spot_flow_cell[n.across] = 1;
    }
    const int cells[2] = {n.cell, n.across};
    for (int s = 0; s < 2; ++s) {
      if (n.lake_in[s] != 0.0)
        lakes_.olake_table[lakes_.oland_lake_new[cells[s]]].value[olake_value::exchange] += n.lake_in[s];
      if (n.left[s] != 0.0 && !ov_.bc_out_vol.empty()) ov_.bc_out_vol[cells[s]] += n.left[s];
    }
    if (ov_.lowspot_vol.size() >= j) {
      // Noted for the constituents, whose mass goes with the water: from
      // the spot's cell to the far side (negative: back).
      ov_.lowspot_vol[j] += n.moved;
      ov_.lowspot_from[j] = n.cell;
      ov_.lowspot_to[j] = n.across;
    }
  }
  books.gain += gain_;
  books.loss += loss_;
  books.pumped += pumped_;
}

overland_books dike_weir_flow(grid_state& grid, overland_state& overland, lake_state& lakes, double dt) {
  overland_books books;
  cell_exchange ex(grid, overland, lakes, overland.ov_depth.data(), dt);
  ex.whole_step(dt);
  ex.finish(books);
  return books;
}

}  // namespace nivra
