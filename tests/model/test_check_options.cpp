// Option consistency checks: each conflict gives its code, the first one
// found wins, warnings let the checks go on, and the schemes switch off what
// they do not use.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "core/errors.h"
#include "core/process.h"
#include "groundwater/groundwater_state.h"
#include "hydromet/hydromet_state.h"
#include "inputs/grid_state.h"
#include "model/check_options.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/run_parameters.h"
#include "output/output_state.h"
#include "quality/constituent_state.h"
#include "soil/soil_state.h"
#include "support/test_support.h"
#include "surface/overland_state.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Every test goes through this fixture: build a record with passing(), change it, run check(),
// then compare the code left in the global process error block; loops call reset_process_state()
// first so a code from an earlier run cannot carry over.
class CheckOptions : public testing::process_test {
 protected:
  // A record that passes every test: a uniform storm with rain on a grid.
  static std::unique_ptr<model_state> passing() {
    // Each card set here avoids a failure shown below: uniform rain needs intensity and duration
    // (code 11), and ROWS, COLS, GRIDSIZE and TOT_TIME each have a missing-card message; 60
    // minutes of 10 s steps is 360 steps, far below the int limit.
    auto ms = make_model_state();
    ms->hydromet.precip_unif = 1;
    ms->hydromet.rain_intensity = 10.0;
    ms->hydromet.rain_duration = 30.0;
    ms->grid.proj_rows = 6;
    ms->grid.proj_cols = 8;
    ms->grid.grid_size = 30.0;
    ms->clock.tot_time = 60;
    ms->clock.ov_dt = 10.0;
    return ms;
  }
  // A long-term run with the cards the long-term tests need.
  static void long_term(model_state& ms) {
    // Deardorff keeps code 9 (long-term without a method) away, redistribution keeps code 20
    // (plain Green and Ampt) away, and albedo keeps code 21 away.
    ms.clock.long_term = 1;
    ms.hydromet.et_calc_deardorff = 1;
    ms.soil.inf_redist = 1;
    ms.hydromet.albedo_given = 1;
  }
  static void penman(model_state& ms) {
    // Deardorff is cleared because keeping it beside Penman gives code 7; the four Penman inputs
    // are set so that clearing any one of them alone gives 22 to 25.
    long_term(ms);
    ms.hydromet.et_calc_deardorff = 0;
    ms.hydromet.et_calc_penman = 1;
    ms.hydromet.vheight_given = ms.hydromet.tcoeff_given = ms.hydromet.canopy_given = ms.hydromet.wilting_point_given = 1;
  }
  static void groundwater(model_state& ms) {
    // Giving uniform porosity and conductivity silences the two groundwater warnings, and lets a
    // map flag added later raise the two-source conflicts 38 and 40.
    ms.groundwater.gw_simulation = 1;
    ms.groundwater.gw_unif_porosity_given = 1;
    ms.groundwater.gw_unif_hycond_given = 1;
  }
  // Runs the checks with the console captured; returns the code left.
  static int check(model_state& ms, std::string* console = nullptr) {
    // Capture starts before the checks so their messages land in the string; GetCapturedStdout
    // runs even without a console pointer, which ends the capture. The result is read from
    // process.error_block, not returned by check_options.
    CaptureStdout();
    check_options(ms);
    std::string out = GetCapturedStdout();
    if (console) *console = out;
    return process.error_block.code;
  }
};

