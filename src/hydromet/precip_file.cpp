/*
 * Reads one precipitation event per call from a card-based text file into the shared hydromet
 * state, then offers helpers that turn the stored values into rates and check dates. A word reader
 * walks the file across lines and keeps its place and line number in the state, so each call to
 * read_precip_file resumes where the previous one stopped; rewind_precip_file resets that place.
 * An event is the EVENT card and title, the NRGAG and NRPDS counts, one COORD card per gage, then
 * NRPDS period lines of card, date and values. Errors found in the data go through reported_fault,
 * which returns no_event, the same value given when no EVENT card remains; an end of file inside
 * an event returns unexpected_end.
 */
#include "hydromet/precip_file.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/errors.h"
#include "core/guarded_file.h"
#include "core/tokens.h"
#include "core/value_range.h"
#include "hydromet/hydromet_state.h"

namespace nivra {

namespace {

using namespace precip_read;

// The words of the file, taken across lines from where the last call
// stopped (the record keeps the line being read and its number).
class precip_words {
 public:
  // The reader holds references to the file and state, and its two flags start false, so a word
  // taken from a line left over from an earlier reader never counts as first on its line.
  precip_words(guarded_file& f, hydromet_state& hm) : f_(f), hm_(hm) {}

  // The next word; false at the end of the file.
  bool next(std::string& word) {
    for (;;) {
      // Words come from the unread part of the stored line first; only when that is used up is a
      // new line read, so one call can span several lines.
      if (next_token(hm_.precip_line, word)) {
        // first_ is true only for the first word taken after a new line was read, and false for
        // every later word.
        first_ = fresh_;
        fresh_ = false;
        return true;
      }
      if (!read_line(hm_.precip_line, f_)) {
        // At end of file the stored line is emptied, so later calls find nothing left of it.
        hm_.precip_line = std::string_view();
        return false;
      }
      // The count goes up for each line read_line returns and restarts only on rewind.
      ++hm_.precip_line_no;
      fresh_ = true;
    }
  }
  // True when the last word began its line (a line this call read).
  bool first_on_line() const { return first_; }
  // What is left of the current line; the line is used up.
  std::string rest_of_line() {
    std::string rest(hm_.precip_line.rest());
    // Emptying the stored line makes the next call to next read a new line, so nothing after this
    // point is ever seen as words.
    hm_.precip_line = std::string_view();
    return rest;
  }
  int line_no() const { return hm_.precip_line_no; }

