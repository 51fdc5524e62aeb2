#include "model/run_outputs.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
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
#include "model/card_table.h"
#include "model/model_state.h"
#include "model/project.h"
#include "output/dataset_out.h"
#include "output/output_state.h"
#include "pipe/pipe_state.h"
#include "quality/constituent_state.h"
#include "soil/soil_state.h"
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
  void file(const std::string& who, std::string_view name) {
    if (!name.empty()) list_.push_back({who, std::string(name), false, 0});
  }
  void files(const std::string& who, const std::vector<series_file>& written, int constituent = 0) {
    for (const series_file& f : written)
      if (!f.name.empty()) list_.push_back({who, f.name, f.grids, constituent});
  }
  // A map of the variable maps: a dataset file, or under MAP_TYPE 0 the
  // grids word####.asc in the folder the card names (map_output.cpp).
  void map(const char* word, std::string_view folder, const char* grid_word) {
    const output_state& o = ms_.output;
    if (o.no_map_output) {
      if (*grid_word) list_.push_back({card(word), join_folder(folder, std::string(grid_word) + "####.asc"), true, 0});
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
  if (ms.overland.write_ov_hotstart_given) {
    l.file(l.card("WRITE_OV_HOTSTART"), p.write_ov_hotstart.view());
    l.file(l.card("WRITE_OV_HOTSTART"), written_companion_name(p.write_ov_hotstart.view()));
  }
  if (ms.soil.write_sm_hotstart_given) {
    l.file(l.card("WRITE_SM_HOTSTART"), p.write_sm_hotstart.view());
    l.file(l.card("WRITE_SM_HOTSTART"), written_companion_name(p.write_sm_hotstart.view()));
  }
  if (ms.channel.write_chan_hotstart_given || ms.channel.explic_backwater_given) {
    const std::string who = l.card(ms.channel.write_chan_hotstart_given ? "WRITE_CHAN_HOTSTART" : "EXPLIC_BACKWATER");
    l.file(who, p.chan_hotstart_write_dht.view());
    l.file(who, p.chan_hotstart_write_qht.view());
    l.file(who, written_companion_name(p.chan_hotstart_write_file.view()));
  }
  if (ms.groundwater.gw_simulation && !p.gw_hotstart_write.empty()) {
    const std::string who = l.card("GW_SIMULATION") + " (its water table, named after the project)";
    l.file(who, p.gw_hotstart_write.view());
    l.file(who, written_companion_name(p.gw_hotstart_write.view()));
  }
  const constituent_state& k = ms.constituent;
  if (k.adjust_elev_given) l.file(l.card("ADJUST_ELEV"), k.adjust_elev_file_name.view());
  if (ms.output.flood_grid_given) l.file(l.card("FLOOD_GRID"), p.flood_grid.view());
  if (ms.output.pav_hydro_given) l.file(l.card("PAV_HYDRO"), p.pav_hydro.view());
  if (k.soil_erosion_on && k.chan_sed_on && k.fyssi_given) l.file(l.card("FYSSI"), p.fyssi.view());
}

// Where an output's file is, for the comparison: the path with every link
// followed (for grids, their folder's, with the pattern of their names),
// and whether it is a device or a pipe, which takes any number.
struct place {
  fs::path real;
  fs::path host;  // as the host names it, for the test of hard links
  bool any_number = false;
  bool existing_file = false;
};

fs::path followed(const fs::path& p) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(p, ec);
  if (ec) real = fs::absolute(p, ec).lexically_normal();
  return real;
}

place place_of(const run_output& o) {
  place at;
  at.host = fs::path(output_path_of(o.name));
  if (o.grids) {
    at.real = followed(at.host.parent_path()) / at.host.filename();
    return at;
  }
  std::error_code ec;
  const fs::file_status status = fs::status(at.host, ec);
  // A folder in the file's place is named where the output is opened.
  at.any_number = writes_to_device(o.name) || (!ec && fs::is_directory(status));
  at.existing_file = !ec && fs::is_regular_file(status);
  at.real = followed(at.host);
  return at;
}

bool one_file(const run_output& a, const place& pa, const run_output& b, const place& pb) {
  if (pa.any_number || pb.any_number) return false;
  if (pa.real == pb.real) return true;
  // A file where the other's grids are to be made.
  if (a.grids != b.grids) {
    const place& grids = a.grids ? pa : pb;
    const place& file = a.grids ? pb : pa;
    return grids.real.parent_path() == file.real;
  }
  if (!pa.existing_file || !pb.existing_file) return false;
  std::error_code ec;
  return fs::equivalent(pa.host, pb.host, ec) && !ec;
}

}  // namespace

std::vector<run_output> run_outputs_of(const model_state& ms) {
  output_list l(ms);
  add_series(l, ms);
  add_maps(l, ms);
  add_constituent_outputs(l, ms);
  l.file("every run (the numbers of the watershed's cells)", "maskmap");
  l.file("every run (its run time, appended)", "out_time.out");
  add_end_of_run(l, ms);
  return l.take();
}

bool outputs_are_apart(const model_state& ms, const std::vector<run_output>& outputs) {
  std::vector<place> places;
  places.reserve(outputs.size());
  for (const run_output& o : outputs) places.push_back(place_of(o));
  for (std::size_t b = 1; b < outputs.size(); ++b)
    for (std::size_t a = 0; a < b; ++a) {
      if (!one_file(outputs[a], places[a], outputs[b], places[b])) continue;
      if (outputs[a].constituent > 0 && outputs[b].constituent > 0 && outputs[a].constituent != outputs[b].constituent) {
        report_shared_output_name(ms, outputs[a].constituent, outputs[b].constituent);
      } else {
        const auto what = [](const run_output& o) {
          return o.grids ? "grids " + o.name + " (#### the map's number)" : "file " + o.name;
        };
        std::printf("Error: the %s that %s writes is the %s that %s writes (one file, by its name or through a "
                    "link): the one would overwrite the other. Give each a file of its own.\n",
                    what(outputs[b]).c_str(), outputs[b].who.c_str(), what(outputs[a]).c_str(),
                    outputs[a].who.c_str());
      }
      set_error(own_message_code);
      process.error_block.stop = 1;
      return false;
    }
  return true;
}

void check_run_outputs(model_state& ms) { outputs_are_apart(ms, run_outputs_of(ms)); }

}  // namespace nivra
