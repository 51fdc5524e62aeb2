// Overland point sources: their file and the step that puts their water and
// mass on the cells.
#include "quality/contaminant/overland_point_sources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock_state.h"
#include "clock/time_loop.h"
#include "core/errors.h"
#include "core/guarded_file.h"
#include "core/process.h"
#include "core/tokens.h"
#include "inputs/grid_state.h"
#include "maps/input_report.h"
#include "model/mass_ledger.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/water_ledger.h"
#include "quality/constituent_state.h"
#include "quality/constituent_terms.h"
#include "soil/infiltration_step.h"
#include "soil/soil_state.h"
#include "surface/blockage.h"
#include "surface/boundary_codes.h"
#include "surface/lake_storage.h"
#include "surface/overland_state.h"

namespace nivra {

namespace {

// The constituents a source gives concentrations of: the contaminants and
// the sediment classes that follow them.
int point_source_constituents(const constituent_state& k) {
  // A source line gives exactly this many values; nutrients are not counted. For example, 2
  // contaminants and 3 sediment classes take 5 concentrations.
  return k.num_contam_constituents + k.num_sed_constituents;
}

// Prints the problem with its line number, calls stop_with_own_message and returns false, so a
// caller can end with return refuse(...).
bool refuse(const std::string& file, int line, const char* what) {
  std::printf("Error: %s at line %d of the overland point source file %s.\n", what, line, file.c_str());
  stop_with_own_message();
  return false;
}

// The next line that holds something: blank lines and comments are
// passed over. False at the end of the file.
bool next_line(guarded_file& f, card_line& line, int& line_no) {
  // line_no counts every line read, including skipped blank and comment lines, so messages give
  // the file's own line numbers.
  while (read_line(line, f)) {
    ++line_no;
    std::string first;
    // Tokens are taken from a copy, so the line handed back still starts at its first token.
    card_line probe = line;
    if (!next_token(probe, first)) continue;
    // Any line whose first token starts with # is a comment, even when more text follows in that
    // token.
    if (first[0] == '#') continue;
    return true;
  }
  return false;
}

// A whole token read as a finite number; -1 none left, 0 not a number.
int number(card_line& line, double& v) {
  std::string t;
  if (!next_token(line, t)) return -1;
  // A token that will not parse whole, or parses to infinity or NaN, gives 0. Callers can then
  // tell a bad value (0) from a line that ended early (-1).
  return whole_token_double(t, v) && std::isfinite(v) ? 1 : 0;
}

bool read_sources(model_state& ms, guarded_file& f, const std::string& file) {
  constituent_state& k = ms.constituent;
  const grid_state& g = ms.grid;
  const int n = g.ncells;
  // The contaminants' concentrations, then (with the sediment classes
  // carried as constituents, which follow the contaminants) the classes'.
  const int contaminants = point_source_constituents(k);
  k.ov_point_q.alloc(n);
  // The table has at least one row even in a run with no constituents. Rows are constituents and
  // columns are cells.
  k.ov_point_conc.grow(std::max(k.num_constituents, 1), n);
  // Cell numbers run from 1 to n, hence n+1 entries. An entry is set once a source names that
  // cell.
  std::vector<char> taken(static_cast<std::size_t>(n) + 1, 0);
  card_line line;
  int line_no = 0;
  std::string word;
  double count_value = 0.0;
  // line_no+1 is the line just past the last one read, where NUM_SOURCES was expected.
  if (!next_line(f, line, line_no)) return refuse(file, line_no + 1, "the line NUM_SOURCES is missing");
  // Each cell holds at most one source, so the count is bounded by the cell count. For example,
  // 2.5, -1, or 1500 on a 1000-cell grid is refused.
  if (!next_token(line, word) || !keyword_equal(word, "NUM_SOURCES") || number(line, count_value) != 1 ||
      count_value < 0.0 || count_value != std::floor(count_value) || count_value > n)
    return refuse(file, line_no, "the first line must be NUM_SOURCES and a whole number from 0 to the number of cells");
  std::string extra;
  if (next_token(line, extra)) return refuse(file, line_no, "the NUM_SOURCES line holds more than the count");
  const int count = static_cast<int>(count_value);
  for (int s = 1; s <= count; ++s) {
    if (!next_line(f, line, line_no)) {
      std::printf("Error: the overland point source file %s names %d sources but holds %d.\n", file.c_str(), count,
                  s - 1);
      stop_with_own_message();
      return false;
    }
    double row = 0.0, col = 0.0, q = 0.0;
    if (number(line, row) != 1 || number(line, col) != 1 || row != std::floor(row) || col != std::floor(col))
      return refuse(file, line_no, "a source must start with the whole row and column of its cell");
    const int r = static_cast<int>(row), c = static_cast<int>(col);
    // mask maps a 1-based row and column to a cell number, with values below 1 outside the
    // watershed. The range checks come first, so mask is never indexed out of bounds.
    if (r < 1 || r > g.rows || c < 1 || c > g.cols || g.mask.empty() || g.mask[r][c] < 1)
      return refuse(file, line_no, "the cell of a source lies outside the watershed");
    const int cell = g.mask[r][c];
    if (taken[static_cast<std::size_t>(cell)]) return refuse(file, line_no, "a cell is named by a second source");
    taken[static_cast<std::size_t>(cell)] = 1;
    const int nq = number(line, q);
    if (nq != 1 || q < 0.0) return refuse(file, line_no, "the discharge must be a finite number of at least 0 m3/s");
    // This check applies only when overland boundaries are on and the boundary type table exists.
    if (ms.overland.ov_boundary && !ms.overland.boundary_type.empty() &&
        boundary::holds_level(ms.overland.boundary_type[cell]))
      return refuse(file, line_no, "a source lies on a cell whose water level a boundary holds");
    // The count a line takes, for the message of one that gives another.
    const auto taking = [&](const char* fewer_or_more) {
      return std::string("a source gives ") + fewer_or_more + " concentrations than the run has contaminants" +
             (k.num_sed_constituents > 0 ? " and sediment classes" : "") + " (it takes " +
             std::to_string(contaminants) + ", one per " +
             (k.num_sed_constituents > 0 ? "contaminant and then one per sediment class" : "contaminant") +
             (k.nutrients ? "; the nutrients take none" : "") + ")";
    };
    for (int j = 1; j <= contaminants; ++j) {
      double conc = 0.0;
      const int got = number(line, conc);
      // -1 means the line ran out of tokens; 0 is handled below as a bad value.
      if (got == -1) return refuse(file, line_no, taking("fewer").c_str());
      if (got != 1 || conc < 0.0)
        return refuse(file, line_no, "a concentration must be a finite number of at least 0 g/m3");
      // Concentrations fill rows 1 to contaminants in file order: contaminants first, then
      // sediment classes.
      k.ov_point_conc(j, cell) = conc;
    }
    if (next_token(line, extra)) return refuse(file, line_no, taking("more").c_str());
    // The discharge is stored only after the whole line has passed. The concentrations for the
    // cell were already written.
    k.ov_point_q[cell] = q;
  }
  if (next_line(f, line, line_no)) return refuse(file, line_no, "the file goes on after its last source");
  return true;
}

}  // namespace

void read_overland_point_sources(model_state& ms) {
  constituent_state& k = ms.constituent;
  // Nothing is read unless overland contaminant transport is on and a source file was given.
  if (!k.ov_con_trans || !k.ov_point_source_given) return;
  const std::string file(ms.project.ov_point_source.view());
  input_report(ms, console_rule::unless_quiet, "reading overland point sources from file: %s\n", file.c_str());
  if (!open_input_file(k.ov_point_source_file, file)) {
    std::printf("Error: unable to open the overland point source file %s.\n", file.c_str());
    stop_with_own_message();
    return;
  }
  // The result is not checked here; refuse has already reported any error. The file is closed
  // either way.
  read_sources(ms, k.ov_point_source_file, file);
  close_guarded_file(k.ov_point_source_file);
}

void apply_overland_point_sources(model_state& ms) {
  constituent_state& k = ms.constituent;
  // An empty discharge table means the sources were never read.
  if (!k.ov_con_trans || !k.ov_point_source_given || k.ov_point_q.empty()) return;
  clock_state& clock = ms.clock;
  // Runs only once the contaminant clock's next time has come, within the tolerance. For example,
  // with next_time 100 and tol 0.001, model time 99.9995 passes.
  if (clock.model_time < clock.ov_con_clock.next_time - clock.time_tol) return;
  const double dt = seconds_since(ms, clock.ov_con_clock.last_time);
  // Rejects zero, negative and NaN spans.
  if (!(dt > 0.0)) return;
  const int n = ms.grid.ncells;
  const double area = ms.grid.grid_size * ms.grid.grid_size;
  const double* blocked = blocked_cells(ms.overland);
  double volume = 0.0;
  bool any = false;
  for (int i = 1; i <= n; ++i) {
    // Volume in m3 since the last contaminant step: 0.02 m3/s over 30 s gives 0.6 m3.
    const double v = dt * k.ov_point_q[i];
    if (!(v > 0.0)) continue;
    any = true;
    volume += v;
    // The water is poured over the cell area scaled by open_share for that cell's blockage.
    pour_onto_cell(ms, i, v, area * open_share(blocked, i));
    for (int c = 1; c <= point_source_constituents(k); ++c) {
      // m3 times g/m3 gives grams: 0.6 m3 at 5 g/m3 adds 3 g. The books take m/1000, which is
      // kilograms.
      const double m = v * k.ov_point_conc(c, i);
      k.ov_mass(c, i) += m;
      if (k.mass_books) k.mass_books->book(c, row(constituent_term::overland_point_source), m / 1000.0);
    }
  }
  // The total is booked even when it is zero.
  ms.ledger.book(water_flux::overland_point_sources, volume);
  if (!any) return;
  // The water on the ground wakes the overland and infiltration steps.
  const double t = clock.model_time + clock.ov_dt_days;
  if (clock.ov_next_time > t) {
    clock.ov_next_time = t;
    clock.ov_last_time = std::min(clock.ov_last_time, clock.model_time);
  }
  if (clock.inf_next_time > t) {
    clock.inf_next_time = t;
    clock.inf_last_time = std::min(clock.inf_last_time, clock.model_time);
  }
  // Redistribution fronts that stopped with the dry surface start again
  // from the accounting layer's water, as at an event's start; the event's
  // initial soil saturation stays what the event started with (or not
  // known, as it was).
  soil_state& s = ms.soil;
  if (s.inf_redist && !clock.inf_redist_active) {
    // These two are saved and restored around start_infiltration_event, so the event it starts
    // keeps the earlier values.
    const double event_start_saturation = s.init_soil_water;
    const int known = s.event_start_known;
    start_infiltration_event(ms);
    s.init_soil_water = event_start_saturation;
    s.event_start_known = known;
  }
  ms.overland.ov_water_at_start = 1;
}

}  // namespace nivra
