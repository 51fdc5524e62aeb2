// The mapping-table file: the start-up check of its tables, the values of a
// table reaching every cell through its index map, the faults of tables
// and index maps, and the TIME_SERIES_INDEX table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmt_fixture.h"
#include "core/process.h"
#include "core/time_series.h"
#include "hydromet/hydromet_state.h"
#include "inputs/grid_state.h"
#include "inputs/mapping_table.h"
#include "model/model_state.h"
#include "model/project.h"
#include "output/output_state.h"
#include "surface/overland_state.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::cmt_block;
using testing::cmt_row;
using testing::run_stopped;
using testing::table_record;
using testing::write_index_map;

// Each test writes a mapping-table file and, where one is needed, an index map through the fixture
// helpers. It then captures stdout around check_cmt_tables, read_cmt_table or read_roughness_map,
// and compares the printed text, the return value, the filled per-cell arrays and run_stopped().
// Tests that run several cases call reset_process_state() between them so that one case's stop or
// state does not leak into the next. Every index map is 3 rows by 4 columns, and in each map used
// here the watershed holds 10 of its 12 cells. The arrays are read from index 1 to 10 in row
// order, and row 1 column 1 and row 2 column 4 are passed over.
class MappingTable : public testing::process_test {};

// Runs the start-up check with stdout captured and returns what it printed. A nonzero
// skip_index_maps asks the check to leave index-map lookups out, which is how the tests see the
// tables that need no map.
std::string check(const std::string& file, int* present, int skip_index_maps = 0) {
  CaptureStdout();
  check_cmt_tables(file, present, skip_index_maps, 0);
  return GetCapturedStdout();
}

// Builds the dot padding of a check line. Each expected line pads its name to 35 characters, so
// "Roughness" (9) takes dots(26) and "G&A Infiltration" (16) takes dots(19).
std::string dots(int n) { return std::string(static_cast<std::size_t>(n), '.'); }

TEST_F(MappingTable, TheStartUpCheckPrintsOneLinePerTable) {
  write_index_map("lu.map", "0 1 1 1\n1 1 1 0\n1 1 1 1\n");
  // The soils map lists gone.map, which is never written, but no table here names soils, so the
  // check does not stop on it. SEDIMENTS with NUM_SED 2 counts as present, while
  // CONTAMINANT_TRANSPORT with NUM_CONTAM 0 does not.
  const std::string text = "NIVRA_INDEX_MAP_TABLES\n"
                           "INDEX_MAP lu.map lu\n"
                           "INDEX_MAP gone.map soils\n" +
                           cmt_block("ROUGHNESS lu", {cmt_row("1", "Forest", "0.1")}) +
                           cmt_block("GROUNDWATER_BOUNDARY lu", {cmt_row("1", "Edge", "1")}) +
                           "SEDIMENTS\nNUM_SED 2\n" + "CONTAMINANT_TRANSPORT\nNUM_CONTAM 0\n";
  testing::write_file("t.cmt", text);
  int present[cmt_table_count] = {};
  const std::string out = check("t.cmt", present);
  const std::string lines[] = {
      "\nChecking 2D grid mapping tables...\n",
      "  Roughness" + dots(26) + "Y\n",
      "  Retention" + dots(26) + "N\n",
      "  G&A Infiltration" + dots(19) + "N\n",
      "  Multi layer G&A Infiltration" + dots(7) + "N\n",
      "  Sediments" + dots(26) + "Y\n",
      "  Sediment Erosion Properties" + dots(8) + "N\n",
      "  Contaminants" + dots(23) + "N\n",
      "  Groundwater" + dots(24) + "N\n",
      "  Groundwater Boundary" + dots(15) + "Y\n",
      "  NSM Groundwater Phosphorus" + dots(9) + "N\n",
  };
  // Each table's line must appear with its Y or N.
  for (const std::string& line : lines) EXPECT_NE(out.find(line), std::string::npos) << line << out;
  int check_lines = 0;
  // Counts the lines that begin with two spaces after a newline. The heading starts "\nChecking",
  // so it is not counted, and the count must equal cmt_table_count, one line per table.
  for (std::size_t at = out.find("\n  "); at != std::string::npos; at = out.find("\n  ", at + 1)) ++check_lines;
  EXPECT_EQ(check_lines, cmt_table_count) << out;
  int expected[cmt_table_count] = {};
  // Only the three blocks actually written are present; every other slot must stay 0.
  expected[cmt_roughness] = expected[cmt_sediments] = expected[cmt_gw_boundary] = 1;
  for (int k = 0; k < cmt_table_count; ++k) EXPECT_EQ(present[k], expected[k]) << k;

  // Without index maps only the blocks that need none are present.
  check("t.cmt", present, 1);
  // present is not cleared before this call, so roughness and groundwater boundary reading 0 also
  // shows that the check writes every slot. Those two tables need the lu map, and SEDIMENTS needs
  // none.
  for (int k = 0; k < cmt_table_count; ++k) EXPECT_EQ(present[k], k == cmt_sediments ? 1 : 0) << k;

  // A mapping-table file that cannot be opened stops the run.
  check("none.cmt", present);
  EXPECT_TRUE(run_stopped());
}

