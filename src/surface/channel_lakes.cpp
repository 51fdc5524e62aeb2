/*
 * Keeps the channel lakes' cells, levels, volumes and areas in step with their water, and moves
 * water between the lakes, the air and the ground. init_channel_lakes sorts each lake's listed
 * search cells lowest ground first, takes the cells under its starting level and sets its volume
 * and area, from the rating curve or from those cells' depths. After the volumes change,
 * lake_cells_update has each lake take the cells it now covers (their overland water becomes lake
 * water) and give back those it has left: a flat pool over the sorted cells, or the rating curve's
 * level. lake_seepage_rates sets each covered cell's rate through the bed, lake_bed_seepage holds
 * and books it, and follow_lake_beds marks the covered cells in the aquifer's boundary codes.
 */
#include "surface/channel_lakes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/arrays.h"
#include "core/errors.h"
#include "core/guarded_file.h"
#include "groundwater/aquifer.h"
#include "inputs/grid_state.h"
#include "surface/blockage.h"

namespace nivra {

namespace {

// A cell joins a lake whose level stands more than this above its ground.
constexpr double join_margin = 1e-7;

// Warning flags of a lake (lake_full_warned).
constexpr int warned_full = 1, warned_rating = 2;

// Writes the text to standard output and, when a summary file is open, to it as well.
void both(FILE* summary, const char* text) {
  std::fputs(text, stdout);
  if (summary) std::fputs(text, summary);
}

// A value of the lake's rating curve; a volume beyond the table warns once.
double rating(lake_state& lakes, int lake, double x, const std::vector<double>& xs, const std::vector<double>& ys,
              FILE* summary) {
  // The lookup already clamps to the curve's ends; the warned_rating bit shares lake_full_warned
  // with warned_full, so each of the two warnings fires at most once per lake, independently of
  // the other.
  const rating_value v = lake_rating_lookup(x, xs, ys);
  if (v.outside && !(lakes.lake_full_warned[lake] & warned_rating)) {
    lakes.lake_full_warned[lake] |= warned_rating;
    char text[400];
    std::snprintf(text, sizeof text,
                  "Warning: the rating curve of lake %d ends at %.2lf; the lake's %.2lf lies beyond it and takes "
                  "the value of the curve's end, %.2lf.\n",
                  lake, x < xs.front() ? xs.front() : xs.back(), x, v.y);
    both(summary, text);
  }
  return v.y;
}

// The flat pool of a lake without a rating curve: the number of its
// search cells (lowest ground first) under water and its level, for a
// volume. The first cell always counts, so an empty lake stands at its
// ground (below it when the volume is negative).
void flat_pool(const channel_lake& k, const double* z, double area, double volume, int& cells, double& level) {
  // Needs at least one search cell. The level is the flat surface whose depths over the first n
  // cells sum to volume/area: level = (volume/area + sum of their grounds)/n. Example: grounds 10,
  // 11, 13, area 100, volume 250: n=1 gives 12.5, above 11, so n=2 gives (2.5+21)/2 = 11.75, not
  // above 13, so 2 cells at 11.75 (depths 1.75 + 0.75 = 2.5).
  const std::vector<int>& s = k.search_cell;
  const int m = static_cast<int>(s.size());
  double sum = z[s[0]];
  int n = 1;
  level = volume / area + sum;
  while (n < m && level > z[s[static_cast<std::size_t>(n)]] + join_margin) {
    sum += z[s[static_cast<std::size_t>(n)]];
    ++n;
    level = (volume / area + sum) / n;
  }
  cells = n;
}

// A flat pool reaching a cell held by another lake is fatal: the error is set and false makes
// lake_cells_update return with ok false.
bool lakes_met(int cell) {
  std::printf("Your lake has potentially merged with another lake.....\n"
              "Current NIVRA formulation is not up for this. Will be soon.\n"
              "NIVRA Terminating.\n");
  (void)cell;
  set_error(own_message_code);
  report_error();
  return false;
}

// A cell joins lake L: its overland water, which stands on the cell's open
// part (blocked: the cells' blocked shares, null without blockage), becomes
// the lake's.
void join(lake_state& lakes, int L, int c, double* depth, const double* blocked, double area, lake_update_books& b) {
  // new_flooded_grid 1 marks a cell taken in this update; the snow step uses it to hand the cell's
  // pack to the lake.
  lakes.lake_mask[c] = L;
  lakes.new_flooded_grid[c] = 1;
  // Depths at or below 1e-16 bring no water but are still zeroed. The volume goes into
  // taken_from_cells so the ledger can move it from overland water to lake water.
  const double v = depth[c] > 1e-16 ? depth[c] * area * open_share(blocked, c) : 0.0;
  msg_printf("Lake %d is taking cell %d with depth %lf\n", L, c, depth[c]);
  depth[c] = 0.0;
  lakes.lake_volume[L] += v;
  b.taken_from_cells += v;
}

// The cell starts dry: whatever the lake held over it stays in the lake's volume, and -1 marks a
// cell given back in this update.
void leave(lake_state& lakes, int c, double* depth) {
  lakes.lake_mask[c] = no_lake;
  lakes.new_flooded_grid[c] = -1;
  depth[c] = 0.0;
}

bool update_flat_lake(lake_state& lakes, int L, const grid_state& grid, double* depth, const double* blocked,
                      FILE* summary, lake_update_books& b) {
  const channel_lake& k = lakes.chan_lake[L];
  const double area = grid.grid_size * grid.grid_size;
  const double* z = grid.elevation.data();
  int cells = 0;
  double level = 0.0;
  // Joining cells bring their water, which may lift the pool over more.
  for (;;) {
    flat_pool(k, z, area, lakes.lake_volume[L], cells, level);
    bool joined = false;
    for (int i = 0; i < cells; ++i) {
      const int c = k.search_cell[static_cast<std::size_t>(i)];
      if (lakes.lake_mask[c] == L) continue;
      if (lake_cell(lakes.lake_mask[c])) return lakes_met(c);
      join(lakes, L, c, depth, blocked, area, b);
      joined = true;
    }
    if (!joined) break;
  }
  // Because the cells are sorted lowest first, the pool is always a leading run of the list; any
  // cell of this lake past it is released.
  for (std::size_t i = static_cast<std::size_t>(cells); i < k.search_cell.size(); ++i) {
    const int c = k.search_cell[i];
    if (lakes.lake_mask[c] != L) continue;
    leave(lakes, c, depth);
    msg_printf("Removing cell %d from lake\n", c);
  }
  // Full means every listed cell is under water and the level stands above the highest of them;
  // the pool then rises as if walled in.
  const bool full = cells == static_cast<int>(k.search_cell.size()) &&
                    level > z[k.search_cell.back()] + join_margin;
  if (full && !(lakes.lake_full_warned[L] & warned_full)) {
    lakes.lake_full_warned[L] |= warned_full;
    both(summary, ("Warning: " + full_lake_warning(lakes, grid, L) + "\n").c_str());
  }
  // Only the step in which the volume falls from positive to zero or below prints this; flat_pool
  // still keeps the first cell as the lake.
  if (lakes.lake_volume[L] <= 0.0 && lakes.prevlake_volume[L] > 0.0)
    std::printf("Lake %d has gone completely dry and has no inundated overland flow cells \n"
                "NIVRA will proceed assuming there is one cell inundated \n"
                "Consider increasing the initial water surface elevation, or using the static lake option \n",
                L);
  lakes.lake_elev[L] = level;
  lakes.lake_cells[L] = cells;
  lakes.lake_area[L] = cells * area;
  lakes.prevlake_volume[L] = lakes.lake_volume[L];
  return true;
}

void update_rated_lake(lake_state& lakes, int L, const grid_state& grid, double* depth, const double* blocked,
                       FILE* summary, lake_update_books& b) {
  const channel_lake& k = lakes.chan_lake[L];
  const double area = grid.grid_size * grid.grid_size;
  const double* z = grid.elevation.data();
  // Level from the volume-to-elevation curve. A static lake skips the joins and leaves below, so
  // it keeps its cells. A falling volume only releases cells; a steady or rising one only joins.
  double E = rating(lakes, L, lakes.lake_volume[L], k.rate_volume, k.rate_elev, summary);
  const double dV = lakes.lake_volume[L] - lakes.prevlake_volume[L];
  if (!k.yes_static_lake) {
    if (dV < 0.0) {
      for (const int c : k.search_cell) {
        // A cell is released once its ground lies above the level, not merely at it.
        if (lakes.lake_mask[c] != L || z[c] <= E) continue;
        leave(lakes, c, depth);
        msg_printf("Removing cell %d from lake %d \n", c, L);
      }
    } else {
      for (const int c : k.search_cell) {
        // Unlike the flat lake, a cell already in any lake, another one included, is passed over
        // without an error.
        if (lake_cell(lakes.lake_mask[c]) || z[c] + join_margin >= E) continue;
        join(lakes, L, c, depth, blocked, area, b);
      }
      // Joined cells brought their water, so the level is read again from the new volume.
      E = rating(lakes, L, lakes.lake_volume[L], k.rate_volume, k.rate_elev, summary);
    }
  }
  int cells = 0;
  // Cells are counted from the mask; the area comes from the volume-to-area curve, not from that
  // count.
  for (const int c : k.search_cell) cells += lakes.lake_mask[c] == L;
  lakes.lake_elev[L] = E;
  lakes.lake_area[L] = rating(lakes, L, lakes.lake_volume[L], k.rate_volume, k.rate_area, summary);
  lakes.lake_cells[L] = cells;
  lakes.prevlake_volume[L] = lakes.lake_volume[L];
}

}  // namespace

std::string full_lake_warning(const lake_state& lakes, const grid_state& grid, int L) {
  const channel_lake& k = lakes.chan_lake[L];
  // The warning names the last listed cell, the highest, as the one the lake has risen above.
  const int top = k.search_cell.back();  // the list runs lowest ground first
  char text[600];
  std::snprintf(text, sizeof text,
                "lake %d (link %d of the channel input file) has covered all %d cells of its NUMPTS list and risen "
                "above the ground of the highest of them (%.3f m at row %d, column %d); it rises on them as if "
                "walled in, its water spreading onto no other cell. To let it spread, list under NUMPTS the cells "
                "its water would reach (its MAXWSE limits nothing).",
                L, k.link, static_cast<int>(k.search_cell.size()), grid.elevation[top], k.search_row.back(),
                k.search_col.back());
  return text;
}

bool lake_has_filled_its_cells(const lake_state& lakes, int L) {
  // Lakes outside 1 to the flags' size count as not filled.
  return L >= 1 && L <= lakes.lake_full_warned.size() && (lakes.lake_full_warned[L] & warned_full);
}

// Expects xs ascending. An empty table returns the default value. At or beyond either end the
// end's y is returned, flagged outside only when strictly beyond. Inside, upper_bound finds the
// first x above; example xs {0,100,200}, ys {10,11,13}, x=150 gives i=2 and y = 11 + 2·0.5 = 12.
rating_value lake_rating_lookup(double x, const std::vector<double>& xs, const std::vector<double>& ys) {
  rating_value r;
  if (xs.empty()) return r;
  if (x <= xs.front() || x >= xs.back()) {
    r.outside = x < xs.front() || x > xs.back();
    r.y = x <= xs.front() ? ys.front() : ys.back();
    return r;
  }
  const std::size_t i = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin());
  const double x0 = xs[i - 1], x1 = xs[i];
  r.y = ys[i - 1] + (ys[i] - ys[i - 1]) * (x - x0) / (x1 - x0);
  return r;
}

