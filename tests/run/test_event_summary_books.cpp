// Whole storms, each with one process that brings water to the surface and
// the channels or takes it away under a name of its own: the event
// summary lists that volume whenever the process is on, its lines add up to
// its own "Mass input + original mass" and "Mass output + final mass", and
// the listed volume is the ledger's (and, where the inflow is given, the
// volume by hand).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/process.h"
#include "model/model_state.h"
#include "model/water_ledger.h"
#include "run/run_test_support.h"
#include "support/event_summary_books.h"

namespace nivra {
namespace {

using testing::read_file;
using testing::set_card;
using testing::write_file;

class EventSummaryBooks : public testing::process_test {};

TEST_F(EventSummaryBooks, EachProcessIsListedAndTheLinesAddUpToTheTotals) {
  constexpr double by_ledger = std::numeric_limits<double>::quiet_NaN();
  struct process_row {
    const char* process;
    const char* example;
    const char* project;
    const char* summary;
    std::function<void()> switch_on;
    const char* line;    // the process's line of the event summary
    water_flux term;     // what the ledger booked of it
    double by_hand;      // m3, or NaN: more than 1 m3, as the ledger has it
  };
  const process_row rows[] = {
      // 0.5 m3/s into the head of the valley's channel for two hours.
      {"headwater inflow", "vcatch", "vcatch.prj", "vcatch.sum",
       [] {
         set_card("vcatch.prj", "TOT_TIME", "TOT_TIME 120");
         set_card("vcatch.prj", "FIRST_ORDER_CHAN_Q", "FIRST_ORDER_CHAN_Q 0.5");
       },
       "volume of headwater inflow:", water_flux::channel_headwater_inflow, 0.5 * 7200.0},
      // An outer run's 1 m3/s into node 3 of the lower link.
      {"XY stream inflow", "vcatch", "vcatch.prj", "vcatch.sum",
       [] {
         set_card("vcatch.prj", "TOT_TIME", "TOT_TIME 120");
         write_file("flows.ts", "NIVRA_TS\nq\nABSOLUTE\n2024 6 15 12 0 1.0\nEND_TS\n");
         write_file("st.txt", "NIVRA_XY_ST_BDY_TS\nNIVRA_TS\nLINKNODE 2 3\nTIMESERIES q\nEND_TS\n");
         set_card("vcatch.prj", "TIME_SERIES_FILE", "TIME_SERIES_FILE flows.ts");
         set_card("vcatch.prj", "XYBDYINPUT_STTIMESERIES", "XYBDYINPUT_STTIMESERIES st.txt");
       },
       "volume of XY stream inflows:", water_flux::xy_stream_inflow, 1.0 * 7200.0},
      // The outlet held at 0.5 m, then 1.0 m an hour later (0.5 m x 400 m2
      // in) and 0.4 m at the end (0.6 m out).
      {"held outlet", "vcatch", "vcatch.prj", "vcatch.sum",
       [] {
         set_card("vcatch.prj", "TOT_TIME", "TOT_TIME 120");
         write_file("stage.ts", "NIVRA_TS\nstage\nRELATIVE\n0 0 0 0 0 0.5\n0 0 0 1 0 1.0\n0 0 0 2 0 0.4\nEND_TS\n");
         set_card("vcatch.prj", "TIME_SERIES_FILE", "TIME_SERIES_FILE stage.ts");
         set_card("vcatch.prj", "HEAD_BOUND", "HEAD_BOUND");
         set_card("vcatch.prj", "BOUND_TS", "BOUND_TS stage");
       },
       "volume to the held outlet (out):", water_flux::held_outlet_out, 400.0 * 0.6},
      // A river 0.75 m deep backs into the drains through their outfall.
      {"river backflow into the drains", "urban", "urban.prj", "urban.sum",
       [] { set_card("urban.prj", "FIRST_ORDER_CHAN_Q", "FIRST_ORDER_CHAN_Q 3.0"); },
       "volume of channels to superlink:", water_flux::channels_to_pipes, by_ledger},
      // An overland lake that never falls below its initial level: the line
      // stands, at 0.
      {"overland lake", "plane_lake", "plane_lake.prj", "plane_lake.sum", [] {},
       "volume drawn below initial lake levels:", water_flux::overland_lake_shortfall, 0.0},
  };
  for (const process_row& r : rows) {
    SCOPED_TRACE(r.process);
    reset_process_state();
    testing::copy_example(r.example);
    r.switch_on();
    const testing::storm_run run = testing::run_storm(r.project);
    EXPECT_TRUE(run.ended) << run.console;
    const water_ledger& l = run.ms->ledger;
    const testing::event_summary_sums sums = testing::event_summary_sums_of(read_file(r.summary));
    EXPECT_TRUE(sums.found);
    EXPECT_TRUE(sums.unknown.empty()) << sums.unknown.front();
    EXPECT_TRUE(sums.listed(r.line)) << r.line;
    if (!run.ended || !sums.found || !sums.listed(r.line)) continue;
    EXPECT_NEAR(sums.value(r.line), l.event_total(r.term), 0.05);
    if (std::isnan(r.by_hand))
      EXPECT_GT(l.event_total(r.term), 1.0);
    else
      EXPECT_NEAR(l.event_total(r.term), r.by_hand, 1e-6 * r.by_hand + 1e-9);
    // Each line is rounded to 0.05 m3.
    EXPECT_NEAR(sums.into, sums.mass_in, 0.05 * sums.lines);
    EXPECT_NEAR(sums.out_of, sums.mass_out, 0.05 * sums.lines);
    EXPECT_LT(std::fabs(l.event().error), 1e-9);
  }
}

}  // namespace
}  // namespace nivra
