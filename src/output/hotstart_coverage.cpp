/*
 * Tells the user, as warnings, which parts of a run's state its hot-starts leave out. At the end
 * of a run that writes hot-starts, it names each held part they do not carry and its end-of-run
 * volume. At set-up of a run that reads them, it names each part that starts from its initial
 * state and each hot-start read without its companion. It also warns about a long-term run started
 * off midnight before a storm that may fall as snow. All of it goes through warn or warn_at_set_up
 * and only reads the shared model_state, apart from the output those calls make.
 */
#include "output/hotstart_coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "channel/channel_state.h"
#include "channel/channel_storage.h"
#include "clock/clock_state.h"
#include "clock/time_loop.h"
#include "core/dates.h"
#include "core/state_file.h"
#include "groundwater/groundwater_state.h"
#include "groundwater/groundwater_storage.h"
#include "hydromet/hydromet_state.h"
#include "hydromet/interception.h"
#include "hydromet/snow_storage.h"
#include "inputs/grid_state.h"
#include "maps/input_report.h"
#include "model/model_state.h"
#include "model/project.h"
#include "output/output_state.h"
#include "pipe/pipe_state.h"
#include "pipe/pipe_storage.h"
#include "quality/constituent_state.h"
#include "soil/soil_state.h"
#include "soil/soil_storage.h"
#include "surface/lake_state.h"
#include "surface/lake_storage.h"
#include "surface/overland_state.h"
#include "surface/overland_step.h"
#include "surface/surface_storage.h"

