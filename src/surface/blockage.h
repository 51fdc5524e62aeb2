// Overland flow blockage. Buildings, walls and the like take a fraction b
// of a cell's area (ovr_flow_block_cell) and a fraction of each of its four
// sides (ovr_flow_block_frac). Overland water stands on the open part only:
// a cell's depth is the depth over its open ground, so the cell holds
// depth x (1 - b) x area, a volume V that enters or leaves it changes its
// depth by V / ((1 - b) x area), and the rain that falls on the blocked
// part never reaches the ground. Every routine that adds, removes or counts
// overland water goes through the open share below. The mapping table's
// reader takes b below 1 only (a cell has some open ground); a side may be
// blocked whole. A face between two cells carries (1 - f) of what it would
// carry open, f the larger blocked share of the two sides that face each
// other, under every routing scheme (face_open_share).
#pragma once

#include "surface/overland_state.h"

namespace nivra {

// The blocked fractions of the cells (1-based), or null when blockage is off.
inline const double* blocked_cells(const overland_state& ov) {
  return ov.ovr_flow_block && !ov.ovr_flow_block_cell.empty() ? ov.ovr_flow_block_cell.data() : nullptr;
}

// The blocked fractions of the cells' sides ([cell][block_side]), or null
// when blockage is off.
inline const array2d<double>* blocked_sides(const overland_state& ov) {
  return blocked_cells(ov) && !ov.ovr_flow_block_frac.empty() ? &ov.ovr_flow_block_frac : nullptr;
}

// Share of cell c's area open to overland water: 1 without blockage.
inline double open_share(const double* blocked, int c) {
  return blocked && blocked[c] < 1.0 ? 1.0 - blocked[c] : 1.0;
}

// Share of the face between cell i and its neighbour k open to water: 1 -
// the larger of the blocked fractions of i's side side_i and k's side
// side_k, the two that face each other (1 without blockage: sides null).
inline double face_open_share(const array2d<double>* sides, int i, int side_i, int k, int side_k) {
  if (!sides) return 1.0;
  const double fi = (*sides)[i][side_i], fk = (*sides)[k][side_k];
  return 1.0 - (fk > fi ? fk : fi);
}

}  // namespace nivra
