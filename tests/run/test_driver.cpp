// The simulation driver: a whole run of the example, the console rules of
// quiet and optimiser runs, runs stopped at set-up, the timing log, the
// shift of relative time series and the closing of the record's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "core/guarded_file.h"
#include "core/process.h"
#include "core/time_series.h"
#include "hydromet/hydromet_state.h"
#include "model/model_state.h"
#include "output/output_state.h"
#include "run/driver.h"
#include "run/run_test_support.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::count_lines;
using testing::file_exists;
using testing::read_file;
using testing::write_file;

class Driver : public testing::process_test {
 protected:
  void SetUp() override {
    testing::process_test::SetUp();
    testing::copy_plane_example();
  }
  // Runs the driver; returns its code and leaves the console output.
  static int run(const std::string& project, const std::string& mode_word, std::string& console) {
    CaptureStdout();
    int code = run_simulation(project, nullptr, mode_word);
    console = GetCapturedStdout();
    return code;
  }
  // The example with one card line replaced or added.
  static void edit_example(const std::string& card, const std::string& line) {
    std::string text = read_file("plane.prj");
    std::size_t at = card.empty() ? std::string::npos : text.find(card);
    if (at == std::string::npos) {
      text += line + "\n";
    } else {
      text.replace(at, text.find('\n', at) - at, line);
    }
    write_file("plane.prj", text);
  }
  static bool in_order(const std::string& text, std::initializer_list<const char*> parts) {
    std::size_t at = 0;
    for (const char* p : parts) {
      at = text.find(p, at);
      if (at == std::string::npos) return false;
    }
    return true;
  }
};

TEST_F(Driver, TheExampleRunsThroughToItsTeardown) {
  std::string console;
  EXPECT_EQ(run("plane.prj", "plane.prj", console), 0);
  EXPECT_EQ(process.error_block.stop, 0);
  EXPECT_TRUE(in_order(console, {"reading run parameters from project file: plane.prj\n",
                                  "\nfinished reading project file\n", "total time to init(s): ",
                                  "\nRunning....\n", "Run time: "}))
      << console;
  const std::string summary = read_file("plane.sum");
  EXPECT_TRUE(in_order(summary, {"\n\n_________NIVRA start-up information________\n"
                                  "Run parameters read from project file: plane.prj\n",
                                  "number of grid cells in watershed: 46\n",
                                  "outlet is in grid cell: 46\n", "Running.... \n\n"}))
      << summary;
  // A normal end writes the run summary with its balances.
  EXPECT_NE(summary.find("Overall mass balance error ="), std::string::npos);
  EXPECT_TRUE(file_exists("plane.otl"));
  EXPECT_EQ(process.summary_log, nullptr);
  EXPECT_EQ(read_file("out_time.out").rfind("total time (s): ", 0), 0u);
  EXPECT_EQ(count_lines("out_time.out"), 1);

  // Every run appends its own line.
  EXPECT_EQ(run("plane.prj", "plane.prj", console), 0);
  EXPECT_EQ(count_lines("out_time.out"), 2);
}

TEST_F(Driver, QuietAndOptimiserRunsKeepTheConsoleQuiet) {
  struct row {
    const char* mode_word;
    bool super_quiet;
    bool startup_lines, run_time;
  };
  const row table[] = {
      {"temp", false, true, true},
      {"-slmx", false, true, true},  // only the exact search words count
      {"-slm", false, false, false},
      {"-ms", false, false, false},
      {"-tr", false, false, false},
      {"-mlsl", false, false, false},
      {"temp", true, false, true},   // the project's quiet card keeps the run time
  };
  for (const row& r : table) {
    reset_process_state();
    testing::copy_plane_example();
    if (r.super_quiet) edit_example("", "SUPER_QUIET");
    std::remove("out_time.out");
    std::string console;
    EXPECT_EQ(run("plane.prj", r.mode_word, console), 0);
    const bool init_line = console.find("total time to init(s):") != std::string::npos;
    const bool running = console.find("Running....\n") != std::string::npos;
    EXPECT_EQ(init_line, r.startup_lines) << r.mode_word << r.super_quiet;
    EXPECT_EQ(running, r.startup_lines) << r.mode_word << r.super_quiet;
    EXPECT_EQ(console.find("Run time: ") != std::string::npos, r.run_time) << r.mode_word;
    // The summary and the timing log are written in every case.
    EXPECT_NE(read_file("plane.sum").find("Running.... \n\n"), std::string::npos);
    EXPECT_EQ(count_lines("out_time.out"), 1);
  }
}

