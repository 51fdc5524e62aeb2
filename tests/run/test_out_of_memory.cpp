// A run that cannot have the memory it asks for stops with a message and a
// failure (exit status 1), wherever the request is made, and the process
// goes on: no abort. The allocation made to fail is the n-th request of the
// run's own thread, or the first of a given size, through the program's
// operator new (the thread crew's requests are met).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "command/command_line.h"
#include "core/process.h"
#include "model/model_state.h"
#include "run/run_test_support.h"

// The replacement pair below allocates with malloc and frees with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Requests of this thread still to be met before one is refused; negative
// when none is refused. A request of refused_size bytes is refused once
// (0: none). The requests met are counted.
thread_local long requests_before_refusal = -1;
thread_local std::size_t refused_size = 0;
thread_local long requests_met = 0;

bool refuse(std::size_t n) {
  if (refused_size != 0 && n == refused_size) {
    refused_size = 0;
    return true;
  }
  if (requests_before_refusal == 0) {
    requests_before_refusal = -1;
    return true;
  }
  if (requests_before_refusal > 0) --requests_before_refusal;
  return false;
}

void* met(void* p) {
  if (!p) throw std::bad_alloc();
  ++requests_met;
  return p;
}
}  // namespace

void* operator new(std::size_t n) {
  if (refuse(n)) throw std::bad_alloc();
  return met(std::malloc(n == 0 ? 1 : n));
}
// The record of a run holds the thread crew, whose counters are aligned to
// their own cache lines: it comes through the aligned form.
void* operator new(std::size_t n, std::align_val_t a) {
  if (refuse(n)) throw std::bad_alloc();
  const std::size_t align = static_cast<std::size_t>(a);
  return met(std::aligned_alloc(align, (n + align - 1) / align * align));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

class OutOfMemory : public testing::process_test {
 protected:
  void SetUp() override {
    testing::process_test::SetUp();
    testing::copy_plane_example();
  }
  // Runs the program on the plane with the request `refused` of the run
  // refused (none when negative), or the first request of `size` bytes;
  // returns the exit status, leaves the console in `console` and counts the
  // requests met in `met`.
  static int run(long refused, long& met, std::string& console, std::size_t size = 0) {
    testing::arguments args({"nivra", "plane.prj"});
    CaptureStdout();
    requests_met = 0;
    requests_before_refusal = refused;
    refused_size = size;
    const int status = nivra_main(args.argc(), args.argv());
    requests_before_refusal = -1;
    refused_size = 0;
    met = requests_met;
    console = GetCapturedStdout();
    return status;
  }
};

// A refused request stops the run with the message and its teardown (or,
// refused while the record itself is made, before it; or outside the run,
// as the program starts) and the program fails, or it is one the library
// answers itself (a folder query that reports the failure as its error
// code) and the run goes on to its normal end; never an abort, and never a
// run that said it stopped and ends as a success.
TEST_F(OutOfMemory, ARequestRefusedAnywhereStopsTheRunWithAMessageAndAFailure) {
  long total = 0;
  std::string console;
  ASSERT_EQ(run(-1, total, console), 0) << console;
  ASSERT_GT(total, 100);
  const std::string record = "Error: not enough memory for the record of a model run.\n";
  int stops = 0;
  for (int part = 0; part < 24; ++part) {
    const long refused = total * part / 24;
    long met = 0;
    const int status = run(refused, met, console);
    if (status == 0) {
      EXPECT_EQ(console.find("not enough memory"), std::string::npos) << "request " << refused << "\n" << console;
      EXPECT_NE(console.find("Run time:"), std::string::npos) << "request " << refused << "\n" << console;
      continue;
    }
    ++stops;
    EXPECT_EQ(status, 1) << "request " << refused << "\n" << console;
    const bool run_part =
        console.find("Error: not enough memory to go on with the set-up of the run; the run stops.\n") !=
            std::string::npos ||
        console.find("Error: not enough memory to go on with the time loop of the run; the run stops.\n") !=
            std::string::npos;
    const bool outside = console.find("Error: not enough memory (std::bad_alloc); nivra stops.\n") != std::string::npos;
    EXPECT_TRUE(console.find(record) != std::string::npos || run_part || outside)
        << "request " << refused << "\n" << console;
    if (run_part) EXPECT_NE(console.find("Run time:"), std::string::npos) << console;  // the teardown ran
  }
  EXPECT_GT(stops, 0);
  // The record of the run itself.
  long met = 0;
  EXPECT_EQ(run(-1, met, console, sizeof(model_state)), 1) << console;
  EXPECT_NE(console.find(record), std::string::npos) << console;
  // The process is whole after them.
  EXPECT_EQ(run(-1, total, console), 0) << console;
}

}  // namespace
}  // namespace nivra
