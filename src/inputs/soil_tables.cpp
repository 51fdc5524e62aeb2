#include "inputs/soil_tables.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "core/guarded_file.h"
#include "core/process.h"
#include "core/tokens.h"
#include "inputs/grid_state.h"
#include "inputs/mapping_table.h"
#include "maps/input_report.h"

namespace nivra {

namespace {

// Tokens of a table file, separated by blanks, tabs and commas, with the
// line each came from. Lines come from the file's own reader, so bracketed
// keys are replaced.
class token_source {
 public:
  // next_line reads a line and gives its number in the file.
  token_source(std::function<bool(std::string&, int&)> next_line, std::string_view name)
      : next_line_(std::move(next_line)), name_(name) {}

  // Starts the next line; false at the end of the file.
  bool start_line() {
    pos_ = 0;
    if (!next_line_(line_, line_no_)) {
      line_.clear();
      return false;
    }
    return true;
  }
  // Starts the current line again from column `column` (1-based).
  void move_to_column(std::size_t column) { pos_ = column - 1 < line_.size() ? column - 1 : line_.size(); }
  // Where on the current line the next token is looked for, and a return
  // to such a place.
  std::size_t position() const { return pos_; }
  void set_position(std::size_t p) { pos_ = p < line_.size() ? p : line_.size(); }
  // The next token of the current line; false when it has none left. A
  // "#" and what follows it on the line are a comment.
  bool token_on_line(std::string_view& token) {
    while (pos_ < line_.size() && is_sep(line_[pos_])) ++pos_;
    if (pos_ < line_.size() && line_[pos_] == '#') pos_ = line_.size();
    if (pos_ >= line_.size()) return false;
    std::size_t q = pos_;
    while (q < line_.size() && !is_sep(line_[q]) && line_[q] != '#') ++q;
    token = std::string_view(line_).substr(pos_, q - pos_);
    pos_ = q;
    return true;
  }
  // The next token, on this line or the lines after it.
  bool token(std::string_view& token) {
    while (!token_on_line(token))
      if (!start_line()) return false;
    return true;
  }

  // A finite number / a whole number, on this line or (free_form) on the
  // lines after it; false after a message naming what was due.
  bool number(double& v, const char* what, bool free_form) {
    std::string_view t;
    const bool got = free_form ? token(t) : token_on_line(t);
    if (got && whole_token_double(t, v) && std::isfinite(v)) return true;
    fail(got, free_form, t, what, "a number");
    return false;
  }
  bool whole(int& v, const char* what, bool free_form) {
    std::string_view t;
    const bool got = free_form ? token(t) : token_on_line(t);
    if (got && whole_token_int(t, v)) return true;
    fail(got, free_form, t, what, "a whole number");
    return false;
  }
  // A message naming the file and the current line; stops the run.
  void refuse(const char* text) {
    std::printf("Error: line %d of the soil table %s %s\n", line_no_, name_.c_str(), text);
    stop_with_own_message();
  }
  int line_no() const { return line_no_; }
  const std::string& line() const { return line_; }
  const std::string& name() const { return name_; }

 private:
  static bool is_sep(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }
  void fail(bool got, bool free_form, std::string_view t, const char* what, const char* kind) {
    if (got)
      std::printf("Error: line %d of the soil table %s holds %.*s where %s (%s) is due\n", line_no_,
                  name_.c_str(), static_cast<int>(t.size()), t.data(), what, kind);
    else if (!free_form)
      std::printf("Error: line %d of the soil table %s ends where %s (%s) is due\n", line_no_, name_.c_str(), what,
                  kind);
    else
      std::printf("Error: the soil table %s ends at line %d where %s (%s) is due\n", name_.c_str(), line_no_,
                  what, kind);
    stop_with_own_message();
  }