bool init_channel_lakes(lake_state& lakes, const grid_state& grid, const char* file) {
  const int n = lakes.num_lakes;
  if (!lakes.chan_lakes || n < 1) return true;
  for (array1d<double>* a : {&lakes.lake_elev, &lakes.lake_volume, &lakes.lake_area, &lakes.prevlake_volume,
                             &lakes.lake_in_dv, &lakes.lake_out_dv, &lakes.cumulative_lake_evap})
    a->alloc(n);
  lakes.lake_cells.alloc(n);
  lakes.lake_full_warned.alloc(n);
  lakes.lake_mask.alloc(grid.ncells);
  lakes.new_flooded_grid.alloc(grid.ncells);
  const double area = grid.grid_size * grid.grid_size;
  const double* z = grid.elevation.data();
  for (int L = 1; L <= n; ++L) {
    channel_lake& k = lakes.chan_lake[L];
    // The search cells, lowest ground first (ties keep the file's order).
    k.search_cell.clear();
    for (std::size_t p = 0; p < k.search_row.size(); ++p) {
      const int r = k.search_row[p], c = k.search_col[p];
      // The mask keeps a spare row and column of zeros on every side.
      const bool inside = r < grid.mask.rows() && c < grid.mask.cols();
      const int cell = inside ? grid.mask[r][c] : 0;
      if (cell < 1) {
        std::fprintf(stderr, "Error: the lake of link %d in the channel input file %s lists the cell at row %d, "
                             "column %d, which is %s.\n",
                     k.link, file, r, c, inside ? "outside the watershed" : "outside the grid");
        set_error(own_message_code);
        report_error();
        return false;
      }
      // A cell listed twice would count its water twice.
      const auto seen = std::find(k.search_cell.begin(), k.search_cell.end(), cell);
      if (seen != k.search_cell.end()) {
        std::fprintf(stderr, "Error: the lake of link %d in the channel input file %s lists the cell at row %d, "
                             "column %d twice (entries %d and %d of its NUMPTS list).\n",
                     k.link, file, r, c, static_cast<int>(seen - k.search_cell.begin()) + 1, static_cast<int>(p) + 1);
        set_error(own_message_code);
        report_error();
        return false;
      }
      k.search_cell.push_back(cell);
    }
    // The sort runs on indices so that each cell's row and column move with it, keeping the three
    // lists aligned.
    std::vector<std::size_t> order(k.search_cell.size());
    for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return z[k.search_cell[a]] < z[k.search_cell[b]]; });
    std::vector<int> cells(order.size()), rows(order.size()), cols(order.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
      cells[p] = k.search_cell[order[p]];
      rows[p] = k.search_row[order[p]];
      cols[p] = k.search_col[order[p]];
    }
    k.search_cell = std::move(cells);
    k.search_row = std::move(rows);
    k.search_col = std::move(cols);

    msg_printf("Minimum Water Surface Elevation Lake #%d: %.2lf\n", L, k.minwse);
    msg_printf("Initial Water Surface Elevation Lake #%d: %.2lf\n", L, k.initwse);
    msg_printf("Maximum Water Surface Elevation Lake #%d: %.2lf\n", L, k.maxwse);
    msg_printf("number of coords for lake #%d's search order: %d\n", L, static_cast<int>(k.search_cell.size()));

    int joined = 0;
    double volume = 0.0;
    for (const int c : k.search_cell) {
      // A cell starts in the lake when its ground lies below the starting level by more than the
      // margin; a static lake with a rating curve takes all its listed cells whatever their
      // ground.
      const bool under = z[c] + join_margin < k.initwse;
      if (!(under || (k.yes_defined_curve_lake && k.yes_static_lake))) continue;
      // A cell claimed by an earlier lake is an error here, so no cell starts in two lakes.
      if (lake_cell(lakes.lake_mask[c]) && lakes.lake_mask[c] != L) {
        std::fprintf(stderr, "Error: cell %d lies in lake %d and in lake %d of the channel input file %s.\n", c,
                     lakes.lake_mask[c], L, file);
        set_error(own_message_code);
        report_error();
        return false;
      }
      lakes.lake_mask[c] = L;
      ++joined;
      // A flat lake's volume sums the depths of its taken cells: starting level 12 over grounds 10
      // and 11 with area 100 gives 300 m3.
      if (!k.yes_defined_curve_lake) volume += (k.initwse - z[c]) * area;
    }
    lakes.lake_elev[L] = k.initwse;
    if (k.yes_defined_curve_lake) {
      // The volume comes from the elevation-to-volume curve and the area from that volume on the
      // volume-to-area curve; only the first lookup is checked for lying outside.
      const rating_value v = lake_rating_lookup(k.initwse, k.rate_elev, k.rate_volume);
      const rating_value a = lake_rating_lookup(v.y, k.rate_volume, k.rate_area);
      if (v.outside) {
        std::fprintf(stderr, "Error: the initial water surface %.2lf of the lake of link %d lies outside its rating "
                             "curve (%.2lf to %.2lf) in the channel input file %s.\n",
                     k.initwse, k.link, k.rate_elev.front(), k.rate_elev.back(), file);
        set_error(own_message_code);
        report_error();
        return false;
      }
      lakes.lake_volume[L] = v.y;
      lakes.lake_area[L] = a.y;
    } else {
      // With no cell under water the lake still counts one cell of area, with zero volume; its
      // level stays at the starting level until the first update.
      if (joined == 0) {
        std::printf("The initial water surface elevation specified for lake %d is below all overland cell "
                    "elevations in the lake \n"
                    "Consider raising you initial lake elevation to inundate at least one overland cell in the lake \n"
                    "NIVRA will proceed with your specified initial water surface elevation assuming one overland "
                    "cell is inundated \n"
                    "Expect problems if you choose to proceed in this manner \n",
                    L);
        joined = 1;
      }
      lakes.lake_volume[L] = volume;
      lakes.lake_area[L] = joined * area;
    }
    lakes.lake_cells[L] = joined;
    // The previous volume equals the current one, so the first update sees no change of volume.
    lakes.prevlake_volume[L] = lakes.lake_volume[L];
  }
  return true;
}

