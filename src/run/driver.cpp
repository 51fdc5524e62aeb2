// The simulation driver: the start of a run, the set-up sequence, the time
// loop with the error test after every step, the normal and the error end,
// and the teardown with its timing line.
#include "run/driver.h"

#include <cstdio>
#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "calibration/capture_buffer.h"
#include "channel/channel_setup.h"
#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "core/arrays.h"
#include "core/console_record.h"
#include "core/errors.h"
#include "core/guarded_file.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/replace.h"
#include "core/staged_files.h"
#include "core/time_series.h"
#include "groundwater/groundwater_state.h"
#include "groundwater/groundwater_step.h"
#include "groundwater/lumped_steps.h"
#include "hydromet/evapotranspiration_step.h"
#include "hydromet/frozen_ground.h"
#include "hydromet/hydromet_state.h"
#include "hydromet/rainfall_step.h"
#include "hydromet/snow_step.h"
#include "hydromet/weather_step.h"
#include "inputs/geometry.h"
#include "inputs/grid_state.h"
#include "inputs/surface_maps.h"
#include "model/card_table.h"
#include "model/check_options.h"
#include "model/model_state.h"
#include "model/open_files.h"
#include "model/project.h"
#include "model/run_outputs.h"
#include "model/run_parameters.h"
#include "output/analyzer.h"
#include "output/dataset_out.h"
#include "output/hotstart_coverage.h"
#include "output/linknode.h"
#include "output/mass_con_writer.h"
#include "output/nsm_output.h"
#include "output/output_state.h"
#include "output/end_of_run.h"
#include "output/run_summary.h"
#include "output/step_outputs.h"
#include "output/xy_steps.h"
#include "pipe/pipe_state.h"
#include "pipe/storm_sewer.h"
#include "quality/constituent_setup.h"
#include "quality/constituent_state.h"
#include "quality/contaminant/channel_attached_step.h"
#include "quality/contaminant/channel_constituents.h"
#include "quality/contaminant/overland_constituent_step.h"
#include "quality/contaminant/overland_point_sources.h"
#include "quality/contaminant/sediment_contaminant_step.h"
#include "run/map_phase.h"
#include "quality/contaminant/soil_column_step.h"
#include "run/steps.h"
#include "soil/infiltration_step.h"
#include "soil/soil_moisture_step.h"
#include "soil/soil_state.h"
#include "surface/lake_state.h"
#include "surface/overland_lakes.h"
#include "surface/overland_state.h"
#include "surface/overland_step.h"