// SUPER_QUIET, given last in the project (after the mapping table), leaves
// out every start-up and progress line: the mapping table's check, the
// index maps' category counts, the precipitation file's lines, the lakes'
// set-up and cells, the run's duration, the line saying a single event's
// rain has drained away. What remains is the line naming the project file
// (printed before the file is read), warnings, a long-term run's closing
// line and the run time. Without the card each example prints the line the
// row names.
TEST_F(Driver, ASuperQuietRunPrintsOnlyItsProjectWarningsAndRunTime) {
  const struct {
    const char* example;
    const char* project;
    std::vector<std::string> loud_lines;  // printed without the card
    const char* card = "";                // a card line the row sets
  } table[] = {
      {"groundwater",
       "layered.prj",
       {"\nChecking 2D grid mapping tables...\n", "In map hillside.soi category 1 has 50 values\n",
        "reading precip. data for event   1 from file: storms.gag\n"}},
      {"gages", "gages.prj", {"reading precip data from file: gages.gag\n"}},
      {"plane_lake", "plane_lake.prj", {"In map plane_lake.lkm category 1 has "}},
      {"vlake", "vlake.prj", {"Initial Water Surface Elevation Lake #1: "}},
      {"wetland", "wetland.prj", {"simulation duration 240 minutes\n"}},
      // Given long enough, the lake's storm drains before the run's end.
      {"seeplake", "seeplake.prj", {"Rainfall for this event has ended.\n"}, "TOT_TIME 3000"},
  };
  const char* const kept[] = {"reading run parameters from project file: ", "Warning: ", "Run time: ",
                              "simulation ended normally"};
  for (const auto& r : table) {
    SCOPED_TRACE(r.project);
    for (const bool super_quiet : {false, true}) {
      reset_process_state();
      testing::copy_example(r.example);
      const std::string card = r.card;
      if (!card.empty()) testing::set_card(r.project, card.substr(0, card.find(' ')), card);
      if (super_quiet) write_file(r.project, read_file(r.project) + "\nSUPER_QUIET\n");
      std::string console;
      run(r.project, r.project, console);
      ASSERT_EQ(process.error_block.stop, 0) << console;
      for (const std::string& loud : r.loud_lines)
        EXPECT_EQ(console.find(loud) == std::string::npos, super_quiet) << loud << "\n" << console;
      if (!super_quiet) continue;
      std::size_t at = 0;
      while (at < console.size()) {
        const std::size_t end = std::min(console.find('\n', at), console.size());
        const std::string line = console.substr(at, end - at);
        at = end + 1;
        bool allowed = line.empty();
        for (const char* k : kept) allowed = allowed || line.rfind(k, 0) == 0;
        EXPECT_TRUE(allowed) << line;
      }
    }
  }
}

