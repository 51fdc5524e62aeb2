/*
 * Checks the two text grid writers on a 2 by 3 grid whose mask leaves one cell inactive. The
 * ArcGrid writer derives its lower-left centre and cell size from the four edges and the row and
 * column counts, and marks the inactive cell with its missing code. The GRASS writer echoes the
 * edges and writes 0 at the inactive cell. Values are taken only for active cells, in row order.
 */
#include <gtest/gtest.h>

#include "inputs/grid_state.h"
#include "output/grid_writers.h"
#include "output_fixture.h"

namespace nivra::testing {
namespace {

class GridWriters : public process_test {
 protected:
  std::unique_ptr<model_state> ms = make_fixture();
  array1d<double> values;
  void SetUp() override {
    process_test::SetUp();
    // Five values for the five active cells, in row order: the fourth lands on row 2 column 1, and
    // the fifth skips the masked middle cell and lands in column 3.
    set_cells(values, {1.5, -0.25, 3.0, 0.00004, 12.34567});
  }
};

TEST_F(GridWriters, ArcGridHeaderRowsAndMissingCells) {
  guarded_file f;
  open_for_test(f, "a.asc");
  // Edges 200/0/300/0 over 2 rows and 3 columns give 100 by 100 cells. The lower-left centre is
  // therefore half a cell in from the west and south edges: 0 + 50.
  write_ascii_grid(f, ms->grid.mask, 200.0, 0.0, 300.0, 0.0, 2, 3, values.data());
  EXPECT_EQ(written(f),
            "ncols \t3\n"
            "nrows \t2\n"
            "xllcenter     50.00\n"
            "yllcenter     50.00\n"
            "cellsize    100.00\n"
            "NODATA_value -9999.99\n"
            "1.5000 -0.2500 3.0000 \n"
            "0.0000 -9999.99 12.3457 \n");
}

TEST_F(GridWriters, ArcGridCornerIsTheSmallerEdgeWhateverTheOrder) {
  guarded_file f;
  open_for_test(f, "b.asc");
  // East and west, north and south given the other way round.
  write_ascii_grid(f, ms->grid.mask, 1000.0, 1060.0, 500.0, 590.0, 2, 3, values.data());
  // Cells are |590 − 500| / 3 = 30 wide and |1060 − 1000| / 2 = 30 high, so the corner is 500 + 15
  // and 1000 + 15.
  const std::string text = written(f);
  EXPECT_NE(text.find("xllcenter    515.00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("yllcenter   1015.00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cellsize     30.00\n"), std::string::npos) << text;
}

// The header's cell is the one the edges hold over the rows and columns,
// so the grid lies on the cells it was given (a GIS places its cells from
// the lower-left centre and the cell); cells that are not square give
// their two sides.
TEST_F(GridWriters, ArcGridCellIsTheCellTheEdgesHold) {
  // In the third case, 61 m over 2 rows gives 30.5 m against 90 / 3 = 30 m, so dx and dy lines
  // replace cellsize. The foot case shows the header writing four decimals for a 0.3048 cell.
  const struct {
    const char* what;
    double north, south, east, west;
    const char* header;  // from xllcenter to the cell lines
  } cases[] = {
      {"30 m cells", 60.0, 0.0, 500090.0, 500000.0,
       "xllcenter 500015.00\nyllcenter     15.00\ncellsize     30.00\n"},
      {"foot cells at UTM coordinates", 5001112.0 + 2 * 0.3048, 5001112.0, 512337.0 + 3 * 0.3048, 512337.0,
       "xllcenter 512337.1524\nyllcenter 5001112.1524\ncellsize    0.3048\n"},
      {"cells 30 m across and 30.5 m high", 61.0, 0.0, 90.0, 0.0,
       "xllcenter     15.00\nyllcenter     15.25\ndx     30.00\ndy     30.50\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    guarded_file f;
    open_for_test(f, "c.asc");
    write_ascii_grid(f, ms->grid.mask, k.north, k.south, k.east, k.west, 2, 3, values.data());
    const std::string text = written(f);
    // Only the lines between xllcenter and NODATA_value are compared, the part the edges decide.
    const std::size_t from = text.find("xllcenter"), to = text.find("NODATA_value");
    ASSERT_NE(to, std::string::npos) << text;
    EXPECT_EQ(text.substr(from, to - from), k.header);
  }
}

TEST_F(GridWriters, GrassGridHeaderAndZerosOutside) {
  guarded_file f;
  open_for_test(f, "g.map");
  // These are the same edges as the ArcGrid case. Values print with six decimals, so 0.00004
  // survives here where ArcGrid's four places round it to 0.0000, and the masked cell reads
  // 0.000000.
  write_grass_grid(f, ms->grid.mask, 200.0, 0.0, 300.0, 0.0, 2, 3, values.data());
  EXPECT_EQ(written(f),
            "north:    200.00\n"
            "south:      0.00\n"
            "east:    300.00\n"
            "west:      0.00\n"
            "rows:     2\n"
            "cols:     3\n"
            "1.500000 -0.250000 3.000000 \n"
            "0.000040 0.000000 12.345670 \n");
}

TEST_F(GridWriters, GridWithoutActiveCells) {
  ms->grid.mask.fill(0);
  guarded_file a, g;
  open_for_test(a, "none.asc");
  open_for_test(g, "none.map");
  // With every cell masked the values are never read, so null is passed.
  write_ascii_grid(a, ms->grid.mask, 200.0, 0.0, 300.0, 0.0, 2, 3, nullptr);
  write_grass_grid(g, ms->grid.mask, 200.0, 0.0, 300.0, 0.0, 2, 3, nullptr);
  const std::string arc = written(a);
  // Skipping the 9 characters of the NODATA value and its newline leaves only the data rows.
  EXPECT_EQ(arc.substr(arc.find("-9999.99\n") + 9),
            "-9999.99 -9999.99 -9999.99 \n-9999.99 -9999.99 -9999.99 \n");
  const std::string grass = written(g);
  EXPECT_EQ(grass.substr(grass.find("cols:     3\n") + 12),
            "0.000000 0.000000 0.000000 \n0.000000 0.000000 0.000000 \n");
}

}  // namespace
}  // namespace nivra::testing
