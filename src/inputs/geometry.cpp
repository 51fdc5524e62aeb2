/*
 * Turns the watershed mask, elevation map, dike map and low-spot cards into the grid state, and
 * allocates the per-cell arrays the enabled physics use. read_watershed_mask must run first: it
 * replaces every non-zero mask value with a cell number from 1 to ncells, in row-major order, and
 * every later array is indexed by that number. read_elevation and read_dike_mask fill per-cell
 * values. elevation_range must come before build_connectivity in long-term runs, whose band array
 * it sizes. build_cell_connectivity needs the elevations and dike marks to check low spots, and
 * compute_cell_slopes needs the neighbour arrays and elevations. A fault prints a message and
 * calls stop_with_own_message, and callers return when process.error_block.stop is set.
 */
#include "inputs/geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "core/errors.h"
#include "core/process.h"
#include "groundwater/groundwater_state.h"
#include "hydromet/hydromet_state.h"
#include "inputs/grid_state.h"
#include "inputs/partition.h"
#include "maps/grid_map.h"
#include "maps/input_report.h"
#include "model/model_state.h"
#include "model/project.h"
#include "output/grid_writers.h"
#include "output/output_state.h"
#include "quality/constituent_state.h"
#include "soil/soil_state.h"
#include "surface/lake_state.h"
#include "surface/overland.h"
#include "surface/overland_state.h"

