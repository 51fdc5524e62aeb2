// The one list of the files a run writes: the summary, the outlet and
// every series and link/node file, the maps (a dataset file, or under
// MAP_TYPE 0 the grids numbered in the folder a card names), the files
// every run writes of its own (maskmap, out_time.out) and the end-of-run
// outputs (the hot-starts with their companions, the groundwater table and
// its companion, the ground ADJUST_ELEV moves, FLOOD_GRID, PAV_HYDRO,
// FYSSI). Two outputs that are one file, by their names or through a link
// (symbolic or hard), would have the one write over the other: the set-up
// checks the list before any output but the summary is opened and stops
// the run naming both. A device or a pipe (/dev/null, /dev/stdout, a named
// pipe, a link to one) takes any number of outputs.
#pragma once

#include <string>
#include <vector>

namespace nivra {

struct model_state;

// One file a run writes, or the grids an output numbers by output time.
struct run_output {
  std::string who;   // the card on its line (or the constituent and its card) that asks for it
  std::string name;  // as the project names it; for grids, folder/pattern with #### for the number
  bool grids = false;
  int constituent = 0;  // a contaminant's or sediment class's series of ALL_CONTAM_OUTPUT
};

// Every file the run set up in `ms` writes, in the order: the summary, the
// outlet, the series and link/node files, the maps, the constituents'
// outputs, the files of every run, the end-of-run outputs. The
// contaminants' series join once the mapping table has numbered them.
std::vector<run_output> run_outputs_of(const model_state& ms);

// True when no two outputs of the list are one file; else the first pair
// found is named (the later first) and the run is stopped (code 4000 with
// the stop flag). Nothing is opened or made.
bool outputs_are_apart(const model_state& ms, const std::vector<run_output>& outputs);

// The check of the run's list, for the set-up: once the cards are read,
// before the outputs are opened, and again once the contaminants are
// numbered, before their series are begun.
void check_run_outputs(model_state& ms);

}  // namespace nivra
