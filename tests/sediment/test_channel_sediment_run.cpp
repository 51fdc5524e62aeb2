// Whole runs with soil erosion and an erodible channel network. The
// example project (hillslopes, an erodible channel and a lake): every
// class closes over the whole model, over the channels and the lake, and
// the run summary's sediment balances close to their printing precision;
// the bed elevations written at the end lie where the stored sand puts
// them. A small V-catchment: the sediment yield grows with the rain and
// with the hillslopes' slope, and sand lays down where the channel's slope
// falls; behind banks above its cells, under the links' BACKWATER records,
// the channel takes the same sediment at a step of 10 s as at 2.5 s. The
// net-change map and the ground ADJUST_ELEV moves hold on every cell its
// own loose sediment less its eroded soil, nothing the channels or the
// lake took, and in total what the ledger says.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "channel/channel_sediment.h"
#include "channel/channel_state.h"
#include "core/process.h"
#include "inputs/grid_state.h"
#include "model/mass_ledger.h"
#include "model/model_state.h"
#include "model/water_ledger.h"
#include "quality/constituent_state.h"
#include "quality/constituent_terms.h"
#include "quality/contaminant/channel_attached_step.h"
#include "quality/contaminant/channel_constituents.h"
#include "quality/contaminant/overland_constituent_step.h"
#include "quality/contaminant/sediment_contaminant_step.h"
#include "quality/sediment/sediment_physics.h"
#include "quality/sediment/sediment_terms.h"
#include "quality/contaminant/channel_attached.h"
#include "quality/ov_sed_record.h"
#include "run/driver.h"
#include "run/run_test_support.h"
#include "support/test_support.h"
#include "sediment/vcatchment_fixture.h"
#include "surface/lake_state.h"

