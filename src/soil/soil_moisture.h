// Soil-moisture accounting between and during storms: per cell a soil
// column of sm_depth cm in a top zone and a bottom zone, whose water (cm)
// takes in what infiltrated since the last pass, gives up
// evapotranspiration (ponded water first, at the potential rate; then the
// soil, each zone by how wet it is and its share of the column) and drains
// by gravity below the column (Brooks-Corey conductivity above field
// capacity). Every store stays between its residual and saturated contents.
//
// - soil_moisture_redist: one soil for both zones (the per-cell parameters
//   of Green-Ampt with redistribution); the top zone is TOP_LAYER_DEPTH;
// - soil_moisture_multilayer: the soil class of the cell; the top zone is
//   layer 1, the bottom zone the rest of the column, draining at the
//   geometric mean of the conductivities of the layers it spans.
//
// Per cell and pass: water before + infiltration = water after + soil
// evapotranspiration + drainage. The drainage gathers in unsat_down_flux
// and recharge_depth (cm) for the groundwater; the evapotranspiration of a
// cell the water table feeds is taken from them, the aquifer's loss.
#pragma once

#include "soil/soil_state.h"
#include "model/water_ledger.h"

namespace nivra {

// What a pass works on. A null pointer is a process that is off.
struct soil_moisture_domain {
  soil_state& soil;
  double* ov_depth = nullptr;          // m over the open part of a cell
  int ncells = 0;
  double cell_area = 0.0;              // m2
  double dt = 0.0;                     // s
  bool long_term = false;              // evapotranspiration only in long-term runs
  bool deardorff = false;              // bare-soil stress (ET_CALC_DEARDORFF), else plant stress
  const double* pet_rate = nullptr;    // potential evapotranspiration, cm/s
  const double* aet_rate = nullptr;    // actual evapotranspiration, cm/s
  const double* rain = nullptr;        // rain of the step, mm/h: a wet cell does not evaporate
  const double* snow_swe = nullptr;    // snow on the cell: no evaporation
  const int* boundary_type = nullptr;  // fixed-level cells (2, 3, 9) do not evaporate
  const double* blocked = nullptr;     // blocked fraction: ponded water evaporates from the open part
  const int* channel_lake = nullptr;   // lake cells are left alone
  const int* overland_lake = nullptr;
  // 1 where the water table feeds the cell (set for a cell without soil);
  // with a water table, such a cell's evapotranspiration comes from the
  // aquifer. Null without a water table.
  int* exfiltrating = nullptr;
};

// Volumes a pass moved, m3.
struct soil_moisture_books {
  double ponded_evaporation = 0.0;  // from water standing on the cells
  double soil_et = 0.0;             // from the soil zones, or from the water drained below them
  double drained = 0.0;             // below the column, less what evapotranspiration took back from it
  double taken_in = 0.0;            // infiltration taken into the zones
  // Evaporated depth summed over the cells, m.
  double evaporated_depth(double cell_area) const {
    return cell_area > 0.0 ? (ponded_evaporation + soil_et) / cell_area : 0.0;
  }
};

// The terms of the accounting's books.
inline constexpr books_map<soil_moisture_books, 3, 1> soil_moisture_books_terms{
    {{
        {&soil_moisture_books::ponded_evaporation, water_flux::direct_evaporation},
        {&soil_moisture_books::soil_et, water_flux::soil_evaporation},
        {&soil_moisture_books::drained, water_flux::unsaturated_down_flux},
    }},
    {{
        {&soil_moisture_books::taken_in, "booked as infiltration when it left the surface"},
    }}};

soil_moisture_books soil_moisture_redist(const soil_moisture_domain& d);
soil_moisture_books soil_moisture_multilayer(const soil_moisture_domain& d);

// The mean water contents of a cell's two accounting zones: the top zone's
// water over its depth (layer 1 of a layered soil's class, else
// TOP_LAYER_DEPTH; over the column's depth where the column is no deeper),
// the bottom zone's over the column below the top zone. A zone the cell
// does not have is not there: no bottom zone in a column no deeper than its
// top zone (INF_REDIST without TOP_LAYER_DEPTH, whose top zone is the whole
// column), no zone at all in a column of no depth (the water table at the
// ground).
struct accounting_zone_contents {
  bool top_there = false, bottom_there = false;
  double top = 0.0, bottom = 0.0;
};
accounting_zone_contents accounting_zones(const soil_state& s, int c);
// What the outputs (evap_out's means, the theta series) print for a zone
// that is not there.
inline constexpr double absent_zone = 999.99;

// Brooks-Corey relative conductivity at effective saturation se with pore
// index lambda: se^(3 + 2/lambda); 0 at or below residual, 1 at saturation.
double brooks_corey_kr(double se, double lambda);

}  // namespace nivra
