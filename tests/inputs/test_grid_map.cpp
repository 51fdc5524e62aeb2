// The grid map reader: header and size check, real rows cut from one line
// each, free-form integer bodies, category counts and the zero warnings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/replace.h"
#include "inputs/grid_state.h"
#include "map_fixture.h"
#include "maps/grid_map.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::map_text;
using testing::run_stopped;

class GridMap : public testing::process_test {
 protected:
  // A 2 x 3 mask; 0 marks positions outside the watershed.
  void set_mask(const std::vector<int>& cells, int rows = 2, int cols = 3) {
    mask.alloc(rows + 1, cols + 1);
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) mask[r][c] = cells[(r - 1) * cols + c - 1];
  }

  // Reads the text as a map of the kind; the console output is returned.
  std::string read(int kind, const std::string& text, int expected_rows = 2, int expected_cols = 3,
                   int quiet = 0, const value_range& range = any_number) {
    testing::write_file("m.map", text);
    guarded_file f;
    EXPECT_TRUE(open_guarded_file(f, "m.map", "r"));
    CaptureStdout();
    read_ascii_map(f, "m.map", kind, north, south, east, west, rows, cols, mask, &reals, &reals_alt,
                   &index, expected_rows, expected_cols, quiet, range);
    return GetCapturedStdout();
  }

  array2d<int> mask;
  array1d<double> reals{6};
  array1d<double> reals_alt{6};
  array1d<int> index{6};
  double north = 0, south = 0, east = 0, west = 0;
  int rows = 0, cols = 0;
};

TEST_F(GridMap, RealRowsTakeTheirColumnsFromOneLineEach) {
  set_mask({1, 1, 1, 1, 0, 1});
  // Row 1 ends in blanks; row 2 is separated by commas.
  std::string out = read(map_real, map_text(2, 3, "1.5 2 3 \t\n7,8,0\n"));
  EXPECT_FALSE(run_stopped());
  EXPECT_EQ(north, 1000.0);
  EXPECT_EQ(south, 980.0);
  EXPECT_EQ(east, 530.0);
  EXPECT_EQ(west, 500.0);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 3);
  // Active cells in row-major order; the inactive (2,2) value 8 is dropped.
  const double want[] = {1.5, 2, 3, 7, 0};
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(reals[k], want[k - 1]) << k;
  EXPECT_EQ(out, "Warning: Map contains 1 cells with zero values. Map: m.map\n");

  // Kind 3 goes to its own destination.
  read(map_real_alt, map_text(2, 3, "4 5 6\n7 8 9\n"));
  EXPECT_EQ(reals_alt[5], 9.0);
  EXPECT_EQ(reals[5], 0.0);
}

TEST_F(GridMap, ReplacementKeysAreSubstitutedInRealRowsOnly) {
  ASSERT_EQ(parse_replace_param_line("[K] \"%4.2lf\""), 0);
  process.replace_list[0].dval = 2.5;
  process.replace_on = 1;
  set_mask({1, 1, 1, 1, 1, 1});
  read(map_real, map_text(2, 3, "1 [K] 3\n4 5 [K]\n"));
  EXPECT_FALSE(run_stopped());
  EXPECT_EQ(reals[2], 2.5);
  EXPECT_EQ(reals[6], 2.5);

  // Integer bodies are read as they stand: the key is not an integer.
  std::string out = read(map_index, map_text(2, 3, "1 [K] 3\n4 5 6\n"));
  EXPECT_TRUE(run_stopped());
  EXPECT_NE(out.find("m.map holds a value that is not an integer at row 1, column 2"), std::string::npos)
      << out;
}

