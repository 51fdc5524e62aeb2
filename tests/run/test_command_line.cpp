// The program's entry: the command-line grammar and its run counts, the
// modes that run nothing, batch runs with their prefixes and replacement
// lines, the web start and its request body, and the exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command/command_line.h"
#include "core/process.h"
#include "output/output_state.h"
#include "run/run_test_support.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::arguments;
using testing::count_lines;
using testing::file_exists;
using testing::read_file;
using testing::write_file;

// Every console expected from run_main begins with this line, except in the -c mode
// (sce_start_line) and in the web start, which prints its own header instead.
const std::string start_line = "Serial version of NIVRA (6.2 ) starting...\n";
// The SCE search is named only in the mode that runs it.
const std::string sce_start_line = "Serial version of NIVRA (6.2 ) with SCE starting...\n";

// The fixture takes the process state from testing::process_test, which is how the batch test
// reads process.batch_line, multi_run_mode and run_number after a run.
class CommandLine : public testing::process_test {
 protected:
  // Runs the whole program; returns its status and leaves its output.
  int run_main(arguments& args, std::string& console) {
    // Capturing must start before nivra_main so that its start line, usage text and errors all
    // land in console. GetCapturedStdout ends the capture, so each call holds only its own run.
    CaptureStdout();
    int status = nivra_main(args.argc(), args.argv());
    console = GetCapturedStdout();
    return status;
  }
};

// Each row pairs the words after the program name with the value parse_command_line should return,
// the mode it should set and its control file. For example, "-b12 p.prj more" expects 12 with
// control p.prj, so the extra word is ignored. "-bx" and "-msx" fall back to a count of 1, "-b0"
// keeps 0, and "-v x" leaves the control file empty.
TEST_F(CommandLine, GrammarOfModesAndRunCounts) {
  struct row {
    std::vector<std::string> args;  // after the program name
    int result, mode;
    const char* control;
  };
  const row table[] = {
      {{"p.prj"}, 1, 1, "p.prj"},
      {{"-v"}, 1, 1, "-v"},  // one argument is always a project file
      {{"-v", "x"}, 1, 4, ""},
      {{"-h", "x"}, 1, 5, "x"},
      {{"-c", "sce.in"}, 1, 2, "sce.in"},
      {{"-b", "p.prj"}, 1, 3, "p.prj"},
      {{"-b3", "p.prj"}, 3, 3, "p.prj"},
      {{"-b0", "p.prj"}, 0, 3, "p.prj"},
      {{"-bx", "p.prj"}, 1, 3, "p.prj"},
      {{"-b12", "p.prj", "more"}, 12, 3, "p.prj"},
      {{"-m20", "mc.in"}, 20, 6, "mc.in"},
      {{"-msx", "mc.in"}, 1, 6, "mc.in"},
      {{"-ms", "f"}, 1, 9, "f"},
      {{"-slm", "f"}, 1, 8, "f"},
      {{"-slmx", "f"}, 1, 8, "f"},
      {{"-sce", "f"}, 1, 7, "f"},
      {{"-s", "f"}, 1, 7, "f"},
      {{"-mlsl", "f"}, 1, 11, "f"},
      {{"-mlsq", "f"}, 1, 11, "f"},
      {{"-tv", "f"}, 1, 10, "f"},
      {{"-tr", "f"}, 1, 10, "f"},
  };
  // Each argv is the program name plus the row's words, ended by a null pointer; argc counts only
  // the words.
  for (const row& r : table) {
    std::vector<std::string> words{"nivra"};
    words.insert(words.end(), r.args.begin(), r.args.end());
    std::vector<char*> argv;
    // The pointers point into words, which is not changed again in this pass of the loop, so they
    // stay valid through the parse.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    run_command command;
    // The value 99 is set beforehand so that each row shows parse_command_line writes the mode
    // itself rather than leaving the value it was given.
    command.mode = 99;
    CaptureStdout();
    const int result = parse_command_line(static_cast<int>(words.size()), argv.data(), command);
    const std::string console = GetCapturedStdout();
    EXPECT_EQ(result, r.result) << words[1];
    EXPECT_EQ(command.mode, r.mode) << words[1];
    EXPECT_EQ(command.control_file.view(), r.control) << words[1];
    // A command line that parses prints nothing at all.
    EXPECT_EQ(console, "") << words[1];
  }
}

