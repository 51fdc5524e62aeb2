// The ways a grid's array can face and a whole project drawn in each: every
// map turned, the grid's size and outlet moved, and every cell a file
// addresses (a stream cell, a lake's cells, a point source) moved with
// them. The channel's links and nodes are no grid: they follow the cells
// they cross.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "inputs/grid_state.h"
#include "support/test_support.h"

namespace nivra::testing {

// A way of drawing a grid of rows x cols: flipped north-south and or
// east-west, then transposed.
struct layout {
  const char* name;
  bool flip_rows, flip_cols, transpose;

  // Where cell (r, c) of the grid as shipped lies.
  std::pair<int, int> at(int r, int c, int rows, int cols) const {
    if (flip_rows) r = rows + 1 - r;
    if (flip_cols) c = cols + 1 - c;
    return transpose ? std::pair{c, r} : std::pair{r, c};
  }
  // The size of the drawn grid.
  std::pair<int, int> size(int rows, int cols) const { return transpose ? std::pair{cols, rows} : std::pair{rows, cols}; }
  // A dike mark (a sum of sides) as the drawn cell marks it.
  int sides(int marks) const {
    int out = 0;
    for (int side : {cell_side::top, cell_side::right, cell_side::bottom, cell_side::left}) {
      if (!(marks & side)) continue;
      int s = side;
      if (flip_rows && (s == cell_side::top || s == cell_side::bottom)) s = cell_side::opposite(s);
      if (flip_cols && (s == cell_side::left || s == cell_side::right)) s = cell_side::opposite(s);
      if (transpose) s = s == cell_side::top ? cell_side::left
                         : s == cell_side::left ? cell_side::top
                         : s == cell_side::right ? cell_side::bottom
                                                 : cell_side::right;
      out |= s;
    }
    return out;
  }
};

// The grid as shipped, flipped either way, turned half round, transposed
// and turned a quarter (flipped north-south, then transposed).
inline const layout layouts[] = {
    {"as shipped", false, false, false},       {"flipped north-south", true, false, false},
    {"flipped east-west", false, true, false}, {"turned half round", true, true, false},
    {"transposed", false, false, true},        {"turned a quarter", true, false, true},
};

// A grid map's text (six header lines "north:" ... "cols:", then the
// rows) drawn in layout l: the values moved as they are written, the
// header's corners kept at the south-west and its extents following the
// drawn rows and columns.
inline std::string turned_map(const std::string& text, const layout& l) {
  std::istringstream in(text);
  double north = 0, south = 0, west = 0;
  int rows = 0, cols = 0;
  for (int k = 0; k < 6; ++k) {
    std::string key, value;
    in >> key >> value;
    const double v = std::strtod(value.c_str(), nullptr);
    if (key == "north:") north = v;
    else if (key == "south:") south = v;
    else if (key == "west:") west = v;
    else if (key == "rows:") rows = static_cast<int>(v);
    else if (key == "cols:") cols = static_cast<int>(v);
  }
  std::vector<std::string> values(static_cast<std::size_t>(rows * cols));
  for (std::string& v : values) in >> v;
  const auto [dr, dc] = l.size(rows, cols);
  std::vector<std::string> drawn(values.size());
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      const auto [i, j] = l.at(r, c, rows, cols);
      drawn[static_cast<std::size_t>((i - 1) * dc + j - 1)] = values[static_cast<std::size_t>((r - 1) * cols + c - 1)];
    }
  const double cell = (north - south) / rows;
  std::ostringstream out;
  out.precision(12);
  out << "north: " << south + cell * dr << "\nsouth: " << south << "\neast: " << west + cell * dc << "\nwest: " << west
      << "\nrows: " << dr << "\ncols: " << dc << "\n";
  for (int i = 1; i <= dr; ++i) {
    for (int j = 1; j <= dc; ++j) out << drawn[static_cast<std::size_t>((i - 1) * dc + j - 1)] << (j < dc ? " " : "\n");
  }
  return out.str();
}

