// The one list of the files a run writes: the summary, the outlet and
// every series and link/node file, the maps (a dataset file, or under
// MAP_TYPE 0 the grids numbered in the folder a card names), the files
// every run writes of its own (maskmap, out_time.out), those the set-up
// writes (the channel network's short_links.out and bad_thalweg.out, the
// conceptual groundwater model's upslope.out), the storm sewers'
// superlink_flows.out, the files of the programs the run is coupled to
// (ZV_INPUT, ZV_SEGMENT_FLUXES), the XY output points' series, and the
// end-of-run outputs (the hot-starts with their companions, the
// groundwater table and its companion, the saturated-source map, the
// ground ADJUST_ELEV moves, FLOOD_GRID, PAV_HYDRO, FYSSI, the channel
// beds). Two outputs that are one file would have the one write over the
// other, and an output that is a file the run reads (the project file,
// the mapping table and the files the cards name) would be written over
// what is read: the set-up checks the list before any output is opened
// and stops the run naming both. The files compared are those the run
// opens, however their names are spelled: the folder search's place of
// each name (the project folder, its OUTPUT_FOLDER folder), made absolute,
// every link followed (one to a file not made yet too), and on the disk
// their identities (a hard link); a file named as one of the numbered
// grids a map writes is one of the grids (the numbers the run will write,
// told from its cards; any number where its length is not known before it
// runs). A device or a pipe (/dev/null, a terminal, a named pipe, a link
// to one), told by what the system says the file is, takes any number of
// outputs. What a run carries to the next under one name is the exception:
// a hot-start read and written under one name, and the ground ADJUST_ELEV
// writes over the ELEVATION map the run read; the run reads it whole at
// its set-up, and the new one takes its place once the run has ended.
#pragma once

#include <string>
#include <vector>

namespace nivra {

struct model_state;

// The hot-start a file belongs to, read or written; `ground` the ground
// carried from run to run (the ELEVATION map read, the ground ADJUST_ELEV
// writes).
enum class hot_start_kind { none, overland, soil, channel, groundwater, ground };

// One file a run writes (or reads), or the grids an output numbers by
// output time.
struct run_output {
  std::string who;   // the card on its line (or the constituent and its card) that asks for it
  std::string name;  // as the project names it; for grids, folder/pattern with #### for the number
  bool grids = false;
  int constituent = 0;  // a contaminant's or sediment class's series of ALL_CONTAM_OUTPUT
  hot_start_kind hot_start = hot_start_kind::none;
  bool read = false;  // a file the run reads
};

// Every file the run set up in `ms` writes, in the order: the summary, the
// outlet, the series and link/node files, the maps, the constituents'
// outputs, the files of every run, those of the set-up, the coupling and
// the XY points, the end-of-run outputs. The contaminants' series join
// once the mapping table has numbered them.
std::vector<run_output> run_outputs_of(const model_state& ms);

// The files the run set up in `ms` reads that are compared with its
// outputs: the project file, the mapping table, the files the cards name.
std::vector<run_output> run_inputs_of(const model_state& ms);

// True when no two outputs of the list are one file and none is a file the
// run reads (run_inputs_of; a hot-start read and written under one name,
// and the ELEVATION map under the ground ADJUST_ELEV writes, excepted);
// else the first pair found is named (the later output first, the output
// before the input) and the run is stopped (code 4000 with the stop flag).
// Nothing is opened or made.
bool outputs_are_apart(const model_state& ms, const std::vector<run_output>& outputs);

// The check of the run's list, for the set-up: once the cards are read,
// before the summary or any other output is opened, and again once the
// map phase has read the mapping table and numbered the contaminants,
// before their series are begun.
void check_run_outputs(model_state& ms);

}  // namespace nivra