TEST_F(GridMap, AMapOfAnotherSizeIsRefusedBeforeItsBodyIsRead) {
  struct size_case {
    int map_rows, map_cols;
    const char* message;
  } cases[] = {
      {10, 3, "Incorrect number of rows in map: m.map (its header gives 10 rows and 3 columns, the project's grid has 12 rows and 3 columns)\n"},
      {12, 4, "Incorrect number of columns in map: m.map (its header gives 12 rows and 4 columns, the project's grid has 12 rows and 3 columns)\n"},
      {10, 4, "Incorrect number of rows and columns in map: m.map (its header gives 10 rows and 4 columns, the project's grid has 12 rows and 3 columns)\n"},
  };
  for (const auto& k : cases) {
    reset_process_state();
    // The project has 12 rows of 3; the destination holds only 6 cells.
    set_mask(std::vector<int>(static_cast<std::size_t>(12 * 3), 1), 12, 3);
    reals.fill(-1.0);
    std::string body;
    for (int r = 0; r < k.map_rows; ++r) body += "0 0 0 0\n";
    std::string out = read(map_real, map_text(k.map_rows, k.map_cols, body), 12, 3);
    EXPECT_TRUE(run_stopped()) << k.message;
    // The message alone: no zero warning, and nothing was stored.
    EXPECT_EQ(out, std::string(k.message) + "\n");
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(reals[i], -1.0);
  }
}

TEST_F(GridMap, OnlyZerosWarnsEvenInQuietRuns) {
  set_mask({1, 1, 1, 1, 1, 0});
  const std::string zeros = map_text(2, 3, "0 0 0\n0 0 0\n");
  EXPECT_EQ(read(map_real, zeros, 2, 3, /*quiet=*/1),
            "Warning: Map contains only zero values. Map: m.map\n");
  EXPECT_EQ(read(map_real, zeros),
            "Warning: Map contains only zero values. Map: m.map\n"
            "Warning: Map contains 5 cells with zero values. Map: m.map\n");
  EXPECT_FALSE(run_stopped());
  // Any non-zero value, even outside the watershed, lifts the first warning.
  EXPECT_EQ(read(map_real, map_text(2, 3, "0 0 0\n0 0 7\n"), 2, 3, 1), "");
}

TEST_F(GridMap, CategoriesAreCountedPerReadAndZeroIsNotReported) {
  set_mask({1, 1, 1, 0, 0, 0});
  // Free form: values may run over lines in any way.
  std::string out = read(map_index, map_text(2, 3, "0 3\n3 9999\n\n-5 12"));
  EXPECT_FALSE(run_stopped());
  EXPECT_EQ(out, "In map m.map category 3 has 2 values\n");
  EXPECT_EQ(index[1], 0);
  EXPECT_EQ(index[2], 3);
  EXPECT_EQ(index[3], 3);
  // The counters start again from zero at the next read.
  out = read(map_index, map_text(2, 3, "5 0 5 0 0 0"));
  EXPECT_EQ(out, "In map m.map category 5 has 2 values\n");
  // Quiet runs do not report categories.
  EXPECT_EQ(read(map_index, map_text(2, 3, "5 0 5 0 0 0"), 2, 3, 1), "");
}

TEST_F(GridMap, CategoriesOutsideTheTableStopTheRun) {
  set_mask({1, 1, 1, 1, 1, 1});
  for (const char* bad : {"-1", "10000"}) {
    reset_process_state();
    std::string out = read(map_index, map_text(2, 3, std::string("1 2 3\n4 ") + bad + " 6\n"));
    EXPECT_TRUE(run_stopped()) << bad;
    EXPECT_NE(out.find(std::string("m.map holds the category ") + bad + " at row 2, column 2"),
              std::string::npos)
        << out;
  }
}

TEST_F(GridMap, TheIntegerGridKeepsEveryPosition) {
  mask.alloc(3, 4);
  read(map_int_grid, map_text(2, 3, "0 1 -9999\n7 0 1\n"));
  EXPECT_FALSE(run_stopped());
  const int want[2][3] = {{0, 1, -9999}, {7, 0, 1}};
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(mask[r][c], want[r - 1][c - 1]);
  // A real value in an integer map is refused, not repeated to the end.
  std::string out = read(map_int_grid, map_text(2, 3, "1 1 1.5\n1 1 1\n"));
  EXPECT_TRUE(run_stopped());
  EXPECT_NE(out.find("m.map holds a value that is not an integer at row 1, column 3"),
            std::string::npos);
}

