/*
 * Writes gridded model results over time in one of three layouts: a separate ASCII grid file per
 * step, one ASCII dataset file with text cards, or one binary dataset file whose integers and
 * doubles are always written little-endian. series_format picks the layout from the output flags.
 * A dataset_out carries the grid bounds, mask, value pointer, open file and step counter from
 * dataset_out_open through write_map_timestep on each step to write_series_end.
 * init_grid_dataset_output, init_contaminant_map_series and init_channel_constituent_series open
 * the series the project asks for, and each failed open sets process.error_block.stop so that
 * later opens are skipped. constituent_outputs_of predicts the file names those series create, and
 * the name-clash error message lists them.
 */
#include "output/dataset_out.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/process.h"
#include "hydromet/hydromet_state.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "model/project.h"
#include "output/grid_writers.h"
#include "output/linknode.h"
#include "output/nsm_output.h"
#include "output/output_state.h"
#include "output/text_format.h"
#include "quality/constituent_state.h"
#include "quality/nsm.h"
#include "surface/lake_state.h"

namespace nivra {

namespace {

// Card numbers of the binary dataset layout.
constexpr std::int32_t card_version = 3000, card_objtype = 100, card_sflt = 110, card_sflg = 120,
                       card_begscl = 130, card_objid = 160, card_numdata = 170,
                       card_numcells = 180, card_name = 190, card_ts = 200, card_endds = 210;
// Object type value written after card_objtype; the ASCII header names the same type as grid2d.
constexpr std::int32_t objtype_grid2d = 4;
// Fixed width of the binary NAME field: shorter names are zero-padded and longer ones are cut to
// 40 bytes with no terminator.
constexpr std::size_t binary_name_width = 40;
// Head of each binary time step: a 4-byte card, a 2-byte count and an 8-byte time, 14 bytes in
// all.
constexpr std::size_t binary_record_head = 4 + 2 + 8;

// Stores v's bytes at p in little-endian order whatever the host's byte order, and returns the
// position just past them so that calls can be chained; p must have sizeof(T) bytes of room.
template <class T>
unsigned char* put_le(unsigned char* p, T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  if constexpr (std::endian::native == std::endian::big)
    for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = bytes[sizeof(T) - 1 - i];
  else
    std::memcpy(p, bytes, sizeof(T));
  return p + sizeof(T);
}

// Used for header cards only; records are built in a buffer with put_le and written in one fwrite.
void write_i32(std::FILE* fp, std::int32_t v) {
  unsigned char b[4];
  put_le(b, v);
  std::fwrite(b, 1, 4, fp);
}

// Reports error 59 for the path and raises the stop flag that open_grid_series and
// init_grid_dataset_output check; it returns false so a header writer can return its result
// directly.
bool fail_dataset_open(std::string_view path) {
  set_error(59, "", path);
  process.error_block.stop = 1;
  return false;
}

// Takes 1-based indices. An empty mask makes every cell inactive, and cells past the mask's size
// count as inactive rather than being read.
inline bool active(const array2d<int>& mask, int r, int c) {
  return !mask.empty() && r <= mask.rows() && c <= mask.cols() && mask(r, c) != 0;
}

// Each cell adds a 2-byte flag and an 8-byte value. Example: 3 rows by 4 columns give 14 + 12 * 10
// = 134 bytes. Negative sizes count as zero, giving just the 14-byte head.
std::size_t binary_record_size(int rows, int cols) {
  const std::size_t n = static_cast<std::size_t>(rows > 0 ? rows : 0) *
                        static_cast<std::size_t>(cols > 0 ? cols : 0);
  return binary_record_head + n * (2 + 8);
}

}  // namespace

// The checks run in priority order. Example: with both no_map_output and binary_dataset set, the
// result is per-step grids, not binary.
int series_format(const output_state& output) {
  if (output.no_map_output) return dataset_per_time_grid;
  if (output.binary_dataset) return dataset_binary;
  if (output.skip_index_maps) return dataset_nothing;
  return dataset_ascii;
}

// Keeps only a pointer to grid.mask, so the grid must outlive the series that uses it.
void dataset_out_grid(dataset_out& out, const grid_state& grid, int rows, int cols) {
  out.north = grid.north;
  out.south = grid.south;
  out.east = grid.east;
  out.west = grid.west;
  out.rows = rows;
  out.cols = cols;
  out.mask = &grid.mask;
}

// Adds '/' only when the folder is non-empty and does not already end in a separator. Example:
// "res" and "a.asc" give "res/a.asc"; an empty folder gives "a.asc".
std::string join_folder(std::string_view folder, std::string_view name) {
  std::string s(folder);
  if (!s.empty() && !is_path_sep(s.back())) s.push_back('/');
  s.append(name);
  return s;
}

// Example: folder "res", stem "depth", number "0003" and extension ".asc" give
// "res/depth.0003.asc".
std::string numbered_grid_name(std::string_view folder, std::string_view stem, std::string_view number,
                               std::string_view extension) {
  return join_folder(folder, std::string(stem) + "." + std::string(number) + std::string(extension));
}

// After the version card, each card is followed by its value, except card_begscl, which stands
// alone. The 8 and 2 after card_sflt and card_sflg match the 8-byte values and 2-byte flags that
// write_dataset_record writes. The data and cell counts are both rows * cols, because every cell
// gets a flag and a value. On an open failure nothing is written and the stop flag is raised.
bool write_dataset_header_binary(std::string_view path, guarded_file& file, int object_id,
                                 std::string_view name, int rows, int cols) {
  if (!open_guarded_file(file, path, "wb")) return fail_dataset_open(path);
  std::FILE* fp = file.fp;
  const std::int32_t n = rows * cols;
  write_i32(fp, card_version);
  write_i32(fp, card_objtype);
  write_i32(fp, objtype_grid2d);
  write_i32(fp, card_sflt);
  write_i32(fp, 8);
  write_i32(fp, card_sflg);
  write_i32(fp, 2);
  write_i32(fp, card_begscl);
  write_i32(fp, card_objid);
  write_i32(fp, object_id);
  write_i32(fp, card_numdata);
  write_i32(fp, n);
  write_i32(fp, card_numcells);
  write_i32(fp, n);
  write_i32(fp, card_name);
  char field[binary_name_width] = {};
  // Copies at most 40 bytes; the zero-initialised field pads shorter names.
  std::memcpy(field, name.data(), name.size() < binary_name_width ? name.size() : binary_name_width);
  std::fwrite(field, 1, binary_name_width, fp);
  return true;
}

// Holds the same header as the binary writer in text form, without the version and size cards. The
// name is printed by length, so it needs no terminator.
bool write_dataset_header_ascii(std::string_view path, guarded_file& file, int object_id,
                                std::string_view name, int rows, int cols) {
  if (!open_guarded_file(file, path, "w")) return fail_dataset_open(path);
  std::FILE* fp = file.fp;
  std::fprintf(fp, "DATASET\n");
  std::fprintf(fp, "OBJTYPE grid2d\n");
  std::fprintf(fp, "BEGSCL\n");
  std::fprintf(fp, "OBJID %d\n", object_id);
  std::fprintf(fp, "ND %d\n", rows * cols);
  std::fprintf(fp, "NC %d\n", rows * cols);
  std::fprintf(fp, "NAME %.*s\n", static_cast<int>(name.size()), name.data());
  return true;
}

// Writes one time step. Cells are walked row by row, and every cell gets a flag (1 if active) and
// a value. values is indexed from 1 and counts only active cells, so the k-th active cell reads
// values[k]. Inactive cells, and all cells when values is null, write 0. Example: in a 2x2 grid
// with cells (1,2) and (2,1) active, the flags are 0,1,1,0 and the values are 0, values[1],
// values[2], 0.
void write_dataset_record(guarded_file& file, bool binary, double time, const array2d<int>& mask,
                          int rows, int cols, const double* values,
                          std::vector<unsigned char>& scratch) {
  std::FILE* fp = file.fp;
  // A file whose header failed to open has no handle, and its records are silently skipped.
  if (!fp) return;
  if (binary) {
    const std::size_t size = binary_record_size(rows, cols);
    // The scratch buffer only grows, so once it is big enough repeated steps do not allocate.
    if (scratch.size() < size) scratch.resize(size);
    unsigned char* p = scratch.data();
    p = put_le<std::int32_t>(p, card_ts);
    p = put_le<std::int16_t>(p, 1);
    p = put_le<double>(p, time);
    unsigned char* flags = p;
    // All flags come first as one block, then all values, so the values start rows * cols * 2
    // bytes after the head.
    unsigned char* reals = p + static_cast<std::size_t>(rows) * cols * 2;
    int k = 0;
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) {
        const bool on = active(mask, r, c);
        double v = 0.0;
        if (on) {
          ++k;
          v = values ? values[k] : 0.0;
        }
        flags = put_le<std::int16_t>(flags, on ? 1 : 0);
        reals = put_le<double>(reals, v);
      }
    }
    std::fwrite(scratch.data(), 1, size, fp);
    return;
  }
  // Uses the same text layout: a TS line, then every flag, then every value with six decimals, one
  // per line.
  std::fprintf(fp, "TS 1 %lf\n", time);
  block_writer out(fp);
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) out.text(active(mask, r, c) ? "1\n" : "0\n");
  int k = 0;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      double v = 0.0;
      if (active(mask, r, c)) {
        ++k;
        v = values ? values[k] : 0.0;
      }
      out.fixed(v, 6, '\n');
    }
  }
}

