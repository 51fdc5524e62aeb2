// The bundled examples of the processes on the grid besides the overland
// water, each drawn the other ways its array can face: the outlet
// hydrograph, the summary's books, the outlet's sediment and each cell's
// water table, sediment and constituents, turned back, are the run's as
// shipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "groundwater/groundwater_state.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "quality/constituent_state.h"
#include "run/layout_support.h"
#include "run/run_test_support.h"
#include "surface/overland_state.h"

namespace nivra {
namespace {

using testing::layout;
using testing::layouts;
using testing::read_file;
using testing::run_storm;
using testing::set_card;
using testing::storm_run;

class ExampleLayouts : public testing::process_test {};

// A value of a cell of the record.
struct cell_field {
  const char* name;
  std::function<double(const model_state&, int)> value;
};

struct example_case {
  const char* name;
  const char* example;
  const char* project;  // without .prj
  int rows, cols;
  const char* point_sources;           // the file of point sources, "" none
  std::vector<std::string> cards;      // cards replaced or added
  std::vector<cell_field> fields;      // cell values whose changes are compared, turned back
  std::vector<std::string> files;      // output files whose lines are compared
  std::vector<std::pair<std::string, std::string>> replaced = {};  // a card and the line that takes its place
};

struct outcome {
  storm_run run;
  std::string summary;
  std::vector<std::vector<double>> fields;  // per field, each cell's change over the run, as shipped row by row
  std::vector<std::string> files;           // per file, its text
};

// A text whose "row R, column C" name cells of the grid drawn in layout l
// (rows x cols as shipped), with the cells named as shipped.
std::string cells_turned_back(const std::string& text, const layout& l, int rows, int cols) {
  std::string out;
  std::size_t last = 0;
  for (std::size_t at = text.find("row "); at != std::string::npos; at = text.find("row ", at + 1)) {
    // "row R, column C": R and C whole numbers.
    const char* p = text.c_str() + at + 4;
    char* end = nullptr;
    const long i = std::strtol(p, &end, 10);
    if (end == p || std::string_view(end).substr(0, 9) != ", column ") continue;
    const char* q = end + 9;
    const long j = std::strtol(q, &end, 10);
    if (end == q) continue;
    std::pair<int, int> shipped{0, 0};
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c)
        if (l.at(r, c, rows, cols) == std::pair{static_cast<int>(i), static_cast<int>(j)}) shipped = {r, c};
    out += text.substr(last, at - last);
    out += "row " + std::to_string(shipped.first) + ", column " + std::to_string(shipped.second);
    last = static_cast<std::size_t>(end - text.c_str());
  }
  return out + text.substr(last);
}

outcome run_drawn(const example_case& e, const layout& l) {
  reset_process_state();
  testing::copy_example_drawn(e.example, l, e.rows, e.cols, e.point_sources);
  const std::string prj = std::string(e.project) + ".prj";
  for (const std::string& card : e.cards) set_card(prj, card.substr(0, card.find(' ')), card);
  for (const auto& [card, line] : e.replaced) set_card(prj, card, line);
  outcome o;
  std::vector<std::vector<double>> start;
  auto values = [&](const model_state& ms) {
    std::vector<std::vector<double>> all;
    for (const cell_field& f : e.fields) {
      std::vector<double> v;
      for (int r = 1; r <= e.rows; ++r)
        for (int c = 1; c <= e.cols; ++c) {
          const auto [i, j] = l.at(r, c, e.rows, e.cols);
          const int k = ms.grid.mask[i][j];
          v.push_back(k > 0 ? f.value(ms, k) : 0.0);
        }
      all.push_back(v);
    }
    return all;
  };
  o.run = run_storm(prj, [&](model_state& ms) { start = values(ms); });
  const std::string summary_file = std::string(e.project) + ".sum";
  o.summary = cells_turned_back(read_file(summary_file), l, e.rows, e.cols);
  if (!o.run.ended) return o;
  const model_state& ms = *o.run.ms;
  o.fields = values(ms);
  for (std::size_t f = 0; f < o.fields.size(); ++f)
    for (std::size_t k = 0; k < o.fields[f].size(); ++k) o.fields[f][k] -= start[f][k];
  for (const std::string& file : e.files) o.files.push_back(read_file(file));
  return o;
}

// The largest difference of two sequences, and the largest magnitude of
// the first.
struct spread {
  double largest = 0.0, scale = 0.0;
};
spread compare(const std::vector<double>& a, const std::vector<double>& b) {
  spread s;
  if (a.size() != b.size()) return {1e300, 1.0};
  for (std::size_t k = 0; k < a.size(); ++k) {
    s.largest = std::max(s.largest, std::fabs(a[k] - b[k]));
    s.scale = std::max(s.scale, std::fabs(a[k]));
  }
  return s;
}

// Two texts of the same lines whose numbers agree, each within `share`
// of its size or the last digit it is printed to; the lines that name a
// cell by its number or a time of the computer are passed over. Returns
// the first line that does not agree, "" when all do.
std::string differing_line(const std::string& a, const std::string& b, double share) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  while (std::getline(ia, la)) {
    if (!std::getline(ib, lb)) return la + " (missing)";
    if (la.find("grid cell") != std::string::npos || la.find("time") != std::string::npos ||
        la.find("Time") != std::string::npos)
      continue;
    const std::vector<std::string> wa = testing::words_of(la), wb = testing::words_of(lb);
    if (wa.size() != wb.size()) return la + " | " + lb;
    for (std::size_t k = 0; k < wa.size(); ++k) {
      char *ea = nullptr, *eb = nullptr;
      const double x = std::strtod(wa[k].c_str(), &ea), y = std::strtod(wb[k].c_str(), &eb);
      if (ea == wa[k].c_str() || *ea != '\0') {
        if (wa[k] != wb[k]) return la + " | " + lb;
        continue;
      }
      if (eb == wb[k].c_str() || *eb != '\0') return la + " | " + lb;
      // The last printed digit: 10^-(decimals) times the power of ten after an e.
      const std::size_t e = std::min(wa[k].find_first_of("eE"), wa[k].size());
      const std::size_t point = wa[k].find('.');
      const double decimals = point < e ? static_cast<double>(e - point - 1) : 0.0;
      const double power = e < wa[k].size() ? std::strtod(wa[k].c_str() + e + 1, nullptr) : 0.0;
      const double digit = std::pow(10.0, power - decimals);
      if (std::fabs(x - y) > share * std::fabs(x) + 1.01 * digit) return la + " | " + lb;
    }
  }
  return "";
}