lake_update_books lake_cells_update(lake_state& lakes, const grid_state& grid, double* depth, const double* blocked,
                                    FILE* summary) {
  lake_update_books b;
  if (!lakes.chan_lakes || lakes.num_lakes < 1) return b;
  for (int L = 1; L <= lakes.num_lakes; ++L) {
    // Every lake's search cells are reset first, so after the update 1 marks a cell joined, -1 a
    // cell left and 0 one unchanged in this update.
    for (const int c : lakes.chan_lake[L].search_cell) lakes.new_flooded_grid[c] = 0;
  }
  for (int L = 1; L <= lakes.num_lakes; ++L) {
    if (lakes.chan_lake[L].yes_defined_curve_lake) {
      update_rated_lake(lakes, L, grid, depth, blocked, summary, b);
    } else if (!update_flat_lake(lakes, L, grid, depth, blocked, summary, b)) {
      b.ok = false;
      return b;
    }
  }
  return b;
}

double open_water_evaporation(double area, double wind, double air_temp, double rel_humidity) {
  // es is the saturation vapour pressure over water in the Tetens form (hPa, temperature in °C).
  const double es = 6.11 * std::exp(17.3 * air_temp / (air_temp + 237.3));
  // The area factor is the area in km2 to the power -0.05, floored at 1e-6 km2; wind·0.001·86400
  // turns m/s into km per day.
  return std::pow(std::max(1e-6, area / 1e6), -0.05) * 0.000169 * (wind * 0.001 * 86400.0) *
         (1.0 - rel_humidity / 100.0) * es / 24.0 * area / 100.0;
}

