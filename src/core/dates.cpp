/*
 * Converts between calendar dates and Julian days, and holds small numeric helpers: bound
 * clamping, lookup through an index table, a tridiagonal solver and an active-cell count. The
 * conversions use a year that starts in March, so the leap day falls at its end. calendar_date
 * also sets process.week_day as a side effect. The array helpers read and write elements 1..n only
 * and never touch element 0.
 */
#include "core/dates.h"

#include <cstdio>

#include "core/guarded_file.h"
#include "core/process.h"

namespace nivra {

// Julian day number of a Gregorian date by the integer method of Algorithm
// 199 (Comm. ACM), all divisions truncating, plus the time of day.
double julian_date(int year, int month, int day, int hour, int minute, double seconds) {
  double s = minute * 60.0 + hour * 3600.0 + seconds;
  // In long arithmetic: the year before the least int is still a number.
  long y, m;
  // March-based year: January and February count as months 10 and 11 of the year before, so 1
  // January 2000 becomes y 1999, m 10.
  if (month <= 2) {
    y = static_cast<long>(year) - 1;
    m = static_cast<long>(month) + 9;
  } else {
    y = year;
    m = static_cast<long>(month) - 3;
  }
  long c = y / 100;
  long ya = y - 100 * c;
  // Day number of the date at noon; for 1 January 2000 it is 693960 + 306 + 1 + 36159 + 1721119 =
  // 2451545.
  long j = (146097L * c) / 4 + (153L * m + 2) / 5 + day + (1461L * ya) / 4 + 1721119L;
  // The Julian day begins at noon, so a time before noon belongs to the day number before: 06:00
  // of 1 January 2000 gives 2451544 + 64800 / 86400 = 2451544.75, and 12:00 gives 2451545.0.
  if (s < 43200.0) return static_cast<double>(j) - 1.0 + (s + 43200.0) / 86400.0;
  return static_cast<double>(j) + (s - 43200.0) / 86400.0;
}

void calendar_date(double jd, int& year, int& month, int& day, int& hour, int& minute,
                   double& seconds) {
  // A time that is no date (not finite, or beyond the years an int holds)
  // gives the zero date rather than an integer overflow.
  if (!(jd > -7.0e11 && jd < 7.0e11)) {
    year = month = day = hour = minute = 0;
    seconds = 0.0;
    process.week_day = 0;
    return;
  }
  // Adds 0.01 s, expressed in days (0.01 / 86400).
  double t = jd + 1.1574074074074074e-7;
  long j = static_cast<long>(t);
  double f = t - static_cast<double>(j);
  // Moves from a noon-based day to a midnight-based one: j becomes the day number of the civil
  // date and f the fraction since midnight. For 2451545.0, j stays 2451545 and f becomes just
  // above 0.5.
  if (f >= 0.5) {
    j += 1;
    f -= 0.5;
  } else {
    f += 0.5;
  }
  // 0 for a Sunday and 6 for a Saturday: 1 January 2000, with j 2451545, gives 2451546 % 7 = 6.
  process.week_day = static_cast<int>((j + 1) % 7);
  // Inverse of the March-based formula: 2451545 gives c 19, y 99, m 10 and day 1, and the m >= 10
  // branch turns year 1999, month 10 into January 2000.
  long k = 4 * (j - 1721119L);
  long c = (k - 1) / 146097L;
  long d = (k - 1 - 146097L * c) / 4;
  long y = (4 * d + 3) / 1461;
  d = (4 * d + 7 - 1461 * y) / 4;
  long m = (5 * d - 3) / 153;
  day = static_cast<int>((5 * d + 2 - 153 * m) / 5);
  year = static_cast<int>(100 * c + y);
  if (m >= 10) {
    month = static_cast<int>(m - 9);
    year += 1;
  } else {
    month = static_cast<int>(m + 3);
  }
  // Example: an f of 0.5000001 gives 43200.01 s, that is 12:00 and 0.01 s.
  double s = f * 86400.0;
  hour = static_cast<int>(s / 3600.0);
  s -= 3600.0 * hour;
  minute = static_cast<int>(s / 60.0);
  seconds = s - 60.0 * minute;
}

int days_in_month(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

int day_of_year(int year, int month, int day) {
  int n = day;
  // The m <= 12 test keeps a month above 12 inside the table. A month below 2 adds nothing, so the
  // result is just the day.
  for (int m = 1; m < month && m <= 12; ++m) n += days_in_month(year, m);
  return n;
}

bool is_calendar_date(int year, int month, int day, int hour, int minute) {
  // The && chain stops at the first failed test, so days_in_month supplies the day's limit only
  // once the month is known to be 1..12.
  return year >= first_calendar_year && year <= last_calendar_year && month >= 1 && month <= 12 &&
         day >= 1 && day <= days_in_month(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
         minute <= 59;
}

calendar calendar_date(double jd) {
  calendar c;
  calendar_date(jd, c.year, c.month, c.day, c.hour, c.minute, c.second);
  return c;
}

std::string date_and_minute(double jd) {
  // Adds half a second so that the truncated minute of calendar_date comes out rounded: 03:29:59.6
  // prints as 03:30.
  const calendar d = calendar_date(jd + 0.5 / 86400.0);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, d.hour, d.minute);
  return text;
}

void clamp_between_bounds(int n, const double* upper_table, double* out, const double* lower_table,
                          const int* index, const double* upper_item, const double* lower_item,
                          int per_item, double default_value) {
  for (int i = 1; i <= n; ++i) {
    double lo, hi;
    // Only a default below lo or above hi moves, to 0.01 inside that bound. With lo 0.3 and hi
    // 0.5, a default of 0.1 becomes 0.31. When lo + 0.01 still exceeds hi, the upper test runs
    // second and decides.
    if (per_item == 1) {
      lo = lower_item[i];
      hi = upper_item[i];
    } else {
      lo = lower_table[index[i]];
      hi = upper_table[index[i]];
    }
    double v = default_value;
    if (lo > v) v = lo + 0.01;
    if (v > hi) v = hi - 0.01;
    out[i] = v;
  }
}

void gather_from_index_table(int k, int single_row, const int* index,
                             const jagged_array<double>& table, double* out, int n) {
  for (int i = 1; i <= n; ++i) {
    // With single_row equal to 1, every cell reads row 1 and index is never read.
    int r = single_row == 1 ? 1 : index[i];
    const double* row = table.row(r);
    // A row outside the table has no value to give: the cell gets 0.
    out[i] = (row && k >= 0 && k <= table.row_length()) ? row[k] : 0.0;
  }
}

// Forward elimination, then back substitution, with no pivoting. lower[i] and upper[i] are the
// entries left and right of main[i] in row i, and every eliminated main entry must be nonzero.
// With n of 1, only rhs[1] /= main[1] runs.
void tridiag_solve(int n, const double* upper, double* main, const double* lower, double* rhs) {
  for (int i = 2; i <= n; ++i) {
    double factor = lower[i] / main[i - 1];
    main[i] -= factor * upper[i - 1];
    rhs[i] -= factor * rhs[i - 1];
  }
  rhs[n] /= main[n];
  for (int i = n - 1; i >= 1; --i) rhs[i] = (rhs[i] - upper[i] * rhs[i + 1]) / main[i];
}

bool locate_cells(const array2d<int>& mask, int rows, int cols, const int* row_list,
                  const int* col_list, int* cell_list, int k) {
  int r0 = row_list[k], c0 = col_list[k];
  if (r0 < 1 || r0 > rows || c0 < 1 || c0 > cols) return false;
  // Cell numbers count active cells (mask not 0) row by row, starting at 1. In a 2 by 3 mask with
  // all of row 1 active and only column 2 of row 2, row 2, column 2 is cell 4.
  int count = 0;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      if (mask(r, c) == 0) continue;
      ++count;
      if (r == r0 && c == c0) {
        cell_list[k] = count;
        msg_printf("cell location %d: row %d, column %d is cell %d\n", k, r, c, count);
        return true;
      }
    }
  // Reached only when the location's own mask entry is 0; cell_list[k] then keeps its old value.
  return false;
}

}  // namespace nivra
