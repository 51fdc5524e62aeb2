#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/guarded_file.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/staged_files.h"
#include "support/test_support.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
namespace fs = std::filesystem;

class GuardedFiles : public testing::process_test {};

TEST_F(GuardedFiles, QuotedNameOpensWithoutQuotes) {
  testing::write_file("a b.txt", "x");
  guarded_file f;
  ASSERT_TRUE(open_guarded_file(f, "\"a b.txt\"", "r"));
  EXPECT_EQ(f.name.view(), "a b.txt");
  EXPECT_EQ(f.mode.view(), "r");
}

TEST_F(GuardedFiles, BadRequestsFailQuietly) {
  guarded_file f;
  CaptureStdout();
  EXPECT_FALSE(open_guarded_file(f, "", "r"));
  EXPECT_FALSE(open_guarded_file(f, "x.txt", "x"));
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_FALSE(f.is_open());
}

TEST_F(GuardedFiles, RunPrefixOnlyForWrittenFilesInMultiRunMode) {
  testing::write_file("flow.in", "x");
  process.multi_run_mode = 1;
  process.run_number = 12;
  guarded_file w, a, r;
  ASSERT_TRUE(open_guarded_file(w, "flow.out", "w"));
  ASSERT_TRUE(open_guarded_file(a, "log.out", "a"));
  ASSERT_TRUE(open_guarded_file(r, "flow.in", "r"));
  EXPECT_TRUE(testing::file_exists("0012_flow.out"));
  EXPECT_TRUE(testing::file_exists("0012_log.out"));
  EXPECT_FALSE(testing::file_exists("flow.out"));
  EXPECT_EQ(r.name.view(), "flow.in");
  process.multi_run_mode = 0;
  guarded_file single;
  ASSERT_TRUE(open_guarded_file(single, "flow.out", "w"));
  EXPECT_TRUE(testing::file_exists("flow.out"));
}

TEST_F(GuardedFiles, RunPrefixGoesOnTheFileNameNotTheFolder) {
  fs::create_directory("out");
  process.multi_run_mode = 1;
  process.run_number = 0;
  for (const char* name : {"out/flow.dat", "out\\flow2.dat"}) {
    guarded_file f;
    ASSERT_TRUE(open_guarded_file(f, name, "w")) << name;
  }
  EXPECT_TRUE(testing::file_exists("out/0000_flow.dat"));
  EXPECT_TRUE(testing::file_exists("out/0000_flow2.dat"));
}

TEST_F(GuardedFiles, ReadSearchTakesTheWorkingFolderBeforeTheProjectFolder) {
  fs::create_directory("proj");
  testing::write_file("map.asc", "here");
  testing::write_file("proj/map.asc", "project");
  testing::write_file("proj/only.asc", "project only");
  set_project_folder("proj");
  guarded_file f, g;
  ASSERT_TRUE(open_guarded_file(f, "map.asc", "r"));
  EXPECT_EQ(f.name.view(), "map.asc");
  ASSERT_TRUE(open_guarded_file(g, "only.asc", "r"));
  EXPECT_EQ(testing::read_file(os_path(g.name.view())), "project only");
}

