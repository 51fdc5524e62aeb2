#include "maps/grid_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/tokens.h"
#include "inputs/grid_state.h"

namespace nivra {

namespace {

// Prints nothing itself: the caller printed the message. Stops the run.
void stop_run() {
  set_error(own_message_code);
  report_error();
}

// Reads one header line: a word of at most `width` characters, then the
// number. False when either is missing or the number does not convert.
template <class T>
bool read_header_value(std::FILE* fp, const char* format, T& out, std::string* first_word = nullptr) {
  char word[8] = {};
  T value{};
  const int got = std::fscanf(fp, format, word, &value);
  if (first_word) *first_word = to_lower(word);
  if (got != 2) return false;
  out = value;
  return true;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Skips the rest of the current line.
void skip_line(std::FILE* fp) {
  int c;
  do {
    c = getc_unlocked(fp);
  } while (c != EOF && c != '\n');
}

void print_name_message(const char* format, std::string_view name) {
  std::printf(format, static_cast<int>(name.size()), name.data());
}

void print_no_data(std::string_view name, std::string_view token, int r, int c) {
  std::printf("Error: the map %.*s holds the no-data value %.*s at row %d, column %d, a cell of the watershed "
              "mask; every watershed cell needs a value.\n",
              static_cast<int>(name.size()), name.data(), static_cast<int>(token.size()), token.data(), r, c);
}

}  // namespace

void print_row_count(std::string_view name, int row, int count, int cols) {
  std::printf("Error: row %d of the map %.*s holds %d values; the map has %d columns.\n", row,
              static_cast<int>(name.size()), name.data(), count, cols);
}

void print_rows_beyond_header(std::string_view name, int rows, int cols) {
  std::printf("Error: the map %.*s holds more than the %d rows of %d values of its header.\n",
              static_cast<int>(name.size()), name.data(), rows, cols);
}

bool map_extent_matches(std::string_view name, const map_extent& map, const grid_state& grid) {
  // Within a hundredth of a cell: edges written with fewer decimals are
  // the same edges.
  const double cell = grid.proj_rows > 0 ? std::fabs(grid.north - grid.south) / grid.proj_rows : 0.0;
  const double tolerance = std::max(0.01 * cell, 1e-6);
  if (std::fabs(map.north - grid.north) <= tolerance && std::fabs(map.south - grid.south) <= tolerance &&
      std::fabs(map.east - grid.east) <= tolerance && std::fabs(map.west - grid.west) <= tolerance)
    return true;
  std::printf("Error: the map %.*s covers north %.2f, south %.2f, east %.2f, west %.2f; the project's grid (the "
              "watershed mask) covers north %.2f, south %.2f, east %.2f, west %.2f. A map must lie on the "
              "project's grid.\n",
              static_cast<int>(name.size()), name.data(), map.north, map.south, map.east, map.west, grid.north,
              grid.south, grid.east, grid.west);
  return false;
}

void print_map_size_fault(std::string_view name, int rows, int cols, int expected_rows, int expected_cols) {
  const char* what = rows != expected_rows && cols != expected_cols ? "rows and columns"
                     : rows != expected_rows                        ? "rows"
                                                                    : "columns";
  std::printf("Incorrect number of %s in map: %.*s (its header gives %d rows and %d columns, the project's grid "
              "has %d rows and %d columns)\n",
              what, static_cast<int>(name.size()), name.data(), rows, cols, expected_rows, expected_cols);
}

void print_arc_info_refusal(std::string_view name, std::string_view takes) {
  std::printf("Error: the map %.*s is an Arc/Info ASCII grid (its header begins with ncols and nrows, as the maps "
              "of MAP_TYPE 0 do); %.*s a GRASS ASCII grid, whose header lines are north:, south:, east:, west:, rows: "
              "and cols:. Convert it with the recipe of README's \"Input files: formats and units\", which takes "
              "its xllcorner or xllcenter header and its no-data value.\n",
              static_cast<int>(name.size()), name.data(), static_cast<int>(takes.size()), takes.data());
}

bool is_arc_info_grid(std::FILE* fp) {
  char word[8] = {};
  const bool arc = std::fscanf(fp, "%7s", word) == 1 && (to_lower(word) == "ncols" || to_lower(word) == "nrows");
  std::rewind(fp);
  return arc;
}

namespace {

// A line after the cols: line whose first word ends in a colon, as a
// GRASS header's null:, type: or multiplier: lines do, is a header line
// the reader does not take: it is named as such (the values follow the
// six lines). The read position is kept when there is none.
bool unknown_header_line(std::FILE* fp, std::string_view name) {
  const long at = std::ftell(fp);
  if (at < 0) return false;
  std::string word;
  int c = getc_unlocked(fp);
  while (c != EOF && (is_blank(c) || c == '\n')) c = getc_unlocked(fp);
  for (; c != EOF && c != '\n' && !is_blank(c); c = getc_unlocked(fp)) word.push_back(static_cast<char>(c));
  if (word.size() < 2 || word.back() != ':') {
    std::fseek(fp, at, SEEK_SET);
    return false;
  }
  std::string line = word;
  for (; c != EOF && c != '\n'; c = getc_unlocked(fp))
    if (c != '\r') line.push_back(static_cast<char>(c));
  while (!line.empty() && is_blank(line.back())) line.pop_back();
  std::printf("Error: the map %.*s has the header line \"%s\" after its cols: line; a map's header is the six "
              "lines north:, south:, east:, west:, rows: and cols:, its values following them. Leave the line out "
              "(a map's no-data value is -9999 or *).\n",
              static_cast<int>(name.size()), name.data(), line.c_str());
  return true;
}

}  // namespace

bool read_map_header(std::FILE* fp, std::string_view name, double& north, double& south,
                     double& east, double& west, int& rows, int& cols) {
  const char* failed = nullptr;
  std::string first;
  if (!read_header_value(fp, "%6s %lf", north, &first) || !std::isfinite(north)) failed = "north";
  else if (!read_header_value(fp, "%6s %lf", south) || !std::isfinite(south)) failed = "south";
  else if (!read_header_value(fp, "%5s %lf", east) || !std::isfinite(east)) failed = "east";
  else if (!read_header_value(fp, "%5s %lf", west) || !std::isfinite(west)) failed = "west";
  else if (!read_header_value(fp, "%5s %d", rows)) failed = "rows";
  else if (!read_header_value(fp, "%5s %d", cols)) failed = "cols";
  if (!failed) return !unknown_header_line(fp, name);
  if (first == "ncols" || first == "nrows") {
    print_arc_info_refusal(name);
    return false;
  }
  std::printf("Error: unable to read the \"%s\" line of the header of map: %.*s\n", failed,
              static_cast<int>(name.size()), name.data());
  return false;
}

namespace {

// A token of an integer body as "%d" would read it whole: an optional sign
// and digits, nothing after them, within the range of an int.
int_map_value int_token_value(const std::string& t) {
  int_map_value v;
  v.star = !t.empty() && t.front() == '*';
  std::size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) i = 1;
  if (i >= t.size()) return v;
  long long n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return v;
    n = n * 10 + (t[i] - '0');
    if (n > 2147483648LL) return v;
  }
  if (negative) n = -n;
  if (n > 2147483647LL || n < -2147483648LL) return v;
  v.value = static_cast<int>(n);
  v.integer = true;
  return v;
}

}  // namespace