namespace nivra {

namespace {

// The grid size of the project and the cell size of the mask header agree
// to a hundredth of the mask's cell, and never to less than a tenth of a
// metre: the cells' area, and with it every volume of water on them, is
// GRIDSIZE squared, while the maps lie on the mask's cells.
bool cell_size_agrees(const model_state& ms, double d, const char* dimension) {
  // The tolerance is the smaller of 1% of the header's cell size and 0.1 m. For a 30 m cell it is
  // min(0.3, 0.1) = 0.1 m, so GRIDSIZE 30.08 passes and 30.2 fails; for a 5 m cell it is 0.05 m.
  if (std::fabs(ms.grid.grid_size - d) <= std::min(0.01 * std::fabs(d), 0.1)) return true;
  // The three lines name both sizes and the dimension that differs; the false return lets
  // read_watershed_mask stop before numbering any cell.
  input_report(ms, console_rule::unless_silent,
               "\nThe grid size specified in the project file: %7.4f m differs from\n", ms.grid.grid_size);
  input_report(ms, console_rule::unless_silent,
               "the %s dimension of the raster grid cells %7.4f m as calculated\n", dimension, d);
  input_report(ms, console_rule::unless_silent,
               "from the WATERSHED_MASK header.  Check your data to make sure they agree.\n");
  input_report(ms, console_rule::unless_silent, "NIVRA terminating.\n\n");
  stop_with_own_message();
  return false;
}

// The numbered mask as a grid map named "maskmap"; a file that cannot be
// made stops the run.
bool write_mask_map(const grid_state& grid) {
  guarded_file out;
  // The file is written at each call, so a second call replaces the first map.
  if (!open_guarded_file(out, "maskmap", "w")) {
    std::printf("Error: the file maskmap, which every run writes the numbers of the watershed's cells to, cannot "
                "be written.\n");
    stop_with_own_message();
    return false;
  }
  // A GRASS-style header of the four edges and the grid size comes first, then one text line per
  // grid row, with 0 outside the watershed and the cell number inside it.
  write_grass_edges(out.fp, grid.north, grid.south, grid.east, grid.west);
  std::fprintf(out.fp, "rows: %5d\n", grid.rows);
  std::fprintf(out.fp, "cols: %5d\n", grid.cols);
  std::string row;
  char number[16];
  for (int r = 1; r <= grid.rows; ++r) {
    row.clear();
    for (int c = 1; c <= grid.cols; ++c) {
      // to_chars writes no terminator, so only the characters up to res.ptr are appended; 16 bytes
      // hold any int.
      auto res = std::to_chars(number, number + sizeof number, grid.mask[r][c]);
      row.append(number, res.ptr);
      row.push_back(' ');
    }
    row.push_back('\n');
    // Each row is built in memory and written with one fwrite; the trailing space after the last
    // number is kept.
    std::fwrite(row.data(), 1, row.size(), out.fp);
  }
  close_guarded_file(out);
  return true;
}

// A count, then that many (row, column) pairs; each pair must lie in the grid.
bool read_location_list(const grid_state& grid, guarded_file& f, std::string_view name, int& count,
                        array1d<int>& rows, array1d<int>& cols) {
  // The reader's return is used as 1 for a value read, 0 for end of file, and below zero for a
  // token that is not an integer.
  int_token_reader in(f, name);
  auto end_of_file = [&] {
    std::printf("End of file reached in file %s, exiting\n", in.name().c_str());
    stop_with_own_message();
    return false;
  };
  auto not_a_number = [&] {
    std::printf("Error: line %d of file %s holds a value that is not an integer\n", in.line(),
                in.name().c_str());
    stop_with_own_message();
    return false;
  };
  int n = 0;
  int got = in.next(n);
  if (got == 0) return end_of_file();
  // A negative count is reported as a bad integer, since it cannot size the arrays.
  if (got < 0 || n < 0) return not_a_number();
  count = n;
  // Both arrays are sized to the count and filled from index 1, so a count of 0 gives empty arrays
  // and the loop does not run.
  alloc_1d_int(rows, n, "overland location rows");
  alloc_1d_int(cols, n, "overland location columns");
  for (int k = 1; k <= n; ++k) {
    int r = 0, c = 0;
    int a = in.next(r);
    // The column is read only after the row was read; a failed row read is carried into b so the
    // two checks below see it.
    int b = a == 1 ? in.next(c) : a;
    if (a == 0 || b == 0) return end_of_file();
    if (a < 0 || b < 0) return not_a_number();
    // check_grid_position reports and stops on its own, so only false is passed on here.
    if (!check_grid_position(r, c, grid.rows, grid.cols, in)) return false;
    rows[k] = r;
    cols[k] = c;
  }
  // Values after the counted pairs are an error rather than being ignored, so a count that is too
  // small is caught.
  if (!in.at_end()) {
    std::printf("Error: line %d of file %s holds more than the %d locations its first value counts\n", in.line(),
                in.name().c_str(), n);
    stop_with_own_message();
    return false;
  }
  // The file is closed only on success; the failure paths return with it open.
  close_guarded_file(f);
  return true;
}

// Side codes 1, 2, 4 and 8 are used; any other code, including 8, is named "left".
const char* side_word(int side) {
  switch (side) {
    case cell_side::top: return "top";
    case cell_side::right: return "right";
    case cell_side::bottom: return "bottom";
    default: return "left";
  }
}

void print_side_line(int side) { std::printf("Dike / low spot on %s side of cell\n", side_word(side)); }

// Checks one low spot against the dikes and the ground; false (after the
// message, with the run stopped) at the first fault.
bool check_lowspot(grid_state& grid, const char* lowspot_file, int j) {
  lowspot& spot = grid.lowspot_cells[j];
  // Every checked spot starts with no flow, whatever the card held.
  spot.flow = 0.0;
  const int row = spot.row, col = spot.col;
  // The row and column are checked before indexing the mask, which has no room outside 1..rows and
  // 1..cols.
  if (row < 1 || row > grid.rows || col < 1 || col > grid.cols) {
    std::printf("Error: SPOT card %d of the low-spot file %s names row %d, column %d, outside the grid of %d rows and %d columns\n",
                j, lowspot_file, row, col, grid.rows, grid.cols);
    stop_with_own_message();
    return false;
  }
  const int cell = grid.mask[row][col];
  auto fail = [] {
    stop_with_own_message();
    return false;
  };

  // The fraction is accepted from 0.0 to 1.5 inclusive; 1.6 or -0.1 stops the run.
  if (spot.grid_fraction < 0.0 || spot.grid_fraction > 1.5) {
    std::printf("\nThe fraction of the grid-size specified for the lowspot in the grid at\n");
    std::printf("row %d col %d is unreasonable, with a value of %f.  Acceptable\n", row, col,
                spot.grid_fraction);
    std::printf(" values range from 0.0 to 1.5.  Change the value.  Program terminated.\n");
    return fail();
  }
  // The neighbour across the side the spot crosses; the dike there runs
  // along the same side seen from the neighbour.
  int neighbour = 0;
  switch (spot.direction) {
    case cell_side::top: neighbour = grid.abovecon[cell]; break;
    case cell_side::right: neighbour = grid.rightcon[cell]; break;
    case cell_side::bottom: neighbour = grid.belowcon[cell]; break;
    case cell_side::left: neighbour = grid.leftcon[cell]; break;
    // Only the four single-side codes are accepted; a sum such as 3 (top plus right) lands here.
    default:
      std::printf("\nThe low spot flow direction specified in row %d col %d in the file %s\n", row,
                  col, lowspot_file);
      std::printf("is not valid.  The only possible directions are: 1- top boundary, 2- right\n");
      std::printf("boundary, 4- bottom boundary, or 8- left boundary.\n");
      std::printf("Edit your lowspot file and try again.  Program terminated.\n");
      return fail();
  }
  // The spot's own cell must carry some dike mark; which side it marks is checked against the
  // neighbour further down.
  if (grid.dike_mask[cell] == cell_side::none) {
    std::printf("\nYou have specified an overland flow dike in row %d col %d\n", row, col);
    std::printf("There is no dike adjacent to this grid cell.  Program stopped.\n");
    return fail();
  }
  // A neighbour of 0 means the side faces the grid edge or a cell outside the watershed.
  if (neighbour == 0 || grid.dike_mask[neighbour] == cell_side::none) {
    std::printf("\nYou have specified a low spot on the %s boundary of the grid\n",
                side_word(spot.direction));
    std::printf("cell at row %d col %d.  Either the side you have specified is not on\n", row, col);
    std::printf("an overland flow dike, or the cell on the other side is out of the\n");
    std::printf("watershed.  Check your low spot file.  Program terminated.\n");
    return fail();
  }
  // One notch per face: a second card for the same face, from either cell,
  // would pass its water twice.
  for (int k = 1; k < j; ++k) {
    const lowspot& other = grid.lowspot_cells[k];
    const int other_cell = grid.mask[other.row][other.col];
    // A card for cell 12's top and an earlier card for the cell above it, giving its bottom, name
    // the same face and count as a repeat.
    const bool same = (other_cell == cell && other.direction == spot.direction) ||
                      (other_cell == neighbour && other.direction == cell_side::opposite(spot.direction));
    if (!same) continue;
    std::printf("Error: SPOT card %d of the low-spot file %s gives the %s side of row %d, column %d a notch, which "
                "SPOT card %d gave already.\n",
                j, lowspot_file, side_word(spot.direction), row, col, k);
    return fail();
  }
  // The crest must be at least the ground of both cells it joins: with ground 100.0 m, a crest of
  // 99.8 m stops the run, while 100.0 m passes.
  if (spot.crest_elev < grid.elevation[cell]) {
    std::printf("\nThe elevation of the overland flow dike low spot you specified in the grid\n");
    std::printf("cell located at row %d col %d is %f m.  This elevation is lower than the\n", row,
                col, spot.crest_elev);
    std::printf("elevation of the grid cell, which is %f m.  This situation is impossible.\n",
                grid.elevation[cell]);
    std::printf("Please raise the low spot elevation to be greater than the grid cell elevation.\n");
    print_side_line(spot.direction);
    std::printf("Program terminated\n");
    return fail();
  }
  if (spot.crest_elev < grid.elevation[neighbour]) {
    std::printf("\nThe elevation of the overland flow dike low spot you specified in the grid\n");
    std::printf("cell located at row %d col %d is %f m.  This elevation is lower than the\n", row,
                col, spot.crest_elev);
    std::printf("elevation of the grid cell on the other side of the dike, which is %f m.\n",
                grid.elevation[neighbour]);
    std::printf("This situation is impossible.  Please raise the low spot elevation to be\n");
    std::printf("greater than the grid cell elevation.\n");
    print_side_line(spot.direction);
    std::printf("Program terminated\n");
    return fail();
  }
  // The neighbour must mark the side that faces this cell. A spot crossing the top needs the cell
  // above to mark its bottom (4); if that cell marks only 2 or 8, the dike runs along the face.
  if ((grid.dike_mask[neighbour] & cell_side::opposite(spot.direction)) == 0) {
    const char* side = side_word(spot.direction);
    std::printf("\nThe low spot you have specified in the grid at row %d  col %d does not\n", row, col);
    std::printf("cross the dike.  Rather, it runs _along_ the dike.  You specified flow\n");
    std::printf("at this low spot across the %s boundary of the cell, while the dike\n", side);
    if (spot.direction == cell_side::top || spot.direction == cell_side::bottom)
      std::printf("is running in a different direction than along the %s of the cell.\n", side);
    else
      std::printf("is running in a different direction than along the %s side of the cell.\n", side);
    std::printf("Program terminated.\n");
    return fail();
  }
  return true;
}

}  // namespace

void warn_of_deep_pits(const grid_state& grid, std::string_view file_name) {
  // Each watershed cell is compared with its up to eight neighbours, diagonals included; grid
  // edges and cells outside the watershed are skipped.
  for (int k = 1; k <= grid.ncells; ++k) {
    const int r = grid.cell_row[k], c = grid.cell_col[k];
    double lowest = 0.0;
    bool any = false;
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        const int nr = r + dr, nc = c + dc;
        if ((dr == 0 && dc == 0) || nr < 1 || nc < 1 || nr > grid.rows || nc > grid.cols) continue;
        const int j = grid.mask[nr][nc];
        if (j == 0) continue;
        // The first neighbour seen seeds the minimum, so lowest is never compared against the 0.0
        // it starts at.
        if (!any || grid.elevation[j] < lowest) lowest = grid.elevation[j];
        any = true;
      }
    // A cell with no watershed neighbour is never warned about. A cell at 100 m whose lowest
    // neighbour is at 105 m is 5 m deep, and it is warned about only when 5 exceeds
    // deep_pit_depth.
    if (!any || lowest - grid.elevation[k] <= deep_pit_depth) continue;
    char text[1200];
    std::snprintf(text, sizeof text,
                  "Warning: the elevation map %.*s puts row %d, column %d at %.2f m, %.2f m below the lowest of its "
                  "watershed neighbours (%.2f m); check the map for a value that is no elevation.\n",
                  static_cast<int>(file_name.size()), file_name.data(), r, c, grid.elevation[k],
                  lowest - grid.elevation[k], lowest);
    // Each pit gets its own warning; the run goes on.
    report_text(text);
  }
}