double lake_evaporation(lake_state& lakes, double wind, double air_temp, double rel_humidity) {
  double total = 0.0;
  for (int L = 1; L <= lakes.num_lakes; ++L) {
    const double e = open_water_evaporation(lakes.lake_area[L], wind, air_temp, rel_humidity);
    // The loss is capped at the lake's volume and never negative, so a dry lake or a negative
    // figure takes nothing.
    const double lost = std::max(0.0, std::min(e, lakes.lake_volume[L]));
    lakes.lake_volume[L] -= lost;
    lakes.cumulative_lake_evap[L] += lost;
    total += lost;
  }
  return total;
}

void lake_seepage_rates(lake_state& lakes, const grid_state& grid, const lake_bed_ground& g) {
  // The rates array is sized by the set-up; without it the rates are left as they are.
  if (lakes.lake_cell_seepage.size() != grid.ncells) return;  // made by the set-up
  const double* z = grid.elevation.data();
  for (int c = 1; c <= grid.ncells; ++c) {
    double& q = lakes.lake_cell_seepage[c];
    q = 0.0;
    const int L = lakes.lake_mask.empty() ? no_lake : lakes.lake_mask[c];
    if (!lake_cell(L) || !lakes.chan_lake[L].calc_loss) continue;
    // Cells whose aquifer code holds a head keep a zero rate.
    if (g.gwbound && aquifer_cell::holds_head(g.gwbound[c])) continue;
    const double level = lakes.lake_elev[L];
    const double k_over_m = g.conductivity[c] / lakes.chan_lake[L].Mlake;
    const double depth = level - z[c];
    // Positive rates are up into the lake. A table above the ground and more than 0.01 m above the
    // aquifer's bottom exchanges in either direction by the difference of table and lake levels:
    // with conductivity over Mlake 1e-5, level 12 and table 11, q = -1e-5 m/s. Otherwise the lake
    // leaks at its own depth.
    if (g.water_table) {
      const double table = g.water_table[c];
      if (table > z[c] && table - g.bottom[c] > 0.01) {
        q = (table - level) * k_over_m;  // the table joins the lake through its bed
      } else if (g.bottom[c] < level && depth > 1e-16) {
        q = -depth * k_over_m;  // a table below the bed: the lake leaks at its own depth
      }
    } else if (depth > 1e-16) {
      q = -depth * k_over_m;
    }
  }
}

