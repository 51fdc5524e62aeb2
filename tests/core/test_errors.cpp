/*
 * Checks the error reporter, which works from the shared process.error_block: set_error fills its
 * code, strings and numbers, report_error prints the code's message to stdout and also to
 * process.summary_log when one is set, then sets or clears stop and, unless term is set, zeroes
 * the code. message_text builds the same text without printing it. The last test checks
 * console_record, which passes console writes through while keeping what was written since
 * console_mark.
 */
#include <gtest/gtest.h>

#include "core/console_record.h"
#include "core/errors.h"
#include "core/guarded_file.h"
#include "core/process.h"
#include "support/test_support.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

class ErrorReporter : public testing::process_test {};

// The code goes straight into the block, so strings stored by an earlier set_error still reach the
// message; only stdout is captured, so the result is what the console got.
std::string report(int code) {
  process.error_block.code = code;
  CaptureStdout();
  report_error();
  return GetCapturedStdout();
}

TEST_F(ErrorReporter, FileOpenMessageSplicesRoleAndName) {
  // The %s and %d in the name come out as they stand, so the name is spliced in as text and never
  // used as a format.
  set_error(4, "hydrograph location", "out%s%d.dat");
  EXPECT_EQ(report(4),
            "\nError: Unable to open hydrograph location file.\n  (File: out%s%d.dat)\n");
  // An error sets stop, and the report zeroes the code, so reporting again would print nothing.
  EXPECT_EQ(process.error_block.stop, 1);
  EXPECT_EQ(process.error_block.code, 0);
}

TEST_F(ErrorReporter, MessagesWithArguments) {
  struct row {
    int code;
    const char* str1;
    const char* str2;
    int int1, int2;
    const char* text;
  } rows[] = {
      {71, "", "soil.idx", 3, 17, "Index ID exceeds table limit, file: soil.idx [row 3:col 17]\n"},
      {73, "", "mask.asc", 0, 0, "Incorrect number of rows in map: mask.asc\n"},
      {48, "points.txt", "theta.out (out_theta_location_file)", 0, 0,
       "Error: Can't open theta location output file: theta.out (out_theta_location_file)\nYou "
       "specify the name of the output file which will contain the soil moisture\nordinates at the "
       "points specified in the file points.txt\nThis is done by using the OUT_THETA_LOCATION card "
       "in the project file.\n"},
      {77, "NIVRA_AQUATIC_ENV", "aq.txt", 0, 0,
       "Error: The header for the aquatic environment file is invalid or does not match \n the "
       "current version. \n The aquatic environment file specified is: aq.txt\n The header should "
       "be : NIVRA_AQUATIC_ENV"},
      {85, "", "", 0, 0,
       "Error: Incorrect usage of the RATING_CURVE card. It should be STRUCTTYPE RATING_CURVE "
       "\"elev series name\"\nThe elevation series is missing\n"},
      {24, "", "", 0, 0,
       "Error: tomatal resistance values not specified for Penman-Montieth long term "
       "simulation.\n Check project file.\n"},
  };
  // message_text gives the bare text: the reporter's leading newline is not part of it, as the row
  // for 73 set beside the summary test shows.
  for (const auto& r : rows) {
    set_error(r.code, r.str1, r.str2, r.int1, r.int2);
    EXPECT_EQ(message_text(r.code), r.text) << r.code;
  }
}

TEST_F(ErrorReporter, WarningsClearTheStopFlag) {
  // Each warning prints some text yet leaves stop at 0; code 52 afterwards shows that an error
  // still sets it, so stop is decided on each report.
  for (int code : {14, 16, 17, 39, 41, 55, 95, 96}) {
    std::string out = report(code);
    EXPECT_GT(out.size(), 1u) << code;
    EXPECT_EQ(process.error_block.stop, 0) << code;
  }
  report(52);
  EXPECT_EQ(process.error_block.stop, 1);
}

TEST_F(ErrorReporter, OwnTextCodesPrintOnlyABlankLine) {
  // Codes whose message the routine printed itself get only the separating newline, yet they still
  // set stop like errors.
  for (int code : {4000, 129, 137, 5000}) {
    process.error_block.stop = 0;
    EXPECT_EQ(report(code), "\n") << code;
    EXPECT_EQ(process.error_block.stop, 1);
    EXPECT_EQ(process.error_block.code, 0);
  }
}

TEST_F(ErrorReporter, ZeroCodePrintsNothingAndKeepsStop) {
  process.error_block.stop = 1;
  EXPECT_EQ(report(0), "");
  EXPECT_EQ(process.error_block.stop, 1);
}

