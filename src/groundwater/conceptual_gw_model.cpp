// The conceptual groundwater model: two linear stores, their parameter file
// and the upslope area that spreads their outflow over the channels.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/coordinate_text.h"
#include "core/guarded_file.h"
#include "core/tokens.h"
#include "groundwater/lumped_files.h"
#include "groundwater/sacramento.h"
#include "inputs/grid_state.h"

namespace nivra {

// Both stores drain first, each by its rate times what it holds, so the input p of this step only
// adds to them and leaves them no sooner than the next call. Then p is split between the stores.
// Worked example: fast_max 10, slow_max 30, fast_content 5 and slow_content 15 after draining give
// rf 0.5, h 0.5, room 1.0 and to_slow 0.75 p.
congw_outflows congw_two_store(double p, congw_store_block& s) {
  congw_outflows q;
  q.fast = s.fast_content * s.fast_rate;
  s.fast_content *= 1.0 - s.fast_rate;
  q.slow = s.slow_content * s.slow_rate;
  s.slow_content *= 1.0 - s.slow_rate;
  if (p > 0.0) {
    // The slow store takes the larger share the emptier it is against the
    // fast one; what it cannot hold goes to the fast store.
    const double rf = s.fast_content / s.fast_max;
    // h weighs the fast store's capacity against the mean of both. Equal capacities give h = 1,
    // and a small fast store gives a small h, which sends more of p to the slow store.
    const double h = 2.0 * s.fast_max / (s.slow_max + s.fast_max);
    const double room = (1.0 - s.slow_content / s.slow_max) + (1.0 - rf);
    // room is at or below 0 only when both stores are at or above capacity, and then all of p goes
    // to the fast store. The clamp keeps the slow store's share within 0 to p when h(1 - rf)
    // exceeds room.
    double to_slow = room > 0.0 ? std::clamp((1.0 - h * (1.0 - rf) / room) * p, 0.0, p) : 0.0;
    s.slow_content += to_slow;
    // What would lift the slow store past slow_max is taken back from its share and added to the
    // fast store on the next line.
    if (s.slow_content > s.slow_max) {
      to_slow -= s.slow_content - s.slow_max;
      s.slow_content = s.slow_max;
    }
    s.fast_content += p - to_slow;
  }
  s.congw_outflow = q.slow + q.fast;
  return q;
}

int conceptual_gw_card_index(std::string& line) {
  static const char* const words[] = {"slow_max",     "fast_max",     "slow_rate",        "fast_rate",
                                      "slow_content", "fast_content", "underflow_percent"};
  return lumped_card_index(line, "nivra_conceptual_gw", words, 7);
}

// Reads the seven cards into the store block. Negative values are moved to defaults and flagged
// with a warning. Out-of-range capacities or rates end the read with false. On success the
// contents are turned into depths and the maximum outflow is set.
bool read_conceptual_gw(guarded_file& f, std::string_view name, congw_store_block& s) {
  static const char* const cards[7] = {"slow_max",     "fast_max",     "slow_rate",        "fast_rate",
                                       "slow_content", "fast_content", "underflow_percent"};
  double* const fields[7] = {&s.slow_max,     &s.fast_max,     &s.slow_rate,        &s.fast_rate,
                             &s.slow_content, &s.fast_content, &s.underflow_percent};
  const lumped_file_layout layout{"NIVRA_CONCEPTUAL_GW",
                                  {"The specified Sacramento model input parameter file does not",
                                   "have the proper header: NIVRA_CONCEPTUAL_GW ",
                                   "Program terminated in read_conceptual_gw"},
                                  {"Premature end-of-file in the Conceptual GW parameter input file.",
                                   "The file should contain 9 parameters.  Only %d parameters read.",
                                   "Program terminated in read_conceptual_gw."},
                                  {"Duplicate cards read in Conceptual_GW parameter file.",
                                   "There should be only 8 different cards in the file", "with no duplicates.",
                                   "Program terminated in read_conceptual_gw"},
                                  "conceptual groundwater"};
  // Maps the cards' indices 1 to 7 onto fields 0 to 6. Index 0 marks the header line, and any
  // other index is treated as another line.
  auto index_of = [](std::string& line) {
    const int k = conceptual_gw_card_index(line);
    if (k >= 1 && k <= 7) return k - 1;
    return k == 0 ? lumped_header : lumped_other;
  };
  if (!read_lumped_cards(f, name, layout, 7, cards, fields, index_of)) return false;

  const struct {
    double* v;
    double moved_to;
    const char* warning;
  } negatives[] = {{&s.slow_max, 10.0, "WARNING:slow_max changed!"},
                   {&s.fast_max, 10.0, "WARNING:fast_max changed!"},
                   {&s.slow_rate, 0.01, "WARNING:slow_rate changed!"},
                   {&s.fast_rate, 0.01, "WARNING:fast_rate changed!"},
                   {&s.slow_content, 0.01, "WARNING:slow_content changed!"},
                   {&s.fast_content, 0.01, "WARNING:fast_content changed!"}};
  // Only negative values are replaced. A zero capacity passes here and is rejected by the capacity
  // check below.
  for (const auto& k : negatives) {
    if (*k.v >= 0.0) continue;
    *k.v = k.moved_to;
    std::fprintf(stderr, "%s\n", k.warning);
  }
  if (s.underflow_percent > 1.0) {
    s.underflow_percent = 0.01;
    std::fprintf(stderr, "WARNING:underflow_percent changed!\n");
  }
  // A store of no capacity cannot take a share of the input; a store cannot
  // release more than it holds.
  const struct {
    double v;
    const char* card;
    bool capacity;
  } checks[] = {{s.slow_max, "slow_max", true},
                {s.fast_max, "fast_max", true},
                {s.slow_rate, "slow_rate", false},
                {s.fast_rate, "fast_rate", false}};
  for (const auto& k : checks) {
    // A capacity must be above 0 because the split above divides by both capacities. A rate must
    // be at most 1 because each step keeps content times (1 - rate), which would turn negative
    // above 1.
    if (k.capacity ? k.v > 0.0 : k.v <= 1.0) continue;
    std::printf("Error: the %s card of the conceptual groundwater parameter file %.*s gives %g; %s.\n", k.card,
                static_cast<int>(name.size()), name.data(), k.v,
                k.capacity ? "a capacity must be above 0" : "a store releases at most all it holds (1)");
    return false;
  }
  // The outflow of both stores draining while full. It is computed before the contents are scaled,
  // though neither depends on the other.
  s.congw_max_outflow = s.slow_max * s.slow_rate + s.fast_max * s.fast_rate;
  // The contents are read as fractions of capacity and become depths here. For example,
  // slow_content 0.5 with slow_max 40 gives 20.
  s.slow_content *= s.slow_max;
  s.fast_content *= s.fast_max;
  s.congw_outflow = 0.0;
  return true;
}

// Copies the accumulated area of cells 1 to ncells. When flow_accumulation fails it returns false
// and leaves upslope_area as it was.
bool produce_upslope_area(const grid_state& grid, array1d<double>& upslope_area) {
  std::vector<double> index, area;
  if (!flow_accumulation(grid, index, area)) return false;
  for (int c = 1; c <= grid.ncells; ++c) upslope_area[c] = area[static_cast<std::size_t>(c)];
  return true;
}

// Returns false, with a message, when upslope.out cannot be opened. The header gives the mask's
// edges as text and its row and column counts.
bool write_upslope_grid(const grid_state& grid) {
  guarded_file out;
  if (!open_guarded_file(out, "upslope.out", "w")) {
    std::printf("Error: unable to open upslope.out for writing\n");
    return false;
  }
  // The header of the mask's grid, its edges as the mask gives them.
  std::fprintf(out.fp, "north: %s\nsouth: %s\neast:  %s\nwest:  %s\nrows:  %d\ncols:  %d\n",
               coordinate_text(grid.north).c_str(), coordinate_text(grid.south).c_str(),
               coordinate_text(grid.east).c_str(), coordinate_text(grid.west).c_str(), grid.nrows, grid.ncols);
  for (int r = 1; r <= grid.nrows; ++r) std::fprintf(out.fp, "\n");
  return true;
}

}  // namespace nivra