TEST_F(CheckOptions, EveryConflictGivesItsCode) {
  // Each entry gives the expected code, a label printed on failure, and a change applied to a
  // fresh passing record.
  struct conflict {
    int code;
    const char* what;
    std::function<void(model_state&)> make;
  };
  // Each change adds exactly one conflict to the passing record, since only the first conflict
  // found is reported; some codes are shared (8 and 11 each have two causes), and the Penman
  // inputs in the code-7 entry keep codes 22 to 25 from firing.
  const conflict table[] = {
      {6, "uniform and mapped roughness", [](model_state& m) { m.overland.manning_n_given = m.overland.roughness_given = 1; }},
      {7, "two evapotranspiration methods", [](model_state& m) { long_term(m); m.hydromet.et_calc_penman = 1; m.hydromet.vheight_given = m.hydromet.tcoeff_given = m.hydromet.canopy_given = m.hydromet.wilting_point_given = 1; }},
      {8, "surface airways and SAMSON", [](model_state& m) { m.hydromet.hmet_surfaways_given = m.hydromet.hmet_samson_given = 1; }},
      {8, "SAMSON and GUV", [](model_state& m) { m.hydromet.hmet_samson_given = m.hydromet.hmet_guv_given = 1; }},
      {9, "long-term without a method", [](model_state& m) { long_term(m); m.hydromet.et_calc_deardorff = 0; }},
      {10, "gage file and uniform rain", [](model_state& m) { m.hydromet.precip_file_given = 1; }},
      {11, "uniform rain without duration", [](model_state& m) { m.hydromet.rain_duration = 0.0; }},
      {11, "uniform rain without intensity", [](model_state& m) { m.hydromet.rain_intensity = 0.0; }},
      {20, "long-term with plain Green and Ampt", [](model_state& m) { long_term(m); m.soil.inf_redist = 0; m.soil.green_ampt = 1; }},
      {21, "long-term without albedo", [](model_state& m) { long_term(m); m.hydromet.albedo_given = 0; }},
      {22, "Penman without vegetation height", [](model_state& m) { penman(m); m.hydromet.vheight_given = 0; }},
      {23, "Penman without transmission coefficient", [](model_state& m) { penman(m); m.hydromet.tcoeff_given = 0; }},
      {24, "Penman without canopy resistance", [](model_state& m) { penman(m); m.hydromet.canopy_given = 0; }},
      {25, "Penman without wilting point", [](model_state& m) { penman(m); m.hydromet.wilting_point_given = 0; }},
      {26, "layered soil and Green and Ampt", [](model_state& m) { m.soil.inf_layered_soil = m.soil.green_ampt = 1; }},
      {27, "layered soil and redistribution", [](model_state& m) { m.soil.inf_layered_soil = m.soil.inf_redist = 1; }},
      {28, "layered soil and Richards", [](model_state& m) { m.soil.inf_layered_soil = m.soil.inf_richards = 1; }},
      {29, "Richards and Green and Ampt", [](model_state& m) { m.soil.inf_richards = m.soil.green_ampt = 1; }},
      {30, "Richards and redistribution", [](model_state& m) { m.soil.inf_richards = m.soil.inf_redist = 1; }},
      {32, "Richards with groundwater, no cell height", [](model_state& m) { m.soil.inf_richards = 1; groundwater(m); m.groundwater.aquifer_delta_z = -999.9; }},
      {33, "Green and Ampt and redistribution", [](model_state& m) { m.soil.green_ampt = m.soil.inf_redist = 1; }},
      {34, "drain and backwater start", [](model_state& m) { m.channel.chan_drain = m.channel.chan_init_backwater = 1; }},
      {35, "drain routing", [](model_state& m) { m.channel.chan_drain_routing = 1; }},
      {37, "explicit and mesh", [](model_state& m) { m.channel.chan_explic = m.channel.chan_mesh = 1; }},
      {38, "two groundwater porosities", [](model_state& m) { groundwater(m); m.groundwater.gw_porosity_map_given = 1; }},
      {40, "two groundwater conductivities", [](model_state& m) { groundwater(m); m.groundwater.gw_hycond_map_given = 1; }},
      {42, "groundwater and Sacramento", [](model_state& m) { groundwater(m); m.groundwater.sacramento_given = 1; }},
      {43, "ZEM without MOLA", [](model_state& m) { m.clock.zem = 1; }},
      {44, "ZEM event number below 0", [](model_state& m) { m.clock.zem = m.clock.mola_given = m.clock.zem_event_num_given = 1; m.clock.zem_event_num = -1; }},
      {45, "ZEM with groundwater", [](model_state& m) { m.clock.zem = m.clock.mola_given = 1; groundwater(m); }},
      {46, "MOLA without ZEM", [](model_state& m) { m.clock.mola_given = 1; }},
  };
  // A new record per entry keeps one entry's flags out of the next; entry 10 works because
  // passing() already sets uniform rain, so a gage file makes two rain sources.
  for (const conflict& c : table) {
    reset_process_state();
    auto ms = passing();
    c.make(*ms);
    EXPECT_EQ(check(*ms), c.code) << c.what;
  }

  // The passing record, and combinations that are allowed.
  const std::pair<const char*, std::function<void(model_state&)>> allowed[] = {
      {"the plain storm", [](model_state&) {}},
      {"long-term Richards without albedo", [](model_state& m) { long_term(m); m.soil.inf_redist = 0; m.soil.inf_richards = 1; m.hydromet.albedo_given = 0; }},
      {"long-term with the evapotranspiration table", [](model_state& m) { penman(m); m.hydromet.albedo_given = m.hydromet.vheight_given = 0; m.grid.cmt_table_present[cmt_evapotranspiration] = 1; }},
      {"Richards with groundwater and a zero cell height", [](model_state& m) { m.soil.inf_richards = 1; groundwater(m); m.groundwater.aquifer_delta_z = 0.0; }},
      {"groundwater maps from the table", [](model_state& m) { m.groundwater.gw_simulation = 1; m.grid.cmt_table_present[cmt_groundwater] = 1; }},
      {"explicit channels", [](model_state& m) { m.channel.chan_explic = 1; }},
  };
  // None of these may leave a code: Richards drops the albedo need of code 21, the
  // evapotranspiration table replaces the Penman inputs, a cell height of 0.0 passes where -999.9
  // gives 32, and the groundwater table replaces the uniform cards.
  for (const auto& [what, make] : allowed) {
    reset_process_state();
    auto ms = passing();
    make(*ms);
    EXPECT_EQ(check(*ms), 0) << what;
  }
}

