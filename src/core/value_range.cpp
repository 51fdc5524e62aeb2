/*
 * Turns a value_range into the words a refusal message uses, and reads one token as a number that
 * must lie inside a range.
 */
#include "core/value_range.h"

#include <cstdio>

#include "core/tokens.h"

namespace nivra {

std::string value_range::describe(bool whole) const {
  auto number = [](double v) {
    char buf[40];
    // Whole values within ±1e15 print without a fraction, so 3600.0 gives "3600"; others use %g,
    // so 0.001 gives "0.001".
    if (v > -1e15 && v < 1e15 && v == static_cast<double>(static_cast<long long>(v)))
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    else
      std::snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  const bool bounded =
      lo > -std::numeric_limits<double>::max() || hi < std::numeric_limits<double>::max();
  std::string text = whole ? "a whole number" : "a number";
  // Only an upper bound given: "at most 5" or "below 5", with no lower bound named.
  if (lo == -std::numeric_limits<double>::max() && hi < std::numeric_limits<double>::max())
    text += (hi_open ? " below " : " at most ") + number(hi);
  else if (bounded && hi_open)
    text += (lo_open ? " above " : " at least ") + number(lo) + " and below " + number(hi);
  else if (bounded)
    text += lo_open ? " above " + number(lo) + " and at most " + number(hi)
                    : " from " + number(lo) + " to " + number(hi);
  // An empty unit adds no parentheses.
  if (*unit) text += std::string(" (") + unit + ")";
  return text;
}

bool token_in_range(std::string_view token, bool whole, const value_range& range, double& out) {
  bool read = false;
  if (whole) {
    int v = 0;
    // A whole token must fit an int.
    read = whole_token_int(token, v);
    out = v;
  } else {
    read = whole_token_double(token, out);
  }
  // A failed read gives false even when out happens to lie in the range.
  return read && range.contains(out);
}

}  // namespace nivra
