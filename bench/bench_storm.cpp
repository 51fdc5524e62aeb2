// A whole storm on a generated plane of 1,000 x 1,000 cells of 10 m (one
// million cells, falling 1 % to the south, Manning n 0.03, one outlet cell in
// the middle of the southern edge) under uniform rain at 50 mm/h for 30
// minutes, of which the first 20 are simulated. Both schemes run on 10 s
// steps, each on 1 and 4 threads (NUM_THREADS); the _edge runs drain the
// plane over its whole southern edge: beside the outlet, the rest of the
// row are boundary cells of normal-depth outflow on 0.01 (OV_BOUNDARY, the
// mapping table's OVERLAND_BOUNDARY table). Ponds on the plane (ADE, and
// the explicit scheme):
//   _pond          an overland lake of side/25 x side/25 cells in the
//                  middle of the plane, its ground 0.8 m below the plane's
//                  lowest cell around it, held at 0.5 m over that ground
//                  (OVERLAND_LAKE_MAP, OVERLAND_LAKE_FILE); its twin is
//                  the plain run
//   _channel       a channel down the middle column (2 m wide, 0.3 m below
//                  the ground, n 0.035) to the outlet
//   _channel_lake  the same channel through a channel lake over the
//                  cells of the pond (its ground as _pond's, the lake at
//                  0.5 m over it), let out over a weir of 2 m at that
//                  level; its twin is _channel
// The environment variables
// NIVRA_STORM_MINUTES (1 to 60) and NIVRA_STORM_SIDE (cells along a side,
// 50 to 2,000) set another length and plane. Every run is timed from the
// project file to the last step of the time loop, and reports:
//   minutes        minutes simulated
//   wall_s         seconds of the run (set-up and time loop)
//   setup_s        seconds of the set-up (maps read, geometry, arrays)
//   substeps       sub-steps the scheme took, those of restarted steps too
//   restarts       steps started again on a shorter sub-step
//   cell_updates   cells whose faces a sub-step moved, summed over the
//                  sub-steps (local sub-steps step only the blocks of cells
//                  that need them)
//   q_end, q_peak  outlet discharge at the end of the run and its largest
//                  value at the end of a step, m3/s
//   out_m3         water that left through the outlet and the boundary
//                  cells, m3
//   updates_core   cell updates (cell_updates) per second and thread
//   speedup        the run on one thread over this run, in wall time
//   overland_share share of the time loop spent in the overland step
//   bytes_cell     memory the run holds at its end (resident pages of the
//                  process then, less those before its set-up), per cell
// Run with the machine otherwise idle: other programs on its cores slow the
// threads down unevenly.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "bench_support.h"
#include "clock/clock_state.h"
#include "core/process.h"
#include "hydromet/hydromet_state.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "model/water_ledger.h"
#include "run/driver.h"
#include "surface/overland_state.h"
#include "surface/overland_step.h"

