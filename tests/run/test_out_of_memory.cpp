// A run that cannot have the memory it asks for stops with a message and a
// failure, wherever the request is made, and the process goes on: no abort.
// The allocation made to fail is the n-th request of the run's own thread,
// through the program's operator new (the thread crew's requests are met).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "core/process.h"
#include "run/driver.h"
#include "run/run_test_support.h"

// The replacement pair below allocates with malloc and frees with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Requests of this thread still to be met before one is refused; negative
// when none is refused. The requests met are counted.
thread_local long requests_before_refusal = -1;
thread_local long requests_met = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (requests_before_refusal == 0) {
    requests_before_refusal = -1;
    throw std::bad_alloc();
  }
  if (requests_before_refusal > 0) --requests_before_refusal;
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  ++requests_met;
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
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
  // Runs the plane with the request `refused` of the run refused (none when
  // negative); returns the console and counts the requests met in `met`.
  static std::string run(long refused, long& met) {
    CaptureStdout();
    requests_met = 0;
    requests_before_refusal = refused;
    run_simulation("plane.prj", nullptr, "");
    requests_before_refusal = -1;
    met = requests_met;
    return GetCapturedStdout();
  }
};

// A refused request stops the run with the message and its teardown (or,
// refused while the record itself is made, before it), or is one the
// library answers itself (a folder query that reports the failure as its
// error code) and the run goes on to its normal end; never an abort.
TEST_F(OutOfMemory, ARequestRefusedAnywhereInTheRunStopsItWithAMessage) {
  long total = 0;
  std::string console = run(-1, total);
  ASSERT_EQ(process.error_block.stop, 0) << console;
  ASSERT_GT(total, 100);
  int stops = 0;
  for (int part = 0; part < 24; ++part) {
    const long refused = total * part / 24;
    long met = 0;
    console = run(refused, met);
    if (process.error_block.stop == 0) {
      EXPECT_NE(console.find("Run time:"), std::string::npos) << "request " << refused << "\n" << console;
      continue;
    }
    ++stops;
    const bool record = console.find("Error: not enough memory for the record of a model run.\n") != std::string::npos;
    const bool run_part =
        console.find("Error: not enough memory to go on with the set-up of the run; the run stops.\n") !=
            std::string::npos ||
        console.find("Error: not enough memory to go on with the time loop of the run; the run stops.\n") !=
            std::string::npos;
    EXPECT_TRUE(record || run_part) << "request " << refused << "\n" << console;
    if (run_part) EXPECT_NE(console.find("Run time:"), std::string::npos) << console;  // the teardown ran
  }
  EXPECT_GT(stops, 0);
  // The process is whole after them.
  console = run(-1, total);
  EXPECT_EQ(process.error_block.stop, 0) << console;
}

}  // namespace
}  // namespace nivra