// Cards each within its range that together make a count an int cannot
// hold, and the cards no run goes without: the message names the cards.
TEST_F(CheckOptions, CountsOfStepsAndCellsAndTheCardsEveryRunNeeds) {
  // An empty message means the record must pass; any other message means own_message_code and
  // console output that starts with that text.
  struct card_case {
    const char* what;
    std::function<void(model_state&)> make;
    const char* message;  // "" when the record passes
  };
  // Steps are minutes times 60 over the step length: 52596000 min at 0.01 s is 315576000000 steps,
  // MAP_FREQ 21024000 min at 0.5 s and RAIN_DURATION 10512000 min at 0.25 s both give 2522880000,
  // and 50000 x 50000 cells is 2500000000, all above 2147483647; a day at 10 s is 8640 steps.
  const card_case table[] = {
      {"a day of 10 s steps", [](model_state& m) { m.clock.tot_time = 1440; }, ""},
      {"a hundred years of 0.01 s steps", [](model_state& m) { m.clock.ov_dt = 0.01; m.clock.tot_time = 52596000; },
       "Error: the TOT_TIME card gives 52596000 minutes, which hold more time steps of 0.01 s than NIVRA counts "
       "(2147483647).\n"},
      {"a stream step shorter than the overland one counts",
       [](model_state& m) { m.clock.st_time_step = 0.01; m.clock.hyd_freq = 1e6; },
       "Error: the HYD_FREQ card gives 1000000 minutes, which hold more time steps of 0.01 s"},
      {"maps every 40 years of 0.5 s", [](model_state& m) { m.clock.ov_dt = 0.5; m.clock.map_freq = 21024000; },
       "Error: the MAP_FREQ card gives 21024000 minutes"},
      {"rain for 20 years of 0.25 s", [](model_state& m) { m.clock.ov_dt = 0.25; m.hydromet.rain_duration = 10512000; },
       "Error: the RAIN_DURATION card gives 10512000 minutes"},
      {"a grid of 50000 x 50000", [](model_state& m) { m.grid.proj_rows = m.grid.proj_cols = 50000; },
       "Error: the ROWS and COLS cards give a grid of 50000 x 50000 cells, more than NIVRA numbers"},
      {"no ROWS", [](model_state& m) { m.grid.proj_rows = 0; },
       "Error: the project file has no ROWS card; every run needs it.\n"},
      {"no COLS", [](model_state& m) { m.grid.proj_cols = 0; }, "Error: the project file has no COLS card;"},
      {"no GRIDSIZE", [](model_state& m) { m.grid.grid_size = 0.0; }, "Error: the project file has no GRIDSIZE card;"},
      {"no TOT_TIME", [](model_state& m) { m.clock.tot_time = 0; },
       "Error: the project file has no TOT_TIME card; every run needs it unless it is long-term.\n"},
      // The soil column and the sediment-bound share belong to the
      // contaminants carried over the land.
      {"a soil column without overland contaminants", [](model_state& m) { m.constituent.soil_con_trans = 1; },
       "Error: the SOIL_CON_TRANS card acts on the contaminants carried over the land, which only an OV_CON_TRANS "
       "card (or NUTRIENTS, which switches it on) gives.\n"},
      {"sediment-bound contaminants without them", [](model_state& m) { m.constituent.sediment_contam = 1; },
       "Error: the SEDIMENT_CONTAM card acts on the contaminants carried over the land"},
      {"a soil column with them", [](model_state& m) { m.constituent.soil_con_trans = m.constituent.ov_con_trans = 1; },
       ""},
      {"sediment classes carried as contaminants", [](model_state& m) {
         m.constituent.soil_con_trans = m.constituent.soil_erosion_on = 1;
         m.constituent.soil_erosion = 12;
       }, ""},
  };
  for (const card_case& c : table) {
    // The label is attached to every failure inside this iteration, so a failing entry names
    // itself.
    SCOPED_TRACE(c.what);
    reset_process_state();
    auto ms = passing();
    c.make(*ms);
    std::string out;
    const int code = check(*ms, &out);
    // Testing the first character tells a passing entry (empty message) from a failing one.
    EXPECT_EQ(code, *c.message ? own_message_code : 0);
    // rfind from position 0 finds a match only at the start, so this is a prefix test; with an
    // empty message it always yields 0, so passing entries put no limit on the output.
    EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
  }
  // A long-term run ends with its weather, not at TOT_TIME.
  auto lt = passing();
  long_term(*lt);
  lt->clock.tot_time = 0;
  reset_process_state();
  EXPECT_EQ(check(*lt), 0);
}

