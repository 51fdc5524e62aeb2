// Radar rainfall grids. An event of the precipitation file may name one
// radar grid file per period line: a gridded rain rate on the radar's own
// grid (six header lines: columns, rows, lower-left x and y, cell size,
// no-data value; then the values row by row from the top row). The x and y
// lines say by their words whether they give the grid's corner (xllcorner,
// yllcorner) or the centre of its lower-left cell (xllcenter, yllcenter);
// radar_xll and radar_yll hold the corner either way. The first
// file of the event fixes the radar grid, every active cell is mapped once
// onto the radar cell that holds its centre, and at every rain period the
// period's file is read and each cell takes the rate of its radar cell.
#pragma once

#include <string_view>
#include <vector>

#include "core/arrays.h"
#include "core/tokens.h"

namespace nivra {

struct grid_state;

// The largest rate a radar value gives, mm/h: a value above it is cut to it.
inline constexpr double radar_rate_cap = 100.0;

// The largest radar grid a file may describe (rows x columns).
inline constexpr long long radar_max_values = 100000000;

struct radar_grid {
  // The radar grid of the event, from the header of its first file.
  int radar_cols = 0, radar_rows = 0;
  double radar_xll = 0.0, radar_yll = 0.0;  // lower-left corner, m
  double radar_cell_size = 0.0;             // m
  double radar_nodata = 0.0;
  double radar_left = 0.0;  // = radar_xll
  double radar_top = 0.0;   // = radar_yll + rows x cell size
  // Radar cell of every active cell: cols x radar row + radar column, both
  // counted from 0, rows from the top.
  array1d<int> nivra_to_precip;
  // The current period's rates, mm/h, row by row from the top row.
  std::vector<double> precip_data;
  // 1 where the current period's file gives the no-data value, 2 where it
  // gives another value below 0; either gives no rain.
  std::vector<unsigned char> unmeasured;
  double peak_read = 0.0;  // largest rate of the last file read, mm/h
  // Rates above radar_rate_cap are cut to it. Per radar cell of the current
  // period, the rate the cut took off (mm/h; 0 where none).
  std::vector<double> cut_off;
  // The cut over the event: its part of the current period's rates on the
  // watershed (mm/h summed over the active cells), the rain it kept off the
  // watershed (m3, added up as the rain falls), how many radar values it
  // cut and the largest of them (mm/h).
  struct cut_record {
    double watershed_rate = 0.0;
    double volume = 0.0;
    long long values = 0;
    double largest = 0.0;
  } cut;
  // Scratch of the file reader: the line being cut into values.
  card_line line;
};

// Reads the six header lines of a radar file into the grid and sizes
// precip_data for its rows and columns. False after a message naming the
// file (and the line of a bad header value).
bool read_radar_header(radar_grid& radar, std::string_view file_name);

// Reads the header of the event's first radar file and maps every active
// cell onto the radar cell that holds its centre. False after the report: a
// header that cannot be read (code 4000), a cell centre outside the radar
// grid, on any side (code 102).
bool map_radar_cells(radar_grid& radar, std::string_view first_file, const grid_state& grid);

// Reads one period's radar file into precip_data: the file's no-data value and
// values not above 0 give 0, inches per hour become mm/h unless the values
// are in mm, and a value above 100 mm/h is capped with a warning (the cut
// is kept in `cut`: the rate it takes off the watershed's cells, how many
// values and the largest). False
// after a message naming the file: a file that cannot be opened, whose
// header cannot be read, whose grid differs from the event's radar grid
// (rows, columns, corner or cell size), a value that is missing or not a
// finite number, or a grid of nothing but no-data values. Active cells
// that lie under no-data values take no rain for the period; the reader
// warns, naming the file and how many cells they are.
bool read_radar_precip(radar_grid& radar, std::string_view file_name, bool values_in_mm);

// Each active cell takes the rate of its radar cell; prints the peak over
// the cells. False after a message when a cell's radar index lies outside
// the grid.
bool radar_to_cells(const radar_grid& radar, int ncells, double* rates);

}  // namespace nivra