// An integer map's value is a whole token as "%d" reads it: a sign and
// digits within the range of an int, nothing after them; anything else in
// an integer grid stops the run naming the cell, and "*" in a watershed
// cell of an index map is named as the no-data value.
TEST_F(GridMap, IntegerTokensAreTakenWholeWithinAnInt) {
  struct token_case {
    const char* token;
    bool integer;
    int value;
  };
  const token_case cases[] = {
      {"+5", true, 5},
      {"-0", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"00000000000000000000042", true, 42},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {"12abc", false, 0},
      {"1-2", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"*", false, 0},
      {"0x1F", false, 0},
  };
  for (const token_case& k : cases) {
    SCOPED_TRACE(k.token);
    reset_process_state();
    mask.alloc(3, 4);
    const std::string out = read(map_int_grid, map_text(2, 3, std::string("1 2 3\n4 ") + k.token + " 6\n"));
    EXPECT_EQ(run_stopped(), !k.integer) << out;
    if (k.integer) {
      EXPECT_EQ(mask[2][2], k.value);
    } else {
      EXPECT_EQ(out, "Error: the map m.map holds a value that is not an integer at row 2, column 2\n\n");
    }
  }
  reset_process_state();
  set_mask({1, 1, 1, 1, 1, 1});
  EXPECT_EQ(read(map_index, map_text(2, 3, "1 2 3\n4 * 6\n")).rfind(
                "Error: the map m.map holds the no-data value * at row 2, column 2", 0),
            0u);
}

TEST_F(GridMap, AMapOneRowShortEndsWithTheEndOfFileMessage) {
  set_mask({1, 1, 1, 1, 1, 1});
  for (const char* last : {"1 2 3\n", "1 2 3"}) {
    reset_process_state();
    std::string out = read(map_real, map_text(2, 3, last));
    EXPECT_TRUE(run_stopped());
    EXPECT_EQ(out, "Unexpected end of file in file: m.map\n\n");
    EXPECT_EQ(reals[3], 3.0);  // what was read stays
  }
  reset_process_state();
  EXPECT_EQ(read(map_index, map_text(2, 3, "1 2 3\n")), "Unexpected end of file in file: m.map\n\n");
}

// An integer body's rows lie one to a line or wrapped over the lines of
// the first row: a row of more or fewer values is named with its count
// wherever it lies (a value typed into a row would shift every later
// cell). A body whose first row does not end at a line's end is read free
// form: its values in order, its count checked as a whole. A line after
// the body that does not begin with a whole number is a note, passed over.
TEST_F(GridMap, IntegerRowsAreCountedWhereTheyLie) {
  set_mask({1, 1, 1, 1, 1, 1});
  struct body_case {
    const char* body;
    const char* message;  // "" when the map is taken
  };
  const std::string row2 = "Error: row 2 of the map m.map holds ";
  const body_case cases[] = {
      {"1 2 3\n4 5 6\n", ""},
      {"1 2 3\r\n\n4 5 6", ""},             // a blank line between rows, Windows line ends
      {"1 2\n3\n4 5\n6\n", ""},              // each row wrapped over two lines
      {"1 2 3 4 5 6\n", ""},                  // free form: all on one line
      {"1 2 3\n4 5 6\n# exported 2024-06-01\n", ""},  // a line of text after the body: a note, not values
      {"1 2 3 4\n5 6\n", ""},                // free form: lines of four
      {"1 2 3\n4 5 6 7\n", "Error: row 2 of the map m.map holds 4 values; the map has 3 columns.\n"},
      {"1 2 3\n4 9 5 6\n", "Error: row 2 of the map m.map holds 4 values; the map has 3 columns.\n"},
      {"1 2 3 9\n4 5 6\n", "Error: row 1 of the map m.map holds 4 values; the map has 3 columns.\n"},
      {"1 2\n3 4 5\n", "Error: row 1 of the map m.map holds 2 values; the map has 3 columns.\n"},
      {"1 2 3\n4 5\n", "Error: row 2 of the map m.map holds 2 values; the map has 3 columns.\n"},
      {"1 2\n3\n4 5\n6 7\n", "Error: row 2 of the map m.map holds 4 values; the map has 3 columns.\n"},
      {"1 2\n3\n4\n5 6\n", ""},            // row 2 wrapped elsewhere, ending at a line's end
      {"1 2\n3\n4\n", "Error: row 2 of the map m.map holds 1 values; the map has 3 columns.\n"},
      {"1 2 3 4 5", "Unexpected end of file in file: m.map\n"},
      {"1 2 3 4\n5 6 7 8\n", "Error: row 1 of the map m.map holds 4 values; the map has 3 columns.\n"},
      {"1 2 3 4\n5 6\n7\n", "Error: the map m.map holds more than the 2 rows of 3 values of its header.\n"},
  };
  for (const body_case& k : cases) {
    SCOPED_TRACE(k.body);
    for (const int kind : {map_index, map_int_grid}) {
      reset_process_state();
      if (kind == map_int_grid) mask.alloc(3, 4);
      const std::string out = read(kind, map_text(2, 3, k.body), 2, 3, 1);
      EXPECT_EQ(run_stopped(), *k.message != '\0') << out;
      EXPECT_EQ(out.rfind(k.message, 0), 0u) << out;
      if (!*k.message) EXPECT_EQ(kind == map_index ? index[6] : mask[2][3], 6);
      set_mask({1, 1, 1, 1, 1, 1});
    }
  }
}