void read_watershed_mask(model_state& ms) {
  // A QUIB container is reported, error 5 is set, and the function returns with the mask unread,
  // so nothing below runs.
  if (!ms.project.quib_file.empty()) {
    // Grids kept in a QUIB container cannot be read by this system.
    input_report(ms, console_rule::unless_quiet, "reading watershed mask from QUIB grid: %s\n",
                 ms.project.quib_file.c_str());
    set_error(5);
    report_error();
    return;
  }
  input_report(ms, console_rule::unless_quiet, "reading watershed mask from file: %s\n",
               ms.project.watershed_mask.c_str());
  // The header's edges, row and column counts, and the integer values are all read into the grid
  // state by this one call.
  read_ascii_map(ms.grid.watershed_mask_file, ms.project.watershed_mask.view(), map_int_grid, ms.grid.north,
                 ms.grid.south, ms.grid.east, ms.grid.west, ms.grid.rows, ms.grid.cols, ms.grid.mask, nullptr, nullptr, nullptr,
                 ms.grid.proj_rows, ms.grid.proj_cols, ms.project.optimizer_mode);
  close_guarded_file(ms.grid.watershed_mask_file);
  // After a failed read the header values may be unset, and the cell sizes below would divide by
  // them.
  if (process.error_block.stop) return;

  // The cell sizes come from the header extents: north 4500 and south 3000 over 50 rows give dy =
  // 30 m.
  const double dy = (ms.grid.north - ms.grid.south) / ms.grid.rows;
  const double dx = (ms.grid.east - ms.grid.west) / ms.grid.cols;
  if (!cell_size_agrees(ms, dy, "north-south")) return;
  if (!cell_size_agrees(ms, dx, "east-west")) return;

  // An export's no-data value marks no cell of the watershed: the mask holds
  // 0 outside it.
  for (int r = 1; r <= ms.grid.rows; ++r)
    for (int c = 1; c <= ms.grid.cols; ++c) {
      // This runs before numbering, while the mask still holds the file's values; after numbering
      // a no-data value could no longer be told apart.
      if (!is_no_data_value(ms.grid.mask[r][c])) continue;
      std::printf("Error: the watershed mask %s holds the no-data value %d at row %d, column %d; the mask holds 0 "
                  "outside the watershed and another whole number inside it.\n",
                  ms.project.watershed_mask.c_str(), ms.grid.mask[r][c], r, c);
      stop_with_own_message();
      return;
    }

  // Number the active cells row by row; any non-zero value is active.
  int n = 0;
  for (int r = 1; r <= ms.grid.rows; ++r) {
    int* m = ms.grid.mask[r].data();
    // A mask with row 1 of "0 5 5" and row 2 of "7 0 0" becomes "0 1 2" and "3 0 0", with ncells =
    // 3.
    for (int c = 1; c <= ms.grid.cols; ++c)
      if (m[c] != 0) m[c] = ++n;
  }
  ms.grid.ncells = n;
  // An empty watershed stops the run here, because every later array would have zero length.
  if (n == 0) {
    std::printf("Error: the watershed mask %s holds no cell of the watershed\n",
                ms.project.watershed_mask.c_str());
    stop_with_own_message();
    return;
  }
  // The arrays are emptied before growing so that a second read does not keep the lengths or
  // values of an earlier mask.
  for (auto* a : {&ms.grid.cell_row, &ms.grid.cell_col}) {
    a->destroy();
    a->grow(n);
  }
  for (auto* a : {&ms.grid.cell_x, &ms.grid.cell_y}) {
    a->destroy();
    a->grow_fill(n, 0.0);
  }
  for (int r = 1; r <= ms.grid.rows; ++r)
    for (int c = 1; c <= ms.grid.cols; ++c) {
      const int k = ms.grid.mask[r][c];
      if (!k) continue;
      ms.grid.cell_row[k] = r;
      ms.grid.cell_col[k] = c;
      // The coordinates are cell centres: with west at 1000, dx = 30 and column 2, x = 1000 + 1.5
      // × 30 = 1045. y counts down from north because row 1 is the northern row.
      ms.grid.cell_x[k] = ms.grid.west + (c - 0.5) * dx;
      ms.grid.cell_y[k] = ms.grid.north - (r - 0.5) * dy;
    }

  input_report(ms, console_rule::unless_quiet, "number of grid cells in watershed: %d\n", ms.grid.ncells);
  // The area uses GRIDSIZE and not dx·dy; cell_size_agrees has already held the two within
  // tolerance. 1000 cells of 30 m give 900,000 m².
  ms.grid.watershed_area = ms.grid.grid_size * ms.grid.grid_size * ms.grid.ncells;

  // Cells are split among processes only when there are at least two; a single process keeps the
  // whole mask.
  if (process.parallel_env.group_size >= 2)
    setup_process_partition(process.parallel_env, ms.grid.mask, ms.grid.ncells, ms.grid.rows, ms.grid.cols);
}

