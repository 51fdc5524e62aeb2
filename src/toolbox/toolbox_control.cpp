/*
 * Reads the control file into a pest_control and prepares its parameter lists for the search.
 * read_control_file resets the record, opens the list file, and reads the header lines. It then
 * reads each section in file order through one control_reader. Only the reader's first fault is
 * reported, and every later read does nothing; each section function returns false as soon as a
 * count, value or cross-reference fails. Every table is 1-based with an empty entry 0. The slm_
 * functions run afterwards, and slm_count_params must come before slm_tied_setup, which relies on
 * its count of tied parameters.
 */
#include "toolbox/toolbox_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include "core/guarded_file.h"
#include "core/platform.h"
#include "core/tokens.h"
#include "core/value_range.h"
#include "toolbox/toolbox_text.h"

namespace nivra {

// After read_params, a log-transformed parameter is held as its base-10 logarithm, so parval1 2
// gives the model 100.
double param_rec::model_value() const { return is_log() ? std::pow(10.0, parval1) : parval1; }

// Returns -1 at or below the lower bound, 1 at or above the upper, and 0 between. The tolerance is
// 1e-8 of the larger of the bound's size and the span: bounds 0 and 10 give 1e-7, so a value of
// 5e-8 counts as on the lower bound. The lower bound is tested first, so equal bounds give -1.
int param_rec::on_bound() const {
  const double span = parubnd - parlbnd;
  auto near = [&](double bound) {
    return std::fabs(parval1 - bound) <= 1e-8 * std::max(std::fabs(bound), std::fabs(span));
  };
  if (parval1 <= parlbnd || near(parlbnd)) return -1;
  if (parval1 >= parubnd || near(parubnd)) return 1;
  return 0;
}

// For example, "runs.v2/case" becomes "runs.v2/case.pst", while "case.ctl" stays as it is.
std::string control_file_name(std::string_view case_name) {
  std::string name(case_name);
  // Only the file part decides: a "." in a folder name is no extension.
  if (file_part(case_name).find('.') == std::string_view::npos) name += ".pst";
  return name;
}

namespace {

// These maxima stand for "no upper limit" in the ranges below and tell describe() to leave the top
// unsaid.
constexpr double big = std::numeric_limits<double>::max();
constexpr int big_int = std::numeric_limits<int>::max();

// Ranges of the control file's numbers.
constexpr value_range any_real = any_number;
constexpr value_range not_negative = from_to(0, big);
constexpr value_range positive = above_to(0, big);
// -big_int - 1.0 is the smallest int, so any_int takes every value an int holds.
constexpr value_range any_int = from_to(-big_int - 1.0, big_int);
constexpr value_range int_from_0 = from_to(0, big_int);
constexpr value_range int_from_1 = from_to(1, big_int);
constexpr value_range switch_01 = from_to(0, 1);

const char* plural(int n, const char* one, const char* many) { return n == 1 ? one : many; }

std::string number_text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A range with a finite top is described by value_range itself; an open-ended one is described
// only by its floor. So positive gives "a number above 0", int_from_1 gives "a whole number of at
// least 1", and any_int, whose floor is the smallest int, gives just "a whole number".
std::string describe(const value_range& r, bool whole) {
  if (r.hi < big && r.hi < big_int) return r.describe(whole);
  std::string text = whole ? "a whole number" : "a number";
  if (r.lo <= -big || (whole && r.lo <= -big_int - 1.0)) return text;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%g", r.lo);
  return text + (r.lo_open ? " above " : " of at least ") + buf;
}

// Positional reading of the control file: words separated by white space,
// with whole lines skipped between sections. The first fault is reported
// and every later call does nothing.
class control_reader {
 public:
  control_reader(std::string_view text, std::string file) : cur(text), file_(std::move(file)) {}

  text_cursor cur;
  // 0 until the first fault, then that fault's code from toolbox_report. Every reading method
  // checks it and does nothing once it is set.
  int code = 0;

  // what names the item in messages ("the control data", "parameter k1").
  bool word(std::string& out, std::string_view what, int limit = toolbox_word_limit) {
    // A word longer than limit is refused with its first 40 characters and its line.
    std::string_view w;
    if (!take(w, what)) return false;
    if (static_cast<int>(w.size()) > limit) {
      code = toolbox_report(toolbox_msg::item_too_long, w.substr(0, 40), file_, cur.word_line(),
                            limit);
      return false;
    }
    out.assign(w);
    return true;
  }