namespace nivra {
namespace {

using testing::run_storm;
using testing::storm_run;
using testing::value_after;
using testing::vcatchment;
using testing::write_file;

double term(const mass_ledger& l, int c, sediment_term t) { return l.run_total(c, row(t)); }

class ChannelSedimentRun : public testing::process_test {};

TEST_F(ChannelSedimentRun, TheErosionExampleClosesEveryClassAndItsSummary) {
  testing::copy_example("erosion");
  const storm_run run = run_storm("erosion.prj");
  ASSERT_TRUE(run.ended) << run.console;
  const model_state& ms = *run.ms;
  const mass_ledger& l = *ms.constituent.ov_sed->books;
  const mass_set network{mass_compartment::channels, mass_compartment::lakes};
  double eroded = 0.0, yield = 0.0, to_lake = 0.0, lake_to_land = 0.0;
  for (int c = 1; c <= l.constituents(); ++c) {
    SCOPED_TRACE(c);
    // Every volume booked where it went: the whole model, the network and
    // its lake, each on its own.
    const mass_balance_sums whole = l.run_balance_of(c, mass_ledger::whole_model());
    EXPECT_NEAR(whole.residual(), 0.0, 1e-10 * std::max(1.0, whole.in));
    const mass_balance_sums net = l.run_balance_of(c, network);
    EXPECT_NEAR(net.residual(), 0.0, 1e-10 * std::max(1.0, net.in + net.initial));
    const mass_balance_sums lake = l.run_balance_of(c, mass_set{mass_compartment::lakes});
    EXPECT_NEAR(lake.residual(), 0.0, 1e-10 * std::max(1.0, lake.in));
    eroded += term(l, c, sediment_term::erosion);
    yield += term(l, c, sediment_term::channel_outlet);
    to_lake += term(l, c, sediment_term::channels_to_lakes);
    // The lake lets water out over its shore: it carries wash load only.
    if (ms.constituent.sand[c]) {
      EXPECT_EQ(term(l, c, sediment_term::lakes_to_cells), 0.0);
    }
    lake_to_land += term(l, c, sediment_term::lakes_to_cells);
    // The channels got sediment of every class from the cells.
    EXPECT_GT(term(l, c, sediment_term::suspended_to_channels) + term(l, c, sediment_term::loose_to_channels), 0.0);
  }
  EXPECT_GT(eroded, 0.0);
  EXPECT_GT(yield, 0.0);
  EXPECT_GT(to_lake, 0.0);
  EXPECT_GT(lake_to_land, 0.0);

  // The summary closes to its printing precision.
  const std::string sum = testing::read_file("erosion.sum");
  const std::size_t run_part = sum.find("Total sand to chan from overland:");
  ASSERT_NE(run_part, std::string::npos) << sum;
  const std::string tail = sum.substr(sum.rfind("Channel sediment routing mass quantities"));
  const double sand = value_after(tail, "Initial volume of sand in channels:") +
                      value_after(tail, "Total sand to chan from overland:") -
                      value_after(tail, "Total sand from chan to lakes:") -
                      value_after(tail, "Total sand outlet discharge:") - value_after(tail, "Final sand in channels:");
  EXPECT_NEAR(sand, 0.0, 5e-8);
  const double wash = value_after(tail, "Total wash-load to chan from overland:") +
                      value_after(tail, "Total wash-load from lake to chan:") -
                      value_after(tail, "Total wash-load from chan to lakes :") -
                      value_after(tail, "Total wash-load outlet discharge:") -
                      value_after(tail, "Final wash-load remaining in suspension:");
  EXPECT_NEAR(wash, 0.0, 5e-8);
  for (const char* line : {"Mass conservation error for wash load:", "Mass conservation error for sand load:",
                           "Overall channel sediment mass cons. error:"})
    EXPECT_NEAR(value_after(tail, line), 0.0, 5e-7) << line << "\n" << tail;
  for (int k = 1; k <= 3; ++k) {
    const double e = value_after(sum.substr(sum.rfind("Overland Sediment Summary")),
                                 "Mass balance error for sediment " + std::to_string(k));
    EXPECT_NEAR(e, 0.0, 5e-5) << k;
  }
  // The lake: suspended now = from the channels + from the cells -
  // settled - let out.
  const std::string lake = tail.substr(tail.find("Summary for lake 1"));
  EXPECT_NEAR(value_after(lake, "Total vol of SS from chan to lake") +
                  value_after(lake, "Total net vol of SS from overland to lake") -
                  value_after(lake, "Total vol of SS settled in lake") -
                  value_after(lake, "Total vol of SS from lake to chan") -
                  value_after(lake, "Total Suspended Sediment in lake"),
              0.0, 5e-8);

  // The bed elevations written at the end lie where the stored sand puts
  // them (the bed is not adjusted, so the second column is the bed's).
  const channel_state& ch = ms.channel;
  const channel_sediment& sed = ms.constituent.chan_sed;
  std::istringstream beds(testing::read_file("new_bed_elevations.txt"));
  std::string line;
  std::getline(beds, line);
  int checked = 0, raised = 0, lowered = 0;
  while (std::getline(beds, line)) {
    long link = 0, node = 0, flag = 0;
    double now = 0.0, before = 0.0;
    if (std::sscanf(line.c_str(), "%ld %ld %lf %lf %ld", &link, &node, &now, &before, &flag) != 5) continue;
    if (!(ch.ltype[link] & link_type::erodible)) continue;
    const int f = ch.max_nodes_per_link * link + node;
    double v = 0.0;
    for (int m = 1; m <= sed.classes.n_sand; ++m) v += sed.sand.sand(f, m);
    const auto b = sediment::bed_elevation(v, ch.bel(node, link), ch.org_bel(node, link), ch.bottom(node, link),
                                           ch.sslope(node, link), 0.3, ch.link_dx[link], 0.4);
    EXPECT_NEAR(now, b.bel, 5.1e-4) << line;
    EXPECT_NEAR(before, ch.org_bel(node, link), 5.1e-4) << line;
    raised += now > before + 1e-3;
    lowered += now < before - 1e-3;
    ++checked;
  }
  EXPECT_EQ(checked, 12 + 13);
  EXPECT_GT(lowered, 0);
}

// With ADJUST_CHANNEL_BED an erodible trapezoid's bed takes its sand at
// once and carries its water with it, after the routing: the flood stream
// file's highest levels hold the levels so raised, at least every node's
// water surface at the end of every step (which the stage series shows).
TEST_F(ChannelSedimentRun, TheFloodStreamHoldsTheLevelsAMovingBedRaises) {
  testing::copy_example("erosion");
  for (const char* line : {"ADJUST_CHANNEL_BED", "FLOOD_STREAM erosion.fld"})
    testing::set_card("erosion.prj", std::string(line).substr(0, std::string(line).find(' ')), line);
  node_array<double> highest;
  const storm_run run = run_storm("erosion.prj", {}, 100000, [&](const model_state& m) {
    const channel_state& ch = m.channel;
    if (highest.empty()) highest.alloc(ch.max_nodes_per_link, ch.num_stream_links);
    for (int l = 1; l <= ch.num_stream_links; ++l)
      for (int k = 1; k <= ch.nx[l]; ++k) highest(k, l) = std::max(highest(k, l), ch.yp(k, l));
  });
  ASSERT_TRUE(run.ended) << run.console;
  const channel_state& ch = run.ms->channel;
  int raised = 0;
  for (int l = 1; l <= ch.num_stream_links; ++l)
    for (int k = 1; k <= ch.nx[l]; ++k) {
      EXPECT_GE(ch.yp_max_flood(k, l), highest(k, l)) << "link " << l << " node " << k;
      raised += ch.bel(k, l) > ch.org_bel(k, l) + 1e-3;
    }
  EXPECT_GT(raised, 0);  // beds rose, and their water with them
}

// The rows of a whitespace-separated text after its first `skip` lines.
std::vector<std::vector<double>> rows_of(const std::string& text, std::size_t skip);

// Every class sand: the example without its SAND_SIZE card (whose default
// makes every class sand) and the V-catchment with SAND_SIZE below its
// finest class. The channels carry no wash load; they route every class on
// the bed to the outlet and into the lake, and every book closes: the
// ledger's whole model, the network and the lake per class, and the
// summary's lines.
TEST_F(ChannelSedimentRun, EveryClassSandIsRoutedOnTheBedAndEveryBookCloses) {
  struct every_sand {
    const char* shows;
    const char* project;
    const char* summary;
  };
  for (const every_sand& k : {every_sand{"examples/erosion without SAND_SIZE", "erosion.prj", "erosion.sum"},
                              every_sand{"the V-catchment with SAND_SIZE 0.001 mm", "v.prj", "v.sum"}}) {
    SCOPED_TRACE(k.shows);
    reset_process_state();
    if (std::string(k.project) == "erosion.prj") {
      testing::copy_example("erosion");
      testing::set_card("erosion.prj", "SAND_SIZE", "");
      testing::set_card("erosion.prj", "OUTLET_SED_TSS", "OUTLET_SED_TSS tss.out");
    } else {
      vcatchment v;
      v.sand_size = "0.001";
      v.write();
    }
    const storm_run run = run_storm(k.project);
    ASSERT_TRUE(run.ended) << run.console;
    const model_state& ms = *run.ms;
    EXPECT_EQ(ms.constituent.n_fine_classes, 0);
    EXPECT_EQ(ms.constituent.n_sand_classes, 3);
    const mass_ledger& l = *ms.constituent.ov_sed->books;
    double yield = 0.0;
    for (int c = 1; c <= l.constituents(); ++c) {
      SCOPED_TRACE(c);
      for (const mass_set& set : {mass_ledger::whole_model(), mass_set{mass_compartment::channels,
                                                                       mass_compartment::lakes},
                                  mass_set{mass_compartment::lakes}}) {
        const mass_balance_sums b = l.run_balance_of(c, set);
        EXPECT_NEAR(b.residual(), 0.0, 1e-10 * std::max(1.0, b.in + b.initial));
      }
      EXPECT_GT(term(l, c, sediment_term::suspended_to_channels) + term(l, c, sediment_term::loose_to_channels), 0.0);
      yield += term(l, c, sediment_term::channel_outlet);
    }
    EXPECT_GT(yield, 0.0);
    const std::string sum = testing::read_file(k.summary);
    EXPECT_GE(testing::expect_every_balance_closes(sum, 0.001), 5);
    const std::string tail = sum.substr(sum.rfind("Channel sediment routing mass quantities"));
    EXPECT_NEAR(value_after(tail, "Initial volume of sand in channels:") +
                    value_after(tail, "Total sand to chan from overland:") -
                    value_after(tail, "Total sand from chan to lakes:", false) -
                    value_after(tail, "Total sand outlet discharge:") - value_after(tail, "Final sand in channels:"),
                0.0, 5e-8);
    EXPECT_NEAR(value_after(tail, "Total sand outlet discharge:"), yield, 5e-8);
    EXPECT_EQ(value_after(tail, "Total wash-load outlet discharge:"), 0.0);
    // The suspended solids are the wash load's: a card asking for them is
    // told there is none, and its series holds zeros.
    const bool tss = std::string(k.project) == "erosion.prj";
    EXPECT_EQ(run.console.find("OUTLET_SED_TSS card on line") != std::string::npos, tss) << run.console;
    EXPECT_EQ(sum.find("every sediment class is sand (the project has no SAND_SIZE card): there is no wash load") !=
                  std::string::npos,
              tss);
    if (tss) {
      const auto rows = rows_of(testing::read_file("tss.out"), 0);
      ASSERT_FALSE(rows.empty());
      for (const auto& r : rows) EXPECT_EQ(r.back(), 0.0);
    }
  }
}

// Erodible links hold sand and move their beds with it: where no class is
// sand (the coarse class typed in metres, or SAND_SIZE above every class)
// they hold none and their beds never move, which the run says, naming the
// classes' sizes and SAND_SIZE, on the console and in the event summary.
// With a sand class it says nothing.
TEST_F(ChannelSedimentRun, ErodibleLinksWithoutSandSayTheirBedsCannotMove) {
  struct sand_case {
    double sand_mm;
    const char* sand_size;
    const char* says;  // nullptr: no warning
  };
  for (const sand_case& k :
       {sand_case{0.0004, "0.0625",
                  "no sediment class is sand: the classes of the SEDIMENTS table are 0.002, 0.03 and 0.0004 mm "
                  "across, all finer than SAND_SIZE 0.0625 mm"},
        sand_case{0.4, "1.0",
                  "no sediment class is sand: the classes of the SEDIMENTS table are 0.002, 0.03 and 0.4 mm across, "
                  "all finer than SAND_SIZE 1 mm"},
        sand_case{0.4, "0.0625", nullptr}}) {
    SCOPED_TRACE(k.sand_size);
    reset_process_state();
    vcatchment v;
    v.sand_mm = k.sand_mm;
    v.sand_size = k.sand_size;
    v.write();
    const storm_run run = run_storm("v.prj");
    ASSERT_TRUE(run.ended) << run.console;
    const std::string sum = testing::read_file("v.sum");
    const channel_state& ch = run.ms->channel;
    double moved = 0.0;
    for (int link = 1; link <= 2; ++link)
      for (int node = 1; node <= ch.nx[link]; ++node)
        moved = std::max(moved, std::fabs(ch.new_bel(node, link) - ch.org_bel(node, link)));
    if (!k.says) {
      EXPECT_EQ(run.console.find("no sediment class is sand"), std::string::npos) << run.console;
      EXPECT_GT(moved, 1e-3);
      continue;
    }
    EXPECT_NE(run.console.find("Warning: the channel network has 2 erodible links but " + std::string(k.says)),
              std::string::npos)
        << run.console;
    EXPECT_NE(sum.find(k.says), std::string::npos);
    EXPECT_EQ(run.ms->constituent.chan_sed_run.sand_init, 0.0);
    EXPECT_EQ(moved, 0.0);
  }
}


struct vcatchment_result {
  double yield = 0.0;              // sediment through the channel outlet, m3
  double sand_change[3][9] = {};   // per link and node: stored sand at the end less at the start, m3
  double rise[3][9] = {};          // per link and node: the rise of the bed, m
  bool closed = true;
};

vcatchment_result run_vcatchment(const vcatchment& v) {
  reset_process_state();
  v.write();
  vcatchment_result r;
  const storm_run run = run_storm("v.prj");
  EXPECT_TRUE(run.ended) << run.console;
  if (!run.ended) return r;
  const model_state& ms = *run.ms;
  const mass_ledger& l = *ms.constituent.ov_sed->books;
  for (int c = 1; c <= l.constituents(); ++c) {
    r.yield += term(l, c, sediment_term::channel_outlet);
    const mass_balance_sums whole = l.run_balance_of(c, mass_ledger::whole_model());
    if (!(std::abs(whole.residual()) <= 1e-10 * std::max(1.0, whole.in))) r.closed = false;
  }
  const channel_state& ch = ms.channel;
  const channel_sediment& sed = ms.constituent.chan_sed;
  const double full = 0.6 * 0.2 * 2.0 * 20.0;  // the sand of a full layer under a node
  for (int link = 1; link <= 2; ++link)
    for (int k = 1; k <= ch.nx[link]; ++k) {
      const int f = ch.max_nodes_per_link * link + k;
      double s = 0.0;
      for (int m = 1; m <= sed.classes.n_sand; ++m) s += sed.sand.sand(f, m);
      r.sand_change[link][k] = s - full;
      r.rise[link][k] = ch.new_bel(k, link) - ch.org_bel(k, link);
    }
  return r;
}

TEST_F(ChannelSedimentRun, AVCatchmentYieldsMoreWithRainAndSlopeAndLaysSandWhereTheChannelFlattens) {
  // Fine sand (0.1 mm), which the steep upper link's flow can carry.
  vcatchment base;
  base.sand_mm = 0.1;
  const vcatchment_result b = run_vcatchment(base);
  vcatchment wet = base;
  wet.rain = 80.0;
  const vcatchment_result w = run_vcatchment(wet);
  vcatchment steep = base;
  steep.hillslope = 0.16;
  const vcatchment_result s = run_vcatchment(steep);
  for (const vcatchment_result* r : {&b, &w, &s}) EXPECT_TRUE(r->closed);
  EXPECT_GT(b.yield, 0.0);
  EXPECT_GT(w.yield, 1.2 * b.yield);
  EXPECT_GT(s.yield, 1.2 * b.yield);
  // The steep upper link scours its sand below its head; where the
  // channel flattens (the last node of the upper link, whose slope runs to
  // the lower link, and the first of the lower link) the sand lays down
  // and the bed rises most; the flat lower link keeps some of what comes
  // down.
  for (const vcatchment_result* r : {&b, &w, &s}) {
    for (int k = 2; k <= 6; ++k) {
      EXPECT_LT(r->sand_change[1][k], 0.0) << k;
      EXPECT_LT(r->rise[1][k], 0.0) << k;
    }
    for (int k = 1; k <= 7; ++k) EXPECT_GT(r->sand_change[2][k], 0.0) << k;  // the outlet node aside
    const double at_break = std::max(r->rise[1][8], r->rise[2][1]);
    EXPECT_GT(at_break, 0.0);
    for (int link = 1; link <= 2; ++link)
      for (int k = 1; k <= 8; ++k) EXPECT_LE(r->rise[link][k], at_break) << link << " " << k;
    for (int k = 2; k <= 8; ++k) EXPECT_LT(r->rise[2][k], r->rise[2][1]) << k;
  }
}

// A storm that overtops a shallow channel: the spilling water takes wash
// load back onto the cells, and every class still closes.
TEST_F(ChannelSedimentRun, WashLoadSpilledOntoTheCellsIsBookedAndCloses) {
  vcatchment v;
  v.rain = 120.0;
  v.bankfull = 0.1;
  v.extra = "OVERBANK_FLOW\n";
  v.write();
  const storm_run run = run_storm("v.prj");
  ASSERT_TRUE(run.ended) << run.console;
  const mass_ledger& l = *run.ms->constituent.ov_sed->books;
  double spilled = 0.0;
  for (int c = 1; c <= l.constituents(); ++c) {
    const mass_balance_sums whole = l.run_balance_of(c, mass_ledger::whole_model());
    EXPECT_NEAR(whole.residual(), 0.0, 1e-10 * std::max(1.0, whole.in)) << c;
    const mass_balance_sums net = l.run_balance_of(c, mass_set{mass_compartment::channels, mass_compartment::lakes});
    EXPECT_NEAR(net.residual(), 0.0, 1e-10 * std::max(1.0, net.in + net.initial)) << c;
    spilled += term(l, c, sediment_term::channels_to_cells);
  }
  EXPECT_GT(spilled, 0.0);
}

// Links under their own BACKWATER record whose banks stand 0.3 m above the
// ground of their cells, the lower one falling at 1 %: a cell's water
// enters only over the bank. The last cell (with channels the outlet has
// no overland outlet) fills up to its bank and spills into the channel all
// through the storm; its pond backs up over the cell above, whose water
// stands below that cell's own bank and runs on into the spilling cell
// down a water surface falling a few cm over the cell. The channel takes
// the spilling cell's water only in the channel step after the overland
// step, so at the end of an overland step that cell holds the step's
// inflow on top of its level: taken there, the face into it would lose
// most of its slope, the more the longer the step, and the clay carried
// toward the channel would settle on the way. Over the storm the channel
// takes the same sediment, class by class, at a step of 10 s as at 2.5 s
// (within 5 %; with the spilling cell seen at the end of the overland
// step the clay at 10 s falls 23 % short), and every class closes.
TEST_F(ChannelSedimentRun, ABackwaterChannelTakesTheSameSedimentAtAnyStep) {
  auto taken = [](double step) {
    reset_process_state();
    vcatchment v;
    v.levee = 0.3;
    v.lower_slope = 0.01;
    v.backwater = true;
    v.step = step;
    v.write();
    std::vector<double> into(4, 0.0);
    const storm_run run = run_storm("v.prj");
    EXPECT_TRUE(run.ended) << run.console;
    if (!run.ended) return into;
    const mass_ledger& l = *run.ms->constituent.ov_sed->books;
    for (int c = 1; c <= 3 && c <= l.constituents(); ++c) {
      into[c] = term(l, c, sediment_term::suspended_to_channels) + term(l, c, sediment_term::loose_to_channels);
      const mass_balance_sums whole = l.run_balance_of(c, mass_ledger::whole_model());
      EXPECT_NEAR(whole.residual(), 0.0, 1e-10 * std::max(1.0, whole.in)) << c;
    }
    return into;
  };
  const std::vector<double> coarse = taken(10.0), fine = taken(2.5);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_GT(fine[c], 0.1) << c;
    EXPECT_NEAR(coarse[c], fine[c], 0.05 * fine[c]) << c;
  }
}

// Every run sizes its own stores and work arrays: a bigger network after a
// small one in the same process runs and closes as it does alone.
TEST_F(ChannelSedimentRun, ABiggerNetworkAfterASmallOneInOneProcessCloses) {
  const vcatchment_result small = run_vcatchment(vcatchment{});
  EXPECT_TRUE(small.closed);
  reset_process_state();
  testing::copy_example("erosion");
  const storm_run run = run_storm("erosion.prj");
  ASSERT_TRUE(run.ended) << run.console;
  const mass_ledger& l = *run.ms->constituent.ov_sed->books;
  for (int c = 1; c <= l.constituents(); ++c) {
    const mass_balance_sums whole = l.run_balance_of(c, mass_ledger::whole_model());
    EXPECT_NEAR(whole.residual(), 0.0, 1e-10 * std::max(1.0, whole.in)) << c;
  }
}

// The ground's net change where the channels and a channel lake take the
// cells' loose sediment: a V-catchment whose erodible channel takes what
// settles on its cells, and the erosion example, whose lake takes its
// cells' sediment too. The last NET_SED_VOLUME map holds on every cell what
// the cell's own sediment says (the loose sediment lying on it less the
// parent soil eroded from it: nothing the channel or the lake took away),
// the stream cells' sum is a small part of what the channels took, the
// map's total is the ledger's settled less lifted less the loose sediment
// into the channels and the lakes, and ADJUST_ELEV moved each cell's ground
// by its own net change.
TEST_F(ChannelSedimentRun, TheNetChangeMapsLoseTheLooseSedimentTheChannelsAndTheLakeTake) {
  struct ground_case {
    const char* project;
    bool lake;  // the erosion example, whose channel lake takes loose sediment too
  };
  const std::string cards = "NET_SED_VOLUME .\nMAP_TYPE 0\nADJUST_ELEV new.ele\n";
  for (const ground_case& t : {ground_case{"v.prj", false}, ground_case{"erosion.prj", true}}) {
    SCOPED_TRACE(t.project);
    reset_process_state();
    if (t.lake) {
      testing::copy_example("erosion");
      write_file("erosion.prj", testing::read_file("erosion.prj") + cards + "MAP_FREQ 240\n");
    } else {
      vcatchment v;
      v.extra = cards + "MAP_FREQ 60\n";
      v.write();
    }
    std::vector<double> before;
    const storm_run run = run_storm(t.project, [&](model_state& ms) {
      before.assign(ms.grid.elevation.data(), ms.grid.elevation.data() + ms.grid.ncells + 1);
    });
    ASSERT_TRUE(run.ended) << run.console;
    const model_state& ms = *run.ms;
    const ov_sed_record& s = *ms.constituent.ov_sed;
    const mass_ledger& l = *s.books;
    double loose_to_channels = 0.0, loose_to_lakes = 0.0, into_channels = 0.0, identity = 0.0, held = 0.0;
    for (int c = 1; c <= l.constituents(); ++c) {
      loose_to_channels += term(l, c, sediment_term::loose_to_channels);
      loose_to_lakes += term(l, c, sediment_term::loose_to_lakes);
      into_channels += sediment_into_channels(l, c, false);
      identity += term(l, c, sediment_term::settling) - term(l, c, sediment_term::resuspension) -
                  term(l, c, sediment_term::erosion) - term(l, c, sediment_term::loose_to_channels) -
                  term(l, c, sediment_term::loose_to_lakes);
      held += l.mass(c, mass_compartment::sediment_bound, ledger_moment::run_end) -
              l.mass(c, mass_compartment::sediment_bound, ledger_moment::run_start) -
              term(l, c, sediment_term::erosion);
    }
    ASSERT_GT(loose_to_channels, 0.0);
    if (t.lake) {
      ASSERT_GT(loose_to_lakes, 0.0);
    }
    EXPECT_NEAR(identity, held, 1e-9 * into_channels);

    const int n = ms.grid.ncells;
    const double area = ms.grid.grid_size * ms.grid.grid_size;
    const std::vector<double> map = testing::map_values("net_sed_volume.0002.asc");
    ASSERT_EQ(map.size(), static_cast<std::size_t>(n) + 1);
    const double digit = 5.1e-5 * area / 1000.0;  // half the map's last digit (0.0001 mm), m3
    double total = 0.0, streams = 0.0;
    int stream_cells = 0;
    for (int cell = 1; cell <= n; ++cell) {
      double own = 0.0;
      for (int k = 1; k <= s.cells.classes; ++k) own += s.cells.dep(cell, k) + s.cells.eroded(cell, k);
      const double mapped = map[static_cast<std::size_t>(cell)] * area / 1000.0;
      EXPECT_NEAR(mapped, own, digit) << cell;
      // The total column of the net change holds the same.
      EXPECT_NEAR(s.ov_qsvol(cell, 0), own, 1e-9 * (1.0 + std::fabs(own))) << cell;
      EXPECT_NEAR(ms.grid.elevation[cell] - before[static_cast<std::size_t>(cell)], own / area, 1e-9) << cell;
      total += mapped;
      if (s.channel_cells[cell]) {
        streams += mapped;
        ++stream_cells;
      }
    }
    EXPECT_GT(stream_cells, 0);
    EXPECT_LT(std::abs(streams), 0.1 * into_channels);
    EXPECT_NEAR(total, identity, digit * n);
  }
}

std::vector<std::vector<double>> rows_of(const std::string& text, std::size_t skip) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  for (std::size_t i = 0; std::getline(in, line); ++i) {
    if (i < skip) continue;
    std::istringstream values(line);
    std::vector<double> row;
    for (double v; values >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// Sediment series at two channel nodes, one of them the outlet's: the list
// echoed, one line per output step, and the outlet node's suspended solids
// those of the outlet series.
TEST_F(ChannelSedimentRun, SeriesAtChannelNodesFollowTheirList) {
  testing::copy_example("erosion");
  write_file("sed.loc", "2\n1 5\n4 13\n");
  for (const char* line : {"IN_SED_LOC sed.loc", "OUT_SED_LOC sedloc.out", "OUT_TSS_LOC tssloc.out",
                           "OUTLET_SED_TSS outlet_tss.out"})
    testing::set_card("erosion.prj", std::string(line).substr(0, std::string(line).find(' ')), line);
  const storm_run run = run_storm("erosion.prj");
  ASSERT_TRUE(run.ended) << run.console;
  const std::string sed = testing::read_file("sedloc.out");
  ASSERT_EQ(sed.substr(0, 22), "2\n   1    5\n   4   13\n");
  const auto series = rows_of(sed, 3);
  const auto tss = rows_of(testing::read_file("tssloc.out"), 0);
  const auto outlet = rows_of(testing::read_file("outlet_tss.out"), 0);
  ASSERT_GT(series.size(), 40u);
  ASSERT_EQ(tss.size(), series.size());
  ASSERT_EQ(outlet.size(), tss.size());
  double peak = 0.0;
  for (std::size_t i = 0; i < tss.size(); ++i) {
    // Time, then per location two fine classes, one sand class and the
    // sand's total.
    ASSERT_EQ(series[i].size(), 1u + 2u * 4u) << i;
    EXPECT_DOUBLE_EQ(series[i][3], series[i][4]) << i;  // one sand class: its total
    ASSERT_EQ(tss[i].size(), 3u);
    EXPECT_NEAR(tss[i][2], outlet[i][1], 1e-4) << i;
    peak = std::max(peak, tss[i][1]);
  }
  EXPECT_GT(peak, 0.0);
}

// A calibration of sediments scores the wash load: at the outlet node, the
// location's peak rate and volume are the outlet's.
TEST_F(ChannelSedimentRun, ACalibrationOfSedimentsScoresTheWashLoadAtItsLocations) {
  testing::copy_example("erosion");
  write_file("sed.loc", "2\n4 13\n1 3\n");
  write_file("erosion.prj", testing::read_file("erosion.prj") +
                                "IN_SED_LOC sed.loc\nOUT_SED_LOC sedloc.out\nOPTIMIZE opt.out\nOPTIMIZE_SED\n");
  const storm_run run = run_storm("erosion.prj");
  ASSERT_TRUE(run.ended) << run.console;
  const constituent_state& k = run.ms->constituent;
  // The event's line, then the run's result line.
  const auto line = rows_of(testing::read_file("opt.out"), 0);
  ASSERT_EQ(line.size(), 2u);
  ASSERT_EQ(line[0].size(), 7u);
  EXPECT_NEAR(line[1][1], k.chan_sed_run.wash_out, 1e-5);
  EXPECT_NEAR(line[0][1], k.max_wash_rate, 1e-6);
  EXPECT_NEAR(line[0][2], k.chan_sed_event.wash_out, 1e-3);
  EXPECT_GT(line[0][2], 0.0);
  EXPECT_NEAR(line[0][3], line[0][1], 1e-6);
  EXPECT_NEAR(line[0][4], line[0][2], 1e-3);
  EXPECT_GT(line[0][6], 0.0);  // node 3 of the top link carries some too
}

TEST_F(ChannelSedimentRun, SeriesAtChannelNodesRefuseWhatTheyCannotWrite) {
  struct refusal {
    const char* what;
    std::string list, cards;
    const char* message;
  } cases[] = {
      {"a node off the channels", "1\n2 1\n", "IN_SED_LOC sed.loc\nOUT_SED_LOC o.out\n",
       "names node 1 of link 2, which is no computational node of a channel link"},
      {"a short list", "3\n1 1\n4 2\n", "IN_SED_LOC sed.loc\nOUT_SED_LOC o.out\n",
       "End of file reached in file sed.loc, exiting"},
      {"no output file", "1\n1 1\n", "IN_SED_LOC sed.loc\n", "the OUT_SED_LOC card must name the file"},
      {"an output without the list", "1\n1 1\n", "OUT_TSS_LOC t.out\n",
       "Error: the OUT_TSS_LOC card writes sediment series at the channel nodes that IN_SED_LOC lists; the project "
       "has no IN_SED_LOC card."},
  };
  for (const refusal& r : cases) {
    SCOPED_TRACE(r.what);
    reset_process_state();
    testing::copy_example("erosion");
    write_file("sed.loc", r.list);
    write_file("erosion.prj", testing::read_file("erosion.prj") + r.cards);
    const storm_run run = run_storm("erosion.prj");
    EXPECT_FALSE(run.ended);
    EXPECT_NE(run.console.find(r.message), std::string::npos) << run.console;
    EXPECT_NE(process.error_block.stop, 0);
  }
}

}  // namespace
}  // namespace nivra

namespace nivra {
namespace {

// With the classes carried as constituents a channel point source gives a
// concentration per class after its discharge: a file written for water
// alone stops the run, and the message says why a concentration is due.
TEST_F(ChannelSedimentRun, APointSourceWithoutTheClassesConcentrationsSaysWhyTheyAreDue) {
  vcatchment v;
  v.erosion = 12;
  v.extra = "CHAN_POINT_INPUT v.cpi\n";
  v.write();
  write_file("v.cpi", "NUMPT 2\nPOINT 4 2 1.0\nPOINT 2 1 0.5\nNRPDS 0\n");
  ::testing::internal::CaptureStderr();
  const storm_run run = run_storm("v.prj");
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(run.ended);
  EXPECT_NE(errors.find("Error: line 3 of the channel point-source file v.cpi gives a concentration \"POINT\""),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("The run carries 3 constituents down the channels: 3 sediment classes (SOIL_EROSION of 10 or "
                        "more carries the classes as constituents). Every POINT line and every change of the channel "
                        "point-source file v.cpi gives, after each discharge, one concentration (g/m3) per "
                        "constituent, in their order.\n"),
            std::string::npos)
      << errors;
}

TEST_F(ChannelSedimentRun, CarriedClassesRideTheChannelsAndEveryGramIsBooked) {
  // The classes carried as constituents: a spring on each hillslope's top
  // cell (2 L/s at 100, 200 and 400 g/m3 of clay, silt and sand) feeds the
  // water that runs into the channel. The channels carry the classes on to
  // the outlet without decay (CHAN_DECAY_COEF, which acts on contaminants
  // only, would stop this project of no contaminants) and the channel
  // sediment step does not run: the beds keep their sand.
  vcatchment v;
  v.erosion = 12;
  v.extra = "OV_POINT_SOURCE src.txt\nCHAN_DISP_COEF 0.5\n";
  v.write();
  write_file("src.txt", "NUM_SOURCES 2\n1 1 0.002 100 200 400\n1 9 0.002 100 200 400\n");
  const storm_run run = run_storm("v.prj");
  ASSERT_TRUE(run.ended) << run.console;
  const model_state& ms = *run.ms;
  const constituent_state& k = ms.constituent;
  EXPECT_EQ(k.sed_transport_mode, 2);
  EXPECT_EQ(k.chan_con_trans, 1);
  ASSERT_EQ(k.num_constituents, 3);
  const mass_ledger& l = *k.mass_books;
  auto t = [&](int c, constituent_term x) { return l.run_total(c, row(x)); };
  const double conc[] = {0.0, 100.0, 200.0, 400.0};
  const double clay_out = t(1, constituent_term::channel_outlet);
  EXPECT_GT(clay_out, 0.0);
  for (int c = 1; c <= 3; ++c) {
    SCOPED_TRACE(c);
    const double in = t(c, constituent_term::overland_point_source);
    EXPECT_GT(in, 0.0);
    // The cells gave the channels part of it, and the channels' books and
    // the whole model's close.
    EXPECT_GT(t(c, constituent_term::overland_to_channels), 0.0);
    const mass_balance_sums whole = l.run_balance_of(c, mass_ledger::whole_model());
    EXPECT_NEAR(whole.residual(), 0.0, 1e-10 * in);
    const mass_balance_sums net = l.run_balance_of(c, mass_set{mass_compartment::channels});
    EXPECT_NEAR(net.residual(), 0.0, 1e-10 * in);
    EXPECT_EQ(t(c, constituent_term::channel_decay), 0.0);
    // Carried alike, the classes leave in the ratio of the springs'
    // concentrations.
    EXPECT_NEAR(t(c, constituent_term::channel_outlet), clay_out * conc[c] / conc[1], 1e-11 * clay_out * conc[c]);
  }
  // No channel sediment step: every bed holds the sand it started with.
  const channel_state& ch = ms.channel;
  const channel_sediment& sed = k.chan_sed;
  const double full = 0.6 * 0.2 * 2.0 * 20.0;
  for (int link = 1; link <= 2; ++link)
    for (int node = 1; node <= ch.nx[link]; ++node) {
      const int f = ch.max_nodes_per_link * link + node;
      double sand = 0.0;
      for (int m = 1; m <= sed.classes.n_sand; ++m) sand += sed.sand.sand(f, m);
      EXPECT_NEAR(sand, full, 1e-12) << link << " " << node;
    }
  // The summary: no overland sediment summary; the channel sediment block
  // finds the channels' sand unmoved; the classes' channel and global
  // balances close.
  const std::string sum = testing::read_file("v.sum");
  EXPECT_EQ(sum.find("Overland Sediment Summary"), std::string::npos);
  const std::string block = sum.substr(sum.rfind("Channel sediment routing mass quantities"));
  const double initial = value_after(block, "Initial volume of sand in channels:");
  EXPECT_NEAR(initial, (ch.nx[1] + ch.nx[2]) * full, 1e-6);
  EXPECT_NEAR(value_after(block, "Final sand in channels:"), initial, 1e-6);
  EXPECT_EQ(value_after(block, "Total sand outlet discharge:"), 0.0);
  EXPECT_NE(sum.find("Channel Contaminant Transport Summary for Contaminant     3 \n"), std::string::npos) << sum;
  for (const char* label : {"Dissolved mass balance error", "Contam mass balance error"}) {
    std::size_t at = 0;
    int seen = 0;
    while ((at = sum.find(label, at)) != std::string::npos) {
      at += std::string(label).size();
      EXPECT_LT(std::fabs(std::strtod(sum.c_str() + at, nullptr)), 5e-5) << label << sum.substr(at, 30);
      ++seen;
    }
    EXPECT_GE(seen, 3) << label;
  }
}

}  // namespace
}  // namespace nivra


namespace nivra {
namespace {

using testing::attached_vcatchment;

double mass_term(const model_state& ms, constituent_term t) { return ms.constituent.mass_books->run_total(1, row(t)); }

// Every gram of the run: rain (on the cells and the lakes) + eroded + taken from the soil by the loose
// fines = outflow (dissolved and attached, overland and channel) +
// infiltrated + decayed + settled + what the cells' water and fines and the
// channels' and lakes' water and fines still hold, to 1e-10; and the
// ledger's whole model and its stores of fines close as well.
void expect_every_gram_booked(const model_state& ms) {
  using t = constituent_term;
  const double in = mass_term(ms, t::rain_on_cells) + mass_term(ms, t::rain_on_lakes) + mass_term(ms, t::eroded_with_soil) +
                    mass_term(ms, t::loose_attached_to_channels) + mass_term(ms, t::release_from_land) +
                    mass_term(ms, t::overland_negative_reset) + mass_term(ms, t::channel_negative_reset) +
                    mass_term(ms, t::attached_channel_reset) + mass_term(ms, t::attached_lake_reset);
  const double out = mass_term(ms, t::overland_outlet) + mass_term(ms, t::outlet_on_sediment) +
                     mass_term(ms, t::channel_outlet) + mass_term(ms, t::attached_channel_outlet) +
                     mass_term(ms, t::infiltration) + mass_term(ms, t::overland_decay) +
                     mass_term(ms, t::channel_decay) + mass_term(ms, t::settled_with_sediment) +
                     mass_term(ms, t::uptake_by_land);
  const double stored = overland_water_mass(ms, 1) + attached_mass(ms, 1) + channel_constituent_mass(ms, 1) +
                        channel_attached_mass(ms, 1) + lake_constituent_mass(ms, 1) + lake_attached_mass(ms, 1);
  EXPECT_NEAR(in - out - stored, 0.0, 1e-10 * in);
  const mass_ledger& l = *ms.constituent.mass_books;
  const mass_balance_sums whole = l.run_balance_of(1, mass_ledger::whole_model());
  EXPECT_NEAR(whole.residual(), 0.0, 1e-10 * (whole.in + whole.initial));
  for (mass_compartment part : {mass_compartment::channel_sediment_bound, mass_compartment::channels,
                                mass_compartment::sediment_bound}) {
    const mass_balance_sums b = l.run_balance_of(1, {part});
    EXPECT_NEAR(b.residual(), 0.0, 1e-10 * (whole.in + whole.initial)) << static_cast<int>(part);
  }
}

// One printed summary line that carries a number: its label (without the
// dot leader) and its value.
struct printed_line {
  std::string label;
  double value = 0.0;
};

// The value of a line and where its label ends: the last blank-separated
// token that is a whole number (the run summary's error lines end with
// "percent"); false for a line without one.
bool parse_printed(const std::string& line, printed_line& out) {
  std::size_t end = line.size();
  while (end > 0) {
    while (end > 0 && line[end - 1] == ' ') --end;
    std::size_t begin = end;
    while (begin > 0 && line[begin - 1] != ' ') --begin;
    if (begin == end) return false;
    const std::string token = line.substr(begin, end - begin);
    char* stop = nullptr;
    const double v = std::strtod(token.c_str(), &stop);
    if (stop == token.c_str() + token.size()) {
      std::size_t label_end = begin;
      while (label_end > 0 && (line[label_end - 1] == ' ' || line[label_end - 1] == '.')) --label_end;
      out.label = line.substr(0, label_end);
      out.value = v;
      return !out.label.empty();
    }
    end = begin;
  }
  return false;
}

// The numbered lines of the block that follows the line holding `from`
// (blank lines right after it skipped), up to the first line without a
// number or one that begins with `stop`.
std::vector<printed_line> printed_block(const std::string& text, std::size_t from, const char* stop = nullptr) {
  std::vector<printed_line> lines;
  if (from == std::string::npos) {
    ADD_FAILURE() << "no block";
    return lines;
  }
  std::istringstream in(text.substr(text.find('\n', from) + 1));
  std::string line;
  bool started = false;
  while (std::getline(in, line)) {
    if (!started && line.find_first_not_of(' ') == std::string::npos) continue;
    started = true;
    if (stop && line.rfind(stop, 0) == 0) break;
    printed_line p;
    if (!parse_printed(line, p)) break;
    lines.push_back(p);
  }
  return lines;
}

// A line of an attached block as a reader books it: +1 comes in (a
// signed net figure counts as printed), -1 goes out, 0 is no term.
struct book_line {
  const char* label;
  int sign;
};

// The block prints exactly `expected`, in that order, and closes by hand:
// the signed sum of its terms is zero within the rounding of its printed
// figures (half a unit of the last decimal per term), and its own error
// line, the last, is about zero.
void expect_closes_by_hand(const std::vector<printed_line>& lines, const std::vector<book_line>& expected) {
  std::string printed;
  for (const printed_line& p : lines) printed += p.label + " = " + std::to_string(p.value) + "\n";
  ASSERT_EQ(lines.size(), expected.size()) << printed;
  double sum = 0.0;
  int terms = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].label, expected[i].label) << printed;
    sum += expected[i].sign * lines[i].value;
    if (expected[i].sign != 0) ++terms;
  }
  EXPECT_NEAR(sum, 0.0, 0.005 * terms + 1e-9) << printed;
  ASSERT_EQ(lines.back().label, "Attached mass balance error") << printed;
  EXPECT_NEAR(lines.back().value, 0.0, 1e-3) << printed;
}

