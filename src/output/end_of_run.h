// The files that carry the watershed's state beyond the run: bed
// elevations, the optimisation line, the flood maps, dataset end cards,
// channel state and hotstart files, groundwater hotstart, adjusted
// elevations, the saturated-source map, the PAV hydrograph file, the
// overland and soil-moisture hotstart maps and the snow-temperature
// dataset's end card. The hot-starts take the place of an earlier run's
// only once the run has written all of its files.
#pragma once

#include <span>
#include <string>

#include "core/staged_files.h"

namespace nivra {

struct model_state;

// "new_bed_elevations.txt" after channel sediment transport. False (after
// its message) when the file cannot be opened; the caller reports error
// 4000 once the summary text is complete.
bool write_bed_elevations(model_state& ms);

// Everything after the summary text, in order. The hot-starts (overland,
// soil, channel, groundwater and the adjusted elevations, each with its
// companions) are written into `hotstarts`, beside the files they replace
// (core/staged_files.h). A hot-start or saturated-source map that cannot
// be opened stops the rest with error 4000 (reported). A PAV or FYSSI file
// that cannot be written stops the run (error 4000, reported); the files
// after it are still written.
void write_end_of_run_files(model_state& ms, staged_files& hotstarts);

// The hot-starts written at the run's end put in the place of the files of
// their names when the run's files are `whole` (every write gone through)
// and no error waits or stopped the run; a file that cannot be put in place
// stops the run with error 4000 (reported). Otherwise, or then, they are
// given up and the console says that files of their names are left as
// they were (unplaced_hotstarts_line).
void put_hotstarts_in_place(const model_state& ms, staged_files& hotstarts, bool whole);

// A run that stops before its end, where its hot-starts are written (an
// error of the set-up or of a step, a file found incomplete at an output
// time, memory run out): the console says, as for hot-starts given up at
// the end, that files of their names are left as they were. Nothing for a
// run that writes none.
void say_hotstarts_not_written(const model_state& ms);

// The console's line for hot-starts that are not put in place: the files of
// their names are left as they were, but for those `left_new` names, which
// hold this run's new file while the earlier one is kept under its second
// name (a set whose earlier file could not be given back).
std::string unplaced_hotstarts_line(std::span<const staged_files::left_new> left_new);

// What an output written after the run's last step takes, in the words of
// the message that names a file that cannot be made (stop_on_unmade_output):
// the set-up checks the file, the end of the run writes it.
struct end_of_run_output_words {
  const char* takes;
  const char* lost;
};
inline constexpr end_of_run_output_words pav_file_words{
    "the outlet and location hydrographs are copied to at the end of the run",
    "the PAV hydrograph file would be lost at the end of the run"};
inline constexpr end_of_run_output_words lateral_sediment_words{
    "the lateral sediment of every channel node is appended to at the end of the run",
    "the lateral sediment of the channel nodes would be lost at the end of the run"};

}  // namespace nivra
