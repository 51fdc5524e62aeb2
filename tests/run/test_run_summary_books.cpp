// Whole runs whose books a hydrologist closes by hand from the run
// summary's totals: the water held at the start and what came in, less what
// left and what is held at the end, is the residual the summary prints as
// its overall error. Each run has a volume that crosses the model's
// boundary under a line of its own (the wetlands set to their depth as an
// event starts, channel point sinks, a lake's point source and sink), whose
// figure is also worked out by hand; the bundled examples close the same
// way over the aquifer, the drains, the canopy, the overland lakes, the
// snow and the soils.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "core/process.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "model/water_ledger.h"
#include "run/run_test_support.h"
#include "soil/soil_state.h"
#include "support/run_summary_books.h"

namespace nivra {
namespace {

using testing::read_file;
using testing::set_card;
using testing::write_file;

class RunSummaryBooks : public testing::process_test {
 protected:
  struct run_case {
    const char* name;
    const char* example;
    const char* project;
    testing::model_edge edge;
    std::function<void()> change = [] {};
    // The run's line for the volume that crosses the boundary, and a check
    // of its figure by hand (none for a bundled example).
    const char* line = nullptr;
    std::function<void(double printed, const model_state&)> by_hand = {};
  };

  // The run, its summary's totals closed by hand against the error it
  // prints, and its line checked.
  void expect_closes(const run_case& c) {
    SCOPED_TRACE(c.name);
    reset_process_state();
    testing::copy_example(c.example);
    c.change();
    const testing::storm_run run = testing::run_storm(std::string(c.project) + ".prj");
    ASSERT_TRUE(run.ended) << run.console;
    const testing::run_total_sums sums =
        testing::run_total_sums_of(read_file(std::string(c.project) + ".sum"), c.edge);
    ASSERT_TRUE(sums.found);
    EXPECT_TRUE(sums.unknown.empty()) << "a line the hand closure does not place: " << sums.unknown.front();
    ASSERT_FALSE(std::isnan(sums.printed_error));
    // Each line is rounded to 0.005 m3, the error to 5e-7 percent.
    const double rounding = 0.005 * sums.lines + 5e-9 * sums.into;
    EXPECT_NEAR(sums.residual(), sums.printed_error * sums.into / 100.0, rounding)
        << "by hand " << sums.error() << " %, printed " << sums.printed_error << " %";
    EXPECT_NEAR(sums.residual(), 0.0, rounding);  // and the books close
    if (!c.line) return;
    EXPECT_TRUE(sums.listed(c.line)) << c.line;
    c.by_hand(sums.value(c.line), *run.ms);
  }
};

// The wetland's eight marsh cells of 30 m (wetland.cmt: 80 mm of water
// standing 300 mm below the ground of the elevation map) reset to their
// depth as the event starts: from 20 mm everywhere (OV_INIT_DEPTH) they
// are given 8 x 900 x (0.08 - 0.02) = 432 m3; under a water surface at
// 99.6 m (INIT_ELEV_HEAD), which stands 0.32 to 0.65 m over their beds,
// 2,916 m3 are taken from them. A point source of 0.004 m3/s and a sink of
// 0.002 m3/s on the groundwater example's channel: the sink draws half the
// source's volume while its node holds it. A POINTSOURCE series on the
// reservoir's lake, 0.3 m3/s for the first hour and -0.8 m3/s after: 1,080
// m3 in, and the sink draws from 13:00 until the release has emptied the
// lake. The storm sewer's block resumed from the channels' hot-start of its
// first half hour: its channels start with the water they held then, its
// drains (which no hot-start carries) all but empty.
TEST_F(RunSummaryBooks, TheBoundaryVolumesOfTheIssueRunsCloseByHand) {
  const run_case cases[] = {
      {"wetlands reset from 20 mm", "wetland", "wetland", {false, true},
       [] {
         std::string map = read_file("wetland.msk");
         map = map.substr(0, map.find("cols:"));
         map += "cols: 8\n";
         for (int r = 0; r < 6; ++r) map += "0.02 0.02 0.02 0.02 0.02 0.02 0.02 0.02\n";
         write_file("init.dep", map);
         set_card("wetland.prj", "OV_INIT_DEPTH", "OV_INIT_DEPTH init.dep");
       },
       "Net volume given to wetlands at event starts=",
       [](double printed, const model_state& ms) {
         EXPECT_NEAR(printed, 8 * 900.0 * (0.08 - 0.02), 0.005);
         EXPECT_NEAR(ms.ledger.run_total(water_flux::wetland_refill), 432.0, 1e-9);
       }},
      {"wetlands reset under a water surface", "wetland", "wetland", {false, true},
       [] { set_card("wetland.prj", "INIT_ELEV_HEAD", "INIT_ELEV_HEAD 99.6"); },
       "Net volume given to wetlands at event starts=",
       [](double printed, const model_state&) {
         // The marsh cells' ground, rows 3 and 4, columns 3 to 6.
         const double ground[] = {99.58, 99.52, 99.46, 99.40, 99.43, 99.37, 99.31, 99.25};
         double taken = 0.0;
         for (double g : ground) taken += (99.6 - (g - 0.3) - 0.08) * 900.0;
         EXPECT_NEAR(taken, 2916.0, 1e-6);
         EXPECT_NEAR(printed, -taken, 0.005);
       }},
      {"channel point source and sink", "groundwater", "groundwater", {true, true},
       [] {
         write_file("points.cpi", "NUMPT 2\nPOINT 3 1 0.004\nPOINT 8 1 -0.002\nNRPDS 0\n");
         set_card("groundwater.prj", "CHAN_POINT_INPUT", "CHAN_POINT_INPUT points.cpi");
       },
       "Total channel point sinks=",
       [](double printed, const model_state& ms) {
         const double asked = ms.ledger.run_total(water_flux::channel_point_sources) / 2.0;
         EXPECT_GT(asked, 1000.0);
         EXPECT_NEAR(printed, ms.ledger.run_total(water_flux::channel_point_sinks), 0.005);
         EXPECT_LE(printed, asked + 0.005);
         EXPECT_GT(printed, 0.999 * asked);
       }},
      {"lake point source and sink", "reservoir", "reservoir", {false, true},
       [] {
         std::string cif = read_file("reservoir.cif");
         const std::string lake = "LINK 4\nLAKE\nNODES 2\nDX 30.0\nNODE 1\n";
         cif.insert(cif.find(lake) + lake.size(), "POINTSOURCE lakeq\n");
         write_file("reservoir.cif", cif);
         write_file("reservoir.ts", read_file("reservoir.ts") +
                                        "NIVRA_TS\nlakeq\nABSOLUTE\n2024 6 15 12 0 0.3\n2024 6 15 13 0 0.3\n"
                                        "2024 6 15 13 0 -0.8\n2024 6 15 17 0 -0.8\nEND_TS\n");
       },
       "Volume of point sinks from lakes=",
       [](double printed, const model_state& ms) {
         EXPECT_NEAR(ms.ledger.run_total(water_flux::lake_point_sources), 0.3 * 3600.0, 1e-6);
         EXPECT_NEAR(printed, ms.ledger.run_total(water_flux::lake_point_sinks), 0.005);
         EXPECT_GT(printed, 0.8 * 3600.0);         // it drew for more than an hour
         EXPECT_LT(printed, 0.8 * 4.0 * 3600.0);  // and not for the four asked: the lake ran dry
       }},
      {"storm sewer resumed from a channel hot-start", "urban", "urban", {false, true},
       [] {
         std::filesystem::copy_file("urban.prj", "part1.prj", std::filesystem::copy_options::overwrite_existing);
         set_card("part1.prj", "TOT_TIME", "TOT_TIME 30");
         set_card("part1.prj", "WRITE_CHAN_HOTSTART", "WRITE_CHAN_HOTSTART part1");
         set_card("part1.prj", "SUMMARY", "SUMMARY part1.sum");
         set_card("part1.prj", "OUTLET_HYDRO", "OUTLET_HYDRO part1.otl");
         const testing::storm_run part1 = testing::run_storm("part1.prj");
         ASSERT_TRUE(part1.ended) << part1.console;
         reset_process_state();
         set_card("urban.prj", "READ_CHAN_HOTSTART", "READ_CHAN_HOTSTART part1");
       },
       "Initial volume in channels=",
       [](double printed, const model_state& ms) {
         const double held = testing::value_after(read_file("part1.sum"), "Final volume in channels=");
         EXPECT_GT(held, 1.0);
         EXPECT_NEAR(printed, held, 0.005);
         // The drains start with the little their nodes hold at their floor.
         const double drains = ms.ledger.storage(water_store::pipes, ledger_moment::run_start);
         EXPECT_LT(drains, 0.01);
         EXPECT_NEAR(testing::value_after(read_file("urban.sum"), "Initial volume in drains="), drains, 0.005);
       }},
  };
  for (const run_case& c : cases) expect_closes(c);
}

// The bundled examples, each closing by hand over another part of the
// model: Green and Ampt without a soil store (the infiltration leaves the
// model), the accounting layer and Richards columns over a table held all
// run (what drains below the soil leaves it), a seeping lake over an aquifer,
// tile drains in an aquifer, a storm sewer, a canopy, an overland lake, a
// snow pack, and Richards columns over an aquifer ended between two of its
// solves (the drainage and the recharge inside the model, as README lists
// them).
TEST_F(RunSummaryBooks, TheBundledExamplesCloseByHand) {
  const run_case cases[] = {
      {"Green and Ampt", "plane_infil", "plane_infil", {false, false}},
      {"accounting layer", "longterm_accounting", "accounting", {false, true}},
      {"Richards columns over a held table", "static_table", "static_table", {false, true}},
      {"seeping lake over an aquifer", "seeplake", "seeplake", {true, true}},
      {"tile drains", "tiles", "tiles", {true, true}},
      {"storm sewer", "urban", "urban", {false, true}},
      {"canopy", "gages", "gages", {false, true}},
      {"overland lake", "plane_lake", "plane_lake", {false, true}},
      {"snow", "snow", "snow", {false, true}},
      // Richards columns over an aquifer, ended at 04:00 on 14 June with
      // hot-starts: the run hands its state on, the aquifer is not solved
      // to the end, and the drainage since its last solve waits in the
      // columns' table nodes. The summary's drainage is the recharge the
      // solves took in and that water; both move water inside the model.
      {"Richards columns over an aquifer, ended with drainage waiting", "groundwater", "richards", {true, true},
       [] {
         set_card("richards.prj", "END_TIME", "END_TIME 2024 6 14 4 0");
         set_card("richards.prj", "WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART ov.hot");
         set_card("richards.prj", "WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART sm.hot");
       },
       "Total downward flux from unsaturated zone=",
       [](double printed, const model_state& ms) {
         double waiting = 0.0;  // m3
         for (int c = 1; c <= ms.grid.ncells; ++c)
           waiting += ms.soil.unsat_down_flux[c] / 100.0 * ms.grid.grid_size * ms.grid.grid_size;
         EXPECT_GT(std::fabs(waiting), 1.0);
         EXPECT_NEAR(printed - ms.ledger.run_total(water_flux::groundwater_recharge), waiting, 0.01);
       }},
  };
  for (const run_case& c : cases) expect_closes(c);
}

}  // namespace
}  // namespace nivra