  // A word that is not a whole number, or lies outside r, is refused with the item's name and the
  // range described in whole numbers.
  bool integer(int& out, std::string_view item, std::string_view what, const value_range& r) {
    std::string_view w;
    if (!take(w, what)) return false;
    if (!whole_token_int(w, out) || !r.contains(out)) return bad(item, r, true);
    return true;
  }

  bool real(double& out, std::string_view item, std::string_view what, const value_range& r) {
    std::string_view w;
    if (!take(w, what)) return false;
    if (!whole_token_double(w, out) || !r.contains(out)) return bad(item, r, false);
    return true;
  }

  // A word of a keyword field: one of words, written as they are (lower
  // case). who names the entry ("ksn: "), field the field ("PARTRANS").
  bool keyword(std::string& out, std::string_view who, std::string_view field,
               std::initializer_list<std::string_view> words, std::string_view what) {
    // The comparison is exact, so "Log" is refused, and the refusal lists every accepted word.
    if (!word(out, what)) return false;
    for (std::string_view w : words)
      if (out == w) return true;
    std::string list;
    for (std::string_view w : words) list += (list.empty() ? "" : ", ") + std::string(w);
    return refuse(std::string(who) + std::string(field) + " " + out + " is none of the words " +
                      list + " (written in lower case)",
                  cur.word_line());
  }

  // Whether the next word opens a section header; line gets its line.
  bool header_follows(int& line) const { return header_next(line); }

  // Each skip moves the cursor past the end of a line. If the text runs out before n lines, the
  // file is reported incomplete, naming what was expected.
  bool skip_lines(int n, std::string_view what) {
    for (int i = 0; i < n && !code; ++i)
      if (!cur.skip_line()) return incomplete(what);
    return !code;
  }

  bool incomplete(std::string_view what) {
    if (!code) code = toolbox_report(toolbox_msg::control_incomplete, what, file_);
    return false;
  }

  // A value that breaks a rule of its own: the message gives the file, the
  // line and the rule whole, in the message's long text.
  bool refuse(std::string_view rule, int line) {
    // Only the first fault sets code; a later call leaves the earlier report standing.
    if (!code)
      code = toolbox_report(toolbox_msg::control_value, {},
                            file_ + ", line " + std::to_string(line) + ": " + std::string(rule),
                            line);
    return false;
  }

  const std::string& file() const { return file_; }

  // A counted section (its count given as said, "nobs is 70") holds as
  // many entries as its count: none of them begins with a section header's
  // "*", and the next section's header follows the last one. Before entry
  // done + 1, entry_follows stops the reading when the section has ended;
  // after the last, section_ends stops it when the section goes on.
  bool entry_follows(const std::string& said, std::string_view section, int done,
                     std::string_view noun) {
    // At the end of the text no header follows, so this returns true and the entry's first read
    // then reports the file as incomplete. With nobs 70 and a header after 68 entries, the message
    // reads "nobs is 70, but the observation data section ends after 68 observations".
    int line = 0;
    if (code || !header_next(line)) return !code;
    return refuse(said + ", but the " + std::string(section) + " section ends after " +
                      std::to_string(done) + " " + std::string(noun),
                  line);
  }
  bool section_ends(const std::string& said, std::string_view section, int count,
                    std::string_view noun) {
    int line = 0;
    // Running off the end of the text is accepted here. Any other word that is not a header is
    // refused at its line.
    if (code || text_ends() || header_next(line)) return !code;
    return refuse(said + ", but the " + std::string(section) + " section holds more than " +
                      std::to_string(count) + " " + std::string(noun),
                  line);
  }

 private:
  // Whether the next word opens a section header; line gets its line.
  bool header_next(int& line) const {
    // Reads ahead on a copy of the cursor, so nothing is consumed.
    text_cursor ahead = cur;
    std::string_view w;
    if (!ahead.next_word(w)) return false;
    line = ahead.word_line();
    return w.front() == '*';
  }
  bool text_ends() const {
    text_cursor ahead = cur;
    std::string_view w;
    return !ahead.next_word(w);
  }

