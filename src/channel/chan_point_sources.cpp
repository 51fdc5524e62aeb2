/*
 * Reads the channel point-source file into the channel state and, at each channel step, sets each
 * point's discharge and concentrations from the changes in force. token_stream loads every token
 * of the file with its line number at once, and read_chan_source_file walks those tokens: the
 * NUMPT count, one POINT card per point, the NRPDS count and one INPUT card per change with its
 * date and every point's values. Point values sit at flat addresses stride * link + node, and the
 * change rows are stored with row 0 holding the POINT values. chan_points_over_step relies on a
 * successful read and keeps a forward-only cursor of the changes in force in
 * chan_point_read_count.
 */
#include "channel/chan_point_sources.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "channel/channel_state.h"
#include "core/dates.h"
#include "core/tokens.h"
#include "core/value_range.h"

namespace nivra {

namespace {

// Counts the tokens skipped by all find calls together, since skipped_ is never reset; past the
// limit find gives up as if the card were missing.
constexpr int max_skipped_tokens = 10000;
constexpr value_range point_discharge = from_to(-1e7, 1e7, "m3/s");
constexpr value_range point_concentration = from_to(0, 1e12);

// The file's tokens with their lines.
class token_stream {
 public:
  // Reads the whole file at construction, numbering lines from 1, so any later message can name
  // the line of any token and the reader can look ahead.
  token_stream(guarded_file& f) : name_(f.name.c_str()) {  // NOLINT
    card_line line;
    std::string token;
    for (int n = 1; read_line(line, f); ++n)
      while (next_token(line, token)) tokens_.push_back({token, n});
  }
  const char* name() const { return name_.c_str(); }
  bool at_end() const { return at_ >= tokens_.size(); }
  // The line of the last token taken (or of the last token of the file).
  int line() const {
    // Before any token is taken this gives the first token's line; an empty file gives 0.
    if (tokens_.empty()) return 0;
    return tokens_[at_ > 0 ? at_ - 1 : 0].line;
  }

  // Skips tokens up to the card word (compared on five characters); false
  // after the message when the file ends first or after max_skipped_tokens.
  bool find(const char* word, const char* what, bool after_count = true) {
    // The card word is consumed, so the next read starts after it. Every token passed over counts
    // toward max_skipped_tokens; with after_count false, as for the NUMPT search, card words are
    // passed over like notes.
    for (; !at_end(); ++at_) {
      if (same_card(tokens_[at_].text, word)) {
        ++at_;
        return true;
      }
      // Notes are skipped, but not a card of the file: a POINT or INPUT
      // card beyond its count would be lost.
      if (after_count && is_card_line(at_)) {
        std::fprintf(stderr, "Error: line %d of the channel point-source file %s begins with %s where the card %s is "
                             "due: NUMPT and NRPDS count the POINT and INPUT cards.\n",
                     tokens_[at_].line, name(), tokens_[at_].text.c_str(), word);
        return false;
      }
      // Past the limit the loop ends and the same message is given as when the file ends.
      if (++skipped_ > max_skipped_tokens) break;
    }
    std::printf("There is a problem with your channel source input file.  NIVRA cannot\n"
                "find the %s.  Check the format of your channel source file\n\n",
                what);
    std::fprintf(stderr, "Error: the channel point-source file %s has no %s card where it is due.\n", name(), word);
    return false;
  }

