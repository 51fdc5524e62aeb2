// The conceptual groundwater model in the run: its set-up, the link map that
// places its outflow, and its step.
#include <cstdio>

#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "clock/time_loop.h"
#include "core/errors.h"
#include "core/guarded_file.h"
#include "core/process.h"
#include "groundwater/groundwater_state.h"
#include "groundwater/lumped_steps.h"
#include "groundwater/sacramento.h"
#include "inputs/grid_state.h"
#include "maps/grid_map.h"
#include "maps/input_report.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/water_ledger.h"

namespace nivra {

// Sets up the conceptual groundwater model. It requires explicit channel routing, reads the store
// parameters and builds the upslope-area map. Any failure prints a message or relies on one
// already printed, then stops the run.
void open_conceptual_gw_params(model_state& ms) {
  groundwater_state& g = ms.groundwater;
  if (!g.conceptual_gw_given) return;
  if (!ms.channel.chan_explic) {
    std::printf("Error: the CONCEPTUAL_GW card's model returns its water to the channels; it needs explicit "
                "channel routing (CHAN_EXPLIC).\n");
    return stop_with_own_message();
  }
  const char* name = ms.project.conceptual_gw.c_str();
  if (!open_input_file(g.conceptual_gw_param_file, name)) {
    std::printf("Cannot open Conceptual GW input parameter file: %s\n", name);
    return stop_with_own_message();
  }
  g.upslope_area.alloc(ms.grid.ncells);
  const bool read = read_conceptual_gw(g.conceptual_gw_param_file, name, g.congw_store);
  close_guarded_file(g.conceptual_gw_param_file);
  // The parameter file is closed before this check, so it is closed whether or not the read
  // succeeded. upslope_area must already be allocated for produce_upslope_area to fill it.
  if (!read || !produce_upslope_area(ms.grid, g.upslope_area)) return stop_with_own_message();
  // The stores are kept as read in congw_init_store before any step changes congw_store.
  g.congw_init_store = g.congw_store;
  g.sac_area = ms.grid.watershed_area;
}

// The link map is read only when both explicit routing and the conceptual model are on. An empty
// LINKS name is reported like a file that cannot be opened.
void read_link_map(model_state& ms) {
  groundwater_state& g = ms.groundwater;
  if (!ms.channel.chan_explic || !g.conceptual_gw_given) return;
  const char* name = ms.project.links.c_str();
  guarded_file f;
  if (ms.project.links.empty() || !open_input_file(f, name)) {
    std::printf("Cannot open link file: %s\n", name);
    return stop_with_own_message();
  }
  if (!ms.project.super_quiet) std::printf("reading link map from file: %s\n", name);
  g.con_link.alloc(ms.grid.ncells);
  read_index_cell_map(ms.grid, f, name, g.con_link, ms.project.optimizer_mode);
  // A failed map read has already raised the stop flag, so the listing of links is skipped.
  if (process.error_block.stop) return;
  for (int c = 1; c <= ms.grid.ncells; ++c)
    if (g.con_link[c] > 0 && !ms.project.super_quiet) std::printf("%d  conlink  %d \n", c, g.con_link[c]);
}

void conceptual_gw_step(model_state& ms) {
  groundwater_state& g = ms.groundwater;
  clock_state& clock = ms.clock;
  if (!g.conceptual_gw_given || !is_due(ms, clock.congw_next_time)) return;
  g.congw_step_count += 1.0;
  // On the first step nothing was counted before, so the whole accumulated infiltration becomes
  // this step's input.
  if (g.congw_step_count == 1.0) g.congw_infil_prev = 0.0;
  // This check guards the division by the cell count on the next line.
  if (ms.grid.ncells < 1) return;
  // The running total is in m summed over the cells. Its rise since the last step, averaged per
  // cell, becomes mm. For example, a rise of 0.5 m over 100 cells gives 5 mm.
  const double input = (g.congw_infil_in - g.congw_infil_prev) / ms.grid.ncells * 1000.0;
  g.lumped_input_mm = input;
  msg_printf("congw_input %lf \n", g.congw_infil_in);
  clock.congw_last_time = clock.model_time;
  clock.congw_next_time = clock.model_time + clock.congw_dt_days;
  congw_store_block& s = g.congw_store;
  g.congw_storage_before = s.slow_content + s.fast_content;
  g.congw_input = input;
  const congw_outflows q = congw_two_store(input, s);
  g.congw_outflow_1 = q.slow;
  g.congw_outflow_2 = q.fast;
  g.congw_storage_after = s.slow_content + s.fast_content;
  // This is the residual as a percent of the input, 0 when storage change and outflow match the
  // input. With no input, the previous value stays.
  if (input > 0.0)
    g.congw_balance_pct = (g.congw_storage_before - g.congw_storage_after - s.congw_outflow + input) / input * 100.0;
  // The outflow joins what waits to reach the channels, which take it over
  // the next hour.
  const double to_volume = g.sac_area / 1000.0;
  // The outflow in mm over sac_area becomes m3; for example, 2 mm over 1e6 m2 is 2000 m3. It adds
  // to what the channels have not yet taken.
  g.lumped_pool += s.congw_outflow * to_volume;
  // The pool is spread over the step as a rate. A step of zero gives no lateral inflow.
  g.congw_qlat = clock.congw_dt > 0.0 ? g.lumped_pool / clock.congw_dt : 0.0;
  msg_printf("congw_qlat  %lf \n", g.congw_qlat);
  // Remembering the total makes the next step count only newly infiltrated water.
  g.congw_infil_prev = g.congw_infil_in;
  ms.ledger.book(water_flux::sacramento_infiltration, input * to_volume);
}

}  // namespace nivra
