// Surface parameters (interception, retention, roughness, flow blockage,
// overland lakes), snow parameters by elevation band and the soil-moisture
// output locations.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "clock/clock_state.h"
#include "core/errors.h"
#include "core/process.h"
#include "core/tokens.h"
#include "groundwater/groundwater_state.h"
#include "hydromet/hydromet_state.h"
#include "inputs/grid_state.h"
#include "inputs/mapping_table.h"
#include "inputs/surface_maps.h"
#include "maps/grid_map.h"
#include "maps/input_report.h"
#include "model/model_state.h"
#include "model/project.h"
#include "output/output_state.h"
#include "soil/soil_state.h"
#include "surface/lake_state.h"
#include "surface/overland.h"
#include "surface/overland_lakes.h"
#include "surface/overland_state.h"

namespace nivra {

namespace {

// Any nonzero stop flag means an earlier reader stopped the run; the readers below test it after
// each step so they do not go on to fill or check arrays that were left half read.
bool stopped() { return process.error_block.stop != 0; }

// The share by which a lake's volume as its card gives it may differ from
// the water its level holds over its cells (rounding of the card).
constexpr double lake_volume_tolerance = 0.01;

// A mapping table is read only when the project names one that holds it.
bool table_present(const grid_state& grid, int slot) {
  // Both conditions must hold: the project names a mapping table file, and that file holds the
  // block for this slot.
  return grid.mapping_table_given && grid.cmt_table_present[slot];
}

// Allocates only when the length differs from n, so an array that already has one entry per cell
// is reused as it stands.
void ensure_cells(array1d<double>& a, int n, const char* name) {
  if (a.size() != n) alloc_1d_double(a, n, name);
}

// Whitespace-separated words of a small text file.
std::vector<std::string> read_words(std::FILE* fp) {
  // Splits on the six C whitespace characters and keeps the words in file order but not their
  // lines, so a band may be laid out over any number of lines.
  std::vector<std::string> words;
  std::string w;
  int c;
  while ((c = getc_unlocked(fp)) != EOF) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      if (!w.empty()) words.push_back(std::move(w));
      w.clear();
    } else {
      w.push_back(static_cast<char>(c));
    }
  }
  if (!w.empty()) words.push_back(std::move(w));
  return words;
}

// The ten columns of a band line of the elevation-band snow file.
const char* const band_columns[10] = {"Lower_Elevation", "Upper_Elevation", "MF_Min", "MF_Max",
                                      "SCF", "FR_USE", "TIPM", "NMF", "FUA", "PLWHC"};

// Shows the expected layout of the band file, so the user sees the format after any error in it.
void print_band_file_help(const char* name) {
  std::printf("Error reading elevation based NWSRFS snow input parameter file: %s\n\n", name);
  std::printf("The Elevation based NWSRFS input file should have the following format: \n\n");
  std::printf("Number_Bands:\tint(number of elevation bands) \n");
  std::printf("Lower_Elevation\tUpper_Elevation\tMF_Min\tMF_Max\tSCF\tFR_USE\tTIPM\tNMF\tFUA\tPLWHC \n");
  std::printf("0              \t##Elev_1\t      ##    \t##    \t## \t##\t\t\t##\t\t##\t##\t##  \n");
  std::printf("##Elev_1       \t##Elev_2\t      ##    \t##    \t## \t##\t\t\t##\t\t##\t##\t##  \n");
  std::printf("##Elev_2       \t##Elev_3\t      ##    \t##    \t## \t##\t\t\t##\t\t##\t##\t##  \n");
  std::printf("...            \t100000000\t      ##    \t##    \t## \t##\t\t\t##\t\t##\t##\t##  \n\n");
}

// A parameter from its own map when the project opened it, else from the
// mapping table when the project's table file holds it. Sets from_table
// when the map was not there; false when the run stopped.
bool read_map_or_table(model_state& ms, guarded_file& file, const file_name_text& name,
                       array1d<double>& values, const value_range& range, const char* map_line,
                       const char* table_line, int slot, int code, bool& from_table) {
  // There are three cases. A map source returns true with the map's values. A table source sets
  // from_table and reads the table block, or returns true with the values untouched when the table
  // file lacks that block. Any other source means the run stopped, so the function returns false.
  const parameter_source source = read_parameter_map(ms, file, name.view(), values, range, map_line, table_line);
  from_table = source == parameter_source::table;
  if (source != parameter_source::table) return source == parameter_source::map;
  return !table_present(ms.grid, slot) || read_cmt_table(ms, code, {&values});
}

}  // namespace