// The OUTPUT_FOLDER, named below the project folder or by its path in it,
// takes the run's outputs when it is there as it is set, a map's folder
// made in it; when it is not (one level or two), every output goes under
// its name from the working folder, a map's folder made there, and no
// folder is made beside the project. Whether it is there is looked at
// once: the folder made later (here by hand) takes no output of the run.
TEST_F(GuardedFiles, OutputsGoIntoTheOutputFolderWhenItIsThereElseFromTheWorkingFolder) {
  const struct {
    const char* folder;  // below the project folder
    bool by_path;        // the card gives its path in the project folder
    bool there;
  } cases[] = {
      {"results", true, true},
      {"results", false, true},
      {"results", true, false},
      {"results", false, false},
      {"a\\b", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + (c.by_path ? " by its path" : "") + (c.there ? ", there" : ", not there"));
    reset_process_state();
    fs::remove_all("case");
    fs::create_directories("case/proj");
    fs::current_path("case");
    ASSERT_TRUE(set_project_folder("proj"));
    const std::string project = process.project_dir.str();
    if (c.there) fs::create_directories(os_path(project + c.folder));
    set_output_folder(c.by_path ? project + c.folder : std::string(c.folder));
    const std::string place = c.there ? os_path(project + c.folder) + "/" : std::string();
    for (const char* name : {"flow.out", "maps/depth.0001.asc"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(output_path_of(name), place + name);
      guarded_file f;
      ASSERT_TRUE(open_guarded_file(f, name, "w"));
      std::fputs("x", f.fp);
      close_guarded_file(f);
      EXPECT_EQ(testing::read_file(place + name), "x");
      if (c.there) EXPECT_FALSE(fs::exists(name));
    }
    if (!c.there) {
      EXPECT_FALSE(fs::exists(os_path(project + "a")));
      EXPECT_FALSE(fs::exists(os_path(project + "results")));
      EXPECT_FALSE(fs::exists(os_path(project + "maps")));
      fs::create_directories(os_path(project + c.folder));
      guarded_file f;
      ASSERT_TRUE(open_guarded_file(f, "later.out", "w"));
      close_guarded_file(f);
      EXPECT_TRUE(testing::file_exists("later.out"));
    }
    fs::current_path("..");
  }
}

// A file to be written in folders that are not there: the folders are made
// beside the project (or where an absolute name puts them); a folder that
// exists under the working folder is still taken first.
TEST_F(GuardedFiles, WriteSearchMakesTheMissingFoldersOfAName) {
  fs::create_directory("proj");
  set_project_folder("proj");
  const std::string project = process.project_dir.str();
  struct folder_case {
    std::string name;   // as a card gives it
    std::string lands;  // where the file is written
  };
  fs::create_directory("here");
  const std::string absolute = fs::absolute("abs").string();
  const folder_case cases[] = {
      {"maps/depth.0001.asc", project + "maps/depth.0001.asc"},
      {"out\\deep\\flow.out", project + "out/deep/flow.out"},
      {"here/flow.out", "here/flow.out"},
      {absolute + "/one/two/flow.out", absolute + "/one/two/flow.out"},
  };
  for (const folder_case& c : cases) {
    SCOPED_TRACE(c.name);
    guarded_file f;
    ASSERT_TRUE(open_guarded_file(f, c.name, "w"));
    std::fputs("x", f.fp);
    close_guarded_file(f);
    EXPECT_EQ(testing::read_file(os_path(c.lands)), "x");
  }
  EXPECT_FALSE(fs::exists(os_path(project + "here")));
  // A file cannot be a folder: a name through a file is refused.
  testing::write_file(os_path(project + "plain"), "");
  guarded_file f;
  CaptureStdout();
  EXPECT_FALSE(open_guarded_file(f, "plain/flow.out", "w"));
  EXPECT_NE(GetCapturedStdout().find("Error getting new filename from plain/flow.out"), std::string::npos);
}

TEST_F(GuardedFiles, ClosingTwiceIsHarmlessAndReopenClosesTheOldStream) {
  guarded_file f;
  ASSERT_TRUE(open_guarded_file(f, "one.txt", "w"));
  std::fputs("first", f.fp);
  CaptureStdout();
  ASSERT_TRUE(open_guarded_file(f, "two.txt", "w"));
  std::string warn = GetCapturedStdout();
  EXPECT_NE(warn.find("opening a file when the previous file was not closed"), std::string::npos);
  EXPECT_EQ(testing::read_file("one.txt"), "first");  // flushed and closed, not leaked
  close_guarded_file(f);
  close_guarded_file(f);
  EXPECT_EQ(reset_guarded_file(f), 0);
  EXPECT_FALSE(f.is_open());
  EXPECT_TRUE(f.name.empty());
}

// A written file whose writes the system refused (/dev/full answers every
// write with ENOSPC, as a full disk does) is named with the reason when it
// is closed, however it is closed, counted, and left as an error for the
// test after the step; a complete file and a file read close quietly.
TEST_F(GuardedFiles, AWriteTheSystemRefusedIsNamedWhenTheFileCloses) {
  using ::testing::internal::CaptureStderr;
  using ::testing::internal::GetCapturedStderr;
  testing::write_file("in.txt", "an input\n");
  const struct {
    const char* name;
    const char* mode;
    bool refused;
    int how;  // 0 close_guarded_file, 1 reset_guarded_file, 2 the destructor, 3 another open
  } table[] = {
      {"/dev/full", "w", true, 0}, {"/dev/full", "a", true, 1}, {"/dev/full", "w", true, 2},
      {"/dev/full", "w", true, 3}, {"out.txt", "w", false, 0},  {"in.txt", "r", false, 0},
  };
  for (const auto& row : table) {
    reset_process_state();
    CaptureStderr();
    bool closed = true;
    {
      guarded_file f;
      ASSERT_TRUE(open_guarded_file(f, row.name, row.mode));
      if (row.mode[0] != 'r') std::fputs("a line of results\n", f.fp);
      if (row.how == 0) closed = close_guarded_file(f);
      if (row.how == 1) EXPECT_EQ(reset_guarded_file(f), 0);
      // (Its warning is not captured: the capture flushes every stream.)
      if (row.how == 3) ASSERT_TRUE(open_guarded_file(f, "next.txt", "w"));
    }
    const std::string errors = GetCapturedStderr();
    const std::string what = std::string(row.name) + " " + row.mode + " " + std::to_string(row.how);
    EXPECT_EQ(closed, !row.refused || row.how != 0) << what;
    EXPECT_EQ(process.write_failures, row.refused ? 1 : 0) << what;
    EXPECT_EQ(process.error_block.code, row.refused ? own_message_code : 0) << what;
    EXPECT_EQ(errors, row.refused ? "Error: the file /dev/full could not be written completely: No space left on "
                                    "device.\n"
                                  : "")
        << what;
  }
  EXPECT_EQ(testing::read_file("out.txt"), "a line of results\n");
}

// Open files looked at before a run says it ended normally: a file whose
// writes the system refused is named once with the reason, counted and left
// as an error, and its close says no more of it (the close still fails); a
// sound written file is flushed whole, and a file read, a closed handle and
// a null slot pass.
TEST_F(GuardedFiles, OpenFilesWhoseWritesFailedAreNamedOnce) {
  using ::testing::internal::CaptureStderr;
  using ::testing::internal::GetCapturedStderr;
  testing::write_file("in.txt", "an input\n");
  guarded_file full, sound, input, closed;
  ASSERT_TRUE(open_guarded_file(full, "/dev/full", "w"));
  ASSERT_TRUE(open_guarded_file(sound, "out.txt", "w"));
  ASSERT_TRUE(open_input_file(input, "in.txt"));
  CaptureStderr();  // (which flushes every stream: before the writes)
  std::fputs("a line of results\n", full.fp);
  std::fputs("a line of results\n", sound.fp);
  guarded_file* const healthy[] = {&sound, &input, &closed, nullptr};
  guarded_file* const all[] = {&sound, &full, &input};
  EXPECT_TRUE(writes_complete(healthy));
  EXPECT_EQ(testing::read_file("out.txt"), "a line of results\n");  // flushed
  EXPECT_FALSE(writes_complete(all));
  EXPECT_FALSE(writes_complete(all));  // still failed, not named again
  EXPECT_FALSE(close_guarded_file(full));
  EXPECT_TRUE(close_guarded_file(sound));
  EXPECT_EQ(GetCapturedStderr(), "Error: the file /dev/full could not be written completely: No space left on device.\n");
  EXPECT_EQ(process.write_failures, 1);
  EXPECT_EQ(process.error_block.code, own_message_code);
  // A handle opened again after a reported failure starts afresh.
  ASSERT_TRUE(open_guarded_file(full, "out.txt", "a"));
  EXPECT_FALSE(full.failure_reported);
}

// Files staged to take the place of others. Given up, or when a write to
// one of them was refused, they leave the files of their names as they were
// (an empty file the folder search made is removed) and no temporary
// behind. Put in place, each replaces its file and keeps its permissions,
// through a link the file the link names (the link stays), and in a batch
// run the file of the run's prefix.
TEST_F(GuardedFiles, AStagedSetReplacesItsFilesOnlyOnceEveryOneIsWhole) {
  using ::testing::internal::CaptureStderr;
  using ::testing::internal::GetCapturedStderr;
  const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  const char* const names[] = {"map.asc", "link.state", "new.qht"};
  const auto earlier = [&] {
    for (const char* f : {"map.asc", "0003_map.asc", "real.state", "link.state", "new.qht", "0003_new.qht"})
      fs::remove(f);
    testing::write_file("map.asc", "an earlier map\n");
    fs::permissions("map.asc", kept);
    testing::write_file("real.state", "an earlier state\n");
    fs::create_symlink("real.state", "link.state");
  };
  const auto stage = [&](staged_files& set) {
    for (const char* name : names) {
      guarded_file* f = set.open(name);
      ASSERT_NE(f, nullptr) << name;
      std::fprintf(f->fp, "new %s\n", name);
    }
  };
  const auto nothing_beside = [] {
    for (const auto& entry : fs::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(staged_mark), std::string::npos) << entry.path();
      EXPECT_EQ(name.find(kept_mark), std::string::npos) << entry.path();
    }
  };
  const auto as_they_were = [&] {
    EXPECT_EQ(testing::read_file("map.asc"), "an earlier map\n");
    EXPECT_EQ(testing::read_file("real.state"), "an earlier state\n");
    EXPECT_TRUE(fs::is_symlink("link.state"));
    EXPECT_FALSE(testing::file_exists("new.qht"));
    nothing_beside();
  };
  earlier();
  {
    staged_files set;
    stage(set);
  }
  as_they_were();
  earlier();
  fs::create_symlink("/dev/full", "full.out");
  CaptureStderr();
  {
    staged_files set;
    stage(set);
    std::fputs("a line of results\n", set.open("full.out")->fp);
    EXPECT_FALSE(set.put_in_place());
  }
  EXPECT_EQ(GetCapturedStderr(), "Error: the file full.out could not be written completely: No space left on device.\n");
  as_they_were();
  EXPECT_EQ(process.write_failures, 1);
  earlier();
  {
    staged_files set;
    stage(set);
    EXPECT_TRUE(set.put_in_place());
  }
  EXPECT_EQ(testing::read_file("map.asc"), "new map.asc\n");
  EXPECT_EQ(fs::status("map.asc").permissions(), kept);
  EXPECT_TRUE(fs::is_symlink("link.state"));
  EXPECT_EQ(testing::read_file("real.state"), "new link.state\n");
  EXPECT_EQ(testing::read_file("new.qht"), "new new.qht\n");
  nothing_beside();
  earlier();
  process.multi_run_mode = 1;
  process.run_number = 3;
  {
    staged_files set;
    ASSERT_NE(set.open("map.asc"), nullptr);
    EXPECT_TRUE(set.put_in_place());
  }
  EXPECT_EQ(testing::read_file("map.asc"), "an earlier map\n");
  EXPECT_TRUE(testing::file_exists("0003_map.asc"));
  nothing_beside();
}