namespace {

using nivra::model_state;

constexpr double dx = 10.0;
constexpr double step_s = 10.0;

// A whole number from the environment variable `name` when it lies in
// lo..hi, else (said once) the default.
int setting(const char* name, const char* what, int lo, int hi, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long m = std::strtol(v, &end, 10);
  if (*end != '\0' || m < lo || m > hi) {
    std::fprintf(stderr, "%s must be a whole number of %s from %d to %d; running %d\n", name, what, lo, hi,
                 fallback);
    return fallback;
  }
  return static_cast<int>(m);
}

// The minutes simulated and the cells along a side of the plane.
int storm_minutes() {
  static const int minutes = setting("NIVRA_STORM_MINUTES", "minutes", 1, 60, 20);
  return minutes;
}
int storm_side() {
  static const int side = setting("NIVRA_STORM_SIDE", "cells", 50, 2000, 1000);
  return side;
}

// The maps, and one project per scheme and thread count, written once into
// a folder of the program's own, its working folder.
// The plane of a run.
enum class plane { plain, edge, pond, channel, channel_lake, snowpack };

// The pond's cells: rows and columns first..last of a square of side/25
// cells (at least 2) in the middle of the plane, the channel's column in
// it; its ground 0.8 m below the lowest plane cell around it, its level
// 0.5 m over that ground (the bed of the channel below it).
struct pond_cells {
  int first_row, last_row, first_col, last_col;
  double floor, level;
};
pond_cells pond_of(int side) {
  const int width = side / 25 > 2 ? side / 25 : 2;
  pond_cells p{};
  p.first_row = side / 2 - width / 2 + 1;
  p.last_row = p.first_row + width - 1;
  p.first_col = side / 2 - width / 2 + 1;
  p.last_col = p.first_col + width - 1;
  p.floor = 1000.0 - 0.01 * dx * (p.last_row + 1) - 0.8;
  p.level = p.floor + 0.5;
  return p;
}
bool in_pond(const pond_cells& p, int r, int c) {
  return r >= p.first_row && r <= p.last_row && c >= p.first_col && c <= p.last_col;
}

class storm_folder {
 public:
  storm_folder() {
    const int side = storm_side();
    write_map("storm.msk", [](int, int, char* v) { v[0] = '1', v[1] = 0; });
    write_map("storm.ele", [](int r, int, char* v) { std::snprintf(v, 32, "%.3f", 1000.0 - 0.01 * dx * r); });
    // The boundary ids: 2 on the southern row but for the outlet, else 1.
    write_map("storm.idx", [side](int r, int c, char* v) { v[0] = r == side && c != side / 2 ? '2' : '1', v[1] = 0; });
    std::FILE* f = std::fopen("storm.cmt", "w");
    std::fprintf(f, "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP storm.idx \"Edge\"\nOVERLAND_BOUNDARY \"Edge\"\nNUM_IDS 2\n"
                    "%-6s%-80s%s\n%-6s%-80s%s\n%-6s%-80s%s\n",
                 "ID", "DESCRIPTION", "TYPE VALUE", "1", "Inside", "0 0", "2", "Southern edge", "1 0.01");
    std::fclose(f);
    write_ponds();
  }
  // The name of the project of a scheme on a number of threads, the plane
  // as it is (plain), drained over its southern edge, or with a pond (the
  // snowpack's project is the plain plane's: its pack is laid on after the
  // set-up, lay_snowpack).
  static std::string name(const char* overtype, int threads, plane kind) {
    static const char* const suffix[] = {"", "_edge", "_pond", "_channel", "_channel_lake", "_snowpack"};
    return std::string("storm_") + overtype + "_" + std::to_string(threads) + suffix[static_cast<int>(kind)] + ".prj";
  }

  // That project, written.
  static std::string project(const char* overtype, double step, int threads, plane kind) {
    const int side = storm_side();
    const std::string name = storm_folder::name(overtype, threads, kind);
    const bool basin = kind == plane::pond || kind == plane::channel_lake;
    std::FILE* f = std::fopen(name.c_str(), "w");
    std::fprintf(f,
                 "NIVRAPROJECT\nWATERSHED_MASK storm.msk\nELEVATION %s\nROWS %d\nCOLS %d\n"
                 "GRIDSIZE %.1f\nOUTROW %d\nOUTCOL %d\nOUTSLOPE 0.01\nMANNING_N 0.03\nOVERTYPE %s\n"
                 "TOT_TIME %d\nTIMESTEP %.1f\nSTART_DATE 2024 6 15\nSTART_TIME 12 0\nPRECIP_UNIF\n"
                 "RAIN_INTENSITY 50.0\nRAIN_DURATION 30\nHYD_FREQ 5.0\nNUM_THREADS %d\n"
                 "SUPER_QUIET\nSUMMARY storm.sum\nOUTLET_HYDRO storm.otl\n",
                 basin ? "storm_basin.ele" : "storm.ele", side, side, dx, side, side / 2, overtype, storm_minutes(),
                 step, threads);
    if (kind == plane::edge) std::fputs("MAPPING_TABLE storm.cmt\nOV_BOUNDARY\n", f);
    if (kind == plane::pond) std::fputs("OVERLAND_LAKE_MAP storm.lkm\nOVERLAND_LAKE_FILE storm.lak\n", f);
    if (kind == plane::channel) std::fputs("CHAN_EXPLIC\nCHANNEL_INPUT storm.cif\nSTREAM_CELL storm.gst\n", f);
    if (kind == plane::channel_lake)
      std::fputs("CHAN_EXPLIC\nCHANNEL_INPUT storm_lake.cif\nSTREAM_CELL storm_lake.gst\n", f);
    std::fclose(f);
    return name;
  }

