#include "channel/stream_aquifer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "channel/channel_sections.h"
#include "channel/channel_state.h"
#include "groundwater/aquifer.h"

namespace nivra {

double stream_bed_width(const channel_state& ch, int node, int link, double d) {
  const int t = ch.ltype[link];
  if (t & link_type::breakpoint) {
    const int table = ch.table_num(node, link);
    const double h = ch.ht_spc[table];
    const int levels = ch.numhts[table];
    if (d < h) return ch.xtw(1, table) * std::pow(d / h, 5.0 / 3.0);
    const int k = static_cast<int>(d / h);
    if (k >= levels) {
      // Above the table: on along the last two levels.
      const double top = ch.xtw(levels, table), below = levels > 1 ? ch.xtw(levels - 1, table) : 0.0;
      return top + (top - below) * (d - levels * h) / h;
    }
    const double lo = ch.xtw(k, table), hi = ch.xtw(k + 1, table);
    return lo + (hi - lo) * (d - k * h) / h;
  }
  double p = 2.0 * d * ch.sslope(node, link) + ch.bottom(node, link);
  if ((t & link_type::floodplain) && d > ch.bankfull_dep(node, link))
    p += 2.0 * (d - ch.bankfull_dep(node, link)) * ch.sslope2(node, link);
  return p;
}

namespace {

bool exchanges(const channel_state& ch, int link, int node) {
  const int t = ch.ltype[link];
  if (t & (link_type::structure | link_type::lake)) return false;
  if ((t & link_type::channel) && (t & link_type::captured)) return false;
  return node <= ch.nx[link];
}

// The storage coefficient of cell c between levels a and b: the mean of
// the pores the table passes through.
double coefficient_between(const stream_aquifer_cells& cells, int c, double a, double b) {
  if (!cells.profile) return cells.storage[c];
  const storage_profile& p = cells.profile[c];
  if (std::fabs(b - a) < 1e-9) return p.at(std::min(a, b));
  return p.water_between(a, b) / (b - a);
}

// The flow area of a node at depth d (none below the bed), m2.
double flow_area(const channel_state& ch, int link, int node, double d) {
  double a = 0.0;
  bool exceeded = false;
  return area_at_depth(ch, link, node, std::max(d, 0.0), a, exceeded) == section_status::ok ? a : 0.0;
}

// Whether some bed of a cell could be stiff over `span` seconds (see
// hold_to_meeting_level), from the cell's conductance (m2/s) and its beds'
// largest K / M (1/s): false only where none can be. The pores of soil
// layers vary with the level: such a cell is looked at bed by bed.
bool may_be_stiff(const stream_aquifer_cells& cells, int cell, double conductance, double through, double span) {
  const double left = 1.0 - through * span;  // what the cell's side may close
  if (left < 0.0 || !cells.storage) return left < 0.0;
  if (cells.profile) return true;
  return conductance * std::max(cells.solve_interval, span) >
         left * cells.storage[cell] * cells.cell_dx[cell] * cells.cell_dy[cell];
}

// Holds the exchange of the entries of grid-stream cell i over `span`
// seconds to the level where the cell's table and each entry's node meet,
// wherever the bed is stiff enough to carry them past it: where the
// cell's beds (their conductance, `conductance` m2/s in all, over the
// time between the aquifer's solves, against the cell's storage) and the
// entry's bed (its conductance over the span against its node's storage,
// which comes to K / M times the span) would together close more than the
// whole gap in a step. Elsewhere the law's rate stands. The table stands
// where the solve left it less what the streams have taken from the cell
// since; the cell's storage is shared among its entries by the water each
// would move, a node's by the entry's share of it; a node whose level a
// fixed-head outlet holds does not move.
void hold_to_meeting_level(channel_state& ch, const stream_aquifer_cells& cells, int i, double span,
                           double conductance) {
  const int n = ch.gst_ncellsingrid[i];
  const int cell = ch.gst_gnum[i][1];
  double moved = 0.0;
  for (int j = 1; j <= n; ++j) moved += std::fabs(ch.gst_qriv[i][j] * ch.gst_pct[i][j] * ch.link_dx[ch.gst_link[i][j]]);
  moved *= span;
  if (!(moved > 0.0)) return;
  const double wt = cells.water_table[cell];
  const double area = cells.storage ? cells.cell_dx[cell] * cells.cell_dy[cell] : 0.0;
  const double taken = cells.pending ? cells.pending[cell] : 0.0;
  const double between_solves = std::max(cells.solve_interval, span);
  for (int j = 1; j <= n; ++j) {
    double& q = ch.gst_qriv[i][j];
    if (q == 0.0) continue;
    const int link = ch.gst_link[i][j], node = ch.gst_node[i][j];
    const double dx = ch.link_dx[link], pct = ch.gst_pct[i][j];
    // The node's exchange follows its entry's.
    auto set = [&](double held) {
      ch.qriv(node, link) += pct * (held - q);
      q = held;
    };
    const double v = q * pct * dx * span;  // m3 into the channel
    const double zb = ch.bel(node, link), d0 = ch.chan_depth(node, link), ws = zb + d0;
    double table = wt, share = 0.0;
    double closing = ch.Krb(node, link) / 3600.0 / ch.Mrb(node, link) * span;
    if (cells.storage) {
      const double sy = coefficient_between(cells, cell, wt, ws);
      if (!(sy > 0.0)) {
        set(0.0);
        continue;
      }
      table = wt - taken / (sy * area);
      share = area * std::fabs(v) / moved;
      closing += conductance * between_solves / (sy * area);
    }
    if (closing <= 1.0) continue;
    // The table already at the surface, or past it, the way the bed would
    // carry the water: nothing more moves.
    if (!((table - ws) * v > 0.0)) {
      set(0.0);
      continue;
    }
    const double a0 = flow_area(ch, link, node, d0);
    auto node_water = [&](double z) { return std::fabs(flow_area(ch, link, node, z - zb) - a0) * dx * pct; };
    auto cell_water = [&](double z) {
      const double lo = std::min(z, table), hi = std::max(z, table);
      return share * (cells.profile ? cells.profile[cell].water_between(lo, hi) : cells.storage[cell] * (hi - lo));
    };
    const bool held_outlet = ch.head_bound && link == ch.num_stream_links && node == ch.nx[link];
    double most = 0.0;
    if (!cells.storage) {
      if (held_outlet) continue;  // both levels held: the law
      most = node_water(table);   // a table held in place: the node comes to it
    } else {
      // A fixed-head outlet keeps its level: the table comes to it.
      most = held_outlet ? cell_water(ws) : water_to_meeting_level(table, ws, cell_water, node_water);
    }
    if (std::fabs(v) > most) set(q * most / std::fabs(v));
  }
}

}  // namespace

int chan_gw_exchange(channel_state& ch, const stream_aquifer_cells& cells, double span) {
  for (int l = 1; l <= ch.num_stream_links; ++l)
    for (int k = 1; k <= ch.og_nx1[l] && k < ch.qriv.rows() + 1; ++k) ch.qriv(k, l) = 0.0;
  int word = stream_exchange::none;
  const bool table = cells.water_table != nullptr;
  const bool held = table && span > 0.0;
  for (int i = 1; i <= ch.gst_num_cells; ++i) {
    double conductance = 0.0, through = 0.0;  // m2/s over the cell's entries; the largest K / M, 1/s
    for (int j = 1; j <= ch.gst_ncellsingrid[i]; ++j) {
      ch.gst_qriv[i][j] = 0.0;
      const int link = ch.gst_link[i][j], node = ch.gst_node[i][j], cell = ch.gst_gnum[i][j];
      if (!exchanges(ch, link, node)) continue;
      if (cells.gwbound && cells.gwbound[cell] != aquifer_cell::river) continue;
      if (cells.no_aquifer && cells.no_aquifer[cell]) continue;
      if ((ch.ltype[link] & link_type::breakpoint) && ch.table_num(node, link) > ch.num_xsec_tables) {
        std::fprintf(stderr, "Error in section: Request for table beyond max. table number.\n");
        return stream_exchange::failed;
      }
      const double d0 = ch.chan_depth(node, link), zb = ch.bel(node, link), ws = zb + d0;
      const double K = ch.Krb(node, link) / 3600.0, M = ch.Mrb(node, link);
      double q = 0.0, width = 0.0;
      if (!table) {
        if (d0 > 1e-16) {
          width = stream_bed_width(ch, node, link, d0);
          q = -d0 * K / M * width;
        }
      } else {
        const double wt = cells.water_table[cell];
        if (wt <= zb) {
          // The table below the bed: the stream leaks at its own depth.
          if (d0 > 1e-6) {
            width = stream_bed_width(ch, node, link, d0);
            q = -d0 * K / M * width;
          }
        } else if (wt <= ws || wt - cells.bottom[cell] >= 0.01) {
          const double d = wt > ws ? wt - zb : d0;
          if (wt < cells.ground[cell] || wt >= ws) {
            width = stream_bed_width(ch, node, link, d);
            q = K / M * (wt - ws) * width;
          }
        }
      }
      if (std::isnan(q)) {
        std::printf("qriv in node %ld link %ld is not a number\n", static_cast<long>(node), static_cast<long>(link));
        std::printf("qriv set to zero in this node \n");
        std::printf("check your input \n");
        q = 0.0;
      }
      ch.gst_qriv[i][j] = q;
      ch.qriv(node, link) += ch.gst_pct[i][j] * q;
      // The bed's conductance, m2/s: K / M times the width the law takes
      // over the entry's length.
      if (q != 0.0) {
        conductance += K / M * width * ch.link_dx[link] * ch.gst_pct[i][j];
        through = std::max(through, K / M);
      }
    }
    if (held && conductance > 0.0 && may_be_stiff(cells, ch.gst_gnum[i][1], conductance, through, span))
      hold_to_meeting_level(ch, cells, i, span, conductance);
  }
  for (int i = 1; i <= ch.gst_num_cells; ++i)
    for (int j = 1; j <= ch.gst_ncellsingrid[i]; ++j) {
      const int link = ch.gst_link[i][j], node = ch.gst_node[i][j];
      const double q = ch.qriv(node, link);
      if (q > 0.0) word = stream_exchange::gaining;
      else if (q < 0.0 && word != stream_exchange::gaining && ch.chan_depth(node, link) > 1e-6)
        word = stream_exchange::losing;
    }
  return word;
}

namespace {

// The share of a losing node's exchange over dt seconds that it can give:
// all of it, or what it holds. 0 for a node that does not lose, or whose
// level a fixed-head outlet holds.
double losing_share(const channel_state& ch, int link, int node, double dt) {
  const double q = ch.qriv(node, link);
  if (!(q < 0.0) || (ch.head_bound && link == ch.num_stream_links && node == ch.nx[link])) return 0.0;
  const double held = ch.area(node, link) * ch.link_dx[link], loss = -q * ch.link_dx[link] * dt;
  return loss > held ? std::max(held, 0.0) / loss : 1.0;
}

}  // namespace

parked_exchange_books exchange_while_parked(channel_state& ch, const stream_aquifer_cells& cells, double dt,
                                           double* cell_exchange, bool constituents) {
  parked_exchange_books b;
  b.word = chan_gw_exchange(ch, cells, dt);
  if (b.word != stream_exchange::losing || !(dt > 0.0)) return b;
  // Each entry's share to its cell, from the nodes' water before it moves.
  const bool volumes = constituents && !ch.gst_qriv_vol.empty();
  for (int i = 1; i <= ch.gst_num_cells; ++i)
    for (int j = 1; j <= ch.gst_ncellsingrid[i]; ++j) {
      const int l = ch.gst_link[i][j], k = ch.gst_node[i][j];
      if (k > ch.nx[l]) continue;
      const double share = losing_share(ch, l, k, dt);
      if (share == 0.0) continue;
      const double v = ch.link_dx[l] * ch.gst_qriv[i][j] * share * dt * ch.gst_pct[i][j];
      if (cell_exchange) cell_exchange[ch.gst_gnum[i][j]] += v;
      if (volumes) ch.gst_qriv_vol_lost[i][j] += v;
    }
  for (int l = 1; l <= ch.num_stream_links; ++l)
    for (int k = 1; k <= ch.nx[l]; ++k) {
      const double share = losing_share(ch, l, k, dt);
      if (share == 0.0) continue;
      // A node that gives all it holds is left dry.
      const double dx = ch.link_dx[l];
      const double given = share < 1.0 ? ch.area(k, l) * dx : -ch.qriv(k, l) * dx * dt;
      const double a = ch.area(k, l) - given / dx;
      ch.area(k, l) = share < 1.0 || std::fabs(a) < 1e-15 ? 0.0 : a;
      b.to_aquifer += given;
      if (!ch.av_qriv.empty()) ch.av_qriv(k, l) -= given;
    }
  if (!ex_section(ch, ch.area)) b.word = stream_exchange::failed;
  return b;
}

}  // namespace nivra