// The layouts README gives the mask and the index maps, on grids of 6 x 8
// and 3 x 5: rows one to a line or wrapped (each row ending at a line's
// end), free form of a fixed count (the same count on every line but the
// last, which holds the rest), or free form whatever the counts (a map
// wrapped at a width of characters). The values are their positions 1, 2,
// 3 ... in the map's order, so a map that reads puts n in the n-th cell.
// A body written as rows with a faulty row is refused naming the row,
// also one line per row whose lines hold uneven counts; a free-form body
// is refused for its count alone.
TEST_F(GridMap, EveryLayoutTheDocsGiveIntegerMapsReadsAndNoOtherDoes) {
  struct layout_case {
    const char* layout;
    int rows, cols;
    std::vector<int> line_counts;  // the values on each line of the body
    const char* message;           // "" when the map is taken
  };
  const layout_case cases[] = {
      {"rows one to a line", 6, 8, {8, 8, 8, 8, 8, 8}, ""},
      {"rows wrapped as 5 + 3", 6, 8, {5, 3, 5, 3, 5, 3, 5, 3, 5, 3, 5, 3}, ""},
      {"rows wrapped as 4 + 4, also lines of four", 6, 8, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, ""},
      {"all on one line", 6, 8, {48}, ""},
      {"a line of 40 and a line of 8", 6, 8, {40, 8}, ""},
      {"20 to a line", 6, 8, {20, 20, 8}, ""},
      {"12 to a line", 6, 8, {12, 12, 12, 12}, ""},
      {"10 to a line", 6, 8, {10, 10, 10, 10, 8}, ""},
      {"7 to a line", 6, 8, {7, 7, 7, 7, 7, 7, 6}, ""},
      {"9 to a line, six lines", 6, 8, {9, 9, 9, 9, 9, 3}, ""},
      {"two rows to a line", 6, 8, {16, 16, 16}, ""},
      {"3 x 5, 10 to a line", 3, 5, {10, 5}, ""},
      {"3 x 5, all on one line", 3, 5, {15}, ""},
      {"3 x 5, 4 to a line", 3, 5, {4, 4, 4, 3}, ""},
      // Free form wrapped at a width of characters: lines of uneven counts.
      {"10 to a line, one of 11", 6, 8, {10, 11, 10, 10, 7}, ""},
      {"uneven lines, a short one within", 6, 8, {10, 10, 5, 10, 13}, ""},
      {"uneven lines beginning below a row", 6, 8, {6, 11, 9, 12, 10}, ""},
      {"3 x 5, uneven lines", 3, 5, {4, 7, 3, 1}, ""},
      // A value typed into a row, or a line break lost, in a map written
      // as rows.
      {"row 3 long", 6, 8, {8, 8, 9, 8, 8, 8}, "Error: row 3 of the map m.map holds 9 values; the map has 8 columns.\n"},
      {"row 1 long", 6, 8, {9, 8, 8, 8, 8, 8}, "Error: row 1 of the map m.map holds 9 values; the map has 8 columns.\n"},
      {"row 1 short", 6, 8, {7, 8, 8, 8, 8, 8}, "Error: row 1 of the map m.map holds 7 values; the map has 8 columns.\n"},
      {"row 6 short", 6, 8, {8, 8, 8, 8, 8, 7}, "Error: row 6 of the map m.map holds 7 values; the map has 8 columns.\n"},
      {"rows 3 and 4 on one line", 6, 8, {8, 8, 16, 8, 8},
       "Error: row 3 of the map m.map holds 16 values; the map has 8 columns.\n"},
      {"wrapped row 2 short", 6, 8, {5, 3, 5, 2, 5, 3, 5, 3, 5, 3, 5, 3},
       "Error: row 2 of the map m.map holds 7 values; the map has 8 columns.\n"},
      {"row 1 ending at a line's end, then uneven lines", 6, 8, {8, 10, 11, 10, 9},
       "Error: row 2 of the map m.map holds 10 values; the map has 8 columns.\n"},
      // One line per row, a value moved from row 2 to row 1: the count is
      // right and the rows are not.
      {"one line per row, rows 1 and 2 uneven", 6, 8, {9, 7, 8, 8, 8, 8},
       "Error: row 1 of the map m.map holds 9 values; the map has 8 columns.\n"},
      {"one line per row, a short line within", 6, 8, {10, 10, 5, 10, 10, 3},
       "Error: row 1 of the map m.map holds 10 values; the map has 8 columns.\n"},
      {"one line per row, a value too many", 6, 8, {9, 7, 8, 8, 8, 9},
       "Error: row 1 of the map m.map holds 9 values; the map has 8 columns.\n"},
      {"3 x 5, one line per row, rows short and long", 3, 5, {4, 6, 5},
       "Error: row 1 of the map m.map holds 4 values; the map has 5 columns.\n"},
      // Free form: a count of values that is not the map's.
      {"40 and 8, then a row more", 6, 8, {40, 8, 8},
       "Error: the map m.map holds more than the 6 rows of 8 values of its header.\n"},
      {"40 and 7", 6, 8, {40, 7}, "Unexpected end of file in file: m.map\n"},
      {"uneven lines, a value too many", 6, 8, {10, 11, 10, 10, 8},
       "Error: the map m.map holds more than the 6 rows of 8 values of its header.\n"},
      {"uneven lines, a value short", 6, 8, {10, 11, 10, 10, 6}, "Unexpected end of file in file: m.map\n"},
      {"one line per row and a line more", 6, 8, {9, 7, 8, 8, 8, 8, 1},
       "Error: the map m.map holds more than the 6 rows of 8 values of its header.\n"},
      {"3 x 5, 10 and 6", 3, 5, {10, 6}, "Error: the map m.map holds more than the 3 rows of 5 values of its header.\n"},
      {"3 x 5, 10 and 4", 3, 5, {10, 4}, "Unexpected end of file in file: m.map\n"},
  };
  for (const layout_case& k : cases) {
    SCOPED_TRACE(k.layout);
    std::string body;
    int value = 0;
    for (const int count : k.line_counts) {
      for (int i = 0; i < count; ++i) body += std::to_string(++value) + (i + 1 < count ? " " : "\n");
      if (value % 7 == 0) body += "\n";  // a blank line now and then, which is passed over
    }
    const int cells = k.rows * k.cols;
    for (const int kind : {map_index, map_int_grid}) {
      reset_process_state();
      set_mask(std::vector<int>(static_cast<std::size_t>(cells), 1), k.rows, k.cols);
      index.alloc(cells);
      const std::string out = read(kind, map_text(k.rows, k.cols, body), k.rows, k.cols, 1);
      EXPECT_EQ(run_stopped(), *k.message != '\0') << out;
      EXPECT_EQ(out.rfind(k.message, 0), 0u) << out;
      if (*k.message) continue;
      for (int r = 1; r <= k.rows; ++r)
        for (int c = 1; c <= k.cols; ++c) {
          const int n = (r - 1) * k.cols + c;
          EXPECT_EQ(kind == map_index ? index[n] : mask[r][c], n) << r << " " << c;
        }
    }
  }
}