namespace nivra {

namespace {

// The file slots of the record that the project's files go into, in record
// order. The files of the writers are closed by the record itself.
auto file_slots(model_state& ms) {
  return std::to_array<guarded_file*>({
      &ms.grid.elevation_file,
      &ms.grid.watershed_mask_file,
      &ms.grid.dike_map_file,
      &ms.grid.lowspot_input_file,
      &ms.clock.exchange_map_file,
      &ms.clock.mola_exchange_file,
      &ms.overland.roughness_file,
      &ms.overland.reten_depth_file,
      &ms.overland.read_ov_hotstart_file,
      &ms.overland.read_ov_state_file,
      &ms.soil.soil_type_file,
      &ms.soil.soil_moisture_file,
      &ms.soil.ks_file,
      &ms.soil.hc_file,
      &ms.soil.porosity_file,
      &ms.soil.pore_index_file,
      &ms.soil.residual_sat_file,
      &ms.soil.area_reduction_file,
      &ms.soil.soil_layer_table_file,
      &ms.soil.in_theta_location_file,
      &ms.soil.out_theta_location_file,
      &ms.soil.read_sm_hotstart_file,
      &ms.soil.read_sm_state_file,
      &ms.soil.evap_out_file,
      &ms.groundwater.sacramento_param_file,
      &ms.groundwater.conceptual_gw_param_file,
      &ms.groundwater.water_table_file,
      &ms.groundwater.water_table_state_file,
      &ms.groundwater.aquifer_bottom_file,
      &ms.groundwater.well_location_file,
      &ms.groundwater.gw_boundary_file,
      &ms.groundwater.gw_hycond_file,
      &ms.groundwater.gw_porosity_file,
      &ms.groundwater.well_level_file,
      &ms.groundwater.gw_flux_location_file,
      &ms.groundwater.out_gw_flux_location_file,
      &ms.lake.lake_map_file,
      &ms.lake.lake_data_file,
      &ms.lake.lake_output_file,
      &ms.channel.grid_stream_file,
      &ms.channel.chan_input_file,
      &ms.channel.chan_depth_out_file,
      &ms.channel.chan_discharge_out_file,
      &ms.channel.chan_velocity_out_file,
      &ms.channel.chan_stage_out_file,
      &ms.channel.stream_sed_flux_file,
      &ms.channel.chan_hotstart_in_file,
      &ms.channel.chan_hotstart_out_file,
      &ms.channel.chan_new_elev_file,
      &ms.channel.flood_stream_file,
      &ms.channel.chan_discharge_in_file,
      &ms.channel.chan_state_in_file,
      &ms.pipe.superlink_node_location_file,
      &ms.pipe.superjunction_location_file,
      &ms.pipe.superjunction_output_file,
      &ms.pipe.superlink_node_output_file,
      &ms.pipe.pipe_head_file,
      &ms.pipe.pipe_tile_file,
      &ms.pipe.pipe_flow_file,
      &ms.hydromet.raingage_file,
      &ms.hydromet.hmet_input_file,
      &ms.hydromet.orog_met_file,
      &ms.hydromet.albedo_file,
      &ms.hydromet.veg_height_file,
      &ms.hydromet.trans_coeff_file,
      &ms.hydromet.canopy_resist_file,
      &ms.hydromet.wilting_point_file,
      &ms.hydromet.storage_capacity_file,
      &ms.hydromet.interception_coeff_file,
      &ms.hydromet.nwsrfs_elev_snow_file,
      &ms.hydromet.init_swe_input_file,
      &ms.constituent.vol_sed_susp_file,
      &ms.constituent.max_sed_flux_file,
      &ms.constituent.net_sed_volume_file,
      &ms.constituent.outlet_sed_flux_file,
      &ms.constituent.outlet_sed_tss_file,
      &ms.constituent.out_tss_loc_file,
      &ms.constituent.contam_map_file,
      &ms.constituent.chan_contam_file,
      &ms.constituent.total_chan_p_file,
      &ms.constituent.total_chan_kn_file,
      &ms.constituent.total_chan_n_file,
      &ms.output.summary_file,
      &ms.output.outlet_hydro_file,
      &ms.output.opt_output_file,
      &ms.output.hyd_6digit_file,
      &ms.output.overland_depths_file,
      &ms.output.overland_wse_file,
      &ms.output.hyd_location_file,
      &ms.output.out_hyd_location_file,
      &ms.output.dep_dis_location_file,
      &ms.output.out_dep_dis_location_file,
      &ms.output.sed_hyd_location_file,
      &ms.constituent.out_sed_hyd_location_file,
      &ms.output.overland_depth_location_file,
      &ms.output.overland_wse_location_file,
      &ms.output.depth_map_file,
      &ms.output.discharge_map_file,
      &ms.output.gw_head_map_file,
      &ms.output.snow_swe_map_file,
      &ms.output.dis_rain_map_file,
      &ms.output.gw_recharge_cum_map_file,
      &ms.output.gw_recharge_inc_map_file,
      &ms.output.inf_depth_map_file,
      &ms.output.rate_of_infil_map_file,
      &ms.output.surf_moist_map_file,
      &ms.output.ov_con_map_file,
      &ms.output.sat_source_map_file,
      &ms.output.flood_grid_file,
      &ms.output.out_dep_location_file,
      &ms.output.out_con_location_file,
      &ms.output.out_mass_location_file,
      &ms.output.qin_output_file,
  });
}

void close_file_slots(model_state& ms) {
  for (guarded_file* f : file_slots(ms)) reset_guarded_file(*f);
}

// Every file of the record the run may hold open: the file slots, then the
// files of the writers (the constituents' gridded and link/node series, the
// nutrients' series and outlet series, the snow temperatures' dataset, the
// XY points' series, the coupling's segment fluxes, the storm sewers'
// record, the analyzers' files). Each output among them is looked at for a
// failed write at the output times and before the hot-starts are put in
// place. `visit` takes each guarded_file.
template <class Visit>
void for_each_run_file(model_state& ms, Visit&& visit) {
  for (guarded_file* f : file_slots(ms)) visit(*f);
  const auto dataset = [&](dataset_out& d) { visit(d.file); };
  const auto linknode = [&](mass_con_writer& w) {
    visit(w.mass_file);
    visit(w.con_file);
  };
  const auto rows = [](auto& table, const auto& each) {
    for (int i = 1; i <= table.count(); ++i)
      for (int j = 0; j <= table.row_length(); ++j) each(table.row(i)[j]);
  };
  output_state& o = ms.output;
  rows(o.map_series, dataset);
  rows(o.channel_series, linknode);
  dataset(o.snow_temp_dataset);
  if (nsm_writers* nsm = ms.constituent.nsm_out) {
    rows(nsm->outputs.series, dataset);
    dataset(nsm->outputs.total_ov_n_writer);
    dataset(nsm->outputs.total_ov_p_writer);
    rows(nsm->outputs2.series, linknode);
    linknode(nsm->outputs2.total_n_writer);
    linknode(nsm->outputs2.total_kn_writer);
    linknode(nsm->outputs2.total_p_writer);
    for (guarded_file& f : nsm->hydrographs.hyd_mass_files) visit(f);
    for (guarded_file& f : nsm->hydrographs.hyd_conc_files) visit(f);
  }
  visit(o.xy_out.ov_file);
  visit(o.xy_out.gw_file);
  visit(o.xy_out.stream_file);
  visit(o.zv.flux_file);
  visit(ms.pipe.superlink_flows_file);
  for (const std::unique_ptr<analyzer>& a : o.analyzers)
    if (a) visit(a->out_file);
}

// At each output time, a file of the run whose write has failed (its
// stream's error flag: a write the system refused) is named and stops the
// run, which would otherwise go on to its end with the file cut short. No
// stream is flushed here.
void check_run_writes(model_state& ms) {
  if (!hydrograph_step_due(ms.clock)) return;
  bool failed = false;
  for_each_run_file(ms, [&](guarded_file& f) { failed = failed || (f.fp && std::ferror(f.fp)); });
  if (failed) run_files_complete(ms);
}

// Appends the run's time to out_time.out (through the run prefix), the log
// every run appends its time to. False when the line is not appended
// whole: a log that cannot be opened is named here and stops the run, a
// write refused is named as the log closes (process.write_failures).
bool log_run_time(double seconds) {
  guarded_file log;
  if (!open_guarded_file(log, "out_time.out", "a")) {
    std::printf("Error: the file out_time.out, which every run appends its run time to, cannot be written; the run "
                "ends as a failure.\n");
    process.error_block.stop = 1;
    return false;
  }
  std::fprintf(log.fp, "total time (s): %8.2lf\n", seconds);
  return close_guarded_file(log);
}

// The words of the parameter searches, whose runs keep the console quiet.
bool is_search_word(const std::string& word) {
  return word == "-slm" || word == "-ms" || word == "-tr" || word == "-mlsl";
}

// The error test after a step: a waiting code is reported, and the run
// ends when the reporter (or the step) set the stop flag.
bool stopped() {
  if (process.error_block.code > 0) report_error();
  return process.error_block.stop != 0;
}

// The routines of one time step, in order; the error test follows every one
// that is marked.
constexpr time_step_routine step_routines[] = {
    {advance_clock, true},
    {read_precip_event, true},
    {update_hydromet, true},
    {init_event_state, true},
    {update_rainfall, true},
    {apply_rainfall, true},
    {apply_overland_point_sources, true},
    {infiltration_step, true},
    {longterm_hourly_output, true},
    {frozen_soil_step, false},  // tested with the snowmelt step
    {snowmelt_step, true},
    {apply_snowmelt, true},
    {et_removal_step, true},
    {sacramento_update, true},
    {conceptual_gw_step, true},
    {soil_column_constituent_step, true},
    {xy_overland_boundary_step, true},
    {overland_routing_step, true},
    {storm_sewer_step, true},
    {lakes_attached_to_cells, true},
    {cells_attached_to_pipes, true},
    {sediment_contaminant_source, true},
    {overland_constituent_processes, true},
    {overland_constituent_transport, true},
    {xy_groundwater_boundary_step, true},
    {groundwater_step, true},
    {overland_lake_step, true},
    {xy_stream_inflow_step, false},
    {channel_routing_step, true},
    {track_peak_values, true},
    {nsm_overland_step, true},
    {nsm_channel_step, true},
    {channel_constituent_step, true},
    {chan_sed_contam_step, true},
    {print_progress, true},
    {check_simulation_end, true},
    {exchange_maps_event_end, true},
    {finish_event, true},
    {track_flood_depths, false},
    {write_time_series_output, true},
    {write_map_output, true},
    {check_run_writes, true},
    {[](model_state& m) { check_analyzers(m, analyzer_event::step_end); }, false},
};

// What a set-up routine is handed: the run's record, and the project file
// and calibration buffer the run was started with.
struct run_start {
  model_state& ms;
  const std::string& project_file;
  capture_buffer* capture;
};

// A routine of the set-up sequence and whether the error test follows it.
struct set_up_routine {
  void (*run)(const run_start&);
  bool tested;
};

// A set-up routine that needs only the record.
template <void (*routine)(model_state&)>
void on_record(const run_start& s) {
  routine(s.ms);
}

void read_project(const run_start& s) { read_run_parameters(s.project_file, s.ms); }

// A calibration run writes its optimisation output whatever the project
// says; the copy of the cards has just put the project's own setting there.
void keep_calibration_output(const run_start& s) {
  if (s.capture) s.ms.output.optimize_given = 1;
}

void print_start_up(const run_start& s) { print_startup_info(s.ms, s.project_file); }

// The contaminant series, when every contaminant output is asked for.
void init_constituent_series(model_state& ms) {
  if (!ms.constituent.all_contam_output) return;
  if (ms.constituent.ov_con_trans) init_contaminant_map_series(ms);
  if (ms.constituent.chan_con_trans) init_channel_constituent_series(ms);
}

// The RELATIVE series count from the run's start, which the clock holds
// once it is set (a storm run starts at the first date of its
// precipitation file, a uniform storm at its START_DATE, a long-term run at
// its START_DATE or the first hour of its weather); the level series that
// leave a part of the run uncovered are named.
void shift_series_to_run_start(model_state& ms) {
  shift_relative_time_series(ms.clock.model_time);
  warn_of_series_outside_the_run(ms);
}

// A fault of the analyzer file stops the run before its first step.
void start_analyzers(model_state& ms) {
  if (ms.output.analyzers_given) setup_analyzers(ms, ms.project.analyzers.view());
  if (process.error_block.stop) return;
  check_analyzers(ms, analyzer_event::set_up_done);
}

// The set-up of a run, in order; the error test follows every routine that
// is marked, and the first test that finds the run stopped ends the set-up.
constexpr set_up_routine set_up_routines[] = {
    {read_project, true},
    {keep_calibration_output, false},
    {on_record<check_options>, true},
    {on_record<open_project_files>, true},
    {print_start_up, false},
    {on_record<setup_time_steps>, true},
    {on_record<read_input_maps>, true},
    {on_record<check_cards_against_inputs>, true},
    {on_record<check_run_outputs>, true},  // the contaminants' series joined
    {on_record<build_cell_connectivity>, true},
    {on_record<compute_cell_slopes>, true},
    {on_record<lay_carried_ground>, false},
    {on_record<init_station_distances>, true},
    {on_record<init_event_inputs>, true},
    {on_record<init_state_variables>, true},
    {on_record<init_evapotranspiration>, true},
    {on_record<init_snow_state>, true},
    {on_record<read_chan_point_sources>, true},
    {on_record<warn_uncarried_at_reading>, false},
    {on_record<alloc_calib_output>, false},
    {on_record<read_exchange_maps>, true},
    {on_record<init_xy_boundary_inputs>, true},
    {on_record<compute_initial_surface_volume>, false},
    {on_record<start_overland_routing>, true},
    {on_record<init_soil_contam>, true},
    {on_record<start_channel_constituent_books>, false},
    {on_record<init_simulation_clock>, true},
    {on_record<start_rain_record>, false},
    {on_record<warn_of_rain_passed_over>, true},
    {on_record<shift_series_to_run_start>, false},
    {on_record<hold_channel_outlet_at_start>, true},
    {on_record<alloc_soil_energy>, false},
    {on_record<start_analyzers>, true},
    // The outputs, once every input is read and every check of the set-up
    // passed: none of the list but the summary is opened or written before,
    // so a run refused at its set-up leaves the files it found.
    {on_record<init_xy_point_output>, true},
    {on_record<open_project_outputs>, true},
    {on_record<open_sediment_outputs>, true},
    {on_record<write_cell_numbers>, true},
    {on_record<init_grid_dataset_output>, true},
    {on_record<init_constituent_series>, true},
    {on_record<init_linknode_output>, true},
};

// The normal end of the run (end_run), with the run's time appended to
// out_time.out (`clock` given: `logged` then) once every other file has
// taken its writes: a log that cannot take its line fails the run before
// its hot-starts are put in place, as any other file of the run does.
void finish_run(model_state& ms, const wall_timer* clock, bool& logged) {
  staged_files hotstarts;
  write_run_summary(ms, hotstarts);
  bool whole = !stopped();
  if (whole) {
    check_analyzers(ms, analyzer_event::run_end);
    // A file that has not taken every write (the summary on a full disk)
    // is named, and its error stops the run.
    whole = run_files_complete(ms);
    if (clock) {
      logged = true;
      whole = log_run_time(clock->seconds()) && whole;
    }
    whole = !stopped() && whole;
  }
  put_hotstarts_in_place(ms, hotstarts, whole);
}

// Set-up, time loop and the end of the run; returns when the teardown is
// due, `ended` once the run has reached its end (where its hot-starts are
// put in place or given up), `logged` once it has appended its time to
// out_time.out there.
void simulate(model_state& ms, const std::string& project_file, capture_buffer* capture,
              const wall_timer& clock, bool& set_up_done, bool& ended, bool& logged) {
  if (!set_up_run(ms, project_file, capture)) return;
  set_up_done = true;

  const double init_time = clock.seconds();
  if (process.replace_on) print_replace_usage(ms.output.summary_file.fp, ms.project.optimizer_mode);
  const bool quiet = ms.project.super_quiet || ms.project.optimizer_mode == 1;
  if (!quiet) std::printf("total time to init(s): %8.1lf\n", init_time);
  error_state& e = process.error_block;
  if (e.code != 0) {
    check_analyzers(ms, analyzer_event::error_end);
    return;
  }
  if (!quiet) std::printf("Running....\n");
  if (ms.output.summary_file.fp) std::fprintf(ms.output.summary_file.fp, "Running.... \n\n");

  for (;;) {
    if (!run_time_step(ms)) return;
    if (e.code != 0) {
      // A code that no test reported: the error end.
      check_analyzers(ms, analyzer_event::error_end);
      return;
    }
    if (ms.clock.keep_running) continue;
    finish_run(ms, &clock, logged);
    ended = true;
    return;
  }
}

// The memory a run needs is not there: the message names what could not be
// had (an array the allocator named, else the part of the run) and the run
// stops as on any error.
void stop_out_of_memory(const std::bad_alloc& failure, const char* part) {
  error_state& e = process.error_block;
  if (dynamic_cast<const named_bad_alloc*>(&failure))
    std::printf("Error: not enough memory for %s; the run stops.\n", failure.what());
  else
    std::printf("Error: not enough memory to go on with %s of the run; the run stops.\n", part);
  std::fflush(stdout);
  e.code = 0;
  e.stop = 1;
}

// A run stopped by an error ends its summary, when one is open, with the
// error's message as the console shows it: the text the routine that
// stopped the run printed and the summary does not hold (a message of the
// table went to both already), then the line that says the run stopped.
void end_summary_on_error(const model_state& ms) {
  std::FILE* fp = ms.output.summary_file.fp;
  if (!fp) return;
  std::string text = console_since_mark();
  // From the message's first line when the routine printed others before
  // it (progress, a reader's account of what it read).
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, 5, "Error") == 0 || text.compare(at, 5, "ERROR") == 0) {
      text.erase(0, at);
      break;
    }
    if (text.find('\n', at) == std::string::npos) break;
  }
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  std::fprintf(fp, "\n%sThe run stopped on the error above.\n", text.c_str());
}

}  // namespace

