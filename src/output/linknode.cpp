/*
 * Writes the link/node text series of the channel and pipe networks: a five-line header, then one
 * block per write step with a line per link. Each file is begun with write_linknode_header. Each
 * step then goes through write_linknode_step, either from the caller's tables or through a
 * mass_con_writer that copies a constituent's values into its own table first. After the run,
 * START_TIME and NUM_TS are rewritten in place through a second handle that finds their header
 * lines. That handle is opened only on regular files. A rewrite happens only when the new text
 * fits the old line's width, so the rest of the file never moves.
 */
#include "output/linknode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "channel/channel_state.h"
#include "clock/clock_state.h"
#include "core/dates.h"
#include "core/platform.h"
#include "output/nsm_output.h"
#include "model/model_state.h"
#include "output/output_state.h"
#include "pipe/pipe_state.h"
#include "quality/constituent_state.h"
#include "surface/lake_state.h"

namespace nivra {

namespace {

// Indexed by kind; the order must match the lnk_ kind constants, and the table must hold exactly
// lnk_kind_count words.
const char* const kind_words[lnk_kind_count] = {
    "STREAM_DEPTH", "STREAM_FLOW", "STREAM_STAGE", "STREAM_VELOCITY", "FLOOD_STREAM_DEPTH",
    "SUPERLINK_FLOW", "SUPERLINK_HEAD", "SUPERLINK_TILE_FLOW",
    "NO2_MASS", "NO3_MASS", "NH4_MASS", "ON_MASS", "OP_MASS", "DP_MASS", "ALG_MASS", "CBOD_MASS",
    "DO_MASS",
    "NO2_CONC", "NO3_CONC", "NH4_CONC", "ON_CONC", "OP_CONC", "DP_CONC", "ALG_CONC", "CBOD_CONC",
    "DO_CONC",
    "MASS", "CONCENTRATION", "TOTAL_NITROGEN", "TOTAL_KJELDAHL_NITROGEN", "TOTAL_PHOSPHORUS",
    "STREAM_SED_FLUX"};

// Written where a value cannot be given, so every entry keeps its token count.
constexpr const char* missing_entry = "0  -999.999   ";

inline bool in_table(const node_table& t, int node, int link) {
  // Node and link are 1-based, so index 0 passes; an empty table fails whatever the indices.
  return node <= t.rows() && link <= t.cols() && !t.empty();
}

// Value of a node in the caller's mode.
double node_value(const node_table& values, const node_table& second, int mode, bool ratio_allowed, int node,
                  int link) {
  // Read before the mode check, so node and link must already be inside values.
  double v = values(node, link);
  // Plain and level modes, or a node without a second value, give the raw value.
  if (mode == lnk_value || mode == lnk_level || !in_table(second, node, link)) return v;
  double s = second(node, link);
  // Ratio mode divides by the second value, with 0 below 1e-7 as the divisor: 3 over 1.5 gives 2.
  if (mode == lnk_over_second && ratio_allowed) return s > 1e-7 ? v / s : 0.0;
  // Every other mode, and ratio mode where no ratio is allowed, gives the difference: 3 and 1.5
  // give 1.5.
  return v - s;
}

// The header's START_TIME line.
std::string start_time_line(int day, int month, int year, int hour, int minute) {
  char text[96];
  // The fixed field widths make the line the same length for any date with a four-digit year,
  // which restamp_start depends on.
  std::snprintf(text, sizeof text, "START_TIME    %2d %2d %4d %2d %2d %2d\n", day, month, year, hour, minute, 0);
  return text;
}

// A line of a link/node file's header, read through a second handle (the
// writer's own stream goes on at the end of the file): its text and where
// it starts.
struct header_line {
  // A second handle on the same file; the writer's own stream is not moved.
  guarded_file handle;
  char text[256] = {};
  // Byte offset of the found line from the start of the file.
  long offset = 0;
};

// Finds the line of the header that begins with key. Only a regular file
// is opened again to read its header: a pipe, a FIFO or a device
// (/dev/stdout piped to a reader) is written as it stands, since read back
// it would hand over its reader's bytes or wait for a writer for ever.
bool find_header_line(guarded_file& file, const char* key, header_line& found) {
  if (!file.fp || !writes_regular_file(file.fp)) return false;
  // Flushed first so the second handle reads the bytes the writer has buffered.
  std::fflush(file.fp);
  // "r+" opens for reading and writing without truncating the file.
  if (!open_guarded_file(found.handle, file.name.view(), "r+")) return false;
  const std::size_t key_length = std::strlen(key);
  // Only the first five lines, the length of the header, are searched.
  for (int k = 1; k <= 5 && std::fgets(found.text, sizeof found.text, found.handle.fp); ++k) {
    if (std::strncmp(found.text, key, key_length) == 0) return true;
    // Adds each skipped line's length, so offset ends at the start of the matching line.
    found.offset += static_cast<long>(std::strlen(found.text));
  }
  return false;
}

// Writes the START_TIME line of a link/node file's header again with the
// run's start, in its place (the line keeps its length while the date's
// fields keep their widths).
void restamp_start(guarded_file& file, const linknode_timing& t) {
  header_line found;
  if (!find_header_line(file, "START_TIME", found)) return;
  const std::string stamp = start_time_line(t.day, t.month, t.year, t.hour, t.minute);
  // Rewritten only when the new line is exactly as long as the old one, so no byte after it is
  // overwritten.
  if (stamp.size() == std::strlen(found.text) && std::fseek(found.handle.fp, found.offset, SEEK_SET) == 0)
    std::fputs(stamp.c_str(), found.handle.fp);
}

}  // namespace

const char* linknode_kind_word(int kind) {
  // Out-of-range kinds give an empty word.
  return (kind >= 0 && kind < lnk_kind_count) ? kind_words[kind] : "";
}

void write_linknode_header(guarded_file& file, int kind, int num_links, int time_step, int num_ts,
                           int day, int month, int year, int hour, int minute) {
  std::FILE* fp = file.fp;
  if (!fp) return;
  // An unknown kind writes no first line, so its header has four lines.
  if (kind >= 0 && kind < lnk_kind_count) std::fprintf(fp, "NIVRA_LINKNODE_%s\n", kind_words[kind]);
  std::fprintf(fp, "NUM_LINKS     %d\n", num_links);
  std::fprintf(fp, "TIME_STEP     %d\n", time_step);
  std::fprintf(fp, "NUM_TS        %d\n", num_ts);
  std::fputs(start_time_line(day, month, year, hour, minute).c_str(), fp);
}

void write_linknode_step(guarded_file& file, int num_links, const int* node_counts,
                         const int* out_node_counts, const int* link_types, int step,
                         node_table values, node_table second_values, int mode, const int* lake_of_link, std::span<const double> lake_values) {
  std::FILE* fp = file.fp;
  if (!fp) return;
  std::fprintf(fp, "TS    %d\n", step);
  // Ratios are allowed only for networks that give separate output node counts.
  const bool ratio_allowed = out_node_counts != nullptr;
  const bool still = (mode & lnk_still) != 0;
  // The still bit is stripped before the mode comparisons below.
  mode &= ~lnk_still;
  for (int link = 1; link <= num_links; ++link) {
    const int type = link_types ? link_types[link] : 0;
    // A link may carry several type bits, and each writes its entries on the same line.
    if (type & link_is_lake) {
      const int lake = lake_of_link ? lake_of_link[link] : 0;
      const bool known = lake >= 0 && static_cast<std::size_t>(lake) < lake_values.size();
      // Lake values are written in every mode but lnk_value.
      if (mode != lnk_value && known)
        std::fprintf(fp, "-1 %6.5lf   ", lake_values[static_cast<std::size_t>(lake)]);
      else
        std::fputs(missing_entry, fp);
    }
    if (type & link_single_value) {
      // Single-value links are written only in lnk_value mode, from node 1.
      if (mode == lnk_value && in_table(values, 1, link))
        std::fprintf(fp, "-2  %6.5lf   ", still ? 0.0 : values(1, link));
      else
        std::fputs(missing_entry, fp);
    }
    if (type & link_has_nodes) {
      const int have = node_counts[link];
      // The announced count may exceed the nodes held; nodes past those held write the missing
      // entry, so the line still has announce entries.
      const int announce = out_node_counts ? out_node_counts[link] : have;
      std::fprintf(fp, "%d   ", announce);
      for (int j = 1; j <= announce; ++j) {
        if (j <= have && in_table(values, j, link))
          std::fprintf(fp, "1  %6.5lf   ",
                       still ? 0.0 : node_value(values, second_values, mode, ratio_allowed, j, link));
        else
          std::fputs(missing_entry, fp);
      }
    }
    std::fputc('\n', fp);
  }
  // A blank line ends each step's block.
  std::fputc('\n', fp);
}

linknode_timing linknode_timing_for(const clock_state& clock, int interval_steps) {
  linknode_timing t;
  // Interval in minutes: 10 steps of 30 s give 5.
  const double minutes = interval_steps * clock.dt / 60.0;
  t.time_step = static_cast<int>(minutes);
  if (t.time_step != 0)
    t.num_ts = clock.tot_time / t.time_step;
  else if (minutes > 0.0)
    t.num_ts = static_cast<int>(clock.tot_time / minutes);  // intervals shorter than a minute
  // The run's start: the clock's calendar date, or, while the calendar is
  // unset (a run whose date comes from its first event), the date of the
  // model time.
  if (clock.cur_year == 0 && clock.model_time > 0.0) {
    // To the nearest minute.
    double seconds = 0.0;
    // Model time is in days, so adding 30 seconds before the seconds are dropped rounds to the
    // nearest minute.
    calendar_date(clock.model_time + 30.0 / 86400.0, t.year, t.month, t.day, t.hour, t.minute, seconds);
    return t;
  }
  t.day = clock.cur_day;
  t.month = clock.cur_month;
  t.year = clock.cur_year;
  t.hour = clock.cur_hour;
  t.minute = clock.cur_minute;
  return t;
}

linknode_network channel_network_of(const channel_state& channel, const lake_state& lakes) {
  linknode_network net;
  // The network holds pointers into the channel's and lakes' arrays, so it must not outlive them
  // or be used after they are reallocated.
  net.node_counts = channel.nx1.data();
  net.out_node_counts = channel.og_nx1.data();
  net.link_types = channel.ltype.data();
  net.second_values = channel.bel;
  net.lake_of_link = lakes.lake2link.data();
  net.link_count = channel.num_stream_links;
  net.stride = channel.max_nodes_per_link;
  return net;
}

void init_linknode_output(model_state& ms) {
  // One timing serves every file begun here, all at the hydrograph write interval.
  const linknode_timing t = linknode_timing_for(ms.clock, ms.clock.hyd_write_steps);
  auto header = [&](bool on, guarded_file& f, int kind, int links) {
    if (on) write_linknode_header(f, kind, links, t.time_step, t.num_ts, t.day, t.month, t.year,
                                  t.hour, t.minute);
  };
  const int nl = ms.channel.num_stream_links;
  // Stream files need an explicit channel run; the flood file below does not.
  header(ms.output.chan_depth_given && ms.channel.chan_explic, ms.channel.chan_depth_out_file, lnk_stream_depth, nl);
  header(ms.channel.chan_explic && ms.output.chan_sed_flux_given, ms.channel.stream_sed_flux_file, lnk_stream_sed_flux, nl);
  if (ms.channel.chan_explic && ms.output.chan_sed_flux_given && ms.constituent.qsmax_total.empty())
    ms.constituent.qsmax_total.alloc(ms.channel.max_nodes_per_link, nl);  // summed per block at every write step
  header(ms.output.chan_discharge_given && ms.channel.chan_explic, ms.channel.chan_discharge_out_file, lnk_stream_flow, nl);
  header(ms.output.chan_stage_given && ms.channel.chan_explic, ms.channel.chan_stage_out_file, lnk_stream_stage, nl);
  header(ms.output.chan_velocity_given && ms.channel.chan_explic, ms.channel.chan_velocity_out_file, lnk_stream_velocity,
         nl);
  header(ms.output.flood_stream_given, ms.channel.flood_stream_file, lnk_flood_stream_depth, nl);
  const bool pipes = ms.pipe.storm_sewer_given != 0;
  header(pipes && ms.output.pipe_flow_given, ms.pipe.pipe_flow_file, lnk_superlink_flow, ms.pipe.num_slink);
  header(pipes && ms.output.pipe_head_given, ms.pipe.pipe_head_file, lnk_superlink_head, ms.pipe.num_slink);
  header(pipes && ms.output.pipe_tile_given, ms.pipe.pipe_tile_file, lnk_superlink_tile_flow, ms.pipe.num_slink);
  // The constituents' link/node files were begun with the gridded series,
  // before a run whose date comes from its first event had its start:
  // their headers take it now.
  auto restamp = [&](jagged_array<mass_con_writer>& series) {
    for (int i = 1; i <= series.count(); ++i)
      if (mass_con_writer* row = series.row(i))
        for (int k = 1; k <= 2; ++k) restamp_start(row[k].mass_file, t);
  };
  restamp(ms.output.channel_series);
  if (ms.constituent.nsm_out) {
    nsm_outputs2& st = ms.constituent.nsm_out->outputs2;
    restamp(st.series);
    for (mass_con_writer* w : {&st.total_n_writer, &st.total_kn_writer, &st.total_p_writer})
      restamp_start(w->mass_file, t);
  }
}

namespace {

void bind_writer(mass_con_writer& w, int kind, const linknode_network& net,
                 const double* lake_source, int lake_count) {
  // The writer keeps the network's pointers, not copies of the arrays.
  w.kind = kind;
  w.node_counts = net.node_counts;
  w.out_node_counts = net.out_node_counts;
  w.link_types = net.link_types;
  w.second_values = net.second_values;
  w.lake_of_link = net.lake_of_link;
  w.lake_source = lake_source;
  w.lake_count = lake_count;
  w.link_count = net.link_count;
  w.stride = net.stride;
  // Lake slots are 1-based, so the grown array is indexed up to lake_count.
  if (lake_count > 0) w.lake_values.grow(lake_count);
  // Sized stride by link_count, so node indices run up to stride.
  w.table.alloc(net.stride, net.link_count);
}

}  // namespace

void mass_con_writer_alloc_a(mass_con_writer& w, int kind, const jagged_array<double>* row_values,
                             const linknode_network& net, const double* lake_source,
                             int lake_count) {
  w.source_kind = mass_con_source_node_major;
  w.row_values = row_values;
  bind_writer(w, kind, net, lake_source, lake_count);
}

void mass_con_writer_alloc_b(mass_con_writer& w, int kind, const double* flat_values,
                             const linknode_network& net, const double* lake_source,
                             int lake_count) {
  w.source_kind = mass_con_source_flat;
  w.flat_values = flat_values;
  bind_writer(w, kind, net, lake_source, lake_count);
}

bool open_mass_con_files(mass_con_writer& w, std::string_view name, std::string_view part2,
                         std::string_view part3, double scale, const linknode_timing& t, std::string_view card) {
  // The file name is the three parts joined with no separator.
  std::string file_name = std::string(name) + std::string(part2) + std::string(part3);
  // Each value written is divided by this scale.
  w.scale = scale;
  if (!open_guarded_file(w.mass_file, file_name, "w")) {
    // A file that cannot be made stops the run through stop_on_unmade_output, naming the card and
    // the file.
    stop_on_unmade_output(card, file_name, "a link/node series of the channel nodes and lakes is written to",
                          "its link/node series of the channel nodes and lakes would be lost");
    return false;
  }
  write_linknode_header(w.mass_file, w.kind, w.link_count, t.time_step, t.num_ts, t.day, t.month,
                        t.year, t.hour, t.minute);
  return true;
}

void write_link_node_file(mass_con_writer& w) {
  const bool have_table = !w.table.empty();
  for (int link = 1; link <= w.link_count && w.link_types; ++link) {
    const int type = w.link_types[link];
    if (type & link_has_nodes) {
      // Nodes up to the output count are filled, and never past the table's rows.
      const int last = w.out_node_counts ? w.out_node_counts[link] : w.node_counts[link];
      for (int j = 1; j <= last && have_table && j <= w.table.rows(); ++j) {
        double v = 0.0;
        if (w.source_kind == mass_con_source_flat && w.flat_values) {
          // Flat source laid out by link with stride nodes each: stride 20, link 3, node 2 reads
          // index 62.
          v = w.flat_values[static_cast<std::size_t>(w.stride) * link + j] / w.scale;
        } else if (w.source_kind == mass_con_source_node_major && w.row_values) {
          // Node-major source: row j holds that node for every link, so a link past the row length
          // leaves 0.
          const double* row = w.row_values->row(j);
          if (row && link <= w.row_values->row_length()) v = row[link] / w.scale;
        }
        w.table(j, link) = v;
        if (j >= w.node_counts[link]) w.table(j, link) = 0.0;
      }
    } else if ((type & link_is_lake) && w.lake_source) {
      const int lake = w.lake_of_link ? w.lake_of_link[link] : 0;
      const bool known = lake >= 0 && lake <= w.lake_count;
      // A lake outside the table is still addressed, so that the range
      // report names the array when the writer ends.
      w.lake_values[lake] = known ? w.lake_source[lake] / w.scale : 0.0;
    }
  }
  if (!w.mass_file.is_open()) {
    std::printf("Error writing to link/node file...\n");
    // The step still advances, so the counts written at the end match the steps taken.
    ++w.step;
    return;
  }
  std::span<const double> lakes;
  // The span is one longer than the count, so lake numbers up to lake_count index it directly.
  if (w.lake_values.count() > 0)
    lakes = std::span<const double>(w.lake_values.data(),
                                    static_cast<std::size_t>(w.lake_values.count()) + 1);
  write_linknode_step(w.mass_file, w.link_count, w.node_counts, w.out_node_counts, w.link_types,
                      w.step, w.table, nullptr, lnk_value, w.lake_of_link, lakes);
  ++w.step;
}

void correct_linknode_count(guarded_file& file, int blocks) {
  if (blocks < 1) return;
  header_line found;
  if (!find_header_line(file, "NUM_TS", found)) return;
  // Skips the six letters of "NUM_TS"; the spaces after them are skipped next.
  const char* digits = found.text + 6;
  while (*digits == ' ') ++digits;
  const char* end = digits;
  while (*end >= '0' && *end <= '9') ++end;
  // Width of the existing number, the room the new one has.
  const int width = static_cast<int>(end - digits);
  // The header holds one less than the number of blocks written: 25 blocks give 24.
  const int last = blocks - 1;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%d", last);
  // Rewritten only when the count differs and fits; "%-*d" pads with spaces so "100" becomes "24 "
  // and the line keeps its length.
  if (width > 0 && std::atoi(digits) != last && length <= width &&
      std::fseek(found.handle.fp, found.offset + static_cast<long>(digits - found.text), SEEK_SET) == 0)
    std::fprintf(found.handle.fp, "%-*d", width, last);
}

void correct_linknode_counts(model_state& ms) {
  output_state& o = ms.output;
  correct_linknode_count(ms.channel.chan_depth_out_file, o.ts_chan_depth);
  correct_linknode_count(ms.channel.chan_discharge_out_file, o.ts_chan_discharge);
  correct_linknode_count(ms.channel.chan_velocity_out_file, o.ts_chan_velocity);
  correct_linknode_count(ms.channel.chan_stage_out_file, o.ts_chan_stage);
  correct_linknode_count(ms.channel.stream_sed_flux_file, o.ts_stream_sed_flux);
  // The flood file has one block, so its count is set to 0.
  correct_linknode_count(ms.channel.flood_stream_file, 1);
  correct_linknode_count(ms.pipe.pipe_flow_file, o.ts_pipe_flow);
  correct_linknode_count(ms.pipe.pipe_head_file, o.ts_pipe_head);
  correct_linknode_count(ms.pipe.pipe_tile_file, o.ts_pipe_tile);
  auto writers = [](jagged_array<mass_con_writer>& series) {
    for (int i = 1; i <= series.count(); ++i)
      if (mass_con_writer* row = series.row(i))
        for (int k = 1; k <= 2; ++k) correct_linknode_count(row[k].mass_file, row[k].step);
  };
  writers(o.channel_series);
  if (ms.constituent.nsm_out) {
    nsm_outputs2& st = ms.constituent.nsm_out->outputs2;
    writers(st.series);
    for (mass_con_writer* w : {&st.total_n_writer, &st.total_kn_writer, &st.total_p_writer})
      correct_linknode_count(w->mass_file, w->step);
  }
}

void close_shared_output_file(output_state& output) { close_guarded_file(output.qin_output_file); }

}  // namespace nivra