// The value of the line of `label` in a parsed block (NaN and a failure
// when there is none).
double line_value(const std::vector<printed_line>& lines, const std::string& label) {
  for (const printed_line& p : lines)
    if (p.label == label) return p.value;
  ADD_FAILURE() << "no line " << label;
  return std::numeric_limits<double>::quiet_NaN();
}

// The channels' attached blocks of the event summary and of the run
// summary (in one file, the run's after "SIMULATION TOTALS"), with the
// lines a run with lakes and one with point sinks add.
struct attached_blocks {
  std::vector<printed_line> event_channel, run_channel, event_lake, run_lake;
};
attached_blocks read_attached_blocks(const std::string& sum, bool lakes) {
  attached_blocks b;
  const std::size_t run = sum.find("SIMULATION TOTALS");
  EXPECT_NE(run, std::string::npos);
  b.event_channel = printed_block(sum, sum.find("Contaminants Attached to Sediment Mass Balance..."));
  b.run_channel = printed_block(sum, sum.find("Attached\nLateral flow into channels", run), "Lake Contaminant");
  if (lakes) {
    const std::size_t lake = sum.find("Lake Contaminant Transport Summary for");
    b.event_lake = printed_block(sum, sum.find("Dissolved mass balance error", lake), "Final Mass in lake");
    b.run_lake = printed_block(sum, sum.find("Attached\nInitial attached in lakes", run));
  }
  return b;
}

