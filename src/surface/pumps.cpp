/*
 * Pump ratings are parsed from a line of words and bound to a named series. The overland pumps are
 * read from the OV_PUMP file into ov.ov_pumps, which is rebuilt on each call, and apply_pumps
 * walks that list on every overland step. A pump on a cell routed within the sub-steps only
 * receives its step's time-series rate here. Every other pump drains its cell at once, and the
 * total volume lifted is booked in the ledger.
 */
#include "surface/pumps.h"

#include <algorithm>
#include <cstdio>

#include "clock/clock_state.h"
#include "core/elevation_series.h"
#include "core/errors.h"
#include "core/guarded_file.h"
#include "core/process.h"
#include "core/time_series.h"
#include "core/value_range.h"
#include "inputs/grid_state.h"
#include "maps/input_report.h"
#include "model/model_state.h"
#include "model/project.h"
#include "model/water_ledger.h"
#include "surface/blockage.h"
#include "surface/boundary_codes.h"
#include "surface/cell_exchange.h"
#include "surface/overland_state.h"

namespace nivra {

// A TS rating ignores the depth and averages its series over the `seconds` that end at model_time.
// An ELEV rating ignores the clock and interpolates its series at the depth.
double pump_rating::rate(double depth, double model_time, double seconds) const {
  return flow_type == pump_flow::ts ? ts_mean_over(model_time, seconds, ts) : elev_series_interp(depth, es);
}

// The flow type is matched on its leading letters, so any word beginning ELEV or TS is taken
// ("TSERIES" reads as TS). A missing word reads as empty and is refused. The rates are checked in
// two passes: a negative rate gets its own message, then the first rate outside pumped_rate is
// named with its value.
bool parse_pump(card_line& line, int& a, int& b, pump_rating& rating, std::string& why) {
  std::string tok;
  if (!next_token(line, tok) || !whole_token_int(tok, a) || !next_token(line, tok) || !whole_token_int(tok, b)) {
    why = "does not begin with two whole numbers";
    return false;
  }
  std::string type, name;
  next_token(line, type);
  if (type.compare(0, 4, "ELEV") == 0) {
    rating.flow_type = pump_flow::elev;
  } else if (type.compare(0, 2, "TS") == 0) {
    rating.flow_type = pump_flow::ts;
  } else {
    why = "gives the flow type \"" + type + "\": it must be ELEV or TS";
    return false;
  }
  next_token(line, name);
  strip_quotes(name);
  if (name.empty()) {
    why = "names no series after its flow type";
    return false;
  }
  const std::vector<double>* rates = nullptr;
  if (rating.flow_type == pump_flow::ts) {
    rating.ts = find_time_series(name);
    if (rating.ts) rates = &rating.ts->values;
  } else {
    rating.es = find_elev_series(name);
    if (rating.es) rates = &rating.es->y;
  }
  if (!rates) {
    why = std::string("names the ") + (rating.flow_type == pump_flow::ts ? "time" : "elevation") + " series \"" +
          name + "\", which no series file of the project holds";
    return false;
  }
  if (std::any_of(rates->begin(), rates->end(), [](double v) { return v < 0.0; })) {
    why = "names the series \"" + name + "\", which gives a negative rate: a pump lifts water one way";
    return false;
  }
  const auto beyond = std::find_if(rates->begin(), rates->end(), [](double v) { return !pumped_rate.contains(v); });
  if (beyond != rates->end()) {
    char value[32];
    std::snprintf(value, sizeof value, "%g", *beyond);
    why = "names the series \"" + name + "\", which gives the rate " + value + "; a pump takes " +
          pumped_rate.describe();
    return false;
  }
  return true;
}

// Each non-blank line is one pump. A line of only spaces, tabs, commas or carriage returns is
// skipped but still counted, so the line numbers in messages match the file. The first faulty line
// names the file and the line, stops the reading there, and leaves the pumps already read in the
// list.
void read_overland_pumps(model_state& ms) {
  overland_state& ov = ms.overland;
  ov.ov_pumps.clear();
  if (!ov.ov_pump_given) return;
  guarded_file f;
  const std::string name = ms.project.ov_pump.c_str();
  if (!open_input_file(f, name)) {
    set_error(83);
    report_error();
    return;
  }
  card_line line;
  for (int n = 1; read_line(line, f); ++n) {
    if (line.rest().find_first_not_of(" \t,\r") == std::string_view::npos) continue;
    overland_pump p;
    int row = 0, col = 0;
    std::string why;
    if (parse_pump(line, row, col, p.rating, why)) {
      const bool inside = row >= 1 && row <= ms.grid.rows && col >= 1 && col <= ms.grid.cols;
      // mask maps a row and column to a cell number, with 0 meaning no cell of the watershed. A
      // row or column off the grid gets 0 without the mask being read.
      p.cell = inside ? ms.grid.mask[row][col] : 0;
      if (p.cell == 0) why = "names row " + std::to_string(row) + ", column " + std::to_string(col) +
                             ", which is no cell of the watershed";
    }
    if (!why.empty()) {
      std::printf("Error: line %d of the overland pump file %s %s.\n", n, f.name.c_str(), why.c_str());
      set_error(own_message_code);
      report_error();
      return;
    }
    ov.ov_pumps.push_back(p);
    // A pump on a cell held at a level lifts the boundary's water, which the
    // boundary makes up at once: it runs at its full rate for as long as it
    // runs, and drains nothing of the land.
    const int type = ov.ov_boundary && ov.boundary_type.size() >= p.cell ? ov.boundary_type[p.cell] : boundary::none;
    if (boundary::holds_level(type)) {
      char text[700];
      std::snprintf(text, sizeof text,
                    "line %d of the overland pump file %s (OV_PUMP) puts a pump on row %d, column %d (cell %d), a "
                    "cell the overland boundary holds at %s (type %d of the OVERLAND_BOUNDARY table): the boundary "
                    "makes up at once whatever the pump lifts, so it lifts its full rate out of the held water for "
                    "as long as it runs, booked as head inflow and as water lifted by overland pumps, and drains "
                    "nothing of the land; the run goes on so. Put the pump on a cell of the land it is to drain.",
                    n, f.name.c_str(), row, col, p.cell,
                    type == boundary::level_series ? "the level of a time series" : "a fixed level", type);
      warn_at_set_up(ms, text);
    }
  }
  std::printf("%d overland pumps read from file %s\n", static_cast<int>(ov.ov_pumps.size()), name.c_str());
}

void apply_pumps(model_state& ms, double dt) {
  overland_state& ov = ms.overland;
  const double area = ms.grid.grid_size * ms.grid.grid_size;
  const double* blocked = blocked_cells(ov);
  double lifted = 0.0;
  for (overland_pump& p : ov.ov_pumps) {
    // The routing lifts the water of a pump on a cell whose depth follows
    // it, on its sub-steps.
    if (routed_cell(ov, ms.lake, p.cell)) {
      // Only a TS rating is averaged here, over this step's whole dt, into step_rate.
      if (p.rating.flow_type == pump_flow::ts) p.step_rate = p.rating.rate(0.0, ms.clock.model_time, dt);
      continue;
    }
    double& h = ov.ov_depth[p.cell];
    const double open = area * open_share(blocked, p.cell);
    // The rate becomes a depth over the cell's unblocked area, capped at the water there. At 0.5
    // m3/s for 60 s on a fully open 10 m cell, 30 m3 over 100 m2 is 0.3 m. With 0.2 m standing,
    // 0.2 m is taken and 20 m3 is lifted.
    const double wanted = std::max(p.rating.rate(h, ms.clock.model_time, dt), 0.0) * dt / open;
    const double taken = std::min(wanted, std::max(h, 0.0));
    h -= taken;
    lifted += taken * open;
  }
  // When the run is stopping on an error, the volume is not booked, although the depths have
  // already been lowered.
  if (process.error_block.stop) return;
  ms.ledger.book(water_flux::overland_pumping, lifted);
}

}  // namespace nivra
