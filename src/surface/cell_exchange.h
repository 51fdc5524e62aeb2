// The exchanges of single cells that the overland routing takes on its own
// sub-steps: the notches of the dikes (low spots: broad weirs, drowned by
// Villemonte's rule), the overland pumps and the grate inlets of the pipe
// network. Each moves water by a rate (the weir's discharge, the pump's
// rating, the grates' capacity) that its cells' water changes within a
// step; taken once a step, V = Q x step capped by what the cell can give
// or the far side can take, the answer would follow the step: a notch
// that fills the cell behind it to the river's level in one step would
// stand drowned the next. So after every pass of the routing each of them moves its
// water for the sub-step of the finer of its cells' blocks, from the depths
// that pass left, under the same caps, and the cells' faces carry it on in
// the next pass.
//
// A notch passes Q = 1.48 b H1^1.5 (m3/s; b its width, H1 the height of
// the higher surface above its crest), times (1 - (H2/H1)^1.5)^0.385 when
// the lower surface stands H2 above the crest too; in a sub-step never
// more than brings the two surfaces level nor more than the higher side
// holds above the crest (a lake: what it holds, an overland lake its water
// above its starting level). A pump lifts its rate (a time series' mean
// over the step, or its rating at the cell's depth) but no more than the
// cell holds. A grate takes its grates' capacity at the cell's depth, no
// more than the cell holds nor, over the step, than its node can take
// (grate_inlet::can_take), in a step the network runs.
//
// Booked once: what a notch passes between two cells of the grid is no
// term; to or from a held level it is head outflow or inflow, to or from a
// lake the lake's exchange; the pumps' water is overland pumping
// (overland_books::pumped); a grate's water waits in grate_inlet::taken
// for the network's step that follows in the same time step, which takes
// it in and books it as water into the pipes.
#pragma once

#include <cmath>

#include "surface/overland.h"
#include "surface/overland_schemes.h"

namespace nivra {

// The share of a cell's water that its pumps and grates may take in one
// sub-step of the explicit scheme (cell_exchange::keep_sink_turnover). On
// shallow fast flow, a paved street, the explicit stability bound lies far
// above the step, and a block would take one sub-step per step: the faces
// bring the cell a step's water and the sinks then ask their rate at the
// depth that water makes for the whole step, so that the grates of a steep
// street take 70 % more at a step of 5 s than at 0.25 s, a pump 28 % more.
// Taking a thirty-second of the cell's water a sub-step (half the share of
// the ADE schemes' outlet, outlet_turnover: at a sixteenth the street's
// pump still took 3.5 % more at 2 s than at 0.25 s), they take at 5 s what
// they take at 0.25 s to within about a per cent.
inline constexpr double sink_turnover = 1.0 / 32.0;

// The shortest sub-step the sinks' turnover asks of a block, as a share of
// the step. Under a film of water, the depth a drizzle leaves on a cell whose
// pump lifts from the ground up, the turnover's sub-step shrinks with the
// depth toward nothing while what the sinks take is no more than that film:
// a sixty-fourth of the step bounds the passes the sinks add to a block.
inline constexpr double sink_shortest_share = 1.0 / 64.0;

// Capacity of one grate (m3/s) under overland water of depth y (m): a weir
// over three sides of the grate in shallow water, an orifice through it in
// deep water, the smaller of the two between.
double grate_capacity(double y, double side, double dia);

// Whether the depth of a cell follows the routing: it holds no level and
// lies under no lake. A pump or a grate on such a cell is taken within the
// routing's sub-steps.
bool routed_cell(const overland_state& ov, const lake_state& lakes, int cell);

// Sizes the work of the cells' exchanges for the notches, the pumps and the
// grates of the run, as its first routing call would.
void prepare_cell_exchanges(const grid_state& grid, overland_state& ov);

// The cell exchanges of one routing call on the depths h (the routing's
// working depths): the notches of the low-spot file, the pumps that the
// routing takes (routed_cell) and, while overland_state::grates_active,
// the grates that take water on such cells.
class cell_exchange {
 public:
  // For a routing call of dt seconds.
  cell_exchange(grid_state& grid, overland_state& ov, lake_state& lakes, double* h, double dt);

  bool any() const { return !w_.entries.empty(); }
  // A new attempt at the step: nothing moved yet.
  void restart();
  // After a pass of level l of a macro sub-step of `macro` seconds: every
  // exchange whose block stepped in it (a notch's: the finer of its two
  // cells' blocks) moves its water for that block's sub-step; then(cell)
  // follows each cell whose depth it changed. The first pass of a macro
  // sub-step (level 0) orders them by their blocks' levels.
  template <class Then>
  void after_pass(const step_blocks& b, double macro, int l, Then&& then) {
    if (w_.entries.empty()) return;
    if (l == 0) order_by_level(b);
    const int count = w_.at_least[static_cast<std::size_t>(l)];
    for (int k = 0; k < count;) {
      const exchange_entry& e = w_.entries[static_cast<std::size_t>(w_.order[static_cast<std::size_t>(k)])];
      const double dts = std::ldexp(macro, -e.level);
      if (e.kind == exchange_entry::notch) {
        int a = 0, b = 0;
        notch(e.index, dts, a, b);
        if (a > 0) then(a);
        if (b > 0) then(b);
        ++k;
      } else {
        const int last = sinks(k, count, dts);
        then(cell_of(e));
        k = last;
      }
    }
  }
  // Under the explicit scheme, the longest sub-step in which the pumps and
  // grates of each cell take, at its depth in h, sink_turnover of the water
  // it holds (the rates they would ask; none on a dry cell): each such
  // cell's block, and the blocks of the cell before it and the cell above
  // it, whose faces bring it water, keep to it as well as to their faces'
  // bound (b.bound).
  // Returns the shortest bound of all blocks, given `tightest`, that of
  // the faces.
  double keep_sink_turnover(const double* h, step_blocks& b, double tightest) const;
  // Every exchange for a whole step of dt seconds in one piece.
  void whole_step(double dt) {
    for (std::size_t k = 0; k < w_.order.size(); ++k) w_.order[k] = static_cast<int>(k);
    const int count = static_cast<int>(w_.entries.size());
    for (int k = 0; k < count;) {
      const exchange_entry& e = w_.entries[static_cast<std::size_t>(k)];
      if (e.kind == exchange_entry::notch) {
        int a = 0, b = 0;
        notch(e.index, dt, a, b);
        ++k;
      } else {
        k = sinks(k, count, dt);
      }
    }
  }
  // The step is done: the lakes, the held levels' water noted for the
  // constituents, the low spots' marks and volumes, the grates' water; the
  // volumes that crossed the grid's edge join the books.
  void finish(overland_books& books);

 private:
  void order_by_level(const step_blocks& b);
  // The notch moves its water for dts seconds; the cells whose depth
  // changed (0: none).
  void notch(int j, double dts, int& a, int& b);
  // The pumps and grates of one cell, order[first] onward, take their water
  // for dts seconds together: each what its rate asks at the cell's depth,
  // all of them no more than the cell holds, shared by what they ask.
  // Returns the end of the cell's run in `order` (at most `end`).
  int sinks(int first, int end, double dts);
  int cell_of(const exchange_entry& e) const;

  grid_state& grid_;
  overland_state& ov_;
  lake_state& lakes_;
  cell_exchange_work& w_;
  double* h_;
  const double* blocked_;
  double area_;
  double dt_;
  double gain_ = 0.0, loss_ = 0.0, pumped_ = 0.0;
};

}  // namespace nivra
