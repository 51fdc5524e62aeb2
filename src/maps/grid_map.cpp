#include "maps/grid_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/coordinate_text.h"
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
  // Each edge with the digits that tell it apart from the other's.
  auto t = [](double v) { return coordinate_text(v); };
  std::printf("Error: the map %.*s covers north %s, south %s, east %s, west %s; the project's grid (the "
              "watershed mask) covers north %s, south %s, east %s, west %s. A map must lie on the "
              "project's grid.\n",
              static_cast<int>(name.size()), name.data(), t(map.north).c_str(), t(map.south).c_str(),
              t(map.east).c_str(), t(map.west).c_str(), t(grid.north).c_str(), t(grid.south).c_str(),
              t(grid.east).c_str(), t(grid.west).c_str());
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
// and digits, nothing after them, within the range of an int; taken a
// character at a time.
class int_token {
 public:
  void add(char c) {
    if (chars_++ == 0) {
      star_ = c == '*';
      if (c == '+' || c == '-') {
        negative_ = c == '-';
        return;
      }
    }
    if (c < '0' || c > '9') {
      digits_only_ = false;
      return;
    }
    digits_ = true;
    if (n_ <= 2147483648LL) n_ = n_ * 10 + (c - '0');  // past that it is no int, and stays past
  }
  int_map_value value() const {
    int_map_value v;
    v.star = star_ && chars_ == 1;
    const long long n = negative_ ? -n_ : n_;
    if (!digits_only_ || !digits_ || n > 2147483647LL || n < -2147483648LL) return v;
    v.value = static_cast<int>(n);
    v.integer = true;
    return v;
  }

 private:
  long long n_ = 0;
  int chars_ = 0;
  bool negative_ = false, star_ = false, digits_ = false, digits_only_ = true;
};

}  // namespace

int_map_rows::int_map_rows(std::FILE* fp, int rows, int cols) : fp_(fp), rows_(rows), cols_(cols) {
  const long start = std::ftell(fp);
  if (start < 0 || !judge(start) || std::fseek(fp, start, SEEK_SET) != 0) verdict_ = {fault_kind::end_of_file};
}

bool int_map_rows::line_begins_whole() {
  for (;;) {
    int c = 0;
    while ((c = getc_unlocked(fp_)) != EOF && is_blank(c)) {
    }
    if (c == EOF) return false;
    if (c == '\n') continue;
    int_token t;
    for (; c != EOF && c != '\n' && !is_blank(c); c = getc_unlocked(fp_)) t.add(static_cast<char>(c));
    while (c != EOF && c != '\n') c = getc_unlocked(fp_);
    return t.value().integer;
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

bool int_map_rows::judge(long start) {
  const long long body = static_cast<long long>(rows_) * cols_;
  long long total = 0;
  int lines = 0;                 // lines of values
  int first_count = 0, second_count = -1;
  bool fixed_count = true;       // every line so far of the first's count but a last shorter one
  bool short_seen = false;       // a line shorter than the first, which must be the last
  int odd_row = 0, odd_count = 0;  // the first line of more or fewer values than a row
  auto take = [&](int n) {
    total += n;
    ++lines;
    if (lines == 1) first_count = n;
    if (lines == 2) second_count = n;
    if (short_seen || n > first_count) fixed_count = false;
    if (n < first_count) short_seen = true;
    if (n != cols_ && odd_row == 0) {
      odd_row = lines;
      odd_count = n;
    }
    follow_rows(n);
  };
  // The body's lines are counted a block of the file at a time, up to the
  // end of the line that holds its last value; the read position is then
  // set just after that line.
  long consumed = 0;
  bool at_end = false;
  {
    char block[1 << 16];
    int n = 0;
    bool in_token = false;
    while (total < body && !at_end) {
      const std::size_t got = std::fread(block, 1, sizeof block, fp_);
      at_end = got < sizeof block;
      std::size_t i = 0;
      for (; i < got && total < body; ++i) {
        const char c = block[i];
        if (c == '\n') {
          if (n > 0) take(n);
          n = 0;
          in_token = false;
        } else if (is_blank(static_cast<unsigned char>(c))) {
          in_token = false;
        } else if (!in_token) {
          in_token = true;
          ++n;
        }
      }
      consumed += static_cast<long>(i);
    }
    if (n > 0 && total < body) take(n);  // a last line without a line end
  }
  if (std::fseek(fp_, start + consumed, SEEK_SET) != 0) return false;
  if (total < body && rows_alive_) {
    // The file ended within the rows layout: at a row's start, or within a row.
    rows_alive_ = false;
    rows_fault_ = row_fill_ > 0 ? fault{fault_kind::row_count, row_at_, row_fill_} : fault{fault_kind::end_of_file};
    rows_fault_named_ = true;
  }
  // Lines after the values that begin with a whole number hold values
  // beyond the header's count.
  bool more = false;
  while (total >= body && line_begins_whole()) {
    more = true;
    ++lines;
  }
  if (total == body && (rows_alive_ || fixed_count)) {
    if (more) verdict_ = {fault_kind::too_many};
    return true;
  }
  if (rows_fault_named_ || (long_first_row_ && second_count == cols_)) {
    verdict_ = rows_fault_;
  } else if (lines == rows_ && odd_row > 0) {
    verdict_ = {fault_kind::row_count, odd_row, odd_count};
  } else if (total > body || more) {
    verdict_ = {fault_kind::too_many};
  } else if (total < body) {
    verdict_ = {fault_kind::end_of_file};
  }
  return true;
}

int_map_rows::row_read int_map_rows::next_row() {
  if (verdict_.kind != fault_kind::none)
    return verdict_.kind == fault_kind::end_of_file ? row_read::end_of_file : row_read::fault;
  row_.clear();
  const std::size_t cols = static_cast<std::size_t>(cols_);
  int c = 0;
  while (row_.size() < cols) {
    do c = getc_unlocked(fp_);
    while (c != EOF && (c == '\n' || is_blank(c)));
    if (c == EOF) return row_read::end_of_file;  // the file changed since it was judged
    int_token t;
    for (; c != EOF && c != '\n' && !is_blank(c); c = getc_unlocked(fp_)) t.add(static_cast<char>(c));
    row_.push_back(t.value());
  }
  return row_read::ok;
}

void int_map_rows::print_fault(std::string_view name) const {
  switch (verdict_.kind) {
    case fault_kind::row_count: print_row_count(name, verdict_.row, verdict_.count, cols_); break;
    case fault_kind::too_many: print_rows_beyond_header(name, rows_, cols_); break;
    case fault_kind::end_of_file:
    case fault_kind::none: print_name_message("Unexpected end of file in file: %.*s\n", name); break;
  }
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
        // A GRASS null outside the watershed is passed over, as any value
        // there is.
        if (got < 0 && m[c] == 0 && token == "*") {
          got = 1;
          v = 0.0;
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
    // The body is judged whole (its layout, and a value too many or too
    // few) before its first row is handed out.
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
          if (index && m[c] == 0 && token.star) continue;  // a GRASS null outside the watershed
          if (index && token.star) {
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
