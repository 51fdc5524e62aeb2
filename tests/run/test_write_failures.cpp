// A run that cannot write what it was asked for, or cannot use its project
// folder, says so and fails. /dev/full takes a stream's writes into the
// buffer and refuses them with ENOSPC when they reach it, as a full disk
// does; the runs are of the built program, whose exit status and error
// stream are what a batch job sees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "run/program_run.h"
#include "run/run_test_support.h"

namespace nivra {
namespace {

using testing::copy_plane_example;
using testing::file_exists;
using testing::read_file;
using testing::write_file;

class WriteFailures : public testing::process_test {
 protected:
  static int run(const std::string& arguments, std::string& console, std::string& errors, int limit_kib = 0) {
    return testing::run_program(arguments, console, errors, limit_kib);
  }
  // A text with every @ standing for the working folder's absolute path.
  static std::string in_folder(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '@' ? std::filesystem::current_path().string() : std::string(1, c);
    return out;
  }
};

// The summary, a series written every few minutes and a hot-start written
// at the run's end, each on a full disk: the run names the file and the
// system's reason on the error stream and exits 1, where it would end
// normally with the file empty. A file found short only at the run's end
// (the log of run times, a contaminant's dataset, the nutrients' channel
// total and outlet series, each under a buffer's worth) fails the run
// before its hot-starts are put in place: the earlier hot-start and its
// companion stay byte for byte, with nothing beside them. Every file of
// the run is looked at, the last of each table of series among them (the
// contaminant's mass series after its concentrations). Whatever file
// failed, a log of run times that can take its line still gets the run's.
TEST_F(WriteFailures, AFileOnAFullDiskIsNamedAndTheRunFails) {
  const char* const enospc = "No space left on device";
  const struct {
    const char* line;   // of the project
    const char* card;   // in its place
    const char* named;  // the file the error stream names
    const char* why;    // and the reason it gives
    const char* example = "plane";
    const char* project = "plane.prj";
    const char* full = "hs.asc";  // made a link to /dev/full
    const char* kept = "";        // a hot-start the run writes, an earlier one of its name there
  } table[] = {
      // The summary's first writes fail at the set-up, straight from the
      // stream's buffer: the system's reason is gone when the failure is
      // found at the first output time.
      {"SUMMARY          plane.sum", "SUMMARY /dev/full", "/dev/full", "a write to it failed"},
      {"OUT_CELLDEPDIS_LOCATION plane.cdd", "OUT_CELLDEPDIS_LOCATION /dev/full", "/dev/full", enospc},
      {"OUTLET_HYDRO     plane.otl", "OUTLET_HYDRO plane.otl\nWRITE_OV_HOTSTART hs.asc", "hs.asc", enospc},  // hs.asc: /dev/full
      {"OUTLET_HYDRO     plane.otl", "OUTLET_HYDRO plane.otl\nWRITE_OV_HOTSTART ov.hot", "out_time.out", enospc,
       "plane", "plane.prj", "out_time.out", "ov.hot"},
      {"ALL_CONTAM_OUTPUT", "ALL_CONTAM_OUTPUT\nWRITE_OV_HOTSTART ov.hot", "nitrate.conc", enospc, "contaminant",
       "contaminant.prj", "nitrate.conc", "ov.hot"},
      {"ALL_CONTAM_OUTPUT", "ALL_CONTAM_OUTPUT\nWRITE_OV_HOTSTART ov.hot", "nitrate.mass", enospc, "contaminant",
       "contaminant.prj", "nitrate.mass", "ov.hot"},
      {"TOTAL_CHAN_N     total_chan_n.lnd", "TOTAL_CHAN_N total_chan_n.lnd\nWRITE_OV_HOTSTART ov.hot",
       "total_chan_n.lnd", enospc, "nutrients", "nutrients.prj", "total_chan_n.lnd", "ov.hot"},
      {"OUT_HYD_NO3      no3_outlet", "OUT_HYD_NO3 no3_outlet\nWRITE_OV_HOTSTART ov.hot", "no3_outlet.conc", enospc,
       "nutrients", "nutrients.prj", "no3_outlet.conc", "ov.hot"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.named);
    std::filesystem::remove_all("scratch");
    std::filesystem::create_directory("scratch");
    std::filesystem::current_path("scratch");
    testing::copy_example(row.example);
    std::filesystem::create_symlink("/dev/full", row.full);
    const std::string earlier = std::string("an earlier run's ") + row.kept + "\n";
    if (*row.kept) {
      write_file(row.kept, earlier);
      write_file(std::string(row.kept) + ".state", earlier);
    }
    std::string project = read_file(row.project);
    const std::size_t at = project.find(row.line);
    ASSERT_NE(at, std::string::npos) << row.line;
    write_file(row.project, project.replace(at, std::string(row.line).size(), row.card));
    std::string console, errors;
    EXPECT_EQ(run(row.project, console, errors), 1) << row.card;
    EXPECT_NE(errors.find(std::string(row.named) + " could not be written completely: " + row.why + ".\n"),
              std::string::npos)
        << row.card << "\n" << errors;
    EXPECT_NE(errors.find("the run ends as a failure.\n"), std::string::npos) << errors;
    EXPECT_NE(console.find("Running....\n"), std::string::npos) << row.card;  // it failed at writing
    if (std::string(row.full) != "out_time.out") {
      EXPECT_NE(read_file("out_time.out").find("total time (s): "), std::string::npos) << row.card;
    }
    if (*row.kept) {
      EXPECT_NE(console.find("The hot-starts of this run are not written: files of their names are left as they "
                             "were.\n"),
                std::string::npos)
          << console;
      EXPECT_EQ(read_file(row.kept), earlier);
      EXPECT_EQ(read_file(std::string(row.kept) + ".state"), earlier);
      for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find(".writing."), std::string::npos) << entry.path();
    }
    std::filesystem::current_path("..");
  }
}

// A long-term run prints that it ended normally once its last event has
// ended, before its files are closed. With its summary or its outlet
// series on a full disk it says so no more: the file is named in its place
// and the run fails. Written untouched, the same run still says it.
TEST_F(WriteFailures, ALongTermRunWhoseFileFailedDoesNotSayItEndedNormally) {
  const struct {
    const char* line;  // of the long-term project, "" for none
    const char* card;  // in its place
  } table[] = {
      {"SUMMARY          longterm.sum", "SUMMARY /dev/full"},
      {"OUTLET_HYDRO     longterm.otl", "OUTLET_HYDRO /dev/full"},
      {"", ""},
  };
  const std::string ended = "simulation ended normally";
  for (const auto& row : table) {
    std::filesystem::remove_all("scratch");
    std::filesystem::create_directory("scratch");
    std::filesystem::current_path("scratch");
    testing::copy_example("longterm");
    std::string project = read_file("longterm.prj");
    const std::size_t at = project.find(row.line);
    ASSERT_NE(at, std::string::npos) << row.line;
    write_file("longterm.prj", project.replace(at, std::string(row.line).size(), row.card));
    std::string console, errors;
    const int status = run("longterm.prj", console, errors);
    if (*row.line == '\0') {
      EXPECT_EQ(status, 0) << errors;
      EXPECT_NE(console.find(ended), std::string::npos) << console;
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_EQ(status, 1) << row.card;
      EXPECT_EQ(console.find(ended), std::string::npos) << row.card << "\n" << console;
      EXPECT_NE(errors.find("Error: the file /dev/full could not be written completely"), std::string::npos)
          << row.card << "\n" << errors;
      EXPECT_NE(errors.find("the run ends as a failure.\n"), std::string::npos) << errors;
    }
    std::filesystem::current_path("..");
  }
}

// A long-term run whose file fails as it is written stops at the first
// output time after the write failed, naming the file, with the failure at
// the end of its summary; it ran on to its end with its files cut short,
// and said it ended normally or put its hot-starts in place. examples/
// longterm whose files may not grow past 4 KiB (as on a full disk):
// evap_out fails inside event 1 of its three, with the system's reason,
// and the limit's signal does not end the run without a word.
// examples/groundwater writing the aquifer's heads as a dataset every hour
// (MAP_TYPE 1, MAP_FREQ 60, GW_OUTPUT) to a full device, and its overland
// and aquifer hot-starts: the maps, of some 1.2 KB each, fill the stream's
// buffer in the first hours of its week, and the run stops before its storm
// of 11 June, saying that its hot-starts are not written and leaving the
// files of their names byte for byte as they were.
TEST_F(WriteFailures, ALongTermRunStopsAtTheOutputTimeAfterAWriteFailed) {
  const struct {
    const char* example;
    const char* project;
    std::vector<std::pair<const char*, const char*>> cards;  // card, its line in the project
    const char* full;         // the output that is a link to /dev/full, "" for none
    int limit_kib;            // the file-size limit, 0 for none
    const char* said;         // on the error stream, and the summary's last error
    const char* reached;      // on the console
    const char* not_reached;  // not on the console
    std::vector<const char*> hotstarts;  // files of an earlier run the run's hot-starts would replace
  } table[] = {
      {"longterm", "longterm.prj", {}, "", 4,
       "Error: the file evap_out could not be written completely: File too large.", "event  1 elapsed time",
       "event  3 elapsed time", {}},
      {"groundwater", "groundwater.prj",
       {{"MAP_TYPE", "MAP_TYPE 1"}, {"MAP_FREQ", "MAP_FREQ 60"}, {"GW_OUTPUT", "GW_OUTPUT gw.hds"},
        {"WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART ov.hot"}},
       "gw.hds", 0, "Error: the file gw.hds could not be written completely", "2024/6/10  1:00 PET",
       "event  1 elapsed time",
       {"ov.hot", "ov.hot.state", "groundwater.gw_hotstart", "groundwater.gw_hotstart.state"}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.example);
    std::filesystem::remove_all("scratch");
    std::filesystem::create_directory("scratch");
    std::filesystem::current_path("scratch");
    testing::copy_example(row.example);
    for (const auto& [card, line] : row.cards) testing::set_card(row.project, card, line);
    if (*row.full) std::filesystem::create_symlink("/dev/full", row.full);
    for (const char* f : row.hotstarts) write_file(f, std::string("the earlier run's ") + f + "\n");
    std::string console, errors;
    EXPECT_EQ(run(row.project, console, errors, row.limit_kib), 1);
    EXPECT_NE(errors.find(row.said), std::string::npos) << errors;
    EXPECT_NE(console.find(row.reached), std::string::npos) << console;
    EXPECT_EQ(console.find(row.not_reached), std::string::npos) << console;
    EXPECT_EQ(console.find("simulation ended normally"), std::string::npos) << console;
    const std::string kept =
        row.hotstarts.empty() ? "" : "The hot-starts of this run are not written: files of their names are left as they were.\n";
    const std::string summary = read_file(std::string(row.example) + ".sum");
    const std::size_t at = summary.find(row.said);
    EXPECT_NE(at, std::string::npos) << summary;
    if (at != std::string::npos)
      EXPECT_EQ(summary.substr(summary.find('\n', at) + 1), "\n" + kept + "The run stopped on the error above.\n");
    for (const char* f : row.hotstarts) EXPECT_EQ(read_file(f), std::string("the earlier run's ") + f + "\n");
    std::filesystem::current_path("..");
  }
}

// Every output a run was asked for, or writes of its own, that cannot be
// made (a folder in its place, or a regular file where a folder of its path
// would be) fails the run, naming the file and the card that asks for it:
// those written after the last step are checked at the set-up, the
// link/node series where they are opened, the log of run times as the run
// ends. A file the PAV file copies that could not be written is not read
// back (a read of /dev/full never ends). Each ended with status 0, the
// outputs missing.
TEST_F(WriteFailures, AnOutputThatCannotBeMadeFailsTheRunNamingIt) {
  const struct {
    const char* example;
    const char* project;
    const char* card;    // its line, put in the place of the card's line or added
    const char* folder;  // made in the file's place first, or ""
    const char* said;    // on the console
  } table[] = {
      {"vcatch", "vcatch.prj", "PAV_HYDRO vc.pav", "vc.pav",
       "Error: the PAV_HYDRO card on line 29 of the project file names the folder vc.pav: the card takes the file "
       "the outlet and location hydrographs are copied to at the end of the run. Name a file.\n"},
      {"vcatch", "vcatch.prj", "PAV_HYDRO vcatch.prj/vc.pav", "",
       "Error: the PAV_HYDRO card on line 29 of the project file names the file vcatch.prj/vc.pav, which cannot be "
       "written: the PAV hydrograph file would be lost at the end of the run.\n"},
      {"vcatch", "vcatch.prj", "PAV_HYDRO vc.pav\nIN_HYD_LOCATION vc.hl\nOUT_HYD_LOCATION /dev/full", "",
       "Error: the PAV hydrograph file vc.pav that the PAV_HYDRO card asks for is not written: the file /dev/full it "
       "copies could not be written completely (named above).\n"},
      {"erosion", "erosion.prj", "FYSSI fy", "fy",
       "Error: the FYSSI card on line 43 of the project file names the folder fy: the card takes the file the "
       "lateral sediment of every channel node is appended to at the end of the run. Name a file.\n"},
      {"chanquality", "chanq.prj", "ALL_CONTAM_OUTPUT", "con_output.chan.mass",
       "Error: the ALL_CONTAM_OUTPUT card names the folder con_output.chan.mass: the card takes the file a "
       "link/node series of the channel nodes and lakes is written to. Name a file.\n"},
      {"nutrients", "nutrients.prj", "OUT_ST_NH4 nutrients.prj/nh4", "",
       "Error: the OUT_ST_NH4 card names the file nutrients.prj/nh4.mass, which cannot be written: its link/node "
       "series of the channel nodes and lakes would be lost.\n"},
      {"plane", "plane.prj", "", "out_time.out",
       "Error: the file out_time.out, which every run appends its run time to, cannot be written; the run ends as a "
       "failure.\n"},
      {"plane", "plane.prj", "", "maskmap",
       "Error: the file maskmap, which every run writes the numbers of the watershed's cells to, cannot be "
       "written.\n"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.card) + " " + row.folder);
    std::filesystem::remove_all("scratch");
    std::filesystem::create_directory("scratch");
    std::filesystem::current_path("scratch");
    testing::copy_example(row.example);
    write_file("vc.hl", "2\n1 3\n2 5\n");
    const std::string card(row.card);
    if (!card.empty()) testing::set_card(row.project, card.substr(0, card.find(' ')), card);
    if (*row.folder) std::filesystem::create_directory(row.folder);
    std::string console, errors;
    EXPECT_EQ(run(row.project, console, errors), 1) << console << errors;
    EXPECT_NE(console.find(row.said), std::string::npos) << console;
    std::filesystem::current_path("..");
  }
}