std::span<const time_step_routine> time_step_sequence() { return step_routines; }

bool set_up_run(model_state& ms, const std::string& project_file, capture_buffer* capture) {
  const run_start start{ms, project_file, capture};
  for (const set_up_routine& r : set_up_routines) {
    console_mark();
    r.run(start);
    if (r.tested && stopped()) return false;
  }
  return true;
}

bool run_time_step(model_state& ms) {
  for (const time_step_routine& r : step_routines) {
    console_mark();
    r.run(ms);
    if (r.tested && stopped()) return false;
  }
  return true;
}

void end_run(model_state& ms) {
  bool logged = false;
  finish_run(ms, nullptr, logged);
}

void close_all_files(model_state& ms) {
  close_file_slots(ms);
}

bool run_files_complete(model_state& ms) {
  bool complete = true;
  for_each_run_file(ms, [&](guarded_file& f) {
    guarded_file* const one[] = {&f};
    complete = writes_complete(one) && complete;
  });
  return complete;
}

void shift_relative_time_series(double start_time) {
  for (const auto& series : process.ts_list) {
    if (!series || !series->relative) continue;
    const std::size_t n = std::min(static_cast<std::size_t>(series->count), series->times.size());
    for (std::size_t i = 0; i < n; ++i) series->times[i] += start_time;
  }
}