// What a run says is what it did: the optimisation file is named only when
// there is one, a quiet run names no precipitation file when the rain is
// uniform, and the map interval is spoken of (the set-up's default warning,
// the summary's map list) only by a run that writes maps.
TEST_F(Driver, TheConsoleAndTheSummaryNameOnlyOutputsThatExist) {
  struct row {
    const char* cards;
    const char* optimisation_line;  // "" when none is due
    bool maps, progress;
  };
  const row table[] = {
      {"", "", false, true},
      {"OPTIMIZE         opt.out", "writing output for optimization to file opt.out\n", false, true},
      {"DEPTH            maps", "", true, true},
      {"QUIET", "", false, false},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.cards);
    reset_process_state();
    testing::copy_plane_example();
    std::filesystem::remove_all("maps");
    std::filesystem::create_directory("maps");
    // The example without its depth maps and their interval.
    for (const char* card : {"DEPTH ", "MAP_TYPE ", "MAP_FREQ "}) edit_example(card, "");
    if (*r.cards) edit_example("", r.cards);
    std::string console;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("plane.prj", "plane.prj", console), 0);
    console += ::testing::internal::GetCapturedStderr();
    const std::string summary = read_file("plane.sum");
    const bool optimisation = *r.optimisation_line != 0;
    EXPECT_EQ(console.find("writing output for optimization") != std::string::npos, optimisation) << console;
    EXPECT_EQ(summary.find("writing output for optimization") != std::string::npos, optimisation);
    if (optimisation) {
      EXPECT_NE(console.find(r.optimisation_line), std::string::npos);
      EXPECT_NE(summary.find(r.optimisation_line), std::string::npos);
    }
    const std::string warning = "Warning: Write solution time step not specified, defaulting to 6 hours.\n";
    EXPECT_EQ(console.find(warning) != std::string::npos, r.maps) << console;
    EXPECT_EQ(console.find(warning), console.rfind(warning));
    EXPECT_EQ(summary.find("\n THE FOLLOWING OUTPUT MAPS WERE WRITTEN EVERY 2160 TIMESTEP(S):\n"
                           "ASCII grid (Arc/Info) output maps were written, one file per map time.\n") != std::string::npos,
              r.maps)
        << summary;
    EXPECT_EQ(testing::file_exists("maps/depth.0001.asc"), r.maps);
    EXPECT_NE(summary.find("\n THE FOLLOWING ASCII OUTPUT FILES WERE WRITTEN TO EVERY 30 TIMESTEP(S):\n"),
              std::string::npos);
    EXPECT_EQ(console.find("event  1 elapsed time   180.00") != std::string::npos, r.progress);
    EXPECT_EQ(console.find("precipitation data from file"), std::string::npos);
    EXPECT_EQ(summary.find("precipitation data from file"), std::string::npos);
  }
}

TEST_F(Driver, RunsStoppedDuringSetUpNeverStartRunning) {
  std::string console;
  // A project file that cannot be read.
  EXPECT_EQ(run("missing.prj", "missing.prj", console), 0);
  EXPECT_EQ(process.error_block.stop, 1);
  EXPECT_NE(console.find("Error: The specified project file was not found.\n"), std::string::npos);
  EXPECT_EQ(console.find("Running...."), std::string::npos);
  EXPECT_NE(console.find("Run time: "), std::string::npos);
  EXPECT_EQ(count_lines("out_time.out"), 1);

  // Conflicting options stop the run before any file is opened.
  reset_process_state();
  edit_example("", "ROUGHNESS rough.map");
  EXPECT_EQ(run("plane.prj", "plane.prj", console), 0);
  EXPECT_NE(console.find("Error: You have specified both spatially-varied and uniform Manning"),
            std::string::npos);
  EXPECT_FALSE(file_exists("plane.sum"));
  EXPECT_EQ(console.find("Running...."), std::string::npos);

  // A file that cannot be opened once the summary is open: the message also
  // goes into the summary.
  reset_process_state();
  testing::copy_plane_example();
  edit_example("OUTLET_HYDRO", "OUTLET_HYDRO     nodir/plane.otl");
  // A file stands where the folder would be made: the file cannot be written.
  testing::write_file("nodir", "");
  EXPECT_EQ(run("plane.prj", "plane.prj", console), 0);
  const std::string message = "Error: Unable to open output hydrograph file.\n  (File: nodir/plane.otl)\n";
  EXPECT_NE(console.find(message), std::string::npos);
  EXPECT_NE(read_file("plane.sum").find(message), std::string::npos);
  EXPECT_EQ(console.find("Running...."), std::string::npos);
  EXPECT_EQ(read_file("plane.sum").find("Running...."), std::string::npos);
  EXPECT_EQ(process.summary_log, nullptr);
}

