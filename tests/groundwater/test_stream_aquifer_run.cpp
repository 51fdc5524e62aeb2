// A stream over an unconfined aquifer, run whole: 11 x 7 cells of 10 m
// over some 50 m of saturated aquifer (conductivity 36 cm/h, storage
// coefficient 0.1: 10 m2 of storage per cell), its table flat at 98.40 m,
// and an 11-node stream 2 m wide down the middle column, its bed falling
// from 97.72 m at 0.0002, fed 0.3 m3/s at its head: the stream runs some
// 0.7 m deep, loses to the table upstream and gains from it downstream.
// The bed's conductance per node, K_RIVER / 3600 x 2 m x 10 m / M_RIVER
// (0.5 m), is 0.011 m2/s at 1 m/h, 0.11 at 10 m/h and 1.1 at 100 m/h:
// between two solves 600 s apart the stiffer two carry many times the
// 10 m2 of storage of a cell over every metre between its table and the
// stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "groundwater/groundwater_state.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "model/water_ledger.h"
#include "run/run_test_support.h"
#include "support/test_support.h"

namespace nivra {
namespace {

class StreamAquiferRun : public testing::process_test {};

constexpr int rows = 11, cols = 7, stream_col = 4;

struct well_at {
  int row, col;
  double rate;  // m3/s
};

struct stream_project {
  double k_river = 10.0;      // m/h
  double timestep = 30.0;     // s
  double gw_timestep = 600.0; // s
  int minutes = 120;
  double hyd_minutes = 60.0;
  bool series = false;                     // the exchange series of every node
  std::vector<std::array<int, 2>> dry;     // cells whose bottom map lies above the ground
  std::vector<std::array<int, 2>> thin;    // cells over 1 m of saturated aquifer
  std::vector<well_at> wells;
};

double ground(int r, int c) { return 100.0 - 0.002 * (r - 1) + 0.001 * std::abs(c - stream_col); }

bool listed(const std::vector<std::array<int, 2>>& cells, int r, int c) {
  return std::find(cells.begin(), cells.end(), std::array<int, 2>{r, c}) != cells.end();
}

template <class F>
void write_map(const std::string& name, F value) {
  std::ostringstream s;
  s << "north: " << 10.0 * rows << "\nsouth: 0.0\neast: " << 10.0 * cols << "\nwest: 0.0\nrows: " << rows
    << "\ncols: " << cols << "\n";
  s.precision(10);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) s << value(r, c) << ' ';
    s << '\n';
  }
  testing::write_file(name, s.str());
}