// A header line the reader does not take (a GRASS header's null:, type:
// or multiplier:) is named as one, in every kind of map.
TEST_F(GridMap, AHeaderLineTheReaderDoesNotTakeIsNamed) {
  const std::string head = "north: 1000\nsouth: 980\neast: 530\nwest: 500\nrows: 2\ncols: 3\n";
  for (const int kind : {map_real, map_index, map_int_grid}) {
    for (const char* line : {"null: -9999", "type: int", "multiplier:   1.0"}) {
      SCOPED_TRACE(std::to_string(kind) + " " + line);
      reset_process_state();
      set_mask({1, 1, 1, 1, 1, 1});
      const std::string out = read(kind, head + line + "\r\n1 2 3\n4 5 6\n");
      EXPECT_TRUE(run_stopped());
      EXPECT_EQ(out.rfind(std::string("Error: the map m.map has the header line \"") + line +
                              "\" after its cols: line;",
                          0),
                0u)
          << out;
    }
  }
}

// A row of values beyond the rows of the header would be left unread; a
// note after the last row is passed over, as text after a row's values.
TEST_F(GridMap, AMapOneRowLongIsRefused) {
  set_mask({1, 1, 1, 1, 1, 1});
  std::string out = read(map_real, map_text(2, 3, "1 2 3\n4 5 6\n7 8 9\n"));
  EXPECT_TRUE(run_stopped());
  EXPECT_EQ(out, "Error: the map m.map holds more than the 2 rows of its header.\n\n");
  reset_process_state();
  read(map_real, map_text(2, 3, "1 2 3\n4 5 6\n\nsurveyed in 2024\n"));
  EXPECT_FALSE(run_stopped());
  reset_process_state();
  out = read(map_index, map_text(2, 3, "1 2 3\n4 5 6\n7\n"));
  EXPECT_TRUE(run_stopped());
  EXPECT_EQ(out, "Error: the map m.map holds more than the 2 rows of 3 values of its header.\n\n");
  reset_process_state();
  mask.alloc(3, 4);
  read(map_int_grid, map_text(2, 3, "0 1 1\n1 1 0\n1 1 1\n"));
  EXPECT_TRUE(run_stopped());
}

