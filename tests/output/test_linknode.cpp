/*
 * Exercises the link/node series writers: a header of card, link count, minutes per interval,
 * interval count and start time; per-step blocks that give each link its node count and flagged
 * node values, or a lake's level; and an in-place correction of the announced count. It also
 * covers mass_con_writer, which divides node sources and lake masses by one scale and numbers its
 * blocks from zero. Each block ends with an empty line. In the fixture network of three links, the
 * second carries a lake's level.
 */
#include <gtest/gtest.h>

#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "core/dates.h"
#include "output/linknode.h"
#include "output/output_state.h"
#include "output_fixture.h"
#include "pipe/pipe_state.h"
#include "surface/lake_state.h"

namespace nivra::testing {
namespace {

class LinkNode : public process_test {
 protected:
  std::unique_ptr<model_state> ms = make_fixture();
  std::span<const double> lakes() {
    return {ms->lake.lake_elev.data(), static_cast<std::size_t>(ms->lake.lake_elev.size()) + 1};
  }
  // Writes one block with k = 7 for the three links. Passing with_out_counts false gives no second
  // node-count table, which turns mode 2 from a ratio into a subtraction.
  std::string step(int mode, node_table v, node_table second,
                   bool with_out_counts = true) {
    guarded_file f;
    open_for_test(f, "step.txt");
    write_linknode_step(f, 3, ms->channel.nx.data(), with_out_counts ? ms->channel.og_nx1.data() : nullptr,
                        ms->channel.ltype.data(), 7, v, second, mode, ms->lake.lake2link.data(), lakes());
    return written(f);
  }
};

TEST_F(LinkNode, HeaderWithAndWithoutCard) {
  guarded_file f;
  open_for_test(f, "h.txt");
  // Arguments run card, links, minutes per interval, interval count, then day, month, year, hour
  // and minute; the seconds field is written as 0.
  write_linknode_header(f, lnk_stream_flow, 3, 15, 8, 4, 3, 2001, 5, 6);
  // Type 32 writes no card line, only the four numeric lines.
  write_linknode_header(f, 32, 2, 1, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(written(f),
            "NIVRA_LINKNODE_STREAM_FLOW\n"
            "NUM_LINKS     3\n"
            "TIME_STEP     15\n"
            "NUM_TS        8\n"
            "START_TIME     4  3 2001  5  6  0\n"
            "NUM_LINKS     2\n"
            "TIME_STEP     1\n"
            "NUM_TS        0\n"
            "START_TIME     0  0    0  0  0  0\n");
}

// A file whose blocks end before the header's count: NUM_TS becomes the k
// of the last block in the announced number's place; a count that agrees,
// or a last k wider than the place, is left.
TEST_F(LinkNode, TheCountOfARunThatEndedEarlyIsTheLastBlocks) {
  // For 100/10 the last k, 9, is written in the three-character place of 100 and padded with two
  // spaces. For 5/12 the last k, 11, would not fit in one character, so 5 stays. For 72/73 the
  // last k, 72, already agrees.
  const struct {
    int announced, blocks;
    const char* line;
  } cases[] = {
      {72, 50, "NUM_TS        49\n"}, {72, 73, "NUM_TS        72\n"}, {100, 10, "NUM_TS        9  \n"},
      {5, 12, "NUM_TS        5\n"},   {36, 1, "NUM_TS        0 \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocks);
    guarded_file f;
    open_for_test(f, "run.lnd");
    write_linknode_header(f, lnk_stream_depth, 3, 5, c.announced, 15, 6, 2024, 12, 0);
    // Blocks are numbered from 0, so c.blocks blocks end at k = c.blocks − 1.
    for (int k = 0; k < c.blocks; ++k)
      write_linknode_step(f, 3, ms->channel.nx.data(), ms->channel.og_nx1.data(), ms->channel.ltype.data(), k,
                          ms->channel.yp, nullptr, lnk_value, ms->lake.lake2link.data(), lakes());
    correct_linknode_count(f, c.blocks);
    // The writer's stream goes on after the correction.
    std::fputs("END\n", f.fp);
    const std::string text = written(f);
    EXPECT_NE(text.find("TIME_STEP     5\n" + std::string(c.line) + "START_TIME"), std::string::npos) << text;
    // The last block, k = blocks − 1, must still be intact after the header was rewritten.
    EXPECT_NE(text.find("TS    " + std::to_string(c.blocks - 1) + "\n"), std::string::npos);
    // END at the very end shows the stream was left at its end, not inside the header.
    EXPECT_EQ(text.substr(text.size() - 4), "END\n");
  }
}

TEST_F(LinkNode, ValueDepthAndVelocityBlocks) {
  // In value mode link 1 has 2 nodes, each written as flag 1 and a value. The lake link writes 0
  // and the missing code, link 3 has 3 nodes, and the empty line closes the block.
  EXPECT_EQ(step(0, ms->channel.qp, nullptr),
            "TS    7\n"
            "2   1  1.50000   1  2.25000   \n"
            "0  -999.999   \n"
            "3   1  3.00000   1  3.50000   1  4.12500   \n"
            "\n");
  // Depth: water surface minus bed; a lake link carries its lake's level.
  EXPECT_EQ(step(1, ms->channel.yp, &ms->channel.bel),
            "TS    7\n"
            "2   1  0.40000   1  0.40000   \n"
            "-1 101.50000   \n"
            "3   1  0.60000   1  0.70000   1  0.75000   \n"
            "\n");
  // Velocity: discharge over area, 0 where the area is 1e-7 or less.
  EXPECT_EQ(step(2, ms->channel.qp, &ms->channel.area),
            "TS    7\n"
            "2   1  0.75000   1  0.00000   \n"
            "-1 101.50000   \n"
            "3   1  2.00000   1  2.00000   1  1.65000   \n"
            "\n");
  // Stage: the nodes' water surfaces and the lake's level, as in the
  // depth block.
  EXPECT_EQ(step(lnk_level, ms->channel.yp, nullptr),
            "TS    7\n"
            "2   1  100.40000   1  99.90000   \n"
            "-1 101.50000   \n"
            "3   1  98.60000   1  98.20000   1  97.75000   \n"
            "\n");
}

TEST_F(LinkNode, RatioNeedsTheSecondCountTableElseSubtracts) {
  // Without og_nx1, mode 2 writes qp − area: 1.5 − 2.0 = −0.5 for node 1, where 2.0 is the area
  // that gave velocity 0.75. Node 2, whose area is 1e-7 or less, keeps 2.25.
  const std::string text = step(2, ms->channel.qp, &ms->channel.area, false);
  EXPECT_NE(text.find("2   1  -0.50000   1  2.25000   \n"), std::string::npos) << text;
}

TEST_F(LinkNode, SurplusNodesOfTheSecondCountAreMissing) {
  // Link 1 has 2 nodes but its second count is set to 3. The line then starts with 3, and the
  // third node is written as flag 0 and the missing code.
  ms->channel.og_nx1[1] = 3;
  const std::string text = step(0, ms->channel.qp, nullptr);
  EXPECT_NE(text.find("\n3   1  1.50000   1  2.25000   0  -999.999   \n"), std::string::npos)
      << text;
}

TEST_F(LinkNode, SingleValueLinks) {
  // Flag 64 makes link 2 a single-value link: value mode writes −2 and qp(1, 2) alone, while depth
  // and stage write 0 and the missing code.
  ms->channel.ltype[2] = 64;
  ms->channel.qp(1, 2) = 0.125;
  EXPECT_NE(step(0, ms->channel.qp, nullptr).find("\n-2  0.12500   \n"), std::string::npos);
  EXPECT_NE(step(1, ms->channel.yp, &ms->channel.bel).find("\n0  -999.999   \n"), std::string::npos);
  EXPECT_NE(step(lnk_level, ms->channel.yp, nullptr).find("\n0  -999.999   \n"), std::string::npos);
  ms->channel.ltype[2] = 0;  // no flag: an empty line
  EXPECT_NE(step(0, ms->channel.qp, nullptr).find("   \n\n3   "), std::string::npos);
}

TEST_F(LinkNode, NetworkWithoutLinks) {
  guarded_file f;
  open_for_test(f, "none.txt");
  array2d<double> empty;
  // With no links every table is null, and only the TS line and the closing empty line are
  // written.
  write_linknode_step(f, 0, nullptr, nullptr, nullptr, 0, empty, nullptr, 0, nullptr, {});
  EXPECT_EQ(written(f), "TS    0\n\n");
}

TEST_F(LinkNode, RunLevelHeaders) {
  ms->output.chan_depth_given = ms->output.chan_discharge_given = ms->output.chan_stage_given = 1;
  ms->output.chan_velocity_given = ms->output.chan_sed_flux_given = ms->output.flood_stream_given = 1;
  ms->pipe.storm_sewer_given = ms->output.pipe_flow_given = ms->output.pipe_head_given = ms->output.pipe_tile_given = 1;
  // Pipe files take their link count from num_slink, 2; the channel files take the network's 3.
  ms->pipe.num_slink = 2;
  ms->clock.hyd_write_steps = 15;  // 15 minutes of 60 s steps
  struct {
    guarded_file* file;
    const char* card;
    int links;
  } files[] = {{&ms->channel.chan_depth_out_file, "STREAM_DEPTH", 3},
               {&ms->channel.stream_sed_flux_file, "STREAM_SED_FLUX", 3},
               {&ms->channel.chan_discharge_out_file, "STREAM_FLOW", 3},
               {&ms->channel.chan_stage_out_file, "STREAM_STAGE", 3},
               {&ms->channel.chan_velocity_out_file, "STREAM_VELOCITY", 3},
               {&ms->channel.flood_stream_file, "FLOOD_STREAM_DEPTH", 3},
               {&ms->pipe.pipe_flow_file, "SUPERLINK_FLOW", 2},
               {&ms->pipe.pipe_head_file, "SUPERLINK_HEAD", 2},
               {&ms->pipe.pipe_tile_file, "SUPERLINK_TILE_FLOW", 2}};
  const char* names[] = {"h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8"};
  int n = 0;
  for (auto& e : files) open_for_test(*e.file, names[n++]);
  // Writes one header into each file whose flag was set above. TIME_STEP comes from
  // hyd_write_steps, while the 8 intervals and the start time come from the clock as the fixture
  // left it.
  init_linknode_output(*ms);
  for (auto& e : files) {
    EXPECT_EQ(written(*e.file), std::string("NIVRA_LINKNODE_") + e.card + "\nNUM_LINKS     " +
                                    std::to_string(e.links) +
                                    "\nTIME_STEP     15\nNUM_TS        8\n"
                                    "START_TIME     4  3 2001  5  6  0\n");
  }
}

TEST_F(LinkNode, TheHeaderStartsAtTheModelTimeOnceTheClocksAreSet) {
  // The calendar fields still hold the cards' zeros of a gage run; the
  // model time is the first event's start, 2024-06-15 13:45 (a hair below).
  ms->clock.cur_day = ms->clock.cur_month = ms->clock.cur_year = ms->clock.cur_hour = ms->clock.cur_minute = 0;
  ms->clock.model_time = julian_date(2024, 6, 15, 13, 45, 0.0) - 1e-9;
  // The zeroed calendar fields are not used: the date comes from model_time, and a hair below
  // 13:45 still gives minute 45.
  const linknode_timing t = linknode_timing_for(ms->clock, 1);
  EXPECT_EQ(t.day, 15);
  EXPECT_EQ(t.month, 6);
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 45);
}

TEST_F(LinkNode, StepsShorterThanAMinuteStillCountTheIntervals) {
  ms->clock.dt = 10.0;  // hydrographs every 10 s: the header's whole minutes are 0
  // Whole minutes truncate 10 s to 0, but the count stays in intervals. 720 is six times the 120
  // that the 60 s steps give in the mass header below.
  linknode_timing t = linknode_timing_for(ms->clock, 1);
  EXPECT_EQ(t.time_step, 0);
  EXPECT_EQ(t.num_ts, 720);
}

// Adds a flat source and lake masses to the link/node setup for the mass_con_writer tests.
class MassConWriter : public LinkNode {
 protected:
  // Thirteen flat source values; only indices 4, 5 and 10 to 12 are non-zero.
  std::vector<double> flat = std::vector<double>(13, 0.0);
  // Lake 1's mass of 5000 sits at index 1.
  double lake_mass[2] = {0.0, 5000.0};
  mass_con_writer w;
  void SetUp() override {
    LinkNode::SetUp();
    flat[4] = 10.0;
    flat[5] = 20.0;
    flat[10] = 30.0;
    flat[11] = 40.0;
    flat[12] = 50.0;
  }
};

TEST_F(MassConWriter, HeaderCarriesTheRunTimingAndBlocksCountFromZero) {
  mass_con_writer_alloc_b(w, lnk_mass, flat.data(), channel_network_of(ms->channel, ms->lake), lake_mass, 1);
  // The file name is the base with both suffixes appended, as the error case below shows; the card
  // text names the source in the error message.
  ASSERT_TRUE(open_mass_con_files(w, "con1", ".chan", ".mass", 1000.0, linknode_timing_for(ms->clock, 1),
                                  "the ALL_CONTAM_OUTPUT card"));
  // With scale 1000, the flat values 10, 30 and 40 become 0.01, 0.03 and 0.04 in the block below.
  write_link_node_file(w);
  write_link_node_file(w);
  // Flat sources are divided by the scale; from the node count on a node reads 0.
  const char* block =
      "2   1  0.01000   1  0.00000   \n"
      "0  -999.999   \n"
      "3   1  0.03000   1  0.04000   1  0.00000   \n"
      "\n";
  EXPECT_EQ(written(w.mass_file), std::string("NIVRA_LINKNODE_MASS\n"
                                               "NUM_LINKS     3\n"
                                               "TIME_STEP     1\n"
                                               "NUM_TS        120\n"
                                               "START_TIME     4  3 2001  5  6  0\n"
                                               "TS    0\n") +
                                       block + "TS    1\n" + block);
  // The lake's 5000 divided by the scale 1000.
  EXPECT_DOUBLE_EQ(w.lake_values[1], 5.0);
  // Each write advances step, so the next block would be TS 2.
  EXPECT_EQ(w.step, 2);
}

// The channel totals of the nutrients: node values from a node-major
// table and the lakes' values, both in g, are written in one unit (here
// scale 1000: kg).
TEST_F(MassConWriter, NodeMajorSourcesAndLakesAreDividedByTheScale) {
  jagged_array<double> rows("rows");
  rows.grow(3, 3);  // rows = nodes, elements = links
  // Indexing is rows(node, link). The 500 g at node 1 of link 1 becomes 0.5 kg, and the 250 and
  // 750 g at nodes 1 and 2 of link 3 become 0.25 and 0.75.
  rows(1, 1) = 500.0;
  rows(1, 3) = 250.0;
  rows(2, 3) = 750.0;
  mass_con_writer_alloc_a(w, lnk_total_nitrogen, &rows, channel_network_of(ms->channel, ms->lake), lake_mass, 1);
  // Empty suffixes leave the name as given.
  ASSERT_TRUE(open_mass_con_files(w, "tn.out", "", "", 1000.0, linknode_timing_for(ms->clock, 1),
                                  "the TOTAL_CHAN_N card"));
  write_link_node_file(w);
  const std::string text = written(w.mass_file);
  EXPECT_NE(text.find("NIVRA_LINKNODE_TOTAL_NITROGEN\n"), std::string::npos);
  EXPECT_NE(text.find("TS    0\n2   1  0.50000   1  0.00000   \n0  -999.999   \n"
                      "3   1  0.25000   1  0.75000   1  0.00000   \n\n"),
            std::string::npos)
      << text;
  EXPECT_DOUBLE_EQ(w.lake_values[1], 5.0);  // 5000 g
}

// A file that cannot be made stops the run, naming it and its card; a
// writer left without its file still counts its blocks.
TEST_F(MassConWriter, AFileThatCannotBeMadeStopsTheRunNamingItsCard) {
  // A file stands where the folder would be made: the file cannot be written.
  testing::write_file("no_such_folder", "");
  ::testing::internal::CaptureStdout();
  mass_con_writer_alloc_b(w, lnk_mass, flat.data(), channel_network_of(ms->channel, ms->lake), lake_mass, 1);
  // The path would be no_such_folder/con1.chan.mass beneath a plain file, so opening fails and the
  // run's stop flag is set.
  EXPECT_FALSE(open_mass_con_files(w, "no_such_folder/con1", ".chan", ".mass", 1.0,
                                   linknode_timing_for(ms->clock, 1), "the ALL_CONTAM_OUTPUT card"));
  // Writing without a file still advances step, as the check below shows.
  write_link_node_file(w);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error: the ALL_CONTAM_OUTPUT card names the file no_such_folder/con1.chan.mass, which cannot "
                     "be written: its link/node series of the channel nodes and lakes would be lost.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(process.error_block.stop, 1);
  EXPECT_EQ(w.step, 1);
}

TEST_F(MassConWriter, LakeOutsideTheLakeTableIsReportedWhenTheWriterEnds) {
  ::testing::internal::CaptureStdout();
  {
    mass_con_writer bad;
    // Link 2 now points at lake 7, outside the writer's lake table. The range error is printed
    // when bad is destroyed at the end of this scope.
    ms->lake.lake2link[2] = 7;  // only one lake exists
    mass_con_writer_alloc_b(bad, lnk_mass, flat.data(), channel_network_of(ms->channel, ms->lake), lake_mass, 1);
    write_link_node_file(bad);
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error: bad range addressed in array mass_con_writer::lake_values\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace nivra::testing
