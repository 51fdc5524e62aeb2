/*
 * Writes one event's block of the run summary to the open summary file: a heading with the event's
 * dates and data sources, its rain and timing, water volumes and balance, soil and groundwater
 * figures, per-constituent mass balances, sediment quantities, warnings, and lists of the inputs,
 * processes and outputs. write_event_summary calls the private printers in that fixed order and
 * writes nothing when no summary file is open. Water figures come from the water ledger through
 * event_books, which reads event totals and the storages at the event's start and end. Each
 * constituent block books every term it prints, and some it does not print, into a mass_book as a
 * gain, loss or signed net term, then prints the book's error. write_summary_line lines the
 * numbers up so their decimal points share one column.
 */
#include "output/event_summary.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "channel/channel_pumps.h"
#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "clock/time_loop.h"
#include "core/dates.h"
#include "groundwater/groundwater_state.h"
#include "hydromet/hydromet_state.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/water_ledger.h"
#include "output/output_state.h"
#include "output/run_summary.h"
#include "output/step_outputs.h"
#include "output/summary_common.h"
#include "pipe/pipe_state.h"
#include "quality/constituent_state.h"
#include "quality/constituent_terms.h"
#include "soil/soil_state.h"
#include "surface/channel_lakes.h"
#include "surface/lake_state.h"
#include "surface/overland_state.h"

