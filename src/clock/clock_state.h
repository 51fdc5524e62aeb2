// A component of the run's record: Calendar and model time, per-process clocks (step, last and next time), events and their flags, the run flag, peaks, the precipitation period date table.
#pragma once

#include "core/arrays.h"
#include "core/containers.h"
#include "core/guarded_file.h"
#include "core/text.h"
#include <string>
#include <vector>

namespace nivra {

// One calendar date of a precipitation period.
struct date_entry {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

inline constexpr int date_table_capacity = 100000;

// A clock of the time loop: its step in seconds and in days, the model
// time of its last run and the model time at which it is next due.
struct process_clock {
  double dt = 0.0, dt_days = 0.0, last_time = 0.0, next_time = 0.0;
};

// The pace a clock keeps: which of the run's steps it steps on. The
// companions of the hot-starts carry it with the clock, so that the run
// reading them steps the clock on its own value of that step, whatever
// steps the writing run had.
enum class clock_pace {
  unknown,   // a companion written without it: told from the carried step
  model,     // the model step (the smaller of TIMESTEP and the stream step)
  overland,  // the overland step, TIMESTEP
  hourly,    // the hour
  aquifer,   // the aquifer's step, GW_TIMESTEP
  slowed,    // the channels' slower step, a whole number of model steps, while nearly empty or fed by the aquifer
};

// A process clock a hot-start carried into the run, relative to the moment
// the run that wrote it ended: its step (s), the seconds since it last
// ran and until it is next due, and the pace it kept. A run that starts
// where the writing run ended takes it up (read by clock/clock_lines.h).
struct carried_clock {
  bool given = false;
  double dt = 0.0, since = 0.0, next_in = 0.0;
  clock_pace pace = clock_pace::unknown;
};

// The hour of a long-term run's hourly weather, evapotranspiration and
// output that a hot-start carried: the clock of the hour (relative to the
// moment the writing run ended, as any carried clock: it read the weather
// `since` seconds before then and reads it again `next_in` seconds after),
// the time of the weather record it was using (Julian days) and what it
// evaporated after its last hourly line (m3), which the next line reports.
struct carried_hour {
  carried_clock clock;
  double record = 0.0, evaporated = 0.0;
};

// The event a run that writes hot-starts ended in, or the last one before
// its end: the model time the run ended inside it (Julian days; 0: it
// ended between events), the event's first date (Julian days), its largest
// outlet discharge so far (m3/s) and when (Julian days) and the rain it
// brought onto the grid (m3). `figures`: more than `until` was carried.
struct carried_event {
  double until = 0.0, first_date = 0.0, peak_q = 0.0, peak_time = 0.0, rain = 0.0;
  bool figures = false;
};

// Where a clock waiting for an event that will never come is parked: no
// model time is ever within the due tolerance of it.
inline constexpr double clock_parked = 1.0e30;

struct clock_state {
  // ---- Parameters: set at set-up from the cards, the precipitation file
  // and the time-step set-up, read-only afterwards.
  // Clock cards of the project as the run parameters copy them: the
  // overland and stream steps, the start date and the two output
  // intervals. The time-step set-up fills in the stream step and the
  // intervals the project leaves out.
  double ov_dt = 0.0;         // overland time step, s
  double ov_timestep = 0.0;   // TIMESTEP as given, s (the overland step that ov_dt is on the overland pace)
  double st_time_step = 0.0;  // stream time step, s; below 0.01 when not given
  int start_year = 0, start_month = 0, start_day = 0, start_hour = 0, start_minute = 0;
  double hyd_freq = 0.0;      // hydrograph write interval, minutes
  int map_freq = 0;           // map write interval, minutes
  int tot_time = 0;           // run length, minutes
  double end_time = 0.0;      // Julian days, when the project gives one
  int end_time_given = 0;
  int long_term = 0;          // continuous run
  int strict_julian_date = 0; // time columns in Julian days
  double gmt = 0.0;           // GMT offset, hours
  int gmt_given = 0;
  // The model step and the output intervals in steps, as the time-step
  // set-up derives them.
  double dt = 0.0;            // time step, seconds
  double dt_days = 0.0;
  double base_dt = 0.0;       // the run's time step as first derived, s
  double time_tol = 0.0;      // tolerance of the due test, days
  int hyd_write_steps = 0;    // hydrograph write interval, steps
  int map_write_steps = 0;    // map write interval, steps
  // The run's start and the weather period.
  int date_stamp_ymd = 0;     // run start, (year x 100 + month) x 100 + day
  int date_stamp_hhmm = 0;    // run start, hour x 100 + minute
  // Start of the weather period, Julian days: the first weather record of a
  // long-term run, the start of a uniform storm, else the first event.
  double hmet_start_time = 0.0;
  double hmet_end_time = 0.0;    // last weather record, Julian days
  int start_date_given = 0;   // a long-term run starts at its START_DATE
  int start_event = 0;        // first event at or after that date, from 1
  // The precipitation events of the run.
  int num_events = 0;
  std::vector<double> event_times;   // start of every precipitation event, first event at 0
  // What the messages about the events' order name: the end of every
  // event's rain (rain_end_line: its last line; of a RATES event one last
  // interval after it, or the first of the last lines that give no rain),
  // its title and the line of its EVENT card, first event at 0; and the
  // number of its periods (at most).
  struct event_outline {
    double rain_end = 0.0;
    std::string title;
    int card_line = 0;
    int periods = 0;
  };
  std::vector<event_outline> event_outlines;
  // Runs inside the outside framework (ZEM) and with the coupled model (MOLA).
  int zem = 0;
  int zem_event_num = 0, zem_event_num_given = 0;
  int mola_given = 0, mola_first = 0;
  int moist_to_mola_given = 0, ksat_to_mola_given = 0, rough_to_mola_given = 0;
  int poros_to_mola_given = 0, erosivity_to_mola_given = 0, crop_fact_to_mola_given = 0;
  int net_erosion_to_mola_given = 0, moist_from_mola_given = 0, ksat_from_mola_given = 0;
  int rough_from_mola_given = 0, erosivity_from_mola_given = 0, crop_fact_from_mola_given = 0;
  int et_demand_from_mola_given = 0;

