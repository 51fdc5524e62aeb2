/*
 * Drives the Monte Carlo run mode. It reads an input file of three file names and per-parameter
 * bounds, draws parameter sets, runs and scores each one through the objective callback, logs
 * every run and keeps the best. The constructor reads the input and the observations;
 * run_montecarlo_mode checks the replacement list, fills keys for the log header, calls run, and
 * reports the best set only when no log or model write failed. param_values is the one buffer that
 * each draw overwrites and that each trial reads through a span made once in run.
 */
#include "calibration/monte_carlo.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/process.h"
#include "core/tokens.h"

namespace nivra {

namespace {

void input_fault(const std::string& file, int line, const char* what) {
  std::printf("Error: line %d of the Monte Carlo input file %s %s.\n", line, file.c_str(), what);
}

}  // namespace

montecarlo::montecarlo(int runs, const std::string& input_file, const parallel_env_t& e)
    : env(&e), run_count(runs) {
  read_input(input_file);
  // With unreadable input nothing else is set up and cost stays null, but run checks input_ok
  // before it touches cost.
  if (!input_ok) return;
  // Adding the process number gives processes started in the same second different draws.
  random_ = mc_random(static_cast<std::uint32_t>(std::time(nullptr)) + static_cast<std::uint32_t>(e.proc_id));
  process_number = e.proc_id;
  is_master = e.group_rank == 0 ? 1 : 0;
  best_values.alloc(param_count);
  cost = std::make_unique<calib_cost>();
  // A failed observation read is reported here, and run then returns 0 without a further message.
  if (cost->read_observations(obs_file) != 1) {
    std::printf("Error: unable to open the observation file for reading or problem while reading it.\n"
                "Attempted to read file: %s\n",
                obs_file.c_str());
    observations_ok = 0;
  }
}

void montecarlo::read_input(const std::string& file_name) {
  input_ok = 0;
  guarded_file f;
  if (!open_input_file(f, file_name)) {
    std::printf("Error: unable to open the Monte Carlo input file %s.\n", file_name.c_str());
    return;
  }
  std::string text, token;
  int line_no = 0;
  std::string* const names[] = {&project_file, &replace_file, &obs_file};
  const char* const roles[] = {"must name the project file", "must name the replacement parameter list",
                               "must name the observation file"};
  for (int i = 0; i < 3; ++i) {
    ++line_no;
    card_line line;
    if (read_line(text, f)) line = text;
    if (line.empty() || !next_token(line, *names[i]) || names[i]->empty()) {
      input_fault(file_name, line_no, roles[i]);
      return;
    }
  }
  ++line_no;
  int count = 0;
  card_line count_line;
  if (read_line(text, f)) count_line = text;
  if (!next_token(count_line, token) || !whole_token_int(token, count) || count < 1) {
    input_fault(file_name, line_no, "must give the number of parameters (1 or more)");
    return;
  }
  // A line with the minimum alone fixes the parameter at it.
  std::vector<double> bounds;
  // Bounds are gathered in a local vector, and the member arrays are sized only after the whole
  // file has passed, so a rejected file leaves param_count at 0 and nothing allocated; the line
  // "0.5 2" gives the range 0.5 to 2.
  for (int i = 1; i <= count; ++i) {
    ++line_no;
    if (!read_line(text, f)) {
      input_fault(file_name, line_no, "is missing: the file gives fewer parameters than it says");
      return;
    }
    card_line line(text);
    double lo = 0.0, hi = 0.0;
    if (!next_token(line, token) || !whole_token_double(token, lo) || !std::isfinite(lo)) {
      input_fault(file_name, line_no, "must give the minimum of a parameter (and its maximum)");
      return;
    }
    hi = lo;
    if (next_token(line, token) && (!whole_token_double(token, hi) || !std::isfinite(hi))) {
      input_fault(file_name, line_no, "gives a maximum that is not a number");
      return;
    }
    if (hi < lo) {
      input_fault(file_name, line_no, "gives a maximum below the minimum");
      return;
    }
    bounds.push_back(lo);
    bounds.push_back(hi);
    if (next_token(line, token)) {
      input_fault(file_name, line_no, "holds more than the minimum and the maximum of a parameter");
      return;
    }
  }
  // Blank trailing lines are allowed; any other line after the last parameter rejects the file.
  while (read_line(text, f)) {
    ++line_no;
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    input_fault(file_name, line_no, ("holds more than its " + std::to_string(count) + " parameters").c_str());
    return;
  }
  param_count = count;
  param_min.alloc(count);
  param_max.alloc(count);
  param_values.alloc(count);
  for (int i = 1; i <= count; ++i) {
    param_min[i] = bounds[2 * (i - 1)];
    param_max[i] = bounds[2 * (i - 1) + 1];
  }
  input_ok = 1;
}

void montecarlo::draw_parameters() {
  // Only the group's rank 0 draws; the other processes pass all-zero values to their trials.
  if (!is_master) {
    param_values.fill(0.0);
    return;
  }
  for (int i = 1; i <= param_count; ++i)
    param_values[i] = param_min[i] + (param_max[i] - param_min[i]) * random_.next() / 32768.0;
}

void montecarlo::log_run(double run_cost) {
  if (!is_master) return;
  if (log_lost) return;
  if (!log_file.fp) {
    char name[32];
    std::snprintf(name, sizeof name, "log_file_p%d.log", process_number);
    bool fresh = false;
    // fresh tells whether the file was newly made, and the header is written only then, so
    // appending to an existing log adds no second header.
    if (!open_calibration_log(log_file, name, fresh)) {
      log_lost = true;
      return;
    }
    if (fresh) {
      std::fprintf(log_file.fp, "Cost  \t");
      for (const std::string& k : keys) std::fprintf(log_file.fp, "%s\t", k.c_str());
      std::fprintf(log_file.fp, "\n");
    }
  }
  std::fprintf(log_file.fp, "%lf\t", run_cost);
  for (int i = 1; i <= param_count; ++i) std::fprintf(log_file.fp, "%le\t", param_values[i]);
  std::fprintf(log_file.fp, "\n");
  // The log is flushed after every run so that it holds each finished run even if the process ends
  // early.
  std::fflush(log_file.fp);
}

int montecarlo::run() {
  if (!input_ok) {
    std::printf("Error: unable to read the input monte carlo file.\n");
    return 0;
  }
  if (!observations_ok) return 0;
  if (run_count < 1) return 1;
  // The span views param_values from index 1 and is made once; draw_parameters rewrites the same
  // storage, so each trial sees the new sample.
  const std::span<const double> values(param_values.data() + 1, static_cast<std::size_t>(param_count));
  for (int n = 0; n < run_count; ++n) {
    draw_parameters();
    const double c = objective(replace_file, project_file, values, *cost, "temp");
    log_run(c);
    // A run without a usable result is never the best one.
    if (!cost->last_failed() && (!best_found || std::fabs(c) < std::fabs(best_cost))) {
      best_found = true;
      best_cost = c;
      for (int i = 1; i <= param_count; ++i) best_values[i] = param_values[i];
    }
    write_results_all(cost->results(), *env);
  }
  return 1;
}

void montecarlo::print_best() {
  // stdout is flushed first so that the summary comes after any output the runs left buffered.
  std::fflush(stdout);
  if (!best_found) {
    if (run_count < 1)
      std::printf("\n\nNo Monte Carlo run was asked for, so there is no best parameter set.\n");
    else
      std::printf("\n\nError: no Monte Carlo run gave a usable result; no best parameter set is written.\n");
    return;
  }
  std::printf("\n\nBest objective function value: %lf\nParameters:\n ", best_cost);
  for (int i = 1; i <= param_count; ++i) std::printf("%lf ", best_values[i]);
  std::printf("\n");
  guarded_file best;
  if (!open_guarded_file(best, "best.out", "w")) {
    std::printf("Warning: Unable to open the best.out file. Only printing results to stdout.\n");
    return;
  }
  std::fprintf(best.fp, "%lf:  ", best_cost);
  for (int i = 1; i <= param_count; ++i) std::fprintf(best.fp, "%le ", best_values[i]);
  std::fprintf(best.fp, "\n");
}

int run_montecarlo_mode(const parallel_env_t& env, int total_runs, const std::string& input_file) {
  // The failure count is taken before the runs, so only writes that fail during this mode's trials
  // fail the mode.
  const int write_failures_before = process.write_failures;
  const int groups = env.group_count > 0 ? env.group_count : 1;
  // Each group makes its share of the runs, rounded down: 10 runs over 3 groups give 3 each, 9 in
  // all.
  montecarlo mc(total_runs / groups, input_file, env);
  // The list is checked only when the input and the observations were read; otherwise run reports
  // the problem and returns 0.
  if (mc.input_ok && mc.observations_ok) {
    if (!check_calibration_list(mc.replace_file, mc.param_count)) return 0;
    for (const replace_param& p : process.replace_list) mc.keys.emplace_back(p.key.view());
  }
  if (!mc.run()) return 0;
  // A calibration whose log or model runs could not write a file (each
  // named on the error stream) does not report a best result as a success.
  guarded_file* const record[] = {&mc.log_file};
  if (!writes_complete(record) || process.write_failures != write_failures_before) {
    std::printf("\n\nError: files of the Monte Carlo runs could not be written completely (named on the error "
                "stream); the best parameter set is not reported.\n");
    return 0;
  }
  mc.print_best();
  // Runs were asked for and none gave a result: the calibration failed.
  return mc.best_found || mc.run_count < 1 ? 1 : 0;
}

}  // namespace nivra