TEST_F(GridMap, ValuesOfWatershedCellsAreFiniteAndWithinTheirRange) {
  // Cell (1,2) lies outside the watershed: any number may stand there.
  set_mask({1, 0, 1, 1, 1, 1});
  const value_range elevation = from_to(-11000, 9000, "m");
  struct value_case {
    const char* row1;
    const char* message;  // "" when the map is taken
  };
  const value_case cases[] = {
      {"100 -9999 8999.5", ""},
      {"100 1e308 -10999", ""},
      {"inf 1 2", "Error: the map m.map holds inf at row 1, column 1; it takes a number from -11000 to "
                  "9000 (m).\n"},
      {"100 1 nan", "Error: the map m.map holds nan at row 1, column 3; it takes a number from -11000 to "
                    "9000 (m).\n"},
      {"1e308 1 2", "Error: the map m.map holds 1e308 at row 1, column 1;"},
      {"-1e308 1 2", "Error: the map m.map holds -1e308 at row 1, column 1;"},
      {"9000.5 1 2", "Error: the map m.map holds 9000.5 at row 1, column 1;"},
      {"100 x 2", "Error: the map m.map holds x at row 1, column 2;"},  // a word is never a number
      {"100 1 2.5.1", "Error: the map m.map holds 2.5.1 at row 1, column 3;"},
      {"100 1", "Error: row 1 of the map m.map holds 2 values; the map has 3 columns.\n"},
      // A value too many, at the end or typed into the row (shifting the
      // rest), and text after the values.
      {"100 1 2 3", "Error: row 1 of the map m.map holds 4 values; the map has 3 columns.\n"},
      {"100 9999 1 2", "Error: row 1 of the map m.map holds 4 values; the map has 3 columns.\n"},
      {"100 1 2 surveyed", "Error: row 1 of the map m.map holds 4 values; the map has 3 columns.\n"},
      // The first fault of a row is the one reported, whatever its kind;
      // a row of another count of values is named as such before the
      // values it shifted.
      {"9999 x 2", "Error: the map m.map holds 9999 at row 1, column 1;"},
      {"9999 1", "Error: row 1 of the map m.map holds 2 values; the map has 3 columns.\n"},
      {"100  \t2.5.1 9999", "Error: the map m.map holds 2.5.1 at row 1, column 2;"},
  };
  for (const value_case& c : cases) {
    SCOPED_TRACE(c.row1);
    reset_process_state();
    const std::string out = read(map_real, map_text(2, 3, std::string(c.row1) + "\n4 5 6\n"), 2, 3, 1, elevation);
    EXPECT_EQ(run_stopped(), *c.message != '\0');
    EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
  }
  // A header that holds no finite number is refused.
  reset_process_state();
  std::string out = read(map_real, "north: nan\nsouth: 980\neast: 530\nwest: 500\nrows: 2\ncols: 3\n1 2 3\n4 5 6\n");
  EXPECT_TRUE(run_stopped());
  EXPECT_EQ(out, "Error: unable to read the \"north\" line of the header of map: m.map\n\n");
}