// Only writes the closing card; it does not close the file.
void write_dataset_end(guarded_file& file, bool binary) {
  if (!file.fp) return;
  if (binary)
    write_i32(file.fp, card_endds);
  else
    std::fprintf(file.fp, "ENDDS\n");
}

// Per-step grids are each complete files and have no end card, and dataset_nothing never opened a
// file.
void write_series_end(dataset_out& out) {
  if (out.format == dataset_ascii || out.format == dataset_binary) write_dataset_end(out.file, out.format == dataset_binary);
}

// out.rows and out.cols must already be set, as dataset_out_grid does, because the header and
// record size are taken from them. The stored format is the argument, but the header choice below
// is read from the output flags themselves.
void dataset_out_open(dataset_out& out, int format, std::string_view folder, std::string_view base,
                      std::string_view extension, int object_id, std::string_view name,
                      const output_state& output) {
  out.format = format;
  out.quiet = output.quiet_map_files != 0;
  out.folder.assign_cut(folder);
  out.base.assign_cut(base);
  out.extension.assign_cut(extension);
  out.prefix.assign_cut(name);
  // Joins folder and base with no separator, unlike join_folder. Example: folder "tce" and base
  // ".conc" give "tce.conc".
  const std::string path = std::string(folder) + std::string(base);
  if (output.binary_dataset) {
    // The record buffer is sized only when the header opened.
    if (write_dataset_header_binary(path, out.file, object_id, name, out.rows, out.cols))
      out.record.resize(binary_record_size(out.rows, out.cols));
  } else if (!output.skip_index_maps && !output.no_map_output) {
    write_dataset_header_ascii(path, out.file, object_id, name, out.rows, out.cols);
  }
}