  bool take(std::string_view& w, std::string_view what) {
    if (code) return false;
    // Running out of words mid-section is reported as an incomplete control file, naming what was
    // being read.
    if (!cur.next_word(w)) return incomplete(what);
    return true;
  }
  bool bad(std::string_view item, const value_range& r, bool whole) {
    return refuse(std::string(item) + " takes " + describe(r, whole), cur.word_line());
  }
  std::string file_;
};

// Values are taken word by word in this fixed order, however they are spread over lines. After a
// fault, the remaining calls do nothing and their fields keep their defaults. pestmode, precis,
// dpoint, the 24th word and model_project are taken as written, unchecked.
bool read_control_data(control_reader& in, pest_control& pc) {
  const char* s = "control data";
  in.keyword(pc.rstfle, "", "RSTFLE", {"restart", "norestart"}, s);
  in.word(pc.pestmode, s);
  in.integer(pc.npar, "npar", s, int_from_1);
  in.integer(pc.nobs, "nobs", s, int_from_1);
  in.integer(pc.npargp, "npargp", s, int_from_0);
  in.integer(pc.nprior, "nprior", s, int_from_0);
  in.integer(pc.nobsgp, "nobsgp", s, int_from_1);
  in.integer(pc.ntplfle, "ntplfle", s, int_from_0);
  in.integer(pc.ninsfle, "ninsfle", s, int_from_0);
  in.word(pc.precis, s);
  in.word(pc.dpoint, s);
  in.integer(pc.numcom, "numcom", s, any_int);
  in.integer(pc.jacfile, "jacfile", s, any_int);
  in.integer(pc.messfile, "messfile", s, any_int);
  in.real(pc.rlambda1, "rlambda1", s, not_negative);
  in.real(pc.rlamfac, "rlamfac", s, positive);
  in.real(pc.phiratsuf, "phiratsuf", s, not_negative);
  in.real(pc.phiredlam, "phiredlam", s, not_negative);
  in.integer(pc.numlam, "numlam", s, int_from_1);
  in.real(pc.relparmax, "relparmax", s, positive);
  in.real(pc.facparmax, "facparmax", s, positive);
  in.real(pc.facorig, "facorig", s, not_negative);
  in.integer(pc.reserved_int, "the 23rd control value", s, any_int);
  in.real(pc.phiredswh, "phiredswh", s, not_negative);
  in.word(pc.reserved_word, s);
  // noptmax may be -1 or any count from 0 up.
  in.integer(pc.noptmax, "noptmax", s, from_to(-1, big_int));
  in.real(pc.phiredstp, "phiredstp", s, not_negative);
  in.integer(pc.nphistp, "nphistp", s, int_from_1);
  in.integer(pc.nphinored, "nphinored", s, int_from_1);
  in.real(pc.relparstp, "relparstp", s, not_negative);
  in.integer(pc.nrelpar, "nrelpar", s, int_from_1);
  in.integer(pc.icov, "icov", s, any_int);
  in.integer(pc.icor, "icor", s, any_int);
  in.integer(pc.ieig, "ieig", s, any_int);
  in.integer(pc.slm_method, "the search method", s, switch_01);
  in.integer(pc.full_update, "the full update switch", s, switch_01);
  in.real(pc.full_update_ratio, "the full update ratio", s, not_negative);
  in.integer(pc.cyclic_columns, "the cyclic update columns", s, int_from_0);
  in.real(pc.near_min_distance, "the near-minimum distance", s, not_negative);
  in.word(pc.model_project, s);
  return in.code == 0;
}

// The section header after the control data: the singular value
// decomposition section when its header says so, then the groups' header.
bool read_svd_section(control_reader& in, pest_control& pc) {
  // The first skip ends the line of the last control value, so header is the next line, which the
  // second skip passes.
  if (!in.skip_lines(1, "singular value decomposition or parameter groups")) return false;
  std::string_view header = in.cur.rest_of_line();
  if (!in.skip_lines(1, "parameter groups")) return false;
  // The header counts as the decomposition's when its third to tenth characters spell "singular",
  // as in "* singular value decomposition". Otherwise it was the groups' header and nothing more
  // is read here.
  if (header.size() >= 10 && header.substr(2, 8) == "singular") {
    const char* s = "singular value decomposition";
    in.integer(pc.svdmode, "svdmode", s, int_from_0);
    in.integer(pc.maxsing, "maxsing", s, int_from_0);
    in.real(pc.eigthresh, "eigthresh", s, not_negative);
    in.integer(pc.eigwrite, "eigwrite", s, int_from_0);
    // Skips two lines: the rest of eigwrite's line and the parameter groups' header.
    in.skip_lines(2, "parameter groups");
  }
  return in.code == 0;
}

bool read_param_groups(control_reader& in, pest_control& pc) {
  const char* s = "parameter groups";
  // Entry 0 stays empty, so group i is param_groups[i]. Each group is seven words; its numbers are
  // range-checked, while inctyp, forcen and dermthd are taken as written.
  pc.param_groups.assign(1, param_group{});
  const std::string said = "npargp is " + std::to_string(pc.npargp);
  for (int i = 1; i <= pc.npargp && !in.code; ++i) {
    if (!in.entry_follows(said, s, i - 1, plural(i - 1, "group", "groups"))) return false;
    param_group g;
    in.word(g.pargpnme, s);
    std::string who = "group " + g.pargpnme + ": ";
    in.word(g.inctyp, s);
    in.real(g.derinc, who + "derinc", s, positive);
    in.real(g.derinclb, who + "derinclb", s, not_negative);
    in.word(g.forcen, s);
    in.real(g.derincmul, who + "derincmul", s, positive);
    in.word(g.dermthd, s);
    pc.param_groups.push_back(std::move(g));
  }
  if (!in.section_ends(said, s, pc.npargp, plural(pc.npargp, "group", "groups"))) return false;
  // Skips the rest of the last group's line and the parameter data header.
  return in.skip_lines(2, "parameter data");
}

bool read_params(control_reader& in, pest_control& pc) {
  const char* s = "parameter data";
  pc.params.assign(1, param_rec{});
  // lines[i] keeps the line of parameter i's parval1 and name_lines[i] the line of its name, for
  // the checks made after the whole section is read.
  std::vector<int> lines(1, 0), name_lines(1, 0);
  const std::string said = "npar is " + std::to_string(pc.npar);
  for (int i = 1; i <= pc.npar && !in.code; ++i) {
    if (!in.entry_follows(said, s, i - 1, plural(i - 1, "parameter", "parameters"))) return false;
    param_rec p;
    in.word(p.parnme, s);
    name_lines.push_back(in.cur.word_line());
    std::string who = p.parnme + ": ";
    in.keyword(p.partrans, who, "PARTRANS", {"none", "log", "fixed", "tied"}, s);
    in.keyword(p.parchglim, who, "PARCHGLIM", {"relative", "factor"}, s);
    in.real(p.parval1, who + "parval1", s, any_real);
    lines.push_back(in.cur.word_line());
    in.real(p.parlbnd, who + "parlbnd", s, any_real);
    in.real(p.parubnd, who + "parubnd", s, any_real);
    in.word(p.pargp, s);
    // The model takes the parameter's value itself through its key: a
    // SCALE or OFFSET that would change it is refused, not dropped.
    in.real(p.scale, who + "scale", s, any_real);
    if (!in.code && p.scale != 1.0)
      in.refuse(who + "SCALE " + number_text(p.scale) + " is not taken: the model is given the " +
                    "value of the parameter itself, so SCALE is 1 and OFFSET 0",
                in.cur.word_line());
    in.real(p.offset, who + "offset", s, any_real);
    if (!in.code && p.offset != 0.0)
      in.refuse(who + "OFFSET " + number_text(p.offset) + " is not taken: the model is given the " +
                    "value of the parameter itself, so SCALE is 1 and OFFSET 0",
                in.cur.word_line());
    in.integer(p.dercom, who + "dercom", s, any_int);
    pc.params.push_back(std::move(p));
  }
  if (in.code) return false;
  // The checks run parameter by parameter and stop at the first fault: a name already used, a
  // log-transformed parameter with a value or bound of 0 or less, bounds in the wrong order, or a
  // value outside its bounds.
  for (int i = 1; i <= pc.npar; ++i) {
    param_rec& p = pc.params[i];
    // The name is the parameter's key: a second parameter of the same name
    // would never reach the model.
    for (int j = 1; j < i; ++j)
      if (pc.params[j].parnme == p.parnme)
        return in.refuse("the parameter " + p.parnme + " is named twice (first on line " +
                             std::to_string(name_lines[j]) + ")",
                         name_lines[i]);
    if (p.is_log() && (p.parval1 <= 0 || p.parlbnd <= 0 || p.parubnd <= 0)) {
      in.code = toolbox_report(toolbox_msg::log_not_positive, p.parnme);
      return false;
    }
    if (p.parlbnd > p.parubnd) {
      char bounds[80];
      std::snprintf(bounds, sizeof bounds, "its lower bound %g lies above its upper bound %g",
                    p.parlbnd, p.parubnd);
      return in.refuse(p.parnme + ": " + bounds, lines[i]);
    }
    if (!(p.parlbnd <= p.parval1 && p.parval1 <= p.parubnd))
      return in.refuse(p.parnme + " lies outside its bounds", lines[i]);
    // From here on, a log-transformed parameter's value and bounds are base-10 logarithms: 100
    // between 1 and 1000 is held as 2 between 0 and 3.
    if (p.is_log()) {
      p.parval1 = std::log10(p.parval1);
      p.parlbnd = std::log10(p.parlbnd);
      p.parubnd = std::log10(p.parubnd);
    }
  }
  // The ties follow the parameter lines, one pair of words per tied parameter in parameter order:
  // its own name, which must match, then its parent's name.
  int ties = 0;
  for (int i = 1; i <= pc.npar && !in.code; ++i) {
    param_rec& p = pc.params[i];
    if (!p.is_tied()) continue;
    ++ties;
    if (!in.entry_follows(said, s, pc.npar, "parameters, without the tie of " + p.parnme))
      return false;
    in.word(p.tied_name, "tied parameters");
    in.word(p.tied_parent, "tied parameters");
    if (!in.code && p.tied_name != p.parnme)
      in.refuse("the tie of " + p.parnme + " names " + p.tied_name, in.cur.word_line());
  }
  for (int i = 1; i <= pc.npar; ++i) {
    param_rec& p = pc.params[i];
    // This is exact equality after the log transform, so a value given exactly on its bound is
    // flagged.
    p.at_upper = p.parval1 == p.parubnd ? 1 : 0;
    p.at_lower = p.parval1 == p.parlbnd ? 1 : 0;
  }
  const std::string noun = std::string(plural(pc.npar, "parameter", "parameters")) +
                           (ties ? " and their ties" : "");
  if (!in.section_ends(said, s, pc.npar, noun)) return false;
  return in.skip_lines(2, "observation groups");
}

bool is_obs_group(const pest_control& pc, const std::string& name) {
  for (std::size_t g = 1; g < pc.obs_groups.size(); ++g)
    if (pc.obs_groups[g].obgnme == name) return true;
  return false;
}

bool read_observations(control_reader& in, pest_control& pc) {
  // Groups are names only, one word each. An observation's fourth word must name one of them, and
  // this is checked as soon as it is read.
  pc.obs_groups.assign(1, obs_group{});
  const char* sg = "observation groups";
  const std::string said_groups = "nobsgp is " + std::to_string(pc.nobsgp);
  for (int g = 1; g <= pc.nobsgp && !in.code; ++g) {
    if (!in.entry_follows(said_groups, sg, g - 1, plural(g - 1, "group", "groups"))) return false;
    obs_group og;
    in.word(og.obgnme, sg);
    pc.obs_groups.push_back(std::move(og));
  }
  if (!in.section_ends(said_groups, sg, pc.nobsgp, plural(pc.nobsgp, "group", "groups")))
    return false;
  if (!in.skip_lines(2, "observation data")) return false;
  const char* s = "observation data";
  const std::string said = "nobs is " + std::to_string(pc.nobs);
  pc.observations.assign(1, obs_rec{});
  for (int i = 1; i <= pc.nobs && !in.code; ++i) {
    if (!in.entry_follows(said, s, i - 1, plural(i - 1, "observation", "observations")))
      return false;
    obs_rec o;
    in.word(o.obsnme, s);
    std::string who = o.obsnme + ": ";
    in.real(o.obsval, who + "obsval", s, any_real);
    in.real(o.weight, who + "weight", s, not_negative);
    in.word(o.obgnme, s);
    if (!in.code && !is_obs_group(pc, o.obgnme))
      in.refuse(o.obsnme + " is in no observation group", in.cur.word_line());
    pc.observations.push_back(std::move(o));
  }
  if (!in.section_ends(said, s, pc.nobs, plural(pc.nobs, "observation", "observations")))
    return false;
  return in.skip_lines(2, "model command line");
}

bool read_model_files(control_reader& in, pest_control& pc) {
  // Two words: the model, printed only, and the post-run program.
  const char* command = "model command line";
  const char* words = "; it holds two words: the model and the post-run program (none for none)";
  int line = 0;
  // Both checks look ahead for a section header, so a missing word is reported as missing instead
  // of the next header's "*" word being taken as the model.
  if (in.header_follows(line))
    return in.refuse(std::string("the model command line section is empty") + words, line);
  if (!in.word(pc.pre_batch, command)) return false;
  if (in.header_follows(line))
    return in.refuse("the model command line holds the one word " + pc.pre_batch + words,
                     in.cur.word_line());
  // The post-run program's word may be up to toolbox_batch_word_limit characters instead of the
  // usual limit.
  in.word(pc.post_batch, command, toolbox_batch_word_limit);
  if (!in.skip_lines(2, "model input/output")) return false;
  const char* s = "model input/output";
  const std::string said = "ntplfle is " + std::to_string(pc.ntplfle) + " and ninsfle " +
                           std::to_string(pc.ninsfle);
  pc.templates.assign(1, template_pair{});
  // Template pairs come first, then instruction pairs, and messages count them together. With
  // ntplfle 2 and ninsfle 1, a header before the third pair reports the section ending after 2
  // pairs of files.
  for (int i = 1; i <= pc.ntplfle && !in.code; ++i) {
    if (!in.entry_follows(said, s, i - 1, plural(i - 1, "pair of files", "pairs of files")))
      return false;
    template_pair t;
    in.word(t.template_file, s);
    in.word(t.model_input, s);
    pc.templates.push_back(std::move(t));
  }
  pc.instructions.assign(1, instruction_pair{});
  for (int i = 1; i <= pc.ninsfle && !in.code; ++i) {
    const int done = pc.ntplfle + i - 1;
    if (!in.entry_follows(said, s, done, plural(done, "pair of files", "pairs of files")))
      return false;
    instruction_pair t;
    in.word(t.instruction_file, s);
    in.word(t.model_output, s);
    pc.instructions.push_back(std::move(t));
  }
  const int all = pc.ntplfle + pc.ninsfle;
  if (!in.section_ends(said, s, all, plural(all, "pair of files", "pairs of files"))) return false;
  return in.skip_lines(2, "prior information");
}

// Linear search returning the first parameter with the name, or nullptr.
const param_rec* find_param(const pest_control& pc, const std::string& name) {
  for (int i = 1; i <= pc.npar; ++i)
    if (pc.params[i].parnme == name) return &pc.params[i];
  return nullptr;
}

// A prior term's name: log(name) is the base-10 logarithm of the
// parameter, the value a log-transformed parameter is held as.
bool term_name(std::string_view word, std::string& name, bool& logarithm) {
  // "log(k1)" gives k1 with logarithm set. "log()" and a word missing its closing parenthesis are
  // refused, while a word not starting "log(" is taken whole as the name.
  logarithm = word.starts_with("log(");
  if (!logarithm) {
    name.assign(word);
    return true;
  }
  if (word.size() < 6 || word.back() != ')') return false;
  name.assign(word.substr(4, word.size() - 5));
  return true;
}

// A prior term stands for a column of the search: an adjustable parameter,
// written log(name) when it is log-transformed and name when it is not.
// Otherwise the reason the term is refused, else empty.
std::string term_fault(const pest_control& pc, const std::string& label, const std::string& name,
                       bool logarithm) {
  // The checks run in order: an unknown name, a parameter that is not adjustable, then the two
  // ways the log form can mismatch the parameter's transform.
  const param_rec* p = find_param(pc, name);
  const std::string term = logarithm ? "log(" + name + ")" : name;
  if (!p) return "the prior term " + name + " is no parameter";
  if (!p->is_adjustable())
    return "the prior term " + term + " of " + label + " names the " + p->partrans +
           " parameter " + name + "; prior information is written on adjustable parameters";
  if (p->is_log() && !logarithm)
    return "the prior term " + name + " of " + label + " names the log-transformed parameter " +
           name + ": write it log(" + name + "), with the value in log10 units";
  if (!p->is_log() && logarithm)
    return "the prior term " + term + " of " + label + " takes the logarithm of " + name +
           ", which is not log-transformed: write it " + name + ", in its own units";
  return {};
}

// One equation: label, terms "factor * name" joined by + or -, then = (or
// any word), the value, the weight and the group; the rest of the line is
// skipped.
bool read_prior(control_reader& in, pest_control& pc, prior_rec& pr) {
  const char* s = "prior information";
  // The terms are counted by the '*' characters on the rest of the equation's first line, so each
  // "*" must stand as its own word and the line needs at least one. Format faults are reported at
  // the line where the equation began.
  const int line = in.cur.line();
  int stars = 0;
  for (char c : in.cur.rest_of_line()) stars += c == '*';
  auto format_fault = [&] {
    if (!in.code) in.code = toolbox_report(toolbox_msg::prior_format, {}, in.file(), line);
    return false;
  };
  if (!in.word(pr.pilbl, s)) return false;
  if (stars == 0) return format_fault();
  pr.n_terms = stars;
  pr.pifac.assign(stars + 1, 0.0);
  pr.term_name.assign(stars + 1, std::string());
  std::string join, star, name;
  // Each term is a factor, "*", a name, then a joining word. The word after the last term is the
  // one before the value: "=" by convention, but any word is accepted. A factor is negated when
  // the word before its term is "-", so "p1 2 * k1 - 1.5 * log(k2) = 0.3 1 regul" gives factors 2
  // and -1.5.
  for (int j = 1; j <= stars; ++j) {
    std::string factor;
    if (!in.word(factor, s)) return false;
    double f = 0.0;
    if (!whole_token_double(factor, f) || !std::isfinite(f)) return format_fault();
    if (j > 1 && join == "-") f = -f;
    pr.pifac[j] = f;
    if (!in.word(star, s)) return false;
    if (star != "*") return format_fault();
    if (!in.word(name, s)) return false;
    bool logarithm = false;
    if (!term_name(name, pr.term_name[j], logarithm)) return format_fault();
    const std::string fault = term_fault(pc, pr.pilbl, pr.term_name[j], logarithm);
    if (!fault.empty()) return in.refuse(fault, line);
    if (!in.word(join, s)) return false;
  }
  std::string who = pr.pilbl + ": ";
  in.real(pr.pival, who + "pival", s, any_real);
  in.real(pr.weight, who + "weight", s, not_negative);
  in.word(pr.obgnme, s);
  if (in.code) return false;
  if (!is_obs_group(pc, pr.obgnme))
    return in.refuse(pr.pilbl + " is in no observation group", line);
  // Anything after the group on the line is skipped.
  in.cur.skip_line();
  return true;
}

bool read_priors(control_reader& in, pest_control& pc) {
  pc.priors.assign(1, prior_rec{});
  const char* s = "prior information";
  const std::string said = "nprior is " + std::to_string(pc.nprior);
  for (int k = 1; k <= pc.nprior && !in.code; ++k) {
    if (!in.entry_follows(said, s, k - 1, plural(k - 1, "equation", "equations"))) return false;
    prior_rec pr;
    if (!read_prior(in, pc, pr)) return false;
    pc.priors.push_back(std::move(pr));
  }
  // No lines are skipped after the last equation: read_prior has already ended its line, and
  // read_regularisation passes the next header.
  return in.section_ends(said, s, pc.nprior, plural(pc.nprior, "equation", "equations"));
}

// The regularisation values close the file. A file that ends before them
// leaves them 0, except in regularisation mode, which needs them.
bool read_regularisation(control_reader& in, pest_control& pc) {
  std::string_view probe;
  text_cursor ahead = in.cur;
  // Any word left means the section is present. One line, its header, is skipped before the eight
  // values.
  if (!ahead.next_word(probe)) {
    if (pc.regularisation_mode()) return in.incomplete("regularisation");
    return true;
  }
  if (!in.skip_lines(1, "regularisation")) return false;
  const char* s = "regularisation";
  in.real(pc.phimlim, "phimlim", s, not_negative);
  in.real(pc.phimaccept, "phimaccept", s, not_negative);
  in.real(pc.fracphim, "fracphim", s, not_negative);
  in.real(pc.wfinit, "wfinit", s, not_negative);
  in.real(pc.wfmin, "wfmin", s, not_negative);
  in.real(pc.wfmax, "wfmax", s, not_negative);
  in.real(pc.wffac, "wffac", s, not_negative);
  in.real(pc.wftol, "wftol", s, not_negative);
  // The regularisation weight starts at wfinit.
  pc.reg_weight = pc.wfinit;
  return in.code == 0;
}

int write_key_list(const pest_control& pc, guarded_file& list) {
  // Writes the count, then one line per parameter: its name in brackets and the literal format
  // text "%16.8lf" in quotes. It always returns 0.
  std::fprintf(list.fp, "%d\n", pc.npar);
  for (int i = 1; i <= pc.npar; ++i)
    std::fprintf(list.fp, "[%s] \"%s\"\n", pc.params[i].parnme.c_str(), "%16.8lf");
  return 0;
}

}  // namespace

int read_control_file(pest_control& pc, std::string_view case_name, std::string_view list_file) {
  // The record is reset first, so a failed read leaves no values from an earlier file.
  pc = pest_control{};
  guarded_file list;
  if (!open_toolbox_file(list, list_file, "w"))
    return toolbox_report(toolbox_msg::write_file, {}, list_file);
  const std::string file = control_file_name(case_name);
  std::string text;
  if (!read_text_file(file, text)) return toolbox_report(toolbox_msg::open_control, {}, file);

  control_reader in(text, file);
  // Each header line is kept whole, less a trailing carriage return, and then passed.
  for (auto& line : pc.header_line) {
    line.assign(in.cur.rest_of_line());
    if (!line.empty() && line.back() == '\r') line.pop_back();
    in.cur.skip_line();
  }
  if (!read_control_data(in, pc) || !read_svd_section(in, pc) ||
      !read_param_groups(in, pc) || !read_params(in, pc))
    return in.code;
  // The key list is written as soon as the parameters are read, before the later sections, so a
  // fault in those sections still leaves it written.
  write_key_list(pc, list);
  if (!read_observations(in, pc) || !read_model_files(in, pc) || !read_priors(in, pc) ||
      !read_regularisation(in, pc))
    return in.code;
  return 0;
}

int slm_count_params(pest_control& pc) {
  // Every parameter falls into one class, with tied tested before fixed. n_frozen is only reset
  // here.
  pc.n_adjustable = pc.n_fixed = pc.n_tied = pc.n_frozen = pc.n_iw = 0;
  for (int i = 1; i <= pc.npar; ++i) {
    param_rec& p = pc.params[i];
    p.iw_flag = 0;
    if (p.is_tied()) {
      ++pc.n_tied;
    } else if (p.is_fixed()) {
      ++pc.n_fixed;
    } else {
      ++pc.n_adjustable;
      // An adjustable parameter named with the prefix "iw_" is flagged, and its name without the
      // prefix is kept: "iw_q5" gives q5.
      if (p.parnme.starts_with("iw_")) {
        p.iw_flag = 1;
        ++pc.n_iw;
        p.iw_name = p.parnme.substr(3);
      }
    }
  }
  return 0;
}

int slm_tied_setup(pest_control& pc) {
  for (int i = 1; i <= pc.npar; ++i) {
    pc.params[i].tie_parent_index = 0;
    pc.params[i].tie_ratio = 1.0;
  }
  // Relies on n_tied from slm_count_params. By this point every parameter has already been reset
  // to no parent and ratio 1.
  if (pc.n_tied <= 0) return 0;
  for (int i = 1; i <= pc.npar; ++i) {
    param_rec& p = pc.params[i];
    if (!p.is_tied()) continue;
    int parent = 0;
    // The parent is the first parameter whose name matches.
    for (int k = 1; k <= pc.npar && !parent; ++k)
      if (pc.params[k].parnme == p.tied_parent) parent = k;
    if (!parent) return toolbox_report(toolbox_msg::tied_parent_missing, p.parnme, p.tied_parent);
    const double base = pc.params[parent].model_value();
    if (base == 0.0) return toolbox_report(toolbox_msg::tied_parent_zero, p.parnme, p.tied_parent);
    p.tie_parent_index = parent;
    // The ratio is taken against the parent's model value. A tied value of 4 under a
    // log-transformed parent held as 1 (that is, 10) gives 0.4.
    p.tie_ratio = p.parval1 / base;
  }
  return 0;
}

int slm_last_adjustable(const pest_control& pc, array1d<int>& list) {
  // Two passes: a count to size the list, then the 1-based indices of the adjustable parameters in
  // order. With parameters 1 and 3 adjustable and 2 fixed, list holds 1 and 3.
  int n = 0;
  for (int i = 1; i <= pc.npar; ++i) n += pc.params[i].is_adjustable();
  list.alloc(n);
  int k = 0;
  for (int i = 1; i <= pc.npar; ++i)
    if (pc.params[i].is_adjustable()) list[++k] = i;
  return 0;
}

}  // namespace nivra
