// The numbers of the CLOCK lines of the hot-start companions: a carried
// clock, the pace it kept and the model time the writing run ended, read
// and checked alike by every component's reader.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "clock/clock_state.h"
#include "core/card_numbers.h"
#include "core/state_file.h"

namespace nivra {

// The clock's step (s), named `step` in a message, then the seconds since
// it last ran and until it is next due (a clock parked until an event that
// never came is carried as 1e9 s). False after the message naming the
// file and line.
inline bool read_clock_numbers(card_numbers& num, const char* step, carried_clock& k) {
  return num.real(step, k.dt, from_to(1e-3, 1e7, "s")) &&
         num.real("the seconds since it last ran", k.since, from_to(-1e9, 1e9, "s")) &&
         num.real("the seconds until it is next due", k.next_in, from_to(-1e9, 1e9, "s"));
}

// The word a companion gives a clock's pace, the last of its CLOCK line.
inline const char* pace_word(clock_pace p) {
  switch (p) {
    case clock_pace::model: return "model";
    case clock_pace::overland: return "overland";
    case clock_pace::hourly: return "hourly";
    case clock_pace::aquifer: return "aquifer";
    case clock_pace::slowed: return "slowed";
    case clock_pace::unknown: break;
  }
  return "";
}

// The pace a clock kept, the last word of its line, one of `takes` (the
// paces that clock can keep). A line without it (a companion written
// before the pace was carried) leaves the pace unknown: the run tells it
// from the carried step. False after the message naming the file and line.
inline bool read_clock_pace(state_file_reader& in, carried_clock& k, std::initializer_list<clock_pace> takes) {
  k.pace = clock_pace::unknown;
  if (in.numbers().at_end()) return true;
  std::string word;
  next_token(in.line(), word);
  for (const clock_pace p : takes)
    if (word == pace_word(p)) {
      k.pace = p;
      return in.ends();
    }
  std::string what = "gives the pace \"" + word + "\" to the clock of its " + in.card() + " line; it takes ";
  std::size_t i = 0;
  for (const clock_pace p : takes) {
    if (i > 0) what += i + 1 == takes.size() ? " or " : ", ";
    what += pace_word(p);
    ++i;
  }
  return in.fail(what.c_str());
}

// The WEATHER_CLOCK line of the hour of a long-term run: the hour's step
// (3600 s), the seconds since the weather was last read and until it is
// read again, the time of the record then read (Julian days), the water
// evaporated after the last hourly line (m3) and the pace (hourly).
// Nothing when the run has no such hour.
inline void write_hour_line(std::FILE* f, const carried_hour& h) {
  if (!f || !h.clock.given) return;
  std::fprintf(f, "# the hour of the weather, evapotranspiration and hourly output: its step (s), the seconds since "
                  "the weather was last read and until it is read again, the time of the record read then (Julian "
                  "days), the water evaporated after the last hourly line (m3), the step's pace\n"
                  "WEATHER_CLOCK %.17g %.17g %.17g %.17g %.17g %s\n",
               h.clock.dt, h.clock.since, h.clock.next_in, h.record, h.evaporated, pace_word(h.clock.pace));
}

// A WEATHER_CLOCK line, given once. False after the message naming the file
// and line.
inline bool read_hour_line(state_file_reader& in, carried_hour& h) {
  if (!in.once(h.clock.given)) return false;
  card_numbers num = in.numbers();
  if (!num.real("the hour's step", h.clock.dt, from_to(3600, 3600, "s")) ||
      !num.real("the seconds since the weather was last read", h.clock.since, from_to(0, 1e9, "s")) ||
      !num.real("the seconds until it is read again", h.clock.next_in, from_to(0, 1e9, "s")) ||
      !num.real("the time of the weather record in use", h.record, from_to(0, 1e8, "Julian days")) ||
      !num.real("the water evaporated after the last hourly line", h.evaporated, from_to(-1e15, 1e15, "m3")))
    return in.stop();
  return read_clock_pace(in, h.clock, {clock_pace::hourly});
}

// The model time the run that wrote the companion ended (Julian days).
inline bool read_end_time(card_numbers& num, double& ended) {
  return num.real("the time the run ended", ended, from_to(0, 1e8, "Julian days"));
}

}  // namespace nivra