// Returns false whenever the stop flag is set, whether this open raised it or an earlier one did.
bool open_grid_series(dataset_out& out, const grid_state& grid, const output_state& output, int rows,
                      int cols, const double* values, std::string_view folder, std::string_view base,
                      std::string_view extension, int object_id, std::string_view name) {
  dataset_out_grid(out, grid, rows, cols);
  out.values = values;
  dataset_out_open(out, series_format(output), folder, base, extension, object_id, name, output);
  return !process.error_block.stop;
}

// A series with no mask uses the static empty mask, so every cell is written as inactive.
void write_map_timestep(dataset_out& out, double time) {
  static const array2d<int> no_mask;
  const array2d<int>& mask = out.mask ? *out.mask : no_mask;
  switch (out.format) {
    case dataset_per_time_grid: {
      char number[16];
      // %04d zero-pads the step to at least four digits; steps above 9999 give more digits.
      std::snprintf(number, sizeof number, "%04d", out.step);
      const std::string stem = std::string(out.prefix.view()) + std::string(out.base.view());
      // Example: folder "tce", prefix "conc_01", base ".conc", extension ".asc" and step 7 give
      // "tce/conc_01.conc.0007.asc".
      const std::string name = numbered_grid_name(out.folder.view(), stem, number, out.extension.view());
      if (!out.quiet) msg_printf("opening file %s\n", name.c_str());
      // On failure the step is not advanced, so the next call tries the same number again.
      if (!open_guarded_file(out.file, name, "w")) {
        std::printf("Can't open map for writing: %s\n", name.c_str());
        set_error(own_message_code);
        report_error();
        return;
      }
      write_ascii_grid(out.file, mask, out.north, out.south, out.east, out.west, out.rows, out.cols, out.values);
      // Each step's grid gets its own file, released here before the counter moves on.
      reset_guarded_file(out.file);
      ++out.step;
      return;
    }
    case dataset_ascii:
    case dataset_binary:
      write_dataset_record(out.file, out.format == dataset_binary, time, mask, out.rows, out.cols,
                           out.values, out.record);
      return;
    // dataset_nothing writes nothing.
    default:
      return;
  }
}

