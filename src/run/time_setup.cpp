// The run's clocks: time steps and output intervals from the clock's copies
// of the cards, checked with the outlet and the site before the maps are
// read; the water standing on the grid at the start; and, last of the
// set-up, the start time of the run and the first due time of every process
// clock.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "clock/time_loop.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/process.h"
#include "core/time_series.h"
#include "groundwater/groundwater_state.h"
#include "hydromet/hydromet_state.h"
#include "inputs/grid_state.h"
#include "model/card_table.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/run_parameters.h"
#include "model/water_ledger.h"
#include "output/hotstart_coverage.h"
#include "output/step_outputs.h"
#include "pipe/pipe_state.h"
#include "quality/constituent_state.h"
#include "run/steps.h"
#include "run/water_books.h"
#include "soil/soil_state.h"
#include "surface/lake_state.h"
#include "surface/overland_state.h"
#include "surface/surface_storage.h"

namespace nivra {

namespace {

// The steps of an output interval; a note to the console and the run
// summary when its minutes are not a whole number of model steps.
int interval_steps(const char* card, double minutes, double dt, const char* what, bool note) {
  const int steps = write_interval_steps(minutes, dt);
  if (note && std::fabs(60.0 / dt * minutes - steps) > whole_step_tolerance) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "Warning: %s %g minutes is not a whole number of %g s time steps; %s written every %d time "
                  "step(s), %g minutes.\n",
                  card, minutes, dt, what, steps, steps * dt / 60.0);
    report_text("\n");
    report_text(text);
  }
  return steps;
}

}  // namespace

void setup_time_steps(model_state& ms) {
  clock_state& c = ms.clock;
  // The model step is the smaller of the overland and the stream steps; a
  // stream step not given takes the overland one.
  c.dt = model_step_of(c);
  if (c.st_time_step < 0.01) c.st_time_step = c.ov_dt;
  if (c.dt <= 0.001) {
    set_error(52);
    process.error_block.stop = 1;
    return;
  }
  c.base_dt = c.dt;

  if (c.hyd_freq <= 0.0) {
    c.hyd_freq = 60.0;
    set_error(55);
    report_error();
  }
  c.hyd_write_steps = interval_steps("HYD_FREQ", c.hyd_freq, c.dt, "the hydrographs are", true);

  if (c.map_freq == 0) {
    // The interval only matters to a run that writes maps; a search run
    // keeps the console quiet.
    c.map_freq = 360;
    if (map_output_requested(ms) && !ms.project.super_quiet && ms.project.optimizer_mode != 1 &&
        process.parallel_env.proc_id == 0)
      std::printf("Warning: Write solution time step not specified, defaulting to 6 hours.\n");
  }
  c.map_write_steps = interval_steps("MAP_FREQ", c.map_freq, c.dt, "the maps are", map_output_requested(ms));

  if (ms.grid.outlet_slope < 1e-9) {
    set_error(56);
    process.error_block.stop = 1;
    return;
  }
  // Any site on the globe: the equator and the southern and western
  // hemispheres too; only a site not given stops a long-term run.
  if (c.long_term && !ms.hydromet.site_given) {
    set_error(57);
    process.error_block.stop = 1;
    return;
  }
  if (c.long_term && !c.gmt_given) {
    set_error(58);
    process.error_block.stop = 1;
    return;
  }

  ms.grid.nrows = ms.grid.proj_rows;
  ms.grid.ncols = ms.grid.proj_cols;
}

// The overland water at the start of the run, booked again once the set-up
// steps after init_state_variables that can still put water on the grid
// are done.
void compute_initial_surface_volume(model_state& ms) {
  ms.ledger.set_storage(water_store::surface, ledger_moment::run_start,
                        surface_storage(ms, overland_lake_cells::left_out, area_applied::to_the_sum));
}