// Only long-term runs use these parameters, and none of them are needed when eb_snow is set.
void read_nwsrfs_snow_bands(model_state& ms) {
  const hydromet_state& h = ms.hydromet;
  if (!ms.clock.long_term || h.eb_snow) return;

  // Per-cell snow parameters: the card value when given, else the default,
  // each with its column of the band file (the FUA column, the wind
  // function of rain on snow, is checked but takes no part in the melt).
  struct parameter {
    array1d<double>* cells;
    const char* name;
    int given;
    double value;
    double fallback;
    int column;  // 0-based in a band line
  };
  // The fallbacks are the defaults for a parameter with no card. Band columns 0 and 1 are the
  // elevation limits, and column 8 (FUA) has no entry here, so its values are range-checked but
  // never stored in a cell.
  parameter p[7] = {
      {&ms.hydromet.MF_Min, "MF_Min", h.nwsrfs_mf_min_given, h.nwsrfs_mf_min, 0.0, 2},
      {&ms.hydromet.MF_Max, "MF_Max", h.nwsrfs_mf_max_given, h.nwsrfs_mf_max, 1.2, 3},
      {&ms.hydromet.scf, "scf", h.nwsrfs_scf_given, h.nwsrfs_scf, 1.0, 4},
      {&ms.hydromet.fr_use, "fr_use", h.nwsrfs_fr_use_given, h.nwsrfs_fr_use, 0.0, 5},
      {&ms.hydromet.TIPM, "TIPM", h.nwsrfs_tipm_given, h.nwsrfs_tipm, 0.2, 6},
      {&ms.hydromet.NMF, "NMF", h.nwsrfs_nmf_given, h.nwsrfs_nmf, 0.2, 7},
      {&ms.hydromet.PLWHC, "PLWHC", h.nwsrfs_plwhc_given, h.nwsrfs_plwhc, 0.05, 9},
  };
  // Every cell first gets the card value or the default. A cell that falls in no band keeps it.
  const int n = ms.grid.ncells;
  for (parameter& q : p) {
    alloc_1d_double(*q.cells, n, q.name);
    const double v = q.given ? q.value : q.fallback;
    for (int c = 1; c <= q.cells->size(); ++c) (*q.cells)[c] = v;
  }
  // Without the band file, the card values and defaults set above are final.
  if (!h.nwsrfs_elev_snow_given) return;

  const char* name = ms.project.nwsrfs_elev_snow.c_str();
  if (!open_input_file(ms.hydromet.nwsrfs_elev_snow_file, ms.project.nwsrfs_elev_snow.view())) {
    std::printf("Cannot open elevation based NWSRFS snow input parameter file: %s\n", name);
    stop_with_own_message();
    return;
  }
  // The whole file is read into words and closed before any parsing, so no error path below leaves
  // it open.
  const std::vector<std::string> words = read_words(ms.hydromet.nwsrfs_elev_snow_file.fp);
  close_guarded_file(ms.hydromet.nwsrfs_elev_snow_file);

  bool good = true;
  std::size_t w = 0;
  // Past the end of the file this yields an empty word, so a short file fails a comparison or a
  // number scan instead of indexing beyond the vector.
  auto word = [&](std::size_t i) { return i < words.size() ? words[i] : std::string(); };
  int bands = 0;
  // A negative or non-integer count is refused. A count of 0 is accepted; no band lines are read,
  // and the defaults stay.
  if (word(w) == "Number_Bands:") {
    ++w;
    bool ok = false;
    bands = scan_int(word(w++), &ok);
    if (!ok || bands < 0) good = false;
  } else {
    std::printf("Error reading elevation based NWSRFS snow input parameter file: %s\n", name);
    good = false;
    ++w;
  }
  // The ten column names must follow in exactly this order. Each name that does not match prints
  // the error line again, but the run is stopped only once, below.
  for (const char* column : band_columns) {
    if (word(w++) != column) {
      std::printf("Error reading elevation based NWSRFS snow input parameter file: %s\n", name);
      good = false;
    }
  }
  // The band lines: ten numbers each, finite and within the range of their
  // column (the band limits are any elevations, the last upper one often a
  // very large number).
  const value_range column_range[10] = {any_number,      any_number,      from_to(0, 100), from_to(0, 100),
                                        from_to(0, 10),  from_to(0, 1),   from_to(0, 1),   from_to(0, 100),
                                        from_to(0, 100), from_to(0, 1)};
  std::vector<double> table;
  // This reads bands × 10 values into table[b*10 + k]; for example, 3 bands take 30 values. The
  // break leaves only the inner loop, and the outer loop's test of good ends the rest.
  for (int b = 0; good && b < bands; ++b)
    for (int k = 0; k < 10; ++k) {
      double v = 0.0;
      const std::string token = word(w++);
      if (!whole_token_double(token, v) || !column_range[k].contains(v)) {
        std::printf("Error: band %d of the elevation based NWSRFS snow input parameter file %s holds \"%s\" "
                    "in its %s column; it takes %s.\n",
                    b + 1, name, token.c_str(), band_columns[k], column_range[k].describe().c_str());
        good = false;
        break;
      }
      table.push_back(v);
    }
  // Any fault in the header, the column names or the values prints the format help once and stops
  // the run.
  if (!good) {
    print_band_file_help(name);
    stop_with_own_message();
    return;
  }
  // A cell strictly between a band's lower and upper elevation takes the
  // band's value of every parameter not given by card.
  for (int b = 0; b < bands; ++b) {
    // Band b's ten values start at offset b*10 of the flat table.
    const double* row = &table[static_cast<std::size_t>(b) * 10];
    for (int c = 1; c <= n; ++c) {
      const double z = ms.grid.elevation[c];
      // The limits are strict: with bands 0–1500 and 1500–3000, a cell at exactly 1500 m matches
      // neither band and keeps its default. The negated test also skips a NaN elevation. When
      // bands overlap, a later band overwrites an earlier one.
      if (!(z > row[0] && z < row[1])) continue;
      // A parameter given by card keeps its card value in every band.
      for (const parameter& q : p)
        if (!q.given) (*q.cells)[c] = row[q.column];
    }
  }
}

