// The groundwater example (examples/groundwater): a week of weather and
// three storms over an aquifer with a pumped well, a held head and a
// channel that the water table feeds, under soil-moisture accounting (of
// one soil, and of layered soils) and under Richards columns that reach
// down to the table, and one storm on
// Green-Ampt soil whose infiltration goes straight to the table. The starting heads come
// from the water-table and aquifer-bottom maps, and the groundwater and
// overall balances of each run summary close to its printed digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "channel/channel_sections.h"
#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "core/dates.h"
#include "core/guarded_file.h"
#include "core/process.h"
#include "core/time_series.h"
#include "groundwater/groundwater_state.h"
#include "groundwater/groundwater_step.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/water_ledger.h"
#include "run/driver.h"
#include "run/run_test_support.h"
#include "run/water_books.h"
#include "soil/soil_state.h"
#include "support/test_support.h"
#include "surface/blockage.h"
#include "surface/overland_state.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::copy_example;
using testing::read_file;

using testing::value_after;

class GroundwaterRun : public testing::process_test {};

// A run of `project` from a fresh process state, its files laid out by
// `lay_out` first; a run that does not end fails the test.
testing::storm_run fresh_run(const std::function<void()>& lay_out, const std::string& project) {
  reset_process_state();
  lay_out();
  testing::storm_run r = testing::run_storm(project);
  EXPECT_TRUE(r.ended) << r.console.substr(0, 2000);
  return r;
}

// A water table above the ground names the map, the cells and the highest:
// under saturated groundwater with the water the aquifer holds above the
// ground, (0.5 + 1.2) m x the storage coefficient 0.2 x 100 m2 = 34 m3;
// held without it, with the exfiltration of its cells. A table at the
// ground, and one carried on from a hot-start with its companion, says
// nothing.
TEST_F(GroundwaterRun, ATableAboveTheGroundIsNamedWithTheWaterItHoldsThere) {
  auto ms = make_model_state();
  grid_state& grid = ms->grid;
  groundwater_state& g = ms->groundwater;
  grid.ncells = 3;
  grid.grid_size = 10.0;
  grid.elevation.alloc(3);
  grid.cell_row.grow(3);
  grid.cell_col.grow(3);
  g.elevgw.alloc(3);
  g.gw_porosity.alloc(3);
  const double table[] = {100.5, 100.0, 101.2};
  for (int c = 1; c <= 3; ++c) {
    grid.elevation[c] = 100.0;
    grid.cell_row[c] = c == 3 ? 2 : 1;
    grid.cell_col[c] = c == 2 ? 2 : 1;
    g.elevgw[c] = table[c - 1];
    g.gw_porosity[c] = 0.2;
  }
  g.water_table_given = 1;
  g.gw_simulation = 1;
  ms->project.water_table.assign("hill.wt");
  const std::string head = "the water table map hill.wt stands above the ground in 2 cell(s), the highest at row 2, "
                           "column 1, 1.20 m above it (table 101.20 m, ground 100.00 m); ";
  const std::string tail = ": check the map for a value that is no water-table elevation.";
  EXPECT_EQ(table_above_ground_warning(*ms),
            head + "the aquifer holds 34.0 m3 of water above the ground there, which comes out onto the cells" + tail);
  g.gw_simulation = 0;
  EXPECT_EQ(table_above_ground_warning(*ms),
            head + "the table is held there, and those cells exfiltrate through the whole run" + tail);
  ASSERT_TRUE(open_guarded_file(g.water_table_state_file, "hill.wt.state", "w"));
  EXPECT_EQ(table_above_ground_warning(*ms), "");
  close_guarded_file(g.water_table_state_file);
  for (int c = 1; c <= 3; ++c) g.elevgw[c] = grid.elevation[c];
  EXPECT_EQ(table_above_ground_warning(*ms), "");
}

TEST_F(GroundwaterRun, TheExampleClosesItsGroundwaterAndOverallBalances) {
  for (const char* project : {"groundwater", "richards", "storm", "layered"}) {
    SCOPED_TRACE(project);
    reset_process_state();
    copy_example("groundwater");
    CaptureStdout();
    run_simulation(std::string(project) + ".prj", nullptr, "");
    const std::string console = GetCapturedStdout();
    ASSERT_EQ(process.error_block.stop, 0) << console;
    const std::string sum = read_file(std::string(project) + ".sum");
    auto v = [&](const std::string& label) { return value_after(sum, label); };

    // 77 cells of 900 m2, specific yield 0.25, 15 m of aquifer under the
    // ground and the table 0.3 m under it on the southern row, 0.4 m deeper
    // on every row further north (8, 9 and six times 10 cells).
    // Under Richards columns the storage coefficient below the second
    // layer is the saturated water content of the soils' third layer: 0.44
    // for the sandy loam, 0.48 for the silt loam (5 cells of rows 4 to 6, 6
    // of rows 7 and 8).
    const bool richards = std::string(project) == "richards";
    double held = 0.0;
    const int cells[] = {8, 9, 10, 10, 10, 10, 10, 10}, silt[] = {0, 0, 0, 5, 5, 5, 6, 6};
    for (int r = 0; r < 8; ++r) {
      const double thick = 15.0 - 0.3 - (7 - r) * 0.4;
      held += richards ? thick * ((cells[r] - silt[r]) * 0.44 + silt[r] * 0.48) : thick * cells[r] * 0.25;
    }
    // Under the accounting layer (40 cm) the table of the southern row
    // stands 30 cm under the ground: the lowest 10 cm of the layer, at the
    // initial water content of the row's soils (4 cells of 0.26, 6 of
    // 0.32), join the aquifer at the start. A layered soil's accounting
    // layer starts at the table.
    const double submerged = std::string(project) == "groundwater" ? 0.10 * (4 * 0.26 + 6 * 0.32) * 900.0 : 0.0;
    // Under Richards columns the table of the southern row stands in the
    // second layer (10 to 40 cm under the ground), whose pores (0.453 for
    // the sandy loam, 0.501 for the silt loam) the aquifer fills down to
    // 40 cm.
    // Under the accounting layer the table fills the soil's pores (0.453 and
    // 0.501) within the layer, here those lowest 10 cm.
    // Under layered soils the table fills the pores of the layer it stands
    // in: the southern row's lies in the second layer (10 to 40 cm under the
    // ground; porosity 0.43 for class 1, 0.46 for class 2), those lowest
    // 10 cm of it above the aquifer's 0.25.
    const std::string name = project;
    const double second_layer = richards                ? 0.10 * (4 * (0.453 - 0.44) + 6 * (0.501 - 0.48)) * 900.0
                                : name == "groundwater" ? 0.10 * (4 * (0.453 - 0.25) + 6 * (0.501 - 0.25)) * 900.0
                                : name == "layered"     ? 0.10 * (4 * (0.43 - 0.25) + 6 * (0.46 - 0.25)) * 900.0
                                                        : 0.0;
    EXPECT_NEAR(v("GW volume start ="), held * 900.0 + submerged + second_layer, 0.005);

    // The aquifer: its storage changes by its inputs, the flux across the
    // held heads and the water added at its floor.
    const double gw_change = v("GW volume end =") - v("GW volume start =");
    EXPECT_NEAR(gw_change, v("Total inputs to groundwater=") + v("Flux across head boundaries=") +
                               v("Added at the aquifer floor"),
                4 * 0.005);
    EXPECT_NEAR(v("Total inputs to groundwater="),
                v("Recharge to groundwater =") + v("Sat/unsat. volume (into gw) =") - v("Pumping  ") -
                    v("Total flux from gw to river=") + v("Total flux from river to gw=") -
                    v("Exfiltration back on overland ="),
                7 * 0.005);
    // The whole run: rain and the held heads against the outlet, the
    // evapotranspiration and the well. What drained below the soil is what
    // reached the table: the aquifer's last solve took it all in.
    const double initial = v("Initial volume on surface=") + v("Initial volume in channels=") +
                           v("Initial volume in soils=") + v("Initial volume in groundwater=");
    const double final = v("Final volume on surface=") + v("Final volume in channels=") +
                         v("Final volume in soils=") + v("Final volume in groundwater=");
    const double out = v("Total amount of discharge=") + v("Total amount of evaporation=") +
                       v("Total pumping from groundwater=");
    EXPECT_NEAR(v("Total downward flux from unsaturated zone="), v("Total recharge inputs to groundwater="), 0.005);
    const double made = value_after(sum, "Total made consistent in the soil columns=", false);
    EXPECT_NEAR(v("Total amount of precip=") + v("Total flux of gw across bounds=") + made + initial, out + final,
                11 * 0.005);
    EXPECT_NEAR(v("Overall mass balance error ="), 0.0, 1e-5);
    EXPECT_NEAR(v("Mass Balance error ="), 0.0, 0.005);
    // The table fed the channel, the well pumped and water reached the table.
    EXPECT_GT(v("Total flux from gw to river="), 100.0);
    EXPECT_GT(v("Total pumping from groundwater="), 0.0);
    EXPECT_GT(std::fabs(v("Recharge to groundwater =")), 100.0);
  }
}

