// The special blocks of the mapping-table file (sediments, erosion, wells,
// wetlands, contaminants, soil maps, rating curves), the soil tables in
// both layouts, the stream mapping tables, and the loaders of the map
// phase that use them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmt_fixture.h"
#include "core/process.h"
#include "core/time_series.h"
#include "groundwater/groundwater_state.h"
#include "inputs/grid_state.h"
#include "inputs/mapping_blocks.h"
#include "inputs/mapping_table.h"
#include "inputs/soil_maps.h"
#include "inputs/soil_tables.h"
#include "inputs/stream_tables.h"
#include "model/model_state.h"
#include "model/project.h"
#include "soil/soil_state.h"
#include "surface/lake_state.h"
#include "surface/overland_state.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using testing::check_tables;
using testing::cmt_block;
using testing::cmt_row;
using testing::run_stopped;
using testing::table_record;
using testing::write_file;
using testing::write_index_map;

// The fixture adds nothing to process_test. Each case that follows a stopped run calls
// reset_process_state first, so run_stopped and the captured output speak only of the case at
// hand.
class MappingBlocks : public testing::process_test {};

// Matches a message as a part of the captured output, since the readers print progress lines and
// other text around it.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string head = "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map lu\n";

// A sediment row: the description in columns 1 to 40, then the values.
std::string sediment_row(const std::string& description, const std::string& values) {
  std::string row = description;
  // resize pads a short description with spaces and cuts a longer one, so the values always begin
  // at column 41. The comma inside "Silt, fine" thus stays part of the description instead of
  // splitting it.
  row.resize(40, ' ');
  return row + values + "\n";
}

TEST_F(MappingBlocks, SedimentClassesAndTheirErosionProperties) {
  // The three rows separate their values by spaces, by commas (with a quoted file name holding a
  // space) and by tabs. The expectations below show that all three read to the same fields.
  const std::string sediments = "SEDIMENTS\nNUM_SED 3\nCLASS  SG  D  FB  FILE\n" +
                                sediment_row("Sand", "2.65 0.2 0.0 sand.out") +
                                sediment_row("Silt, fine", "2.65, 0.005, 0.5, \"silt out.txt\"") +
                                sediment_row("Clay", "2.60\t0.0001\t1.0\tclay.out");
  // Each erosion row holds five properties, then one value per sediment class. The trailing
  // NUM_SED 3 line gives the class count that read_cmt_erosion compares with the count it is
  // passed.
  auto ms = table_record(head + sediments +
                         cmt_block("SOIL_EROSION_PROPS lu",
                                   {cmt_row("1", "Field", "0.1 0.2 0.3 0.4 0.5 10 20 30"),
                                    cmt_row("2", "Meadow", "1 2 3 4 5 11 21 31")},
                                   "NUM_SED 3\n"));
  // The grid is 3 rows by 4 columns, but the expectations in this document show it has 10 cells:
  // positions (1,1) and (2,4) lie outside the watershed and the rest are numbered row by row. Here
  // cells 1 to 10 hold the IDs 1,1,1,1,2,2,2,2,1,1.
  write_index_map("ids.map", "0 1 1 1\n1 2 2 0\n2 2 1 1\n");
  sediment_classes classes;
  CaptureStdout();
  ASSERT_EQ(read_cmt_sediments("t.cmt", classes), 1);
  EXPECT_EQ(classes.count, 3);
  // Classes are indexed from 1, so index 2 is the second row, "Silt, fine", whose quoted file name
  // is stored without its quotes.
  EXPECT_EQ(classes.spec_grav[2], 2.65);
  EXPECT_EQ(classes.part_diam[2], 0.005);
  EXPECT_EQ(classes.f_bind[2], 0.5);
  EXPECT_EQ(classes.output_filename[2], "silt out.txt");
  EXPECT_EQ(classes.part_diam[3], 0.0001);
  EXPECT_EQ(classes.output_filename[3], "clay.out");

  array1d<double> props[5];
  array2d<double> per_class;
  // props[k] receives property k+1 of each cell, taken from the row of the cell's ID; per_class is
  // indexed by cell, then class.
  EXPECT_EQ(read_cmt_erosion(*ms, {&props[0], &props[1], &props[2], &props[3], &props[4]}, 3, per_class), 1);
  EXPECT_EQ(props[2][5], 3.0);   // cell 5 has ID 2
  // Cell 1 has ID 1, so props[4][1] is the fifth value of the Field row, 0.5. per_class[5][2] is
  // class 2 of the Meadow row, 21, and per_class[1][3] is class 3 of the Field row, 30.
  EXPECT_EQ(props[4][1], 0.5);
  EXPECT_EQ(per_class[5][2], 21.0);
  EXPECT_EQ(per_class[1][3], 30.0);
  EXPECT_FALSE(run_stopped());

  // The count of classes must be the SEDIMENTS table's.
  EXPECT_EQ(read_cmt_erosion(*ms, {&props[0], nullptr, nullptr, nullptr, nullptr}, 4, per_class), 0);
  // The capture opened before the first read holds the output of both reads. The failing call
  // passes 4 classes against the block's NUM_SED 3, and the message names both counts.
  const std::string out = GetCapturedStdout();
  EXPECT_TRUE(run_stopped());
  EXPECT_TRUE(has(out, "Error: The number of sediments specified in the SEDIMENTS table is 4 while the number of "
                       "sediments \nspecified in the SED_EROS_PROPS table is 3. The values must match.\n"))
      << out;

  // No SEDIMENTS block: no classes. A bad class row stops the run.
  reset_process_state();
  // A table of head alone has no SEDIMENTS block; that is no error: the read returns 1 with a
  // count of 0.
  write_file("none.cmt", head);
  EXPECT_EQ(read_cmt_sediments("none.cmt", classes), 1);
  EXPECT_EQ(classes.count, 0);
  write_file("bad.cmt", head + "SEDIMENTS\nNUM_SED 1\nCLASS\n" + sediment_row("Sand", "2.65 -0.2 0.0 sand.out"));
  CaptureStdout();
  EXPECT_EQ(read_cmt_sediments("bad.cmt", classes), 0);
  EXPECT_TRUE(has(GetCapturedStdout(), "Error: line 6 of the mapping table file bad.cmt holds \"-0.2\" as the "
                                       "particle diameter of sediment class 1"));
  // A grain no denser than water never settles (the settling and transport
  // formulas divide by s - 1): a specific gravity of 1 or less is refused.
  for (const char* sg : {"1.0", "0.8"}) {
    reset_process_state();
    write_file("light.cmt", head + "SEDIMENTS\nNUM_SED 2\nCLASS\n" + sediment_row("Sand", "2.65 0.2 0.0 sand.out") +
                                sediment_row("Pumice", std::string(sg) + " 0.2 0.0 pumice.out"));
    CaptureStdout();
    EXPECT_EQ(read_cmt_sediments("light.cmt", classes), 0);
    const std::string light = GetCapturedStdout();
    EXPECT_TRUE(has(light, "Error: line 7 of the mapping table file light.cmt holds \"" + std::string(sg) +
                               "\" as the specific gravity of sediment class 2"))
        << light;
    EXPECT_TRUE(run_stopped());
  }
}

TEST_F(MappingBlocks, WellsAreConstantRatesOrTimeSeries) {
  // Row 1 (kind 0) pumps the constant rate 2.5. Row 2 (kind 1) takes its rate from time series 4
  // and leaves its rate field 0.
  auto ms = table_record(head + cmt_block("WELL_TABLE lu", {cmt_row("1", "Irrigation", "0.0 2.5 0.0"),
                                                             cmt_row("2", "Town supply", "1.0 4.0 0.0")}));
  // With the 10-cell numbering, the ID 1 wells lie at cells 1 and 10, and the ID 2 well at cell 4,
  // which is row 2, column 1.
  write_index_map("ids.map", "0 1 0 0\n2 0 0 0\n0 0 0 1\n");
  ms->grid.ts_index_read = 1;
  // Series 4 is registered so that row 2's series reference resolves; ts_index_read is set in each
  // case below that expects the series to be checked.
  ts_add_index(4, ts_new());
  CaptureStdout();
  const int read = read_cmt_wells(*ms);
  const std::string out = GetCapturedStdout();
  ASSERT_EQ(read, 1) << out;
  // The cells without a well hold 0, which warns of nothing.
  EXPECT_FALSE(has(out, "have the ID 0")) << out;
  const std::vector<well_entry>& w = ms->groundwater.well_list;
  // Three positions of the map hold a nonzero ID, so three wells are listed.
  ASSERT_EQ(w.size(), 3u);
  // The last cell of the grid first.
  EXPECT_EQ(w[0].id, 10);
  EXPECT_EQ(w[0].kind, 0);
  EXPECT_EQ(w[0].rate, 2.5);
  EXPECT_EQ(w[0].series_id, 0);
  // A well's id is its cell number: cell 4 holds ID 2, so it carries kind 1, series 4 and the rate
  // 0 as read.
  EXPECT_EQ(w[1].id, 4);
  EXPECT_EQ(w[1].kind, 1);
  EXPECT_EQ(w[1].rate, 0.0);
  EXPECT_EQ(w[1].series_id, 4);
  EXPECT_EQ(w[2].id, 1);

  // A well of the map without a row.
  reset_process_state();
  // This table lacks ID 2 and has an ID 3 that no cell uses. The error names the cell at row 2,
  // column 1, whose ID 2 has no row; the unused ID 3 is not what stops the read.
  ms = table_record(head + cmt_block("WELL_TABLE lu", {cmt_row("1", "a", "0 1 0"), cmt_row("3", "b", "0 1 0")}));
  write_index_map("ids.map", "0 1 0 0\n2 0 0 0\n0 0 0 1\n");
  CaptureStdout();
  EXPECT_EQ(read_cmt_wells(*ms), 0);
  EXPECT_TRUE(has(GetCapturedStdout(),
                  "Error: A well was found in the index map (cell [2,1]) that \n  was not found in the well table.\n"));

  // A well outside the watershed, and a well whose series the
  // TIME_SERIES_INDEX table does not hold.
  const struct {
    const char* table_row;
    const char* map;
    const char* message;
  } faults[] = {
      {"0 1 0", "1 0 0 0\n0 0 0 0\n0 0 0 0\n",
       "Error: the well index map ids.map places the well 1 at row 1, column 1, outside the watershed\n"},
      {"1 9 0", "0 1 0 0\n0 0 0 0\n0 0 0 0\n",
       "Error: the well 1 of the WELL_TABLE takes its rate from the time series 9, which the TIME_SERIES_INDEX "
       "table does not hold\n"},
      // Rates no well pumps, and a kind that is neither 0 nor a series.
      {"0 1e308 0", "0 1 0 0\n0 0 0 0\n0 0 0 0\n", "gives the well 1 the rate 1e+308; it takes a number from -1000 to "
                                                  "1000 (m3/s).\n"},
      {"0 -2e3 0", "0 1 0 0\n0 0 0 0\n0 0 0 0\n", "gives the well 1 the rate -2000;"},
      {"0.5 1 0", "0 1 0 0\n0 0 0 0\n0 0 0 0\n", "gives the well 1 the kind 0.5; it takes 0 for a constant rate"},
  };
  // Each fault rebuilds a one-row table and its map. In the first, the only well sits at (1,1),
  // outside the watershed. In the second, kind 1 asks for series 9, which no ts_add_index call in
  // this loop registers. The rate cases print 1e308 as 1e+308 and refuse -2000, which lies below
  // -1000. The kind 0.5 is neither 0 nor a series.
  for (const auto& f : faults) {
    reset_process_state();
    ms = table_record(head + cmt_block("WELL_TABLE lu", {cmt_row("1", "a", f.table_row)}));
    write_index_map("ids.map", f.map);
    ms->grid.ts_index_read = 1;
    CaptureStdout();
    EXPECT_EQ(read_cmt_wells(*ms), 0);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(run_stopped());
    EXPECT_TRUE(has(out, f.message)) << out;
  }
  // A series of the TIME_SERIES_INDEX table with a rate no well pumps.
  reset_process_state();
  ms = table_record(head + cmt_block("WELL_TABLE lu", {cmt_row("1", "a", "1 4 0")}));
  write_index_map("ids.map", "0 1 0 0\n0 0 0 0\n0 0 0 0\n");
  ms->grid.ts_index_read = 1;
  // The series' first value, 0.01, is in range and its second, 1e308, is not. So the check walks
  // every value of the series, not the first alone, and names the series by its name and its ID.
  time_series* ts = ts_new();
  ts->name = "supply";
  ts->times = {1.0, 2.0};
  ts->values = {0.01, 1e308};
  ts->count = 2;
  ts_add_index(4, ts);
  CaptureStdout();
  EXPECT_EQ(read_cmt_wells(*ms), 0);
  const std::string series_out = GetCapturedStdout();
  EXPECT_TRUE(has(series_out, "Error: the time series supply (id 4) of the well 1 gives the rate 1e+308; it takes a number "
                       "from -1000 to 1000 (m3/s).\n"))
      << series_out;
}

