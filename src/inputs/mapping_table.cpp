/*
 * Reads the mapping table file, which ties watershed grid cells to table rows through integer IDs
 * taken from index maps. A cmt_file reads the file forward only: read_head takes the header and
 * the INDEX_MAP list, find_card looks for a table's card and the map it names, read_count reads
 * the NUM_IDS count, and read_cmt_rows reads and checks that many rows. read_index_map then gives
 * every watershed-mask cell an ID, and read_cmt_table spreads each wanted column over the cells by
 * those IDs. Failures print a message and set the process stop flag, and callers test it with
 * stopped() so that nothing is reported twice.
 */
#include "inputs/mapping_table.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/errors.h"
#include "core/process.h"
#include "core/time_series.h"
#include "core/tokens.h"
#include "inputs/grid_state.h"
#include "maps/grid_map.h"
#include "maps/input_report.h"
#include "model/model_state.h"
#include "model/project.h"
#include "output/output_state.h"

namespace nivra {

namespace {

// True once a failure has set the process stop flag. Callers test it after steps that print their
// own message, so that they add no second report.
bool stopped() { return process.error_block.stop != 0; }

// Pairs a card code with the word that starts its line in the table file.
struct card_word {
  int code;
  const char* word;
};

// Card words in the order of recognition: the first word a line begins
// with decides.
constexpr card_word card_words[] = {
    {cmt_code_roughness, "ROUGHNESS"},
    {cmt_code_rough_exp, "ROUGH_EXP"},
    {cmt_code_ovr_flow_block, "OVR_FLOW_BLOCK"},
    {cmt_code_interception, "INTERCEPTION"},
    {cmt_code_retention, "RETENTION"},
    {cmt_code_ga_infiltration, "GREEN_AMPT_INFILTRATION"},
    {cmt_code_ga_soil_moisture, "GREEN_AMPT_INITIAL_SOIL_MOISTURE"},
    {cmt_code_richards_havercamp, "RICHARDS_EQN_INFILTRAIION_HAVERCAMP"},
    {cmt_code_richards_brooks, "RICHARDS_EQN_INFILTRATION_BROOKS"},
    {cmt_code_evapotranspiration, "EVAPOTRANSPIRATION"},
    {cmt_code_sediments, "SEDIMENTS"},
    {cmt_code_soil_erosion, "SOIL_EROSION_PROPS"},
    {cmt_code_material_index, "MATERIAL_INDEX"},
    {cmt_code_num_ids, "NUM_IDS"},
    {cmt_code_num_contam, "NUM_CONTAM"},
    {cmt_code_num_sed, "NUM_SED"},
    {cmt_code_multi_layer_soil, "MULTI_LAYER_SOIL"},
    {cmt_code_ratingcurves, "RATINGCURVES"},
    {cmt_code_index_map, "INDEX_MAP"},
    {cmt_code_contaminants, "CONTAMINANT_TRANSPORT"},
    {cmt_code_wetlands, "WETLAND_PROPERTIES"},
    {cmt_code_overland_boundary, "OVERLAND_BOUNDARY"},
    {cmt_code_gw_boundary, "GROUNDWATER_BOUNDARY"},
    {cmt_code_time_series_index, "TIME_SERIES_INDEX"},
    {cmt_code_well_table, "WELL_TABLE"},
    {cmt_code_groundwater, "GROUNDWATER"},
    {cmt_code_area_reduction, "AREA_REDUCTION"},
    {cmt_code_nsm_n, "NSM_N"},
    {cmt_code_nsm_p, "NSM_P"},
    {cmt_code_nsm_c, "NSM_C"},
    {cmt_code_nsm_oth, "NSM_OTH"},
    {cmt_code_dispersion, "DISPERSION"},
    {cmt_code_precip_conc, "PRECIP_CONC"},
    {cmt_code_partition, "PARTITION"},
    {cmt_code_nsm_soil_c, "NSM_SOIL_C"},
    {cmt_code_nsm_soil_n, "NSM_SOIL_N"},
    {cmt_code_nsm_soil_p, "NSM_SOIL_P"},
    {cmt_code_nsm_gw_n, "NSM_GW_N"},
    {cmt_code_nsm_gw_p, "NSM_GW_P"},
    {cmt_code_nsm_gw_oth, "NSM_GW_OTH"},
    {cmt_code_nsm_soil_km, "NSM_SOIL_KM"},
    {cmt_code_nsm_soil_koc, "NSM_SOIL_KOC"},
};

// Values per row of the plain tables, by code 1..34.
constexpr int value_counts[35] = {0, 1, 2, 1, 7, 1, 9, 11, 4, 0, 5, 8, 7, 0, 2, 0, 3, 2,
                                  1, 1, 4, 3, 2, 3, 1, 2, 5, 6, 4, 4, 2, 6, 6, 1, 5};

// Pairs a table's card code with the label printed for it by the start-up check.
struct checked_table {
  int code;
  const char* label;
};

// The tables of the start-up check, in the order of cmt_table_present.
constexpr checked_table checked_tables[cmt_table_count] = {
    {cmt_code_roughness, "Roughness"},
    {cmt_code_rough_exp, "Rough_exp"},
    {cmt_code_ovr_flow_block, "Ovr_flow_block"},
    {cmt_code_interception, "Interception"},
    {cmt_code_retention, "Retention"},
    {cmt_code_ga_infiltration, "G&A Infiltration"},
    {cmt_code_ga_soil_moisture, "G&A Soil Moisture"},
    {cmt_code_multi_layer_soil, "Multi layer G&A Infiltration"},
    {cmt_code_richards_havercamp, "Richards Havercamp"},
    {cmt_code_richards_brooks, "Richards Brooks"},
    {cmt_code_evapotranspiration, "Evapotranspiration"},
    {cmt_code_sediments, "Sediments"},
    {cmt_code_soil_erosion, "Sediment Erosion Properties"},
    {cmt_code_contaminants, "Contaminants"},
    {cmt_code_wetlands, "Wetlands"},
    {cmt_code_overland_boundary, "Overland Boundary"},
    {cmt_code_well_table, "Groundwater Wells"},
    {cmt_code_groundwater, "Groundwater"},
    {cmt_code_gw_boundary, "Groundwater Boundary"},
    {cmt_code_area_reduction, "Area Reduction"},
    {cmt_code_nsm_n, "NSM Nitrogen"},
    {cmt_code_nsm_p, "NSM Phosphorus"},
    {cmt_code_nsm_oth, "NSM Other"},
    {cmt_code_nsm_c, "NSM Carbon"},
    {cmt_code_dispersion, "NSM Dispersion"},
    {cmt_code_nsm_soil_c, "NSM Soil Carbon"},
    {cmt_code_nsm_soil_n, "NSM Soil Nitrogen"},
    {cmt_code_nsm_soil_p, "NSM Soil Phosphorus"},
    {cmt_code_nsm_gw_n, "NSM Groundwater Nitrogen"},
    {cmt_code_nsm_gw_p, "NSM Groundwater Phosphorus"},
    {cmt_code_nsm_gw_oth, "NSM Groundwater Other"},
    {cmt_code_nsm_soil_km, "NSM Soil Km"},
    {cmt_code_nsm_soil_koc, "NSM Soil Koc"},
};

// Value ranges shared by several table columns in cmt_column_range.
constexpr value_range not_negative = from_to(0, std::numeric_limits<double>::max());
constexpr value_range fraction = from_to(0, 1);

// Length limits for the file name and the map name of an INDEX_MAP line, enforced by read_head.
constexpr std::size_t max_map_file_chars = 303;
constexpr std::size_t max_map_name_chars = 39;

// Prefix test: true when line starts with word. An empty word matches any line.
bool begins_with(std::string_view line, std::string_view word) {
  return line.size() >= word.size() && line.compare(0, word.size(), word) == 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// True only if the whole token parses as a double, as decided by whole_token_double.
bool token_is_number(std::string_view token) {
  double v = 0.0;
  return whole_token_double(token, v);
}

// The numbers a row holds from p on, up to its end or the first word that
// is not a number (a note, passed over with the rest of the line).
int numbers_from(const std::string& line, std::size_t p) {
  // Worked example: with "0.3 0.2 note 5" after p, the result is 2. Counting stops at "note", and
  // the 5 after it is not counted.
  int count = 0;
  for (;;) {
    while (p < line.size() && is_blank(line[p])) ++p;
    std::size_t q = p;
    while (q < line.size() && !is_blank(line[q])) ++q;
    // The loop ends at the end of the line or at the first word that is not a number.
    if (p >= line.size() || !token_is_number(std::string_view(line).substr(p, q - p))) return count;
    ++count;
    p = q;
  }
}

}  // namespace

// Maps a start-up check slot to its card code. A slot outside 0..cmt_table_count-1 gives 0, which
// is no card.
int cmt_table_code(int slot) { return slot >= 0 && slot < cmt_table_count ? checked_tables[slot].code : 0; }

// Marks every check slot that has this code as read, in the grid's cmt_table_read flags.
void note_cmt_table_read(grid_state& grid, int code) {
  for (int slot = 0; slot < cmt_table_count; ++slot)
    if (checked_tables[slot].code == code) grid.cmt_table_read[slot] = 1;
}

// Pads the label with dots to 35 characters, then prints Y or N. For example, "Roughness" has 9
// characters and gets 26 dots. A label of 35 characters or more gets no dots.
void print_table_check_line(const char* label, bool present) {
  const int dots = 35 - static_cast<int>(std::string_view(label).size());
  std::printf("  %s%s%s\n", label, dots > 0 ? std::string(static_cast<std::size_t>(dots), '.').c_str() : "",
              present ? "Y" : "N");
}

// The first entry in card_words whose word prefixes the line wins, so the order of that table
// matters. A line starting "GROUNDWATER_BOUNDARY" would also match "GROUNDWATER", but it gets the
// boundary code because that entry comes first. A line that starts with no card word gives 0, and
// skip_to_rows relies on that.
int cmt_card_code(std::string_view line) {
  for (const card_word& w : card_words)
    if (begins_with(line, w.word)) return w.code;
  return 0;
}

// Reverse lookup used in messages. A code with no entry gives an empty string.
const char* cmt_card_name(int code) {
  for (const card_word& w : card_words)
    if (w.code == code) return w.word;
  return "";
}

// Codes outside 1..34 report 0 values per row.
int cmt_value_count(int code) { return code >= 1 && code <= 34 ? value_counts[code] : 0; }

// Gives the allowed range of value column `column`, counted from 1, in a row of table `code`.
// read_cmt_rows checks each value against it. Tables and columns not listed accept any number.
value_range cmt_column_range(int code, int column) {
  switch (code) {
    case cmt_code_roughness: return manning_roughness;
    case cmt_code_rough_exp: return from_to(0, 1000, "1/m");
    // A cell keeps some open ground (its water stands on it); a side may be
    // blocked whole, closing the face.
    case cmt_code_ovr_flow_block: return column == 1 ? from_below(0, 1) : fraction;
    case cmt_code_interception: return column == 1 ? from_to(0, 1000, "mm") : fraction;
    case cmt_code_retention: return retention_depth;
    case cmt_code_ga_infiltration:
      switch (column) {
        case 1: return from_to(0, 10000, "cm/h");   // saturated hydraulic conductivity
        case 2: return from_to(0, 100000, "cm");    // capillary head
        case 3: return above_to(0, 1);              // porosity
        case 4: return above_to(0, 100);            // pore distribution index
        case 5: return fraction;                    // residual saturation
        case 6: return fraction;                    // field capacity
        case 7: return fraction;                    // wilting point
        default: return any_number;
      }
    case cmt_code_ga_soil_moisture: return fraction;
    case cmt_code_evapotranspiration:
      switch (column) {
        case 1: return fraction;                    // albedo
        case 2: return from_to(0, 200, "m");        // vegetation height
        default: return not_negative;               // transmission coefficient, canopy resistance
      }
    case cmt_code_wetlands: return not_negative;
    case cmt_code_overland_boundary: return column == 1 ? from_to(0, 99) : any_number;
    case cmt_code_groundwater: return column == 1 ? from_to(0, 1e6, "cm/h") : above_to(0, 1);  // porosity
    case cmt_code_gw_boundary: return from_to(0, 9999);
    case cmt_code_area_reduction: return fraction;
    // Nutrient concentrations, amounts, dispersion and partition
    // coefficients.
    case cmt_code_nsm_n: case cmt_code_nsm_p: case cmt_code_nsm_c: case cmt_code_nsm_oth:
    case cmt_code_dispersion: case cmt_code_nsm_soil_c: case cmt_code_nsm_soil_n: case cmt_code_nsm_soil_p:
    case cmt_code_nsm_gw_n: case cmt_code_nsm_gw_p: case cmt_code_nsm_gw_oth: case cmt_code_nsm_soil_km:
    case cmt_code_nsm_soil_koc: return from_to(0, 1e12);
    default: return any_number;
  }
}

// Checks that need a whole row, beyond the per-column ranges, for Green-Ampt infiltration rows
// only. An empty string means the row passes. values holds the row's values from index 0, so the
// 3rd, 6th and 7th values are at indices 2, 5 and 6.
std::string cmt_row_fault(int code, const double* values) {
  if (code != cmt_code_ga_infiltration) return {};
  // The water a soil holds against gravity fits in its pores, and the
  // plants' wilting point lies below it (a field capacity of 0 is none
  // given: the processes that take it then use the initial content).
  const double porosity = values[2], field_capacity = values[5], wilting_point = values[6];
  char text[200];
  // Example: porosity 0.4 with field capacity 0.45 is refused here, before the wilting point is
  // looked at.
  if (field_capacity > porosity) {
    std::snprintf(text, sizeof text, "the field capacity %g (the row's 6th value) above its porosity %g (3rd value)",
                  field_capacity, porosity);
    return text;
  }
  if (field_capacity > 0.0 && wilting_point > field_capacity) {
    std::snprintf(text, sizeof text,
                  "the wilting point %g (the row's 7th value) above its field capacity %g (6th value)", wilting_point,
                  field_capacity);
    return text;
  }
  return {};
}

// The layout of the grid's mapping table: header word, map word, card recognizer, NUM_IDS code,
// card names, column ranges and the description used in messages. read_cmt_rows compares the
// address with this object to decide whether to apply cmt_row_fault.
const cmt_layout cmt_grid_layout{"NIVRA_INDEX_MAP_TABLES", "INDEX_MAP", cmt_card_code, cmt_code_num_ids,
                                 cmt_card_name, cmt_column_range, "mapping table file"};

// ---- The table file.

bool cmt_file::open(std::string_view name) {
  // Resets all reading state, so a reused cmt_file starts again from the top of the new file with
  // no maps and no current card.
  name_.assign(name);
  line_no_ = 0;
  at_end_ = false;
  maps_.clear();
  card_map_ = nullptr;
  return open_input_file(f_, name);
}

// Like open, but a file that cannot be opened is reported through set_error and report_error
// before false is returned.
bool cmt_file::open_or_report(std::string_view name) {
  if (open(name)) return true;
  set_error(64, "", name);
  report_error();
  return false;
}

// Reads the next line without using it up. The file position is saved, the line is read, the
// end-of-file and error flags are cleared so later reads still work, and the position is restored.
// line_no_ and line_ are left untouched.
bool cmt_file::peek_line(std::string& next) {
  if (at_end_ || !f_.is_open()) return false;
  const long at = std::ftell(f_.fp);
  if (at < 0) return false;
  const bool got = read_line(next, f_) != 0;
  std::clearerr(f_.fp);
  std::fseek(f_.fp, at, SEEK_SET);
  return got;
}

// True when the next unread line starts with a valid row ID. read_cmt_rows uses it to catch rows
// beyond the count.
bool cmt_file::row_follows() {
  std::string next;
  int id = 0;
  return peek_line(next) && cmt_row_id(next, id);
}

// Once the file has ended, each later call returns false and leaves line_ empty.
bool cmt_file::next_line() {
  if (at_end_ || !f_.is_open() || !read_line(line_, f_)) {
    at_end_ = true;
    line_.clear();
    return false;
  }
  ++line_no_;
  return true;
}

// Returns 0 if the first line is not the layout's header, -1 after reporting a malformed map line,
// and 1 otherwise. On return 1, line_ already holds the first line after the map list, which is
// where find_card starts looking.
int cmt_file::read_head() {
  if (!next_line() || !begins_with(line_, layout_.header)) return 0;
  const std::string_view map_word = layout_.map_word;
  // Each INDEX_MAP line gives a file name, and the rest of the line after it becomes the map's
  // name.
  while (next_line() && begins_with(line_, map_word)) {
    card_line cl(line_);
    std::string word, file;
    next_token(cl, word);
    next_token(cl, file);
    cmt_index_map m{std::string(cl.rest()), file};
    // The exact word check rejects lines such as "INDEX_MAPS", which pass the prefix test in the
    // loop condition.
    if (word != map_word || m.file.empty() || m.file.size() > max_map_file_chars ||
        m.name.size() > max_map_name_chars) {
      std::printf("Error: line %d of the %s %s is not a %s line: the word, a file name of at most %zu "
                  "characters and a map name of at most %zu characters\n",
                  line_no_, layout_.what, name_.c_str(), layout_.map_word, max_map_file_chars,
                  max_map_name_chars);
      stop_with_own_message();
      return -1;
    }
    maps_.push_back(std::move(m));
  }
  return 1;
}

namespace {

// A map's name as its lines may write it, quoted or not: without one pair
// of enclosing double quotes (white space counts: "soils " is not "soils").
std::string_view bare_map_name(std::string_view name) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return name;
}

}  // namespace

const cmt_index_map* cmt_file::find_map(std::string_view map_name) const {
  // A later line of the same name is the one found first, as the list is
  // searched from its newest entry. `soil` and `"soil"` name the same map.
  const std::string_view wanted = bare_map_name(map_name);
  for (auto it = maps_.rbegin(); it != maps_.rend(); ++it)
    if (bare_map_name(it->name) == wanted) return &*it;
  return nullptr;
}

// Scans forward from the current line, and never back, so each card search needs a freshly opened
// file. Returns true once the card is found, even if the map it names is unknown; in that case
// card_map() stays null and callers must test it. The card line stays in line_.
bool cmt_file::find_card(int code) {
  card_map_ = nullptr;
  // The line after the map list is already in line_.
  while (!at_end_) {
    if (line_code() == code) {
      // The map name is everything from the second word on. A card line with no blank after its
      // word leaves no name, and card_map_ stays null.
      const std::size_t second = line_.find_first_not_of(" \t", line_.find_first_of(" \t"));
      card_map_ = second == std::string::npos ? nullptr : find_map(std::string_view(line_).substr(second));
      return true;
    }
    next_line();
  }
  return false;
}

// Reads the line after the current one, which must be the card with this code. Any other line
// gives 0 with no message. A malformed count also gives 0, but it sets the stop flag, which lets
// callers tell the two cases apart.
int cmt_file::read_count(int code) {
  if (!next_line() || line_code() != code) return 0;
  card_line cl(line_);
  std::string word, number;
  next_token(cl, word);
  next_token(cl, number);
  int n = 0;
  if (!whole_token_int(number, n) || n < 0) {
    std::printf("Error: line %d of the %s %s gives %s the count \"%s\"; it takes a whole number from 0\n",
                line_no_, layout_.what, name_.c_str(), layout_.card_name(code), number.c_str());
    stop_with_own_message();
    return 0;
  }
  // A second number would be read by nothing: the count of one table (or
  // of one contaminant's rows) is one number. Words after it are a note.
  if (std::string more; next_token(cl, more) && token_is_number(more)) {
    std::printf("Error: line %d of the %s %s gives %s the count %s and then \"%s\"; the line takes one whole "
                "number\n",
                line_no_, layout_.what, name_.c_str(), layout_.card_name(code), number.c_str(), more.c_str());
    stop_with_own_message();
    return 0;
  }
  return n;
}

// Passes over card lines until the first line that is not a card, normally the column header. The
// rows follow that line.
bool cmt_file::skip_to_rows() {
  while (next_line())
    if (line_code() == 0) return true;
  return false;
}

// ---- Rows.

bool cmt_row_id(std::string_view line, int& id) {
  // The ID is the trimmed text of the first cmt_id_columns characters. For example, "    12" gives
  // 12. A blank field, a non-integer, or a number outside 1..cmt_largest_id is not an ID.
  const std::string_view field = line.substr(0, cmt_id_columns);
  const std::size_t b = field.find_first_not_of(" \t");
  const std::size_t e = field.find_last_not_of(" \t");
  return b != std::string_view::npos && whole_token_int(field.substr(b, e - b + 1), id) && id >= 1 &&
         id <= cmt_largest_id;
}

bool read_cmt_rows(cmt_file& f, int code, int n, int n_values, cmt_rows& rows) {
  rows = cmt_rows{};
  rows.n_values = n_values;
  // Rows start zeroed. On failure the partly filled ids and values remain but are not counted.
  rows.ids.resize(static_cast<std::size_t>(n));
  rows.values.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n_values), 0.0);
  const char* table = f.layout().card_name(code);
  std::unordered_map<int, int> first_row_line;  // line of each ID's row
  for (int r = 0; r < n; ++r) {
    if (!f.next_line()) {
      std::printf("Error: the %s table of the %s %s ends after %d of its %d rows\n", table,
                  f.layout().what, f.name().c_str(), r, n);
      stop_with_own_message();
      return false;
    }
    const std::string& line = f.line();
    int id = 0;
    if (!cmt_row_id(line, id)) {
      std::printf("Error: line %d of the %s %s is a row of the %s table without an ID in columns 1 to 6 "
                  "(a whole number from 1 to %d): row %d of the %d its NUM_IDS card counts\n",
                  f.line_no(), f.layout().what, f.name().c_str(), table, cmt_largest_id, r + 1, n);
      stop_with_own_message();
      return false;
    }
    if (r == 0) rows.first_line = f.line_no();
    // A second row of an ID would overwrite the first.
    if (const auto [at, fresh] = first_row_line.try_emplace(id, f.line_no()); !fresh) {
      std::printf("Error: line %d of the %s %s gives the ID %d a second row of the %s table (the first at line %d)\n",
                  f.line_no(), f.layout().what, f.name().c_str(), id, table, at->second);
      stop_with_own_message();
      return false;
    }
    rows.ids[static_cast<std::size_t>(r)] = id;
    if (id > rows.largest_id) rows.largest_id = id;
    // The values: blank- or tab-separated words from column 87 on.
    std::size_t p = cmt_value_column - 1;
    for (int c = 1; c <= n_values; ++c) {
      while (p < line.size() && is_blank(line[p])) ++p;
      std::size_t q = p;
      while (q < line.size() && !is_blank(line[q])) ++q;
      if (p >= line.size()) {
        std::printf("Error: line %d of the %s %s holds %d values from column %d; a row of the %s table "
                    "holds %d\n",
                    f.line_no(), f.layout().what, f.name().c_str(), c - 1, cmt_value_column, table, n_values);
        stop_with_own_message();
        return false;
      }
      const std::string_view token(line.data() + p, q - p);
      double v = 0.0;
      // Each value is checked against its column's range, so the message can describe the allowed
      // values.
      const value_range range = f.layout().column_range(code, c);
      if (!whole_token_double(token, v) || !range.contains(v)) {
        std::printf("Error: line %d of the %s %s holds %.*s as value %d of a row of the %s table; it "
                    "takes %s.\n",
                    f.line_no(), f.layout().what, f.name().c_str(), static_cast<int>(token.size()), token.data(),
                    c, table, range.describe().c_str());
        stop_with_own_message();
        return false;
      }
      rows.values[static_cast<std::size_t>(r) * static_cast<std::size_t>(n_values) + c - 1] = v;
      p = q;
    }
    // A value beyond the row's count would be given to nothing; words
    // after the values are a note.
    if (const int more = numbers_from(line, p); more > 0) {
      std::printf("Error: line %d of the %s %s holds %d values from column %d; a row of the %s table holds %d\n",
                  f.line_no(), f.layout().what, f.name().c_str(), n_values + more, cmt_value_column, table,
                  n_values);
      stop_with_own_message();
      return false;
    }
    // The whole-row checks of cmt_row_fault run only for the grid's own layout.
    if (&f.layout() == &cmt_grid_layout) {
      const double* row = rows.values.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(n_values);
      if (const std::string fault = cmt_row_fault(code, row); !fault.empty()) {
        std::printf("Error: line %d of the %s %s gives a row of the %s table %s.\n", f.line_no(), f.layout().what,
                    f.name().c_str(), table, fault.c_str());
        stop_with_own_message();
        return false;
      }
    }
  }
  // A row beyond the count of NUM_IDS would be left unread.
  if (f.row_follows()) {
    std::printf("Error: line %d of the %s %s is a row of the %s table beyond the %d rows of its NUM_IDS card\n",
                f.line_no() + 1, f.layout().what, f.name().c_str(), table, n);
    stop_with_own_message();
    return false;
  }
  rows.count = n;
  return true;
}