// Sizes the header from the grid, not from a dataset_out. skip_index_maps without binary output
// clears the series' enabled flag instead of opening a file. With only no_map_output set, nothing
// is opened here.
void open_dataset_file(int object_id, std::string_view path, std::string_view name,
                       guarded_file& file, int& enabled_flag, const grid_state& grid,
                       const output_state& output) {
  if (output.binary_dataset) {
    write_dataset_header_binary(path, file, object_id, name, grid.rows, grid.cols);
  } else if (output.skip_index_maps) {
    enabled_flag = 0;
  } else if (!output.no_map_output) {
    write_dataset_header_ascii(path, file, object_id, name, grid.rows, grid.cols);
  }
}

namespace {

// Describes one project grid series: its dataset name and object id, the file to open, the path
// card naming it, and the flag that is cleared if the series is disabled.
struct grid_series {
  const char* name;
  int object_id;
  guarded_file* file;
  const file_name_text* card;
  int* flag;
};

// Object ids run from 1010 to 1024 in the order below. The sediment series take their file name
// and flag from the constituent state rather than the project and output state. series_snow_swe,
// and any kind not listed, reaches the return after the switch.
grid_series grid_series_of(grid_series_kind kind, model_state& ms) {
  project_state& p = ms.project;
  switch (kind) {
    case series_depth: return {"depth", 1010, &ms.output.depth_map_file, &p.depth, &ms.output.depth_given};
    case series_discharge: return {"discharge", 1011, &ms.output.discharge_map_file, &p.discharge, &ms.output.discharge_given};
    case series_rain: return {"rain", 1012, &ms.output.dis_rain_map_file, &p.dis_rain, &ms.output.dis_rain_given};
    case series_infiltrated_depth:
      return {"infiltrated_depth", 1013, &ms.output.inf_depth_map_file, &p.inf_depth,
              &ms.output.inf_depth_given};
    case series_infiltration_rate:
      return {"infiltration_rate", 1014, &ms.output.rate_of_infil_map_file, &p.rate_of_infil,
              &ms.output.rate_of_infil_given};
    case series_surface_moisture:
      return {"surface_moisture", 1015, &ms.output.surf_moist_map_file, &p.surf_moist,
              &ms.output.surf_moist_given};
    case series_groundwater_head:
      return {"groundwater_head", 1016, &ms.output.gw_head_map_file, &p.gw_output, &ms.output.gw_output_given};
    case series_sediment_flux:
      return {"sediment_flux", 1017, &ms.constituent.max_sed_flux_file, &ms.constituent.max_sed_flux_file_name,
              &ms.constituent.max_sed_flux};
    case series_sediment_volume:
      return {"sediment_volume", 1018, &ms.constituent.net_sed_volume_file,
              &ms.constituent.net_sed_volume_file_name, &ms.constituent.net_sed_volume};
    case series_suspended_sediment:
      return {"suspended_sediment_conc", 1019, &ms.constituent.vol_sed_susp_file,
              &ms.constituent.vol_sed_susp_file_name, &ms.constituent.vol_sed_susp};
    case series_contaminant:
      return {"contaminant_conc", 1020, &ms.output.ov_con_map_file, &p.ov_con_map, &ms.output.ov_con_map_given};
    case series_flood_grid:
      return {"flood_grid", 1021, &ms.output.flood_grid_file, &p.flood_grid, &ms.output.flood_grid_given};
    case series_gw_recharge_cum:
      return {"gw_recharge_cum", 1022, &ms.output.gw_recharge_cum_map_file, &p.gw_recharge_cum,
              &ms.output.gw_recharge_cum_given};
    case series_gw_recharge_inc:
      return {"gw_recharge_inc", 1023, &ms.output.gw_recharge_inc_map_file, &p.gw_recharge_inc,
              &ms.output.gw_recharge_inc_given};
    case series_snow_swe:
      break;
  }
  return {"snow_water_equivalent", 1024, &ms.output.snow_swe_map_file, &p.snow_swe_file,
          &ms.hydromet.snow_swe_file_given};
}

// Allocates only an empty array; a repeat call keeps the existing array and its contents.
void alloc_cells(array1d<double>& a, int ncells) {
  if (a.empty() && ncells > 0) a.alloc(ncells);
}

}  // namespace

