// Soil tables: a soil map gives every cell a soil class, and a soil table
// gives each class three layers of parameters, kept in the soil_class
// records of soil_state::soil_classes() (50 reals, numbered 1 to 50).
//
// Layout A, multi-layer Green-Ampt (the soil layer table file and the
// MULTI_LAYER_SOIL block of the mapping table): per class a line with its
// ID, then three layer lines of nine, nine and eight values. Column c of
// layer L goes to reals: c3 1-3, c1 5-7, c4 8-10, c8 11-13 (the layer's
// initial water content), c6 14-16, c5 17-19, c7 20-22, c9 23-24 (the
// thickness of layers 1 and 2, cm), c2 26-28.
//
// Layout B, Richards equation (the soil hydraulic table file and the
// Richards blocks of the mapping table), form 1 (ten values per layer) or
// form 2 (twelve): value 1 5-7, 2 8-10, 4 11-13, 5 14-16, 6 17-19,
// 3 20-22, 7 23-25 (the layer's thickness, cm), form 1: 8 26-28 and minus
// the size of 9 29-31; the last value 32-34 (the layer's node spacing, cm);
// form 2: 8 35-37, 9 38-40, 10 41-43, 11 44-46; the four extra values of
// a soil 47-50.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/arrays.h"
#include "soil/soil_state.h"

namespace nivra {

class cmt_file;
class guarded_file;
struct grid_state;
struct model_state;

// The classes a table defined, by ID (soil_class_capacity entries).
using soil_class_set = std::vector<bool>;

// What a reader found of one soil class that the caller may warn of.
struct soil_class_note {
  int id = 0;
  std::string text;
  // Of the table's text rather than of the soil: warned whether or not a
  // cell has the class.
  bool of_the_text = false;
};

// Soil tables take a "#" and what follows it on a line as a comment, and
// pass over blank and comment lines.
//
// Layout A from the soil layer table file: a line whose first token is the
// number of classes, a line with a second number (not used), then the
// classes, each a line whose first token is its ID and three layer lines
// that hold their values (nine, nine and eight). Class IDs run from 0 to
// 99,999, each given once, values are finite numbers within their range; a
// layer line holding more values than the layout's nine columns, and
// anything after the last class, stop the run. A ninth number on the line
// of layer 3 stands in the thickness column, which layer 3 has not: it is
// not read, and `notes` (when given) gets a line naming it and the value,
// warned of whatever the cells' classes. A layer whose initial water
// content is below its residual content starts at the residual content;
// `notes` gets a line naming it for the caller's warning.
// Returns the number of classes, -1 when the run stopped (the message
// names the file and the line).
int read_soil_layer_table(guarded_file& f, std::string_view name, array1d<soil_class>& table,
                          soil_class_set& defined, std::vector<soil_class_note>* notes = nullptr);
// Layout A from the MULTI_LAYER_SOIL block, the file positioned after the
// card line: "NUM_IDS n", a line of a word and a number, card lines and the
// column header, then per class three layer lines; layer line 1 begins
// with the class ID, and the tokens after it are skipped while they read
// as 0 (a description may stand there), so its first value must not be 0.
// The layer lines hold their values as in the file, and the first line
// after the last class that holds anything does not begin with a number
// (a class beyond the count of NUM_IDS); the next card may follow.
int read_layered_soil_table(cmt_file& f, array1d<soil_class>& table, soil_class_set& defined,
                            std::vector<soil_class_note>* notes = nullptr);
// Warns at the set-up of the notes whose class some cell of `soiltype`
// uses (a shared table's other classes change nothing), and of the notes
// of the table's text.
void warn_of_classes_in_use(model_state& ms, const std::vector<soil_class_note>& notes,
                            const array1d<int>& soiltype);

inline constexpr int richards_brooks_form = 1;
inline constexpr int richards_havercamp_form = 2;

struct soil_hydraulic_request {
  int form = richards_brooks_form;
  bool extra_values = false;      // own file: four extra reals after each soil's ID
  bool water_table = false;       // the cells' columns reach down to the water table
  double gw_node_spacing = 0.0;   // m, with water_table
  const array1d<int>* soil_ids = nullptr;           // per cell
  const array1d<double>* ground = nullptr;          // per cell, m, with water_table
  const array1d<double>* water_table_elev = nullptr;  // per cell, m, with water_table
  // The grid and the soil map's name, for the message that refuses a cell
  // whose soil the table does not define.
  const grid_state* grid = nullptr;
  std::string_view soil_map_name;
};

struct soil_hydraulic_result {
  int n_soils = 0;
  // By soil ID: the last node of layer 1, of layer 2, and the node count.
  std::vector<int> layer1_nodes, layer2_end, total_nodes;
  array1d<int> cell_nodes;         // per cell: nodes of its column
  array1d<int> water_table_node;   // per cell, with water_table
  std::array<array1d<double>, 4> extra;  // per cell, with extra_values
  soil_class_set defined;
};

// Layout B from the soil hydraulic table file: the number of soils, a
// second number, then per soil its ID at the start of a line, the extra
// values when asked for and its three layers' values: layer 1 may begin on
// the ID's line, a layer may be wrapped over lines, and each layer ends at
// the end of a line; lines of a layer that hold more or fewer values than
// its own stop the run naming the soil, the layer, the lines and the
// count, and so does anything after the last soil. Thicknesses are not negative, node spacings above 0, every
// cell's soil defined by the table. Returns the largest node count of a
// cell plus 2 (2 without cells), -1 when the run stopped (the message
// names the file and the line).
int read_soil_hydraulic_table(guarded_file& f, std::string_view name, const soil_hydraulic_request& request,
                              array1d<soil_class>& table, soil_hydraulic_result& result);
// The same from a Richards block of the mapping table (the file positioned
// after the card line): "NUM_IDS n", a line of a word and a number, card
// lines and the column header; layer line 1 of a soil begins with its ID
// and holds its values from column 88 (or from the next line on); the
// layers end at the ends of lines as in the file.
// The first line after the last soil that holds anything does not begin
// with a number (a soil beyond the count of NUM_IDS); the next card may
// follow.
int read_soil_hydraulic_table(cmt_file& f, const soil_hydraulic_request& request, array1d<soil_class>& table,
                              soil_hydraulic_result& result);

// Checks that every watershed cell's soil class was defined by the table;
// false after a message naming the soil map, the row and the column.
bool check_cell_soil_classes(const grid_state& grid, const array1d<int>& soiltype, const soil_class_set& defined,
                             std::string_view map_name, std::string_view table_name);

// Per-layer water contents of a cell's soil column for the soil-column
// constituents: THETA[cell][1..n] and THETAS[cell][1..n] from the two
// soil-moisture stores (cm of water), the depth to the water table and the
// class's saturated contents (reals 8 and 9). thickness: the layers in m.
struct layered_moisture_input {
  const array1d<double>* sm_water_top = nullptr;
  const array1d<double>* sm_water_bottom = nullptr;
  const array1d<double>* elevgw = nullptr;
  const array1d<double>* elevation = nullptr;
  double thickness[3] = {};
  bool water_table_given = false;
  const array1d<soil_class>* table = nullptr;
  const array1d<int>* soiltype = nullptr;
  int n_layers = 2;
};
void layered_soil_moisture(int cell, const layered_moisture_input& in, array2d<double>& THETA,
                           array2d<double>& THETAS);

}  // namespace nivra
