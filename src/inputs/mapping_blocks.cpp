/*
 * Reads the mapping-table blocks whose rows need more than a plain column-per-cell copy: sediment
 * classes, erosion values per sediment class, wells, wetlands, contaminants, the soil maps of the
 * layered-soil tables, and rating curves. Most readers open the project's mapping table as a
 * cmt_file, find their card, read a count and that many rows, then read an index map that gives
 * each cell an ID. Each cell then takes the values of the row holding its ID. A refused line
 * prints the file and line and stops the run through the shared error block, and the reader then
 * returns 0 (or -1 for the soil maps). The well and erosion readers first read the
 * TIME_SERIES_INDEX table once per run, as ts_index_read records.
 */
#include "inputs/mapping_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/errors.h"
#include "core/process.h"
#include "core/time_series.h"
#include "core/tokens.h"
#include "groundwater/groundwater_state.h"
#include "inputs/grid_state.h"
#include "inputs/mapping_table.h"
#include "maps/grid_map.h"
#include "maps/input_report.h"
#include "surface/boundary_codes.h"
#include "model/model_state.h"
#include "model/project.h"
#include "output/output_state.h"
#include "soil/soil_state.h"
#include "surface/lake_state.h"

namespace nivra {

namespace {

// Some calls (read_count, read_index_cell_map) report through the shared stop flag rather than a
// return value, so callers test this after them.
bool stopped() { return process.error_block.stop != 0; }

// A message naming the mapping table file and a line; stops the run.
void refuse_line(const cmt_file& f, int line, const char* what) {
  std::printf("Error: line %d of the mapping table file %s %s\n", line, f.name().c_str(), what);
  stop_with_own_message();
}

// The table of a code of the project's mapping table: its rows and the
// IDs of its index map per cell (none with skip_index_maps; what 0 means
// as read_index_map). False when the run stopped.
bool read_table_and_map(model_state& ms, int code, int n_values, cmt_rows& rows, array1d<int>& cell_ids,
                        bool& map_read, index_map_position* outside = nullptr,
                        std::string* map_name = nullptr, zero_id zero = zero_id::missing) {
  // The table is recorded as read before it is opened, so it is recorded even when the open or its
  // rows then fail.
  note_cmt_table_read(ms.grid, code);
  cmt_file f;
  int n = 0;
  // n receives the table's row count, which read_cmt_rows then requires.
  if (!cmt_open_table(ms.project.mapping_table.view(), f, code, n)) return false;
  f.skip_to_rows();
  if (!read_cmt_rows(f, code, n, n_values, rows)) return false;
  // With skip_index_maps this returns true and leaves cell_ids untouched, so callers must test
  // map_read before using the IDs.
  map_read = !ms.output.skip_index_maps;
  // The name is set before the map is read, so a caller can name the map in its own messages.
  if (map_name) *map_name = f.card_map()->file;
  return !map_read || read_index_map(ms, f.card_map()->file, rows.largest_id, cell_ids, outside, zero);
}

// The position of a cell for messages.
void cell_position(const grid_state& grid, int cell, int& row, int& col) {
  // A cell beyond the coordinate arrays is reported at row 0, column 0.
  row = grid.cell_row.count() >= cell ? grid.cell_row[cell] : 0;
  col = grid.cell_col.count() >= cell ? grid.cell_col[cell] : 0;
}

// The row (0-based) of an ID: the last row that has it, -1 for none.
int row_of_id(const cmt_rows& rows, int id) {
  // The search runs backwards, so with duplicate IDs the last row wins: IDs {3, 5, 3} and id 3
  // give row 2.
  for (int r = rows.count - 1; r >= 0; --r)
    if (rows.ids[static_cast<std::size_t>(r)] == id) return r;
  return -1;
}

}  // namespace

// ---- Sediment classes.

int read_cmt_sediments(std::string_view table_file, sediment_classes& out) {
  // Reset first, so any failure leaves count 0.
  out = sediment_classes{};
  cmt_file f;
  if (!f.open_or_report(table_file)) return 0;
  const int head = f.read_head();
  if (head < 0) return 0;
  // A head of 0, or a table file without the SEDIMENTS card, is not an error: the run simply has
  // no sediment classes.
  if (head == 0 || !f.find_card(cmt_code_sediments)) return 1;
  const int n = f.read_count(cmt_code_num_sed);
  if (stopped()) return 0;
  // A count of 0 returns success with nothing allocated.
  if (n == 0) return 1;
  out.spec_grav.alloc(n);
  out.part_diam.alloc(n);
  out.f_bind.alloc(n);
  // The names are indexed from 1 like the classes, so slot 0 stays empty.
  out.output_filename.assign(static_cast<std::size_t>(n) + 1, std::string());
  f.next_line();  // the column header
  const value_range ranges[3] = {above_to(1, 30), above_to(0, 1e4, "mm"), from_to(0, 1)};
  const char* names[3] = {"specific gravity", "particle diameter", "binding fraction"};
  for (int k = 1; k <= n; ++k) {
    if (!f.next_line()) {
      refuse_line(f, f.line_no(), "ends the SEDIMENTS table before all its classes are read");
      return 0;
    }
    // Values start after the first 40 characters of a row. A row of 40 characters or fewer yields
    // no tokens and is refused at its first value.
    card_line cl(f.line().size() > 40 ? f.line().substr(40) : std::string());
    double* dest[3] = {&out.spec_grav[k], &out.part_diam[k], &out.f_bind[k]};
    for (int v = 0; v < 3; ++v) {
      std::string token;
      // A missing token, a token that is not wholly a number, or a value outside its column's
      // range stops the run. The message quotes the token (empty when missing) and the range's own
      // description.
      if (!next_token(cl, token) || !whole_token_double(token, *dest[v]) || !ranges[v].contains(*dest[v])) {
        char text[256];
        std::snprintf(text, sizeof text, "holds \"%s\" as the %s of sediment class %d; it takes %s", token.c_str(),
                      names[v], k, ranges[v].describe().c_str());
        refuse_line(f, f.line_no(), text);
        return 0;
      }
    }
    // The fourth token of the row is the class's output file name.
    if (!next_token(cl, out.output_filename[static_cast<std::size_t>(k)])) {
      refuse_line(f, f.line_no(), "holds no output file name for its sediment class");
      return 0;
    }
  }
  // count is set only after every row is accepted, so a refused table leaves count 0 even though
  // arrays were allocated.
  out.count = n;
  return 1;
}

// ---- Erosion properties per sediment class.

int read_cmt_erosion(model_state& ms, const std::array<array1d<double>*, 5>& destinations, int n_sed_classes,
                     array2d<double>& class_values) {
  if (!ms.grid.ts_index_read && !read_ts_index_table(ms)) return 0;
  // The count of classes follows the NUM_IDS line; the rows hold five
  // values and one per class.
  note_cmt_table_read(ms.grid, cmt_code_soil_erosion);
  cmt_file f;
  int n = 0;
  if (!cmt_open_table(ms.project.mapping_table.view(), f, cmt_code_soil_erosion, n)) return 0;
  const int m = f.read_count(cmt_code_num_sed);
  if (stopped()) return 0;
  // The table's class count must match the classes the sediments table defined. Error 91 carries
  // both counts.
  if (m != n_sed_classes) {
    set_error(91, "", "", n_sed_classes, m);
    report_error();
    return 0;
  }
  f.skip_to_rows();
  cmt_rows rows;
  // Each row holds five property values followed by one value per class, e.g. 7 values for 2
  // classes.
  if (!read_cmt_rows(f, cmt_code_soil_erosion, n, 5 + m, rows)) return 0;
  // With skip_index_maps the rows are still checked, but destinations and class_values stay
  // untouched.
  if (ms.output.skip_index_maps) return 1;
  array1d<int> cell_ids;
  if (!read_index_map(ms, f.card_map()->file, rows.largest_id, cell_ids)) return 0;
  const int cells = ms.grid.ncells;
  std::vector<double> lookup;
  // Columns 1 to 5 go to the destinations in order. A null destination skips its column, and an
  // array shorter than the cell count is allocated first.
  for (int c = 1; c <= 5; ++c) {
    array1d<double>* dest = destinations[static_cast<std::size_t>(c - 1)];
    if (!dest) continue;
    if (dest->size() < cells) dest->alloc(cells);
    cmt_column_lookup(rows, c, lookup);
    fill_cells_from_ids(lookup, cell_ids, *dest);
  }
  // The array gets at least one column even when m is 0; the loop below then writes nothing.
  class_values.alloc(cells, m > 0 ? m : 1);
  for (int k = 1; k <= m; ++k) {
    cmt_column_lookup(rows, 5 + k, lookup);
    // lookup is indexed by ID, so class k of a cell is column 5+k of the row holding the cell's
    // ID.
    for (int cell = 1; cell <= cells; ++cell) class_values[cell][k] = lookup[static_cast<std::size_t>(cell_ids[cell])];
  }
  return 1;
}

// ---- Wells.

int read_cmt_wells(model_state& ms) {
  if (!ms.grid.ts_index_read && !read_ts_index_table(ms)) return 0;
  cmt_rows rows;
  array1d<int> cell_ids;
  bool map_read = false;
  index_map_position outside;
  std::string map_name;
  // A cell without a well holds 0.
  if (!read_table_and_map(ms, cmt_code_well_table, 3, rows, cell_ids, map_read, &outside, &map_name,
                          zero_id::none_there))
    return 0;
  std::vector<well_entry>& wells = ms.groundwater.well_list;
  // The list is cleared before the skip test, so with skip_index_maps the run has no wells.
  wells.clear();
  if (!map_read) return 1;
  // A nonzero outside.id means the index map puts a well outside the watershed, which stops the
  // run.
  if (outside.id != 0) {
    std::printf("Error: the well index map %s places the well %d at row %d, column %d, outside the watershed\n",
                map_name.c_str(), outside.id, outside.row, outside.col);
    stop_with_own_message();
    return 0;
  }
  for (int cell = 1; cell <= ms.grid.ncells; ++cell) {
    const int id = cell_ids[cell];
    if (id == 0) continue;
    // An ID in the map with no table row stops the run, naming the cell's row and column.
    const int r = row_of_id(rows, id);
    if (r < 0) {
      int row = 0, col = 0;
      cell_position(ms.grid, cell, row, col);
      std::printf("Error: A well was found in the index map (cell [%d,%d]) that \n  was not found in the well "
                  "table.\n",
                  row, col);
      stop_with_own_message();
      return 0;
    }
    const double kind = rows.value(r, 1), second = rows.value(r, 2);
    // Value 1 is a whole number: 0 for a constant rate (value 2, m3/s), else
    // value 2 is the id of the rate's series; no rate beyond what a well
    // can pump.
    const int line = rows.first_line + r;
    // The kind must be a whole number from 0 to 1e9; for example 2.5 or -1 is refused.
    if (!(kind >= 0.0 && kind <= 1e9 && kind == std::floor(kind))) {
      std::printf("Error: line %d of the mapping table file %s gives the well %d the kind %g; it takes 0 for a "
                  "constant rate or a whole number above 0 for a rate from a time series.\n",
                  line, ms.project.mapping_table.c_str(), id, kind);
      stop_with_own_message();
      return 0;
    }
    // For a constant rate (kind 0), value 2 itself must lie within pumped_rate.
    if (kind == 0.0 && !pumped_rate.contains(second)) {
      std::printf("Error: line %d of the mapping table file %s gives the well %d the rate %g; it takes %s.\n", line,
                  ms.project.mapping_table.c_str(), id, second, pumped_rate.describe().c_str());
      stop_with_own_message();
      return 0;
    }
    // For a series held by the index, every value of that series must lie within pumped_rate.
    if (kind != 0.0 && ts_index_holds(static_cast<int>(second))) {
      const time_series* ts = ts_by_id(static_cast<int>(second));
      for (double v : ts->values)
        if (!pumped_rate.contains(v)) {
          std::printf("Error: the time series %s (id %d) of the well %d gives the rate %g; it takes %s.\n",
                      ts->name.c_str(), static_cast<int>(second), id, v, pumped_rate.describe().c_str());
          stop_with_own_message();
          return 0;
        }
    }
    // A series id that TIME_SERIES_INDEX does not hold stops the run.
    if (kind != 0.0 && !ts_index_holds(static_cast<int>(second))) {
      std::printf("Error: the well %d of the WELL_TABLE takes its rate from the time series %d, which the "
                  "TIME_SERIES_INDEX table does not hold\n",
                  id, static_cast<int>(second));
      stop_with_own_message();
      return 0;
    }
    well_entry w;
    // id is the cell number; table_id keeps the table's ID.
    w.id = cell;
    w.table_id = id;
    w.kind = static_cast<long long>(kind);
    // Only one of rate and series_id is set: a constant well has series 0, a series well has rate
    // 0.
    w.rate = kind == 0.0 ? second : 0.0;
    w.series_id = kind != 0.0 ? static_cast<int>(second) : 0;
    wells.push_back(w);
  }
  // Each placed well goes to the head of the list.
  std::reverse(wells.begin(), wells.end());
  return 1;
}

// ---- Wetlands.

int read_cmt_wetlands(model_state& ms) {
  note_cmt_table_read(ms.grid, cmt_code_wetlands);
  cmt_file f;
  int n = 0;
  if (!cmt_open_table(ms.project.mapping_table.view(), f, cmt_code_wetlands, n)) return 0;
  f.skip_to_rows();
  cmt_rows rows;
  if (!read_cmt_rows(f, cmt_code_wetlands, n, 7, rows)) return 0;
  // The water above the layer flows by Manning's formula: its n must be
  // positive.
  for (int r = 0; r < rows.count; ++r)
    if (!(rows.value(r, 6) > 0.0)) {
      refuse_line(f, rows.first_line + r, "gives the wetland a Manning n (the sixth value) that is not above 0");
      return 0;
    }
  if (ms.output.skip_index_maps) return 1;
  const std::string map_file = f.card_map()->file;
  array1d<int> cell_ids;
  // A cell outside the wetlands holds 0.
  if (!read_index_map(ms, map_file, rows.largest_id, cell_ids, nullptr, zero_id::none_there)) return 0;

  // Wetland numbers in the order the IDs first appear in the map.
  const int cells = ms.grid.ncells;
  std::vector<int> number(static_cast<std::size_t>(rows.largest_id) + 1, 0);
  int distinct = 0, largest = 0;
  for (int cell = 1; cell <= cells; ++cell) {
    const int id = cell_ids[cell];
    if (id > largest) largest = id;
    // Wetlands are numbered by the first appearance of their ID in cell order: IDs 7, 7, 3, 7 make
    // wetland 7 number 1 and wetland 3 number 2.
    if (id >= 1 && number[static_cast<std::size_t>(id)] == 0) number[static_cast<std::size_t>(id)] = ++distinct;
  }
  // The map must hold exactly as many distinct IDs as the table has rows. Error 67 carries both
  // counts.
  if (distinct != n) {
    set_error(67, "", "", distinct, n);
    report_error();
    return 0;
  }
  // The count is stored before the check on the largest ID, so it is set even when that check
  // stops the run.
  ms.lake.wetland_count = n;
  // An ID above 300 is refused with error 68.
  if (largest > 300) {
    set_error(68);
    report_error();
    return 0;
  }
  // Every row's ID is in the map and every ID of the map has a row.
  for (int r = 0; r < rows.count; ++r)
    if (number[static_cast<std::size_t>(rows.ids[static_cast<std::size_t>(r)])] == 0) {
      char text[200];
      std::snprintf(text, sizeof text, "gives the wetland %d, which the index map %s does not hold",
                    rows.ids[static_cast<std::size_t>(r)], map_file.c_str());
      refuse_line(f, rows.first_line + r, text);
      return 0;
    }
  // Each nonzero ID in the map must have a row.
  for (int cell = 1; cell <= cells; ++cell) {
    const int id = cell_ids[cell];
    if (id == 0 || row_of_id(rows, id) >= 0) continue;
    int row = 0, col = 0;
    cell_position(ms.grid, cell, row, col);
    std::printf("Error: the index map %s gives the cell at row %d, column %d the wetland %d, which the "
                "WETLAND_PROPERTIES table of %s does not hold\n",
                map_file.c_str(), row, col, id, f.name().c_str());
    stop_with_own_message();
    return 0;
  }

  array2d<double>& props = ms.lake.wetland_props;
  // Rows are indexed by wetland number, which never exceeds the largest ID, so sizing by the
  // largest ID fits every number.
  props.alloc(largest > 0 ? largest : 1, 8);
  for (int r = 0; r < rows.count; ++r) {
    const int w = number[static_cast<std::size_t>(rows.ids[static_cast<std::size_t>(r)])];
    namespace wp = wetland_prop;
    // Depths are converted from mm to m and rates from per day to per second: 500 mm becomes 0.5
    // m, and 8.64 per day becomes 1e-4 per second.
    props[w][wp::water_depth] = rows.value(r, 1) / 1000.0;  // mm to m
    props[w][wp::layer_thickness] = rows.value(r, 2) / 1000.0;
    props[w][wp::layer_conductivity] = rows.value(r, 3) / 86400.0;  // per day to per second
    props[w][wp::transition_depth] = rows.value(r, 4) / 1000.0;
    props[w][wp::linear_coef] = rows.value(r, 5) / 86400.0;
    props[w][wp::manning_n] = rows.value(r, 6);
    props[w][wp::ground_offset] = rows.value(r, 7) / 1000.0;
  }
  if (ms.lake.wetland_mask.size() != cells) ms.lake.wetland_mask.alloc(cells);
  // The mask holds the wetland number, not the table ID; cells with ID 0 get 0.
  for (int cell = 1; cell <= cells; ++cell) ms.lake.wetland_mask[cell] = number[static_cast<std::size_t>(cell_ids[cell])];
  return 1;
}

// ---- Contaminants.

namespace {

// Three double-quoted fields (description, index map, output file) make six quotes; six or more
// counts as a contaminant line.
bool is_contaminant_line(const std::string& line) { return std::count(line.begin(), line.end(), '"') >= 6; }

// After the NUM_CONTAM blocks, the table ends: the file ends or another
// table's card follows. A further contaminant's line (three quoted fields)
// is a block the count leaves out, whose transport, summaries and outputs
// would be lost: the run stops naming its line, its description and the
// number of blocks the table holds.
bool blocks_end_at_count(cmt_file& f, int n) {
  int first_line = 0, more = 0;
  std::string first_description;
  while (f.next_line()) {
    const std::string& line = f.line();
    // Blank lines are passed over.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!is_contaminant_line(line)) {
      const int code = f.line_code();
      // The lines of a block (PRECIP_CONC, PARTITION, NUM_IDS, the header,
      // the rows) go on until the next table's card.
      const bool table_card = code != 0 && code != cmt_code_num_ids && code != cmt_code_precip_conc &&
                              code != cmt_code_partition && code != cmt_code_num_contam;
      // Before any extra block is seen, any other non-blank line ends the scan. After one is seen,
      // only another table's card ends it.
      if (table_card || more == 0) break;
      continue;
    }
    // Only the first extra block's line and description are kept for the message; more counts
    // every extra block.
    if (more++ == 0) {
      first_line = f.line_no();
      std::string text = line;
      split_quoted(text, first_description);
      erase_quotes(first_description);
    }
  }
  if (more == 0) return true;
  char why[600];
  // With NUM_CONTAM 2 and three blocks, more is 1 and the message asks for NUM_CONTAM 3.
  std::snprintf(why, sizeof why,
                "holds the block of the contaminant \"%s\" after the %d blocks NUM_CONTAM %d reads: the table "
                "holds %d, and a block the count leaves out is carried nowhere and missing from every summary and "
                "output. Give NUM_CONTAM %d, or take out the blocks not meant to be read.",
                first_description.c_str(), n, n, n + more, n + more);
  refuse_line(f, first_line, why);
  return false;
}

}  // namespace