  std::function<bool(std::string&, int&)> next_line_;
  std::string name_;
  std::string line_;
  std::size_t pos_ = 0;
  int line_no_ = 0;
};

token_source file_tokens(guarded_file& f, std::string_view name) {
  return token_source(
      [&f](std::string& line, int& number) {
        if (read_line(line, f) == 0) return false;
        ++number;
        return true;
      },
      name);
}

// A table of the mapping-table file, its line numbers those of the file.
token_source cmt_tokens(cmt_file& f) {
  return token_source(
      [&f](std::string& line, int& number) {
        if (!f.next_line()) return false;
        line = f.line();
        number = f.line_no();
        return true;
      },
      f.name());
}

// Starts the next line that holds a value (blank lines and comment lines
// are passed over); false at the end of the file.
bool start_filled_line(token_source& in) {
  while (in.start_line()) {
    std::string_view t;
    if (in.token_on_line(t)) {
      in.set_position(0);
      return true;
    }
  }
  return false;
}

bool class_id_in_range(token_source& in, int id) {
  if (id >= 0 && id < soil_class_capacity) return true;
  char text[160];
  std::snprintf(text, sizeof text, "gives the soil class ID %d; soil class IDs run from 0 to %d", id,
                soil_class_capacity - 1);
  in.refuse(text);
  return false;
}

// An ID within range that no earlier class of the table gave: a second
// class of an ID would overwrite the first.
bool class_id_new(token_source& in, int id, const soil_class_set& defined) {
  if (!class_id_in_range(in, id)) return false;
  if (!defined[static_cast<std::size_t>(id)]) return true;
  char text[160];
  std::snprintf(text, sizeof text, "gives the soil class ID %d a second time", id);
  in.refuse(text);
  return false;
}

// A table ends with its last soil: anything after it would be left unread
// (a soil beyond the count of the table's head, or a fourth layer line).
// In a block of the mapping table the next card may follow, so there only
// a line that begins with a number is refused; blank lines are passed
// over. `soils` names what the table counts, one and more ("soil class",
// "soil classes"). False after a message naming the line.
bool table_ends(token_source& in, int n, bool block, const char* const (&soils)[2]) {
  std::string_view t;
  double v = 0.0;
  if (!in.token(t) || (block && !whole_token_double(t, v))) return true;
  char text[240];
  std::snprintf(text, sizeof text, "holds %.*s after the last of the %d %s its %s line counts",
                static_cast<int>(t.size()), t.data(), n, soils[n == 1 ? 0 : 1], block ? "NUM_IDS" : "first");
  in.refuse(text);
  return false;
}
constexpr const char* soil_classes_counted[2] = {"soil class", "soil classes"};
constexpr const char* soils_counted[2] = {"soil", "soils"};

// The columns of a layer line, as messages name them, with their units.
struct layer_column {
  const char* name;
  const char* unit;
};
// Layout A, columns 1 to 9.
constexpr layer_column layout_a_columns[10] = {
    {"", ""},
    {"saturated conductivity", "cm/h"},
    {"pore-size index", ""},
    {"suction head", "cm"},
    {"porosity", ""},
    {"field capacity", ""},
    {"wilting point", ""},
    {"residual water content", ""},
    {"initial water content", ""},
    {"thickness", "cm"}};
// Layout B, values 1 to 10 (form 1) or 12 (form 2).
constexpr layer_column layout_b_shared[8] = {{"", ""},
                                             {"saturated conductivity", "cm/h"},
                                             {"saturated water content", ""},
                                             {"residual water content", ""},
                                             {"initial water content", ""},
                                             {"wilting point", ""},
                                             {"field capacity", ""},
                                             {"thickness", "cm"}};
constexpr layer_column layout_b_brooks[3] = {{"pore-size index", ""}, {"bubbling head", "cm"}, {"node spacing", "cm"}};
constexpr layer_column layout_b_haverkamp[5] = {
    {"Haverkamp a", "cm"}, {"Haverkamp n", ""}, {"Haverkamp A", "cm^B"}, {"Haverkamp B", ""}, {"node spacing", "cm"}};

layer_column layout_b_column(int form, int k) {
  if (k <= 7) return layout_b_shared[k];
  return form == richards_brooks_form ? layout_b_brooks[k - 8] : layout_b_haverkamp[k - 8];
}

// "1st", "2nd", ...: a value's place on its layer line.
const char* ordinal(int k) {
  static constexpr const char* names[] = {"",    "1st", "2nd", "3rd",  "4th",  "5th", "6th",
                                          "7th", "8th", "9th", "10th", "11th", "12th"};
  return k >= 1 && k <= 12 ? names[k] : "next";
}

// A value of a layer line as a message names it: its column, the number
// read and its place on the line ("the field capacity 0.5 (the layer's 5th
// value)").
std::string named_value(const layer_column& c, double v, int place) {
  char text[160];
  std::snprintf(text, sizeof text, "the %s %g%s%s (the layer's %s value)", c.name, v, *c.unit ? " " : "", c.unit,
                ordinal(place));
  return text;
}

// What is due where a layer line lacks a number: its place and column.
std::string due_value(const layer_column& c, int place) {
  return std::string("the layer's ") + ordinal(place) + " value, its " + c.name;
}

// The fault of value `place` of a layer line: its column, the value read
// and the range it is outside of (a printf format of one or two bounds).
std::string value_outside(const layer_column& c, double v, int place, const char* range, double b1 = 0.0,
                          double b2 = 0.0) {
  char bounds[320];
  std::snprintf(bounds, sizeof bounds, range, b1, b2);
  return named_value(c, v, place) + ", outside " + bounds;
}

// The physical range of the values of a layer line of layout A (v[1..]):
// a conductivity, pore-size index and suction head of their range, a
// porosity within (0, 1], a field capacity within the pores, a wilting
// point below the field capacity, a residual content below the porosity,
// an initial content within the pores and, on layers 1 and 2, a thickness
// above 0. Empty when the line fits; else what is wrong: the column, the
// value read and its place on the line.
std::string layout_a_fault(int layer, const double* v) {
  const double ks = v[1], pore = v[2], suction = v[3], porosity = v[4], fc = v[5], wp = v[6], tr = v[7], ti = v[8];
  const layer_column* col = layout_a_columns;
  if (!(ks >= 0.0 && ks <= 1e4)) return value_outside(col[1], ks, 1, "[0, 10000] cm/h");
  if (!(pore >= 0.0 && pore <= 100.0)) return value_outside(col[2], pore, 2, "[0, 100]");
  if (!(suction >= 0.0 && suction <= 1e5)) return value_outside(col[3], suction, 3, "[0, 100000] cm");
  if (!(porosity > 0.0 && porosity <= 1.0)) return value_outside(col[4], porosity, 4, "(0, 1]");
  if (!(fc >= 0.0 && fc <= porosity)) return value_outside(col[5], fc, 5, "[0, its porosity %g]", porosity);
  if (!(wp >= 0.0 && wp <= fc)) return value_outside(col[6], wp, 6, "[0, its field capacity %g]", fc);
  if (!(tr >= 0.0 && tr < porosity)) return value_outside(col[7], tr, 7, "[0, its porosity %g)", porosity);
  if (!(ti >= 0.0 && ti <= porosity)) return value_outside(col[8], ti, 8, "[0, its porosity %g]", porosity);
  if (layer < 3 && !(v[9] > 0.0 && v[9] <= 1e4)) return value_outside(col[9], v[9], 9, "(0, 10000] cm");
  return {};
}

// Layout A: one class's three layer lines, the first already started and
// positioned at its first value (blank and comment lines may stand between
// them). Words after a line's values that are not numbers are a note. A
// line holding a value more than the columns of the layout stops
// the run naming it and its count: a value entered twice would shift every
// value after it, and the last would be left unread. A ninth number on the
// line of layer 3 stands where layers 1 and 2 give their thickness, which
// layer 3 has not: it is left unread with a note naming the line and the
// value, and no value before it moves. A layer whose initial water content
// lies below its residual content starts at the residual content, with a
// note naming the line (the soil cannot give its water below the residual:
// the accounting would fill the layer to it from the water below).
bool read_layout_a_layers(token_source& in, int id, soil_class& s, std::vector<soil_class_note>* notes) {
  // The real that column c (1-based) of layer L fills: first + L - 1, 0 for none.
  static constexpr int first_real[10] = {0, 5, 26, 1, 8, 17, 14, 20, 11, 23};
  for (int layer = 1; layer <= 3; ++layer) {
    if (layer > 1 && !start_filled_line(in)) {
      in.refuse("ends before the three layer lines of a soil class");
      return false;
    }
    const int columns = layer == 3 ? 8 : 9;
    double v[10] = {};
    for (int c = 1; c <= columns; ++c) {
      if (!in.number(v[c], due_value(layout_a_columns[c], c).c_str(), false)) return false;
      s.real(first_real[c] + layer - 1) = v[c];
    }
    // The numbers after the layer's values; a word there begins a note,
    // passed over with the rest of the line.
    int count = columns;
    std::string_view beyond;
    double unread = 0.0;
    for (std::string_view t; in.token_on_line(t) && whole_token_double(t, unread);)
      if (++count == columns + 1) beyond = t;
    const bool thickness_of_layer_3 =
        count == 9 && columns == 8 && whole_token_double(beyond, unread) && std::isfinite(unread);
    if (count > columns && !thickness_of_layer_3) {
      char text[240];
      std::snprintf(text, sizeof text, "holds %d values where the line of layer %d holds %d: %s", count, layer,
                    columns,
                    layer == 3 ? "layer 3 has no thickness, it reaches down without end"
                               : "each layer's values stand on a line of their own");
      in.refuse(text);
      return false;
    }
    if (thickness_of_layer_3 && notes)
      notes->push_back({id,
                        "line " + std::to_string(in.line_no()) + " of the soil table " + in.name() +
                            " holds 9 values where the line of layer 3 holds 8: its 9th value, " + std::string(beyond) +
                            ", stands where layers 1 and 2 give their thickness and is not read (layer 3 of soil "
                            "class " + std::to_string(id) + " reaches down without end).",
                        true});
    const std::string fault = layout_a_fault(layer, v);
    if (!fault.empty()) {
      in.refuse(("gives layer " + std::to_string(layer) + " " + fault).c_str());
      return false;
    }
    if (v[8] < v[7]) {
      char text[120];
      std::snprintf(text, sizeof text, ", below its residual water content %g (its 7th value)", v[7]);
      if (notes)
        notes->push_back({id, "line " + std::to_string(in.line_no()) + " of the soil table " + in.name() +
                                  " gives layer " + std::to_string(layer) + " of soil class " + std::to_string(id) +
                                  " " + named_value(layout_a_columns[8], v[8], 8) + text +
                                  ": the layer starts at its residual water content."});
      s.real(11 + layer - 1) = v[7];
    }
  }
  return true;
}

// The header of a table block of the mapping table: "NUM_IDS n" and a line
// of a word and a number; then card lines and the column header.
bool read_block_head(cmt_file& f, token_source& in, int& n) {
  n = f.read_count(cmt_code_num_ids);
  if (process.error_block.stop) return false;
  if (n <= 0) {
    std::printf("Error: line %d of the mapping table file %s is not a NUM_IDS line with a count above 0\n",
                f.line_no(), f.name().c_str());
    stop_with_own_message();
    return false;
  }
  std::string word;
  card_line second;
  int unused = 0;
  if (!f.next_line() || !(second = f.line(), next_token(second, word)) || !next_token_int(second, unused)) {
    std::printf("Error: line %d of the mapping table file %s is not the line of a word and a number that "
                "follows NUM_IDS in a soil table\n",
                f.line_no(), f.name().c_str());
    stop_with_own_message();
    return false;
  }
  (void)in;
  if (!f.skip_to_rows()) {
    std::printf("Error: the soil table of the mapping table file %s ends before its rows\n", f.name().c_str());
    stop_with_own_message();
    return false;
  }
  return true;
}

// The physical range of the values of a layer line of layout B (v[1..]):
// a positive conductivity, a saturated content within (0, 1], a residual
// content below it, initial, wilting and field-capacity contents within the
// pores (the wilting point at most the field capacity), a node spacing of
// at least 0.01 cm, a thickness of at least one node spacing, and the
// curve's constants (form 1: pore index above 0, a bubbling head other
// than 0; form 2: Haverkamp a, n, A and B above 0). Empty when the line
// fits; else what is wrong: the column, the value read and its place.
std::string layout_b_fault(int form, const double* v) {
  const double ks = v[1], ts = v[2], tr = v[3], ti = v[4], wp = v[5], fc = v[6];
  const int last = form == richards_brooks_form ? 10 : 12;
  auto col = [form](int k) { return layout_b_column(form, k); };
  if (!(ks > 0.0 && ks <= 1e4)) return value_outside(col(1), ks, 1, "(0, 10000] cm/h");
  if (!(ts > 0.0 && ts <= 1.0)) return value_outside(col(2), ts, 2, "(0, 1]");
  if (!(tr >= 0.0 && tr < ts)) return value_outside(col(3), tr, 3, "[0, its saturated water content %g)", ts);
  if (!(ti >= tr && ti <= ts))
    return value_outside(col(4), ti, 4, "[its residual %g, its saturated water content %g]", tr, ts);
  if (!(wp >= 0.0 && wp <= ts)) return value_outside(col(5), wp, 5, "[0, its saturated water content %g]", ts);
  if (!(fc >= 0.0 && fc <= ts)) return value_outside(col(6), fc, 6, "[0, its saturated water content %g]", ts);
  if (!(wp <= fc)) return named_value(col(5), wp, 5) + ", above " + named_value(col(6), fc, 6);
  if (!(v[7] <= 1e4)) return named_value(col(7), v[7], 7) + ", above 10000 cm";
  if (!(v[last] >= 0.01)) return named_value(col(last), v[last], last) + ", below 0.01 cm";
  if (!(v[7] >= v[last]))
    return named_value(col(7), v[7], 7) + ", below " + named_value(col(last), v[last], last) +
           ": a layer holds one node at least";
  if (v[7] / v[last] > 1000.0)
    return named_value(col(7), v[7], 7) + " over " + named_value(col(last), v[last], last) +
           ": more than 1000 nodes";
  if (form == richards_brooks_form) {
    if (!(v[8] > 0.0 && v[8] <= 100.0)) return value_outside(col(8), v[8], 8, "(0, 100]");
    if (!(std::fabs(v[9]) > 0.0 && std::fabs(v[9]) <= 1e5))
      return named_value(col(9), v[9], 9) + ": its size is 0 or beyond 100000 cm";
  } else {
    for (int k = 8; k <= 11; ++k)
      if (!(v[k] > 0.0 && v[k] < 1e300)) return named_value(col(k), v[k], k) + ", not above 0";
    // a is the head at which the soil holds half its drainable water; the
    // form alpha / (alpha + |h|^n) of the literature takes a = alpha^(1/n).
    if (!(v[8] <= 1e5))
      return value_outside(col(8), v[8], 8,
                           "(0, 100000] cm: a is the head at which the soil holds half its drainable water (an "
                           "alpha of the form alpha / (alpha + |h|^n) enters as alpha^(1/n))");
  }
  return {};
}

// True when the current line holds a value from its current position on
// (the position stays).
bool line_holds_more(token_source& in) {
  const std::size_t at = in.position();
  std::string_view t;
  const bool more = in.token_on_line(t);
  in.set_position(at);
  return more;
}

// The values of layer `layer` of layout B: `per_line` numbers from the
// current position of the current line (when it holds more) or from the
// next line that holds a value. A layer's values may be wrapped over lines,
// and layer 1 may begin on the line of its soil's ID, but they end at the
// end of a line: a line that takes them beyond the count, or a table that
// ends first, stops the run naming the soil, the layer, its lines and the
// count found (a value short or more would move every value after it).
// Words after a layer's last value that are not numbers are a note.
bool read_layer_values(token_source& in, int form, int per_line, int soil, int layer, double* v) {
  if (!line_holds_more(in) && !start_filled_line(in)) {
    char text[160];
    std::snprintf(text, sizeof text, "ends before layer %d of the soil %d", layer, soil);
    in.refuse(text);
    return false;
  }
  const char* table = form == richards_brooks_form ? "BROOKS" : "HAVERCAMP";
  const int first_line = in.line_no();
  int count = 0;
  for (;;) {
    // The numbers of the line up to its end or its first word: a word
    // after the layer's last value begins a note, passed over; one before
    // it stands where a value is due.
    const std::size_t start = in.position();
    int on_line = 0;
    bool word = false;
    for (std::string_view t; in.token_on_line(t);) {
      double x = 0.0;
      if (!whole_token_double(t, x)) {
        word = true;
        break;
      }
      ++on_line;
    }
    if (word && count + on_line < per_line) ++on_line;  // read below, and refused as no number
    if (count + on_line > per_line) {
      const std::string lines =
          first_line == in.line_no()
              ? "line " + std::to_string(first_line) + " of the soil table " + in.name() + " holds"
              : "lines " + std::to_string(first_line) + " to " + std::to_string(in.line_no()) +
                    " of the soil table " + in.name() + " hold";
      std::printf("Error: %s %d values of layer %d of the soil %d where a layer of the %s table holds %d: a "
                  "layer's values end at the end of a line, and a value short or more would move every value "
                  "after it\n",
                  lines.c_str(), count + on_line, layer, soil, table, per_line);
      stop_with_own_message();
      return false;
    }
    in.set_position(start);
    for (int k = count + 1; k <= count + on_line; ++k)
      if (!in.number(v[k], due_value(layout_b_column(form, k), k).c_str(), false)) return false;
    count += on_line;
    if (word) in.set_position(in.line().size());
    if (count == per_line) return true;
    if (!start_filled_line(in)) {
      std::printf("Error: the soil table %s ends at line %d after %d of the %d values of layer %d of the soil %d "
                  "(from line %d), a layer of the %s table\n",
                  in.name().c_str(), in.line_no(), count, per_line, layer, soil, first_line, table);
      stop_with_own_message();
      return false;
    }
  }
}

// Layout B for one soil: three layers of 10 (form 1) or 12 (form 2)
// values, layer 1 from the current position of the current line on.
bool read_layout_b_layers(token_source& in, int form, int id, soil_class& s) {
  const int per_line = form == richards_brooks_form ? 10 : 12;
  for (int layer = 1; layer <= 3; ++layer) {
    double v[13] = {};
    if (!read_layer_values(in, form, per_line, id, layer, v)) return false;
    const int L = layer - 1;
    s.real(5 + L) = v[1];
    s.real(8 + L) = v[2];
    s.real(11 + L) = v[4];
    s.real(14 + L) = v[5];
    s.real(17 + L) = v[6];
    s.real(20 + L) = v[3];
    s.real(23 + L) = v[7];
    if (form == richards_brooks_form) {
      s.real(26 + L) = v[8];
      s.real(29 + L) = -std::fabs(v[9]);
    } else {
      s.real(35 + L) = v[8];
      s.real(38 + L) = v[9];
      s.real(41 + L) = v[10];
      s.real(44 + L) = v[11];
    }
    s.real(32 + L) = v[per_line];
    if (v[7] < 0.0 || !(v[per_line] > 0.0)) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "gives layer %d a thickness of %g cm and a node spacing of %g cm; the thickness may not be "
                    "negative and the spacing must be above 0",
                    layer, v[7], v[per_line]);
      in.refuse(text);
      return false;
    }
    const std::string fault = layout_b_fault(form, v);
    if (!fault.empty()) {
      in.refuse(("gives layer " + std::to_string(layer) + " " + fault).c_str());
      return false;
    }
  }
  return true;
}