  bool whole(const char* what, int& out, const value_range& range) {
    double v = 0.0;
    if (!next(what, true, v, range)) return false;
    // The value has passed whole_token_int and the range check, so the cast keeps it exactly.
    out = static_cast<int>(v);
    return true;
  }
  bool real(const char* what, double& out, const value_range& range) { return next(what, false, out, range); }
  // The line of the first card or value left after the last change (0 when
  // only notes are left).
  int unread_line() const {
    // Tokens that are neither numbers nor cards at the start of a line count as notes and are
    // passed over; lines are numbered from 1, so 0 can mean nothing is left.
    for (std::size_t i = at_; i < tokens_.size(); ++i) {
      double v = 0.0;
      if (is_card_line(i) || whole_token_double(tokens_[i].text, v)) return tokens_[i].line;
    }
    return 0;
  }
  // The numbers that follow the last token taken on its line: values
  // beyond those its card takes.
  int numbers_left_on_line() const {
    // Counting stops at the first token on another line or the first token that is not a number:
    // after the 10 of "point 3 2 1.5 10 20 note" it gives 1.
    if (at_ == 0) return 0;
    const int line = tokens_[at_ - 1].line;
    int n = 0;
    double v = 0.0;
    for (std::size_t i = at_; i < tokens_.size() && tokens_[i].line == line && whole_token_double(tokens_[i].text, v);
         ++i)
      ++n;
    return n;
  }
  // The next token, which must be the card word.
  bool word(const char* word) {
    // Unlike find, nothing may stand before the word, so INPUT cards must follow one another with
    // no notes between them.
    if (!at_end() && same_card(tokens_[at_].text, word)) {
      ++at_;
      return true;
    }
    const std::string given = at_end() ? "the end of the file" : "\"" + tokens_[at_].text + "\"";
    std::fprintf(stderr, "Error: line %d of the channel point-source file %s gives %s where the card %s is due.\n",
                 at_end() ? line() : tokens_[at_].line, name(), given.c_str(), word);
    return false;
  }

 private:
  struct token {
    std::string text;
    int line;
  };
  // A card word of the file at the start of its line.
  bool is_card_line(std::size_t i) const {
    // A token is a card only when it is the first on its line, so a card word inside a note or
    // after values is not taken for one.
    if (i > 0 && tokens_[i - 1].line == tokens_[i].line) return false;
    for (const char* card : {"numpt", "point", "nrpds", "input"})
      if (same_card(tokens_[i].text, card)) return true;
    return false;
  }
  static bool same_card(const std::string& t, const char* word) {
    std::size_t k = 0;
    // Compares at most five letters without regard to case, so word must be given in lower case. A
    // longer token matches once five letters agree, so "POINTS" counts as "point", but "POIN" does
    // not.
    for (; k < 5 && word[k]; ++k)
      if (k >= t.size() || std::tolower(static_cast<unsigned char>(t[k])) != word[k]) return false;
    return k == 5 || t.size() == k;
  }
  bool next(const char* what, bool is_whole, double& v, const value_range& range) {
    // The token is taken only if it reads as the asked kind and lies in range. On failure at_
    // stays put, and the message shows the token, or "no value" at the end, with the range's
    // description.
    bool good = !at_end();
    if (good && is_whole) {
      int n = 0;
      good = whole_token_int(tokens_[at_].text, n);
      v = n;
    } else if (good) {
      good = whole_token_double(tokens_[at_].text, v);
    }
    if (good && range.contains(v)) {
      ++at_;
      return true;
    }
    const std::string given = at_end() ? "no value" : "\"" + tokens_[at_].text + "\"";
    std::fprintf(stderr, "Error: line %d of the channel point-source file %s gives %s %s; it takes %s.\n",
                 at_end() ? line() : tokens_[at_].line, name(), what, given.c_str(), range.describe(is_whole).c_str());
    return false;
  }