namespace {

// A long-term run without START_DATE starts at the weather's first hour and
// simulates the events from there: an event that begins before it would be
// passed over, and so would every event after it. False (after the
// message) when the weather begins after the first event.
bool weather_covers_first_event(const model_state& ms) {
  const clock_state& c = ms.clock;
  if (!c.long_term || c.start_date_given || c.zem || c.num_events < 1) return true;
  const double first = event_start_time_of(ms, 1);
  if (first >= c.hmet_start_time - due_tolerance_days) return true;
  const hydromet_state& hm = ms.hydromet;
  const calendar e = calendar_date(first);
  std::printf("Error: the weather file %s begins at %d/%d/%d hour %d, after the start of event 1 of the\n"
              "precipitation events (%d/%d/%d %d:%02d): the weather must cover every hour from the first\n"
              "event's start to the last event's end.\n",
              ms.project.hmet_file.c_str(), hm.hmet_start_year, hm.hmet_start_month, hm.hmet_start_day,
              hm.hmet_start_hour, e.year, e.month, e.day, e.hour, e.minute);
  set_error(own_message_code);
  report_error();
  return false;
}

// Where the run's start came from, for the messages that name it.
std::string start_origin(const model_state& ms) {
  const clock_state& c = ms.clock;
  if (c.zem && !ms.hydromet.precip_unif)
    return "the start of the event the ZEM framework asks for, in the precipitation file " +
           std::string(ms.project.precip_file.view());
  if (c.long_term && c.start_date_given) return "the START_DATE and START_TIME cards";
  if (c.long_term)
    return "the first hour of the weather file " + std::string(ms.project.hmet_file.view()) +
           ", where a long-term run without START_DATE starts";
  if (ms.hydromet.precip_unif) return "the START_DATE and START_TIME cards of the uniform storm";
  return "the first line of the first event of the precipitation file " + std::string(ms.project.precip_file.view()) +
         ", where a storm run starts";
}

// An END_TIME at or before the start would end the run before its first
// step: nothing simulated, every total zero. False (after the message,
// which names both dates and where the start came from) when it does.
bool end_time_after_start(const model_state& ms) {
  const clock_state& c = ms.clock;
  if (!c.end_time_given || c.end_time > c.model_time + c.time_tol) return true;
  std::printf("Error: %s ends the run at %s, at or before its start at %s (%s): the run would simulate "
              "nothing. Give an END_TIME after the start, or leave the card out.\n",
              card_on_line("END_TIME", card_line_number(ms.project.project_options, "END_TIME")).c_str(),
              date_and_minute(c.end_time).c_str(), date_and_minute(c.model_time).c_str(), start_origin(ms).c_str());
  set_error(own_message_code);
  report_error();
  return false;
}

// Start of the run and the weather period.
void set_start_time(model_state& ms) {
  if (ms.clock.long_term) {
    ms.clock.hmet_start_time = julian_date(ms.hydromet.hmet_start_year, ms.hydromet.hmet_start_month, ms.hydromet.hmet_start_day,
                                     ms.hydromet.hmet_start_hour, 0, 0.0);
    ms.clock.hmet_end_time =
        julian_date(ms.hydromet.hmet_end_year, ms.hydromet.hmet_end_month, ms.hydromet.hmet_end_day, ms.hydromet.hmet_end_hour, 0, 0.0);
    ms.clock.date_stamp_hhmm = ms.hydromet.hmet_start_hour * 100;
    ms.clock.date_stamp_ymd = (ms.hydromet.hmet_start_year * 100 + ms.hydromet.hmet_start_month) * 100 + ms.hydromet.hmet_start_day;
    if (ms.clock.start_year != 0) {
      ms.clock.start_date_given = 1;
      set_clock_to_start_date(ms);
      // The first event that does not begin before the start date; one past
      // the last when every event begins earlier.
      ms.clock.start_event = 1;
      while (ms.clock.start_event <= ms.clock.num_events &&
             event_start_time_of(ms, ms.clock.start_event) < ms.clock.model_time - due_tolerance_days)
        ++ms.clock.start_event;
    }
  } else if (!ms.hydromet.precip_unif) {
    ms.clock.hmet_start_time = event_start_time_of(ms, 1);
  }

  ms.overland.qout = ms.overland.qout_at_start;
  ms.clock.event_done = 0;
  ms.clock.event_finish_pending = 0;
  ms.clock.sm_event_end = 0;
  ms.clock.dt_days = ms.clock.base_dt / seconds_per_day;
  // The series take a time within the clock's tolerance of an entry as
  // the entry's: a step that ends there finds it.
  static_assert(due_tolerance_days == series_time_tolerance);
  ms.clock.time_tol = due_tolerance_days;

  if (!ms.clock.start_date_given) ms.clock.model_time = ms.clock.hmet_start_time;
  // Inside the framework the run starts with the event it is asked for; a
  // uniform storm is its one event and starts at the start date of the
  // cards, as it does outside the framework.
  if (ms.clock.zem && !ms.hydromet.precip_unif)
    ms.clock.model_time = event_start_time_of(ms, ms.clock.zem_event_num_given ? ms.clock.zem_event_num : 1);
}

// The first event of the run's clocks: the event of the start date, else the first.
int first_event(const model_state& ms) { return ms.clock.start_date_given ? ms.clock.start_event : 1; }

void set_overland_clock(model_state& ms) {
  const double start = ms.clock.model_time;
  ms.clock.ov_dt_days = ms.clock.ov_dt / seconds_per_day;
  ms.clock.ov_next_time = (!ms.clock.long_term || ms.groundwater.any_exfil || ms.overland.ov_water_at_start)
                        ? start
                        : event_start_time_of(ms, 1);
  ms.clock.ov_last_time = ms.clock.ov_next_time - ms.clock.ov_dt_days;
  const bool wet = ms.groundwater.any_exfil || ms.overland.ov_water_at_start;
  if (ms.clock.long_term && wet) {
    // Water on the ground at the start of a long-term run flows from the
    // start: the first overland step is the one that ends a step later.
    ms.clock.ov_last_time = start;
    ms.clock.ov_next_time = start + ms.clock.ov_dt_days;
  } else if (ms.clock.long_term && ms.clock.start_date_given) {
    ms.clock.ov_last_time = event_start_time_of(ms, ms.clock.start_event);
    ms.clock.ov_next_time = ms.clock.ov_last_time + ms.clock.ov_dt_days;
  }
  if (ms.constituent.nutrients)
    set_clock(ms.clock.nsm_ov_clock, ms.clock.ov_dt, ms.clock.ov_dt_days, ms.clock.ov_last_time, ms.clock.ov_next_time);
  if (ms.clock.zem_event_num_given) {
    ms.clock.ov_next_time = start;
    ms.clock.ov_last_time = start - ms.clock.ov_dt_days;
  }
}

void set_hourly_clocks(model_state& ms) {
  if (!ms.clock.long_term) return;
  const double start = ms.clock.model_time;
  const double hour = 1.0 / 24.0;
  ms.clock.snow_dt = 3600.0;
  ms.clock.snow_dt_days = hour;
  ms.clock.snow_next_time = start;
  ms.clock.snow_last_time = start - hour;
  ms.clock.hourly_dt = 3600.0;
  ms.clock.hourly_dt_days = hour;
  ms.clock.hourly_next_time = start;
  ms.clock.hourly_last_time = start - hour;
  // One weather record per hour from the start.
  ms.clock.hmet_dt_days = hour;
  ms.clock.hmet_next_time = start;
  ms.clock.hmet_last_time = start - hour;
  // Melt water is released on the overland step once the hourly snow pass
  // has produced it.
  ms.clock.melt_dt = ms.clock.ov_dt;
  ms.clock.melt_dt_days = ms.clock.ov_dt_days;
  ms.clock.melt_next_time = start + hour - ms.clock.dt_days;
  ms.clock.melt_last_time = start - hour;
}

void set_subsurface_clocks(model_state& ms) {
  const double start = ms.clock.model_time;
  if (ms.groundwater.gw_simulation == 1) {
    ms.clock.gw_dt = ms.groundwater.gw_timestep;
    ms.clock.gw_pace = clock_pace::aquifer;
    ms.clock.gw_dt_days = ms.clock.gw_dt / seconds_per_day;
    ms.clock.gw_last_time = start;
    ms.clock.gw_next_time = start + ms.clock.gw_dt_days;
  }
  if (ms.groundwater.sacramento_given) {
    ms.clock.sac_dt = 3600.0;
    ms.clock.sac_dt_days = 1.0 / 24.0;
    ms.clock.sac_next_time = start;
    ms.clock.sac_last_time = start - ms.clock.sac_dt_days;
  }
  if (ms.groundwater.conceptual_gw_given) {
    ms.clock.congw_dt = 3600.0;
    ms.clock.congw_dt_days = 1.0 / 24.0;
    ms.clock.congw_next_time = ms.clock.hmet_start_time;
    ms.clock.congw_last_time = ms.clock.hmet_start_time - ms.clock.congw_dt_days;
  }
}

void set_infiltration_clock(model_state& ms) {
  if (!(ms.soil.green_ampt || ms.soil.inf_redist || ms.soil.inf_layered_soil || ms.soil.inf_richards)) return;
  const double start = ms.clock.model_time;
  const bool wet_start = ms.groundwater.any_exfil || ms.overland.ov_water_at_start;
  if (ms.soil.inf_richards && ms.clock.long_term && !wet_start) {
    ms.clock.inf_dt = 3600.0;
    ms.clock.inf_pace = clock_pace::hourly;
    if (ms.groundwater.gw_simulation && ms.clock.gw_dt < ms.clock.inf_dt) {
      ms.clock.inf_dt = ms.clock.gw_dt;
      ms.clock.inf_pace = ms.clock.gw_pace;
    }
  } else {
    ms.clock.inf_dt = ms.clock.ov_dt;
    ms.clock.inf_pace = ms.clock.ov_pace;
  }
  ms.clock.inf_dt_days = ms.clock.inf_dt / seconds_per_day;
  if (!ms.clock.long_term || wet_start || ms.soil.inf_richards) {
    ms.clock.inf_last_time = start;
    ms.clock.inf_next_time = start + ms.clock.inf_dt_days;
    ms.clock.inf_redist_active = 1;
  } else {
    ms.clock.inf_last_time = event_start_time_of(ms, first_event(ms));
    ms.clock.inf_next_time = ms.clock.inf_last_time + ms.clock.inf_dt_days;
  }
  if (ms.clock.zem_event_num_given) {
    ms.clock.inf_last_time = start;
    ms.clock.inf_next_time = start + ms.clock.dt_days;
  }
  if (ms.groundwater.gw_simulation && ms.clock.gw_dt > ms.clock.inf_dt && !ms.soil.sm_accounting) {
    ms.clock.gw_dt = ms.clock.inf_dt;
    ms.clock.gw_pace = ms.clock.inf_pace;
    ms.clock.gw_dt_days = ms.clock.inf_dt_days;
    ms.clock.gw_last_time = start;
    ms.clock.gw_next_time = start + ms.clock.inf_dt_days;
  }
  if (!ms.soil.sm_accounting) return;
  if (!ms.clock.long_term || wet_start) {
    ms.clock.soilmoist_dt = ms.clock.inf_dt;
    ms.clock.soilmoist_pace = ms.clock.inf_pace;
    ms.clock.soilmoist_dt_days = ms.clock.inf_dt_days;
    ms.clock.soilmoist_last_time = ms.clock.inf_last_time;
    ms.clock.soilmoist_next_time = ms.clock.inf_next_time;
  } else {
    ms.clock.soilmoist_dt = ms.clock.hourly_dt;
    ms.clock.soilmoist_pace = clock_pace::hourly;
    ms.clock.soilmoist_dt_days = ms.clock.hourly_dt_days;
    ms.clock.soilmoist_last_time = ms.clock.hourly_next_time;
    ms.clock.soilmoist_next_time = ms.clock.hourly_next_time + ms.clock.hourly_dt_days;
  }
  if (ms.clock.start_date_given) {
    ms.clock.soilmoist_next_time = start;
    ms.clock.soilmoist_last_time = start - ms.clock.dt_days;
  }
}

// Uniform rain is one event that begins with the run; otherwise the first
// event of the precipitation file (or of the start date) is waited for.
// Runs before the process clocks, which may wait for the first event. False
// after the message of a uniform storm without a start date or shorter than
// one overland step.
bool set_precipitation_clock(model_state& ms) {
  const double start = ms.clock.model_time;
  if (ms.hydromet.precip_unif) {
    ms.hydromet.num_rain_periods = static_cast<int>(ms.hydromet.rain_duration * 60.0 / ms.clock.ov_dt);
    ms.hydromet.uniform_rain_step = 1;
    ms.clock.num_events = 1;
    ms.clock.event_times.assign(1, start);
    ms.clock.event_index = 1;
    ms.clock.precip_event_state = 1;
    ms.clock.rain_on = 1;
    ms.clock.event_active = 1;
    ms.clock.event_first_date_jd = start;
    ms.clock.event_start_year = ms.clock.cur_year;
    ms.clock.event_start_month = ms.clock.cur_month;
    ms.clock.event_start_day = ms.clock.cur_day;
    ms.clock.event_start_hour = ms.clock.cur_hour;
    ms.clock.event_start_minute = ms.clock.cur_minute;
    ms.clock.event_start_julian = start;
  } else if (ms.clock.start_date_given && !ms.clock.zem_event_num_given) {
    ms.clock.event_index = ms.clock.start_event - 1;
  }
  if (ms.hydromet.precip_unif && ms.clock.cur_year == 0) {
    std::printf("You did not specify the starting date and time in the\n");
    std::printf("project file.  You must do this for simulations with\n");
    std::printf("uniform precipitation using the START_DATE and START_TIME\n");
    std::printf("cards.  Edit the project file.   Program terminated.\n");
    set_error(own_message_code);
    report_error();
    return false;
  }
  if (ms.hydromet.precip_unif && ms.hydromet.num_rain_periods < 1) {
    // The storm falls on whole overland steps: none would get any rain.
    std::printf("Error: the uniform rain lasts %.0lf minute(s) (RAIN_DURATION), less than one overland\n"
                "time step of %.3lf s (TIMESTEP): no rain would fall.  Program terminated.\n",
                ms.hydromet.rain_duration, ms.clock.ov_dt);
    set_error(own_message_code);
    report_error();
    return false;
  }
  return true;
}

void set_channel_clocks(model_state& ms) {
  const double start = ms.clock.model_time;
  if (ms.channel.chan_explic) {
    // The channels step with the model.
    ms.clock.chan_dt = ms.clock.dt;
    ms.clock.chan_pace = clock_pace::model;
    ms.clock.chan_dt_days = ms.clock.chan_dt / seconds_per_day;
    // Channels that hold water at the start of a long-term run route from
    // it, as do channels a lumped model feeds from the start (its hourly
    // runoff reaches the outlet before the first storm as it does between
    // storms); dry ones with nothing to receive wait for the first event.
    const bool fed_from_start = lumped_model(ms);
    if (!ms.clock.long_term)
      ms.clock.chan_last_time = ms.clock.hmet_start_time;
    else
      ms.clock.chan_last_time =
          ms.clock.chan_flow_started || fed_from_start ? start : event_start_time_of(ms, first_event(ms));
    ms.clock.chan_next_time = ms.clock.chan_last_time + ms.clock.chan_dt_days;
    if (ms.lake.chan_lakes && ms.clock.lake_above_min) {
      ms.clock.chan_dt = ms.clock.dt > 60.0 ? ms.clock.dt : 60.0;
      ms.clock.chan_pace = ms.clock.dt > 60.0 ? clock_pace::model : clock_pace::slowed;
      ms.clock.chan_dt_days = ms.clock.chan_dt / seconds_per_day;
      ms.clock.chan_last_time = start;
      ms.clock.chan_next_time = start + ms.clock.chan_dt_days;
      ms.clock.chan_flow_started = 1;
    }
    if (ms.clock.zem_event_num_given) {
      ms.clock.chan_last_time = start;
      ms.clock.chan_next_time = start + ms.clock.dt_days;
      ms.clock.chan_flow_started = 1;
    }
    for (process_clock* c : {&ms.clock.chan_con_clock, &ms.clock.contam_table_chan_clock, &ms.clock.nsm_chan_clock,
                             &ms.clock.gw_con_clock, &ms.clock.stream_loss_clock})
      set_clock(*c, ms.clock.chan_dt, ms.clock.chan_dt_days, ms.clock.chan_last_time, ms.clock.chan_next_time);
  }
  if (ms.constituent.nutrients)
    set_clock(ms.clock.nsm_soil_clock, ms.clock.soilmoist_dt, ms.clock.soilmoist_dt_days, ms.clock.soilmoist_last_time,
               ms.clock.soilmoist_next_time);
}

void set_sewer_clock(model_state& ms) {
  if (!ms.pipe.storm_sewer_given) return;
  const double start = ms.clock.model_time;
  ms.clock.sl_dt = ms.clock.ov_dt;
  ms.clock.sl_dt_days = ms.clock.ov_dt_days;
  if (!ms.clock.long_term || ms.groundwater.any_exfil || (ms.pipe.gw_to_tile && ms.groundwater.gw_simulation)) {
    ms.clock.sl_last_time = start;
    ms.clock.superlink_active = 1;
  } else {
    ms.clock.sl_last_time = event_start_time_of(ms, first_event(ms));
  }
  ms.clock.sl_next_time = ms.clock.sl_last_time + ms.clock.sl_dt_days;
}

void set_constituent_clocks(model_state& ms) {
  if (!ms.constituent.ov_con_trans) return;
  const double start = ms.clock.model_time;
  if (ms.constituent.ov_point_source_given) {
    ms.clock.ov_last_time = start;
    ms.clock.inf_last_time = start;
  }
  double next = ms.clock.ov_next_time;
  if (ms.constituent.ov_point_source_given) next = start + ms.clock.ov_dt_days;
  set_clock(ms.clock.ov_con_clock, ms.clock.ov_dt, ms.clock.ov_dt_days, ms.clock.ov_last_time, next);
  set_clock(ms.clock.ov_outlet_con_clock, ms.clock.ov_dt, ms.clock.ov_dt_days, ms.clock.ov_last_time, next);
  set_clock(ms.clock.chan_outlet_con_clock, ms.clock.chan_dt, ms.clock.chan_dt_days, ms.clock.chan_last_time,
             ms.clock.chan_next_time);
  if (ms.constituent.contam_table_input) {
    set_clock(ms.clock.contam_table_clock, ms.clock.ov_dt, ms.clock.ov_dt_days, ms.clock.ov_last_time, next);
    set_clock(ms.clock.contam_table_soil_clock, ms.clock.inf_dt, ms.clock.inf_dt_days, ms.clock.inf_last_time,
               ms.clock.inf_next_time);
  }
  // The soil column's constituents step with the accounting layer where
  // there is one, else with the infiltration.
  if (ms.constituent.soil_con_trans && ms.soil.sm_accounting)
    set_clock(ms.clock.soil_con_clock, ms.clock.soilmoist_dt, ms.clock.soilmoist_dt_days, ms.clock.soilmoist_last_time,
               ms.clock.soilmoist_next_time);
  else
    set_clock(ms.clock.soil_con_clock, ms.clock.inf_dt, ms.clock.inf_dt_days, ms.clock.inf_last_time, ms.clock.inf_next_time);
}

// The hot-starts a run reads whose companions carry the moment their run
// ended, where this run does not start then: the run goes on from the
// state the files hold, but what the companions carry of that moment (the
// clocks, the event under way) starts as the run's set-up makes it. The
// warning (on the console and among the event summary's warnings) names,
// for each time the companions give, the hot-starts, both times and where
// the start came from, the span simulated twice or left out, and what is
// not taken over.
void warn_of_clocks_not_taken_over(model_state& ms) {
  struct carried_moment {
    std::string hotstart;  // the card and its file
    double ended;
    const char* clock;
    bool event;
  };
  std::vector<carried_moment> carried;
  const overland_state& ov = ms.overland;
  if (ov.handed_clock.given || ov.handed_event.until > 0.0)
    carried.push_back({"READ_OV_HOTSTART " + ms.project.ov_hotstart_read_file.str(), ov.handed_at,
                       ov.handed_hour.clock.given ? "the overland routing awake or asleep, the hour of the weather"
                                                  : "the overland routing awake or asleep",
                       ov.handed_event.until > 0.0});
  const soil_state& s = ms.soil;
  if (s.hotstart_state_read && (s.carried_clocks.infiltration.given || s.carried_fronts_step > 0))
    carried.push_back({"READ_SM_HOTSTART " + ms.project.read_sm_hotstart.str(), s.carried_fronts_until,
                       s.carried_clocks.hour.clock.given ? "the infiltration, the accounting, the hour of the weather"
                                                         : "the infiltration and the accounting",
                       s.carried_fronts_step > 0});
  const groundwater_state& g = ms.groundwater;
  if (g.gw_simulation && g.carried_gw_clock.given)
    carried.push_back({"WATER_TABLE " + ms.project.water_table.str(), g.carried_gw_ended, "the aquifer's solves", false});
  const channel_state& ch = ms.channel;
  if (ch.chan_explic && ch.carried.clock.given)
    carried.push_back({"READ_CHAN_HOTSTART " + ms.project.chan_hotstart_read_file.str(), ch.carried.ended,
                       "the channels routing or parked", false});
  const double now = ms.clock.model_time;
  std::vector<bool> told(carried.size(), false);
  for (std::size_t i = 0; i < carried.size(); ++i) {
    const double ended = carried[i].ended;
    if (told[i] || !(ended > 0.0) || starts_where_ended(ms, ended)) continue;
    std::string hotstarts, clocks;
    bool event = false;
    std::size_t n = 0;
    for (std::size_t j = i; j < carried.size(); ++j) {
      if (told[j] || std::fabs(carried[j].ended - ended) > due_tolerance_days) continue;
      told[j] = true;
      hotstarts += (n ? ", " : "") + carried[j].hotstart;
      clocks += std::string(n ? ", " : "") + carried[j].clock;
      event = event || carried[j].event;
      ++n;
    }
    char span[200];
    std::snprintf(span, sizeof span, "%.2f h %s the run that wrote its hot-starts ended (%s",
                  std::fabs(now - ended) * 24.0, now < ended ? "before" : "after", date_and_minute(ended).c_str());
    warn_card(ms.project.project_options,
              "this run starts at " + date_and_minute(now) + " (" + start_origin(ms) + "), " + span +
                  ", as the companions of " + hotstarts + " say): the time between " +
                  (now < ended ? "is simulated a second time" : "is left out") + ", and the clocks they carry (" +
                  clocks + ")" + (event ? " and the event under way" : "") +
                  " are not taken over but start as this run's set-up makes them. Start the run where the "
                  "hot-starts ended to go on as one run.",
              ms.project.optimizer_mode == 1 || ms.project.super_quiet ? 1 : 0);
  }
}

// The steps the run's clocks take over from the clocks the companions
// carried: each clock keeps the pace it kept (the model's step, TIMESTEP,
// hourly between the events, the aquifer's, the nearly empty channels'
// slower step) on this run's step of that pace, never the writing run's
// time step. A companion written without the pace tells it by the carried
// step alone: it stays only where the run steps that clock on it too.
paced_step overland_step_taken_over(const model_state& ms, const carried_clock& k) {
  const clock_state& c = ms.clock;
  return carried_step(ms, k, {{c.ov_dt, c.ov_pace}, {c.base_dt, clock_pace::model}}, {c.ov_dt, c.ov_pace});
}
paced_step soil_step_taken_over(const model_state& ms, const carried_clock& k, paced_step set_up) {
  const clock_state& c = ms.clock;
  const double aquifer = ms.groundwater.gw_simulation ? ms.groundwater.gw_timestep : 0.0;
  return carried_step(ms, k,
                      {{c.ov_dt, c.ov_pace},
                       {c.base_dt, clock_pace::model},
                       {3600.0, clock_pace::hourly},
                       {aquifer, clock_pace::aquifer},
                       set_up},
                      {c.ov_dt, c.ov_pace});
}
// The channels step with the model, or slower while nearly empty (a whole
// number of model steps of at most a minute, or one model step): such a
// step on this run's grid stays until their next routing slows them as
// this run's steps do.
paced_step channel_step_taken_over(const model_state& ms, const channel_carried& k) {
  const clock_state& c = ms.clock;
  const double steps = k.clock.dt / c.dt;
  const bool slowed = k.dry_count > 0 && std::fabs(steps - std::round(steps)) < 1e-9 * steps && steps >= 1.0 &&
                      k.clock.dt <= std::max(60.0, c.dt) + 1e-9;
  return carried_step(ms, k.clock, {{c.chan_dt, c.chan_pace}, {slowed ? k.clock.dt : 0.0, clock_pace::slowed}},
                      {c.chan_dt, c.chan_pace});
}

// The hour of the weather, evapotranspiration and hourly output a
// companion carried (the soil's, else the overland's) of a run that ended
// where this one starts; none when neither carried it.
const carried_hour* hour_carried(const model_state& ms) {
  const soil_state& s = ms.soil;
  if (s.hotstart_state_read && s.carried_clocks.hour.clock.given && starts_where_ended(ms, s.carried_fronts_until))
    return &s.carried_clocks.hour;
  const overland_state& ov = ms.overland;
  if (ov.handed_hour.clock.given && starts_where_ended(ms, ov.handed_at)) return &ov.handed_hour;
  return nullptr;
}

// A long-term run goes on in the hour the run that wrote its hot-starts
// was in, whether it ended on the hour or inside one: its first step reads
// the weather record that run had read last and computes that hour's
// evapotranspiration again (the hour's lake evaporation and line were
// that run's; the next line reports what that run evaporated after it
// too), and the weather, the hourly output, the frozen ground and
// the snow step on from the hour's start, so that every hour of the two
// runs is the one run's. A weather clock that had stopped (the weather
// ended) is not taken over; nor is a record the run's weather file does
// not hold, with a warning: the hours then start with the run.
// A long-term run that starts inside an hour where the run that wrote its
// overland or soil hot-starts ended, from companions that carry no hour
// (no WEATHER_CLOCK line: written before the hour was carried, or by a run
// without hours), begins its hours with its start: its weather record,
// evapotranspiration, hourly output, frozen ground and snow then fall that
// part of an hour away from the writing run's hours for the rest of the
// run. The warning names the hot-starts and the minutes into the hour.
void warn_of_hour_not_carried(model_state& ms) {
  std::string hotstarts;
  const overland_state& ov = ms.overland;
  if (ov.handed_clock.given && starts_where_ended(ms, ov.handed_at))
    hotstarts = "READ_OV_HOTSTART " + ms.project.ov_hotstart_read_file.str();
  const soil_state& s = ms.soil;
  if (s.hotstart_state_read && starts_where_ended(ms, s.carried_fronts_until))
    hotstarts += (hotstarts.empty() ? "" : " and ") + ("READ_SM_HOTSTART " + ms.project.read_sm_hotstart.str());
  if (hotstarts.empty()) return;
  const double now = ms.clock.model_time;
  const double hours = now * 24.0;
  const double minutes = (hours - std::floor(hours)) * 60.0;
  // On the hour, to within a second either side.
  if (minutes < 1.0 / 60.0 || minutes > 60.0 - 1.0 / 60.0) return;
  char into[64];
  std::snprintf(into, sizeof into, "%.2f minutes", minutes);
  warn_card(ms.project.project_options,
            "the companions of " + hotstarts +
                " carry no hour of the weather (no WEATHER_CLOCK line: written before the hour was carried), and "
                "this run starts " + into + " into an hour, at " + date_and_minute(now) +
                ": its hours begin with its start, so its weather records, evapotranspiration, hourly output, "
                "frozen ground and snow fall " + into + " away from the hours of the run that wrote them, for the "
                "rest of the run. Write the hot-starts again, or start the run on the hour, to go on as one run.",
            ms.project.optimizer_mode == 1 || ms.project.super_quiet ? 1 : 0);
}

void take_over_hour(model_state& ms) {
  clock_state& c = ms.clock;
  if (!c.long_term) return;
  const carried_hour* h = hour_carried(ms);
  if (!h) {
    warn_of_hour_not_carried(ms);
    return;
  }
  const carried_clock& k = h->clock;
  const double hour = 3600.0;
  const double now = c.model_time;
  if (std::fabs(k.since - hour) <= 0.01 && std::fabs(k.next_in) <= 0.01) {
    // The writing run ended as the next hour began and left it to this
    // run: its hours begin with the start, its first line counts what
    // that run evaporated after its last, and the snow and the frozen
    // ground step through the hour that ended then, as in one run. A run
    // whose weather holds nothing from its start hands the hour on.
    c.hour_kept = *h;
    ms.hydromet.last_total_evap = -h->evaporated;
    c.snow_last_time = now - k.since / seconds_per_day;
    c.snow_next_time = now;
    return;
  }
  if (k.since >= hour - 0.01 || std::fabs(k.since + k.next_in - hour) > 0.01) return;
  if (h->record < c.hmet_start_time - c.time_tol || h->record > c.hmet_end_time + c.time_tol) {
    // A file that ends before the start: the run ends with its weather,
    // and says so, at its first step, handing the hour on.
    if (c.hmet_end_time < now - c.time_tol) {
      c.hour_kept = *h;
      return;
    }
    warn_card(ms.project.project_options,
              "the hot-starts this run starts from were written in the hour of the weather record of " +
                  date_and_minute(h->record) + ", which the weather file " + ms.project.hmet_file.str() +
                  " (" + date_and_minute(c.hmet_start_time) + " to " + date_and_minute(c.hmet_end_time) +
                  ") does not hold: the run reads its weather, and its hours begin, from its start at " +
                  date_and_minute(now) + ". Give the weather from that hour on to go on as one run.",
              ms.project.optimizer_mode == 1 || ms.project.super_quiet ? 1 : 0);
    return;
  }
  const double began = now - k.since / seconds_per_day;
  c.hour_taken_over = began;
  c.hour_record = h->record;
  // The next hourly line counts what the writing run evaporated after its
  // last one.
  ms.hydromet.last_total_evap = -h->evaporated;
  c.snow_last_time = began;
  c.snow_next_time = now + k.next_in / seconds_per_day;
}

// The event of the precipitation file in progress at the start of a
// long-term run from START_DATE (the last that begins before the start)
// that the run's first step joins, or 0. The event the hot-starts hand over
// is that one, when the file has it. A run that starts where its hot-starts
// ended between events joins it when the file gives it rain after the
// start: rain that reached the file after the writing run read it (a feed
// that came late, or a storm the writing run's file did not yet hold)
// falls in this run, whatever that file held. Without the hot-starts a run
// from START_DATE leaves such a storm out, with a warning.
int event_to_join(const model_state& ms, bool handed_over) {
  const clock_state& c = ms.clock;
  if (!c.long_term || !c.start_date_given || c.zem_event_num_given || ms.hydromet.precip_unif) return 0;
  const int k = c.start_event - 1;
  if (k < 1 || k > c.num_events) return 0;
  if (c.take_over_event) return k;
  if (!handed_over || k > static_cast<int>(c.event_outlines.size())) return 0;
  return c.event_outlines[static_cast<std::size_t>(k - 1)].rain_end > c.model_time + c.time_tol ? k : 0;
}

// A run that starts where the run that wrote its hot-starts ended goes on
// with the clocks their companions carried: the overland routing awake or
// asleep, the infiltration and the accounting, the aquifer's solves and the
// channels routing or parked, each where it stood in time (when it last
// ran and is next due; a clock that slept until the next event wakes at
// this run's next event at the latest) and on this run's own steps. The
// event the writing run ended in is taken over by the first step, with the
// figures carried of it; between events the last event's rain stays the
// measure of the channels' water. A run that starts at another time says
// what it does not take over.
void take_over_carried_clocks(model_state& ms) {
  clock_state& c = ms.clock;
  const double now = c.model_time;
  const double wake = event_start_time_of(ms, first_event(ms));
  warn_of_clocks_not_taken_over(ms);
  overland_state& ov = ms.overland;
  if (ov.handed_clock.given && starts_where_ended(ms, ov.handed_at)) {
    take_over_clock(ov.handed_clock, now, wake, overland_step_taken_over(ms, ov.handed_clock), c.ov_dt,
                    c.ov_dt_days, c.ov_last_time, c.ov_next_time, c.ov_pace);
    if (!ms.channel.chan_explic) take_over_outlet_sleep(c, ov.handed_clock, c.ov_last_time);
    ov.ov_water_at_start = ov.handed_awake;
    ov.ov_wet = ov.handed_wet;
    ov.ov_flowing = ov.handed_flowing;
  }
  soil_state& s = ms.soil;
  if (s.hotstart_state_read && starts_where_ended(ms, s.carried_fronts_until)) {
    const soil_event_clocks& k = s.carried_clocks;
    if (k.infiltration.given) {
      take_over_clock(k.infiltration, now, wake, soil_step_taken_over(ms, k.infiltration, {c.inf_dt, c.inf_pace}),
                      c.inf_dt, c.inf_dt_days, c.inf_last_time, c.inf_next_time, c.inf_pace);
      if (s.inf_redist) c.inf_redist_active = k.running;
    }
    if (k.accounting.given && s.sm_accounting)
      take_over_clock(k.accounting, now, wake,
                      soil_step_taken_over(ms, k.accounting, {c.soilmoist_dt, c.soilmoist_pace}), c.soilmoist_dt,
                      c.soilmoist_dt_days, c.soilmoist_last_time, c.soilmoist_next_time, c.soilmoist_pace);
  }
  groundwater_state& g = ms.groundwater;
  if (g.gw_simulation && g.carried_gw_clock.given && starts_where_ended(ms, g.carried_gw_ended)) {
    take_over_clock(g.carried_gw_clock, now, wake, aquifer_step_taken_over(ms, g.carried_gw_clock), c.gw_dt,
                    c.gw_dt_days, c.gw_last_time, c.gw_next_time, c.gw_pace);
    c.gw_solve_dt = aquifer_solve_step_taken_over(ms);
  }
  channel_state& ch = ms.channel;
  const channel_carried& k = ch.carried;
  if (ch.chan_explic && k.clock.given && starts_where_ended(ms, k.ended)) {
    c.chan_flow_started = k.routing;
    take_over_clock(k.clock, now, wake, channel_step_taken_over(ms, k), c.chan_dt, c.chan_dt_days, c.chan_last_time,
                    c.chan_next_time, c.chan_pace);
    take_over_outlet_sleep(c, k.clock, c.chan_last_time);
    ch.chan_route_flag = k.route_flag;
    ch.chan_dry_count = k.dry_count;
    ch.aquifer_exchange_until = k.exchange_since >= 0.0 ? now - k.exchange_since / seconds_per_day : 0.0;
    for (process_clock* p : {&c.chan_con_clock, &c.contam_table_chan_clock, &c.nsm_chan_clock, &c.gw_con_clock,
                             &c.stream_loss_clock})
      set_clock(*p, c.chan_dt, c.chan_dt_days, c.chan_last_time, c.chan_next_time);
  }
  // The snow (passed on by INIT_SWE_DEPTH) melted up to its last hour in
  // the writing run: its first hour is the one that begins now, or the
  // hour taken over.
  const bool handed_over = starts_where_ended(ms, ov.handed_at) || starts_where_ended(ms, s.carried_fronts_until) ||
                           starts_where_ended(ms, g.carried_gw_ended) || starts_where_ended(ms, k.ended);
  if (handed_over) {
    c.snow_last_time = now;
    c.snow_next_time = now + c.snow_dt_days;
  }
  take_over_hour(ms);
  // The event: the overland companion's, or the soil's fronts.
  const carried_event& e = ov.handed_event;
  const bool in_event = (e.until > 0.0 && starts_where_ended(ms, e.until)) ||
                        (s.carried_fronts_step > 0 && starts_where_ended(ms, s.carried_fronts_until));
  if (in_event) {
    c.take_over_event = 1;
    if (e.until > 0.0 && starts_where_ended(ms, e.until)) c.handed_event = e;
  }
  c.join_event = event_to_join(ms, handed_over);
  if (e.figures && (in_event || starts_where_ended(ms, ov.handed_at))) {
    // The last event the hot-starts name, handed on by a run that has none
    // of its own.
    if (!in_event && starts_where_ended(ms, ov.handed_at)) c.handed_event = e;
    c.carried_event_rain = e.rain;
  }
  warn_of_the_days_air(ms);
}

// The redistribution fronts' step count a run starts with: 0, or where
// it starts where the run that wrote its soil hot-start ended, the count
// that run had reached. Between storms the fronts run on while groundwater
// seeps out, and their first steps of an event (or of a run) start them
// from the water content below them: a count started again would do so in
// the middle of their run. The event the run takes over counts on from the
// fronts' step its event start takes (FRONTS); a companion without the
// count (written before it was carried) starts it from 0.
int carried_fronts_step(const model_state& ms) {
  const soil_state& s = ms.soil;
  if (!s.inf_redist || !s.hotstart_state_read || s.carried_clocks.fronts_step < 0) return 0;
  if (!starts_where_ended(ms, s.carried_fronts_until)) return 0;
  return s.carried_clocks.fronts_step;
}

// "event 2 (Second storm, line 12 of the precipitation file storms.gag)"
std::string event_named(const model_state& ms, int k) {
  const clock_state::event_outline& e = ms.clock.event_outlines[static_cast<std::size_t>(k - 1)];
  return "event " + std::to_string(k) + " (" + e.title + ", line " + std::to_string(e.card_line) +
         " of the precipitation file " + std::string(ms.project.precip_file.view()) + ")";
}

// The events a long-term run simulates follow one another: each begins at
// or after the end of the rain of the one before it (events that touch
// each bring all their rain, the first closed with its summary as the
// second begins). One that begins while the one before is still raining,
// or before it began, would lose rain: false after the message naming
// both. Events wholly before the run are passed over unread.
bool events_follow_in_time(const model_state& ms) {
  const clock_state& c = ms.clock;
  if (!c.long_term || c.zem_event_num_given || ms.hydromet.precip_unif || !ms.hydromet.precip_file_given) return true;
  const int n = std::min({c.num_events, static_cast<int>(c.event_times.size()),
                          static_cast<int>(c.event_outlines.size())});
  int from = 2;
  if (c.start_date_given) from = std::max(2, c.start_event + (c.take_over_event || c.join_event > 0 ? 0 : 1));
  for (int k = from; k <= n; ++k) {
    const double begins = event_start_time_of(ms, k);
    const double rain_end = c.event_outlines[static_cast<std::size_t>(k - 2)].rain_end;
    if (begins > rain_end - c.time_tol) continue;
    std::printf("Error: %s begins at %s, before %s has finished raining at %s (a RATES event rains for one "
                "interval past its last line, or until the first of its last lines that give a zero rate at every "
                "gage): the events of a long-term run are taken in the order of the file, "
                "each beginning at or after the end of the rain of the one before, and the rain of the later "
                "would be lost. Give the rain of both as one event, or begin the later at %s or after.\n",
                event_named(ms, k).c_str(), date_and_minute(begins).c_str(), event_named(ms, k - 1).c_str(),
                date_and_minute(rain_end).c_str(), date_and_minute(rain_end).c_str());
    set_error(own_message_code);
    report_error();
    return false;
  }
  return true;
}

// A long-term run from START_DATE begins with the first event that does
// not begin before the start: a storm that began before it and rains on
// past it is not simulated (unless the run starts where its hot-starts
// ended, which joins it), and the run warns naming it and the rain it
// leaves out.
void warn_of_storm_across_start(model_state& ms) {
  const clock_state& c = ms.clock;
  if (!c.long_term || !c.start_date_given || c.take_over_event || c.join_event > 0 || c.zem_event_num_given) return;
  const double start = c.model_time;
  const int before = std::min({c.start_event - 1, c.num_events, static_cast<int>(c.event_outlines.size())});
  project_options& po = ms.project.project_options;
  for (int k = 1; k <= before; ++k) {
    const double rain_end = c.event_outlines[static_cast<std::size_t>(k - 1)].rain_end;
    if (rain_end <= start + c.time_tol) continue;
    const std::string first = c.start_event <= c.num_events
                                  ? "event " + std::to_string(c.start_event) + " (" +
                                        c.event_outlines[static_cast<std::size_t>(c.start_event - 1)].title + ")"
                                  : "no event (none begins after it)";
    warn_card(po,
              event_named(ms, k) + " rains from " + date_and_minute(event_start_time_of(ms, k)) + " to " +
                  date_and_minute(rain_end) + ", across the run's start at " + date_and_minute(start) + " (" +
                  card_on_line("START_DATE", card_line_number(po, "START_DATE")) +
                  "): a long-term run begins with the first event that does not begin before its start, here " +
                  first + ", and leaves out the whole of event " + std::to_string(k) + ", its rain from " +
                  date_and_minute(start) + " to " + date_and_minute(rain_end) +
                  " too. Start the run at or before the storm's first line to simulate it.",
              ms.project.optimizer_mode);
  }
}

}  // namespace