std::vector<book_line> event_channel_lines(bool lakes, bool points) {
  std::vector<book_line> v = {{"Lateral flow into channels", 1}, {"Exiting watershed", -1},
                              {"Exchange with dissolved", 1},    {"Attached to suspended sed", -1}};
  if (lakes) v.push_back({"Attached entering lakes", -1});
  v.push_back({"Total (dissolved+attached)", 0});
  v.push_back({"Initial attached in channels", 1});
  if (lakes) v.push_back({"Attached leaving lakes", 1});
  if (points) v.push_back({"Attached drawn by point sinks", -1});
  v.push_back({"Attached mass balance error", 0});
  return v;
}

std::vector<book_line> run_channel_lines(bool lakes, bool points) {
  std::vector<book_line> v = {{"Lateral flow into channels", 1},
                              {"Final suspended", -1},
                              {"Exchange with dissolved", 1},
                              {"Exiting outlet", -1},
                              {"Initial attached in channels", 1}};
  if (lakes) {
    v.push_back({"Attached entering lakes", -1});
    v.push_back({"Attached leaving lakes", 1});
  }
  if (points) v.push_back({"Attached drawn by point sinks", -1});
  v.push_back({"Attached mass balance error", 0});
  return v;
}

// The lake blocks' attached lines of the event summary and of the run
// summary, in their order.
std::vector<book_line> event_lake_lines() {
  return {{"Overland inflow", 1},          {"Channel inflow", 1},
          {"Exchange with dissolved", 1},  {"Attached leaving lakes", -1},
          {"Initial attached in lakes", 1}, {"Final attached, suspended", -1},
          {"Final attached, on lake beds", -1}, {"Attached mass balance error", 0}};
}
std::vector<book_line> run_lake_lines() {
  return {{"Initial attached in lakes", 1}, {"Channel inflow", 1},
          {"Overland inflow", 1},           {"Exchange with dissolved", 1},
          {"Attached leaving lakes", -1},   {"Final attached, suspended", -1},
          {"Final attached, on lake beds", -1}, {"Attached mass balance error", 0}};
}

