// The cells' ground as the sediment moves it. Every process that lays loose
// sediment on a cell or takes it away (the overland sediment step, the
// settling between events, the channels and the channel lakes that take a
// cell's loose sediment) moves the cell's net change here, once, and with
// ADJUST_ELEV the ground with it; the net-change maps and the adjusted
// elevations only read what it holds.
#pragma once

#include "core/arrays.h"

namespace nivra {

// The net change of every cell per class (`net`, [cell][class], column 0
// the total, m3: laid down less lifted less taken away) and, with
// ADJUST_ELEV, the ground itself (`ground`, per cell, m; nullptr: the
// ground stays), moved by the change spread over a cell's `area` (m2).
struct sediment_ground {
  array2d<double>* net = nullptr;
  double* ground = nullptr;
  double area = 0.0;
  // v m3 of class k laid on the cell (below 0: taken away from it).
  void move(int cell, int k, double v) const {
    if (!net) return;
    (*net)(cell, k) += v;
    (*net)(cell, 0) += v;
    if (ground && area > 0.0) ground[cell] += v / area;
  }
};

}  // namespace nivra