// A table's card names its index map: a name that no INDEX_MAP line gives,
// and a map whose file cannot be opened, stop the run naming the table, the
// line, the map and its file.
TEST_F(MappingTable, ATableWhoseIndexMapIsMissingStopsTheRun) {
  write_index_map("lu.map", "0 1 1 1\n1 1 1 0\n1 1 1 1\n");
  const std::string head = "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP lu.map lu\nINDEX_MAP gone.map soils\n";
  const struct {
    std::string block, message;
  } cases[] = {
      // "soils " is not "soils".
      {cmt_block("RETENTION soils ", {cmt_row("1", "Forest", "5")}),
       "Error: line 4 of the mapping table file t.cmt (RETENTION soils ) names an index map that no INDEX_MAP line "
       "of the file gives.\n"},
      {cmt_block("GREEN_AMPT_INFILTRATION soils", {cmt_row("1", "Loam", "1 2 0.4 0.2 0.02 0 0")}),
       "Error: the GREEN_AMPT_INFILTRATION table at line 4 of the mapping table file t.cmt takes its IDs from the "
       "index map soils, whose file gone.map cannot be opened.\n"},
      {cmt_block("SOIL_EROSION_PROPS soils", {cmt_row("1", "Loam", "1 2 3 4 5")}),
       "Error: the SOIL_EROSION_PROPS table at line 4 of the mapping table file t.cmt takes its IDs from the index "
       "map soils, whose file gone.map cannot be opened.\n"},
  };
  // A valid ROUGHNESS block follows each faulty one, so the stop comes from the faulty table
  // alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    reset_process_state();
    testing::write_file("t.cmt", head + c.block + cmt_block("ROUGHNESS lu", {cmt_row("1", "Forest", "0.1")}));
    int present[cmt_table_count] = {};
    const std::string out = check("t.cmt", present);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_TRUE(run_stopped());
  }
  // Without index maps the names are not looked up.
  reset_process_state();
  int present[cmt_table_count] = {};
  // This reuses the t.cmt of the last case; the soils name is never looked up, so no stop follows.
  check("t.cmt", present, 1);
  EXPECT_FALSE(run_stopped());
}

