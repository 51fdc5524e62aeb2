// Small pieces the routines of the time loop share: the due test of a
// process clock, the start times of the precipitation events, the model
// step and the steps of an output interval, the month lengths of the leap
// rule and the setting of a process clock.
#pragma once

#include <cmath>
#include <initializer_list>

#include "clock/clock_state.h"
#include "core/dates.h"
#include "groundwater/groundwater_state.h"
#include "hydromet/hydromet_state.h"
#include "model/model_state.h"
#include "model/water_ledger.h"

namespace nivra {

inline constexpr double seconds_per_day = 86400.0;
inline constexpr double due_tolerance_days = 1.1574074074074074e-07;  // 0.01 s

// A process is due once the model clock reaches its next time or has
// passed it (to within the tolerance): a clock whose time falls between two
// model steps runs at the step after it instead of never again. Each
// process moves its clock past the model time when it runs; a clock parked
// until an event that will not come (clock_parked) is never due.
inline bool is_due(const model_state& ms, double next_time) {
  return ms.clock.model_time > next_time - ms.clock.time_tol;
}

// The model clock stands at time t (to within the tolerance): for what
// happens once, at a moment, such as the start of an event.
inline bool is_at(const model_state& ms, double t) {
  return std::fabs(t - ms.clock.model_time) < ms.clock.time_tol;
}

// Seconds from model time t to the current model time. Julian days near
// 2.5 million carry about 40 microseconds of rounding, so a span within a
// millisecond of a whole number of model steps is taken as exactly that
// many steps: a 10 s step then moves exactly 10 s of water.
inline double seconds_since(const model_state& ms, double t) {
  const double s = (ms.clock.model_time - t) * seconds_per_day;
  if (ms.clock.base_dt > 0.0) {
    const double steps = std::round(s / ms.clock.base_dt);
    if (std::fabs(s - steps * ms.clock.base_dt) < 1e-3) return steps * ms.clock.base_dt;
  }
  return s;
}

// Time has passed since the aquifer's last solve: the end of an event and
// of the run solve it.
inline bool groundwater_behind(const model_state& ms) {
  return ms.groundwater.gw_simulation && seconds_since(ms, ms.clock.gw_last_time) > 0.0;
}

// The saturated zone's step is due once the model time reaches its due
// time, so that a model step that does not land on it exactly never skips
// the aquifer, and time has passed since its last solve.
inline bool groundwater_due(const model_state& ms) {
  return ms.clock.model_time >= ms.clock.gw_next_time - ms.clock.time_tol && groundwater_behind(ms);
}

// The model clock has reached END_TIME: this step is the run's last.
inline bool at_end_time(const model_state& ms) {
  return ms.clock.end_time_given && ms.clock.model_time > ms.clock.end_time - ms.clock.time_tol;
}

// The run starts at model time t, where the run that wrote a hot-start
// ended (t 0: the hot-start does not say when that was).
inline bool starts_where_ended(const model_state& ms, double t) {
  return t > 0.0 && ms.clock.clock_call_count <= 1 &&
         std::fabs(ms.clock.model_time - t) <= 0.5 * ms.clock.base_dt / seconds_per_day;
}

// The rain (m3) of the event under way, or of the last one, that the
// tests of the channels' and the surface's water measure against: the
// ledger's event total, with what the hot-starts carried of the event
// they handed over (or of the last event before the run's start).
inline double event_rain(const model_state& ms) {
  return ms.ledger.event_total(water_flux::rainfall_to_overland) + ms.clock.carried_event_rain;
}

// An event whose surface holds water at its start (more than 1e-6 m3: a
// lake, a wetland, a hot-start's or the last event's ponds) is wet from
// its first step, as though its rain began then.
inline bool event_starts_wet(const model_state& ms) {
  return ms.ledger.storage(water_store::surface, ledger_moment::event_start) > 1e-6;
}

// Start of precipitation event k (counted from 1). An event that does not
// exist (before the first, after the last) is never due: the clocks that
// wait for it are parked.
inline double event_start_time_of(const model_state& ms, int k) {
  if (k < 1 || k > ms.clock.num_events || k > static_cast<int>(ms.clock.event_times.size())) return clock_parked;
  return ms.clock.event_times[static_cast<std::size_t>(k - 1)];
}

// Start of the event after the current one.
inline double next_event_start(const model_state& ms) {
  return event_start_time_of(ms, ms.clock.event_index + 1);
}

// The model step (s): the smaller of the overland and the stream steps; a
// stream step not given (below 0.01 s) takes the overland one.
inline double model_step_of(const clock_state& c) {
  return c.st_time_step < 0.01 || c.ov_dt < c.st_time_step ? c.ov_dt : c.st_time_step;
}

// Steps between two writes of an output interval (HYD_FREQ, MAP_FREQ) of
// the given minutes and the model step dt (s): the nearest whole number of
// steps, at least 1.
inline int write_interval_steps(double minutes, double dt) {
  const double steps = std::round(60.0 / dt * minutes);
  return steps < 1.0 ? 1 : static_cast<int>(steps);
}

// A run that ends on the step reaching TOT_TIME: an event run, and a
// uniform storm inside the outside framework, which is the framework's one
// event and lasts as long as it does outside it. Long-term runs and the
// framework's events of a precipitation file end on the outlet cut-off.
inline bool ends_at_total_time(const model_state& ms) {
  return !ms.clock.long_term && (!ms.clock.zem || ms.hydromet.precip_unif);
}

// Days of a month of the Gregorian calendar (0 outside 1..12).
inline int month_length(int year, int month) { return days_in_month(year, month); }

// Day of the year of a calendar date, 1 January being day 1.
inline int day_of_year_of(int year, int month, int day) { return day_of_year(year, month, day); }

// A step of the run and the pace it is.
struct paced_step {
  double step = 0.0;
  clock_pace pace = clock_pace::unknown;
};

// This run's step of a pace (0: the run has none). The channels' slower
// step is the carried one on whole model steps of this run (at least one).
inline paced_step step_of_pace(const model_state& ms, clock_pace pace, double carried) {
  const clock_state& c = ms.clock;
  double s = 0.0;
  switch (pace) {
    case clock_pace::model: s = c.base_dt; break;
    case clock_pace::overland: s = c.ov_timestep > 0.0 ? c.ov_timestep : c.ov_dt; break;
    case clock_pace::hourly: s = 3600.0; break;
    case clock_pace::aquifer: s = ms.groundwater.gw_simulation ? ms.groundwater.gw_timestep : 0.0; break;
    case clock_pace::slowed: s = c.dt > 0.0 ? std::fmax(std::floor(carried / c.dt + 1e-9), 1.0) * c.dt : 0.0; break;
    case clock_pace::unknown: break;
  }
  return {s, pace};
}

// The step a clock a hot-start carried takes in this run, and its pace:
// the pace the companion carried, on this run's step of it (where the run
// has none, `step`, this run's own step for the clock). A companion
// without the pace is told by the carried step: one of `own`, the steps
// this run itself gives the clock (the hour, the aquifer's step, the nearly
// empty channels' step), stays with its pace; else `step`. The writing
// run's time step never carries over.
inline paced_step carried_step(const model_state& ms, const carried_clock& k, std::initializer_list<paced_step> own,
                               paced_step step) {
  if (k.pace != clock_pace::unknown) {
    const paced_step p = step_of_pace(ms, k.pace, k.dt);
    return p.step > 0.0 ? p : step;
  }
  for (const paced_step& s : own)
    if (s.step > 0.0 && std::fabs(k.dt - s.step) <= 1e-9 * s.step) return s;
  return step;
}

// A clock of the run set from one a hot-start carried, the writing run
// having ended at model time `now`, stepping on `step` (s). The clock
// keeps where it stood in time: it last ran `since` seconds before `now`,
// and on the carried step it is next due `next_in` seconds after. On
// another step a clock that was running on its step is next due a step of
// this run after it last ran; one that was waiting for a time of its own
// (parked until an event) waits for that time, its last time a step of
// this run before it.
inline void resume_clock(const carried_clock& k, double now, paced_step paced, double& dt, double& dt_days,
                         double& last, double& next, clock_pace& pace) {
  const double step = paced.step;
  dt = step;
  dt_days = step / seconds_per_day;
  pace = paced.pace;
  last = now - k.since / seconds_per_day;
  next = now + k.next_in / seconds_per_day;
  if (std::fabs(step - k.dt) <= 1e-9 * step) return;
  if (k.since >= 0.0 && k.next_in <= k.dt + 1e-3)
    next = last + dt_days;
  else if (k.since < 0.0)
    last = next - dt_days;
}

// The clock of the values given, as a hot-start carries it from model time
// `now` on. A clock asleep until an event that will not come (parked) is
// carried as asleep for 1e9 s. A clock due now may lie a rounding of the
// Julian days (some 4e-5 s) before `now`: it is carried as due in 0 s, as
// every reader takes it.
inline carried_clock clock_to_carry(double dt, double last, double next, double now, clock_pace pace) {
  const auto span = [](double days) { return std::fmax(-1e9, std::fmin(1e9, days * seconds_per_day)); };
  double next_in = span(next - now);
  if (next_in < 0.0 && next_in > -due_tolerance_days * seconds_per_day) next_in = 0.0;
  return carried_clock{true, dt, span(now - last), next_in, pace};
}

// A clock of the run set, at its start `now`, from one a hot-start carried
// from the moment its writing run ended there, stepping on `step` (s); a
// clock that slept past `wake`, the start of this run's next event after
// `now`, wakes then. One asleep until that very event (due at its start,
// or a step after it, as a clock set up to start with the event's first
// step) keeps its place to the event, on this run's step: its first hour
// or step is the one run's.
inline void take_over_clock(const carried_clock& k, double now, double wake, paced_step step, double& dt,
                            double& dt_days, double& last, double& next, clock_pace& pace) {
  resume_clock(k, now, step, dt, dt_days, last, next, pace);
  if (!(wake > now + due_tolerance_days)) return;
  const double carried_days = k.dt / seconds_per_day;
  if (next > wake + carried_days + due_tolerance_days) {
    next = wake;
    return;
  }
  if (k.since < 0.0 && next > wake - due_tolerance_days && std::fabs(step.step - k.dt) > 1e-9 * step.step) {
    next = wake + std::round((next - wake) / carried_days) * dt_days;
    last = next - dt_days;
  }
}

// The step of the aquifer's solves a run takes over with the clock a
// groundwater hot-start carried: this run's step of the pace it kept (of a
// companion without it, the carried step where this run solves on it too),
// else the run's own (GW_TIMESTEP, or the infiltration's shorter step). A
// clock on the aquifer's pace whose step is shorter than this run's
// GW_TIMESTEP keeps its step: the solves lengthen it from there
// (gw_solve_dt), so that the water they bring up above the ground comes
// out at the pace it came.
inline paced_step aquifer_step_taken_over(const model_state& ms, const carried_clock& k) {
  const clock_state& c = ms.clock;
  if (k.pace == clock_pace::aquifer && ms.groundwater.gw_simulation && k.dt > 0.0 &&
      k.dt < ms.groundwater.gw_timestep - 1e-3)
    return {k.dt, clock_pace::aquifer};
  return carried_step(ms, k,
                      {{ms.groundwater.gw_timestep, clock_pace::aquifer}, {c.gw_dt, c.gw_pace}, {c.ov_dt, c.ov_pace},
                       {c.base_dt, clock_pace::model}},
                      {c.gw_dt, c.gw_pace});
}

// The step in force of the aquifer's regular solves once its clock has
// been taken over (gw_solve_dt): the clock's step where it keeps the
// aquifer's pace on a step shorter than GW_TIMESTEP, else 0 (GW_TIMESTEP).
inline double aquifer_solve_step_taken_over(const model_state& ms) {
  const clock_state& c = ms.clock;
  return c.gw_pace == clock_pace::aquifer && c.gw_dt > 0.0 && c.gw_dt < ms.groundwater.gw_timestep - 1e-3 ? c.gw_dt
                                                                                                           : 0.0;
}

// Sets the four values of a constituent or energy clock.
inline void set_clock(process_clock& to, double dt, double dt_days, double last, double next) {
  to.dt = dt;
  to.dt_days = dt_days;
  to.last_time = last;
  to.next_time = next;
}

}  // namespace nivra