// The accounting layer's own balance ("Simple soil moisture mass balance")
// counts every term that crosses the layer: the infiltration in, the
// evapotranspiration and the drainage out, and the water of the depths the
// moving water table took from the layer or gave back to it. On the
// example the table rises into the layer of the southern row, and the
// layer's water at the end is its water at the start plus those terms.
TEST_F(GroundwaterRun, TheAccountingLayerBalanceClosesOverTheTableItsWaterMeets) {
  for (const char* project : {"groundwater", "layered"}) {
    SCOPED_TRACE(project);
    reset_process_state();
    copy_example("groundwater");
    testing::storm_run r = testing::run_storm(std::string(project) + ".prj");
    ASSERT_TRUE(r.ended) << r.console;
    const water_ledger& l = r.ms->ledger;
    using f = water_flux;
    const double start = l.storage(water_store::soil_layer, ledger_moment::run_start);
    const double end = l.storage(water_store::soil_layer, ledger_moment::run_end);
    const double terms = l.run_total(f::infiltration) - l.run_total(f::soil_evaporation) -
                         l.run_total(f::unsaturated_down_flux) - l.run_total(f::soil_layer_to_groundwater);
    EXPECT_NEAR(end - start, terms, 1e-6 * (start + l.run_total(f::infiltration)));
    EXPECT_NEAR(l.run().soil_layer_error, 0.0, 1e-6);
    // The table crossed the layer's bottom: the term is no rounding.
    EXPECT_GT(std::fabs(l.run_total(f::soil_layer_to_groundwater)), 10.0);
    const std::string sum = read_file(std::string(project) + ".sum");
    EXPECT_NEAR(value_after(sum, "Simple soil moisture mass balance ="), 0.0, 1e-6);
  }
}

TEST_F(GroundwaterRun, TheGroundwaterStepIsAWholeNumberOfModelSteps) {
  const struct {
    double card, model_dt, step;
  } cases[] = {{1.0, 30.0, 30.0}, {600.0, 30.0, 600.0}, {45.0, 30.0, 60.0}, {40.0, 30.0, 30.0}, {10.0, 10.0, 10.0}};
  for (const auto& c : cases) EXPECT_EQ(aligned_groundwater_step(c.card, c.model_dt), c.step) << c.card;

  // With the default GW_TIMESTEP of 1 s under 30 s model steps the aquifer
  // still steps with the model: the well pumps 0.5 l/s through the storm's
  // eight hours.
  copy_example("groundwater");
  testing::set_card("storm.prj", "GW_TIMESTEP", "");
  CaptureStdout();
  run_simulation("storm.prj", nullptr, "");
  const std::string console = GetCapturedStdout();
  ASSERT_EQ(process.error_block.stop, 0) << console;
  const double pumped = value_after(read_file("storm.sum"), "Total pumping from groundwater=");
  EXPECT_NEAR(pumped, 0.0005 * 8 * 3600, 0.005);
}

TEST_F(GroundwaterRun, ARunEndingBetweenGroundwaterStepsSolvesItsLastPart) {
  // The storm's eight hours under a groundwater step of 55 minutes: eight
  // solves leave 40 minutes, which the end of the run solves. The well
  // pumps 0.5 l/s for the whole run, 14.4 m3, every drop of the pending
  // recharge has reached the table, and the heads stand where those of
  // 10-minute steps do.
  auto run_with_step = [](const char* seconds) {
    return fresh_run(
        [&] {
          copy_example("groundwater");
          testing::set_card("storm.prj", "GW_TIMESTEP", std::string("GW_TIMESTEP      ") + seconds);
        },
        "storm.prj");
  };
  const testing::storm_run fine = run_with_step("600");
  const testing::storm_run coarse = run_with_step("3300");
  ASSERT_TRUE(fine.ended && coarse.ended);
  for (const testing::storm_run* r : {&fine, &coarse}) {
    const model_state& ms = *r->ms;
    EXPECT_NEAR(ms.ledger.run_total(water_flux::groundwater_pumping), 0.0005 * 8.0 * 3600.0, 1e-9);
    EXPECT_NEAR(ms.clock.gw_last_time, ms.clock.model_time, ms.clock.time_tol);
    for (int c = 1; c <= ms.grid.ncells; ++c) EXPECT_EQ(ms.groundwater.gw_recharge[c], 0.0) << "cell " << c;
    EXPECT_LT(std::fabs(ms.ledger.run().groundwater_residual),
              1e-6 * std::fabs(ms.ledger.run_total(water_flux::groundwater_inputs)));
  }
  double most = 0.0;
  for (int c = 1; c <= fine.ms->grid.ncells; ++c)
    most = std::max(most, std::fabs(coarse.ms->groundwater.elevgw[c] - fine.ms->groundwater.elevgw[c]));
  // Without the last solve the coarse run's heads would stand 40 minutes
  // of the storm's drainage behind, 25 mm off.
  EXPECT_LT(most, 0.002);
}

TEST_F(GroundwaterRun, WellsGiveTheirRateOverTheCellArea) {
  auto ms = std::make_unique<model_state>();
  ms->grid.ncells = 4;
  ms->grid.grid_size = 100.0;
  groundwater_state& g = ms->groundwater;
  for (auto* a : {&g.gw_well_flux, &g.gw_static_flux}) a->alloc(4);
  g.gw_static_flux[4] = 7e-6;
  // Without the WELL_TABLE the static fluxes are the wells.
  fill_well_flux(*ms);
  EXPECT_EQ(g.gw_well_flux[4], 7e-6);
  // A constant well of 1 m3/s and a well following a series from 0.1 to
  // 0.3 m3/s over a day, over a solve from a quarter to three quarters
  // through it: the series' mean over the solve, 0.2 m3/s.
  time_series* ts = ts_new();
  ts->times = {10.0, 11.0};
  ts->values = {0.1, 0.3};
  ts->count = 2;
  ts_add_index(5, ts);
  g.use_wells_on = 1;
  g.gw_well_flux.fill(0.0);
  g.well_list = {well_entry{2, 0, 1.0, 0}, well_entry{3, 1, 0.0, 5}};
  ms->clock.gw_last_time = 10.25;
  ms->clock.model_time = 10.75;
  fill_well_flux(*ms);
  EXPECT_DOUBLE_EQ(g.gw_well_flux[2], 1e-4);
  EXPECT_NEAR(g.gw_well_flux[3], 0.2 / 1e4, 1e-15);
  EXPECT_EQ(g.gw_well_flux[1], 0.0);
  EXPECT_EQ(g.gw_well_flux[4], 0.0);
}