// A table that no process takes values from stops the run wherever it
// stands in the file; the same word inside a row's description does not.
TEST_F(MappingTable, AMaterialIndexTableStopsAsNotAvailable) {
  write_index_map("lu.map", "1 1 1 1\n1 1 1 1\n1 1 1 1\n");
  const std::string head = "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP lu.map lu\n";
  // The word MATERIAL_INDEX stands here only as a row description; this block alone must not stop
  // the run.
  const std::string roughness = cmt_block("ROUGHNESS lu", {cmt_row("1", "MATERIAL_INDEX", "0.1")});
  const std::string materials = cmt_block("MATERIAL_INDEX lu", {cmt_row("1", "Clay", "")});
  const std::string message = "Error: the MATERIAL_INDEX card is not available in this version of NIVRA.\n";
  // The MATERIAL_INDEX card is placed both before and after ROUGHNESS, and either order must stop
  // the run.
  for (const std::string& text : {head + materials + roughness, head + roughness + materials}) {
    reset_process_state();
    testing::write_file("t.cmt", text);
    int present[cmt_table_count] = {};
    EXPECT_NE(check("t.cmt", present).find(message), std::string::npos) << text;
    EXPECT_TRUE(run_stopped());
  }
  reset_process_state();
  testing::write_file("t.cmt", head + roughness);
  int present[cmt_table_count] = {};
  EXPECT_EQ(check("t.cmt", present).find("not available"), std::string::npos);
  EXPECT_FALSE(run_stopped());
  EXPECT_EQ(present[cmt_roughness], 1);
}

// Every watershed cell takes the values of its ID's row; an ID without a
// row gives 0, and cells outside the watershed are passed over whatever
// they hold. A second row of an ID, which would overwrite the first, is
// refused.
TEST_F(MappingTable, TableValuesReachEveryCellThroughTheIndexMap) {
  // The map name carries a space, so it is quoted both on the INDEX_MAP line and on the card. The
  // second row separates its two values with a tab.
  auto ms = table_record("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map \"Land use\"\n" +
                         cmt_block("INTERCEPTION \"Land use\"", {cmt_row("1", "Forest", "1.5 0.1"),
                                                                 cmt_row("2", "Crops", "3.0\t0.3"),
                                                                 cmt_row("5", "Town", "5.5 0.5")}));
  // In row order the cells hold 9 1 1 2 / 2 5 3 0 / 1 2 5 1. Dropping the non-watershed 9 and 0
  // leaves IDs 1 1 2 2 5 3 1 2 5 1 for cells 1 to 10.
  write_index_map("ids.map", "9 1 1 2\n2 5 3 0\n1 2 5 1\n");
  array1d<double> storage, coefficient;
  CaptureStdout();
  EXPECT_EQ(read_cmt_table(*ms, cmt_code_interception, {&storage, &coefficient}), 1);
  const std::string out = GetCapturedStdout();
  ASSERT_FALSE(run_stopped()) << out;
  // Cell 6 has ID 3, which has no row, so it takes 0 for both values. Every other cell takes its
  // ID's row.
  const double expected_storage[] = {1.5, 1.5, 3.0, 3.0, 5.5, 0.0, 1.5, 3.0, 5.5, 1.5};
  const double expected_coefficient[] = {0.1, 0.1, 0.3, 0.3, 0.5, 0.0, 0.1, 0.3, 0.5, 0.1};
  for (int c = 1; c <= 10; ++c) {
    EXPECT_EQ(storage[c], expected_storage[c - 1]) << c;
    EXPECT_EQ(coefficient[c], expected_coefficient[c - 1]) << c;
  }
  // The counts cover watershed cells only. ID 1 appears at cells 1, 2, 7 and 10 for 4 values,
  // while the 9 outside the mask is not counted.
  EXPECT_NE(out.find("In map ids.map category 1 has 4 values\nIn map ids.map category 2 has 3 values\n"
                     "In map ids.map category 3 has 1 values\nIn map ids.map category 5 has 2 values\n"),
            std::string::npos)
      << out;

  reset_process_state();
  ms = table_record("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map \"Land use\"\n" +
                    cmt_block("INTERCEPTION \"Land use\"", {cmt_row("1", "Forest", "1.5 0.1"),
                                                            cmt_row("2", "Crops", "2.5\t0.2"),
                                                            cmt_row("5", "Town", "5.5 0.5"),
                                                            cmt_row("2", "Crops, again", "3.0 0.3")}));
  CaptureStdout();
  EXPECT_EQ(read_cmt_table(*ms, cmt_code_interception, {&storage, &coefficient}), 0);
  const std::string twice = GetCapturedStdout();
  EXPECT_TRUE(run_stopped());
  EXPECT_NE(twice.find("Error: line 9 of the mapping table file t.cmt gives the ID 2 a second row of the INTERCEPTION "
                       "table (the first at line 7)\n"),
            std::string::npos)
      << twice;

  // A row beyond the count of NUM_IDS would be left unread.
  reset_process_state();
  std::string block = cmt_block("INTERCEPTION \"Land use\"", {cmt_row("1", "Forest", "1.5 0.1"),
                                                             cmt_row("2", "Crops", "2.5\t0.2"),
                                                             cmt_row("5", "Town", "5.5 0.5")});
  block.replace(block.find("NUM_IDS 3"), 9, "NUM_IDS 2");
  ms = table_record("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map \"Land use\"\n" + block);
  CaptureStdout();
  EXPECT_EQ(read_cmt_table(*ms, cmt_code_interception, {&storage, &coefficient}), 0);
  const std::string beyond = GetCapturedStdout();
  EXPECT_TRUE(run_stopped());
  EXPECT_NE(beyond.find("Error: line 8 of the mapping table file t.cmt is a row of the INTERCEPTION table beyond the 2 "
                        "rows of its NUM_IDS card\n"),
            std::string::npos)
      << beyond;
}