// The names beside the files of a set that a set of its own makes: its
// temporaries and the earlier files it keeps while it is put in place.
std::vector<std::string> made_beside() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.find(staged_mark) != std::string::npos || name.find(kept_mark) != std::string::npos)
      found.push_back(name);
  }
  return found;
}

// Two sets of the same names staged at once (two runs writing one
// hot-start): each writes temporaries of its own, so that each entry has
// one no other shares, and the files hold one set whole, the set put in
// place last, never a map of one with the companion of the other. A set
// given up while the other is put in place leaves the other's whole.
TEST_F(GuardedFiles, TwoSetsOfOneNameLeaveOneWholeSet) {
  const char* const names[] = {"hs.ovh", "hs.ovh.state"};
  const struct {
    const char* order;  // a and b put in place, or given up (A, B), one after the other
    const char* whole;  // the set the files hold at the end
  } rows[] = {{"ba", "a"}, {"ab", "b"}, {"Ab", "b"}, {"bA", "b"}, {"AB", "earlier"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.order);
    for (const char* name : names) testing::write_file(name, std::string("earlier ") + name + "\n");
    staged_files a, b;
    for (auto [set, tag] : {std::pair{&a, "a"}, std::pair{&b, "b"}})
      for (const char* name : names) {
        guarded_file* f = set->open(name);
        ASSERT_NE(f, nullptr) << name;
        std::fprintf(f->fp, "%s %s\n", tag, name);
        std::fflush(f->fp);
      }
    EXPECT_EQ(made_beside().size(), 4u);
    for (const char step : std::string_view(row.order)) {
      staged_files& set = (step == 'a' || step == 'A') ? a : b;
      if (step == 'a' || step == 'b') {
        EXPECT_TRUE(set.put_in_place());
      } else {
        set.give_up();
      }
    }
    for (const char* name : names) EXPECT_EQ(testing::read_file(name), std::string(row.whole) + " " + name + "\n");
    EXPECT_TRUE(made_beside().empty());
  }
}

