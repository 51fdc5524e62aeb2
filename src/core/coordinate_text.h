// Grid coordinates and cell sizes as text that reads back to the same grid.
#pragma once

#include <string>

namespace nivra {

// A coordinate or cell size (m) as text that reads back as the very same
// double: with two decimals where two decimals hold it exactly (the usual
// metre grids), else with the fewest decimals that do (a foot cell of
// 0.3048 m, an edge at 512337.125). Right-aligned in `width` characters,
// as "%9.2f" would be. A value that is not finite is written as "%.2f"
// writes it.
std::string coordinate_text(double value, int width = 0);

// The cell of a grid whose edges (m, either order) hold `count` cells: the
// extent over the count, as the decimal figure the edges were written
// from where the division leaves it a few bits off that figure (the edges
// of 20 foot cells at UTM coordinates give 0.3048, not 0.3047999999951571);
// a count below 1 gives 0.
double cell_between_edges(double edge, double other_edge, int count);

}  // namespace nivra
