// The one list of the files a run writes and its check: a table of pairs of
// outputs of different kinds that are one file (each row names the pair the
// error names, and fails when either output is left out of the list), by
// any spelling of their names (./, dir/.., the folder above, the absolute
// path, a link made before the file is there, the OUTPUT_FOLDER), one of a
// map's numbered grids, a file of the channel set-up, and an output that is
// a file the run reads; and of pairs that are not (maps of several kinds in
// one folder of grids under MAP_TYPE 0; a device, a link to one or a named
// pipe taking any number; a file of one name inside and outside the
// OUTPUT_FOLDER; a hot-start read and written under one name). And the
// files of a run started from another folder than its project's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "channel/channel_state.h"
#include "core/errors.h"
#include "core/guarded_file.h"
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
      // /dev/stdout is what the console goes to: here, as the console is
      // captured, a file, which the two series would share.
      {"the outlet and a location series on /dev/stdout, the console a file",
       [](model_state& m) {
         m.project.outlet_hydro.assign("/dev/stdout");
         m.output.in_celldepdis_location_given = 1;
         m.project.out_celldepdis_location.assign("/dev/stdout");
       },
       "Error: the file /dev/stdout that the OUT_CELLDEPDIS_LOCATION card writes is the file /dev/stdout that the "
       "OUTLET_HYDRO card writes"},
      {"two hot-starts on a named pipe",
       [](model_state& m) { hot_start(m, "fifo", "fifo"); },
       ""},
      {"the outlet and the summary on /dev/null",
       [](model_state& m) {
         m.project.summary.assign("/dev/null");
         m.project.outlet_hydro.assign("/dev/null");
       },
       ""},
      // One file however its name is spelled: the files the run opens are
      // compared, made absolute with every link followed.
      {"two hot-starts, ./x.hot and x.hot", [](model_state& m) { hot_start(m, "./x.hot", "x.hot"); },
       "Error: the file x.hot that the WRITE_SM_HOTSTART card writes is the file ./x.hot that the WRITE_OV_HOTSTART"},
      {"two hot-starts, sub/../x.hot and x.hot", [](model_state& m) { hot_start(m, "sub/../x.hot", "x.hot"); },
       "Error: the file x.hot that the WRITE_SM_HOTSTART card writes is the file sub/../x.hot that the "
       "WRITE_OV_HOTSTART"},
      {"two hot-starts, through the folder above and by name",
       [](model_state& m) {
         hot_start(m, ("../" + std::filesystem::current_path().filename().string() + "/x.hot").c_str(), "x.hot");
       },
       "Error: the file x.hot that the WRITE_SM_HOTSTART card writes is the file ../"},
      {"two hot-starts, by the absolute path and by name",
       [](model_state& m) { hot_start(m, (std::filesystem::current_path() / "x.hot").c_str(), "x.hot"); },
       "Error: the file x.hot that the WRITE_SM_HOTSTART card writes is the file /"},
      {"a location series through a link made to the outlet before it is there",
       [](model_state& m) {
         m.project.outlet_hydro.assign("new.otl");
         m.output.in_celldepdis_location_given = 1;
         m.project.out_celldepdis_location.assign("new.link");
       },
       "Error: the file new.link that the OUT_CELLDEPDIS_LOCATION card writes is the file new.otl that the "
       "OUTLET_HYDRO card"},
      // With an OUTPUT_FOLDER that is there, a relative name is written in
      // it: the outlet is out/w.otl.
      {"the outlet in the OUTPUT_FOLDER and a series at its absolute path",
       [](model_state& m) {
         set_output_folder("out");
         m.output.in_celldepdis_location_given = 1;
         m.project.out_celldepdis_location.assign((std::filesystem::current_path() / "out/w.otl").c_str());
       },
       "that the OUT_CELLDEPDIS_LOCATION card writes is the file w.otl that the OUTLET_HYDRO card"},
      {"the outlet in the OUTPUT_FOLDER and a series of its name in the project folder",
       [](model_state& m) {
         set_output_folder("out");
         m.output.in_celldepdis_location_given = 1;
         m.project.out_celldepdis_location.assign((std::filesystem::current_path() / "w.otl").c_str());
       },
       ""},
      // One of a map's numbered grids (four digits or more), named as a
      // file.
      {"the outlet named as one of the grids of a map",
       [](model_state& m) {
         m.output.no_map_output = 1;
         m.output.depth_given = 1;
         m.project.depth.assign(".");
         m.project.outlet_hydro.assign("depth.0003.asc");
       },
       "Error: the grids ./depth.####.asc (#### the map's number) that the DEPTH card writes is the file "
       "depth.0003.asc that the OUTLET_HYDRO card"},
      {"the outlet of a name the grids of a map do not take",
       [](model_state& m) {
         m.output.no_map_output = 1;
         m.output.depth_given = 1;
         m.project.depth.assign(".");
         m.project.outlet_hydro.assign("depth.003.asc");
       },
       ""},
      {"the outlet named as a file the channel set-up writes",
       [](model_state& m) {
         m.channel.chan_explic = 1;
         m.project.outlet_hydro.assign("bad_thalweg.out");
       },
       "Error: the file bad_thalweg.out that the channel routing (its beds above the ground) writes is the file "
       "bad_thalweg.out that the OUTLET_HYDRO card"},
      // A file the run reads is never written over, but for a hot-start
      // read and written under one name.
      {"the outlet named as the file of the points of a location series",
       [](model_state& m) {
         m.output.in_celldepdis_location_given = 1;
         m.project.in_celldepdis_location.assign("w.otl");
         m.project.out_celldepdis_location.assign("w.cdd");
       },
       "Error: the file w.otl that the OUTLET_HYDRO card writes is the file w.otl that the IN_CELLDEPDIS_LOCATION "
       "card reads (one file, by its name or through a link): the run would write over what it reads."},
      {"the soil hot-start read and written under one name",
       [](model_state& m) {
         hot_start(m, "ov.hot", "x.hot");
         m.soil.read_sm_hotstart_given = 1;
         m.project.read_sm_hotstart.assign("x.hot");
       },
       ""},
      {"the overland hot-start written over the soil's read",
       [](model_state& m) {
         hot_start(m, "x.hot", "sm.hot");
         m.soil.read_sm_hotstart_given = 1;
         m.project.read_sm_hotstart.assign("x.hot");
       },
       "Error: the file x.hot that the WRITE_OV_HOTSTART card writes is the file x.hot that the READ_SM_HOTSTART "
       "card reads"},
      // The groundwater run resumed from the table it writes: its map and
      // companion are read and written under one name.
      {"the groundwater table read and written under one name",
       [](model_state& m) {
         m.groundwater.gw_simulation = 1;
         m.project.gw_hotstart_write.assign("s.gw_hotstart");
         m.groundwater.water_table_given = 1;
         m.project.water_table.assign("s.gw_hotstart");
       },
       ""},
      {"the flood grid named as the saturated-source map",
       [](model_state& m) {
         m.groundwater.gw_simulation = 1;
         m.project.gw_hotstart_write.assign("s.gw_hotstart");
         m.project.sat_source_write.assign("s.satsource");
         m.output.flood_grid_given = 1;
         m.project.flood_grid.assign("s.satsource");
       },
       "Error: the file s.satsource that the FLOOD_GRID card writes is the file s.satsource that the GW_SIMULATION "
       "card (its saturated-source map, named after the project) writes"},
      {"the outlet named as the stream cells of the channel routing",
       [](model_state& m) {
         m.channel.chan_explic = 1;
         m.project.stream_cell.assign("s.gst");
         m.project.outlet_hydro.assign("s.gst");
       },
       "Error: the file s.gst that the OUTLET_HYDRO card writes is the file s.gst that the STREAM_CELL card reads"},
      {"a location series through a link to the outlet's absolute path, made before the outlet is there",
       [](model_state& m) {
         std::filesystem::create_symlink(std::filesystem::current_path() / "abs.otl", "abs.link");
         m.project.outlet_hydro.assign("abs.otl");
         m.output.in_celldepdis_location_given = 1;
         m.project.out_celldepdis_location.assign("abs.link");
       },
       "Error: the file abs.link that the OUT_CELLDEPDIS_LOCATION card writes is the file abs.otl that the "
       "OUTLET_HYDRO card"},
  };
  write_file("w.otl", "an earlier run's outlet\n");
  std::filesystem::create_symlink("w.otl", "otl.link");
  std::filesystem::create_symlink("new.otl", "new.link");
  std::filesystem::create_directory("sub");
  std::filesystem::create_directory("out");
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