// Any failure to write is reported and stops the run inside write_mask_map; the result is not used
// here.
void write_cell_numbers(model_state& ms) { write_mask_map(ms.grid); }

void read_elevation(model_state& ms) {
  input_report(ms, console_rule::unless_quiet, "reading elevation map from file: %s\n",
               ms.project.elevation_file_name.c_str());
  // The elevations are read per cell number, so the mask must already be numbered by
  // read_watershed_mask.
  read_cell_map(ms.grid, ms.grid.elevation_file, ms.project.elevation_file_name.view(), ms.grid.elevation,
                ms.project.optimizer_mode, ground_elevation);
  close_guarded_file(ms.grid.elevation_file);
  if (process.error_block.stop) return;
  // Deep pits only warn, so a map that reads cleanly always goes on to the outlet check.
  warn_of_deep_pits(ms.grid, ms.project.elevation_file_name.view());

  // The bounds are checked before indexing the mask; an outlet outside the grid gets cell 0, just
  // as one on a cell outside the watershed does.
  const bool inside = ms.grid.outrow >= 1 && ms.grid.outrow <= ms.grid.rows && ms.grid.outcol >= 1 && ms.grid.outcol <= ms.grid.cols;
  ms.grid.outlet_cell = inside ? ms.grid.mask[ms.grid.outrow][ms.grid.outcol] : 0;
  // A cell-0 outlet is accepted only when channels are explicit; in that case the outlet cell
  // stays 0.
  if (ms.grid.outlet_cell == 0 && !ms.channel.chan_explic) {
    std::printf("\nThe outlet row and column you specified in the project file are not\n");
    std::printf("inside the watershed mask.  Check the outlet row and column again, and\n");
    std::printf("make sure they are correctly specified in the project file using the\n");
    std::printf("OUTROW and OUTCOL project file cards.  NIVRA terminating.\n\n");
    stop_with_own_message();
    return;
  }
  input_report(ms, console_rule::unless_quiet, "outlet is in grid cell: %d\n", ms.grid.outlet_cell);
}

void elevation_range(model_state& ms) {
  // The extremes start far beyond any real elevation so that the first cell sets both.
  ms.hydromet.elev_max = -999999999999.9;
  ms.hydromet.elev_min = 999999999999.9;
  for (int i = 1; i <= ms.grid.ncells; ++i) {
    if (ms.grid.elevation[i] > ms.hydromet.elev_max) ms.hydromet.elev_max = ms.grid.elevation[i];
    if (ms.grid.elevation[i] < ms.hydromet.elev_min) ms.hydromet.elev_min = ms.grid.elevation[i];
  }
  double datum = ms.hydromet.met_gage_elev;
  // A gage elevation of zero or below (less than 1e-16) is replaced by the lowest cell, so the
  // datum always lies within or beside the cells' range.
  if (datum < 1e-16) datum = ms.hydromet.elev_min;
  ms.hydromet.hmet_elev_gage_value = datum;
  // The range is widened to take in the datum: cells from 1000 to 1250 m with a gage at 1300 m
  // give a range of 1000 to 1300 m.
  if (datum > ms.hydromet.elev_max) ms.hydromet.elev_max = datum;
  if (ms.hydromet.elev_min > datum) ms.hydromet.elev_min = datum;
  ms.hydromet.elev_band_height = 100.0;
  // The bands are 100 m tall, with four more than the whole hundreds the range spans: 1000 to 1250
  // m gives floor(2.5) = 2, so 6 bands.
  ms.hydromet.elev_band_count = 4 + static_cast<int>(std::floor((ms.hydromet.elev_max - ms.hydromet.elev_min) / 100.0));
}