// The farm well of the storm on a series of the rate (m3/s) at minutes
// after noon: each solve takes the series' volume over the time since the
// last, so the well pumps the series' integral, worked by hand, however
// its switches fall against the long groundwater steps (on them, between
// them, within one step, a ramp across one).
TEST_F(GroundwaterRun, AWellOnASeriesPumpsTheSeriesVolumeWhateverTheGroundwaterStep) {
  const struct {
    const char* shows;
    const char* gw_step;
    std::vector<std::pair<int, double>> series;  // minute after noon, rate
    double pumped;                               // m3
  } cases[] = {
      {"on the hourly steps", "3600", {{60, 0.0}, {60, 0.005}, {180, 0.005}, {180, 0.0}}, 0.005 * 7200},
      {"within one hourly step", "3600", {{7, 0.0}, {7, 0.005}, {13, 0.005}, {13, 0.0}}, 0.005 * 360},
      {"across one hourly step's end", "3600", {{5, 0.0}, {5, 0.005}, {77, 0.005}, {77, 0.0}}, 0.005 * 4320},
      {"across two", "3600", {{50, 0.0}, {50, 0.005}, {130, 0.005}, {130, 0.0}}, 0.005 * 4800},
      {"a ramp up and down across one", "3600", {{10, 0.0}, {40, 0.01}, {70, 0.0}}, 0.5 * 0.01 * 3600},
      {"within one 10-minute step", "600", {{7, 0.0}, {7, 0.005}, {13, 0.005}, {13, 0.0}}, 0.005 * 360},
      {"across 10-minute steps", "600", {{5, 0.0}, {5, 0.005}, {77, 0.005}, {77, 0.0}}, 0.005 * 4320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    reset_process_state();
    copy_example("groundwater");
    std::string series = "NIVRA_TS\nfarm_well\nABSOLUTE\n";
    for (const auto& [minute, rate] : c.series) {
      char line[80];
      std::snprintf(line, sizeof line, "2024 6 15 %d %d %g\n", 12 + minute / 60, minute % 60, rate);
      series += line;
    }
    testing::write_file("well.ts", series + "END_TS\n");
    std::string table = read_file("hillside.cmt");
    const std::string constant = "0     0.0005  0";
    table.replace(table.find(constant), constant.size(), "1     1  0");
    testing::write_file("hillside.cmt", table + "TIME_SERIES_INDEX\nNUM_IDS 1\nID    SERIES\n1     farm_well\n");
    testing::set_card("storm.prj", "MAPPING_TABLE", "TIME_SERIES_FILE well.ts\nMAPPING_TABLE    hillside.cmt");
    testing::set_card("storm.prj", "GW_TIMESTEP", std::string("GW_TIMESTEP      ") + c.gw_step);
    const testing::storm_run r = testing::run_storm("storm.prj");
    ASSERT_TRUE(r.ended) << r.console.substr(0, 2000);
    EXPECT_NEAR(r.ms->ledger.run_total(water_flux::groundwater_pumping), c.pumped, 1e-6 * c.pumped);
  }
}

TEST_F(GroundwaterRun, WithoutInfiltrationTheMapsStillGiveTheStartingHeads) {
  copy_example("groundwater");
  testing::set_card("storm.prj", "GREEN_AMPT", "");
  CaptureStdout();
  run_simulation("storm.prj", nullptr, "");
  const std::string console = GetCapturedStdout();
  ASSERT_EQ(process.error_block.stop, 0) << console;
  const std::string sum = read_file("storm.sum");
  double thickness = 0.0;
  const int cells[] = {8, 9, 10, 10, 10, 10, 10, 10};
  for (int r = 0; r < 8; ++r) thickness += cells[r] * (15.0 - 0.3 - (7 - r) * 0.4);
  EXPECT_NEAR(value_after(sum, "GW volume start ="), thickness * 0.25 * 900.0, 0.005);
  EXPECT_GT(value_after(sum, "Total flux from gw to river="), 10.0);
  EXPECT_NEAR(value_after(sum, "Overall mass balance error ="), 0.0, 1e-5);
}

// Layered soils over the aquifer (layered.prj): the accounting layer is the
// soil classes' first two layers (40 cm), ending at the table where that
// stands higher (30 cm under the southern row), and after the week it
// still ends at the table wherever the table has moved to.
TEST_F(GroundwaterRun, TheLayeredAccountingLayerEndsAtTheMovingTable) {
  copy_example("groundwater");
  auto depth_to_table = [](const model_state& ms, int c) {
    return std::clamp((ms.grid.elevation[c] - ms.groundwater.elevgw[c]) * 100.0, 0.0, 40.0);
  };
  const testing::storm_run r = testing::run_storm("layered.prj", [&](model_state& ms) {
    for (int c = 1; c <= ms.grid.ncells; ++c)
      EXPECT_NEAR(ms.soil.sm_depth[c], c > ms.grid.ncells - 10 ? 30.0 : 40.0, 1e-9) << "cell " << c;
  });
  ASSERT_TRUE(r.ended) << r.console;
  const model_state& ms = *r.ms;
  int moved = 0;
  for (int c = 1; c <= ms.grid.ncells; ++c) {
    if (aquifer_cell::head_constant(ms.groundwater.gwbound[c])) continue;
    EXPECT_NEAR(ms.soil.sm_depth[c], depth_to_table(ms, c), 1e-9) << "cell " << c;
    if (ms.soil.sm_depth[c] != (c > ms.grid.ncells - 10 ? 30.0 : 40.0)) ++moved;
  }
  EXPECT_GT(moved, 0);
  // The first hour's mean water contents of the top and bottom zones
  // (evap_out), each cell's top zone its class's first layer (10 cm): the
  // initial contents of layers 1 and 2 of the 50 cells of class 1 (0.22,
  // 0.26) and the 27 of class 2 (0.28, 0.31).
  const std::string hours = read_file("evap_out");
  const std::size_t first = hours.find('\n') + 1;
  const std::string line = hours.substr(first, hours.find('\n', first) - first);
  std::istringstream words(line);
  std::vector<double> values;
  std::string word;
  while (words >> word) values.push_back(std::strtod(word.c_str(), nullptr));
  ASSERT_EQ(values.size(), 12u) << line;
  const double top = values[10], bottom = values[11];
  EXPECT_NEAR(top, (50 * 0.22 + 27 * 0.28) / 77.0, 1e-6) << line;
  EXPECT_NEAR(bottom, (50 * 0.26 + 27 * 0.31) / 77.0, 1e-6) << line;
}

// Without saturated groundwater the water-table map is held where it is:
// the channel along the southern row, on a table 0.3 m under the ground,
// takes water through its bed (STREAM_LOSS) from it, on Green-Ampt soil and
// without infiltration, and the run's balance, in which the table lies
// outside the model, closes.
TEST_F(GroundwaterRun, AStaticTableFeedsTheStreamsWithoutSaturatedGroundwater) {
  for (const bool soil : {true, false}) {
    SCOPED_TRACE(soil ? "Green-Ampt" : "no infiltration");
    reset_process_state();
    copy_example("groundwater");
    for (const char* card : {"GW_SIMULATION", "GW_BOUNDFILE", "GW_UNIF_HYCOND", "GW_UNIF_POROSITY", "GW_TIMESTEP",
                             "GW_LSOR_CON", "USE_WELLS", "AQUIFER_BOTTOM"})
      testing::set_card("storm.prj", card, "");
    testing::set_card("storm.prj", "STREAM_LOSS", "STREAM_LOSS");
    if (!soil) testing::set_card("storm.prj", "GREEN_AMPT", "");
    const testing::storm_run r = testing::run_storm("storm.prj");
    ASSERT_TRUE(r.ended) << r.console;
    const std::string sum = read_file("storm.sum");
    EXPECT_GT(value_after(sum, "Total flux from gw to river="), 10.0);
    EXPECT_NEAR(value_after(sum, "Overall mass balance error ="), 0.0, 1e-5);
    EXPECT_GT(r.ms->ledger.run_total(water_flux::groundwater_to_channels), 10.0);
    // The table did not move: the southern row still 0.3 m under the ground.
    const model_state& ms = *r.ms;
    EXPECT_NEAR(ms.groundwater.elevgw[ms.grid.ncells] - ms.grid.elevation[ms.grid.ncells], -0.3, 1e-9);
  }
}

// Between the accounting layer (40 cm) and the water table the soil of
// groundwater.prj holds SINGLE_UNSAT_SAT x the aquifer's storage
// coefficient (0.25). At the start that zone is (7 - r) x 0.4 - 0.1 m
// thick on row r from the north (none on the southern row): the soil's
// initial volume grows by its water. Through the week the zone follows the
// falling table, taking its water from the aquifer; the groundwater and
// overall balances still close, and the zone holds at the end what the
// final heads give it.
TEST_F(GroundwaterRun, TheUnsaturatedZoneBelowTheLayerHoldsItsShareOfThePorosity) {
  double start_soil[2] = {}, final_gw[2] = {};
  const double share[2] = {0.0, 0.6};
  for (int k = 0; k < 2; ++k) {
    reset_process_state();
    copy_example("groundwater");
    char line[64];
    std::snprintf(line, sizeof line, "SINGLE_UNSAT_SAT %g", share[k]);
    testing::set_card("groundwater.prj", "SINGLE_UNSAT_SAT", line);
    testing::storm_run r = testing::run_storm("groundwater.prj");
    ASSERT_TRUE(r.ended) << r.console;
    const model_state& ms = *r.ms;
    const water_ledger& l = ms.ledger;
    start_soil[k] = l.storage(water_store::soil, ledger_moment::run_start);
    final_gw[k] = l.storage(water_store::groundwater, ledger_moment::run_end);
    EXPECT_NEAR(l.run().groundwater_error, 0.0, 1e-6);
    EXPECT_NEAR(l.run().overall_error, 0.0, 1e-6);
    // The zone's water at the end, from the final heads.
    double zone = 0.0;
    for (int c = 1; c <= ms.grid.ncells; ++c)
      zone += std::max(ms.grid.elevation[c] - ms.groundwater.elevgw[c] - 0.4, 0.0) * 0.25 * share[k] * 900.0;
    EXPECT_NEAR(l.storage(water_store::soil, ledger_moment::run_end) -
                    l.storage(water_store::soil_layer, ledger_moment::run_end),
                zone, 1e-6);
  }
  const int cells[] = {8, 9, 10, 10, 10, 10, 10, 10};
  double thickness = 0.0;
  for (int r = 0; r < 7; ++r) thickness += cells[r] * ((7 - r) * 0.4 - 0.1);
  EXPECT_NEAR(thickness, 97.3, 1e-9);
  EXPECT_NEAR(start_soil[1] - start_soil[0], thickness * 0.25 * 0.6 * 900.0, 1e-6);
  // The depths the table drains keep part of their water: the same
  // outflows lower the table further.
  EXPECT_LT(final_gw[1], final_gw[0] - 100.0);
}

// Through the week of the long-term run the channel clock never falls
// behind the model's (it would never be due again): the channels step at
// least every minute, each storm's rain finds them stepping with the
// model, and the outlet volume and the stream-aquifer exchange go on
// through the dry spells. (How the slowed step keeps to the model's step
// grid: ChannelClock in tests/channel.)
TEST_F(GroundwaterRun, TheChannelClockKeepsSteppingThroughTheDrySpells) {
  copy_example("groundwater");
  int behind = 0, slowed_in_rain = 0;
  double longest = 0.0, last_outlet = 0.0, dry_outlet = 0.0;
  const testing::storm_run r = testing::run_storm("groundwater.prj", {}, 100000, [&](const model_state& ms) {
    const clock_state& c = ms.clock;
    if (c.chan_next_time < c.model_time - c.time_tol) ++behind;
    longest = std::max(longest, (c.model_time - c.chan_last_time) * 86400.0);
    if (c.rain_on && c.chan_dt != c.dt) ++slowed_in_rain;
    const double outlet = ms.ledger.run_total(water_flux::outlet_discharge);
    if (!c.rain_on && !c.event_active) dry_outlet += outlet - last_outlet;
    last_outlet = outlet;
  });
  ASSERT_TRUE(r.ended) << r.console;
  EXPECT_EQ(behind, 0);
  EXPECT_EQ(slowed_in_rain, 0);
  EXPECT_LE(longest, 60.0 + 1e-3);
  EXPECT_GT(dry_outlet, 0.0);
  const water_ledger& l = r.ms->ledger;
  EXPECT_GT(l.run_total(water_flux::groundwater_to_channels), 4000.0);
  EXPECT_NEAR(l.run().overall_error, 0.0, 1e-6);
  EXPECT_NEAR(l.run().groundwater_error, 0.0, 1e-6);
}

TEST_F(GroundwaterRun, SweepsThatDoNotConvergeStopTheRunNamingTheStep) {
  copy_example("groundwater");
  testing::set_card("storm.prj", "GW_LSOR_CON", "GW_LSOR_CON 1e-300");
  CaptureStdout();
  run_simulation("storm.prj", nullptr, "");
  const std::string console = GetCapturedStdout();
  EXPECT_NE(process.error_block.stop, 0);
  EXPECT_NE(console.find("Error: the line sweeps of the groundwater step ending at model time 2460477.0"),
            std::string::npos)
      << console;
}

TEST_F(GroundwaterRun, ProjectsTheAquiferCannotRunStopNamingTheCard) {
  const struct {
    const char* project;
    const char* card;
    const char* line;
    const char* message;
  } cases[] = {
      {"storm", "GW_RELAX_COEFF", "GW_RELAX_COEFF 2.0",
       "Error: the GW_RELAX_COEFF card holds 2; it takes a number above 0"},
      {"storm", "GW_RELAX_COEFF", "GW_RELAX_COEFF 0", "Error: the GW_RELAX_COEFF card holds 0; it takes a number above 0"},
      {"storm", "GW_RELAX_COEFF", "GW_RELAX_COEFF 2.5",
       "Error: the GW_RELAX_COEFF card holds 2.5; it takes a number above 0"},
      {"storm", "WATER_TABLE", "", "Error: the GW_SIMULATION card needs the WATER_TABLE card"},
      // An unconfined aquifer without a storage coefficient has no heads to solve for.
      {"storm", "GW_UNIF_POROSITY", "GW_UNIF_POROSITY 0",
       "Error: the GW_UNIF_POROSITY card holds 0; it takes a number above 0 and at most 1."},
      {"storm", "SINGLE_UNSAT_SAT", "SINGLE_UNSAT_SAT 0.5",
       "Error: the SINGLE_UNSAT_SAT card sets the water content of the unsaturated zone between the soil-moisture "
       "accounting layer and the water table, which only a run with GW_SIMULATION and INF_REDIST has."},
      {"richards", "SINGLE_UNSAT_SAT", "SINGLE_UNSAT_SAT 0.5", "Error: the SINGLE_UNSAT_SAT card sets"},
      {"richards", "GW_UNIF_POROSITY", "GW_UNIF_POROSITY 0.3",
       "Error: under Richards columns (INF_RICHARDS) the aquifer's storage coefficient is the saturated water content "
       "of the third layer of the soil table; the GW_UNIF_POROSITY card gives none"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    const std::string console = testing::run_example_with_card("groundwater", k.project, k.card, k.line);
    EXPECT_NE(process.error_block.stop, 0);
    EXPECT_NE(console.find(k.message), std::string::npos) << console;
  }
}

// The groundwater storm's project names the boundary map hillside.bnd
// (GW_BOUNDFILE), and its mapping table is given a GROUNDWATER_BOUNDARY
// table over the same IDs that would make every cell an ordinary one. The
// map the card names gives the codes: the head held at row 3, column 1,
// the stream along row 8; the run says it leaves the table unread, naming
// the card's line, on the console and among the summary's warnings.
TEST_F(GroundwaterRun, TheBoundaryMapTheCardNamesWinsOverTheMappingTablesTable) {
  copy_example("groundwater");
  const auto row = [](std::string id, const std::string& description, const std::string& values) {
    id.resize(6, ' ');
    id += description;
    id.resize(86, ' ');
    return id + values + "\n";
  };
  std::string cmt = read_file("hillside.cmt");
  cmt.replace(cmt.find("INDEX_MAP wells.idx \"Wells\"\n"), 26,
              "INDEX_MAP wells.idx \"Wells\"\nINDEX_MAP hillside.bnd \"Boundary\"\n"
              "GROUNDWATER_BOUNDARY \"Boundary\"\nNUM_IDS 3\n" +
                  row("ID", "DESCRIPTION", "CODE") + row("1", "Inside", "1") + row("2", "Head held", "1") +
                  row("4", "Under the stream", "1"));
  testing::write_file("hillside.cmt", cmt);
  const testing::storm_run r = testing::run_storm("storm.prj", {}, 1);
  ASSERT_EQ(process.error_block.stop, 0) << r.console;
  const grid_state& g = r.ms->grid;
  const array1d<int>& codes = r.ms->groundwater.gwbound;
  int held = 0, stream = 0;
  for (int c = 1; c <= g.ncells; ++c) {
    const int expected = g.cell_row[c] == 3 && g.cell_col[c] == 1 ? 2 : g.cell_row[c] == 8 ? 4 : 1;
    EXPECT_EQ(codes[c], expected) << "row " << g.cell_row[c] << ", column " << g.cell_col[c];
    held += codes[c] == 2;
    stream += codes[c] == 4;
  }
  EXPECT_EQ(held, 1);
  EXPECT_EQ(stream, 10);
  const std::string project = read_file("storm.prj");
  const int line = 1 + static_cast<int>(std::count(project.begin(), project.begin() + project.find("GW_BOUNDFILE"), '\n'));
  const std::string warning = "Warning: the GW_BOUNDFILE card on line " + std::to_string(line) +
                              " of the project file names the boundary map hillside.bnd, which gives the cells' "
                              "groundwater boundary codes; the mapping table's GROUNDWATER_BOUNDARY table is not read.";
  EXPECT_NE(r.console.find(warning), std::string::npos) << r.console;
  const auto& warnings = r.ms->project.project_options.card_warnings;
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const std::string& w) { return w.find("GROUNDWATER_BOUNDARY") != std::string::npos; }),
            1);
}

}  // namespace
}  // namespace nivra