  // ---- State: the model time and the calendar of the current step.
  double model_time = 0.0;  // Julian days
  int cur_year = 0, cur_month = 0, cur_day = 0, cur_hour = 0, cur_minute = 0;
  double cur_second = 0.0;
  double cur_second_f = 0.0;         // seconds of the current minute, with the fraction
  double elapsed_min = 0.0;          // elapsed simulation time, minutes
  int day_of_year = 0;

  // ---- Per-run bookkeeping and step flags.
  int step_count = 0;
  int clock_call_count = 0;          // clock advances of the run
  int keep_running = 0;              // the time loop goes on
  int flush_count = 0;               // progress lines since the console was last flushed
  // Dates of the precipitation periods of the current event, 1-based. The
  // table is made (zeroed, full capacity) the first time dates() is asked.
  array1d<date_entry> date_table;
  array1d<date_entry>& dates() {
    if (date_table.empty()) date_table.alloc(date_table_capacity);
    return date_table;
  }
  // The current event: its start, its steps, its flags and its peak.
  int event_index = 0;               // current event, 1-based once read
  int event_start_year = 0, event_start_month = 0, event_start_day = 0;
  int event_start_hour = 0, event_start_minute = 0;
  double event_start_julian = 0.0;
  double event_first_date_jd = 0.0;  // first date of the loaded event
  double event_start_time = 0.0;     // model time at which the step count began
  double event_end_time = 0.0;       // end of a single-event run
  int event_step = 0;                // steps within the current event
  int inf_event_step = 0;            // infiltration steps within the event
  int events_finished = 0;
  int long_event_warned = 0;         // the run has warned of an event kept going a week by its outlet
  int event_active = 0;              // an event is being simulated
  int ended_in_event = 0;            // the run ended at END_TIME or TOT_TIME while an event went on
  // The run starts where the run that wrote its hot-starts ended inside an
  // event: its first step takes that event over (set at set-up, cleared
  // when the event starts), with the figures the hot-starts carried.
  int take_over_event = 0;
  // The event of the precipitation file in progress at the start of a
  // long-term run from START_DATE that its first step joins, its periods
  // before the start passed over (counted from 1; 0: none): the last event
  // that begins before the start, where the hot-starts hand over an event
  // (take_over_event), or where the run starts where its hot-starts ended
  // between events and the file gives that event rain after the start.
  // Set at set-up.
  int join_event = 0;
  // The model time (Julian days) at which this run joined, at its start,
  // an event its hot-starts did not hand over (0: none): its summary's
  // volumes count from then.
  double event_joined_at = 0.0;
  // The event began at the step that ended the rain of the one before it
  // (events that touch): the overland clock goes on, due at that step.
  int event_handed_on = 0;
  carried_event handed_event;
  // The model time (Julian days) at which this run took over the event
  // under way, which began before it (0: the event began in this run): its
  // summary's volumes count from then.
  double event_taken_over_at = 0.0;
  // The rain (m3) of the event the hot-starts handed over, or of the last
  // event before the run's start, which the channels' and the surface's
  // tests against the event's rain add to the ledger's event total until
  // an event of the run's own opens.
  double carried_event_rain = 0.0;
  // A run that takes over the hour of the run that wrote its hot-starts:
  // the time that hour began (the weather last read, the
  // evapotranspiration last computed; Julian days) and the weather record
  // then read. The first step reads that record and computes that hour's
  // evapotranspiration again, as the writing run had them, without
  // evaporating or writing anything, and the hourly clocks go on from it;
  // each is 0 once taken up, and in a run that keeps its own hours.
  double hour_taken_over = 0.0, hour_record = 0.0;
  // The hour a hot-start carried into a run whose weather file ends before
  // its start: the run ends there with its weather, and its hot-starts
  // carry the hour on as it was handed over.
  carried_hour hour_kept;
  // The run ends at this step (END_TIME, or the end of its weather) as an
  // hour of its weather begins: that hour is the next run's. The step
  // reads no record of it and leaves its hourly work (the weather, the
  // evapotranspiration and its line, the snow, the frozen ground, and the
  // accounting's pass, which evaporates at that hour's rate) to the run
  // that goes on from the hot-starts, due at its first step.
  int hour_left = 0;
  int rain_on = 0;                   // the event's rain periods are running
  int event_done = 0;                // the event ended in this step
  int event_finish_pending = 0;      // the end-of-event handling is due
  int precip_event_state = 0;        // 0 waiting, 1 loaded, 2 file exhausted, 3 exhausted and rain over
  int sm_event_end = 0;              // the event ended on the cut-off under soil-moisture accounting
  int rain_steps = 0;                // steps with rain in the event
  double rain_start_min = 0.0;       // elapsed minutes when the rain began
  double peak_q = 0.0;               // largest outlet discharge of the event, m3/s
  double event_peak_q = 0.0;         // outlet peak of the event, m3/s
  double peak_jdate = 0.0;
  int peak_year = 0, peak_month = 0, peak_day = 0;
  int peak_hour = 0, peak_minute = 0, peak_second = 0;
  // What the processes report to the clocks.
  int chan_q_above_cutoff = 0;       // some channel node carries more than event_min_q
  int inf_redist_active = 0;         // redistribution infiltration is running
  int chan_flow_started = 0;         // the channels carry water
  int lake_above_min = 0;            // some channel lake stands above its minimum level (long-term channel step)
  int superlink_active = 0;          // the pipe network is running
  int superlink_wet = 0;             // the pipe network holds water
  // The routing that makes the outlet discharge (the channels; the overland
  // outlet in a run without them) sleeps between the events of a long-term
  // run from the step after outlet_parked_at until it routes again: nothing
  // leaves the outlet meanwhile, though the channels hold their water.
  int outlet_parked = 0;
  double outlet_parked_at = 0.0;
  // The clock of every timed process: its step in seconds and in days, the
  // model time of its last run and the model time at which it is next due
  // (the overland step is ov_dt above).
  double ov_dt_days = 0.0, ov_last_time = 0.0, ov_next_time = 0.0;
  double inf_dt = 0.0, inf_dt_days = 0.0, inf_last_time = 0.0, inf_next_time = 0.0;
  double chan_dt = 0.0, chan_dt_days = 0.0, chan_last_time = 0.0, chan_next_time = 0.0;
  double hourly_dt = 0.0, hourly_dt_days = 0.0, hourly_last_time = 0.0, hourly_next_time = 0.0;
  double hmet_dt_days = 0.0, hmet_last_time = 0.0, hmet_next_time = 0.0;  // the weather records
  double soilmoist_dt = 0.0, soilmoist_dt_days = 0.0, soilmoist_last_time = 0.0;
  double soilmoist_next_time = 0.0;
  double snow_dt = 0.0, snow_dt_days = 0.0, snow_last_time = 0.0, snow_next_time = 0.0;
  double melt_dt = 0.0, melt_dt_days = 0.0, melt_last_time = 0.0, melt_next_time = 0.0;
  double gw_dt = 0.0, gw_dt_days = 0.0, gw_last_time = 0.0, gw_next_time = 0.0;
  // The step of the aquifer's regular solves in force, s, where it is
  // shorter than GW_TIMESTEP (0: GW_TIMESTEP). A run taken up from a
  // groundwater hot-start written on a finer GW_TIMESTEP starts on that
  // run's step and lengthens it at each regular solve until it reaches
  // GW_TIMESTEP; a solve brought forward (an event's start, a run's end)
  // leaves it as it is.
  double gw_solve_dt = 0.0;
  double sac_dt = 0.0, sac_dt_days = 0.0, sac_last_time = 0.0, sac_next_time = 0.0;
  double congw_dt = 0.0, congw_dt_days = 0.0, congw_last_time = 0.0, congw_next_time = 0.0;
  double sl_dt = 0.0, sl_dt_days = 0.0, sl_last_time = 0.0, sl_next_time = 0.0;
  // The paces of the clocks the hot-starts' companions carry (their steps
  // ov_dt, inf_dt, soilmoist_dt, gw_dt and chan_dt): set with the step.
  clock_pace ov_pace = clock_pace::overland, inf_pace = clock_pace::overland, soilmoist_pace = clock_pace::overland;
  clock_pace gw_pace = clock_pace::aquifer, chan_pace = clock_pace::model;
  process_clock soil_energy_clock;   // frozen-soil energy, hourly
  // Clocks of the constituents, which follow the water clocks.
  process_clock ov_con_clock;        // overland constituents
  process_clock soil_con_clock;      // soil constituents
  process_clock contam_table_clock;  // contaminants of the mapping table, overland
  process_clock contam_table_soil_clock;
  process_clock ov_outlet_con_clock; // constituent loads at the outlet without channels
  process_clock chan_outlet_con_clock;
  process_clock chan_con_clock;      // channel constituents
  process_clock contam_table_chan_clock;
  process_clock gw_con_clock;        // groundwater constituents
  process_clock stream_loss_clock;
  process_clock nsm_ov_clock, nsm_soil_clock, nsm_chan_clock;  // nutrient model

  // ---- Files: maps exchanged with the outside framework and model.
  guarded_file exchange_map_file;
  guarded_file mola_exchange_file;
};

// The outlet routing sleeps from now until the next event: the step that
// parks it has already routed, so its own outputs still show that.
inline void park_outlet(clock_state& c) {
  c.outlet_parked = 1;
  c.outlet_parked_at = c.model_time;
}

// The outlet routing has routed (its discharge is this step's).
inline void outlet_routed(clock_state& c) { c.outlet_parked = 0; }

// A run that takes over the clock of the outlet routing from a hot-start
// companion: a clock that was next due later than one step after it last
// ran was parked until the next event, and the outlet has slept since then.
inline void take_over_outlet_sleep(clock_state& c, const carried_clock& k, double last_time) {
  if (k.since + k.next_in <= k.dt + 1e-3) return;
  c.outlet_parked = 1;
  c.outlet_parked_at = last_time;
}

// Nothing has been routed to the outlet since the step that parked its
// routing: the discharge the outputs show is 0.
inline bool outlet_asleep(const clock_state& c) {
  return c.outlet_parked && c.model_time > c.outlet_parked_at + c.time_tol;
}

}  // namespace nivra