void build_connectivity(model_state& ms) {
  const int n = ms.grid.ncells;
  auto real = [n](array1d<double>& a, const char* name) { alloc_1d_double(a, n, name); };
  auto whole = [n](array1d<int>& a, const char* name) { alloc_1d_int(a, n, name); };
  // Any one of the four infiltration schemes turns on the shared moisture and rate arrays below.
  const bool infiltration = ms.soil.green_ampt || ms.soil.inf_redist || ms.soil.inf_layered_soil || ms.soil.inf_richards;

  // Always: overland state and surface parameters, slopes, neighbours. The
  // face volumes only for plain ADE, whose step turns them into discharges;
  // the previous depths with an overland hotstart, the roughness exponents
  // with their table and the centred slopes with their step, which make
  // them; the exfiltration marks with groundwater.
  real(ms.overland.ov_depth, "ov_depth");
  real(ms.hydromet.rain_depth, "rain_depth");
  real(ms.grid.slope_x, "slope_x");
  real(ms.grid.slope_y, "slope_y");
  real(ms.overland.ov_qx, "ov_qx");
  real(ms.overland.ov_qy, "ov_qy");
  // Only the ADE scheme gets face volumes; the other schemes leave ov_volx and ov_voly
  // unallocated.
  if (ms.overland.overtype == overland_scheme::ade) {
    real(ms.overland.ov_volx, "ov_volx");
    real(ms.overland.ov_voly, "ov_voly");
  }
  // These neighbour arrays are allocated here at ncells, and build_cell_connectivity reallocates
  // them only when their size differs.
  whole(ms.grid.belowcon, "belowcon");
  whole(ms.grid.rightcon, "rightcon");
  whole(ms.grid.abovecon, "abovecon");
  whole(ms.grid.leftcon, "leftcon");
  // The exfiltration marks exist only when groundwater is simulated, and code that reads them must
  // test gw_simulation too.
  if (ms.groundwater.gw_simulation) whole(ms.groundwater.yes_exfil, "yes_exfil");
  real(ms.overland.retent_dep, "retent_dep");
  real(ms.overland.dist_rough, "dist_rough");

  if (ms.output.discharge_given || ms.output.chan_discharge_given) real(ms.output.discharge_cell, "discharge_cell");
  if (ms.overland.ovr_flow_block) {
    // Five values per cell are kept for the overland flow block fractions.
    alloc_2d_double(n, 5, ms.overland.ovr_flow_block_frac, "ovr_flow_block_frac");
    real(ms.overland.ovr_flow_block_cell, "ovr_flow_block_cell");
  }
  if (ms.soil.conductivity_given) real(ms.soil.sat_hyd_cond, "sat_hyd_cond");
  if (ms.soil.capillary_given) real(ms.soil.capillary_head, "capillary_head");
  if (ms.soil.porosity_given) real(ms.soil.soil_porosity, "soil_porosity");
  if (ms.soil.pore_index_given) real(ms.soil.pore_dist_index, "pore_dist_index");
  if (ms.soil.residual_sat_given) real(ms.soil.resid_sat, "resid_sat");
  if (ms.soil.area_reduction_given) real(ms.soil.area_reduction, "area_reduction");

  if (infiltration) {
    real(ms.soil.init_moisture, "init_moisture");
    real(ms.soil.init_moisture_old, "init_moisture_old");
    real(ms.soil.inf_rate, "inf_rate");
    real(ms.soil.inf_depth_cell, "inf_depth_cell");
    real(ms.soil.surface_moisture, "surface_moisture");
    if (ms.soil.inf_redist) {
      real(ms.soil.init_moisture_redist, "init_moisture_redist");
      whole(ms.soil.iter_pond_1, "iter_pond_1");
      whole(ms.soil.iter_n, "iter_n");
      whole(ms.soil.no_wat_prof, "no_wat_prof");
      whole(ms.soil.iter_i_less_k, "iter_i_less_k");
      real(ms.soil.ga_value_6, "ga_value_6");
      real(ms.soil.wilting_point_cell, "wilting_point_cell");
    }
    if (ms.soil.sm_accounting) {
      real(ms.soil.sm_depth, "sm_depth");
      real(ms.soil.sm_water, "sm_water");
      real(ms.soil.sm_water_top, "sm_water_top");
      real(ms.soil.sm_water_bottom, "sm_water_bottom");
      real(ms.soil.direct_evap_cell, "direct_evap_cell");
      real(ms.soil.unsat_down_flux, "unsat_down_flux");
      real(ms.soil.recharge_depth, "recharge_depth");
      if (ms.groundwater.gw_simulation) {
        real(ms.soil.gw_inf_redist_theta, "gw_inf_redist_theta");
        real(ms.soil.sm_bottom_loss, "sm_bottom_loss");
      }
    }
    // The topographic index is kept only when the Sacramento inputs and its topo-index option are
    // both set, and only inside the infiltration block.
    if (ms.groundwater.sacramento_given && ms.groundwater.sac_topo_index) real(ms.groundwater.topo_dex, "topo_dex");
    if (ms.soil.inf_layered_soil || ms.soil.inf_richards) whole(ms.soil.soiltype, "soiltype");
    if (ms.soil.inf_layered_soil) {
      real(ms.soil.wetdep, "wetdep");
      alloc_2d_double(n, 4, ms.soil.THETA_ML, "THETA_ML");
    }
    if (ms.soil.inf_richards) {
      real(ms.soil.VOLCHANGE, "VOLCHANGE");
      real(ms.soil.MASSERROR, "MASSERROR");
      real(ms.soil.dtr, "dtr");
      real(ms.soil.avgks, "avgks");
      real(ms.soil.totaldz, "totaldz");
      // These three arrays have a fixed length of 150, not ncells.
      alloc_1d_int(ms.soil.num1, 150, "num1");
      alloc_1d_int(ms.soil.num2, 150, "num2");
      alloc_1d_int(ms.soil.num3, 150, "num3");
      whole(ms.soil.numcells, "numcells");
      whole(ms.soil.numtot, "numtot");
      whole(ms.soil.bound_type, "bound_type");
      // Every cell's boundary type starts at 1.
      for (int c = 1; c <= ms.soil.bound_type.size(); ++c) ms.soil.bound_type[c] = 1;
      real(ms.groundwater.elevgw, "elevgw");
      real(ms.groundwater.gw_flux, "gw_flux");
      real(ms.groundwater.bottom_elev, "bottom_elev");
      real(ms.soil.inf_rich, "inf_rich");
      // The Richards scheme allocates these three arrays as well as soil-moisture accounting does,
      // so they exist under either option.
      real(ms.soil.direct_evap_cell, "direct_evap_cell");
      real(ms.soil.unsat_down_flux, "unsat_down_flux");
      real(ms.soil.recharge_depth, "recharge_depth");
    }
  }

  if (ms.groundwater.water_table_given || ms.channel.stream_loss || ms.constituent.chan_con_trans || ms.constituent.chan_sed_on) {
    whole(ms.groundwater.gwbound, "gwbound");
    // With Richards infiltration elevgw and gw_flux were already allocated above, so they are not
    // allocated twice.
    if (!ms.soil.inf_richards) {
      real(ms.groundwater.elevgw, "elevgw");
      real(ms.groundwater.gw_flux, "gw_flux");
    }
  }
  if (ms.groundwater.gw_simulation) {
    whole(ms.groundwater.num_unsat_cells, "num_unsat_cells");
    real(ms.groundwater.gw_static_flux, "gw_static_flux");
    real(ms.groundwater.gw_hyd_cond, "gw_hyd_cond");
    real(ms.groundwater.gw_porosity, "gw_porosity");
    real(ms.groundwater.gw_hyd_cond_old, "gw_hyd_cond_old");
    real(ms.groundwater.gw_porosity_old, "gw_porosity_old");
    real(ms.groundwater.gw_cell_dx, "gw_cell_dx");
    real(ms.groundwater.gw_cell_dy, "gw_cell_dy");
    // Likewise, bottom_elev comes from the Richards block when that scheme is on; the A to D
    // arrays are then not allocated.
    if (!ms.soil.inf_richards) {
      real(ms.groundwater.bottom_elev, "bottom_elev");
      real(ms.groundwater.A, "A");
      real(ms.groundwater.B, "B");
      real(ms.groundwater.C, "C");
      real(ms.groundwater.D, "D");
    }
  }

  if (ms.clock.long_term) {
    real(ms.hydromet.albedo_cell, "albedo_cell");
    real(ms.hydromet.snow_swe, "snow_swe");
    real(ms.hydromet.snow_swe_scaled, "snow_swe_scaled");
    alloc_3d_double(n, 6, 3, ms.hydromet.Melt_Waves, "Melt_Waves");
    whole(ms.hydromet.snow_no_infil_cell, "snow_no_infil_cell");
    alloc_2d_double(n, 23, ms.hydromet.sn_stat, "sn_stat");
    alloc_2d_double(n, 11, ms.hydromet.snap_nivra_params, "snap_nivra_params");
    real(ms.hydromet.scf, "scf");
    // The snow cover factor starts at 1.0 for every cell.
    for (int c = 1; c <= ms.hydromet.scf.size(); ++c) ms.hydromet.scf[c] = 1.0;
    real(ms.soil.root_depth, "root_depth");
    alloc_2d_double(2, 24, ms.hydromet.Temp_Daily_Avg, "Temp_Daily_Avg");
    if (ms.hydromet.et_calc_penman) {
      real(ms.hydromet.veg, "veg");
      real(ms.hydromet.Kt, "Kt");
      real(ms.hydromet.Rs, "Rs");
    }
    real(ms.hydromet.ATI_2, "ATI_2");
    real(ms.hydromet.D_2, "D_2");
    alloc_2d_double(n, 8, ms.hydromet.SNOW_PRECIP_6HR, "SNOW_PRECIP_6HR");
    real(ms.hydromet.St_Event, "St_Event");
    real(ms.hydromet.H_Val, "H_Val");
    real(ms.hydromet.snow_melt_to_ov, "snow_melt_to_ov");
    real(ms.hydromet.TSNOW_P, "TSNOW_P");
    real(ms.hydromet.TSNOW_T, "TSNOW_T");
    real(ms.hydromet.PSNOW_Total, "PSNOW_Total");
    real(ms.hydromet.Wq, "Wq");
    real(ms.hydromet.Wi, "Wi");
    alloc_2d_double(1, 10, ms.hydromet.Gage_XYZ_Lev_P_rh_c_w_t_qh, "Gage_XYZ_Lev_P_rh_c_w_t_qh");
    alloc_2d_double(1, 7, ms.hydromet.GAGE_IDW, "GAGE_IDW");
    alloc_2d_double(n, 1, ms.hydromet.Dist_Cell2Gage, "Dist_Cell2Gage");
    // The band dimension uses elev_band_count, so elevation_range must have run before this in a
    // long-term run.
    alloc_3d_double(1, ms.hydromet.elev_band_count, 6, ms.hydromet.El_T_P_e_es_LR, "El_T_P_e_es_LR");
    alloc_2d_double(n, 5, ms.hydromet.Cell_X1_Y2_Z3_S4_A5, "Cell_X1_Y2_Z3_S4_A5");
    ms.hydromet.shade_by_hour.alloc(n, 23);
    real(ms.hydromet.R_short, "R_short");
    real(ms.hydromet.R_long, "R_long");
    real(ms.hydromet.Cell_Aspect_Eff_Rad_Percent, "Cell_Aspect_Eff_Rad_Percent");
    whole(ms.hydromet.LR_Num, "LR_Num");
    whole(ms.hydromet.Hours_Since_Snow, "Hours_Since_Snow");
    whole(ms.hydromet.melt_occurred, "melt_occurred");
    real(ms.hydromet.albedo_w_snow, "albedo_w_snow");
    whole(ms.hydromet.Snow_Accumulated_Hr, "Snow_Accumulated_Hr");
    real(ms.hydromet.temper_gridded_sum, "temper_gridded_sum");
    // One meteorological gage is assumed, matching the single row of the gage arrays above.
    ms.hydromet.num_hmet_gages = 1;
    // Six melt-wave slots are used with snap retention and one without, within the six that
    // Melt_Waves holds per cell.
    ms.hydromet.melt_wave_slots = ms.hydromet.snap_retention ? 6 : 1;
  }

  if (ms.hydromet.interception_coeff_given) {
    real(ms.hydromet.icep_stor, "icep_stor");
    real(ms.hydromet.icep_coef, "icep_coef");
    real(ms.hydromet.icep_dep, "icep_dep");
    real(ms.hydromet.ri_eff, "ri_eff");
  }
  if (ms.lake.chan_lakes) whole(ms.lake.lake_num, "lake_num");
  if (ms.lake.overland_lake_map_given) {
    whole(ms.lake.oland_lake_mask, "oland_lake_mask");
    whole(ms.lake.oland_lake_new, "oland_lake_new");
  }

  // Output locations of the overland depth and water-surface series.
  if (ms.output.overland_depths_given &&
      !read_location_list(ms.grid, ms.output.overland_depth_location_file, ms.project.overland_depth_location.view(),
                          ms.output.n_overland_depth_locs, ms.output.overland_depth_row, ms.output.overland_depth_col))
    return;
  // The water-surface list is read only when the depth list, if any, was read without fault,
  // because a failure returns above.
  if (ms.output.overland_wse_given)
    read_location_list(ms.grid, ms.output.overland_wse_location_file, ms.project.overland_wse_location.view(),
                       ms.output.n_overland_wse_locs, ms.output.overland_wse_row, ms.output.overland_wse_col);
}

