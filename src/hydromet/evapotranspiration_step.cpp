/*
 * Runs the hour's evapotranspiration of a long-term run and the frozen-ground index that follows
 * it. init_evapotranspiration must run first: it sizes the per-cell arrays that
 * evapotranspiration_hour checks, where an empty pet_rate makes the hour do nothing, and readies
 * the 24-hour frost history when CFGI is on. The hour's result overwrites hmet_temperature, so
 * later steps of the hour see the cells' mean air temperature.
 */
#include "hydromet/evapotranspiration_step.h"

#include "clock/clock_state.h"
#include "core/dates.h"
#include "hydromet/evapotranspiration.h"
#include "hydromet/frozen_ground.h"
#include "hydromet/hydromet_state.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "soil/soil_state.h"
#include "surface/lake_state.h"
#include "surface/lake_storage.h"

namespace nivra {

namespace {

void ensure_cells(array1d<double>& a, int n, const char* name) {
  // Arrays already of the right length are kept, so calling set-up again does not reset state such
  // as ground_temp.
  if (a.size() != n) alloc_1d_double(a, n, name);
}

}  // namespace

void init_evapotranspiration(model_state& ms) {
  if (!ms.clock.long_term) return;
  hydromet_state& hm = ms.hydromet;
  const int n = ms.grid.ncells;
  ensure_cells(hm.ground_temp, n, "ground_temp");
  ensure_cells(hm.ground_temp_at_hour, n, "ground_temp_at_hour");
  ensure_cells(hm.ground_heat_flux, n, "ground_heat_flux");
  ensure_cells(hm.pet_rate, n, "pet_rate");
  ensure_cells(hm.aet_rate, n, "aet_rate");
  ensure_cells(hm.cfgi_cell, n, "cfgi_cell");
  ensure_cells(hm.snow_depth, n, "snow_depth");
  if (hm.cfgi) hm.frost.prepare(n);
}

double evapotranspiration_hour(model_state& ms, double began) {
  if (!ms.clock.long_term || ms.hydromet.pet_rate.empty()) return 0.0;
  hydromet_state& hm = ms.hydromet;
  const clock_state& clock = ms.clock;
  const soil_state& soil = ms.soil;
  const double* reduction = soil.area_reduction_given && !soil.area_reduction.empty() ? soil.area_reduction.data() : nullptr;
  // The hour's lake evaporation and layered snowpack then take the cells'
  // mean air temperature; evap_out prints the one the ET took (et_air_temp).
  et_hour hour{clock.cur_year, clock.cur_month, clock.cur_day, clock.cur_hour};
  // A positive start time takes precedence over the clock's current date; zero, the default, keeps
  // the clock's hour.
  if (began > 0.0) {
    const calendar d = calendar_date(began);
    hour = et_hour{d.year, d.month, d.day, d.hour};
  }
  hm.hmet_temperature = evapo_trans(ms.grid, hm, reduction, hour);
  const int* overland_lakes =
      ms.lake.overland_lake_map_given && !ms.lake.oland_lake_new.empty() ? ms.lake.oland_lake_new.data() : nullptr;
  const int* channel_lakes = ms.lake.chan_lakes && !ms.lake.lake_mask.empty() ? ms.lake.lake_mask.data() : nullptr;
  // The frost update runs only if the history was prepared for the current cell count, which
  // guards against the grid changing after set-up.
  if (hm.cfgi && hm.frost.prepared(ms.grid.ncells)) {
    frost_cells cells;
    cells.n = ms.grid.ncells;
    cells.air_temp = hm.cell_air_temp.data();
    cells.snow_depth = hm.snow_depth.data();
    cells.k = hm.cfgi_k;
    cells.cfgi = hm.cfgi_cell.data();
    cells.overland_lake = overland_lakes;
    cells.channel_lake = channel_lakes;
    cfgi_update(hm.frost, cells);
  }
  double sum = 0.0;
  int counted = 0;
  for (int c = 1; c <= ms.grid.ncells; ++c) {
    if (overland_lake_of(ms.lake, c) || under_channel_lake(ms.lake, c)) continue;
    sum += hm.pet_rate[c];
    ++counted;
  }
  // pet_rate is in cm/s, so times 3600 gives cm/h; lake cells are skipped, and with every cell
  // under a lake the result is 0.
  return counted > 0 ? sum / counted * 3600.0 : 0.0;
}

}  // namespace nivra
