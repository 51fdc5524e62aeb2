/*
 * Sets up explicit channel routing after the project's cards are read. init_channel_network reads
 * the channel input file and checks its link network and outlet bed. It then sets up channel lakes
 * and their seeping beds, reads the grid-stream file and sizes the node arrays, and only after
 * that loads a hot-start and the output locations and builds the grid-stream weights. The
 * hot-start columns are keyed by link times max_nodes_per_link plus node, and a companion state
 * file can replace each node's bed before depths become water surfaces. A check that stops the run
 * prints a message and returns stop_run()'s result; a softer finding becomes a warning string for
 * the console and the project's card warnings. chan_point_source_value and follow_held_outlet run
 * during the simulation: they hold the outlet's last node at the boundary depth and report the
 * water that change adds or takes.
 */
#include "channel/channel_setup.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "channel/card_lines.h"
#include "channel/channel_hotstart.h"
#include "channel/channel_input.h"
#include "channel/channel_routing.h"
#include "channel/channel_sections.h"
#include "channel/channel_state.h"
#include "channel/channel_storage.h"
#include "channel/lake_capture.h"
#include "channel/structures.h"
#include "clock/clock_state.h"
#include "core/card_numbers.h"
#include "core/errors.h"
#include "core/guarded_file.h"
#include "core/process.h"
#include "core/time_series.h"
#include "groundwater/groundwater_state.h"
#include "inputs/grid_state.h"
#include "maps/input_report.h"
#include "model/model_state.h"
#include "model/project.h"
#include "output/output_state.h"
#include "quality/constituent_state.h"
#include "soil/soil_state.h"
#include "surface/channel_lakes.h"
#include "surface/lake_state.h"
#include "surface/overland_state.h"

