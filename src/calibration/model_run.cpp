/*
 * Runs one calibration trial, and checks a replacement parameter list before any trial is made.
 * calib_run_callback rereads the list from its file, gives its keys the trial's values in list
 * order, runs the simulation into a capture buffer and passes what was captured to the cost
 * object, which scores the run and writes its records. check_calibration_list rejects a list with
 * more keys than parameters, a repeated key or a key whose format is not real, so that every trial
 * can fill each key.
 */
#include "calibration/model_run.h"

#include <climits>
#include <cstdio>

#include "calibration/capture_buffer.h"
#include "calibration/objective.h"
#include "clock/clock_state.h"
#include "core/process.h"
#include "core/replace.h"
#include "model/model_state.h"
#include "model/project.h"
#include "output/output_state.h"
#include "run/driver.h"

namespace nivra {

double calib_run_callback(const std::string& replace_file, const std::string& project_file,
                          std::span<const double> values, calib_cost& cost, const std::string& mode_word) {
  // The captured series built from this buffer holds spans into it, and it is scored before the
  // buffer goes out of scope at return.
  capture_buffer buffer;
  process.multi_run_mode = 1;
  process.run_number = process.parallel_env.proc_id;

  bool usable = read_replace_param_file(replace_file) == 0;
  std::size_t k = 0;
  for (replace_param& p : process.replace_list) {
    // Values beyond the list's length are ignored; with fewer values than keys, the remaining keys
    // keep whatever dval the read gave them.
    if (k >= values.size()) break;
    p.dval = values[k++];
  }
  process.replace_on = 1;

  if (usable) {
    const int code = run_simulation(project_file, &buffer, mode_word);
    usable = code == 0 && process.error_block.stop == 0;
  }
  // A failed run is still scored, with an empty series, so its cost is returned and its records
  // are written.
  const event_series sim = usable ? captured_series(buffer) : event_series{};
  return cost.evaluate(sim, process.parallel_env.proc_id, values);
}

bool check_calibration_list(const std::string& replace_file, int parameters) {
  if (read_replace_param_file(replace_file) != 0) {
    std::printf("Error: unable to read the replacement parameter list %s.\n", replace_file.c_str());
    return false;
  }
  const int entries = static_cast<int>(process.replace_list.size());
  // More parameters than keys is accepted, and calib_run_callback then skips the extra values.
  if (entries > parameters) {
    std::printf("Error: the replacement parameter list %s holds %d keys but the calibration gives %d "
                "parameters: every key needs a parameter.\n",
                replace_file.c_str(), entries, parameters);
    return false;
  }
  // Key k stands on line k + 1, after the count. A key given twice takes
  // the first of its values in every file: the second is never used.
  const auto& list = process.replace_list;
  for (std::size_t k = 1; k < list.size(); ++k)
    for (std::size_t j = 0; j < k; ++j)
      if (list[j].key.view() == list[k].key.view()) {
        std::printf("Error: the replacement parameter list %s names the key %s twice (lines %zu and %zu): "
                    "every trial would put the value of the first into the files and lose the second's.\n",
                    replace_file.c_str(), list[k].key.c_str(), j + 2, k + 2);
        return false;
      }
  for (const replace_param& p : process.replace_list) {
    if (p.value_type != 1) {
      std::printf("Error: the key %s of the replacement parameter list %s has the format %s; a calibrated "
                  "parameter takes a real format such as \"%%lf\".\n",
                  p.key.c_str(), replace_file.c_str(), p.format.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace nivra
