// The per-step outputs the time loop calls after the end-of-event
// handling: the text time series and link/node blocks at every hydrograph
// write step, then the gridded maps at every map write step.
#pragma once

namespace nivra {

struct clock_state;
struct model_state;

// Every text series of the run gets its next line when the step is a
// hydrograph write step (step_count a multiple of hyd_write_steps).
void write_time_series_output(model_state& ms);

// The gridded quantities the project asks for, when step_count - 1 is a
// multiple of map_write_steps and at the run's last step (keep_running
// cleared): records of the dataset files or one ASCII grid file per
// quantity, then the constituent and snow series.
void write_map_output(model_state& ms);

// Whether the project asks for any gridded series that write_map_output
// writes (the per-variable maps of the map type, the constituent and
// nutrient maps, the snow temperature): the map interval matters only
// then. It reads the card copies alone, so the set-up can ask it too.
bool map_output_requested(const model_state& ms);

// Write-step tests; an interval below one step means every step.
bool hydrograph_step_due(const clock_state& clock);
bool map_step_due(const clock_state& clock);

// The map sets the run writes (under MAP_TYPE 0 the number of its last
// grids, depth.0004.asc the fourth), told from its cards before it runs:
// a run that ends at TOT_TIME steps to the first step that reaches it and
// writes a set at every step map_step_due names and at its last (END_TIME
// or an error only ends it sooner). 0 when the set-up cannot tell: a
// long-term run and the framework's events end as the weather and the
// outlet decide.
int map_sets_of_run(const model_state& ms);

// The time column of long-term series: the year plus the fraction of the
// year elapsed (366-day years in the leap years of the Gregorian calendar),
// or the model time in Julian days with strict Julian dates.
double long_term_time_stamp(const clock_state& clock);

// The water standing on a cell (m): its overland depth, or on a cell under
// a channel lake or an overland lake the lake's level above its ground.
double cell_water_depth(const model_state& ms, int c);

// The overland discharge passing through a cell (m3/s), the cell's own
// whichever way the grid faces: the larger of the water entering it and
// the water leaving it per second across its four sides (they differ by
// what the cell gains or loses on the way: rain, infiltration, storage),
// the outlet discharge among what leaves the outlet cell of a grid without
// channels. The DISCHARGE maps and OUT_CELLDEPDIS_LOCATION give it.
double cell_discharge(const model_state& ms, int c);

// Fills depth_output with the water standing on every cell
// (cell_water_depth).
void fill_depth_output(model_state& ms);

// The largest depths of the run (FLOOD_GRID) take the water standing on
// every cell (cell_water_depth) at the end of the step, once every process
// that puts water on the ground or takes it off has run (the sewer's
// spills and outfalls, the channels' overbank, exfiltration): so the flood
// grid holds at least every depth the maps and series show. The overland
// routing and the lakes keep their own maxima within the step.
void track_flood_depths(model_state& ms);

}  // namespace nivra
