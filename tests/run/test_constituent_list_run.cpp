// The run's constituent list on a reach of 40 x 3 cells of 30 m with one
// channel link of 40 nodes down its middle row, driven by one rain gauge
// whose storm begins on 1 June 2024 at 00:00 (no START_DATE): two
// contaminants of the mapping table (a tracer and one that decays) come
// first, the nine nutrients of NUTRIENTS after them. A spring at the head
// of the link gives 0.5 m3/s for 30 minutes (900 m3) with one
// concentration per constituent in that order: 100 g/m3 of each
// contaminant, then 1 to 9 g/m3 of the nutrients, so that by hand each
// constituent gains 900 m3 x its concentration from the spring (90 kg of
// each contaminant, 0.9 to 8.1 kg of the nutrients).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/mass_ledger.h"
#include "model/water_ledger.h"
#include "quality/constituent_state.h"
#include "quality/constituent_terms.h"
#include "run/run_test_support.h"

namespace nivra {
namespace {

using testing::read_file;
using testing::run_storm;
using testing::set_card;
using testing::table_row;
using testing::write_file;

class ConstituentList : public testing::process_test {};

constexpr int cols = 40;
constexpr double cell = 30.0;
// The spring's concentrations (g/m3): the two contaminants, then NO2 .. DO.
const std::vector<double> spring = {100.0, 100.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0};
constexpr double spring_m3 = 0.5 * 30.0 * 60.0;

// The ground: the middle row (the channel's) 0.3 m below the others, the
// reach falling 0.09 m a cell to the outlet at its east end.
double ground(int row, int col) { return 20.0 - 0.09 * col + (row == 2 ? 0.0 : 0.3); }

std::string grid(const std::function<std::string(int, int)>& value) {
  std::string text = "north: 90.0\nsouth: 0.0\neast: 1200.0\nwest: 0.0\nrows: 3\ncols: 40\n";
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= cols; ++c) text += value(r, c) + (c == cols ? "\n" : " ");
  return text;
}

// The spring's point-source file: the POINT line and, after 30 minutes, a
// change to no discharge, each with the given concentrations.
std::string spring_file(const std::vector<double>& conc) {
  std::string values;
  char v[32];
  for (double c : conc) std::snprintf(v, sizeof v, " %g", c), values += v;
  return "A spring at the head of the reach for 30 minutes.\nNUMPT 1\nPOINT 1 1 0.5" + values +
         "\nNRPDS 1\nINPUT 2024 6 1 0 30 0.0" + values + "\n";
}

// The mapping table: the two contaminants (when `contaminants`), their
// output names "tracer" and "decaying" unless given, and the nutrient
// tables with the rain's concentrations of NSM_N.
std::string mapping_table(bool contaminants, const std::string& nitrogen_rain = "0.05 0.5 0.5 0.3",
                          const std::string& first_name = "tracer") {
  const std::string header = table_row("ID", "DESCRIPTION", "DISP DECAY UPTAKE LOAD CONC LAND_CONC KD GW_CONC");
  std::string text = "NIVRA_INDEX_MAP_TABLES\nINDEX_MAP r.idx \"Land use\"\n";
  if (contaminants)
    text += "CONTAMINANT_TRANSPORT\nNUM_CONTAM 2\n\"Tracer\" \"Land use\" \"" + first_name +
            "\"\nPRECIP_CONC 0.0\nPARTITION 0.0\nNUM_IDS 1\n" + header +
            table_row("1", "Field", "0.5 0.0 0.0 0.0 0.0 0.0 0.0 0.0") +
            "\"Decaying\" \"Land use\" \"decaying\"\nPRECIP_CONC 0.0\nPARTITION 0.0\nNUM_IDS 1\n" + header +
            table_row("1", "Field", "0.5 2.0 0.0 0.0 0.0 0.0 0.0 0.0");
  text += "NSM_N \"Land use\"\nNUM_IDS 1\nPRECIP_CONC " + nitrogen_rain + "\n" +
          table_row("ID", "DESCRIPTION", "VALUES") + table_row("1", "Field", "0.0 0.0 0.0 0.0") +
          "NSM_P \"Land use\"\nNUM_IDS 1\nPRECIP_CONC 0.02 0.01 0.0\n" + table_row("ID", "DESCRIPTION", "VALUES") +
          table_row("1", "Field", "0.0 0.0 0.0") + "NSM_OTH \"Land use\"\nNUM_IDS 1\nPRECIP_CONC 0.0 1.0 8.0\n" +
          table_row("ID", "DESCRIPTION", "VALUES") + table_row("1", "Field", "0.0 0.0 0.0");
  return text;
}

// The reach's files and its project r.prj: channel constituents and the
// nutrient model, without OV_CON_TRANS.
void write_reach() {
  write_file("r.msk", grid([](int, int) { return std::string("1"); }));
  write_file("r.idx", grid([](int, int) { return std::string("1"); }));
  write_file("zones.idx", grid([](int, int) { return std::string("1"); }));
  write_file("r.ele", grid([](int r, int c) {
               char v[32];
               std::snprintf(v, sizeof v, "%.3f", ground(r, c));
               return std::string(v);
             }));
  write_file("zones.stm", "STREAM_MAP\nNLINKS 1\n1\n");
  write_file("r.aqe", "AQUATIC_ENV_NSM10  one zone\nOV_MAP zones.idx\nST_MAP zones.stm\nNUM_IDS 1\n# title\n1\n"
                      "DEFAULT\n");
  std::string cif = "NIVRA_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 1\nMAXNODES 40\n\nCONNECT 1 0 0\n\nLINK 1\n"
                    "TRAPEZOID\nNODES 40\nDX 30.0\nMANNINGS_N 0.04\n";
  std::string gst = "GRIDSTREAMFILE\nSTREAMCELLS 40\n";
  char line[160];
  for (int n = 1; n <= cols; ++n) {
    std::snprintf(line, sizeof line, "NODE %d\nX_Y %.1f 45.0\nELEV %.3f\n", n, 15.0 + cell * (n - 1),
                  ground(2, n) - 1.0);
    cif += line;
    if (n == 1) cif += "XSEC\nBOTTOM_WIDTH 5.0\nSIDE_SLOPE 0.0\nBANKFULL_DEPTH 1.5\n";
    // The last node is the link's outlet: the cell above it drains to the
    // node before.
    std::snprintf(line, sizeof line, "CELLIJ 2 %d\nNUMNODES 1\nLINKNODE 1 %d 1.0\n", n, n < cols ? n : cols - 1);
    gst += line;
  }
  write_file("r.cif", cif);
  write_file("r.gst", gst);
  write_file("r.gag", "EVENT June storm\nNRGAG 1\nNRPDS 4\nCOORD 600.0 45.0 middle of the reach\n"
                      "GAGES 2024 6 1 0 00  0.0\nGAGES 2024 6 1 0 15  5.0\nGAGES 2024 6 1 0 30  5.0\n"
                      "GAGES 2024 6 1 0 45  0.0\n");
  write_file("r.cmt", mapping_table(true));
  write_file("r.cpi", spring_file(spring));
  write_file("r.prj",
             "NIVRAPROJECT\nWATERSHED_MASK r.msk\nELEVATION r.ele\nROWS 3\nCOLS 40\nGRIDSIZE 30.0\nOUTROW 2\n"
             "OUTCOL 40\nOUTSLOPE 0.003\nMANNING_N 0.04\nOVERTYPE ADE\nCHAN_EXPLIC\nCHANNEL_INPUT r.cif\n"
             "STREAM_CELL r.gst\nTOT_TIME 60\nTIMESTEP 10.0\nPRECIP_FILE r.gag\nHYD_FREQ 5.0\nMAP_FREQ 30\n"
             "MAP_TYPE 1\nMAPPING_TABLE r.cmt\nSUMMARY r.sum\nOUTLET_HYDRO r.otl\nCHAN_DEPTH r.cdp\n"
             "CHAN_CON_TRANS\nCHAN_POINT_INPUT r.cpi\nNUTRIENTS\nAQ_ENV r.aqe\nOUT_ST_NO3 no3_st\n"
             "ALL_CONTAM_OUTPUT\n");
}

// Every constituent gains from the spring its water times its own
// concentration, whether the project gives OV_CON_TRANS or leaves
// NUTRIENTS to switch the overland transport on, and with no contaminant
// table the nutrients are the whole list and take the file's values in
// their order. The table is read (no warning that it changes nothing).
TEST_F(ConstituentList, EveryConstituentGainsItsOwnConcentrationFromTheSpring) {
  const struct {
    const char* name;
    bool table;
    const char* extra_card;
  } cases[] = {
      {"CHAN_CON_TRANS and NUTRIENTS", true, nullptr},
      {"OV_CON_TRANS given too", true, "OV_CON_TRANS"},
      {"no contaminant table", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_process_state();
    write_reach();
    if (c.extra_card) set_card("r.prj", c.extra_card, c.extra_card);
    std::vector<double> conc = spring;
    if (!c.table) {
      conc.erase(conc.begin(), conc.begin() + 2);
      write_file("r.cmt", mapping_table(false));
      write_file("r.cpi", spring_file(conc));
      set_card("r.prj", "ALL_CONTAM_OUTPUT", "#");
    }
    const auto r = run_storm("r.prj");
    ASSERT_TRUE(r.ended) << r.console;
    EXPECT_EQ(r.console.find("changes nothing"), std::string::npos) << r.console;
    const constituent_state& k = r.ms->constituent;
    const int contaminants = c.table ? 2 : 0;
    ASSERT_EQ(k.num_contaminants, contaminants);
    ASSERT_EQ(k.num_constituents, contaminants + 9);
    EXPECT_EQ(k.first_nsm_constituent, contaminants + 1);
    if (c.table) {
      EXPECT_EQ(k.constituent_output_name[1], "tracer");
      EXPECT_EQ(k.constituent_output_name[2], "decaying");
    }
    EXPECT_NEAR(r.ms->ledger.run_total(water_flux::channel_point_sources), spring_m3, 1e-6 * spring_m3);
    for (int n = 1; n <= k.num_constituents; ++n) {
      const double kg = spring_m3 * conc[static_cast<std::size_t>(n - 1)] / 1000.0;
      EXPECT_NEAR(k.mass_books->run_total(n, row(constituent_term::channel_point_sources)), kg, 1e-9 * kg) << n;
    }
  }
}

// OV_POINT_SOURCE needs the overland transport, which NUTRIENTS switches
// on: a source of 0.01 m3/s on row 1, column 5 runs through the hour and
// brings the two contaminants at its 100 and 50 g/m3, and no nutrient.
TEST_F(ConstituentList, AnOverlandPointSourceRunsUnderNutrientsAlone) {
  write_reach();
  write_file("ov.src", "NUM_SOURCES 1\n# row col discharge and the two contaminants\n1 5 0.01 100.0 50.0\n");
  set_card("r.prj", "OV_POINT_SOURCE", "OV_POINT_SOURCE ov.src");
  const auto r = run_storm("r.prj");
  ASSERT_TRUE(r.ended) << r.console;
  const double water = r.ms->ledger.run_total(water_flux::overland_point_sources);
  EXPECT_NEAR(water, 0.01 * 3600.0, 1e-6);
  const mass_ledger& books = *r.ms->constituent.mass_books;
  const double expected[] = {100.0, 50.0};
  for (int n = 1; n <= 2; ++n)
    EXPECT_NEAR(books.run_total(n, row(constituent_term::overland_point_source)), water * expected[n - 1] / 1000.0,
                1e-9);
  for (int n = 3; n <= 11; ++n) EXPECT_EQ(books.run_total(n, row(constituent_term::overland_point_source)), 0.0);
}

// Two constituent outputs that would write one file stop the set-up naming
// both, before any step: two nutrient outlet series of one name, and a
// contaminant whose output name is a nutrient series'. What each writes is
// compared, not its name: under MAP_TYPE 0 the overland series of a
// contaminant are grids in the folder of its name (o_no3/conc_01.conc.0001.asc),
// which the outlet series of that name (o_no3.conc, o_no3.mass) leave
// alone, so the run goes on; under MAP_TYPE 1 they are the files o_no3.conc
// and o_no3.mass. A run stopped leaves the files of those names an earlier
// run wrote as they were: the contaminants' names are checked before the
// nutrients' outlet files are opened.
TEST_F(ConstituentList, TwoConstituentOutputsOfOneNameStopTheRun) {
  const struct {
    const char* name;
    std::vector<const char*> cards;
    bool contaminant_named;
    const char* message;  // "" when the run goes on
  } cases[] = {
      {"two nutrient outlet series", {"OUT_HYD_NO3 o_no3", "OUT_HYD_NH4 o_no3"}, false,
       "Error: the file o_no3.conc that the OUT_HYD_NH4 card on line 32 of the project file writes is the file "
       "o_no3.conc that the OUT_HYD_NO3 card on line 31 of the project file writes (one file, by its name or "
       "through a link): the one would overwrite the other."},
      {"a contaminant and a nutrient's overland series", {"OUT_OV_NO3 o_no3"}, true,
       "Error: the file o_no3.mass that the OUT_OV_NO3 card on line 31 of the project file writes is the file "
       "o_no3.mass that contaminant 1 of the CONTAMINANT_TRANSPORT table in the mapping table file r.cmt (its "
       "series of the ALL_CONTAM_OUTPUT card on line 30 of the project file) writes"},
      {"a contaminant and a nutrient's stream series", {"OUT_ST_NH4 o_no3.chan"}, true,
       "Error: the file o_no3.chan.conc that the OUT_ST_NH4 card"},
      {"a contaminant and a nutrient's outlet series", {"OUT_HYD_NO3 o_no3"}, true,
       "Error: the file o_no3.conc that the OUT_HYD_NO3 card on line 31 of the project file writes is the file "
       "o_no3.conc that contaminant 1"},
      {"the same under MAP_TYPE 0", {"MAP_TYPE 0", "OUT_HYD_NO3 o_no3"}, true, ""},
      {"a contaminant and a nutrient's overland series under MAP_TYPE 0", {"MAP_TYPE 0", "OUT_OV_NO3 o_no3"}, true,
       ""},
  };
  const char* found[] = {"o_no3.conc", "o_no3.mass", "o_no3.chan.conc", "o_no3.chan.mass"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_process_state();
    std::filesystem::remove_all("o_no3");
    for (const char* f : found) write_file(f, std::string("an earlier run's ") + f + "\n");
    write_reach();
    for (const char* card : c.cards) {
      const std::string line(card);
      set_card("r.prj", line.substr(0, line.find(' ')), line);
    }
    if (c.contaminant_named) write_file("r.cmt", mapping_table(true, "0.05 0.5 0.5 0.3", "o_no3"));
    const auto r = run_storm("r.prj");
    if (*c.message == '\0') {
      ASSERT_TRUE(r.ended) << r.console;
      EXPECT_TRUE(std::filesystem::is_directory("o_no3"));
      EXPECT_TRUE(std::filesystem::exists("o_no3/conc_01.conc.0001.asc"));
      EXPECT_TRUE(std::filesystem::is_regular_file("o_no3.chan.conc"));
      continue;
    }
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(r.steps, 0);
    EXPECT_NE(r.console.find(c.message), std::string::npos) << r.console;
    for (const char* f : found) EXPECT_EQ(read_file(f), std::string("an earlier run's ") + f + "\n") << f;
  }
}

// The constituents' link/node files begin with the run's start, the date
// of the gauge file's first line, as the channel depths' file does.
TEST_F(ConstituentList, TheConstituentsLinkNodeFilesStartOnTheGaugesFirstDate) {
  write_reach();
  const auto r = run_storm("r.prj");
  ASSERT_TRUE(r.ended) << r.console;
  const std::string start = "START_TIME     1  6 2024  0  0  0\n";
  for (const char* file : {"r.cdp", "no3_st.conc", "no3_st.mass", "tracer.chan.conc", "decaying.chan.mass"}) {
    SCOPED_TRACE(file);
    const std::string text = read_file(file);
    const std::size_t at = text.find("START_TIME");
    ASSERT_NE(at, std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.substr(at, start.size()), start);
    // The header's fifth line.
    int line = 1;
    for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
    EXPECT_EQ(line, 5);
  }
}

}  // namespace
}  // namespace nivra