// A run stopped by an error after its summary opened ends the summary with
// the message the console shows, then the line that says so: a reader's own
// message (printed on the console alone) and a message of the table (which
// goes to both, once).
TEST_F(Driver, AStoppedRunEndsItsSummaryWithTheError) {
  struct stop_case {
    const char* card;
    const char* line;
    const char* file;  // written as given
    const char* text;
    const char* message;
  };
  const stop_case cases[] = {
      {"ELEVATION", "ELEVATION        short.ele", "short.ele",
       "north: 4000180.0\nsouth: 4000000.0\neast: 500240.0\nwest: 500000.0\nrows: 6\ncols: 8\n"
       "10 10 10 10 10 10 10 10\n",
       "Unexpected end of file in file: short.ele\n"},
      {"OUTLET_HYDRO", "OUTLET_HYDRO     nodir/plane.otl", "nodir", "",
       "Error: Unable to open output hydrograph file.\n  (File: nodir/plane.otl)\n"},
  };
  for (const stop_case& c : cases) {
    reset_process_state();
    testing::copy_plane_example();
    edit_example(c.card, c.line);
    write_file(c.file, c.text);
    std::string console;
    run("plane.prj", "plane.prj", console);
    EXPECT_EQ(process.error_block.stop, 1) << c.card;
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    const std::string summary = read_file("plane.sum");
    const std::string end = std::string(c.message) + "\nThe run stopped on the error above.\n";
    ASSERT_GE(summary.size(), end.size()) << summary;
    EXPECT_EQ(summary.substr(summary.size() - end.size()), end) << summary;
    EXPECT_EQ(summary.find(c.message), summary.rfind(c.message)) << summary;  // once
    EXPECT_EQ(process.console, nullptr);
  }
}

