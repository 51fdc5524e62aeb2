// The overland constituent transport on a 1,000 x 1,000 grid with water on
// every cell and three constituents: cell-constituent updates per second of
// one transport step, on one thread and on four. The contaminant attached
// to the suspended fine sediment on the same grid: cells per second of one
// constituent's step, in one sediment sub-step and in four.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "clock/clock_state.h"
#include "clock/time_loop.h"
#include "core/process.h"
#include "core/thread_pool.h"
#include "inputs/grid_state.h"
#include "model/model_state.h"
#include "quality/constituent_setup.h"
#include "quality/constituent_state.h"
#include "quality/contaminant/contaminant_setup.h"
#include "quality/contaminant/overland_constituent_step.h"
#include "soil/soil_state.h"
#include "surface/overland_state.h"
#include "quality/contaminant/overland_transport.h"
#include "quality/contaminant/sediment_contaminant.h"

namespace {

// The four neighbours of every cell of a rectangle of rows x cols cells
// numbered row by row from 1 (0 beyond the edge).
void link_neighbours(int rows, int cols, std::vector<int>& above, std::vector<int>& below, std::vector<int>& left,
                     std::vector<int>& right) {
  const int n = rows * cols;
  for (auto* v : {&above, &below, &left, &right}) v->assign(n + 1, 0);
  for (int i = 1; i <= n; ++i) {
    const int r = (i - 1) / cols, c = (i - 1) % cols;
    if (r > 0) above[i] = i - cols;
    if (r < rows - 1) below[i] = i + cols;
    if (c > 0) left[i] = i - 1;
    if (c < cols - 1) right[i] = i + 1;
  }
}

struct plane {
  int rows = 1000, cols = 1000, n = rows * cols;
  std::vector<int> above, below, left, right;
  std::vector<double> depth, qx, qy, disp, source;
  std::vector<std::vector<double>> mass, conc;  // per constituent
  plane() {
    link_neighbours(rows, cols, above, below, left, right);
    for (auto* v : {&depth, &qx, &qy, &disp, &source}) v->assign(n + 1, 0.0);
    mass.assign(3, std::vector<double>(n + 1, 0.0));
    conc.assign(3, std::vector<double>(n + 1, 0.0));
    for (int i = 1; i <= n; ++i) {
      const int r = (i - 1) / cols, c = (i - 1) % cols;
      depth[i] = 0.035 + 0.015 * std::sin(r * 0.05) * std::cos(c * 0.07);
      qx[i] = 0.002 + 0.001 * std::sin(r * 0.11);
      qy[i] = 0.002 + 0.001 * std::cos(c * 0.13);
      disp[i] = 0.5;
      for (int k = 0; k < 3; ++k) {
        conc[k][i] = 10.0 * (k + 1) * (1.0 + 0.5 * std::sin(0.01 * i));
        mass[k][i] = conc[k][i] * depth[i] * 100.0;
      }
    }
  }
};

void BM_OverlandConstituentTransport(benchmark::State& state) {
  static plane p;
  nivra::thread_pool crew(static_cast<int>(state.range(0)));
  nivra::ov_transport_domain d;
  d.ncells = p.n;
  d.dx = 10.0;
  d.above = p.above.data();
  d.below = p.below.data();
  d.left = p.left.data();
  d.right = p.right.data();
  d.depth = p.depth.data();
  d.qx = p.qx.data();
  d.qy = p.qy.data();
  d.disp = p.disp.data();
  d.source = p.source.data();
  d.crew = &crew;
  nivra::ov_transport_scratch w;
  w.size_for(p.n);
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      nivra::ov_transport_state s{p.mass[k].data(), p.conc[k].data()};
      nivra::ovl_contam_step(d, s, w, 1.0, nivra::sweep_order::rows_first);
    }
    benchmark::DoNotOptimize(p.mass[0].data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * p.n * 3);
}
BENCHMARK(BM_OverlandConstituentTransport)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole constituent step of the time loop on the same grid: the
// processes (decay pending in every cell) and the transport with every
// cell's net source, three contaminants.
void BM_OverlandConstituentStep(benchmark::State& state) {
  static plane p;
  nivra::reset_process_state();
  auto ms = nivra::make_model_state();
  nivra::model_state& m = *ms;
  m.grid.ncells = p.n;
  m.grid.grid_size = 10.0;
  m.grid.cell_row.grow(p.n);
  m.grid.cell_col.grow(p.n);
  for (auto* a : {&m.grid.abovecon, &m.grid.belowcon, &m.grid.leftcon, &m.grid.rightcon}) a->alloc(p.n);
  m.overland.ov_depth.alloc(p.n);
  m.overland.ov_qx.alloc(p.n);
  m.overland.ov_qy.alloc(p.n);
  m.soil.inf_depth_cell.alloc(p.n);
  for (int i = 1; i <= p.n; ++i) {
    m.grid.cell_row[i] = (i - 1) / p.cols + 1;
    m.grid.cell_col[i] = (i - 1) % p.cols + 1;
    m.grid.abovecon[i] = p.above[i];
    m.grid.belowcon[i] = p.below[i];
    m.grid.leftcon[i] = p.left[i];
    m.grid.rightcon[i] = p.right[i];
    m.overland.ov_depth[i] = p.depth[i];
    m.overland.ov_qx[i] = p.qx[i];
    m.overland.ov_qy[i] = p.qy[i];
  }
  m.overland.crew.resize(static_cast<int>(state.range(0)));
  nivra::constituent_state& k = m.constituent;
  k.ov_con_trans = 1;
  k.num_contaminants = 3;
  k.ov_disp_coef = 0.5;
  k.ov_decay_coef = 0.1;
  nivra::setup_contaminants(m);
  for (int c = 1; c <= 3; ++c)
    for (int i = 1; i <= p.n; ++i) k.ov_conc(c, i) = p.conc[static_cast<std::size_t>(c - 1)][i];
  nivra::init_soil_contam(m);
  nivra::clock_state& cl = m.clock;
  const double dt = 1.0;
  cl.model_time = 2460000.5;
  cl.time_tol = nivra::due_tolerance_days;
  cl.dt = cl.base_dt = cl.ov_dt = dt;
  cl.ov_dt_days = dt / nivra::seconds_per_day;
  nivra::set_clock(cl.ov_con_clock, dt, cl.ov_dt_days, cl.model_time, cl.model_time + cl.ov_dt_days);
  if (nivra::process.error_block.stop) {
    state.SkipWithError("the contaminants did not set up");
    return;
  }
  for (auto _ : state) {
    cl.model_time += cl.ov_dt_days;
    cl.ov_last_time = cl.model_time;
    nivra::overland_constituent_processes(m);
    nivra::overland_constituent_transport(m);
    if (nivra::process.error_block.stop) {
      state.SkipWithError("the constituent step stopped on an error");
      break;
    }
    benchmark::DoNotOptimize(k.ov_mass(1, 1));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * p.n * 3);
}
BENCHMARK(BM_OverlandConstituentStep)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A step's sediment on a plane of 1,000 x 1,000 cells of 10 m falling
// 1 % south and 0.5 % east, with shallow swales every 80 columns, so that
// the faces east of a swale's floor carry their sediment west into it:
// three fine classes and one of sand, 2 cm of water or so on every cell,
// the faces taking up to an eighth of what the cell they leave holds in
// suspension (sand half as much), the fines lifted and settled at a few
// per cent of it a step, the sand settling faster, and the outlet at the
// south-east corner.
struct sediment_plane {
  static constexpr int classes = 4;  // 1-3 fine, 4 sand
  int rows = 1000, cols = 1000, n = rows * cols;
  double dx = 10.0;
  std::vector<int> above, below, left, right;
  std::vector<double> depth, soil_sorbed, total;
  std::vector<double> sed_density = std::vector<double>(classes + 1, 2.65e6);  // g/m3 of solid
  std::vector<double> outlet_out = std::vector<double>(classes + 1, 0.0);
  std::vector<char> sand = {0, 0, 0, 0, 1};
  nivra::array2d<double> susp, eroded, deposited, face_x, face_y;
  int outlet = n;
  sediment_plane() {
    link_neighbours(rows, cols, above, below, left, right);
    for (auto* v : {&depth, &soil_sorbed, &total}) v->assign(n + 1, 0.0);
    for (auto* a : {&susp, &eroded, &deposited, &face_x, &face_y}) a->alloc(n, classes);
    // Suspended load per class, g per m3 of water.
    const double load[classes + 1] = {0.0, 500.0, 1000.0, 800.0, 300.0};
    // The ground: a plane falling south-east with its swales.
    auto ground = [&](int r, int c) {
      return -0.01 * dx * r - 0.005 * dx * c + 1.0 * std::cos(2.0 * 3.141592653589793 * c / 80.0);
    };
    for (int i = 1; i <= n; ++i) {
      const int r = (i - 1) / cols, c = (i - 1) % cols;
      depth[i] = 0.02 + 0.008 * std::sin(r * 0.05) * std::cos(c * 0.07);
      const double water = depth[i] * dx * dx;
      for (int k = 1; k <= classes; ++k)
        susp(i, k) = load[k] * (1.0 + 0.3 * std::sin(0.013 * r + 0.017 * c + k)) * water / sed_density[k];
      soil_sorbed[i] = 2.65 * (1.0 + 0.3 * std::sin(0.021 * r) * std::cos(0.019 * c));
      total[i] = 0.05 * water;
    }
    // Each face carries a share of the class's suspended sediment in the
    // cell it leaves, growing with the slope across it: a tenth on the 1 %
    // fall south, at most an eighth.
    auto carry = [&](double drop, int from, int to, nivra::array2d<double>& q, int face_cell) {
      const double share = std::min(0.125, 10.0 * std::fabs(drop) / dx);
      const int source = drop > 0.0 ? from : to;
      for (int k = 1; k <= classes; ++k)
        q(face_cell, k) = (drop > 0.0 ? 1.0 : -1.0) * share * (sand[k] ? 0.5 : 1.0) * susp(source, k);
    };
    for (int i = 1; i <= n; ++i) {
      const int r = (i - 1) / cols, c = (i - 1) % cols;
      if (right[i] > 0) carry(ground(r, c) - ground(r, c + 1), i, right[i], face_x, i);
      if (below[i] > 0) carry(ground(r, c) - ground(r + 1, c), i, below[i], face_y, i);
      for (int k = 1; k <= classes; ++k) {
        eroded(i, k) = (sand[k] ? 0.08 : 0.02) * susp(i, k);
        deposited(i, k) = (sand[k] ? 0.10 : 0.015) * susp(i, k);
      }
    }
    for (int k = 1; k <= classes; ++k) outlet_out[k] = 0.1 * susp(outlet, k);
  }
};

