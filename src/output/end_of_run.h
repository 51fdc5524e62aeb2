// The files that carry the watershed's state beyond the run: bed
// elevations, the optimisation line, the flood maps, dataset end cards,
// channel state and hotstart files, groundwater hotstart, adjusted
// elevations, the saturated-source map, the PAV hydrograph file, the
// overland and soil-moisture hotstart maps and the snow-temperature
// dataset's end card.
#pragma once

namespace nivra {

struct model_state;

// "new_bed_elevations.txt" after channel sediment transport. False (after
// its message) when the file cannot be opened; the caller reports error
// 4000 once the summary text is complete.
bool write_bed_elevations(model_state& ms);

// Everything after the summary text, in order. A groundwater hotstart,
// adjusted elevation or saturated-source map that cannot be written stops
// the rest with error 4000 (reported); a hotstart map that cannot be
// opened is skipped. A PAV or FYSSI file that cannot be written stops the
// run (error 4000, reported); the files after it are still written.
void write_end_of_run_files(model_state& ms);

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