void alloc_snow_cell_array(model_state& ms) {
  // The per-cell work array exists only in long-term runs, matching the snow bands.
  if (ms.clock.long_term) alloc_1d_double(ms.hydromet.snow_step_work, ms.grid.ncells, "snow_step_work");
}

void read_interception_maps(model_state& ms) {
  // One flag gates both the storage array and the coefficient array.
  if (!ms.hydromet.interception_coeff_given) return;
  ensure_cells(ms.hydromet.icep_stor, ms.grid.ncells, "icep_stor");
  ensure_cells(ms.hydromet.icep_coef, ms.grid.ncells, "icep_coef");
  // The table block is read first. A map file the project opened is then read into the same array,
  // so the map's values replace the table's.
  if (table_present(ms.grid, cmt_interception) &&
      !read_cmt_table(ms, cmt_code_interception, {&ms.hydromet.icep_stor, &ms.hydromet.icep_coef}))
    return;
  if (ms.hydromet.storage_capacity_file.is_open()) {
    input_report(ms, console_rule::unless_silent, "reading interception storage from file: %s\n",
                 ms.project.storage_capacity.c_str());
    read_cell_map(ms.grid, ms.hydromet.storage_capacity_file, ms.project.storage_capacity.view(), ms.hydromet.icep_stor,
                  ms.project.optimizer_mode, from_to(0, 1000, "mm"));
    close_guarded_file(ms.hydromet.storage_capacity_file);
    // After a stop in the storage map, the coefficient map is not read.
    if (stopped()) return;
  } else {
    input_report(ms, console_rule::unless_quiet,
                 "reading interception storage table and map from master table file\n");
  }
  if (ms.hydromet.interception_coeff_file.is_open()) {
    input_report(ms, console_rule::unless_silent, "reading interception coeff. from file: %s\n",
                 ms.project.interception_coeff.c_str());
    read_cell_map(ms.grid, ms.hydromet.interception_coeff_file, ms.project.interception_coeff.view(), ms.hydromet.icep_coef,
                  ms.project.optimizer_mode, from_to(0, 1));
    close_guarded_file(ms.hydromet.interception_coeff_file);
  } else {
    input_report(ms, console_rule::unless_quiet,
                 "reading interception coeff. table and map from the master table file\n");
  }
}