namespace nivra {
namespace {

// The hillside of examples/groundwater through its week of weather and
// three storms, with a small deep leakage and stream beds conducting a
// tenth as much (the streams, which drain the table between the storms
// too, leave it to rise): where the storms raise the
// table to the ground the cells exfiltrate through the soil onto the
// surface, and the water ponded over a table at the ground seeps back down
// as the table falls (under the Richards columns some steps see more seep
// down than rise; under the redistribution the ponded water goes back
// through the soil once the table has fallen below the ground). The
// overall, soil and aquifer balances close. Where the table reaches the
// ground between events the infiltration clock is due at the next model
// step.
TEST_F(GroundwaterRun, ATableAtTheGroundExfiltratesAndThePondedWaterSeepsBack) {
  const struct {
    const char* project;
    const char* leakage;
    bool net_down;  // some step sees more water seep down than rise
  } cases[] = {{"groundwater", "GW_LEAKAGE_RATE 0.1", false}, {"richards", "GW_LEAKAGE_RATE 0.036", true}};
  for (const auto& k : cases) {
    const char* project = k.project;
    SCOPED_TRACE(project);
    reset_process_state();
    copy_example("groundwater");
    const std::string file = std::string(project) + ".prj";
    testing::set_card(file, "GW_TIMESTEP", std::string("GW_TIMESTEP 600\n") + k.leakage);
    testing::set_card(file, "K_RIVER", "K_RIVER 0.0036");
    double up = 0.0, down = 0.0, last = 0.0;
    int surfaced_between_events = 0, woken = 0;
    bool asleep = false;
    const testing::storm_run r = testing::run_storm(file, {}, 1000000, [&](const model_state& ms) {
      const double total = ms.ledger.run_total(water_flux::exfiltration);
      if (total > last) up += total - last;
      else down += last - total;
      last = total;
      // Groundwater that reaches the ground between events: the
      // infiltration clock is due at the next model step.
      if (asleep && ms.groundwater.any_exfil && !ms.clock.event_active) {
        ++surfaced_between_events;
        if (std::fabs(ms.clock.inf_next_time - (ms.clock.model_time + ms.clock.dt / 86400.0)) < 1e-9) ++woken;
      }
      asleep = !ms.overland.ov_water_at_start && !ms.clock.event_active;
    });
    ASSERT_TRUE(r.ended) << r.console;
    EXPECT_GT(up, 10.0);
    EXPECT_EQ(down > 0.0, k.net_down) << down;
    const water_ledger& l = r.ms->ledger;
    EXPECT_NEAR(l.run().overall_error, 0.0, 1e-6);      // percent
    EXPECT_NEAR(l.run().groundwater_error, 0.0, 1e-6);  // percent
    // The soil's own books: the water it held, took in and gave up.
    const balance_sums soil = l.run_balance_of({{water_compartment::soil}, {water_store::soil}});
    EXPECT_NEAR(soil.residual(), 0.0, 1e-6 * soil.initial);
    EXPECT_EQ(woken, surfaced_between_events);
    EXPECT_GE(surfaced_between_events, 1);
  }
}

}  // namespace
}  // namespace nivra