namespace {

// The storage coefficient of cell c between levels a and b: the mean of
// the pores the table passes through.
double pores_between(const lake_bed_ground& g, int c, double a, double b) {
  // Without a profile the cell's single storage value holds; equal levels take the profile's value
  // at that level rather than dividing by zero.
  if (!g.profile) return g.storage[c];
  if (std::fabs(b - a) < 1e-9) return g.profile[c].at(std::min(a, b));
  return g.profile[c].water_between(a, b) / (b - a);
}

// Cell c's seepage rate over dt seconds (m/s, up into the lake), held to
// what brings its table and the lake at `level` to the level where they
// meet wherever the bed is stiff enough to carry them past it (its
// conductance over the time between the aquifer's solves against the
// cell's storage, and over dt against the lake's, together closing more
// than the gap); `lake_share` is the lake's area that the cell's seepage
// raises or lowers (m2). A cell without an aquifer passes nothing.
double held_seepage(const lake_state& lakes, const lake_bed_ground& g, int c, int L, double lake_share,
                    double area, double dt) {
  // Without a water table the rate stands. Closing is the share of the gap between table and lake
  // one step would close, from the lake's side over dt and from the cell's over the longer of dt
  // and the aquifer's solve interval; at 1 or below no overshoot is possible.
  const double q = lakes.lake_cell_seepage[c];
  if (q == 0.0 || !g.water_table) return q;
  if (g.no_aquifer && g.no_aquifer[c]) return 0.0;
  const double level = lakes.lake_elev[L];
  const double conductance = g.conductivity[c] / lakes.chan_lake[L].Mlake * area;  // m2/s
  double table = g.water_table[c];
  double closing = conductance * dt / lake_share;
  if (g.storage) {
    const double sy = pores_between(g, c, table, level);
    // A storage that is not positive, NaN included, passes nothing.
    if (!(sy > 0.0)) return 0.0;
    // Water already booked into lake_source but not yet solved by the aquifer is taken off (or
    // added to) the table first.
    if (g.lake_source) table -= g.lake_source[c] / (sy * area);
    closing += conductance * std::max(g.solve_interval, dt) / (sy * area);
  }
  if (closing <= 1.0) return q;
  // When the adjusted table no longer stands on the side that drives q, the cell passes nothing.
  if (!((table - level) * q > 0.0)) return 0.0;
  auto lake_water = [&](double z) { return lake_share * std::fabs(z - level); };
  double most = 0.0;
  if (!g.storage) {
    most = lake_water(table);  // a table held in place: the lake comes to it
  } else {
    auto cell_water = [&](double z) {
      const double lo = std::min(z, table), hi = std::max(z, table);
      return area * (g.profile ? g.profile[c].water_between(lo, hi) : g.storage[c] * (hi - lo));
    };
    most = water_to_meeting_level(table, level, cell_water, lake_water);
  }
  const double v = std::fabs(q) * area * dt;
  // The rate is scaled so its volume does not exceed the water that brings both to the meeting
  // level: q = -1e-5, area 100, dt 60 give 0.06 m3; with 0.03 m3 allowed, q is halved.
  return v > most ? q * most / v : q;
}

}  // namespace