namespace {

// The line of the file at its read position (1 for the first), counted
// from the file's start; the position is kept.
int line_at_position(std::FILE* fp) {
  const long at = std::ftell(fp);
  if (at <= 0) return 1;
  std::rewind(fp);
  int line = 1;
  for (long i = 0; i < at; ++i) {
    const int c = getc_unlocked(fp);
    if (c == EOF) break;
    if (c == '\n') ++line;
  }
  std::fseek(fp, at, SEEK_SET);
  return line;
}

}  // namespace

int_map_rows::int_map_rows(std::FILE* fp, int rows, int cols)
    : fp_(fp),
      at_line_(line_at_position(fp)),
      rows_(rows),
      cols_(cols),
      body_values_(static_cast<long long>(rows) * cols) {}

int int_map_rows::read_line() {
  int c = 0;
  for (;;) {
    int found = 0;
    token_.clear();
    for (;;) {
      c = getc_unlocked(fp_);
      if (c == EOF || c == '\n' || is_blank(c)) {
        if (!token_.empty()) {
          pending_.push_back(int_token_value(token_));
          ++found;
          token_.clear();
        }
        if (c == EOF || c == '\n') break;
        continue;
      }
      token_.push_back(static_cast<char>(c));
    }
    if (found > 0) line_ = at_line_;
    if (c == '\n') ++at_line_;
    if (found > 0) return found;
    if (c == EOF) return 0;
  }
}