namespace nivra {

using summary::mass_book;
using summary::put;

namespace {

// Constituent lines: label, dots to column 50, decimal points in column 66.
void mass_line(std::FILE* f, const char* label, double value, int extra = 0) {
  // Two decimals in a 14-wide field. `extra` adds that many blank lines after the line, because
  // write_summary_line prints extra + 1 newlines: 0 just ends the line and 1 leaves one empty line
  // below it.
  write_summary_line(f, label, value, 50, "%14.2lf", '.', 14, extra);
}
void ratio_line(std::FILE* f, const char* label, double value, int extra = 0) {
  // Same columns as mass_line but with four decimals. The NSM kinetics lines and every balance
  // error use it, so their points still fall in column 66.
  write_summary_line(f, label, value, 50, "%14.4lf", '.', 14, extra);
}

// True only for a constituent of the type is_contaminant tests, and only when the contaminant
// table was read. The soil and overland blocks print their surface-water exchange and uptake lines
// under this test.
bool uses_contaminant_table(const model_state& ms, int c) {
  return at(ms.constituent.constituent_type, c) == 1 && ms.constituent.contam_table_input;
}
// Decides the decay lines in the soil, overland and channel blocks. c counts from 1, as
// print_constituents passes it.
bool is_contaminant(const model_state& ms, int c) { return at(ms.constituent.constituent_type, c) == 1; }

// The station name of a SAMSON weather file: the leading upper-case letters
// of its header.
std::string station_name(const std::string& header) {
  // Counts characters from the start while they fall in 'A'..'Z'. A header "ABC12" gives "ABC";
  // one that starts with a digit, space or lower-case letter gives an empty name.
  std::size_t n = 0;
  while (n < header.size() && header[n] >= 'A' && header[n] <= 'Z') ++n;
  return header.substr(0, n);
}

// An event that began before this run, which took it over from the
// hot-starts that carried it, or joined it at its start: what its summary
// counts from then.
void print_taken_over(const model_state& ms, std::FILE* f) {
  const double at = ms.clock.event_taken_over_at;
  const double joined = ms.clock.event_joined_at;
  // A positive time marks each case. Taking over is tested first, so a run with both moments set
  // prints only the take-over line; with neither positive the heading gets no extra line.
  if (at > 0.0) {
    // Half a second, in days (86400 seconds to a day), is added to the moment before calendar_date
    // splits it into month, day, year, hour and minute.
    const calendar d = calendar_date(at + 0.5 / 86400.0);
    put(f, "This run took the event over from its hot-starts on %2.2d/%2.2d/%4.4d at %2.2d:%2.2d: its steps with "
           "rain, volumes and masses count from then, and its initial volumes and masses are those of that "
           "moment.\n",
        d.month, d.day, d.year, d.hour, d.minute);
  } else if (joined > 0.0) {
    const calendar d = calendar_date(joined + 0.5 / 86400.0);
    put(f, "This run joined the event at its start on %2.2d/%2.2d/%4.4d at %2.2d:%2.2d, where its hot-starts "
           "ended outside it: the event's rain before then is not in this run, its steps with rain, volumes and "
           "masses count from then, and its initial volumes and masses are those of that moment.\n",
        d.month, d.day, d.year, d.hour, d.minute);
  }
}

void print_heading(const model_state& ms, std::FILE* f) {
  // Every long-term event after the first opens with two blank lines and a 78-dash rule, which
  // parts it from the previous event's block in the same file.
  if (ms.clock.long_term && ms.clock.event_index >= 2) {
    put(f, "\n\n");
    put(f, "%s\n", std::string(78, '-').c_str());
  }
  // An event run gets a two-line heading and the take-over note and returns there. The Julian
  // dates, hydromet source, repair count, evapotranspiration and Sacramento lines belong to
  // long-term runs only.
  if (!ms.clock.long_term) {
    put(f, "         NIVRA EVENT RUNOFF SIMULATION SUMMARY\n");
    put(f, "            Event began on %2.2d/%2.2d/%4.4d at %2.2d:%2.2d\n", ms.clock.event_start_month,
        ms.clock.event_start_day, ms.clock.event_start_year, ms.clock.event_start_hour, ms.clock.event_start_minute);
    print_taken_over(ms, f);
    return;
  }
  put(f, "       NIVRA LONG-TERM RUNOFF SIMULATION SUMMARY- EVENT %ld\n",
      static_cast<long>(ms.clock.event_index));
  put(f, "Event began on strict Julian date:                    %16.8lf\n", ms.clock.event_start_julian);
  put(f, "Event ended on strict Julian date:                    %16.8lf\n", ms.clock.model_time);
  // The date fields are cast to long to match the %ld conversions; the GMT offset prints with one
  // decimal.
  put(f, "Event began on %2.2ld/%2.2ld/%4.4ld at %2.2ld:%2.2ld  GMT %3.1f hours.\n",
      static_cast<long>(ms.clock.event_start_month), static_cast<long>(ms.clock.event_start_day),
      static_cast<long>(ms.clock.event_start_year), static_cast<long>(ms.clock.event_start_hour),
      static_cast<long>(ms.clock.event_start_minute), ms.clock.gmt);
  print_taken_over(ms, f);
  put(f, "\n");
  // The SAMSON and Surface Airways lines are tested apart, so both print if both flags are set.
  // The hydromet period and repaired-point count print for every long-term event whatever the
  // source.
  if (ms.hydromet.hmet_samson_given)
    put(f, "NIVRA used NCDC/SAMSON hydrometeorological data from the %s station\n",
        station_name(ms.hydromet.hmet_header).c_str());
  if (ms.hydromet.hmet_surfaways_given) put(f, "NIVRA used NCDC/Surface Airways hydrometeorological data.\n");
  put(f, "Hydrometeorology data began on: %2.2d/%2.2d/%4d at %2d:00\n", ms.hydromet.hmet_start_month,
      ms.hydromet.hmet_start_day, ms.hydromet.hmet_start_year, ms.hydromet.hmet_start_hour);
  put(f, "and ended on:                   %2.2d/%2.2d/%4d at %2d:00\n", ms.hydromet.hmet_end_month,
      ms.hydromet.hmet_end_day, ms.hydromet.hmet_end_year, ms.hydromet.hmet_end_hour);
  put(f, "The following number of hydromet. data points were repaired:%d\n", ms.hydromet.hmet_repaired);
  if (ms.hydromet.et_calc_penman) put(f, "Penman-Montieth evapotranspiration was calculated.\n");
  if (ms.hydromet.et_calc_deardorff) put(f, "Deardorff bare-soil evaporation was calculated.\n");
  if (ms.groundwater.sacramento_given) put(f, "Sacramento soil moisture accounting was used.\n");
  put(f, "\n");
}

// The end of the event's first step with rain, or its first step when it
// started wet: minutes since the run began. An event taken over from the
// hot-starts whose rain began, or that was wet, before this run says so;
// so does an event in which nothing fell, and one taken over without its
// rain in which nothing fell in this run.
void print_rain_start(const model_state& ms, std::FILE* f) {
  // The label's trailing spaces line its value up with the other timing lines, and each case below
  // ends with the same blank line.
  const char* label = "elapsed time when rain began:              ";
  const bool taken_over = ms.clock.event_taken_over_at > 0.0;
  const bool none_yet = ms.hydromet.first_rain_pending != 0;
  // Cases are tried in order, so a taken-over event that carried rain or started wet says "before
  // this run" even if no rain has fallen since. Taken over with no carried rain, not wet, no first
  // rain yet and handed_event.figures false falls to "not known"; the same event without a
  // take-over falls to "none".
  if (taken_over && (ms.clock.carried_event_rain > 0.0 || event_starts_wet(ms)))
    put(f, "%sbefore this run\n \n", label);
  else if (none_yet && taken_over && !ms.clock.handed_event.figures)
    put(f, "%snot known: the event began before this run, and the hot-starts that handed it over do not carry "
           "its rain\n \n", label);
  else if (none_yet)
    put(f, "%snone: no rain fell in the event\n \n", label);
  else
    put(f, "%s%5.2lf\n \n", label, ms.clock.rain_start_min);
}

void print_rain_and_timing(const model_state& ms, std::FILE* f) {
  // Only one rain source is named, tried in the order uniform, radar, gage file; a run with none
  // of them prints no rain line.
  if (ms.hydromet.precip_unif) {
    put(f, "   With uniform rainfall of %6.1lf mm/h for %6.1lf minutes.\n\n", ms.hydromet.rain_intensity,
        ms.hydromet.rain_duration);
  } else if (ms.hydromet.radar_rain) {
    put(f, "With radar-rainfall estimates, each cell taking the rate of the radar cell its centre lies in.\n\n");
  } else if (ms.hydromet.precip_file_given) {
    put(f, "With raingage data ");
    put(f, ms.hydromet.rain_thiessen ? "using Thiessen polygon interpolation.\n\n"
                            : "using inverse-distance squared interpolation.\n\n");
  }
  // One line on map units always prints, saying either that feet were converted or that meters
  // were used.
  if (ms.grid.map_units_feet)
    put(f, "elevation and gridsize were converted from feet to meters\n");
  else
    put(f, "elevation and gridsize are in meters\n");
  put(f, "timestep                                   %5.1lf seconds\n", ms.clock.dt);
  // Only long-term runs print the initial soil water. It shows as a percent, so 0.31 prints 31.00,
  // or as not known when the soil state at the event's start was not carried.
  if (ms.clock.long_term && !ms.soil.event_start_known)
    put(f, "initial basin-averaged soil water content: not known: the event began before this run, and the "
           "hot-starts that handed it over do not carry it\n");
  else if (ms.clock.long_term)
    put(f, "initial basin-averaged soil water content: %5.2lf percent\n", ms.soil.init_soil_water * 100.0);
  put(f, "number of timesteps with rain:             %d\n", ms.clock.rain_steps);
  print_rain_start(ms, f);
  // The peak's date lines print only for a positive peak. The peak discharge line itself always
  // prints, as 0.0000 for an event with no flow.
  if (ms.clock.event_peak_q > 0.0) {
    put(f, "peak occured on strict Julian date:       %16.8lf\n", ms.clock.peak_jdate);
    put(f, "date/time of peak discharge:              %d/%d/%d  %d:%2.2d:%2.2d\n", ms.clock.peak_month,
        ms.clock.peak_day, ms.clock.peak_year, ms.clock.peak_hour, ms.clock.peak_minute, ms.clock.peak_second);
  }
  put(f, "Event peak discharge (cubic meters per second):  %12.4lf\n\n", ms.clock.event_peak_q);
}

// The event's totals and its storages at the start and the end.
struct event_books {
  // Holds a reference to the run's ledger, so an event_books must not outlive the model_state it
  // was made from. Each call reads the ledger afresh; nothing is cached.
  const water_ledger& l;
  double total(water_flux f) const { return l.event_total(f); }
  double at_start(water_store s) const { return l.storage(s, ledger_moment::event_start); }
  double at_end(water_store s) const { return l.storage(s, ledger_moment::event_end); }
};

void print_volumes(const model_state& ms, std::FILE* f) {
  using flux = water_flux;
  using store = water_store;
  const event_books b{ms.ledger};
  // Read once because interception is printed on its own line and also added into the rainfall
  // line.
  const double interception = b.total(flux::interception);
  put(f, "Note: all volumes in cubic meters.\n");
  if (ms.lake.chan_lakes) put(f, "initial volume in lakes               %16.1lf\n", b.at_start(store::channel_lakes));
  put(f, "initial volume of overland flow:      %16.1lf\n", b.at_start(store::surface));
  if (ms.channel.chan_explic) put(f, "initial volume in channels:           %16.1lf\n", b.at_start(store::channels));
  if (ms.pipe.storm_sewer_given)
    put(f, "initial volume in sub-surface drains: %16.1lf\n \n", b.at_start(store::pipes));
  put(f, "initial liquid-equiv. volume of snow: %16.1lf\n \n", b.at_start(store::snow));
  put(f, "initial volume of melt water:         %16.1lf\n \n", b.at_start(store::melt_water));
  // The rainfall line counts what was intercepted as well as what reached the overland: 1000 m3 to
  // the overland and 50 m3 intercepted print 1050.0.
  put(f, "volume of rainfall to overland:      %16.1lf\n", interception + b.total(flux::rainfall_to_overland));
  put(f, "volume of interception:              %16.1lf\n", interception);
  // What the pack let go onto the ground in the event: its melt, with the
  // rain that fell on it and joined it.
  put(f, "snowmelt and rain through the pack:  %16.1lf\n", b.total(flux::snowmelt));
  // A lumped model's stores take the infiltration and give the channels
  // their base flow: what they held at the event's two moments (with the
  // infiltration their next hourly step takes and the runoff the channels
  // have yet to take) closes the event's books with them.
  if (ms.groundwater.sacramento_given) {
    put(f, "volume of base flow from Sacramento:   %16.1lf\n", b.total(flux::sacramento_baseflow));
    put(f, "volume of subsurface at event start:   %16.1lf\n", b.at_start(store::sacramento));
    put(f, "volume of subsurface at event end:     %16.1lf\n", b.at_end(store::sacramento));
    put(f, "volume of et removed water:            %16.1lf\n", b.total(flux::sacramento_et));
    put(f, "volume of infil water SAC recieves:    %16.1lf\n", b.total(flux::sacramento_infiltration));
  } else if (ms.groundwater.conceptual_gw_given) {
    put(f, "volume of base flow from conceptual gw:%16.1lf\n", b.total(flux::sacramento_baseflow));
    put(f, "volume of subsurface at event start:   %16.1lf\n", b.at_start(store::sacramento));
    put(f, "volume of subsurface at event end:     %16.1lf\n", b.at_end(store::sacramento));
  }
  put(f, "volume of direct evaporation:        %16.1lf\n", b.total(flux::direct_evaporation));
  put(f, "volume of infiltrated water:         %16.1lf\n", b.total(flux::infiltration));
  put(f, "volume of water exfiltrated:         %16.1lf\n", b.total(flux::exfiltration));
  put(f, "volume of discharge:                 %16.1lf\n", b.total(flux::outlet_discharge));
  // Recharge prints here only with soil-moisture accounting on.
  if (ms.soil.sm_accounting)
    put(f, "volume of groundwater recharge:      %16.1lf\n", b.total(flux::groundwater_recharge));

  // The lateral flows, exchanges, point sources and sinks, lake terms and the other channel lines
  // all need explicit channel routing; without it none of them print.
  if (ms.channel.chan_explic) {
    put(f, "net volume of lateral inflow:        %16.1lf\n", b.total(flux::channel_lateral_net));
    put(f, "lateral flow into channel            %16.1lf\n", b.total(flux::channel_lateral_in));
    put(f, "lateral flow out of channel          %16.1lf\n", b.total(flux::channel_lateral_out));
    // Without Sacramento, base flow booked under the Sacramento flux, which is where the
    // conceptual groundwater books, is added to the groundwater-to-channel line, so both routes
    // from groundwater to the channels show in one figure.
    if (ms.channel.stream_loss && !ms.groundwater.sacramento_given) {
      put(f, "volume of gw to chan:                %16.1lf\n",
          b.total(flux::groundwater_to_channels) + b.total(flux::sacramento_baseflow));
      put(f, "volume of water from chan to gw:     %16.1lf\n", b.total(flux::channels_to_groundwater));
    }
    // Lake lines need channel lakes on top of explicit channels. The snow-to-lake line is for
    // long-term runs only, and the groundwater lines need lake_gw_on.
    if (ms.lake.chan_lakes) {
      put(f, "volume precip to lake:               %16.1lf\n", b.total(flux::lake_precipitation));
      put(f, "volume overland to lake:             %16.1lf\n", b.total(flux::overland_to_channel_lakes));
      put(f, "volume overland from lake:           %16.1lf\n", b.total(flux::channel_lakes_to_overland));
      if (ms.clock.long_term)
        put(f, "volume of snow to lake:              %16.1lf\n", b.total(flux::snow_to_channel_lakes));
      if (ms.lake.lake_gw_on) {
        put(f, "volume of gw to lakes:               %16.1lf\n", b.total(flux::groundwater_to_channel_lakes));
        put(f, "volume of water from lakes to gw:    %16.1lf\n", b.total(flux::channel_lakes_to_groundwater));
      }
    }
    put(f, "volume of stream point sources:      %16.1lf\n", b.total(flux::channel_point_sources));
    put(f, "volume of stream point sinks:        %16.1lf\n", b.total(flux::channel_point_sinks));
    put(f, "volume of lake point sources:        %16.1lf\n", b.total(flux::lake_point_sources));
    put(f, "volume of lake point sinks:          %16.1lf\n", b.total(flux::lake_point_sinks));
    put(f, "volume of lake evaporation:          %16.1lf\n", b.total(flux::lake_evaporation));
    // The channels' other inflows and outflows, each while its process is
    // on: the head of every first-order link, the XY stream points, the
    // held outlet following its series or taking a pump's water, and the
    // water made where routing left an area just below zero (the run counts
    // those times).
    if (ms.channel.first_order_chan_q > 0.0)
      put(f, "volume of headwater inflow:          %16.1lf\n", b.total(flux::channel_headwater_inflow));
    if (ms.channel.xy_stream_inflow_on)
      put(f, "volume of XY stream inflows:         %16.1lf\n", b.total(flux::xy_stream_inflow));
    if (held_outlet_exchanges(ms.channel)) {
      put(f, "volume from the held outlet (in):    %16.1lf\n", b.total(flux::held_outlet_in));
      put(f, "volume to the held outlet (out):     %16.1lf\n", b.total(flux::held_outlet_out));
    }
    if (ms.channel.clipped_area_count > 0)
      put(f, "volume made at channel areas below 0:%16.1lf\n", b.total(flux::channel_area_fill));
  }
  // Total evaporation appears only in long-term runs using Richards infiltration.
  if (ms.clock.long_term && ms.soil.inf_richards)
    put(f, "volume of total evaporation:         %16.1lf\n", b.total(flux::evaporation));
  put(f, "volume from overland point sources:  %16.1lf\n", b.total(flux::overland_point_sources));
  if (ms.overland.ov_pump_given)
    put(f, "volume lifted by overland pumps:     %16.1lf\n", b.total(flux::overland_pumping));
  if (ms.lake.overland_lake_map_given)
    put(f, "volume drawn below initial lake levels:%14.1lf\n", b.total(flux::overland_lake_shortfall));

  // The head lines print for either kind of boundary. The slope and discharge lines need the grid
  // boundary (ov_boundary), not only the XY one.
  if (ms.overland.ov_boundary || ms.overland.xy_ov_boundary) {
    put(f, "\n");
    put(f, "Volume to specified head (out):      %16.1lf\n", b.total(flux::head_boundary_out));
    put(f, "Volume from specified head (in):     %16.1lf\n", b.total(flux::head_boundary_in));
    if (ms.overland.ov_boundary) {
      put(f, "Volume to specified slope (out):     %16.1lf\n", b.total(flux::slope_boundary_out));
      put(f, "Volume from specified discharge (in):%16.1lf\n", b.total(flux::discharge_boundary_in));
      put(f, "Volume to specified discharge (out): %16.1lf\n", b.total(flux::discharge_boundary_out));
      put(f, "Volume of specified discharge unmet: %16.1lf\n", b.total(flux::discharge_boundary_unmet));
    }
    put(f, "\n");
  }
  // Superlink lines need storm sewers; the channel exchanges also need explicit channels, and the
  // tile line needs gw_to_tile.
  if (ms.pipe.storm_sewer_given) {
    put(f, "overland inputs to superlink:        %16.1lf\n", b.total(flux::overland_to_pipes));
    put(f, "volume of superlink to overland:     %16.1lf\n", b.total(flux::pipes_to_overland));
    if (ms.channel.chan_explic) {
      put(f, "volume of superlink to channels:     %16.1lf\n", b.total(flux::pipes_to_channels));
      put(f, "volume of channels to superlink:     %16.1lf\n", b.total(flux::channels_to_pipes));
    }
    if (ms.pipe.gw_to_tile) put(f, "volume of gw to tile drains:         %16.1lf\n", b.total(flux::groundwater_to_pipes));
  }

  // The end storages follow one blank line, in the same order and under the same switches as the
  // initial storages.
  put(f, "\n");
  if (ms.lake.chan_lakes) put(f, "volume remaining in lakes            %16.1lf\n", b.at_end(store::channel_lakes));
  put(f, "volume remaining on surface:         %16.1lf\n", b.at_end(store::surface));
  if (ms.channel.chan_explic) put(f, "final volume in channels (cu. m):    %16.1lf\n", b.at_end(store::channels));
  if (ms.pipe.storm_sewer_given) put(f, "volume remaining in drains:          %16.1lf\n", b.at_end(store::pipes));
  put(f, "final volume of snow (cu. m):        %16.1lf\n \n", b.at_end(store::snow));
  put(f, "final volume of melt water (cu. m):  %16.1lf\n \n", b.at_end(store::melt_water));
  // Any positive snow volume left at the event's end triggers this banner.
  if (b.at_end(store::snow) > 0.0) put(f, "********WARNING - YOU HAVE SNOW ACCUMULATION !!!!!!!!!!!!!!!!\n");
}

void print_error(const model_state& ms, std::FILE* f) {
  // The ledger has already struck the event's balance; this reads its error, as a fraction, and
  // the two sides it compared.
  const event_balance& balance = ms.ledger.event();
  const double e = balance.error;
  // An event into which no water came, over storages that held none (a
  // zero-depth event between dry spells), has no balance to strike.
  const bool no_water = balance.no_water;
  if (no_water) {
    put(f, "mass conservation error:                         none: no water to balance\n");
    put(f, "Note: nothing came in and nothing was stored at the event's start.\n");
  } else {
    // The fraction prints as a percent with six decimals, so 0.0123 prints 1.230000. Its sign
    // picks the note that follows, and an error of exactly zero takes the "lost" note.
    put(f, "mass conservation error:                         %9.6lf percent\n", e * 100.0);
    if (e < 0.0)
      put(f, "Note: negative mass conservation error indicates mass was created: the outputs and final storage "
             "exceed the inputs and initial storage.\n");
    else
      put(f, "Note: positive mass conservation error indicates mass was lost: the outputs and final storage fall "
             "short of the inputs and initial storage.\n");
  }
  // Both sides print for every event, including one with no water to balance.
  put(f, "Mass input + original mass:           %9.6lf m3\n", balance.in_plus_initial);
  put(f, "Mass output + final mass:             %9.6lf m3\n", balance.out_plus_final);
  // The overland routing keeps every depth it leaves: no clean-up makes or
  // removes water at the event's end.
  put(f, "mass cleanup error from overland:     %9.6lf m3\n", 0.0);
  put(f, "\n");
  // Final soil water, like initial, prints only for long-term runs, as a percent.
  if (ms.clock.long_term)
    put(f, "final basin-averaged soil water content: %5.2lf percent\n", ms.soil.final_soil_moisture * 100.0);
  // The no-water case gets a second note, placed after the soil-water line.
  if (no_water) put(f, "Note: no rainfall was input.\n");
}

void print_soil_water(const model_state& ms, std::FILE* f) {
  using flux = water_flux;
  using store = water_store;
  const event_books b{ms.ledger};
  // The Richards block and the groundwater block are independent; a run with neither adds nothing
  // here.
  if (ms.soil.inf_richards) {
    put(f, "\n \n Richard's EQ. Computations \n \n");
    put(f, "volume lost due to dir. evap (cu. m):  %9.1lf\n", b.total(flux::direct_evaporation));
    put(f, "net vol infiltrated to soil (cu. m.):  %9.1lf\n", ms.soil.net_infil_vol);
    put(f, "vol groundwater recharge (cu. m):      %9.1lf\n", b.total(flux::groundwater_recharge));
    put(f, "Initial volume in soils (cu. m.):      %9.1lf\n", b.at_start(store::soil));
    put(f, "Final volume in soils (cu. m.):        %9.1lf\n", b.at_end(store::soil));
    put(f, "Richard equation mass balance error         %5.4lf percent\n", ms.soil.richards_mass_error);
    // The start count prints only when the soil state at the event's start is known, the same test
    // the initial soil water uses.
    if (ms.soil.event_start_known)
      put(f, "Number of cells at start of event   %12d\n", ms.soil.n_cells_start_event);
    else
      put(f, "Number of cells at start of event   not known: the event began before this run\n");
    put(f, "Number of cells at end of event     %12d\n", ms.soil.n_cells_end_event);
    put(f, "net volume of infiltration is infiltration minus evaporation\n");
  }
  if (!ms.groundwater.gw_simulation) return;
  put(f, "\n \n GROUNDWATER CALCULATION SUMMARIES FOR EVENT \n \n");
  put(f, "volume of water directly to surface from groundwater (cu. m): %9.1lf\n", b.total(flux::exfiltration));
  // Besides the event's own exfiltration, the run's cumulative exfiltration is shown as it stood
  // at the event's start and as it stands now.
  put(f, "beginning vol of water exfiltrated this event (cu. m):        %9.1lf\n",
      ms.ledger.run_total_at_event_start(flux::exfiltration));
  put(f, "total vol of water exfiltrated this run (cu. m):              %9.1lf\n",
      ms.ledger.run_total(flux::exfiltration));
  // Subtracting both fluxes from 0.0 turns their sign: saturated_unsaturated -300 and
  // soil_layer_to_groundwater 100 print 200.0.
  put(f, "vol from gw to unsat this event, w/o recharge (cu. m):        %9.1lf\n",
      0.0 - b.total(flux::saturated_unsaturated) - b.total(flux::soil_layer_to_groundwater));
  put(f, "vol groundwater recharge (cu. m):                             %9.1lf\n", b.total(flux::groundwater_recharge));
  if (ms.channel.chan_explic) {
    put(f, "vol from gw to chan  this event (cu. m):                      %9.1lf\n",
        b.total(flux::groundwater_to_channels));
    put(f, "vol from chan to gw  this event (cu. m):                      %9.1lf\n",
        b.total(flux::channels_to_groundwater));
    if (ms.lake.chan_lakes) {
      put(f, "vol from gw to lakes this event (cu. m):                      %9.1lf\n",
          b.total(flux::groundwater_to_channel_lakes));
      put(f, "vol from lakes to gw this event (cu. m):                      %9.1lf\n",
          b.total(flux::channel_lakes_to_groundwater));
    }
  }
  if (ms.pipe.storm_sewer_given)
    put(f, "vol gw to tile dtrains (cu. m):                               %9.1lf\n", b.total(flux::groundwater_to_pipes));
  // The XY boundary gain and loss print whenever XY input is in use, with or without channels.
  if (ms.output.xy_input_in_use) {
    put(f, "vol gain for gw from XY boundaries:                           %9.1lf\n", b.total(flux::xy_boundary_gain));
    put(f, "vol loss for gw from XY boundaries:                           %9.1lf\n", b.total(flux::xy_boundary_loss));
  }
  put(f, "\n");
}

// ------------------------------------------------------------- constituents

// The soil column's block of an event, from the constituents' mass ledger:
// its mass at the event's start and end and every term that crossed it in
// the event.
void print_soil_constituent(const model_state& ms, std::FILE* f, int c) {
  // The block needs the constituents' mass ledger. With none, or with c above the ledger's
  // constituent count, nothing prints for this constituent.
  const mass_ledger* books = ms.constituent.mass_books.get();
  if (!books || c > books->constituents()) return;
  // Each term is read as the event total of that term's ledger row for constituent c.
  auto event = [&](constituent_term t) { return books->event_total(c, row(t)); };
  mass_book b;
  put(f, "Soil Contaminant Transport Summary for %s \n", summary::constituent_label(ms, c).c_str());
  const double initial = books->mass(c, mass_compartment::soil_column, ledger_moment::event_start);
  const double final_mass = books->mass(c, mass_compartment::soil_column, ledger_moment::event_end);
  mass_line(f, "Initial Mass in Soil Column", initial);
  mass_line(f, "Final Mass in Soil Column", final_mass, 1);
  mass_line(f, "Mass added by infiltration", event(constituent_term::infiltration), 1);
  // Terms are booked whether or not their lines print: the water-table terms, decay and the
  // exchange pair are booked even when their lines are hidden, so any hidden term still moves the
  // error.
  b.gain(initial);
  b.loss(final_mass);
  b.gain(event(constituent_term::infiltration));
  if (ms.groundwater.water_table_given) {
    mass_line(f, "Exfiltration mass loss", event(constituent_term::exfiltration));
    mass_line(f, "Mass seepage to water table", event(constituent_term::seepage_to_water_table));
    mass_line(f, "Mass seepage from water table", event(constituent_term::seepage_from_water_table));
  }
  b.loss(event(constituent_term::exfiltration));
  b.loss(event(constituent_term::seepage_to_water_table));
  b.gain(event(constituent_term::seepage_from_water_table));
  if (is_contaminant(ms, c)) mass_line(f, "Soil decay mass", event(constituent_term::soil_decay));
  b.loss(event(constituent_term::soil_decay));
  // A nutrient's soil side is its partner pool, which the nutrient soil
  // step made up out of the water above it.
  const double from_soil = event(constituent_term::release_from_land);
  // Both the land's uptake and the nutrient pool's gain count as mass into the soil; release from
  // the land counts as mass out.
  const double to_soil = event(constituent_term::uptake_by_land) + event(constituent_term::nutrient_pool_gain);
  // The exchange lines print for a table contaminant, for a nutrient, or twice for a constituent
  // that is both. Each term is booked once below, whatever is printed.
  if (uses_contaminant_table(ms, c)) {
    mass_line(f, "Surface water exchange from soil", from_soil);
    mass_line(f, "Surface water exchange to soil", to_soil);
  }
  if (summary::is_nutrient(ms, c)) {
    mass_line(f, "NSM surface water exchange from soil", from_soil);
    mass_line(f, "NSM surface water exchange to soil", to_soil);
  }
  b.loss(from_soil);
  b.gain(to_soil);
  // A layer set back to zero from below it was given that mass.
  b.gain(event(constituent_term::soil_negative_reset));
  if (ms.constituent.sediment_contam) {
    // The soil surface's net gain with the sediment: a positive value is deposition into the
    // column, and b.net takes it with its sign.
    const double net = soil_gain_with_sediment(*books, c, true);
    mass_line(f, "Sediment eroded(-)/deposited(+)", net);
    b.net(net);
  }
  // Errors print with four decimals through ratio_line; the soil block closes with this one line,
  // plus a note when static soil concentrations are used.
  ratio_line(f, "Soil mass balance error", b.error(1e-16));
  if (ms.constituent.soil_static_conc)
    put(f, "When using static soil concentrations, mass balance errors represent implied additions "
           "to soil top layer \n");
}

// The event's sediment-bound masses, from the constituents' mass ledger:
// the mass on the suspended fines at the event's end, the net mass the
// fines gave the water, the net mass the soil surface gained with the
// sediment (soil_gain_with_sediment) and the mass the fines carried out at
// the outlet.
struct event_attached {
  // All four stay zero when sediment-bound contaminants are off or the ledger lacks the
  // constituent, so callers can print or book them without checking.
  double final_mass = 0.0, source = 0.0, deposited = 0.0, out = 0.0;
};

event_attached event_attached_of(const model_state& ms, int c) {
  event_attached a;
  const mass_ledger* books = ms.constituent.mass_books.get();
  if (!ms.constituent.sediment_contam || !books || c > books->constituents()) return a;
  auto event = [&](constituent_term t) { return books->event_total(c, row(t)); };
  a.final_mass = books->mass(c, mass_compartment::sediment_bound, ledger_moment::event_end);
  // The source is release minus sorption: 8 kg released and 3 kg sorbed give 5 kg into the water.
  // A negative source means the fines took more than they gave.
  a.source = event(constituent_term::release_from_sediment) - event(constituent_term::sorbed_onto_sediment);
  // The same soil gain the soil block prints. The overland block books it against the land surface
  // when there is no soil column.
  a.deposited = soil_gain_with_sediment(*books, c, true);
  a.out = event(constituent_term::outlet_on_sediment);
  return a;
}

void print_overland_constituent(const model_state& ms, std::FILE* f, int c) {
  const bool nsm = summary::is_nutrient(ms, c);
  // Computed once per block; all zero when sediment contamination is off.
  const event_attached attached = event_attached_of(ms, c);
  mass_book b;
  put(f, "Overland Contaminant Transport Summary for %s \n",
      summary::constituent_label(ms, c).c_str());
  put(f, "Amounts are total mass for event in (Kg) \n \n");
  mass_line(f, "Initial Dissolved Mass on Overland", at(ms.constituent.event_ov_mass_init, c));
  mass_line(f, "Final Dissolved Mass on Overland", at(ms.constituent.event_ov_mass_final, c));
  b.gain(at(ms.constituent.event_ov_mass_init, c));
  b.loss(at(ms.constituent.event_ov_mass_final, c));
  // The attached and total lines are for information and are not booked; the dissolved book covers
  // only water-borne mass.
  if (ms.constituent.sediment_contam) {
    mass_line(f, "Final attached to susp seds", attached.final_mass);
    mass_line(f, "Final total (attached+dissolved)", at(ms.constituent.event_ov_mass_final, c) + attached.final_mass);
  }
  // Without a soil column, mass left by drying cells stays on the land.
  if (!ms.constituent.soil_con_trans) {
    mass_line(f, "Initial undissolved mass", at(ms.constituent.event_ov_land_mass, c));
    mass_line(f, "Final undissolved mass", at(ms.constituent.event_ov_land_mass_final, c));
    b.gain(at(ms.constituent.event_ov_land_mass, c));
    b.loss(at(ms.constituent.event_ov_land_mass_final, c));
    // The land also gave the fines what they lifted and took back what
    // settled; that mass reached the water only through the fines' own
    // line (the sediment source), so it has no line here.
    b.net(attached.deposited);
  }
  // Point-source mass and precipitation are always booked as gains; exfiltration only when a water
  // table was given.
  mass_line(f, "Point source mass gain", at(ms.constituent.event_ov_point_mass, c));
  b.gain(at(ms.constituent.event_ov_point_mass, c));
  if (ms.groundwater.water_table_given) {
    mass_line(f, "Exfiltration gain", at(ms.constituent.event_ov_exfil_mass, c));
    b.gain(at(ms.constituent.event_ov_exfil_mass, c));
  }
  mass_line(f, "Precipitation gain", at(ms.constituent.event_ov_precip_mass, c));
  b.gain(at(ms.constituent.event_ov_precip_mass, c));
  if (uses_contaminant_table(ms, c)) {
    mass_line(f, "Uptake from soil", at(ms.constituent.event_ov_uptake_mass, c));
    // Without a soil column the land surface's masses above already hold
    // the exchange.
    if (ms.constituent.soil_con_trans) b.net(at(ms.constituent.event_ov_uptake_mass, c));
  }
  // A nutrient's soil uptake prints and books only with a soil column; without one the land masses
  // above hold the exchange, as for a table contaminant.
  if (nsm && ms.constituent.soil_con_trans) {
    mass_line(f, "Uptake from soil (NSM)", at(ms.constituent.event_ov_uptake_mass, c));
    b.net(at(ms.constituent.event_ov_uptake_mass, c));
  }
  // Nutrient kinetics gains and losses print with four decimals through ratio_line but are booked
  // like any other term.
  if (nsm) {
    ratio_line(f, "Gained from NSM kinetics", at(ms.constituent.event_ov_nsm_in_mass, c));
    b.gain(at(ms.constituent.event_ov_nsm_in_mass, c));
  }
  mass_line(f, "Infiltration", at(ms.constituent.event_ov_infil_mass, c));
  b.loss(at(ms.constituent.event_ov_infil_mass, c));
  // Overland mass leaves either to the channels as lateral flow or, without explicit channels,
  // straight through the outlet; only the one printed is booked.
  if (ms.channel.chan_explic) {
    mass_line(f, "Lateral flow to streams", at(ms.constituent.event_ov_qlat_mass, c));
    b.loss(at(ms.constituent.event_ov_qlat_mass, c));
  } else {
    mass_line(f, "Outlet flux", at(ms.constituent.event_ov_mass_out, c));
    b.loss(at(ms.constituent.event_ov_mass_out, c));
  }
  if (ms.overland.ov_boundary) {
    mass_line(f, "Boundary outflow", at(ms.constituent.event_ov_boundary_mass, c));
    b.loss(at(ms.constituent.event_ov_boundary_mass, c));
  }
  if (is_contaminant(ms, c)) {
    mass_line(f, "Decay loss", at(ms.constituent.event_ov_decay_mass, c));
    b.loss(at(ms.constituent.event_ov_decay_mass, c));
  }
  if (nsm) {
    ratio_line(f, "Loss to NSM kinetics", at(ms.constituent.event_ov_nsm_out_mass, c));
    b.loss(at(ms.constituent.event_ov_nsm_out_mass, c));
  }
  if (ms.lake.chan_lakes) {
    mass_line(f, "Flux to lake", at(ms.constituent.event_ov_lake_mass, c));
    b.loss(at(ms.constituent.event_ov_lake_mass, c));
  }
  if (ms.pipe.storm_sewer_given) {
    mass_line(f, "Dissolved entering the pipes", at(ms.constituent.event_ov_pipe_mass, c));
    b.loss(at(ms.constituent.event_ov_pipe_mass, c));
  }
  // Negative masses cut to zero are mass the scheme created.
  mass_line(f, "Negative mass", at(ms.constituent.event_ov_neg_mass, c));
  b.gain(at(ms.constituent.event_ov_neg_mass, c));
  // Only the sediment source is booked here. The attached mass entering channels, leaving the
  // outlet and entering lakes prints for information.
  if (ms.constituent.sediment_contam) {
    mass_line(f, "Sediment source", attached.source);
    b.net(attached.source);
    if (ms.channel.chan_explic) mass_line(f, "Attached entering channels", at(ms.constituent.chan_sed_lat_in_event, c));
    mass_line(f, "Attached exiting outlet", attached.out);
    if (ms.lake.chan_lakes) mass_line(f, "Attached entering lakes", at(ms.constituent.event_sed_attached_to_lake, c));
  }
  // Unlike the other blocks, this error comes from the book's percent().
  ratio_line(f, "Dissolved mass balance error", b.percent());
}

void print_channel_constituent(const model_state& ms, std::FILE* f, int c) {
  const bool nsm = summary::is_nutrient(ms, c);
  mass_book b;
  put(f, "Channel Contaminant Transport Summary for %s \n", summary::constituent_label(ms, c).c_str());
  put(f, "Amounts are total for event in (Kg) \n \n");
  put(f, "Dissolved State Mass Balance... \n \n");
  mass_line(f, "Initial Dissolved Mass in Channels", at(ms.constituent.chan_mass_init_event, c));
  mass_line(f, "Final Dissolved Mass in Channels", at(ms.constituent.chan_mass_final_event, c), 1);
  mass_line(f, "Mass gain from overland", at(ms.constituent.event_ov_qlat_mass, c));
  // The point-source line is followed by a blank line unless a nutrient's kinetics line comes
  // next, which then carries the blank line itself.
  mass_line(f, "Point source mass gain", at(ms.constituent.chan_point_mass_event, c), nsm ? 0 : 1);
  b.gain(at(ms.constituent.chan_mass_init_event, c));
  b.loss(at(ms.constituent.chan_mass_final_event, c));
  b.gain(at(ms.constituent.event_ov_qlat_mass, c));
  b.net(at(ms.constituent.chan_point_mass_event, c));  // net of what the sinks drew
  if (nsm) {
    ratio_line(f, "Mass gained in NSM kinetics", at(ms.constituent.chan_nsm_gain_event, c), 1);
    b.gain(at(ms.constituent.chan_nsm_gain_event, c));
  }
  // Lake inflow is booked as a gain; the exchange with lakes is booked net with its sign.
  if (ms.lake.chan_lakes) {
    mass_line(f, "Flow from lake to channel", at(ms.constituent.chan_lake_in_mass_event, c));
    mass_line(f, "Exchange with lakes (-)", at(ms.constituent.chan_lake_exch_mass_event, c));
    b.gain(at(ms.constituent.chan_lake_in_mass_event, c));
    b.net(at(ms.constituent.chan_lake_exch_mass_event, c));
  }
  mass_line(f, "Groundwater net mass gain(+)/loss(-)", at(ms.constituent.chan_gw_mass_event, c));
  b.net(at(ms.constituent.chan_gw_mass_event, c));
  // The event exchange is kept on the attached side: what the sediment
  // gains, the dissolved state loses.
  if (ms.constituent.sediment_contam) {
    // Printed and booked with the sign flipped: 2 kg gained by the sediment shows here as -2.00
    // and lowers the dissolved book by 2 kg.
    mass_line(f, "Exhange with sediments", -at(ms.constituent.chan_sed_exch_event, c));
    b.net(-at(ms.constituent.chan_sed_exch_event, c));
  }
  if (ms.lake.chan_lakes) {
    mass_line(f, "Flows to lake", at(ms.constituent.chan_lake_out_mass_event, c));
    b.loss(at(ms.constituent.chan_lake_out_mass_event, c));
  }
  // The outlet flux is always booked; decay needs a contaminant and kinetics losses a nutrient.
  mass_line(f, "Outlet mass flux", at(ms.constituent.chan_mass_out_event, c));
  b.loss(at(ms.constituent.chan_mass_out_event, c));
  if (is_contaminant(ms, c)) {
    mass_line(f, "Mass decay loss", at(ms.constituent.chan_decay_mass_event, c));
    b.loss(at(ms.constituent.chan_decay_mass_event, c));
  }
  if (nsm) {
    ratio_line(f, "Mass lost in NSM kinetics", at(ms.constituent.chan_nsm_loss_event, c));
    b.loss(at(ms.constituent.chan_nsm_loss_event, c));
  }
  ratio_line(f, "Contam mass balance error", b.error(1e-16));
  // Without sediment-bound contaminants the block ends after the dissolved balance.
  if (!ms.constituent.sediment_contam) return;
  // The channels' attached mass: initial + lateral + from the lakes +
  // taken from the water = out of the outlet + into the lakes + drawn by
  // the point sinks + final.
  const summary::attached_books a = summary::attached_books_of(ms, c, true);
  mass_book s;
  put(f, "Contaminants Attached to Sediment Mass Balance...\n \n");
  mass_line(f, "Lateral flow into channels", at(ms.constituent.chan_sed_lat_in_event, c));
  mass_line(f, "Exiting watershed", at(ms.constituent.chan_sed_out_event, c));
  // The exchange prints here with its stored sign, the opposite of the dissolved block's line, and
  // is booked net.
  mass_line(f, "Exchange with dissolved", at(ms.constituent.chan_sed_exch_event, c));
  mass_line(f, "Attached to suspended sed", at(ms.constituent.chan_sed_susp_event, c));
  s.net(at(ms.constituent.chan_sed_lat_in_event, c));  // net of what spilling water took back
  s.loss(at(ms.constituent.chan_sed_out_event, c));
  s.net(at(ms.constituent.chan_sed_exch_event, c));
  s.loss(at(ms.constituent.chan_sed_susp_event, c));
  if (ms.lake.chan_lakes) {
    mass_line(f, "Attached entering lakes", at(ms.constituent.chan_sed_to_lake_event, c));
    s.loss(at(ms.constituent.chan_sed_to_lake_event, c));
  }
  // The combined total adds final dissolved and suspended attached mass; it is printed only and
  // not booked.
  mass_line(f, "Total (dissolved+attached)",
            at(ms.constituent.chan_mass_final_event, c) + at(ms.constituent.chan_sed_susp_event, c));
  mass_line(f, "Initial attached in channels", a.chan_initial);
  s.gain(a.chan_initial);
  if (ms.lake.chan_lakes) {
    mass_line(f, "Attached leaving lakes", a.from_lakes);
    s.gain(a.from_lakes);
  }
  // Point-sink draws print and book only when the channels have point sources.
  if (summary::channel_point_sources(ms)) {
    mass_line(f, "Attached drawn by point sinks", a.chan_drawn);
    s.loss(a.chan_drawn);
  }
  ratio_line(f, "Attached mass balance error", s.error(1e-16));
}

void print_lake_constituent(const model_state& ms, std::FILE* f, int c) {
  mass_book b;
  put(f, "Lake Contaminant Transport Summary for %s \n", summary::constituent_label(ms, c).c_str());
  put(f, "Amounts are total mass for event (Kg) \n \n");
  put(f, "Dissolved State Mass Balance...\n");
  mass_line(f, "Initial Dissolved in Lakes", at(ms.constituent.lake_mass_init_event, c));
  mass_line(f, "Final Dissolved in Lakes", at(ms.constituent.lake_mass_final_event, c));
  mass_line(f, "Precip", at(ms.constituent.lake_precip_mass_event, c));
  mass_line(f, "Inflow", at(ms.constituent.lake_inflow_mass_event, c));
  mass_line(f, "Lake/chan exchange", at(ms.constituent.lake_chan_exch_event, c));
  mass_line(f, "Overland flux", at(ms.constituent.lake_ov_mass_event, c));
  mass_line(f, "Point source", at(ms.constituent.lake_point_mass_event, c));
  mass_line(f, "Groundwater flux", at(ms.constituent.lake_gw_mass_event, c), 1);
  mass_line(f, "Outflow", at(ms.constituent.lake_outflow_mass_event, c));
  mass_line(f, "Dissolved decay loss", at(ms.constituent.lake_decay_mass_event, c));
  // Lake boundary outflow needs both overland transport and the grid boundary. It is booked here,
  // before the other terms, but enters the same book.
  if (ms.constituent.ov_con_trans && ms.overland.ov_boundary) {
    mass_line(f, "Boundary outflow", at(ms.constituent.event_lake_boundary_mass, c));
    b.loss(at(ms.constituent.event_lake_boundary_mass, c));
  }
  // Every line printed above is booked: initial mass, precipitation, inflow and overland flux as
  // gains; channel exchange, point source and groundwater net with their signs; final mass,
  // outflow and decay as losses.
  b.gain(at(ms.constituent.lake_mass_init_event, c));
  b.loss(at(ms.constituent.lake_mass_final_event, c));
  b.gain(at(ms.constituent.lake_precip_mass_event, c));
  b.gain(at(ms.constituent.lake_inflow_mass_event, c));
  b.net(at(ms.constituent.lake_chan_exch_event, c));
  b.gain(at(ms.constituent.lake_ov_mass_event, c));
  b.net(at(ms.constituent.lake_point_mass_event, c));
  b.net(at(ms.constituent.lake_gw_mass_event, c));
  b.loss(at(ms.constituent.lake_outflow_mass_event, c));
  b.loss(at(ms.constituent.lake_decay_mass_event, c));
  if (ms.constituent.sediment_contam) {
    // Negated as in the channel block, because the exchange is stored on the attached side.
    mass_line(f, "Exchange with attached", -at(ms.constituent.lake_sed_exch_event, c));
    b.net(-at(ms.constituent.lake_sed_exch_event, c));
  }
  ratio_line(f, "Dissolved mass balance error", b.error(1e-16));
  if (ms.constituent.sediment_contam) {
    // The lakes' attached mass: initial + from their cells (net) + from
    // the channels + taken from the water = let out into the channels +
    // drawn by the point sinks + final (suspended and settled).
    const summary::attached_books a = summary::attached_books_of(ms, c, true);
    mass_book s;
    mass_line(f, "Overland inflow", at(ms.constituent.lake_sed_ov_in_event, c));
    mass_line(f, "Channel inflow", at(ms.constituent.lake_sed_chan_in_event, c));
    mass_line(f, "Exchange with dissolved", at(ms.constituent.lake_sed_exch_event, c));
    // Overland inflow to the lake sediment is booked net with its sign; channel inflow is a
    // straight gain.
    s.net(at(ms.constituent.lake_sed_ov_in_event, c));
    s.gain(at(ms.constituent.lake_sed_chan_in_event, c));
    s.net(at(ms.constituent.lake_sed_exch_event, c));
    mass_line(f, "Attached leaving lakes", a.from_lakes);
    s.loss(a.from_lakes);
    if (summary::channel_point_sources(ms)) {
      mass_line(f, "Attached drawn by point sinks", a.lake_drawn);
      s.loss(a.lake_drawn);
    }
    mass_line(f, "Initial attached in lakes", a.lake_initial);
    mass_line(f, "Final attached, suspended", a.lake_suspended);
    mass_line(f, "Final attached, on lake beds", a.lake_bed);
    s.gain(a.lake_initial);
    s.loss(a.lake_suspended);
    s.loss(a.lake_bed);
    ratio_line(f, "Attached mass balance error", s.error(1e-16));
  }
  // Per-lake lines for lakes 1 to num_lakes. The stored mass is divided by 1000 before printing;
  // the concentration prints as stored.
  for (int lake = 1; lake <= ms.lake.num_lakes; ++lake) {
    const double mass = at(ms.constituent.lake_mass, c, lake) / 1000.0;
    const double conc = at(ms.constituent.lake_conc, c, lake);
    put(f, "Final Mass in lake %ld =        %14.2lf \n", static_cast<long>(lake), mass);
    put(f, "Final Conc in lake (mg/L) %ld = %14.2lf \n \n", static_cast<long>(lake), conc);
  }
}

void print_constituents(const model_state& ms, std::FILE* f) {
  // Constituents are numbered from 1. For each, its soil, overland, channel and lake blocks print
  // in that order under their own switches, and a lake block needs both channel transport and
  // channel lakes.
  for (int c = 1; c <= ms.constituent.num_constituents; ++c) {
    if (ms.constituent.soil_con_trans) print_soil_constituent(ms, f, c);
    if (ms.constituent.ov_con_trans) print_overland_constituent(ms, f, c);
    if (ms.constituent.chan_con_trans) print_channel_constituent(ms, f, c);
    if (ms.constituent.chan_con_trans && ms.lake.chan_lakes) print_lake_constituent(ms, f, c);
  }
}

// ------------------------------------------------------------- sediments

void print_channel_sediments(const model_state& ms, std::FILE* f) {
  put(f, "Channel sediment routing mass quantities\n");
  put(f, "Quanties are this Event \n");
  // Sediment classes count from 1 to n_sed_classes, one line each with its volume into the
  // channels.
  for (int k = 1; k <= ms.constituent.n_sed_classes; ++k) {
    put(f, "Total sediment %d transported into channels this event: %10.2lf m3\n", k,
        at(ms.constituent.event_sed_to_chan, k));
  }
  put(f, "\n");
  summary::write_channel_sediments(ms, f, true);
  // Without channel lakes the lake sediment section is skipped; both paths end with one blank
  // line.
  if (!ms.lake.chan_lakes) {
    put(f, "\n");
    return;
  }
  put(f, "\n");
  summary::write_lake_sediments(ms, f, true);
  put(f, "\n");
}

// ------------------------------------------------------------- closing lists

void print_warnings(const model_state& ms, std::FILE* f) {
  // A mass error above 2 percent either way flags the event, unless it had no water to balance: an
  // error of -0.025 is 2.5 percent and warns.
  const bool mass_error = !ms.ledger.event().no_water && std::fabs(ms.ledger.event().error) * 100.0 > 2.0;
  const bool depth_exceeded = ms.channel.xsec_table_exceeded != 0;
  // The event's own water still on the surface: what the surface gained
  // over the event (a lake or a wet start holds water that is not).
  const double rain = ms.ledger.event_total(water_flux::rainfall_to_overland);
  const double left = ms.ledger.storage(water_store::surface, ledger_moment::event_end) -
                      ms.ledger.storage(water_store::surface, ledger_moment::event_start);
  // With 10000 m3 of rain and a surface holding 200 m3 at the start and 900 at the end, the gain
  // of 700 exceeds 500 and warns. A surface that lost water never warns; with no rain, any gain
  // warns.
  const bool water_left = left > 0.05 * rain;
  const int above_banks = ms.channel.above_bank_nodes;
  const std::vector<std::string>& cards = ms.project.project_options.card_warnings;
  // One text per lake that has filled its cells, built here so that its count feeds `any` before
  // the heading prints.
  std::vector<std::string> lakes;
  for (int L = 1; L <= ms.lake.num_lakes; ++L)
    if (lake_has_filled_its_cells(ms.lake, L)) lakes.push_back(full_lake_warning(ms.lake, ms.grid, L));
  const auto& cut = ms.hydromet.radar.cut;
  const bool radar_cut = cut.values > 0;
  // The heading and the closing "No Warnings." depend on the same test, so exactly one of them
  // appears.
  const bool any =
      mass_error || depth_exceeded || water_left || above_banks || radar_cut || !cards.empty() || !lakes.empty();
  if (any) put(f, "THE FOLLOWING WARNINGS ARE GIVEN:\n");
  // The cards of the project file that change nothing in this run, and
  // the events a storm run leaves out.
  for (const std::vector<std::string>* list : {&cards, static_cast<const std::vector<std::string>*>(&lakes)})
    for (const std::string& text : *list) {
      // toupper takes the character as unsigned char, which keeps bytes above 127 from being
      // passed as negative values.
      const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
      put(f, "-%c%s\n", first, text.c_str() + 1);
    }
  if (mass_error) {
    put(f, "-Mass conservation error (absolute) is larger than typical values (<2 percent).\n");
    put(f, " This indicates a problem with your data set, or that you are using the model\n");
    put(f, " to simulate an extreme event which violates one or more assumptions made\n");
    put(f, " in the development of NIVRA.  You should first check for errors in the\n");
    put(f, " channel inputs, including cross-sectional data.  A decrease in the model\n");
    put(f, " time step may also help alleviate this problem.\n\n");
  }
  if (water_left) {
    put(f, "-The surface held %.1lf m3 more at the end of the event than at its start, over\n", left);
    put(f, " 5 percent of the event's rain to the overland (%.1lf m3): its runoff was still\n", rain);
    put(f, " under way when the event ended.  A longer run carries it to the outlet.\n");
  }
  // Printed only when the radar reader cut at least one rate; the count, the largest rate and the
  // rain volume kept off all come from its cut record.
  if (radar_cut) {
    put(f, "-The radar gave %lld rate(s) above 100 mm/h (the largest %.1lf mm/h), each cut to 100 mm/h;\n",
        cut.values, cut.largest);
    put(f, " the cut kept %.1lf m3 of rain off the watershed (the console names each radar cell).\n", cut.volume);
  }
  if (depth_exceeded) {
    put(f, "-Depths exceeded the range of look-up table X-section data.\n");
    put(f, " This is usually a source of error, particularly near hydrograph peaks.\n");
  }
  if (above_banks) {
    // above_banks counts such nodes; any non-zero count warns.
    put(f, "-Water rose above the banks of %d channel node(s) that cannot spill onto the grid\n", above_banks);
    put(f, " (no OVERBANK_FLOW card); it stood in the channel above the banks.  The warnings\n");
    put(f, " above name each node.\n");
  }
  if (!any) put(f, "No Warnings.\n");
}

void print_inputs_and_processes(const model_state& ms, std::FILE* f) {
  put(f, "\n THE FOLLOWING INPUTS WERE READ:\n");
  // A project file is always reported as read; each other input line follows its own flag.
  put(f, "A project file was used.\n");
  if (ms.output.float_grass_maps) put(f, "Floating point GRASS maps were read.\n");
  if (ms.output.in_hyd_location_given) put(f, "Locations where discharge hydrographs are to be written.\n");
  if (ms.output.in_gwflux_location_given) put(f, "Locations where stream/groundwater fluxes are to be written.\n");
  if (ms.output.in_celldepdis_location_given) put(f, "Cells where depth and discharge are to be written.\n");

  // Any of the four infiltration methods makes the uniform soil moisture line possible when no
  // moisture map was given.
  const bool infiltration = ms.soil.green_ampt || ms.soil.inf_redist || ms.soil.inf_layered_soil || ms.soil.inf_richards;
  // Each line prints when its flag is on, in table order. Paired lines (distributed or uniform
  // roughness, distributed or uniform retention, distributed or uniform soil moisture, DRAIN or
  // backwater initialisation) exclude each other through their conditions.
  struct process_line {
    bool on;
    const char* text;
  } processes[] = {
      {ms.channel.chan_explic != 0, "Explicit diffusive-wave channel routing.\n"},
      {ms.channel.chan_drain != 0, "This was a channel initialation run using the DRAIN method.\n"},
      {ms.channel.chan_drain_routing && !ms.channel.chan_drain,
       "This was a channel initialzation run using thep backwater method.\n"},
      {ms.channel.apfa_xsec != 0, "APFA cross sections were simulated.\n"},
      {ms.channel.trap_preiss_xsec != 0, "Trapezoidal cross-sections with Preissmann slots were simulated.\n"},
      {ms.channel.table_preiss_xsec != 0,
       "Look-up table cross-sections with Preissmann slots were simulated.\n"},
      {ms.channel.xsec_tables_read != 0, "Look-up table data were read.\n"},
      {ms.hydromet.interception_coeff_given != 0, "Interception losses.\n"},
      {ms.overland.roughness_given != 0, "Distributed overland roughness.\n"},
      {ms.overland.manning_n_given && !ms.overland.roughness_given, "Uniform overland roughness.\n"},
      {ms.soil.moisture_given != 0, "Distributed initial soil moisture.\n"},
      {infiltration && !ms.soil.moisture_given, "Uniform initial soil moisture.\n"},
      {ms.lake.chan_lakes || ms.lake.overland_lake_map_given, "Lakes were simulated.\n"},
      {ms.overland.reten_depth_given != 0, "Spatially varied retention.\n"},
      {ms.overland.retention_given && !ms.overland.reten_depth_given, "Uniform retention depth.\n"},
      {ms.soil.inf_redist != 0, "Infiltration with redistribution.\n"},
      {ms.soil.green_ampt != 0, "Green & Ampt infiltration.\n"},
      {ms.soil.inf_richards != 0, "Infiltration by Richards Eq.\n"},
      {ms.soil.inf_layered_soil != 0, "G&A Infiltration through layered soils.\n"},
      {ms.constituent.soil_erosion_on != 0, "Overland soil erosion.\n"},
      {ms.constituent.chan_sed_on != 0, "Sediment transport in channels using Yang's eqn. for sand.\n"},
      {ms.groundwater.sacramento_given != 0, "Base flow using the Sacramento Soil Moisture Accounting Model.\n"},
  };
  // The heading prints even when no process flag is on.
  put(f, "\n THE FOLLOWING PROCESSES WERE SIMULATED:\n");
  for (const process_line& p : processes)
    if (p.on) put(f, "%s", p.text);
}

// The maps the run has written so far, with their interval: those its
// writers wrote, whatever else the cards switch on.
void print_maps(const model_state& ms, std::FILE* f) {
  // maps_written is a set of written_map bits; with none set the whole map section is left out.
  const int written = ms.output.maps_written;
  if (!written) return;
  // The interval is map_write_steps. The format lines follow the output flags, not which maps were
  // written.
  put(f, "\n THE FOLLOWING OUTPUT MAPS WERE WRITTEN EVERY %d TIMESTEP(S):\n", ms.clock.map_write_steps);
  if (ms.output.no_map_output) put(f, "ASCII grid (Arc/Info) output maps were written, one file per map time.\n");
  if (ms.output.dataset_output) put(f, "ASCII PAV maps of:\n");
  if (ms.output.binary_dataset) put(f, "BINARY PAV maps of:\n");
  // Each kind is a bit tested against maps_written: a value holding only the depth and discharge
  // bits prints just those two lines, in table order.
  struct map_line {
    int kind;
    const char* text;
  } maps[] = {
      {written_map::depth, "     overland flow depth.\n"},
      {written_map::discharge, "     discharge.\n"},
      {written_map::rainfall, "     distributed rainfall rate.\n"},
      {written_map::infiltration_depth, "     distributed infiltration depth.\n"},
      {written_map::infiltration_rate, "     distributed infiltration rate.\n"},
      {written_map::surface_moisture, "     distributed surface moisture.\n"},
      {written_map::snow_water_equivalent, "     snow water equivalent.\n"},
      {written_map::groundwater_head, "     groundwater head.\n"},
      {written_map::recharge_cumulative, "     groundwater recharge cumulative.\n"},
      {written_map::recharge_incremental, "     groundwater recharge incremental.\n"},
      {written_map::contaminant, "     overland contaminant concentration.\n"},
      {written_map::net_sediment, "     net volume of erosion/deposition.\n"},
      {written_map::suspended_sediment, "     suspended sediment volume.\n"},
      {written_map::sediment_flux, "     sediment flux.\n"},
  };
  for (const map_line& m : maps)
    if (written & m.kind) put(f, "%s", m.text);
}

void print_outputs(const model_state& ms, std::FILE* f) {
  // Maps come first, then the ASCII files written every hyd_write_steps steps. The outlet
  // hydrograph is always listed; the rest follow their flags.
  print_maps(ms, f);
  put(f, "\n THE FOLLOWING ASCII OUTPUT FILES WERE WRITTEN TO EVERY %d TIMESTEP(S):\n",
      ms.clock.hyd_write_steps);
  put(f, "     hydrograph at the catchment outlet.\n");
  if (ms.output.in_hyd_location_given) put(f, "     hydrographs at selected locations.\n");
  if (ms.constituent.soil_erosion_on) put(f, "     sediment outflow at the catchment outlet.\n");
  if (ms.constituent.chan_sed_on && ms.constituent.in_sed_loc) put(f, "     sediment hydrographs at selected locations.\n");
  if (ms.pipe.storm_sewer_given && ms.output.superlink_junc_flow_given)
    put(f, "Flows to/from selected superjunctions.\n");
  if (ms.pipe.storm_sewer_given && ms.output.superlink_node_flow_given)
    put(f, "Flows to/from selected superlink nodes.\n");
  if (ms.output.in_gwflux_location_given) put(f, "Stream/groundwater exchange fluxes.\n");
  if (ms.channel.chan_explic && ms.output.chan_depth_given) put(f, "     channel depth at every node (link/node file).\n");
  if (ms.channel.chan_explic && ms.output.chan_discharge_given)
    put(f, "     channel discharge at every node (link/node file).\n");
  // Link/node files need explicit channels; the sediment flux file also needs channel sediment.
  if (ms.channel.chan_explic && ms.constituent.chan_sed_on && ms.output.chan_sed_flux_given)
    put(f, "     channel sediment flux at every node (link/node file).\n");
}

}  // namespace

void write_summary_line(std::FILE* f, const char* label, double value, int width,
                        const char* format, char fill, int point_column, int extra) {
  // A null file writes nothing.
  if (!f) return;
  char text[512];
  // The value is formatted first so its decimal point can be found: %14.2lf of 1234.5 gives "
  // 1234.50", with the point at index 11.
  std::snprintf(text, sizeof text, format, value);
  const char* point = std::strchr(text, '.');
  // Text without a point, such as inf, nan or a format with no decimals, uses its length as the
  // point's index.
  const int p = point ? static_cast<int>(point - text) : static_cast<int>(std::strlen(text));
  const int label_length = static_cast<int>(std::strlen(label));
  std::fprintf(f, "%s ", label);
  // Prints the label, one space, then fill characters up to `width`: a 27-letter label with width
  // 50 gets 22 dots and ends at character 50. A label of 49 or more gets no fill and pushes the
  // number right.
  if (label_length < width - 1)
    for (int k = label_length + 1; k < width; ++k) std::fputc(fill, f);
  // The blanks put the point at the same character on every line: with the point at index 11 and
  // point_column 14 there are 4 blanks, so after 50 characters of label and fill the point is
  // character 50 + 4 + 12 = 66. A point already past the column gets one blank.
  const int blanks = (point_column - p > 0 ? point_column - p : 0) + 1;
  for (int k = 0; k < blanks; ++k) std::fputc(' ', f);
  std::fputs(text, f);
  // Writes extra + 1 newlines: 0 ends the line, and 1 adds a blank line.
  for (int k = 0; k <= extra; ++k) std::fputc('\n', f);
}

// The sections print in this fixed order to the summary file; nothing is written when it is not
// open.
void write_event_summary(model_state& ms) {
  std::FILE* f = ms.output.summary_file.fp;
  if (!f) return;
  print_heading(ms, f);
  print_rain_and_timing(ms, f);
  print_volumes(ms, f);
  print_error(ms, f);
  print_soil_water(ms, f);
  print_constituents(ms, f);
  // The overland sediment section prints only with erosion on and sed_transport_mode 1. As its own
  // heading says, its figures are run totals except the superlink amounts.
  if (ms.constituent.soil_erosion_on && ms.constituent.sed_transport_mode == 1) {
    put(f, "Overland Sediment Summary\n");
    put(f, "Quantities, except for amounts to Superlinks, are running totals for simulation - NOT "
           "EVENT \n");
    put(f, "Quantities for amount of sediment to superlink is for the single event\n");
    write_overland_sediment_classes(ms, f, true);
    if (ms.pipe.storm_sewer_given) {
      put(f, "\n");
      put(f, "Total water carrying sediments to superlinks (event) %16.8lf m3\n", ms.constituent.sl_sed_water_event);
    }
  }
  // Channel sediments follow the overland section whenever channel sediment transport is on.
  if (ms.constituent.chan_sed_on) print_channel_sediments(ms, f);
  // Warnings, then the inputs, the processes and the outputs close the event's block.
  print_warnings(ms, f);
  print_inputs_and_processes(ms, f);
  print_outputs(ms, f);
}

}  // namespace nivra