void read_overland_lake_map(model_state& ms) {
  if (!ms.lake.overland_lake_map_given) return;
  const int n = ms.grid.ncells;
  input_report(ms, console_rule::unless_silent, "reading overland lake map from file: %s\n",
               ms.project.overland_lake_map.c_str());
  // Like ensure_cells, this allocates only when the length differs from the cell count.
  if (ms.lake.oland_lake_mask.size() != n) alloc_1d_int(ms.lake.oland_lake_mask, n, "oland_lake_mask");
  // A lake drawn outside the watershed would hold water no cell has.
  read_index_cell_map(ms.grid, ms.lake.lake_map_file, ms.project.overland_lake_map.view(), ms.lake.oland_lake_mask,
                      ms.project.optimizer_mode, true);
  close_guarded_file(ms.lake.lake_map_file);
  if (stopped()) return;

  // num_olakes becomes the largest lake number in the map. Lake numbers are used as direct indexes
  // 1..num_olakes, and oland_lake_new starts as a copy of the mask.
  if (ms.lake.oland_lake_new.size() != n) alloc_1d_int(ms.lake.oland_lake_new, n, "oland_lake_new");
  ms.lake.num_olakes = 0;
  for (int c = 1; c <= n; ++c) {
    ms.lake.oland_lake_new[c] = ms.lake.oland_lake_mask[c];
    if (ms.lake.oland_lake_mask[c] > ms.lake.num_olakes) ms.lake.num_olakes = ms.lake.oland_lake_mask[c];
  }
  // The table has one record for each number up to the largest, including any number the map does
  // not use.
  ms.lake.olake_table.alloc(ms.lake.num_olakes);
  ms.lake.ov_lakes_read = 1;
  std::vector<int> card_lines;
  // The file name is kept as a string for the error message, which is written after the file is
  // closed.
  const std::string lake_file = ms.lake.lake_data_file.name.str();
  const bool read =
      read_lake_file(ms.lake.lake_data_file, 1, ms.lake.num_olakes, ms.lake.olake_table, &card_lines);
  close_guarded_file(ms.lake.lake_data_file);
  if (!read || stopped()) return;
  // The card volumes are saved before tally_overland_lakes overwrites each record's volume field.
  // Index 0 is unused.
  std::vector<double> given(static_cast<std::size_t>(ms.lake.num_olakes) + 1, 0.0);
  for (int L = 1; L <= ms.lake.num_olakes; ++L)
    given[static_cast<std::size_t>(L)] = ms.lake.olake_table[L].value[olake_value::volume];
  // This recomputes each lake's volume and cell count from its initial level and its cells in the
  // map.
  tally_overland_lakes(ms.lake, ms.grid);
  if (stopped()) return;
  // The volume is the water below the level over the lake's cells: a card
  // whose volume says otherwise describes another lake than its level does.
  for (int L = 1; L <= ms.lake.num_olakes; ++L) {
    const olake_record& lake = ms.lake.olake_table[L];
    const double held = lake.value[olake_value::volume];
    const double stated = given[static_cast<std::size_t>(L)];
    // The tolerance is the larger of 1 % of the computed volume and 1 m3. For example, 50,000 m3
    // allows a 500 m3 difference, while 40 m3 allows only 1 m3.
    if (std::fabs(stated - held) <= std::max(lake_volume_tolerance * held, 1.0)) continue;
    std::fprintf(stderr,
                 "Error: the LAKE card at line %d of the overland lake file %s gives lake %d the volume %.2f m3, "
                 "but its level of %.2f m over the ground of its %d cells in the lake map holds %.2f m3; give "
                 "that volume (within 1 %%) or correct the level.\n",
                 card_lines[static_cast<std::size_t>(L)], lake_file.c_str(), L, stated,
                 lake.value[olake_value::level], lake.cell_count, held);
    stop_with_own_message();
    return;
  }
  // Overland lakes are prepared only after every lake's volume has passed the check.
  prepare_overland_lakes(ms.lake, n);
}