 private:
  // The maps and files of the ponds: the ground with the pond's basin, the
  // overland lake's map and file, and the channels with and without the
  // channel lake.
  static void write_ponds() {
    const int side = storm_side();
    const pond_cells p = pond_of(side);
    write_map("storm_basin.ele", [&p](int r, int c, char* v) {
      std::snprintf(v, 32, "%.3f", in_pond(p, r, c) ? p.floor : 1000.0 - 0.01 * dx * r);
    });
    write_map("storm.lkm", [&p](int r, int c, char* v) { v[0] = in_pond(p, r, c) ? '1' : '0', v[1] = 0; });
    const int cells = (p.last_row - p.first_row + 1) * (p.last_col - p.first_col + 1);
    std::FILE* f = std::fopen("storm.lak", "w");
    std::fprintf(f, "NIVRA_OVERLAND_LAKE_FILE\nLAKE 1 %.3f %.1f\n", p.level, (p.level - p.floor) * dx * dx * cells);
    std::fclose(f);
    const int col = side / 2;
    // The channel's bed 0.3 m below the ground of each cell; a reach from
    // rows first..last, with its node beyond the last.
    auto bed = [](int r) { return 1000.0 - 0.01 * dx * r - 0.3; };
    auto reach = [&](std::FILE* out, int link, int first, int last, int last_row_node) {
      std::fprintf(out, "LINK %d\nTRAPEZOID\nNODES %d\nDX %.1f\nMANNINGS_N 0.035\n", link, last - first + 2, dx);
      for (int r = first; r <= last + 1; ++r) {
        const int row = r <= last ? r : last_row_node;
        std::fprintf(out, "NODE %d\nX_Y %.1f %.1f\nELEV %.3f\n", r - first + 1, (col - 0.5) * dx,
                     (side - row + 0.5) * dx, bed(row));
        if (r == first) std::fputs("XSEC\nBOTTOM_WIDTH 2.0\nSIDE_SLOPE 1.0\nBANKFULL_DEPTH 1.0\n", out);
      }
    };
    auto stream_cells = [&](std::FILE* out, int count, auto link_node) {
      std::fprintf(out, "GRIDSTREAMFILE\nSTREAMCELLS %d\n", count);
      for (int r = 1; r <= side; ++r) {
        const auto [link, node] = link_node(r);
        if (link > 0) std::fprintf(out, "CELLIJ %d %d\nNUMNODES 1\nLINKNODE %d %d 1.0\n", r, col, link, node);
      }
    };
    f = std::fopen("storm.cif", "w");
    std::fprintf(f, "NIVRA_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 1\nMAXNODES %d\n\nCONNECT 1 0 0\n\n", side + 1);
    reach(f, 1, 1, side, side + 1);
    std::fclose(f);
    f = std::fopen("storm.gst", "w");
    stream_cells(f, side, [](int r) { return std::pair<int, int>{1, r}; });
    std::fclose(f);
    f = std::fopen("storm_lake.cif", "w");
    std::fprintf(f,
                 "NIVRA_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 4\nMAXNODES %d\n\nCONNECT 1 2 0\n"
                 "CONNECT 2 3 1 1\nCONNECT 3 4 1 2\nCONNECT 4 0 1 3\n\n",
                 side + 1);
    reach(f, 1, 1, p.first_row - 1, p.first_row);
    std::fprintf(f, "\nLINK 2\nLAKE\nNODES 2\nDX %.1f\nNODE 1\nELEV %.3f\nNODE 2\nELEV %.3f\n", dx, p.floor,
                 p.floor);
    std::fprintf(f, "MINWSE %.3f\nINITWSE %.3f\nMAXWSE %.3f\nNUMPTS %d\n", p.floor, p.level, p.level + 3.0, cells);
    int k = 0;
    for (int r = p.first_row; r <= p.last_row; ++r)
      for (int c = p.first_col; c <= p.last_col; ++c) std::fprintf(f, "%d %d%s", r, c, ++k % 10 == 0 ? "\n" : "  ");
    std::fprintf(f,
                 "\n\nLINK 3\nSTRUCTURE\nNODES 2\nNODE 1\nELEV %.3f\nNODE 2\nELEV %.3f\nNUMSTRUCTS 1\n"
                 "STRUCTTYPE weir\nCREST_LENGTH 2.0\nCREST_LOW_ELEV %.3f\nDISCHARGE_COEFF_FORWARD 0.6\n"
                 "DISCHARGE_COEFF_REVERSE 0.6\n\n",
                 p.level - 0.2, p.level - 0.2, p.level);
    reach(f, 4, p.last_row + 1, side, side + 1);
    std::fclose(f);
    f = std::fopen("storm_lake.gst", "w");
    stream_cells(f, side - (p.last_row - p.first_row + 1), [&p](int r) {
      if (r < p.first_row) return std::pair<int, int>{1, r};
      if (r > p.last_row) return std::pair<int, int>{4, r - p.last_row};
      return std::pair<int, int>{0, 0};
    });
    std::fclose(f);
  }