TEST_F(ErrorReporter, EveryCodeHasItsTextExceptTheEmptyOne) {
  // 129 is the only code from 1 to highest_message_code whose text is empty, which is why it is
  // among the own-text codes above.
  for (int code = 1; code <= highest_message_code; ++code) {
    set_error(code, "S1", "S2", 1, 2);
    EXPECT_EQ(message_text(code).empty(), code == 129) << code;
  }
}

TEST_F(ErrorReporter, MessagesReachTheRunSummaryOnceItIsOpen) {
  set_error(3);
  // Reported while summary_log is still null, so this message reaches only the console, and
  // summary.txt, opened afterwards, holds only the second report.
  report(3);  // before the summary is open: console only
  guarded_file summary;
  ASSERT_TRUE(open_guarded_file(summary, "summary.txt", "w"));
  process.summary_log = &summary;
  set_error(73, "", "mask.asc");
  std::string console = report(73);
  close_guarded_file(summary);
  process.summary_log = nullptr;
  // The summary gets exactly what the console got, leading newline included.
  EXPECT_EQ(testing::read_file("summary.txt"), console);
  EXPECT_EQ(console, "\nIncorrect number of rows in map: mask.asc\n");
}

TEST_F(ErrorReporter, LongTextsAreBoundedInTheBlock) {
  std::string huge(10000, 'x');
  set_error(4, huge, huge);
  // From the same 10000-character input, str1 keeps 59 characters and str2 keeps 2047.
  EXPECT_EQ(process.error_block.str1.size(), 59u);
  EXPECT_EQ(process.error_block.str2.size(), 2047u);
}

TEST_F(ErrorReporter, TerminatePathKeepsTheCode) {
  // With term set, the report adds the termination line and leaves the code in place.
  process.error_block.term = 1;
  EXPECT_EQ(report(3), "\nError: The specified project file was not found.\nNIVRA Terminated.\n");
  EXPECT_EQ(process.error_block.code, 3);
}

// The console's record passes everything on, in order, keeps what was
// written since its last mark, forgets what went into the summary too, and
// gives the streams back.
TEST_F(ErrorReporter, TheConsoleRecordKeepsWhatTheSummaryLacks) {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  guarded_file summary;
  ASSERT_TRUE(open_guarded_file(summary, "run.sum", "w"));
  CaptureStdout();
  CaptureStderr();
  std::string kept, after_report, after_table;
  {
    const console_record record;
    ASSERT_TRUE(record.active());
    EXPECT_EQ(process.console, &record);
    {
      const console_record second;  // one record at a time
      EXPECT_FALSE(second.active());
    }
    std::printf("step 1\n");
    console_mark();
    std::printf("Lake 1 is taking cell 5\n");
    std::fprintf(stderr, "Error: a message of its own, %d lines\n", 2);
    std::printf("the second line\n");
    kept = console_since_mark();
    // A routine's own message stays through the reporter's blank line.
    process.summary_log = &summary;
    set_error(own_message_code);
    report_error();
    after_report = console_since_mark();
    // A message of the table went into the summary: nothing is left.
    set_error(4, "hydrograph location", "a.dat");
    report_error();
    after_table = console_since_mark();
    process.summary_log = nullptr;
    // More than it keeps: the last lines, from a line's start.
    for (int i = 0; i < 3000; ++i) std::printf("line %d\n", i);
    const std::string tail = record.since_mark();
    EXPECT_LE(tail.size(), console_record::most_kept);
    EXPECT_EQ(tail.substr(0, 5), "line ");
    EXPECT_EQ(tail.substr(tail.size() - 10), "line 2999\n");
  }
  const std::string console = GetCapturedStdout();
  const std::string errors = GetCapturedStderr();
  // Once the record ends, stdout and stderr are the same FILE pointers as before, and without a
  // record console_since_mark gives nothing.
  EXPECT_EQ(stdout, out);
  EXPECT_EQ(stderr, err);
  EXPECT_EQ(process.console, nullptr);
  EXPECT_EQ(console_since_mark(), "");
  EXPECT_EQ(kept, "Lake 1 is taking cell 5\nError: a message of its own, 2 lines\nthe second line\n");
  EXPECT_EQ(after_report, kept + "\n");
  EXPECT_EQ(after_table, "");
  // Stdout holds its lines in order without the stderr line, so the record keeps both streams
  // interleaved while each stream gets only its own writes.
  EXPECT_EQ(console.substr(0, 47), "step 1\nLake 1 is taking cell 5\nthe second line\n");
  EXPECT_EQ(errors, "Error: a message of its own, 2 lines\n");
}

}  // namespace
}  // namespace nivra