void tally_overland_lakes(lake_state& lakes, const grid_state& grid) {
  // Counts and volumes start from zero, so calling this again does not add the cells twice.
  for (int L = 1; L <= lakes.num_olakes; ++L) {
    lakes.olake_table[L].cell_count = 0;
    lakes.olake_table[L].value[olake_value::volume] = 0.0;
  }
  const double area = grid.grid_size * grid.grid_size;
  for (int c = 1; c <= grid.ncells; ++c) {
    const int L = lakes.oland_lake_mask[c];
    // Cells for which lake_cell is false are skipped, as are cells whose lake number has no
    // record.
    if (!lake_cell(L) || L > lakes.num_olakes) continue;
    olake_record& lake = lakes.olake_table[L];
    ++lake.cell_count;
    const double surface = lake.value[olake_value::initial_level];
    // A cell above the lake surface stops the run. A cell exactly at the surface counts as a lake
    // cell but adds no volume.
    if (grid.elevation[c] > surface) {
      std::printf("There is a lake cell in lake %d that is above the initial lake water surface\n", L);
      std::printf("elevation in that lake, which is specified as %f.  This situation is not\n", surface);
      std::printf("physically realistic.  Check your lake map.  Program terminated.\n");
      stop_with_own_message();
      return;
    }
    // Each cell adds its depth times the cell area. For example, a 102.5 m surface over ground at
    // 100 m on a 30 m grid adds 2.5 × 900 = 2250 m3.
    lake.value[olake_value::volume] += (surface - grid.elevation[c]) * area;
  }
}

void read_retention_map(model_state& ms) {
  const int n = ms.grid.ncells;
  ensure_cells(ms.overland.retent_dep, n, "retent_dep");
  double* r = ms.overland.retent_dep.data();
  if (ms.overland.reten_depth_given) {
    bool from_table = false;
    if (!read_map_or_table(ms, ms.overland.reten_depth_file, ms.project.reten_depth, ms.overland.retent_dep,
                           retention_depth,
                           "reading retention storage map from file: %s\n",
                           "reading retention storage table and map from master table file\n",
                           cmt_retention, cmt_code_retention, from_table))
      return;
    // Map and table values are given in mm, and the model uses metres. For example, 5 becomes
    // 0.005.
    for (int c = 1; c <= n; ++c) r[c] /= 1000.0;  // mm to m
  } else {
    // The uniform card value is in mm as well, and it is applied to every cell.
    const double depth = ms.overland.retention / 1000.0;  // 0 without the card
    for (int c = 1; c <= n; ++c) r[c] = depth;
  }
}

void read_roughness_map(model_state& ms) {
  const int n = ms.grid.ncells;
  // dist_rough is sized for every run, since the uniform branch below fills it too.
  ensure_cells(ms.overland.dist_rough, n, "dist_rough");
  // The roughness exponents come with the tables only; without them the
  // array is not made and the effective roughness is the Manning n.
  if (ms.overland.roughness_given) {
    bool from_table = false;
    if (!read_map_or_table(ms, ms.overland.roughness_file, ms.project.roughness, ms.overland.dist_rough,
                           manning_roughness,
                           "reading roughness map from file: %s\n",
                           "reading roughness table and map from master table file\n",
                           cmt_roughness, cmt_code_roughness, from_table))
      return;
    // Exponents are read only when the roughness itself came from the table and the table file
    // holds the exponent block.
    if (from_table && table_present(ms.grid, cmt_rough_exp)) {
      input_report(ms, console_rule::unless_quiet, "reading roughness_exp table and map from master table file\n");
      ensure_cells(ms.overland.roughness_exp, n, "roughness_exp");
      if (!read_cmt_table(ms, cmt_code_rough_exp, {&ms.overland.roughness_exp})) return;
      // A table whose every exponent is 0 lowers no n: the run goes as
      // without it, and pays nothing for it.
      const double* e = ms.overland.roughness_exp.data();
      // When every exponent is 0, the array is freed, so code that tests whether the array exists
      // takes the same path as a run without the table.
      if (std::all_of(e + 1, e + n + 1, [](double k) { return k == 0.0; })) ms.overland.roughness_exp.free();
    }
    // Every cell's n must be positive. The first cell at or below 0 stops the run and is named in
    // the message.
    for (int c = 1; c <= n; ++c)
      if (ms.overland.dist_rough[c] <= 0.0) {
        std::printf("Overland Manning n=0 at grid cell %d.  Program terminating.\n", c);
        stop_with_own_message();
        return;
      }
    return;
  }
  const double manning_n = ms.overland.manning_n;
  // The negated test also refuses a NaN value. Anything at or below 1e-6 is refused as well.
  if (!(manning_n > 1e-6)) {
    std::printf("\nInvalid spatially uniform overland flow Manning n value=%lf\n", manning_n);
    std::printf("NIVRA exiting.\n");
    stop_with_own_message();
    return;
  }
  ms.overland.dist_rough.fill(manning_n);
}

