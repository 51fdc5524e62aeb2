// Runs of the built program whose files wait on another process: a
// link/node series written into a named pipe or into the console piped to
// a reader, and hot-starts put in place in a folder another process holds
// locked. Each run is a child process watched against a deadline, killed
// when it passes it, so that a run that hangs fails its test instead of
// the suite.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run/run_test_support.h"

namespace nivra {
namespace {

using testing::copy_example;
using testing::read_file;
using testing::set_card;

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// How a child run ended.
struct child_end {
  bool on_time = false;  // ended before the deadline (killed otherwise)
  int status = -1;       // its exit status, -1 when a signal ended it
  int signal = 0;        // the signal that ended it
};

// The built program run on `project` from the working folder, its
// console written into `console_fd`, its error stream into errors.txt.
pid_t start_run(const std::string& project, int console_fd) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(console_fd, STDOUT_FILENO);
    const int errors = ::open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errors >= 0) ::dup2(errors, STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execl(NIVRA_EXE, NIVRA_EXE, project.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Reads what `fd` (non-blocking) gives into `text` and looks whether the
// child has ended, until it has and `fd` is drained, or `seconds` pass (the
// child is then killed). `watch`, when given, is called on the text read
// so far after every look.
child_end follow_run(pid_t pid, int fd, std::string& text, int seconds,
                     const std::function<void(const std::string&)>& watch = nullptr) {
  child_end end;
  const auto deadline = clock_type::now() + std::chrono::seconds(seconds);
  bool ended = false;
  int status = 0;
  for (;;) {
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 50);
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    } else {
      ::usleep(50'000);
    }
    if (watch) watch(text);
    if (ended) break;  // drained once more after the end
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      ended = true;
      continue;
    }
    if (clock_type::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return end;
    }
  }
  end.on_time = true;
  if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

class PipesAndLocks : public testing::process_test {};

// A link/node series whose name is a named pipe is written into the pipe
// as it stands: its reader gets the whole series, header first, byte for
// byte what the same run writes into a regular file, and the run ends
// with status 0. The series of the channel's depths (whose block count the
// run's end looks at) and the constituents' total nitrogen (whose start
// the set-up writes again): on a regular file both read their header back
// in place; on a pipe that would take the header out of the pipe or wait
// for ever for a writer.
TEST_F(PipesAndLocks, ALinkNodeSeriesOnANamedPipeReachesItsReaderWhole) {
  const struct {
    const char* example;
    const char* card;
    const char* header;  // the series' first line
  } rows[] = {
      {"reservoir", "CHAN_DEPTH", "NIVRA_LINKNODE_STREAM_DEPTH\n"},
      {"nutrients", "TOTAL_CHAN_N", "NIVRA_LINKNODE_TOTAL_NITROGEN\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.card);
    fs::remove_all("scratch");
    fs::create_directory("scratch");
    fs::current_path("scratch");
    copy_example(row.example);
    const std::string project = std::string(row.example) + ".prj";
    set_card(project, row.card, std::string(row.card) + " series.lnd");
    const int null_fd = ::open("/dev/null", O_WRONLY);
    std::string unused;
    const child_end regular = follow_run(start_run(project, null_fd), -1, unused, 120);
    ::close(null_fd);
    ASSERT_TRUE(regular.on_time);
    ASSERT_EQ(regular.status, 0) << read_file("errors.txt");
    const std::string whole = read_file("series.lnd");
    ASSERT_EQ(whole.rfind(row.header, 0), 0u) << whole.substr(0, 200);
    fs::remove("series.lnd");
    ASSERT_EQ(::mkfifo("series.lnd", 0644), 0);
    // Opened to read before the run starts, so that the run's open for
    // writing does not wait; read while the run writes.
    const int reader = ::open("series.lnd", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int console = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string read_through;
    const child_end piped = follow_run(start_run(project, console), reader, read_through, 120);
    ::close(console);
    ::close(reader);
    ASSERT_TRUE(piped.on_time) << "the run did not end: " << read_file("console.txt");
    EXPECT_EQ(piped.status, 0) << read_file("errors.txt");
    EXPECT_EQ(read_through.rfind(row.header, 0), 0u) << read_through.substr(0, 200);
    EXPECT_TRUE(read_through == whole) << read_through.size() << " bytes read, " << whole.size() << " written";
    EXPECT_TRUE(fs::is_fifo("series.lnd"));
    fs::current_path("..");
  }
}

// TOTAL_CHAN_N /dev/stdout with the console piped to a reader: the series
// goes into the console, its header lines in their order, and the run ends
// with status 0.
TEST_F(PipesAndLocks, ALinkNodeSeriesOnThePipedConsoleEndsTheRun) {
  copy_example("nutrients");
  set_card("nutrients.prj", "TOTAL_CHAN_N", "TOTAL_CHAN_N /dev/stdout");
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const pid_t pid = start_run("nutrients.prj", ends[1]);
  ::close(ends[1]);
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  std::string console;
  const child_end end = follow_run(pid, ends[0], console, 120);
  ::close(ends[0]);
  ASSERT_TRUE(end.on_time) << "the run did not end: " << console;
  EXPECT_EQ(end.status, 0) << read_file("errors.txt");
  const std::size_t header = console.find("NIVRA_LINKNODE_TOTAL_NITROGEN\nNUM_LINKS ");
  ASSERT_NE(header, std::string::npos) << console;
  std::size_t at = header;
  for (const char* line : {"\nNUM_LINKS", "\nTIME_STEP", "\nNUM_TS", "\nSTART_TIME    15  6 2024 12  0  0\n", "\nTS    0\n"}) {
    at = console.find(line, at);
    EXPECT_NE(at, std::string::npos) << line;
  }
}

// The plane's run writing its overland hot-start where an earlier run left
// one, while another process holds the folder locked (flock on an open
// file description of its own): the run says on the console what it waits
// for. A stop signal then ends it (not a normal exit), with the earlier
// hot-start byte for byte as it was and nothing of the run's beside it;
// let go instead, the run puts its hot-start in place and ends with
// status 0.
TEST_F(PipesAndLocks, ARunWaitingForItsFolderEndsOnAStopSignal) {
  testing::copy_plane_example();
  set_card("plane.prj", "WRITE_OV_HOTSTART", "WRITE_OV_HOTSTART hs.asc");
  const int null_fd = ::open("/dev/null", O_WRONLY);
  std::string unused;
  const child_end first = follow_run(start_run("plane.prj", null_fd), -1, unused, 120);
  ::close(null_fd);
  ASSERT_TRUE(first.on_time);
  ASSERT_EQ(first.status, 0) << read_file("errors.txt");
  const std::string earlier = read_file("hs.asc");
  const std::string earlier_state = read_file("hs.asc.state");
  ASSERT_FALSE(earlier.empty());
  set_card("plane.prj", "RAIN_INTENSITY", "RAIN_INTENSITY   40.0");
  const auto made_beside = [] {
    std::string found;
    for (const auto& entry : fs::directory_iterator("."))
      if (const std::string name = entry.path().filename().string();
          name.find(".writing.") != std::string::npos || name.find(".before.") != std::string::npos)
        found += name + " ";
    return found;
  };
  const std::string waiting = "Waiting for the folder ";
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "let go");
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const pid_t pid = start_run("plane.prj", ends[1]);
    ::close(ends[1]);
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    std::string console;
    bool acted = false;
    const child_end end = follow_run(pid, ends[0], console, 120, [&](const std::string& text) {
      if (acted || text.find(waiting) == std::string::npos) return;
      acted = true;
      if (stop)
        ::kill(pid, SIGTERM);
      else
        ::flock(folder, LOCK_UN);
    });
    ::close(ends[0]);
    ::close(folder);
    ASSERT_TRUE(end.on_time) << "the run did not end: " << console;
    const std::size_t said = console.find(waiting);
    ASSERT_NE(said, std::string::npos) << console;
    EXPECT_NE(console.find("another run holds it locked", said), std::string::npos) << console;
    if (stop) {
      EXPECT_FALSE(end.signal == 0 && end.status == 0);
      EXPECT_EQ(end.signal, SIGTERM);
      EXPECT_NE(read_file("errors.txt").find("stopped while it waited for the folder"), std::string::npos)
          << read_file("errors.txt");
      EXPECT_TRUE(read_file("hs.asc") == earlier);
      EXPECT_TRUE(read_file("hs.asc.state") == earlier_state);
    } else {
      EXPECT_EQ(end.status, 0) << read_file("errors.txt");
      EXPECT_TRUE(read_file("hs.asc") != earlier);
    }
    EXPECT_EQ(made_beside(), "");
  }
}

}  // namespace
}  // namespace nivra