// Two files a run writes at its end that are one file, by their names or
// through a link (symbolic or hard): the hot-start cards of the overland and
// the soil naming one map (by one name, or as ./x.hot, sub/../x.hot, through
// the folder above, or through a link made before the map is there), a
// companion named as the other's map, the flood grid named as a hot-start. The run stops at its set-up naming both cards
// and the files, and the files of those names, written by an earlier run,
// are byte for byte as they were, with nothing beside them.
TEST_F(WriteFailures, TwoEndOfRunOutputsThatAreOneFileStopTheSetUp) {
  const struct {
    const char* ov;     // the WRITE_OV_HOTSTART card's file (line 34)
    const char* other;  // the second card (line 35)
    const char* said;   // the error's first words
  } table[] = {
      {"x.hot", "WRITE_SM_HOTSTART x.hot",
       "Error: the file x.hot that the WRITE_SM_HOTSTART card on line 35 of the project file writes is the file "
       "x.hot that the WRITE_OV_HOTSTART card on line 34 of the project file writes (one file, by its name or "
       "through a link): the one would overwrite the other. Give each a file of its own.\n"},
      {"a.hot", "WRITE_SM_HOTSTART b.hot",  // b.hot and b.hot.state: links to a.hot and a.hot.state
       "Error: the file b.hot that the WRITE_SM_HOTSTART card on line 35 of the project file writes is the file "
       "a.hot that the WRITE_OV_HOTSTART card on line 34"},
      {"a.hot", "WRITE_SM_HOTSTART h.hot",  // h.hot: a second name of a.hot
       "Error: the file h.hot that the WRITE_SM_HOTSTART card on line 35 of the project file writes is the file "
       "a.hot that the WRITE_OV_HOTSTART card on line 34"},
      {"x.hot", "WRITE_SM_HOTSTART x.hot.state",
       "Error: the file x.hot.state that the WRITE_SM_HOTSTART card on line 35 of the project file writes is the "
       "file x.hot.state that the WRITE_OV_HOTSTART card on line 34"},
      {"x.hot", "FLOOD_GRID x.hot",
       "Error: the file x.hot that the FLOOD_GRID card on line 35 of the project file writes is the file x.hot "
       "that the WRITE_OV_HOTSTART card on line 34"},
      // One file however its name is spelled, and through a link made
      // before the file it names is there (d.hot: a link to n.hot).
      {"./x.hot", "WRITE_SM_HOTSTART x.hot",
       "Error: the file x.hot that the WRITE_SM_HOTSTART card on line 35 of the project file writes is the file "
       "./x.hot that the WRITE_OV_HOTSTART card on line 34"},
      {"sub/../x.hot", "WRITE_SM_HOTSTART x.hot",
       "Error: the file x.hot that the WRITE_SM_HOTSTART card on line 35 of the project file writes is the file "
       "sub/../x.hot that the WRITE_OV_HOTSTART card on line 34"},
      {"../scratch/x.hot", "WRITE_SM_HOTSTART x.hot",
       "Error: the file x.hot that the WRITE_SM_HOTSTART card on line 35 of the project file writes is the file "
       "../scratch/x.hot that the WRITE_OV_HOTSTART card on line 34"},
      {"n.hot", "WRITE_SM_HOTSTART d.hot",
       "Error: the file d.hot that the WRITE_SM_HOTSTART card on line 35 of the project file writes is the file "
       "n.hot that the WRITE_OV_HOTSTART card on line 34"},
  };
  const char* const earlier[] = {"x.hot", "x.hot.state", "a.hot", "a.hot.state", "h.hot.state"};
  for (const auto& row : table) {
    SCOPED_TRACE(row.other);
    std::filesystem::remove_all("scratch");
    std::filesystem::create_directory("scratch");
    std::filesystem::current_path("scratch");
    testing::copy_example("plane_infil");
    for (const char* f : earlier) write_file(f, std::string("an earlier run's ") + f + "\n");
    std::filesystem::create_symlink("a.hot", "b.hot");
    std::filesystem::create_symlink("a.hot.state", "b.hot.state");
    std::filesystem::create_hard_link("a.hot", "h.hot");
    std::filesystem::create_symlink("n.hot", "d.hot");
    std::filesystem::create_directory("sub");
    const std::string project = read_file("plane_infil.prj");
    ASSERT_EQ(std::count(project.begin(), project.end(), '\n'), 33);
    const std::string other(row.other);
    testing::set_card("plane_infil.prj", "WRITE_OV_HOTSTART", std::string("WRITE_OV_HOTSTART ") + row.ov);
    testing::set_card("plane_infil.prj", other.substr(0, other.find(' ')), other);
    std::string console, errors;
    EXPECT_EQ(run("plane_infil.prj", console, errors), 1);
    EXPECT_NE(console.find(row.said), std::string::npos) << console;
    for (const char* f : earlier) EXPECT_EQ(read_file(f), std::string("an earlier run's ") + f + "\n") << f;
    EXPECT_TRUE(std::filesystem::is_symlink("b.hot") && std::filesystem::is_symlink("b.hot.state"));
    EXPECT_EQ(std::filesystem::hard_link_count("a.hot"), 2u);
    EXPECT_FALSE(std::filesystem::exists("n.hot"));
    for (const auto& entry : std::filesystem::directory_iterator("."))
      EXPECT_EQ(entry.path().filename().string().find(".writing."), std::string::npos) << entry.path();
    std::filesystem::current_path("..");
  }
}