TEST_F(CheckOptions, TheFirstConflictInOrderWins) {
  auto ms = passing();
  // Three conflicts are set, and the trailing numbers are the code each would give alone; the soil
  // conflict 29 is reported, so it is checked before the channel and clock ones.
  ms->clock.mola_given = 1;                       // 46
  ms->channel.chan_explic = ms->channel.chan_mesh = 1;      // 37
  ms->soil.inf_richards = ms->soil.green_ampt = 1;    // 29
  EXPECT_EQ(check(*ms), 29);
  // check_options only records the code; stop is left at 0 here.
  EXPECT_EQ(process.error_block.stop, 0);   // the driver's report sets it
}

TEST_F(CheckOptions, ProjectsWithoutRain) {
  // Without any precipitation card the run is a uniform storm of no rain.
  testing::write_file("p.prj", "NIVRAPROJECT\nQOUT_CFS\n");
  // The optimizer mode is set before reading; with only the header and QOUT_CFS, the record
  // becomes a uniform storm of zero intensity and duration, and code 11 comes back before any
  // missing-card message.
  auto ms = make_model_state();
  ms->project.optimizer_mode = 1;
  read_run_parameters("p.prj", *ms);
  EXPECT_EQ(check(*ms), 11);

  reset_process_state();
  // Adding intensity, duration and the four required grid and time cards makes the same kind of
  // read pass.
  testing::write_file("q.prj", "NIVRAPROJECT\nQOUT_CFS\nRAIN_INTENSITY 5\nRAIN_DURATION 10\n"
                               "ROWS 2\nCOLS 3\nGRIDSIZE 10\nTOT_TIME 60\n");
  auto ok = make_model_state();
  ok->project.optimizer_mode = 1;
  read_run_parameters("q.prj", *ok);
  EXPECT_EQ(check(*ok), 0);
}

