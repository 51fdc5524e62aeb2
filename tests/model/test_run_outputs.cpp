// The one list of the files a run writes and its check: a table of pairs of
// outputs of different kinds that are one file (each row names the pair the
// error names, and fails when either output is left out of the list), and
// of pairs that are not (maps of several kinds in one folder of grids under
// MAP_TYPE 0; a device, a link to one or a named pipe taking any number).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "channel/channel_state.h"
#include "core/errors.h"
#include "core/process.h"
#include "groundwater/groundwater_state.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/run_outputs.h"
#include "output/output_state.h"
#include "quality/constituent_state.h"
#include "soil/soil_state.h"
#include "support/test_support.h"
#include "surface/overland_state.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::read_file;
using testing::write_file;

class RunOutputs : public testing::process_test {};

void hot_start(model_state& m, const char* ov, const char* sm = nullptr) {
  m.overland.write_ov_hotstart_given = 1;
  m.project.write_ov_hotstart.assign(ov);
  if (!sm) return;
  m.soil.write_sm_hotstart_given = 1;
  m.project.write_sm_hotstart.assign(sm);
}

TEST_F(RunOutputs, OutputsOfAnyKindsThatAreOneFileAreNamedInPairs) {
  const struct {
    const char* name;
    std::function<void(model_state&)> make;
    const char* said;  // the error's words, "" for none
  } table[] = {
      {"the outlet named as the summary", [](model_state& m) { m.project.outlet_hydro.assign("w.sum"); },
       "Error: the file w.sum that the OUTLET_HYDRO card writes is the file w.sum that the SUMMARY card writes"},
      {"a hot-start named as the outlet", [](model_state& m) { hot_start(m, "w.otl"); },
       "Error: the file w.otl that the WRITE_OV_HOTSTART card writes is the file w.otl that the OUTLET_HYDRO card"},
      {"a hot-start through a link to the outlet", [](model_state& m) { hot_start(m, "otl.link"); },
       "Error: the file otl.link that the WRITE_OV_HOTSTART card writes is the file w.otl that the OUTLET_HYDRO"},
      {"a location series named as a hot-start's companion",
       [](model_state& m) {
         hot_start(m, "x.hot");
         m.output.in_celldepdis_location_given = 1;
         m.project.out_celldepdis_location.assign("x.hot.state");
       },
       "Error: the file x.hot.state that the WRITE_OV_HOTSTART card writes is the file x.hot.state that the "
       "OUT_CELLDEPDIS_LOCATION card writes"},
      {"the groundwater table's companion as the flood grid",
       [](model_state& m) {
         m.groundwater.gw_simulation = 1;
         m.project.gw_hotstart_write.assign("s.gw_hotstart");
         m.output.flood_grid_given = 1;
         m.project.flood_grid.assign("s.gw_hotstart.state");
       },
       "Error: the file s.gw_hotstart.state that the FLOOD_GRID card writes is the file s.gw_hotstart.state that "
       "the GW_SIMULATION card (its water table, named after the project) writes"},
      {"the water contents of cells named as the outlet",
       [](model_state& m) {
         m.output.in_theta_location_given = 1;
         m.project.out_theta_location.assign("w.otl");
       },
       "Error: the file w.otl that the OUT_THETA_LOCATION card writes is the file w.otl that the OUTLET_HYDRO card"},
      {"the ground ADJUST_ELEV moves as the flood grid",
       [](model_state& m) {
         m.constituent.adjust_elev_given = 1;
         m.constituent.adjust_elev_file_name.assign("out.map");
         m.output.flood_grid_given = 1;
         m.project.flood_grid.assign("out.map");
       },
       "Error: the file out.map that the FLOOD_GRID card writes is the file out.map that the ADJUST_ELEV card"},
      {"a map dataset named as the outlet",
       [](model_state& m) {
         m.output.depth_given = 1;
         m.project.depth.assign("w.otl");
       },
       "Error: the file w.otl that the DEPTH card writes is the file w.otl that the OUTLET_HYDRO card"},
      {"the grids of a map's folder where the outlet is",
       [](model_state& m) {
         m.output.no_map_output = 1;
         m.output.depth_given = 1;
         m.project.depth.assign("w.otl");
       },
       "Error: the grids w.otl/depth.####.asc (#### the map's number) that the DEPTH card writes is the file w.otl "
       "that the OUTLET_HYDRO card"},
      {"maps of three kinds in one folder",
       [](model_state& m) {
         m.output.no_map_output = 1;
         m.output.surf_moist_given = 1;
         m.project.surf_moist.assign("maps/");
         m.output.depth_given = 1;
         m.project.depth.assign("maps");
         m.output.discharge_given = 1;
         m.project.discharge.assign("maps");
       },
       ""},
      {"the file every run writes as the outlet", [](model_state& m) { m.project.outlet_hydro.assign("maskmap"); },
       "Error: the file maskmap that every run (the numbers of the watershed's cells) writes is the file maskmap "
       "that the OUTLET_HYDRO card"},
      {"two hot-starts on /dev/null", [](model_state& m) { hot_start(m, "/dev/null", "/dev/null"); }, ""},
      {"two hot-starts on a link to /dev/null", [](model_state& m) { hot_start(m, "null.link", "null.link"); }, ""},
      {"the outlet and a location series on /dev/stdout",
       [](model_state& m) {
         m.project.outlet_hydro.assign("/dev/stdout");
         m.output.in_celldepdis_location_given = 1;
         m.project.out_celldepdis_location.assign("/dev/stdout");
       },
       ""},
      {"two hot-starts on a named pipe",
       [](model_state& m) { hot_start(m, "fifo", "fifo"); },
       ""},
      {"the outlet and the summary on /dev/null",
       [](model_state& m) {
         m.project.summary.assign("/dev/null");
         m.project.outlet_hydro.assign("/dev/null");
       },
       ""},
  };
  write_file("w.otl", "an earlier run's outlet\n");
  std::filesystem::create_symlink("w.otl", "otl.link");
  std::filesystem::create_symlink("/dev/null", "null.link");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    reset_process_state();
    auto ms = make_model_state();
    ms->project.summary.assign("w.sum");
    ms->project.outlet_hydro.assign("w.otl");
    row.make(*ms);
    CaptureStdout();
    const bool apart = outputs_are_apart(*ms, run_outputs_of(*ms));
    const std::string console = GetCapturedStdout();
    if (*row.said == '\0') {
      EXPECT_TRUE(apart) << console;
      EXPECT_EQ(process.error_block.stop, 0);
      continue;
    }
    EXPECT_FALSE(apart);
    EXPECT_EQ(process.error_block.stop, 1);
    EXPECT_NE(console.find(row.said), std::string::npos) << console;
    // Nothing opened or made.
    EXPECT_EQ(read_file("w.otl"), "an earlier run's outlet\n");
    EXPECT_FALSE(testing::file_exists("w.sum"));
  }
}

}  // namespace
}  // namespace nivra