  template <class F>
  static void write_map(const char* name, F value) {
    const int side = storm_side();
    std::FILE* f = std::fopen(name, "w");
    std::fprintf(f, "north: %.1f\nsouth: 0.0\neast: %.1f\nwest: 0.0\nrows: %d\ncols: %d\n", side * dx,
                 side * dx, side, side);
    std::string row;
    char v[32];
    for (int r = 1; r <= side; ++r) {
      row.clear();
      for (int c = 1; c <= side; ++c) {
        value(r, c, v);
        row += v;
        row += c < side ? ' ' : '\n';
      }
      std::fputs(row.c_str(), f);
    }
    std::fclose(f);
  }
  nivra::bench::scratch_folder folder_{true};
};

storm_folder& folder() {
  static storm_folder f;
  return f;
}

// Resident bytes of the process (Linux: /proc/self/statm); 0 where that
// cannot be read.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double size = 0.0, resident = 0.0;
  if (!(statm >> size >> resident)) return 0.0;
  return resident * 4096.0;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Wall time of each scheme's run on one thread (by its project's name on
// one thread), for the speed-ups.
std::map<std::string, double>& one_thread_wall() {
  static std::map<std::string, double> w;
  return w;
}

// A snowpack over the pond's cells (side/25 x side/25 in the middle of the
// plane), 5 cm of water equivalent, through which the water runs as the
// routing's lateral flow through snow (ROUTE_LAT_SNOW): the pack record's
// porosity 0.67 (the water stands 1.5 times as high in the pack) and
// permeability 0.077 cm2, a Darcy velocity of 42 m/s per unit slope. The
// pack is laid on the plain plane's arrays after its set-up (a storm run
// keeps its snow still); its twin is BM_storm_ade.
void lay_snowpack(nivra::model_state& ms) {
  auto& hm = ms.hydromet;
  const int n = ms.grid.ncells;
  hm.snow_swe.alloc(n);
  hm.snap_nivra_params.alloc(n, 11);
  for (int c = 1; c <= n; ++c) {
    hm.snap_nivra_params[c][4] = 0.67;
    hm.snap_nivra_params[c][11] = 0.077;
  }
  const pond_cells p = pond_of(storm_side());
  for (int r = p.first_row; r <= p.last_row; ++r)
    for (int c = p.first_col; c <= p.last_col; ++c) hm.snow_swe[ms.grid.mask[r][c]] = 0.05;
  hm.route_lat_snow = 1;
}

void storm(benchmark::State& state, const char* overtype, double step, plane kind = plane::plain) {
  folder();
  const int threads = static_cast<int>(state.range(0));
  const std::string prj = storm_folder::project(overtype, step, threads, kind);
  const std::string key = storm_folder::name(overtype, 1, kind);
  double wall = 0.0, setup = 0.0, overland = 0.0, loop = 0.0, held = 0.0;
  long long substeps = 0, restarts = 0, updates = 0;
  double q_end = 0.0, q_peak = 0.0, out = 0.0;
  for (auto _ : state) {
    const double before = resident_bytes();
    const auto t0 = std::chrono::steady_clock::now();
    auto ms = nivra::make_model_state();
    if (!nivra::set_up_run(*ms, prj, nullptr)) {
      state.SkipWithError("storm set-up failed");
      return;
    }
    if (kind == plane::snowpack) lay_snowpack(*ms);
    setup = seconds(t0);
    const auto sequence = nivra::time_step_sequence();
    const auto t1 = std::chrono::steady_clock::now();
    do {
      for (const auto& routine : sequence) {
        if (routine.run == nivra::overland_routing_step) {
          const auto t = std::chrono::steady_clock::now();
          routine.run(*ms);
          overland += seconds(t);
        } else {
          routine.run(*ms);
        }
      }
      // The outlet's discharge once every process of the step has run (the
      // channel's, where there are channels).
      q_peak = ms->overland.qout > q_peak ? ms->overland.qout : q_peak;
    } while (ms->clock.keep_running && !nivra::process.error_block.stop);
    loop = seconds(t1);
    if (nivra::process.error_block.stop) {
      state.SkipWithError("the storm's run stopped on an error");
      return;
    }
    wall = seconds(t0);
    const bool explicit_faces = ms->overland.overtype == nivra::overland_scheme::explicit_faces;
    const auto& e = ms->overland.explicit_kernel;
    const auto& a = ms->overland.ade_kernel;
    substeps = explicit_faces ? e.substeps : a.substeps;
    restarts = explicit_faces ? e.restarts : a.restarts;
    updates = explicit_faces ? e.cell_updates : a.cell_updates;
    q_end = ms->overland.qout;
    out = ms->ledger.run_total(nivra::water_flux::outlet_discharge) +
          ms->ledger.run_total(nivra::water_flux::slope_boundary_out);
    state.PauseTiming();
    held = resident_bytes() - before;
    ms.reset();
    state.ResumeTiming();
  }
  if (threads == 1) one_thread_wall()[key] = wall;
  const double cells = static_cast<double>(storm_side()) * storm_side();
  state.counters["side"] = storm_side();
  state.counters["minutes"] = storm_minutes();
  state.counters["wall_s"] = wall;
  state.counters["setup_s"] = setup;
  state.counters["substeps"] = static_cast<double>(substeps);
  state.counters["restarts"] = static_cast<double>(restarts);
  state.counters["cell_updates"] = static_cast<double>(updates);
  state.counters["updates_core"] = static_cast<double>(updates) / wall / threads;
  state.counters["q_end"] = q_end;
  state.counters["q_peak"] = q_peak;
  state.counters["out_m3"] = out;
  const auto one = one_thread_wall().find(key);
  state.counters["speedup"] = one != one_thread_wall().end() ? one->second / wall : 0.0;
  state.counters["overland_share"] = overland / loop;
  state.counters["bytes_cell"] = held / cells;
}

void BM_storm_explicit(benchmark::State& state) { storm(state, "EXPLICIT", step_s); }
void BM_storm_ade(benchmark::State& state) { storm(state, "ADE", step_s); }
BENCHMARK(BM_storm_explicit)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_storm_ade)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_storm_edge_explicit(benchmark::State& state) { storm(state, "EXPLICIT", step_s, plane::edge); }
void BM_storm_edge_ade(benchmark::State& state) { storm(state, "ADE", step_s, plane::edge); }
BENCHMARK(BM_storm_edge_explicit)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_storm_edge_ade)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

// The ponds, each beside its twin without it (BM_storm_ade and
// BM_storm_explicit for the pond).
void BM_storm_pond_ade(benchmark::State& state) { storm(state, "ADE", step_s, plane::pond); }
void BM_storm_channel_ade(benchmark::State& state) { storm(state, "ADE", step_s, plane::channel); }
void BM_storm_channel_lake_ade(benchmark::State& state) { storm(state, "ADE", step_s, plane::channel_lake); }
BENCHMARK(BM_storm_pond_ade)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_storm_channel_ade)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_storm_channel_lake_ade)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_storm_pond_explicit(benchmark::State& state) { storm(state, "EXPLICIT", step_s, plane::pond); }
void BM_storm_channel_explicit(benchmark::State& state) { storm(state, "EXPLICIT", step_s, plane::channel); }
void BM_storm_channel_lake_explicit(benchmark::State& state) { storm(state, "EXPLICIT", step_s, plane::channel_lake); }
BENCHMARK(BM_storm_pond_explicit)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_storm_channel_explicit)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_storm_channel_lake_explicit)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_storm_snow_ade(benchmark::State& state) { storm(state, "ADE", step_s, plane::snowpack); }
BENCHMARK(BM_storm_snow_ade)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