int read_cmt_contaminants(model_state& ms, contaminant_tables& out) {
  out = contaminant_tables{};
  note_cmt_table_read(ms.grid, cmt_code_contaminants);
  const bool quiet = ms.project.optimizer_mode != 0 || ms.project.super_quiet != 0;
  cmt_file f;
  if (!f.open_or_report(ms.project.mapping_table.view())) return 0;
  const int head = f.read_head();
  if (head < 0) return 0;
  input_report(ms, console_rule::unless_quiet, "\nReading contaminant table...  ");
  // Unlike the sediments table, a missing contaminant table is an error (69).
  if (head == 0 || !f.find_card(cmt_code_contaminants)) {
    set_error(69);
    report_error();
    return 0;
  }
  const int n = f.read_count(cmt_code_num_contam);
  if (stopped()) return 0;
  out.count = n;
  input_report(ms, console_rule::unless_quiet, "%d contaminants found\n", n);
  // With a count of 0 nothing is allocated, and trailing blocks are not checked.
  if (n == 0) return 1;

  const int cells = ms.grid.ncells;
  // These lists are indexed from 1, by contaminant.
  out.descriptions.assign(static_cast<std::size_t>(n) + 1, std::string());
  out.output_filenames.assign(static_cast<std::size_t>(n) + 1, std::string());
  out.index_map_filenames.assign(static_cast<std::size_t>(n) + 1, std::string());
  // Each column array is contaminant by cell, one array for each of the eight row values read
  // below.
  for (auto& column : out.columns) column.alloc(n, cells);

  // A value line: the word, then one finite number, then perhaps a note
  // (words that are not numbers: a unit). A value after the number would
  // be given to no contaminant (a second contaminant's value typed on the
  // first's line, say): the line is refused, naming it.
  auto value_line = [&](int code, std::vector<double>& list, int i) {
    double v = 0.0;
    std::string_view token;
    card_line cl(f.line());
    std::string word;
    next_token(cl, word);
    // The line's card must be the expected one and its first numeric token finite. The leading
    // word has already been consumed.
    if (f.line_code() == code && next_number_token(cl, token, v) == 1 && std::isfinite(v)) {
      int more = 0;
      // Any further number on the line counts as an extra value and refuses the line.
      for (double extra = 0.0; next_number_token(cl, token, extra) == 1;) ++more;
      if (more == 0) {
        list.push_back(v);
        return true;
      }
      char text[240];
      std::snprintf(text, sizeof text,
                    "holds %d values on the %s line of contaminant %d; the line takes one number for the "
                    "contaminant (the table gives each contaminant its own block)",
                    1 + more, cmt_card_name(code), i);
      refuse_line(f, f.line_no(), text);
      return false;
    }
    if (code == cmt_code_precip_conc) std::printf("Error in reading the precip concentration of constituent #%d\n", i);
    char text[160];
    std::snprintf(text, sizeof text, "is not the %s line of contaminant %d (the word and one number)",
                  cmt_card_name(code), i);
    refuse_line(f, f.line_no(), text);
    return false;
  };

  for (int i = 1; i <= n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // Each block opens with the line of its three quoted fields.
    if (!f.next_line() || std::count(f.line().begin(), f.line().end(), '"') < 6) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "is not the line of contaminant %d: its description, index map name and output file name, "
                    "each in double quotes", i);
      refuse_line(f, f.line_no(), text);
      return 0;
    }
    std::string text = f.line(), map_name;
    // The quoted fields are taken in order: description, index map name, output file.
    split_quoted(text, out.descriptions[k]);
    split_quoted(text, map_name);
    split_quoted(text, out.output_filenames[k]);
    erase_quotes(out.descriptions[k]);
    erase_quotes(out.output_filenames[k]);
    // The quoted line's number is kept so that an unknown index map can be blamed on it.
    const int quoted_line = f.line_no();
    if (!f.next_line() || !value_line(cmt_code_precip_conc, out.precip_conc, i)) return 0;
    if (!f.next_line() || !value_line(cmt_code_partition, out.partition, i)) return 0;
    if (!quiet) {
      // Pads the description with dots to 35 characters for the console.
      const int dots = 35 - static_cast<int>(out.descriptions[k].size());
      std::printf("  Checking %s%s", out.descriptions[k].c_str(),
                  dots > 0 ? std::string(static_cast<std::size_t>(dots), '.').c_str() : "");
    }
    // The map name must match one of the file's INDEX_MAP lines.
    const cmt_index_map* map = f.find_map(map_name);
    if (!map) {
      if (!quiet) std::printf("unable to match index map\n");
      char why[200];
      std::snprintf(why, sizeof why, "names the index map %s for contaminant %d, which no INDEX_MAP line lists",
                    map_name.c_str(), i);
      refuse_line(f, quoted_line, why);
      return 0;
    }
    out.index_map_filenames[k] = map->file;
    const int rows_n = f.read_count(cmt_code_num_ids);
    if (stopped()) return 0;
    // A count of 0 is refused; each contaminant needs rows.
    if (rows_n == 0) {
      char why[160];
      std::snprintf(why, sizeof why, "is not a NUM_IDS line with a count above 0 for contaminant %d", i);
      refuse_line(f, f.line_no(), why);
      return 0;
    }
    f.skip_to_rows();
    cmt_rows rows;
    if (!read_cmt_rows(f, cmt_code_contaminants, rows_n, 8, rows)) return 0;
    array1d<int> cell_ids;
    guarded_file probe;
    // The map is opened once only to report error 65 naming the file; read_index_map then reads
    // it.
    if (!open_input_file(probe, map->file)) {
      if (!quiet) std::printf("unable to open index map file.\n");
      set_error(65, "", map->file);
      report_error();
      return 0;
    }
    close_guarded_file(probe);
    if (!read_index_map(ms, map->file, rows.largest_id, cell_ids)) return 0;
    std::vector<double> lookup;
    for (int c = 1; c <= 8; ++c) {
      cmt_column_lookup(rows, c, lookup);
      array2d<double>& column = out.columns[static_cast<std::size_t>(c - 1)];
      // column[i][cell] takes value c of the row holding the cell's ID.
      for (int cell = 1; cell <= cells; ++cell) column[i][cell] = lookup[static_cast<std::size_t>(cell_ids[cell])];
    }
    if (!quiet) std::printf("found and read index map\n");
  }
  // Once all n blocks are read, the file must not hold a further contaminant block.
  return blocks_end_at_count(f, n) ? 1 : 0;
}