void write_project(const stream_project& p) {
  write_map("m.msk", [](int, int) { return 1; });
  write_map("m.ele", [](int r, int c) { return ground(r, c); });
  // A cell without an aquifer: its table at its ground.
  write_map("m.wt", [&](int r, int c) { return listed(p.dry, r, c) ? ground(r, c) : 98.40; });
  write_map("m.bot", [&](int r, int c) {
    return listed(p.dry, r, c) ? ground(r, c) + 0.5 : listed(p.thin, r, c) ? 97.40 : 48.40;
  });
  auto well_id = [&](int r, int c) {
    for (std::size_t k = 0; k < p.wells.size(); ++k)
      if (p.wells[k].row == r && p.wells[k].col == c) return static_cast<int>(k) + 1;
    return 0;
  };
  write_map("m.bnd", [&](int r, int c) { return c == stream_col ? 4 : well_id(r, c) > 0 ? 3 : 1; });
  std::ostringstream cif;
  cif << "NIVRA_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 1\nMAXNODES " << rows + 1
      << "\n\nCONNECT 1 0 0\n\nLINK 1\nTRAPEZOID\nNODES " << rows + 1 << "\nDX 10.0\nMANNINGS_N 0.04\n";
  for (int k = 1; k <= rows + 1; ++k) {
    char line[160];
    std::snprintf(line, sizeof line, "NODE %d\nX_Y %.1f %.1f\nELEV %.4f\n", k, 10.0 * stream_col - 5.0,
                  10.0 * (rows - k + 1), 97.72 - 0.002 * (k - 1));
    cif << line;
    if (k == 1) cif << "XSEC\nBOTTOM_WIDTH 2.0\nSIDE_SLOPE 0.0\nBANKFULL_DEPTH 2.0\n";
  }
  testing::write_file("m.cif", cif.str());
  std::ostringstream gst, nodes;
  gst << "GRIDSTREAMFILE\nSTREAMCELLS " << rows << "\n";
  nodes << rows << "\n";
  for (int r = 1; r <= rows; ++r) {
    gst << "CELLIJ " << r << ' ' << stream_col << "\nNUMNODES 1\nLINKNODE 1 " << r << " 1.0\n";
    nodes << "1 " << r << "\n";
  }
  testing::write_file("m.gst", gst.str());
  testing::write_file("m.gfl", nodes.str());
  std::ostringstream prj;
  prj << "NIVRAPROJECT\nWATERSHED_MASK m.msk\nELEVATION m.ele\nROWS " << rows << "\nCOLS " << cols
      << "\nGRIDSIZE 10.0\nOUTSLOPE 0.0002\nMANNING_N 0.05\nOVERTYPE ADE\nCHAN_EXPLIC\nCHANNEL_INPUT m.cif\n"
         "STREAM_CELL m.gst\nFIRST_ORDER_CHAN_Q 0.3\nK_RIVER "
      << p.k_river << "\nM_RIVER 0.5\nTIMESTEP " << p.timestep << "\nTOT_TIME " << p.minutes
      << "\nSTART_DATE 2024 6 15\nSTART_TIME 0 0\nPRECIP_UNIF\nRAIN_INTENSITY 0.001\nRAIN_DURATION 1\n"
         "WATER_TABLE m.wt\nAQUIFER_BOTTOM m.bot\nGW_SIMULATION\nGW_BOUNDFILE m.bnd\nGW_UNIF_HYCOND 36\n"
         "GW_UNIF_POROSITY 0.1\nGW_TIMESTEP "
      << p.gw_timestep << "\nGW_LSOR_CON 1e-8\nHYD_FREQ " << p.hyd_minutes << "\nSUMMARY m.sum\nOUTLET_HYDRO m.otl\n";
  if (p.series) prj << "IN_GWFLUX_LOCATION m.gfl\nOUT_GWFLUX_LOCATION m.gwf\n";
  if (!p.wells.empty()) {
    prj << "MAPPING_TABLE m.cmt\nUSE_WELLS\n";
    write_map("w.idx", well_id);
    std::string cmt = "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP w.idx \"Wells\"\nWELL_TABLE \"Wells\"\nNUM_IDS " +
                      std::to_string(p.wells.size()) + "\n" + testing::table_row("ID", "DESCRIPTION", "KIND RATE UNUSED");
    for (std::size_t k = 0; k < p.wells.size(); ++k)
      cmt += testing::table_row(std::to_string(k + 1), "Well", "0 " + std::to_string(p.wells[k].rate) + " 0");
    testing::write_file("m.cmt", cmt);
  }
  testing::write_file("m.prj", prj.str());
}

struct run_result {
  bool ended = false;
  double to_aquifer = 0.0, from_aquifer = 0.0, outlet = 0.0, floor_fill = 0.0, exfiltration = 0.0;
  double overall_error = 0.0, groundwater_error = 0.0;
  std::vector<double> heads;  // the water table of every cell at the end, m
  std::string summary, console;
};

