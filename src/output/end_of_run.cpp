#include "output/end_of_run.h"
#include "output/nsm_output.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "channel/channel_hotstart.h"
#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "clock/time_loop.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/guarded_file.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/staged_files.h"
#include "core/state_file.h"
#include "groundwater/groundwater_state.h"
#include "groundwater/groundwater_hotstart.h"
#include "hydromet/hydromet_state.h"
#include "hydromet/weather_files.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/water_ledger.h"
#include "output/dataset_out.h"
#include "output/grid_writers.h"
#include "output/hotstart_coverage.h"
#include "output/linknode.h"
#include "output/output_state.h"
#include "output/pav_file.h"
#include "output/summary_common.h"
#include "quality/constituent_state.h"
#include "quality/ov_sed_record.h"
#include "soil/soil_hotstart.h"
#include "soil/soil_state.h"
#include "surface/lake_state.h"
#include "surface/overland_hotstart.h"
#include "surface/overland_state.h"

namespace nivra {

namespace {

// A map that the next run starts from could not be written: say which,
// and stop the remaining end-of-run outputs.
bool stop_with(const char* format, const char* name) {
  std::printf(format, name);
  set_error(own_message_code);
  report_error();
  return false;
}

void write_optimisation_line(model_state& ms) {
  std::FILE* f = ms.output.opt_output_file.fp;
  if (!f) return;
  double value = ms.output.optimize_sed ? ms.constituent.chan_sed_run.wash_out
                                        : ms.ledger.run_total(water_flux::outlet_discharge);
  // The calibration drivers compare against 35.32 cubic feet per cubic metre.
  if (!ms.output.optimize_sed && ms.output.qout_cfs) value *= 35.32;
  std::fprintf(f, "%d %13lf\n", ms.clock.event_index + 1, value);
  std::fflush(f);
  close_guarded_file(ms.output.opt_output_file);
}

// The file was opened at set-up (model/open_files.cpp), where a name that
// cannot be written stopped the run.
void write_flood_grid(model_state& ms) {
  if (!ms.output.flood_grid_file.is_open()) return;
  if (ms.output.no_map_output) {
    write_ascii_grid(ms.output.flood_grid_file, ms.grid.mask, ms.grid.north, ms.grid.south, ms.grid.east, ms.grid.west,
                     ms.grid.proj_rows, ms.grid.proj_cols, ms.overland.flood_depth_max.data());
    close_guarded_file(ms.output.flood_grid_file);
    return;
  }
  write_ts_single(ms.output.flood_grid_file, ms.clock.elapsed_min, ms.grid.rows, ms.grid.cols, ms.grid.mask,
                  ms.overland.flood_depth_max.data(), ms.output.binary_dataset);
  // The end card follows the file's own format, so a binary file stays readable.
  write_dataset_end(ms.output.flood_grid_file, ms.output.binary_dataset != 0);
}

// The nodes' highest water surfaces; a lake keeps no highest level and a
// structure no water surface of its own, so both lines are "0 -999.999".
void write_flood_stream(channel_state& channel, const lake_state& lakes) {
  if (!channel.flood_stream_file.is_open() || channel.yp_max_flood.empty()) return;
  write_linknode_step(channel.flood_stream_file, channel.num_stream_links, channel.nx1.data(), channel.og_nx1.data(),
                      channel.ltype.data(), 0, channel.yp_max_flood, nullptr, lnk_level, lakes.lake2link.data(), {});
}

void write_dataset_end_cards(output_state& output, constituent_state& cs) {
  guarded_file* series[] = {
      &output.depth_map_file,      &output.discharge_map_file,       &output.gw_head_map_file,
      &output.dis_rain_map_file,   &output.gw_recharge_cum_map_file, &output.gw_recharge_inc_map_file,
      &output.inf_depth_map_file,  &output.rate_of_infil_map_file,   &output.surf_moist_map_file,
      &cs.net_sed_volume_file,     &cs.max_sed_flux_file,            &cs.vol_sed_susp_file,
      &output.ov_con_map_file,     &output.snow_swe_map_file,
  };
  for (guarded_file* f : series)
    if (f->is_open()) write_dataset_end(*f, output.binary_dataset != 0);
  // Every contaminant's overland concentration and mass (ALL_CONTAM_OUTPUT).
  for (int i = 1; i <= output.map_series.count(); ++i)
    if (dataset_out* row = output.map_series.row(i)) {
      write_series_end(row[1]);
      write_series_end(row[2]);
    }
}

// The water surface and the discharge of every node a channel link routes,
// with the flow area the routing holds beside the surface (the area the
// section gives back for that surface may differ from it in its last
// digits).
void write_channel_state(std::FILE* depth, std::FILE* discharge, const channel_state& channel,
                         const lake_state& lakes) {
  for (int link = 1; link <= channel.num_stream_links; ++link) {
    const int t = channel.ltype[link];
    if (lakes.chan_lakes ? !summary::is_storage_link(t) : (t & link_single_value) != 0) continue;
    for (int node = 1; node <= channel.nx[link]; ++node) {
      if (channel.area.empty())
        summary::put(depth, "%d %d %.17g \n", node, link, channel.yp(node, link));
      else
        summary::put(depth, "%d %d %.17g %.17g\n", node, link, channel.yp(node, link), channel.area(node, link));
      summary::put(discharge, "%d %d %.17g\n", node, link, channel.qp(node, link));
    }
  }
}

// The channel hot-start: the nodes' water surfaces (name.dht) and
// discharges (name.qht), and the companion with the lakes, the nodes they
// hold and the sediment (channel/channel_hotstart.h).
bool write_channel_hotstart_files(model_state& ms, staged_files& hotstarts) {
  guarded_file* depth = hotstarts.open(ms.project.chan_hotstart_write_dht.view());
  if (!depth)
    return stop_with("Error: the channel hot-start %s cannot be opened for writing.\n",
                     ms.project.chan_hotstart_write_dht.c_str());
  guarded_file* discharge = hotstarts.open(ms.project.chan_hotstart_write_qht.view());
  if (!discharge)
    return stop_with("Error: the channel hot-start %s cannot be opened for writing.\n",
                     ms.project.chan_hotstart_write_qht.c_str());
  write_channel_state(depth->fp, discharge->fp, ms.channel, ms.lake);
  const std::string name = written_companion_name(ms.project.chan_hotstart_write_file);
  guarded_file* out = hotstarts.open(name);
  if (!out) return stop_with("Error: the channel hot-start state %s cannot be opened for writing.\n", name.c_str());
  const constituent_state& k = ms.constituent;
  const bool sediment = k.chan_sed_on && k.chan_sed.ready;
  channel_outlet outlet{ms.overland.qout};
  if (sediment) outlet = {ms.overland.qout, &k.chan_fine_out, &k.chan_sand_out};
  const clock_state& c = ms.clock;
  channel_clock_handover end;
  end.ended = c.model_time;
  end.routing = c.chan_flow_started;
  end.clock = clock_to_carry(c.chan_dt, c.chan_last_time, c.chan_next_time, c.model_time, c.chan_pace);
  write_channel_state_file(out->fp, ms.channel, ms.lake, ms.grid, sediment ? &k.chan_sed : nullptr, outlet, end);
  return true;
}

void write_channel_hotstart(const channel_state& channel) {
  std::FILE* f = channel.chan_hotstart_out_file.fp;
  for (int link = 1; link <= channel.num_stream_links; ++link)
    for (int node = 1; node <= channel.nx[link]; ++node)
      std::fprintf(f, "%4d %4d %8.3f %8.3f\n", node, link, channel.yp(node, link) - channel.bel(node, link),
                   channel.qp(node, link));
}

// The water table at the end of the run, the map a next run starts from
// (WATER_TABLE), named after the project file.
bool write_gw_hotstart(model_state& ms, staged_files& hotstarts) {
  groundwater_state& gw = ms.groundwater;
  const grid_state& grid = ms.grid;
  gw.gw_hotstart_out_file_name = ms.project.gw_hotstart_write;
  guarded_file* map = hotstarts.open(gw.gw_hotstart_out_file_name.view());
  if (!map)
    return stop_with("Can't open gw hot start map for writing out hotstart info: %s\n",
                     gw.gw_hotstart_out_file_name.c_str());
  write_grass_grid(*map, grid.mask, grid.north, grid.south, grid.east, grid.west, grid.rows, grid.cols,
                   gw.elevgw.data(), hotstart_decimals);
  const std::string name = written_companion_name(gw.gw_hotstart_out_file_name);
  guarded_file* state = hotstarts.open(name);
  if (!state)
    return stop_with("Error: the groundwater hot-start state %s cannot be opened for writing.\n", name.c_str());
  write_groundwater_state_file(state->fp, ms);
  return true;
}

// The ground of the elevation map moved by each cell's net change: the
// model's ground with the wetlands' offsets given back, so that the file
// read as a next run's ELEVATION puts that run on the same ground (its
// wetlands lowered by their offsets once, as they are read).
bool write_adjusted_elevations(const constituent_state& cs, const grid_state& grid, const lake_state& lakes,
                               staged_files& hotstarts) {
  guarded_file* map = hotstarts.open(cs.adjust_elev_file_name.view());
  if (!map) return stop_with("Can't open adjusted elevation map for writing: %s\n", cs.adjust_elev_file_name.c_str());
  array1d<double> ground;
  ground.alloc(grid.ncells);
  for (int c = 1; c <= grid.ncells; ++c) ground[c] = grid.elevation[c] + wetland_ground_offset(lakes, c);
  write_grass_grid(*map, grid.mask, grid.north, grid.south, grid.east, grid.west, grid.rows, grid.cols,
                   ground.data());
  return true;
}

bool write_sat_source_map(model_state& ms) {
  const char* name = ms.project.sat_source_write.c_str();
  if (!open_guarded_file(ms.output.sat_source_map_file, name, "w"))
    return stop_with("Can't open map for writing out sat. source info: %s\n", name);
  std::FILE* f = ms.output.sat_source_map_file.fp;
  write_grass_edges(f, ms.grid.north, ms.grid.south, ms.grid.east, ms.grid.west);
  std::fprintf(f, "rows: %5d\n", ms.grid.proj_rows);
  std::fprintf(f, "cols: %5d\n", ms.grid.proj_cols);
  int cell = 0;
  for (int r = 1; r <= ms.grid.proj_rows; ++r) {
    for (int c = 1; c <= ms.grid.proj_cols; ++c) {
      const bool inside = r <= ms.grid.mask.rows() && c <= ms.grid.mask.cols() && ms.grid.mask(r, c) > 0;
      if (inside && ++cell <= ms.groundwater.yes_exfil.size())
        std::fprintf(f, "%d ", ms.groundwater.yes_exfil[cell]);
      else
        std::fprintf(f, "0 ");
    }
    std::fprintf(f, "\n");
  }
  close_guarded_file(ms.output.sat_source_map_file);
  return true;
}

// Closes a file written during the run so that it can be read back; false
// when a write to it failed (its close named it). `path` gets the path it
// was written under (the run prefix included).
bool finish_written_file(guarded_file& f, std::string_view card_name, std::string& path) {
  if (!f.is_open()) {
    path = card_name;
    return true;
  }
  path = f.name.str();
  return close_guarded_file(f);
}

// Opens a file the run wrote to read it back: only a regular file, whose
// reads end with it (a device such as /dev/zero never ends).
bool open_written_file(guarded_file& f, const std::string& path) {
  if (!open_guarded_file(f, path, "r")) return false;
  std::error_code ec;
  if (std::filesystem::is_regular_file(os_path(f.name.view()), ec)) return true;
  close_guarded_file(f);
  return false;
}

// The PAV file copies the outlet hydrograph and the location series: a
// file whose writes failed, or that cannot be read back, is not read, and
// the PAV file is not written; the run then ends as a failure, naming both.
// The other end-of-run files are still written.
void write_pav_output(model_state& ms) {
  const char* card = "the PAV_HYDRO card";
  const std::string pav_name = ms.project.pav_hydro.str();
  std::string copied[2], failed;
  const char* why = "";
  guarded_file* sources[2] = {&ms.output.outlet_hydro_file, &ms.output.out_hyd_location_file};
  const std::string_view card_names[2] = {ms.project.outlet_hydro.view(), ms.project.out_hyd_location.view()};
  const int count = ms.output.in_hyd_location_given ? 2 : 1;
  for (int i = 0; i < count && failed.empty(); ++i) {
    if (!finish_written_file(*sources[i], card_names[i], copied[i])) {
      failed = copied[i];
      why = "could not be written completely (named above)";
    }
  }
  for (int i = 0; i < count && failed.empty(); ++i) {
    if (!open_written_file(*sources[i], copied[i])) {
      failed = copied[i];
      why = "cannot be read back as a regular file";
    }
  }
  guarded_file pav;
  if (!failed.empty()) {
    std::printf("Error: the PAV hydrograph file %s that %s asks for is not written: the file %s it copies %s.\n",
                pav_name.c_str(), card, failed.c_str(), why);
    set_error(own_message_code);
    report_error();
  } else if (!open_guarded_file(pav, pav_name, "w")) {
    stop_on_unmade_output(card, pav_name, pav_file_words.takes, pav_file_words.lost);
    report_error();
  } else {
    write_pav_hydrograph_file(ms.output.outlet_hydro_file, pav, ms.output.out_hyd_location_file,
                              ms.project.pav_hydro.c_str(), ms.clock.date_stamp_ymd, ms.clock.date_stamp_hhmm,
                              ms.clock.hyd_write_steps, ms.output.hydro_line_count);
  }
  close_guarded_file(ms.output.outlet_hydro_file);
  close_guarded_file(ms.output.out_hyd_location_file);
}

// The hour of a long-term run's weather, evapotranspiration and hourly
// output when it ended and what it evaporated after its last hourly line,
// which the overland and soil companions carry. A run that read no weather
// record carries none, or, ended at its start with its weather, the hour
// its hot-starts handed over.
carried_hour hour_to_carry(const model_state& ms) {
  carried_hour h;
  const clock_state& c = ms.clock;
  const hydromet_state& hm = ms.hydromet;
  if (!c.long_term) return h;
  if (!hm.weather_read()) return c.hour_kept;
  h.clock = clock_to_carry(3600.0, c.hmet_last_time, c.hmet_next_time, c.model_time, clock_pace::hourly);
  h.record = weather_julian({hm.hmet_hour_year, hm.hmet_hour_month, hm.hmet_hour_day, hm.hmet_hour_hour});
  h.evaporated = ms.ledger.run_total(water_flux::evaporation) - hm.last_total_evap;
  return h;
}

// The overland and soil hot-starts: the maps and their companions. A file
// that cannot be opened stops the run with an error: the next run would
// start from nothing, from an older file or from a cut one.
bool write_hotstart_maps(model_state& ms, staged_files& hotstarts) {
  if (ms.overland.write_ov_hotstart_given) {
    guarded_file* map = hotstarts.open(ms.project.write_ov_hotstart.view());
    if (!map)
      return stop_with("Error: the overland hot-start %s cannot be opened for writing.\n",
                       ms.project.write_ov_hotstart.c_str());
    write_grass_grid(*map, ms.grid.mask, ms.grid.north, ms.grid.south, ms.grid.east, ms.grid.west, ms.grid.rows,
                     ms.grid.cols, ms.overland.ov_depth.data(), hotstart_decimals);
    guarded_file* state = hotstarts.open(written_companion_name(ms.project.write_ov_hotstart));
    if (!state)
      return stop_with("Error: the overland hot-start state %s cannot be opened for writing.\n",
                       written_companion_name(ms.project.write_ov_hotstart).c_str());
    const ov_sed_record* sed = ms.constituent.soil_erosion_on ? ms.constituent.ov_sed.get() : nullptr;
    ov_sed_handover handover;
    if (sed) {
      const double step = ms.clock.ov_dt > 0.0 ? ms.clock.ov_dt : ms.clock.dt;
      handover.cells = &sed->cells;
      handover.outlet_rate = step > 0.0 ? sed->outlet_last_vol / step : 0.0;
      if (ms.constituent.adjust_elev == 1) handover.ground = ms.grid.elevation.data();
    }
    const clock_state& c = ms.clock;
    overland_handover end;
    end.ended = c.model_time;
    end.clock = clock_to_carry(c.ov_dt, c.ov_last_time, c.ov_next_time, c.model_time, c.ov_pace);
    end.event.until = c.ended_in_event ? c.model_time : 0.0;
    if (c.event_start_year > 0) {
      end.event.first_date = julian_date(c.event_start_year, c.event_start_month, c.event_start_day,
                                         c.event_start_hour, c.event_start_minute, 0.0);
      end.event.peak_q = c.peak_q;
      end.event.peak_time = c.peak_jdate;
    } else if (c.handed_event.figures) {
      // No event in this run: the last event is the one the hot-starts
      // it started from named.
      end.event.first_date = c.handed_event.first_date;
      end.event.peak_q = c.handed_event.peak_q;
      end.event.peak_time = c.handed_event.peak_time;
    }
    end.event.rain = event_rain(ms);
    end.hour = hour_to_carry(ms);
    const hydromet_state& hm = ms.hydromet;
    if (hm.rain_record.given)
      end.rain = rain_handed_on(hm.rain_record, hm.rained_periods, hm.rain_record_start, c.model_time, c.time_tol);
    write_overland_state_file(state->fp, ms.overland, ms.lake, ms.grid, handover, end);
  }
  if (ms.soil.write_sm_hotstart_given) {
    guarded_file* map = hotstarts.open(ms.project.write_sm_hotstart.view());
    if (!map)
      return stop_with("Error: the soil hot-start %s cannot be opened for writing.\n",
                       ms.project.write_sm_hotstart.c_str());
    const std::vector<double> surface = surface_moisture_at_end(ms.soil, ms.grid.ncells);
    write_grass_grid(*map, ms.grid.mask, ms.grid.north, ms.grid.south, ms.grid.east, ms.grid.west, ms.grid.rows,
                     ms.grid.cols, surface.data(), hotstart_decimals);
    guarded_file* state = hotstarts.open(written_companion_name(ms.project.write_sm_hotstart));
    if (!state)
      return stop_with("Error: the soil hot-start state %s cannot be opened for writing.\n",
                       written_companion_name(ms.project.write_sm_hotstart).c_str());
    // The fronts go on in the next run when this one ended inside an event.
    const int fronts = ms.clock.ended_in_event ? std::max(ms.clock.inf_event_step, 1) : 0;
    const clock_state& c = ms.clock;
    const hydromet_state& h = ms.hydromet;
    soil_event_clocks clocks;
    clocks.infiltration = clock_to_carry(c.inf_dt, c.inf_last_time, c.inf_next_time, c.model_time, c.inf_pace);
    if (ms.soil.sm_accounting)
      clocks.accounting = clock_to_carry(c.soilmoist_dt, c.soilmoist_last_time, c.soilmoist_next_time, c.model_time, c.soilmoist_pace);
    clocks.running = ms.soil.inf_redist ? c.inf_redist_active : 1;
    if (ms.soil.inf_redist) clocks.fronts_step = c.inf_event_step;
    clocks.hour = hour_to_carry(ms);
    // A run that read no weather (one that ended with its weather at its
    // start) hands on the ground temperature and the albedo it was handed;
    // one that left the hour beginning at its end to the next run, the
    // temperature that hour's balance starts from.
    const bool no_weather = c.long_term && !h.weather_read();
    const array1d<double>* ground = h.et_calls > 0 ? (c.hour_left ? &h.ground_temp : &h.ground_temp_at_hour)
                                    : no_weather    ? &h.carried_ground_temp
                                                    : nullptr;
    const array1d<double>* albedo = no_weather && h.et_calls == 0 ? &h.carried_albedo : &h.albedo_w_snow;
    write_soil_state_file(state->fp, ms.soil, ms.grid.ncells, fronts, c.model_time, clocks, ground, albedo);
  }
  return true;
}

// Lateral sediment of every channel node, one line per class, appended
// run after run.
void write_sediment_bed_output(model_state& ms) {
  guarded_file out;
  if (!open_guarded_file(out, ms.project.fyssi.view(), "a")) {
    stop_on_unmade_output("the FYSSI card", ms.project.fyssi.view(), lateral_sediment_words.takes,
                          lateral_sediment_words.lost);
    report_error();
    return;
  }
  const array2d<double>& q = ms.constituent.chan_sed.lateral_total;
  for (int k = 1; k <= ms.constituent.n_sed_classes; ++k) {
    for (int link = 1; link <= ms.channel.num_stream_links; ++link)
      for (int node = 1; node <= ms.channel.nx[link]; ++node) {
        const int flat = ms.channel.max_nodes_per_link * link + node;
        const double v = (!q.empty() && flat <= q.rows() && k <= q.cols()) ? q(flat, k) : 0.0;
        std::fprintf(out.fp, "%6.2lf ", v);
      }
    std::fprintf(out.fp, "\n");
  }
  std::fprintf(out.fp, "\n----------------------------------------------------------\n");
  close_guarded_file(out);
}

// Every file of the run's end after the series' end cards, the hot-starts
// into `hotstarts`. False once a file could not be opened (named with the
// error).
bool write_end_files(model_state& ms, staged_files& hotstarts) {
  if ((ms.channel.explic_backwater_given || ms.channel.write_chan_hotstart_given) &&
      !write_channel_hotstart_files(ms, hotstarts))
    return false;
  if ((ms.channel.chan_explic || ms.channel.chan_mesh) && ms.channel.chan_hotstart_out_file.is_open() &&
      ms.channel.num_stream_links >= 1)
    write_channel_hotstart(ms.channel);
  if (ms.groundwater.gw_simulation && !write_gw_hotstart(ms, hotstarts)) return false;
  if (ms.constituent.adjust_elev == 1 && !write_adjusted_elevations(ms.constituent, ms.grid, ms.lake, hotstarts))
    return false;
  if (ms.groundwater.any_exfil == 1 && ms.output.sat_source_map_on && !write_sat_source_map(ms)) return false;
  if (ms.output.pav_hydro_given) write_pav_output(ms);
  if (ms.output.zv_discharge_out) close_shared_output_file(ms.output);
  close_guarded_file(ms.overland.read_ov_hotstart_file);
  close_guarded_file(ms.soil.read_sm_hotstart_file);
  if (!write_hotstart_maps(ms, hotstarts)) return false;
  if (ms.constituent.soil_erosion_on && ms.constituent.chan_sed_on && ms.constituent.fyssi_given)
    write_sediment_bed_output(ms);
  if (ms.hydromet.snow_temp_given) write_series_end(ms.output.snow_temp_dataset);
  return true;
}

bool writes_hotstarts(const model_state& ms) {
  return ms.overland.write_ov_hotstart_given || ms.soil.write_sm_hotstart_given ||
         ms.channel.write_chan_hotstart_given || ms.channel.explic_backwater_given || ms.groundwater.gw_simulation ||
         ms.constituent.adjust_elev == 1;
}

}  // namespace

// The last column of the bed elevation file: what the link is.
constexpr long bed_flag_none = 0, bed_flag_structure = 1, bed_flag_lake = 2;

bool write_bed_elevations(model_state& ms) {
  ms.channel.chan_new_elev_file_name.assign("new_bed_elevations.txt");
  if (!open_guarded_file(ms.channel.chan_new_elev_file, ms.channel.chan_new_elev_file_name.view(), "w")) {
    std::printf("Can't open the file for printing updated bed elevations: %s\n",
                ms.channel.chan_new_elev_file_name.c_str());
    return false;
  }
  std::FILE* f = ms.channel.chan_new_elev_file.fp;
  std::fprintf(f, "Link Node  New Elev(m) Old ELev (m) struct_flag: 0 no structure, 1 - structure, "
                  "2 - lake \n");
  for (int link = 1; link <= ms.channel.num_stream_links; ++link) {
    const int t = ms.channel.ltype[link];
    const long l = link;
    if (t & link_is_lake) {
      std::fprintf(f, "Link %5ld is a lake %5ld  \n", l, bed_flag_lake);
      continue;
    }
    const long structure = (t & link_single_value) ? bed_flag_structure : bed_flag_none;
    for (int node = 1; node <= ms.channel.og_nx1[link]; ++node) {
      if (ms.constituent.adjust_channel_bed)
        std::fprintf(f, "%ld %ld %10.3lf %10.3lf %ld \n", l, static_cast<long>(node),
                     ms.channel.bel(node, link), ms.channel.org_bel(node, link), structure);
      else
        std::fprintf(f, "%ld %ld %10.3lf %10.3lf  %ld \n", l, static_cast<long>(node),
                     ms.channel.new_bel(node, link), ms.channel.org_bel(node, link), structure);
    }
  }
  close_guarded_file(ms.channel.chan_new_elev_file);
  return true;
}

void write_end_of_run_files(model_state& ms, staged_files& hotstarts) {
  if (ms.output.optimize_given) write_optimisation_line(ms);
  if (ms.output.flood_grid_given) write_flood_grid(ms);
  if (ms.output.flood_stream_given) write_flood_stream(ms.channel, ms.lake);
  correct_linknode_counts(ms);
  if (!ms.channel.chan_drain && ms.output.dataset_output) write_dataset_end_cards(ms.output, ms.constituent);
  if (ms.constituent.nutrients) write_nutrient_end_cards(ms);
  warn_uncarried_at_writing(ms);
  write_end_files(ms, hotstarts);
}

void put_hotstarts_in_place(const model_state& ms, staged_files& hotstarts, bool whole) {
  const error_state& e = process.error_block;
  if (whole && e.code == 0 && e.stop == 0) {
    if (hotstarts.put_in_place()) return;
    set_error(own_message_code);
    report_error();
  }
  hotstarts.give_up();
  if (writes_hotstarts(ms)) std::printf("%s\n", unplaced_hotstarts_line(hotstarts.files_left_new()).c_str());
}

void say_hotstarts_not_written(const model_state& ms) {
  if (writes_hotstarts(ms)) std::printf("%s\n", unplaced_hotstarts_line({}).c_str());
}

std::string unplaced_hotstarts_line(std::span<const staged_files::left_new> left_new) {
  if (left_new.empty()) return "The hot-starts of this run are not written: files of their names are left as they were.";
  std::string line = "The hot-starts of this run are not written whole: ";
  for (std::size_t i = 0; i < left_new.size(); ++i) {
    if (i > 0) line += "; ";
    line += left_new[i].place + " holds the new file of this run, its earlier file kept as " + left_new[i].kept;
  }
  return line + "; the files of the other names are left as they were.";
}

}  // namespace nivra
