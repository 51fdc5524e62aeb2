// Grids of cells that two decimals do not hold (a foot, 0.3048 m) or with
// an edge that two decimals do not hold (512337.125) at UTM coordinates:
// the maps a run writes give the grid's own corner and cell size, and the
// overland hot-start a run writes is read back by the next run, which goes
// on from the water the first one left.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "inputs/grid_state.h"
#include "model/water_ledger.h"
#include "run/run_test_support.h"

namespace nivra {
namespace {

using testing::read_file;
using testing::write_file;

class GridRoundTrip : public testing::process_test {};

// A plane of rows x cols cells of `cell` metres with its south-west corner
// at (west, south), falling to its south-east corner, under 20 minutes of
// rain: grid.prj writes the depth maps (MAP_TYPE 0), the flood grid and the
// overland hot-start grid.hot, again.prj starts from grid.hot. GRIDSIZE is
// `grid_size` where given, else the cell.
void write_plane(int rows, int cols, double cell, double west, double south, double grid_size = 0.0) {
  char head[256];
  std::snprintf(head, sizeof head, "north: %.17g\nsouth: %.17g\neast: %.17g\nwest: %.17g\nrows: %d\ncols: %d\n",
                south + rows * cell, south, west + cols * cell, west, rows, cols);
  std::string mask = head, ground = head;
  char value[32];
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      mask += c == cols ? "1\n" : "1 ";
      std::snprintf(value, sizeof value, "%.4f%c", 100.0 + 0.01 * (rows - r) + 0.003 * (cols - c), c == cols ? '\n' : ' ');
      ground += value;
    }
  write_file("grid.msk", mask);
  write_file("grid.ele", ground);
  std::snprintf(head, sizeof head, "ROWS %d\nCOLS %d\nGRIDSIZE %.17g\nOUTROW %d\nOUTCOL %d\n", rows, cols,
                grid_size > 0.0 ? grid_size : cell, rows, cols);
  const std::string cards = std::string("NIVRAPROJECT\nWATERSHED_MASK grid.msk\nELEVATION grid.ele\n") + head +
                            "OUTSLOPE 0.01\nMANNING_N 0.05\nOVERTYPE ADE\nTOT_TIME 30\nTIMESTEP 1.0\n"
                            "START_DATE 2024 6 15\nSTART_TIME 12 0\nPRECIP_UNIF\nRAIN_INTENSITY 25.0\n"
                            "RAIN_DURATION 20\nMAP_TYPE 0\nMAP_FREQ 60\n";
  write_file("grid.prj", cards + "SUMMARY grid.sum\nOUTLET_HYDRO grid.otl\nDEPTH maps\nFLOOD_GRID flood.asc\n"
                                 "WRITE_OV_HOTSTART grid.hot\n");
  write_file("again.prj", cards + "SUMMARY again.sum\nOUTLET_HYDRO again.otl\nREAD_OV_HOTSTART grid.hot\n");
}

// The header lines of a written grid, word to text.
std::map<std::string, std::string> header_of(const std::string& file, int lines) {
  std::istringstream in(read_file(file));
  std::map<std::string, std::string> h;
  std::string word, text;
  for (int k = 0; k < lines && in >> word >> text; ++k) h[word] = text;
  return h;
}

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// GRIDSIZE gives the cells' area; the mask's header gives where they lie,
// and every grid the run writes lies there, GRIDSIZE within its 1 % of the
// mask's cell or not.
TEST_F(GridRoundTrip, FootAndQuarterMetreGridsAreWrittenAndReadBackOnTheirOwnCells) {
  struct grid_case {
    const char* what;
    int rows, cols;
    double cell, west, south;
    double grid_size;  // GRIDSIZE, 0 for the cell
    const char* cellsize;
    const char* xllcenter;
    const char* hot_west;
  } cases[] = {
      {"foot cells", 20, 30, 0.3048, 512337.0, 5001112.0, 0.0, "0.3048", "512337.1524", "512337.00"},
      {"quarter-metre edge", 8, 12, 0.25, 512337.125, 5001112.0, 0.0, "0.25", "512337.25", "512337.125"},
      {"GRIDSIZE 30.09 over 30 m cells", 6, 8, 30.0, 500000.0, 4000000.0, 30.09, "30.00", "500015.00", "500000.00"},
  };
  for (const grid_case& k : cases) {
    SCOPED_TRACE(k.what);
    reset_process_state();
    write_plane(k.rows, k.cols, k.cell, k.west, k.south, k.grid_size);
    testing::storm_run first = testing::run_storm("grid.prj");
    ASSERT_TRUE(first.ended) << first.console;
    const grid_state& g = first.ms->grid;

    // The map's corner and cell give back the mask's edges, and the flood
    // grid's header is the maps'.
    std::map<std::string, std::string> arc = header_of("maps/depth.0001.asc", 6);
    EXPECT_EQ(arc["cellsize"], k.cellsize);
    EXPECT_EQ(arc["xllcenter"], k.xllcenter);
    const double cell = number(arc["cellsize"]);
    EXPECT_EQ(cell, k.cell);
    EXPECT_NEAR(number(arc["xllcenter"]) - cell / 2.0, g.west, 1e-9);
    EXPECT_NEAR(number(arc["yllcenter"]) - cell / 2.0, g.south, 1e-9);
    EXPECT_NEAR(number(arc["xllcenter"]) - cell / 2.0 + k.cols * cell, g.east, 1e-9);
    EXPECT_NEAR(number(arc["yllcenter"]) - cell / 2.0 + k.rows * cell, g.north, 1e-9);
    EXPECT_EQ(header_of("flood.asc", 6), arc);

    // The hot-start's and the numbered mask's edges are the grid's, exactly.
    for (const char* file : {"grid.hot", "maskmap"}) {
      std::map<std::string, std::string> grass = header_of(file, 4);
      EXPECT_EQ(number(grass["north:"]), g.north) << file;
      EXPECT_EQ(number(grass["south:"]), g.south) << file;
      EXPECT_EQ(number(grass["east:"]), g.east) << file;
      EXPECT_EQ(number(grass["west:"]), g.west) << file;
      EXPECT_EQ(grass["west:"], k.hot_west) << file;
    }

    // The next run takes the hot-start and starts with the water left.
    reset_process_state();
    testing::storm_run again = testing::run_storm("again.prj");
    ASSERT_TRUE(again.ended) << again.console;
    const double left = first.ms->ledger.storage(water_store::surface, ledger_moment::run_end);
    EXPECT_GT(left, 0.0);
    EXPECT_NEAR(again.ms->ledger.storage(water_store::surface, ledger_moment::run_start), left, 1e-9 * left);
  }
}

TEST_F(GridRoundTrip, AMapOffTheGridIsNamedWithTheFiguresThatDiffer) {
  // The north edge of foot cells (5001118.096) written with two decimals.
  write_plane(20, 30, 0.3048, 512337.0, 5001112.0);
  testing::storm_run first = testing::run_storm("grid.prj");
  ASSERT_TRUE(first.ended) << first.console;
  std::string hot = read_file("grid.hot");
  const std::string north = "north: 5001118.096";
  ASSERT_EQ(hot.rfind(north, 0), 0u) << hot.substr(0, 80);
  hot.replace(0, north.size(), "north: 5001118.10");
  write_file("grid.hot", hot);
  reset_process_state();
  testing::storm_run again = testing::run_storm("again.prj");
  EXPECT_FALSE(again.ended);
  EXPECT_NE(again.console.find("Error: the map grid.hot covers north 5001118.10, south 5001112.00, east 512346.144, "
                               "west 512337.00; the project's grid (the watershed mask) covers north 5001118.096, "
                               "south 5001112.00, east 512346.144, west 512337.00."),
            std::string::npos)
      << again.console;
}

}  // namespace
}  // namespace nivra