// Rows are lines however long: a map 4,000 columns wide, each value 12
// characters with its blank, puts 48,000 characters on a line.
TEST_F(GridMap, MapsOfAnyWidthAreReadWhole) {
  const int wide = 4000;
  std::string mask_row, value_row;
  for (int c = 1; c <= wide; ++c) {
    mask_row += c == 2 ? "0 " : "1 ";
    char v[32];
    std::snprintf(v, sizeof v, "%11.4f ", 1000.0 + c * 0.001);
    value_row += v;
  }
  ASSERT_EQ(value_row.size(), 48000u);
  mask.alloc(2, wide + 1);
  read(map_int_grid, map_text(1, wide, mask_row + "\n"), 1, wide);
  ASSERT_FALSE(run_stopped());
  EXPECT_EQ(mask[1][1], 1);
  EXPECT_EQ(mask[1][2], 0);
  EXPECT_EQ(mask[1][wide], 1);

  reals.alloc(wide - 1);
  read(map_real, map_text(1, wide, value_row + "\n"), 1, wide);
  ASSERT_FALSE(run_stopped());
  EXPECT_DOUBLE_EQ(reals[1], 1000.001);
  EXPECT_DOUBLE_EQ(reals[2], 1000.003);            // column 2 is outside the watershed
  EXPECT_DOUBLE_EQ(reals[wide - 1], 1000.0 + wide * 0.001);  // the last column
}