// A failed open raises the stop flag through fail_dataset_open.
void open_grid_dataset_series(grid_series_kind kind, model_state& ms) {
  grid_series s = grid_series_of(kind, ms);
  open_dataset_file(s.object_id, s.card->view(), s.name, *s.file, *s.flag, ms.grid, ms.output);
}

void init_grid_dataset_output(model_state& ms) {
  // Work arrays of the outputs the project asks for, made once so that no
  // step allocates.
  if (ms.output.depth_given || ms.output.in_celldepdis_location_given)
    alloc_cells(ms.output.depth_output, ms.grid.ncells);
  // Work arrays are allocated before any file is opened, so they exist even if a later open fails.
  if (ms.output.discharge_given) alloc_cells(ms.output.discharge_cell, ms.grid.ncells);
  if (ms.output.gw_recharge_inc_given) {
    alloc_cells(ms.output.gw_recharge_prev, ms.grid.ncells);
    alloc_cells(ms.output.gw_recharge_inc_cell, ms.grid.ncells);
  }
  // Sized for a full binary record of the whole grid.
  if (ms.output.binary_dataset) ms.output.dataset_scratch.resize(binary_record_size(ms.grid.rows, ms.grid.cols));

  // Once any open has raised the stop flag, the remaining series are skipped, so the first failure
  // ends the opening.
  auto open_if = [&](bool on, grid_series_kind kind) {
    if (!on || process.error_block.stop) return;
    open_grid_dataset_series(kind, ms);
  };
  open_if(ms.output.depth_given, series_depth);
  open_if(ms.output.discharge_given, series_discharge);
  open_if(ms.output.dis_rain_given, series_rain);
  open_if(ms.output.gw_recharge_cum_given, series_gw_recharge_cum);
  open_if(ms.output.gw_recharge_inc_given, series_gw_recharge_inc);
  open_if(ms.output.inf_depth_given, series_infiltrated_depth);
  open_if(ms.output.rate_of_infil_given, series_infiltration_rate);
  open_if(ms.output.surf_moist_given, series_surface_moisture);
  open_if(ms.output.gw_output_given, series_groundwater_head);
  // The sediment series are opened only with overland sediment on, whatever their own flags say.
  if (ms.constituent.ov_sed) {
    open_if(ms.constituent.max_sed_flux, series_sediment_flux);
    open_if(ms.constituent.net_sed_volume, series_sediment_volume);
    open_if(ms.constituent.vol_sed_susp, series_suspended_sediment);
  }
  open_if(ms.constituent.ov_con_trans && ms.output.ov_con_map_given, series_contaminant);
  open_if(ms.output.flood_grid_given, series_flood_grid);
  open_if(ms.hydromet.snow_swe_file_given, series_snow_swe);
  // Stops before the snow temperature and nutrient series if any grid series failed.
  if (process.error_block.stop) return;

  // Snow temperature takes its project path as the folder and an empty base, so the dataset file
  // is that path itself; object id 1060.
  if (ms.hydromet.snow_temp_given &&
      !open_grid_series(ms.output.snow_temp_dataset, ms.grid, ms.output, ms.grid.nrows, ms.grid.ncols,
                        ms.hydromet.snow_temperature.data(), ms.project.snow_temp.view(), "", "", 1060,
                        "Snow_Temperature"))
    return;
  // Not reached when the snow temperature series failed to open.
  if (ms.constituent.nutrients && ms.constituent.nsm_out) init_nutrient_map_series(*ms.constituent.nsm_out, ms);
}

// Callers use row(base + i)[1] for a constituent's concentration series and [2] for its mass
// series.
void alloc_map_series_array(jagged_array<dataset_out>& series, int n) {
  if (n > 0) series.grow(n, 2);
}

void alloc_channel_series_array(jagged_array<mass_con_writer>& series, int n) {
  if (n > 0) series.grow(n, 2);
}

