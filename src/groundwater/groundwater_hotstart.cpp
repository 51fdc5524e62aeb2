#include "groundwater/groundwater_hotstart.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "clock/clock_lines.h"
#include "clock/time_loop.h"
#include "core/guarded_file.h"
#include "core/state_file.h"
#include "core/value_range.h"
#include "groundwater/groundwater_state.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"

namespace nivra {

namespace {

constexpr const char* header = "NIVRA_GROUNDWATER_STATE";

// The water waiting for cell c's table, m over the cell: what
// groundwater_storage counts besides the heads.
double pending_water(const groundwater_state& gw, int c, double area) {
  double v = 0.0;
  if (gw.gw_recharge.size() >= c) v += gw.gw_recharge[c];
  if (gw.cell_stream_exchange_vol.size() >= c) v -= gw.cell_stream_exchange_vol[c] / area;
  if (gw.gw_tile_vol_cell.size() >= c) v -= gw.gw_tile_vol_cell[c] / area;
  if (gw.lake_source.size() >= c) v -= gw.lake_source[c] / area;
  return v;
}

// What the streams, the tile drains and the lakes took from cell c since
// the last solve, m3 (negative: gave), each apart: the solve takes them as
// sinks beside the recharge, and the streams' exchange until then holds
// the table where they left it.
double pool_of(const array1d<double>& pool, int c) { return pool.size() >= c ? pool[c] : 0.0; }

}  // namespace

void write_groundwater_state_file(std::FILE* f, const model_state& ms) {
  if (!f) return;
  const double area = ms.grid.grid_size * ms.grid.grid_size;
  const clock_state& k = ms.clock;
  const carried_clock clock = clock_to_carry(k.gw_dt, k.gw_last_time, k.gw_next_time, k.model_time, k.gw_pace);
  std::fprintf(f, "%s\n", header);
  std::fprintf(f, "# the solve's step (s), the seconds since it last ran and until it is next due, the sweep of the "
                  "next solve, the model time the run ended (Julian days), the step's pace\nCLOCK %.17g %.17g %.17g %d %.17g %s\n",
               clock.dt, clock.since, clock.next_in, ms.groundwater.gw_sweep, k.model_time, pace_word(clock.pace));
  std::fprintf(f, "# cell  the water that reached the table since the last solve (m over the cell)  the table to "
                  "the last digit (m)  of that water: the recharge (m over the cell), what the streams, the tile "
                  "drains and the lakes took from the aquifer (m3)  the rate at which the water above the ground "
                  "comes out (m over the cell per second) and what of it has still to come out (m over the cell)\n");
  std::fprintf(f, "CELLS %d\n", ms.grid.ncells);
  const groundwater_state& g = ms.groundwater;
  for (int c = 1; c <= ms.grid.ncells; ++c)
    std::fprintf(f, "CELL %d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", c, pending_water(g, c, area),
                 g.elevgw.size() >= c ? g.elevgw[c] : 0.0, pool_of(g.gw_recharge, c),
                 pool_of(g.cell_stream_exchange_vol, c), pool_of(g.gw_tile_vol_cell, c), pool_of(g.lake_source, c),
                 pool_of(g.return_rate, c), pool_of(g.return_left, c));
  std::fprintf(f, "END\n");
}

bool read_groundwater_state_file(guarded_file& f, model_state& ms) {
  groundwater_state& gw = ms.groundwater;
  const int n = ms.grid.ncells;
  state_file_reader in(f, "the groundwater hot-start state");
  if (!in.header(header)) return false;
  // The clock and the sweep (a file written before they were carried has
  // neither: the solves keep the run's own).
  carried_clock clock;
  int sweep = gw.gw_sweep;
  double ended = 0.0;
  if (!in.next()) return in.expect("CELLS");
  if (in.card() == "CLOCK") {
    card_numbers num = in.numbers();
    if (!read_clock_numbers(num, "the solve's step", clock) ||
        !num.whole("the sweep of the next solve", sweep, from_to(1, 2)) ||
        (!num.at_end() && !read_end_time(num, ended)))
      return in.stop();
    if (!read_clock_pace(in, clock, {clock_pace::aquifer, clock_pace::overland, clock_pace::model, clock_pace::hourly}) ||
        !in.expect("CELLS"))
      return false;
    clock.given = true;
  } else if (in.card() != "CELLS") {
    std::fprintf(stderr, "Error: %s %s has no CELLS line where line %d stands.\n", in.kind(), in.name(), in.line_no());
    return in.stop();
  }
  {
    card_numbers num = in.numbers();
    int cells = 0;
    if (!num.whole("the number of cells", cells, from_to(0, 2000000000))) return in.stop();
    if (cells != n) {
      std::fprintf(stderr, "Error: line %d of %s %s gives %d cells; the watershed has %d.\n", in.line_no(), in.kind(),
                   in.name(), cells, n);
      return in.stop();
    }
    if (!in.ends()) return false;
  }
  std::vector<double> water(static_cast<std::size_t>(n) + 1, 0.0), table(water), recharge(water), stream(water),
      tile(water), lake(water), rate(water), left(water);
  std::vector<char> table_given(water.size(), 0), parts_given(water.size(), 0), pace_given(water.size(), 0);
  const bool read = in.read_cells(n, [&](int c, card_numbers& num) {
    const std::size_t i = static_cast<std::size_t>(c);
    if (!num.real("the water waiting for the table", water[i], from_to(-1e4, 1e4, "m"))) return in.stop();
    if (!num.at_end()) {
      if (!num.real("the water table", table[i], ground_elevation)) return in.stop();
      table_given[i] = 1;
    }
    // The parts of that water (a file written before they were carried
    // has the sum alone, which joins the recharge).
    if (!num.at_end()) {
      constexpr value_range volume = from_to(-1e12, 1e12, "m3");
      if (!num.real("the recharge waiting for the table", recharge[i], from_to(-1e4, 1e4, "m")) ||
          !num.real("the water the streams took", stream[i], volume) ||
          !num.real("the water the tile drains took", tile[i], volume) ||
          !num.real("the water the lakes took", lake[i], volume))
        return in.stop();
      parts_given[i] = 1;
    }
    // The pace of the water above the ground (a file written before it was
    // carried has none: the water comes out as a table above the ground at
    // a run's start).
    if (!num.at_end()) {
      if (!num.real("the rate at which the water above the ground comes out", rate[i], from_to(0.0, 1.0, "m/s")) ||
          !num.real("the water above the ground still to come out", left[i], from_to(0.0, 1e4, "m")))
        return in.stop();
      pace_given[i] = 1;
    }
    return in.ends();
  });
  if (!read) return false;
  gw.carried_gw_clock = clock;
  gw.carried_gw_ended = ended;
  gw.gw_sweep = sweep;
  // The map holds the table to nine decimals, the companion to the last
  // digit: where the two agree the companion's is the table (a map changed
  // since keeps its own values).
  for (int c = 1; c <= n && gw.elevgw.size() == n; ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    if (table_given[i] && map_holds(gw.elevgw[c], table[i]))
      gw.elevgw[c] = table[i];
  }
  if (gw.return_rate.size() == n && gw.return_left.size() == n)
    for (int c = 1; c <= n; ++c) {
      const std::size_t i = static_cast<std::size_t>(c);
      if (!pace_given[i]) continue;
      gw.return_rate[c] = rate[i];
      gw.return_left[c] = left[i];
    }
  if (gw.gw_recharge.size() != n) return true;
  for (int c = 1; c <= n; ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    if (!parts_given[i]) {
      gw.gw_recharge[c] += water[i];
      continue;
    }
    // A pool this run does not keep (no tile drains, no lakes) joins the
    // recharge, less what it took.
    const double area = ms.grid.grid_size * ms.grid.grid_size;
    gw.gw_recharge[c] += recharge[i];
    for (auto [pool, v] : {std::pair{&gw.cell_stream_exchange_vol, stream[i]}, std::pair{&gw.gw_tile_vol_cell, tile[i]},
                           std::pair{&gw.lake_source, lake[i]}}) {
      if (pool->size() == n)
        (*pool)[c] += v;
      else if (v != 0.0)
        gw.gw_recharge[c] -= v / area;
    }
  }
  return true;
}

}  // namespace nivra