// The usage asked for (no argument) runs nothing and is no failure; an
// option no rule knows runs nothing either, and fails, so that a batch
// script can tell it from a run.
TEST_F(CommandLine, CommandLinesThatMatchNoRule) {
  const struct {
    std::vector<std::string> words;
    int result, status;
  } table[] = {
      {{"nivra"}, command_unmatched, 0},
      {{"nivra", "-x", "plane.prj"}, command_bad_option, 1},
      {{"nivra", "p", "q"}, command_bad_option, 1},
  };
  // The row is taken by copy so that w.data() yields non-const char pointers. This argv has no
  // null terminator, and argc alone bounds it.
  for (auto row : table) {
    std::vector<char*> argv;
    for (std::string& w : row.words) argv.push_back(w.data());
    run_command command;
    CaptureStdout();
    EXPECT_EQ(parse_command_line(static_cast<int>(row.words.size()), argv.data(), command), row.result);
    const std::string said = GetCapturedStdout();
    // Every unmatched line prints the usage, and the parse leaves the mode at 0.
    EXPECT_NE(said.find("\nUsage: nivra [-option] [inputfile]\n"), std::string::npos);
    EXPECT_EQ(command.mode, 0);
    if (row.result == command_bad_option)
      EXPECT_NE(said.find("Error: " + row.words[1] + " is not an option of nivra"), std::string::npos);

    // The same words are then run through the whole program. The expected status is 0 for the bare
    // program name and 1 for an unknown option; the row's word count labels a failure.
    arguments args(row.words);
    std::string console;
    EXPECT_EQ(run_main(args, console), row.status) << row.words.size();
  }
  EXPECT_FALSE(file_exists("out_time.out"));  // nothing ran
}

TEST_F(CommandLine, AControlFileNameLongerThanItsFieldIsRefused) {
  // A name of 2055 characters is the longest the control-file field takes; 2056 is one too many.
  const std::string longest(2055, 'a');
  const std::string too_long(2056, 'a');
  run_command command;
  arguments fits({"nivra", "-b", longest});
  EXPECT_EQ(parse_command_line(fits.argc(), fits.argv(), command), 1);
  EXPECT_EQ(command.control_file.view(), longest);

  arguments refused({"nivra", "-b", too_long});
  CaptureStdout();
  EXPECT_EQ(parse_command_line(refused.argc(), refused.argv(), command), -2);
  EXPECT_NE(GetCapturedStdout().find("longer than 2055 characters"), std::string::npos);
  // The refused parse reuses the command object that still holds the longest name from the call
  // above, so these checks show that a refusal resets both the mode and the control file.
  EXPECT_EQ(command.mode, 0);
  EXPECT_TRUE(command.control_file.empty());

  // A single over-long argument, which would otherwise be read as a project file, makes nivra_main
  // exit with status 1 before anything runs.
  arguments single({"nivra", too_long});
  std::string console;
  EXPECT_EQ(run_main(single, console), 1);
  EXPECT_FALSE(file_exists("out_time.out"));  // nothing ran
}