// The one list of the files a run writes, a pair of kinds at a time: the
// summary, the outlet, a location series, the maps (a dataset file, or
// under MAP_TYPE 0 the grids of the folder a card names, or one of those
// grids), the file every run writes, the files of the set-up (the channel
// network's diagnostics, the storm sewers' record), the hot-starts with
// their companions, the groundwater table's companion, the ground
// ADJUST_ELEV moves, the flood grid, the sediment's outlet series, the
// nutrients' series and the contaminants' series (known once the mapping
// table is read), each pair one file by its name, however spelled, or
// through a link; and an output that is a file the run reads. The run stops at
// its set-up naming both cards (the later first), exits 1, and leaves what
// it found: the files an earlier run wrote are byte for byte as they were,
// and nothing is written but the summary and the log of run times.
TEST_F(WriteFailures, TwoOutputsOfAnyKindsThatAreOneFileStopTheSetUp) {
  const struct {
    const char* example;
    const char* project;
    std::vector<const char*> cards;  // each put in the place of the card's line or added
    const char* later;               // the pair as the error names it
    const char* earlier;
    std::vector<const char*> found;  // files of an earlier run
  } table[] = {
      {"plane", "plane.prj", {"OUTLET_HYDRO plane.sum"}, "the file plane.sum that the OUTLET_HYDRO card on line 29",
       "is the file plane.sum that the SUMMARY card on line 28", {"plane.otl"}},
      {"plane", "plane.prj", {"WRITE_OV_HOTSTART plane.otl"}, "the file plane.otl that the WRITE_OV_HOTSTART card",
       "is the file plane.otl that the OUTLET_HYDRO card on line 29", {"plane.otl", "plane.otl.state"}},
      {"plane", "plane.prj", {"WRITE_OV_HOTSTART plane.sum"}, "the file plane.sum that the WRITE_OV_HOTSTART card",
       "is the file plane.sum that the SUMMARY card", {"plane.otl", "plane.sum.state"}},
      // The earlier run's summary is kept too: the list is checked before
      // the summary is opened.
      {"plane", "plane.prj", {"OUT_CELLDEPDIS_LOCATION plane.otl"},
       "the file plane.otl that the OUT_CELLDEPDIS_LOCATION card", "is the file plane.otl that the OUTLET_HYDRO card",
       {"plane.otl", "plane.sum"}},
      {"plane", "plane.prj", {"WRITE_OV_HOTSTART otl.link"},  // otl.link: a link to plane.otl
       "the file otl.link that the WRITE_OV_HOTSTART card", "is the file plane.otl that the OUTLET_HYDRO card",
       {"plane.otl"}},
      {"plane", "plane.prj", {"OUTLET_HYDRO maskmap"}, "the file maskmap that every run",
       "is the file maskmap that the OUTLET_HYDRO card", {"maskmap"}},
      {"plane", "plane.prj", {"DEPTH plane.otl"},
       "the grids plane.otl/depth.####.asc (#### the map's number) that the DEPTH card",
       "is the file plane.otl that the OUTLET_HYDRO card", {"plane.otl"}},
      {"plane", "plane.prj", {"MAP_TYPE 1", "DEPTH plane.otl"}, "the file plane.otl that the DEPTH card",
       "is the file plane.otl that the OUTLET_HYDRO card", {"plane.otl"}},
      {"plane", "plane.prj", {"FLOOD_GRID plane.cdd"}, "the file plane.cdd that the FLOOD_GRID card",
       "is the file plane.cdd that the OUT_CELLDEPDIS_LOCATION card", {"plane.otl", "plane.cdd"}},
      // The soil hot-start's companion, and the soil's evaporation output
      // (of a fixed name), which the soil-moisture accounting writes as the
      // Richards columns do.
      {"plane_infil", "plane_infil.prj", {"WRITE_SM_HOTSTART sm.asc", "OUTLET_HYDRO sm.asc.state"},
       "the file sm.asc.state that the WRITE_SM_HOTSTART card", "is the file sm.asc.state that the OUTLET_HYDRO card",
       {"sm.asc.state"}},
      {"longterm_accounting", "accounting.prj", {"OUTLET_HYDRO evap_out"},
       "the file evap_out that the soil's evaporation output", "is the file evap_out that the OUTLET_HYDRO card",
       {"evap_out"}},
      {"groundwater", "storm.prj", {"FLOOD_GRID storm.gw_hotstart.state"},
       "the file storm.gw_hotstart.state that the FLOOD_GRID card",
       "is the file storm.gw_hotstart.state that the GW_SIMULATION card", {"storm.gw_hotstart.state"}},
      {"erosion", "erosion.prj", {"ADJUST_ELEV out.map", "FLOOD_GRID out.map"},
       "the file out.map that the FLOOD_GRID card", "is the file out.map that the ADJUST_ELEV card", {"out.map"}},
      {"nutrients", "nutrients.prj", {"OUT_HYD_NH4 no3_outlet"}, "the file no3_outlet.conc that the OUT_HYD_NH4 card",
       "is the file no3_outlet.conc that the OUT_HYD_NO3 card", {"no3_outlet.conc", "no3_outlet.mass"}},
      {"nutrients", "nutrients.prj", {"OUT_HYD_NO3 no3_ov"}, "the file no3_ov.conc that the OUT_HYD_NO3 card",
       "is the file no3_ov.conc that the OUT_OV_NO3 card", {"no3_ov.conc", "no3_ov.mass"}},
      {"nutrients", "nutrients.prj", {"TOTAL_CHAN_P total_chan_n.lnd"},
       "the file total_chan_n.lnd that the TOTAL_CHAN_P card", "is the file total_chan_n.lnd that the TOTAL_CHAN_N card",
       {"total_chan_n.lnd"}},
      // A contaminant's series, known once the mapping table is read,
      // against an output the cards name: found by the second check, before
      // the outlet or the flood grid is opened.
      {"contaminant", "contaminant.prj", {"OUTLET_HYDRO nitrate.conc"},
       "the file nitrate.conc that contaminant 1 of the CONTAMINANT_TRANSPORT table",
       "is the file nitrate.conc that the OUTLET_HYDRO card", {"nitrate.conc"}},
      {"contaminant", "contaminant.prj", {"MAP_TYPE 0", "FLOOD_GRID nitrate"}, "the file nitrate that the FLOOD_GRID card",
       "is the grids nitrate/", {"nitrate", "contaminant.otl"}},
      {"contaminant", "eroding.prj", {"OUTLET_SED_FLUX copper.mass"},
       "the file copper.mass that contaminant 1 of the CONTAMINANT_TRANSPORT table",
       "is the file copper.mass that the OUTLET_SED_FLUX card", {"copper.mass", "eroding.otl"}},
      // One file however its name is spelled: ./, through a link made
      // before the outlet is there, by its absolute path (@ the project
      // folder) in the OUTPUT_FOLDER where a relative name is written.
      {"plane", "plane.prj", {"OUT_CELLDEPDIS_LOCATION ./plane.otl"},
       "the file ./plane.otl that the OUT_CELLDEPDIS_LOCATION card", "is the file plane.otl that the OUTLET_HYDRO card",
       {"plane.otl", "plane.cdd"}},
      {"plane", "plane.prj", {"OUT_CELLDEPDIS_LOCATION otl.link"},
       "the file otl.link that the OUT_CELLDEPDIS_LOCATION card", "is the file plane.otl that the OUTLET_HYDRO card",
       {"plane.cdd"}},
      {"plane", "plane.prj", {"OUTPUT_FOLDER out", "OUT_CELLDEPDIS_LOCATION @/out/plane.otl"},
       "the file @/out/plane.otl that the OUT_CELLDEPDIS_LOCATION card",
       "is the file plane.otl that the OUTLET_HYDRO card", {"plane.otl", "out/plane.otl"}},
      // One of a map's numbered grids; a file the set-up writes; a file the
      // run reads (the points of a location series, the project file).
      {"plane", "plane.prj", {"OUTLET_HYDRO depth.0003.asc"},
       "the grids ./depth.####.asc (#### the map's number) that the DEPTH card on line 30",
       "is the file depth.0003.asc that the OUTLET_HYDRO card on line 29", {"depth.0001.asc", "depth.0003.asc"}},
      {"vcatch", "vcatch.prj", {"OUTLET_HYDRO short_links.out"},
       "the file short_links.out that the channel routing (its links of one node) writes",
       "is the file short_links.out that the OUTLET_HYDRO card", {"short_links.out", "bad_thalweg.out"}},
      {"urban", "urban.prj", {"OUTLET_HYDRO superlink_flows.out"},
       "the file superlink_flows.out that the storm sewers (their exchange per pipe step) writes",
       "is the file superlink_flows.out that the OUTLET_HYDRO card", {"superlink_flows.out"}},
      {"plane", "plane.prj", {"OUTLET_HYDRO plane.loc"}, "the file plane.loc that the OUTLET_HYDRO card on line 29",
       "is the file plane.loc that the IN_CELLDEPDIS_LOCATION card on line 33 of the project file reads",
       {"plane.loc"}},
      {"plane", "plane.prj", {"OUT_CELLDEPDIS_LOCATION plane.prj"},
       "the file plane.prj that the OUT_CELLDEPDIS_LOCATION card",
       "is the file plane.prj that every run (its project file) reads", {"plane.otl"}},
      // A start named as one of the numbered grids of the nutrients'
      // series under MAP_TYPE 0 (five maps of the hour at MAP_FREQ 15).
      {"nutrients", "nutrients.prj", {"MAP_TYPE 0", "OV_INIT_DEPTH no3_ov/OV_no3_conc.conc.0002.asc"},
       "the grids no3_ov/OV_no3_conc.conc.####.asc (#### the map's number) that the OUT_OV_NO3 card",
       "is the file no3_ov/OV_no3_conc.conc.0002.asc that the OV_INIT_DEPTH card",
       {"no3_ov/OV_no3_conc.conc.0002.asc"}},
      {"nutrients", "nutrients.prj", {"MAP_TYPE 0", "OV_INIT_DEPTH total_ov_n/Total_ov_N.0005.asc"},
       "the grids total_ov_n/Total_ov_N.####.asc (#### the map's number) that the TOTAL_OV_N card",
       "is the file total_ov_n/Total_ov_N.0005.asc that the OV_INIT_DEPTH card", {"total_ov_n/Total_ov_N.0005.asc"}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.example) + ": " + row.cards.back());
    std::filesystem::remove_all("scratch");
    std::filesystem::create_directory("scratch");
    std::filesystem::current_path("scratch");
    testing::copy_example(row.example);
    for (const char* card : row.cards) {
      const std::string line = in_folder(card);
      testing::set_card(row.project, line.substr(0, line.find(' ')), line);
    }
    for (const char* f : row.found) {
      if (const auto folder = std::filesystem::path(f).parent_path(); !folder.empty())
        std::filesystem::create_directories(folder);
      write_file(f, std::string("an earlier run's ") + f + "\n");
    }
    std::filesystem::create_symlink("plane.otl", "otl.link");
    std::vector<std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(".")) before.push_back(entry.path().filename().string());
    std::string console, errors;
    EXPECT_EQ(run(row.project, console, errors), 1);
    const std::string said = "Error: " + in_folder(row.later);
    const std::size_t at = console.find(said);
    ASSERT_NE(at, std::string::npos) << console;
    const std::size_t end = console.find('\n', at);
    EXPECT_NE(console.substr(at, end - at).find(row.earlier), std::string::npos) << console.substr(at, end - at);
    EXPECT_EQ(console.find("Running...."), std::string::npos);
    for (const char* f : row.found) EXPECT_EQ(read_file(f), std::string("an earlier run's ") + f + "\n") << f;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string file = entry.path().filename().string();
      if (std::find(before.begin(), before.end(), file) != before.end()) continue;
      // errors.txt: the error stream as the test keeps it.
      EXPECT_TRUE(file == "out_time.out" || file == "errors.txt" || entry.path().extension() == ".sum")
          << file << " was written";
    }
    std::filesystem::current_path("..");
  }
}