TEST_F(ChannelSedimentRun, AttachedContaminantRidesTheWashLoadAndEveryGramIsBooked) {
  // Kd 0: nothing attaches anywhere; Kd 1000 L/kg: the fines carry mass
  // off the land, into the channel and out of its outlet.
  for (const char* kd : {"0.0", "1000.0"}) {
    SCOPED_TRACE(kd);
    reset_process_state();
    attached_vcatchment(kd);
    const storm_run r = run_storm("v.prj");
    ASSERT_TRUE(r.ended) << r.console;
    const model_state& ms = *r.ms;
    using t = constituent_term;
    const double rain = 0.040 * 0.5 * 16 * 9 * 400.0 * 10.0 / 1000.0;  // kg
    EXPECT_NEAR(mass_term(ms, t::rain_on_cells), rain, 1e-9 * rain);
    expect_every_gram_booked(ms);
    EXPECT_EQ(mass_term(ms, t::attached_to_cells), 0.0);  // the banks hold
    const double entered = mass_term(ms, t::attached_to_channels) + mass_term(ms, t::loose_attached_to_channels);
    if (std::string(kd) == "0.0") {
      EXPECT_EQ(entered, 0.0);
      EXPECT_EQ(mass_term(ms, t::attached_channel_outlet), 0.0);
      EXPECT_EQ(channel_attached_mass(ms, 1), 0.0);
      EXPECT_EQ(mass_term(ms, t::channel_sediment_release), 0.0);
    } else {
      EXPECT_GT(mass_term(ms, t::attached_to_channels), 0.0);
      EXPECT_GT(mass_term(ms, t::loose_attached_to_channels), 0.0);
      EXPECT_GT(mass_term(ms, t::attached_channel_outlet), 0.0);
      EXPECT_NE(mass_term(ms, t::channel_sediment_release), 0.0);
    }
    // The channel and global blocks of the summaries print the ledger's
    // figures, and their balances close to their printing precision.
    const std::string sum = testing::read_file("v.sum");
    const std::string run_block = sum.substr(sum.find("Attached\nLateral flow into channels"));
    EXPECT_NEAR(value_after(run_block, "Lateral flow into channels"), entered, 0.005);
    EXPECT_NEAR(value_after(run_block, "Exiting outlet"), mass_term(ms, t::attached_channel_outlet), 0.005);
    EXPECT_NEAR(value_after(run_block, "Final suspended"), channel_attached_mass(ms, 1), 0.005);
    EXPECT_NEAR(value_after(run_block, "Exchange with dissolved"), -mass_term(ms, t::channel_sediment_release),
                0.005);
    const struct {
      const char* block;
      const char* line;
    } balances[] = {
        {"Channel Contaminant Transport Summary for Contaminant", "Dissolved mass balance error       "},
        {"Channel Contaminant Transport Summary for atrazine", "Contam mass balance error ........"},
        {"Global Transport Summaries", "Contam mass balance error       "},
    };
    for (const auto& b : balances) {
      const std::size_t from = sum.find(b.block);
      ASSERT_NE(from, std::string::npos) << b.block;
      EXPECT_NEAR(value_after(sum.substr(from), b.line), 0.0, 1e-3) << b.block;
    }
    // Without lakes the attached blocks print the lines they always
    // printed, in their order, then the channels' initial attached mass
    // and the error line, and no line of lakes; each closes by hand.
    const attached_blocks blocks = read_attached_blocks(sum, false);
    expect_closes_by_hand(blocks.event_channel, event_channel_lines(false, false));
    expect_closes_by_hand(blocks.run_channel, run_channel_lines(false, false));
    EXPECT_EQ(sum.find("Lake Contaminant Transport Summary"), std::string::npos);
    EXPECT_EQ(sum.find("leaving lakes"), std::string::npos);
    EXPECT_EQ(sum.find("entering lakes"), std::string::npos);
  }
}

// At the end of a step every channel node holding water is in equilibrium
// between its water and its fines: its dissolved share is
// 1 / (1 + Kd/1e6 sum of C_k), C_k the node's clay and silt in g/m3
// (2.65 x 998.2 kg of solid per m3 of solid, over the node's water).
TEST_F(ChannelSedimentRun, EveryNodeEndsSplitBetweenWaterAndFinesByItsPartition) {
  attached_vcatchment("1000.0");
  const storm_run r = run_storm("v.prj");
  ASSERT_TRUE(r.ended) << r.console;
  const model_state& ms = *r.ms;
  const channel_state& ch = ms.channel;
  const constituent_state& k = ms.constituent;
  const chan_attached_store& st = k.chan_attached->stores[1];
  int checked = 0;
  for (int l = 1; l <= 2; ++l)
    for (int j = 1; j <= ch.nx[l]; ++j) {
      const int f = ch.max_nodes_per_link * l + j;
      const double water = ch.area(j, l) * ch.link_dx[l];
      const double clay = k.chan_sed.wash.vol(f, 1), silt = k.chan_sed.wash.vol(f, 2);
      if (!(water > 1e-3) || !(clay + silt > 1e-9)) continue;
      const double c_fines = 2.65 * 998.2 * 1000.0 * (clay + silt) / water;
      const double dissolved = 1.0 / (1.0 + 1000.0 / 1e6 * c_fines);
      const double total = k.chan_node_mass(1, f) + st.node(f, 1) + st.node(f, 2);
      ASSERT_GT(total, 0.0);
      EXPECT_NEAR(k.chan_node_mass(1, f) / total, dissolved, 1e-12);
      // Each class holds its share of the attached mass by its sediment.
      EXPECT_NEAR(st.node(f, 1) / (st.node(f, 1) + st.node(f, 2)), clay / (clay + silt), 1e-12);
      EXPECT_NEAR(k.chan_conc(1, f), k.chan_node_mass(1, f) / water, 1e-12 * (1.0 + k.chan_conc(1, f)));
      ++checked;
    }
  EXPECT_GT(checked, 4);
}

}  // namespace
}  // namespace nivra

namespace nivra {
namespace {

// A storm that overtops the shallow channel: the water spilling from the
// nodes takes wash load back onto the cells, and with it the mass it holds;
// every gram is still booked.
// A pump of 1 m3/s at node 4 of the valley's lower link, far more than
// reaches it, cut every channel step to what the node holds. The water it
// draws takes the node's wash load, and what rides on it, at the node's
// concentration and only with that water: over every channel step the wash
// load drawn is the water drawn times the concentration the node is left
// with (it mixes what it held with what came in), class by class, so the
// pumped node never gathers the fines of the water it lost. The sediment
// and the constituent books close, and so do the summaries' balances.
TEST_F(ChannelSedimentRun, APointSinkDrawsWashLoadAndAttachedMassOnlyWithItsWater) {
  vcatchment v;
  v.extra = "CHAN_POINT_INPUT v.cpi\n";
  attached_vcatchment("1000.0", v);
  write_file("v.cpi", "NUMPT 1\nPOINT 4 2 -1.0 0.0\nNRPDS 0\n");
  double last_drawn = 0.0, expected[3] = {0.0, 0.0, 0.0};
  const storm_run r = run_storm("v.prj", {}, 100000, [&](const model_state& ms) {
    const double drawn = ms.ledger.run_total(water_flux::channel_point_sinks);
    const double w = drawn - last_drawn;
    last_drawn = drawn;
    const channel_state& ch = ms.channel;
    const double left = ch.area(4, 2) * ch.link_dx[2];
    const int f = ch.max_nodes_per_link * 2 + 4;
    for (int m = 1; m <= 2 && w > 0.0; ++m)
      expected[m] += w * (left > 1e-16 ? ms.constituent.chan_sed.wash.vol(f, m) / left : 0.0);
  });
  ASSERT_TRUE(r.ended) << r.console;
  const model_state& ms = *r.ms;
  const double pumped = ms.ledger.run_total(water_flux::channel_point_sinks);
  EXPECT_GT(pumped, 1.0);
  EXPECT_LT(pumped, 0.5 * 3600.0);  // cut short
  const mass_ledger& l = *ms.constituent.ov_sed->books;
  const chan_sed_classes& c = ms.constituent.chan_sed.classes;
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const double drawn = term(l, k, sediment_term::channel_point_sinks);
    if (c.sand[k]) {
      EXPECT_EQ(drawn, 0.0);  // sand rides the bed, not the water
    } else {
      EXPECT_GT(drawn, 0.0);
      EXPECT_NEAR(drawn, expected[c.position[k]], 1e-9 * drawn);
    }
    for (const mass_set& set : {mass_set{mass_compartment::channels, mass_compartment::lakes},
                                mass_ledger::whole_model()}) {
      const mass_balance_sums b = l.run_balance_of(k, set);
      EXPECT_NEAR(b.residual(), 0.0, 1e-10 * (b.in + b.initial));
    }
  }
  // The contaminant: the pump drew attached and dissolved mass, and every
  // compartment and the whole model close.
  const mass_ledger& books = *ms.constituent.mass_books;
  EXPECT_GT(mass_term(ms, constituent_term::attached_point_sinks), 0.0);
  EXPECT_LT(mass_term(ms, constituent_term::channel_point_sources), 0.0);
  const mass_balance_sums whole = books.run_balance_of(1, mass_ledger::whole_model());
  EXPECT_NEAR(whole.residual(), 0.0, 1e-10 * (whole.in + whole.initial));
  for (mass_compartment part : {mass_compartment::channel_sediment_bound, mass_compartment::channels}) {
    const mass_balance_sums b = books.run_balance_of(1, {part});
    EXPECT_NEAR(b.residual(), 0.0, 1e-10 * (whole.in + whole.initial)) << static_cast<int>(part);
  }
  const std::string sum = testing::read_file("v.sum");
  EXPECT_GE(testing::expect_small_errors(sum,
                                         {"Mass conservation error for wash load", "Overall channel sediment mass",
                                          "Dissolved mass balance error", "Contam mass balance error"},
                                         1e-3),
            6);
  EXPECT_NE(sum.find("wash-load drawn by point sinks:"), std::string::npos);
  // The attached blocks give what the pump drew and close by hand.
  const attached_blocks blocks = read_attached_blocks(sum, false);
  expect_closes_by_hand(blocks.event_channel, event_channel_lines(false, true));
  expect_closes_by_hand(blocks.run_channel, run_channel_lines(false, true));
  const double drawn = mass_term(ms, constituent_term::attached_point_sinks);
  EXPECT_NEAR(line_value(blocks.event_channel, "Attached drawn by point sinks"), drawn, 0.005);
  EXPECT_NEAR(line_value(blocks.run_channel, "Attached drawn by point sinks"), drawn, 0.005);
}

TEST_F(ChannelSedimentRun, SpilledWashLoadTakesItsAttachedMassOntoTheCells) {
  vcatchment v;
  v.rain = 120.0;
  v.bankfull = 0.1;
  v.extra = "OVERBANK_FLOW\n";
  attached_vcatchment("1000.0", v);
  const storm_run r = run_storm("v.prj");
  ASSERT_TRUE(r.ended) << r.console;
  EXPECT_GT(mass_term(*r.ms, constituent_term::attached_to_cells), 0.0);
  expect_every_gram_booked(*r.ms);
}

}  // namespace
}  // namespace nivra