int run_simulation(const std::string& project_file, capture_buffer* capture,
                   const std::string& mode_word) {
  const wall_timer clock;
  error_state& e = process.error_block;
  std::unique_ptr<model_state> ms;
  try {
    ms = make_model_state();
  } catch (const std::bad_alloc&) {
    // Named here: the stop flag, not a code, makes the run a failure.
    std::printf("Error: not enough memory for the record of a model run.\n");
    e.code = 0;
    e.stop = 1;
    return 0;
  }
  e.code = 0;
  e.stop = 0;
  e.term = 0;
  const int bad_ranges_before = process.bad_range_reports;
  const int write_failures_before = process.write_failures;
  ms->project.optimizer_mode = is_search_word(mode_word) ? 1 : 0;
  if (capture) {
    ms->output.optimize_given = 1;
    ms->project.capture = capture;
  }
  ms->project.project_file.assign_cut(project_file);
  const int optimizer_mode = ms->project.optimizer_mode;

  bool ended = false, logged = false;
  {
    // The console's record keeps what the routine that stopped the run
    // printed and the summary lacks.
    const console_record console;
    bool set_up_done = false;
    try {
      simulate(*ms, project_file, capture, clock, set_up_done, ended, logged);
    } catch (const std::bad_alloc& failure) {
      // The run cannot go on without the memory: it stops as after any
      // error, its files closed and what it printed kept.
      stop_out_of_memory(failure, set_up_done ? "the time loop" : "the set-up");
    }
    // A run stopped before its end leaves the files of its hot-starts'
    // names as they were, and says so as a run whose end failed does.
    if (!ended) say_hotstarts_not_written(*ms);
    if (e.stop) end_summary_on_error(*ms);
  }

  close_all_files(*ms);
  std::fflush(stdout);
  std::fflush(stderr);
  ms.reset();
  // An array the run addressed out of its range has been named as it went:
  // the run's results cannot be trusted, and it ends as a failure.
  if (process.bad_range_reports != bad_ranges_before) {
    std::printf("Error: the run addressed an array out of its range (named above); it ends as a failure.\n");
    if (e.code == 0) e.code = own_message_code;
    e.stop = 1;
  }
  const double run_time = clock.seconds();

  // The log every run appends to is an output of the run too, opened
  // through the run prefix, so every batch or calibration run keeps its
  // own. A run that reached its end appended its line there, before its
  // hot-starts were put in place.
  if (!logged) log_run_time(run_time);
  if (optimizer_mode != 1) std::printf("Run time: %6.2lf(s) \n", run_time);
  std::fflush(stdout);
  // A file the run wrote is incomplete (each named as it was closed): the
  // run's results are not all there, and it ends as a failure.
  if (process.write_failures != write_failures_before) {
    const int files = process.write_failures - write_failures_before;
    std::fprintf(stderr, "Error: %d file%s of the run could not be written completely (named above); "
                 "the run ends as a failure.\n", files, files == 1 ? "" : "s");
    std::fflush(stderr);
    if (e.code == own_message_code) e.code = 0;  // left by the close, which named the file
    e.stop = 1;
  }
  return e.code;
}

}  // namespace nivra
