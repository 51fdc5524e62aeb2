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

}  // namespace nivra
