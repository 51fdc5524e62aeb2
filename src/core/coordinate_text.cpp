#include "core/coordinate_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace nivra {

std::string coordinate_text(double value, int width) {
  // Fixed-point text of a double runs to some 330 characters at the most.
  char text[400];
  int n = std::snprintf(text, sizeof text, "%.2f", value);
  if (std::isfinite(value) && std::strtod(text, nullptr) != value) {
    const std::to_chars_result shortest = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    n = static_cast<int>(shortest.ptr - text);
  }
  std::string out;
  if (n < width) out.assign(static_cast<std::size_t>(width - n), ' ');
  out.append(text, static_cast<std::size_t>(n));
  return out;
}

namespace {

// The spacing of doubles at v.
double spacing(double v) {
  const double a = std::fabs(v);
  return std::nextafter(a, INFINITY) - a;
}

}  // namespace

double cell_between_edges(double edge, double other_edge, int count) {
  if (count < 1) return 0.0;
  const double cell = std::fabs(other_edge - edge) / count;
  if (!std::isfinite(cell)) return cell;
  // Each edge is the double nearest its written figure, within half a
  // spacing; over the count, with the rounding of the subtraction and the
  // division, that bounds how far the cell lies from the written cell. The
  // figure with the fewest decimals within that bound is the written cell.
  const double bound = (spacing(edge) + spacing(other_edge)) / (2.0 * count) + 2.0 * spacing(cell);
  char text[400];
  for (int decimals = 0; decimals <= 17; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, cell);
    const double figure = std::strtod(text, nullptr);
    if (std::fabs(figure - cell) <= bound) return figure;
  }
  return cell;
}

}  // namespace nivra
