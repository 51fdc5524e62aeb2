// What the routing's exchanges of single cells keep: the grate inlets of
// the pipe network as the overland routing sees them, and the work of a
// routing call over the notches of the dikes, the overland pumps and the
// grates (surface/cell_exchange.h).
#pragma once

#include <array>
#include <limits>
#include <vector>

namespace nivra {

// A grate inlet of a superjunction or a node of the pipe network (inlet
// types 1 to 9), made by the network's set-up. In a step the network runs,
// the routing takes its water off its cell on its own sub-steps, no more
// than its node can take: a node that spills the water above its ground
// (HIGH_HEAD_RELEASE) takes what fills it to its ground and what the
// network carried away from it per second in its last step; the network's
// step takes in what the routing took.
struct grate_inlet {
  int cell = 0;
  int grates = 0;           // number of grates
  double side = 0.0;        // grate side, m
  double dia = 0.0;         // grate diameter, m
  double threshold = 0.0;   // depth at or below which it takes nothing, m
  // Water its node can hold below its ground (m3; without limit where the
  // node holds a head above its ground) and the rate the network carried
  // water away from the node over its last step (m3/s; negative: brought
  // water to it), as that step left them.
  double room = std::numeric_limits<double>::infinity();
  double drains = 0.0;
  bool routed = false;      // the routing took its water since the network last took it in
  double taken = 0.0;       // water it took off its cell since then, m3

  // What the node can take over a step of dt seconds, m3.
  double can_take(double dt) const { return room + drains * dt; }
};

// A notch of a dike over a routing call: its two cells (0: it passes
// nothing) and what it moved so far.
struct notch_call {
  int cell = 0, across = 0;       // the cell of its line and the cell across the dike
  double moved = 0.0;             // m3 from `cell` to `across` (negative: back)
  double lake_given = 0.0;        // given by an overland lake on the high side, m3
  double lake_in[2] = {0.0, 0.0}; // into an overland lake on each side (negative: out of it), m3
  double left[2] = {0.0, 0.0};    // out of the grid into a held level on each side, m3
  bool flowed = false;
};

// One exchange of a routing call: a notch, a pump or a grate, by its index
// in its own list (from 0).
struct exchange_entry {
  enum kind_t : unsigned char { notch, pump, grate } kind = notch;
  int index = 0;
  int level = 0;  // the level of the block it steps with in the current macro sub-step
};

// The work of the routing's cell exchanges, sized once for the run.
struct cell_exchange_work {
  static constexpr int levels = 17;  // step_blocks::max_level + 1
  std::vector<notch_call> notch;     // per low spot
  std::vector<double> pumped;        // per overland pump: lifted in the call, m3
  std::vector<double> grate_taken;   // per grate inlet: taken in the call, m3
  std::vector<double> grate_left;    // per grate inlet: what its node can still take in the call, m3
  std::vector<exchange_entry> entries;  // those that act in the call
  std::vector<int> order;            // the entries by level, finest first
  std::vector<double> asked;         // what the pumps and grates of one cell ask in a sub-step, m
  std::array<int, levels + 1> at_least{};  // order[0, at_least[l]) are the entries of level l or finer
};

}  // namespace nivra
