// The routines the driver calls: the set-up sequence of a run, the routines
// of one time step in the driver's order, and the calibration drivers. The
// run's own routines live in src/run (see ARCHITECTURE.md for the file of
// each).
#pragma once

#include <string>
#include <string_view>

#include "core/process.h"

namespace nivra {

struct model_state;

// An interval within this many steps of a whole number counts as whole (it
// is given in minutes, which rarely hold a step of seconds exactly).
inline constexpr double whole_step_tolerance = 1e-3;

// Set-up of a run, in the order the driver calls them.
void setup_time_steps(model_state& ms);
void init_station_distances(model_state& ms);
void init_event_inputs(model_state& ms);
void init_state_variables(model_state& ms);
void read_chan_point_sources(model_state& ms);
void read_exchange_maps(model_state& ms);
void compute_initial_surface_volume(model_state& ms);
void init_soil_contam(model_state& ms);
void init_simulation_clock(model_state& ms);
// Once the clock holds the start of a long-term run that writes an
// overland hot-start: the record of the rain booked it hands on
// (clock/rain_record.h) begins with the one its overland hot-start carried,
// where the run starts where that hot-start ended, or else at its start
// (after the rain of a storm across the start that the run leaves out).
void start_rain_record(model_state& ms);
// Then, in a long-term run from START_DATE that starts where its overland
// hot-start ended: a warning (on the console and among the run summary's
// warnings) for each event of the precipitation file that gives the
// watershed rain, between the start of the record the hot-start carried and
// the run's start, that the record does not book, naming the file, the
// event, the spans not booked, their depth and volume, and the hot-starts
// from which running the cycles again books it. The run passes that rain
// over. A companion without the record judges nothing.
void warn_of_rain_passed_over(model_state& ms);
// Once the clock holds the run's start: a warning (on the console and
// among the run summary's warnings) for each level series of the overland
// boundaries (type 3), for the depth series of the channel's held outlet
// (BOUND_TS) and for the discharge series of each scheduled release, that
// begins after the start or ends before the latest time the run may reach,
// naming the series and the span its cells, the outlet node or the
// structure hold an edge value over; and for the changes of the channel
// point-source file (CHAN_POINT_INPUT) dated before the start (the run
// takes them at its first step) or after that latest time (never taken),
// naming their lines and a two-digit year read as 19yy.
void warn_of_series_outside_the_run(model_state& ms);
// Once the clock holds the run's start: the held outlet (HEAD_BOUND with
// BOUND_TS) at its series' depth there, in the run's starting channel water
// and the FLOOD_STREAM file's starting highest level.
void hold_channel_outlet_at_start(model_state& ms);
void alloc_soil_energy(model_state& ms);
// Sizes the capture buffer of a calibration run after the set-up: the series
// of every event and location start as not captured.
void alloc_calib_output(model_state& ms);

// One time step, in the order the driver calls them.
void advance_clock(model_state& ms);
void read_precip_event(model_state& ms);
void init_event_state(model_state& ms);
void update_rainfall(model_state& ms);
void sediment_contaminant_source(model_state& ms);
void track_peak_values(model_state& ms);
void nsm_overland_step(model_state& ms);
void nsm_channel_step(model_state& ms);
void print_progress(model_state& ms);
void check_simulation_end(model_state& ms);
void exchange_maps_event_end(model_state& ms);
void finish_event(model_state& ms);

// Parameter estimation, each driving many runs (the SCE and Monte Carlo
// calibrations are in src/calibration).
// The -slm mode (src/toolbox): 0 after a completed search or a stop request.
int slm_dru(int argc, char** argv);
int slm_dru_ms1(int argc, char** argv);
int slm_dru_ms2(int argc, char** argv);
int slm_dru_mlsl(int argc, char** argv);

}  // namespace nivra