// ---- Index maps.

bool read_index_map(model_state& ms, std::string_view file_name, int largest_id, array1d<int>& cell_ids,
                    index_map_position* outside, zero_id zero) {
  // Gives every cell of the watershed mask the ID its index map holds there. The IDs go into
  // cell_ids from index 1, in the mask's row-major order, matching the grid's numbering of cells.
  // Cells outside the mask are not stored. Their first nonzero ID can be recorded in *outside, if
  // outside is given and its id is still 0. Returns false after reporting any failure.
  grid_state& grid = ms.grid;
  guarded_file f;
  if (!open_input_file(f, file_name)) {
    set_error(65, "", file_name);
    report_error();
    return false;
  }
  std::FILE* fp = f.fp;
  // The header is the map's own: the grid's stays that of the watershed mask.
  map_extent extent;
  int map_rows = 0, map_cols = 0;
  if (!read_map_header(fp, file_name, extent.north, extent.south, extent.east, extent.west, map_rows, map_cols)) {
    stop_with_own_message();
    return false;
  }
  // A map of another size or extent than the grid is refused before its
  // body is read.
  if (map_rows != grid.proj_rows || map_cols != grid.proj_cols) {
    print_map_size_fault(file_name, map_rows, map_cols, grid.proj_rows, grid.proj_cols);
    stop_with_own_message();
    return false;
  }
  if (!map_extent_matches(file_name, extent, grid)) {
    stop_with_own_message();
    return false;
  }
  if (cell_ids.size() != grid.ncells) cell_ids.alloc(grid.ncells);

  // count[id] tallies the watershed cells of each ID, for the report after the body is read. Its
  // size relies on the later refusal of IDs above largest_id.
  std::vector<int> count(static_cast<std::size_t>(largest_id) + 1, 0);
  int stored = 0, zero_cells = 0, zero_row = 0, zero_col = 0;
  const std::string name(file_name);
  // The body is judged whole (its layout, and a value too many or too
  // few) before its first row is handed out.
  int_map_rows body(fp, map_rows, map_cols);
  for (int r = 1; r <= map_rows; ++r) {
    const int_map_rows::row_read got = body.next_row();
    if (got == int_map_rows::row_read::end_of_file) {
      set_error(70, "", file_name);
      report_error();
      return false;
    }
    if (got == int_map_rows::row_read::fault) {
      body.print_fault(name);
      stop_with_own_message();
      return false;
    }
    const int* m = grid.mask[r].data();
    const std::vector<int_map_value>& row = body.row();
    for (int c = 1; c <= map_cols; ++c) {
      const int_map_value& token = row[static_cast<std::size_t>(c - 1)];
      const int id = token.value;
      // An integer token is no-data when is_no_data_value says so; a non-integer token only when
      // it is a star.
      const bool no_data = token.integer ? is_no_data_value(id) : token.star;
      if (no_data && m[c] != 0) {
        std::printf("Error: the index map %s holds the no-data value %s at row %d, column %d, a cell of the "
                    "watershed mask; every watershed cell needs an ID.\n",
                    name.c_str(), token.integer ? std::to_string(id).c_str() : "*", r, c);
        stop_with_own_message();
        return false;
      }
      if (no_data) continue;  // outside the watershed, passed over as any value there
      if (!token.integer || id < 0) {
        std::printf("Error: the index map %s holds a value that is not an ID (a whole number from 0) at row "
                    "%d, column %d\n",
                    name.c_str(), r, c);
        stop_with_own_message();
        return false;
      }
      if (m[c] == 0) {
        // Only the first nonzero ID outside the mask is kept, because the test requires
        // outside->id to still be 0.
        if (outside && id != 0 && outside->id == 0) *outside = index_map_position{id, r, c};
        continue;
      }
      // IDs above the largest one of the table are refused. Every stored ID can then index count
      // and the by-ID tables built from the rows.
      if (id > largest_id) {
        set_error(71, "", file_name, r, c);
        report_error();
        return false;
      }
      // The guard runs before the write, so cell_ids is never written past grid.ncells.
      if (++stored > grid.ncells) {
        std::printf("Error: the index map %s has more watershed cells than the watershed mask numbered\n",
                    name.c_str());
        stop_with_own_message();
        return false;
      }
      cell_ids[stored] = id;
      ++count[static_cast<std::size_t>(id)];
      // zero_cells++ == 0 is true only for the first ID-0 cell, so the warning names the first
      // such position found.
      if (id == 0 && zero_cells++ == 0) {
        zero_row = r;
        zero_col = c;
      }
    }
  }
  for (int id = 1; id <= largest_id; ++id)
    if (count[static_cast<std::size_t>(id)] > 0)
      input_report(ms, console_rule::unless_quiet, "In map %s category %d has %d values\n", name.c_str(), id,
                   count[static_cast<std::size_t>(id)]);
  // A watershed cell without an ID takes 0 for every value of the table;
  // the cells after it keep their own.
  if (zero_cells > 0 && zero == zero_id::missing) {
    char text[2300];
    std::snprintf(text, sizeof text,
                  "Warning: %d watershed cells of the index map %s have the ID 0 (the first at row %d, column "
                  "%d); they take 0 for the values of its tables\n",
                  zero_cells, name.c_str(), zero_row, zero_col);
    report_text(text);
  }
  return true;
}

