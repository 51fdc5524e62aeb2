/*
 * Checks how the PAV hydrograph file is built from a run's text series and how single dataset
 * records are written. The PavFile tests feed prepared outlet and location files through
 * write_pav_hydrograph_file and compare the whole result: the outlet discharges come first, then
 * one block per location, each value in an 11-character field followed by a space, ten to a line.
 * The dataset tests write one time step as text and as binary and check every character or byte.
 * PavAtEndOfRun leaves the series open as the time loop does and lets write_end_files close and
 * gather them, or stop the run when a copied file failed or cannot be read back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "clock/clock_state.h"
#include "core/guarded_file.h"
#include "core/process.h"
#include "model/project.h"
#include "output/dataset_out.h"
#include "output/end_of_run.h"
#include "output/output_state.h"
#include "output/pav_file.h"
#include "summary_fixture.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::has;

// Outlet hydrograph lines as the event run writes them, discharge 0.5 i.
std::string outlet_lines(int m) {
  std::string text;
  char line[64];
  for (int i = 1; i <= m; ++i) {
    // The time, 2 i, is not copied; only the second column, 0.5 i, reaches the PAV file, so 25
    // lines give 0.5 to 12.5.
    std::snprintf(line, sizeof line, "%8.2lf %9.3lf\n", 2.0 * i, 0.5 * i);
    text += line;
  }
  return text;
}

// A location output with two locations: 10 + i and 0.01 i.
std::string location_lines(int m) {
  // The first line counts the locations and the next two name them; the PAV header copies the
  // count and the names as they stand.
  std::string text = "2\nlink 1 node 3\nlink 2 node 1\n";
  char line[96];
  for (int i = 1; i <= m; ++i) {
    // Each line holds the time, then one value per location in order, so the PAV file's first
    // location block runs 11 to 35 and the second 0.01 to 0.25.
    std::snprintf(line, sizeof line, "%14.8lf %12.6lf %12.6lf \n", 2.0 * i, 10.0 + i, 0.01 * i);
    text += line;
  }
  return text;
}

// Two full lines of ten, then five values ending in a space and no newline; a following block
// starts with its own newline.
const char* const outlet_block_25 =
    "     0.5000      1.0000      1.5000      2.0000      2.5000      3.0000      3.5000      4.0000      4.5000      5.0000\n"
    "     5.5000      6.0000      6.5000      7.0000      7.5000      8.0000      8.5000      9.0000      9.5000     10.0000\n"
    "    10.5000     11.0000     11.5000     12.0000     12.5000 ";

class PavFile : public testing::process_test {
 protected:
  // Writes the PAV file with date 20000101, time 1230, interval 5 and m values per series, leaving
  // the location file closed when asked. The PAV file is closed before it is read back so all its
  // output is on disk.
  std::string write_pav(long m, bool with_locations) {
    guarded_file outlet, location, pav;
    EXPECT_TRUE(open_guarded_file(outlet, "outlet.dat", "r"));
    if (with_locations) {
      EXPECT_TRUE(open_guarded_file(location, "locations.dat", "r"));
    }
    EXPECT_TRUE(open_guarded_file(pav, "run.pav", "w"));
    write_pav_hydrograph_file(outlet, pav, location, "run.pav", 20000101, 1230, 5, m);
    close_guarded_file(pav);
    return testing::read_file("run.pav");
  }
};

TEST_F(PavFile, TwentyFiveValuesTenToALine) {
  testing::write_file("outlet.dat", outlet_lines(25));
  testing::write_file("locations.dat", location_lines(25));
  // The header is the tag, the location count, date, time, interval and value count, then the
  // location names.
  EXPECT_EQ(write_pav(25, true),
            std::string("NIVARRA_PAV_HYDROGRAPH_FILE\n2\n20000101\n1230\n5\n25\n"
                        "link 1 node 3\nlink 2 node 1\n") +
                outlet_block_25 +
                "\n"
                "    11.0000     12.0000     13.0000     14.0000     15.0000     16.0000     17.0000     18.0000     19.0000     20.0000\n"
                "    21.0000     22.0000     23.0000     24.0000     25.0000     26.0000     27.0000     28.0000     29.0000     30.0000\n"
                "    31.0000     32.0000     33.0000     34.0000     35.0000 "
                "\n"
                "     0.0100      0.0200      0.0300      0.0400      0.0500      0.0600      0.0700      0.0800      0.0900      0.1000\n"
                "     0.1100      0.1200      0.1300      0.1400      0.1500      0.1600      0.1700      0.1800      0.1900      0.2000\n"
                "     0.2100      0.2200      0.2300      0.2400      0.2500 ");
}

TEST_F(PavFile, WithoutLocationsTheFileEndsAfterTheOutlet) {
  testing::write_file("outlet.dat", outlet_lines(25));
  // With the location file closed, the count is 0 and no names or location blocks follow.
  EXPECT_EQ(write_pav(25, false),
            std::string("NIVARRA_PAV_HYDROGRAPH_FILE\n0\n20000101\n1230\n5\n25\n") + outlet_block_25);
}

TEST_F(PavFile, ShortFilesAreStillCompleted) {
  testing::write_file("outlet.dat", outlet_lines(2));  // two of three lines
  testing::write_file("locations.dat",
                      "1\nthe gauge\n  2.0 7.5\n  4.0 8.5\n");  // ends one line early
  // The outlet block stops at its two values, while the short location series repeats its last
  // value, 8.5, to fill three.
  EXPECT_EQ(write_pav(3, true),
            "NIVARRA_PAV_HYDROGRAPH_FILE\n1\n20000101\n1230\n5\n3\nthe gauge\n"
            "     0.5000      1.0000 "
            "\n     7.5000      8.5000      8.5000 ");
}

TEST_F(PavFile, SingleDatasetRecordAscii) {
  array2d<int> mask(2, 3);
  mask(1, 1) = 1;
  mask(1, 3) = 2;
  mask(2, 1) = 3;
  mask(2, 3) = 4;  // the middle column lies outside
  const double values[] = {0.0, 1.5, 2.5, 3.5, 4.5};
  guarded_file f;
  ASSERT_TRUE(open_guarded_file(f, "flood.dat", "w"));
  // Cells go row by row, flag 1 and values[mask] inside, flag 0 and 0.000000 outside: (1,1) gives
  // 1.5, (1,3) 2.5, (2,1) 3.5, (2,3) 4.5. The last argument 0 asks for text.
  write_ts_single(f, 90.0, 2, 3, mask, values, 0);
  write_dataset_end(f, false);
  close_guarded_file(f);
  EXPECT_EQ(testing::read_file("flood.dat"),
            "TS 1 90.000000\n1\n0\n1\n1\n0\n1\n"
            "1.500000\n0.000000\n2.500000\n3.500000\n0.000000\n4.500000\nENDDS\n");
}

TEST_F(PavFile, SingleDatasetRecordBinary) {
  array2d<int> mask(1, 2);
  mask(1, 2) = 1;
  const double values[] = {0.0, 2.0};
  guarded_file f;
  ASSERT_TRUE(open_guarded_file(f, "flood.bin", "wb"));
  write_ts_single(f, 1.0, 1, 2, mask, values, 1);
  write_dataset_end(f, true);
  close_guarded_file(f);
  const std::string bytes = testing::read_file("flood.bin");
  const unsigned char expected[] = {
      0xC8, 0, 0, 0,                          // card 200
      1, 0,                                   // one time step
      0, 0, 0, 0, 0, 0, 0xF0, 0x3F,           // time 1.0
      0, 0, 1, 0,                             // flags 0 and 1
      0, 0, 0, 0, 0, 0, 0, 0,                 // 0.0 outside
      0, 0, 0, 0, 0, 0, 0, 0x40,              // 2.0
      0xD2, 0, 0, 0,                          // card 210
  };
  // Comparing sizes first keeps the loop from indexing past a short file.
  ASSERT_EQ(bytes.size(), sizeof expected);
  for (std::size_t i = 0; i < sizeof expected; ++i)
    EXPECT_EQ(static_cast<unsigned char>(bytes[i]), expected[i]) << i;
}

class PavAtEndOfRun : public testing::summary_test {
 protected:
  // The outlet and location series still open for writing, as the time
  // loop leaves them.
  void run_with_open_series() {
    // One location, link 4 node 7, interval 1, date 19990615 at 600; three lines go to each series
    // as the time loop writes them, and hydro_line_count gives the header its count of 3.
    model_state& m = *ms;
    m.output.pav_hydro_given = 1;
    m.project.pav_hydro.assign("run.pav");
    m.project.outlet_hydro.assign("outlet.dat");
    m.project.out_hyd_location.assign("locations.dat");
    m.output.in_hyd_location_given = 1;
    m.output.num_hyd_locations = 1;
    m.output.hlink.alloc(1);
    m.output.hnode.alloc(1);
    m.output.hlink[1] = 4;
    m.output.hnode[1] = 7;
    m.clock.hyd_write_steps = 1;
    m.clock.date_stamp_ymd = 19990615;
    m.clock.date_stamp_hhmm = 600;
    ASSERT_TRUE(open_guarded_file(m.output.outlet_hydro_file, m.project.outlet_hydro.view(), "w"));
    ASSERT_TRUE(open_guarded_file(m.output.out_hyd_location_file, m.project.out_hyd_location.view(), "w"));
    write_hyd_location_header(m.output);
    for (int i = 1; i <= 3; ++i) {
      std::fprintf(m.output.outlet_hydro_file.fp, "%8.2lf %9.3lf\n", 1.0 * i, 0.25 * i);
      std::fprintf(m.output.out_hyd_location_file.fp, "%14.8lf %12.6lf \n", 1.0 * i, 2.0 * i);
      ++m.output.hydro_line_count;
    }
  }
};

TEST_F(PavAtEndOfRun, OpenSeriesAreCompletedAndGathered) {
  run_with_open_series();
  testing::write_end_files(*ms);
  EXPECT_FALSE(ms->output.outlet_hydro_file.is_open());
  // The outlet block holds 0.25 i and the location block 2 i, each ending in a space.
  EXPECT_EQ(testing::read_file("run.pav"),
            "NIVARRA_PAV_HYDROGRAPH_FILE\n1\n19990615\n600\n1\n3\nlink 4 node 7\n"
            "     0.2500      0.5000      0.7500 "
            "\n     2.0000      4.0000      6.0000 ");
}

TEST_F(PavAtEndOfRun, PrefixedRunReadsBackItsOwnFiles) {
  process.multi_run_mode = 1;  // every written file carries "0000_"
  run_with_open_series();
  testing::write_end_files(*ms);
  // The location name followed by the first discharge shows the prefixed series were the ones read
  // back.
  EXPECT_TRUE(has(testing::read_file("0000_run.pav"), "link 4 node 7\n     0.2500"));
}

// A file the PAV file copies whose writes failed (a full disk: /dev/full),
// that is no regular file (/dev/zero reads without an end) or that is not
// there is not read back: the PAV file is not written and the run stops,
// naming both files. The other files are closed all the same.
TEST_F(PavAtEndOfRun, ACopiedFileThatFailedOrCannotBeReadIsNotReadBack) {
  const struct {
    const char* outlet;    // the outlet series' target ("" for none written)
    const char* location;  // the location series' target
    const char* said;
  } table[] = {
      {"/dev/full", "", "the file outlet.dat it copies could not be written completely (named above).\n"},
      {"", "/dev/zero", "the file locations.dat it copies cannot be read back as a regular file.\n"},
      {"", "", nullptr},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.outlet) + " " + row.location);
    // The process state is reset between rows so the stop check at the end belongs to this row
    // alone.
    reset_process_state();
    // The previous row's links are removed first, since create_symlink fails on a name that
    // exists.
    std::filesystem::remove("outlet.dat");
    std::filesystem::remove("locations.dat");
    // A link to /dev/full makes the series' writes fail; one to /dev/zero gives a file that is not
    // regular.
    if (*row.outlet) std::filesystem::create_symlink(row.outlet, "outlet.dat");
    if (*row.location) std::filesystem::create_symlink(row.location, "locations.dat");
    std::string said = "Error: the PAV hydrograph file run.pav that the PAV_HYDRO card asks for is not written: ";
    if (row.said) {
      run_with_open_series();
      said += row.said;
    } else {
      // The outlet series was never opened, and no file of its name is there.
      ms->output.pav_hydro_given = 1;
      ms->project.pav_hydro.assign("run.pav");
      ms->project.outlet_hydro.assign("never_written.dat");
      said += "the file never_written.dat it copies cannot be read back as a regular file.\n";
    }
    CaptureStdout();
    // Expected to print the reason, set stop, write no run.pav and still close both series files.
    testing::write_end_files(*ms);
    const std::string console = GetCapturedStdout();
    EXPECT_TRUE(has(console, said)) << console;
    EXPECT_EQ(process.error_block.stop, 1);
    EXPECT_FALSE(testing::file_exists("run.pav"));
    EXPECT_FALSE(ms->output.outlet_hydro_file.is_open());
    EXPECT_FALSE(ms->output.out_hyd_location_file.is_open());
  }
}

}  // namespace
}  // namespace nivra
