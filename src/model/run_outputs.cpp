#include "model/run_outputs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "channel/channel_state.h"
#include "core/errors.h"
#include "core/guarded_file.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/state_file.h"
#include "groundwater/groundwater_state.h"
#include "hydromet/hydromet_state.h"
#include "inputs/grid_state.h"
#include "model/card_table.h"
#include "model/model_state.h"
#include "model/project.h"
#include "output/dataset_out.h"
#include "output/output_state.h"
#include "output/step_outputs.h"
#include "pipe/pipe_state.h"
#include "quality/constituent_state.h"
#include "soil/soil_state.h"
#include "surface/lake_state.h"
#include "surface/overland_state.h"

namespace nivra {

namespace {

namespace fs = std::filesystem;

class output_list {
 public:
  explicit output_list(const model_state& ms) : ms_(ms) {}

  // The card on its line ("the OUTLET_HYDRO card on line 5 of the project
  // file").
  std::string card(const char* word) const {
    return card_on_line(word, card_line_number(ms_.project.project_options, word));
  }
  // The card of the words that the project gives (the first given, else
  // the first word): one field may be set by several cards.
  std::string card_of(std::initializer_list<const char*> words) const {
    for (const char* word : words)
      if (card_line_number(ms_.project.project_options, word) > 0) return card(word);
    return card(*words.begin());
  }
  void file(const std::string& who, std::string_view name, hot_start_kind hot = hot_start_kind::none) {
    if (!name.empty()) list_.push_back({who, std::string(name), false, 0, hot});
  }
  // A file the run reads.
  void read(const std::string& who, std::string_view name, hot_start_kind hot = hot_start_kind::none) {
    if (!name.empty()) list_.push_back({who, std::string(name), false, 0, hot, true});
  }
  void files(const std::string& who, const std::vector<series_file>& written, int constituent = 0) {
    for (const series_file& f : written)
      if (!f.name.empty()) list_.push_back({who, f.name, f.grids, constituent, hot_start_kind::none});
  }
  // A map of the variable maps: a dataset file, or under MAP_TYPE 0 the
  // grids word####.asc in the folder the card names (map_output.cpp).
  void map(const char* word, std::string_view folder, const char* grid_word) {
    const output_state& o = ms_.output;
    if (o.no_map_output) {
      if (*grid_word)
        list_.push_back({card(word), join_folder(folder, std::string(grid_word) + "####.asc"), true, 0,
                         hot_start_kind::none});
      return;
    }
    if (o.binary_dataset || !o.skip_index_maps) file(card(word), folder);
  }
  std::vector<run_output> take() { return std::move(list_); }