// Builds a table indexed by ID for one column. IDs with no row keep 0. Its size is largest_id+1,
// enough for every ID that read_index_map lets through.
void cmt_column_lookup(const cmt_rows& rows, int column, std::vector<double>& lookup) {
  lookup.assign(static_cast<std::size_t>(rows.largest_id) + 1, 0.0);
  for (int r = 0; r < rows.count; ++r) lookup[static_cast<std::size_t>(rows.ids[static_cast<std::size_t>(r)])] = rows.value(r, column);
}

// Copies lookup[id] into each cell, counting cells from 1, up to the shorter of the two arrays.
// Every cell's ID must be a valid index into lookup.
void fill_cells_from_ids(const std::vector<double>& lookup, const array1d<int>& cell_ids, array1d<double>& dest) {
  const int n = cell_ids.size() < dest.size() ? cell_ids.size() : dest.size();
  const int* id = cell_ids.data();
  double* d = dest.data();
  const double* l = lookup.data();
  for (int k = 1; k <= n; ++k) d[k] = l[id[k]];
}

// ---- The plain tables.

bool cmt_open_table(std::string_view table_file, cmt_file& f, int code, int& n) {
  // n is 0 on every failure. Returns true only with an open file positioned on the table's NUM_IDS
  // line and n > 0.
  n = 0;
  if (!f.open_or_report(table_file)) return false;
  const int head = f.read_head();
  if (head < 0) return false;
  // The count is read only when the card was found and names a map known to the INDEX_MAP list. A
  // missing card, an unknown map or a zero count all leave n at 0.
  if (head == 1 && f.find_card(code) && f.card_map()) n = f.read_count(f.layout().num_ids_code);
  // A malformed count has already printed its own message, so it is not reported a second time as
  // a missing table.
  if (stopped()) return false;
  if (n == 0) {
    set_error(66, f.layout().card_name(code));
    report_error();
    return false;
  }
  return true;
}