TEST_F(MappingBlocks, WetlandsAreNumberedInTheOrderTheirIdsAppear) {
  // Marsh gives its values in the order read: water depth and layer thickness in mm, layer
  // conductivity per day, transition depth in mm, linear coefficient per day, Manning n, ground
  // offset in mm.
  const std::string rows = cmt_block("WETLAND_PROPERTIES lu", {cmt_row("3", "Marsh", "100 50 8640 20 86400 0.2 300"),
                                                              cmt_row("7", "Fen", "1 1 1 1 1 1 1"),
                                                              cmt_row("9", "Bog", "2 2 2 2 2 2 2")});
  auto ms = table_record(head + rows);
  // After the two outside positions are dropped, cells 1 to 10 hold the IDs 7,7,3,9,3,7,9,9,0,3.
  write_index_map("ids.map", "0 7 7 3\n9 3 7 0\n9 9 0 3\n");
  CaptureStdout();
  const int read = read_cmt_wetlands(*ms);
  const std::string out = GetCapturedStdout();
  ASSERT_EQ(read, 1) << out;
  EXPECT_EQ(ms->lake.wetland_count, 3);
  // Wetlands are numbered by first appearance: 7 at cell 1 becomes 1, 3 at cell 3 becomes 2, and 9
  // at cell 4 becomes 3. The row order 3, 7, 9 plays no part, and cell 9, with ID 0, stays 0.
  const int numbers[] = {1, 1, 2, 3, 2, 1, 3, 3, 0, 2};
  for (int c = 1; c <= 10; ++c) EXPECT_EQ(ms->lake.wetland_mask[c], numbers[c - 1]) << c;
  // ID 3 is wetland 2: millimetres to metres, per day to per second.
  const double marsh[] = {0.1, 0.05, 0.1, 0.02, 1.0, 0.0, 0.2, 0.3};
  for (int k = 1; k <= 8; ++k) EXPECT_DOUBLE_EQ(ms->lake.wetland_props[2][k], marsh[k - 1]) << k;
  // Fen is wetland 1; its last value, 1 mm, becomes 0.001 m in slot 8.
  EXPECT_DOUBLE_EQ(ms->lake.wetland_props[1][8], 0.001);
  // The columns as the overland schemes name them.
  {
    namespace wp = wetland_prop;
    // The wetland_prop names index the same slots as the numbers above, so the two checks must
    // agree.
    const auto marsh_props = ms->lake.wetland_props[2];
    EXPECT_DOUBLE_EQ(marsh_props[wp::water_depth], 0.1);
    EXPECT_DOUBLE_EQ(marsh_props[wp::layer_thickness], 0.05);
    EXPECT_DOUBLE_EQ(marsh_props[wp::layer_conductivity], 0.1);
    EXPECT_DOUBLE_EQ(marsh_props[wp::transition_depth], 0.02);
    EXPECT_DOUBLE_EQ(marsh_props[wp::linear_coef], 1.0);
    EXPECT_DOUBLE_EQ(marsh_props[wp::manning_n], 0.2);
    EXPECT_DOUBLE_EQ(marsh_props[wp::ground_offset], 0.3);
  }

  struct fault {
    const char* what;
    std::string table, map, message;
  } faults[] = {
      {"fewer IDs in the map", rows, "0 7 7 3\n7 3 7 0\n3 3 0 3\n",
       "There is a problem with the wetlands index map.  It contains\n2 ID's, while the mapping table file contains "
       "3 ID's.\nThe index map and mapping table file must have the same number\nof ID's. \n"},
      {"an ID above 300",
       cmt_block("WETLAND_PROPERTIES lu", {cmt_row("3", "a", "1 1 1 1 1 1 1"), cmt_row("301", "b", "1 1 1 1 1 1 1")}),
       "0 3 3 3\n301 3 3 0\n3 3 3 3\n",
       "The number of wetland ids specified in the master table file \nis over 300!  This is highly unusual."},
      {"a row whose ID the map lacks",
       cmt_block("WETLAND_PROPERTIES lu", {cmt_row("3", "a", "1 1 1 1 1 1 1"), cmt_row("5", "b", "1 1 1 1 1 1 1"),
                                           cmt_row("9", "c", "1 1 1 1 1 1 1")}),
       "0 7 7 3\n9 3 7 0\n9 9 0 3\n",
       "Error: line 7 of the mapping table file t.cmt gives the wetland 5, which the index map ids.map does not "
       "hold\n"},
      {"a wetland without a Manning n",
       cmt_block("WETLAND_PROPERTIES lu", {cmt_row("3", "a", "1 1 1 1 1 1 1"), cmt_row("7", "b", "1 1 1 1 1 0 1"),
                                           cmt_row("9", "c", "1 1 1 1 1 1 1")}),
       "0 7 7 3\n9 3 7 0\n9 9 0 3\n",
       "Error: line 7 of the mapping table file t.cmt gives the wetland a Manning n (the sixth value) that is not "
       "above 0\n"},
      {"a second row of an ID",
       cmt_block("WETLAND_PROPERTIES lu", {cmt_row("3", "a", "1 1 1 1 1 1 1"), cmt_row("9", "b", "1 1 1 1 1 1 1"),
                                           cmt_row("9", "c", "1 1 1 1 1 1 1")}),
       "0 7 7 3\n9 3 7 0\n9 9 0 3\n",
       "Error: line 8 of the mapping table file t.cmt gives the ID 9 a second row of the WETLAND_PROPERTIES table (the "
       "first at line 7)\n"},
  };
  for (const fault& f : faults) {
    SCOPED_TRACE(f.what);
    reset_process_state();
    ms = table_record(head + f.table);
    write_index_map("ids.map", f.map);
    CaptureStdout();
    EXPECT_EQ(read_cmt_wetlands(*ms), 0);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(run_stopped());
    EXPECT_TRUE(has(out, f.message)) << out;
  }
}

std::string contaminant(const std::string& name, const std::string& map, const std::string& precip,
                        const std::vector<std::string>& rows) {
  std::string s = "\"" + name + "\" \"" + map + "\" \"" + name + ".out\"\nPRECIP_CONC " + precip +
                  "\nPARTITION 2.0\nNUM_IDS " + std::to_string(rows.size()) + "\n" + cmt_row("ID", "DESCRIPTION", "K");
  for (const std::string& r : rows) s += r;
  return s;
}