// The per-cell part of layout B: node counts and the extra values.
int finish_layout_b(const soil_hydraulic_request& rq, const array1d<soil_class>& table, soil_hydraulic_result& res) {
  const array1d<int>* ids = rq.soil_ids;
  const int n_cells = ids ? ids->size() : 0;
  res.cell_nodes.alloc(n_cells);
  if (rq.water_table) res.water_table_node.alloc(n_cells);
  if (rq.extra_values)
    for (auto& a : res.extra) a.alloc(n_cells);
  int largest = 0;
  for (int k = 1; k <= n_cells; ++k) {
    const int i = (*ids)[k];
    const soil_class& s = table[i];
    if (rq.extra_values)
      for (int e = 0; e < 4; ++e) res.extra[static_cast<std::size_t>(e)][k] = s.real(47 + e);
    const int total = res.total_nodes[static_cast<std::size_t>(i)];
    int nodes = total;
    if (rq.water_table) {
      const double g =
          ((*rq.ground)[k] - (*rq.water_table_elev)[k]) - (s.real(23) + s.real(24) + s.real(25)) / 100.0;
      if (g <= 0.0) {
        nodes = total + 1;
      } else {
        const double m = g / rq.gw_node_spacing;
        if (m < 1.0) {
          nodes = total + 2;
        } else {
          nodes = total + static_cast<int>(m) + 1;
          if (m - std::floor(m) >= 0.25) ++nodes;
        }
      }
      res.water_table_node[k] = nodes;
      nodes += 9;
    }
    res.cell_nodes[k] = nodes;
    if (nodes > largest) largest = nodes;
  }
  return n_cells > 0 ? largest + 2 : 2;
}