// Two outputs of one name that write different files: under MAP_TYPE 0 the
// overland nitrate series OUT_OV_NO3 no3_ov is the folder no3_ov/ of grids,
// while the outlet series OUT_HYD_NO3 of that name writes no3_ov.conc and
// no3_ov.mass beside it. The run ends normally with all of them. And a
// device or a pipe takes any number of outputs: the outlet and a location
// series both on /dev/null. And a file of one name inside and outside the
// OUTPUT_FOLDER.
TEST_F(WriteFailures, OutputsOfOneNameThatWriteDifferentFilesRun) {
  const struct {
    const char* example;
    const char* project;
    std::vector<const char*> cards;
    std::vector<const char*> written;
    const char* absent = "";  // a folder the run does not make
  } table[] = {
      {"nutrients", "nutrients.prj", {"MAP_TYPE 0", "OUT_HYD_NO3 no3_ov"},
       {"no3_ov/OV_no3_mass.mass.0001.asc", "no3_ov/OV_no3_conc.conc.0001.asc", "no3_ov.conc", "no3_ov.mass"}},
      {"plane", "plane.prj", {"OUTLET_HYDRO /dev/null", "OUT_CELLDEPDIS_LOCATION /dev/null"}, {"plane.sum"}},
      // With OUTPUT_FOLDER out the outlet is out/plane.otl: the project
      // folder's plane.otl, named by its absolute path, is another file.
      {"plane", "plane.prj", {"OUTPUT_FOLDER out", "OUT_CELLDEPDIS_LOCATION @/plane.otl"},
       {"out/plane.otl", "plane.otl"}},
      // An OUTPUT_FOLDER that is not there: every output of the run goes
      // to the working folder, the folders of the summary and the maps
      // made there, and the run makes no OUTPUT_FOLDER.
      {"plane", "plane.prj", {"OUTPUT_FOLDER absent", "SUMMARY sub/plane.sum", "DEPTH maps/"},
       {"sub/plane.sum", "plane.otl", "plane.cdd", "maps/depth.0001.asc", "maps/depth.0004.asc", "maskmap",
        "out_time.out"},
       "absent"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.cards.back());
    std::filesystem::remove_all("scratch");
    std::filesystem::create_directory("scratch");
    std::filesystem::current_path("scratch");
    testing::copy_example(row.example);
    std::filesystem::create_directory("out");
    for (const char* card : row.cards) {
      const std::string line = in_folder(card);
      testing::set_card(row.project, line.substr(0, line.find(' ')), line);
    }
    std::string console, errors;
    EXPECT_EQ(run(row.project, console, errors), 0) << console << errors;
    for (const char* f : row.written) EXPECT_TRUE(std::filesystem::is_regular_file(f)) << f;
    if (*row.absent) EXPECT_FALSE(std::filesystem::exists(row.absent));
    std::filesystem::current_path("..");
  }
}