 private:
  guarded_file& f_;
  hydromet_state& hm_;
  bool fresh_ = false;  // a line was read and none of its words taken
  bool first_ = false;
};

// A card word of the file: its first four letters, in any case.
bool is_card(std::string_view word, const char* four) {
  // Words shorter than four letters never match, and longer ones match on their first four, so
  // "EVENT", "Events" and "eventful" all match "even". The four letters given must be lower case,
  // because only the word is folded.
  if (word.size() < 4) return false;
  for (int i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(word[i])) != four[i]) return false;
  return true;
}

std::string trimmed(const std::string& s) {
  // Only spaces and tabs are trimmed; a line of only blanks gives an empty string.
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

int reported_fault() {
  // Every fault goes out with the same code and returns no_event.
  set_error(own_message_code);
  report_error();
  return no_event;
}

void data_error_head(const hydromet_state& hm) {
  std::printf("\nERROR:\n");
  std::printf("There is a data error in the precipitation file.  This error occurred in the\n");
  std::printf("EVENT titled:\n %s\n", hm.event_title.c_str());
}

void data_error_tail() {
  std::printf("This error in your precipitation input file must be corrected before NIVRA\n");
  std::printf("can continue.  Program exiting on error.\n\n");
}

// A number of a card that is missing, not a number or out of its range.
int bad_value(const hydromet_state& hm, int line_no, const char* what, const std::string& token,
              const char* takes) {
  data_error_head(hm);
  // An empty token prints as "no value"; any other token is shown in quotes.
  std::printf("Line %d of the file gives %s for %s; it takes %s.\n", line_no,
              token.empty() ? "no value" : ("\"" + token + "\"").c_str(), what, takes);
  data_error_tail();
  return reported_fault();
}

// problem and list are printed as given, so each must end with its own newline.
void card_type_error(const char* problem, const char* list) {
  std::printf("\nERROR:\n");
  std::printf("\nThere is a problem in the precipitation input file.\n");
  std::printf("%s", problem);
  std::printf("There may only be one of the following card types per event:\n\n");
  std::printf("%s", list);
  std::printf("Check the precipitation input file.  NIVRA exiting\n");
}

// A date of the calendar; hour 24 only as 24:00, the end of its day (a
// later minute would lie in the next day and let time run backwards).
bool is_period_date(const date_entry& d) {
  // Examples: 24:00 passes as the end of its day, 24:30 and 23:60 fail, and 31 February fails
  // through days_in_month.
  return d.year >= first_calendar_year && d.year <= last_calendar_year && d.month >= 1 && d.month <= 12 &&
         d.day >= 1 && d.day <= days_in_month(d.year, d.month) && d.hour >= 0 && d.minute >= 0 &&
         (d.hour < 24 ? d.minute <= 59 : d.hour == 24 && d.minute == 0);
}

date_entry date_of(double jd) {
  // The inverse of julian_of, down to the minute; it gives a date to a Julian day computed from
  // other dates.
  const calendar c = calendar_date(jd);
  return date_entry{c.year, c.month, c.day, c.hour, c.minute};
}

// A card word that belongs inside an event: the counts, a gage's
// coordinates or a period line.
bool is_event_line(std::string_view word) {
  // Each card is matched on its first four letters, so "COORD", "GAGES" and "RADAR" all count.
  for (const char* card : {"nrga", "nrpd", "coor", "gage", "rate", "accu", "rada"})
    if (is_card(word, card)) return true;
  return false;
}

// These are the four cards that may begin a period line; EVENT and the count and coordinate cards
// are not among them.
bool is_period_card(std::string_view word) {
  return is_card(word, "rada") || is_card(word, "gage") || is_card(word, "rate") || is_card(word, "accu");
}

// The data kind of a period line's card word; false for any other word.
bool set_kind(hydromet_state& hm, const std::string& word) {
  // Flags are only set here and never cleared, so mixed period lines leave more than one set, and
  // read_precip_file counts them to catch that.
  if (is_card(word, "rada")) hm.radar_rain = 1;
  else if (is_card(word, "gage")) hm.rain_gages = 1;
  else if (is_card(word, "rate")) hm.rain_rates = 1;
  else if (is_card(word, "accu")) hm.rain_accum = 1;
  else return false;
  return true;
}

}  // namespace

int read_precip_file(guarded_file& file, hydromet_state& hm, array1d<date_entry>& dates) {
  // The kind flags start clear for each event, because set_kind only sets them.
  hm.radar_rain = hm.rain_gages = hm.rain_rates = hm.rain_accum = 0;
  precip_words words(file, hm);
  std::string word;

  // The EVENT card and the title after it.
  bool found = false;
  // Up to 10000 words are scanned for the EVENT card; running past that leads to the not-found
  // message below.
  for (int n = 0; n < 10000 && !found; ++n) {
    if (!words.next(word)) return no_event;
    // The EVENT card begins its line: a note between events that says
    // "event" is no card.
    found = is_card(word, "even") && words.first_on_line();
    // Words between events are skipped, but not a line of an event: a
    // period line past the count of NRPDS would be lost.
    if (!found && words.first_on_line() && is_event_line(word)) {
      // Once an event has been read, the message blames its NRPDS count, using precip_periods_read
      // as stored by the last call; before that, the line lies ahead of the first EVENT.
      std::printf("\nERROR:\n");
      if (hm.precip_events_read > 0)
        std::printf("Line %d of the precipitation file is a %s line after the %d period lines (NRPDS) of the "
                    "EVENT titled:\n %s\nThe NRPDS card must count every period line of its event.\n",
                    words.line_no(), word.c_str(), hm.precip_periods_read, hm.event_title.c_str());
      else
        std::printf("Line %d of the precipitation file is a %s line before the first EVENT card.\n",
                    words.line_no(), word.c_str());
      data_error_tail();
      return reported_fault();
    }
  }
  if (!found) {
    std::printf("There is a problem with your rainfall input file.  NIVRA cannot\n");
    std::printf("find the first event card.  Check the format of the rainfall input for event %d\n",
                hm.precip_events_read);
    std::printf("file.\n\n");
    return reported_fault();
  }
  // precip_events_read counts events over the whole file, and rewinding does not reset it.
  ++hm.precip_events_read;
  hm.event_card_line = words.line_no();
  // The title is the rest of the EVENT card's line, trimmed of blanks; that line is used up, so
  // the counts are looked for on the lines after it.
  hm.event_title = trimmed(words.rest_of_line());

  // NRGAG and NRPDS, in either order.
  int gages = 0, periods = 0;
  bool have_gages = false, have_periods = false;
  // Words other than the two count cards are skipped here; after 10000 words without both, the
  // event is given up. A count given twice keeps its later value.
  for (int n = 0; !(have_gages && have_periods); ++n) {
    if (n >= 10000) {
      std::printf("\nThere is a problem with your rainfall input file.  NIVRA cannot\n");
      std::printf("find the NRPDS or NRGAG card for the event entitled:\n");
      std::printf("   %s\n\n", hm.event_title.c_str());
      std::printf("Check the format of the rainfall input file.\n");
      return reported_fault();
    }
    if (!words.next(word)) return unexpected_end;
    if (is_card(word, "nrga")) {
      if (!words.next(word)) return unexpected_end;
      double v = 0.0;
      // Any word holding "files" in any case, such as "FILES", sets the gage count to -1: each
      // period line then names one radar file instead of giving gage values.
      if (to_lower(word).find("files") != std::string::npos) {
        gages = -1;
      } else if (token_in_range(word, true, from_to(1, precip_max_gages), v)) {
        gages = static_cast<int>(v);
      } else {
        return bad_value(hm, words.line_no(), "the number of gages (NRGAG)", word,
                         "a whole number from 1 to 100000, or FILES for one radar file per line");
      }
      have_gages = true;
    } else if (is_card(word, "nrpd")) {
      if (!words.next(word)) return unexpected_end;
      double v = 0.0;
      if (!token_in_range(word, true, from_to(1, precip_max_periods), v))
        return bad_value(hm, words.line_no(), "the number of period lines (NRPDS)", word,
                         "a whole number from 1 to 99999");
      periods = static_cast<int>(v);
      have_periods = true;
    }
  }
  // Each dimension gets one more than its count, since gages and periods are indexed from 1 below,
  // and FILES mode still gets one gage row. For 3 gages and 10 periods this gives 4 rows and 11
  // columns, 44 values. The product is taken in long long because up to 100001 rows times 100000
  // columns would overflow int.
  const int rows = (gages < 1 ? 1 : gages) + 1;
  if (static_cast<long long>(rows) * (periods + 1) > precip_max_values) {
    data_error_head(hm);
    std::printf("Its %d gages on %d period lines make more than %lld values.\n", gages, periods, precip_max_values);
    data_error_tail();
    return reported_fault();
  }
  // The table only grows and keeps its values, so it can be reused from one event to the next.
  if (!resize_value_table(hm.gage_values, rows, periods + 1, 0.0)) return reported_fault();

  // One COORD card per gage.
  if (gages < 1) {
    // Without gages no COORD cards are read, but the coordinate arrays still get one entry.
    hm.gage_x.alloc(1);
    hm.gage_y.alloc(1);
  } else {
    // The arrays are reallocated only when the count changed, so a repeated gage count keeps the
    // storage.
    if (hm.gage_x.size() != gages) hm.gage_x.alloc(gages);
    if (hm.gage_y.size() != gages) hm.gage_y.alloc(gages);
    for (int g = 1; g <= gages; ++g) {
      if (!words.next(word)) return unexpected_end;
      if (!is_card(word, "coor")) {
        std::printf("\nCannot find gage coordinate card in rainfall input file for event entitled:\n");
        std::printf("       %s\n\n", hm.event_title.c_str());
        std::printf("Check rainfall input file format.\n");
        return reported_fault();
      }
      // The easting goes to gage_x and the northing to gage_y, in that order on the card.
      double* xy[2] = {&hm.gage_x[g], &hm.gage_y[g]};
      const char* what[2] = {"the easting of a gage (COORD)", "the northing of a gage (COORD)"};
      for (int i = 0; i < 2; ++i) {
        if (!words.next(word)) return unexpected_end;
        if (!token_in_range(word, false, any_number, *xy[i]))
          return bad_value(hm, words.line_no(), what[i], word, "a number (m)");
      }
      // Anything after the two coordinates on a COORD line is dropped.
      words.rest_of_line();
    }
  }

  // The period lines.
  hm.radar_file_names.assign(gages == -1 ? static_cast<std::size_t>(periods) + 1 : 0, std::string());
  // values_line lets the next period line spot a word left over on the line of the last gage
  // value; it stays 0 in FILES mode.
  int values_line = 0;  // the line of the last gage value read
  for (int k = 1; k <= periods; ++k) {
    int field[5] = {};
    // complete turns false at end of file; the checks below then skip and the date loop does not
    // run, which leads to the unexpected_end path.
    bool complete = words.next(word);
    const std::string card = word;
    // An EVENT card where a period line should start means NRPDS counted too many lines; only k -
    // 1 of them were found.
    if (complete && is_card(card, "even")) {
      data_error_head(hm);
      std::printf("Its NRPDS card gives %d period lines, but line %d of the file begins the next EVENT after %d of "
                  "them.\nThe NRPDS card must count every period line of its event.\n",
                  periods, words.line_no(), k - 1);
      data_error_tail();
      return reported_fault();
    }
    // The word sits on the same line as the last gage value of line k - 1, so that line held more
    // values than there are gages.
    if (complete && k > 1 && !is_period_card(card) && words.line_no() == values_line) {
      // A value beyond the gages on the line before: it would be read as
      // the card of the next period line.
      data_error_head(hm);
      std::printf("Line %d of the file holds \"%s\" after its date and one value per gage (NRGAG %d); a period "
                  "line holds its card, its date and one value per gage.\n",
                  values_line, card.c_str(), gages);
      data_error_tail();
      return reported_fault();
    }
    // Any other word here cannot begin a period line; the message names the file line and the
    // period line it should have been.
    if (complete && !is_period_card(card)) {
      card_type_error("At least one precipitation data card type must be specified.\n",
                      "     1) RADAR\n     2) GAGES\n     3) RATES    4) ACCUM\n\n");
      std::printf("Line %d of the file begins with \"%s\" where period line no. %d of the %d (NRPDS) of the EVENT "
                  "titled\n %s\nshould begin.\n",
                  words.line_no(), card.c_str(), k, periods, hm.event_title.c_str());
      return reported_fault();
    }
    // Five whole numbers follow the card (year, month, day, hour, minute), and they may run onto
    // later lines.
    for (int i = 0; i < 5 && complete; ++i) {
      complete = words.next(word);
      if (complete && !whole_token_int(word, field[i]))
        return bad_value(hm, words.line_no(), "a date of a period line", word,
                         "whole numbers: year, month, day, hour and minute");
    }
    if (!complete) {
      // The last date read is shown to locate where the file ended; on the first line there is
      // none, and a default date_entry prints.
      const date_entry last = k > 1 ? dates[k - 1] : date_entry{};
      std::printf("\n last year %d last month %d last day %d last hour %d last minute %d \n", last.year, last.month,
                  last.day, last.hour, last.minute);
      return unexpected_end;
    }
    // The card has been checked to be a period card, so set_kind sets one flag here.
    set_kind(hm, card);
    // The flags gather over all lines of the event, so a GAGES line after RATES lines makes two
    // and fails.
    if ((hm.radar_rain != 0) + hm.rain_gages + hm.rain_rates + hm.rain_accum > 1) {
      card_type_error("More than one precipitation data card type has been specified.\n",
                      "     1) RADAR\n     2) GAGES\n     3) RATES\n\n");
      return reported_fault();
    }
    // A year below 100 is taken as 19xx: 97 becomes 1997 and 5 becomes 1905.
    date_entry d{field[0] < 100 ? field[0] + 1900 : field[0], field[1], field[2], field[3], field[4]};
    if (!is_period_date(d)) {
      data_error_head(hm);
      std::printf("Line %d of the file (period line no. %d) gives the date %d/%d/%d %d:%2.2d, which is not a date "
                  "of the calendar (hours run from 0 to 23, minutes from 0 to 59; hour 24 is taken as 24:00 only, the end of "
                  "the day).\n",
                  words.line_no(), k, d.year, d.month, d.day, d.hour, d.minute);
      data_error_tail();
      return reported_fault();
    }
    // dates is indexed by period line from 1; the date is stored before the ordering checks, which
    // compare it with dates[k - 1].
    dates[k] = d;
    // Equal times pass this check; only RADAR and RATES lines may share a time, as the next check
    // shows.
    if (k >= 2 && period_seconds(dates[k - 1], d) < 0.0) {
      const date_entry& p = dates[k - 1];
      data_error_head(hm);
      std::printf("On line no. %d (line %d of the file), the given time of the recorded data is:    %d/%d/%d "
                  "%d:%2.2d\n",
                  k, words.line_no(), d.year, d.month, d.day, d.hour, d.minute);
      std::printf("Which is earlier than the date/time on the previous line:  %d/%d/%d %d:%2.2d\n", p.year,
                  p.month, p.day, p.hour, p.minute);
      data_error_tail();
      return reported_fault();
    }
    if (k >= 2 && (hm.rain_gages || hm.rain_accum) && period_seconds(dates[k - 1], d) <= 0.0) {
      // A depth cannot fall in no time.
      data_error_head(hm);
      std::printf("On line no. %d (line %d of the file), the time of the recorded data, %d/%d/%d %d:%2.2d, is the "
                  "time of the previous line:\n",
                  k, words.line_no(), d.year, d.month, d.day, d.hour, d.minute);
      std::printf("%s period of no length cannot hold a depth of rain.  Give every line of a GAGES\n",
                  hm.rain_gages ? "a GAGES" : "an ACCUM");
      std::printf("or ACCUM event a later time than the line before it.\n");
      data_error_tail();
      return reported_fault();
    }

    // In FILES mode each period line must be a RADAR line naming exactly one file, and no gage
    // values are read.
    if (gages == -1) {
      if (!hm.radar_rain) {
        data_error_head(hm);
        std::printf("Its NRGAG card says FILES, which takes RADAR lines naming one radar file each; line %d of "
                    "the file is a %s line.\n",
                    words.line_no(), card.c_str());
        data_error_tail();
        return reported_fault();
      }
      const int line_no = words.line_no();
      // The name must be on the same line as the date; the whole rest of the line is taken, so the
      // leftover check after the loop finds it empty.
      card_line rest(words.rest_of_line());
      std::string name;
      if (!next_token(rest, name)) {
        data_error_head(hm);
        std::printf("Line %d of the file (period line no. %d) names no radar file.\n", line_no, k);
        data_error_tail();
        return reported_fault();
      }
      std::string more;
      if (next_token(rest, more)) {
        data_error_head(hm);
        std::printf("Line %d of the file (period line no. %d) holds \"%s\" after its radar file; a RADAR line names "
                    "one file.\n",
                    line_no, k, more.c_str());
        data_error_tail();
        return reported_fault();
      }
      // The name is stored by period line, in the list sized periods + 1 above.
      hm.radar_file_names[static_cast<std::size_t>(k)] = name;
      continue;
    }
    // Values may continue on later lines, so the period line's own number is kept for the
    // short-line message.
    const int period_line = words.line_no();
    for (int g = 1; g <= gages; ++g) {
      if (!words.next(word)) return unexpected_end;
      double v = 0.0;
      // Only a card word on a later line means the line ran short; a number there is taken as a
      // continued value.
      if (words.line_no() != period_line && (is_period_card(word) || is_card(word, "even"))) {
        // The values may go on over the next lines; a word that is no
        // number there is the line after a period line short of values.
        data_error_head(hm);
        std::printf("Line %d of the file (period line no. %d) gives %d value(s) for the %d gages (NRGAG); a period "
                    "line holds one value per gage.\n",
                    period_line, k, g - 1, gages);
        data_error_tail();
        return reported_fault();
      }
      if (!token_in_range(word, false, any_number, v)) {
        const std::string what = "gage " + std::to_string(g) + " of period line no. " + std::to_string(k) + " (" +
                                 card + ")";
        return bad_value(hm, words.line_no(), what.c_str(), word,
                         hm.rain_rates ? "a finite number (mm/h)" : "a finite number (mm)");
      }
      // values_line now marks where this line's values ended, for the check at the start of the
      // next period line.
      values_line = words.line_no();
      double* row = hm.gage_values[g];
      // Values are stored by gage in the row and by period line in the column.
      row[k] = v;
      // From the third period line on, an ACCUM value below the same gage's value on the line
      // before is rejected, since an accumulated depth cannot fall.
      if (hm.rain_accum && k >= 3 && v < row[k - 1]) {
        data_error_head(hm);
        std::printf("On line no. %d (line %d of the file), the accumulated precip. for gage number %d is: %8.5lf "
                    "mm\n",
                    k, words.line_no(), g, v);
        std::printf("Which is less than the accumulated precip. on the previous line: %8.5lf mm\n", row[k - 1]);
        std::printf("This error in your precipitation input file must be corrected before NIVRA\n");
        std::printf("can continue.  Accumulated precip is CUMULATIVE.  The values should increase\n");
        std::printf("monotonically.  Program exiting on error.\n\n");
        return reported_fault();
      }
    }
  }

  // The last period line holds its date and one value per gage, nothing more.
  const int last_line = words.line_no();
  // No later period line would find this line's extra words, so the last one is checked here: the
  // whole rest of its line must be blank.
  if (!trimmed(words.rest_of_line()).empty()) {
    data_error_head(hm);
    std::printf("Line %d of the file, its last period line, holds more than %s.\n", last_line,
                gages == -1 ? "the name of one radar file" : "its date and one value per gage (NRGAG)");
    data_error_tail();
    return reported_fault();
  }
  // After reading, FILES mode is marked by radar_rain 2 with a single gage. precip_to_intensities
  // converts only radar_rain 1, so these events keep their values.
  if (gages == -1) {
    hm.radar_rain = 2;
    gages = 1;
  }
  // A RATES event needs one date past its last line to close the last period.
  if (hm.rain_rates) {
    // The last rate lasts as long as the interval of the last two lines.
    if (periods < 2) {
      data_error_head(hm);
      std::printf("It is a RATES event of one line: its last rate lasts as long as the interval between its\n");
      std::printf("last two lines, so a RATES event takes two lines at least.\n");
      data_error_tail();
      return reported_fault();
    }
    const double last = julian_of(dates[periods]);
    // The last interval is repeated: lines at 12:00 and 13:00 give 14:00 in dates[periods + 1], so
    // dates must reach index periods + 1.
    dates[periods + 1] = date_of(last + (last - julian_of(dates[periods - 1])));
  }
  hm.num_gages = gages;
  hm.num_rain_periods = periods;
  // The count is kept for the next call, whose message about a stray period line names it.
  hm.precip_periods_read = periods;
  return event_read;
}

int rain_end_line(const hydromet_state& hm, int lines) {
  // Only RATES events are trimmed; for any other kind the line count comes back as given.
  if (!hm.rain_rates) return lines;
  auto rains = [&](int k) {
    for (int g = 1; g <= hm.num_gages; ++g)
      if (hm.gage_values[g][k] != 0.0) return true;
    return false;
  };
  int end = lines + 1;
  while (end > 1 && !rains(end - 1)) --end;
  return end;
}

void rewind_precip_file(guarded_file& file, hydromet_state& hm) {
  if (file.fp) std::rewind(file.fp);
  hm.precip_line = std::string_view();
  hm.precip_line_no = 0;
}

bool resize_value_table(jagged_array<double>& table, int rows, int columns, double fill) {
  // A table that fails check() is left as it is, and false is returned.
  if (!table.check()) return false;
  // An empty table is built at full size, with each value set to fill.
  if (table.empty()) {
    table.grow_fill(rows, fill, columns);
    return true;
  }
  // The table never shrinks: columns and rows only grow, and values already stored stay where they
  // were.
  if (columns > table.row_length()) {
    // Every row is rebuilt wider, keeping its values.
    const int count = table.count(), old = table.row_length();
    std::vector<double> kept(static_cast<std::size_t>(count) * old);
    for (int i = 1; i <= count; ++i)
      for (int j = 1; j <= old; ++j) kept[static_cast<std::size_t>(i - 1) * old + j - 1] = table(i, j);
    table.destroy();
    table.grow_fill(count, fill, columns);
    for (int i = 1; i <= count; ++i)
      for (int j = 1; j <= old; ++j) table(i, j) = kept[static_cast<std::size_t>(i - 1) * old + j - 1];
  }
  // Missing rows are appended, filled with fill.
  if (rows > table.count()) table.grow_fill(rows - table.count(), fill);
  return true;
}

// Seconds are always 0, because dates carry whole minutes.
double julian_of(const date_entry& d) { return julian_date(d.year, d.month, d.day, d.hour, d.minute, 0.0); }

// Example: 12:00 to 12:30 gives 1800; a later from than to gives a negative count, which
// read_precip_file rejects.
double period_seconds(const date_entry& from, const date_entry& to) {
  // Dates are whole minutes: the difference is a whole number of seconds.
  return std::round((julian_of(to) - julian_of(from)) * 86400.0);
}

bool precip_to_intensities(hydromet_state& hm, const array1d<date_entry>& dates, int event_number, bool report) {
  // Only radar_rain 1 (RADAR lines with gage values) and the depth kinds are converted; RATES and
  // FILES-mode events return true untouched.
  const bool radar = hm.radar_rain == 1;
  const bool depths = hm.rain_gages || hm.rain_accum;
  if (!radar && !depths) return true;
  // Period p is the interval from line p to line p + 1, so the last line gets no period of its
  // own.
  for (int p = 1; p <= hm.num_rain_periods - 1; ++p) {
    // rain_period_hours is set only for depths and is left holding the last interval's length;
    // radar values are not divided by it.
    const double seconds = depths ? period_seconds(dates[p], dates[p + 1]) : 0.0;
    if (depths) hm.rain_period_hours = seconds / 3600.0;
    // Only depth events warn, since radar events have no interval here; a gap over one day is
    // spread evenly and does not stop the run.
    if (report && !radar && seconds > 86400.0) {
      const date_entry& a = dates[p];
      const date_entry& b = dates[p + 1];
      std::printf("Warning: period line no. %d of event %d of the precipitation file (%d/%d/%d %d:%2.2d) ends a "
                  "period of %.2f days from the line before (%d/%d/%d %d:%2.2d); its depths fall evenly over "
                  "it.\n",
                  p + 1, event_number, b.year, b.month, b.day, b.hour, b.minute, seconds / 86400.0, a.year, a.month,
                  a.day, a.hour, a.minute);
    }
    for (int g = 1; g <= hm.num_gages; ++g) {
      double* v = hm.gage_values[g];
      if (radar) {
        // Radar values move back one column: the value on line p + 1 becomes period p's.
        v[p] = v[p + 1];
      } else {
        v[p] = hm.rain_gages ? v[p + 1] / hm.rain_period_hours : (v[p + 1] - v[p]) / hm.rain_period_hours;
      }
      // The small negative bound lets rounding noise near zero pass.
      if (v[p] < -1e-16) {
        // With report false, the first negative value fails silently, and the values of earlier
        // periods are already converted.
        if (!report) return false;
        std::printf("You have a negative precip value for gage %d, rain period %d\n", g, p);
        std::printf("Check your rainfall inputs for event %d \n", event_number);
        set_error(own_message_code);
        report_error();
        return false;
      }
    }
  }
  return true;
}

// Checks that the rain data start r lies within the weather data from s to e, comparing year, then
// month, day and hour; minutes are not compared. It returns 1 when r lies within, and 0 after
// printing why not.
int check_gage_hmet_dates(const hour_date& s, const hour_date& e, const hour_date& r) {
  const char* dates_end = "Program terminating.  Check your dates.\n";
  const char* times_end = "Program terminating.  Check your times and dates.\n";
  if (r.year < s.year) {
    std::printf("\nRaingage Data starts in %d, hydromet data doesn't start until %d.\n", r.year, s.year);
    std::printf("%s", dates_end);
    return 0;
  }
  if (r.year > e.year) {
    std::printf("\nRaingage Data starts in %d, hydromet data ends in %d.\n", r.year, e.year);
    std::printf("%s", dates_end);
    return 0;
  }
  // Within the first year of the weather data: not before its start.
  if (r.year == s.year) {
    // Example: with s at 06 on 10 May 1997, an r at 05 that day fails the hour test, while any r
    // in June 1997 passes whatever its day.
    if (r.month < s.month) {
      std::printf("\nRaingage Data starts in month %d of %d while hmet data starts in\n", r.month, r.year);
      std::printf("month %d of %d\n", s.month, s.year);
      std::printf("%s", dates_end);
      return 0;
    }
    if (r.month == s.month && r.day < s.day) {
      std::printf("\nRaingage data starts on day %d of month %d in year %d\n", r.day, r.month, r.year);
      std::printf("while the hmet data begins on day %d of month %d in year %d\n", s.day, s.month, s.year);
      std::printf("%s", dates_end);
      return 0;
    }
    if (r.month == s.month && r.day == s.day && r.hour < s.hour) {
      std::printf("\nRaingage data starts on hour %d day %d month %d in year %d\n", r.hour, r.day, r.month, r.year);
      std::printf("while the hmet data begins on hour %d day %d of month %d in year %d\n", s.hour, s.day, s.month,
                  s.year);
      std::printf("%s", times_end);
      return 0;
    }
  }
  // Within the last year of the weather data: not after its end.
  if (r.year == e.year) {
    if (r.month > e.month) {
      std::printf("\nRaingage Data starts in month %d of %d while hmet data ends in\n", r.month, r.year);
      std::printf("month %d of %d\n", e.month, e.year);
      std::printf("%s", dates_end);
      return 0;
    }
    if (r.month == e.month && r.day > e.day) {
      std::printf("\nRaingage data starts on day %d of month %d in year %d\n", r.day, r.month, r.year);
      std::printf("while the hmet data ends on day %d of month %d in year %d\n", e.day, e.month, e.year);
      std::printf("%s", dates_end);
      return 0;
    }
    if (r.month == e.month && r.day == e.day && r.hour > e.hour) {
      std::printf("\nRaingage data starts on hour %d day %d month %d in year %d\n", r.hour, r.day, r.month, r.year);
      std::printf("while the hmet data ends on hour %d day %d of month %d in year %d\n", e.hour, e.day, e.month,
                  e.year);
      std::printf("%s", times_end);
      return 0;
    }
  }
  return 1;
}

}  // namespace nivra