void read_dike_mask(model_state& ms) {
  // With no dike map, dike_mask is not allocated here and low spots are not read either.
  if (!ms.grid.dike_map_given) return;
  if (!open_input_file(ms.grid.dike_map_file, ms.project.dike_map.view())) {
    std::printf("Can't open input dike mask file named: %s\n", ms.project.dike_map.c_str());
    stop_with_own_message();
    return;
  }
  // The map is read per cell number, so the mask must already be numbered.
  alloc_1d_int(ms.grid.dike_mask, ms.grid.ncells, "dike_mask");
  input_report(ms, console_rule::unless_silent, "reading overland flow dike map from file: %s\n",
               ms.project.dike_map.c_str());
  // A value from the map is taken as the sum of the cell's diked side codes.
  read_index_cell_map(ms.grid, ms.grid.dike_map_file, ms.project.dike_map.view(), ms.grid.dike_mask,
                      ms.project.optimizer_mode);
  close_guarded_file(ms.grid.dike_map_file);
  if (process.error_block.stop) return;
  // A cell's value is the sum of its diked sides: a larger one names a side
  // a cell does not have.
  for (int k = 1; k <= ms.grid.ncells; ++k) {
    const int v = ms.grid.dike_mask[k];
    // Values 0 through cell_side::all are accepted; a negative value or 16 stops the run at the
    // first such cell.
    if (v >= 0 && v <= cell_side::all) continue;
    std::printf("Error: the dike map %s gives %d at row %d, column %d; a cell's value is the sum of its diked sides "
                "(1 north, 2 east, 4 south, 8 west), 0 to 15.\n",
                ms.project.dike_map.c_str(), v, ms.grid.cell_row[k], ms.grid.cell_col[k]);
    stop_with_own_message();
    return;
  }
  // Low spots are read only with a dike map, since check_lowspot needs dike marks on both sides of
  // each spot.
  if (!ms.grid.lowspot_file_given) return;

  if (!open_input_file(ms.grid.lowspot_input_file, ms.project.lowspot_file.view())) {
    std::printf("Can't open input dike mask file named: %s\n", ms.project.lowspot_file.c_str());
    stop_with_own_message();
    return;
  }
  // The cards are only read here; they are checked against the grid in build_cell_connectivity,
  // once neighbours and elevations exist.
  read_lowspot_file(ms.grid.lowspot_input_file, ms.project.lowspot_file.c_str(), ms.grid.lowspot_count,
                    ms.grid.lowspot_cells);
  close_guarded_file(ms.grid.lowspot_input_file);
}

