// The same catchment drawn the other ways its array can face (flipped
// north-south or east-west, turned half round, transposed) gives the same
// hydrograph and, turned back, the same cell outputs, under every overland
// scheme: a plane with a dike marked on one of its sides only (the dike
// holds whichever cell marks it, and the one-sided marks are named), and
// the cells' discharges of the DISCHARGE maps and OUT_CELLDEPDIS_LOCATION,
// which on a strip under steady rain are the rain of the cells above each
// cell, worked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "run/layout_support.h"
#include "run/run_test_support.h"
#include "sediment/plane_fixture.h"
#include "surface/overland_state.h"

namespace nivra {
namespace {

using testing::layout;
using testing::layouts;
using testing::plane_map;
using testing::read_file;
using testing::run_storm;
using testing::storm_run;
using testing::write_file;

class DikeAndDischargeLayouts : public testing::process_test {};

// A map of the grid as shipped (value(r, c)) drawn in layout l.
template <class Value>
std::string drawn_map(const layout& l, int rows, int cols, Value value) {
  const auto [dr, dc] = l.size(rows, cols);
  return plane_map(dr, dc, [&](int i, int j) {
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c)
        if (l.at(r, c, rows, cols) == std::pair{i, j}) return value(r, c);
    return value(1, 1);
  });
}

// What a run gives out: its outlet series, the values of its ASCII maps
// and the lines of its cell series, all turned back to the grid as shipped.
struct layout_run {
  storm_run run;
  std::string summary;
  std::vector<std::vector<double>> maps;  // per map file, the values row by row as shipped
  std::vector<std::vector<double>> cells;  // per series line: time, depths, discharges
};

std::vector<std::vector<double>> series_lines(const std::string& file) {
  std::vector<std::vector<double>> lines;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<double> v;
    for (double x; words >> x;) v.push_back(x);
    if (!v.empty()) lines.push_back(v);
  }
  return lines;
}

// The plane: 5 x 4 cells of 10 m falling 2 % to the south and 0.5 % to
// the east, the outlet at the south-east corner. A dike crosses it between
// rows 2 and 3, marked by the upper row (4), the lower row (1) or both: the
// upper rows pond against it. 50 mm/h for 20 minutes, 40 minutes run.
constexpr int plane_rows = 5, plane_cols = 4;
constexpr int upper_rows = 2;  // rows above the dike
constexpr double rain_mm_h = 50.0, rain_min = 20.0, cell_m = 10.0;

// The cells of the series as shipped: below the dike, above it, the outlet.
const std::pair<int, int> series_cells[] = {{3, 2}, {2, 3}, {4, 1}, {5, 4}};

struct dike_marks {
  const char* name;
  int upper, lower;  // the marks of the rows above and below the dike
};

layout_run run_plane(const layout& l, const dike_marks& d, const char* overtype) {
  const int rows = plane_rows, cols = plane_cols;
  const auto [dr, dc] = l.size(rows, cols);
  write_file("p.msk", drawn_map(l, rows, cols, [](int, int) { return 1; }));
  write_file("p.ele", drawn_map(l, rows, cols, [](int r, int c) { return 100.0 - 0.2 * r - 0.05 * c; }));
  write_file("p.dik", drawn_map(l, rows, cols, [&](int r, int) {
               return l.sides(r == upper_rows ? d.upper : r == upper_rows + 1 ? d.lower : 0);
             }));
  std::ostringstream loc;
  loc << std::size(series_cells) << "\n";
  for (const auto& [r, c] : series_cells) {
    const auto [i, j] = l.at(r, c, rows, cols);
    loc << i << " " << j << "\n";
  }
  write_file("p.loc", loc.str());
  const auto [outrow, outcol] = l.at(rows, cols, rows, cols);
  std::ostringstream prj;
  prj << "NIVRAPROJECT\nWATERSHED_MASK p.msk\nELEVATION p.ele\nDIKE_MAP p.dik\nROWS " << dr << "\nCOLS " << dc
      << "\nGRIDSIZE " << cell_m << "\nOUTROW " << outrow << "\nOUTCOL " << outcol
      << "\nOUTSLOPE 0.01\nMANNING_N 0.05\nOVERTYPE " << overtype
      << "\nTOT_TIME 40\nTIMESTEP 5.0\nSTART_DATE 2024 6 15\nSTART_TIME 12 0\nPRECIP_UNIF\nRAIN_INTENSITY "
      << rain_mm_h << "\nRAIN_DURATION " << rain_min
      << "\nHYD_FREQ 2.0\nSUMMARY p.sum\nOUTLET_HYDRO p.otl\nDEPTH maps\nDISCHARGE maps\nMAP_TYPE 0\nMAP_FREQ 10\n"
         "IN_CELLDEPDIS_LOCATION p.loc\nOUT_CELLDEPDIS_LOCATION p.cdd\n";
  write_file("p.prj", prj.str());
  std::filesystem::remove_all("maps");
  layout_run out;
  out.run = run_storm("p.prj");
  out.summary = read_file("p.sum");
  for (const char* kind : {"depth", "discharge"})
    for (int k = 1;; ++k) {
      char name[40];
      std::snprintf(name, sizeof name, "maps/%s.%04d.asc", kind, k);
      if (!testing::file_exists(name)) break;
      out.maps.push_back(testing::map_turned_back(read_file(name), l, rows, cols));
    }
  out.cells = series_lines("p.cdd");
  return out;
}