// A hot-start written to a device or a pipe writes its companion there too:
// the overland and soil hot-starts both on /dev/null, or both on one link to
// it, run (exit 0) and leave no companion file, in the project folder or in
// /dev.
TEST_F(WriteFailures, HotStartsOnADeviceWriteTheirCompanionsThere) {
  for (const char* target : {"/dev/null", "null.link"}) {
    SCOPED_TRACE(target);
    std::filesystem::remove_all("scratch");
    std::filesystem::create_directory("scratch");
    std::filesystem::current_path("scratch");
    testing::copy_example("plane_infil");
    std::filesystem::create_symlink("/dev/null", "null.link");
    testing::set_card("plane_infil.prj", "WRITE_OV_HOTSTART", std::string("WRITE_OV_HOTSTART ") + target);
    testing::set_card("plane_infil.prj", "WRITE_SM_HOTSTART", std::string("WRITE_SM_HOTSTART ") + target);
    std::string console, errors;
    EXPECT_EQ(run("plane_infil.prj", console, errors), 0) << console << errors;
    EXPECT_FALSE(std::filesystem::exists(std::string(target) + ".state"));
    EXPECT_TRUE(std::filesystem::is_symlink("null.link"));
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string file = entry.path().filename().string();
      EXPECT_EQ(file.find(".state"), std::string::npos) << file;
      EXPECT_EQ(file.find(".writing."), std::string::npos) << file;
    }
    std::filesystem::current_path("..");
  }
}