void int_map_rows::follow_rows(int n) {
  if (!rows_alive_ || row_at_ > rows_) return;
  row_fill_ += n;
  ++row_lines_;
  if (row_at_ > 1 && row_lines_ <= lines_per_row_) first_lines_fill_ = row_fill_;
  if (row_fill_ == cols_) {
    if (row_at_ == 1) lines_per_row_ = row_lines_;
    ++row_at_;
    row_fill_ = row_lines_ = first_lines_fill_ = 0;
    return;
  }
  if (row_fill_ < cols_) return;
  // The line ran past the row's end.
  rows_alive_ = false;
  rows_fault_ = {fault_kind::row_count, row_at_, row_fill_};
  if (row_at_ > 1) {
    // A row that runs past the lines of a row was short on them: its
    // values, and the next row's, ran on.
    if (row_lines_ > lines_per_row_) rows_fault_.count = first_lines_fill_;
    rows_fault_named_ = true;
  } else if (row_lines_ >= 2 && n == cols_) {
    // A first row short of values, and a line of a row after it.
    rows_fault_.count = row_fill_ - n;
    rows_fault_named_ = true;
  } else if (row_lines_ == 1) {
    long_first_row_ = true;
  }
}

void int_map_rows::follow_free(int n) {
  if (!free_alive_ || read_ - n >= body_values_) return;
  if (free_awaits_end_) {
    // Values after a line short of the others: that line was no last line.
    free_alive_ = false;
    free_fault_ = {fault_kind::line_count, short_line_, short_count_};
  } else if (n > first_count_) {
    free_alive_ = false;
    free_fault_ = {fault_kind::line_count, line_, n};
  } else if (read_ > body_values_) {
    free_alive_ = false;
    free_fault_ = {fault_kind::too_many, 0, 0};
  } else if (n < first_count_ && read_ < body_values_) {
    free_awaits_end_ = true;
    short_line_ = line_;
    short_count_ = n;
  }
}

int int_map_rows::take_line() {
  const int n = read_line();
  if (n == 0) return 0;
  read_ += n;
  ++lines_;
  if (lines_ == 1) first_count_ = n;
  if (lines_ == 2) second_count_ = n;
  follow_rows(n);
  follow_free(n);
  return n;
}

const int_map_rows::fault& int_map_rows::chosen() const {
  // A first line one row too long, and a line of a row after it: the body
  // was written as rows.
  const bool as_rows = rows_fault_named_ || (long_first_row_ && second_count_ == cols_);
  return as_rows ? rows_fault_ : free_fault_;
}

