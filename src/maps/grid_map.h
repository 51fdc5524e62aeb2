// ASCII grid maps: a six-line header (north, south, east, west, rows, cols,
// each a word and a number) followed by rows x cols values, row 1 (north)
// first, each row from column 1 (west). Every spatially distributed input
// that is not an index map of the mapping-table file is read here.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/arrays.h"
#include "core/guarded_file.h"
#include "core/value_range.h"

namespace nivra {

struct grid_state;

// How the body of a map is read and where it goes.
enum map_kind : int {
  map_real = 1,       // reals, one text line per row, into the active cells
  map_int_grid = 2,   // integers, free form, into every grid position
  map_real_alt = 3,   // as map_real, into the second real destination
  map_index = 4,      // integer categories 0..9,999, free form, into the active cells
};

inline constexpr int max_map_category = 9999;

// The no-data value grids are conventionally exported with: -9999 (written
// -9999.0 or -9999.99 too). No map of the model takes it as a value, and a
// map's "*" (a missing value) is refused with it.
inline bool is_no_data_value(double v) { return v <= -9999.0 && v > -10000.0; }

// The edges a map's header gives, m in the maps' coordinates.
struct map_extent {
  double north = 0.0, south = 0.0, east = 0.0, west = 0.0;
};

// True when a map's header gives the grid's extent (within a hundredth of
// a cell); else prints a message naming the map and both extents.
bool map_extent_matches(std::string_view name, const map_extent& map, const grid_state& grid);

// Reads the six header lines (a word and a finite number each); false after
// printing a message that names the map and the line that failed, or, for
// an Arc/Info ASCII grid (ncols, nrows ...), print_arc_info_refusal's.
bool read_map_header(std::FILE* fp, std::string_view name, double& north, double& south,
                     double& east, double& west, int& rows, int& cols);

// An Arc/Info ASCII grid is not read: the message names the map, the format
// a map takes (`takes` says who takes it, ending before "a GRASS ASCII
// grid") and README's recipe that converts one.
void print_arc_info_refusal(std::string_view name, std::string_view takes = "a map is read as");
// True when the file begins as an Arc/Info ASCII grid (ncols or nrows);
// the file is rewound.
bool is_arc_info_grid(std::FILE* fp);

// The messages of a map row holding `count` values where the map has
// `cols` columns, and of a map body running on past its header's rows.
void print_row_count(std::string_view name, int row, int count, int cols);
void print_rows_beyond_header(std::string_view name, int rows, int cols);

// One value of an integer map body: a whole number an int holds, or a
// token that is none ("1.5", "12abc", "*").
struct int_map_value {
  int value = 0;
  bool integer = false;
  bool star = false;  // the token is "*", the missing value of a GRASS export
};

// The body of an integer map (the mask, an index map): rows x cols values
// separated by blanks, handed out row by row in order (row 1 first, each
// row from column 1) whatever lines they lie on. Lines of blanks are
// passed over; after the values, a line whose first word is not a whole
// number ends the body (the rest of the file is passed over), and a line
// beginning with a whole number is a value too many. Before the first row
// is handed out, the counts of values on the body's lines are judged. A
// body holding rows x cols values is read when its lines are
//  - rows: every row ends at a line's end, on one line or wrapped over
//    several (each row however many lines it takes), or
//  - free form of a fixed count: the same count on every line but the
//    last, which holds the rest (all on one line is the case of one line).
// Any other body is refused as rows with a faulty row, named with the
// values it holds ("Error: row 3 of the map ... holds 9 values; ..."),
// when
//  - followed as rows, row 1 ended at a line's end and a later row does
//    not: a line runs on past the row's end (the row named with its
//    values, or, when it ran past as many lines as row 1 took, with the
//    values on those lines), or
//  - followed as rows, the file ends within a row, row 1 included
//    (between two rows it is an unexpected end of the file), or
//  - its first line holds more values than a row, or its first lines
//    together fewer, and the next line exactly a row (row 1 named), or
//  - its values lie on as many lines as rows (one line per row) and a
//    line holds more or fewer values than a row (the first such line's
//    row named);
// else it is read free form, its count alone checked: more values than
// rows x cols, or fewer, stop the run.
class int_map_rows {
 public:
  // Judges the body from the file's read position to its end and comes
  // back to the body's start.
  int_map_rows(std::FILE* fp, int rows, int cols);