double classes_sum(const array2d<double>& a, const model_state& ms, int k) {
  double v = 0.0;
  for (int c = 1; c <= ms.constituent.ov_sed->cells.classes; ++c) v += a[k][c];
  return v;
}

const cell_field depth{"overland depth (m)", [](const model_state& ms, int k) { return ms.overland.ov_depth[k]; }};
const cell_field table{"water table (m)", [](const model_state& ms, int k) { return ms.groundwater.elevgw[k]; }};
const cell_field net_sediment{"net sediment change (m3)", [](const model_state& ms, int k) {
                                const auto& s = ms.constituent.ov_sed->cells;
                                return classes_sum(s.dep, ms, k) + classes_sum(s.eroded, ms, k);
                              }};
cell_field constituent_mass(int c, const char* name) {
  return {name, [c](const model_state& ms, int k) { return ms.constituent.ov_mass[c][k]; }};
}


// The examples, shortened to the part of their storms that moves the most
// water, sediment and constituents. The erosion example runs on steps of
// 5 s: on its 10 s steps the pond in its valley holds the blocks of cells
// around it to sub-steps of their own, and blocks of consecutive cells lie
// otherwise on a flipped grid (its outlet's series then 1e-3 of the peak
// apart, flipped north-south; none at 5 s, where every block steps on
// the step).
// swing: the share by which a transposed grid's answers may differ, the
// ADE sweeps taking the rows and columns in the other order (measured on
// each example at its step, the sediment left in suspension at the end
// the farthest; each shrinks as the step halves), or the aquifer's line
// sweeps, which stop at a change of 1e-8 m, taking the rows and columns
// in the other order (the seeping lake, which sheds no water over the
// ground).
// text_swing: the same for the summary's and the output files' lines,
// where the copper's plane leaves 1.3e-5 m3 of silt in suspension at the
// end (of 0.15 m3 it moved), which the sweep order moves by 1.8 % at 5 s
// steps (0.8 % at 2.5 s, 0.3 % at 1.25 s), and the sediment it sends out
// at the end of the storm by 0.4 %.
// flip: the share by which a flipped grid's answers may differ: rounding,
// or where an aquifer is solved the stopping change of its line sweeps,
// which a flipped grid takes in the other order.
struct checked_example {
  example_case e;
  double flip, swing, text_swing;
};

std::vector<checked_example> checked_examples() {
  return {
      {{"groundwater storm", "groundwater", "storm", 8, 10, "", {"TOT_TIME 240"}, {depth, table}, {}}, 1e-8, 5e-4, 5e-4},
      {{"groundwater storm, redistributing soil", "groundwater", "storm", 8, 10, "", {"TOT_TIME 240"}, {depth, table}, {},
        {{"GREEN_AMPT", "INF_REDIST"}}},
       1e-8, 5e-4, 5e-4},
      {{"seeping lake", "seeplake", "seeplake", 30, 21, "", {"TOT_TIME 120"}, {depth, table}, {}}, 1e-8, 1e-8, 1e-8},
      {{"erosion", "erosion", "erosion", 30, 21, "", {"TOT_TIME 90", "TIMESTEP 5.0"}, {depth, net_sediment},
        {"erosion.sed"}},
       1e-9, 3e-3, 3e-3},
      {{"contaminant", "contaminant", "contaminant", 6, 8, "sources.txt", {"TOT_TIME 90"},
        {depth, constituent_mass(1, "nitrate (g)")}, {}},
       1e-9, 5e-4, 5e-4},
      {{"eroding contaminant", "contaminant", "eroding", 6, 8, "", {"TOT_TIME 60"},
        {depth, net_sediment, constituent_mass(1, "copper (g)")}, {"eroding.sed"}},
       1e-9, 5e-4, 2e-2},
      {{"nutrients", "nutrients", "nutrients", 10, 11, "", {},
        {depth, constituent_mass(1, "nutrient 1 (g)"), constituent_mass(2, "nutrient 2 (g)")},
        {"total_chan_n.lnd", "total_chan_p.lnd"}},
       1e-9, 5e-4, 5e-4},
  };
}

