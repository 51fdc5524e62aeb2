/*
 * Writes a model grid as text in one of two layouts, the arc ASCII grid or the grid-map layout,
 * from a mask and a packed value array. Both walk the mask row by row from row 1 and take the next
 * packed value at each active cell. The arc layout writes its NODATA text at inactive cells and
 * the grid-map layout writes 0 there. The caller owns the file, and both writers do nothing when
 * it is not open.
 */
#include "output/grid_writers.h"

#include <algorithm>
#include <cstdio>

#include "core/coordinate_text.h"
#include "output/text_format.h"

namespace nivra {

namespace {

// Mask entry of a grid position; positions beyond a smaller mask count as
// outside the watershed.
inline bool active(const array2d<int>& mask, int r, int c) {
  return r <= mask.rows() && c <= mask.cols() && mask(r, c) != 0;
}

}  // namespace

void write_grass_edges(std::FILE* fp, double north, double south, double east, double west) {
  std::fprintf(fp, "north: %s\n", coordinate_text(north, 9).c_str());
  std::fprintf(fp, "south: %s\n", coordinate_text(south, 9).c_str());
  std::fprintf(fp, "east: %s\n", coordinate_text(east, 9).c_str());
  std::fprintf(fp, "west: %s\n", coordinate_text(west, 9).c_str());
}

void write_ascii_grid(guarded_file& file, const array2d<int>& mask, double north, double south,
                      double east, double west, int rows, int cols, const double* values) {
  std::FILE* fp = file.fp;
  if (!fp) return;
  std::fprintf(fp, "ncols \t%d\n", cols);
  std::fprintf(fp, "nrows \t%d\n", rows);
  // The cells the edges hold, and every figure of the header as text that
  // reads back to the grid it came from.
  const double cell_x = cell_between_edges(west, east, cols);
  // Each size is worked out separately, so a grid whose cells are not square reports dx and dy
  // below.
  const double cell_y = cell_between_edges(south, north, rows);
  // The lower-left centre is the lower edge plus half a cell: a west edge at 1000 with cells of
  // 100 gives 1050, whichever of east and west is the smaller.
  std::fprintf(fp, "xllcenter %s\n", coordinate_text(std::min(east, west) + cell_x / 2.0, 9).c_str());
  std::fprintf(fp, "yllcenter %s\n", coordinate_text(std::min(north, south) + cell_y / 2.0, 9).c_str());
  // Exact equality decides the layout, so sizes that differ in their last bit are written as dx
  // and dy.
  if (cell_x == cell_y) {
    std::fprintf(fp, "cellsize %s\n", coordinate_text(cell_x, 9).c_str());
  } else {
    std::fprintf(fp, "dx %s\n", coordinate_text(cell_x, 9).c_str());
    std::fprintf(fp, "dy %s\n", coordinate_text(cell_y, 9).c_str());
  }
  std::fprintf(fp, "NODATA_value %s\n", arc_grid_nodata);
  block_writer out(fp);
  // The packed values are 1-based, so the first active cell reads values[1] and values[0] is never
  // read.
  int k = 0;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      // An empty mask makes every cell NODATA, and the value array is then not read at all.
      if (!mask.empty() && active(mask, r, c)) {
        ++k;
        // Four decimals in the arc layout, whatever the caller's precision.
        out.fixed(values ? values[k] : 0.0, 4, ' ');
      } else {
        out.text(arc_grid_nodata);
        out.ch(' ');
      }
    }
    out.ch('\n');
  }
}

void write_grass_grid(guarded_file& file, const array2d<int>& mask, double north, double south,
                      double east, double west, int rows, int cols, const double* values, int decimals) {
  std::FILE* fp = file.fp;
  if (!fp) return;
  write_grass_edges(fp, north, south, east, west);
  std::fprintf(fp, "rows: %5d\n", rows);
  std::fprintf(fp, "cols: %5d\n", cols);
  block_writer out(fp);
  int k = 0;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      // Inactive cells and cells beyond a smaller mask are written as 0 with the same decimals, so
      // every row keeps its column count.
      double v = 0.0;
      if (!mask.empty() && active(mask, r, c)) {
        ++k;
        v = values ? values[k] : 0.0;
      }
      out.fixed(v, decimals, ' ');
    }
    out.ch('\n');
  }
}

}  // namespace nivra