namespace nivra {

namespace {

// At the end of a run, on the console and in the run summary under its
// balances.
void warn(model_state& ms, const std::string& text) {
  // The text is built once so the console and the summary get the same line.
  const std::string line = "Warning: " + text + "\n";
  // Optimizer runs (mode 1) and super-quiet runs skip the console but still get the summary line
  // below.
  if (ms.project.optimizer_mode != 1 && !ms.project.super_quiet) std::fputs(line.c_str(), stdout);
  // Written only while the summary file is open, so a run without a summary just loses this copy.
  if (std::FILE* f = ms.output.summary_file.fp) std::fputs(line.c_str(), f);
}

std::string cubic_metres(double v) {
  char text[64];
  // Two decimals in cubic metres: 1234.567 becomes "1234.57 m3".
  std::snprintf(text, sizeof text, "%.2f m3", v);
  return text;
}

// True when any infiltration scheme is on; with none, the soil holds no state worth naming.
bool any_scheme(const soil_state& s) { return s.green_ampt || s.inf_redist || s.inf_layered_soil || s.inf_richards; }

bool constituents(const constituent_state& k) {
  // True when any contaminant transport or nutrients are on; their masses are never carried.
  return k.ov_con_trans || k.chan_con_trans || k.soil_con_trans || k.nutrients;
}

// The parts of a run's state that no hot-start carries, each with what a
// run started from the hot-starts does with it.
struct uncarried {
  // Whether this run has the part at all; a false entry writes nothing.
  bool held;
  const char* part;
  // Completes the sentence after "a run started from them", so it is a verb phrase such as "starts
  // the ground thawed".
  const char* afresh;
};

}  // namespace

void warn_uncarried_at_writing(model_state& ms) {
  // Any write card counts; a run with none carries nothing, so it gets no warnings here.
  const bool ov = ms.overland.write_ov_hotstart_given != 0, sm = ms.soil.write_sm_hotstart_given != 0;
  // EXPLIC_BACKWATER counts as writing the channel hot-start.
  const bool ch = ms.channel.write_chan_hotstart_given || ms.channel.explic_backwater_given;
  if (!ov && !sm && !ch) return;
  std::string cards;
  // Joins the given card names with ", ": overland and channel give "WRITE_OV_HOTSTART,
  // WRITE_CHAN_HOTSTART".
  for (const auto& [given, name] : {std::pair{ov, "WRITE_OV_HOTSTART"}, std::pair{sm, "WRITE_SM_HOTSTART"},
                                    std::pair{ch, "WRITE_CHAN_HOTSTART"}})
    if (given) cards += std::string(cards.empty() ? "" : ", ") + name;
  const std::string head = "the hot-starts this run writes (" + cards + ") do not carry ";
  // The components with a hot-start card of their own that was left out.
  if (!ov) {
    // Surface water with the overland lake cells left out, plus the lakes' own storage when a lake
    // map is given, so the lake water is counted once.
    const double v = surface_storage(ms, overland_lake_cells::left_out, area_applied::to_the_sum) +
                     (ms.lake.overland_lake_map_given ? overland_lake_storage(ms) : 0.0);
    warn(ms, head + "the overland water (" + cubic_metres(v) + " at the end of the run): give WRITE_OV_HOTSTART.");
  }
  // Only when a scheme is on; without one the soil holds no infiltration state.
  if (!sm && any_scheme(ms.soil)) {
    const double v = soil_storage(ms, soil_below_layer::card_depth).total;
    warn(ms, head + "the soil water and the wetting fronts (" + cubic_metres(v) +
                 " in the soil at the end of the run): give WRITE_SM_HOTSTART.");
  }
  // Only an explicit channel run holds channel water.
  if (!ch && ms.channel.chan_explic) {
    const double v = channel_storage(ms) + (ms.lake.chan_lakes ? channel_lake_storage(ms.lake) : 0.0);
    warn(ms, head + "the channels and their lakes (" + cubic_metres(v) +
                 " at the end of the run): give WRITE_CHAN_HOTSTART.");
  }
  const hydromet_state& h = ms.hydromet;
  const snow_water snow = snow_storage(ms);
  // Cell area in square metres for the lumped stores; false is passed as lumped_storage's third
  // argument.
  const double area = ms.grid.grid_size * ms.grid.grid_size;
  const lumped_water lumped = lumped_storage(ms.groundwater, area, false);
  struct volume_part {
    bool held;
    const char* part;
    double volume;
    // Each entry without its own text falls back to this one.
    const char* afresh = "its initial state";
  };
  // The snow is named only here, where the run knows it holds some: a run
  // that reads the hot-starts cannot tell.
  const volume_part water[] = {
      {h.snow_present != 0, "the snow pack and its melt water", snow.snow + snow.melt_water,
       "INIT_SWE_DEPTH (no snow without it): give that run the snow water equivalent there"},
      {h.interception_coeff_given != 0, "the water on the canopy", canopy_storage(ms)},
      {ms.pipe.storm_sewer_given != 0, "the water in the pipes", pipe_storage(ms.pipe)},
      {ms.groundwater.sacramento_given || ms.groundwater.conceptual_gw_given, "the lumped model's stores",
       lumped.total()},
  };
  // Only parts this run holds are named, each with its end volume in cubic metres.
  for (const volume_part& p : water)
    if (p.held)
      warn(ms, head + p.part + " (" + cubic_metres(p.volume) + " at the end of the run): a run started from them " +
                   "starts it from " + p.afresh + ".");
  // Parts without a volume: a mass, a frost state or a geometry.
  const uncarried rest[] = {
      {constituents(ms.constituent), "the masses of the contaminants and nutrients",
       "starts them from their initial loads"},
      {h.gtfsm || h.cfgi, "the frozen ground (the frost index and the soil's ice)", "starts the ground thawed"},
      {ms.constituent.chan_sed_on && ms.channel.num_erode_bp_links > 0 && ch,
       "the cross-sections the sediment moved on the erodible break-point links",
       "starts them from the channel input file's sections"},
  };
  // Each held part gets one warning, in the order of the table.
  for (const uncarried& p : rest)
    if (p.held) warn(ms, head + p.part + ": a run started from them " + p.afresh + ".");
}

void warn_uncarried_at_reading(model_state& ms) {
  // ov means a depth map is read; it counts as a hot-start below only when its companion state was
  // read too.
  const bool ov = ms.overland.ov_hotstart_read_given != 0, sm = ms.soil.read_sm_hotstart_given != 0;
  const bool ch = ms.channel.chan_hotstart_flag_in != 0;
  // A depth map without a companion is a starting depth of one's own
  // (OV_INIT_DEPTH), no hot-start; it is named only where a companion would
  // have carried more.
  if (ov && !ms.overland.hotstart_state_read &&
      (ms.lake.overland_lake_map_given || ms.lake.wetlands_on || ms.constituent.soil_erosion_on)) {
    // The wetlands as the event's start leaves them: at their depth, or
    // at the map's in a run that carries the surface from event to event.
    const std::string file = companion_name(ms.project.ov_hotstart_read_file);
    // Which wetland start is named depends on whether the surface is carried between events.
    const char* wetlands = event_start_keeps_surface(ms) ? "the wetlands at this map's depth (the run carries the "
                                                           "surface water from event to event)"
                                                         : "the wetlands at their WETLAND_PROPERTIES depth";
    warn_at_set_up(ms, "READ_OV_HOTSTART " + ms.project.ov_hotstart_read_file.str() + " has no companion " + file +
                 ": the overland lakes start at their initial levels, " + wetlands + " and the cells without sediment.");
  }
  // A companion written before the ground was carried, or by a run whose
  // ground did not move, leaves ADJUST_ELEV the elevation map's ground.
  if (ov && ms.overland.hotstart_state_read && ms.constituent.adjust_elev == 1 && !ms.overland.hotstart_ground_read)
    warn_at_set_up(ms, "READ_OV_HOTSTART " + ms.project.ov_hotstart_read_file.str() + ": its companion " +
                 companion_name(ms.project.ov_hotstart_read_file) +
                 " carries no ground (GROUND lines), so the ground ADJUST_ELEV moves starts from the ELEVATION map.");
  // With no hot-start actually read (a lone depth map does not count), there is nothing more to
  // report.
  if (!(ov && ms.overland.hotstart_state_read) && !sm && !ch) return;
  std::string cards;
  for (const auto& [given, name] : {std::pair{ov, "READ_OV_HOTSTART"}, std::pair{sm, "READ_SM_HOTSTART"},
                                    std::pair{ch, "READ_CHAN_HOTSTART"}})
    if (given) cards += std::string(cards.empty() ? "" : ", ") + name;
  // Every later warning shares this head, which names the read cards in the same order as on
  // writing.
  const std::string head = "this run starts from hot-starts (" + cards + ") but ";
  // Not named when INIT_ELEV_HEAD is given.
  if (!ov && ms.overland.init_elev_head_given == 0) warn_at_set_up(ms, head + "not the overland water, which starts dry (or at INIT_ELEV_HEAD): give READ_OV_HOTSTART.");
  if (!sm && any_scheme(ms.soil))
    warn_at_set_up(ms, head + "not the soil, which starts from its initial water contents: give READ_SM_HOTSTART.");
  if (!ch && ms.channel.chan_explic)
    warn_at_set_up(ms, head + "not the channels, which start dry and their lakes at their initial levels: give "
                    "READ_CHAN_HOTSTART.");
  // A hot-start written before the companions were carries only its maps
  // and files.
  if (sm && !ms.soil.hotstart_state_read && any_scheme(ms.soil)) {
    const soil_state& s = ms.soil;
    // The first matching scheme in the order Richards, layered soil, redistribution decides the
    // text; a run with none of these three gets the Green-Ampt text.
    const char* afresh = s.inf_richards      ? "the nodes below the first of every column start from the soil table"
                         : s.inf_layered_soil ? "layers 2 and 3 start from the soil table and the fronts afresh"
                         : s.inf_redist       ? "the map's surface content is taken for the whole profile and the "
                                                "accounting layer, and the fronts start afresh"
                                              : "the infiltrated depth starts at 0";
    warn_at_set_up(ms, "READ_SM_HOTSTART " + ms.project.read_sm_hotstart.str() + " has no companion " +
                 companion_name(ms.project.read_sm_hotstart) + ": " + afresh + ".");
  }
  // Only lakes and sediment need the channel companion; plain channel water is in the main file.
  if (ch && !ms.channel.carried.read && (ms.lake.chan_lakes || ms.constituent.chan_sed_on))
    warn_at_set_up(ms, "READ_CHAN_HOTSTART " + ms.project.chan_hotstart_read_file.str() + " has no companion " +
                 companion_name(ms.project.chan_hotstart_read_file) +
                 ": the channel lakes start at their initial levels and the channel sediment from the initial "
                 "beds.");
  const hydromet_state& h = ms.hydromet;
  // The same parts as on writing, phrased as what starts afresh; the sediment sections are named
  // only when the channel hot-start is read.
  const uncarried rest[] = {
      {h.interception_coeff_given != 0, "the canopy", "starts dry"},
      {ms.pipe.storm_sewer_given != 0, "the pipes", "start from the storm sewer file's state"},
      {ms.groundwater.sacramento_given || ms.groundwater.conceptual_gw_given, "the lumped model's stores",
       "start from its file's contents"},
      {constituents(ms.constituent), "the contaminants and nutrients", "start from their initial loads"},
      {h.gtfsm || h.cfgi, "the frozen ground", "starts thawed"},
      {ch && ms.constituent.chan_sed_on && ms.channel.num_erode_bp_links > 0,
       "the sections of the erodible break-point links", "start from the channel input file's"},
  };
  // One warning for each held part.
  for (const uncarried& p : rest)
    if (p.held) warn_at_set_up(ms, head + "the hot-starts carry no state of " + p.part + ", which " + p.afresh + ".");
}

void warn_of_the_days_air(model_state& ms) {
  const clock_state& c = ms.clock;
  // Only a run that read some companion state counts as started from hot-starts here.
  const bool carried = ms.overland.hotstart_state_read || ms.soil.hotstart_state_read || ms.channel.carried.read;
  if (!c.long_term || !carried) return;
  // Julian days begin at noon, so adding 0.5 puts midnight on a whole number: 2450000.5 becomes
  // 2450001.0.
  const double day = c.model_time + 0.5;  // Julian days from midnight
  // A start within time_tol of midnight loses nothing, since the day's air starts with the run.
  if (std::fabs(day - std::round(day)) <= c.time_tol) return;
  // The next midnight in model time: a start at 2450000.75 (six in the morning) gives day
  // 2450001.25 and midnight 2450001.5.
  const double midnight = std::floor(day) + 0.5;
  // A storm counts when an event is taken over or joined, or when the next event starts before
  // that midnight.
  const bool storm = c.take_over_event || c.join_event > 0 || next_event_start(ms) < midnight - c.time_tol;
  if (!storm) return;
  const hydromet_state& h = ms.hydromet;
  // Height of the highest cell above the weather gauge, never below 0.
  const double rise = std::max(h.elev_max - h.hmet_elev_gage_value, 0.0);
  // From the record of the hour the start falls in.
  const double coldest = h.hmet_reader.coldest_air_between(c.model_time - 1.0 / 24.0 + c.time_tol, midnight);
  // Cooled at 9.8 C per km over the rise: air of 3.0 C with 500 m rise gives -1.9 C; when even
  // that is above the snow base temperature, no snow can fall and no warning is made.
  if (coldest - 9.8 * rise / 1000.0 > h.snow_temp_base) return;
  warn_at_set_up(ms, "this run starts from hot-starts at " + date_and_minute(c.model_time) +
                         ", off midnight, and a storm falls before the next midnight in air that can make snow: the "
                         "hot-starts do not carry the air temperatures of the day before the start, whose mean ages "
                         "at midnight the albedo of snow that has not melted that day, so snow that falls on bare "
                         "ground before then may melt otherwise than in one run. Split at midnight to go on as one "
                         "run.");
}

}  // namespace nivra