run_result run(const stream_project& p) {
  reset_process_state();
  write_project(p);
  const testing::storm_run r = testing::run_storm("m.prj");
  run_result out;
  out.ended = r.ended;
  out.console = r.console;
  const water_ledger& l = r.ms->ledger;
  out.to_aquifer = l.run_total(water_flux::channels_to_groundwater);
  out.from_aquifer = l.run_total(water_flux::groundwater_to_channels);
  out.outlet = l.run_total(water_flux::outlet_discharge);
  out.floor_fill = l.run_total(water_flux::groundwater_floor_fill);
  out.exfiltration = l.run_total(water_flux::exfiltration);
  out.overall_error = l.run().overall_error;
  out.groundwater_error = l.run().groundwater_error;
  const groundwater_state& g = r.ms->groundwater;
  for (int c = 1; c <= r.ms->grid.ncells; ++c) out.heads.push_back(g.elevgw[c]);
  out.summary = testing::read_file("m.sum");
  return out;
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// For each bed, two hours at model steps of 30 s with groundwater steps of
// 600 and 60 s against the same project at steps of 5 s (the aquifer
// solved every 5 s: at 100 m/h a cell's bed closes half its gap in a
// step). The runs add nothing at the aquifer floor, bring no table to the
// ground and close their books; the outlet's water stays within 0.2 % of
// the small-step run's (the stream is fed 2,160 m3; an exchange that
// swings the tables past the stream made a run at 10 m/h and 600 s
// discharge 15 % more, at 100 m/h twice as much), the water each way
// through the beds within 40 % of it (there some 50 m3; the swinging
// exchange moved 4,400 and 64,000 m3), and every table ends within 2 cm
// of it at 600 s and 2 mm at 60 s (the swinging ones 5 m and 50 m off).
TEST_F(StreamAquiferRun, AStiffBedAtALongGroundwaterStepStaysWithTheSmallStepRun) {
  const struct {
    double k_river, gw_timestep, heads;  // m/h, s, m
  } rows_[] = {
      {1.0, 600.0, 0.02},  {1.0, 60.0, 0.002},  {10.0, 600.0, 0.02},
      {10.0, 60.0, 0.002}, {100.0, 600.0, 0.02}, {100.0, 60.0, 0.002},
  };
  double k_reference = -1.0;
  run_result reference;
  double last_heads = 0.0;
  for (const auto& row : rows_) {
    SCOPED_TRACE("K_RIVER " + std::to_string(row.k_river) + ", GW_TIMESTEP " + std::to_string(row.gw_timestep));
    stream_project p;
    p.k_river = row.k_river;
    if (row.k_river != k_reference) {
      p.timestep = p.gw_timestep = 5.0;
      reference = run(p);
      ASSERT_TRUE(reference.ended) << reference.console;
      k_reference = row.k_river;
      last_heads = 1e9;
    }
    p.timestep = 30.0;
    p.gw_timestep = row.gw_timestep;
    const run_result r = run(p);
    ASSERT_TRUE(r.ended) << r.console;
    EXPECT_EQ(r.floor_fill, 0.0);
    EXPECT_EQ(r.exfiltration, 0.0);
    EXPECT_NEAR(r.overall_error, 0.0, 1e-6);
    EXPECT_NEAR(r.groundwater_error, 0.0, 1e-6);
    EXPECT_NEAR(r.outlet, reference.outlet, 0.002 * reference.outlet);
    EXPECT_NEAR(r.to_aquifer, reference.to_aquifer, 0.4 * reference.to_aquifer);
    EXPECT_NEAR(r.from_aquifer, reference.from_aquifer, 0.4 * reference.from_aquifer);
    const double heads = largest_difference(r.heads, reference.heads);
    EXPECT_LT(heads, row.heads);
    // Closer at the shorter step.
    EXPECT_LT(heads, last_heads);
    last_heads = heads;
  }
}

// The series of every node's exchange at lines of 30 s, a twentieth of the
// groundwater step, through the first hour as the empty channel fills and
// to the run's end 5 minutes into a groundwater step, at beds of 1 and
// 10 m/h: the lines times their intervals sum to the books' net exchange
// (within the rounding of their six decimals). Each line is the exchange
// of its own 30 s: at 1 m/h, whose bed exchanges all the time, no line
// but the first (at the start, covering no time) reads 0.
TEST_F(StreamAquiferRun, TheExchangeSeriesIntegratesToTheBooks) {
  for (const double k : {1.0, 10.0}) {
    SCOPED_TRACE("K_RIVER " + std::to_string(k));
    stream_project p;
    p.k_river = k;
    p.series = true;
    p.hyd_minutes = 0.5;
    p.minutes = 125;
    const run_result r = run(p);
    ASSERT_TRUE(r.ended) << r.console;
    std::istringstream lines(testing::read_file("m.gwf"));
    double integral = 0.0, before = 0.0;
    int count = 0, silent = 0;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream values(line);
      double minutes = 0.0, sum = 0.0;
      values >> minutes;
      bool any = false;
      for (double q; values >> q;) {
        sum += q;
        any = any || q != 0.0;
      }
      integral += sum * (minutes - before) * 60.0;
      before = minutes;
      if (count++ > 0 && !any) ++silent;
    }
    EXPECT_EQ(count, 251);
    EXPECT_DOUBLE_EQ(before, 125.0);
    if (k == 1.0) EXPECT_EQ(silent, 0);
    const double books = r.from_aquifer - r.to_aquifer;
    EXPECT_GT(std::fabs(books), 1.0);
    EXPECT_NEAR(integral, books, count * rows * 0.5e-6 * 30.0);
  }
}