int_map_rows::row_read int_map_rows::next_row() {
  row_.clear();
  const std::size_t cols = static_cast<std::size_t>(cols_);
  for (;;) {
    if (!rows_alive_ && !free_alive_)
      return chosen().kind == fault_kind::end_of_file ? row_read::end_of_file : row_read::fault;
    // The values of a row in either layout still followed (in the rows
    // layout the row ended at a line's end).
    if (pending_.size() - taken_ >= cols) break;
    if (take_line() == 0) {
      if (rows_alive_) {
        rows_alive_ = false;
        rows_fault_ = row_fill_ > 0 ? fault{fault_kind::row_count, row_at_, row_fill_} : fault{fault_kind::end_of_file};
        rows_fault_named_ = true;
      }
      if (free_alive_) {
        free_alive_ = false;
        free_fault_ = {fault_kind::end_of_file};
      }
      continue;
    }
    // A line short of the first ends a free-form body: the next line tells
    // whether it did, before a row is taken across it.
    if (free_alive_ && free_awaits_end_ && take_line() == 0) {
      free_alive_ = false;
      free_fault_ = {fault_kind::end_of_file};
    }
  }
  row_.assign(pending_.begin() + static_cast<std::ptrdiff_t>(taken_),
              pending_.begin() + static_cast<std::ptrdiff_t>(taken_ + cols));
  taken_ += cols;
  // What was handed out is dropped once it is half of what is held.
  if (taken_ * 2 >= pending_.size()) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken_));
    taken_ = 0;
  }
  return row_read::ok;
}

void int_map_rows::print_fault(std::string_view name) const {
  const fault& f = chosen();
  switch (f.kind) {
    case fault_kind::row_count: print_row_count(name, f.at, f.count, cols_); break;
    case fault_kind::too_many: print_rows_beyond_header(name, rows_, cols_); break;
    case fault_kind::line_count:
      std::printf("Error: line %d of the map %.*s holds %d values where its first line of values holds %d; a map "
                  "whose rows do not each end at a line's end holds the same count of values on every line but "
                  "its last.\n",
                  f.at, static_cast<int>(name.size()), name.data(), f.count, first_count_);
      break;
    case fault_kind::end_of_file:
    case fault_kind::none: print_name_message("Unexpected end of file in file: %.*s\n", name); break;
  }
}

bool int_map_rows::more_values() {
  if (taken_ < pending_.size()) return pending_[taken_].integer;
  pending_.clear();
  taken_ = 0;
  return read_line() > 0 && pending_.front().integer;
}