namespace nivra {
namespace {

// The hillside of examples/groundwater with its water table 3 m lower
// (2.5 m under the channel's bed: the stream loses) and 20 cm of water in
// the channel at the start, whose routing sleeps until the first storm.
// Through that dry spell the groundwater step gives the aquifer the water
// the bed lets through after every solve, over the time since the
// exchange was last applied, from the depths it left: per node K_RIVER /
// M_RIVER x bed width (3 m) x 30 m x the depth of water, or, where the
// table has risen above the bed (the hillside's water gathers under the
// stream), the height of the water surface above the table. The channel
// loses most of its water before the storm, and the week's books close.
TEST_F(GroundwaterRun, ALosingStreamSeepsIntoTheAquiferWhileTheChannelsSleep) {
  copy_example("groundwater");
  {
    // The table 3 m under the ground.
    std::istringstream ele(read_file("hillside.ele"));
    std::string table, line;
    for (int row = 0; std::getline(ele, line); ++row) {
      if (row < 6) {
        table += line + "\n";
        continue;
      }
      std::istringstream values(line);
      for (double z; values >> z;) table += std::to_string(z > 0.0 ? z - 3.0 : z) + " ";
      table += "\n";
    }
    testing::write_file("hillside.wt", table);
  }
  const double water = 0.2, width = 3.0, dx = 30.0;
  const double rate = 0.036 / 3600.0 / 0.5;  // K_RIVER (m/h) / M_RIVER (m), 1/s
  double until = 0.0, booked = 0.0, dry_gain = 0.0, start_water = 0.0, worst = 0.0;
  int routed = 0, checked = 0;
  std::vector<double> depth;
  const testing::storm_run r = testing::run_storm(
      "groundwater.prj",
      [&](model_state& ms) {
        channel_state& ch = ms.channel;
        for (int k = 1; k <= ch.nx[1]; ++k) ch.area(k, 1) = water * width;
        ASSERT_TRUE(ex_section(ch, ch.area));
        book_storages(ms, ledger_moment::run_start);
        start_water = ms.ledger.storage(water_store::channels, ledger_moment::run_start);
        for (int k = 1; k <= ch.nx[1]; ++k) depth.push_back(ch.chan_depth(k, 1));
      },
      1000000,
      [&](const model_state& ms) {
        const channel_state& ch = ms.channel;
        const double now = ms.ledger.run_total(water_flux::channels_to_groundwater);
        const bool sleeping = ms.clock.event_index == 0 && !ms.clock.chan_flow_started && ch.chan_routed_steps == routed;
        if (sleeping && ch.aquifer_exchange_until != until && until > 0.0) {
          const double dt = std::round((ch.aquifer_exchange_until - until) * 86400.0 / ms.clock.dt) * ms.clock.dt;
          double hand = 0.0;
          for (int k = 1; k <= ch.nx[1]; ++k) {
            const double d = depth[static_cast<std::size_t>(k - 1)], bed = ch.bel(k, 1);
            const double table = ms.groundwater.elevgw[ch.gst_gnum[k][1]];
            const double head = table <= bed ? d : std::max(bed + d - table, 0.0);
            hand += std::min(rate * head * width * dx * dt, d * width * dx);
          }
          worst = std::max(worst, std::fabs(now - booked - hand) / hand);
          dry_gain += now - booked;
          ++checked;
        }
        until = ch.aquifer_exchange_until;
        booked = now;
        routed = ch.chan_routed_steps;
        for (int k = 1; k <= ch.nx[1]; ++k) depth[static_cast<std::size_t>(k - 1)] = ch.chan_depth(k, 1);
      });
  ASSERT_TRUE(r.ended) << r.console;
  EXPECT_GT(checked, 100);
  EXPECT_LT(worst, 1e-9);  // relative to the hand value
  // The channel held 10 x 18 m3 and gave most of it before the storm.
  EXPECT_NEAR(start_water, 10 * water * width * dx, 1e-9);
  EXPECT_GT(dry_gain, 0.5 * start_water);
  EXPECT_LT(dry_gain, start_water);
  const water_ledger& l = r.ms->ledger;
  EXPECT_NEAR(l.run().overall_error, 0.0, 1e-6);      // percent
  EXPECT_NEAR(l.run().groundwater_error, 0.0, 1e-6);  // percent
}

// The hillside's table stands above the channel's bed: with the channels'
// clock asleep from the start, the first groundwater step finds the
// stream gaining and starts the routing, which takes the table's water
// into the channel well before the first storm; the books close.
TEST_F(GroundwaterRun, ATableAboveTheBedWakesTheSleepingChannels) {
  copy_example("groundwater");
  double before_storm = 0.0;
  int started = 0;
  const testing::storm_run r = testing::run_storm(
      "groundwater.prj", [](model_state& ms) { ms.clock.chan_next_time = clock_parked; }, 1000000,
      [&](const model_state& ms) {
        if (ms.clock.event_index > 0) return;
        before_storm = ms.ledger.run_total(water_flux::groundwater_to_channels);
        started += ms.clock.chan_flow_started;
      });
  ASSERT_TRUE(r.ended) << r.console;
  EXPECT_GT(started, 100);
  EXPECT_GT(before_storm, 100.0);
  const water_ledger& l = r.ms->ledger;
  EXPECT_NEAR(l.run().overall_error, 0.0, 1e-6);      // percent
  EXPECT_NEAR(l.run().groundwater_error, 0.0, 1e-6);  // percent
}

// Under Richards columns a deep leakage of 1.5 cm/h draws the tables down
// some 6 m over the week, through the 20 cm nodes below the soil layers,
// several of them in a groundwater step of a day, which then goes in
// sub-steps at the node crossings, each column laid out again after its
// sub-step. A falling table drains the pores of the depths it leaves and
// the column's node over it stretches down with its water, so that the
// table's fall is the water the aquifer gave over its pores whatever the
// number of solves. Under groundwater steps of a day, a quarter, a
// sixteenth and a 64th of a day the heads of two steps a factor 4 apart
// agree within 10 cm at every time both solve (half a node below the
// layers, an eighth of the 80 cm a day's step moves the tables; were the
// drained depths given the water of their height above the table from the
// aquifer, the day and the quarter day would stand a median 2.3 m apart),
// and the finest two steps stand closer than any coarser pair; at
// model steps of 30 and 15 s the heads agree within 2 mm. Every run closes
// its books, and its tables end within their aquifer. The stream beds are
// sealed: the streams would take from the table as the last solve left it
// for a whole day, which is the coupling's own step, not the columns'.
TEST_F(GroundwaterRun, ATableFallingSeveralNodesInAStepFallsAsFarAtAShorterStep) {
  struct solves {
    std::vector<long> at;                    // seconds from the start
    std::vector<std::vector<double>> heads;  // at each
  };
  auto run = [](const char* gw_step, const char* model_step) {
    reset_process_state();
    copy_example("groundwater");
    testing::set_card("richards.prj", "GW_TIMESTEP", std::string("GW_TIMESTEP ") + gw_step + "\nGW_LEAKAGE_RATE 1.5");
    testing::set_card("richards.prj", "K_RIVER", "K_RIVER 0.0");
    testing::set_card("richards.prj", "TIMESTEP", std::string("TIMESTEP ") + model_step);
    solves s;
    double start = -1.0;
    const testing::storm_run r = testing::run_storm("richards.prj", {}, 1000000, [&](const model_state& ms) {
      if (start < 0.0) start = ms.clock.model_time - ms.clock.dt / 86400.0;
      if (std::fabs(ms.clock.gw_last_time - ms.clock.model_time) > 1e-9) return;
      const long at = std::lround((ms.clock.model_time - start) * 86400.0);
      if (!s.at.empty() && s.at.back() == at) return;
      s.at.push_back(at);
      s.heads.emplace_back(ms.groundwater.elevgw.data() + 1, ms.groundwater.elevgw.data() + ms.grid.ncells + 1);
    });
    EXPECT_TRUE(r.ended) << r.console;
    if (!r.ended) return s;
    const water_ledger& l = r.ms->ledger;
    EXPECT_NEAR(l.run().overall_error, 0.0, 1e-6);      // percent
    EXPECT_NEAR(l.run().groundwater_error, 0.0, 1e-6);  // percent
    const model_state& ms = *r.ms;
    // The table fell several metres over the week.
    EXPECT_LT(ms.groundwater.elevgw[1], ms.grid.elevation[1] - 5.0);
    for (int c = 1; c <= ms.grid.ncells; ++c) {
      EXPECT_GE(ms.groundwater.elevgw[c], ms.groundwater.bottom_elev[c] + aquifer_floor - 1e-9) << c;
      EXPECT_LT(ms.groundwater.elevgw[c], ms.grid.elevation[c]) << c;
    }
    return s;
  };
  // The largest head difference, m, at the times both runs solve.
  auto apart = [](const solves& a, const solves& b) {
    double most = 0.0;
    int common = 0;
    for (std::size_t i = 0; i < a.at.size(); ++i)
      for (std::size_t j = 0; j < b.at.size(); ++j) {
        if (b.at[j] != a.at[i]) continue;
        ++common;
        for (std::size_t c = 0; c < a.heads[i].size(); ++c)
          most = std::max(most, std::fabs(a.heads[i][c] - b.heads[j][c]));
      }
    EXPECT_GT(common, 2);
    return most;
  };
  const char* steps[] = {"86400", "21600", "5400", "1350"};
  std::vector<solves> runs;
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    runs.push_back(run(step, "30.0"));
  }
  std::vector<double> d;
  for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
    SCOPED_TRACE(std::string(steps[k]) + " and " + steps[k + 1]);
    d.push_back(apart(runs[k], runs[k + 1]));
    EXPECT_LT(d.back(), 0.10);
  }
  for (std::size_t k = 0; k + 1 < d.size(); ++k) EXPECT_LT(d.back(), d[k]) << "pair " << k + 1;
  // The model steps do not solve at the same times (the first solve
  // comes a model step into the run): the run's end.
  SCOPED_TRACE("model steps of 30 and 15 s");
  const solves half = run("5400", "15.0");
  ASSERT_FALSE(half.heads.empty() || runs[2].heads.empty());
  for (std::size_t c = 0; c < half.heads.back().size(); ++c)
    EXPECT_NEAR(half.heads.back()[c], runs[2].heads.back()[c], 0.002) << "cell " << c + 1;
}