// The OVR_FLOW_BLOCK table: a cell keeps some open ground, so a blocked
// share of its area of 1 is refused naming the range the routing applies;
// its sides may be blocked whole (a wall closes the face).
TEST_F(MappingTable, ABlockedShareOfACellsWholeAreaIsRefusedWhileItsSidesMayCloseWhole) {
  const std::string head = "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map lu\n";
  // Cell 5 is row 2 column 2, which has ID 2, the walled-yards row.
  write_index_map("ids.map", "1 1 1 1\n1 2 2 1\n2 2 2 2\n");
  array1d<double> area, top, right, bottom, left;
  auto ms = table_record(head + cmt_block("OVR_FLOW_BLOCK lu", {cmt_row("1", "Open", "0 0 0 0 0"),
                                                                cmt_row("2", "Walled yards", "0.95 1 0.5 1 0")}));
  CaptureStdout();
  EXPECT_EQ(read_cmt_table(*ms, cmt_code_ovr_flow_block, {&area, &top, &right, &bottom, &left}), 1);
  const std::string taken = GetCapturedStdout();
  ASSERT_FALSE(run_stopped()) << taken;
  // An area share of 0.95 is accepted, and sides of exactly 1 are accepted too.
  EXPECT_EQ(area[5], 0.95);
  EXPECT_EQ(top[5], 1.0);
  EXPECT_EQ(bottom[5], 1.0);

  reset_process_state();
  ms = table_record(head + cmt_block("OVR_FLOW_BLOCK lu", {cmt_row("1", "Open", "0 0 0 0 0"),
                                                           cmt_row("2", "Built over", "1 1 1 1 1")}));
  CaptureStdout();
  EXPECT_EQ(read_cmt_table(*ms, cmt_code_ovr_flow_block, {&area, &top, &right, &bottom, &left}), 0);
  const std::string refused = GetCapturedStdout();
  EXPECT_TRUE(run_stopped());
  EXPECT_NE(refused.find("Error: line 7 of the mapping table file t.cmt holds 1 as value 1 of a row of the "
                         "OVR_FLOW_BLOCK table; it takes a number at least 0 and below 1.\n"),
            std::string::npos)
      << refused;
}