// The groundwater hot-start, named after the project (storm.gw_hotstart),
// on a link to /dev/null writes its companion there too, as the map: the
// run ends normally, the link stays, and no companion file is left beside
// it.
TEST_F(WriteFailures, AGroundwaterHotStartOnALinkToADeviceWritesItsCompanionThere) {
  testing::copy_example("groundwater");
  std::filesystem::create_symlink("/dev/null", "storm.gw_hotstart");
  std::string console, errors;
  EXPECT_EQ(run("storm.prj", console, errors), 0) << console << errors;
  EXPECT_TRUE(std::filesystem::is_symlink("storm.gw_hotstart"));
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string file = entry.path().filename().string();
    EXPECT_EQ(file.find(".state"), std::string::npos) << file;
    EXPECT_EQ(file.find(".writing."), std::string::npos) << file;
  }
}

// A hot-start on a plain file under /dev/shm (a file system in memory, not
// a device) writes its map there and its companion beside it, and the next
// run, started where the first ended, reads both: its outlet is that of the
// same two runs through a hot-start in the project folder. It wrote the
// companion's text alone into the map's file, and the next run was refused.
// Skipped where there is no /dev/shm.
TEST_F(WriteFailures, AHotStartOnAPlainFileUnderDevShmIsReadBackByTheNextRun) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  const std::string shm = "/dev/shm/nivra_" + std::to_string(::getpid()) + "_soil.hot";
  struct removed {
    std::string name;
    ~removed() {
      std::error_code ec;
      std::filesystem::remove(name, ec);
      std::filesystem::remove(name + ".state", ec);
    }
  } const gone{shm};
  std::vector<std::string> next_outlets;
  for (const std::string& name : {std::string("soil.hot"), shm}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("scratch");
    std::filesystem::create_directory("scratch");
    std::filesystem::current_path("scratch");
    testing::copy_example("plane_infil");
    testing::set_card("plane_infil.prj", "WRITE_SM_HOTSTART", "WRITE_SM_HOTSTART " + name);
    std::string console, errors;
    EXPECT_EQ(run("plane_infil.prj", console, errors), 0) << console << errors;
    EXPECT_EQ(read_file(name).rfind("north:", 0), 0u);
    EXPECT_EQ(read_file(name + ".state").rfind("NIVRA_SOIL_STATE", 0), 0u);
    testing::set_card("plane_infil.prj", "WRITE_SM_HOTSTART", "READ_SM_HOTSTART " + name);
    testing::set_card("plane_infil.prj", "START_TIME", "START_TIME 15 0");
    EXPECT_EQ(run("plane_infil.prj", console, errors), 0) << console << errors;
    next_outlets.push_back(read_file("plane_infil.otl"));
    std::filesystem::current_path("..");
  }
  EXPECT_FALSE(next_outlets[0].empty());
  EXPECT_EQ(next_outlets[1], next_outlets[0]);
}

// A run refused before its first step leaves every file an earlier run of
// the project wrote byte for byte as it was, but its summary, which holds
// the refusal, and the log of run times: a long-term run whose weather
// file now begins after its first storm (the weather is read after the
// maps), a channel run coupled to ZV whose analyzer file sets up no
// analyzer (the last check of the set-up). The outlet, the soil's
// evaporation output and the coupling's discharge file were begun anew,
// and the channel network's files written again, before these refusals.
TEST_F(WriteFailures, ARunRefusedBeforeItsFirstStepLeavesTheFilesItFound) {
  const struct {
    const char* example;
    const char* project;
    std::vector<const char*> cards;    // of both runs
    std::function<void()> then;        // what the second run finds changed
    const char* said;
  } table[] = {
      {"longterm", "longterm.prj", {},
       [] {
         std::string weather = read_file("weather.guv");
         weather.erase(0, weather.find("\n2024 6 12 ") + 1);
         write_file("weather.guv", weather);
       },
       "Error: the weather file weather.guv begins at 2024/6/12 hour 0, after the start of event 1"},
      {"vcatch", "vcatch.prj", {"ZV_INPUT qin.out"},
       [] {
         write_file("an.txt", "# nothing here yet\n");
         testing::set_card("vcatch.prj", "ANALYZERS", "ANALYZERS an.txt");
       },
       "Error: the analyzer file an.txt named by the ANALYZERS card sets up no analyzer."},
      // The ground ADJUST_ELEV moved over the ELEVATION map by the first
      // run, which the refused second run read and leaves as it was.
      {"hillslope", "hillslope.prj", {"ADJUST_ELEV hillslope.ele"},
       [] {
         write_file("an.txt", "# nothing here yet\n");
         testing::set_card("hillslope.prj", "ANALYZERS", "ANALYZERS an.txt");
       },
       "Error: the analyzer file an.txt named by the ANALYZERS card sets up no analyzer."},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.example);
    std::filesystem::remove_all("scratch");
    std::filesystem::create_directory("scratch");
    std::filesystem::current_path("scratch");
    testing::copy_example(row.example);
    for (const char* card : row.cards) {
      const std::string line(card);
      testing::set_card(row.project, line.substr(0, line.find(' ')), line);
    }
    std::string console, errors;
    ASSERT_EQ(run(row.project, console, errors), 0) << console << errors;
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string file = entry.path().filename().string();
      if (entry.path().extension() != ".sum" && file != "out_time.out" && file != "errors.txt")
        found.emplace_back(file, read_file(file));
    }
    row.then();
    EXPECT_EQ(run(row.project, console, errors), 1);
    EXPECT_NE(console.find(row.said), std::string::npos) << console;
    EXPECT_EQ(console.find("Running...."), std::string::npos);
    for (const auto& [file, text] : found) {
      if (file == row.project || file == "weather.guv") continue;  // changed for the second run
      EXPECT_EQ(read_file(file), text) << file;
    }
    std::filesystem::current_path("..");
  }
}