// The run of the example ends while its last storm lifts the tables to the
// ground. A table rising into the wet soil of its column takes the soil's
// water in as it rises, so its rise over a step is the room the soil's
// water leaves, however many sub-steps the step takes: the soil columns
// and the aquifer end on the same water at a model step of 60 s as at 30 s
// (within 0.1 %) and at 5 s (within 0.5 %). (Were the soil's water handed
// to the aquifer only at the next solve, a rising table would be given it
// again at every sub-step, and the soil would end 1.4 % apart between 60 s
// and 5 s.) Each run closes its books and every event's Richards line.
TEST_F(GroundwaterRun, TheExampleEndsOnTheSameSoilAndGroundwaterAtAShorterModelStep) {
  const char* steps[] = {"60.0", "30.0", "5.0"};
  double soil[3] = {}, aquifer[3] = {};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(steps[k]);
    reset_process_state();
    copy_example("groundwater");
    testing::set_card("richards.prj", "TIMESTEP", std::string("TIMESTEP ") + steps[k]);
    CaptureStdout();
    run_simulation("richards.prj", nullptr, "");
    const std::string console = GetCapturedStdout();
    ASSERT_EQ(process.error_block.stop, 0) << console;
    const std::string sum = read_file("richards.sum");
    soil[k] = value_after(sum, "Final volume in soils=");
    aquifer[k] = value_after(sum, "Final volume in groundwater=");
    EXPECT_NEAR(value_after(sum, "Overall mass balance error ="), 0.0, 1e-5);
    EXPECT_NEAR(value_after(sum, "Mass Balance error ="), 0.0, 0.005);
    for (std::size_t at = sum.find("Richard equation mass balance error"); at != std::string::npos;
         at = sum.find("Richard equation mass balance error", at + 1))
      EXPECT_LT(std::fabs(value_after(sum.substr(at), "Richard equation mass balance error")), 0.1);
  }
  EXPECT_NEAR(soil[0] / soil[1], 1.0, 1e-3);
  EXPECT_NEAR(aquifer[0] / aquifer[1], 1.0, 1e-3);
  EXPECT_NEAR(soil[0] / soil[2], 1.0, 5e-3);
  EXPECT_NEAR(aquifer[0] / aquifer[2], 1.0, 5e-3);
}

// A hillslope of cells of 5 m in a row falling 5 % to its outlet, on
// Green-Ampt soil over an aquifer of storage coefficient 0.05, under rain
// at 19.8 mm/h from noon: hs.prj, solving the aquifer every `seconds`.
struct hillslope {
  int cells;
  double thickness;     // of the aquifer under the ground, m
  double conductivity;  // of the aquifer, cm/h
  int rain, minutes;    // of rain, of the run
  double table = -0.5;  // where the table starts, m above the ground
  double blocked = 0.0; // the blocked share of every cell's area
};
// 20 cells over 1 m of aquifer of 3 m/h, two hours of rain in three.
constexpr hillslope short_slope{20, 1.0, 300.0, 120, 180};
// 80 cells over 5 m of aquifer of 10 m/h, 200 minutes of rain in 300: its
// steady return flow at the foot is Darcy's K b S w, 10 / 3600 m/s x 5 m x
// 0.05 x 5 m = 3.47e-3 m3/s, a third of the rain that falls on it.
constexpr hillslope long_slope{80, 5.0, 1000.0, 200, 300};