// Water standing on the rows above the dike, m3.
double water_above_dike(const model_state& ms, const layout& l) {
  double v = 0.0;
  for (int r = 1; r <= upper_rows; ++r)
    for (int c = 1; c <= plane_cols; ++c) {
      const auto [i, j] = l.at(r, c, plane_rows, plane_cols);
      v += ms.overland.ov_depth[ms.grid.mask[i][j]];
    }
  return v * cell_m * cell_m;
}

// The outlet series, the maps and the cell series of two runs agree to
// within tol (the maps are written with four decimals, the series with six).
void expect_same_outputs(const layout_run& r, const layout_run& reference, double tol) {
  ASSERT_EQ(r.run.qout.size(), reference.run.qout.size());
  for (std::size_t k = 0; k < r.run.qout.size(); ++k)
    ASSERT_NEAR(r.run.qout[k], reference.run.qout[k], tol) << "step " << k + 1;
  ASSERT_EQ(r.maps.size(), reference.maps.size());
  for (std::size_t m = 0; m < r.maps.size(); ++m)
    for (std::size_t k = 0; k < r.maps[m].size(); ++k)
      EXPECT_NEAR(r.maps[m][k], reference.maps[m][k], tol + 1.01e-4)
          << "map file " << m + 1 << " (depths, then discharges), row " << k / plane_cols + 1 << ", column "
          << k % plane_cols + 1;
  ASSERT_EQ(r.cells.size(), reference.cells.size());
  for (std::size_t t = 0; t < r.cells.size(); ++t) {
    ASSERT_EQ(r.cells[t].size(), reference.cells[t].size());
    for (std::size_t k = 0; k < r.cells[t].size(); ++k)
      EXPECT_NEAR(r.cells[t][k], reference.cells[t][k], tol + 1.01e-6) << "line " << t + 1 << ", value " << k;
  }
}

TEST_F(DikeAndDischargeLayouts, ADikeMarkedOnEitherSideHoldsAndEveryLayoutGivesTheSameSeriesAndCellOutputs) {
  const dike_marks markings[] = {{"marked on both sides", 4, 1},
                                 {"marked on its upper cells only", 4, 0},
                                 {"marked on its lower cells only", 0, 1}};
  const double held = rain_mm_h / 1000.0 * rain_min / 60.0 * upper_rows * plane_cols * cell_m * cell_m;
  for (const char* overtype : {"EXPLICIT", "ADE", "ADE-PC"}) {
    SCOPED_TRACE(overtype);
    // ADE sweeps one direction of the grid, then the other, and the next
    // step the other way round: a transposed grid is swept in the other
    // order every step, and a step's face flows swing by a few percent
    // about the two orders' mean where the water turns (a pond's corner),
    // its depths and outlet discharge far less. So the layouts drawn
    // transposed are held to the transposed run, and that to the run as
    // shipped within the swing; under EXPLICIT every layout to rounding.
    reset_process_state();
    const layout_run shipped = run_plane(layouts[0], markings[0], overtype);
    ASSERT_TRUE(shipped.run.ended) << shipped.run.console;
    reset_process_state();
    const layout_run transposed = run_plane(layouts[4], markings[0], overtype);
    ASSERT_TRUE(transposed.run.ended) << transposed.run.console;
    const double peak = *std::max_element(shipped.run.qout.begin(), shipped.run.qout.end());
    ASSERT_GT(peak, 0.01);
    const bool sweeps = std::string(overtype) != "EXPLICIT";
    {
      SCOPED_TRACE("transposed against as shipped");
      expect_same_outputs(transposed, shipped, sweeps ? 0.03 * peak : 1e-9 * peak);
    }
    for (const dike_marks& d : markings)
      for (const layout& l : layouts) {
        SCOPED_TRACE(std::string(d.name) + ", " + l.name);
        reset_process_state();
        const layout_run r = run_plane(l, d, overtype);
        ASSERT_TRUE(r.run.ended) << r.run.console;
        // The dike holds: the rows above it keep all their rain.
        EXPECT_NEAR(water_above_dike(*r.run.ms, l), held, 1e-9 * held);
        // Marks on one side only are named, on the console and in the
        // summary's warnings.
        const bool one_sided = d.upper == 0 || d.lower == 0;
        for (const std::string* text : {&r.run.console, &r.summary}) {
          const std::size_t at = text->find("Warning: the dike map p.dik marks 4 sides on one of the two cells only");
          EXPECT_EQ(at != std::string::npos, one_sided) << *text;
        }
        expect_same_outputs(r, l.transpose ? transposed : shipped, 1e-9 * peak);
      }
  }
}