// A calibration whose record file (sce_output.out, the Monte Carlo log) or
// whose results table (written by every model run) is on a full disk, or
// whose cost log or results table cannot be opened (a folder in its place),
// names the file and reports no best results: it fails where it printed
// them and exited 0. Written untouched, the same calibration reports them.
TEST_F(WriteFailures, ACalibrationWhoseFileFailedReportsNoBestResults) {
  const struct {
    const char* arguments;
    const char* full;  // the file on /dev/full, "" for none
    const char* best;  // the console's report of the best results
    const char* file;  // and the file that holds them
    bool folder = false;  // a folder in the file's place rather than /dev/full
  } table[] = {
      {"-c sce.in", "sce_output.out", "The best results of the SCE calibration", "0000_sce_best.out"},
      {"-c sce.in", "0000_results_all.out", "The best results of the SCE calibration", "0000_sce_best.out"},
      {"-c sce.in", "", "The best results of the SCE calibration", "0000_sce_best.out"},
      {"-m3 mc.in", "0000_log_file_p0.log", "Best objective function value", "0000_best.out"},
      {"-m3 mc.in", "", "Best objective function value", "0000_best.out"},
      {"-c sce.in", "0000_0_cost.out", "The best results of the SCE calibration", "0000_sce_best.out", true},
      {"-c sce.in", "0000_results_all.out", "The best results of the SCE calibration", "0000_sce_best.out", true},
      {"-m3 mc.in", "0000_log_file_p0.log", "Best objective function value", "0000_best.out", true},
  };
  for (const auto& row : table) {
    std::filesystem::remove_all("scratch");
    std::filesystem::create_directory("scratch");
    std::filesystem::current_path("scratch");
    testing::copy_example("calib_plane");
    write_file("mc.in", "calib.prj\nroughness.lst\nobserved.txt\n1\n0.01 0.2\n");
    if (row.folder) std::filesystem::create_directory(row.full);
    else if (*row.full != '\0') std::filesystem::create_symlink("/dev/full", row.full);
    std::string console, errors;
    const int status = run(row.arguments, console, errors);
    const bool reported = console.find(row.best) != std::string::npos;
    if (*row.full == '\0') {
      EXPECT_EQ(status, 0) << row.arguments << "\n" << errors;
      EXPECT_TRUE(reported) << console;
      EXPECT_TRUE(file_exists(row.file)) << row.arguments;
    } else {
      EXPECT_EQ(status, 1) << row.full;
      EXPECT_FALSE(reported) << row.full << "\n" << console;
      const std::string named = std::string("Error: the file ") + row.full +
                                (row.folder ? " cannot be opened for writing: Is a directory."
                                            : " could not be written completely");
      EXPECT_NE(errors.find(named), std::string::npos) << row.full << "\n" << errors;
      EXPECT_NE(console.find("could not be written completely (named on the error stream)"), std::string::npos)
          << console;
      EXPECT_FALSE(file_exists(row.file)) << row.full;
    }
    std::filesystem::current_path("..");
  }
}

// A project folder longer than the run can hold (1,023 characters once
// made absolute), the project given by a short relative path from a deep
// working folder, stops before anything is read or written; so does a
// PROJECT_FOLDER card that names one. Without the stop the run took the
// working folder's maps and wrote its outputs there.
TEST_F(WriteFailures, AProjectFolderTooLongToUseStopsTheRun) {
  std::string deep;
  while ((std::filesystem::current_path() / deep).string().size() < 1030) deep += std::string(100, 'd') + "/";
  std::filesystem::create_directories(deep + "x");
  std::filesystem::current_path(deep);
  copy_plane_example();  // the maps a run without its folder would find
  for (const char* name : {"plane.prj", "plane.msk", "plane.ele", "plane.loc"})
    std::filesystem::copy_file(name, std::string("x/") + name);
  std::string console, errors;
  EXPECT_EQ(run("x/plane.prj", console, errors), 1);
  EXPECT_NE(console.find("Error: the project folder name is longer than 1023 characters: "), std::string::npos)
      << console;
  EXPECT_EQ(console.find("Running...."), std::string::npos);
  EXPECT_FALSE(file_exists("plane.sum"));
  EXPECT_FALSE(file_exists("x/plane.sum"));

  write_file("p.prj", read_file("plane.prj") + "PROJECT_FOLDER " + std::filesystem::current_path().string() + "/x/\n");
  EXPECT_EQ(run("p.prj", console, errors), 1);
  EXPECT_NE(console.find("Error: the project folder name is longer than 1023 characters: "), std::string::npos)
      << console;
  EXPECT_EQ(console.find("Running...."), std::string::npos);
  EXPECT_FALSE(file_exists("plane.sum"));
}

// A run started from the folder above its project (by the project's
// relative path or its absolute one) reads the project folder's plane.loc,
// and a series named plane.loc would write over it: the run stops at its
// set-up naming both cards, and the file is byte for byte as it was.
TEST_F(WriteFailures, ARunStartedFromAnotherFolderKeepsTheFilesItReads) {
  for (const std::string& project : {std::string("prj/plane.prj"), in_folder("@/prj/plane.prj")}) {
    SCOPED_TRACE(project);
    std::filesystem::remove_all("prj");
    std::filesystem::create_directory("prj");
    std::filesystem::current_path("prj");
    testing::copy_example("plane");
    testing::set_card("plane.prj", "OUT_CELLDEPDIS_LOCATION", "OUT_CELLDEPDIS_LOCATION plane.loc");
    const std::string points = read_file("plane.loc");
    std::filesystem::current_path("..");
    std::string console, errors;
    EXPECT_EQ(run(project, console, errors), 1);
    EXPECT_NE(console.find("Error: the file plane.loc that the OUT_CELLDEPDIS_LOCATION card on line 34 of the project "
                           "file writes is the file plane.loc that the IN_CELLDEPDIS_LOCATION card on line 33 of the "
                           "project file reads"),
              std::string::npos)
        << console;
    EXPECT_EQ(read_file("prj/plane.loc"), points);
    EXPECT_FALSE(file_exists("plane.loc"));
  }
}

