/*
 * Moves each fine sediment class along the channel nodes over one step, with lakes and an outlet
 * at the network's edges. The caller must call chan_wash_store::alloc and chan_wash_step::prepare
 * before chan_wash_step::run, since run writes into those arrays without sizing them. run first
 * adds the lateral and overland loads, then computes fluxes from the current state, applies them
 * to scratch copies, recomputes fluxes from that predicted state and applies their average to the
 * store. After that come the point-sink draws, the carried concentration and settling in the
 * lakes. Column 0 of in, out, out_rate and drawn holds the sum over classes 1..nf.
 */
#include "channel/channel_wash.h"

#include <algorithm>
#include <cmath>

namespace nivra {

namespace {

// Threshold below which a water volume or flow counts as empty, so no division by it happens.
constexpr double tiny = 1e-16;

bool has(int type, int bits) { return (type & bits) != 0; }

using target = wash_target;

// A lake with no water reports zero concentration rather than dividing by its volume.
double lake_conc(const chan_wash_network& net, const chan_wash_store& st, int lake, int j) {
  const double v = (*net.lake_volume)[lake];
  return v > tiny ? st.lake_vol(lake, j) / v : 0.0;
}

// The flux (volume of the step) of every transport node from the state
// (vol, conc): the water volume passing the node times the upwind
// concentration, no more than the upwind node holds.
void fluxes(const chan_wash_network& net, int nf, const chan_wash_store& st, const array2d<double>& vol,
            const array2d<double>& conc, array2d<double>& flux) {
  for (int i = 1; i <= net.links; ++i) {
    if (!wash_transports(net, i)) continue;
    const int n = (*net.nx)[i];
    for (int j = 1; j <= n; ++j) {
      const int f = net.flat(i, j);
      const double qv = (*net.qp_vol)(j, i);
      for (int k = 1; k <= nf; ++k) flux(f, k) = 0.0;
      // Positive flow moves load downstream from this node, e.g. qv 3 and conc 2 with 4 held gives
      // min(6, 4) = 4. Flows within tiny of zero leave the flux at 0.
      if (qv > tiny) {
        for (int k = 1; k <= nf; ++k) flux(f, k) = std::min(qv * conc(f, k), vol(f, k));
      } else if (qv < -tiny) {
        // Negative flow draws from the next node upstream-in-flow terms, i.e. node j+1 of the same
        // link, and the flux is stored negative.
        if (j < n) {
          const int b = net.flat(i, j + 1);
          for (int k = 1; k <= nf; ++k) flux(f, k) = -std::min(-qv * conc(b, k), vol(b, k));
        } else {
          // At a link's last node a reverse flow draws from whatever lies below: a node, a lake,
          // or nothing for the outlet or a default target.
          const target t = wash_below_link(net, i);
          if (t.kind == target::node)
            for (int k = 1; k <= nf; ++k) flux(f, k) = -std::min(-qv * conc(t.index, k), vol(t.index, k));
          else if (t.kind == target::lake)
            for (int k = 1; k <= nf; ++k)
              flux(f, k) = -std::min(-qv * lake_conc(net, st, t.index, k), st.lake_vol(t.index, k));
        }
      }
    }
  }
}

// The point sinks' share of every node's and lake's water, and that share
// of its wash load.
void draw_with_point_sinks(const chan_wash_network& net, int nf, chan_wash_store& st) {
  // Shares are cleared first, so nodes skipped below keep a share of 0 from this step.
  if (!st.drawn_share.empty()) st.drawn_share.fill(0.0);
  if (!st.lake_drawn_share.empty()) st.lake_drawn_share.fill(0.0);
  // Fraction of the water taken, e.g. 2 drawn with 6 left gives 2 / 8 = 0.25. Negative remaining
  // water counts as 0, and no draw gives 0.
  auto share_of = [](double drawn, double left) {
    return drawn > 0.0 && drawn + std::max(left, 0.0) > tiny ? drawn / (drawn + std::max(left, 0.0)) : 0.0;
  };
  if (net.withdrawn)
    for (int i = 1; i <= net.links; ++i) {
      if (!wash_transports(net, i)) continue;
      for (int j = 1; j <= (*net.nx)[i]; ++j) {
        const int f = net.flat(i, j);
        // The water left is taken as the node's flow area times its link spacing.
        const double s = share_of((*net.withdrawn)[f], (*net.area)(j, i) * (*net.link_dx)[i]);
        if (s == 0.0) continue;
        st.drawn_share[f] = s;
        for (int k = 1; k <= nf; ++k) {
          const double v = std::max(st.vol(f, k), 0.0) * s;
          st.vol(f, k) -= v;
          st.drawn[k] += v;
          st.drawn[0] += v;
        }
        // Concentration is refreshed from the reduced load over the node's water, so later steps
        // see the drawn state.
        const double left = (*net.area)(j, i) * (*net.link_dx)[i];
        for (int k = 1; k <= nf; ++k) st.conc(f, k) = left > tiny ? st.vol(f, k) / left : 0.0;
      }
    }
  // Lakes are walked only up to the shorter of the lake rows and the withdrawal list.
  if (net.lake_withdrawn && net.lake_volume)
    for (int l = 1; l <= st.lake_vol.rows() && l <= net.lake_withdrawn->size(); ++l) {
      const double s = share_of((*net.lake_withdrawn)[l], (*net.lake_volume)[l]);
      if (s == 0.0) continue;
      st.lake_drawn_share[l] = s;
      for (int k = 1; k <= nf; ++k) {
        const double v = std::max(st.lake_vol(l, k), 0.0) * s;
        st.lake_vol(l, k) -= v;
        st.lake_drawn(l, k) += v;
      }
    }
}

}  // namespace

bool wash_transports(const chan_wash_links& net, int link) {
  const int t = (*net.ltype)[link];
  if (has(t, link_type::lake | link_type::structure)) return false;
  // Captured channel links are treated like lakes, both here and when looking below a link.
  if (has(t, link_type::captured) && has(t, link_type::channel)) return false;
  return (*net.nx)[link] >= 1;
}

wash_target wash_below_link(const chan_wash_links& net, int link) {
  int d = (*net.dslink)[link];
  // The loop is bounded at links + 1 passes, so a chain of structure links that loops back ends
  // with a default target instead of spinning.
  for (int guard = 0; guard <= net.links; ++guard) {
    if (d == 0) return {wash_target::out, 0};
    const int t = (*net.ltype)[d];
    if (has(t, link_type::lake) || (has(t, link_type::captured) && has(t, link_type::channel)))
      return net.lake_of_link ? wash_target{wash_target::lake, (*net.lake_of_link)[d]} : wash_target{};
    // Structures hold no load, so the walk steps past them to the link below.
    if (has(t, link_type::structure)) {
      d = (*net.dslink)[d];
      continue;
    }
    // Any other link below that does not transport also yields a default target.
    if (wash_transports(net, d)) return {wash_target::node, net.flat(d, 1)};
    return {};
  }
  return {};
}

void chan_wash_store::alloc(int flat_nodes, int lakes, int n_fine) {
  for (array2d<double>* a : {&vol, &conc, &lateral, &flux, &carried}) a->alloc(flat_nodes, n_fine);
  // Lake arrays get at least one row even with no lakes.
  const int nl = lakes > 0 ? lakes : 1;
  for (array2d<double>* a : {&lake_vol, &from_overland, &settled, &to_lake, &from_lake, &to_cells, &lake_drawn})
    a->alloc(nl, n_fine);
  for (array1d<double>* a : {&out, &out_rate, &in, &made, &drawn}) a->alloc(n_fine);
  drawn_share.alloc(flat_nodes);
  lake_drawn_share.alloc(nl);
}

// Scratch state and flux arrays for run, sized like the store's node arrays.
void chan_wash_step::prepare(int flat_nodes, int n_fine) {
  vol_.alloc(flat_nodes, n_fine);
  conc_.alloc(flat_nodes, n_fine);
  pred_flux_.alloc(flat_nodes, n_fine);
  flux_.alloc(flat_nodes, n_fine);
}

void chan_wash_step::run(const chan_wash_network& net, int nf, const double* settling, double dt,
                         chan_wash_store& st) {
  const int lakes = st.lake_vol.rows();
  // Node water volume is flow area times link spacing, the same measure used for concentration
  // everywhere in run.
  auto node_volume = [&](int i, int j) { return (*net.area)(j, i) * (*net.link_dx)[i]; };
  auto set_conc = [&](array2d<double>& vol, array2d<double>& conc, int i, int j) {
    const int f = net.flat(i, j);
    const double v = node_volume(i, j);
    for (int k = 1; k <= nf; ++k) conc(f, k) = v > tiny ? vol(f, k) / v : 0.0;
  };

  // Sediment from the cells: into the nodes and into the lakes.
  for (int i = 1; i <= net.links; ++i) {
    // Lateral load is moved into the node and then zeroed, so each load is counted in st.in once.
    if (!wash_transports(net, i)) continue;
    for (int j = 1; j <= (*net.nx)[i]; ++j) {
      const int f = net.flat(i, j);
      for (int k = 1; k <= nf; ++k) {
        st.vol(f, k) += st.lateral(f, k);
        st.in[k] += st.lateral(f, k);
        st.in[0] += st.lateral(f, k);
        st.lateral(f, k) = 0.0;
      }
      set_conc(st.vol, st.conc, i, j);
    }
  }
  if (net.lake_volume)
    for (int l = 1; l <= lakes; ++l)
      for (int k = 1; k <= nf; ++k) {
        st.lake_vol(l, k) += st.from_overland(l, k);
        st.in[k] += st.from_overland(l, k);
        st.in[0] += st.from_overland(l, k);
        st.from_overland(l, k) = 0.0;
      }

  // Moves the fluxes `flux` on the state (vol, conc); with `books`, the
  // lakes and the outlet too.
  auto apply = [&](const array2d<double>& flux, array2d<double>& vol, array2d<double>& conc, bool books) {
    for (int i = 1; i <= net.links; ++i) {
      if (!wash_transports(net, i)) continue;
      const int n = (*net.nx)[i];
      for (int j = 1; j <= n; ++j) {
        const int f = net.flat(i, j);
        // to stays 0 unless the load has a node to go to; a lake or the outlet is handled only
        // when books is set.
        int to = 0;
        target t;
        if (j < n) to = net.flat(i, j + 1);
        else t = wash_below_link(net, i);
        if (t.kind == target::node) to = t.index;
        for (int k = 1; k <= nf; ++k) {
          const double F = flux(f, k);
          // Zero fluxes are skipped, which also leaves non-transport targets untouched.
          if (F == 0.0) continue;
          vol(f, k) -= F;
          if (to) {
            vol(to, k) += F;
          } else if (books && t.kind == target::lake) {
            st.lake_vol(t.index, k) += F;
            // Flow into a lake is booked in to_lake; reverse flow out of the lake is booked in
            // from_lake as a positive amount.
            if (F > 0.0) st.to_lake(t.index, k) += F;
            else st.from_lake(t.index, k) -= F;
          } else if (books && t.kind == target::out) {
            st.out[k] += F;
            st.out[0] += F;
            st.out_rate[k] += F / dt;
            st.out_rate[0] += F / dt;
          }
        }
      }
    }
    // Lakes pass their suspended sediment on at their outflow.
    if (books && net.lake_volume)
      for (int i = 1; i <= net.links; ++i) {
        if (!has((*net.ltype)[i], link_type::lake)) continue;
        const int l = (*net.lake_of_link)[i];
        // The water the lake let out in the step is held at its node 1.
        const double qv = (*net.qp_vol)(1, i);
        if (!(qv > tiny)) continue;
        const target t = wash_below_link(net, i);
        // A lake's outflow is passed only to a node or the outlet. For other targets the sediment
        // stays in the lake.
        if (t.kind != target::node && t.kind != target::out) continue;
        for (int k = 1; k <= nf; ++k) {
          const double F = std::min(qv * lake_conc(net, st, l, k), st.lake_vol(l, k));
          st.lake_vol(l, k) -= F;
          st.from_lake(l, k) += F;
          if (t.kind == target::node) {
            vol(t.index, k) += F;
          } else {
            st.out[k] += F;
            st.out[0] += F;
            st.out_rate[k] += F / dt;
            st.out_rate[0] += F / dt;
          }
        }
      }
    // Capping a flux by the upwind load can still drive a node negative when several fluxes act on
    // it. Such volumes are clipped to zero, and with books the clipped amount is counted in made.
    for (int i = 1; i <= net.links; ++i) {
      if (!wash_transports(net, i)) continue;
      for (int j = 1; j <= (*net.nx)[i]; ++j) {
        const int f = net.flat(i, j);
        for (int k = 1; k <= nf; ++k)
          if (vol(f, k) < 0.0) {
            if (books) st.made[k] -= vol(f, k);
            vol(f, k) = 0.0;
          }
        set_conc(vol, conc, i, j);
      }
    }
  };

  // Only out_rate is reset per step. in, out, made and drawn keep adding up across calls.
  for (int k = 0; k <= nf; ++k) st.out_rate[k] = 0.0;
  // Predictor on copies of the state, corrector from the predicted state,
  // and the average moved on the state itself.
  fluxes(net, nf, st, st.vol, st.conc, pred_flux_);
  for (int i = 1; i <= net.links; ++i)
    for (int j = 1; j <= (*net.nx)[i]; ++j) {
      const int f = net.flat(i, j);
      for (int k = 1; k <= nf; ++k) {
        vol_(f, k) = st.vol(f, k);
        conc_(f, k) = st.conc(f, k);
      }
    }
  // The predictor runs without books, so lakes, outlet and made change only once, in the corrector
  // pass.
  apply(pred_flux_, vol_, conc_, false);
  fluxes(net, nf, st, vol_, conc_, flux_);
  for (int i = 1; i <= net.links; ++i)
    for (int j = 1; j <= (*net.nx)[i]; ++j) {
      const int f = net.flat(i, j);
      for (int k = 1; k <= nf; ++k) {
        // The average of predictor and corrector fluxes is what is moved, and it is kept in
        // st.flux for the carried concentration.
        flux_(f, k) = 0.5 * (pred_flux_(f, k) + flux_(f, k));
        st.flux(f, k) = flux_(f, k);
      }
    }
  apply(flux_, st.vol, st.conc, true);
  draw_with_point_sinks(net, nf, st);

  // The concentration of the water the load travelled in: what each node
  // let go downstream over the water that carried it; a node that let no
  // water go downstream, what it holds over its water.
  for (int i = 1; i <= net.links; ++i) {
    // For links that do not transport, carried falls back to held load over node water.
    const bool moves = wash_transports(net, i);
    for (int j = 1; j <= (*net.nx)[i]; ++j) {
      const int f = net.flat(i, j);
      const double qv = (*net.qp_vol)(j, i), v = node_volume(i, j);
      for (int k = 1; k <= nf; ++k)
        st.carried(f, k) = moves && qv > tiny ? st.flux(f, k) / qv : v > tiny ? st.vol(f, k) / v : 0.0;
    }
  }

  // Settling in the lakes: at most what is suspended; a lake without water
  // lets all of it down.
  if (net.lake_volume)
    for (int l = 1; l <= lakes; ++l)
      for (int k = 1; k <= nf; ++k) {
        const double v = (*net.lake_volume)[l];
        double s = st.lake_vol(l, k);
        // Settling is dt × rate × lake area × concentration, capped at what is suspended. For
        // example, dt 10, rate 0.001, area 100, load 5 and volume 50 give 0.1. A lake with no
        // water settles its whole load.
        if (v > tiny) s = std::min(s, dt * settling[k] * (*net.lake_area)[l] * st.lake_vol(l, k) / v);
        s = std::max(0.0, s);
        st.lake_vol(l, k) -= s;
        st.settled(l, k) += s;
      }
}

}  // namespace nivra