namespace nivra {
namespace {

// The erosion example's V with its lake, carrying a contaminant that
// sticks to the fines: the lake takes the attached mass the channel brings,
// lets some settle with the fines and some out over its weir; every gram of
// the run is booked, and the summaries' attached blocks close by hand.
// The erosion example (a V with a lake half way down its channel) with
// one contaminant that sticks to the fines (Kd 1000 L/kg) rained on at
// 10 g/m3.
void attached_erosion_example() {
  testing::copy_example("erosion");
  std::string cmt = testing::read_file("erosion.cmt");
  cmt.replace(cmt.find("INDEX_MAP erosion_soil.idx soil"), 31, "INDEX_MAP erosion_soil.idx \"soil\"");
  cmt.replace(cmt.find("SOIL_EROSION_PROPS soil"), 23, "SOIL_EROSION_PROPS \"soil\"");
  std::string id = "1";
  id.resize(6, ' ');
  std::string d = "Loam";
  d.resize(80, ' ');
  cmt += "CONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n\"Atrazine\" \"soil\" \"atrazine.out\"\nPRECIP_CONC 10.0\n"
         "PARTITION 1000.0\nNUM_IDS 1\nID    " + std::string(80, ' ') + "K\n" + id + d + "0.5 2.0 0 5000 0 0 0 0\n";
  write_file("erosion.cmt", cmt);
  write_file("erosion.prj", testing::read_file("erosion.prj") +
                                "OV_CON_TRANS\nSEDIMENT_CONTAM\nCHAN_CON_TRANS\nMIXING_LAYER_DEPTH 1.0\n");
}

TEST_F(ChannelSedimentRun, TheLakeTakesSettlesAndLetsOutTheAttachedMass) {
  attached_erosion_example();
  const storm_run r = run_storm("erosion.prj");
  ASSERT_TRUE(r.ended) << r.console;
  const model_state& ms = *r.ms;
  expect_every_gram_booked(ms);
  EXPECT_GT(mass_term(ms, constituent_term::attached_channels_to_lakes), 0.0);
  EXPECT_GT(mass_term(ms, constituent_term::attached_lakes_to_channels), 0.0);
  EXPECT_GT(ms.constituent.chan_attached->stores[1].bed[1], 0.0);
  const mass_balance_sums lake = ms.constituent.mass_books->run_balance_of(1, {mass_compartment::lake_sediment_bound});
  EXPECT_NEAR(lake.residual(), 0.0, 1e-10 * std::max(1.0, lake.in));
  // The lake's cells hand their suspended fines to the lake with what
  // sticks to them, and the water the lake lets onto the land carries the
  // lake's attached mass with its wash load: both moves are booked, and
  // the cells' fines and the lake's fines each close on their own.
  EXPECT_GT(mass_term(ms, constituent_term::attached_cells_to_lakes), 0.0);
  double let_out = 0.0;
  for (int j = 1; j <= ms.constituent.n_sed_classes; ++j)
    let_out += ms.constituent.ov_sed->books->run_total(j, row(sediment_term::lakes_to_cells));
  EXPECT_EQ(mass_term(ms, constituent_term::attached_lakes_to_cells) > 0.0, let_out > 0.0);
  const mass_balance_sums cells = ms.constituent.mass_books->run_balance_of(1, {mass_compartment::sediment_bound});
  EXPECT_NEAR(cells.residual(), 0.0, 1e-10 * std::max(1.0, cells.in));
  // No lake cell keeps attached mass once its fines have gone to the lake.
  for (int i = 1; i <= ms.grid.ncells; ++i)
    if (ms.lake.lake_mask[i] > 0) {
      double fines = 0.0;
      for (int j = 1; j <= ms.constituent.n_sed_classes; ++j)
        if (!ms.constituent.sand[j]) fines += ms.constituent.ov_sed->cells.susp(i, j);
      if (fines == 0.0) {
        EXPECT_EQ(ms.constituent.cell_total_mass(1, i), 0.0) << "cell " << i;
      }
    }
  // The summaries: the channels' and the lake's attached blocks, of the
  // event and of the run, each close by hand from their printed figures,
  // and they tell the same story: what the channels carried into the lake
  // is the lake's channel inflow, what the lake let out into the channel
  // below (over its weir) comes back into the channels' books, and the
  // lake keeps the rest on its suspended fines and on its bed.
  const std::string sum = testing::read_file("erosion.sum");
  const attached_blocks b = read_attached_blocks(sum, true);
  expect_closes_by_hand(b.event_channel, event_channel_lines(true, false));
  expect_closes_by_hand(b.run_channel, run_channel_lines(true, false));
  expect_closes_by_hand(b.event_lake, event_lake_lines());
  expect_closes_by_hand(b.run_lake, run_lake_lines());
  // One event: the event's figures are the run's, and both are the
  // ledger's; the moves between the channels and the lake are not small.
  using t = constituent_term;
  const double into_lake = mass_term(ms, t::attached_channels_to_lakes);
  const double out_of_lake = mass_term(ms, t::attached_lakes_to_channels);
  ASSERT_GT(into_lake, 0.1);
  ASSERT_GT(out_of_lake, 0.1);
  for (const std::vector<printed_line>* lake : {&b.event_lake, &b.run_lake}) {
    EXPECT_NEAR(line_value(*lake, "Channel inflow"), into_lake, 0.005);
    EXPECT_NEAR(line_value(*lake, "Attached leaving lakes"), out_of_lake, 0.005);
    EXPECT_NEAR(line_value(*lake, "Final attached, on lake beds"), ms.constituent.chan_attached->stores[1].bed[1] / 1000.0,
                0.005);
    EXPECT_NEAR(line_value(*lake, "Final attached, suspended") + line_value(*lake, "Final attached, on lake beds"),
                lake_attached_mass(ms, 1), 0.01);
  }
  EXPECT_GT(line_value(b.event_lake, "Final attached, on lake beds"), 0.0);
  for (const std::vector<printed_line>* chan : {&b.event_channel, &b.run_channel}) {
    EXPECT_NEAR(line_value(*chan, "Attached entering lakes"), into_lake, 0.005);
    EXPECT_NEAR(line_value(*chan, "Attached leaving lakes"), out_of_lake, 0.005);
  }
}

// The same with the BACKWATER record on both erodible links: the cells'
// water enters them only where it stands above the bank, and the cells'
// sediment goes with that water alone, as under OVERLAND_BACKWATER for the
// whole network. Early in the storm the channel below the lake is nearly
// dry: water creeps down it in films of a few 1e-16 m3 under the fines the
// nodes hold, where nearly all the contaminant sits on the fines. The
// channel constituents' routing carries the run to its end, every gram is
// booked, the summaries' channel blocks close by hand, and the run moves
// the sediment and the contaminant exactly as the network-wide card does.
TEST_F(ChannelSedimentRun, BackwaterLinksCarryTheAttachedRunToItsEnd) {
  attached_erosion_example();
  const std::string cif = testing::read_file("erosion.cif");
  auto with_backwater = [&](bool per_link) {
    std::string c = cif;
    if (per_link)
      for (std::size_t at = c.find("TRAP_ERODE\n"); at != std::string::npos; at = c.find("TRAP_ERODE\n", at + 1))
        c.insert(at + 11, "BACKWATER\n");
    write_file("erosion.cif", c);
  };
  with_backwater(true);
  const storm_run r = run_storm("erosion.prj");
  ASSERT_TRUE(r.ended) << r.console;
  const model_state& ms = *r.ms;
  expect_every_gram_booked(ms);
  const mass_balance_sums lakes = ms.constituent.mass_books->run_balance_of(1, {mass_compartment::lakes});
  EXPECT_NEAR(lakes.residual(), 0.0, 1e-10 * std::max(1.0, lakes.in + lakes.initial));
  EXPECT_GT(mass_term(ms, constituent_term::channel_outlet), 0.0);
  const attached_blocks b = read_attached_blocks(testing::read_file("erosion.sum"), true);
  expect_closes_by_hand(b.event_channel, event_channel_lines(true, false));
  expect_closes_by_hand(b.run_channel, run_channel_lines(true, false));
  // The network-wide card on the plain links.
  with_backwater(false);
  write_file("erosion.prj", testing::read_file("erosion.prj") + "OVERLAND_BACKWATER\n");
  const storm_run g = run_storm("erosion.prj");
  ASSERT_TRUE(g.ended) << g.console;
  const mass_ledger& sl = *ms.constituent.ov_sed->books;
  const mass_ledger& gl = *g.ms->constituent.ov_sed->books;
  for (int j = 1; j <= sl.constituents(); ++j)
    for (sediment_term t : {sediment_term::suspended_to_channels, sediment_term::loose_to_channels,
                            sediment_term::channel_outlet}) {
      SCOPED_TRACE(j);
      EXPECT_NEAR(sl.run_total(j, row(t)), gl.run_total(j, row(t)), 1e-9 * std::max(1.0, gl.run_total(j, row(t))));
    }
  for (constituent_term t : {constituent_term::channel_outlet, constituent_term::attached_channel_outlet,
                             constituent_term::loose_attached_to_channels}) {
    const double expected = mass_term(*g.ms, t);
    EXPECT_NEAR(mass_term(ms, t), expected, 1e-9 * std::max(1.0, expected)) << static_cast<int>(t);
  }
}

// Step by step through the same run: wherever the lake lets wash load out
// onto the land, the attached mass goes with it at the lake's attached
// mass per m3 of suspended fines (what the lake held before the step over
// the fines it held before it), so the lake keeps that figure and the
// cells gain it times the volume let out (the sediment's own record of
// it); and wherever the lake's cells hand their fines to the lake (those
// in the water of a cell the lake has just taken, and those the land
// washed onto its cells), their whole attached mass goes into the lake's
// store and they keep none.
TEST_F(ChannelSedimentRun, AttachedMassPerVolumeOfFinesTravelsBetweenTheLakeAndItsCells) {
  attached_erosion_example();
  auto owned = make_model_state();
  model_state& ms = *owned;
  ::testing::internal::CaptureStdout();
  bool going = set_up_run(ms, "erosion.prj", nullptr);
  const constituent_state& k = ms.constituent;
  const bool ready = going && k.chan_attached && ms.lake.num_lakes > 0;
  const int lakes = ready ? ms.lake.num_lakes : 0, nf = ready ? k.chan_sed.classes.n_fine : 0;
  std::vector<double> seen_out(static_cast<std::size_t>((lakes + 1) * (nf + 1)), 0.0);
  auto at = [&](std::vector<double>& v, int l, int m) -> double& { return v[static_cast<std::size_t>(l * (nf + 1) + m)]; };
  auto cells_attached = [&](bool lake_cells_only) {
    double sum = 0.0;
    for (int i = 1; i <= ms.grid.ncells; ++i)
      if (!lake_cells_only || ms.lake.lake_mask[i] > 0) sum += k.cell_total_mass(1, i);
    return sum;
  };
  int let_out_steps = 0, handed_steps = 0;
  if (ready && going)
    going = testing::step_through(ms, [&](const time_step_routine& routine) {
      if (routine.run == &lakes_attached_to_cells) {
        const chan_attached_store& st = k.chan_attached->stores[1];
        std::vector<double> rate(seen_out.size(), 0.0), left(seen_out.size(), 0.0);
        // The step's release is the difference of two running totals, so
        // the figure by hand carries their rounding (`carried`).
        double expected = 0.0, carried = 0.0;
        for (int l = 1; l <= lakes; ++l)
          for (int m = 1; m <= nf; ++m) {
            const double out = k.chan_sed.wash.to_cells(l, m) - at(seen_out, l, m);
            at(seen_out, l, m) = k.chan_sed.wash.to_cells(l, m);
            const double now = k.chan_sed.wash.lake_vol(l, m);
            at(left, l, m) = now;
            if (out > 0.0 && now + out > 1e-16) at(rate, l, m) = st.lake(l, m) / (now + out);
            expected += at(rate, l, m) * std::max(out, 0.0);
            carried += at(rate, l, m) * k.chan_sed.wash.to_cells(l, m);
          }
        const double before = cells_attached(false);
        routine.run(ms);
        EXPECT_NEAR(cells_attached(false) - before, expected,
                    1e-12 * std::max({before, expected, 1.0}) + 1e-14 * carried);
        for (int l = 1; l <= lakes; ++l)
          for (int m = 1; m <= nf; ++m)
            if (at(rate, l, m) > 0.0) {
              EXPECT_NEAR(st.lake(l, m), at(rate, l, m) * at(left, l, m), 1e-12 * st.lake(l, m) + 1e-300);
            }
        if (expected > 0.0) ++let_out_steps;
        return true;
      }
      if (routine.run == &chan_sed_contam_step) {
        const int taken = k.chan_sed.steps_taken;
        const bool moved = taken != k.chan_attached->steps_seen;
        // Lake cells the channel nodes also draw from share their mass
        // with the nodes; the lake takes the rest.
        bool shared = false;
        for (const cell_take& t : k.chan_sed.moves.takes) shared = shared || ms.lake.lake_mask[t.cell] > 0;
        double handed = 0.0;
        for (const cell_take& t : k.chan_sed.moves.lake_takes) handed += std::max(k.cell_total_mass(1, t.cell), 0.0);
        const double booked = k.mass_books->run_total(1, row(constituent_term::attached_cells_to_lakes));
        routine.run(ms);
        const double now = k.mass_books->run_total(1, row(constituent_term::attached_cells_to_lakes));
        if (moved) {
          // To the rounding of the ledger's running total.
          if (!shared) {
            EXPECT_NEAR((now - booked) * 1000.0, handed, 1e-12 * std::max({handed, now * 1000.0, 1.0}));
          }
          for (const cell_take& t : k.chan_sed.moves.lake_takes) EXPECT_EQ(k.cell_total_mass(1, t.cell), 0.0);
          if (handed > 0.0 && !shared) ++handed_steps;
        }
        return true;
      }
      return false;
    });
  close_all_files(ms);
  const std::string console = ::testing::internal::GetCapturedStdout();
  // Checks that failed inside the steps reported into the captured console.
  if (HasFailure()) ADD_FAILURE() << console;
  ASSERT_TRUE(ready) << console;
  ASSERT_TRUE(going) << console;
  EXPECT_GT(let_out_steps, 0);
  EXPECT_GT(handed_steps, 0);
  const mass_balance_sums cells = k.mass_books->run_balance_of(1, {mass_compartment::sediment_bound});
  EXPECT_NEAR(cells.residual(), 0.0, 1e-10 * std::max(1.0, cells.in));
}

}  // namespace
}  // namespace nivra