namespace nivra {

namespace {

// Every failure path in this file prints its message first and then returns this, so callers get
// the result of stop_reading().
bool stop_run() { return stop_reading(); }

// A node routed as open channel: a computational node of a channel link.
bool is_channel_node(const channel_state& ch, int link, int node) {
  // The link is tested first, so ltype and nx are never indexed with a link outside
  // 1..num_stream_links; nodes must lie in 1..nx[link] of a link with the channel bit.
  return link >= 1 && link <= ch.num_stream_links && (ch.ltype[link] & link_type::channel) && node >= 1 &&
         node <= ch.nx[link];
}

// ---- The channel hotstart.

// One column of the hotstart: the value of every channel node, from lines
// "node link value", and with `area` a fourth optional value.
struct hotstart_column {
  // Indexed by link * max_nodes_per_link + node: with 10 nodes per link, node 4 of link 3 sits at
  // slot 34.
  std::vector<double> value, area;
  // seen rejects a second line for a node and lets the last pass find nodes that got no line;
  // has_area marks the nodes whose line gave the optional area.
  std::vector<char> seen, has_area;
};

// Reads every line and checks its node and link, then stores the value and any area; a closing
// pass over all channel nodes makes sure each one was given, and the first problem returns through
// stop_run().
bool read_hotstart_column(const channel_state& ch, guarded_file& f, const char* what, const value_range& range,
                          bool with_area, hotstart_column& col) {
  const char* name = f.name.c_str();
  const std::size_t size = static_cast<std::size_t>(ch.link_node_size) + ch.max_nodes_per_link + 1;
  col.value.assign(size, 0.0);
  col.seen.assign(size, 0);
  if (with_area) {
    col.area.assign(size, 0.0);
    col.has_area.assign(size, 0);
  }
  card_line line;
  // n counts file lines from 1 for the messages, blank lines included.
  for (int n = 1; read_line(line, f); ++n) {
    card_numbers num(line, name, n);
    // A line with no values is skipped.
    if (num.at_end()) continue;
    int node = 0, link = 0;
    double v = 0.0;
    // The node is first bounded only by max_nodes; is_channel_node below narrows it to the link's
    // own nx.
    if (!num.whole("the node", node, from_to(1, ch.max_nodes)) ||
        !num.whole("the link", link, from_to(1, ch.num_stream_links)) || !num.real(what, v, range))
      return stop_run();
    if (!is_channel_node(ch, link, node)) {
      std::fprintf(stderr, "Error: line %d of the channel hotstart %s names node %d of link %d, which is no "
                           "computational node of a channel link.\n",
                   n, name, node, link);
      return stop_run();
    }
    // read_channel_initial_depths reads the columns back with this same slot formula.
    const std::size_t at = static_cast<std::size_t>(link) * ch.max_nodes_per_link + node;
    if (col.seen[at]) {
      std::fprintf(stderr, "Error: line %d of the channel hotstart %s gives node %d of link %d a second time.\n", n,
                   name, node, link);
      return stop_run();
    }
    col.seen[at] = 1;
    col.value[at] = v;
    // A fourth value is taken only when the column carries areas; otherwise it falls to the
    // extra-value check below and stops the run.
    if (with_area && !num.at_end()) {
      if (!num.real("the flow area", col.area[at], from_to(0, 1e9, "m2"))) return stop_run();
      col.has_area[at] = 1;
    }
    if (!num.at_end()) {
      std::fprintf(stderr, "Error: line %d of the channel hotstart %s holds more values than it takes.\n", n, name);
      return stop_run();
    }
  }
  // For a link that is not a channel, is_channel_node fails at node 1 and the break skips the
  // whole link, so only channel links must be fully covered.
  for (int link = 1; link <= ch.num_stream_links; ++link)
    for (int node = 1; node <= ch.nx[link]; ++node) {
      if (!is_channel_node(ch, link, node)) break;
      if (col.seen[static_cast<std::size_t>(link) * ch.max_nodes_per_link + node]) continue;
      std::fprintf(stderr, "Error: the channel hotstart %s has no line for node %d of link %d.\n", name, node, link);
      return stop_run();
    }
  return true;
}

// ---- Output locations.

// A count, then that many pairs of integers, each with its line.
struct int_pair {
  // line is the reader's line after b was read, so each message points at its pair.
  int a = 0, b = 0, line = 0;
};

// Reads the file as a stream of integers, line breaks aside: a count in 0..100000 and that many
// pairs, with nothing after. The file is closed only when all of that holds.
bool read_pair_list(guarded_file& f, const char* name, std::vector<int_pair>& pairs) {
  int_token_reader in(f, name);
  // next() returning 0 means the file ended early; any other failing result is reported as a
  // non-integer on the reader's current line.
  auto fault = [&](int got) {
    if (got == 0)
      std::printf("End of file reached in file %s, exiting\n", name);
    else
      std::printf("Error: line %d of file %s holds a value that is not an integer\n", in.line(), name);
    return stop_run();
  };
  int count = 0;
  int got = in.next(count);
  if (got != 1) return fault(got);
  if (count < 0 || count > 100000) {
    std::printf("Error: line %d of file %s gives %d locations; it takes 0 to 100000\n", in.line(), name, count);
    return stop_run();
  }
  pairs.assign(static_cast<std::size_t>(count), int_pair{});
  for (int_pair& p : pairs) {
    if ((got = in.next(p.a)) != 1 || (got = in.next(p.b)) != 1) return fault(got);
    p.line = in.line();
  }
  // Leftover tokens mean the count is too small, so they stop the run rather than being ignored.
  if (!in.at_end()) {
    std::printf("Error: line %d of file %s holds more than the %d locations its first value counts\n", in.line(), name,
                count);
    return stop_run();
  }
  close_guarded_file(f);
  return true;
}

// Link and node pairs that name computational nodes of channel links.
bool read_link_node_list(const channel_state& ch, guarded_file& f, const char* name, int& count, array1d<int>& links,
                         array1d<int>& nodes) {
  std::vector<int_pair> pairs;
  if (!read_pair_list(f, name, pairs)) return false;
  count = static_cast<int>(pairs.size());
  links.alloc(count);
  nodes.alloc(count);
  // The arrays are filled from index 1 to count, matching the 1-based loops that read them; a of
  // each pair is the link and b the node.
  for (int k = 1; k <= count; ++k) {
    const int_pair& p = pairs[k - 1];
    if (!is_channel_node(ch, p.a, p.b)) {
      std::printf("Error: line %d of file %s names node %d of link %d, which is no computational node of a "
                  "channel link\n",
                  p.line, name, p.b, p.a);
      return stop_run();
    }
    links[k] = p.a;
    nodes[k] = p.b;
  }
  return true;
}

// Turns each row-column pair into a cell number through the watershed mask, and fills gnumlocater
// from index 1.
bool read_cell_locations(model_state& ms) {
  guarded_file& f = ms.output.dep_dis_location_file;
  // A copy of the project's name, used only in messages.
  const std::string name = ms.project.in_celldepdis_location.c_str();
  std::vector<int_pair> pairs;
  if (!read_pair_list(f, name.c_str(), pairs)) return false;
  const int count = static_cast<int>(pairs.size());
  ms.output.num_cell_locations = count;
  ms.output.gnumlocater.alloc(count);
  for (int k = 1; k <= count; ++k) {
    const int_pair& p = pairs[k - 1];
    const bool inside = p.a >= 1 && p.a <= ms.grid.rows && p.b >= 1 && p.b <= ms.grid.cols;
    // The bounds test comes first, so mask is indexed only inside the grid; a mask value of 0
    // means the pair lies outside the watershed.
    const int cell = inside ? ms.grid.mask[p.a][p.b] : 0;
    if (cell == 0) {
      std::printf("Error: row %d, column %d at line %d of file %s is no cell of the watershed\n", p.a, p.b, p.line,
                  name.c_str());
      return stop_run();
    }
    ms.output.gnumlocater[k] = cell;
    msg_printf("cell location %d: row %d, column %d is cell %d\n", k, p.a, p.b, cell);
  }
  return true;
}

// Each list is read only when its location card was given. The groundwater-flux list is read from
// the groundwater's file but fills output arrays.
bool read_locations(model_state& ms) {
  channel_state& ch = ms.channel;
  output_state& out = ms.output;
  if (out.in_hyd_location_given) {
    if (!read_link_node_list(ch, out.hyd_location_file, ms.project.in_hyd_location.c_str(), out.num_hyd_locations,
                             out.hlink, out.hnode))
      return false;
  }
  if (out.in_gwflux_location_given) {
    if (!read_link_node_list(ch, ms.groundwater.gw_flux_location_file, ms.project.in_gwflux_location.c_str(),
                             out.num_gwflux_locations, out.gwflink, out.gwfnode))
      return false;
    // The water each node exchanges, gathered for the series' lines.
    if (ch.stream_loss) ch.av_qriv.alloc(ch.max_nodes_per_link, ch.link_array_size);
  }
  if (out.in_celldepdis_location_given && !read_cell_locations(ms)) return false;
  return true;
}

// The lakes that seep through their beds (MLAKE): their bed thickness is
// reported, their beds take the soil's saturated conductivity, and with
// saturated groundwater the cells under them become lake cells of the
// aquifer. The conductivity is the one a Green and Ampt scheme reads: a
// map given under another scheme, or under none, is not the soil's, and
// the lakes that would seep through it stop the run. False after a
// message: the run stops.
bool init_lake_beds(model_state& ms) {
  lake_state& lakes = ms.lake;
  // Nothing to do unless lakes exchange water with groundwater and lakes sit on channel links.
  if (!lakes.lake_gw_on || !lakes.chan_lakes) return true;
  // The seeping lakes by number and link: "lake 1 (link 4)", "lakes 1
  // (link 4) and 2 (link 7)".
  std::vector<std::string> seeping;
  for (int L = 1; L <= lakes.num_lakes; ++L)
    if (lakes.chan_lake[L].calc_loss)
      seeping.push_back(std::to_string(L) + " (link " + std::to_string(lakes.chan_lake[L].link) + ")");
  const soil_state& s = ms.soil;
  // Stops only when some lake seeps and either no Green and Ampt scheme is on or the conductivity
  // array does not hold one value per cell.
  if (!seeping.empty() && (!(s.green_ampt || s.inf_redist) || s.sat_hyd_cond.size() != ms.grid.ncells)) {
    std::string named = seeping.size() == 1 ? "lake " : "lakes ";
    for (std::size_t k = 0; k < seeping.size(); ++k)
      named += (k == 0 ? "" : k + 1 == seeping.size() ? " and " : ", ") + seeping[k];
    // Under a Green and Ampt scheme the fault is the array's size; otherwise the text names
    // whatever scheme is on instead.
    const std::string why =
        s.green_ampt || s.inf_redist ? "which this project does not give"
        : s.inf_layered_soil
            ? "which only a Green and Ampt infiltration (GREEN_AMPT or INF_REDIST) reads: this project's "
              "INF_LAYERED_SOIL takes its soils from its own tables and reads no CONDUCTIVITY"
        : s.inf_richards
            ? "which only a Green and Ampt infiltration (GREEN_AMPT or INF_REDIST) reads: this project's "
              "INF_RICHARDS takes its soils from its own tables and reads no CONDUCTIVITY"
            : std::string("which only a Green and Ampt infiltration (GREEN_AMPT or INF_REDIST) reads: this project "
                          "has no infiltration scheme") +
                  (s.conductivity_given ? ", and its CONDUCTIVITY card is not read" : "");
    std::printf("Error: %s of the channel input file %s %s through %s (MLAKE); a seeping lake's bed takes the "
                "saturated hydraulic conductivity of the soil (the CONDUCTIVITY map or a mapping table's), %s.\n",
                named.c_str(), ms.project.channel_input.c_str(), seeping.size() == 1 ? "seeps" : "seep",
                seeping.size() == 1 ? "its bed" : "their beds", why.c_str());
    return stop_run();
  }
  for (int L = 1; L <= lakes.num_lakes; ++L)
    if (lakes.chan_lake[L].calc_loss)
      msg_printf("Simulating Lake Losses for Lake #%d, Bed Thickness: %.1lf m\n", L, lakes.chan_lake[L].Mlake);
  // Allocated for every cell once lakes and groundwater are both on, even when no lake seeps.
  lakes.lake_cell_seepage.alloc(ms.grid.ncells);
  groundwater_state& g = ms.groundwater;
  // The aquifer's lake cells are marked only when groundwater is simulated and its boundary array
  // exists.
  if (g.gw_simulation && !g.gwbound.empty()) follow_lake_beds(lakes, g.gwbound.data(), ms.grid.ncells);
  return true;
}

// The routing moves water along the CONNECT cards both ways: a link's last
// node hands its discharge to the link it flows into, and node 1 of a link
// takes the discharges of the links it lists upstream. Both must tell the
// same network, and every link must reach the outlet, the last link.
bool check_connections(const channel_state& ch, const char* name) {
  // Four passes. First, each link's downstream link must list it upstream. Second, each upstream
  // list must match dslink. Third, lakes and structures must sit where allowed. Last, every walk
  // downstream must end at the outlet.
  const int n = ch.num_stream_links;
  auto fault = [name](const std::string& what) {
    std::printf("Error: in the channel input file %s %s\n", name, what.c_str());
    return stop_run();
  };
  for (int l = 1; l <= n; ++l) {
    const int down = ch.dslink[l];
    // Only the last link may have dslink 0.
    if (l == n) {
      if (down != 0)
        return fault("the outlet link " + std::to_string(l) + " flows into link " + std::to_string(down) +
                     ": the last link is the outlet");
      continue;
    }
    if (down < 1)
      return fault("link " + std::to_string(l) + " flows into no link: only the last link, " + std::to_string(n) +
                   ", is the outlet");
    bool listed = false;
    // ndep[down] counts the upstream links held in uslinks[down][1..ndep].
    for (int k = 1; k <= ch.ndep[down]; ++k) listed = listed || ch.uslinks[down][k] == l;
    if (!listed)
      return fault("link " + std::to_string(l) + " flows into link " + std::to_string(down) +
                   ", whose CONNECT card does not list it upstream");
  }
  for (int l = 1; l <= n; ++l)
    for (int k = 1; k <= ch.ndep[l]; ++k) {
      const int u = ch.uslinks[l][k];
      if (ch.dslink[u] != l)
        return fault("link " + std::to_string(l) + " lists link " + std::to_string(u) + " upstream, which flows into " +
                     (ch.dslink[u] ? "link " + std::to_string(ch.dslink[u]) : std::string("no link")));
    }
  // A structure passes the water of the one channel or lake above it to
  // the channel below it; a lake lets its water out through a structure.
  auto channel_link = [&ch](int l) { return l >= 1 && (ch.ltype[l] & link_type::channel) != 0; };
  auto lake_link = [&ch](int l) { return l >= 1 && (ch.ltype[l] & link_type::lake) != 0; };
  for (int l = 1; l <= n; ++l) {
    if (!lake_link(l)) continue;
    const int down = ch.dslink[l];
    // l == n is tested first, so the outlet's dslink of 0 never indexes ltype.
    if (l == n || !(ch.ltype[down] & link_type::structure))
      return fault("the lake link " + std::to_string(l) +
                   (l == n ? std::string(" is the outlet") : " flows into link " + std::to_string(down)) +
                   ": a lake lets its water out through a structure link below it");
  }
  for (int l = 1; l <= n; ++l) {
    if (!(ch.ltype[l] & link_type::structure)) continue;
    const std::string link = "the structure link " + std::to_string(l);
    if (l == n) return fault(link + " is the outlet: a structure passes water on to a channel link below it");
    // A structure needs exactly one upstream link, and that link must be a channel or a lake.
    if (ch.ndep[l] != 1 || !(channel_link(ch.uslinks[l][1]) || lake_link(ch.uslinks[l][1])))
      return fault(link + " has " + std::to_string(ch.ndep[l]) + " upstream links: a structure takes the water of " +
                   "exactly one channel or lake link");
    if (!channel_link(ch.dslink[l]))
      return fault(link + " flows into link " + std::to_string(ch.dslink[l]) + ", which is no channel link");
  }
  // Walk down from every link; a walk that comes back to itself is a circle.
  std::vector<char> state(static_cast<std::size_t>(n) + 1, 0);  // 1 on the walk, 2 reaches the outlet
  state[static_cast<std::size_t>(n)] = 2;
  std::vector<int> walk;
  for (int l = 1; l <= n; ++l) {
    walk.clear();
    int at = l;
    // Example with n = 5, dslink[1] = 3, dslink[3] = 5: the walk from 1 marks 1 and 3, stops at 5
    // (state 2), and both become 2. With dslink[2] = 4 and dslink[4] = 2, the walk marks 2 and 4
    // and comes back to 2 still at state 1, and the circle is reported.
    while (state[static_cast<std::size_t>(at)] == 0) {
      state[static_cast<std::size_t>(at)] = 1;
      walk.push_back(at);
      at = ch.dslink[at];
    }
    if (state[static_cast<std::size_t>(at)] == 1)
      return fault("link " + std::to_string(at) + " does not reach the outlet: its links flow in a circle");
    // Marking the finished walk as reaching the outlet lets later walks stop as soon as they join
    // it.
    for (int w : walk) state[static_cast<std::size_t>(w)] = 2;
  }
  return true;
}

}  // namespace

// Needs both IN_SED_LOC and OUT_SED_LOC. It reads the input list into n_sed_loc, slink and snode,
// which open_sediment_location_outputs later writes out.
bool read_sediment_locations(model_state& ms) {
  constituent_state& k = ms.constituent;
  if (!k.in_sed_loc) return true;
  const char* in_name = k.in_sed_loc_file_name.c_str();
  // Checked before anything is opened, so a missing output name stops the run without touching the
  // input file.
  if (k.out_sed_loc_file_name.empty()) {
    std::printf("Error: the IN_SED_LOC card names the channel nodes of the sediment series; the OUT_SED_LOC card "
                "must name the file they are written to\n");
    return stop_run();
  }
  if (!open_input_file(k.sed_hyd_location_file, k.in_sed_loc_file_name.view())) {
    set_error(4, "input sed. hydrograph locations", k.in_sed_loc_file_name.view());
    report_error();
    return false;
  }
  if (!read_link_node_list(ms.channel, k.sed_hyd_location_file, in_name, ms.output.n_sed_loc, ms.output.slink,
                           ms.output.snode))
    return false;
  return true;
}

// Writes the count and then one link-node pair per line, so it must run after
// read_sediment_locations has filled n_sed_loc, slink and snode. The TSS file is only opened here,
// and only with out_tss_loc.
bool open_sediment_location_outputs(model_state& ms) {
  constituent_state& k = ms.constituent;
  if (!k.in_sed_loc) return true;
  if (!open_guarded_file(k.out_sed_hyd_location_file, k.out_sed_loc_file_name.view(), "w")) {
    set_error(4, "output sed. hydrograph locations", k.out_sed_loc_file_name.view());
    report_error();
    return false;
  }
  std::FILE* f = k.out_sed_hyd_location_file.fp;
  std::fprintf(f, "%d\n", ms.output.n_sed_loc);
  for (int i = 1; i <= ms.output.n_sed_loc; ++i) std::fprintf(f, "%4d %4d\n", ms.output.slink[i], ms.output.snode[i]);
  if (k.out_tss_loc && !open_guarded_file(k.out_tss_loc_file, k.out_tss_loc_file_name.view(), "w")) {
    set_error(4, "output sediment tss hydrograph locations", k.out_tss_loc_file_name.view());
    report_error();
    return false;
  }
  return true;
}

// The level column (depths or water-surface elevations, with optional areas) comes from the
// hot-start file and the discharges from the discharge file. Both must name every channel node
// once, and yp, chan_depth, qp and area must already be sized.
bool read_channel_initial_depths(channel_state& ch) {
  const bool depths = ch.hotstart_is_depth != 0;
  hotstart_column level, flow;
  if (!read_hotstart_column(ch, ch.chan_hotstart_in_file, depths ? "the depth" : "the water-surface elevation",
                            depths ? from_to(0, 1e4, "m") : ground_elevation, true, level) ||
      !read_hotstart_column(ch, ch.chan_discharge_in_file, "the discharge", from_to(-1e7, 1e7, "m3/s"), false, flow))
    return false;
  // The water of a node stands on the bed it had when the hot-start was
  // written: an erodible bed the companion carries, moved from the channel
  // file's by the sand it gained or lost (a water surface below the file's
  // bed is water over a scoured bed, not a dry node).
  std::vector<double> carried_bed(level.value.size(), 0.0);
  std::vector<char> bed_carried(level.value.size(), 0);
  // Beds from the companion state file replace the channel file's bed at their nodes. A row whose
  // slot falls past the column is skipped.
  if (ch.carried.read)
    for (const channel_carried::bed_row& r : ch.carried.beds) {
      const std::size_t at = static_cast<std::size_t>(r.link) * ch.max_nodes_per_link + r.node;
      if (at >= carried_bed.size()) continue;
      carried_bed[at] = r.bed;
      bed_carried[at] = 1;
    }
  // Areas count as carried only for elevation hot-starts in which every given channel node also
  // gave an area; one node without an area clears the flag.
  ch.carried.areas = !depths;
  for (int link = 1; link <= ch.num_stream_links; ++link) {
    if (!(ch.ltype[link] & link_type::channel)) continue;
    for (int node = 1; node <= ch.nx[link]; ++node) {
      const std::size_t at = static_cast<std::size_t>(link) * ch.max_nodes_per_link + node;
      if (level.seen[at] && !level.has_area[at]) ch.carried.areas = false;
      // The carried bed, where present, replaces bel both in the dry clamp and in the depth.
      const double bed = bed_carried[at] ? carried_bed[at] : ch.bel(node, link);
      // Example: a bed at 100.0 m and an elevation of 99.5 m give y = 100.0 and depth 0; in depth
      // mode a depth of 0.5 gives y = 100.5.
      double y = depths ? bed + level.value[at] : level.value[at];
      if (y < bed) y = bed;  // a water surface below the bed: dry
      ch.yp(node, link) = y;
      ch.chan_depth(node, link) = y - bed;
      ch.qp(node, link) = flow.value[at];
      // A node without a given area keeps whatever area held before.
      if (level.has_area[at]) ch.area(node, link) = level.area[at];
      // This function only sets chan_has_water, never clears it.
      if (y - bed > 1e-16) ch.chan_has_water = 1;
    }
  }
  return true;
}

// Allocates the per-node arrays as max_nodes_per_link rows by link_array_size columns. qriv is
// allocated only with stream losses, and the point-source flow series only when point sources
// exist.
void size_channel_state(channel_state& ch) {
  const int rows = ch.max_nodes_per_link, links = ch.link_array_size;
  for (node_array<double>* a : {&ch.yp_max_flood, &ch.chan_depth, &ch.area, &ch.area_old, &ch.conv, &ch.dconv,
                                &ch.stdummy, &ch.topw, &ch.qlat})
    a->alloc(rows, links);
  ch.above_bank_warned.alloc(rows, links);
  if (ch.stream_loss) ch.qriv.alloc(rows, links);
  ch.routing.prepare(rows, links, ch.stream_loss != 0, ch.gst_num_cells, ch.gst_max_cells);
  if (!ch.structures.stream_pointsource.empty()) ch.structures.series_flow.alloc(ch.link_node_size);
}

// Writes short_links.out in the working directory, one line for each link that has a single node.
bool write_short_links(const channel_state& ch) {
  guarded_file f;
  if (!open_guarded_file(f, "short_links.out", "w")) {
    std::printf("Error: unable to open short_links.out for writing\n");
    return stop_run();
  }
  std::fprintf(f.fp, "Links with 1 node:\n");
  for (int l = 1; l <= ch.num_stream_links; ++l)
    if (ch.nx[l] == 1) std::fprintf(f.fp, "%d\n", l);
  close_guarded_file(f);
  return true;
}

// Lists, under problem code 0, each cell-node pair of the grid-stream table whose bed lies above
// the cell's ground. These are the pairs bed_above_ground_warning counts.
bool write_bad_thalweg(const channel_state& ch, const grid_state& grid) {
  guarded_file f;
  if (!open_guarded_file(f, "bad_thalweg.out", "w")) {
    std::printf("Error: unable to open bad_thalweg.out for writing\n");
    return stop_run();
  }
  std::fprintf(f.fp, "Problem    link    node    thalweg     cell    elev\n");
  std::fprintf(f.fp, "--> problem codes: 0=thalweg>cell elev, 1= difference <0.5, 2= difference<1.0, "
                     "3=difference>3.5\n");
  for (int i = 1; i <= ch.gst_num_cells; ++i)
    for (int j = 1; j <= ch.gst_ncellsingrid[i]; ++j) {
      const int link = ch.gst_link[i][j], node = ch.gst_node[i][j], cell = ch.gst_gnum[i][j];
      const double bed = ch.bel(node, link);
      if (bed > grid.elevation[cell])
        std::fprintf(f.fp, "0     %4d    %4d   %lf   %d   %lf\n", link, node, bed, cell, grid.elevation[cell]);
    }
  close_guarded_file(f);
  return true;
}

namespace {

// A channel outlet that drains at normal depth needs a bed that does not
// rise toward it: a rising one stops the run before its first step.
bool outlet_bed_falls(const channel_state& ch) {
  // The check applies only when the outlet drains at normal depth: a head boundary, an empty
  // network, a non-channel outlet or a captured outlet all pass.
  const int l = ch.num_stream_links;
  if (ch.head_bound || l < 1 || ch.nx[l] < 1 || !(ch.ltype[l] & link_type::channel) ||
      (ch.ltype[l] & link_type::captured))
    return true;
  const outlet_reach r = outlet_bed_reach(ch);
  // A slope of zero or more passes; a negative slope is printed by print_outlet_rise, and then the
  // run stops.
  if (r.slope >= 0.0) return true;
  print_outlet_rise(ch, r);
  return stop_run();
}

}  // namespace

void init_channel_network(model_state& ms) {
  channel_state& ch = ms.channel;
  // Without explicit channel routing, only the cell locations are read.
  if (!ch.chan_explic) {
    // The cells whose depth and discharge are written are read with the
    // other locations; a grid without channels has only them.
    if (ms.output.in_celldepdis_location_given) read_cell_locations(ms);
    return;
  }
  if (!ch.chan_input_file.is_open() || !ch.grid_stream_file.is_open()) {
    std::printf("Error: explicit channel routing needs the channel input file (CHANNEL_INPUT) and the grid-stream "
                "file (STREAM_CELL)\n");
    stop_run();
    return;
  }
  input_report(ms, console_rule::unless_quiet, "reading channel input data from file %s\n",
               ms.project.channel_input.c_str());
  // Console output comes only when the run is not super quiet and only from process 0; optimizer
  // mode 1 also drops the summary.
  const bool console = ms.project.super_quiet == 0 && process.parallel_env.proc_id == 0;
  chan_read_options options;
  options.summary = console && ms.project.optimizer_mode != 1;
  options.progress = console;
  chan_file_contents contents;
  // Each step below returns at its first failure, the step having printed why.
  if (!read_chan_input(ch, ms.lake, ch.chan_input_file, options, contents)) return;
  if (!contents.network) {
    std::printf("Error: the channel input file %s does not begin with nivra_chan: it holds no channel network\n",
                ms.project.channel_input.c_str());
    stop_run();
    return;
  }
  // The network and the outlet bed are checked right after reading, before any lake or grid-stream
  // setup uses the links.
  if (!check_connections(ch, ms.project.channel_input.c_str())) return;
  if (!outlet_bed_falls(ch)) return;
  if (!init_channel_lakes(ms.lake, ms.grid, ms.project.channel_input.c_str())) return;
  // A channel hot-start's companion carries the lakes' levels and cells,
  // the nodes they hold and the sediment.
  if (ch.chan_hotstart_flag_in && ch.chan_state_in_file.is_open()) {
    const bool read = read_channel_state_file(ch.chan_state_in_file, ch, ms.lake, ms.grid);
    close_guarded_file(ch.chan_state_in_file);
    if (!read) return;
    apply_carried_lakes(ch, ms.lake);
  }
  // Must be set before init_lake_beds, which returns at once when it is off.
  ms.lake.lake_gw_on = contents.lake_gw;
  if (!init_lake_beds(ms)) return;
  if (!read_grid_stream_file(ch, ms.grid, ch.grid_stream_file, options)) return;

  // Sizing comes before the hot-start read, which writes chan_depth, area and qp into the arrays
  // allocated here.
  size_channel_state(ch);
  if (ms.lake.chan_lakes) size_lake_capture(ch);
  apply_carried_capture(ch, ms.lake);
  ch.chan_section_mode = 2;
  if (ch.chan_hotstart_flag_in) {
    if (!read_channel_initial_depths(ch)) return;
    // The water leaving the outlet when the run starts: what left it in the
    // last step of the run that wrote the hot-start, else what its last
    // node carries.
    const int outlet = ch.num_stream_links;
    if (ch.carried.read && ch.carried.outlet_given)
      ms.overland.qout_at_start = ch.carried.outlet_q;
    else if (outlet >= 1 && ch.nx[outlet] >= 1)
      ms.overland.qout_at_start = ch.qp(ch.nx[outlet], outlet);
  }
  if (!read_locations(ms)) return;
  // A headwater link is one with no upstream links.
  ch.num_headwater_links = 0;
  for (int l = 1; l <= ch.num_stream_links; ++l)
    if (ch.ndep[l] == 0) ++ch.num_headwater_links;
  ch.con_vect.alloc(ch.max_nodes_per_link, ch.link_array_size);

  if (ms.project.optimizer_mode != 1) input_report(ms, console_rule::unless_quiet, "Setting up the grid-stream data... ");
  if (!init_grid_stream(ch, ms.groundwater.gw_simulation || ch.stream_loss)) return;
  input_report(ms, console_rule::unless_quiet, "done.\n");
  if (ms.groundwater.sacramento_given &&
      !compute_sacramento_weights(ch, ms.groundwater, ms.grid.ncells, ms.project.super_quiet != 0))
    return;
  if (ms.groundwater.conceptual_gw_given && !compute_cgw_weights(ch, ms.groundwater, ms.grid, ms.project.super_quiet != 0))
    return;
  // On the console and among the event summary's warnings.
  std::vector<std::string> warnings =
      lake_outlet_warnings(ch, ms.lake, ms.grid, ms.project.channel_input.c_str());
  // The bed and outlet warnings go in front of the lake outlet warnings and the culvert warnings
  // after them. An empty string means no warning and is skipped below.
  warnings.insert(warnings.begin(), {bed_above_ground_warning(ch, ms.grid), outlet_off_channel_warning(ch, ms.grid)});
  const std::vector<std::string> culverts = culvert_below_bed_warnings(ch, ms.project.channel_input.c_str());
  warnings.insert(warnings.end(), culverts.begin(), culverts.end());
  for (const std::string& text : warnings) {
    if (text.empty()) continue;
    if (console && ms.project.optimizer_mode != 1) std::printf("Warning: %s\n", text.c_str());
    // Stored for the event summary even when the console line is not printed.
    ms.project.project_options.card_warnings.push_back(text);
  }
}

// For each channel lake that drains into a structure link, compares every weir crest and culvert
// upstream invert of that structure with the lake's floor and top. Lakes, structure ranges and
// elements outside their arrays are skipped.
std::vector<std::string> lake_outlet_warnings(const channel_state& ch, const lake_state& lakes,
                                              const grid_state& grid, const char* file) {
  std::vector<std::string> warnings;
  if (!lakes.chan_lakes) return warnings;
  const channel_structures& s = ch.structures;
  for (int lake = 1; lake <= lakes.num_lakes && lake <= lakes.chan_lake.size(); ++lake) {
    const channel_lake& k = lakes.chan_lake[lake];
    const int down = k.link >= 1 && k.link <= ch.num_stream_links ? ch.dslink[k.link] : 0;
    if (down < 1 || !(ch.ltype[down] & link_type::structure) ||
        static_cast<std::size_t>(down) >= s.link_structs.size())
      continue;
    // The lake's floor and the top of what it may cover: the lowest and the
    // highest ground of its cells, or the ends of its rating curve.
    const bool rated = k.yes_defined_curve_lake && !k.rate_elev.empty();
    if (!rated && k.search_cell.empty()) continue;
    // Without a rating curve, the first and last search cells give the floor and the top.
    const double floor = rated ? k.rate_elev.front() : grid.elevation[k.search_cell.front()];
    const double top = rated ? k.rate_elev.back() : grid.elevation[k.search_cell.back()];
    const std::string floor_text = rated ? "the bottom of its rating curve" : "the lowest ground of its cells";
    const struct_range& range = s.link_structs[static_cast<std::size_t>(down)];
    for (int i = range.first; i <= range.last && static_cast<std::size_t>(i) < s.struct_elements.size(); ++i) {
      const structure_element& e = s.struct_elements[static_cast<std::size_t>(i)];
      // Only weirs (sag weirs included) and culverts have a level to compare; other elements are
      // skipped.
      const bool weir = e.type == structure_kind::weir || e.type == structure_kind::sag_weir;
      if (!weir && !structure_kind::is_culvert(e.type)) continue;
      const double level = e.upinvert;
      char head[400];
      std::snprintf(head, sizeof head,
                    "the %s of structure link %d below lake %d (link %d; STRUCTTYPE at line %d of the channel input "
                    "file %s) has its %s at %.3f m",
                    structure_kind_word(e.type), down, lake, k.link, e.line, file,
                    weir ? "crest" : "upstream invert", level);
      const char* card = weir ? "CREST_LOW_ELEV" : "UPINVERT";
      char tail[400];
      // A MAXWSE or MINWSE at or below the floor is none the lake was given.
      const bool above_max = k.maxwse > floor && level > k.maxwse;
      const bool above_all = level > top;
      // Example: floor 100 m, top 105 m, MAXWSE 103 m. A crest at 104 m is above MAXWSE only, and
      // the text says the lake must rise above its MAXWSE. At 106 m both hold, and the text names
      // the rating curve or the cells. At 99 m the floor check below fires instead.
      if (above_max || above_all) {
        std::string where;
        if (above_max) {
          std::snprintf(tail, sizeof tail, ", above the lake's MAXWSE of %.3f m", k.maxwse);
          where = tail;
        }
        if (above_all) {
          std::snprintf(tail, sizeof tail,
                        rated ? "%s above the top of its rating curve (%.3f m)"
                              : "%s above the ground of every cell of its NUMPTS list (the highest %.3f m)",
                        above_max ? " and" : ",", top);
          where += tail;
        }
        warnings.push_back(std::string(head) + where + ": the lake lets no water out " +
                           (weir ? "over it" : "through it") + " until it has risen " +
                           (above_all ? (rated ? "beyond its rating curve" : "over all its cells, as if walled in")
                                      : "above its MAXWSE") +
                           ", and the run goes on so. Check " + card + " against the lake's levels.");
      }
      // A level below the floor gives a second, separate warning; MINWSE is named only when it
      // lies above the floor.
      if (level < floor) {
        std::string where;
        std::snprintf(tail, sizeof tail, ", below the lake's floor (%s, %.3f m)", floor_text.c_str(), floor);
        where = tail;
        if (k.minwse > floor) {
          std::snprintf(tail, sizeof tail, " and its MINWSE of %.3f m", k.minwse);
          where += tail;
        }
        warnings.push_back(std::string(head) + where + ": it can let out all the water the lake holds, drawing it " +
                           "dry, and the run goes on so. Check " + card + " against the lake's levels.");
      }
    }
  }
  return warnings;
}

// Checks each culvert whose link has a first upstream link of trapezoid or breakpoint type,
// comparing its UPINVERT with the bed at that link's last node point.
std::vector<std::string> culvert_below_bed_warnings(const channel_state& ch, const char* file) {
  std::vector<std::string> warnings;
  const channel_structures& s = ch.structures;
  for (int i = 1; i <= s.count(); ++i) {
    const structure_element& e = s.struct_elements[static_cast<std::size_t>(i)];
    if (!structure_kind::is_culvert(e.type) || e.link < 1 || e.link > ch.num_stream_links || ch.ndep[e.link] < 1)
      continue;
    // The headwater is the water surface at the last node of the first
    // link above; a channel link keeps the bed of its last node point, the
    // culvert's end of it, after its computational nodes (og_nx1 + 1).
    const int up = ch.uslinks[e.link][1];
    if (up < 1 || up > ch.num_stream_links || !(ch.ltype[up] & (link_type::trapezoid | link_type::breakpoint)))
      continue;
    const int point = ch.og_nx1[up] + 1;
    // The node point must lie within bel's rows.
    if (point > ch.bel.rows()) continue;
    const double bed = ch.bel(point, up);
    const double below = bed - e.upinvert;
    // Example: a bed at 50.20 m and an UPINVERT of 49.90 m give below = 0.30, above the 0.001 m
    // tolerance, so a warning. The negated test also skips a NaN difference.
    if (!(below > 0.001)) continue;
    char text[900];
    std::snprintf(text, sizeof text,
                  "the %s of structure link %d (STRUCTTYPE at line %d of the channel input file %s) has its upstream "
                  "invert (UPINVERT) at %.3f m, %.3f m below the bed of link %d, which feeds it, at its last node "
                  "point (%.3f m): the culvert takes its head over that invert from the water surface of link %d, "
                  "so it passes water as if %.3f m more stood in the channel and draws the channel's last node "
                  "dry; the run goes on so. Check UPINVERT against the ELEV cards of link %d.",
                  structure_kind_word(e.type), e.link, e.line, file, e.upinvert, below, up, bed, up, below, up);
    warnings.emplace_back(text);
  }
  return warnings;
}

// Scans every cell-node pair of the grid-stream table, keeps the one whose bed stands highest
// above its cell and counts the distinct link-node pairs. Returns an empty string when no bed lies
// above ground.
std::string bed_above_ground_warning(const channel_state& ch, const grid_state& grid) {
  int high_link = 0, high_node = 0, high_cell = 0;
  double highest = 0.0;
  std::vector<std::pair<int, int>> named;  // (link, node) of every cell found, a node once per cell
  for (int i = 1; i <= ch.gst_num_cells; ++i)
    for (int j = 1; j <= ch.gst_ncellsingrid[i]; ++j) {
      const int link = ch.gst_link[i][j], node = ch.gst_node[i][j], cell = ch.gst_gnum[i][j];
      const double above = ch.bel(node, link) - grid.elevation[cell];
      if (!(above > 0.0)) continue;
      named.emplace_back(link, node);
      // high_cell == 0 means nothing has been kept yet, so the first pair above ground is taken
      // even though highest starts at 0.
      if (high_cell == 0 || above > highest) {
        highest = above;
        high_link = link;
        high_node = node;
        high_cell = cell;
      }
    }
  if (named.empty()) return {};
  std::sort(named.begin(), named.end());
  // Sorting and then unique counts a node that crosses several cells once: pairs (2,3), (2,3),
  // (4,1) give 2.
  const int nodes = static_cast<int>(std::unique(named.begin(), named.end()) - named.begin());
  // Row and column fall back to 0 when the cell lies past those arrays.
  const int row = grid.cell_row.count() >= high_cell ? grid.cell_row[high_cell] : 0;
  const int col = grid.cell_col.count() >= high_cell ? grid.cell_col[high_cell] : 0;
  char text[600];
  std::snprintf(text, sizeof text,
                "%d channel node(s) have their bed above the ground of a cell they cross, the highest link %d, node "
                "%d, %.2f m above cell %d (row %d, column %d; bed %.2f m, ground %.2f m); bad_thalweg.out lists each "
                "(code 0): check the link's ELEV cards in the channel input file against the elevation map.",
                nodes, high_link, high_node, highest, high_cell, row, col, ch.bel(high_node, high_link),
                grid.elevation[high_cell]);
  return text;
}

std::string outlet_off_channel_warning(const channel_state& ch, const grid_state& grid) {
  // Empty when neither OUTROW nor OUTCOL is 1 or more, or when the outlet cell appears anywhere in
  // the grid-stream table.
  if (grid.outrow < 1 && grid.outcol < 1) return {};
  const int cell = grid.outlet_cell;
  // An outlet cell number of 0 or less skips the search, so the warning is returned.
  for (int i = 1; cell > 0 && i <= ch.gst_num_cells; ++i)
    for (int j = 1; j <= ch.gst_ncellsingrid[i]; ++j)
      if (ch.gst_gnum[i][j] == cell) return {};
  char text[400];
  std::snprintf(text, sizeof text,
                "the outlet cell (OUTROW %d, OUTCOL %d) is not a cell of the channel network (STREAM_CELL); with "
                "channel routing the water leaves the watershed at the last node of the outlet link %d, and OUTROW "
                "and OUTCOL have no effect: leave them out, or name a cell the outlet link crosses.",
                grid.outrow, grid.outcol, ch.num_stream_links);
  return text;
}

// When a boundary series is given and found, refreshes bound_depth from it at the current model
// time; otherwise bound_depth keeps its earlier value. It then sets the outlet link's last node to
// bed plus that depth. The result is 0 on every path.
int chan_point_source_value(model_state& ms) {
  if (ms.channel.bound_ts_given)
    if (time_series* series = find_time_series(ms.project.bound_ts.c_str()))
      ms.channel.bound_depth = ts_value_at(ms.clock.model_time, series);
  // The water surface of the last node of the outlet link.
  const int link = ms.channel.num_stream_links;
  // Guards against a network too small for nx or yp before indexing.
  if (link < 1 || ms.channel.nx.size() < link) return 0;
  const int node = ms.channel.nx[link];
  if (ms.channel.yp.empty() || node > ms.channel.yp.rows() || link > ms.channel.yp.cols()) return 0;
  ms.channel.yp(node, link) = ms.channel.bel(node, link) + ms.channel.bound_depth;
  if (!ms.channel.chan_depth.empty()) ms.channel.chan_depth(node, link) = ms.channel.bound_depth;
  return 0;
}

// Holds the outlet at the boundary depth and reports the change in stored water there, taken as
// area times link_dx before and after.
held_outlet_change follow_held_outlet(model_state& ms) {
  channel_state& ch = ms.channel;
  held_outlet_change change;
  if (!ch.chan_explic || !ch.head_bound || !ch.bound_ts_given) return change;
  const int link = ch.num_stream_links;
  if (link < 1 || ch.nx.size() < link || ch.area.empty()) return change;
  const int node = ch.nx[link];
  if (node < 1 || node > ch.area.rows() || link > ch.area.cols()) return change;
  // The volume is measured before the depth changes; node_section_from_depth then recomputes area
  // from the new depth.
  const double before = ch.area(node, link) * ch.link_dx[link];
  chan_point_source_value(ms);
  if (!node_section_from_depth(ch, link, node)) return change;
  // Only a node of a channel link outside a lake holds water of the
  // channels' totals.
  if (!is_storage_link(ch.ltype[link]) || node > last_storage_node(ms, link)) return change;
  const double v = ch.area(node, link) * ch.link_dx[link] - before;
  // Example: area rising from 2.0 to 2.5 with link_dx 10 gives v = 5, returned as added. A fall
  // gives taken, and no change leaves both at their defaults.
  if (v > 0.0) change.added = v;
  if (v < 0.0) change.taken = -v;
  return change;
}

}  // namespace nivra
