// The model clock and the precipitation of the time loop: the clock
// advance with its calendar, the reading of the next precipitation event
// when it is due, and the intensity of every cell for each rain period (or
// the uniform storm).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "clock/clock_state.h"
#include "clock/time_loop.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/guarded_file.h"
#include "core/process.h"
#include "hydromet/gage_rain.h"
#include "hydromet/hydromet_state.h"
#include "hydromet/interception.h"
#include "hydromet/precip_file.h"
#include "hydromet/radar.h"
#include "hydromet/rainfall.h"
#include "inputs/grid_state.h"
#include "model/card_table.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/water_ledger.h"
#include "output/analyzer.h"
#include "output/output_state.h"
#include "quality/constituent_state.h"
#include "run/steps.h"
#include "surface/blockage.h"
#include "surface/lake_state.h"
#include "surface/overland_state.h"

namespace nivra {

namespace {

// The overland step that ends at the model time began one overland step
// before it; it takes the rain of the period that holds its start. So a
// period's rain falls on exactly the overland steps inside it, and a period
// that begins inside a step takes effect with the next.
bool period_started(const model_state& ms, double t) {
  return ms.clock.model_time - ms.clock.ov_dt_days > t - ms.clock.time_tol;
}

gage_positions gages_of(const hydromet_state& hm) {
  return gage_positions{hm.num_gages, hm.gage_x.data(), hm.gage_y.data()};
}

// The rain of period p of the event on every cell (mm/h, into `rates`):
// from the period's radar file, or from the gages. False after the report
// (`report` false: a radar file that cannot be read gives false alone).
bool distribute_period(model_state& ms, int p, double* rates, bool report = true) {
  hydromet_state& hm = ms.hydromet;
  if (hm.radar_rain == 2) {
    // Period p takes the radar file named on the line that ends it.
    const std::string& name = hm.radar_file_names[static_cast<std::size_t>(p) + 1];
    if (report) msg_printf("Reading radar precip file %s.\n", name.c_str());
    if (read_radar_precip(hm.radar, name, hm.radar_mm != 0) && radar_to_cells(hm.radar, ms.grid.ncells, rates))
      return true;
    if (!report) return false;
    set_error(own_message_code);
    report_error();
    return false;
  }
  if (hm.rain_inv_distance == 1) gage_to_grid_precip(ms.grid, gages_of(hm), hm.gage_values, p, rates);
  if (hm.rain_thiessen == 1)
    gather_from_index_table(p, hm.num_gages == 1 ? 1 : 0, hm.nearest.data(), hm.gage_values, rates, ms.grid.ncells);
  return true;
}

// The precipitation rates of a period give the watershed (m3/s): every
// cell's rate (mm/h) on its open ground.
double watershed_rate(const model_state& ms, const double* rates) {
  const double* blocked = blocked_cells(ms.overland);
  double sum = 0.0;
  for (int cell = 1; cell <= ms.grid.ncells; ++cell) sum += std::max(rates[cell], 0.0) * open_share(blocked, cell);
  return sum / 1000.0 / 3600.0 * ms.grid.grid_size * ms.grid.grid_size;
}

// A run that keeps the record of the rain it books notes period p as it
// takes the period's rates: its span and the volume they give the
// watershed over it (the room was made at the set-up).
void note_period_rained(model_state& ms, int p) {
  hydromet_state& hm = ms.hydromet;
  const double from = julian_of(ms.clock.dates()[p]), to = julian_of(ms.clock.dates()[p + 1]);
  if (!(to > from) || hm.rained_periods.size() == hm.rained_periods.capacity()) return;
  hm.rained_periods.push_back({from, to, watershed_rate(ms, hm.rain_depth.data()) * (to - from) * seconds_per_day});
}

void clear_rain(model_state& ms) {
  ms.hydromet.rain_depth.fill(0.0);
  ms.hydromet.radar.cut.watershed_rate = 0.0;
  if (ms.hydromet.interception_coeff_given) ms.hydromet.ri_eff.fill(0.0);
}

// Every period of the event's rain has been taken, and the time of its last
// line has come: the event's rain is over.
bool event_rain_over(const model_state& ms) {
  const hydromet_state& hm = ms.hydromet;
  return hm.precip_file_given && hm.rain_period >= 1 && hm.rain_period == hm.num_rain_periods &&
         ms.clock.rain_on && period_started(ms, hm.next_rain_period_time);
}

// A RATES event whose last lines give no rain has spent its rain once
// every period before the first of them has been taken and its time has
// come: an event that begins then or later takes over from it.
bool event_rain_spent(const model_state& ms) {
  const hydromet_state& hm = ms.hydromet;
  if (!hm.precip_file_given || !hm.rain_rates || hm.rain_period < 1 || !ms.clock.rain_on) return false;
  const int end = rain_end_line(hm, hm.num_rain_periods - 1);
  return hm.rain_period >= end && period_started(ms, julian_of(ms.clock.dates()[end]));
}

// The event's rain ends: no more rain falls, and the file's next event may
// be read.
void end_event_rain(model_state& ms) {
  ms.clock.rain_on = 0;
  if (ms.clock.precip_event_state == 1) ms.clock.precip_event_state = 0;
  else if (ms.clock.precip_event_state == 2) ms.clock.precip_event_state = 3;
  clear_rain(ms);
}

// A run with END_TIME ends at that date: the step that would pass it ends
// there instead, and every process of the water and the constituents due
// at the step's full length runs at END_TIME over the shorter span (each
// takes the time since it last ran). The weather, the hourly steps and
// the lumped models keep their own hours.
void trim_last_step(clock_state& c) {
  const double full = c.model_time;
  c.model_time = c.end_time;
  c.elapsed_min -= (full - c.end_time) * 1440.0;
  for (double* t : {&c.ov_next_time, &c.inf_next_time, &c.soilmoist_next_time, &c.chan_next_time, &c.gw_next_time,
                    &c.sl_next_time})
    if (std::fabs(*t - full) < c.time_tol) *t = c.end_time;
  for (process_clock* k : {&c.ov_con_clock, &c.soil_con_clock, &c.contam_table_clock, &c.contam_table_soil_clock,
                           &c.ov_outlet_con_clock, &c.chan_outlet_con_clock, &c.chan_con_clock,
                           &c.contam_table_chan_clock, &c.gw_con_clock, &c.stream_loss_clock, &c.nsm_ov_clock,
                           &c.nsm_soil_clock, &c.nsm_chan_clock})
    if (std::fabs(k->next_time - full) < c.time_tol) k->next_time = c.end_time;
}

// The event the hot-starts handed over, where the precipitation file holds
// none in progress: an event of no rain from the run's start, under the
// first date carried of it, which runs until its outlet falls below the
// cut-off or the file's next event begins.
void open_event_of_no_rain(model_state& ms) {
  clock_state& c = ms.clock;
  c.event_active = 1;
  c.rain_on = 0;
  c.event_start_julian = c.event_first_date_jd = c.model_time;
  const double first = c.handed_event.first_date > 0.0 ? c.handed_event.first_date : c.model_time;
  double second = 0.0;
  calendar_date(first, c.event_start_year, c.event_start_month, c.event_start_day, c.event_start_hour,
                c.event_start_minute, second);
  ms.hydromet.num_rain_periods = 0;
  clear_rain(ms);
}

}  // namespace

void advance_clock(model_state& ms) {
  if (ms.clock.clock_call_count != 0) {
    const double before = ms.clock.model_time;
    ms.clock.step_count += 1;
    ms.clock.event_step += 1;
    ms.clock.model_time = ms.clock.event_start_time + ms.clock.step_count * ms.clock.dt_days;
    ms.clock.elapsed_min = ms.clock.step_count * ms.clock.dt / 60.0;
    const clock_state& c = ms.clock;
    if (c.end_time_given && before < c.end_time - c.time_tol && c.model_time > c.end_time + c.time_tol)
      trim_last_step(ms.clock);
  }
  ms.clock.clock_call_count += 1;
  double seconds = 0.0;
  calendar_date(ms.clock.model_time, ms.clock.cur_year, ms.clock.cur_month, ms.clock.cur_day, ms.clock.cur_hour, ms.clock.cur_minute, seconds);
  ms.clock.cur_second_f = seconds;
  ms.clock.cur_second = std::trunc(seconds);
  ms.clock.day_of_year = ms.clock.cur_month <= 1 ? ms.clock.cur_day : day_of_year_of(ms.clock.cur_year, ms.clock.cur_month, ms.clock.cur_day);
}

void read_precip_event(model_state& ms) {
  // A long-term event whose rain ended at the time its successor begins
  // (events that touch; a RATES event whose last lines rain nothing may be
  // touched at the first of them) hands over at the step that takes the
  // successor's first period: the rain of both falls whole.
  if (ms.clock.long_term && ms.clock.precip_event_state == 1 && is_due(ms, next_event_start(ms)) &&
      (event_rain_over(ms) || event_rain_spent(ms))) {
    end_event_rain(ms);
    ms.clock.event_handed_on = 1;
  }
  if (ms.clock.precip_event_state != 0) return;
  // The event the hot-starts handed over is taken over at the first step,
  // unless the precipitation file's next event begins then (the rest of the
  // storm): the event of the file in progress at the start date, or else
  // an event of no rain. A run that starts where its hot-starts ended
  // between events joins the file's event in progress likewise, when the
  // file gives it rain after the start.
  bool joined = false;
  if ((ms.clock.take_over_event || ms.clock.join_event > 0) && !ms.clock.zem_event_num_given &&
      !is_due(ms, next_event_start(ms))) {
    if (ms.clock.join_event < 1) {
      check_analyzers(ms, analyzer_event::event_start);
      return open_event_of_no_rain(ms);
    }
    ms.clock.event_index = ms.clock.join_event - 1;
    joined = true;
  }
  ms.clock.join_event = 0;  // the first step's alone
  if (!joined && !ms.clock.zem_event_num_given && !is_due(ms, next_event_start(ms))) return;
  if (ms.clock.event_index >= ms.clock.num_events) return;
  ms.clock.event_joined_at = joined && !ms.clock.take_over_event ? ms.clock.model_time : 0.0;
  check_analyzers(ms, 2);
  // A long-term event still open when the next one begins is closed first.
  if (ms.clock.long_term && ms.clock.event_active) {
    ms.clock.event_finish_pending = 1;
    finish_event(ms);
  }
  ms.clock.rain_on = 1;
  ms.clock.event_active = 1;
  if (ms.hydromet.precip_file_given != 1) return;

  const bool console = ms.project.optimizer_mode != 1;
  std::FILE* summary = ms.output.summary_file.fp;
  if (ms.clock.zem_event_num_given) {
    if (!ms.project.super_quiet && console)
      std::printf("Searching through precip input file for ZEM event %d\n", ms.clock.zem_event_num);
    ms.clock.event_index = ms.clock.zem_event_num;
  } else {
    if (ms.clock.long_term) {
      if (console)
        msg_printf("reading precip. data for event %3d from file: %s\n", ms.clock.event_index + 1,
                   ms.project.precip_file.c_str());
      if (summary)
        std::fprintf(summary, "---reading precip. data for event %3d from file: %s\n", ms.clock.event_index + 1,
                     ms.project.precip_file.c_str());
    } else {
      if (console) msg_printf("reading precip data from file: %s\n", ms.project.precip_file.c_str());
      if (summary) std::fprintf(summary, "reading precip data from file: %s\n", ms.project.precip_file.c_str());
    }
    if (summary) {
      std::fprintf(summary, "\n\n");
      std::fflush(summary);
    }
  }

  // Events before the start date are read through at the first reading.
  if (!ms.clock.zem_event_num_given) ms.clock.zem_event_num = 1;
  if (ms.clock.start_date_given && ms.hydromet.precip_event_call_count == 0) ms.clock.zem_event_num = ms.clock.event_index + 1;
  ms.hydromet.precip_event_call_count += 1;
  int result = 0;
  for (int i = 0; i < ms.clock.zem_event_num; ++i) {
    result = read_precip_file(ms.hydromet.raingage_file, ms.hydromet, ms.clock.dates());
    if (process.error_block.stop) return;
    if (result == 1 && ms.hydromet.rain_rates) ms.hydromet.num_rain_periods += 1;
  }
  ms.hydromet.uniform_rain_step = 1;

  if (result == -1) {
    std::printf("Unexpected end of file in rain gauge data file.\n");
    std::printf("Check the format of the data file.\nProgram terminated.");
    set_error(own_message_code);
    report_error();
    return;
  }
  if (result == 0) {
    ms.clock.precip_event_state = 2;
    ms.clock.event_start_year = 1000;
    if (ms.clock.event_index == 0) {
      std::printf("\n**********************************\n");
      std::printf("Data was not correctly read from the rainfall input file.\n");
      std::printf("Verify the file format.\n");
      std::printf("***********************************\n");
    }
    if (ms.clock.long_term && !ms.project.quiet) {
      std::printf("Precip data for event %d was not found in file: %s\n", ms.clock.event_index + 1,
                  ms.project.precip_file.c_str());
      std::printf("NIVRA assumes this means all events have been simulated.\n");
      std::printf("Program terminating normally.\n");
    }
    return;
  }

  const date_entry& first = ms.clock.dates()[1];
  ms.clock.event_start_year = first.year;
  ms.clock.event_start_month = first.month;
  ms.clock.event_start_day = first.day;
  ms.clock.event_start_hour = first.hour;
  ms.clock.event_start_minute = first.minute;
  const double first_date = julian_of(first);
  ms.clock.event_first_date_jd = ms.hydromet.next_rain_period_time = first_date;
  // An event joined in progress began on its first date, as its summary
  // says; it starts now, its periods before now passed over by the rain's
  // update. So does an event whose first date the last model step passed.
  ms.clock.event_start_julian = joined ? first_date : ms.clock.model_time;
  if (joined || ms.clock.model_time > first_date + ms.clock.time_tol) {
    ms.clock.event_first_date_jd = ms.clock.model_time;
    // The summary dates the event by the run's clock, as its Julian date.
    double second = 0.0;
    if (!joined)
      calendar_date(ms.clock.model_time, ms.clock.event_start_year, ms.clock.event_start_month,
                    ms.clock.event_start_day, ms.clock.event_start_hour, ms.clock.event_start_minute, second);
  }
  ms.clock.event_index += 1;
  ms.clock.precip_event_state = 1;
  ms.hydromet.radar.cut = {};  // the event's own cut of the radar's rates
  if (ms.hydromet.radar_rain == 2 && !map_radar_cells(ms.hydromet.radar, ms.hydromet.radar_file_names[1], ms.grid))
    return;
  if (ms.clock.zem_event_num_given) ms.clock.event_index = ms.clock.zem_event_num;

  // The weather of an event the run simulates covers its first hour. An
  // event that begins at END_TIME is only opened, and handed on with the
  // hot-starts; one that begins after the weather's last hour ends the run
  // with its weather at this step (the weather's update finds no record),
  // unless the framework asked for that event.
  const clock_state& c = ms.clock;
  const bool past_weather = c.hmet_end_time > 0.0 && first_date > c.hmet_end_time + 1.0 / 24.0 - c.time_tol;
  if (c.long_term && !joined && !at_end_time(ms) && !(past_weather && !c.zem)) {
    const hydromet_state& hm = ms.hydromet;
    const hour_date weather_start{hm.hmet_start_year, hm.hmet_start_month, hm.hmet_start_day, hm.hmet_start_hour};
    const hour_date weather_end{hm.hmet_end_year, hm.hmet_end_month, hm.hmet_end_day, hm.hmet_end_hour};
    const hour_date rain{first.year, first.month, first.day, first.hour};
    if (!check_gage_hmet_dates(weather_start, weather_end, rain)) {
      std::printf("Error: NIVRA failed on date check for precip event %d: it begins at %s, and the weather file %s "
                  "holds the hours from %d/%d/%d hour %d to %d/%d/%d hour %d; every hour of an event the run "
                  "simulates needs its weather record.\n",
                  c.event_index, date_and_minute(first_date).c_str(), ms.project.hmet_file.c_str(),
                  hm.hmet_start_year, hm.hmet_start_month, hm.hmet_start_day, hm.hmet_start_hour, hm.hmet_end_year,
                  hm.hmet_end_month, hm.hmet_end_day, hm.hmet_end_hour);
      set_error(own_message_code);
      report_error();
      return;
    }
  }
  if (!precip_to_intensities(ms.hydromet, ms.clock.dates(), ms.clock.event_index)) return;
  if (ms.hydromet.num_gages >= 2 && ms.hydromet.rain_thiessen == 1) {
    if (ms.hydromet.nearest.empty()) alloc_1d_int(ms.hydromet.nearest, ms.grid.ncells, "nearest");
    find_neighbor(ms.grid, gages_of(ms.hydromet), ms.hydromet.nearest.data());
  }
}

void update_rainfall(model_state& ms) {
  const int n = ms.grid.ncells;
  hydromet_state& hm = ms.hydromet;
  if (hm.precip_file_given && hm.rain_period >= 1) {
    // Period p rains from the time of line p to the time of line p + 1;
    // periods of no length are passed over within the step.
    while (hm.rain_period < hm.num_rain_periods && period_started(ms, hm.next_rain_period_time)) {
      if (!distribute_period(ms, hm.rain_period, hm.rain_depth.data())) return;
      if (hm.rain_record.given) note_period_rained(ms, hm.rain_period);
      hm.rain_period += 1;
      hm.rain_period_start_time = ms.clock.model_time;
      hm.next_rain_period_time = julian_of(ms.clock.dates()[hm.rain_period]);
    }
    // The time of the last line ends the event's rain.
    if (event_rain_over(ms)) end_event_rain(ms);
  }

  if (ms.hydromet.precip_unif && ms.clock.precip_event_state == 1) {
    if (ms.clock.step_count == 0) {
      ms.clock.event_active = 1;
      ms.clock.rain_on = 1;
      ms.hydromet.rain_depth.fill(ms.hydromet.rain_intensity);
      ms.hydromet.rain_depth[0] = 0.0;
    }
    // The storm falls on exactly num_rain_periods overland steps. Its event
    // goes on after the rain, until the end test ends it (at TOT_TIME, or
    // once the outlet falls below the cut-off in a long-term run).
    if (ms.hydromet.uniform_rain_step == ms.hydromet.num_rain_periods + 1) {
      clear_rain(ms);
      ms.clock.rain_on = 0;
      ms.clock.precip_event_state = 3;
    }
  }

  // The first cell with a negative rain, found by parts on the run's
  // threads (the first in cell order whatever the split).
  const double* rain = ms.hydromet.rain_depth.data();
  const int parts = rain_parts(n);
  std::array<int, rain_most_parts> negative{};
  for_parts(ms.overland.crew, n, parts, [&](int first, int last, int part) {
    for (int c = first; c <= last; ++c) {
      if (rain[c] < -1e-16) {
        negative[static_cast<std::size_t>(part)] = c;
        return;
      }
    }
  });
  for (int part = 0; part < parts; ++part) {
    const int c = negative[static_cast<std::size_t>(part)];
    if (c != 0) {
      std::printf("A negative rainfall has been detected for overland cell %d, check your rainfall input "
                  "for negative values\n",
                  c);
      set_error(own_message_code);
      report_error();
      return;
    }
  }
}

namespace {

// A long-term run from a precipitation file of events (not of a uniform
// storm, nor inside the outside framework).
bool rains_from_events(const model_state& ms) {
  const clock_state& c = ms.clock;
  const hydromet_state& hm = ms.hydromet;
  return c.long_term && !c.zem && !hm.precip_unif && hm.precip_file_given;
}

// The events of the file that begin before the run's start.
int events_before_start(const model_state& ms) {
  const clock_state& c = ms.clock;
  return std::min({c.start_event - 1, c.num_events, static_cast<int>(c.event_outlines.size())});
}

// The rain the precipitation file's event just read gives the watershed
// over [since, the run's start), period by period: each period's rates on
// the open ground of every cell over its part inside that span. Empty when
// the event gives none there, or when a period's rain there cannot be read
// (a radar file not there).
std::vector<rain_span> event_rain_before(model_state& ms, int event_number, double since,
                                         std::vector<double>& rates) {
  hydromet_state& hm = ms.hydromet;
  clock_state& c = ms.clock;
  std::vector<rain_span> periods;
  if (!precip_to_intensities(hm, c.dates(), event_number, false)) return {};
  bool set_up = false;
  for (int p = 1; p < hm.num_rain_periods; ++p) {
    const double begins = julian_of(c.dates()[p]), ends = julian_of(c.dates()[p + 1]);
    if (!(c.model_time > begins + c.time_tol)) break;
    const double from = std::max(begins, since), to = std::min(ends, c.model_time);
    if (!(to > from + c.time_tol)) continue;
    if (!set_up) {
      set_up = true;
      if (hm.radar_rain == 2) {
        if (!map_radar_cells(hm.radar, hm.radar_file_names[1], ms.grid)) return {};
      } else if (hm.num_gages >= 2 && hm.rain_thiessen == 1) {
        if (hm.nearest.empty()) alloc_1d_int(hm.nearest, ms.grid.ncells, "nearest");
        if (!find_neighbor(ms.grid, gages_of(hm), hm.nearest.data())) return {};
      }
    }
    if (hm.radar_rain == 2) {
      // A radar file not there (or not yet) leaves the event untold.
      std::error_code ec;
      if (!std::filesystem::is_regular_file(input_path_of(hm.radar_file_names[static_cast<std::size_t>(p) + 1]), ec))
        return {};
    }
    if (!distribute_period(ms, p, rates.data(), false)) return {};
    periods.push_back({from, to, watershed_rate(ms, rates.data()) * (to - from) * seconds_per_day});
  }
  return periods;
}

// What the record booked over [from, to): each span's volume in proportion
// to its part inside.
double booked_over(const booked_rain& booked, double from, double to) {
  double v = 0.0;
  for (rain_span s : booked.spans)
    if (clip_span(s, from, to, 0.0)) v += s.volume;
  return v;
}

// The spans of the file's rain (its periods inside the record's span) that
// the record did not book, each with the volume not booked (m3). Each
// period is cut where a span of the record begins or ends inside it, so
// that a period booked in part (by runs whose files gave it differently)
// is judged part by part; a part falls short when the file gives more
// than was booked of it by more than its rain in the clock's tolerance
// (`tol`, days: the runs' ends and starts meet to within it). Parts that
// fall short one after the other make one span.
std::vector<rain_span> rain_not_booked(const std::vector<rain_span>& given, const booked_rain& booked, double tol) {
  std::vector<rain_span> short_spans;
  std::vector<double> cuts;
  for (const rain_span& r : given) {
    if (!(r.volume > 0.0) || !(r.to > r.from)) continue;
    cuts.assign(1, r.from);
    for (const rain_span& s : booked.spans)
      for (const double t : {s.from, s.to})
        if (t > r.from + tol && t < r.to - tol) cuts.push_back(t);
    cuts.push_back(r.to);
    std::sort(cuts.begin(), cuts.end());
    const double rate = r.volume / (r.to - r.from);  // m3 a day
    double a = r.from;
    for (std::size_t j = 1; j < cuts.size(); ++j) {
      const double b = cuts[j];
      if (!(b > a + tol) && j + 1 < cuts.size()) continue;
      const double file = rate * (b - a), left = file - booked_over(booked, a, b);
      if (left > rate * tol + 1e-9 * file) {
        if (!short_spans.empty() && a <= short_spans.back().to + tol) {
          short_spans.back().to = b;
          short_spans.back().volume += left;
        } else {
          short_spans.push_back({a, b, left});
        }
      }
      a = b;
    }
  }
  return short_spans;
}

// "from 2024-06-11 14:00 to 2024-06-11 15:00, from ... and from ... to ..."
std::string spans_named(const std::vector<rain_span>& spans) {
  std::string text;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i > 0) text += i + 1 == spans.size() ? " and " : ", ";
    text += "from " + date_and_minute(spans[i].from) + " to " + date_and_minute(spans[i].to);
  }
  return text;
}

}  // namespace