TEST_F(MappingBlocks, ContaminantTablesPerConstituent) {
  // quoted_head writes the map name lu in quotes on its INDEX_MAP line; the contaminant lines
  // quote it too.
  const std::string quoted_head = "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map \"lu\"\n";
  auto ms = table_record(quoted_head + "CONTAMINANT_TRANSPORT\nNUM_CONTAM 2\n" +
                         contaminant("Atrazine", "lu", "0.5",
                                     {cmt_row("1", "a", "1 2 3 4 5 6 7 8"), cmt_row("2", "b", "10 11 12 13 14 15 16 17")}) +
                         contaminant("Nitrate", "lu", "1.5",
                                     {cmt_row("1", "a", "21 22 23 24 25 26 27 28"), cmt_row("3", "c", "0 0 0 0 0 0 0 0")}));
  // Six cells hold ID 1 and four hold ID 2, the counts that the progress line reports as values
  // per category.
  write_index_map("ids.map", "0 1 1 1\n1 2 2 0\n2 2 1 1\n");
  contaminant_tables t;
  CaptureStdout();
  const int read = read_cmt_contaminants(*ms, t);
  const std::string out = GetCapturedStdout();
  ASSERT_EQ(read, 1) << out;
  EXPECT_TRUE(has(out, "\nReading contaminant table...  2 contaminants found\n"));
  EXPECT_TRUE(has(out, "  Checking Atrazine" + std::string(27, '.') + "In map ids.map category 1 has 6 values\n"))
      << out;
  EXPECT_TRUE(has(out, "category 2 has 4 values\nfound and read index map\n"));
  // Nitrate's ID 3 row names an ID that no cell holds, and the read still succeeds. Descriptions
  // and file names are indexed from 1 in the order of the sub-blocks.
  EXPECT_EQ(t.count, 2);
  EXPECT_EQ(t.descriptions[1], "Atrazine");
  EXPECT_EQ(t.output_filenames[2], "Nitrate.out");
  EXPECT_EQ(t.index_map_filenames[1], "ids.map");
  // Each constituent's own PRECIP_CONC and PARTITION values are kept in file order.
  EXPECT_EQ(t.precip_conc, (std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(t.partition, (std::vector<double>{2.0, 2.0}));
  EXPECT_EQ(t.columns[2][1][5], 12.0);  // column 3 of constituent 1 at cell 5 (ID 2)
  // The first index is the value column counted from 0, so 7 is the eighth value. Nitrate's ID 1
  // row gives 28 at cell 1.
  EXPECT_EQ(t.columns[7][2][1], 28.0);
  EXPECT_EQ(t.columns[0][2][5], 0.0);   // ID 2 has no row for the nitrate

  // An INDEX_MAP line may write the map's name without quotes: the quoted
  // name of a contaminant line still finds it.
  {
    auto bare = table_record("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP ids.map lu\nCONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n" +
                             contaminant("Atrazine", "lu", "0.5",
                                         {cmt_row("1", "a", "1 2 3 4 5 6 7 8"), cmt_row("2", "b", "1 2 3 4 5 6 7 8")}));
    contaminant_tables b;
    CaptureStdout();
    const int got = read_cmt_contaminants(*bare, b);
    const std::string said = GetCapturedStdout();
    EXPECT_EQ(got, 1) << said;
    EXPECT_EQ(b.index_map_filenames[1], "ids.map");
  }

  // A sub-block that names an unlisted map, or has no rows, or a line of
  // it that holds a value more than it takes (given to no contaminant),
  // stops the run where it stands: its lines are never taken for the next
  // block's.
  auto edited = [](std::string block, const std::string& from, const std::string& to) {
    // Replaces the first occurrence of from in a copy of the block, which leaves atrazine
    // unchanged for the other cases.
    block.replace(block.find(from), from.size(), to);
    return block;
  };
  // A well-formed one-row Atrazine block, which edited alters one line of.
  const std::string atrazine = contaminant("Atrazine", "lu", "0.5", {cmt_row("1", "a", "1 2 3 4 5 6 7 8")});
  struct fault {
    std::string block, message;
  } faults[] = {
      {contaminant("Atrazine", "lu", "2.0 3.0", {cmt_row("1", "a", "1 2 3 4 5 6 7 8")}),
       "Error: line 6 of the mapping table file t.cmt holds 2 values on the PRECIP_CONC line of contaminant 1; the "
       "line takes one number for the contaminant (the table gives each contaminant its own block)\n"},
      {edited(atrazine, "PARTITION 2.0", "PARTITION 2.0 0.5 1"),
       "Error: line 7 of the mapping table file t.cmt holds 3 values on the PARTITION line of contaminant 1;"},
      {edited(atrazine, "NUM_IDS 1", "NUM_IDS 1 2"),
       "Error: line 8 of the mapping table file t.cmt gives NUM_IDS the count 1 and then \"2\"; the line takes "
       "one whole number\n"},
      {contaminant("Atrazine", "lu", "0.5", {cmt_row("1", "a", "1 2 3 4 5 6 7 8 9")}),
       "Error: line 10 of the mapping table file t.cmt holds 9 values from column 87; a row of the "
       "CONTAMINANT_TRANSPORT table holds 8\n"},
      {contaminant("Atrazine", "soils", "0.5", {cmt_row("1", "a", "1 2 3 4 5 6 7 8")}),
       "Error: line 5 of the mapping table file t.cmt names the index map \"soils\" for contaminant 1, which no "
       "INDEX_MAP line lists\n"},
      {contaminant("Atrazine", "lu", "0.5", {}), "Error: line 8 of the mapping table file t.cmt is not a NUM_IDS "
                                                 "line with a count above 0 for contaminant 1\n"},
      {contaminant("Atrazine", "lu", "high", {cmt_row("1", "a", "1 2 3 4 5 6 7 8")}),
       "Error in reading the precip concentration of constituent #1\n"},
  };
  for (const fault& f : faults) {
    reset_process_state();
    ms = table_record(quoted_head + "CONTAMINANT_TRANSPORT\nNUM_CONTAM 2\n" + f.block +
                      contaminant("Nitrate", "lu", "1.5", {cmt_row("1", "a", "21 22 23 24 25 26 27 28")}));
    CaptureStdout();
    EXPECT_EQ(read_cmt_contaminants(*ms, t), 0);
    const std::string text = GetCapturedStdout();
    EXPECT_TRUE(run_stopped());
    EXPECT_TRUE(has(text, f.message)) << text;
    EXPECT_FALSE(has(text, "Checking Nitrate"));
  }
  reset_process_state();
  // A table with no CONTAMINANT_TRANSPORT card at all returns 0 with its own error.
  ms = table_record(quoted_head);
  CaptureStdout();
  EXPECT_EQ(read_cmt_contaminants(*ms, t), 0);
  EXPECT_TRUE(has(GetCapturedStdout(), "Error reading the contaminant transport tables in the mapping table file.\n"));
}

// The value of column c of layer L in the layer lines of layout A: a soil
// of its ranges (conductivity, pore index, suction, porosity, field
// capacity, wilting point, residual and initial content, thickness), each
// column and layer its own.
double layer_value(int layer, int column) {
  // Index 0 is unused, so columns count from 1, and each layer adds one step to the column's base.
  // For example, layer 2 column 2 is 0.20 + 0.02 = 0.22, and the thickness column 9 gives 20 and
  // 30 cm for layers 1 and 2.
  static constexpr double base[10] = {0, 1.0, 0.20, 10.0, 0.40, 0.30, 0.10, 0.050, 0.20, 10.0};
  static constexpr double step[10] = {0, 1.0, 0.01, 1.0, 0.01, 0.01, 0.01, 0.001, 0.01, 10.0};
  return base[column] + step[column] * layer;
}

std::string layer_lines() {
  std::string text;
  char v[32];
  // Layer 3 writes 8 values, without a thickness, and separates them by commas while layers 1 and
  // 2 use spaces, so both separators are read.
  for (int layer = 1; layer <= 3; ++layer)
    for (int c = 1; c <= (layer == 3 ? 8 : 9); ++c) {
      // %g prints the shortest form of each value; layer 1 column 7, for example, prints as 0.051.
      std::snprintf(v, sizeof v, "%g", layer_value(layer, c));
      text += v;
      text += c == (layer == 3 ? 8 : 9) ? "\n" : layer == 3 ? "," : " ";
    }
  return text;
}

void expect_layout_a(const soil_class& s) {
  // Which layer and column (10 L + c) each real of the class takes.
  const int source[29] = {0,  13, 23, 33, 0,  11, 21, 31, 14, 24, 34, 18, 28, 38, 16,
                          26, 36, 15, 25, 35, 17, 27, 37, 19, 29, 0,  12, 22, 32};
  // Each entry of source is 10 L + c. So 13 is layer 1's column 3, the value 11, which must land
  // in real 1; entries of 0, at reals 4 and 25, expect 0.
  for (int k = 1; k <= 28; ++k)
    EXPECT_DOUBLE_EQ(s.real(k), source[k] ? layer_value(source[k] / 10, source[k] % 10) : 0.0) << k;
  // Reals 29 to 50 are not filled by layout A and must stay 0.
  for (int k = 29; k <= 50; ++k) EXPECT_EQ(s.real(k), 0.0) << k;
}

TEST_F(MappingBlocks, LayeredSoilTablesFromTheirFileAndFromTheMappingTable) {
  // The first line counts two classes. Classes 1 and 5 then follow, each ID followed by its three
  // layer lines.
  write_file("soil.tab", "2\n0\n1\n" + layer_lines() + "5\n" + layer_lines());
  array1d<soil_class> table(soil_class_capacity - 1);
  soil_class_set defined;
  guarded_file f;
  ASSERT_TRUE(open_guarded_file(f, "soil.tab", "r"));
  // The read returns 2 for this two-class file and marks only the IDs it read as defined.
  EXPECT_EQ(read_soil_layer_table(f, "soil.tab", table, defined), 2);
  expect_layout_a(table[1]);
  EXPECT_TRUE(defined[5] && !defined[2]);

  // The MULTI_LAYER_SOIL block: a description between the ID and the
  // values; every cell's class is one of the table's; the next card may
  // follow the last class.
  auto ms = table_record("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP soils.map soils\nMULTI_LAYER_SOIL soils\nNUM_IDS 1\n"
                         "NUM_LAYERS 3\nID DESCRIPTION VALUES\n7  Sandy loam  " +
                         layer_lines() + "ROUGHNESS soils\n");
  // Every cell of soils.map is 7, the block's one class. The ROUGHNESS card that follows the last
  // layer line ends the block without being read as a class.
  write_index_map("soils.map", "0 7 7 7\n7 7 7 0\n7 7 7 7\n");
  CaptureStdout();
  const int classes = read_cmt_multi_layer(*ms);
  const std::string read_out = GetCapturedStdout();
  ASSERT_EQ(classes, 1) << read_out;
  expect_layout_a(ms->soil.soil_classes()[7]);
  // Cell 4 takes its class from the map, 7.
  EXPECT_EQ(ms->soil.soiltype[4], 7);

  // line1 is layer 1's line without its newline; the cases below splice values after it.
  const std::string lines = layer_lines(), line1 = lines.substr(0, lines.find('\n'));
  const std::string seven_everywhere = "0 7 7 7\n7 7 7 0\n7 7 7 7\n";
  struct fault {
    const char* what;
    // body defaults to the well-formed layer lines; only the cases that give a fifth value replace
    // it.
    std::string file, map, message, body = layer_lines();
  } faults[] = {
      {"a class the table lacks", "", "0 7 7 7\n7 7 5 0\n7 7 7 7\n",
       "Error: the soil map soils.map gives the cell at row 2, column 3 the soil class 5, which the soil table t.cmt "
       "does not define\n"},
      {"no soil map", "gone", "",
       "You are trying to simulate MLGA soil dynamics but without using a valid soil type index map.\nIndex map "
       "filename = gone.map\n"},
      // A value more would be left unread, and so would a class beyond the
      // count.
      {"a value more on layer line 1", "", seven_everywhere,
       "Error: line 7 of the soil table t.cmt holds 10 values where the line of layer 1 holds 9: each layer's values "
       "stand on a line of their own\n",
       line1 + " 0.3" + lines.substr(line1.size())},
      {"a class beyond the count", "", seven_everywhere,
       "Error: line 10 of the soil table t.cmt holds 8 after the last of the 1 soil class its NUM_IDS line counts\n",
       lines + "8 " + lines},
      {"a class beyond the count past a blank line", "", seven_everywhere,
       "Error: line 11 of the soil table t.cmt holds 8 after the last of the 1 soil class its NUM_IDS line counts\n",
       lines + " \n8 " + lines},
  };
  for (const fault& k : faults) {
    SCOPED_TRACE(k.what);
    reset_process_state();
    ms = table_record("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP " + (k.file.empty() ? std::string("soils") : k.file) +
                      ".map soils\nMULTI_LAYER_SOIL soils\nNUM_IDS 1\nNUM_LAYERS 3\nID\n7 " + k.body);
    if (!k.map.empty()) write_index_map("soils.map", k.map);
    CaptureStdout();
    // This reader reports failure as -1, where the read_cmt_* readers above return 0.
    EXPECT_EQ(read_cmt_multi_layer(*ms), -1);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(run_stopped());
    EXPECT_TRUE(has(out, k.message)) << out;
  }

  const struct {
    std::string text, message;
  } bad_files[] = {
      {"1\n0\n100000\n" + layer_lines(),
       "Error: line 3 of the soil table soil.tab gives the soil class ID 100000; soil class IDs run from 0 to 99999\n"},
      {"one\n0\n", "Error: line 1 of the soil table soil.tab holds one where the number of soil classes (a whole "
                   "number) is due\n"},
      {"1\n0\n1\n11 12 13\n",
       "Error: line 4 of the soil table soil.tab ends where the layer's 4th value, its porosity (a number) is due\n"},
      // A second class of an ID would overwrite the first.
      {"2\n0\n4\n" + layer_lines() + "4\n" + layer_lines(),
       "Error: line 7 of the soil table soil.tab gives the soil class ID 4 a second time\n"},
      // Each layer's values as a soil holds them.
      {"1\n0\n1\n2 0.2 10 0.45 0.30 0.35 0.05 0.2 10\n" + layer_lines().substr(layer_lines().find('\n') + 1),
       "Error: line 4 of the soil table soil.tab gives layer 1 the wilting point 0.35 (the layer's 6th value), "
       "outside [0, its field capacity 0.3]\n"},
      {"1\n0\n1\n" + layer_lines().substr(0, layer_lines().find('\n') + 1) +
           "2 0.2 10 0.45 0.50 0.10 0.05 0.2 10\n" + layer_lines().substr(layer_lines().rfind('\n', layer_lines().size() - 2) + 1),
       "Error: line 5 of the soil table soil.tab gives layer 2 the field capacity 0.5 (the layer's 5th value), "
       "outside [0, its porosity 0.45]\n"},
      {"1\n0\n1\n2 0.2 10 0.45 0.30 0.10 0.05 0.2 0\n" + layer_lines().substr(layer_lines().find('\n') + 1),
       "Error: line 4 of the soil table soil.tab gives layer 1 the thickness 0 cm (the layer's 9th value), outside "
       "(0, 10000] cm\n"},
      {"1\n0\n1\n2 0.2 10 0.45 0.30 0.10 0.05 0.5 10\n" + layer_lines().substr(layer_lines().find('\n') + 1),
       "Error: line 4 of the soil table soil.tab gives layer 1 the initial water content 0.5 (the layer's 8th value), "
       "outside [0, its porosity 0.45]\n"},
      // A value more on a layer line than the layout has columns (beyond
      // the thickness column on the line of layer 3), or a class more than
      // the count, would be left unread.
      {"1\n0\n1\n" + lines.substr(0, lines.rfind('\n', lines.size() - 2) + 1) +
           "2 0.2 10 0.45 0.30 0.10 0.05 0.2 10 10\n",
       "Error: line 6 of the soil table soil.tab holds 10 values where the line of layer 3 holds 8: layer 3 has no "
       "thickness, it reaches down without end\n"},
      {"1\n0\n1\n" + lines + "2\n" + lines,
       "Error: line 7 of the soil table soil.tab holds 2 after the last of the 1 soil class its first line counts\n"},
  };
  for (const auto& b : bad_files) {
    reset_process_state();
    close_guarded_file(f);
    write_file("soil.tab", b.text);
    EXPECT_TRUE(open_guarded_file(f, "soil.tab", "r"));
    CaptureStdout();
    EXPECT_EQ(read_soil_layer_table(f, "soil.tab", table, defined), -1);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(has(out, b.message)) << out;
  }

  // Comments (a "#" and what follows it), comment and blank lines between
  // the lines, and a ninth number on the line of layer 3, where layers 1
  // and 2 give their thickness: the class reads as without them, and the
  // ninth number is noted with its line whatever the cells' classes.
  reset_process_state();
  close_guarded_file(f);
  // line3 is layer 3's line with its newline. Dropping that newline lets ", 100.0" join the same
  // line, using the commas layer 3 is written with.
  const std::string line3 = lines.substr(lines.rfind('\n', lines.size() - 2) + 1);
  write_file("soil.tab", "# soils of the slope\n1\n0\n\n6   # loam\n" + line1 + " # top\n# layer 2\n" +
                             lines.substr(line1.size() + 1, lines.size() - line1.size() - 1 - line3.size()) +
                             line3.substr(0, line3.size() - 1) + ", 100.0\n# end of the table\n");
  ASSERT_TRUE(open_guarded_file(f, "soil.tab", "r"));
  std::vector<soil_class_note> notes;
  CaptureStdout();
  // With notes passed in, the ninth number is recorded there and nothing is printed, so stdout
  // stays empty and the class reads as layout A.
  EXPECT_EQ(read_soil_layer_table(f, "soil.tab", table, defined, &notes), 1);
  EXPECT_EQ(GetCapturedStdout(), "");
  expect_layout_a(table[6]);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].of_the_text);
  EXPECT_EQ(notes[0].text,
            "line 9 of the soil table soil.tab holds 9 values where the line of layer 3 holds 8: its 9th value, 100.0, "
            "stands where layers 1 and 2 give their thickness and is not read (layer 3 of soil class 6 reaches down "
            "without end).");

  // Words after a layer line's values that are not numbers are a note, on
  // the line of layer 3 too (where a ninth number is noted): the class
  // reads as without them, with no note.
  reset_process_state();
  close_guarded_file(f);
  write_file("soil.tab", "1\n0\n6\n" + line1 + " sandy loam\n" +
                             lines.substr(line1.size() + 1, lines.size() - line1.size() - 1 - line3.size()) +
                             line3.substr(0, line3.size() - 1) + " deep\n");
  ASSERT_TRUE(open_guarded_file(f, "soil.tab", "r"));
  notes.clear();
  CaptureStdout();
  EXPECT_EQ(read_soil_layer_table(f, "soil.tab", table, defined, &notes), 1);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_FALSE(run_stopped());
  expect_layout_a(table[6]);
  EXPECT_TRUE(notes.empty());
}