// The aquifer (its water table, the river's exchange, a held head and a
// well) under a Green-Ampt soil and under a soil whose water
// redistributes, the aquifer under a seeping channel lake, the overland
// sediment with an erodible channel and a channel lake, overland
// contaminants with a point source, copper on eroding soil and the
// nutrients: each example flipped north-south or east-west or turned half
// round gives the outlet series, each cell's change of depth, water table,
// sediment and constituent, the summary and the sediment and channel
// outputs of the example as shipped, to rounding (or the aquifer's
// stopping change); transposed or turned a quarter, within the swing of
// the sweep order. Every layout closes its books.
class EachExample : public testing::process_test, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(EachExample, GivesTheShippedAnswerWhicheverWayTheGridFaces) {
  const checked_example x = checked_examples()[GetParam()];
  const example_case& e = x.e;
  const outcome shipped = run_drawn(e, layouts[0]);
  ASSERT_TRUE(shipped.run.ended) << e.name << shipped.run.console;
  const double peak = *std::max_element(shipped.run.qout.begin(), shipped.run.qout.end());
  ASSERT_GT(peak, 0.0) << e.name;
  for (const layout& l : layouts) {
    SCOPED_TRACE(std::string(e.name) + ", " + l.name);
    const outcome o = run_drawn(e, l);
    ASSERT_TRUE(o.run.ended) << o.run.console;
    EXPECT_GT(testing::expect_every_balance_closes(o.summary, 1e-3), 0);
    const double share = l.transpose ? x.swing : x.flip;
    const spread q = compare(shipped.run.qout, o.run.qout);
    EXPECT_LE(q.largest, share * peak) << "the outlet series";
    for (std::size_t f = 0; f < e.fields.size(); ++f) {
      const spread s = compare(shipped.fields[f], o.fields[f]);
      EXPECT_LE(s.largest, share * s.scale + 1e-15) << e.fields[f].name;
    }
    const double text_share = l.transpose ? x.text_swing : x.flip;
    for (std::size_t f = 0; f < e.files.size(); ++f)
      EXPECT_EQ(differing_line(shipped.files[f], o.files[f], text_share), "") << e.files[f];
    EXPECT_EQ(differing_line(shipped.summary, o.summary, text_share), "") << "the summary";
  }
}

INSTANTIATE_TEST_SUITE_P(ExampleLayouts, EachExample, ::testing::Range<std::size_t>(0, checked_examples().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = checked_examples()[info.param].e.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The transposed contaminant plane, erosion valley and eroding plane come
// to the answer as shipped as the step halves from 5 s: the outlet series'
// largest difference shrinks at least threefold with each halving, the
// cells' changes of nitrate, sediment and copper at least by half.
TEST_F(ExampleLayouts, ATransposedGridComesToTheShippedAnswerAsTheStepShrinks) {
  const struct {
    const char* name;
    std::size_t field;  // nitrate, net sediment, copper
  } cases[] = {{"contaminant", 1}, {"erosion", 1}, {"eroding contaminant", 2}};
  for (const auto& ec : cases) {
    SCOPED_TRACE(ec.name);
    const std::vector<checked_example> all = checked_examples();
    const auto x = std::find_if(all.begin(), all.end(), [&](const checked_example& c) { return c.e.name == std::string(ec.name); });
    ASSERT_NE(x, all.end());
    double last_q = 0.0, last_cells = 0.0;
    for (const char* dt : {"5.0", "2.5", "1.25"}) {
      SCOPED_TRACE(dt);
      example_case e = x->e;
      e.cards.push_back(std::string("TIMESTEP ") + dt);
      const outcome shipped = run_drawn(e, layouts[0]);
      const outcome turned = run_drawn(e, layouts[4]);
      ASSERT_TRUE(shipped.run.ended && turned.run.ended);
      const spread q = compare(shipped.run.qout, turned.run.qout);
      const spread cells = compare(shipped.fields[ec.field], turned.fields[ec.field]);
      EXPECT_GT(q.largest, 0.0);
      if (last_q > 0.0) {
        EXPECT_LT(q.largest, last_q / 3.0);
        EXPECT_LT(cells.largest, last_cells / 2.0);
      }
      last_q = q.largest;
      last_cells = cells.largest;
    }
  }
}

}  // namespace
}  // namespace nivra