void store_node_counts(const soil_hydraulic_request& rq, int id, const soil_class& s, soil_hydraulic_result& res) {
  const std::size_t i = static_cast<std::size_t>(id);
  if (res.total_nodes.size() <= i) {
    res.layer1_nodes.resize(i + 1, 0);
    res.layer2_end.resize(i + 1, 0);
    res.total_nodes.resize(i + 1, 0);
  }
  res.layer1_nodes[i] = static_cast<int>(s.real(23) / s.real(32));
  res.layer2_end[i] = static_cast<int>(s.real(24) / s.real(33)) + res.layer1_nodes[i];
  res.total_nodes[i] = static_cast<int>(s.real(25) / s.real(34)) + res.layer2_end[i] + 1 - (rq.water_table ? 1 : 0);
}

bool check_request(const soil_hydraulic_request& rq, token_source& in) {
  if (!rq.water_table || rq.gw_node_spacing > 0.0) return true;
  in.refuse("is read for soil columns that reach the water table with a groundwater node spacing of 0");
  return false;
}

int read_layout_b(token_source& in, bool from_table, int n, const soil_hydraulic_request& rq,
                  array1d<soil_class>& table, soil_hydraulic_result& res) {
  if (!check_request(rq, in)) return -1;
  res.defined.assign(soil_class_capacity, false);
  res.n_soils = n;
  for (int k = 1; k <= n; ++k) {
    int id = 0;
    if (from_table) {
      // Layer line 1: the ID first, the values from column 88.
      if (!start_filled_line(in)) {
        in.refuse("ends before all its soils are read");
        return -1;
      }
      if (!in.whole(id, "the soil ID", false)) return -1;
      in.move_to_column(88);
    } else if (!in.whole(id, "the soil ID", true)) {
      return -1;
    }
    if (!class_id_new(in, id, res.defined)) return -1;
    soil_class& s = table[id];
    if (rq.extra_values && !from_table)
      for (int e = 0; e < 4; ++e)
        if (!in.number(s.real(47 + e), "an extra value of the soil", true)) return -1;
    if (!read_layout_b_layers(in, rq.form, id, s)) return -1;
    res.defined[static_cast<std::size_t>(id)] = true;
    store_node_counts(rq, id, s, res);
  }
  if (!table_ends(in, n, from_table, soils_counted)) return -1;
  // Every cell's soil must be one the table defined.
  if (rq.soil_ids && rq.grid &&
      !check_cell_soil_classes(*rq.grid, *rq.soil_ids, res.defined, rq.soil_map_name, in.name()))
    return -1;
  if (rq.soil_ids && !rq.grid)
    for (int c = 1; c <= rq.soil_ids->size(); ++c) {
      const int id = (*rq.soil_ids)[c];
      if (id >= 0 && id < soil_class_capacity && res.defined[static_cast<std::size_t>(id)]) continue;
      std::printf("Error: cell %d has the soil class %d, which the soil table %s does not define\n", c, id,
                  in.name().c_str());
      stop_with_own_message();
      return -1;
    }
  return finish_layout_b(rq, table, res);
}

}  // namespace