// A file of the set that cannot be put in place (its temporary gone
// before the set is put in place) gives back the files the set had
// already replaced: the set is put in place whole or not at all, and
// nothing of it is left beside the files.
TEST_F(GuardedFiles, ASetThatCannotBePutInPlaceWholeGivesBackTheEarlierFiles) {
  using ::testing::internal::CaptureStderr;
  using ::testing::internal::GetCapturedStderr;
  const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  testing::write_file("map.asc", "an earlier map\n");
  fs::permissions("map.asc", kept);
  testing::write_file("real.state", "an earlier state\n");
  fs::create_symlink("real.state", "link.state");
  staged_files set;
  for (const char* name : {"map.asc", "link.state", "new.qht"}) {
    guarded_file* f = set.open(name);
    ASSERT_NE(f, nullptr) << name;
    std::fprintf(f->fp, "new %s\n", name);
  }
  std::string gone;
  for (const std::string& name : made_beside())
    if (name.starts_with("new.qht")) gone = name;
  ASSERT_FALSE(gone.empty());
  fs::remove(gone);
  CaptureStderr();
  EXPECT_FALSE(set.put_in_place());
  EXPECT_EQ(GetCapturedStderr(),
            "Error: the file " + gone + " could not be put in the place of new.qht: No such file or directory.\n");
  EXPECT_EQ(process.write_failures, 1);
  EXPECT_EQ(testing::read_file("map.asc"), "an earlier map\n");
  EXPECT_EQ(fs::status("map.asc").permissions(), kept);
  EXPECT_EQ(testing::read_file("real.state"), "an earlier state\n");
  EXPECT_TRUE(fs::is_symlink("link.state"));
  EXPECT_FALSE(fs::exists("new.qht"));
  EXPECT_TRUE(made_beside().empty());
  // Every earlier file was given back: none holds the set's new one.
  EXPECT_TRUE(set.files_left_new().empty());
}