// ---- Soil maps of the layered soil tables.

namespace {

// Opens the table file, finds the card and reads its soil map into
// soil.soiltype. False after reporting (64, or the map's own code).
bool read_soil_map_of_block(model_state& ms, cmt_file& f, int code, int map_error) {
  note_cmt_table_read(ms.grid, code);
  if (!f.open_or_report(ms.project.mapping_table.view())) return false;
  const int head = f.read_head();
  if (head < 0) return false;
  // The file name is empty when the head is not 1, the card is missing, or the card names no map.
  // That case and an unopened file both report map_error naming the file.
  const std::string map_file = head == 1 && f.find_card(code) && f.card_map() ? f.card_map()->file : std::string();
  guarded_file map;
  if (map_file.empty() || !open_input_file(map, map_file)) {
    set_error(map_error, "", map_file);
    report_error();
    return false;
  }
  // The soil-type array is reallocated only when its size differs from the cell count.
  if (ms.soil.soiltype.size() != ms.grid.ncells) ms.soil.soiltype.alloc(ms.grid.ncells);
  read_index_cell_map(ms.grid, map, map_file, ms.soil.soiltype, ms.project.optimizer_mode);
  return !stopped();
}

}  // namespace

int read_cmt_soil_layers(model_state& ms, int variant, soil_hydraulic_request request,
                         soil_hydraulic_result& result) {
  // Variant 1 is Brooks-Corey and 2 is Havercamp. Any other variant returns 0 without reading,
  // while -1 means the run stopped.
  if (variant != 1 && variant != 2) return 0;
  cmt_file f;
  const int code = variant == 1 ? cmt_code_richards_brooks : cmt_code_richards_havercamp;
  if (!read_soil_map_of_block(ms, f, code, 132)) return -1;
  // The block's map was read, so the card has a map here.
  const std::string map_file = f.card_map()->file;
  request.form = variant == 1 ? richards_brooks_form : richards_havercamp_form;
  request.soil_ids = &ms.soil.soiltype;
  request.grid = &ms.grid;
  request.soil_map_name = map_file;
  // The request now carries the form, the soil IDs, the grid and the map name. The table reader's
  // result is returned as is.
  return read_soil_hydraulic_table(f, request, ms.soil.soil_classes(), result);
}

