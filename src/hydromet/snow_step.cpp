/*
 * Runs the snow of long-term runs on two clocks. On the snow clock, snowmelt_step gathers steps
 * into hours and, on each full hour, melts the cells through snow_cell_step, rolls the six-hour
 * precipitation window and marks the cells that snow keeps from infiltrating. When melt starts
 * waiting, it opens a melt period and makes the melt clock due at once. apply_snowmelt then
 * releases the waves' melt onto ov_depth at each melt step until nothing waits, and then closes
 * the period. init_snow_state runs first and clears the packs and waves.
 */
#include "hydromet/snow_step.h"

#include <cstdio>

#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "clock/time_loop.h"
#include "core/errors.h"
#include "hydromet/bare_ground_snow.h"
#include "hydromet/hydromet_state.h"
#include "hydromet/snow_melt.h"
#include "hydromet/snowpack_layers.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "model/water_ledger.h"
#include "quality/constituent_state.h"
#include "soil/infiltration_step.h"
#include "soil/soil_state.h"
#include "surface/blockage.h"
#include "surface/lake_state.h"
#include "surface/lake_storage.h"
#include "surface/overland_state.h"

namespace nivra {

namespace {

// True for a cell whose overland boundary type holds a fixed level; apply_snowmelt puts no melt on
// such a cell.
bool fixed_level_cell(const model_state& ms, int c) {
  if (!ms.overland.ov_boundary || ms.overland.boundary_type.empty()) return false;
  const int t = ms.overland.boundary_type[c];
  return boundary::holds_level(t);
}

}  // namespace

void init_snow_state(model_state& ms) {
  if (!ms.clock.long_term) return;
  hydromet_state& hm = ms.hydromet;
  for (int c = 1; c <= hm.snap_nivra_params.rows(); ++c) clear_pack_state(hm, c);
  hm.Melt_Waves.fill(0.0);
  hm.melt_pending = hm.melt_period = 0;
}

void snowmelt_step(model_state& ms) {
  clock_state& clock = ms.clock;
  if (!clock.long_term || clock.hour_left || !is_due(ms, clock.snow_next_time)) return;
  hydromet_state& hm = ms.hydromet;
  const double dt = seconds_since(ms, clock.snow_last_time);
  hm.snow_hour_accum += dt / 3600.0;
  bool full_hour = hm.eb_snow != 0;
  // The threshold is half a second short of an hour (1 - 0.5/3600 = 0.999861111), so steps whose
  // sum rounds just under an hour still close it; the energy balance model melts at every step.
  if (hm.snow_hour_accum > 0.999861111) {
    full_hour = true;
    hm.snow_hour_accum = 0.0;
  }
  const int n = ms.grid.ncells;
  if (full_hour && hm.snow_present == 1 && !hm.snow_swe.empty()) {
    hm.melt_pending = 0;
    snow_step_cells cells;
    cells.n = n;
    cells.dt = dt;
    cells.month = hm.hmet_hour_month;
    cells.day = hm.hmet_hour_day;
    cells.melt_wave_coef = ms.overland.snow_darcy;
    if (ms.overland.ov_boundary && !ms.overland.boundary_type.empty()) cells.boundary_type = ms.overland.boundary_type.data();
    if (ms.lake.overland_lake_map_given && !ms.lake.oland_lake_new.empty())
      cells.overland_lake = ms.lake.oland_lake_new.data();
    if (ms.lake.chan_lakes && !ms.lake.lake_mask.empty()) cells.channel_lake = ms.lake.lake_mask.data();
    const snow_step_result r = snow_cell_step(hm, cells);
    // A bad month returns with the error set before the snow clock moves.
    if (r.status != snow_status::ok) {
      set_error(own_message_code);
      return;
    }
    hm.snow_present = r.snow_present;
    hm.melt_pending = r.melt_pending;
    // Melt now waits: the melt clock is due at once, and its last time is one melt step back, so
    // the first release covers a full melt step.
    if (hm.melt_pending && !hm.melt_period) {
      hm.melt_period = 1;
      clock.melt_next_time = clock.model_time;
      clock.melt_last_time = clock.model_time - clock.melt_dt_days;
    } else if (hm.melt_period && !hm.melt_pending) {
      // No melt is left, so the melt clock waits for the next rain period.
      hm.melt_period = 0;
      clock.melt_next_time = hm.next_rain_period_time;
    }
  }
  // After the pass, each cell's window moves one hour older, and slot 1, which snow_cell_step
  // filled with the hour's precipitation, starts empty; the window rolls even when no cell holds
  // snow.
  if (full_hour && !hm.eb_snow && !hm.SNOW_PRECIP_6HR.empty()) {
    for (int c = 1; c <= n; ++c) {
      auto slot = hm.SNOW_PRECIP_6HR[c];
      for (int k = 6; k >= 2; --k) slot[k] = slot[k - 1];
      slot[1] = 0.0;
    }
  }
  // Recomputed at every snow step: a cell outside the lakes that holds snow does not infiltrate.
  if (hm.snow_no_infiltrate && !hm.snow_no_infil_cell.empty()) {
    for (int c = 1; c <= n; ++c) {
      const bool lake = overland_lake_of(ms.lake, c) || under_channel_lake(ms.lake, c);
      hm.snow_no_infil_cell[c] = !lake && hm.snow_swe[c] > 1e-16 ? 1 : 0;
    }
  }
  clock.snow_last_time = clock.model_time;
  clock.snow_next_time = clock.model_time + clock.snow_dt_days;
}

void apply_snowmelt(model_state& ms) {
  clock_state& clock = ms.clock;
  hydromet_state& hm = ms.hydromet;
  if (!clock.long_term || !hm.melt_period || !is_due(ms, clock.melt_next_time)) return;
  // A melt period with nothing waiting ends here; the melt clock moves to the next event, with its
  // last time one overland step before it.
  if (!hm.melt_pending) {
    hm.melt_period = 0;
    clock.melt_next_time = next_event_start(ms);
    clock.melt_last_time = clock.melt_next_time - clock.ov_dt_days;
    return;
  }
  const double dt = seconds_since(ms, clock.melt_last_time);
  hm.melt_steps_in_hour += 1;
  hm.melt_pending = 0;
  bool wet = false;
  const int slots = hm.melt_wave_slots < 1 ? 1 : hm.melt_wave_slots;
  const double* blocked = blocked_cells(ms.overland);
  const double area = ms.grid.grid_size * ms.grid.grid_size;
  double released = 0.0;
  double* depth = ms.overland.ov_depth.data();
  for (int c = 1; c <= ms.grid.ncells; ++c) {
    double& held = hm.snow_melt_to_ov[c];
    if (held < 1e-16) continue;
    if (under_channel_lake(ms.lake, c) || overland_lake_of(ms.lake, c) || fixed_level_cell(ms, c)) continue;
    const melt_waves waves{&hm.Melt_Waves(c, 0, 0)};
    // The melt lands on the open part of a blocked cell.
    const double open = open_share(blocked, c);
    for (int w = 1; w <= slots; ++w) {
      double& r = waves.amount(w);
      double& q = waves.rate(w);
      // A step of an hour releases the slot's hourly rate, and a shorter step releases its share:
      // a rate of 0.002 m/h over 600 s releases 0.000333 m.
      double m = dt >= 3599.99 ? q : q / 3600.0 * dt;
      // A slot that is nearly empty, smaller than its share, or in a cell whose snow is gone
      // empties at once, so no wave keeps water after the pack is gone.
      if (r < 1e-8 || m > r || hm.snow_swe[c] < 1e-16) {
        m = r;
        r = 0.0;
        q = 0.0;
      } else {
        r -= m;
      }
      held -= m;
      if (held < 1e-16) held = 0.0;
      if (held > 1e-16) hm.melt_pending = 1;
      // The depth rises on the open part only, so 0.001 m on a half-open cell raises it by 0.002
      // m, while the ledger books the melt times the full cell area.
      depth[c] += m / open;
      released += m * area;
      if (depth[c] > 1e-16) wet = true;
    }
  }
  ms.ledger.book(water_flux::snowmelt, released);
  // A dry surface that melt wets between events wakes the overland processes.
  if (!ms.overland.ov_water_at_start && wet) wake_surface_processes(ms);
  clock.melt_last_time = clock.model_time;
  clock.melt_next_time = clock.model_time + clock.melt_dt_days;
}

}  // namespace nivra