void read_ascii_map(guarded_file& f, std::string_view name, int kind, double& north,
                    double& south, double& east, double& west, int& rows, int& cols,
                    array2d<int>& mask, array1d<double>* real_values,
                    array1d<double>* real_values_alt, array1d<int>* index_values,
                    int expected_rows, int expected_cols, int quiet, const value_range& range,
                    bool zero_outside, const grid_state* extent) {
  std::FILE* fp = f.fp;
  if (!fp) {
    print_name_message("Error: the map %.*s is not open for reading\n", name);
    stop_run();
    return;
  }
  if (!read_map_header(fp, name, north, south, east, west, rows, cols)) {
    stop_run();
    return;
  }

  // A map of another size than the project's grid is refused before its
  // body is read, so nothing lands outside the caller's arrays.
  if (rows != expected_rows || cols != expected_cols) {
    print_map_size_fault(name, rows, cols, expected_rows, expected_cols);
    stop_run();
    return;
  }
  if (extent && !map_extent_matches(name, map_extent{north, south, east, west}, *extent)) {
    stop_run();
    return;
  }

  // The grid must fit the mask, and each kind needs its destination.
  array1d<double>* reals = kind == map_real ? real_values : kind == map_real_alt ? real_values_alt : nullptr;
  bool fits = rows <= 0 || cols <= 0 || (mask.rows() >= rows && mask.cols() >= cols);
  bool has_destination = kind == map_int_grid || (kind == map_index ? index_values != nullptr : reals != nullptr);
  if (kind < map_real || kind > map_index || !fits || !has_destination) {
    print_name_message("Error: the map %.*s has no place to be read into\n", name);
    stop_run();
    return;
  }

  bool any_nonzero = false;
  int zero_cells = 0;
  int stored = 0;
  auto too_many_cells = [&] {
    print_name_message(
        "Error: the map %.*s has more watershed cells than the watershed mask numbered\n", name);
    stop_run();
  };
  auto end_of_file = [&] {
    print_name_message("Unexpected end of file in file: %.*s\n", name);
    stop_run();
  };

  if (kind == map_real || kind == map_real_alt) {
    skip_line(fp);  // the rest of the header's last line
    double* dest = reals->data();
    const int capacity = reals->size();
    card_line line;
    std::string_view token;
    // A copy the stores into dest cannot alias, so its bounds stay in registers.
    const value_range accepted = range;
    for (int r = 1; r <= rows; ++r) {
      if (std::feof(fp) || !read_line(line, f)) {
        end_of_file();
        return;
      }
      const int* m = mask[r].data();
      // The row is read in one pass: a plain decimal is read as it is cut
      // off the row (the row's text ends in a NUL), any other token whole
      // (next_number_token's rules).
      const std::string_view row = line.rest();
      const char* p = row.data();
      const char* const end = p + row.size();
      // A row of more or fewer values than the columns is named as such,
      // before any value it shifted into another column.
      auto wrong_count = [&] {
        int count = 0;
        for (const char* q = row.data(); q < end;) {
          while (q < end && is_token_sep(*q)) ++q;
          if (q == end) break;
          ++count;
          while (q < end && !is_token_sep(*q)) ++q;
        }
        if (count == cols) return false;
        print_row_count(name, r, count, cols);
        stop_run();
        return true;
      };
      for (int c = 1; c <= cols; ++c) {
        double v = 0.0;
        while (p < end && is_token_sep(*p)) ++p;
        int got = p < end ? 1 : 0;
        if (got) {
          const char* start = p;
          if (const char* after = read_plain_decimal<true>(p, end, v)) {
            p = after;
          } else {
            while (p < end && !is_token_sep(*p)) ++p;
            got = whole_token_double(std::string_view(start, static_cast<std::size_t>(p - start)), v) ? 1 : -1;
          }
          token = std::string_view(start, static_cast<std::size_t>(p - start));
        }
        if (got == 0) {
          wrong_count();
          return;
        }
        // Every value is a number; those of the watershed's cells are
        // values (not the no-data value of an export), finite and within
        // the range of what the map holds.
        if (m[c] != 0 && (got < 0 ? token == "*" : is_no_data_value(v))) {
          if (!wrong_count()) {
            print_no_data(name, token, r, c);
            stop_run();
          }
          return;
        }
        if (got < 0 || (m[c] != 0 && !accepted.contains(v))) {
          if (!wrong_count()) {
            std::printf("Error: the map %.*s holds %.*s at row %d, column %d; it takes %s.\n",
                        static_cast<int>(name.size()), name.data(), static_cast<int>(token.size()),
                        token.data(), r, c, accepted.describe().c_str());
            stop_run();
          }
          return;
        }
        if (v != 0.0) any_nonzero = true;
        if (m[c] != 0) {
          if (++stored > capacity) {
            too_many_cells();
            return;
          }
          dest[stored] = v;
          if (v == 0.0) ++zero_cells;
        }
      }
      // The row's line ends with its last column: a value more would shift
      // what the row means or be lost.
      while (p < end && is_token_sep(*p)) ++p;
      if (p < end && wrong_count()) return;
    }
    // No row of values follows the last row (text after it is passed
    // over): a row beyond the header's count would be left unread.
    while (read_line(line, f)) {
      std::string first;
      double v = 0.0;
      if (!next_token(line, first) || !whole_token_double(first, v)) continue;
      std::printf("Error: the map %.*s holds more than the %d rows of its header.\n", static_cast<int>(name.size()),
                  name.data(), rows);
      stop_run();
      return;
    }
  } else {
    const bool index = kind == map_index;
    int* dest = index ? index_values->data() : nullptr;
    const int capacity = index ? index_values->size() : 0;
    std::vector<int> category_count(index ? max_map_category + 1 : 0, 0);
    int_map_rows body(fp, rows, cols);
    for (int r = 1; r <= rows; ++r) {
      const int_map_rows::row_read got = body.next_row();
      if (got == int_map_rows::row_read::end_of_file) {
        end_of_file();
        return;
      }
      if (got == int_map_rows::row_read::fault) {
        body.print_fault(name);
        stop_run();
        return;
      }
      int* m = mask[r].data();
      const std::vector<int_map_value>& row = body.row();
      for (int c = 1; c <= cols; ++c) {
        const int_map_value& token = row[static_cast<std::size_t>(c - 1)];
        const int v = token.value;
        if (!token.integer) {
          if (index && m[c] != 0 && token.star) {
            print_no_data(name, "*", r, c);
          } else {
            std::printf("Error: the map %.*s holds a value that is not an integer at row %d, column %d\n",
                        static_cast<int>(name.size()), name.data(), r, c);
          }
          stop_run();
          return;
        }
        if (v != 0) any_nonzero = true;
        if (!index) {
          m[c] = v;
          continue;
        }
        if (m[c] == 0) {
          if (zero_outside && v != 0) {
            std::printf("Error: the map %.*s gives %d to row %d, column %d, which lies outside the watershed mask; "
                        "the map holds 0 outside the watershed.\n",
                        static_cast<int>(name.size()), name.data(), v, r, c);
            stop_run();
            return;
          }
          continue;
        }
        if (is_no_data_value(v)) {
          print_no_data(name, std::to_string(v), r, c);
          stop_run();
          return;
        }
        if (v < 0 || v > max_map_category) {
          std::printf("Error: the map %.*s holds the category %d at row %d, column %d; categories run from 0 to %d\n",
                      static_cast<int>(name.size()), name.data(), v, r, c, max_map_category);
          stop_run();
          return;
        }
        if (++stored > capacity) {
          too_many_cells();
          return;
        }
        dest[stored] = v;
        ++category_count[v];
      }
    }
    // Nothing follows the last row: values beyond rows x columns would be
    // left unread.
    if (body.more_values()) {
      print_rows_beyond_header(name, rows, cols);
      stop_run();
      return;
    }
    if (index && !quiet) {
      for (int k = 1; k <= max_map_category; ++k)
        if (category_count[k] > 0)
          msg_printf("In map %.*s category %d has %d values\n", static_cast<int>(name.size()), name.data(), k,
                     category_count[k]);
    }
  }

  if (!any_nonzero) print_name_message("Warning: Map contains only zero values. Map: %.*s\n", name);
  if (zero_cells >= 1 && !quiet)
    std::printf("Warning: Map contains %d cells with zero values. Map: %.*s\n", zero_cells,
                static_cast<int>(name.size()), name.data());
}

void read_cell_map(grid_state& grid, guarded_file& f, std::string_view name,
                   array1d<double>& values, int quiet, const value_range& range) {
  map_extent e;
  int rows = 0, cols = 0;
  read_ascii_map(f, name, map_real, e.north, e.south, e.east, e.west, rows, cols, grid.mask, &values, nullptr,
                 nullptr, grid.proj_rows, grid.proj_cols, quiet, range, false, &grid);
}

void read_index_cell_map(grid_state& grid, guarded_file& f, std::string_view name,
                         array1d<int>& values, int quiet, bool zero_outside) {
  map_extent e;
  int rows = 0, cols = 0;
  read_ascii_map(f, name, map_index, e.north, e.south, e.east, e.west, rows, cols, grid.mask, nullptr, nullptr,
                 &values, grid.proj_rows, grid.proj_cols, quiet, any_number, zero_outside, &grid);
}

}  // namespace nivra