int read_cmt_multi_layer(model_state& ms) {
  cmt_file f;
  if (!read_soil_map_of_block(ms, f, cmt_code_multi_layer_soil, 136)) return -1;
  const std::string map_file = f.card_map()->file;
  soil_class_set defined;
  std::vector<soil_class_note> notes;
  // A negative result means the table was refused.
  const int n = read_layered_soil_table(f, ms.soil.soil_classes(), defined, &notes);
  if (n < 0) return -1;
  // Classes in use are warned of first, then every cell's class must be one the table defined.
  warn_of_classes_in_use(ms, notes, ms.soil.soiltype);
  if (!check_cell_soil_classes(ms.grid, ms.soil.soiltype, defined, map_file, f.name())) return -1;
  return n;
}

// ---- Rating curves.

int read_cmt_ratingcurves(std::string_view table_file, const array1d<int>& boundary_type,
                          const array1d<double>& boundary_value,
                          const std::function<int(std::string_view)>& find_series, array1d<int>& series) {
  const int n_cells = boundary_type.size();
  // series is allocated even when no cell uses a curve, in which case the table is never opened.
  series.alloc(n_cells);
  bool any = false;
  for (int c = 1; c <= n_cells; ++c) any = any || boundary::rates_by_curve(boundary_type[c]);
  if (!any) return 1;

  cmt_file f;
  if (!f.open_or_report(table_file)) return 0;
  const int head = f.read_head();
  if (head < 0) return 0;
  int n = 0;
  // Without a head of 1 or the RATINGCURVES card, n stays 0. Any curve cell then stops the run as
  // asking for a curve the table lacks.
  if (head == 1 && f.find_card(cmt_code_ratingcurves)) n = f.read_count(cmt_code_num_ids);
  if (stopped()) return 0;
  f.skip_to_rows();
  // The rows: an ID in columns 1 to 6 and the name of an elevation series.
  std::vector<int> ids;
  std::vector<std::string> names;
  for (int r = 1; r <= n; ++r) {
    int id = 0;
    std::string name;
    // The ID is read from the ID columns, and the series name is the first token after them.
    bool good = f.next_line() && cmt_row_id(f.line(), id);
    if (good) {
      card_line rest(f.line().size() > cmt_id_columns ? f.line().substr(cmt_id_columns) : std::string());
      good = next_token(rest, name);
    }
    if (!good) {
      refuse_line(f, f.line_no(), "is not a row of the RATINGCURVES table: an ID in columns 1 to 6, then the name "
                                  "of an elevation series");
      return 0;
    }
    ids.push_back(id);
    names.push_back(std::move(name));
  }
  for (int c = 1; c <= n_cells; ++c) {
    if (!boundary::rates_by_curve(boundary_type[c])) continue;
    // The boundary value is cut to an integer curve ID: 4.7 asks for curve 4.
    const int wanted = static_cast<int>(boundary_value[c]);
    int found = -1;
    // With duplicate IDs the last row wins.
    for (std::size_t r = 0; r < ids.size(); ++r)
      if (ids[r] == wanted) found = static_cast<int>(r);
    if (found < 0) {
      std::printf("Error: overland boundary cell %d asks for the rating curve %d, which the RATINGCURVES table of "
                  "the mapping table file %s does not hold\n",
                  c, wanted, f.name().c_str());
      stop_with_own_message();
      return 0;
    }
    series[c] = find_series(names[static_cast<std::size_t>(found)]);
    // A name that find_series does not resolve gives 0 and error 86.
    if (series[c] == 0) {
      set_error(86);
      report_error();
      return 0;
    }
  }
  return 1;
}

}  // namespace nivra