int read_soil_layer_table(guarded_file& f, std::string_view name, array1d<soil_class>& table,
                          soil_class_set& defined, std::vector<soil_class_note>* notes) {
  defined.assign(soil_class_capacity, false);
  token_source in = file_tokens(f, name);
  int n = 0, unused = 0;
  if (!start_filled_line(in) || !in.whole(n, "the number of soil classes", false)) return -1;
  if (n < 0) {
    in.refuse("gives a negative number of soil classes");
    return -1;
  }
  if (!start_filled_line(in) || !in.whole(unused, "the second number of the table", false)) return -1;
  for (int k = 1; k <= n; ++k) {
    int id = 0;
    if (!start_filled_line(in)) {
      in.refuse("ends before all its soil classes are read");
      return -1;
    }
    if (!in.whole(id, "the soil class ID", false) || !class_id_new(in, id, defined)) return -1;
    if (!start_filled_line(in)) {
      in.refuse("ends before the three layer lines of a soil class");
      return -1;
    }
    if (!read_layout_a_layers(in, id, table[id], notes)) return -1;
    defined[static_cast<std::size_t>(id)] = true;
  }
  return table_ends(in, n, false, soil_classes_counted) ? n : -1;
}

int read_layered_soil_table(cmt_file& f, array1d<soil_class>& table, soil_class_set& defined,
                            std::vector<soil_class_note>* notes) {
  defined.assign(soil_class_capacity, false);
  token_source in = cmt_tokens(f);
  int n = 0;
  if (!read_block_head(f, in, n)) return -1;
  for (int k = 1; k <= n; ++k) {
    if (!start_filled_line(in)) {
      in.refuse("ends before all its soil classes are read");
      return -1;
    }
    int id = 0;
    if (!in.whole(id, "the soil class ID", false) || !class_id_new(in, id, defined)) return -1;
    // A description may stand between the ID and the first value: tokens
    // that read as 0 are passed over (at most 87 of them).
    card_line rest(std::string(in.line()));
    {
      std::string skip;
      next_token(rest, skip);  // the ID
    }
    int skipped = 0;
    std::size_t column = 0;
    for (; skipped < 87; ++skipped) {
      const std::size_t before = in.line().size() - rest.size();
      double v = 0.0;
      if (!next_token_double(rest, v)) break;
      if (v != 0.0) {
        column = before;
        break;
      }
    }
    if (column == 0) {
      in.refuse("holds no value after the soil class ID");
      return -1;
    }
    in.move_to_column(column + 1);
    if (!read_layout_a_layers(in, id, table[id], notes)) return -1;
    defined[static_cast<std::size_t>(id)] = true;
  }
  return table_ends(in, n, true, soil_classes_counted) ? n : -1;
}