lake_seepage_books lake_bed_seepage(lake_state& lakes, const grid_state& grid, const lake_bed_ground& g, double dt) {
  lake_seepage_books b;
  if (lakes.lake_cell_seepage.size() != grid.ncells || dt <= 0.0) return b;
  const double area = grid.grid_size * grid.grid_size;
  for (int L = 1; L <= lakes.num_lakes; ++L) {
    const channel_lake& k = lakes.chan_lake[L];
    if (!k.calc_loss) continue;
    int cells = 0;
    for (const int c : k.search_cell)
      if (lakes.lake_mask[c] == L) ++cells;
    // The lake's area is spread over its covered cells, at least one cell's area each: area 450
    // over 4 cells of 100 gives 112.5 m2.
    const double lake_share = cells > 0 ? std::max(lakes.lake_area[L], area * cells) / cells : area;
    double gain = 0.0, loss = 0.0;
    for (const int c : k.search_cell) {
      if (lakes.lake_mask[c] != L) continue;
      double& q = lakes.lake_cell_seepage[c];
      q = held_seepage(lakes, g, c, L, lake_share, area, dt);
      const double v = q * area * dt;
      (v > 0.0 ? gain : loss) += v;
    }
    // A lake gives the ground no more than it holds with what it gains.
    const double held = std::max(lakes.lake_volume[L] + gain, 0.0);
    // Outflows are scaled together: volume 10, gain 2 and losses 24 give held 12 and cut 0.5, so
    // each outflow is halved while inflows stay whole.
    const double cut = loss < 0.0 && -loss > held ? held / -loss : 1.0;
    for (const int c : k.search_cell) {
      if (lakes.lake_mask[c] != L) continue;
      double v = lakes.lake_cell_seepage[c] * area * dt;
      if (v < 0.0) v *= cut;
      lakes.lake_volume[L] += v;
      if (v > 0.0) b.from_aquifer += v;
      else b.to_aquifer -= v;
      // lake_source takes the signed volume (positive from the aquifer), which held_seepage
      // subtracts from the table in the next call.
      if (g.lake_source) g.lake_source[c] += v;
      if (!lakes.lake_cell_seep_vol.empty()) lakes.lake_cell_seep_vol[c] += v;
    }
  }
  return b;
}