// Reads table `code` and writes column c of each row into *destinations[c-1] for every cell, for
// the first seven columns only. Null entries are skipped. A non-empty precip_values asks for a
// PRECIP_CONC line right after the count, with one number per element. Returns 1 on success and 0
// after a reported failure.
int read_cmt_table(model_state& ms, int code, const std::array<array1d<double>*, 7>& destinations,
                   std::span<double> precip_values) {
  note_cmt_table_read(ms.grid, code);
  // The time series index table is read before the first table that needs it.
  if (!ms.grid.ts_index_read && !read_ts_index_table(ms)) return 0;
  cmt_file f;
  int n = 0;
  if (!cmt_open_table(ms.project.mapping_table.view(), f, code, n)) return 0;
  if (!precip_values.empty()) {
    // If the line after the count is not PRECIP_CONC, that line has been read and is passed over
    // as the column header.
    if (f.next_line() && f.line_code() == cmt_code_precip_conc) {
      card_line cl(f.line());
      std::string word;
      next_token(cl, word);
      for (double& v : precip_values) {
        std::string_view token;
        // next_number_token must return 1 for each element. The message gives the number read so
        // far, taken from the position of v in the span.
        if (next_number_token(cl, token, v) != 1 || !std::isfinite(v)) {
          std::printf("Error: the PRECIP_CONC line (line %d) of the %s table of the mapping table file %s holds "
                      "%zu concentrations; the table takes %zu numbers\n",
                      f.line_no(), cmt_card_name(code), f.name().c_str(),
                      static_cast<std::size_t>(&v - precip_values.data()), precip_values.size());
          stop_with_own_message();
          return 0;
        }
        // The rain's concentration of a constituent: none below 0.
        if (v < 0.0) {
          std::printf("Error: the PRECIP_CONC line (line %d) of the %s table of the mapping table file %s gives "
                      "concentration %zu as %g; the rain's concentration takes a finite number of at least 0 "
                      "(g/m3).\n",
                      f.line_no(), cmt_card_name(code), f.name().c_str(),
                      static_cast<std::size_t>(&v - precip_values.data()) + 1, v);
          stop_with_own_message();
          return 0;
        }
      }
      // A value beyond the table's constituents would be given to none.
      std::string_view token;
      double extra = 0.0;
      // Any further number on the line is an error. The loop counts them all so the message gives
      // the total found.
      if (next_number_token(cl, token, extra) == 1) {
        std::size_t given = precip_values.size() + 1;
        while (next_number_token(cl, token, extra) == 1) ++given;
        std::printf("Error: the PRECIP_CONC line (line %d) of the %s table of the mapping table file %s holds "
                    "%zu concentrations; the table takes %zu numbers\n",
                    f.line_no(), cmt_card_name(code), f.name().c_str(), given, precip_values.size());
        stop_with_own_message();
        return 0;
      }
      f.next_line();  // the column header
    }
  } else {
    // Without PRECIP_CONC, card lines are passed over up to the column header.
    f.skip_to_rows();
  }
  const int v = cmt_value_count(code);
  cmt_rows rows;
  if (!read_cmt_rows(f, code, n, v, rows)) return 0;
  // The map's file name is copied from the card's map entry, which read_cmt_rows does not change.
  const std::string map_file = f.card_map()->file;
  // When index maps are skipped, the rows are still read and checked but no cell is filled.
  if (ms.output.skip_index_maps) return 1;
  array1d<int> cell_ids;
  if (!read_index_map(ms, map_file, rows.largest_id, cell_ids)) return 0;
  // One pass over the cells fills every column: a table of the values by
  // ID, the columns of an ID side by side.
  std::array<double*, 7> dest{};
  std::array<int, 7> column{};
  int used = 0;
  // The wanted columns are packed to the front. For example, if only destinations[0] and [2] are
  // set, used is 2 and column holds 1 and 3.
  for (int c = 1; c <= v && c <= 7; ++c) {
    array1d<double>* d = destinations[static_cast<std::size_t>(c - 1)];
    if (!d) continue;
    if (d->size() < ms.grid.ncells) d->alloc(ms.grid.ncells);
    dest[static_cast<std::size_t>(used)] = d->data();
    column[static_cast<std::size_t>(used++)] = c;
  }
  if (used == 0) return 1;
  // by_id keeps the used columns of one ID next to each other, at index id*used + u. With used =
  // 2, ID 4's values sit at 8 and 9. IDs without a row, ID 0 included, stay 0.
  std::vector<double> by_id(static_cast<std::size_t>(rows.largest_id + 1) * static_cast<std::size_t>(used), 0.0);
  for (int r = 0; r < rows.count; ++r)
    for (int u = 0; u < used; ++u)
      by_id[static_cast<std::size_t>(rows.ids[static_cast<std::size_t>(r)]) * static_cast<std::size_t>(used) +
            static_cast<std::size_t>(u)] = rows.value(r, column[static_cast<std::size_t>(u)]);
  const int* id = cell_ids.data();
  // cell_ids comes from read_index_map, so every ID here is at most rows.largest_id and stays
  // inside by_id.
  for (int k = 1; k <= ms.grid.ncells; ++k) {
    const double* values = by_id.data() + static_cast<std::size_t>(id[k]) * static_cast<std::size_t>(used);
    for (int u = 0; u < used; ++u) dest[static_cast<std::size_t>(u)][k] = values[u];
  }
  return 1;
}

