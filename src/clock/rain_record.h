// The record of the rain a chain of long-term runs booked, which the
// overland hot-start's companion hands from run to run: where it begins
// and the spans of time over which the runs rained a period of their
// precipitation file, with what the file then gave the watershed. A run
// that resumes from the hot-starts compares its own file's rain before its
// start with it, span by span, and names what the chain did not book.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace nivra {

// A span of time (Julian days) over which a run rained a period of its
// precipitation file, and the precipitation the file then gave the
// watershed over it (m3: every cell's rate on its open ground).
struct rain_span {
  double from = 0.0, to = 0.0, volume = 0.0;
};

// The rain a chain of runs booked from `since` (Julian days) to the end of
// the last of them: the spans that rained, in the order of time, none
// overlapping another (a time no span holds rained nothing). `given`: a
// companion that carries it (one written before it was carried does not).
struct booked_rain {
  bool given = false;
  double since = 0.0;
  std::vector<rain_span> spans;
};

// The record reaches back a week from the end of the run that hands it on
// (or to the start of the chain, when later): rain before then is not
// compared.
inline constexpr double rain_record_days = 7.0;

// The part of a span inside [from, to), its volume in proportion (nothing
// when the part is no longer than `tol`, days). An end within `tol` of the
// span's own is the span's: a run that ends at a period's end (its
// END_TIME, whose Julian days may round otherwise than the period's line)
// keeps the period's span as the one run does.
inline bool clip_span(rain_span& s, double from, double to, double tol) {
  double a = std::max(s.from, from), b = std::min(s.to, to);
  if (a - s.from <= tol) a = s.from;
  if (s.to - b <= tol) b = s.to;
  if (!(b - a > tol) || !(s.to > s.from)) return false;
  s.volume *= (b - a) / (s.to - s.from);
  s.from = a;
  s.to = b;
  return true;
}

// The record a run hands on at its end (`end`, Julian days): the record it
// took up at its start (`start`), with the periods it rained (each period's
// whole span and the volume the file gave over it) over the part of each
// inside [start, end), all within the week before the end. Spans no longer
// than `tol` (days) and spans of no rain are left out; a span that follows
// the one before it (to within `tol`) at the same rate (to 1e-9 of it)
// joins it, so that a period that several runs rained in parts is one span,
// as in the one run.
inline booked_rain rain_handed_on(const booked_rain& taken_up, const std::vector<rain_span>& rained, double start,
                                  double end, double tol) {
  booked_rain out;
  out.given = true;
  out.since = std::max(taken_up.since, end - rain_record_days);
  const auto keep = [&](rain_span s, double from, double to) {
    if (!(s.volume > 0.0) || !clip_span(s, from, to, tol)) return;
    s.from = std::max(s.from, out.since);
    if (!out.spans.empty()) {
      rain_span& last = out.spans.back();
      const double rate = s.volume / (s.to - s.from), before = last.volume / (last.to - last.from);
      if (s.from - last.to <= tol && std::abs(rate - before) <= 1e-9 * std::max(rate, before)) {
        // The runs' ends and starts meet to within the rounding of their
        // times: the span goes on from where the one before it ended.
        last.volume += s.volume * (s.to - last.to) / (s.to - s.from);
        last.to = s.to;
        return;
      }
      // Spans that meet to within the rounding of their times (and the
      // record's start) do not overlap.
      s.from = std::max(s.from, last.to);
      if (!(s.to > s.from)) return;
    }
    out.spans.push_back(s);
  };
  for (const rain_span& s : taken_up.spans) keep(s, out.since, std::min(start, end));
  for (const rain_span& s : rained) keep(s, std::max(start, out.since), end);
  return out;
}

}  // namespace nivra