// One contaminant's step: the order of the faces and the attached
// transport, with a Kd of 100 L/kg, the sediment's volumes replayed in
// range(0) sub-steps. Every iteration starts from the same suspended
// volumes and masses, restored outside the timing.
void BM_SedimentContaminantTransport(benchmark::State& state) {
  static const sediment_plane p;
  const int n = p.n, classes = sediment_plane::classes;
  nivra::sed_contam_arrays w;
  w.alloc(n, classes);
  nivra::sed_contam_domain d;
  d.ncells = n;
  d.dx = p.dx;
  d.n_classes = classes;
  d.right = p.right.data();
  d.below = p.below.data();
  d.left = p.left.data();
  d.above = p.above.data();
  d.face_order = w.face_order.data();
  d.depth = p.depth.data();
  d.sand = p.sand.data();
  d.sed_density = p.sed_density.data();
  d.kd = 100.0;
  d.eroded = &p.eroded;
  d.deposited = &p.deposited;
  d.face_x = &p.face_x;
  d.face_y = &p.face_y;
  d.soil_sorbed = p.soil_sorbed.data();
  d.outlet_cell = p.outlet;
  d.outlet_out = p.outlet_out.data();
  d.substeps = static_cast<int>(state.range(0));
  nivra::sed_contam_state s{w.total.data(), &w.work, w.soil_exchange.data(), &w.per_volume};
  const std::size_t volumes = static_cast<std::size_t>(n + 1) * (classes + 1);
  auto restore = [&] {
    std::copy_n(p.susp.data(), volumes, w.work.data());
    std::copy(p.total.begin(), p.total.end(), w.total.begin());
    std::fill(w.soil_exchange.begin(), w.soil_exchange.end(), 0.0);
  };
  restore();
  w.per_volume.fill(0.0);
  w.face_order.fill(0);
  w.waiting.fill(0);
  for (auto _ : state) {
    nivra::sediment_face_order(d, w.face_order.data(), w.waiting.data());
    const nivra::sed_contam_books b = nivra::sed_contam_transport(d, s);
    if (b.reset != 0.0 || !std::isfinite(b.eroded + b.deposited + b.outlet)) {
      state.SkipWithError("the attached transport left cells below zero or its books not finite");
      break;
    }
    benchmark::DoNotOptimize(w.total.data());
    state.PauseTiming();
    restore();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_SedimentContaminantTransport)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