namespace {

const double* row_or_null(const jagged_array<double>& a, int i) { return a.row(i); }

// Gives an empty string for an index outside the name list.
std::string output_name_of(const constituent_state& cs, int i) {
  if (i >= 0 && static_cast<std::size_t>(i) < cs.constituent_output_name.size())
    return cs.constituent_output_name[static_cast<std::size_t>(i)];
  return std::string();
}

// The name a constituent's channel files take: its output name, or for a
// contaminant of the uniform cards, which has none, CON_OUTPUT's.
std::string channel_series_name(const constituent_state& cs, int i) {
  // Example: with no output name and CON_OUTPUT "plume", constituent 1 gives "plume" and
  // constituent 3 gives "plume_3".
  const std::string name = output_name_of(cs, i);
  if (!name.empty()) return name;
  return std::string(cs.con_output_name.c_str()) + (i > 1 ? "_" + std::to_string(i) : "");
}

// Two constituents as the mapping table names them: contaminants of the
// CONTAMINANT_TRANSPORT table, classes of the SEDIMENTS table.
std::string constituents_named(const constituent_state& cs, int i, int j) {
  // Sediment classes are renumbered from the first sediment constituent. Example: with
  // first_sed_constituent 4, constituent 5 is class 2.
  const auto number = [&](int c) {
    return std::to_string(cs.is_sediment_class(c) ? c - cs.first_sed_constituent + 1 : c);
  };
  const auto table = [&](int c) {
    return std::string(cs.is_sediment_class(c) ? " of the SEDIMENTS table" : " of the CONTAMINANT_TRANSPORT table");
  };
  const auto kind = [&](int c) { return std::string(cs.is_sediment_class(c) ? "sediment class" : "contaminant"); };
  // Two of the same kind share one plural phrase, such as "contaminants 1 and 2 of the
  // CONTAMINANT_TRANSPORT table"; mixed kinds are each spelled out with their own table.
  if (cs.is_sediment_class(i) == cs.is_sediment_class(j))
    return kind(i) + (cs.is_sediment_class(i) ? "es " : "s ") + number(i) + " and " + number(j) + table(i);
  return kind(i) + " " + number(i) + table(i) + " and " + kind(j) + " " + number(j) + table(j);
}

// Counts constituents of type 1 among the first num_constituents, never reading past the type
// array.
int contaminant_series_count(const constituent_state& cs) {
  int n = 0;
  for (int i = 1; i <= cs.num_constituents && i <= cs.constituent_type.count(); ++i)
    if (cs.constituent_type[i] == 1) ++n;
  return n;
}

}  // namespace

// Lists the files a grid series would create, using the same priority as series_format. Per-step
// grids appear once as a pattern with "####" in place of the step number and flagged true. A
// single dataset file is folder + base, flagged false. skip_index_maps without binary output gives
// no files.
std::vector<series_file> grid_series_files(const output_state& output, std::string_view folder, std::string_view base,
                                           std::string_view extension, std::string_view name) {
  if (output.no_map_output)
    return {{numbered_grid_name(folder, std::string(name) + std::string(base), "####", extension), true}};
  if (output.binary_dataset || !output.skip_index_maps) return {{std::string(folder) + std::string(base), false}};
  return {};
}