void join_dike_marks(grid_state& grid, std::string_view map_name) {
  // Without a dike map of ncells entries there is nothing to join.
  if (grid.dike_mask.size() != grid.ncells) return;
  // The sides marked on one cell only: the cell that marks it, its side and
  // the cell across.
  struct one_side {
    int cell, side, other;
  };
  std::vector<one_side> one_sided;
  // Marks are edited in place: after this pass both cells of any marked face carry it.
  int* dike = grid.dike_mask.data();
  for (int c = 1; c <= grid.ncells; ++c) {
    // Every side between two cells once: the east and south sides of each.
    for (const auto& [k, side] : {std::pair{grid.rightcon[c], cell_side::right},
                                 std::pair{grid.belowcon[c], cell_side::bottom}}) {
      if (k == 0) continue;
      const int far = cell_side::opposite(side);
      const bool near_marks = (dike[c] & side) != 0, far_marks = (dike[k] & far) != 0;
      // Faces marked by both cells, or by neither, are left alone; only a one-sided mark is
      // recorded and completed.
      if (near_marks == far_marks) continue;
      // The record names the cell that did mark the face. If cell 5 marks its right side (2) and
      // cell 6, on its right, lacks 8, the record is {5, 2, 6}.
      one_sided.push_back(near_marks ? one_side{c, side, k} : one_side{k, far, c});
      // Both marks are set even though one is already present, so the face is closed from both
      // cells.
      dike[c] |= side;
      dike[k] |= far;
    }
  }
  if (one_sided.empty()) return;
  // Named one by one up to a screenful; a longer list ends with the count
  // of the rest.
  constexpr std::size_t listed = 20;
  // The count decides singular or plural wording in the warning.
  const bool one = one_sided.size() == 1;
  std::string text = "Warning: the dike map " + std::string(map_name) + " marks " + std::to_string(one_sided.size()) +
                     (one ? " side" : " sides") +
                     " on one of the two cells only, where the cells on both sides mark a dike (4 on the upper, 1 on "
                     "the lower; 2 on the left, 8 on the right); the dike closes " +
                     (one ? "it" : "them") + " all the same:\n";
  char line[200];
  for (std::size_t i = 0; i < one_sided.size() && i < listed; ++i) {
    const one_side& f = one_sided[i];
    const int far = cell_side::opposite(f.side);
    std::snprintf(line, sizeof line, "  row %d, column %d marks its %s side (%d); row %d, column %d not its %s side (%d)\n",
                  grid.cell_row[f.cell], grid.cell_col[f.cell], side_word(f.side), f.side, grid.cell_row[f.other],
                  grid.cell_col[f.other], side_word(far), far);
    text += line;
  }
  // With 25 one-sided faces, 20 are listed and the text ends "and 5 more".
  if (one_sided.size() > listed) text += "  and " + std::to_string(one_sided.size() - listed) + " more\n";
  report_text(text);
}

