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
  if (!failed) return true;
  if (first == "ncols" || first == "nrows") {
    print_arc_info_refusal(name);
    return false;
  }
  std::printf("Error: unable to read the \"%s\" line of the header of map: %.*s\n", failed,
              static_cast<int>(name.size()), name.data());
  return false;
}

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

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
    if (found > 0) return found;
    if (c == EOF) return 0;
  }
}

int_map_rows::row_read int_map_rows::take_free() {
  const std::size_t cols = static_cast<std::size_t>(cols_);
  while (pending_.size() - taken_ < cols && read_line() > 0) {
  }
  if (pending_.size() - taken_ < cols) {
    count_ = 0;
    return row_read::end_of_file;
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

int_map_rows::row_read int_map_rows::next_row() {
  row_.clear();
  count_ = 0;
  if (layout_ == layout::free) return take_free();
  // Whole lines until they hold the row's values.
  int lines = 0, first_lines = 0, n = 0, last = 0;
  while (n < cols_) {
    last = read_line();
    if (last == 0) break;
    ++lines;
    n += last;
    if (lines <= lines_per_row_) first_lines = n;
  }
  count_ = n;
  if (n == 0) return row_read::end_of_file;
  if (layout_ == layout::unknown) {
    if (n == cols_) {
      layout_ = layout::lines;
      lines_per_row_ = lines;
    } else if (n < cols_) {
      layout_ = layout::lines;
      return row_read::wrong_count;
    } else {
      // Lines that run past the first row's values: a first row short of
      // values when its next line holds a row, a first row too long when
      // it is one line and the line after it holds a row, else a body read
      // free form.
      layout_ = layout::lines;
      if (lines >= 2 && last == cols_) {
        count_ = n - last;
        return row_read::wrong_count;
      }
      if (lines == 1 && read_line() == cols_) return row_read::wrong_count;
      layout_ = layout::free;
      taken_ = 0;
      return take_free();
    }
  } else if (n != cols_) {
    // A row that runs past the lines of a row was short on them: its
    // values, and the next row's, ran on.
    if (lines > lines_per_row_ && n > cols_) count_ = first_lines;
    return row_read::wrong_count;
  }
  row_.swap(pending_);
  pending_.clear();
  return row_read::ok;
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
    int_map_rows body(fp, cols);
    for (int r = 1; r <= rows; ++r) {
      const int_map_rows::row_read got = body.next_row();
      if (got == int_map_rows::row_read::end_of_file) {
        end_of_file();
        return;
      }
      if (got == int_map_rows::row_read::wrong_count) {
        print_row_count(name, r, body.count(), cols);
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
          std::printf("In map %.*s category %d has %d values\n", static_cast<int>(name.size()),
                      name.data(), k, category_count[k]);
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
