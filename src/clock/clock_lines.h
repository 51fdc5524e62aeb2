// The numbers of the CLOCK lines of the hot-start companions: a carried
// clock and the model time the writing run ended, read and checked alike
// by every component's reader.
#pragma once

#include "clock/clock_state.h"
#include "core/card_numbers.h"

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

// The model time the run that wrote the companion ended (Julian days).
inline bool read_end_time(card_numbers& num, double& ended) {
  return num.real("the time the run ended", ended, from_to(0, 1e8, "Julian days"));
}

}  // namespace nivra
