// One whole model run of the example through the driver, as a parameter
// search makes it thousands of times: a new record, the project read and
// copied, the options checked, every file opened, the set-up sequence, the
// time loop and the teardown with its timing line. The run is quiet (a
// search word; what it still prints goes to /dev/null) and works in a copy
// of examples/plane in a folder of its own; a run that does not end
// normally stops the benchmark.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "run/driver.h"

namespace {

// Runs `project` of a copy of examples/plane as long as the benchmark
// asks; a run that does not end normally stops the benchmark on an error.
void run_plane_project(benchmark::State& state, const char* project) {
  nivra::bench::scratch_folder folder(true);
  folder.copy_files_of(nivra::bench::example_folder("plane"));
  const nivra::bench::silent_console silent;
  for (auto _ : state) {
    const int code = nivra::run_simulation(project, nullptr, "-slm");
    if (!nivra::bench::run_completed(code)) {
      state.SkipWithError("the run of examples/plane did not end normally");
      break;
    }
  }
}

void BM_run_simulation_example(benchmark::State& state) { run_plane_project(state, "plane.prj"); }
BENCHMARK(BM_run_simulation_example)->Unit(benchmark::kMicrosecond);

// A run that stops at once (its project file is not there), for the check
// that a benchmark whose run stops is reported as an error and fails its
// program (tools/run_benchmarks.sh runs it first); there only, when
// NIVRA_BENCH_STOPPING_RUN is set.
void BM_run_that_stops(benchmark::State& state) { run_plane_project(state, "no_such_project.prj"); }
[[maybe_unused]] const bool stopping_run_registered = [] {
  if (std::getenv("NIVRA_BENCH_STOPPING_RUN") != nullptr)
    benchmark::RegisterBenchmark("BM_run_that_stops", BM_run_that_stops);
  return true;
}();

}  // namespace