namespace nivra {
namespace {

// A small V of 9 rows and 5 columns of 20 m cells whose valley holds a
// channel lake: the planes fall at 5 % to a channel down column 3 (link 1,
// rows 1 to 3), which runs into a lake over the basin of rows 4 to 6,
// columns 2 to 4 (its ground at 14 m, the lake at 15 m from the start),
// whose weir (crest 15 m) lets it out into link 4 (rows 7 to 9) down to
// the outlet. Twenty minutes of rain at 40 mm/h wash the planes' clay and
// silt into the channel cells and, across the basin's rim (columns 1 and 5
// of rows 4 to 6, and row 3), into the lake's cells. One soil everywhere:
// every cell's land holds `load` kg of a contaminant that sticks to the
// fines (Kd 1e6 L/kg, clean rain), on the fines of a mixing layer 10 m
// deep, so the fines every step lifts carry the soil's sorbed
// concentration and hardly thin it.
struct lake_catchment {
  double load = 3200.0;          // kg per cell
  double mixing_depth = 10.0;    // m
  // The sorbed mass per m3 of the mixing layer's fine solids at the start,
  // g/m3: the load over the layer's fines (400 m2 x depth x the clay and
  // silt share of the soil, 0.3 + 0.5; no porosity map: all solid).
  double sorbed_per_fine_m3() const { return load * 1000.0 / (400.0 * mixing_depth * 0.8); }
  void write() const {
    const double up[] = {19.0, 18.6, 18.2, 17.8}, low[] = {14.5, 14.1, 13.7, 13.3};
    auto ground = [&](int i, int j) {
      const double side = std::abs(j - 3) * 1.0;
      if (i <= 3) return 0.5 * (up[i - 1] + up[i]) + 1.0 + side;
      if (i >= 7) return 0.5 * (low[i - 7] + low[i - 6]) + 1.0 + side;
      return j >= 2 && j <= 4 ? 14.0 : 16.0 - 0.2 * (i - 4);
    };
    const std::string header = "north: 180.0\nsouth: 0.0\neast: 100.0\nwest: 0.0\nrows: 9\ncols: 5\n";
    std::string ele = header, ones = header;
    char value[32];
    for (int i = 1; i <= 9; ++i) {
      for (int j = 1; j <= 5; ++j) {
        std::snprintf(value, sizeof value, "%.2f ", ground(i, j));
        ele += value;
        ones += "1 ";
      }
      ele += "\n";
      ones += "\n";
    }
    write_file("lk.ele", ele);
    write_file("lk.msk", ones);
    write_file("lk.idx", ones);
    std::ostringstream gst, cif;
    gst << "GRIDSTREAMFILE\nSTREAMCELLS 6\n";
    for (int i : {1, 2, 3, 7, 8, 9})
      gst << "CELLIJ " << i << " 3\nNUMNODES 1\nLINKNODE " << (i <= 3 ? 1 : 4) << " " << (i <= 3 ? i : i - 6) << " 1.0\n";
    write_file("lk.gst", gst.str());
    cif << "NIVRA_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 4\nMAXNODES 4\n"
        << "CONNECT 1 2 0\nCONNECT 2 3 1 1\nCONNECT 3 4 1 2\nCONNECT 4 0 1 3\n";
    auto channel = [&](int link, const double* points) {
      cif << "LINK " << link << "\nTRAP_ERODE\nNODES 4\nDX 20.0\nMANNINGS_N 0.05\n";
      for (int k = 1; k <= 4; ++k) cif << "NODE " << k << "\nELEV " << points[k - 1] << "\n";
      cif << "NODE 1\nXSEC\nBOTTOM_WIDTH 2.0\nSIDE_SLOPE 1.0\nBANKFULL_DEPTH 1.0\nMAX_EROSION 0.2\n";
    };
    channel(1, up);
    cif << "LINK 2\nLAKE\nNODES 2\nDX 20.0\nNODE 1\nELEV 14.0\nNODE 2\nELEV 14.0\nMINWSE 14.0\nINITWSE 15.0\n"
        << "MAXWSE 16.0\nNUMPTS 9\n4 2  4 3  4 4  5 2  5 3  5 4  6 2  6 3  6 4\n"
        << "LINK 3\nSTRUCTURE\nNODES 2\nNODE 1\nELEV 14.8\nNODE 2\nELEV 14.8\nNUMSTRUCTS 1\nSTRUCTTYPE weir\n"
        << "CREST_LENGTH 2.0\nCREST_LOW_ELEV 15.0\nDISCHARGE_COEFF_FORWARD 0.6\nDISCHARGE_COEFF_REVERSE 0.6\n";
    channel(4, low);
    write_file("lk.cif", cif.str());
    write_file("lk.cmt", testing::copper_on_eroding_loam("lk.idx", "0.0", "1.0e6",
                                                         "0.5 0 0 " + std::to_string(load) + " 0 0 0 0"));
    write_file("lk.prj", "NIVRAPROJECT\nWATERSHED_MASK lk.msk\nELEVATION lk.ele\nROWS 9\nCOLS 5\nGRIDSIZE 20.0\n"
                         "OUTROW 9\nOUTCOL 3\nOUTSLOPE 0.02\nMANNING_N 0.05\nOVERTYPE ADE\nCHAN_EXPLIC\n"
                         "CHANNEL_INPUT lk.cif\nSTREAM_CELL lk.gst\nTOT_TIME 30\nTIMESTEP 10.0\nSTART_DATE 2024 6 15\n"
                         "START_TIME 12 0\nPRECIP_UNIF\nRAIN_INTENSITY 40.0\nRAIN_DURATION 20\nHYD_FREQ 5.0\n"
                         "SUMMARY lk.sum\nOUTLET_HYDRO lk.otl\nMAPPING_TABLE lk.cmt\nSOIL_EROSION 1\nSAND_SIZE 0.0625\n"
                         "SED_POROSITY 0.4\nWATER_TEMP 15.0\nOV_CON_TRANS\nSEDIMENT_CONTAM\nCHAN_CON_TRANS\n"
                         "MIXING_LAYER_DEPTH " + std::to_string(mixing_depth) + "\n");
  }
};

// The fines the land washes onto a channel lake's cells bring the lake
// their attached mass, as the fines the channel cells give their nodes
// bring theirs. With Kd 1e6 L/kg the water keeps a millionth-odd of what
// the fines carry, and the soil's sorbed concentration stays put, so by
// hand: the mass entering the lake from its cells is the volume of clay
// and silt its cells handed it (the sediment ledger's suspended and loose
// volumes into lakes) times 1000 g/m3, the soil's sorbed mass per m3 of
// fines (3200 kg over 400 m2 x 10 m x 0.8 of fines); the channels' fines
// carry the same per m3. The overland block's "Attached entering lakes"
// and the lake blocks' "Overland inflow" print it, the dissolved flux into
// the lake is nil, and every block closes by hand.
TEST_F(ChannelSedimentRun, FinesWashedIntoALakeBringTheirAttachedMassAtTheSoilsSorbedConcentration) {
  const lake_catchment v;
  v.write();
  const storm_run r = run_storm("lk.prj");
  ASSERT_TRUE(r.ended) << r.console;
  const model_state& ms = *r.ms;
  using t = constituent_term;
  const mass_ledger& sed = *ms.constituent.ov_sed->books;
  double to_lake = 0.0, to_channels = 0.0;
  for (int k = 1; k <= ms.constituent.n_sed_classes; ++k) {
    if (ms.constituent.sand[k]) continue;
    to_lake += term(sed, k, sediment_term::suspended_to_lakes) + term(sed, k, sediment_term::loose_to_lakes);
    to_channels += term(sed, k, sediment_term::suspended_to_channels) + term(sed, k, sediment_term::loose_to_channels);
  }
  EXPECT_GT(to_lake, 0.01);
  EXPECT_EQ(term(sed, 1, sediment_term::lakes_to_cells), 0.0);  // the rim holds the lake
  const double rate = v.sorbed_per_fine_m3();
  EXPECT_DOUBLE_EQ(rate, 1000.0);
  const double into_lake = mass_term(ms, t::attached_cells_to_lakes) * 1000.0;  // g
  EXPECT_EQ(mass_term(ms, t::attached_lakes_to_cells), 0.0);
  // The water keeps what is in equilibrium with the fines (below) and a
  // cell's soil thins by the fines it lost over its 3200 m3: a few parts
  // in 1e5 each.
  EXPECT_NEAR(into_lake, rate * to_lake, 2e-4 * rate * to_lake);
  const double into_channels =
      (mass_term(ms, t::attached_to_channels) + mass_term(ms, t::loose_attached_to_channels)) * 1000.0;
  EXPECT_NEAR(into_channels, rate * to_channels, 2e-4 * rate * to_channels);
  EXPECT_NEAR(into_channels / to_channels, into_lake / to_lake, 2e-4 * rate);
  // What reaches the lake dissolved is no more than its inflowing water
  // holds in equilibrium with fines at 1000 g/m3: 1000 / (Kd/1e6 x 2.65 x
  // 998.2e3 g/m3) = 3.78e-4 g/m3.
  const double equilibrium = rate / (1e6 / 1e6 * 2.65 * 998.2e3);
  const double dissolved = mass_term(ms, t::overland_to_lakes) * 1000.0;
  EXPECT_GT(dissolved, 0.0);
  EXPECT_LE(dissolved, equilibrium * ms.ledger.run_total(water_flux::overland_to_channel_lakes));
  expect_every_gram_booked(ms);
  const std::string sum = testing::read_file("lk.sum");
  const double kg = into_lake / 1000.0;
  ASSERT_GT(kg, 0.2);
  EXPECT_NEAR(testing::dotted_value_after(sum, "Attached entering lakes"), kg, 0.005);
  EXPECT_NEAR(testing::dotted_value_after(sum, "Flux to lake"), 0.0, 0.005);
  const attached_blocks b = read_attached_blocks(sum, true);
  expect_closes_by_hand(b.event_channel, event_channel_lines(true, false));
  expect_closes_by_hand(b.run_channel, run_channel_lines(true, false));
  expect_closes_by_hand(b.event_lake, event_lake_lines());
  expect_closes_by_hand(b.run_lake, run_lake_lines());
  for (const std::vector<printed_line>* lake : {&b.event_lake, &b.run_lake})
    EXPECT_NEAR(line_value(*lake, "Overland inflow"), kg, 0.005);
  EXPECT_GE(testing::expect_small_errors(
                sum, {"Contam mass balance error", "Dissolved mass balance error", "Attached mass balance error"}, 1e-3),
            10);
}

}  // namespace
}  // namespace nivra