// Layout B, form 1: layer L's thickness is 10 L cm and its node spacing
// 2, 5 and 10 cm, so 5, 4 and 3 nodes.
// Per layer: Ks 1 cm/h, saturated 0.45, residual 0.03, initial 0.2,
// wilting point 0.1, field capacity 0.3, a thickness, pore index 8, bubbling
// head 9 cm, a node spacing.
std::string hydraulic_soil(int id) {
  // For a cell of this soil, the layers hold 10 / 2 = 5, 20 / 5 = 4 and 30 / 10 = 3 nodes. Layer
  // 1's bubbling head is written -9 and the others 9.
  return std::to_string(id) + "\n1 0.45 0.03 0.2 0.1 0.3 10 8 -9 2\n1 0.45 0.03 0.2 0.1 0.3 20 8 9 5\n"
                              "1 0.45 0.03 0.2 0.1 0.3 30 8 9 10\n";
}

TEST_F(MappingBlocks, SoilHydraulicTableNodeCountsReachTheWaterTable) {
  write_file("rich.tab", "1\n0\n" + hydraulic_soil(3));
  array1d<soil_class> table(soil_class_capacity - 1);
  // Four cells, all of class 3.
  array1d<int> soil_ids(4);
  array1d<double> ground(4), water_table(4);
  // Below the bottom of the 0.6 m column: none, 0.9, 2.2 and 2.3 node
  // spacings of 1 m.
  const double depth_below[] = {-0.4, 0.9, 2.2, 2.3};
  for (int c = 1; c <= 4; ++c) {
    soil_ids[c] = 3;
    ground[c] = 100.0;
    // The ground is at 100 m and the column 0.6 m deep (10 + 20 + 30 cm), so the water table lies
    // depth_below under the column's bottom. The first, -0.4, puts it 0.2 m under the ground,
    // inside the column.
    water_table[c] = 100.0 - 0.6 - depth_below[c - 1];
  }
  soil_hydraulic_request rq;
  rq.soil_ids = &soil_ids;
  soil_hydraulic_result res;
  guarded_file f;
  ASSERT_TRUE(open_guarded_file(f, "rich.tab", "r"));
  // Without a water table, layer 1 ends at node 5, layer 2 at node 9 (5 + 4), and the total is 13;
  // the return is that total plus 2.
  EXPECT_EQ(read_soil_hydraulic_table(f, "rich.tab", rq, table, res), 13 + 2);
  EXPECT_EQ(res.layer1_nodes[3], 5);
  EXPECT_EQ(res.layer2_end[3], 9);
  EXPECT_EQ(res.total_nodes[3], 13);
  // Each column of a layer line takes one real per layer, in consecutive slots: 23 holds layer 1's
  // thickness, 29 and 30 the bubbling heads of layers 1 and 2 (both -9, whatever the sign
  // written), and 34 layer 3's node spacing.
  EXPECT_EQ(table[3].real(23), 10.0);
  EXPECT_EQ(table[3].real(29), -9.0);
  EXPECT_EQ(table[3].real(30), -9.0);  // stored as minus its size
  EXPECT_EQ(table[3].real(34), 10.0);
  EXPECT_EQ(table[3].real(20), 0.03);  // value 3, the residual content

  rq.water_table = true;
  rq.gw_node_spacing = 1.0;
  rq.ground = &ground;
  // Asking for the water table extends each cell's column below the soil in 1 m node spacings down
  // to its water table elevation.
  rq.water_table_elev = &water_table;
  close_guarded_file(f);
  ASSERT_TRUE(open_guarded_file(f, "rich.tab", "r"));
  // The return is the largest cell's node count, 16 + 9 = 25, plus 2.
  EXPECT_EQ(read_soil_hydraulic_table(f, "rich.tab", rq, table, res), 16 + 9 + 2);
  const int water_table_node[] = {13, 14, 15, 16};  // 12 nodes to the column's bottom
  // Under the column's bottom, -0.4 adds no node and 0.9 adds one. Each cell's total count adds 9
  // nodes to its water table node.
  for (int c = 1; c <= 4; ++c) {
    EXPECT_EQ(res.water_table_node[c], water_table_node[c - 1]) << c;
    EXPECT_EQ(res.cell_nodes[c], water_table_node[c - 1] + 9) << c;
  }

  // A node spacing of 0, and a cell whose soil the table lacks.
  write_file("rich.tab", "1\n0\n3\n1 2 3 4 5 6 10 8 9 0\n1 2 3 4 5 6 20 8 9 5\n1 2 3 4 5 6 30 8 9 10\n");
  close_guarded_file(f);
  ASSERT_TRUE(open_guarded_file(f, "rich.tab", "r"));
  rq.water_table = false;
  CaptureStdout();
  EXPECT_EQ(read_soil_hydraulic_table(f, "rich.tab", rq, table, res), -1);
  EXPECT_TRUE(has(GetCapturedStdout(), "Error: line 4 of the soil table rich.tab gives layer 1 a thickness of 10 cm "
                                       "and a node spacing of 0 cm"));
  reset_process_state();
  // The table now defines only soil 4, while every cell's soil_ids entry still asks for 3.
  write_file("rich.tab", "1\n0\n" + hydraulic_soil(4));
  close_guarded_file(f);
  ASSERT_TRUE(open_guarded_file(f, "rich.tab", "r"));
  CaptureStdout();
  EXPECT_EQ(read_soil_hydraulic_table(f, "rich.tab", rq, table, res), -1);
  EXPECT_TRUE(has(GetCapturedStdout(), "Error: cell 1 has the soil class 3, which the soil table rich.tab does not define\n"));
}