  std::string name_;
  std::vector<token> tokens_;
  // Index of the next token to take.
  std::size_t at_ = 0;
  // Tokens skipped so far by find, over the whole file.
  int skipped_ = 0;
};

// True when link is a channel link of the network and node is one of its nx computational nodes;
// node 0 is never one.
bool is_channel_node(const channel_state& ch, int link, int node) {
  return link >= 1 && link <= ch.num_stream_links && (ch.ltype[link] & link_type::channel) && node >= 1 &&
         node <= ch.nx[link];
}

// A line that gives more concentrations than the run carries constituents
// would hand its values to the wrong constituents or drop them: false after
// the message naming the file, the line and the count the run takes.
bool no_values_beyond(const token_stream& in, int num_constituents, int sediment_classes);

// Why a discharge is followed by concentrations: the constituents the run
// carries down the channels.
void explain_concentrations(const char* file, int num_constituents, int sediment_classes) {
  // Sediment classes count among the constituents and the rest are contaminants or nutrients: with
  // 3 constituents and 2 classes the message names 1 of contaminants or nutrients and 2 sediment
  // classes.
  const int contaminants = num_constituents - sediment_classes;
  std::string which;
  if (contaminants > 0) which = std::to_string(contaminants) + " of contaminants or nutrients";
  if (contaminants > 0 && sediment_classes > 0) which += " and ";
  if (sediment_classes > 0)
    which += std::to_string(sediment_classes) + " sediment class" + (sediment_classes == 1 ? "" : "es") +
             " (SOIL_EROSION of 10 or more carries the classes as constituents)";
  std::fprintf(stderr, "The run carries %d constituent%s down the channels: %s. Every POINT line and every change of "
                       "the channel point-source file %s gives, after each discharge, one concentration (g/m3) per "
                       "constituent, in their order.\n",
               num_constituents, num_constituents == 1 ? "" : "s", which.c_str(), file);
}

bool no_values_beyond(const token_stream& in, int num_constituents, int sediment_classes) {
  // A line that gives exactly the concentrations the run takes leaves no numbers and passes.
  const int extra = in.numbers_left_on_line();
  if (extra == 0) return true;
  const std::string takes = num_constituents > 0 ? std::to_string(num_constituents) +
                                                        ": one per constituent carried down the channels"
                                                  : "none: it carries no constituents down the channels";
  // The message counts all the concentrations the line gave: with 2 taken and one extra it says 3.
  std::fprintf(stderr, "Error: line %d of the channel point-source file %s gives %d concentration%s after its "
                       "discharge, where the run takes %s.\n",
               in.line(), in.name(), num_constituents + extra, num_constituents + extra == 1 ? "" : "s",
               takes.c_str());
  if (num_constituents > 0) explain_concentrations(in.name(), num_constituents, sediment_classes);
  return false;
}

}  // namespace

// chan_point_sources_on is set only at the end, after the last check has passed; on a false return
// the arrays keep whatever was read before the fault.
bool read_chan_source_file(channel_state& ch, guarded_file& f, int num_constituents, int sediment_classes) {
  token_stream in(f);
  // Addresses are flat: with a stride of 50, node 7 of link 3 is at 157.
  const int stride = ch.max_nodes_per_link;
  int n = 0;
  // The NUMPT search may pass over card words, so anything before NUMPT counts as notes. The count
  // runs from 0 to link_node_size.
  if (!in.find("numpt", "first card", false) || !in.whole("the number of points", n, from_to(0, ch.link_node_size)))
    return false;
  ch.chan_point_flow.alloc(ch.link_node_size + 1);
  ch.chan_point_address.alloc(n > 0 ? n : 1);
  // Concentrations are kept per constituent at the same flat addresses as the discharges.
  if (num_constituents > 0) ch.chan_point_conc.alloc(num_constituents, ch.link_node_size + 1);
  for (int p = 1; p <= n; ++p) {
    int node = 0, link = 0;
    double q = 0.0;
    if (!in.find("point", "point source location card") ||
        !in.whole("the node", node, from_to(1, ch.max_nodes)) ||
        !in.whole("the link", link, from_to(1, ch.num_stream_links)) ||
        !in.real("the discharge", q, point_discharge))
      return false;
    if (!is_channel_node(ch, link, node)) {
      std::fprintf(stderr, "Error: line %d of the channel point-source file %s names node %d of link %d, which is no "
                           "computational node of a channel link.\n",
                   in.line(), in.name(), node, link);
      return false;
    }
    const int address = stride * link + node;
    // Each new address is compared with every earlier point, so a node named twice fails at its
    // second POINT card.
    for (int k = 1; k < p; ++k)
      if (ch.chan_point_address[k] == address) {
        std::fprintf(stderr, "Error: line %d of the channel point-source file %s gives node %d of link %d a second "
                             "point source.\n",
                     in.line(), in.name(), node, link);
        return false;
      }
    ch.chan_point_address[p] = address;
    ch.chan_point_flow[address] = q;
    for (int c = 1; c <= num_constituents; ++c)
      if (!in.real("a concentration", ch.chan_point_conc[c][address], point_concentration)) {
        explain_concentrations(in.name(), num_constituents, sediment_classes);
        return false;
      }
    if (!no_values_beyond(in, num_constituents, sediment_classes)) return false;
  }
  ch.num_chan_points = n;

  int m = 0;
  // NRPDS counts the timed changes, 0 .. 1,000,000; with 0, row 0 holds for the whole run.
  if (!in.find("nrpds", "number of timed changes to your point inputs") ||
      !in.whole("the number of timed changes", m, from_to(0, 1000000)))
    return false;
  ch.num_chan_point_changes = m;
  // Each change gives every point its discharge and then its concentrations: with 2 points and 1
  // constituent that is 4 values, q1 c1 q2 c2.
  const int values = n * (1 + num_constituents);
  if (m > 0) {
    ch.chan_point_change_time.alloc(m);
    ch.chan_point_change_line.alloc(m);
    ch.chan_point_change_year.alloc(m);
  }
  // Row 0 holds the values of the POINT lines, in force before the first
  // change.
  ch.chan_point_change_value.alloc(std::max(m, 1), values > 0 ? values : 1);
  for (int p = 1; p <= n; ++p) {
    const int address = ch.chan_point_address[p];
    // Point p's discharge sits at column (p - 1)(1 + constituents) + 1: with one constituent,
    // point 2's discharge is at column 3 and its concentration at 4.
    const int first = (p - 1) * (1 + num_constituents) + 1;
    ch.chan_point_change_value[0][first] = ch.chan_point_flow[address];
    for (int c = 1; c <= num_constituents; ++c)
      ch.chan_point_change_value[0][first + c] = ch.chan_point_conc[c][address];
  }
  for (int k = 1; k <= m; ++k) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    // The INPUT card must be the very next token, and each date field is range-checked before the
    // whole date is checked against the calendar.
    if (!in.word("input") || !in.whole("the year", year, from_to(0, last_calendar_year)) ||
        !in.whole("the month", month, from_to(1, 12)) || !in.whole("the day", day, from_to(1, 31)) ||
        !in.whole("the hour", hour, from_to(0, 23)) || !in.whole("the minute", minute, from_to(0, 59)))
      return false;
    // The year is kept as the file gave it, before a two-digit year becomes 19yy.
    ch.chan_point_change_year[k] = year;
    ch.chan_point_change_line[k] = in.line();
    if (year < 100) year += 1900;
    if (!is_calendar_date(year, month, day, hour, minute)) {
      std::fprintf(stderr, "Error: line %d of the channel point-source file %s gives %d-%02d-%02d, which is no date "
                           "of the calendar.\n",
                   in.line(), in.name(), year, month, day);
      return false;
    }
    const double t = julian_date(year, month, day, hour, minute, 0.0);
    // Dates must rise strictly, so two changes at the same minute are refused.
    if (k > 1 && t <= ch.chan_point_change_time[k - 1]) {
      std::fprintf(stderr, "Error: line %d of the channel point-source file %s gives a change that does not follow "
                           "the one before it.\n",
                   in.line(), in.name());
      return false;
    }
    ch.chan_point_change_time[k] = t;
    for (int v = 1; v <= values; ++v) {
      // Every (1 + constituents)th value, counting from the first, is a discharge: with one
      // constituent, values 1 and 3.
      const bool flow = (v - 1) % (1 + num_constituents) == 0;
      if (!in.real(flow ? "the discharge" : "a concentration", ch.chan_point_change_value[k][v],
                   flow ? point_discharge : point_concentration)) {
        if (num_constituents > 0) explain_concentrations(in.name(), num_constituents, sediment_classes);
        return false;
      }
    }
    // Values may run over several lines, since in.real takes tokens regardless of line; only
    // numbers left on the line of the last value are counted as extra.
    if (const int extra = in.numbers_left_on_line()) {
      const std::string each = num_constituents > 0 ? " followed by one concentration per constituent carried down "
                                                      "the channels (" + std::to_string(num_constituents) + ")"
                                                    : " (the run carries no constituents down the channels)";
      std::fprintf(stderr, "Error: line %d of the channel point-source file %s gives %d value%s more than its change "
                           "takes: %d, the discharge of each point (NUMPT %d)%s.\n",
                   in.line(), in.name(), extra, extra == 1 ? "" : "s", values, n, each.c_str());
      if (num_constituents > 0) explain_concentrations(in.name(), num_constituents, sediment_classes);
      return false;
    }
  }
  // After the last change only notes may remain; a card or a number there means NRPDS counts too
  // few changes.
  if (const int line = in.unread_line()) {
    std::fprintf(stderr, "Error: line %d of the channel point-source file %s holds a card or a value after the %d "
                         "changes its NRPDS card counts.\n",
                 line, in.name(), m);
    return false;
  }
  ch.chan_point_sources_on = 1;
  return true;
}