void follow_lake_beds(lake_state& lakes, int* gwbound, int ncells) {
  if (!gwbound || lakes.num_lakes < 1) return;
  // The first call sizes the saved codes; -1 means nothing saved for the cell.
  if (lakes.gwbound_before_lake.size() != ncells) {
    lakes.gwbound_before_lake.alloc(ncells);
    for (int c = 1; c <= ncells; ++c) lakes.gwbound_before_lake[c] = -1;
  }
  for (int L = 1; L <= lakes.num_lakes; ++L) {
    if (!lakes.chan_lake[L].calc_loss) continue;
    for (const int c : lakes.chan_lake[L].search_cell) {
      int& before = lakes.gwbound_before_lake[c];
      if (lakes.lake_mask[c] == L) {
        // A covered cell's own code is saved once and replaced by the lake code; cells that
        // already hold the lake code or a head are left alone.
        if (before < 0 && gwbound[c] != aquifer_cell::lake && !aquifer_cell::holds_head(gwbound[c])) {
          before = gwbound[c];
          gwbound[c] = aquifer_cell::lake;
        }
      } else if (before >= 0) {
        // A code another set-up gave the cell since (an XY head) stays.
        if (gwbound[c] == aquifer_cell::lake) gwbound[c] = before;
        before = -1;
      }
    }
  }
}

}  // namespace nivra