// A strip of six cells of 10 m falling 1 % toward its outlet at one end,
// under 100 mm/h: steady after an hour, so each cell passes the rain
// of the cells from the far end to itself, k r A for the k-th (the outlet
// the whole strip's), whichever way the strip faces.
TEST_F(DikeAndDischargeLayouts, UnderSteadyRainEachCellOfAStripPassesTheRainOfTheCellsAboveIt) {
  constexpr int n = 6;
  const double per_cell = 100.0 / 1000.0 / 3600.0 * cell_m * cell_m;  // m3/s
  for (const char* overtype : {"EXPLICIT", "ADE", "ADE-PC"})
    for (const layout& l : {layout{"draining east", false, false, false}, layout{"draining west", false, true, false},
                            layout{"draining south", false, false, true}, layout{"draining north", false, true, true}}) {
      SCOPED_TRACE(std::string(overtype) + ", " + l.name);
      reset_process_state();
      const auto [dr, dc] = l.size(1, n);
      write_file("s.msk", drawn_map(l, 1, n, [](int, int) { return 1; }));
      write_file("s.ele", drawn_map(l, 1, n, [](int, int c) { return 100.0 - 0.1 * c; }));
      std::ostringstream loc;
      loc << n << "\n";
      for (int c = 1; c <= n; ++c) {
        const auto [i, j] = l.at(1, c, 1, n);
        loc << i << " " << j << "\n";
      }
      write_file("s.loc", loc.str());
      const auto [outrow, outcol] = l.at(1, n, 1, n);
      std::ostringstream prj;
      prj << "NIVRAPROJECT\nWATERSHED_MASK s.msk\nELEVATION s.ele\nROWS " << dr << "\nCOLS " << dc << "\nGRIDSIZE "
          << cell_m << "\nOUTROW " << outrow << "\nOUTCOL " << outcol
          << "\nOUTSLOPE 0.01\nMANNING_N 0.05\nOVERTYPE " << overtype
          << "\nTOT_TIME 60\nTIMESTEP 5.0\nSTART_DATE 2024 6 15\nSTART_TIME 12 0\nPRECIP_UNIF\nRAIN_INTENSITY 100\n"
             "RAIN_DURATION 90\nHYD_FREQ 60\nSUMMARY s.sum\nOUTLET_HYDRO s.otl\nIN_CELLDEPDIS_LOCATION s.loc\n"
             "OUT_CELLDEPDIS_LOCATION s.cdd\n";
      write_file("s.prj", prj.str());
      const storm_run run = run_storm("s.prj");
      ASSERT_TRUE(run.ended) << run.console;
      const std::vector<std::vector<double>> lines = series_lines("s.cdd");
      ASSERT_FALSE(lines.empty());
      const std::vector<double>& last = lines.back();
      ASSERT_EQ(last.size(), 1u + 2u * n);
      EXPECT_DOUBLE_EQ(last[0], 60.0);
      for (int k = 1; k <= n; ++k)
        EXPECT_NEAR(last[static_cast<std::size_t>(n + k)], k * per_cell, 1e-3 * k * per_cell + 1e-6) << "cell " << k;
    }
}

}  // namespace
}  // namespace nivra
