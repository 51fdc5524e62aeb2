// The set-up of the channel network: the map phase's call and its steps.
#pragma once

#include <string>
#include <vector>

#include "channel/stream_aquifer.h"

namespace nivra {

struct model_state;
struct channel_state;
struct groundwater_state;
struct grid_state;
struct lake_state;

// With explicit channel routing: reads the channel input file and the
// grid-stream file, sizes every per-node array, sets the initial state
// (from the channel hotstart when one is given), reads the channel output
// locations and writes "short_links.out" and "bad_thalweg.out". A
// structure link takes the water of one channel or lake link and gives it
// to a channel link, and its culverts get their inlet coefficients; a lake
// link lets its water out through a structure link. The channel lakes get
// their cells, volumes and levels (surface/channel_lakes.h); lakes that
// seep through their beds (MLAKE) get their beds, whose cells become the
// aquifer's lake cells under saturated groundwater. With the aquifer
// exchange (STREAM_LOSS, or saturated groundwater) the grid-stream entries
// get their exchange arrays.
void init_channel_network(model_state& ms);

// After the initial state, at the set-up of the run's first step: the
// sections of every node from its water level, the water the channels
// start the run with, and the channel point-source file (CHAN_POINT_INPUT;
// without explicit channel routing the card stops the run).
void init_channel_start(model_state& ms);

// At the start of an event: without a channel hotstart (and on the run's
// first step, or when no soil or groundwater process keeps water between
// events) every node starts dry and still, the outlet node of a fixed-head
// boundary at its depth; then the sections of every node.
void start_channel_event(model_state& ms);

// After a channel step: a node of a channel link that cannot spill (no
// OVERBANK_FLOW card, no OVERBANK card of its link) whose water stands
// above its bank height (BANKFULL_DEPTH) is warned of once per event, on
// the console and in the run summary, and counted in above_bank_nodes.
void warn_above_banks(channel_state& ch, int event, double elapsed_min);

// The end of a channel step in a long-term run after the rain: channels
// holding less than 1 % of the event's rain step at most every 60 s (on the
// model's step grid, so that their clock stays due at a model step) while
// a channel lake stands above its lowest level (lake_above_min) or the
// aquifer feeds them, and otherwise park on the overland clock once the
// outlet has almost stopped.
void slow_down_when_nearly_empty(model_state& ms);

// With IN_SED_LOC: the channel nodes of the sediment series (a count, then
// link and node pairs). False after a reported error.
bool read_sediment_locations(model_state& ms);
// With IN_SED_LOC, once the nodes are read: the OUT_SED_LOC file the series
// are written to, opened with the nodes echoed at its head, and the
// OUT_TSS_LOC file. False after a reported error.
bool open_sediment_location_outputs(model_state& ms);

// Sizes the per-node state arrays of a network read by read_chan_input
// (and its grid-stream file, when there is one) and the routing's work
// arrays.
void size_channel_state(channel_state& ch);

// Depth of the downstream channel boundary from its time series, set at the
// last node of the outlet link. Returns 0.
int chan_point_source_value(model_state& ms);

// The water the held outlet's level gave its node or took from it (m3, both
// at least 0, at most one of them above 0).
struct held_outlet_change {
  double added = 0.0;
  double taken = 0.0;
};

// With HEAD_BOUND and BOUND_TS: the last node of the outlet link at the
// series' depth at the model time (chan_point_source_value), its section
// from that depth, and the water the move of its level added to the
// channels or took from them. Nothing without a series: a node held at
// BOUND_DEPTH keeps its level. A section fault is reported and stops the
// run (nothing is returned for it).
held_outlet_change follow_held_outlet(model_state& ms);

// The channel hotstart: the ".dht" file gives per line "node link value
// [area]", the value the water-surface elevation (m) or, with
// HOTSTART_IS_DEPTH, the depth (m); the ".qht" file gives "node link
// discharge" (m3/s). Each must give every computational node of every
// channel link once, as the end-of-run writer leaves them. A water surface
// below the bed starts the node dry. False after a message naming the file
// and line: the run is stopped.
bool read_channel_initial_depths(channel_state& ch);

// Completes the grid-stream table: every channel link has a node spacing
// of at least 0.1 mm; the exchange tables are made (the aquifer's with
// stream-aquifer exchange). False after a message.
bool init_grid_stream(channel_state& ch, bool aquifer_exchange);

// The share of the Sacramento baseflow of each grid-stream entry: its
// length (node spacing x share) times its cell's topographic weight (its
// topographic index with TOPO_INDEX, else 1), the weights of a cell
// counted once and the shares summing to 1. False after a message.
bool compute_sacramento_weights(channel_state& ch, const groundwater_state& gw, int ncells, bool quiet);

// The share of the conceptual groundwater outflow of each grid-stream
// entry: the area its link gathers (from the upslope areas of the link
// map's channel cells) spread over the link's nodes, the shares scaled to
// sum to 1. False after a message.
bool compute_cgw_weights(channel_state& ch, const groundwater_state& gw, const grid_state& grid, bool quiet);

// With channel routing the water leaves the watershed at the last node of
// the outlet link, and the outlet cell of OUTROW and OUTCOL has no effect: a
// warning ("" for none) when those cards name a cell the channel network
// does not cross.
std::string outlet_off_channel_warning(const channel_state& ch, const grid_state& grid);

// The warning of the channel nodes whose bed lies above the ground of a
// cell they cross (the entries of bad_thalweg.out): how many, and the
// highest with its link, node, cell and height; "" when there are none.
std::string bed_above_ground_warning(const channel_state& ch, const grid_state& grid);

// The warnings of the structure elements below the channel lakes whose
// level makes the lake behave in a way its levels do not suggest (one per
// element, none when all is well): a weir's crest or a culvert's upstream
// invert above the lake's MAXWSE or above the ground of every cell the lake
// may cover (the top of its rating curve), which lets no water out until
// the lake has risen past them; and one below the lake's floor (the lowest
// ground of its cells, the bottom of its rating curve), which can draw the
// lake dry. `file` is the channel input file's name.
std::vector<std::string> lake_outlet_warnings(const channel_state& ch, const lake_state& lakes,
                                              const grid_state& grid, const char* file);

// The warnings of the culverts whose upstream invert (UPINVERT) lies below
// the bed of the channel link that feeds them, at that link's last node
// point (one per element, none when all is well): the culvert takes its
// head from that link's water surface over its own invert. `file` is the
// channel input file's name.
std::vector<std::string> culvert_below_bed_warnings(const channel_state& ch, const char* file);

// "short_links.out": the links of one computational node. Written with
// the run's outputs, once the set-up has passed its checks.
bool write_short_links(const channel_state& ch);

// "bad_thalweg.out": the grid-stream entries whose bed lies above the
// ground of their cell. Written with the run's outputs.
bool write_bad_thalweg(const channel_state& ch, const grid_state& grid);

// The ground under the channels as the stream-aquifer exchange sees it:
// the water table as it stands (with saturated groundwater, the cells'
// storage and what the streams took from them since the last solve), or
// none (the channels' loss alone).
stream_aquifer_cells aquifer_under_streams(const model_state& ms);

// The step of the time loop: the channel routing when its clock is due.
void channel_routing_step(model_state& ms);
// The seconds the channel step due at the model time routes: since the
// channels' last step (the channel step at the run's first).
double channel_step_seconds(const model_state& ms);

}  // namespace nivra