// Entries come in a fixed order: one per contaminant (numbered from 1) when ALL_CONTAM_OUTPUT and
// a transport are on, then the nutrient overland, stream and hydraulic series, then the totals.
// report_shared_output_name relies on the contaminant entries coming first.
std::vector<constituent_output> constituent_outputs_of(const model_state& ms) {
  const constituent_state& cs = ms.constituent;
  const output_state& output = ms.output;
  std::vector<constituent_output> out;
  const auto add = [](std::vector<series_file>& to, std::vector<series_file> files) {
    for (series_file& f : files) to.push_back(std::move(f));
  };
  if (cs.all_contam_output && (cs.ov_con_trans || cs.chan_con_trans)) {
    const int n = contaminant_series_count(cs);
    for (int i = 1; i <= n; ++i) {
      constituent_output o;
      if (cs.ov_con_trans) {
        // As init_contaminant_map_series opens them.
        const std::string folder = output_name_of(cs, i);
        char conc_name[32], mass_name[32];
        std::snprintf(conc_name, sizeof conc_name, "conc_%02d", i);
        std::snprintf(mass_name, sizeof mass_name, "mass_%02d", i);
        // The name arguments mirror init_contaminant_map_series, so the listed files match the
        // ones it opens.
        add(o.files, grid_series_files(output, folder, ".conc", ".asc", conc_name));
        add(o.files, grid_series_files(output, folder, ".mass", ".asc", mass_name));
      }
      if (cs.chan_con_trans) {
        const std::string name = channel_series_name(cs, i);
        o.files.push_back({name + ".chan.conc"});
        o.files.push_back({name + ".chan.mass"});
      }
      o.card = "all_contam_output";
      o.constituent = i;
      out.push_back(std::move(o));
    }
  }
  // Without a nutrient model, only the contaminant entries are returned.
  const nsm* model = cs.nutrients ? cs.nsm_model : nullptr;
  if (!model) return out;
  static constexpr const char* words[nsm_water_constituents] = {"no2", "no3", "nh4", "on", "op",
                                                                 "dp",  "alg", "cbod", "do"};
  for (int c = 0; c < nsm_water_constituents; ++c) {
    if (model->out_ov_on[c] != 1) continue;
    const std::string folder = model->out_ov_file[c].str();
    // Nutrient entries carry constituent 0 and list the mass files before the concentration files.
    constituent_output o{{}, std::string("out_ov_") + words[c], 0};
    add(o.files, grid_series_files(output, folder, ".mass", ".asc", nutrient_map_name(c + 1, true)));
    add(o.files, grid_series_files(output, folder, ".conc", ".asc", nutrient_map_name(c + 1, false)));
    out.push_back(std::move(o));
  }
  const struct {
    const char* prefix;
    const int* on;
    const file_name_text* file;
  } kinds[] = {{"out_st_", model->out_st_on, model->out_st_file}, {"out_hyd_", model->out_hyd_on, model->out_hyd_file}};
  for (const auto& kind : kinds)
    for (int c = 0; c < nsm_water_constituents; ++c) {
      if (kind.on[c] != 1) continue;
      const std::string name = kind.file[c].str();
      out.push_back({{{name + ".conc"}, {name + ".mass"}}, std::string(kind.prefix) + words[c], 0});
    }
  const struct {
    int given;
    const char* card;
    const file_name_text* file;
    const char* map;  // the overland totals' grids, "" for a link/node file
  } totals[] = {{cs.total_ov_n_given, "total_ov_n", &ms.project.total_ov_n, "Total_ov_N"},
                {cs.total_ov_p_given, "total_ov_p", &ms.project.total_ov_p, "Total_ov_P"},
                {cs.total_chan_n_given, "total_chan_n", &ms.project.total_chan_n, ""},
                {cs.total_chan_kn_given, "total_chan_kn", &ms.project.total_chan_kn, ""},
                {cs.total_chan_p_given, "total_chan_p", &ms.project.total_chan_p, ""}};
  // Totals with a map name are grid series whose file card acts as the folder with an empty base;
  // the others are one link/node file named by the card.
  for (const auto& t : totals) {
    if (!t.given) continue;
    constituent_output o{{}, t.card, 0};
    // Tests only the first character, so the empty map name selects the link/node case.
    if (*t.map)
      add(o.files, grid_series_files(output, t.file->view(), "", ".asc", t.map));
    else
      o.files.push_back({t.file->str()});
    out.push_back(std::move(o));
  }
  return out;
}

// Builds the phrase that names constituent i in messages, with sediment classes numbered within
// the SEDIMENTS table.
std::string constituent_of_table(const model_state& ms, int i) {
  const constituent_state& cs = ms.constituent;
  return (cs.is_sediment_class(i)
              ? "sediment class " + std::to_string(i - cs.first_sed_constituent + 1) + " of the SEDIMENTS table"
              : "contaminant " + std::to_string(i) + " of the CONTAMINANT_TRANSPORT table") +
         " in the mapping table file " + std::string(ms.project.mapping_table.view());
}