void start_rain_record(model_state& ms) {
  hydromet_state& hm = ms.hydromet;
  const clock_state& c = ms.clock;
  hm.rain_record = {};
  hm.rained_periods.clear();
  if (!rains_from_events(ms) || !ms.overland.write_ov_hotstart_given) return;
  hm.rain_record_start = c.model_time;
  const overland_state& ov = ms.overland;
  if (ov.handed_rain.given && starts_where_ended(ms, ov.handed_at)) {
    hm.rain_record = ov.handed_rain;
  } else {
    // A chain begins here: a storm across the start that this run leaves
    // out (and says so) is not in it.
    hm.rain_record.since = c.model_time;
    for (int k = 1; k <= events_before_start(ms) && c.start_date_given; ++k)
      if (k != c.join_event)
        hm.rain_record.since = std::max(hm.rain_record.since, c.event_outlines[static_cast<std::size_t>(k - 1)].rain_end);
  }
  hm.rain_record.given = true;
  std::size_t periods = 0;
  for (int k = std::max(c.start_event - 1, 1); k <= static_cast<int>(c.event_outlines.size()); ++k)
    periods += static_cast<std::size_t>(std::max(c.event_outlines[static_cast<std::size_t>(k - 1)].periods, 0));
  hm.rained_periods.reserve(periods);
}