// Wells and a cell without an aquifer, two hours: a well of 10 l/s over
// 1 m of saturated aquifer (10 m3 in its cell above the floor) pumps a
// fraction of the 72 m3 it asks; one of 1 l/s in a cell whose bottom map
// lies above its ground (taken at the ground, with the warning) pumps none
// of its 7.2 m3, and that cell, which holds no aquifer, keeps its table at
// its ground and makes no water: nothing is added at the aquifer floor
// and nothing exfiltrates; a well of 0.1 l/s over the full aquifer pumps
// its 0.72 m3. The summary names the two short wells with both volumes,
// and not the third.
TEST_F(StreamAquiferRun, ACellWithoutAnAquiferMakesNoWaterAndShortWellsAreNamed) {
  stream_project p;
  p.k_river = 1.0;
  p.dry = {{3, 2}};
  p.thin = {{8, 6}};
  p.wells = {{8, 6, 0.01}, {3, 2, 0.001}, {6, 1, 0.0001}};
  const run_result r = run(p);
  ASSERT_TRUE(r.ended) << r.console;
  EXPECT_NE(r.console.find("at or above the ground"), std::string::npos);
  EXPECT_EQ(r.floor_fill, 0.0);
  EXPECT_EQ(r.exfiltration, 0.0);
  EXPECT_DOUBLE_EQ(r.heads[static_cast<std::size_t>((3 - 1) * cols + 2 - 1)], ground(3, 2));
  EXPECT_NEAR(r.overall_error, 0.0, 1e-6);
  EXPECT_NEAR(r.groundwater_error, 0.0, 1e-6);
  const std::string& s = r.summary;
  const std::size_t thin = s.find("the well at row 8, column 6 (WELL_TABLE ID 1) pumped ");
  ASSERT_NE(thin, std::string::npos) << s;
  const double pumped = std::strtod(s.c_str() + thin + 53, nullptr);
  EXPECT_GT(pumped, 1.0);
  EXPECT_LT(pumped, 72.0);
  EXPECT_NE(s.find("m3 of the 72.00 m3 its rate asked: its cell's aquifer could not give more."), std::string::npos);
  EXPECT_NE(s.find("the well at row 3, column 2 (WELL_TABLE ID 2) pumped 0.00 m3 of the 7.20 m3 its rate asked"),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("row 6, column 1"), std::string::npos);
  EXPECT_NEAR(testing::value_after(s, "Pumping"), pumped + 0.72, 0.01);
}

}  // namespace
}  // namespace nivra