// The grid of the largest depths is written at the end of the run to the
// file FLOOD_GRID names: a name that is a folder, as a map card's may be,
// or a file that cannot be made stops the run at its set-up, naming the
// card and what it names, whatever the form of the maps; no grid goes to a
// file of another name. A file that can be made gets the grid.
TEST_F(Driver, AFloodGridThatCannotBeWrittenStopsTheRunAtItsSetUp) {
  struct grid_case {
    const char* flood_grid;
    const char* map_type;  // the MAP_TYPE line (DEPTH then names a file of its form)
    const char* folder;    // made before the run, or ""
    const char* blocker;   // a file standing where a folder would be made, or ""
    const char* message;   // "" for a run that ends normally
  };
  const grid_case cases[] = {
      {"FLOOD_GRID       maxdepth", "MAP_TYPE         0", "maxdepth", "",
       "Error: the FLOOD_GRID card on line 35 of the project file names the folder maxdepth: the card takes the file "
       "the largest overland depths of the run are written to at its end (an ASCII grid with MAP_TYPE 0, a dataset "
       "with 1 and 2). Name a file.\n"},
      {"FLOOD_GRID       maxdepth", "MAP_TYPE         1", "maxdepth", "",
       "Error: the FLOOD_GRID card on line 35 of the project file names the folder maxdepth: "},
      {"FLOOD_GRID       nodir/flood.asc", "MAP_TYPE         0", "", "nodir",
       "Error: the FLOOD_GRID card on line 35 of the project file names the file nodir/flood.asc, which cannot be "
       "written: the largest overland depths of the run would be lost at its end.\n"},
      {"FLOOD_GRID       out/flood.asc", "MAP_TYPE         0", "", "", ""},
  };
  for (const grid_case& c : cases) {
    SCOPED_TRACE(std::string(c.flood_grid) + " " + c.map_type);
    reset_process_state();
    std::filesystem::remove_all("maxdepth");
    std::filesystem::remove_all("out");
    testing::copy_plane_example();
    edit_example("MAP_TYPE", c.map_type);
    if (std::string(c.map_type).back() != '0') edit_example("DEPTH ", "DEPTH            depth.dat");
    edit_example("FLOOD_GRID", c.flood_grid);
    if (*c.folder) std::filesystem::create_directory(c.folder);
    if (*c.blocker) write_file(c.blocker, "");
    std::string console;
    run("plane.prj", "plane.prj", console);
    EXPECT_FALSE(file_exists("maxdep_failsafe.asc"));
    if (!*c.message) {
      EXPECT_EQ(process.error_block.stop, 0) << console;
      // 6 x 8 cells of 30 m: the header, then the rows.
      EXPECT_EQ(count_lines("out/flood.asc"), 6 + 6);
      continue;
    }
    EXPECT_EQ(process.error_block.stop, 1);
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    EXPECT_EQ(console.find("Running...."), std::string::npos);
    const std::string summary = read_file("plane.sum");
    EXPECT_NE(summary.find(c.message), std::string::npos) << summary;
    EXPECT_TRUE(summary.ends_with("\nThe run stopped on the error above.\n")) << summary;
  }
  // The program fails for the shell.
  reset_process_state();
  testing::copy_plane_example();
  edit_example("FLOOD_GRID", "FLOOD_GRID       maxdepth");
  std::filesystem::create_directory("maxdepth");
  std::FILE* p = ::popen((std::string(NIVRA_EXE) + " plane.prj 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buffer[4096];
  std::string output;
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) output.append(buffer, n);
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << output;
  EXPECT_NE(output.find("Error: the FLOOD_GRID card on line 35 of the project file names the folder maxdepth"),
            std::string::npos)
      << output;
}

TEST_F(Driver, RelativeTimeSeriesBecomeAbsolute) {
  time_series* relative = ts_new();
  relative->relative = 1;
  relative->times = {0.0, 0.25, 1.0};
  relative->count = 3;
  time_series* absolute = ts_new();
  absolute->times = {2460000.5, 2460001.5};
  absolute->count = 2;
  shift_relative_time_series(2460477.0);
  EXPECT_EQ(relative->times[0], 2460477.0);
  EXPECT_EQ(relative->times[1], 2460477.25);
  EXPECT_EQ(relative->times[2], 2460478.0);
  EXPECT_EQ(absolute->times[0], 2460000.5);
  EXPECT_EQ(absolute->times[1], 2460001.5);
  ts_free_all();
}

TEST_F(Driver, ClosingTheFileSlotsReportsADamagedHandle) {
  auto ms = make_model_state();
  ASSERT_TRUE(open_guarded_file(ms->output.summary_file, "a.sum", "w"));
  ASSERT_TRUE(open_guarded_file(ms->hydromet.raingage_file, "plane.prj", "r"));
  std::FILE* real = ms->hydromet.raingage_file.fp;
  ms->hydromet.raingage_file.fp_guard = nullptr;  // as a stray write would leave it
  CaptureStdout();
  close_all_files(*ms);
  const std::string console = GetCapturedStdout();
  EXPECT_NE(console.find("The file pointer is corrupt."), std::string::npos);
  EXPECT_EQ(console.find("a.sum"), std::string::npos);
  EXPECT_FALSE(ms->output.summary_file.is_open());
  EXPECT_FALSE(ms->hydromet.raingage_file.is_open());
  EXPECT_TRUE(ms->hydromet.raingage_file.name.empty());
  (void)real;  // closed by the slot's close all the same
}

}  // namespace
}  // namespace nivra