TEST_F(CommandLine, ModesThatRunNoProject) {
  struct row {
    std::vector<std::string> args;
    std::string output;  // after the start line
    // The default of 0 applies to -h and -b0, which end without error. The rows whose control
    // files are absent set it to 1.
    int status = 0;      // a calibration without its control file fails
  };
  const row table[] = {
      {{"nivra", "-h", "x"}, ""},
      {{"nivra", "-b0", "p.prj"}, "NIVRA is running in batch mode, and is running 0 runs...\n"},
      {{"nivra", "-c", "sce.in"},
       "Error getting new filename from sce.in\nCan't open SCE input file sce.in\nError: unable to successfully setup SCE-UA. Unable to run.\n"
       "Error: unable to successfully run the SCE method\n", 1},
      {{"nivra", "-m5", "mc.in"},
       "Error getting new filename from mc.in\nError: unable to open the Monte Carlo input file mc.in.\nError: unable to read the input monte carlo file.\n", 1},
      {{"nivra", "-s", "mc.in"},
       "Error getting new filename from mc.in\nError: unable to open the Monte Carlo input file mc.in.\nError: unable to read the input monte carlo file.\n", 1},
  };
  for (const row& r : table) {
    arguments args(r.args);
    std::string console;
    EXPECT_EQ(run_main(args, console), r.status) << r.args[1];
    // The whole console is compared, so any extra line printed by these modes fails the row.
    EXPECT_EQ(console, (r.args[1] == "-c" ? sce_start_line : start_line) + r.output) << r.args[1];
  }
  // None of these modes reaches a run, so the run-time file is never written.
  EXPECT_FALSE(file_exists("out_time.out"));

  // -slm reads the control file of its case: without one it fails.
  arguments slm({"nivra", "-slm", "f"});
  std::string slm_console;
  EXPECT_EQ(run_main(slm, slm_console), 1);
  EXPECT_EQ(slm_console, start_line + "\nCannot open f.pst \n");

  // The global searches read their own input file first: without one they fail.
  const struct {
    const char* word;
    const char* console;
  } searches[] = {
      {"-ms",
       "\nUsing the multistart stochastic global optimization method,\n"
       "as implemented directly in NIVRA, to calibrate the current NIVRA model.\n"
       "Multistart uses the (Secant) Levenberg-Marquardt local search method,\n"
       "as implemented directly in NIVRA, for local search.\n\n"
       "\nCannot open ms.in \n"},
      {"-tv",
       "\nUsing the trajectory repulsion stochastic global optimization method,\n"
       "as implemented directly in NIVRA, to calibrate the current NIVRA model.\n"
       "Trajectory repulsion uses the (Secant) Levenberg-Marquardt local search method,\n"
       "as implemented directly in NIVRA, for local search.\n\n"
       "\nCannot open tr.in \n"},
      {"-mlsl",
       "\nUsing the Multi Level Single Linkage (MLSL) stochastic global optimization method,\n"
       "as implemented directly in NIVRA, to calibrate the current NIVRA model.\n"
       "MLSL uses the (Secant) Levenberg-Marquardt local search method,\n"
       "as implemented directly in NIVRA, for local search.\n\n"
       "\nCannot open mlsl.in \n"},
  };
  // Each search prints its description and then fails on its own fixed input name (ms.in, tr.in,
  // mlsl.in), not on the f given on the command line.
  for (const auto& search : searches) {
    arguments args({"nivra", search.word, "f"});
    std::string console;
    EXPECT_EQ(run_main(args, console), 1) << search.word;
    EXPECT_EQ(console, start_line + search.console) << search.word;
  }

  arguments none({"nivra"});
  std::string console;
  EXPECT_EQ(run_main(none, console), 0);
  // rfind with position 0 can only match at the start, so this is a prefix test; the rest of the
  // usage text is not compared.
  EXPECT_EQ(console.rfind(start_line + "\nUsage: nivra [-option] [inputfile]\n", 0), 0u);

  arguments version({"nivra", "-v", "x"});
  // The console is reused here; run_main overwrites it, so only this run's output is checked.
  EXPECT_EQ(run_main(version, console), 0);
  EXPECT_EQ(console.rfind(start_line + "\n    -- NIVRA version 6.20  --\n \n", 0), 0u);
  EXPECT_NE(console.find("For information contact:\n"), std::string::npos);
  EXPECT_NE(console.find("Intended for use with PAV Version 9.0 or higher\n \n"), std::string::npos);
}

TEST_F(CommandLine, BatchRunsTakeTheirPrefixAndReplacementLine) {
  testing::copy_plane_example();
  // The summary's name comes from the replacement value file, one line per run.
  std::string project = read_file("plane.prj");
  // Starting where SUMMARY begins, the span as long as the example's SUMMARY card is replaced with
  // a name built from the [NAME] key.
  project.replace(project.find("SUMMARY"), std::string("SUMMARY          plane.sum").size(),
                  "SUMMARY          [NAME].sum");
  // A note ahead of the keys is read as it stands by every run, as by a
  // run of its own.
  project.replace(project.find("WATERSHED_MASK"), 0,
                  "# summaries named [NAME].sum\nREPLACE_PARAMS   keys.txt\nREPLACE_VALS     vals.txt\n");
  write_file("plane.prj", project);
  // keys.txt declares one key, [NAME], written with "%s". vals.txt gives three lines, one per run.
  write_file("keys.txt", "1\n[NAME] \"%s\"\n");
  write_file("vals.txt", "first\nsecond\nthird\n");

  // The -b2 option runs only the first two value lines, so their outputs carry the prefixes 0000_
  // and 0001_, and the third line, with no run of its own, leaves no 0002_third.sum.
  arguments args({"nivra", "-b2", "plane.prj"});
  std::string console;
  EXPECT_EQ(run_main(args, console), 0);
  EXPECT_NE(console.find("NIVRA is running in batch mode, and is running 2 runs...\n"),
            std::string::npos);
  EXPECT_TRUE(file_exists("0000_first.sum"));
  EXPECT_TRUE(file_exists("0001_second.sum"));
  EXPECT_FALSE(file_exists("0002_third.sum"));
  EXPECT_TRUE(file_exists("0000_plane.otl"));
  EXPECT_TRUE(file_exists("0001_plane.otl"));
  // Each run writes its own prefixed run-time file of one line, and no unprefixed out_time.out
  // appears.
  EXPECT_EQ(count_lines("0000_out_time.out"), 1);
  EXPECT_EQ(count_lines("0001_out_time.out"), 1);
  EXPECT_FALSE(file_exists("out_time.out"));
  EXPECT_NE(read_file("0001_second.sum").find("Running.... \n\n"), std::string::npos);
  EXPECT_EQ(console.find("unable to match"), std::string::npos) << console;
  EXPECT_NE(console.find("\nThe 2 batch runs ended without an error, each on its own line of the value file: runs "
                         "0000_ to 0001_ on lines 1 to 2.\n"),
            std::string::npos)
      << console;
  // The run-naming state keeps the last run's values.
  EXPECT_EQ(process.batch_line, 2);
  EXPECT_EQ(process.multi_run_mode, 1);
  EXPECT_EQ(process.run_number, 1);

  // The last line of a batch of one run.
  arguments one({"nivra", "-b", "plane.prj"});
  EXPECT_EQ(run_main(one, console), 0);
  EXPECT_NE(console.find("\nThe batch run 0000_ ended without an error, on line 1 of the value file.\n"),
            std::string::npos)
      << console;
}