// A depth map named as a numbered grid the run does not write is no grid
// of the run: examples/plane (DEPTH . under MAP_TYPE 0) starts from it
// (OV_INIT_DEPTH), leaves it as it was and writes its own maps beside it,
// while one named as a grid the run writes stops the run at its set-up.
// The grids a run of TOT_TIME writes, worked out by hand: 180 minutes of
// 10 s steps are 1,080 steps, MAP_FREQ 60 is every 360 steps, so maps at
// steps 1, 361, 721 and the last, 1,080 (four); MAP_FREQ 50, every 300
// steps: 1, 301, 601, 901 and 1,080 (five); 3 minutes of 60 s steps with
// MAP_FREQ 1, a map every step, the clock's first (step 0) too: four;
// without MAP_FREQ, every 6 hours (2,160 steps): steps 1 and 1,080 (two).
TEST_F(WriteFailures, ADepthMapNamedAsAGridTheRunDoesNotWriteIsRead) {
  const struct {
    std::vector<const char*> cards;  // a card's word alone takes the card out
    int maps;             // the grids the run writes, depth.0001.asc ...
    const char* written;  // the last of them, which as the start stops the run
    const char* read;     // a start the run reads
  } table[] = {
      {{}, 4, "depth.0004.asc", "depth.0099.asc"},
      {{"MAP_FREQ 50"}, 5, "depth.0005.asc", "depth.0006.asc"},
      {{"TOT_TIME 3", "TIMESTEP 60.0", "MAP_FREQ 1"}, 4, "depth.0004.asc", "depth.0005.asc"},
      {{"MAP_FREQ"}, 2, "depth.0002.asc", "depth.0003.asc"},
  };
  std::string start = read_file(std::string(NIVRA_SOURCE_DIR) + "/examples/plane/plane.msk");
  start = start.substr(0, start.find("0 0 1"));
  for (int r = 0; r < 6; ++r) start += "0.001 0.001 0.001 0.001 0.001 0.001 0.001 0.001\n";
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.read) + " after " + std::to_string(row.maps) + " maps");
    std::filesystem::remove_all("scratch");
    std::filesystem::create_directory("scratch");
    std::filesystem::current_path("scratch");
    copy_plane_example();
    for (const char* card : row.cards) {
      const std::string line(card);
      const std::size_t blank = line.find(' ');
      testing::set_card("plane.prj", line.substr(0, blank), blank == std::string::npos ? "" : line);
    }
    write_file(row.written, start);
    write_file(row.read, start);
    std::string console, errors;
    testing::set_card("plane.prj", "OV_INIT_DEPTH", std::string("OV_INIT_DEPTH ") + row.written);
    EXPECT_EQ(run("plane.prj", console, errors), 1);
    EXPECT_NE(console.find(std::string("Error: the grids ./depth.####.asc (#### the map's number) that the DEPTH "
                                       "card on line 30 of the project file writes is the file ") +
                           row.written + " that the OV_INIT_DEPTH card"),
              std::string::npos)
        << console;
    EXPECT_EQ(read_file(row.written), start);
    testing::set_card("plane.prj", "OV_INIT_DEPTH", std::string("OV_INIT_DEPTH ") + row.read);
    std::filesystem::remove(row.written);
    EXPECT_EQ(run("plane.prj", console, errors), 0) << console << errors;
    EXPECT_EQ(read_file(row.read), start);
    std::vector<std::string> grids;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string file = entry.path().filename().string();
      if (file.starts_with("depth.") && file != row.read) grids.push_back(file);
    }
    std::sort(grids.begin(), grids.end());
    ASSERT_EQ(grids.size(), static_cast<std::size_t>(row.maps));
    EXPECT_EQ(grids.back(), row.written);
    std::filesystem::current_path("..");
  }
}

// examples/hillslope moving its own ground: ADJUST_ELEV hillslope.ele, the
// map its ELEVATION card reads, run twice writes what the same runs write
// under names of their own (the first's ground read as the second's
// ELEVATION), byte for byte. A run that fails (its sediment series on a
// full disk, found as the run's files are looked at before the hot-starts
// are put in place) leaves the ground it read as it was, and no temporary
// beside it.
TEST_F(WriteFailures, TheGroundAdjustedOverItsOwnElevationMapIsCarriedFromRunToRun) {
  std::string console, errors;
  std::filesystem::create_directory("apart");
  std::filesystem::current_path("apart");
  testing::copy_example("hillslope");
  ASSERT_EQ(run("hillslope.prj", console, errors), 0) << console << errors;  // ADJUST_ELEV hillslope_new.ele
  const std::string first = read_file("hillslope_new.ele");
  testing::set_card("hillslope.prj", "ELEVATION", "ELEVATION hillslope_new.ele");
  testing::set_card("hillslope.prj", "ADJUST_ELEV", "ADJUST_ELEV second.ele");
  ASSERT_EQ(run("hillslope.prj", console, errors), 0) << console << errors;
  const std::string second = read_file("second.ele");
  ASSERT_NE(first, second);
  std::filesystem::current_path("..");

  std::filesystem::create_directory("in_place");
  std::filesystem::current_path("in_place");
  testing::copy_example("hillslope");
  ASSERT_NE(read_file("hillslope.ele"), first);
  testing::set_card("hillslope.prj", "ADJUST_ELEV", "ADJUST_ELEV hillslope.ele");
  EXPECT_EQ(run("hillslope.prj", console, errors), 0) << console << errors;
  EXPECT_EQ(read_file("hillslope.ele"), first);
  EXPECT_EQ(run("hillslope.prj", console, errors), 0) << console << errors;
  EXPECT_EQ(read_file("hillslope.ele"), second);
  testing::set_card("hillslope.prj", "OUTLET_SED_FLUX", "OUTLET_SED_FLUX /dev/full");
  EXPECT_EQ(run("hillslope.prj", console, errors), 1);
  EXPECT_NE(errors.find("/dev/full could not be written completely"), std::string::npos) << errors;
  EXPECT_EQ(read_file("hillslope.ele"), second);
  for (const auto& entry : std::filesystem::directory_iterator("."))
    EXPECT_EQ(entry.path().filename().string().find(".writing."), std::string::npos) << entry.path();
  std::filesystem::current_path("..");
}

}  // namespace
}  // namespace nivra