void init_simulation_clock(model_state& ms) {
  set_start_time(ms);
  if (!weather_covers_first_event(ms)) return;
  if (!end_time_after_start(ms)) return;
  if (!set_precipitation_clock(ms)) return;
  set_overland_clock(ms);
  // The overland clock only ever lands on whole model steps.
  const double steps = ms.clock.ov_dt / ms.clock.base_dt;
  if (std::fabs(steps - std::round(steps)) > 1e-6 || steps < 0.5) {
    std::printf("Error: the overland time step of %.3lf s (TIMESTEP) is not a whole number of model\n"
                "time steps of %.3lf s, so overland flow would never be due.  Program terminated.\n",
                ms.clock.ov_dt, ms.clock.base_dt);
    set_error(own_message_code);
    report_error();
    return;
  }
  // The hourly processes (the weather, snow and soil moisture of a
  // long-term run, the lumped models) are due only on a model step that
  // lands on the hour.
  const double per_hour = 3600.0 / ms.clock.base_dt;
  const bool hourly = ms.clock.long_term || ms.groundwater.sacramento_given || ms.groundwater.conceptual_gw_given;
  if (hourly && std::fabs(per_hour - std::round(per_hour)) > 1e-6) {
    std::printf("Error: the time step of %.3lf s (TIMESTEP) does not divide an hour, so the hourly weather, snow,\n"
                "soil moisture and lumped models of this run would never be due.  Program terminated.\n",
                ms.clock.base_dt);
    set_error(own_message_code);
    report_error();
    return;
  }
  set_hourly_clocks(ms);
  set_subsurface_clocks(ms);
  set_infiltration_clock(ms);
  set_channel_clocks(ms);
  set_sewer_clock(ms);
  set_constituent_clocks(ms);

  ms.clock.step_count = 0;
  ms.clock.clock_call_count = 0;
  take_over_carried_clocks(ms);
  if (!events_follow_in_time(ms)) return;
  warn_of_storm_across_start(ms);
  ms.clock.keep_running = 1;
  ms.clock.event_start_time = ms.clock.model_time;
  ms.clock.event_step = 0;
  ms.clock.inf_event_step = carried_fronts_step(ms);
  ms.clock.events_finished = 0;
}

}  // namespace nivra
