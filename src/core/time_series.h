// Named time series of (time, value) pairs read from "NIVRA_TS" blocks and
// looked up by time with linear interpolation (or averaged over a span of
// time). All series of a run sit on
// the process-wide list, freed at the end of the run.
#pragma once

#include <string>
#include <vector>

#include "core/text.h"

namespace nivra {

class guarded_file;

struct time_series {
  std::vector<double> times;   // 0-based, in file order
  std::vector<double> values;
  int relative = 0;            // 1 RELATIVE, 0 ABSOLUTE
  std::string name;            // at most 149 characters
  int count = 0;
  int cursor = 0;              // interval found by the last lookup
};

struct ts_index_entry {
  int id = 0;
  time_series* series = nullptr;
};

// The time of a relative entry: day + hour / 24 + minute / 1440 days from
// the series' start, made from the span in whole seconds so that it is the
// nearest double to the span (the run's start is added once the clock has
// it).
double relative_entry_time(int day, int hour, int minute);

// Two model times closer than this (days: 0.01 s, the tolerance of the
// model clock's due test) are one time: a lookup at a time within it of an
// entry is a lookup at the entry, which a clock that reaches the entry's
// time through Julian days (start + n dt) misses by some 4e-5 s.
inline constexpr double series_time_tolerance = 1.1574074074074074e-07;

time_series* ts_new();
void ts_free_all();
int ts_keyword(const std::string& line);
// Reads every block of the file onto the list. A file that cannot be
// opened, an entry line that is not a date and one finite value (a RELATIVE
// entry: year and month 0 and the span in days, hours and minutes), and
// times out of order stop the run with a message naming the file (and the
// line); false then.
bool read_time_series_file(const std::string& file_name);
// Reads the next block: 1 a block, 0 the end of the file, -1 an entry line
// that is not an entry (the message, naming the file and the line, is
// printed). line_no, when given, counts the lines read from the file.
int read_time_series(guarded_file& f, int* line_no = nullptr);
// Reads the blocks of an open series file with read_block (1 a block, 0 the
// end of the file, -1 a fault whose message it printed, counting the lines
// in its second argument): the number of blocks, or -1 after a fault, with
// the run stopped.
int read_series_blocks(guarded_file& f, int (*read_block)(guarded_file&, int*));
time_series* find_time_series(const std::string& name);
// The value at time t (days): linear between the entries around t, the
// first value before the first entry and the last after the last; where
// two entries share a time (a step) the value before the step holds at
// that time, except at the last entry. A time within tol of an entry is
// taken at the entry.
double ts_value_at(double t, time_series* series, double tol = series_time_tolerance);
double ts_value_by_id(int id, double t, double tol = series_time_tolerance);
// The mean value over the `seconds` that end at time t (days): the integral
// of the values as ts_value_at gives them over the span, divided by its
// length, so that a rate times the span is the volume the series asks for
// over it whatever the span, a pulse shorter than it spread evenly over
// it. An entry within tol of either end of the span is taken on that end;
// a span shorter than two tolerances gives ts_value_at(t).
double ts_mean_over(double t, double seconds, time_series* series, double tol = series_time_tolerance);
double ts_mean_by_id(int id, double t, double seconds, double tol = series_time_tolerance);
// Whether the id list holds the id with a series.
bool ts_index_holds(int id);
// The series of an id of the list (the first entry of the id); null when
// the list does not hold it.
const time_series* ts_by_id(int id);
// Adds an id entry in front of the older ones.
void ts_add_index(int id, time_series* series);
// Makes n absolute series "<base>_%04d" from the data lines that follow in
// the file (a date of five whole numbers, then one value per point), up to
// END_TS or a line that does not begin with a digit, which is left for the
// caller. A data line without a calendar date or a finite value for every
// point stops the run with a message naming the file and the line; null
// then.
time_series* read_xy_boundary_series(guarded_file& f, int n, const std::string& base_name);

}  // namespace nivra