// The flag is set before any reading, so read_cmt_table never asks for this table again, even
// after a failure. The table is optional: a file without the header or without TIME_SERIES_INDEX
// gives 1 with nothing added.
int read_ts_index_table(model_state& ms) {
  ms.grid.ts_index_read = 1;
  cmt_file f;
  if (!f.open_or_report(ms.project.mapping_table.view())) return 0;
  const int head = f.read_head();
  if (head < 0) return 0;
  if (head == 0 || !f.find_card(cmt_code_time_series_index)) return 1;
  const int n = f.read_count(cmt_code_num_ids);
  if (stopped()) return 0;
  if (n == 0) return 1;
  f.skip_to_rows();
  for (int r = 1; r <= n; ++r) {
    const bool got = f.next_line();
    int id = 0;
    // The series name is the first word after the ID columns. A line no longer than the ID field
    // has no name and is refused.
    card_line rest(f.line().size() > cmt_id_columns ? f.line().substr(cmt_id_columns) : std::string());
    std::string series_name;
    if (!got || !cmt_row_id(f.line(), id) || !next_token(rest, series_name)) {
      std::printf("Error: line %d of the mapping table file %s is not a row of the TIME_SERIES_INDEX table: "
                  "an ID in columns 1 to 6, then the name of a time series\n",
                  f.line_no(), f.name().c_str());
      stop_with_own_message();
      return 0;
    }
    input_report(ms, console_rule::unless_quiet, "Adding table to list: %s... ", series_name.c_str());
    // A name with no matching time series is reported as a failure but still passed to
    // ts_add_index, with a null series.
    time_series* ts = find_time_series(series_name);
    input_report(ms, console_rule::unless_quiet, ts ? "Success!\n" : "Failure, table not found.\n");
    ts_add_index(id, ts);
  }
  return 1;
}