// A run started from another folder than its project's (nivra prj/w.prj
// from the folder above): a relative name read is the working folder's
// file where one is there, else the project folder's; a relative name
// written is the project folder's, or the working folder's when only there
// is its folder or the project's OUTPUT_FOLDER is not there; an absolute
// name is itself. The list compares those files, and makes no folder a
// name needs.
TEST_F(RunOutputs, TheFilesOfARunStartedFromAnotherFolderAreThoseItOpens) {
  std::filesystem::create_directory("prj");
  std::filesystem::create_directory("there");
  write_file("prj/w.loc", "the points of the project\n");
  write_file("here.loc", "the points of the working folder\n");
  const std::string project = (std::filesystem::current_path() / "prj").string();
  const std::string working = std::filesystem::current_path().string();
  const auto points = [](model_state& m, const char* read, const std::string& written) {
    m.output.in_celldepdis_location_given = 1;
    m.project.in_celldepdis_location.assign(read);
    m.project.out_celldepdis_location.assign(written.c_str());
  };
  const struct {
    const char* name;
    std::function<void(model_state&)> make;
    std::string said;  // "" for none
  } table[] = {
      {"the outlet named as the points, a file of the project",
       [&](model_state& m) {
         points(m, "w.loc", "w.cdd");
         m.project.outlet_hydro.assign("w.loc");
       },
       "Error: the file w.loc that the OUTLET_HYDRO card writes is the file w.loc that the IN_CELLDEPDIS_LOCATION "
       "card reads"},
      {"the outlet named as the points, a file of the working folder",
       [&](model_state& m) {
         points(m, "here.loc", "w.cdd");
         m.project.outlet_hydro.assign("here.loc");
       },
       ""},
      {"a series by the absolute path of the points of the project",
       [&](model_state& m) { points(m, "w.loc", project + "/w.loc"); },
       "Error: the file " + project + "/w.loc that the OUT_CELLDEPDIS_LOCATION card writes is the file w.loc that "
       "the IN_CELLDEPDIS_LOCATION card reads"},
      {"the outlet in a folder not made yet, and a series at its absolute path in the project",
       [&](model_state& m) {
         points(m, "w.loc", project + "/new/w.otl");
         m.project.outlet_hydro.assign("new/w.otl");
       },
       "Error: the file " + project + "/new/w.otl that the OUT_CELLDEPDIS_LOCATION card writes is the file "
       "new/w.otl that the OUTLET_HYDRO card writes"},
      {"the outlet in a folder of the working folder alone, and a series at its absolute path",
       [&](model_state& m) {
         points(m, "w.loc", working + "/there/w.otl");
         m.project.outlet_hydro.assign("there/w.otl");
       },
       "Error: the file " + working + "/there/w.otl that the OUT_CELLDEPDIS_LOCATION card writes is the file "
       "there/w.otl that the OUTLET_HYDRO card writes"},
      {"the outlet in a folder of the working folder alone, and a series of its name in the project",
       [&](model_state& m) {
         points(m, "w.loc", project + "/there/w.otl");
         m.project.outlet_hydro.assign("there/w.otl");
       },
       ""},
      // An OUTPUT_FOLDER that is not there sends every output to the
      // working folder, one in a folder not made yet too.
      {"the outlet in a folder not made yet under an OUTPUT_FOLDER not there, and a series at its absolute path",
       [&](model_state& m) {
         set_output_folder("out");
         points(m, "w.loc", working + "/new/w.otl");
         m.project.outlet_hydro.assign("new/w.otl");
       },
       "Error: the file " + working + "/new/w.otl that the OUT_CELLDEPDIS_LOCATION card writes is the file "
       "new/w.otl that the OUTLET_HYDRO card writes"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    reset_process_state();
    ASSERT_TRUE(set_project_folder("prj"));
    auto ms = make_model_state();
    ms->project.summary.assign("w.sum");
    ms->project.outlet_hydro.assign("w.otl");
    row.make(*ms);
    CaptureStdout();
    const bool apart = outputs_are_apart(*ms, run_outputs_of(*ms));
    const std::string console = GetCapturedStdout();
    EXPECT_EQ(apart, row.said.empty()) << console;
    EXPECT_EQ(process.error_block.stop, row.said.empty() ? 0 : 1);
    if (!row.said.empty()) EXPECT_NE(console.find(row.said), std::string::npos) << console;
    EXPECT_FALSE(std::filesystem::exists("new") || std::filesystem::exists("prj/new") ||
                 std::filesystem::exists("prj/there"));
  }
}

// A file named as one of a map's grids clashes only with a grid the run
// writes. A storm run of 180 minutes in 10 s steps, MAP_FREQ 60, writes
// maps at steps 1, 361, 721 and its last, 1080: depth.0001.asc to
// depth.0004.asc, and a contaminant's grids of the same four numbers;
// without MAP_FREQ, one map every 6 hours (2160 steps), at steps 1 and
// 1080: depth.0001.asc and depth.0002.asc. A long-term run, whose end the
// set-up cannot tell, counts every number. And the ground ADJUST_ELEV
// writes may be the ELEVATION map the run read, as a hot-start may be read
// and written under one name; over any other file the run reads it stops
// the run.
TEST_F(RunOutputs, WhatARunCarriesOrNumbersIsToldFromItsCards) {
  const auto k_contaminant = [](model_state& m) {
    constituent_state& k = m.constituent;
    k.ov_con_trans = 1;
    k.all_contam_output = 1;
    k.num_constituents = 1;
    k.constituent_type.grow(1);
    k.constituent_type[1] = 1;
    k.constituent_output_name = {"", "nitrate"};
  };
  const auto plane_storm = [](model_state& m, const char* outlet) {
    m.clock.tot_time = 180;
    m.clock.ov_dt = 10.0;
    m.clock.map_freq = 60;
    m.output.no_map_output = 1;
    m.output.depth_given = 1;
    m.project.depth.assign(".");
    m.project.outlet_hydro.assign(outlet);
  };
  // A contaminant's overland series under MAP_TYPE 0: the grids
  // nitrate/conc_01.conc.0001.asc and nitrate/mass_01.mass.0001.asc ...,
  // a map set each, and the depth map the run starts from.
  const auto contaminant_start = [&](model_state& m, const char* start) {
    plane_storm(m, "w.otl");
    m.output.depth_given = 0;
    k_contaminant(m);
    m.overland.ov_hotstart_read_given = 1;
    m.project.ov_hotstart_read_file.assign(start);
  };
  const auto adjusted = [](model_state& m, const char* name) {
    m.project.watershed_mask.assign("w.msk");
    m.project.elevation_file_name.assign("w.ele");
    m.constituent.adjust_elev_given = 1;
    m.constituent.adjust_elev_file_name.assign(name);
  };
  const char* const grids = "Error: the grids ./depth.####.asc (#### the map's number) that the DEPTH card writes is ";
  const struct {
    const char* name;
    std::function<void(model_state&)> make;
    const char* said;  // the error's words, "" for none
  } table[] = {
      {"the last map of the storm", [&](model_state& m) { plane_storm(m, "depth.0004.asc"); }, grids},
      {"a map after the storm's last", [&](model_state& m) { plane_storm(m, "depth.0005.asc"); }, ""},
      {"the map numbered 99", [&](model_state& m) { plane_storm(m, "depth.0099.asc"); }, ""},
      {"the last map of the storm without MAP_FREQ",
       [&](model_state& m) {
         plane_storm(m, "depth.0002.asc");
         m.clock.map_freq = 0;
       },
       grids},
      {"a map after it without MAP_FREQ",
       [&](model_state& m) {
         plane_storm(m, "depth.0003.asc");
         m.clock.map_freq = 0;
       },
       ""},
      {"a map numbered 0", [&](model_state& m) { plane_storm(m, "depth.0000.asc"); }, ""},
      {"the first map in five digits", [&](model_state& m) { plane_storm(m, "depth.00001.asc"); }, ""},
      {"the map numbered 99 of a long-term run",
       [&](model_state& m) {
         plane_storm(m, "depth.0099.asc");
         m.clock.long_term = 1;
       },
       grids},
      {"the last mass grid of the contaminant as the start",
       [&](model_state& m) { contaminant_start(m, "nitrate/mass_01.mass.0004.asc"); },
       "Error: the grids nitrate/mass_01.mass.####.asc (#### the map's number) that contaminant 1 of the "
       "CONTAMINANT_TRANSPORT table"},
      {"a concentration grid of the contaminant as the start",
       [&](model_state& m) { contaminant_start(m, "nitrate/conc_01.conc.0002.asc"); },
       "writes is the file nitrate/conc_01.conc.0002.asc that the "},
      {"a grid after the contaminant's last as the start",
       [&](model_state& m) { contaminant_start(m, "nitrate/conc_01.conc.0005.asc"); }, ""},
      {"the ground ADJUST_ELEV writes over the ELEVATION map", [&](model_state& m) { adjusted(m, "w.ele"); }, ""},
      {"the ground ADJUST_ELEV writes over the mask", [&](model_state& m) { adjusted(m, "w.msk"); },
       "Error: the file w.msk that the ADJUST_ELEV card writes is the file w.msk that the WATERSHED_MASK card reads"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    reset_process_state();
    auto ms = make_model_state();
    ms->project.summary.assign("w.sum");
    row.make(*ms);
    CaptureStdout();
    const bool apart = outputs_are_apart(*ms, run_outputs_of(*ms));
    const std::string console = GetCapturedStdout();
    EXPECT_EQ(apart, *row.said == '\0') << console;
    EXPECT_EQ(process.error_block.stop, apart ? 0 : 1);
    if (!apart) {
      EXPECT_NE(console.find(row.said), std::string::npos) << console;
    }
  }
}

}  // namespace
}  // namespace nivra
