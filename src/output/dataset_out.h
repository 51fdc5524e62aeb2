// Gridded output series. A per-cell quantity over time is written either as
// one dataset file (ASCII or little-endian binary: a header once, then one
// record per output time holding the active flag and the value of every
// grid position) or as one ASCII grid file per output time.
//
// dataset_out is the writer of one series: it owns its file and borrows the
// watershed mask and the producing process's values (one per active cell,
// 1-based, in row-major order of the mask).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/arrays.h"
#include "core/containers.h"
#include "core/guarded_file.h"
#include "core/text.h"

namespace nivra {

struct grid_state;
struct model_state;
struct output_state;

// Record formats of a series.
enum dataset_format : int {
  dataset_none_yet = 0,
  dataset_per_time_grid = 1,  // one ASCII grid file per output time
  dataset_ascii = 2,
  dataset_binary = 3,
  dataset_nothing = 4,        // maps of index-mapped runs are skipped
};

class dataset_out {
 public:
  dataset_out() = default;
  dataset_out(const dataset_out&) = delete;
  dataset_out& operator=(const dataset_out&) = delete;

  guarded_file file;
  fixed_text<1024> folder;
  const double* values = nullptr;
  const array2d<int>* mask = nullptr;
  double north = 0.0, south = 0.0, east = 0.0, west = 0.0;
  int rows = 0, cols = 0;
  int format = 0;
  int step = 1;
  bool quiet = false;  // no console line for each per-time file
  fixed_text<30> base;
  fixed_text<30> extension;
  fixed_text<108> prefix;
  std::vector<unsigned char> record;  // binary record scratch, sized when opened
};

// The record format a series set up now takes from the run's map flags.
int series_format(const output_state& output);

// Gives the series the model's grid: extent, rows and columns and mask
// (use rows and cols from nrows/ncols where asked).
void dataset_out_grid(dataset_out& out, const grid_state& grid, int rows, int cols);

// Stores the names and writes the header the run's flags ask for (binary,
// none, or ASCII) on folder + base.
void dataset_out_open(dataset_out& out, int format, std::string_view folder, std::string_view base,
                      std::string_view extension, int object_id, std::string_view name,
                      const output_state& output);

// Sets a series up on the model's grid (rows x cols) over `values`, in the
// record format of the run's map flags; false when its header file could
// not be opened (the run then stops).
bool open_grid_series(dataset_out& out, const grid_state& grid, const output_state& output, int rows,
                      int cols, const double* values, std::string_view folder, std::string_view base,
                      std::string_view extension, int object_id, std::string_view name);

// Writes one output time of the series.
void write_map_timestep(dataset_out& out, double time);

// Header of a dataset held in a plain guarded file: binary, ASCII, or
// nothing; with index-mapped runs the series is switched off
// (enabled_flag = 0). Open failures set error 59 and the stop flag.
void open_dataset_file(int object_id, std::string_view path, std::string_view name,
                       guarded_file& file, int& enabled_flag, const grid_state& grid,
                       const output_state& output);
bool write_dataset_header_binary(std::string_view path, guarded_file& file, int object_id,
                                 std::string_view name, int rows, int cols);
bool write_dataset_header_ascii(std::string_view path, guarded_file& file, int object_id,
                                std::string_view name, int rows, int cols);

// Appends one record ("TS" card, active flags, values) stamped with time.
// The binary scratch is grown when too small (callers size it at set-up).
void write_dataset_record(guarded_file& file, bool binary, double time, const array2d<int>& mask,
                          int rows, int cols, const double* values,
                          std::vector<unsigned char>& scratch);

// The end marker of a dataset file: "ENDDS" or the binary card 210.
void write_dataset_end(guarded_file& file, bool binary);

// The end card of a series held in one dataset file (ASCII or binary);
// per-time grids and skipped series have none.
void write_series_end(dataset_out& out);

// Name of a per-time file: folder, a separator when the folder is not empty
// and does not end in one, then the file's own name.
std::string join_folder(std::string_view folder, std::string_view name);
// Name of one of the numbered grids of a series under MAP_TYPE 0:
// folder/stem.number extension ("nitrate/conc_01.conc.0002.asc"); with
// "####" for the number, the pattern of all of them.
std::string numbered_grid_name(std::string_view folder, std::string_view stem, std::string_view number,
                               std::string_view extension);

// The per-variable dataset series a project can ask for.
enum grid_series_kind : int {
  series_depth,
  series_discharge,
  series_rain,
  series_infiltrated_depth,
  series_infiltration_rate,
  series_surface_moisture,
  series_groundwater_head,
  series_sediment_flux,
  series_sediment_volume,
  series_suspended_sediment,
  series_contaminant,
  series_flood_grid,
  series_gw_recharge_cum,
  series_gw_recharge_inc,
  series_snow_swe,
};

// Set-up of every gridded series of the run.
void init_grid_dataset_output(model_state& ms);
void open_grid_dataset_series(grid_series_kind kind, model_state& ms);
// A file an output writes, or, under MAP_TYPE 0, the ASCII grids it
// numbers by output time: `name` is then the pattern of the grids' names,
// #### for the number (folder/stem.####.asc: folder/stem.0001.asc, ...).
struct series_file {
  std::string name;
  bool grids = false;
};
// What a series over the grid set up on folder, base, extension and name
// (as open_grid_series takes them) writes under the run's map flags: the
// dataset file folder + base, the numbered grids under MAP_TYPE 0 (the
// pattern numbered_grid_name gives of name + base, as write_map_timestep
// names them: nitrate/conc_01.conc.####.asc), or nothing when the run skips
// its maps.
std::vector<series_file> grid_series_files(const output_state& output, std::string_view folder, std::string_view base,
                                           std::string_view extension, std::string_view name);
// One constituent output: the files it writes, the card that asks for it
// (lower case) and, for a contaminant's or sediment class's series of
// ALL_CONTAM_OUTPUT, the constituent (0 for the nutrients' cards).
struct constituent_output {
  std::vector<series_file> files;
  std::string card;
  int constituent = 0;
};
// Every constituent output of the run, in the order of the cards:
// ALL_CONTAM_OUTPUT's series of each contaminant (and sediment class), the
// nutrients' overland, stream and outlet series, and their totals, each
// with the files it writes under the run's MAP_TYPE (an overland series of
// MAP_TYPE 0 is a folder of grids, the same name's outlet series two
// files beside it). A contaminant's series is named by its output name, the
// constituent list's first entries in order.
std::vector<constituent_output> constituent_outputs_of(const model_state& ms);
// Constituent i as the mapping table names it ("contaminant 2 of the
// CONTAMINANT_TRANSPORT table in the mapping table file x.cmt").
std::string constituent_of_table(const model_state& ms, int i);
// The message of constituents i and j of the mapping table that take one
// output name under ALL_CONTAM_OUTPUT.
void report_shared_output_name(const model_state& ms, int i, int j);
void init_contaminant_map_series(model_state& ms);
void init_channel_constituent_series(model_state& ms);

// Grow a series array by n rows of three writers (elements 1 and 2 used).
void alloc_map_series_array(jagged_array<dataset_out>& series, int n);
class mass_con_writer;
void alloc_channel_series_array(jagged_array<mass_con_writer>& series, int n);

}  // namespace nivra