// The roughness from the ROUGHNESS table, lowered with the depth by the
// k of the ROUGH_EXP table: every cell takes its ID's n and k. A ROUGH_EXP
// table whose every k is 0 lowers no n: the run holds no exponents, as
// without the table, and its routing pays nothing for them.
TEST_F(MappingTable, TheRoughnessExponentsReachTheCellsAndATableOfZerosLeavesNone) {
  // The same tables are run twice. In the first pass grass has k 25 and roads k 0; in the second
  // every k is 0.
  for (const bool zeros : {false, true}) {
    SCOPED_TRACE(zeros ? "every k 0" : "k 25 on grass");
    reset_process_state();
    auto ms = table_record(
        "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map lu\n" +
        cmt_block("ROUGHNESS lu", {cmt_row("1", "Grass", "0.25"), cmt_row("2", "Road", "0.02")}) +
        cmt_block("ROUGH_EXP lu", {cmt_row("1", "Grass", zeros ? "0" : "25"), cmt_row("2", "Road", "0")}));
    // Cells 1 to 10 take IDs 1 1 2 2 1 2 1 1 2 2, the id array used below.
    write_index_map("ids.map", "0 1 1 2\n2 1 2 0\n1 1 2 2\n");
    testing::check_tables(*ms);
    // Set after the start-up check and before read_roughness_map so that the roughness is read
    // from the table and its map.
    ms->overland.roughness_given = 1;
    CaptureStdout();
    read_roughness_map(*ms);
    const std::string out = GetCapturedStdout();
    ASSERT_FALSE(run_stopped()) << out;
    EXPECT_NE(out.find("reading roughness_exp table and map from master table file\n"), std::string::npos) << out;
    const int id[] = {1, 1, 2, 2, 1, 2, 1, 1, 2, 2};
    for (int c = 1; c <= 10; ++c) {
      EXPECT_EQ(ms->overland.dist_rough[c], id[c - 1] == 1 ? 0.25 : 0.02) << c;
      if (!zeros) EXPECT_EQ(ms->overland.roughness_exp[c], id[c - 1] == 1 ? 25.0 : 0.0) << c;
    }
    // With every k at 0 the exponent array stays empty. Otherwise it is filled per cell, and the
    // roads hold 0.
    EXPECT_EQ(ms->overland.roughness_exp.empty(), zeros);
  }
}

// A watershed cell without an ID takes 0; the cells after it keep theirs.
TEST_F(MappingTable, AWatershedCellWithoutAnIdTakesZero) {
  auto ms = table_record("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map lu\n" +
                         cmt_block("RETENTION lu", {cmt_row("1", "a", "1"), cmt_row("2", "b", "2")}));
  // Cell 4 (row 2 column 1) and cell 9 (row 3 column 3) lie in the watershed with ID 0. The two
  // other zeros lie outside it and are not counted.
  write_index_map("ids.map", "0 1 1 1\n0 2 2 0\n2 2 0 1\n");
  array1d<double> depth;
  CaptureStdout();
  read_cmt_table(*ms, cmt_code_retention, {&depth});
  const std::string out = GetCapturedStdout();
  EXPECT_FALSE(run_stopped());
  // The ID-0 cells take 0, and cells 5 to 8 still take ID 2's value of 2, so a missing ID does not
  // shift the values after it.
  const double expected[] = {1, 1, 1, 0, 2, 2, 2, 2, 0, 1};
  for (int c = 1; c <= 10; ++c) EXPECT_EQ(depth[c], expected[c - 1]) << c;
  EXPECT_NE(out.find("Warning: 2 watershed cells of the index map ids.map have the ID 0 (the first at row 2, "
                     "column 1); they take 0 for the values of its tables\n"),
            std::string::npos)
      << out;
}