void warn_of_classes_in_use(model_state& ms, const std::vector<soil_class_note>& notes,
                            const array1d<int>& soiltype) {
  if (notes.empty()) return;
  soil_class_set used(soil_class_capacity, false);
  for (int c = 1; c <= soiltype.size(); ++c) {
    const int id = soiltype[c];
    if (id >= 0 && id < soil_class_capacity) used[static_cast<std::size_t>(id)] = true;
  }
  for (const soil_class_note& note : notes)
    if (note.of_the_text || used[static_cast<std::size_t>(note.id)]) warn_at_set_up(ms, note.text);
}

int read_soil_hydraulic_table(guarded_file& f, std::string_view name, const soil_hydraulic_request& request,
                              array1d<soil_class>& table, soil_hydraulic_result& result) {
  token_source in = file_tokens(f, name);
  int n = 0, unused = 0;
  if (!in.whole(n, "the number of soils", true) || !in.whole(unused, "the second number of the table", true))
    return -1;
  if (n < 0) {
    in.refuse("gives a negative number of soils");
    return -1;
  }
  return read_layout_b(in, false, n, request, table, result);
}

int read_soil_hydraulic_table(cmt_file& f, const soil_hydraulic_request& request, array1d<soil_class>& table,
                              soil_hydraulic_result& result) {
  token_source in = cmt_tokens(f);
  int n = 0;
  if (!read_block_head(f, in, n)) return -1;
  return read_layout_b(in, true, n, request, table, result);
}