TEST_F(MappingBlocks, ASoilHydraulicTableGivesEachSoilOnce) {
  write_file("rich.tab", "2\n0\n" + hydraulic_soil(3) + hydraulic_soil(3));
  array1d<soil_class> table(soil_class_capacity - 1);
  soil_hydraulic_request rq;
  soil_hydraulic_result res;
  guarded_file f;
  ASSERT_TRUE(open_input_file(f, "rich.tab"));
  CaptureStdout();
  EXPECT_EQ(read_soil_hydraulic_table(f, "rich.tab", rq, table, res), -1);
  const std::string out = GetCapturedStdout();
  EXPECT_TRUE(has(out, "Error: line 7 of the soil table rich.tab gives the soil class ID 3 a second time\n")) << out;
}

// A value out of its range is named by its column, the number read and
// its place on the line.
TEST_F(MappingBlocks, ASoilHydraulicTableValueOutOfItsRangeStopsNamingTheLine) {
  // Soil 3's first layer line (line 4) with one value changed.
  const struct {
    const char* line;
    int form;
    const char* fault;
  } cases[] = {
      {"0 0.45 0.03 0.2 0.1 0.3 10 8 -9 2", richards_brooks_form,
       "the saturated conductivity 0 cm/h (the layer's 1st value), outside (0, 10000] cm/h"},
      {"-0.60 0.45 0.03 0.2 0.1 0.3 10 8 -9 2", richards_brooks_form,
       "the saturated conductivity -0.6 cm/h (the layer's 1st value), outside (0, 10000] cm/h"},
      {"1 1.45 0.03 0.2 0.1 0.3 10 8 -9 2", richards_brooks_form,
       "the saturated water content 1.45 (the layer's 2nd value), outside (0, 1]"},
      {"1 0.45 0.5 0.2 0.1 0.3 10 8 -9 2", richards_brooks_form,
       "the residual water content 0.5 (the layer's 3rd value), outside [0, its saturated water content 0.45)"},
      {"1 0.45 0.03 0.01 0.1 0.3 10 8 -9 2", richards_brooks_form,
       "the initial water content 0.01 (the layer's 4th value), outside [its residual 0.03, its saturated water "
       "content 0.45]"},
      {"1 0.45 0.03 0.2 0.1 0.6 10 8 -9 2", richards_brooks_form,
       "the field capacity 0.6 (the layer's 6th value), outside [0, its saturated water content 0.45]"},
      {"1 0.45 0.03 0.2 0.35 0.3 10 8 -9 2", richards_brooks_form,
       "the wilting point 0.35 (the layer's 5th value), above the field capacity 0.3 (the layer's 6th value)"},
      {"1 0.45 0.03 0.2 0.1 0.3 10 0 -9 2", richards_brooks_form,
       "the pore-size index 0 (the layer's 8th value), outside (0, 100]"},
      {"1 0.45 0.03 0.2 0.1 0.3 10 8 0 2", richards_brooks_form,
       "the bubbling head 0 cm (the layer's 9th value): its size is 0 or beyond 100000 cm"},
      {"1 0.45 0.03 0.2 0.1 0.3 10 8 -9 0.001", richards_brooks_form,
       "the node spacing 0.001 cm (the layer's 10th value), below 0.01 cm"},
      {"1 0.45 0.03 0.2 0.1 0.3 5000 8 -9 1", richards_brooks_form,
       "the thickness 5000 cm (the layer's 7th value) over the node spacing 1 cm (the layer's 10th value): more "
       "than 1000 nodes"},
      // A layer of no thickness, or thinner than its spacing, has no node.
      {"1 0.45 0.03 0.2 0.1 0.3 0 8 -9 2", richards_brooks_form,
       "the thickness 0 cm (the layer's 7th value), below the node spacing 2 cm (the layer's 10th value): a layer "
       "holds one node at least"},
      {"1 0.45 0.03 0.2 0.1 0.3 1.5 8 -9 2", richards_brooks_form,
       "the thickness 1.5 cm (the layer's 7th value), below the node spacing 2 cm (the layer's 10th value): a layer "
       "holds one node at least"},
      {"1 0.45 0.03 0.2 0.1 0.3 10 8 9 -10 11 2", richards_havercamp_form,
       "the Haverkamp A -10 cm^B (the layer's 10th value), not above 0"},
      // The alpha of the form alpha / (alpha + |h|^n) entered as a.
      {"1 0.45 0.03 0.2 0.1 0.3 10 1.611e6 3.96 1.175e6 4.74 2", richards_havercamp_form,
       "the Haverkamp a 1.611e+06 cm (the layer's 8th value), outside (0, 100000] cm: a is the head at which the "
       "soil holds half its drainable water (an alpha of the form alpha / (alpha + |h|^n) enters as alpha^(1/n))"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.fault);
    reset_process_state();
    // Brooks layers take 10 values and Havercamp layers 12, so the two remaining layer lines must
    // match the form of the faulty line.
    const std::string rest = k.form == richards_brooks_form ? "1 0.45 0.03 0.2 0.1 0.3 20 8 9 5\n"
                                                                "1 0.45 0.03 0.2 0.1 0.3 30 8 9 10\n"
                                                              : "1 0.45 0.03 0.2 0.1 0.3 20 8 9 10 11 5\n"
                                                                "1 0.45 0.03 0.2 0.1 0.3 30 8 9 10 11 10\n";
    write_file("rich.tab", "1\n0\n3\n" + std::string(k.line) + "\n" + rest);
    array1d<soil_class> table(soil_class_capacity - 1);
    soil_hydraulic_request rq;
    rq.form = k.form;
    soil_hydraulic_result res;
    guarded_file f;
    ASSERT_TRUE(open_guarded_file(f, "rich.tab", "r"));
    CaptureStdout();
    EXPECT_EQ(read_soil_hydraulic_table(f, "rich.tab", rq, table, res), -1);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(has(out, std::string("Error: line 4 of the soil table rich.tab gives layer 1 ") + k.fault + "\n"))
        << out;
  }
}