TEST_F(MappingTable, FaultsOfTablesAndIndexMapsStopTheRun) {
  const std::string head = "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map lu\n";
  const std::string good_map = "1 1 1 1\n1 2 2 1\n2 2 2 2\n";
  const std::string two_rows = cmt_block("ROUGHNESS lu", {cmt_row("1", "a", "0.1"), cmt_row("2", "b", "0.2")});
  // Every case reads the ROUGHNESS table and must return 0 and stop the run. In the extent case a
  // 10-unit cell over 3 rows and 4 columns from north 1000, west 1500 spans south 970 and east
  // 1540, while the project grid lies at west 500.
  struct fault {
    const char* what;
    std::string table;
    std::string map;  // the index map's body, or a whole file when it begins with "north"
    std::string message;
  } faults[] = {
      {"listed index map missing", "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP gone.map lu\n" + two_rows, good_map,
       "Unable to open index file gone.map\n"},
      {"no rows", head + "ROUGHNESS lu\nNUM_IDS 0\nID\n", good_map,
       "Problem reading mapping table file -- no entries found in table ROUGHNESS (NUM_IDS is 0)\n"},
      {"map name not listed", head + cmt_block("ROUGHNESS landuse", {cmt_row("1", "a", "0.1")}), good_map,
       "no entries found in table ROUGHNESS (NUM_IDS is 0)\n"},
      {"file ends after the map list", head, good_map, "no entries found in table ROUGHNESS (NUM_IDS is 0)\n"},
      {"index map ends early", head + two_rows, "1 1 1 1\n1 2 2 1\n", "Unexpected end of file in file: ids.map\n"},
      {"index map row short", head + two_rows, "1 1 1 1\n1 2 2 1\n2 2\n",
       "Error: row 3 of the map ids.map holds 2 values; the map has 4 columns.\n"},
      {"index map row long", head + two_rows, "1 1 1 1\n1 2 1 2 1\n2 2 2 2\n",
       "Error: row 2 of the map ids.map holds 5 values; the map has 4 columns.\n"},
      {"index map longer than its rows", head + two_rows, "1 1 1 1\n1 2 2 1\n2 2 2 2\n1\n",
       "Error: the map ids.map holds more than the 3 rows of 4 values of its header.\n"},
      {"ID above the table's", head + two_rows, "1 1 1 1\n1 2 3 1\n2 2 2 2\n",
       "Index ID exceeds table limit, file: ids.map [row 2:col 3]\n"},
      {"negative ID", head + two_rows, "1 1 1 1\n1 2 2 1\n2 -2 2 2\n",
       "Error: the index map ids.map holds a value that is not an ID (a whole number from 0) at row 3, column 2\n"},
      {"no-data value in the watershed", head + two_rows, "1 1 1 1\n1 -9999 2 1\n2 2 2 2\n",
       "Error: the index map ids.map holds the no-data value -9999 at row 2, column 2, a cell of the watershed mask; "
       "every watershed cell needs an ID.\n"},
      {"map of another extent", head + two_rows, testing::map_text(3, 4, good_map, 10.0, 1000.0, 1500.0),
       "Error: the map ids.map covers north 1000.00, south 970.00, east 1540.00, west 1500.00; the project's grid "
       "(the watershed mask) covers north 1000.00, south 970.00, east 540.00, west 500.00."},
      {"map of another size", head + two_rows, testing::map_text(2, 4, good_map),
       "Incorrect number of rows in map: ids.map (its header gives 2 rows and 4 columns, the project's grid has 3 rows and 4 columns)\n"},
      {"map of another width", head + two_rows, testing::map_text(3, 5, good_map),
       "Incorrect number of columns in map: ids.map (its header gives 3 rows and 5 columns, the project's grid has 3 rows and 4 columns)\n"},
      {"map of another shape", head + two_rows, testing::map_text(2, 5, good_map),
       "Incorrect number of rows and columns in map: ids.map (its header gives 2 rows and 5 columns, the project's grid has 3 rows and 4 columns)\n"},
      {"row without an ID", head + cmt_block("ROUGHNESS lu", {cmt_row("1", "a", "0.1"), cmt_row("b", "b", "0.2")}),
       good_map,
       "Error: line 7 of the mapping table file t.cmt is a row of the ROUGHNESS table without an ID in columns 1 to "
       "6 (a whole number from 1 to 999999): row 2 of the 2 its NUM_IDS card counts\n"},
      // A count beyond the rows: the next table's card is taken as a row.
      {"NUM_IDS beyond the rows", head + "ROUGHNESS lu\nNUM_IDS 3\n" + cmt_row("ID", "DESCRIPTION", "VALUES") +
                                      cmt_row("1", "a", "0.1") + cmt_row("2", "b", "0.2") + "RETENTION lu\n",
       good_map,
       "Error: line 8 of the mapping table file t.cmt is a row of the ROUGHNESS table without an ID in columns 1 to "
       "6 (a whole number from 1 to 999999): row 3 of the 3 its NUM_IDS card counts\n"},
      {"row without its value", head + cmt_block("ROUGHNESS lu", {cmt_row("1", "a", "0.1"), "2     b\n"}), good_map,
       "Error: line 7 of the mapping table file t.cmt holds 0 values from column 87; a row of the ROUGHNESS table "
       "holds 1\n"},
      {"value outside its range", head + cmt_block("ROUGHNESS lu", {cmt_row("1", "a", "0"), cmt_row("2", "b", "0.2")}),
       good_map,
       "Error: line 6 of the mapping table file t.cmt holds 0 as value 1 of a row of the ROUGHNESS table; it takes "
       "a number above 0 and at most 10.\n"},
      {"value that is not a number", head + cmt_block("ROUGHNESS lu", {cmt_row("1", "a", "0.1x"), cmt_row("2", "b", "0.2")}),
       good_map, "holds 0.1x as value 1 of a row of the ROUGHNESS table"},
      {"fewer rows than NUM_IDS", head + "ROUGHNESS lu\nNUM_IDS 3\nID\n" + cmt_row("1", "a", "0.1"), good_map,
       "Error: the ROUGHNESS table of the mapping table file t.cmt ends after 1 of its 3 rows\n"},
      {"map name too long", "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map " + std::string(40, 'x') + "\n" + two_rows,
       good_map, "Error: line 2 of the mapping table file t.cmt is not a INDEX_MAP line"},
  };
  for (const fault& f : faults) {
    SCOPED_TRACE(f.what);
    reset_process_state();
    auto ms = table_record(f.table);
    // A map body is wrapped in a header for 3 rows and 4 columns. Text that already starts with
    // "north" is written as it stands, so its own header can give another size or extent.
    testing::write_file("ids.map", f.map.rfind("north", 0) == 0 ? f.map : testing::map_text(3, 4, f.map));
    array1d<double> n;
    CaptureStdout();
    EXPECT_EQ(read_cmt_table(*ms, cmt_code_roughness, {&n}), 0);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(run_stopped());
    EXPECT_NE(out.find(f.message), std::string::npos) << out;
  }
  // The file itself.
  reset_process_state();
  // An empty record is pointed at a mapping-table file that does not exist, so the open itself
  // fails.
  auto ms = table_record("");
  ms->project.mapping_table.assign("none.cmt");
  array1d<double> n;
  CaptureStdout();
  read_cmt_table(*ms, cmt_code_roughness, {&n});
  EXPECT_NE(GetCapturedStdout().find("Unable to open Mapping Table file: none.cmt\n"), std::string::npos);
}

