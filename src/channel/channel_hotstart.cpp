/*
 * Writes and reads a card file of the channel state that the .dht and .qht hot-start files do not
 * hold: the clock, the outlet discharge, lake levels and cells, the links lakes have taken,
 * sediment stores per class, bed levels and the outlet's sediment. write_channel_state_file prints
 * the cards with %.17g so each double reads back unchanged. read_channel_state_file parses a file
 * into ch.carried, checking ranges, order and duplicates without touching the model state, and
 * marks it read only when the whole file passes. The apply_carried_ functions then copy the
 * carried values into the lakes, the channels and the sediment; each does nothing unless that read
 * succeeded.
 */
#include "channel/channel_hotstart.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "channel/channel_sediment.h"
#include "channel/channel_state.h"
#include "clock/clock_lines.h"
#include "core/guarded_file.h"
#include "core/state_file.h"
#include "inputs/grid_state.h"
#include "surface/lake_state.h"

namespace nivra {

namespace {

// The first line of every file; in.header rejects a file that does not begin with it.
constexpr const char* header = "NIVRA_CHANNEL_STATE";

// Channel lakes count only when chan_lakes is on; otherwise every lake number falls outside 1 ..
// 0, and any LAKE, CELL, TAKEN or LAKE_SEDIMENT line fails.
int lake_count(const lake_state& lakes) { return lakes.chan_lakes ? lakes.num_lakes : 0; }

bool is_channel_link(const channel_state& ch, int link) {
  return link >= 1 && link <= ch.num_stream_links && (ch.ltype[link] & link_type::channel) != 0;
}

bool erodible_link(const channel_state& ch, int link) {
  return is_channel_link(ch, link) && (ch.ltype[link] & link_type::erodible) != 0;
}

// With a stride of 50, node 7 of link 3 is at flat address 157.
int flat_node(const channel_state& ch, int link, int node) { return ch.max_nodes_per_link * link + node; }

// Per class (in the order of the classes) the value of a store kept by
// sand and fine positions.
double by_class(const chan_sed_classes& c, const array2d<double>& sand, const array2d<double>& fine, int row,
                int cls) {
  // Each class lives in the sand store or the fine store at its own position. This const form
  // gives 0 for a row or position outside the array; the form below indexes with no check.
  const int pos = c.position[cls];
  const array2d<double>& a = c.sand[cls] ? sand : fine;
  return row <= a.rows() && pos <= a.cols() ? a(row, pos) : 0.0;
}
double& by_class(const chan_sed_classes& c, array2d<double>& sand, array2d<double>& fine, int row, int cls) {
  return c.sand[cls] ? sand(row, c.position[cls]) : fine(row, c.position[cls]);
}

// ---- Reading.

bool read_lake(state_file_reader& in, const channel_state& ch, const lake_state& lakes, channel_carried& out,
               std::vector<char>& seen) {
  card_numbers num = in.numbers();
  channel_carried::lake_row r;
  r.line = in.line_no();
  // The values are read in the order the writer prints them, and the line number is kept with the
  // row.
  if (!num.whole("the lake", r.lake, from_to(1, lake_count(lakes))) ||
      !num.real("the level", r.level, ground_elevation) ||
      !num.real("the volume", r.volume, from_to(-1e12, 1e12, "m3")) ||
      !num.real("the area", r.area, from_to(0, 1e12, "m2")) ||
      !num.whole("the cells it counts", r.counted, from_to(0, 10000000)))
    return in.stop();
  if (!in.ends()) return false;
  // seen is indexed by lake number, so a second LAKE line for the same lake fails.
  if (seen[static_cast<std::size_t>(r.lake)]) return in.fail("gives a lake a second time");
  seen[static_cast<std::size_t>(r.lake)] = 1;
  (void)ch;
  out.lakes.push_back(r);
  return true;
}

bool read_cell(state_file_reader& in, const lake_state& lakes, const grid_state& grid, channel_carried& out,
               std::vector<int>& owner) {
  card_numbers num = in.numbers();
  int lake = 0, row = 0, col = 0;
  if (!num.whole("the lake", lake, from_to(1, lake_count(lakes))) ||
      !num.whole("the row", row, from_to(1, grid.proj_rows)) ||
      !num.whole("the column", col, from_to(1, grid.proj_cols)))
    return in.stop();
  if (!in.ends()) return false;
  // The lake's row must already be in out.lakes, so a CELL line before its lake's LAKE line fails.
  channel_carried::lake_row* r = nullptr;
  for (channel_carried::lake_row& l : out.lakes)
    if (l.lake == lake) r = &l;
  if (!r) return in.fail("gives a cell of a lake before the lake's LAKE line");
  // The cell is found through the grid mask from its row and column; a 0 there, or a cell outside
  // the lake's search list, fails.
  const int cell = row < grid.mask.rows() && col < grid.mask.cols() ? grid.mask[row][col] : 0;
  bool listed = false;
  for (const int c : lakes.chan_lake[lake].search_cell) listed = listed || c == cell;
  if (cell < 1 || !listed)
    return in.fail("gives the lake a cell that is not among the cells of its search list (NUMPTS) in the channel "
                   "input file");
  // owner is shared by all lakes, so a cell given to two lakes fails at the second.
  if (owner[static_cast<std::size_t>(cell)]) return in.fail("gives a cell a second time");
  owner[static_cast<std::size_t>(cell)] = lake;
  r->cells.push_back(cell);
  return true;
}

bool read_taken(state_file_reader& in, const channel_state& ch, const lake_state& lakes, channel_carried& out,
                std::vector<char>& seen) {
  card_numbers num = in.numbers();
  channel_carried::taken_row r;
  r.line = in.line_no();
  if (!num.whole("the link", r.link, from_to(1, ch.num_stream_links)) ||
      !num.whole("the nodes it routes", r.routed, from_to(0, ch.max_nodes)) ||
      !num.whole("the lake", r.lake, from_to(1, lake_count(lakes))))
    return in.stop();
  if (!in.ends()) return false;
  // The last link is the outlet link, and a lake can never take it.
  if (!is_channel_link(ch, r.link) || r.link == ch.num_stream_links)
    return in.fail("names a link that is no channel link a lake can take (the outlet link never is)");
  // routed must stay below the link's original node count og_nx1, so the lake holds at least one
  // node: a link of 10 nodes takes routed 0 .. 9.
  if (r.routed >= ch.og_nx1[r.link]) return in.fail("leaves the link every node it has: no lake holds any");
  if (seen[static_cast<std::size_t>(r.link)]) return in.fail("gives a link a second time");
  seen[static_cast<std::size_t>(r.link)] = 1;
  out.taken.push_back(r);
  return true;
}

bool read_node_sed(state_file_reader& in, const channel_state& ch, channel_carried& out, std::vector<char>& seen) {
  card_numbers num = in.numbers();
  channel_carried::node_sed_row r;
  r.line = in.line_no();
  if (!num.whole("the link", r.link, from_to(1, ch.num_stream_links)) ||
      !num.whole("the node", r.node, from_to(1, ch.max_nodes)))
    return in.stop();
  if (!is_channel_link(ch, r.link) || r.node > ch.og_nx1[r.link])
    return in.fail("names a node that is no computational node of a channel link");
  // Rows are sized by the class count from the SEDIMENT line, which must come first; classes are
  // numbered from 1, and slot 0 stays 0.
  r.stored.assign(static_cast<std::size_t>(out.sed_classes) + 1, 0.0);
  r.waiting.assign(static_cast<std::size_t>(out.sed_classes) + 1, 0.0);
  // Volumes down to -1e-6 m3 are accepted, so a store left a rounding error below zero still reads
  // back.
  for (int k = 1; k <= out.sed_classes; ++k)
    if (!num.real("the stored sediment", r.stored[static_cast<std::size_t>(k)], from_to(-1e-6, 1e12, "m3")) ||
        !num.real("the sediment waiting to enter", r.waiting[static_cast<std::size_t>(k)], from_to(-1e-6, 1e12, "m3")))
      return in.stop();
  if (!in.ends()) return false;
  // Duplicates are found by flat address, so a second NODE line for the same node fails.
  const std::size_t at = static_cast<std::size_t>(flat_node(ch, r.link, r.node));
  if (seen[at]) return in.fail("gives a node a second time");
  seen[at] = 1;
  out.node_sed.push_back(std::move(r));
  return true;
}

bool read_lake_sed(state_file_reader& in, const lake_state& lakes, channel_carried& out, std::vector<char>& seen) {
  card_numbers num = in.numbers();
  channel_carried::lake_sed_row r;
  r.line = in.line_no();
  if (!num.whole("the lake", r.lake, from_to(1, lake_count(lakes)))) return in.stop();
  const int n = out.sed_classes;
  // Suspended, settled and arriving volumes come as three numbers per class, in class order.
  for (std::vector<double>* v : {&r.suspended, &r.settled, &r.arriving}) v->assign(static_cast<std::size_t>(n) + 1, 0.0);
  for (int k = 1; k <= n; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    if (!num.real("the suspended sediment", r.suspended[i], from_to(-1e-6, 1e12, "m3")) ||
        !num.real("the settled sediment", r.settled[i], from_to(-1e-6, 1e12, "m3")) ||
        !num.real("the arriving sediment", r.arriving[i], from_to(-1e-6, 1e12, "m3")))
      return in.stop();
  }
  if (!in.ends()) return false;
  if (seen[static_cast<std::size_t>(r.lake)]) return in.fail("gives a lake a second time");
  seen[static_cast<std::size_t>(r.lake)] = 1;
  out.lake_sed.push_back(std::move(r));
  return true;
}

bool read_bed(state_file_reader& in, const channel_state& ch, channel_carried& out, std::vector<char>& seen) {
  card_numbers num = in.numbers();
  channel_carried::bed_row r;
  r.line = in.line_no();
  if (!num.whole("the link", r.link, from_to(1, ch.num_stream_links)) ||
      !num.whole("the node", r.node, from_to(1, ch.max_nodes)) || !num.real("the bed", r.bed, ground_elevation) ||
      !num.real("the bed of its sand", r.moved_bed, ground_elevation) ||
      !num.real("the sand layer", r.layer, from_to(0, 1e4, "m")))
    return in.stop();
  if (!in.ends()) return false;
  // BED lines are accepted only for erodible channel links, the links the writer prints them for.
  if (!erodible_link(ch, r.link) || r.node > ch.og_nx1[r.link])
    return in.fail("names a node that is no computational node of an erodible channel link");
  const std::size_t at = static_cast<std::size_t>(flat_node(ch, r.link, r.node));
  if (seen[at]) return in.fail("gives a node a second time");
  seen[at] = 1;
  out.beds.push_back(r);
  return true;
}

}  // namespace

// Does nothing for a null file. The CLOCK card is written only when the clock has a step. LAKE and
// CELL cards follow LAKES, and NODE, LAKE_SEDIMENT, BED and OUTLET_SEDIMENT follow SEDIMENT, the
// order read_channel_state_file requires.
void write_channel_state_file(std::FILE* f, const channel_state& ch, const lake_state& lakes, const grid_state& grid,
                              const channel_sediment* sed, const channel_outlet& outlet,
                              const channel_clock_handover& end) {
  if (!f) return;
  std::fprintf(f, "%s\n", header);
  const int nl = lake_count(lakes);
  std::fprintf(f, "# What the .dht and .qht files of this channel hot-start cannot hold.\n");
  std::fprintf(f, "OUTLET %.17g\n", outlet.q);
  const carried_clock& k = end.clock;
  if (k.dt > 0.0) {
    // Seconds since the aquifer exchange was applied, never below 0, or -1 when it never was: with
    // the run ending at day 10.5 and the exchange applied until day 10.25, this gives 21600 s.
    const double exchange_since =
        ch.aquifer_exchange_until > 0.0 ? std::fmax(0.0, (end.ended - ch.aquifer_exchange_until) * 86400.0) : -1.0;
    std::fprintf(f, "# the model time the run ended, whether the channels were routing, their step (s), the seconds "
                    "since it last ran and until it is next due, what the last routing handed back, the steps that "
                    "found them nearly empty, the seconds since the aquifer exchange was applied (-1: never), the step's pace\n"
                    "CLOCK %.17g %d %.17g %.17g %.17g %d %d %.17g %s\n",
                 end.ended, end.routing != 0, k.dt, k.since, k.next_in, ch.chan_route_flag, ch.chan_dry_count,
                 exchange_since, pace_word(k.pace));
  }
  std::fprintf(f, "LAKES %d\n", nl);
  for (int L = 1; L <= nl; ++L) {
    std::fprintf(f, "# lake  level (m)  volume (m3)  area (m2)  cells it counts\n");
    std::fprintf(f, "LAKE %d %.17g %.17g %.17g %d\n", L, lakes.lake_elev[L], lakes.lake_volume[L],
                 lakes.lake_area[L], lakes.lake_cells[L]);
    // Only the search cells the lake holds now are written, by row and column, so the reader can
    // find them again through the grid mask.
    for (const int c : lakes.chan_lake[L].search_cell)
      if (lakes.lake_mask[c] == L) std::fprintf(f, "CELL %d %d %d\n", L, grid.cell_row[c], grid.cell_col[c]);
  }
  // TAKEN lines need lakes and node status arrays; each channel link shortened below its original
  // node count gets one.
  if (nl > 0 && !ch.status_node.empty()) {
    std::fprintf(f, "# link  nodes it routes  lake holding the nodes below them\n");
    for (int l = 1; l <= ch.num_stream_links; ++l) {
      if (!is_channel_link(ch, l) || ch.nx[l] >= ch.og_nx1[l]) continue;
      // A link taken whole is marked captured and its lake comes from lake2link; a link taken in
      // part names its lake in capture_lake.
      const int lake = (ch.ltype[l] & link_type::captured) ? lakes.lake2link[l] : ch.capture_lake[l];
      std::fprintf(f, "TAKEN %d %d %d\n", l, ch.nx[l], lake);
    }
  }
  const int n = sed ? sed->classes.n : 0;
  std::fprintf(f, "SEDIMENT %d\n", n);
  if (n > 0) {
    const chan_sed_classes& c = sed->classes;
    std::fprintf(f, "# link  node  then per class: stored  waiting to enter (m3)\n");
    for (int l = 1; l <= ch.num_stream_links; ++l) {
      if (!is_channel_link(ch, l)) continue;
      // Every original node is written, up to og_nx1, including nodes a lake now holds, so their
      // stores carry over too.
      for (int k = 1; k <= ch.og_nx1[l]; ++k) {
        const int at = flat_node(ch, l, k);
        std::fprintf(f, "NODE %d %d", l, k);
        for (int cls = 1; cls <= n; ++cls)
          std::fprintf(f, " %.17g %.17g", by_class(c, sed->sand.sand, sed->wash.vol, at, cls),
                       by_class(c, sed->sand.lateral, sed->wash.lateral, at, cls));
        std::fputc('\n', f);
      }
    }
    if (nl > 0) std::fprintf(f, "# lake  then per class: suspended  settled  arriving (m3)\n");
    for (int L = 1; L <= nl; ++L) {
      std::fprintf(f, "LAKE_SEDIMENT %d", L);
      for (int cls = 1; cls <= n; ++cls) {
        const int pos = c.position[cls];
        // Sand has no suspended store in a lake, so its first value is 0, followed by the settled
        // sand and the sand arriving.
        if (c.sand[cls])
          std::fprintf(f, " 0 %.17g %.17g", sed->lake_sand(L, pos), sed->sand.to_lake(L, pos));
        else
          std::fprintf(f, " %.17g %.17g %.17g", sed->wash.lake_vol(L, pos), sed->wash.settled(L, pos),
                       sed->wash.from_overland(L, pos));
      }
      std::fputc('\n', f);
    }
    bool any = false;
    for (int l = 1; l <= ch.num_stream_links; ++l) {
      if (!erodible_link(ch, l)) continue;
      if (!any) std::fprintf(f, "# link  node  bed (m)  bed of its sand (m)  sand layer (m)\n");
      any = true;
      for (int k = 1; k <= ch.og_nx1[l]; ++k)
        std::fprintf(f, "BED %d %d %.17g %.17g %.17g\n", l, k, ch.bel(k, l),
                     ch.new_bel.empty() ? ch.bel(k, l) : ch.new_bel(k, l), sed->layer.empty() ? 0.0 : sed->layer(k, l));
    }
    // The card is written only when both outlet arrays are given; otherwise the reader leaves
    // outlet_sed empty.
    if (outlet.fine && outlet.sand) {
      std::fprintf(f, "# per class: the sediment the outlet passed in the last step (m3/s)\nOUTLET_SEDIMENT");
      for (int cls = 1; cls <= n; ++cls) {
        const array1d<double>& a = c.sand[cls] ? *outlet.sand : *outlet.fine;
        const int pos = c.position[cls];
        std::fprintf(f, " %.17g", pos <= a.size() ? a[pos] : 0.0);
      }
      std::fputc('\n', f);
    }
  }
  std::fprintf(f, "END\n");
}

bool read_channel_state_file(guarded_file& f, channel_state& ch, const lake_state& lakes, const grid_state& grid) {
  channel_carried& out = ch.carried;
  // Clears whatever an earlier read left, so a failed read leaves nothing marked read.
  out = channel_carried{};
  out.file = f.name.str();
  state_file_reader in(f, "the channel hot-start state");
  if (!in.header(header)) return false;
  const int nl = lake_count(lakes);
  // Each seen vector catches a second line for the same lake, link or node; lake_sed_seen starts
  // as a copy of lake_seen, all zeros.
  std::vector<char> lake_seen(static_cast<std::size_t>(nl) + 1, 0), lake_sed_seen(lake_seen);
  std::vector<char> link_seen(static_cast<std::size_t>(ch.num_stream_links) + 1, 0);
  std::vector<char> node_seen(static_cast<std::size_t>(ch.link_node_size) + ch.max_nodes_per_link + 1, 0),
      bed_seen(node_seen);
  // owner holds the lake each grid cell was given to, or 0 for none.
  std::vector<int> owner(static_cast<std::size_t>(grid.ncells) + 1, 0);
  bool lakes_given = false, sediment_given = false, outlet_given = false, clock_given = false, ended = false;
  // Cards may come in any order, except that LAKES must come before LAKE, CELL and TAKEN, and
  // SEDIMENT before its rows; reading stops at END.
  while (!ended && in.next()) {
    const std::string& w = in.card();
    bool ok = true;
    if (w == "CLOCK") {
      card_numbers num = in.numbers();
      if (!in.once(clock_given)) return false;
      carried_clock& k = out.clock;
      if (!read_end_time(num, out.ended) ||
          !num.whole("whether the channels were routing", out.routing, from_to(0, 1)) ||
          !read_clock_numbers(num, "the channels' step", k) ||
          !num.whole("what the last routing handed back", out.route_flag, from_to(0, 2)) ||
          !num.whole("the steps that found the channels nearly empty", out.dry_count, from_to(0, 2000000000)) ||
          !num.real("the seconds since the aquifer exchange was applied", out.exchange_since, from_to(-1, 1e9, "s")))
        return in.stop();
      // After the numbers, the pace word must be model or slowed.
      if (!read_clock_pace(in, k, {clock_pace::model, clock_pace::slowed})) return false;
      k.given = true;
    } else if (w == "OUTLET") {
      card_numbers num = in.numbers();
      if (out.outlet_given) return in.fail("gives OUTLET a second time");
      if (!num.real("the outlet discharge", out.outlet_q, from_to(-1e7, 1e7, "m3/s"))) return in.stop();
      if (!in.ends()) return false;
      out.outlet_given = true;
    } else if (w == "LAKES") {
      card_numbers num = in.numbers();
      int count = 0;
      if (lakes_given) return in.fail("gives LAKES a second time");
      if (!num.whole("the number of lakes", count, from_to(0, 1000000))) return in.stop();
      if (!in.ends()) return false;
      // The lake count must match this run's channel lakes, because every lake row is checked
      // against this network.
      if (count != nl) {
        std::fprintf(stderr,
                     "Error: line %d of the channel hot-start state %s gives %d channel lakes; the channel input "
                     "file has %d: the hot-start belongs to another network.\n",
                     in.line_no(), in.name(), count, nl);
        return in.stop();
      }
      lakes_given = true;
    } else if (w == "LAKE" || w == "CELL" || w == "TAKEN") {
      if (!lakes_given) return in.fail("comes before the LAKES line");
      ok = w == "LAKE"   ? read_lake(in, ch, lakes, out, lake_seen)
           : w == "CELL" ? read_cell(in, lakes, grid, out, owner)
                         : read_taken(in, ch, lakes, out, link_seen);
    } else if (w == "SEDIMENT") {
      card_numbers num = in.numbers();
      if (sediment_given) return in.fail("gives SEDIMENT a second time");
      // The class count sizes every sediment row read afterwards; only apply_carried_sediment
      // compares it with the run's classes.
      if (!num.whole("the number of sediment classes", out.sed_classes, from_to(0, 1000))) return in.stop();
      if (!in.ends()) return false;
      sediment_given = true;
    } else if (w == "NODE" || w == "LAKE_SEDIMENT" || w == "BED") {
      if (!sediment_given) return in.fail("comes before the SEDIMENT line");
      ok = w == "NODE"            ? read_node_sed(in, ch, out, node_seen)
           : w == "LAKE_SEDIMENT" ? read_lake_sed(in, lakes, out, lake_sed_seen)
                                  : read_bed(in, ch, out, bed_seen);
    } else if (w == "OUTLET_SEDIMENT") {
      if (!sediment_given) return in.fail("comes before the SEDIMENT line");
      if (outlet_given) return in.fail("gives OUTLET_SEDIMENT a second time");
      card_numbers num = in.numbers();
      out.outlet_sed.assign(static_cast<std::size_t>(out.sed_classes) + 1, 0.0);
      for (int k = 1; k <= out.sed_classes; ++k)
        if (!num.real("the outlet's sediment rate", out.outlet_sed[static_cast<std::size_t>(k)],
                      from_to(-1e-6, 1e9, "m3/s")))
          return in.stop();
      if (!in.ends()) return false;
      outlet_given = true;
    } else if (w == "END") {
      if (!in.ends()) return false;
      ended = true;
    } else {
      return in.fail("begins with a word that is no card of the file");
    }
    if (!ok) return false;
  }
  // in.finish is told whether END was seen.
  if (!in.finish(ended)) return false;
  // The message names SEDIMENT when LAKES was given, and LAKES otherwise.
  if (!lakes_given || !sediment_given) {
    std::fprintf(stderr, "Error: the channel hot-start state %s has no %s line.\n", in.name(),
                 lakes_given ? "SEDIMENT" : "LAKES");
    return in.stop();
  }
  // Every lake of the network needs a LAKE line, so apply_carried_lakes sets every lake.
  for (int L = 1; L <= nl; ++L)
    if (!lake_seen[static_cast<std::size_t>(L)]) {
      std::fprintf(stderr, "Error: the channel hot-start state %s has no LAKE line for lake %d.\n", in.name(), L);
      return in.stop();
    }
  // read is set last, after every check, so the apply functions act only on a file read whole.
  out.read = true;
  return true;
}

// Every carried lake first gives up the search cells it holds from set-up, and only then does each
// take the cells the file gave it, so each cell ends with its carried lake or none. The previous
// volume is set together with the volume, so both start from the carried value.
void apply_carried_lakes(const channel_state& ch, lake_state& lakes) {
  const channel_carried& k = ch.carried;
  if (!k.read) return;
  for (const channel_carried::lake_row& r : k.lakes) {
    const int L = r.lake;
    for (const int c : lakes.chan_lake[L].search_cell)
      if (lakes.lake_mask[c] == L) lakes.lake_mask[c] = no_lake;
  }
  for (const channel_carried::lake_row& r : k.lakes) {
    const int L = r.lake;
    for (const int c : r.cells) lakes.lake_mask[c] = L;
    lakes.lake_elev[L] = r.level;
    lakes.lake_volume[L] = lakes.prevlake_volume[L] = r.volume;
    lakes.lake_area[L] = r.area;
    lakes.lake_cells[L] = r.counted;
  }
}

// Needs node status arrays. For each TAKEN row the nodes past routed are marked held and emptied
// of water, and nx shrinks to routed: a link of 10 nodes with routed 6 keeps nodes 1 .. 6 and
// gives 7 .. 10 to the lake.
void apply_carried_capture(channel_state& ch, lake_state& lakes) {
  if (!ch.carried.read || ch.status_node.empty()) return;
  for (const channel_carried::taken_row& r : ch.carried.taken) {
    const int l = r.link;
    for (int k = r.routed + 1; k <= ch.og_nx1[l]; ++k) {
      ch.status_node(k, l) = 1;
      ch.area(k, l) = ch.qp(k, l) = ch.yp(k, l) = ch.chan_depth(k, l) = 0.0;
    }
    ch.nx[l] = r.routed;
    ch.capture_lake[l] = r.lake;
    // A link with no routed nodes is taken whole: it is marked captured and lake2link names its
    // lake, which is how the writer tells such links apart.
    if (r.routed == 0) {
      ch.ltype[l] |= link_type::captured;
      lakes.lake2link[l] = r.lake;
    }
  }
}

// Copies the carried node, lake and bed sediment into sed and ch. It returns true at once when no
// file was read or the run has 0 classes, and fails when the file's class count differs from the
// run's.
bool apply_carried_sediment(channel_state& ch, int lakes, channel_sediment& sed, int classes) {
  const channel_carried& k = ch.carried;
  if (!k.read) return true;
  if (k.sed_classes != classes) {
    std::fprintf(stderr,
                 "Error: the channel hot-start state %s carries the sediment of %d classes; this run has %d.\n",
                 k.file.c_str(), k.sed_classes, classes);
    return state_file_reader::stop();
  }
  if (classes == 0) return true;
  const chan_sed_classes& c = sed.classes;
  // What the beds held at the set-up gives way to what was carried.
  sed.sand.sand.fill(0.0);
  sed.wash.vol.fill(0.0);
  for (const channel_carried::node_sed_row& r : k.node_sed) {
    const int at = flat_node(ch, r.link, r.node);
    for (int cls = 1; cls <= classes; ++cls) {
      const std::size_t i = static_cast<std::size_t>(cls);
      by_class(c, sed.sand.sand, sed.wash.vol, at, cls) = r.stored[i];
      by_class(c, sed.sand.lateral, sed.wash.lateral, at, cls) = r.waiting[i];
    }
  }
  for (const channel_carried::lake_sed_row& r : k.lake_sed) {
    // Lake rows beyond the given count of lakes are skipped.
    if (r.lake > lakes) continue;
    for (int cls = 1; cls <= classes; ++cls) {
      const int pos = c.position[cls];
      const std::size_t i = static_cast<std::size_t>(cls);
      if (c.sand[cls]) {
        // The suspended value of a sand class is not used; the writer gives it as 0.
        sed.lake_sand(r.lake, pos) = r.settled[i];
        sed.sand.to_lake(r.lake, pos) = r.arriving[i];
      } else {
        sed.wash.lake_vol(r.lake, pos) = r.suspended[i];
        sed.wash.settled(r.lake, pos) = r.settled[i];
        sed.wash.from_overland(r.lake, pos) = r.arriving[i];
      }
    }
  }
  for (const channel_carried::bed_row& r : k.beds) {
    const int l = r.link, n = r.node;
    ch.bel(n, l) = r.bed;
    if (!ch.new_bel.empty()) ch.new_bel(n, l) = r.moved_bed;
    if (!sed.layer.empty()) sed.layer(n, l) = r.layer;
    // The water the hot-start gave the node stands on the carried bed.
    if (n <= ch.nx[l]) {
      if (ch.yp(n, l) < ch.bel(n, l)) ch.yp(n, l) = ch.bel(n, l);
      ch.chan_depth(n, l) = ch.yp(n, l) - ch.bel(n, l);
    }
  }
  // Each node's sand is where the next section update starts from.
  if (c.n_sand > 0 && !sed.node_sand.empty())
    for (int l = 1; l <= ch.num_stream_links; ++l)
      for (int n = 1; n <= ch.og_nx1[l] && n <= sed.node_sand.rows(); ++n) {
        double v = 0.0;
        // A node with two sand classes of 0.3 and 0.2 m3 starts with 0.5 m3.
        for (int m = 1; m <= c.n_sand; ++m) v += sed.sand.sand(flat_node(ch, l, n), m);
        sed.node_sand(n, l) = v;
      }
  // The sand the beds start the run with.
  for (int m = 1; m <= c.n_sand; ++m) {
    double v = 0.0;
    // Sums each sand class over every flat row of the store.
    for (int f = 1; f <= sed.sand.sand.rows(); ++f) v += sed.sand.sand(f, m);
    sed.sand_init[m] = v;
  }
  return true;
}

// Copies the outlet's sediment rates only when the file gave one per class of this run. Each sand
// class also adds to the value at sand's last index, and each fine class to fine[0].
void apply_carried_outlet_sediment(const channel_state& ch, const chan_sed_classes& c, array1d<double>& fine,
                                   array1d<double>& sand) {
  const std::vector<double>& r = ch.carried.outlet_sed;
  if (!ch.carried.read || r.size() != static_cast<std::size_t>(c.n) + 1) return;
  const int total_sand = sand.size();
  for (int cls = 1; cls <= c.n; ++cls) {
    const double q = r[static_cast<std::size_t>(cls)];
    const int pos = c.position[cls];
    if (c.sand[cls]) {
      // Positions below total_sand hold classes; the slot at total_sand takes their sum.
      if (pos < total_sand) {
        sand[pos] = q;
        sand[total_sand] += q;
      }
    } else if (pos <= fine.size()) {
      fine[pos] = q;
      fine[0] += q;
    }
  }
}

}  // namespace nivra