// The no-data value of a grid export (-9999, however written, or "*") is
// no value: in a cell of the watershed it stops the run naming the map, row
// and column; outside the watershed it is passed over.
TEST_F(GridMap, NoDataInAWatershedCellStopsTheRunNamingTheCell) {
  set_mask({1, 0, 1, 1, 1, 1});
  struct no_data_case {
    int kind;
    const char* body;
    const char* message;  // "" when the map is taken
  };
  const no_data_case cases[] = {
      {map_real, "1 -9999 3\n4 5 6\n", ""},
      {map_real, "1 2 3\n4 -9999 6\n", "holds the no-data value -9999 at row 2, column 2,"},
      {map_real, "1 2 3\n4 5 -9999.0\n", "holds the no-data value -9999.0 at row 2, column 3,"},
      {map_real, "-9999.99 2 3\n4 5 6\n", "holds the no-data value -9999.99 at row 1, column 1,"},
      {map_real, "1 2 *\n4 5 6\n", "holds the no-data value * at row 1, column 3,"},
      {map_real, "1 2 -9998.5\n4 5 6\n", ""},  // a value, however odd
      {map_index, "1 -9999 3\n4 5 6\n", ""},
      {map_index, "1 2 3\n-9999 5 6\n", "holds the no-data value -9999 at row 2, column 1,"},
      {map_index, "1 2 3\n4 * 6\n", "holds the no-data value * at row 2, column 2,"},
      {map_real, "1 * 3\n4 5 6\n", ""},  // GRASS's null outside the watershed
      {map_index, "1 * 3\n4 5 6\n", ""},
  };
  for (const no_data_case& k : cases) {
    SCOPED_TRACE(k.body);
    reset_process_state();
    const std::string out = read(k.kind, map_text(2, 3, k.body));
    EXPECT_EQ(run_stopped(), *k.message != '\0');
    if (*k.message)
      EXPECT_EQ(out, std::string("Error: the map m.map ") + k.message +
                         " a cell of the watershed mask; every watershed cell needs a value.\n\n");
  }
}

// A map of the grid's rows and columns whose edges lie elsewhere (here 1 km
// north) is refused naming both extents, and the grid's header, which the
// output maps carry, stays the watershed mask's. Edges written with fewer
// decimals are the same edges.
TEST_F(GridMap, AMapOfAnotherExtentIsRefusedAndTheGridKeepsItsHeader) {
  grid_state grid;
  grid.proj_rows = 2;
  grid.proj_cols = 3;
  grid.north = 1000.0;
  grid.south = 980.0;
  grid.east = 530.0;
  grid.west = 500.0;
  grid.mask.alloc(3, 4);
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) grid.mask[r][c] = (r - 1) * 3 + c;
  array1d<double> values(6);
  auto read_cells = [&](const std::string& text) {
    testing::write_file("hot.map", text);
    guarded_file f;
    EXPECT_TRUE(open_guarded_file(f, "hot.map", "r"));
    CaptureStdout();
    read_cell_map(grid, f, "hot.map", values, 1);
    return GetCapturedStdout();
  };
  std::string out = read_cells(map_text(2, 3, "1 2 3\n4 5 6\n", 10.0, 2000.0));
  EXPECT_TRUE(run_stopped());
  EXPECT_EQ(out, "Error: the map hot.map covers north 2000.00, south 1980.00, east 530.00, west 500.00; the "
                 "project's grid (the watershed mask) covers north 1000.00, south 980.00, east 530.00, west "
                 "500.00. A map must lie on the project's grid.\n\n");
  EXPECT_EQ(values[1], 0.0);  // refused before its body was read
  EXPECT_EQ(grid.north, 1000.0);
  EXPECT_EQ(grid.south, 980.0);

  reset_process_state();
  out = read_cells("north: 1000.0001\nsouth: 980\neast: 530\nwest: 500\nrows: 2\ncols: 3\n1 2 3\n4 5 6\n");
  EXPECT_FALSE(run_stopped()) << out;
  EXPECT_EQ(values[6], 6.0);
  EXPECT_EQ(grid.north, 1000.0);
}

TEST_F(GridMap, AnUnreadableHeaderStopsTheRun) {
  set_mask({1, 1, 1, 1, 1, 1});
  // A header word longer than its width leaves the number unread.
  std::string out = read(map_real, "north: 1000\nsouth: 980\neast: 530\nwesting: 500\nrows: 2\ncols: 3\n1 2 3\n4 5 6\n");
  EXPECT_TRUE(run_stopped());
  EXPECT_EQ(out, "Error: unable to read the \"west\" line of the header of map: m.map\n\n");
}

}  // namespace
}  // namespace nivra