void init_snow_roughness(model_state& ms) {
  // This copies dist_rough, so it must run after read_roughness_map. When both snow options are
  // on, the Manning option for snow is switched off and Darcy flow stays.
  if (ms.overland.snow_roughness_given && !ms.overland.snow_darcy_given) {
    alloc_1d_double(ms.overland.dist_rough_copy, ms.grid.ncells, "dist_rough_copy");
    for (int c = 1; c <= ms.overland.dist_rough_copy.size(); ++c) ms.overland.dist_rough_copy[c] = ms.overland.dist_rough[c];
  } else if (ms.overland.snow_roughness_given && ms.overland.snow_darcy_given) {
    ms.overland.snow_roughness_given = 0;
    input_report(ms, console_rule::unless_silent,
                 "Both manning and darcy flow are turned on for when snow is present \n");
    input_report(ms, console_rule::unless_silent,
                 "Turning off manning flow for when snow is present.  Darcy still turned on. \n");
  }
}

void read_overland_blockage(model_state& ms) {
  // Blockage is read only when the option is on and the mapping table holds its block; there is no
  // separate map file for it.
  if (!ms.overland.ovr_flow_block || !table_present(ms.grid, cmt_ovr_flow_block)) return;
  const int n = ms.grid.ncells;
  input_report(ms, console_rule::unless_quiet,
               "reading overland blockage table and map from master table file\n");
  ensure_cells(ms.overland.ovr_flow_block_cell, n, "ovr_flow_block_cell");
  // The per-cell rows fill columns 1 to 4, one for each side.
  if (ms.overland.ovr_flow_block_frac.rows() != n) alloc_2d_double(n, 5, ms.overland.ovr_flow_block_frac, "ovr_flow_block_frac");
  // The table block gives five values per cell: the blockage value, then the four sides, which are
  // read into temporaries and copied into the 2-D array.
  array1d<double> side[4];
  for (auto& s : side) s.alloc(n);
  if (!read_cmt_table(ms, cmt_code_ovr_flow_block,
                      {&ms.overland.ovr_flow_block_cell, &side[0], &side[1], &side[2], &side[3]}))
    return;
  for (int c = 1; c <= n; ++c)
    for (int k = 1; k <= 4; ++k) ms.overland.ovr_flow_block_frac[c][k] = side[k - 1][c];
}