// Card words are compared over their own length, case and all, and the
// first word of the list that a line begins with decides.
TEST_F(MappingTable, CardWords) {
  // The GROUNDWATER_BOUNDARY line must not read as GROUNDWATER, which it begins with. Lowercase
  // "roughness" and a column-header line match no card and give 0.
  const struct {
    const char* line;
    int code;
  } cases[] = {
      {"ROUGHNESS lu", cmt_code_roughness},
      {"ROUGH_EXP lu", cmt_code_rough_exp},
      {"GROUNDWATER_BOUNDARY lu", cmt_code_gw_boundary},
      {"GROUNDWATER lu", cmt_code_groundwater},
      {"GREEN_AMPT_INITIAL_SOIL_MOISTURE soils", cmt_code_ga_soil_moisture},
      {"RICHARDS_EQN_INFILTRAIION_HAVERCAMP soils", cmt_code_richards_havercamp},
      {"NSM_SOIL_KOC lu", cmt_code_nsm_soil_koc},
      {"NSM_OTH lu", cmt_code_nsm_oth},
      {"roughness lu", 0},
      {"ID  DESCRIPTION", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cmt_card_code(c.line), c.code) << c.line;
  // The reverse lookup gives the card word for a code.
  EXPECT_STREQ(cmt_card_name(cmt_code_well_table), "WELL_TABLE");
}

// The TIME_SERIES_INDEX table is read once per run, before the first
// table; each row names a series of the run.
TEST_F(MappingTable, TimeSeriesIndexRowsReferToTheRunsSeries) {
  time_series* pump = ts_new();
  // The row below names pump_station, and the test expects it to find this series, pump_station_a.
  pump->name = "pump_station_a";
  auto ms = table_record("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map lu\n" +
                         cmt_block("TIME_SERIES_INDEX", {"3     pump_station\n", "7     \"no such series\"\n"}) +
                         cmt_block("RETENTION lu", {cmt_row("1", "a", "1")}));
  write_index_map("ids.map", "1 1 1 1\n1 1 1 1\n1 1 1 1\n");
  array1d<double> depth;
  CaptureStdout();
  // The table is read twice, so the TIME_SERIES_INDEX rows must not be added a second time.
  read_cmt_table(*ms, cmt_code_retention, {&depth});
  read_cmt_table(*ms, cmt_code_retention, {&depth});
  const std::string out = GetCapturedStdout();
  EXPECT_FALSE(run_stopped()) << out;
  EXPECT_NE(out.find("Adding table to list: pump_station... Success!\n"
                     "Adding table to list: no such series... Failure, table not found.\n"),
            std::string::npos)
      << out;
  // The list holds the rows in reverse file order: ID 7 first, then ID 3.
  ASSERT_EQ(process.ts_id_list.size(), 2u);  // read once
  EXPECT_EQ(process.ts_id_list[0].id, 7);
  // A row whose series cannot be found keeps a null series, and the run goes on.
  EXPECT_EQ(process.ts_id_list[0].series, nullptr);
  EXPECT_EQ(process.ts_id_list[1].id, 3);
  EXPECT_EQ(process.ts_id_list[1].series, pump);
}

// Bracketed keys of a calibration reach the table's values.
TEST_F(MappingTable, ReplacementKeysReachTheValues) {
  // Turns on key replacement, so the bracketed key in the row is swapped for p's value before the
  // row is parsed.
  process.replace_on = 1;
  process.replace_list.push_back(replace_param{});
  replace_param& p = process.replace_list.back();
  p.key = "[ROUGH1]";
  // The length of "[ROUGH1]", 8 characters.
  p.key_len = 8;
  p.format = "%.3f";
  p.value_type = 1;
  // With value_type 1 the double is written with "%.3f", which gives "0.045", the text then read
  // as the roughness.
  p.dval = 0.045;
  auto ms = table_record("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map lu\n" +
                         cmt_block("ROUGHNESS lu", {cmt_row("1", "a", "[ROUGH1]")}));
  write_index_map("ids.map", "1 1 1 1\n1 1 1 1\n1 1 1 1\n");
  array1d<double> n;
  CaptureStdout();
  read_cmt_table(*ms, cmt_code_roughness, {&n});
  const std::string out = GetCapturedStdout();
  ASSERT_FALSE(run_stopped()) << out;
  // Every cell has ID 1, so any watershed cell, cell 7 among them, takes the replaced value.
  EXPECT_EQ(n[7], 0.045);
}

}  // namespace
}  // namespace nivra