TEST_F(CommandLine, WebBodyDecoding) {
  struct row {
    const char* length;
    std::string body;
    std::string printed;
  };
  const std::string wrong_form = "<P>Error in invocation - wrong FORM probably.";
  // Each row gives the announced length as text, the body and what is printed. A "+" becomes a
  // space and %41 becomes A, while a bad or cut-off escape prints "?". Reading stops at the length
  // or at a newline. The length 1024 is the largest accepted, and 1025, a negative length, a
  // non-number or no length at all print the wrong-form message with no newline.
  const row table[] = {
      {"6", "a+b%41", "a bA\n"},
      {"3", "%zz", "?\n"},
      {"4", "%4g!", "?!\n"},
      {"2", "%41", "?\n"},        // the length cuts the escape short
      {"3", "abcdef", "abc\n"},    // never more than the announced length
      {"9", "one\ntwo", "one\n"},  // one line only
      {"0", "abc", "\n"},
      {"1024", std::string(2000, 'x'), std::string(1024, 'x') + "\n"},
      {"1025", "abc", wrong_form},
      {"-1", "abc", wrong_form},
      {"many", "abc", wrong_form},
      {nullptr, "abc", wrong_form},
  };
  for (const row& r : table) {
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fwrite(r.body.data(), 1, r.body.size(), in);
    // The body is written into a temporary file and then rewound, so print_web_request reads it
    // from its first byte.
    std::rewind(in);
    CaptureStdout();
    print_web_request(r.length, in);
    EXPECT_EQ(GetCapturedStdout(), r.printed) << (r.length ? r.length : "(none)");
    std::fclose(in);
  }
  // Hex digits are accepted in either case, and %2b decodes to a literal "+", not to the space
  // that a bare "+" gives.
  EXPECT_EQ(decode_web_body("%7e%7E%2b"), "~~+");
}

TEST_F(CommandLine, WebModeFollowsTheProgramsOwnName) {
  // Clearing CONTENT_LENGTH makes the web start find no length, so it prints the wrong-form
  // message.
  unsetenv("CONTENT_LENGTH");
  // A folder named web does not switch the mode; only the program's own file name, as in
  // nivra_web.cgi below, starts the web output with its header.
  arguments in_folder({"/srv/web/nivra", "-h", "x"});
  std::string console;
  EXPECT_EQ(run_main(in_folder, console), 0);
  EXPECT_EQ(console, start_line);

  arguments named({"/srv/bin/nivra_web.cgi", "-h", "x"});
  EXPECT_EQ(run_main(named, console), 0);
  EXPECT_EQ(console,
            "Content-Type:text/text;charset=iso-8859-1\r\n\n"
            "<title>NIVRA Test Case</title><body><P> Web version of NIVRA (6.2 ) "
            "starting...</P><P><P>Error in invocation - wrong FORM probably.</P></body>\n");
}

// The built program: a run stopped by an error is a failure for the shell.
TEST_F(CommandLine, ASingleRunStoppedByAnErrorExitsNonZero) {
  testing::copy_plane_example();
  auto run = [](std::string& output) {
    // The built program is run through the shell with stderr merged into the pipe, so error
    // messages are read along with the ordinary output.
    std::FILE* p = ::popen((std::string(NIVRA_EXE) + " plane.prj 2>&1").c_str(), "r");
    output.clear();
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    int status = ::pclose(p);
    // A run ended by a signal returns -1, which can never equal a real exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string output;
  EXPECT_EQ(run(output), 0);
  EXPECT_NE(output.find("Running....\n"), std::string::npos);

  // Moving the mask file away makes the same project stop during set-up, before the "Running...."
  // line.
  std::rename("plane.msk", "moved.msk");
  EXPECT_NE(run(output), 0);
  EXPECT_NE(output.find("Error: Unable to open watershed mask file.\n  (File: plane.msk)\n"),
            std::string::npos);
  EXPECT_EQ(output.find("Running...."), std::string::npos);
  // After both runs out_time.out holds two lines, so the stopped run still leaves a line in the
  // file the first run began.
  EXPECT_EQ(count_lines("out_time.out"), 2);
}

}  // namespace
}  // namespace nivra