// i must be in 1..contaminant_series_count with ALL_CONTAM_OUTPUT and a transport on, so that
// outputs[i - 1] is constituent i's entry.
void report_shared_output_name(const model_state& ms, int i, int j) {
  const constituent_state& cs = ms.constituent;
  const std::string name = channel_series_name(cs, i);
  // The series of the constituents come first in the list, in order.
  const std::vector<constituent_output> outputs = constituent_outputs_of(ms);
  std::string files;
  for (const series_file& f : outputs[static_cast<std::size_t>(i - 1)].files)
    files += (files.empty() ? "" : ", ") + f.name;
  std::printf("Error: %s in the mapping table file %s both take the output name \"%s\": with "
              "ALL_CONTAM_OUTPUT the second would write over the first's files (%s). Give each its own "
              "output name.\n",
              constituents_named(cs, i, j).c_str(), ms.project.mapping_table.c_str(), name.c_str(), files.c_str());
}

// Appends one row per counted contaminant after the rows already present. The count is stored
// first because init_channel_constituent_series reads it. Object ids are 5000 + (i - 1) *
// num_constituents for concentration and one more for mass. Example: with 3 constituents,
// contaminant 2 uses 5003 and 5004. The first failed open returns and leaves later rows unopened.
void init_contaminant_map_series(model_state& ms) {
  const int n = contaminant_series_count(ms.constituent);
  ms.output.constituent_series_count = n;
  if (n < 1) return;
  const int base = ms.output.map_series.count();
  alloc_map_series_array(ms.output.map_series, n);
  for (int i = 1; i <= n; ++i) {
    dataset_out* row = ms.output.map_series.row(base + i);
    const std::string folder = output_name_of(ms.constituent, i);
    char conc_name[32], mass_name[32];
    std::snprintf(conc_name, sizeof conc_name, "conc_%02d", i);
    std::snprintf(mass_name, sizeof mass_name, "mass_%02d", i);
    const int id = 5000 + (i - 1) * ms.constituent.num_constituents;
    if (!open_grid_series(row[1], ms.grid, ms.output, ms.grid.rows, ms.grid.cols,
                          row_or_null(ms.constituent.ov_conc, i), folder, ".conc", ".asc", id, conc_name) ||
        !open_grid_series(row[2], ms.grid, ms.output, ms.grid.rows, ms.grid.cols,
                          row_or_null(ms.constituent.ov_mass, i), folder, ".mass", ".asc", id + 1, mass_name))
      return;
  }
}

// When overland transport is on, this uses the count init_contaminant_map_series stored, so that
// function must run first. Each contaminant gets a concentration writer in entry [1] and a mass
// writer in entry [2], whose files are named from channel_series_name with ".chan" and ".conc" or
// ".mass".
void init_channel_constituent_series(model_state& ms) {
  // Without the overland series the channels count their contaminants.
  if (!ms.constituent.ov_con_trans) ms.output.constituent_series_count = contaminant_series_count(ms.constituent);
  const int n = ms.output.constituent_series_count;
  if (n < 1 || !ms.constituent.chan_con_trans) return;
  const int base = ms.output.channel_series.count();
  alloc_channel_series_array(ms.output.channel_series, n);
  const linknode_network net = channel_network_of(ms.channel, ms.lake);
  const linknode_timing timing = linknode_timing_for(ms.clock, ms.clock.hyd_write_steps);
  // Lake arrays are passed only when channel lakes are on; otherwise the writers get a null lake
  // row and no lakes.
  const int lakes = ms.lake.chan_lakes ? ms.lake.num_lakes : 0;
  for (int i = 1; i <= n; ++i) {
    mass_con_writer* row = ms.output.channel_series.row(base + i);
    const std::string name = channel_series_name(ms.constituent, i);
    mass_con_writer_alloc_b(row[1], lnk_concentration, row_or_null(ms.constituent.chan_conc, i), net,
                            lakes ? row_or_null(ms.constituent.lake_conc, i) : nullptr, lakes);
    // The first writer that fails to open ends the loop, leaving later constituents without
    // channel files.
    if (!open_mass_con_files(row[1], name, ".chan", ".conc", 1.0, timing, "the ALL_CONTAM_OUTPUT card")) return;
    mass_con_writer_alloc_b(row[2], lnk_mass, row_or_null(ms.constituent.chan_node_mass, i), net,
                            lakes ? row_or_null(ms.constituent.lake_mass, i) : nullptr, lakes);
    if (!open_mass_con_files(row[2], name, ".chan", ".mass", 1.0, timing, "the ALL_CONTAM_OUTPUT card")) return;
  }
}

}  // namespace nivra