 private:
  const model_state& ms_;
  std::vector<run_output> list_;
};

void add_series(output_list& l, const model_state& ms) {
  const project_state& p = ms.project;
  const output_state& o = ms.output;
  l.file(l.card("SUMMARY"), p.summary.view());
  l.file(l.card("OUTLET_HYDRO"), p.outlet_hydro.view());
  if (o.sig_outlet_hydro_given) l.file(l.card("SIG_OUTLET_HYDRO"), p.sig_outlet_hydro.view());
  if (o.overland_depths_given) l.file(l.card("OVERLAND_DEPTHS"), p.overland_depths.view());
  if (o.overland_wse_given) l.file(l.card("OVERLAND_WSE"), p.overland_wse.view());
  if (ms.groundwater.gw_simulation && o.gw_well_level_given) l.file(l.card("GW_WELL_LEVEL"), p.gw_well_level.view());
  if (o.in_hyd_location_given) l.file(l.card("OUT_HYD_LOCATION"), p.out_hyd_location.view());
  if (o.in_gwflux_location_given) l.file(l.card("OUT_GWFLUX_LOCATION"), p.out_gwflux_location.view());
  if (o.in_celldepdis_location_given) l.file(l.card("OUT_CELLDEPDIS_LOCATION"), p.out_celldepdis_location.view());
  if (o.superlink_junc_flow_given) l.file(l.card("SUPERLINK_JUNC_FLOW"), p.superlink_junc_flow.view());
  if (o.superlink_node_flow_given) l.file(l.card("SUPERLINK_NODE_FLOW"), p.superlink_node_flow.view());
  if (o.lake_output_given) l.file(l.card("LAKE_OUTPUT"), p.lake_output.view());
  if (o.out_dep_location_given) l.file(l.card("OUT_DEP_LOCATION"), p.out_dep_location.view());
  if (o.out_con_location_given) l.file(l.card("OUT_CON_LOCATION"), p.out_con_location.view());
  if (o.out_mass_location_given) l.file(l.card("OUT_MASS_LOCATION"), p.out_mass_location.view());
  if (o.in_theta_location_given) l.file(l.card("OUT_THETA_LOCATION"), p.out_theta_location.view());
  if (o.optimize_given)
    l.file(l.card("OPTIMIZE"), p.optimize.empty() ? std::string_view("nivra_optim.out") : p.optimize.view());
  // The channels' link/node files and the pipes'.
  if (o.chan_depth_given) l.file(l.card("CHAN_DEPTH"), p.chan_depth_file_name.view());
  if (o.chan_discharge_given) l.file(l.card("CHAN_DISCHARGE"), p.chan_discharge.view());
  if (o.chan_stage_given) l.file(l.card("CHAN_STAGE"), p.chan_stage.view());
  if (o.chan_velocity_given) l.file(l.card("CHAN_VELOCITY"), p.chan_velocity.view());
  if (o.flood_stream_given) l.file(l.card("FLOOD_STREAM"), p.flood_stream.view());
  if (o.chan_sed_flux_given) l.file(l.card("CHAN_SED_FLUX"), p.chan_sed_flux.view());
  if (ms.pipe.storm_sewer_given) {
    if (o.pipe_head_given) l.file(l.card("PIPE_HEAD"), p.pipe_head.view());
    if (o.pipe_tile_given) l.file(l.card("PIPE_TILE"), p.pipe_tile.view());
    if (o.pipe_flow_given) l.file(l.card("PIPE_FLOW"), p.pipe_flow.view());
  }
  // The sediment's outlet and location series.
  const constituent_state& k = ms.constituent;
  if (k.soil_erosion_on) {
    l.file(l.card("OUTLET_SED_FLUX"), k.outlet_sed_flux_file_name.view());
    if (k.outlet_sed_tss) l.file(l.card("OUTLET_SED_TSS"), k.outlet_sed_tss_file_name.view());
    if (k.in_sed_loc && ms.channel.chan_explic) {
      l.file(l.card("OUT_SED_LOC"), k.out_sed_loc_file_name.view());
      if (k.out_tss_loc) l.file(l.card("OUT_TSS_LOC"), k.out_tss_loc_file_name.view());
    }
  }
  // The soil's evaporation output, of a fixed name.
  const soil_state& s = ms.soil;
  if ((s.inf_layered_soil || s.inf_richards || s.inf_redist) && (s.inf_richards || s.sm_accounting))
    l.file("the soil's evaporation output", "evap_out");
}

void add_maps(output_list& l, const model_state& ms) {
  const project_state& p = ms.project;
  const output_state& o = ms.output;
  const constituent_state& k = ms.constituent;
  if (o.depth_given) l.map("DEPTH", p.depth.view(), "depth.");
  if (ms.hydromet.snow_swe_file_given) l.map("SNOW_SWE_FILE", p.snow_swe_file.view(), "swe.");
  if (o.discharge_given) l.map("DISCHARGE", p.discharge.view(), "discharge.");
  if (o.dis_rain_given) l.map("DIS_RAIN", p.dis_rain.view(), "rain.");
  if (o.inf_depth_given) l.map("INF_DEPTH", p.inf_depth.view(), "infdep.");
  if (o.rate_of_infil_given) l.map("RATE_OF_INFIL", p.rate_of_infil.view(), "infrate.");
  if (o.surf_moist_given) {
    const std::string_view folder = p.surf_moist.view();
    l.map("SURF_MOIST", folder, !folder.empty() && is_path_sep(folder.back()) ? "surf." : "smoist.");
  }
  if (k.ov_con_trans && o.ov_con_map_given) l.map("OV_CON_MAP", p.ov_con_map.view(), "contam.");
  if (o.gw_output_given) l.map("GW_OUTPUT", p.gw_output.view(), "gw_head.");
  if (o.gw_recharge_cum_given) l.map("GW_RECHARGE_CUM", p.gw_recharge_cum.view(), "gwrechargecum.");
  if (o.gw_recharge_inc_given) l.map("GW_RECHARGE_INC", p.gw_recharge_inc.view(), "gwrechargeinc.");
  if (k.soil_erosion_on) {
    if (k.max_sed_flux) l.map("MAX_SED_FLUX", k.max_sed_flux_file_name.view(), "max_sed_flux.");
    if (k.net_sed_volume) l.map("NET_SED_VOLUME", k.net_sed_volume_file_name.view(), "net_sed_volume.");
    if (k.vol_sed_susp) l.map("VOL_SED_SUSP", k.vol_sed_susp_file_name.view(), "");
  }
}

void add_constituent_outputs(output_list& l, const model_state& ms) {
  for (const constituent_output& c : constituent_outputs_of(ms)) {
    std::string word = c.card;
    for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string card = l.card(word.c_str());
    l.files(c.constituent > 0 ? constituent_of_table(ms, c.constituent) + " (its series of " + card + ")" : card,
            c.files, c.constituent);
  }
}

// The end-of-run outputs: what a next run starts from, the flood grid and
// the files copied or appended once the last step is done.
void add_end_of_run(output_list& l, const model_state& ms) {
  const project_state& p = ms.project;
  using hot = hot_start_kind;
  if (ms.overland.write_ov_hotstart_given) {
    l.file(l.card("WRITE_OV_HOTSTART"), p.write_ov_hotstart.view(), hot::overland);
    l.file(l.card("WRITE_OV_HOTSTART"), written_companion_name(p.write_ov_hotstart.view()), hot::overland);
  }
  if (ms.soil.write_sm_hotstart_given) {
    l.file(l.card("WRITE_SM_HOTSTART"), p.write_sm_hotstart.view(), hot::soil);
    l.file(l.card("WRITE_SM_HOTSTART"), written_companion_name(p.write_sm_hotstart.view()), hot::soil);
  }
  if (ms.channel.write_chan_hotstart_given || ms.channel.explic_backwater_given) {
    const std::string who = l.card(ms.channel.write_chan_hotstart_given ? "WRITE_CHAN_HOTSTART" : "EXPLIC_BACKWATER");
    l.file(who, p.chan_hotstart_write_dht.view(), hot::channel);
    l.file(who, p.chan_hotstart_write_qht.view(), hot::channel);
    l.file(who, written_companion_name(p.chan_hotstart_write_file.view()), hot::channel);
  }
  if (ms.groundwater.gw_simulation && !p.gw_hotstart_write.empty()) {
    const std::string who = l.card("GW_SIMULATION") + " (its water table, named after the project)";
    l.file(who, p.gw_hotstart_write.view(), hot::groundwater);
    l.file(who, written_companion_name(p.gw_hotstart_write.view()), hot::groundwater);
    l.file(l.card("GW_SIMULATION") + " (its saturated-source map, named after the project)",
           p.sat_source_write.view());
  }
  const constituent_state& k = ms.constituent;
  if (k.adjust_elev_given) l.file(l.card("ADJUST_ELEV"), k.adjust_elev_file_name.view(), hot::ground);
  if (ms.output.flood_grid_given) l.file(l.card("FLOOD_GRID"), p.flood_grid.view());
  if (ms.output.pav_hydro_given) l.file(l.card("PAV_HYDRO"), p.pav_hydro.view());
  if (k.soil_erosion_on && k.chan_sed_on && k.fyssi_given) l.file(l.card("FYSSI"), p.fyssi.view());
  if (k.chan_sed_on) l.file("the channel sediment (the beds at the end of the run)", "new_bed_elevations.txt");
}

// The files the set-up writes of its own (the channel network's
// diagnostics, the conceptual groundwater model's upslope areas), the
// storm sewers' record of their exchange, the files of the programs the
// run is coupled to and the values at the XY output points.
void add_set_up_files(output_list& l, const model_state& ms) {
  if (ms.channel.chan_explic) {
    l.file("the channel routing (its links of one node)", "short_links.out");
    l.file("the channel routing (its beds above the ground)", "bad_thalweg.out");
  }
  if (ms.pipe.storm_sewer_given) l.file("the storm sewers (their exchange per pipe step)", "superlink_flows.out");
  if (ms.groundwater.conceptual_gw_given) l.file("the conceptual groundwater model (its upslope areas)", "upslope.out");
  const project_state& p = ms.project;
  const output_state& o = ms.output;
  if (o.zv_input_given && p.run_control.map_type != map_format::quib) l.file(l.card("ZV_INPUT"), p.zv_input.view());
  if (o.zv_fluxes) l.file(l.card("ZV_SEGMENT_FLUXES"), p.zv_segment_fluxes.view());
  if (o.xybdyoutput_on) {
    l.file(l.card("XYBDYOUTPUT_OVDEP"), o.xy_out.ov_file_name.view());
    l.file(l.card("XYBDYOUTPUT_GWHEAD"), o.xy_out.gw_file_name.view());
    l.file(l.card("XYBDYOUTPUT_STFLOW"), o.xy_out.stream_file_name.view());
  }
}

// The files the run reads that the cards name, with the project file and
// the mapping table: those read at the set-up (open_project_files and the
// map phase), the hot-starts with their companions tagged by their kind.
void add_inputs(output_list& l, const model_state& ms) {
  using hot = hot_start_kind;
  const project_state& p = ms.project;
  const output_state& o = ms.output;
  l.read("every run (its project file)", p.project_file.view());
  l.read(l.card("WATERSHED_MASK"), p.watershed_mask.view());
  l.read(l.card("ELEVATION"), p.elevation_file_name.view(), hot::ground);
  if (ms.grid.mapping_table_given) l.read(l.card("MAPPING_TABLE"), p.mapping_table.view());
  if (ms.grid.dike_map_given) l.read(l.card_of({"DIKE_MAP", "EMBANKMENT"}), p.dike_map.view());
  if (ms.grid.lowspot_file_given) l.read(l.card("LOWSPOT_FILE"), p.lowspot_file.view());
  if (o.overland_depths_given) l.read(l.card("OVERLAND_DEPTH_LOCATION"), p.overland_depth_location.view());
  if (o.overland_wse_given) l.read(l.card("OVERLAND_WSE_LOCATION"), p.overland_wse_location.view());
  const groundwater_state& g = ms.groundwater;
  if (g.gw_simulation) {
    if (g.gw_boundfile_given) l.read(l.card("GW_BOUNDFILE"), p.gw_boundfile.view());
    if (o.gw_well_level_given) l.read(l.card("OUT_WELL_LOCATION"), p.out_well_location.view());
    if (g.gw_hycond_map_given) l.read(l.card("GW_HYCOND_MAP"), p.gw_hycond_map.view());
    if (g.gw_porosity_map_given) l.read(l.card("GW_POROSITY_MAP"), p.gw_porosity_map.view());
    l.read(l.card("AQUIFER_BOTTOM"), p.aquifer_bottom.view());
  }
  if (g.water_table_given) {
    l.read(l.card("WATER_TABLE"), p.water_table.view(), hot::groundwater);
    if (g.gw_simulation) l.read(l.card("WATER_TABLE"), companion_name(p.water_table.view()), hot::groundwater);
  }
  const soil_state& s = ms.soil;
  if (s.inf_layered_soil || s.inf_richards || s.inf_redist) {
    l.read(l.card("SOIL_TYPE_MAP"), p.soil_type_map.view());
    l.read(l.card("SOIL_LAYER_INPUT_FILE"), p.soil_layer_input_file.view());
  }
  if (s.green_ampt || s.inf_redist) {
    if (s.moisture_given) l.read(l.card("MOISTURE"), p.moisture.view());
    if (s.conductivity_given) l.read(l.card("CONDUCTIVITY"), p.conductivity.view());
    if (s.capillary_given) l.read(l.card("CAPILLARY"), p.capillary.view());
    if (s.porosity_given) l.read(l.card("POROSITY"), p.porosity.view());
    if (s.inf_redist && s.pore_index_given) l.read(l.card("PORE_INDEX"), p.pore_index.view());
    if (s.inf_redist && s.residual_sat_given) l.read(l.card("RESIDUAL_SAT"), p.residual_sat.view());
  }
  const hydromet_state& h = ms.hydromet;
  if (ms.clock.long_term) {
    l.read(l.card_of({"HMET_GUV", "HMET_ASCII", "HMET_ASCII_PET", "HMET_SAMSON", "HMET_SURFAWAYS"}),
           p.hmet_file.view());
    if (h.hmet_orog_gages_given) l.read(l.card("HMET_OROG_GAGES"), p.hmet_orog_gages.view());
    if (h.albedo_given) l.read(l.card("ALBEDO"), p.albedo.view());
    if (h.et_calc_penman) {
      if (h.vheight_given) l.read(l.card("VHEIGHT"), p.vheight.view());
      if (h.tcoeff_given) l.read(l.card("TCOEFF"), p.tcoeff.view());
      if (h.canopy_given) l.read(l.card("CANOPY"), p.canopy.view());
      if (h.wilting_point_given) l.read(l.card("WILTING_POINT"), p.wilting_point.view());
    }
  }
  if (h.precip_file_given) l.read(l.card("PRECIP_FILE"), p.precip_file.view());
  if (h.interception_coeff_given) {
    l.read(l.card("STORAGE_CAPACITY"), p.storage_capacity.view());
    l.read(l.card("INTERCEPTION_COEFF"), p.interception_coeff.view());
  }
  if (h.init_swe_mode == initial_swe::from_map) l.read(l.card("INIT_SWE_DEPTH"), p.init_swe_file.view());
  const channel_state& ch = ms.channel;
  if (ch.chan_explic || ch.chan_mesh) l.read(l.card("STREAM_CELL"), p.stream_cell.view());
  if (ch.chan_explic) l.read(l.card("CHANNEL_INPUT"), p.channel_input.view());
  if (ms.lake.overland_lake_map_given) {
    l.read(l.card("OVERLAND_LAKE_MAP"), p.overland_lake_map.view());
    l.read(l.card("OVERLAND_LAKE_FILE"), p.overland_lake_file.view());
  }
  if (ms.overland.reten_depth_given) l.read(l.card("RETEN_DEPTH"), p.reten_depth.view());
  if (ms.overland.roughness_given) l.read(l.card("ROUGHNESS"), p.roughness.view());
  if (ms.constituent.contam_map_given) l.read(l.card("CONTAM_MAP"), p.contam_map.view());
  // The hot-starts read, with their companions.
  if (ms.overland.ov_hotstart_read_given) {
    const std::string who = l.card_of({"READ_OV_HOTSTART", "OV_INIT_DEPTH"});
    l.read(who, p.ov_hotstart_read_file.view(), hot::overland);
    l.read(who, companion_name(p.ov_hotstart_read_file.view()), hot::overland);
  }
  if (s.read_sm_hotstart_given) {
    l.read(l.card("READ_SM_HOTSTART"), p.read_sm_hotstart.view(), hot::soil);
    l.read(l.card("READ_SM_HOTSTART"), companion_name(p.read_sm_hotstart.view()), hot::soil);
  }
  if (ch.chan_hotstart_flag_in) {
    const std::string who = l.card_of({"READ_CHAN_HOTSTART", "EXPLIC_HOTSTART"});
    l.read(who, p.chan_hotstart_read_dht.view(), hot::channel);
    l.read(who, p.chan_hotstart_read_qht.view(), hot::channel);
    l.read(who, companion_name(p.chan_hotstart_read_file.view()), hot::channel);
  }
  // The files of the points the location outputs are written at.
  if (o.in_hyd_location_given) l.read(l.card("IN_HYD_LOCATION"), p.in_hyd_location.view());
  if (o.in_gwflux_location_given) l.read(l.card("IN_GWFLUX_LOCATION"), p.in_gwflux_location.view());
  if (o.in_celldepdis_location_given) l.read(l.card("IN_CELLDEPDIS_LOCATION"), p.in_celldepdis_location.view());
  if (ms.pipe.superlink_junc_location_given)
    l.read(l.card("SUPERLINK_JUNC_LOCATION"), p.superlink_junc_location.view());
  if (ms.pipe.superlink_node_location_given)
    l.read(l.card("SUPERLINK_NODE_LOCATION"), p.superlink_node_location.view());
  if (o.in_theta_location_given) l.read(l.card("IN_THETA_LOCATION"), p.in_theta_location.view());
  // Further files the cards name, each read where its process is set up
  // (an empty name is none given).
  l.read(l.card("ST_MAPPING_TABLE"), p.st_mapping_table.view());
  l.read(l.card("BOUND_TS"), p.bound_ts.view());
  l.read(l.card_of({"GW_FLUXBOUNDTABLE", "GW_FLUX_BOUNDTABLE"}), p.gw_fluxboundtable.view());
  l.read(l.card_of({"SACRAMENTO", "SACRAMENTO_PARS"}), p.sacramento.view());
  l.read(l.card("CONCEPTUAL_GW"), p.conceptual_gw.view());
  l.read(l.card("LINKS"), p.links.view());
  l.read(l.card("STORM_SEWER"), p.storm_sewer.view());
  l.read(l.card("GRID_PIPE"), p.grid_pipe.view());
  l.read(l.card("CHAN_POINT_INPUT"), p.chan_point_input.view());
  l.read(l.card("OV_POINT_SOURCE"), p.ov_point_source.view());
  l.read(l.card("OV_PUMP"), p.ov_pump.view());
  l.read(l.card("NWSRFS_ELEV_SNOW"), p.nwsrfs_elev_snow.view());
  l.read(l.card("ANALYZERS"), p.analyzers.view());
  if (ms.constituent.in_sed_loc) l.read(l.card("IN_SED_LOC"), ms.constituent.in_sed_loc_file_name.view());
  if (o.zv_fluxes) {
    l.read(l.card("ZV_SEGMENT_MAP"), p.zv_segment_map.view());
    l.read(l.card("ZV_NODES_TO_SEGS"), p.zv_nodes_to_segs.view());
  }
  if (o.xybdyoutput_on) l.read(l.card_of({"XYBDYOUTPUT_PTS", "XYBDYOUTPUT_MASK"}), o.xy_out.file_name.view());
}

// Where a file of the list is, for the comparison: the path the run
// opens (output_path_of, input_path_of), made absolute, with "." and ".."
// taken and every link followed as the system follows them (a link to a
// file not made yet to the file it will make); whether it is a device, a
// pipe or a folder, which takes any number of outputs (a folder in a
// file's place is named where the file is opened); whether it is a file
// that is there, whose identity on the disk finds a second name (a hard
// link). For grids the path ends in the pattern of their names.
struct place {
  fs::path real;
  fs::path host;  // as the host names it, for the test of hard links
  bool any_number = false;
  bool existing_file = false;
};

// The longest chain of links followed; beyond it (a loop) the path is
// taken as it stands.
constexpr int most_links = 40;

fs::path followed(const fs::path& p) {
  std::error_code ec;
  const fs::path whole = fs::absolute(p, ec);
  if (ec) return p.lexically_normal();
  // The parts still to walk, the next one last; `done` holds no link, so
  // ".." is its parent.
  std::vector<fs::path> ahead;
  const fs::path relative = whole.relative_path();
  for (auto part = relative.end(); part != relative.begin();) ahead.push_back(*--part);
  fs::path done = whole.root_path();
  int links = 0;
  while (!ahead.empty()) {
    const fs::path part = std::move(ahead.back());
    ahead.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      done = done.parent_path();
      continue;
    }
    fs::path next = done / part;
    if (fs::is_symlink(fs::symlink_status(next, ec)) && ++links <= most_links) {
      const fs::path target = fs::read_symlink(next, ec);
      if (!ec) {
        if (target.is_absolute()) done = target.root_path();
        const fs::path rest = target.relative_path();
        for (auto t = rest.end(); t != rest.begin();) ahead.push_back(*--t);
        continue;
      }
    }
    done = std::move(next);
  }
  return done;
}

place place_of(const run_output& o) {
  place at;
  at.host = fs::path(o.read ? input_path_of(o.name) : output_path_of(o.name));
  at.real = followed(at.host);
  if (o.grids) return at;
  std::error_code ec;
  const fs::file_status status = fs::status(at.host, ec);
  at.any_number = !o.read && (writes_to_device(o.name) || (!ec && fs::is_directory(status)));
  if (o.read && !ec && !fs::is_regular_file(status) && fs::exists(status)) at.any_number = true;
  at.existing_file = !ec && fs::is_regular_file(status);
  return at;
}

// Whether a file name is one of the grids of a pattern the run writes
// ("depth.0003.asc" of "depth.####.asc": the map's number of four digits or
// more, from 1 to `sets`; any number when `sets` is 0, the run's length
// not known at its set-up).
bool numbered_grid(const std::string& file, const std::string& pattern, int sets) {
  const std::size_t mark = pattern.find("####");
  if (mark == std::string::npos) return false;
  const std::string_view head(pattern.data(), mark), tail(pattern.data() + mark + 4, pattern.size() - mark - 4);
  if (file.size() < head.size() + 4 + tail.size() || file.compare(0, head.size(), head) != 0 ||
      file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string_view number(file.data() + head.size(), file.size() - head.size() - tail.size());
  if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  if (sets <= 0) return true;
  // The grids are numbered "%04d": 0003, 0099, 12345.
  if (number.size() > 10) return false;
  const long long n = std::stoll(std::string(number));
  char text[24];
  std::snprintf(text, sizeof text, "%04lld", n);
  return number == text && n >= 1 && n <= sets;
}

// Whether two files of the list are one file; `sets` the map sets the run
// writes (numbered_grid).
bool one_file(const run_output& a, const place& pa, const run_output& b, const place& pb, int sets) {
  if (pa.any_number || pb.any_number) return false;
  if (pa.real == pb.real) return true;
  // A file where the other's grids are to be made, or one of the grids.
  if (a.grids != b.grids) {
    const place& grids = a.grids ? pa : pb;
    const place& file = a.grids ? pb : pa;
    const fs::path folder = grids.real.parent_path();
    return folder == file.real ||
           (folder == file.real.parent_path() &&
            numbered_grid(file.real.filename().string(), grids.real.filename().string(), sets));
  }
  if (!pa.existing_file || !pb.existing_file) return false;
  std::error_code ec;
  return fs::equivalent(pa.host, pb.host, ec) && !ec;
}

std::string named(const run_output& o) {
  return o.grids ? "grids " + o.name + " (#### the map's number)" : "file " + o.name;
}

}  // namespace

std::vector<run_output> run_outputs_of(const model_state& ms) {
  output_list l(ms);
  add_series(l, ms);
  add_maps(l, ms);
  add_constituent_outputs(l, ms);
  l.file("every run (the numbers of the watershed's cells)", "maskmap");
  l.file("every run (its run time, appended)", "out_time.out");
  add_set_up_files(l, ms);
  add_end_of_run(l, ms);
  return l.take();
}

std::vector<run_output> run_inputs_of(const model_state& ms) {
  output_list l(ms);
  add_inputs(l, ms);
  return l.take();
}

bool outputs_are_apart(const model_state& ms, const std::vector<run_output>& outputs) {
  std::vector<place> places;
  places.reserve(outputs.size());
  for (const run_output& o : outputs) places.push_back(place_of(o));
  const auto stop = [] {
    set_error(own_message_code);
    process.error_block.stop = 1;
    return false;
  };
  const int sets = map_sets_of_run(ms);
  for (std::size_t b = 1; b < outputs.size(); ++b)
    for (std::size_t a = 0; a < b; ++a) {
      if (!one_file(outputs[a], places[a], outputs[b], places[b], sets)) continue;
      if (outputs[a].constituent > 0 && outputs[b].constituent > 0 && outputs[a].constituent != outputs[b].constituent)
        report_shared_output_name(ms, outputs[a].constituent, outputs[b].constituent);
      else
        std::printf("Error: the %s that %s writes is the %s that %s writes (one file, by its name or through a "
                    "link): the one would overwrite the other. Give each a file of its own.\n",
                    named(outputs[b]).c_str(), outputs[b].who.c_str(), named(outputs[a]).c_str(),
                    outputs[a].who.c_str());
      return stop();
    }
  // A file the run reads is never written over, but for what a run carries
  // to the next under one name: a hot-start read and written under one
  // name, and the ground ADJUST_ELEV writes over the ELEVATION map. The
  // set-up reads it whole, and the end of the run puts the new one in its
  // place with the hot-starts (Hot-starts, README).
  const std::vector<run_output> inputs = run_inputs_of(ms);
  for (const run_output& in : inputs) {
    const place at = place_of(in);
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      const run_output& out = outputs[k];
      if (in.hot_start != hot_start_kind::none && in.hot_start == out.hot_start) continue;
      if (!one_file(in, at, out, places[k], sets)) continue;
      std::printf("Error: the %s that %s writes is the file %s that %s reads (one file, by its name or through a "
                  "link): the run would write over what it reads. Give the output a file of its own.\n",
                  named(out).c_str(), out.who.c_str(), in.name.c_str(), in.who.c_str());
      return stop();
    }
  }
  return true;
}

void check_run_outputs(model_state& ms) { outputs_are_apart(ms, run_outputs_of(ms)); }

}  // namespace nivra
