// Richards columns over a simulated aquifer, on a flat field the tests
// write: what the columns pass down into their table nodes is what the
// aquifer takes in, at every step and over the run, and the run summary's
// printed totals close by hand to the error the summary prints. The
// storms start after dry spells, in which the columns draw water up from
// their tables (a drainage below zero) that the aquifer's next solve has
// to give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "clock/clock_state.h"
#include "groundwater/groundwater_storage.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "model/water_ledger.h"
#include "run/run_test_support.h"
#include "soil/soil_state.h"
#include "soil/soil_storage.h"
#include "support/test_support.h"
#include "surface/surface_storage.h"

namespace nivra {
namespace {

using testing::read_file;
using testing::value_after;
using testing::write_file;

// A storm of three hours on a day of the season (1 = 1 June 2024), its
// depth falling a fifth, a half and three tenths hour by hour.
struct field_storm {
  int day = 1, hour = 14;
  double mm = 0.0;
};

// A flat field of rows x cols cells over an aquifer 3 m thick, its table
// 0.9 m under the ground; three soil layers (20, 40 and 60 cm of a sandy
// loam) solved by Richards' equation reach down to it; hourly weather of
// `days` days from 1 June 2024; with `tiles` a tile drain 1 m under the
// middle row lets the groundwater out onto the lowest cell.
struct field_spec {
  int rows = 6, cols = 8;
  int days = 10;
  std::vector<field_storm> storms;
  bool tiles = false;
  // The run goes on to the end of the weather: the precipitation file ends
  // with an event of no rain at the last hours.
  bool to_the_end = false;
};

double field_ground(int r, int c, int rows) { return 100.0 - 0.01 * (c - 1) - 0.004 * std::fabs(r - (rows + 1) / 2.0); }

// The date of hour h of day d of the season: "2024 6 d h" in June, then July.
std::string season_date(int d, int h) {
  char s[40];
  std::snprintf(s, sizeof s, "2024 %d %d %d", d <= 30 ? 6 : 7, d <= 30 ? d : d - 30, h);
  return s;
}

void write_field(const field_spec& f) {
  auto grid = [&](const std::string& name, auto value) {
    char head[200];
    std::snprintf(head, sizeof head, "north: %.1f\nsouth: 4400000.0\neast: %.1f\nwest: 500000.0\nrows: %d\ncols: %d\n",
                  4400000.0 + 20.0 * f.rows, 500000.0 + 20.0 * f.cols, f.rows, f.cols);
    std::string t = head;
    for (int r = 1; r <= f.rows; ++r) {
      for (int c = 1; c <= f.cols; ++c) t += value(r, c) + (c < f.cols ? " " : "\n");
    }
    write_file(name, t);
  };
  auto metres = [&](double below) {
    return [&f, below](int r, int c) {
      char s[32];
      std::snprintf(s, sizeof s, "%.3f", field_ground(r, c, f.rows) - below);
      return std::string(s);
    };
  };
  auto all = [](const char* v) { return [v](int, int) { return std::string(v); }; };
  grid("field.msk", all("1"));
  grid("field.ele", metres(0.0));
  grid("field.bot", metres(3.0));
  grid("field.wt", metres(0.9));
  grid("field.bnd", all("1"));
  grid("field.soi", all("1"));
  write_file("field.sol",
             "1\n3\n1\n"
             "1.30  0.453  0.041  0.25  0.095  0.19  20.0  0.322  14.7   2.0\n"
             "0.80  0.453  0.041  0.25  0.095  0.19  40.0  0.322  14.7   5.0\n"
             "0.60  0.440  0.041  0.25  0.095  0.20  60.0  0.300  16.0  10.0\n");
  // The weather: a clear sky with the day's warmth and sun, grey and humid
  // in the hours around a storm.
  std::string weather;
  for (int d = 1; d <= f.days; ++d)
    for (int h = 0; h < 24; ++h) {
      bool wet = false;
      for (const field_storm& s : f.storms) wet = wet || (s.day == d && h >= s.hour - 2 && h <= s.hour + 5);
      const double pi = 3.14159265358979;
      const double daily = std::sin((h - 9) / 24.0 * 2.0 * pi);
      const double sun = h >= 5 && h <= 20 ? std::max(0.0, std::sin((h - 5.5) / 14.0 * pi)) : 0.0;
      const double global = 900.0 * sun * (wet ? 0.25 : 1.0);
      char line[160];
      std::snprintf(line, sizeof line, "%s %.2f %.0f %d %d %.0f %.1f %.1f\n", season_date(d, h).c_str(),
                    wet ? 29.75 : 29.90, wet ? 95.0 : 60.0 - 25.0 * daily, wet ? 10 : 2, wet ? 8 : 4,
                    70.0 + 9.0 * daily - (wet ? 6.0 : 0.0), global * (wet ? 0.1 : 0.8), global);
      weather += line;
    }
  write_file("weather.guv", weather);
  std::string gage;
  for (const field_storm& s : f.storms) {
    gage += "EVENT storm of day " + std::to_string(s.day) + "\nNRGAG 1\nNRPDS 4\nCOORD 500080.0 4400060.0  Field\n";
    gage += "GAGES " + season_date(s.day, s.hour) + " 00 0.0\n";
    const double share[] = {0.2, 0.5, 0.3};
    for (int i = 0; i < 3; ++i)
      gage += "GAGES " + season_date(s.day, s.hour + i + 1) + " 00 " + std::to_string(s.mm * share[i]) + "\n";
    gage += "\n";
  }
  if (f.to_the_end)
    gage += "EVENT dry spell\nNRGAG 1\nNRPDS 2\nCOORD 500080.0 4400060.0  Field\nGAGES " +
            season_date(f.days, 22) + " 00 0.0\nGAGES " + season_date(f.days, 23) + " 00 0.0\n";
  write_file("storms.gag", gage);
  std::string prj = "NIVRAPROJECT\nWATERSHED_MASK field.msk\nELEVATION field.ele\nROWS " + std::to_string(f.rows) +
                    "\nCOLS " + std::to_string(f.cols) + "\nGRIDSIZE 20.0\nOUTROW " +
                    std::to_string((f.rows + 1) / 2) + "\nOUTCOL " + std::to_string(f.cols) +
                    "\nOUTSLOPE 0.001\nMANNING_N 0.05\nOVERTYPE ADE\nTIMESTEP 30.0\n"
                    "PRECIP_FILE storms.gag\nRAIN_THIESSEN\nLONG_TERM\nHMET_GUV weather.guv\n"
                    "HMET_ELEV_GAGE 100.0\nHMET_XCOORD_GAGE 500080.0\nHMET_YCOORD_GAGE 4400060.0\n"
                    "LATITUDE 42.0\nLONGITUDE 15.0\nGMT 1\nEVENT_MIN_Q 0.0001\nET_CALC_DEARDORFF\n"
                    "INF_RICHARDS\nRICHARDS_C_OPTION BROOKS\nSOIL_TYPE_MAP field.soi\n"
                    "SOIL_LAYER_INPUT_FILE field.sol\nSOIL_MOIST_DEPTH 0.40\nAQUIFER_DELTA_Z 0.2\n"
                    "WATER_TABLE field.wt\nAQUIFER_BOTTOM field.bot\nGW_SIMULATION\nGW_BOUNDFILE field.bnd\n"
                    "GW_UNIF_HYCOND 3.6\nGW_TIMESTEP 600\nGW_LSOR_CON 1e-8\nHYD_FREQ 60.0\n"
                    "SUMMARY field.sum\nOUTLET_HYDRO field.otl\n";
  if (f.tiles) {
    // The drain, 0.1 m across and leaky (the ground around it conducts
    // 5 cm/h, drains 20 m apart), runs under the middle row from its
    // closed upper end, 1.0 m under the ground, to an outfall onto the
    // lowest cell, 1.1 m under it.
    const int row = (f.rows + 1) / 2;
    const double top = field_ground(row, 1, f.rows), low = field_ground(row, f.cols, f.rows);
    const double length = 20.0 * (f.cols - 1);
    char slk[800];
    std::snprintf(slk, sizeof slk,
                  "SJUNC 1 %.3f %.3f 0.1 0 %d 1 0 0\nSJUNC 2 %.3f %.3f 0.0 888 %d %d 0 0\nCONNECT 1 1 2\n"
                  "SLINK 1 1\nNODE 1 %.3f %.3f 0 0 %d 1 0 0\nNODE 2 %.3f %.3f 0 0 %d %d 0 0\n"
                  "PIPE 1 1 0.1 0 %.5f 0.013 %.1f 5.0 20.0\n",
                  top, top - 1.0, row, low, low - 1.1, row, f.cols, top, top - 1.0, row, low, low - 1.1, row,
                  f.cols, (top - 1.0 - (low - 1.1)) / length, length);
    write_file("field.slk", slk);
    std::string gpi = "GRIDPIPEFILE\nPIPECELLS " + std::to_string(f.cols) + "\n";
    for (int c = 1; c <= f.cols; ++c)
      gpi += "CELLIJ " + std::to_string(row) + " " + std::to_string(c) + "\nNUMPIPES 1\nSPIPE 1 1 " +
             std::to_string(1.0 / f.cols) + "\n";
    write_file("field.gpi", gpi);
    prj += "STORM_SEWER field.slk\nGRID_PIPE field.gpi\n";
  }
  write_file("field.prj", prj);
}

// The hand closure of a run summary's totals: what came in (the rain, the
// flux across the aquifer's held heads, what the soil columns made holding
// heads and water contents consistent) and the water stored at the start,
// against what left (the evapotranspiration, the discharge, the wells) and
// the water stored at the end. `made` is the water the printed lines leave
// unaccounted for (m3, positive when the run made water), `error` the
// printed overall error and `base` the water it is a share of.
struct hand_closure {
  double made = 0.0, error = 0.0, base = 0.0;
  double down = 0.0, recharge = 0.0;
};

hand_closure close_by_hand(const std::string& summary) {
  const std::string s = summary.substr(summary.find("SIMULATION TOTALS"));
  auto v = [&](const char* label) { return value_after(s, label); };
  const double initial = v("Initial volume on surface=") + v("Initial volume in channels=") +
                         v("Initial volume in soils=") + v("Initial volume in groundwater=");
  const double final = v("Final volume on surface=") + v("Final volume in channels=") + v("Final volume in soils=") +
                       v("Final volume in groundwater=") + v("Final volume of snow=") +
                       v("Final volume of melt water =") + value_after(s, "Final volume in drains=", false);
  const double in = v("Total amount of precip=") + v("Total flux of gw across bounds=") +
                    v("Total made consistent in the soil columns=");
  const double out = v("Total amount of evaporation=") + v("Total amount of discharge=") +
                     v("Total pumping from groundwater=");
  hand_closure h;
  h.made = final + out - initial - in;
  h.error = v("Overall mass balance error =");
  h.base = initial + in;
  h.down = v("Total downward flux from unsaturated zone=");
  h.recharge = v("Total recharge inputs to groundwater=");
  return h;
}

// The printed figures close by hand to within `tolerance` m3, and the
// printed overall error is what the hand closure gives, to the rounding of
// the dozen lines it adds (each to 0.005 m3).
void expect_closes_by_hand(const hand_closure& h, double tolerance) {
  EXPECT_NEAR(h.made, 0.0, tolerance);
  EXPECT_NEAR(h.error, -h.made / h.base * 100.0, 100.0 * 12 * 0.005 / h.base + 1e-6);
  EXPECT_NEAR(h.down, h.recharge, 0.005);
}

class RichardsOverAquifer : public testing::process_test {};

// Two columns through a dry day, a storm of 30 mm and two dry days (to an
// event of no rain at the end of the weather): at every step the drainage
// the ledger booked is what the aquifer took in plus what waits in the
// table nodes for its next solve, and the whole model's water (the
// aquifer's with what waits) closes against the books. The columns draw
// water up from their tables for the day's evaporation, and some of it
// still waits for the aquifer's solve when the storm starts.
TEST_F(RichardsOverAquifer, TheColumnsPassTheAquiferWhatTheyDrainAtEveryStep) {
  field_spec f;
  f.rows = 1;
  f.cols = 2;
  f.days = 4;
  f.storms = {{2, 14, 30.0}};
  f.to_the_end = true;
  write_field(f);
  const double area = 400.0;
  int steps = 0, waiting_at_storm = 0;
  double worst_gap = 0.0, worst_residual = 0.0, up = 0.0;
  const testing::storm_run r = testing::run_storm("field.prj", {}, 1000000, [&](const model_state& ms) {
    ++steps;
    const water_ledger& l = ms.ledger;
    double waiting = 0.0;
    for (int c = 1; c <= ms.grid.ncells; ++c) waiting += ms.soil.unsat_down_flux[c] / 100.0 * area;
    const double down = l.run_total(water_flux::unsaturated_down_flux);
    worst_gap = std::max(worst_gap, std::fabs(down - l.run_total(water_flux::groundwater_recharge) - waiting));
    up = std::min(up, down);
    if (ms.clock.event_active && waiting < -1e-6) ++waiting_at_storm;
    // The whole model's books now.
    water_ledger now = l;
    const ledger_moment end = ledger_moment::run_end;
    now.set_storage(water_store::surface, end,
                    surface_storage(ms, overland_lake_cells::ponded_depth, area_applied::per_cell));
    now.set_storage(water_store::soil, end, soil_storage(ms, soil_below_layer::card_depth).total);
    now.set_storage(water_store::groundwater, end, groundwater_storage(ms));
    const balance_sums b = now.run_balance_of(
        {{water_compartment::surface, water_compartment::channels, water_compartment::soil,
          water_compartment::groundwater},
         {water_store::surface, water_store::channels, water_store::soil, water_store::groundwater}});
    worst_residual = std::max(worst_residual, std::fabs(b.residual()));
  });
  ASSERT_TRUE(r.ended) << r.console;
  EXPECT_GT(steps, 4 * 2880 - 120);  // to the last hour of the weather
  EXPECT_LT(up, -0.1);  // the columns drew on their tables
  EXPECT_GT(waiting_at_storm, 0);
  EXPECT_LT(worst_gap, 1e-9);
  EXPECT_LT(worst_residual, 1e-6);
  expect_closes_by_hand(close_by_hand(read_file("field.sum")), 0.02);
}

// The field of 6 x 8 cells through six days of June with two storms (38
// and 25 mm), with and without a tile drain under its middle row: the
// run summary's totals close by hand to within 0.05 m3, to the error it
// prints, and the water the columns passed down is the aquifer's recharge.
TEST_F(RichardsOverAquifer, ATiledFieldClosesByHandFromItsPrintedTotals) {
  for (const bool tiles : {false, true}) {
    SCOPED_TRACE(tiles ? "tiles" : "no tiles");
    reset_process_state();
    field_spec f;
    f.days = 8;
    f.storms = {{2, 15, 38.0}, {6, 3, 25.0}};
    f.tiles = tiles;
    write_field(f);
    const testing::storm_run r = testing::run_storm("field.prj", {}, 1000000);
    ASSERT_TRUE(r.ended) << r.console;
    if (tiles) {
      EXPECT_GT(r.ms->ledger.run_total(water_flux::groundwater_to_pipes), 1.0);
    }
    expect_closes_by_hand(close_by_hand(read_file("field.sum")), 0.05);
  }
}

}  // namespace
}  // namespace nivra