void read_theta_locations(model_state& ms) {
  if (!ms.output.in_theta_location_given) return;
  int_token_reader in(ms.soil.in_theta_location_file, ms.project.in_theta_location.view());
  auto end_of_file = [&] {
    std::printf("End of file reached in file %s, exiting\n", in.name().c_str());
    stop_with_own_message();
  };
  auto not_a_number = [&] {
    std::printf("Error: line %d of file %s holds a value that is not an integer\n", in.line(),
                in.name().c_str());
    stop_with_own_message();
  };
  // Reads the next integer; false (after the message) when there is none.
  auto next = [&](int& v) {
    // in.next returns 1 for an integer, 0 at the end of the file and a negative value for a token
    // that is not an integer. Each case except 1 stops the run with its own message.
    const int got = in.next(v);
    if (got == 0) end_of_file();
    if (got < 0) not_a_number();
    return got == 1;
  };

  int count = 0, layers = 0;
  if (!next(count)) return;
  // The count of node numbers per location is read only for Richards infiltration. Otherwise
  // layers stays 0.
  if (ms.soil.inf_richards && !next(layers)) return;
  if (count < 0 || layers < 0) {
    std::printf("Error: line %d of file %s gives a negative count\n", in.line(), in.name().c_str());
    stop_with_own_message();
    return;
  }
  ms.output.n_theta_loc = count;
  alloc_1d_int(ms.output.cell_loc, count, "cell_loc");
  if (ms.soil.inf_richards) {
    alloc_1d_int(ms.output.cell_num, count, "cell_num");
    // The node table exists only when both counts are positive. A location's nl is kept to
    // 0..layers, so any nl > 0 implies that the table was allocated.
    if (count > 0 && layers > 0) alloc_2d_int(ms.output.theta_loc_layers, count, layers, "theta_loc_layers");
  }
  // The nodes a Richards column of the cell holds: its nodes at the
  // set-up, or over saturated groundwater, whose table moves the column's
  // end, as many as any column may hold.
  const soil_state& soil = ms.soil;
  auto column_nodes = [&](int cell) {
    // The column's own node count is used only without groundwater and when numcells covers the
    // cell. Otherwise the largest column size bounds the node numbers.
    if (!ms.groundwater.gw_simulation && soil.numcells.size() >= cell && cell > 0) return soil.numcells[cell];
    return soil.max_soil_layers;
  };
  int last_row = 0, last_col = 0, last_count_line = 0, last_count = 0;
  for (int k = 1; k <= count; ++k) {
    int r = 0, c = 0;
    if (!next(r) || !next(c)) return;
    if (!check_grid_position(r, c, ms.grid.rows, ms.grid.cols, in)) return;
    // The mask turns a row and column into a cell number, where 0 marks a cell outside the
    // watershed.
    const int cell = ms.grid.mask[r][c];
    if (cell == 0) {
      std::printf("Error: line %d of file %s gives location %d at row %d, column %d, outside the watershed\n",
                  in.line(), in.name().c_str(), k, r, c);
      stop_with_own_message();
      return;
    }
    ms.output.cell_loc[k] = cell;
    if (!ms.soil.inf_richards) continue;
    int nl = 0;
    if (!next(nl)) return;
    // A location may list from 0 up to the file's own per-location maximum of nodes.
    if (nl < 0 || nl > layers) {
      std::printf("Error: line %d of file %s lists %d layers for location %d; the file allows 0 to %d\n",
                  in.line(), in.name().c_str(), nl, k, layers);
      stop_with_own_message();
      return;
    }
    // The last location read is remembered, so a trailing value can be reported against the count
    // it exceeded.
    last_row = r;
    last_col = c;
    last_count_line = in.line();
    last_count = nl;
    ms.output.cell_num[k] = nl;
    const int nodes = column_nodes(cell);
    for (int j = 1; j <= nl; ++j) {
      int& node = ms.output.theta_loc_layers[k][j];
      if (!next(node)) return;
      // Nodes are numbered from 1. The upper limit is checked only when the column's node count is
      // known to be positive.
      if (node < 1 || (nodes > 0 && node > nodes)) {
        std::printf("Error: line %d of file %s gives location %d (row %d, column %d) the node %d; ", in.line(),
                    in.name().c_str(), k, r, c, node);
        if (nodes > 0) std::printf("its soil column holds nodes 1 to %d\n", nodes);
        else std::printf("the nodes of a soil column are numbered from 1\n");
        stop_with_own_message();
        return;
      }
    }
  }
  // Values after the last location: whole locations beyond the count, or
  // a location that lists more node numbers than its own count gives.
  int extra = 0;
  // Any value after the last location stops the run. The rest of the file is gathered only to
  // choose which message to give.
  const int got = in.next(extra);
  if (got != 0) {
    const int line = in.line();
    std::vector<int> rest;
    bool numbers = got > 0;
    if (numbers) rest.push_back(extra);
    // Integers are collected until the end of the file or the first token that is not an integer.
    for (int v = 0, g = 0; numbers && (g = in.next(v)) != 0;) {
      if (g < 0) numbers = false;
      else rest.push_back(v);
    }
    bool whole = numbers;
    if (numbers && ms.soil.inf_richards) {
      std::size_t i = 0;
      while (i < rest.size()) {
        // Groups of row, column, count and that many node numbers are walked through. For example,
        // {5,7,2,1,3} is one whole extra location (i reaches 5), while {4} breaks at once and is
        // taken as an extra node number.
        if (i + 2 >= rest.size() || rest[i + 2] < 0 || rest[i + 2] > layers) break;
        i += 3 + static_cast<std::size_t>(rest[i + 2]);
      }
      whole = i == rest.size();
    } else if (numbers) {
      // Without Richards infiltration, each extra location is a row and column pair.
      whole = rest.size() % 2 == 0;
    }
    // Values that do not form whole locations are blamed on the last location's node count.
    // Otherwise the message names the count of locations.
    if (ms.soil.inf_richards && count > 0 && numbers && !whole)
      std::printf("Error: line %d of file %s holds %d, a node number beyond the %d that location %d (row %d, column "
                  "%d) counts on line %d\n",
                  line, in.name().c_str(), extra, last_count, count, last_row, last_col, last_count_line);
    else
      std::printf("Error: line %d of file %s holds more than the %d locations its first value counts\n", line,
                  in.name().c_str(), count);
    stop_with_own_message();
    return;
  }
  // The file is closed only when every location has been read and nothing follows them.
  close_guarded_file(ms.soil.in_theta_location_file);
}

}  // namespace nivra