namespace nivra {
namespace {

// A grid map rewritten value by value: edit(row, column, value) gives the
// new value.
template <class Edit>
void rewrite_grid(const std::string& file, Edit edit) {
  std::istringstream in(testing::read_file(file));
  std::string text, line;
  for (int i = 1; i <= 6 && std::getline(in, line); ++i) text += line + "\n";
  for (int row = 1; std::getline(in, line); ++row) {
    std::istringstream values(line);
    int col = 0;
    for (std::string v; values >> v;) text += edit(row, ++col, v) + " ";
    text += "\n";
  }
  testing::write_file(file, text);
}

// The erosion example made a reservoir whose lake is the only source of the
// reach below it: below the embankment (rows 18 to 30) the valley is only
// its channel's cells, whose soil does not erode, the embankment's cell
// stands above the lake's highest level (so the lake lets its water out
// over the weir only), and link 4 below the weir has a fixed bed.
void write_reservoir_below_embankment() {
  testing::copy_example("erosion");
  using cell = const std::string&;
  rewrite_grid("erosion.msk", [](int r, int c, cell v) { return r >= 18 && c != 11 ? std::string("0") : v; });
  rewrite_grid("erosion_soil.idx", [](int r, int, cell v) { return r >= 18 ? std::string("2") : v; });
  rewrite_grid("erosion.ele", [](int r, int c, cell v) { return r == 18 && c == 11 ? std::string("16.00") : v; });
  std::string cmt = testing::read_file("erosion.cmt");
  cmt.replace(cmt.find("NUM_IDS 1"), 9, "NUM_IDS 2");
  testing::write_file("erosion.cmt", cmt + testing::table_row("2", "Rock below the embankment",
                                                              "0.0 0.0 1.0 0.0 0.8 0.3 0.5 0.2"));
  std::string cif = testing::read_file("erosion.cif");
  const std::size_t below = cif.find("LINK 4\nTRAP_ERODE");
  cif.replace(below, 17, "LINK 4\nTRAPEZOID");
  cif.erase(cif.find("MAX_EROSION 0.3\n", below), 16);
  testing::write_file("erosion.cif", cif);
}

// What a run's suspended solids at the nodes of a link came to, step by
// step: the worst departure of a node's concentration from its fines'
// flux over its discharge (where the discharge changed by less than 0.5 %
// over the step, so that it is the step's), the worst ratio of a node's
// concentration to the highest the lake has held so far (whose water the
// reach carries), and one node's series every whole minute.
struct node_solids {
  double flux_departure = 0.0, over_lake = 0.0;
  std::vector<double> series;
};

node_solids solids_along(const std::string& project, int link, int watched, bool lake) {
  node_solids r;
  std::vector<double> q_before(20, 0.0);
  double lake_high = 0.0, gone[3] = {0.0, 0.0, 0.0};
  const storm_run run = run_storm(project, {}, 100000, [&](const model_state& ms) {
    const channel_state& ch = ms.channel;
    const constituent_state& k = ms.constituent;
    const chan_sed_classes& c = k.chan_sed.classes;
    // What the lake let its water out at: what it held before it let the
    // step's out and the step's settled.
    const chan_wash_store& w = k.chan_sed.wash;
    double lake_conc = 0.0;
    for (int m = 1; lake && m <= c.n_fine && m <= 2; ++m) {
      const double held = w.lake_vol(1, m) + w.settled(1, m) + w.from_lake(1, m) - gone[m];
      gone[m] = w.settled(1, m) + w.from_lake(1, m);
      lake_conc += held / ms.lake.lake_volume[1] * c.density[c.order[m]] * 1000.0;
    }
    lake_high = std::max(lake_high, lake_conc);
    const double minute = ms.clock.elapsed_min;
    for (int j = 1; j <= ch.nx[link]; ++j) {
      const int f = ch.max_nodes_per_link * link + j;
      const double conc = k.chan_sed_conc(f, 0), q = ch.qp(j, link), q0 = q_before[j];
      q_before[j] = q;
      if (j == watched && std::abs(minute - std::round(minute)) < 1e-6) r.series.push_back(conc);
      double flux = 0.0;
      for (int m = 1; m <= c.n_fine; ++m) flux += k.qsmax(f, m) * c.density[c.order[m]] * 1000.0;
      if (lake_high > 0.0) r.over_lake = std::max(r.over_lake, conc / lake_high);
      if (q < 1e-3 || flux <= 0.0 || std::abs(q - q0) > 0.005 * q) continue;
      r.flux_departure = std::max(r.flux_departure, std::abs(conc / (flux / q) - 1.0));
    }
  });
  EXPECT_TRUE(run.ended) << run.console;
  return r;
}

// The suspended solids a node prints are those of the water its wash load
// travelled in: its fines' flux over its discharge, at a step of 10 s as at
// 2.5 s. Below a reservoir whose lake is their only source the reach never
// reads above the lake (the node below the weir holds more than its water
// carries on: its load over its water reads up to 39 % above its flux over
// its discharge at 10 s, and 38 % above the lake), and its first node
// reads at 10 s within 4 % of what it reads at 2.5 s from the tenth minute
// on (its load over its water: 31 %). The erosion example's link below its
// weir reads its flux over its discharge too.
TEST_F(ChannelSedimentRun, SuspendedSolidsAtANodeAreThoseOfTheWaterTheyTravelIn) {
  node_solids at[2];
  const double steps[2] = {10.0, 2.5};
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(steps[s]);
    reset_process_state();
    write_reservoir_below_embankment();
    testing::set_card("erosion.prj", "TOT_TIME", "TOT_TIME 120");
    testing::set_card("erosion.prj", "TIMESTEP", "TIMESTEP " + std::to_string(steps[s]));
    at[s] = solids_along("erosion.prj", 4, 1, true);
    EXPECT_LT(at[s].flux_departure, 0.01);
    EXPECT_LE(at[s].over_lake, 1.0);
    EXPECT_GT(at[s].over_lake, 0.9);
  }
  ASSERT_EQ(at[0].series.size(), 121u);
  ASSERT_EQ(at[1].series.size(), 121u);
  double worst = 0.0;
  for (int minute = 10; minute <= 120; ++minute)
    worst = std::max(worst, std::abs(at[0].series[minute] / at[1].series[minute] - 1.0));
  EXPECT_LT(worst, 0.04);

  reset_process_state();
  testing::copy_example("erosion");
  testing::set_card("erosion.prj", "TOT_TIME", "TOT_TIME 120");
  EXPECT_LT(solids_along("erosion.prj", 4, 1, false).flux_departure, 0.01);
}

}  // namespace
}  // namespace nivra