TEST_F(CheckOptions, SchemesSwitchOffWhatTheyDoNotUse) {
  // These six flags are the Green and Ampt soil maps; each scheme below decides whether they
  // survive the checks.
  auto set_ga_maps = [](model_state& m) {
    m.soil.moisture_given = m.soil.conductivity_given = m.soil.capillary_given = 1;
    m.soil.porosity_given = m.soil.pore_index_given = m.soil.residual_sat_given = 1;
  };
  // Richards (1) and layered soil (0) each clear all six flags, so their sum must be 0; the
  // conditional expression picks which scheme flag to set.
  for (int richards = 0; richards <= 1; ++richards) {
    auto ms = passing();
    set_ga_maps(*ms);
    (richards ? ms->soil.inf_richards : ms->soil.inf_layered_soil) = 1;
    EXPECT_EQ(check(*ms), 0);
    EXPECT_EQ(ms->soil.moisture_given + ms->soil.conductivity_given + ms->soil.capillary_given +
                  ms->soil.porosity_given + ms->soil.pore_index_given + ms->soil.residual_sat_given,
              0);
  }
  // Green and Ampt uses the maps, so the checks leave them set; conductivity stands for the six.
  auto ga = passing();
  ga->soil.green_ampt = 1;
  set_ga_maps(*ga);
  EXPECT_EQ(check(*ga), 0);
  EXPECT_EQ(ga->soil.conductivity_given, 1);

  // Channel sediment follows overland erosion with explicit channels; the
  // channel discharge output needs explicit channels.
  auto explic = passing();
  // With explicit channels, overland erosion switches channel sediment on and the channel
  // discharge output is kept.
  explic->channel.chan_explic = explic->constituent.soil_erosion_on = 1;
  explic->output.chan_discharge_given_2 = 1;
  EXPECT_EQ(check(*explic), 0);
  EXPECT_EQ(explic->constituent.chan_sed_on, 1);
  EXPECT_EQ(explic->output.chan_discharge_given_2, 1);
  // Without explicit channels, channel sediment stays off and the discharge output is cleared.
  auto none = passing();
  none->constituent.soil_erosion_on = 1;
  none->output.chan_discharge_given_2 = 1;
  EXPECT_EQ(check(*none), 0);
  EXPECT_EQ(none->constituent.chan_sed_on, 0);
  EXPECT_EQ(none->output.chan_discharge_given_2, 0);
  // A conflict ends the checks before the later consequences.
  auto stopped = passing();
  // Erosion would switch channel sediment on, but conflict 37 ends the checks first, so
  // chan_sed_on is still 0.
  stopped->channel.chan_explic = stopped->channel.chan_mesh = stopped->constituent.soil_erosion_on = 1;
  EXPECT_EQ(check(*stopped), 37);
  EXPECT_EQ(stopped->constituent.chan_sed_on, 0);
}

TEST_F(CheckOptions, GroundwaterWarningsAreReportedAndTheChecksGoOn) {
  // Groundwater with neither porosity nor conductivity given only warns: the code stays 0, stop
  // stays 0, and the porosity warning prints before the conductivity one.
  auto ms = passing();
  ms->groundwater.gw_simulation = 1;
  std::string console;
  EXPECT_EQ(check(*ms, &console), 0);
  const auto w39 = console.find("Warning: You have specified neither spatially-varied, uniform, or mapping table porosity");
  const auto w41 = console.find("Warning: You have specified neither spatially-varied, uniform, or mapping table hydraulic");
  ASSERT_NE(w39, std::string::npos);
  ASSERT_NE(w41, std::string::npos);
  EXPECT_LT(w39, w41);
  EXPECT_EQ(process.error_block.stop, 0);

  // After both warnings a Sacramento conflict is still found.
  reset_process_state();
  auto sac = passing();
  // Sacramento with groundwater still gives 42, and the "hydraulic" warning in the same output
  // shows it printed before the conflict ended the checks; console is overwritten by this run.
  sac->groundwater.gw_simulation = sac->groundwater.sacramento_given = 1;
  EXPECT_EQ(check(*sac, &console), 42);
  EXPECT_NE(console.find("hydraulic"), std::string::npos);
}

TEST_F(CheckOptions, AFrameworkRunPrintsItsBanner) {
  // ZEM, MOLA and an event number together pass, and exact equality shows these three banner lines
  // are the only console output, with the file path taken from project.mola.
  auto ms = passing();
  ms->clock.zem = ms->clock.mola_given = ms->clock.zem_event_num_given = 1;
  ms->clock.zem_event_num = 3;
  ms->project.mola.assign("exchange/a.map");
  std::string console;
  EXPECT_EQ(check(*ms, &console), 0);
  EXPECT_EQ(console,
            "Running NIVRA in ZEM environment\n"
            "NIVRA will share data with MOLA through file: exchange/a.map\n"
            "This is an event call of NIVRA by ZEM, zem_event_num=3\n");
}

}  // namespace
}  // namespace nivra