void write_return_hillslope(const std::string& seconds, const hillslope& h = short_slope) {
  const int n = h.cells;
  const auto map = [&](auto value) {
    std::string text = "north: 5.0\nsouth: 0.0\neast: " + std::to_string(5 * n) + ".0\nwest: 0.0\nrows: 1\ncols: " +
                       std::to_string(n) + "\n";
    for (int c = 1; c <= n; ++c) text += std::to_string(value(100.0 + (n - c) * 0.25)) + (c < n ? " " : "\n");
    return text;
  };
  testing::write_file("hs.msk", map([](double) { return 1; }));
  testing::write_file("hs.bnd", map([](double) { return 1; }));
  testing::write_file("hs.ele", map([](double z) { return z; }));
  testing::write_file("hs.wt", map([&](double z) { return z + h.table; }));
  testing::write_file("hs.bot", map([&](double z) { return z - h.thickness; }));
  for (const auto& [name, value] : {std::pair{"hs.k", 5.0}, std::pair{"hs.cap", 10.0}, std::pair{"hs.por", 0.45},
                                    std::pair{"hs.moi", 0.25}})
    testing::write_file(name, map([v = value](double) { return v; }));
  std::string blocked;
  if (h.blocked > 0.0) {
    // The mapping table's OVR_FLOW_BLOCK row (the ID in columns 1 to 6, the
    // values from column 87): the cell's share, its sides open.
    testing::write_file("hs.idx", map([](double) { return 1; }));
    char row[160];
    std::snprintf(row, sizeof row, "%-6d%-80s%g 0 0 0 0\n", 1, "buildings", h.blocked);
    testing::write_file("hs.cmt", std::string("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP hs.idx \"Buildings\"\n"
                                              "OVR_FLOW_BLOCK \"Buildings\"\nNUM_IDS 1\nID    DESCRIPTION\n") +
                                      row);
    blocked = "MAPPING_TABLE hs.cmt\nOVR_FLOW_BLOCK\n";
  }
  testing::write_file("hs.prj", "NIVRAPROJECT\nWATERSHED_MASK hs.msk\nELEVATION hs.ele\nROWS 1\nCOLS " +
                                    std::to_string(n) + "\nGRIDSIZE 5.0\nOUTROW 1\nOUTCOL " + std::to_string(n) +
                                    "\nOUTSLOPE 0.05\nMANNING_N 0.02\nOVERTYPE ADE\nTIMESTEP 5.0\nTOT_TIME " +
                                    std::to_string(h.minutes) +
                                    "\nSTART_DATE 2024 6 15\nSTART_TIME 12 0\nPRECIP_UNIF\n"
                                    "RAIN_INTENSITY 19.8\nRAIN_DURATION " + std::to_string(h.rain) +
                                    "\nGREEN_AMPT\nCONDUCTIVITY hs.k\nCAPILLARY hs.cap\nPOROSITY hs.por\n"
                                    "MOISTURE hs.moi\nWATER_TABLE hs.wt\nAQUIFER_BOTTOM hs.bot\nGW_SIMULATION\n"
                                    "GW_BOUNDFILE hs.bnd\nGW_UNIF_HYCOND " + std::to_string(h.conductivity) +
                                    "\nGW_UNIF_POROSITY 0.05\nGW_LSOR_CON 1e-8\nGW_TIMESTEP " + seconds +
                                    "\nSUMMARY hs.sum\nOUTLET_HYDRO hs.otl\n" + blocked);
}

// The water the aquifer of cell c holds above its ground, m3.
double above_ground(const model_state& ms, int c) {
  return std::max(ms.groundwater.elevgw[c] - ms.grid.elevation[c], 0.0) * ms.groundwater.gw_porosity[c] *
         ms.grid.grid_size * ms.grid.grid_size;
}

// The surface (with the outlet, booked as the channels') and the aquifer
// of a run close their books.
void expect_surface_and_aquifer_books_closed(const model_state& ms) {
  const water_ledger& l = ms.ledger;
  for (const balance_sums& b :
       {l.run_balance_of({{water_compartment::surface, water_compartment::channels},
                          {water_store::surface, water_store::channels}}),
        l.run_balance_of({{water_compartment::groundwater}, {water_store::groundwater}})})
    EXPECT_NEAR(b.residual(), 0.0, 1e-6 * std::max(b.initial, b.in));
}

// A run's outlet discharge and return flow (the exfiltration booked), m3/s,
// each the mean over a minute, by the minute after noon it ends (minute 1
// is the first), and the return flow booked by the end of each minute, m3.
struct minute_series {
  std::map<int, double> outlet, back, back_by;
  double last_time = 0.0, last_back = 0.0;
};

std::function<void(const model_state&)> by_minute(minute_series& s) {
  return [&s](const model_state& ms) {
    const double noon = julian_date(2024, 6, 15, 12, 0, 0.0), t = ms.clock.model_time;
    const double back = ms.ledger.run_total(water_flux::exfiltration);
    if (s.last_time > 0.0) {
      const int minute = static_cast<int>(std::ceil((t - noon) * 1440.0 - 1e-6));
      const double dt = (t - s.last_time) * 86400.0;
      s.outlet[minute] += ms.overland.qout * dt / 60.0;
      s.back[minute] += (back - s.last_back) / 60.0;
      s.back_by[minute] = back;
    }
    s.last_time = t;
    s.last_back = back;
  };
}

// On the hillslope the rain fills the 25 mm of room over the table in 76
// minutes, and the aquifer then gives its water back at the foot. The
// water a solve finds above the ground comes out over the step that
// follows, so the outlet's peak under 10-minute solves is within 3 % of the
// one under solves at the model step (a whole step's water at once would
// make it 3.7 times that), and so is the water discharged or still on its
// way (on the surface, or above the ground in the aquifer). A table above
// the ground at the start gives its water at the step's rate: the first
// minute of 10-minute solves brings out a tenth of the 20 x 25 m2 x 0.05 x
// 0.05 m = 1.25 m3 it held (all of it at once would be ten times that).
// Over cells half blocked the water comes up onto their open half. The
// return flow is booked once: the surface and the aquifer close their
// books.
TEST_F(GroundwaterRun, WaterAboveTheGroundReturnsOverTheStepThatFollows) {
  const struct {
    const char* shows;
    double table, blocked;
  } cases[] = {
      {"the table rising to the ground", -0.5, 0.0},
      {"the table 5 cm above the ground at the start", 0.05, 0.0},
      {"every cell half blocked over a table 5 cm above the ground", 0.05, 0.5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.shows);
    hillslope slope = short_slope;
    slope.table = k.table;
    slope.blocked = k.blocked;
    double first_minute = 0.0;
    const auto run_with_step = [&](const char* seconds) {
      reset_process_state();
      write_return_hillslope(seconds, slope);
      const double minute = julian_date(2024, 6, 15, 12, 1, 0.0);
      testing::storm_run r = testing::run_storm("hs.prj", {}, 100000, [&](const model_state& ms) {
        if (std::fabs(ms.clock.model_time - minute) < ms.clock.time_tol)
          first_minute = ms.ledger.run_total(water_flux::exfiltration);
      });
      EXPECT_TRUE(r.ended) << r.console.substr(0, 2000);
      return r;
    };
    const testing::storm_run fine = run_with_step("5");
    const testing::storm_run coarse = run_with_step("600");
    ASSERT_TRUE(fine.ended && coarse.ended);
    // The storm's peak, in its second hour (the water a table above the
    // ground at the start gives at the model's step runs off at once).
    const auto peak = [](const testing::storm_run& r) {
      return *std::max_element(r.qout.begin() + 720, r.qout.end());
    };
    const auto out_or_coming = [](const testing::storm_run& r) {
      const model_state& ms = *r.ms;
      const double* blocked = blocked_cells(ms.overland);
      double v = r.outlet_volume;
      for (int c = 1; c <= ms.grid.ncells; ++c)
        v += ms.overland.ov_depth[c] * open_share(blocked, c) * ms.grid.grid_size * ms.grid.grid_size +
             above_ground(ms, c);
      return v;
    };
    EXPECT_NEAR(peak(coarse) / peak(fine), 1.0, 0.03);
    EXPECT_NEAR(out_or_coming(coarse) / out_or_coming(fine), 1.0, 0.01);
    if (k.table > 0.0) {
      EXPECT_NEAR(first_minute, 0.1 * 20 * 25.0 * 0.05 * k.table, 0.01 * 0.125);
    }
    for (const testing::storm_run* r : {&fine, &coarse}) {
      EXPECT_GT(r->ms->ledger.run_total(water_flux::exfiltration), 1.0);
      expect_surface_and_aquifer_books_closed(*r->ms);
    }
  }
}