// Records in cmt_table_present, slot by slot in the order of checked_tables, whether each table
// can be used, and prints a Y/N list unless quiet is set. If the file cannot be opened, that is
// reported once and nothing is recorded. Each slot reopens the file, since find_card only reads
// forward.
void check_cmt_tables(std::string_view table_file, int* cmt_table_present, int skip_index_maps, int quiet) {
  if (cmt_file probe; !probe.open_or_report(table_file)) return;
  if (!quiet) std::printf("\nChecking 2D grid mapping tables...\n");
  for (int slot = 0; slot < cmt_table_count; ++slot) {
    const checked_table& t = checked_tables[slot];
    cmt_file f;
    bool present = false;
    if (f.open(table_file) && f.read_head() == 1 && f.find_card(t.code)) {
      // Contaminant and sediment tables count as present when their count card gives more than
      // zero. No index map is checked for them here.
      if (t.code == cmt_code_contaminants || t.code == cmt_code_sediments) {
        const int count_code = t.code == cmt_code_contaminants ? cmt_code_num_contam : cmt_code_num_sed;
        present = f.read_count(count_code) > 0;
      } else if (!skip_index_maps) {
        // A table whose index map is missing cannot give its values to
        // the cells: it is refused, naming the map and its file.
        const std::string card_line = f.line();
        const int card_line_no = f.line_no();
        guarded_file map;
        if (!f.card_map()) {
          std::printf("Error: line %d of the mapping table file %.*s (%s) names an index map that no INDEX_MAP line "
                      "of the file gives.\n",
                      card_line_no, static_cast<int>(table_file.size()), table_file.data(), card_line.c_str());
          stop_with_own_message();
        } else if (!(present = open_input_file(map, f.card_map()->file)) && !stopped()) {
          std::printf("Error: the %s table at line %d of the mapping table file %.*s takes its IDs from the index map "
                      "%s, whose file %s cannot be opened.\n",
                      cmt_card_name(t.code), card_line_no, static_cast<int>(table_file.size()), table_file.data(),
                      f.card_map()->name.c_str(), f.card_map()->file.c_str());
          stop_with_own_message();
        }
      }
    }
    // The check ends at the first stop, leaving later slots unset.
    if (stopped()) return;
    cmt_table_present[slot] = present ? 1 : 0;
    if (!quiet) print_table_check_line(t.label, present);
  }
  // A table of materials: no process of this version takes its values, so
  // it stops the run rather than being passed over.
  if (cmt_file f; f.open(table_file) && f.read_head() == 1 && f.find_card(cmt_code_material_index))
    report_card_not_available(cmt_card_name(cmt_code_material_index));
}

// ---- Quoted fields.

void split_quoted(std::string& text, std::string& first) {
  // Takes the first double-quoted field of text into first, quotes included, and leaves text
  // starting at the next quote. For example, text `"a b" "c"` gives first `"a b"` and text `"c"`.
  // Empty text gives first a single quote. Text with one quote gives first everything from it and
  // empties text. Text without quotes gives an empty first and empties text.
  if (text.empty()) {
    first.assign(1, '"');
    return;
  }
  const std::size_t q1 = text.find('"');
  const std::size_t q2 = q1 == std::string::npos ? q1 : text.find('"', q1 + 1);
  if (q2 == std::string::npos) {
    first = q1 == std::string::npos ? std::string() : text.substr(q1);
    text.clear();
    return;
  }
  first = text.substr(q1, q2 - q1 + 1);
  const std::size_t q3 = text.find('"', q2 + 1);
  text = q3 == std::string::npos ? std::string() : text.substr(q3);
}

// Removes every double quote from text, wherever it occurs.
void erase_quotes(std::string& text) { std::erase(text, '"'); }

}  // namespace nivra