  enum class row_read {
    ok,           // row() holds the row's values
    end_of_file,  // the file ends before the values of the header's rows
    fault,        // the body is refused: print_fault names why
  };
  row_read next_row();
  const std::vector<int_map_value>& row() const { return row_; }
  // After a fault: the message naming the map, and the row or the count.
  void print_fault(std::string_view name) const;

 private:
  enum class fault_kind { none, end_of_file, row_count, too_many };
  struct fault {
    fault_kind kind = fault_kind::none;
    int row = 0;    // the row (row_count)
    int count = 0;  // the values it holds
  };
  // Whether the next line that holds a word begins with a whole number
  // (false at the file's end); the read position goes past that line.
  bool line_begins_whole();
  // Judges the body from `start`, the read position; false when the file
  // cannot be positioned.
  bool judge(long start);
  void follow_rows(int n);

  std::FILE* fp_;
  int rows_, cols_;
  fault verdict_;
  // The rows layout, followed over the body's lines: the row being
  // filled, its values and lines so far, the lines of the first row and
  // the values on a row's first lines.
  bool rows_alive_ = true;
  int row_at_ = 1, row_fill_ = 0, row_lines_ = 0, lines_per_row_ = 0, first_lines_fill_ = 0;
  fault rows_fault_;
  bool rows_fault_named_ = false;  // a fault that shows the body as rows
  bool long_first_row_ = false;    // row 1's one line ran past the columns
  std::vector<int_map_value> row_;
};

// Reads one grid map from an open file (the caller opens and closes it).
// The header's values go to north .. cols (finite numbers). A header whose
// rows or columns differ from the expected ones is refused before the body
// is read. Kinds 1, 3 and 4 store the values of the active cells (mask
// entry not 0) into entries 1, 2, 3 ... of their destination in row-major
// order; kind 2 stores every position into the mask grid itself. A real
// map's row is one line holding a number for every column and nothing
// more; an integer map's rows are read by int_map_rows. A row of more or
// fewer values stops the run naming the map, the row and its count. The
// values of the active cells are finite and within `range`; a no-data value (-9999, "*") in an active cell of a real or
// index map stops the run naming the map, row and column. With `extent`
// the header's edges must be those of the grid (map_extent_matches) before
// the body is read. Errors print their own
// message naming the map (with row and column) and stop the run (code 4000
// through the reporter); the caller tests the stop flag. quiet suppresses
// the category report and the zero-cell warning. With zero_outside an index
// map holds 0 at every position outside the mask.
void read_ascii_map(guarded_file& f, std::string_view name, int kind, double& north,
                    double& south, double& east, double& west, int& rows, int& cols,
                    array2d<int>& mask, array1d<double>* real_values,
                    array1d<double>* real_values_alt, array1d<int>* index_values,
                    int expected_rows, int expected_cols, int quiet,
                    const value_range& range = any_number, bool zero_outside = false,
                    const grid_state* extent = nullptr);

// Prints the refusal of a map whose header gives another size than the
// grid's: "Incorrect number of rows|columns|rows and columns in map: <name>"
// with both sizes.
void print_map_size_fault(std::string_view name, int rows, int cols, int expected_rows, int expected_cols);

// The run's own maps: the header's size and edges must be the project
// grid's (those of the watershed mask; the grid's header is never
// overwritten) and the active cells are those of the grid's mask; a map of
// another extent stops the run naming the map and both extents. quiet and
// range as for read_ascii_map.
void read_cell_map(grid_state& grid, guarded_file& f, std::string_view name,
                   array1d<double>& values, int quiet, const value_range& range = any_number);
// With zero_outside, a category other than 0 outside the watershed mask
// is refused (a map that draws things the watershed must hold, such as
// lakes).
void read_index_cell_map(grid_state& grid, guarded_file& f, std::string_view name,
                         array1d<int>& values, int quiet, bool zero_outside = false);

}  // namespace nivra
