// Grid coordinates and cell sizes written as text read back as the same
// numbers, with two decimals wherever two decimals hold them exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/coordinate_text.h"

namespace nivra {
namespace {

TEST(CoordinateText, TwoDecimalsWhereTheyHoldTheValueElseTheFewestThatDo) {
  struct text_case {
    double value;
    int width;
    const char* text;
  } cases[] = {
      {30.0, 9, "    30.00"},                   // metre grids keep their two decimals
      {4000240.0, 9, "4000240.00"},
      {-1234.5, 0, "-1234.50"},
      {0.0, 9, "     0.00"},
      {0.3048, 9, "   0.3048"},                  // a foot cell
      {512337.0 + 0.3048 / 2.0, 9, "512337.1524"},
      {5001112.0 + 20 * 0.3048, 9, "5001118.096"},
      {512337.125, 9, "512337.125"},             // a quarter-metre grid's edge
      {0.1 + 0.2, 0, "0.30000000000000004"},     // a sum off the two-decimal value by one bit
  };
  for (const text_case& k : cases) {
    const std::string text = coordinate_text(k.value, k.width);
    EXPECT_EQ(text, k.text) << k.value;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), k.value) << text;
  }
}

TEST(CoordinateText, EveryValueOfAFineGridReadsBack) {
  // Edges and centres of a 1,000-column grid of foot cells and of one of
  // centimetre cells, far from the origin as UTM coordinates are.
  for (const double cell : {0.3048, 0.01, 0.25, 1.0 / 3.0})
    for (int k = 0; k <= 1000; ++k) {
      const double x = 512337.0 + k * cell + (k % 2 ? cell / 2.0 : 0.0);
      EXPECT_EQ(std::strtod(coordinate_text(x, 9).c_str(), nullptr), x) << cell << " " << k;
    }
}

// The cell of a grid's edges over its count: the written cell where the
// edges' rounding leaves the division a few bits off it, the quotient
// itself where no shorter figure lies that close (a third).
TEST(CoordinateText, TheCellBetweenTwoEdgesIsTheCellTheyWereWrittenFrom) {
  const double foot_north = 5001112.0 + 20 * 0.3048;  // a UTM edge of foot cells, off 6.096 m by bits
  struct cell_case {
    const char* what;
    double edge, other_edge;
    int count;
    double cell;
  } cases[] = {
      {"30 m cells", 500000.0, 500240.0, 8, 30.0},
      {"the edges the other way round", 500240.0, 500000.0, 8, 30.0},
      {"foot cells at UTM coordinates", 5001112.0, foot_north, 20, 0.3048},
      {"a third of a metre", 0.0, 100.0, 300, 100.0 / 300.0},
      {"no cells", 0.0, 240.0, 0, 0.0},
  };
  for (const cell_case& k : cases) EXPECT_EQ(cell_between_edges(k.edge, k.other_edge, k.count), k.cell) << k.what;
  // The foot cell's quotient itself is not the written figure.
  EXPECT_NE((foot_north - 5001112.0) / 20, 0.3048);
}

}  // namespace
}  // namespace nivra