// A layer's values may stand on its soil's ID line or be wrapped over
// lines, but end at the end of a line: the lines of a layer short of a
// value (or holding one more) are named with their count, not the line
// further on where the values it shifted leave their range. Blank lines and
// comments are passed over.
TEST_F(MappingBlocks, ASoilHydraulicTableLineOfTooFewOrTooManyValuesIsNamed) {
  // Layers 2 and 3 are well-formed in every case, so each message names layer 1 or the line that
  // was altered.
  const std::string layer2 = "1 0.45 0.03 0.2 0.1 0.3 20 8 9 5\n", layer3 = "1 0.45 0.03 0.2 0.1 0.3 30 8 9 10\n";
  const struct {
    const char* what;
    std::string table;
    const char* message;  // "" when the table is read
  } cases[] = {
      {"blank lines between the lines", "1\n0\n\n3\n\n1 0.45 0.03 0.2 0.1 0.3 10 8 -9 2\n\n" + layer2 + layer3, ""},
      {"blank lines after the last soil", "1\n0\n3\n1 0.45 0.03 0.2 0.1 0.3 10 8 -9 2\n" + layer2 + layer3 + "\n \n",
       ""},
      {"comments", "# soils\n1\n0\n3 # clay loam\n1 0.45 0.03 0.2 0.1 0.3 10 8 -9 2#top\n" + layer2 + layer3 + "#\n",
       ""},
      {"layer 1 on the ID's line", "1\n0\n3 1 0.45 0.03 0.2 0.1 0.3 10 8 -9 2\n" + layer2 + layer3, ""},
      {"layer 2 wrapped", "1\n0\n3\n1 0.45 0.03 0.2 0.1 0.3 10 8 -9 2\n1 0.45 0.03 0.2\n\n0.1 0.3 20 8 9 5\n" + layer3,
       ""},
      // Words after a layer's last value are a note; one before it stands
      // where a value is due, even at the end of a line the layer wraps
      // from (its values would move).
      {"notes after the layers' values", "1\n0\n3\n1 0.45 0.03 0.2 0.1 0.3 10 8 -9 2 top soil\n1 0.45 0.03 0.2\n"
                                         "0.1 0.3 20 8 9 5 subsoil\n" + layer3,
       ""},
      {"a word where a value is due", "1\n0\n3\n1 0.45 0.03 0.2 0.1 moist 0.3 10 8 -9 2\n" + layer2 + layer3,
       "Error: line 4 of the soil table rich.tab holds moist where the layer's 6th value, its field capacity (a "
       "number) is due\n"},
      {"a word ending a wrapped line", "1\n0\n3\n1 0.45 0.03 0.2 moist\n0.1 0.3 10 8 -9 2\n" + layer2 + layer3,
       "Error: line 4 of the soil table rich.tab holds moist where the layer's 5th value, its wilting point (a "
       "number) is due\n"},
      // A soil beyond the count of the first line would be left unread.
      {"a soil beyond the count", "1\n0\n3\n1 0.45 0.03 0.2 0.1 0.3 10 8 -9 2\n" + layer2 + layer3 + "\n" +
                                      hydraulic_soil(4),
       "Error: line 8 of the soil table rich.tab holds 4 after the last of the 1 soil its first line counts\n"},
      // The field capacity left out: reading on past the line's end would
      // take layer 2's conductivity as layer 1's node spacing.
      {"a value short on line 4", "1\n0\n3\n1 0.45 0.03 0.2 0.1 10 8 -9 2\n" + layer2 + layer3,
       "Error: lines 4 to 5 of the soil table rich.tab hold 19 values of layer 1 of the soil 3 where a layer of the "
       "BROOKS table holds 10: a layer's values end at the end of a line, and a value short or more would move "
       "every value after it\n"},
      {"a value more on line 5", "1\n0\n3\n1 0.45 0.03 0.2 0.1 0.3 10 8 -9 2\n1 0.45 0.03 0.2 0.1 0.3 20 8 9 5 5\n" +
                                     layer3,
       "Error: line 5 of the soil table rich.tab holds 11 values of layer 2 of the soil 3 where a layer of the "
       "BROOKS table holds 10: a layer's values end at the end of a line, and a value short or more would move "
       "every value after it\n"},
      {"layer 1 on the ID's line, a value more", "1\n0\n3 1 0.45 0.03 0.2 0.1 0.3 10 8 -9 2 2\n" + layer2 + layer3,
       "Error: line 3 of the soil table rich.tab holds 11 values of layer 1 of the soil 3 where a layer of the "
       "BROOKS table holds 10"},
      {"layer 3 a value short at the end", "1\n0\n3\n1 0.45 0.03 0.2 0.1 0.3 10 8 -9 2\n" + layer2 +
                                               "1 0.45 0.03 0.2 0.1 0.3 30 8 9\n",
       "Error: the soil table rich.tab ends at line 6 after 9 of the 10 values of layer 3 of the soil 3 (from line "
       "6), a layer of the BROOKS table\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    reset_process_state();
    write_file("rich.tab", k.table);
    array1d<soil_class> table(soil_class_capacity - 1);
    soil_hydraulic_request rq;
    soil_hydraulic_result res;
    guarded_file f;
    ASSERT_TRUE(open_guarded_file(f, "rich.tab", "r"));
    CaptureStdout();
    const int largest = read_soil_hydraulic_table(f, "rich.tab", rq, table, res);
    const std::string out = GetCapturedStdout();
    // A negative return must go with an expected message, and a nonnegative one with none.
    EXPECT_EQ(largest < 0, *k.message != '\0') << out;
    // rfind at position 0 returns 0 only if the output begins with the message. An empty message
    // matches any output, so the next line then requires no output at all.
    EXPECT_EQ(out.rfind(k.message, 0), 0u) << out;
    if (!*k.message) EXPECT_EQ(out, "");
    if (largest > 0) {
      EXPECT_EQ(table[3].real(17), 0.3);  // the field capacity of layer 1
      EXPECT_EQ(table[3].real(34), 10.0);  // the node spacing of layer 3
    }
  }
  // A Richards block of the mapping table (line 7 the first layer line):
  // layer 2 short of a value, and a soil beyond the count of NUM_IDS (past
  // a blank line, as one may stand between a soil's lines) in either form;
  // the next card may follow the last soil.
  std::string first = "4 Clay loam", fifth = "5 Sandy loam";
  // Padding the ID and description to 87 columns puts layer 1's values from column 88 of the ID
  // line, as a mapping table row places them.
  first.resize(87, ' ');
  fifth.resize(87, ' ');
  // brooks holds three layer lines of 10 values each; havercamp holds three of 12.
  const std::string brooks = "1 0.45 0.03 0.2 0.1 0.3 10 8 9 2\n" + layer2 + layer3;
  const std::string havercamp = "1 0.45 0.03 0.2 0.1 0.3 10 8 9 10 11 2\n1 0.45 0.03 0.2 0.1 0.3 20 8 9 10 11 5\n"
                                "1 0.45 0.03 0.2 0.1 0.3 30 8 9 10 11 10\n";
  const struct {
    const char* what;
    int variant;
    std::string body;
    const char* message;  // "" when the table is read
  } blocks[] = {
      {"layer 2 short of a value", 1,
       first + "1 0.45 0.03 0.2 0.1 0.3 10 8 9 2\n1 0.45 0.03 0.2 0.1 20 8 9 5\n" + layer3,
       "Error: lines 8 to 9 of the soil table t.cmt hold 19 values of layer 2 of the soil 4 where a layer of the "
       "BROOKS table holds 10: a layer's values end at the end of a line, and a value short or more would move "
       "every value after it\n"},
      {"layer 1 wrapped, with a comment", 1,
       first + "1 0.45 0.03 0.2 0.1 # Clay loam\n0.3 10 8 9 2\n" + layer2 + layer3 + "# end of the soils\n", ""},
      {"a BROOKS soil beyond the count", 1, first + brooks + "\n" + fifth + brooks,
       "Error: line 11 of the soil table t.cmt holds 5 after the last of the 1 soil its NUM_IDS line counts\n"},
      {"a HAVERCAMP soil beyond the count", 2, first + havercamp + fifth + havercamp,
       "Error: line 10 of the soil table t.cmt holds 5 after the last of the 1 soil its NUM_IDS line counts\n"},
      {"the next card after a BROOKS table", 1, first + brooks + "\nROUGHNESS soils\n", ""},
      {"the next card after a HAVERCAMP table", 2, first + havercamp + "ROUGHNESS soils\n", ""},
  };
  for (const auto& k : blocks) {
    SCOPED_TRACE(k.what);
    reset_process_state();
    auto ms = table_record(std::string("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP soils.map soils\n") +
                           (k.variant == 1 ? "RICHARDS_EQN_INFILTRATION_BROOKS" : "RICHARDS_EQN_INFILTRAIION_HAVERCAMP") +
                           " soils\nNUM_IDS 1\nNUM_LAYERS 3\nID\n" + k.body);
    write_index_map("soils.map", "0 4 4 4\n4 4 4 0\n4 4 4 4\n");
    soil_hydraulic_result res;
    CaptureStdout();
    const int largest = read_cmt_soil_layers(*ms, k.variant, soil_hydraulic_request{}, res);
    const std::string out = GetCapturedStdout();
    // A block that reads returns the same 13 + 2 as soil 3 read from its own file, since the
    // layers are alike.
    EXPECT_EQ(largest, *k.message ? -1 : 13 + 2) << out;
    EXPECT_TRUE(*k.message ? has(out, k.message) : !has(out, "Error")) << out;
    EXPECT_EQ(run_stopped(), *k.message != '\0');
    if (!*k.message) EXPECT_EQ(ms->soil.soil_classes()[4].real(34), 10.0);  // the node spacing of layer 3
  }
}

TEST_F(MappingBlocks, RichardsBlockOfTheMappingTable) {
  // Form 2: twelve values per layer; layer line 1 holds its values from
  // column 88.
  std::string first = "4 Clay loam";
  first.resize(87, ' ');
  auto ms = table_record("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP soils.map soils\n"
                         "RICHARDS_EQN_INFILTRAIION_HAVERCAMP soils\nNUM_IDS 1\nNUM_LAYERS 3\nID\n" +
                         first + "1 0.45 0.03 0.2 0.1 0.3 10 8 9 10 11 2\n1 0.45 0.03 0.2 0.1 0.3 20 18 19 20 21 5\n"
                                 "1 0.45 0.03 0.2 0.1 0.3 30 28 29 30 31 10\n");
  write_index_map("soils.map", "0 4 4 4\n4 4 4 0\n4 4 4 4\n");
  soil_hydraulic_result res;
  CaptureStdout();
  // Each value column takes three consecutive reals, one per layer. Reals 35 to 37 hold the eighth
  // values (8, 18, 28), reals 44 to 46 the eleventh (11, 21, 31), and real 32 layer 1's node
  // spacing, 2.
  EXPECT_EQ(read_cmt_soil_layers(*ms, 2, soil_hydraulic_request{}, res), 13 + 2);
  const std::string out = GetCapturedStdout();
  ASSERT_FALSE(run_stopped()) << out;
  const soil_class& s = ms->soil.soil_classes()[4];
  EXPECT_EQ(s.real(17), 0.3);  // the sixth value, the field capacity, in both forms
  EXPECT_EQ(s.real(35), 8.0);
  EXPECT_EQ(s.real(37), 28.0);
  EXPECT_EQ(s.real(44), 11.0);
  EXPECT_EQ(s.real(46), 31.0);
  EXPECT_EQ(s.real(32), 2.0);
  // Cell 10, like every cell of soil 4, gets 5 + 4 + 3 + 1 = 13 nodes.
  EXPECT_EQ(res.cell_nodes[10], 13);

  reset_process_state();
  // gone.map is never written, so the Richards reader finds no soil map and returns -1.
  ms = table_record("NIVRA_INDEX_MAP_TABLES\nINDEX_MAP gone.map soils\nRICHARDS_EQN_INFILTRATION_BROOKS soils\n");
  CaptureStdout();
  EXPECT_EQ(read_cmt_soil_layers(*ms, 1, soil_hydraulic_request{}, res), -1);
  EXPECT_TRUE(has(GetCapturedStdout(), "You are trying to simulate Richards' Equation soil dynamics but without using "
                                       "a valid soil type index map.\nIndex map filename = gone.map\n"));
}

TEST_F(MappingBlocks, LayerWaterContentsOfATwoLayerColumn) {
  array1d<soil_class> table(9);
  table[2].real(8) = 0.45;  // saturated contents of the layers
  table[2].real(9) = 0.40;
  table[2].real(23) = 30;   // layer depths, cm
  table[2].real(24) = 60;
  array1d<int> soil(1);
  soil[1] = 2;
  array1d<double> top(1), bottom(1), elevgw(1), ground(1);
  top[1] = 6.0;     // cm of water in the 30 cm top layer
  bottom[1] = 12.0; // and in the 60 cm layer below
  ground[1] = 100.0;
  layered_moisture_input in;
  in.sm_water_top = &top;
  in.sm_water_bottom = &bottom;
  in.elevgw = &elevgw;
  in.elevation = &ground;
  // The thicknesses are in metres (0.3 and 0.6), while the table's depths and the water amounts
  // are in cm.
  in.thickness[0] = 0.3;
  in.thickness[1] = 0.6;
  in.table = &table;
  in.soiltype = &soil;
  array2d<double> theta(1, 3), theta_s(1, 3);
  const struct {
    bool water_table;
    double depth_m;  // of the water table
    double theta1, theta2;
  } cases[] = {
      {false, 0, 6.0 / 30, 12.0 / 60},                       // 91 cm: below both layers
      {true, 0.5, 6.0 / 30, ((90 - 50) * 0.40 + 12.0) / 60},  // inside layer 2
      {true, 0.1, (6.0 + 20 * 0.45) / 30, 0.40 / 60},        // inside layer 1
      {true, 0.0, 0.45, 0.40},                               // at the surface: saturated
  };
  // Worked, for a depth of 0.5 m: the water table lies 50 cm down, 20 cm into layer 2, which spans
  // 30 to 90 cm. The 40 cm below it are saturated at 0.40, adding 16 cm to the 12 cm of water, so
  // layer 2 holds 28 / 60. In every case the saturated contents come straight from the table.
  for (const auto& k : cases) {
    in.water_table_given = k.water_table;
    elevgw[1] = 100.0 - k.depth_m;
    layered_soil_moisture(1, in, theta, theta_s);
    EXPECT_NEAR(theta[1][1], k.theta1, 1e-12) << k.depth_m;
    EXPECT_NEAR(theta[1][2], k.theta2, 1e-12) << k.depth_m;
    EXPECT_EQ(theta_s[1][1], 0.45);
    EXPECT_EQ(theta_s[1][2], 0.40);
  }
}

TEST_F(MappingBlocks, RatingCurvesOfOverlandBoundaryCells) {
  // Each RATINGCURVES row pairs a number with a series name, quoted when the name holds a space.
  write_file("t.cmt", head + cmt_block("RATINGCURVES", {"2     weir_a\n", "5     \"gate b\"\n"}));
  array1d<int> type(4), series;
  array1d<double> value(4);
  // Cells of types 6 and 7 ask for a rating curve by the number in value. Cells of other types, 0
  // and 99 here, get series 0.
  type[1] = 6, value[1] = 2;
  type[3] = 7, value[3] = 5;
  type[4] = 99;
  // find maps the two names to series 1 and 2 and any other name to 0.
  auto find = [](std::string_view name) { return name == "weir_a" ? 1 : name == "gate b" ? 2 : 0; };
  EXPECT_EQ(read_cmt_ratingcurves("t.cmt", type, value, find, series), 1);
  // Cell 1 asks for curve 2, named weir_a, giving series 1; cell 3 asks for curve 5, "gate b",
  // giving series 2.
  EXPECT_EQ(series[1], 1);
  EXPECT_EQ(series[2], 0);
  EXPECT_EQ(series[3], 2);
  EXPECT_EQ(series[4], 0);

  value[3] = 3;  // no such rating curve
  CaptureStdout();
  EXPECT_EQ(read_cmt_ratingcurves("t.cmt", type, value, find, series), 0);
  EXPECT_TRUE(has(GetCapturedStdout(), "Error: overland boundary cell 3 asks for the rating curve 3, which the "
                                       "RATINGCURVES table of the mapping table file t.cmt does not hold\n"));
  reset_process_state();
  value[3] = 5;
  CaptureStdout();
  // With a finder that returns 0 for every name, curve 5 exists but its series is not found, which
  // gives a different message.
  EXPECT_EQ(read_cmt_ratingcurves("t.cmt", type, value, [](std::string_view) { return 0; }, series), 0);
  EXPECT_TRUE(has(GetCapturedStdout(), "Error: The elevation series for a RATING_CURVE card is not found."));
}

// ---- Stream mapping tables.

TEST_F(MappingBlocks, StreamTablesGiveEveryNodeOfALinkItsValue) {
  // The ST_INDEX_MAP line lists links.smap under reaches. The DISPERSE block names gone, which no
  // line lists.
  write_file("st.cmt", "NIVRA_STREAM_INDEX_MAP_TABLES\nST_INDEX_MAP links.smap reaches\n" +
                           cmt_block("ROUGHNESS reaches", {cmt_row("1", "Gravel", "0.035"), cmt_row("2", "Weeds", "0.05")}) +
                           cmt_block("NSM_OTHER reaches", {cmt_row("1", "a", "1 2 3")}) +
                           cmt_block("DISPERSE gone", {cmt_row("1", "a", "1")}));
  // The stream map holds its header, the link count 3, and one ID per link: link 1 takes ID 1,
  // link 2 ID 0 and link 3 ID 2.
  write_file("links.smap", "STREAM_MAP\nNLINKS 3\n1\n0\n2\n");
  int flags[6] = {};
  CaptureStdout();
  // check_stream_mapping_table prints a line for each table with Y or N and sets the matching
  // flags. The DISPERSE block, whose map is not listed, is reported N with flag 0.
  check_stream_mapping_table("st.cmt", flags, 0);
  const std::string out = GetCapturedStdout();
  EXPECT_TRUE(has(out, "\nChecking stream mapping table file...\n  Roughness" + std::string(26, '.') + "Y\n")) << out;
  EXPECT_TRUE(has(out, "  NSM Other" + std::string(26, '.') + "Y\n"));
  EXPECT_TRUE(has(out, "  Dispersion" + std::string(25, '.') + "N\n"));
  EXPECT_EQ(flags[st_flag::roughness], 1);
  EXPECT_EQ(flags[st_flag::other], 1);
  EXPECT_EQ(flags[st_flag::carbon], 0);
  EXPECT_EQ(flags[st_flag::dispersion], 0);

  // Three links of 2, 3 and 1 nodes, rows of four entries.
  const int nodes[] = {0, 2, 3, 1};
  array1d<double> n(16);
  // Filling with 9 marks every entry the reader must leave untouched.
  n.fill(9.0);
  // The entry at 4 times link plus node receives the link's value. Link 1's nodes 1 and 2 land at
  // 5 and 6, and link 3's one node at 13; link 2, with ID 0, and the slots past each link's nodes
  // keep 9.
  ASSERT_EQ(read_stream_mapping_table("st.cmt", st_code_roughness, {&n}, 3, nodes, 4), 1);
  const double expected[] = {9, 9, 9, 9, 9, 0.035, 0.035, 9, 9, 9, 9, 9, 9, 0.05, 9, 9, 9};
  for (int k = 0; k <= 16; ++k) EXPECT_EQ(n[k], expected[k]) << k;

  const struct {
    std::string map, message;
  } faults[] = {
      {"STREAM_MAP\nNLINKS 2\n1 0\n",
       "NLINKS or MAXNODES card in stream map file does not match channel input file (file: links.smap)\n"},
      {"LINK_MAP\nNLINKS 3\n1 0 2\n", "Stream map file does not use correct header (file: links.smap)\n"},
      {"STREAM_MAP\nNLINKS 3\n1 0.5 2\n", "Error reading data from stream map file. Check to make sure that the "
                                          "correct number of \ndata points exist for each link. (file: links.smap)\n"},
      {"STREAM_MAP\nNLINKS 3\n1 3 2\n",
       "Error: the stream map links.smap gives link 2 the ID 3; the ROUGHNESS (Stream) table of st.cmt has IDs from 1 "
       "to 2 (0 for a link without one)\n"},
      {"", "Unable to open stream map file links.smap\n"},
  };
  // The cases are: a link count of 2 against the 3 passed in, a LINK_MAP header, a link ID of 0.5,
  // an ID of 3 where ROUGHNESS has IDs 1 to 2, and a removed map file. Each must return 0 and stop
  // the run.
  for (const auto& f : faults) {
    reset_process_state();
    if (f.map.empty())
      std::remove("links.smap");
    else
      write_file("links.smap", f.map);
    CaptureStdout();
    EXPECT_EQ(read_stream_mapping_table("st.cmt", st_code_roughness, {&n}, 3, nodes, 4), 0);
    const std::string text = GetCapturedStdout();
    EXPECT_TRUE(run_stopped());
    EXPECT_TRUE(has(text, f.message)) << text;
  }
  reset_process_state();
  CaptureStdout();
  // st.cmt holds no NSM_C block, so its row count is 0 and the read fails.
  EXPECT_EQ(read_stream_mapping_table("st.cmt", st_code_nsm_c, {&n}, 3, nodes, 4), 0);
  EXPECT_TRUE(has(GetCapturedStdout(), "Problem reading mapping table file -- no entries found in table NSM_C "
                                       "(Stream) (NUM_IDS is 0)\n"));

  // A nutrient concentration below zero is refused at its line.
  reset_process_state();
  // NSM_OTHER fills one array per value, three here, and its second value, -2, is refused.
  write_file("st.cmt", "NIVRA_STREAM_INDEX_MAP_TABLES\nST_INDEX_MAP links.smap reaches\n" +
                           cmt_block("NSM_OTHER reaches", {cmt_row("1", "a", "1 -2 3")}));
  write_file("links.smap", "STREAM_MAP\nNLINKS 3\n1 0 1\n");
  CaptureStdout();
  EXPECT_EQ(read_stream_mapping_table("st.cmt", st_code_nsm_oth, {&n, &n, &n}, 3, nodes, 4), 0);
  const std::string refused = GetCapturedStdout();
  EXPECT_TRUE(run_stopped());
  EXPECT_TRUE(has(refused, "holds -2 as value 2")) << refused;
}

// ---- Loaders of the map phase: they read and check their tables; those
// whose processes this version does not simulate then name their card.

TEST_F(MappingBlocks, LoadersReadTheirTablesThenNameTheirCard) {
  // A 3 by 4 map of 36 everywhere: the conductivity map the groundwater loader is given.
  write_file("k.map", testing::map_text(3, 4, "36 36 36 36\n36 36 36 36\n36 36 36 36\n"));
  const std::string tables =
      head + cmt_block("WETLAND_PROPERTIES lu", {cmt_row("1", "Marsh", "1 1 1 1 1 1 1"), cmt_row("2", "Fen", "1 1 1 1 1 1 1")}) +
      cmt_block("OVERLAND_BOUNDARY lu", {cmt_row("1", "Open", "0 0"), cmt_row("2", "Edge", "1 0.01")}) +
      cmt_block("GROUNDWATER_BOUNDARY lu", {cmt_row("1", "Inside", "0"), cmt_row("2", "Head", "2")}) +
      cmt_block("GROUNDWATER lu", {cmt_row("1", "Sand", "360 0.3"), cmt_row("2", "Silt", "3.6 0.2")}) +
      cmt_block("AREA_REDUCTION lu", {cmt_row("1", "a", "0.25"), cmt_row("2", "b", "0")}) +
      cmt_block("GREEN_AMPT_INFILTRATION lu", {cmt_row("1", "a", "3.6 10 0.4 0.2 0.02 0 0.1"),
                                               cmt_row("2", "b", "0.36 20 0.5 0.2 0.02 0 0.1")});
  // For each loader, set raises the project flags it needs, run is the loader itself, and expect
  // checks what it stored per cell.
  struct loader {
    const char* card;  // null: the process runs, nothing stops
    void (*set)(model_state&);
    void (*run)(model_state&);
    void (*expect)(const model_state&);
  } loaders[] = {
      {nullptr, [](model_state& ms) { ms.lake.wetlands_on = 1; }, init_wetlands,
       [](const model_state& ms) { EXPECT_EQ(ms.lake.wetland_mask[5], 2); }},
      {nullptr, [](model_state& ms) { ms.overland.ov_boundary = 1; }, init_overland_boundary,
       [](const model_state& ms) {
         // Cell 1 has ID 1, Open, so type 0; cell 5 has ID 2, Edge, so type 1 with the value 0.01.
         EXPECT_EQ(ms.overland.boundary_type[1], 0);
         EXPECT_EQ(ms.overland.boundary_type[5], 1);
         EXPECT_EQ(ms.overland.ov_bc_value[5], 0.01);
       }},
      {nullptr,  // saturated groundwater runs
       [](model_state& ms) {
         ms.groundwater.gw_simulation = 1;
         ms.groundwater.gw_hycond_map_given = 1;
         ms.project.gw_hycond_map.assign("k.map");
         // The loader reads the conductivity from this open map, while the porosity comes from the
         // GROUNDWATER table.
         ASSERT_TRUE(open_guarded_file(ms.groundwater.gw_hycond_file, "k.map", "r"));
       },
       read_groundwater_maps,
       [](const model_state& ms) {
         // Cell 5 has ID 2, whose GROUNDWATER_BOUNDARY row gives 2.
         EXPECT_EQ(ms.groundwater.gwbound[5], 2);
         // The conductivity from its map (36 cm/h is 1e-4 m/s), the porosity
         // from the table.
         EXPECT_DOUBLE_EQ(ms.groundwater.gw_hyd_cond[1], 1e-4);
         EXPECT_DOUBLE_EQ(ms.groundwater.gw_hyd_cond_old[5], 1e-4);
         // The porosity is taken per ID: cell 1 gets Sand's 0.3 and cell 5 Silt's 0.2.
         EXPECT_EQ(ms.groundwater.gw_porosity[1], 0.3);
         EXPECT_EQ(ms.groundwater.gw_porosity[5], 0.2);
         EXPECT_EQ(ms.groundwater.gw_cell_dx[3], 10.0);
       }},
      {nullptr,
       [](model_state& ms) {
         ms.soil.green_ampt = 1;
         ms.soil.area_reduction_given = 1;
         ms.soil.conductivity_given = ms.soil.capillary_given = ms.soil.porosity_given = 1;
       },
       read_infiltration_maps,
       [](const model_state& ms) {
         // The stored area reduction is 1 minus the table value: 0.25 becomes 0.75, and 0 becomes
         // 1.0.
         EXPECT_EQ(ms.soil.area_reduction[1], 0.75);
         EXPECT_EQ(ms.soil.area_reduction[5], 1.0);
         // 3.6 cm/h is 3.6 / 100 / 3600 = 1e-5 m/s, and 0.36 cm/h gives 1e-6.
         EXPECT_DOUBLE_EQ(ms.soil.sat_hyd_cond[1], 1e-5);
         EXPECT_DOUBLE_EQ(ms.soil.sat_hyd_cond[5], 1e-6);
         // ID 2's capillary drive of 20 cm becomes 0.2 m.
         EXPECT_DOUBLE_EQ(ms.soil.capillary_head[5], 0.2);
         EXPECT_EQ(ms.soil.soil_porosity[5], 0.5);
       }},
  };
  for (const loader& l : loaders) {
    // The trace label is chosen by comparing run with the loader functions.
    SCOPED_TRACE(l.card                            ? l.card
                 : l.run == init_wetlands          ? "WETLAND_PROPERTIES"
                 : l.run == init_overland_boundary ? "OV_BOUNDARY"
                                                   : "GREEN_AMPT");
    reset_process_state();
    auto ms = table_record(tables);
    write_index_map("ids.map", "0 1 1 1\n1 2 2 0\n2 2 1 1\n");
    check_tables(*ms);
    l.set(*ms);
    CaptureStdout();
    l.run(*ms);
    const std::string out = GetCapturedStdout();
    // An entry with a card expects the not-available message; an entry without one expects the run
    // to go on.
    if (l.card)
      EXPECT_TRUE(has(out, std::string("Error: the ") + l.card + " card is not available in this version of NIVRA.\n"))
          << out;
    else
      EXPECT_FALSE(run_stopped()) << out;
    l.expect(*ms);
  }
  // A boundary type between two codes is none of them.
  {
    reset_process_state();
    std::string fractional = tables;
    // This turns the Edge row's boundary type from 1 into 1.7, which cell 5, with ID 2, receives.
    fractional.replace(fractional.find("1 0.01"), 6, "1.7 0.01");
    auto ms = table_record(fractional);
    write_index_map("ids.map", "0 1 1 1\n1 2 2 0\n2 2 1 1\n");
    check_tables(*ms);
    ms->overland.ov_boundary = 1;
    CaptureStdout();
    init_overland_boundary(*ms);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(run_stopped());
    EXPECT_TRUE(has(out, "Error: overland boundary cell 5 of the OVERLAND_BOUNDARY table gives the boundary type "
                         "1.700000, which is none of 0 to 7 and 99\n"))
        << out;
  }

  // Parameters with no source at all.
  struct fault {
    const char* what;
    void (*set)(model_state&);
    void (*run)(model_state&);
    const char* message;
  } faults[] = {
      {"an overland boundary without its table", [](model_state& ms) { ms.overland.ov_boundary = 1; },
       init_overland_boundary,
       "Error: The OV_BOUNDARY card has been specified in the project file but the \n       OVERLAND_BOUNDARY "
       "table was not found...\n"},
      {"groundwater without a conductivity",
       [](model_state& ms) {
         ms.groundwater.gw_simulation = ms.groundwater.gw_unif_porosity_given = 1;
         ms.groundwater.gw_boundfile_given = 1;
         testing::give_map(ms.groundwater.gw_boundary_file, ms.project.gw_boundfile, "gw.bnd",
                           testing::map_text(3, 4, "0 0 0 0\n0 0 0 0\n0 0 0 0\n"));
       },
       read_groundwater_maps,
       "Error: the mapping table for the groundwater table is not set up correctly. Check index map file names.\n"},
      {"groundwater without a porosity",
       [](model_state& ms) {
         ms.groundwater.gw_simulation = ms.groundwater.gw_unif_hycond_given = 1;
         ms.groundwater.gw_boundfile_given = 1;
         testing::give_map(ms.groundwater.gw_boundary_file, ms.project.gw_boundfile, "gw.bnd",
                           testing::map_text(3, 4, "0 0 0 0\n0 0 0 0\n0 0 0 0\n"));
       },
       read_groundwater_maps,
       "Error: the groundwater porosity has no source: give the GW_POROSITY_MAP or GW_UNIF_POROSITY card or a "
       "GROUNDWATER table in the mapping table\n"},
      {"an area reduction without its map or table",
       [](model_state& ms) { ms.soil.green_ampt = ms.soil.area_reduction_given = 1; }, read_infiltration_maps,
       "Error: the AREA_REDUCTION card needs the name of its map, the UNIF_AREA_REDUCTION card or an "
       "AREA_REDUCTION table in the mapping table\n"},
      {"Green-Ampt without a capillary drive in a mapping table without its soil table",
       [](model_state& ms) {
         ms.soil.green_ampt = ms.soil.conductivity_given = ms.soil.porosity_given = 1;
         ms.project.conductivity.assign("k.map");
         ASSERT_TRUE(open_guarded_file(ms.soil.ks_file, "k.map", "r"));
       },
       read_infiltration_maps,
       "For Green and Ampt infiltration, capillary drive map must be specified (the CAPILLARY card) or given by "
       "the GREEN_AMPT_INFILTRATION table of the mapping table\nProgram stopped.\n"},
  };
  for (const fault& f : faults) {
    SCOPED_TRACE(f.what);
    reset_process_state();
    // A table of head alone holds none of these blocks, so each loader finds no table for its
    // parameter.
    auto ms = table_record(head);
    check_tables(*ms);
    f.set(*ms);
    CaptureStdout();
    // Both streams are captured, since a message may go to either, and the stderr text is put
    // first when they are joined.
    CaptureStderr();
    f.run(*ms);
    const std::string out = GetCapturedStderr() + GetCapturedStdout();
    EXPECT_TRUE(run_stopped());
    EXPECT_TRUE(has(out, f.message)) << out;
    // These stops come from a missing parameter, never from an unavailable card.
    EXPECT_FALSE(has(out, "card is not available"));
  }
}

}  // namespace
}  // namespace nivra