bool check_cell_soil_classes(const grid_state& grid, const array1d<int>& soiltype, const soil_class_set& defined,
                             std::string_view map_name, std::string_view table_name) {
  for (int c = 1; c <= soiltype.size(); ++c) {
    const int id = soiltype[c];
    if (id >= 0 && id < static_cast<int>(defined.size()) && defined[static_cast<std::size_t>(id)]) continue;
    const int row = grid.cell_row.count() >= c ? grid.cell_row[c] : 0;
    const int col = grid.cell_col.count() >= c ? grid.cell_col[c] : 0;
    std::printf("Error: the soil map %.*s gives the cell at row %d, column %d the soil class %d, which the soil "
                "table %.*s does not define\n",
                static_cast<int>(map_name.size()), map_name.data(), row, col, id,
                static_cast<int>(table_name.size()), table_name.data());
    stop_with_own_message();
    return false;
  }
  return true;
}

void layered_soil_moisture(int k, const layered_moisture_input& in, array2d<double>& THETA, array2d<double>& THETAS) {
  const soil_class& s = (*in.table)[(*in.soiltype)[k]];
  const double t1 = in.thickness[0], t2 = in.thickness[1], t3 = in.thickness[2];
  const double Wt = (*in.sm_water_top)[k], Wb = (*in.sm_water_bottom)[k];
  const double P1 = s.real(8), P2 = s.real(9);
  const int n = in.n_layers;
  // Depth to the water table, cm.
  const double d = in.water_table_given ? ((*in.elevation)[k] - (*in.elevgw)[k]) * 100.0 : s.real(23) + s.real(24) + 1.0;
  const double top = 100.0 * t1, mid = 100.0 * (t1 + t2), bottom = 100.0 * (t1 + t2 + t3);
  double theta_s_2 = 0.0;
  for (int l = 1; l <= n; ++l) {
    double theta = 0.0, theta_s = 0.0;
    if (d <= 1e-16) {
      theta = theta_s = l == 1 ? P1 : l == 2 ? (n == 3 ? P1 : P2) : P2;
    } else if (l == 1) {
      if (n == 3) {
        if (d > mid) theta = t1 / (t1 + t2) * Wt;
        else theta = top > d ? (top - d) * P1 + Wt : t1 / d * Wt;
      } else {  // two layers (a single layer follows the same rule)
        theta = Wt + (top > d ? (top - d) * P1 : 0.0);
      }
      theta /= top;
      theta_s = P1;
    } else if (l == 2 && n == 2) {
      theta_s = P2;
      if (top > d) theta = P2 / (100.0 * t2);
      else if (mid > d) theta = ((mid - d) * P2 + Wb) / (100.0 * t2);
      else theta = Wb / (100.0 * t2);
    } else if (l == 2) {
      theta_s = P1;
      if (top > d) theta = P1 / (100.0 * t2);
      else if (mid > d) theta = ((d - top) * Wt / d + (mid - d) * P1) / (100.0 * t2);
      else theta = t2 * Wt / mid / (100.0 * t2);
    } else {
      theta = P2;
      if (!(mid > d)) theta = bottom > d ? (bottom - d) * P2 + Wb : Wb;
      theta /= 100.0 * t3;
      theta_s = theta_s_2;
    }
    if (l == 2) theta_s_2 = theta_s;
    THETA[k][l] = theta;
    THETAS[k][l] = theta_s;
  }
}

}  // namespace nivra