void build_neighbour_arrays(int rows, int cols, array1d<int>& rightcon, array1d<int>& belowcon,
                            array1d<int>& abovecon, array1d<int>& leftcon, const array2d<int>& mask) {
  // The arrays' length bounds the count of watershed cells written.
  const int capacity = rightcon.size();
  int k = 0;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      if (mask[r][c] == 0) continue;
      if (++k > capacity) return;  // more positions than the arrays hold: leave the rest
      // k follows the same row-major scan that numbered the mask, so k is the cell's own number.
      // Each neighbour is a mask value: a cell number, or 0 at the grid edge or outside the
      // watershed.
      rightcon[k] = c < cols ? mask[r][c + 1] : 0;
      leftcon[k] = c > 1 ? mask[r][c - 1] : 0;
      belowcon[k] = r < rows ? mask[r + 1][c] : 0;
      abovecon[k] = r > 1 ? mask[r - 1][c] : 0;
    }
}

void build_cell_connectivity(model_state& ms) {
  input_report(ms, console_rule::unless_quiet, "building cell to cell connectivity information\n");
  // Arrays of the wrong length, including never allocated ones, are sized to ncells before
  // filling.
  for (auto* a : {&ms.grid.rightcon, &ms.grid.belowcon, &ms.grid.abovecon, &ms.grid.leftcon})
    if (a->size() != ms.grid.ncells) alloc_1d_int(*a, ms.grid.ncells, "neighbour");
  build_neighbour_arrays(ms.grid.rows, ms.grid.cols, ms.grid.rightcon, ms.grid.belowcon, ms.grid.abovecon, ms.grid.leftcon,
                         ms.grid.mask);

  // One-sided dike marks are joined before low spots are checked, so a spot sees both cells' marks
  // on its face.
  if (ms.grid.dike_map_given) join_dike_marks(ms.grid, ms.project.dike_map.view());
  // Low spots need both the dike map and the low-spot file; otherwise nothing is allocated or
  // checked.
  if (!(ms.grid.dike_map_given && ms.grid.lowspot_file_given)) return;
  // This array is given one entry more than ncells.
  alloc_1d_int(ms.grid.low_spot_flow_cell, ms.grid.ncells + 1, "low_spot_flow_cell");
  // The first bad card stops the checks, and later cards are left unchecked.
  for (int j = 1; j <= ms.grid.lowspot_count; ++j)
    if (!check_lowspot(ms.grid, ms.project.lowspot_file.c_str(), j)) return;
}

void compute_cell_slopes(model_state& ms) {
  const int n = ms.grid.ncells;
  // Arrays of the wrong length are reallocated, so this also works when build_connectivity did not
  // allocate them.
  if (ms.grid.slope_x.size() != n) alloc_1d_double(ms.grid.slope_x, n, "slope_x");
  if (ms.grid.slope_y.size() != n) alloc_1d_double(ms.grid.slope_y, n, "slope_y");
  const double dx = ms.grid.grid_size;
  const double* z = ms.grid.elevation.data();
  double* sx = ms.grid.slope_x.data();
  double* sy = ms.grid.slope_y.data();
  const int* right = ms.grid.rightcon.data();
  const int* below = ms.grid.belowcon.data();
  for (int i = 1; i <= n; ++i) {
    const int e = right[i];
    // A positive slope falls eastward: z = 102 m, with 100 m in the east neighbour and a 50 m
    // cell, gives 0.04. A cell with no east neighbour takes the value just computed for cell i-1,
    // which is its west neighbour whenever that cell is in the watershed.
    sx[i] = e ? (z[i] - z[e]) / dx : sx[i - 1];
    const int b = below[i];
    if (b) {
      // A positive sy falls southward, from the cell to the one below it in the next grid row.
      sy[i] = (z[i] - z[b]) / dx;
      // A cell on the southern edge takes the slope of the cell above it.
      if (below[b] == 0) sy[b] = sy[i];
    }
  }
}

}  // namespace nivra