// A grid map's values (the map turned back to the grid as shipped when it
// was drawn in layout l), row by row: the model's ASCII maps of either
// header, six lines of a word and a value.
inline std::vector<double> map_turned_back(const std::string& text, const layout& l, int rows, int cols) {
  std::istringstream in(text);
  std::string word;
  for (int k = 0; k < 12 && in >> word;) ++k;
  const auto [dr, dc] = l.size(rows, cols);
  std::vector<double> drawn(static_cast<std::size_t>(dr * dc));
  for (double& v : drawn) in >> v;
  std::vector<double> back(static_cast<std::size_t>(rows * cols));
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      const auto [i, j] = l.at(r, c, rows, cols);
      back[static_cast<std::size_t>((r - 1) * cols + c - 1)] = drawn[static_cast<std::size_t>((i - 1) * dc + j - 1)];
    }
  return back;
}

// The words of a line.
inline std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Copies examples/`example` into the working folder drawn in layout l: its
// grid maps turned; in the project files ROWS, COLS, OUTROW and OUTCOL
// moved; the stream cells' CELLIJ, the lake links' cells (NUMPTS) and
// the cells of the point source file `point_sources` moved. The
// grid is rows x cols as shipped.
inline void copy_example_drawn(const std::string& example, const layout& l, int rows, int cols,
                               const std::string& point_sources = "") {
  const std::filesystem::path from = std::filesystem::path(NIVRA_SOURCE_DIR) / "examples" / example;
  auto cell = [&](const std::string& r, const std::string& c) {
    const auto [i, j] = l.at(std::atoi(r.c_str()), std::atoi(c.c_str()), rows, cols);
    return std::to_string(i) + " " + std::to_string(j);
  };
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    const std::string file = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    if (ext == ".sum" || ext == ".otl" || ext == ".log") continue;
    const std::string text = read_file(entry.path().string());
    std::string out;
    if (text.rfind("north:", 0) == 0) {
      out = turned_map(text, l);
    } else if (ext == ".prj") {
      const auto [dr, dc] = l.size(rows, cols);
      std::istringstream in(text);
      int outrow = 0, outcol = 0;
      for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = words_of(line);
        if (!w.empty() && w[0] == "ROWS") line = "ROWS " + std::to_string(dr);
        else if (!w.empty() && w[0] == "COLS") line = "COLS " + std::to_string(dc);
        else if (!w.empty() && w[0] == "OUTROW") outrow = std::atoi(w[1].c_str());
        else if (!w.empty() && w[0] == "OUTCOL") outcol = std::atoi(w[1].c_str());
        if (!w.empty() && (w[0] == "OUTROW" || w[0] == "OUTCOL")) continue;
        out += line + "\n";
      }
      const auto [i, j] = l.at(outrow, outcol, rows, cols);
      out += "OUTROW " + std::to_string(i) + "\nOUTCOL " + std::to_string(j) + "\n";
    } else {
      // The cells a stream cell file, a lake link or a point source file
      // names, row and column, moved; every other line as it is.
      std::istringstream in(text);
      bool lake = false, sources = false;
      int lake_cells = 0;
      const bool point_file = file == point_sources;
      for (std::string line; std::getline(in, line);) {
        std::vector<std::string> w = words_of(line);
        if (!w.empty() && w[0] == "LINK") lake = false;
        if (!w.empty() && w[0] == "LAKE") lake = true;
        if (w.size() == 3 && w[0] == "CELLIJ") {
          line = "CELLIJ " + cell(w[1], w[2]);
        } else if (lake && lake_cells > 0 && !w.empty() && w[0][0] != '#') {
          std::string moved;
          for (std::size_t k = 0; k + 1 < w.size(); k += 2, --lake_cells) moved += cell(w[k], w[k + 1]) + "  ";
          line = moved;
        } else if (point_file && sources && w.size() >= 2 && w[0][0] != '#') {
          std::string moved = cell(w[0], w[1]);
          for (std::size_t k = 2; k < w.size(); ++k) moved += " " + w[k];
          line = moved;
        }
        if (lake && w.size() == 2 && w[0] == "NUMPTS") lake_cells = std::atoi(w[1].c_str());
        if (point_file && !w.empty() && w[0] == "NUM_SOURCES") sources = true;
        out += line + "\n";
      }
    }
    write_file(file, out);
  }
}

}  // namespace nivra::testing
