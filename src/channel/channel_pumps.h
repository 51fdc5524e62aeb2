// The channel pumps (PUMPTO cards of the channel input file; their ratings
// and records are surface/pumps.h, which the overland pumps share).
#pragma once

namespace nivra {

struct channel_state;

// What the channel pumps of a step did. The node held by HEAD_BOUND (the
// last node of the outlet link) keeps its level whatever a pump gives it
// or takes from it: what a pump delivers there leaves the model through the
// held outlet, what a pump lifts from there enters the model from it.
struct channel_pumps_result {
  bool ok = true;                  // false after a section's message: the run stops
  double to_held_outlet = 0.0;     // m3 pumped into the held outlet node
  double from_held_outlet = 0.0;   // m3 pumped out of it
};

// Whether the held outlet exchanges water with the model: its level follows
// a series (BOUND_TS), or a pump delivers into its node or lifts from it.
bool held_outlet_exchanges(const channel_state& ch);

// Moves the water of every channel pump over the dt seconds that end at
// model_time (days; a pump on a time series at the series' mean over
// them; at most what its node holds), then gives the two nodes their
// sections again (the held outlet node keeps its own).
channel_pumps_result apply_channel_pumps(channel_state& ch, double dt, double model_time);

}  // namespace nivra
