/*
 * Reads the card files of the lumped models and computes the flow accumulation that their outflow
 * maps build on. read_lumped_cards checks the header line, then hands each later line to the
 * caller's index_of, which names the card and cuts its word off. It stores the next token as that
 * card's value through the fields pointers, and stops on a card given twice, a bad number or an
 * end of file before every card is read. flow_accumulation sweeps the grid in passes and settles a
 * cell only once all its higher neighbours are settled, so a cell's area is complete when it is
 * passed downhill.
 */
#include "groundwater/lumped_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/guarded_file.h"
#include "core/tokens.h"
#include "inputs/grid_state.h"

namespace nivra {

void print_lumped_lines(std::initializer_list<const char*> lines) {
  for (const char* l : lines) std::printf("%s\n", l);
}

// Returns the matched word's position plus one, so that 0 stays free for the header. Once a word
// is read, the line keeps only what follows it, which the caller then parses as the value.
int lumped_card_index(std::string& line, const char* header, const char* const* words, int count) {
  card_line l(line);
  std::string word;
  if (!next_token(l, word)) return count + 1;
  const std::string w = to_lower(word);
  line = std::string(l.rest());
  if (w == header) return 0;
  for (int i = 0; i < count; ++i)
    if (w == words[i]) return i + 1;
  return count + 1;
}

bool read_lumped_cards(guarded_file& f, std::string_view name, const lumped_file_layout& layout, int count,
                       const char* const* cards, double* const* fields,
                       const std::function<int(std::string&)>& index_of) {
  const int file_name_length = static_cast<int>(name.size());
  card_line line;
  std::string token;
  // Only the header's length is compared, so a first token that begins with the header word and
  // goes on still passes.
  if (!read_line(line, f) || !next_token(line, token) ||
      token.compare(0, std::strlen(layout.header), layout.header) != 0) {
    for (const char* l : layout.bad_header) std::fprintf(stderr, "%s\n", l);
    std::printf("Error: the %s parameter file %.*s does not begin with %s.\n", layout.what, file_name_length,
                name.data(), layout.header);
    return false;
  }
  // seen marks each value card already read, and read counts them, so reaching count at the end of
  // the file means every card appeared exactly once.
  std::vector<char> seen(static_cast<std::size_t>(count), 0);
  int read = 0, line_no = 1;
  std::string text;
  // The file is read to its end: a card given again after the last of the
  // others stops the run as one given again among them.
  for (;;) {
    if (!read_line(text, f)) {
      if (read == count) return true;
      // Each premature-end line is used as a printf format and receives the number of values read.
      for (const char* l : layout.premature_end) {
        std::printf(l, read);
        std::printf("\n");
      }
      return false;
    }
    ++line_no;
    const int k = index_of(text);
    // Negative indices (lumped_header, lumped_other) mark lines that carry no value, and they are
    // passed over.
    if (k < 0) continue;
    if (seen[static_cast<std::size_t>(k)]) {
      for (const char* l : layout.duplicate) std::printf("%s\n", l);
      std::printf("Error: line %d of the %s parameter file %.*s gives the %s card again.\n", line_no, layout.what,
                  file_name_length, name.data(), cards[k]);
      return false;
    }
    card_line rest(text);
    double v = 0.0;
    // The value is the next token. It must parse as a whole double and be finite, so NaN or
    // infinity stops the read.
    if (!next_token(rest, token) || !whole_token_double(token, v) || !std::isfinite(v)) {
      std::printf("Error: line %d of the %s parameter file %.*s: the %s card needs a number, not \"%s\".\n", line_no,
                  layout.what, file_name_length, name.data(), cards[k], token.c_str());
      return false;
    }
    *fields[k] = v;
    seen[static_cast<std::size_t>(k)] = 1;
    ++read;
  }
}

bool flow_accumulation(const grid_state& grid, std::vector<double>& index, std::vector<double>& area) {
  const int n = grid.ncells;
  const double dx = grid.grid_size;
  // Slots are 1-based. Every cell starts with its own area dx², and higher cells add to it as they
  // settle.
  index.assign(static_cast<std::size_t>(n) + 1, 0.0);
  area.assign(static_cast<std::size_t>(n) + 1, dx * dx);
  std::vector<char> finished(static_cast<std::size_t>(n) + 1, 0);
  const double diagonal = std::sqrt(2.0) * dx;
  auto cell_at = [&](int r, int c) {
    if (r < 1 || c < 1 || r > grid.nrows || c > grid.ncols) return 0;
    return grid.mask(r, c);
  };
  int done = 0;
  // Each pass sweeps column by column. A cell settled earlier in the same pass already frees its
  // lower neighbours, so a slope that the sweep meets top first settles in one pass.
  for (int pass = 1; done < n; ++pass) {
    if (pass > 1000) {
      print_lumped_lines({"You have specified TOPO_INDEX in your NIVRA project file.",
                          "After 1000 iterative passes through the DEM to calculate",
                          "the topographic index map, the routine has not succeeded.",
                          "This is rediculous.  Your DEM must be of very poor quality.",
                          "Please make your DEM more representative of nature in terms",
                          "of flow paths, removing digital dams and pits.  If you do not",
                          "want to do this, you can remove the TOPO_INDEX card from your",
                          "NIVRA project file, and the NIVRA Sacramento Routine will the",
                          "simply put its output into the channels uniformly.", "Program terminated."});
      return false;
    }
    for (int col = 1; col <= grid.ncols; ++col) {
      for (int row = 1; row <= grid.nrows; ++row) {
        const int k = cell_at(row, col);
        if (k == 0 || finished[static_cast<std::size_t>(k)]) continue;
        const double z = grid.elevation[k];
        // Not yet, while a higher neighbour still waits.
        bool waiting = false;
        for (int dr = -1; dr <= 1 && !waiting; ++dr)
          for (int dc = -1; dc <= 1; ++dc) {
            // Neighbours at equal elevation do not hold a cell back; only strictly higher,
            // unsettled ones do.
            const int m = (dr || dc) ? cell_at(row + dr, col + dc) : 0;
            if (m && grid.elevation[m] > z && !finished[static_cast<std::size_t>(m)]) {
              waiting = true;
              break;
            }
          }
        if (waiting) continue;
        double weights = 0.0, slopes = 0.0;
        int neighbours = 0;
        double w[3][3] = {};
        for (int dr = -1; dr <= 1; ++dr)
          for (int dc = -1; dc <= 1; ++dc) {
            const int m = (dr || dc) ? cell_at(row + dr, col + dc) : 0;
            if (!m) continue;
            const bool diag = dr && dc;
            const double dist = diag ? diagonal : dx;
            const double drop = z - grid.elevation[m];
            ++neighbours;
            // slopes sums the rise to every neighbour inside the grid, higher or lower, for the
            // fallback used when a cell has no lower neighbour.
            slopes += -drop / dist;
            if (drop <= 0.0) continue;
            // The weight is tan(slope) times the contour length: 0.5 dx towards a side neighbour,
            // √2/4 dx towards a diagonal one.
            w[dr + 1][dc + 1] = drop / dist * (diag ? std::sqrt(2.0) * 0.25 * dx : 0.5 * dx);
            weights += w[dr + 1][dc + 1];
          }
        double& a = area[static_cast<std::size_t>(k)];
        double& ti = index[static_cast<std::size_t>(k)];
        if (weights > 0.0) {
          // Example: dx 10, a = 100, one side neighbour 1 m lower. The weight is 0.1 × 5 = 0.5, so
          // x = 200 and the index is ln 200 ≈ 5.30. That neighbour gains 200 × 0.5 = 100, the
          // whole area, since the shares x·w always sum back to a.
          const double x = a / weights;
          ti = std::log(x);
          for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
              if (w[dr + 1][dc + 1] > 0.0) area[static_cast<std::size_t>(cell_at(row + dr, col + dc))] += x * w[dr + 1][dc + 1];
        } else {
          // With no lower neighbour, s is the mean rise to the neighbours. For example a = 100, dx
          // = 10, s = 0.05 gives ln(100 / 1) ≈ 4.61.
          const double s = neighbours > 0 ? slopes / neighbours : 0.0;
          if (s > 1e-8) {
            if (s < 1e-6) std::printf("sslope<1.0e-6 in read_sacramento : %.10lf\n", s);
            ti = std::log(a / (2.0 * dx * s));
          } else {
            // An s at or below 1e-8, including a cell with no neighbours at all, takes the fixed
            // index 0.333.
            ti = 0.333;
          }
        }
        finished[static_cast<std::size_t>(k)] = 1;
        ++done;
      }
    }
  }
  return true;
}

}  // namespace nivra