void warn_of_rain_passed_over(model_state& ms) {
  clock_state& c = ms.clock;
  hydromet_state& hm = ms.hydromet;
  const overland_state& ov = ms.overland;
  if (!rains_from_events(ms) || !c.start_date_given) return;
  // A companion that does not carry the record cannot tell what the chain
  // booked: nothing is judged.
  const booked_rain& booked = ov.handed_rain;
  if (!booked.given || !starts_where_ended(ms, ov.handed_at)) return;
  const int before = events_before_start(ms);
  if (before < 1 || !(c.model_time > booked.since + c.time_tol)) return;
  const double watershed = static_cast<double>(ms.grid.ncells) * ms.grid.grid_size * ms.grid.grid_size;
  std::vector<double> rates(static_cast<std::size_t>(ms.grid.ncells) + 1, 0.0);
  rewind_precip_file(hm.raingage_file, hm);
  for (int k = 1; k <= before; ++k) {
    const int read = read_precip_file(hm.raingage_file, hm, c.dates());
    if (process.error_block.stop || read != 1) break;
    if (hm.rain_rates) hm.num_rain_periods += 1;
    if (c.event_outlines[static_cast<std::size_t>(k - 1)].rain_end < booked.since + c.time_tol) continue;
    const std::vector<rain_span> periods = event_rain_before(ms, k, booked.since, rates);
    if (process.error_block.stop) break;
    const std::vector<rain_span> left = rain_not_booked(periods, booked, c.time_tol);
    if (left.empty()) continue;
    double volume = 0.0;
    for (const rain_span& r : left) volume += r.volume;
    char figures[160];
    std::snprintf(figures, sizeof figures, "%.2f mm over the watershed's %.0f m2, %.2f m3",
                  volume / watershed * 1000.0, watershed, volume);
    std::string file = ms.project.precip_file.str();
    if (hm.radar_rain == 2) file += " (its radar files)";
    warn_card(ms.project.project_options,
              "the precipitation file " + file + " gives event " + std::to_string(k) + " (" + hm.event_title +
                  ") rain " + spans_named(left) + " that the chain of runs which wrote this run's hot-starts did "
                  "not book (their files did not hold it yet, or held less): " + figures + ". This run starts at " +
                  date_and_minute(c.model_time) + ", where those hot-starts ended, and passes it over, as it "
                  "cannot rain it at its time. Running the cycles again on this file from the hot-starts written "
                  "at or before " + date_and_minute(left.front().from) + " books it.",
              ms.project.optimizer_mode == 1 || ms.project.super_quiet ? 1 : 0);
  }
  rewind_precip_file(hm.raingage_file, hm);
}

}  // namespace nivra