void chan_points_over_step(channel_state& ch, double t, double seconds, double tol) {
  const int m = ch.num_chan_point_changes;
  const int per_point = 1 + (ch.chan_point_conc.empty() ? 0 : ch.chan_point_conc.rows());
  // The tolerance is in days, like the change dates, so both are turned into seconds.
  const double tol_s = tol * 86400.0;
  // A step no longer than twice the tolerance counts as an instant. span 0 makes both loops below
  // use the same bound, so first equals last and the division by span is never reached with 0.
  const double span = seconds > 2.0 * tol_s ? seconds : 0.0;
  // Change k's date in seconds from t; one within the tolerance of an end
  // of the step [-span, 0] is on it.
  auto at = [&](int k) {
    // With a 3600 s step and tol 1e-4 days (8.64 s), a change 3595 s before t lies within 8.64 s
    // of the start and counts as at -3600.
    const double s = (ch.chan_point_change_time[k] - t) * 86400.0;
    if (std::fabs(s) <= tol_s) return 0.0;
    if (std::fabs(s + span) <= tol_s) return -span;
    return s;
  };
  // The change in force as the step starts (0: the POINT lines), and the
  // one at its end; the clock only moves on.
  int first = std::min(ch.chan_point_read_count, m);
  while (first < m && at(first + 1) <= -span) ++first;
  int last = first;
  while (last < m && at(last + 1) <= 0.0) ++last;
  ch.chan_point_read_count = last;
  // With no change left, the next date is set to 0.
  ch.chan_point_next_time = last < m ? ch.chan_point_change_time[last + 1] : 0.0;
  // Without points or change rows only the cursor and the next date are updated.
  if (ch.num_chan_points < 1 || ch.chan_point_change_value.empty()) return;
  for (int p = 1; p <= ch.num_chan_points; ++p) {
    const int address = ch.chan_point_address[p];
    const int col = (p - 1) * per_point + 1;
    if (first == last) {
      // One change holds over the whole step.
      const row_view<const double> v = std::as_const(ch.chan_point_change_value)[last];
      ch.chan_point_flow[address] = v[col];
      for (int c = 1; c < per_point; ++c) ch.chan_point_conc[c][address] = v[col + c];
      continue;
    }
    // Each change over its share of the step: the step's mean discharge,
    // and the concentrations of the water the inflows brought over it
    // (where none came, those in force at the step's end).
    double flow = 0.0, brought = 0.0;
    for (int c = 1; c < per_point; ++c) ch.chan_point_conc[c][address] = 0.0;
    for (int k = first; k <= last; ++k) {
      // Each change holds from its date, or from the step's start for first, until the next
      // change's date, or the step's end for last; the shares are seconds and add up to span.
      const double from = k == first ? -span : at(k), to = k == last ? 0.0 : at(k + 1);
      const double share = to - from;
      const row_view<const double> v = std::as_const(ch.chan_point_change_value)[k];
      flow += v[col] * share;
      // Only positive discharges weigh the concentrations, because a withdrawal brings no water.
      // For example, 1800 s at 2 m3/s and 10 g/m3, then 1800 s at 4 m3/s and 20 g/m3, give a mean
      // flow of 3 and a concentration of (3600·10 + 7200·20) / 10800 ≈ 16.7.
      const double in = std::max(v[col], 0.0) * share;
      brought += in;
      for (int c = 1; c < per_point; ++c) ch.chan_point_conc[c][address] += in * v[col + c];
    }
    ch.chan_point_flow[address] = flow / span;
    const row_view<const double> end = std::as_const(ch.chan_point_change_value)[last];
    for (int c = 1; c < per_point; ++c) {
      double& conc = ch.chan_point_conc[c][address];
      conc = brought > 0.0 ? conc / brought : end[col + c];
    }
  }
}

}  // namespace nivra