// The folders of a set are held by their locks, each answer of the lock
// taken as it is: taken, the folder is let go when the holder ends; held by
// another (EWOULDBLOCK), it is waited for, the console told so, until the
// other lets go, or a stop signal comes (the set is then stopped); on a
// file system that takes no lock (ENOLCK, as some network file systems
// answer) the folder is not held and the set goes ahead, neither waiting
// nor stopped.
TEST_F(GuardedFiles, AFolderIsHeldWaitedForOrLeftUnheldAsItsLockAnswers) {
  const struct {
    const char* name;
    std::vector<int> answers;  // to each try in turn: 0 taken, else the reason of the refusal
    bool stop;                 // a stop signal waits as the folder is tried: the holder is stopped
    bool waited, let_go;
  } rows[] = {
      {"taken", {0}, false, false, true},
      {"held by another until it lets go", {EWOULDBLOCK, EWOULDBLOCK, 0}, false, true, true},
      {"held by another until a stop signal", {EWOULDBLOCK}, true, true, false},
      {"no locks on the file system", {ENOLCK}, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<int> operations;  // asked of the lock, in turn
    std::size_t tries = 0;
    const auto lock = [&](int, int operation) {
      operations.push_back(operation);
      if (operation == LOCK_UN) return 0;
      const int answer = row.answers[std::min(tries++, row.answers.size() - 1)];
      errno = answer;
      return answer == 0 ? 0 : -1;
    };
    bool stopped = false;
    int taken_signal = 0;
    CaptureStdout();
    {
      const stop_signals_held signals;
      if (row.stop) ::raise(SIGTERM);  // held: it waits on this thread
      stopped = folders_held({"."}, lock).stopped();
      if (row.stop) {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        const timespec now{0, 0};
        taken_signal = ::sigtimedwait(&term, nullptr, &now);
      }
    }
    const std::string console = GetCapturedStdout();
    EXPECT_EQ(stopped, row.stop);
    EXPECT_EQ(taken_signal, row.stop ? SIGTERM : 0);
    EXPECT_EQ(console.find("Waiting for the folder ") != std::string::npos, row.waited) << console;
    // Each try without waiting in the lock; the folder let go once, when it was taken.
    std::vector<int> asked(row.stop ? 1 : row.answers.size(), LOCK_EX | LOCK_NB);
    if (row.let_go) asked.push_back(LOCK_UN);
    EXPECT_EQ(operations, asked);
  }
}

TEST_F(GuardedFiles, DamagedHandleIsReported) {
  guarded_file f;
  ASSERT_TRUE(open_guarded_file(f, "one.txt", "w"));
  std::FILE* real = f.fp;
  f.fp_guard = nullptr;
  CaptureStdout();
  close_guarded_file(f);
  EXPECT_NE(GetCapturedStdout().find("The file pointer is corrupt."), std::string::npos);
  (void)real;
}

TEST_F(GuardedFiles, PathLongerThanTheNameFieldIsRefused) {
  std::string longname(1100, 'n');
  guarded_file f;
  CaptureStdout();
  EXPECT_FALSE(open_guarded_file(f, longname, "r"));
  EXPECT_NE(GetCapturedStdout().find("name too long"), std::string::npos);
}

TEST_F(GuardedFiles, SuperQuietSilencesMessages) {
  CaptureStdout();
  EXPECT_EQ(msg_printf("%d cells\n", 12), 9);
  process.super_quiet_on = true;
  EXPECT_EQ(msg_printf("%d cells\n", 12), 0);
  EXPECT_EQ(GetCapturedStdout(), "12 cells\n");
}

TEST(Platform, PathsAndPrograms) {
  EXPECT_EQ(os_path("a\\b/c"), "a/b/c");
  EXPECT_EQ(folder_of("x\\y/z.txt"), "x\\y/");
  EXPECT_EQ(file_part("x\\y\\z.txt"), "z.txt");
  EXPECT_EQ(run_program({"true"}), 0);
  EXPECT_EQ(run_program({"false"}), 1);
  EXPECT_EQ(run_program({"/no/such/program"}), -1);
  wall_timer t;
  EXPECT_GE(t.seconds(), 0.0);
}

}  // namespace
}  // namespace nivra