// A run split into two, the second part from the first part's hot-starts,
// against the one run on the first part's GW_TIMESTEP, while the foot's
// table stands above the ground. Split on one step (the short hillslope
// under 10-minute solves at 95 minutes, in the rain and halfway through a
// groundwater step), the second part brings out the rest of that step's
// water at the same rate (minute by minute, as much has come up as in the
// one run) and ends on the heads (to the sweeps' tolerance, GW_LSOR_CON),
// the return flow and the discharge of the one run. Onto a finer step the
// resumed run solves at its first step, and the water the longer step left
// above the ground comes out at that step's pace: the outlet keeps within
// 15 % of the one run's minute by minute (all of it within the first finer
// step would make the outlet of that minute 2.8 times the one run's, and
// 17 times onto the model's step). So does the return flow of a second
// part that reads the table alone after the rain: the first part, handing
// nothing else on, solves at its end, and the second part's start brings
// its first solve to its second step (all of the water over its first
// step would make the return flow of its first minute 60 times the one
// run's). Onto a coarser step the resumed run solves when the first run's
// next solve was due and lengthens its step from there to its own
// GW_TIMESTEP, so the outlet keeps within 15 % of the one run's too, in
// the rain and in the recession (a step of 600 s from the first solve on
// leaves the return flow nearly dry until that step's first solve: the
// outlet falls by 31 % in the rain and 99 % in the recession); split again
// while its step grows, the chain goes on as that run exactly, and once
// its step has reached GW_TIMESTEP it solves on it. Every part closes its
// books.
TEST_F(GroundwaterRun, AReturnFlowSplitInsideItsStepGoesOnAsTheOneRun) {
  const struct {
    const char* shows;
    hillslope slope;
    const char *first, *second;  // GW_TIMESTEP of the two parts
    int at, end;                 // the minutes of the split and of the end, after noon
    bool surface;                // the second part reads the overland and soil hot-starts
    // The one run and the first part start from the hot-starts of a run on
    // this GW_TIMESTEP up to this minute (none: from noon).
    const char* lead;
    int lead_at;
    bool settles;  // the second part's step has reached its GW_TIMESTEP by its end
  } cases[] = {
      {"on one step", short_slope, "600", "600", 95, 180, true, nullptr, 0, true},
      {"onto a finer step", long_slope, "600", "60", 95, 300, true, nullptr, 0, true},
      {"onto the model's step", long_slope, "3600", "5", 95, 300, true, nullptr, 0, true},
      {"from the table alone after the rain", long_slope, "3600", "3600", 400, 460, false, nullptr, 0, true},
      {"onto a coarser step", long_slope, "60", "600", 95, 300, true, nullptr, 0, true},
      {"onto a coarser step in the recession", long_slope, "60", "600", 400, 460, true, nullptr, 0, false},
      {"while the step grows", long_slope, "600", "600", 150, 300, true, "60", 95, true},
      {"from the table alone onto a coarser step", long_slope, "60", "600", 400, 460, false, nullptr, 0, false},
  };
  // Sets part `prj` to run from minute `from` to `to` on GW_TIMESTEP
  // `step`, from the hot-starts of `from_part` (none: from noon), writing
  // its own where `writes`.
  const auto set_part = [](const std::string& prj, const hillslope& slope, const char* step, int from, int to,
                           const char* from_part, bool surface, bool writes) {
    const std::string name = prj.substr(0, prj.find('.'));
    std::string tot = "TOT_TIME " + std::to_string(to - from);
    if (writes && surface) tot += "\nWRITE_OV_HOTSTART " + name + ".ov\nWRITE_SM_HOTSTART " + name + ".sm";
    if (from_part && surface)
      tot += "\nREAD_OV_HOTSTART " + std::string(from_part) + ".ov\nREAD_SM_HOTSTART " + from_part + ".sm";
    testing::set_card(prj, "TOT_TIME", tot);
    testing::set_card(prj, "GW_TIMESTEP", std::string("GW_TIMESTEP ") + step);
    if (!from_part) return;
    testing::set_card(prj, "START_TIME",
                      "START_TIME " + std::to_string(12 + from / 60) + " " + std::to_string(from % 60));
    // After the rain a part's own storm is a trace (a uniform storm needs
    // some rain): 1e-4 mm/h for a minute.
    testing::set_card(prj, "RAIN_DURATION",
                      from < slope.rain ? "RAIN_DURATION " + std::to_string(slope.rain - from) : "RAIN_DURATION 1");
    if (from >= slope.rain) testing::set_card(prj, "RAIN_INTENSITY", "RAIN_INTENSITY 0.0001");
    testing::set_card(prj, "WATER_TABLE", "WATER_TABLE " + std::string(from_part) + ".gw_hotstart");
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.shows);
    const bool exact = std::string(k.first) == k.second && k.surface;
    hillslope slope = k.slope;
    slope.minutes = k.end;
    minute_series one_series, second_series;
    reset_process_state();
    write_return_hillslope(k.first, slope);
    for (const char* part : {"b0.prj", "b1.prj", "b2.prj"})
      std::filesystem::copy_file("hs.prj", part, std::filesystem::copy_options::overwrite_existing);
    const int start = k.lead ? k.lead_at : 0;
    if (k.lead) {
      set_part("b0.prj", slope, k.lead, 0, k.lead_at, nullptr, true, true);
      const testing::storm_run lead = testing::run_storm("b0.prj");
      ASSERT_TRUE(lead.ended) << lead.console.substr(0, 2000);
      set_part("hs.prj", slope, k.first, start, k.end, "b0", true, false);
    }
    reset_process_state();
    const testing::storm_run one = testing::run_storm("hs.prj", {}, 100000, by_minute(one_series));
    set_part("b1.prj", slope, k.first, start, k.at, k.lead ? "b0" : nullptr, k.surface, true);
    reset_process_state();
    const testing::storm_run first = testing::run_storm("b1.prj");
    double coming = 0.0;
    for (int c = 1; c <= first.ms->grid.ncells; ++c) coming += above_ground(*first.ms, c);
    EXPECT_GT(coming, 0.01);
    set_part("b2.prj", slope, k.second, k.at, k.end, "b1", k.surface, false);
    reset_process_state();
    const testing::storm_run second = testing::run_storm("b2.prj", {}, 100000, by_minute(second_series));
    ASSERT_TRUE(one.ended && first.ended && second.ended) << second.console.substr(0, 2000);
    for (const testing::storm_run* r : {&one, &first, &second}) expect_surface_and_aquifer_books_closed(*r->ms);
    EXPECT_EQ(second.ms->clock.gw_dt == std::stod(k.second), k.settles) << second.ms->clock.gw_dt;
    const auto total = [](const testing::storm_run& r, water_flux f) { return r.ms->ledger.run_total(f); };
    const double before = total(first, water_flux::exfiltration);
    for (int m = k.at + 1; m <= k.end; ++m) {
      SCOPED_TRACE(m);
      if (exact) {
        EXPECT_NEAR(before + second_series.back_by[m], one_series.back_by[m], 1e-6 * one_series.back_by[m]);
        continue;
      }
      // The outlet, or without the surface carried on, the return flow.
      const double ratio = k.surface ? second_series.outlet[m] / one_series.outlet[m]
                                     : second_series.back[m] / one_series.back[m];
      EXPECT_NEAR(ratio, 1.0, 0.15);
    }
    if (!exact) continue;
    for (water_flux f : {water_flux::exfiltration, water_flux::outlet_discharge})
      EXPECT_NEAR(total(first, f) + total(second, f), total(one, f), 1e-6 * total(one, f));
    for (int c = 1; c <= one.ms->grid.ncells; ++c)
      EXPECT_NEAR(second.ms->groundwater.elevgw[c], one.ms->groundwater.elevgw[c], 1e-7) << "cell " << c;
  }
}

// In the hillslope's recession a solve of an hour throws the table of the
// cells draining down the sloping bottom between a thin saturated zone,
// which passes little water, and a thick one, which passes more than the
// cell holds: the Picard passes swing between the two instead of settling.
// The passes that follow take their transmissivities part of the way
// between, and settle on the one implicit step: runs on steps of an hour
// and of half an hour end and close their books, and the water the
// aquifer holds at the end comes nearer to that of a run on one-minute
// solves as the step shrinks (an implicit step's first-order error).
TEST_F(GroundwaterRun, LongStepsInTheRecessionSettleOnTheImplicitStep) {
  hillslope slope = long_slope;
  slope.minutes = 1100;
  std::vector<double> left;  // the aquifer's water at the end, m3, by step
  for (const char* seconds : {"3600", "1800", "600", "60"}) {
    SCOPED_TRACE(seconds);
    reset_process_state();
    write_return_hillslope(seconds, slope);
    const testing::storm_run r = testing::run_storm("hs.prj");
    ASSERT_TRUE(r.ended) << r.console.substr(0, 2000);
    expect_surface_and_aquifer_books_closed(*r.ms);
    left.push_back(r.ms->ledger.run_balance_of({{water_compartment::groundwater}, {water_store::groundwater}}).final);
  }
  for (std::size_t k = 0; k + 2 < left.size(); ++k)
    EXPECT_GT(std::fabs(left[k] - left.back()), std::fabs(left[k + 1] - left.back())) << k;
  EXPECT_NEAR(left[0] / left.back(), 1.0, 0.1);
}

}  // namespace
}  // namespace nivra
