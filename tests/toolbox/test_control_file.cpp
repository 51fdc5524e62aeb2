/*
 * Tests reading a toolbox control file: read_case parses text based on the sample control file
 * into pc, and each test checks either the values stored from every section or the numbered code
 * and stdout message returned for bad input. testing::sample_with(from, to) makes each variant by
 * swapping one piece of the sample, so a single changed item is checked against otherwise valid
 * text. Beyond parsing, the tests cover how log parameters are stored, the marks for values
 * sitting on a bound, and the counting and tie setup done by slm_count_params and slm_tied_setup.
 * They also check the key list nivra.in that reading writes for the model's replacement reader.
 * Wherever ties are set up here, slm_count_params runs first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/process.h"
#include "core/replace.h"
#include "toolbox/toolbox_fixture.h"
#include "toolbox/toolbox_text.h"

namespace nivra {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Adds nothing to testing::toolbox_test. Every test reads through read_case or read_control_file
// and inspects pc.
class ControlFile : public testing::toolbox_test {};

// Only a name with no dot in its last path component gains ".pst". "run1.ctl" keeps its own
// extension.
TEST_F(ControlFile, CaseNameWithoutDotTakesPst) {
  EXPECT_EQ(control_file_name("run1"), "run1.pst");
  EXPECT_EQ(control_file_name("run1.pst"), "run1.pst");
  EXPECT_EQ(control_file_name("run1.ctl"), "run1.ctl");
  // A dot in a folder name is no extension.
  EXPECT_EQ(control_file_name("../cases/run1"), "../cases/run1.pst");

  // read_control_file opens the given ".ctl" name as it stands, without adding ".pst", and reads
  // the sample's four parameters from it.
  testing::write_file("run1.ctl", testing::sample_control);
  EXPECT_EQ(read_control_file(pc, "run1.ctl"), 0);
  EXPECT_EQ(pc.npar, 4);
}

// Called with no text, read_case reads the sample unchanged. Every record array is indexed from 1,
// so param_groups[2] is the second group and observations[5] the fifth.
TEST_F(ControlFile, ReadsEverySection) {
  ASSERT_EQ(read_case(), 0);
  EXPECT_EQ(pc.header_line[0], "pcf");
  EXPECT_EQ(pc.header_line[1], "* control data");
  EXPECT_EQ(pc.rstfle, "restart");
  EXPECT_EQ(pc.pestmode, "estimation");
  EXPECT_EQ(pc.npar, 4);
  EXPECT_EQ(pc.nobs, 5);
  EXPECT_EQ(pc.npargp, 2);
  EXPECT_EQ(pc.nprior, 1);
  EXPECT_EQ(pc.nobsgp, 2);
  EXPECT_EQ(pc.precis, "single");
  EXPECT_EQ(pc.rlambda1, 5.0);
  EXPECT_EQ(pc.rlamfac, 2.0);
  EXPECT_EQ(pc.numlam, 10);
  EXPECT_EQ(pc.phiredswh, 0.1);
  EXPECT_EQ(pc.reserved_word, "aui");
  EXPECT_EQ(pc.noptmax, 30);
  EXPECT_EQ(pc.nrelpar, 3);
  EXPECT_EQ(pc.slm_method, 1);
  EXPECT_EQ(pc.full_update, 1);
  EXPECT_EQ(pc.full_update_ratio, 0.5);
  EXPECT_EQ(pc.cyclic_columns, 2);
  EXPECT_EQ(pc.near_min_distance, 0.05);
  EXPECT_EQ(pc.model_project, "basin.prj");
  // The singular value decomposition section.
  EXPECT_EQ(pc.svdmode, 1);
  EXPECT_EQ(pc.maxsing, 3);
  // Doubles are compared exactly here, so the reader must turn "5e-7" into the same double the
  // literal gives.
  EXPECT_EQ(pc.eigthresh, 5e-7);
  EXPECT_EQ(pc.eigwrite, 0);
  // Groups, observations, files.
  EXPECT_EQ(pc.param_groups[2].pargpnme, "soil");
  EXPECT_EQ(pc.param_groups[2].derinclb, 0.001);
  EXPECT_EQ(pc.param_groups[2].dermthd, "best_fit");
  EXPECT_EQ(pc.param_groups[1].forcen, "switch");
  EXPECT_EQ(pc.obs_groups[2].obgnme, "peak");
  EXPECT_EQ(pc.observations[5].obsnme, "Qa1");
  EXPECT_EQ(pc.observations[3].weight, 2.0);
  EXPECT_EQ(pc.pre_batch, "pre.bat");
  EXPECT_EQ(pc.post_batch, "post.bat");
  EXPECT_EQ(pc.templates[1].template_file, "basin.tpl");
  EXPECT_EQ(pc.instructions[1].model_output, "basin.out");
  // Regularisation values are read in estimation mode too.
  EXPECT_EQ(pc.phimlim, 1e-10);
  EXPECT_EQ(pc.wfinit, 1.0);
  EXPECT_EQ(pc.reg_weight, 1.0);
  EXPECT_EQ(pc.wftol, 1e-2);
}

// Dropping the singular value decomposition block leaves svdmode at 0. The first group, "rough",
// must still be read, so the "* parameter groups" header is not taken as decomposition data.
TEST_F(ControlFile, WithoutSingularValueSectionGroupsFollowControlData) {
  const std::string text = testing::sample_with(
      "* singular value decomposition\n1\n3 5e-7\n0\n* parameter groups\n",
      "* parameter groups\n");
  ASSERT_EQ(read_case(text), 0);
  EXPECT_EQ(pc.svdmode, 0);
  EXPECT_EQ(pc.param_groups[1].pargpnme, "rough");
}

TEST_F(ControlFile, LogParametersAreStoredAsBaseTenLogarithms) {
  ASSERT_EQ(read_case(), 0);
  const param_rec& k1 = pc.params[1];
  EXPECT_NEAR(k1.parval1, 0.30102999566398120, 1e-15);
  EXPECT_NEAR(k1.parlbnd, -1.0, 1e-15);
  EXPECT_NEAR(k1.parubnd, 2.0, 1e-15);
  EXPECT_NEAR(k1.model_value(), 2.0, 1e-14);
  EXPECT_EQ(pc.params[2].parval1, 0.5);  // untransformed
}

// At_upper is set when k2's value 1.0 equals its upper bound. For k1, the value 0.1 and the lower
// bound 0.1 both become -1 after the log transform, so the comparison happens in log units.
TEST_F(ControlFile, ValuesOnTheirBoundsAreMarked) {
  ASSERT_EQ(read_case(testing::sample_with("k2 none relative 0.5 0.0 1.0",
                                           "k2 none relative 1.0 0.0 1.0")),
            0);
  EXPECT_EQ(pc.params[2].at_upper, 1);
  EXPECT_EQ(pc.params[2].at_lower, 0);
  ASSERT_EQ(read_case(testing::sample_with("k1 log factor 2.0 0.1", "k1 log factor 0.1 0.1")), 0);
  EXPECT_EQ(pc.params[1].at_lower, 1);  // compared after the log transform
}

// The sample's four parameters are k1 (log) and k2 (none), both adjustable, n1 fixed, and n2 tied
// to k2, giving counts of 2, 1 and 1. The tie ratio is the child's value over the parent's: 0.07 /
// 0.5 = 0.14.
TEST_F(ControlFile, CountsTiesAndTheAdjustableList) {
  ASSERT_EQ(read_case(), 0);
  slm_count_params(pc);
  EXPECT_EQ(pc.n_adjustable, 2);
  EXPECT_EQ(pc.n_fixed, 1);
  EXPECT_EQ(pc.n_tied, 1);
  ASSERT_EQ(slm_tied_setup(pc), 0);
  EXPECT_EQ(pc.params[4].tied_parent, "k2");
  EXPECT_EQ(pc.params[4].tie_parent_index, 2);
  EXPECT_NEAR(pc.params[4].tie_ratio, 0.07 / 0.5, 1e-15);
  // slm_last_adjustable fills list with the parameter indices of the adjustable ones, in file
  // order: 1 and 2.
  array1d<int> list;
  slm_last_adjustable(pc, list);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[1], 1);
  EXPECT_EQ(list[2], 2);

  // A parent given as a logarithm counts with its value: 0.07 / 2.
  pc.params[4].tied_parent = "k1";
  // slm_tied_setup is run again without recounting. Even though k1 is stored as 0.30103, the ratio
  // divides by its model value 2.0.
  ASSERT_EQ(slm_tied_setup(pc), 0);
  EXPECT_NEAR(pc.params[4].tie_ratio, 0.035, 1e-14);

  // Adjustable names beginning "iw_".
  pc.params[2].parnme = "iw_k2";
  // The count runs again after the rename because that is the step that sets iw_flag, counts n_iw
  // and keeps the name without its "iw_" prefix.
  slm_count_params(pc);
  EXPECT_EQ(pc.n_iw, 1);
  EXPECT_EQ(pc.params[2].iw_flag, 1);
  EXPECT_EQ(pc.params[2].iw_name, "k2");
}

// The sample's equation is "pi1 1.0 * k2 - 2.5 * log(k1)". The sign before each factor folds into
// pifac, and "log(...)" is stripped from term_name.
TEST_F(ControlFile, PriorInformationTermsWithSignsAndLogs) {
  ASSERT_EQ(read_case(), 0);
  const prior_rec& pr = pc.priors[1];
  EXPECT_EQ(pr.pilbl, "pi1");
  ASSERT_EQ(pr.n_terms, 2);
  EXPECT_EQ(pr.pifac[1], 1.0);
  EXPECT_EQ(pr.term_name[1], "k2");
  EXPECT_EQ(pr.pifac[2], -2.5);  // "- 2.5 * log(k1)"
  EXPECT_EQ(pr.term_name[2], "k1");
  EXPECT_EQ(pr.pival, 0.3);
  EXPECT_EQ(pr.weight, 2.0);
  EXPECT_EQ(pr.obgnme, "flow");
}

TEST_F(ControlFile, AnEquationOfTwelveTermsKeepsEveryName) {
  std::string twelve = "pi1 1.0 * log(k1)";
  // The signs alternate from j = 2: even j appends " + " and odd j " - ", so term 11 reads "- 11 *
  // k2" and term 12 "+ 12 * k2".
  for (int j = 2; j <= 12; ++j) twelve += (j % 2 ? " - " : " + ") + std::to_string(j) + " * k2";
  ASSERT_EQ(read_case(testing::sample_with("pi1 1.0 * k2 - 2.5 * log(k1)", twelve)), 0);
  const prior_rec& pr = pc.priors[1];
  ASSERT_EQ(pr.n_terms, 12);
  EXPECT_EQ(pr.pifac[11], -11.0);
  EXPECT_EQ(pr.pifac[12], 12.0);
  EXPECT_EQ(pr.term_name[12], "k2");
}

// Reading writes nivra.in: the parameter count, then one line per parameter with its bracketed
// name and the format "%16.8lf".
TEST_F(ControlFile, KeyListIsTheModelsReplacementList) {
  ASSERT_EQ(read_case(), 0);
  EXPECT_EQ(testing::read_file("nivra.in"),
            "4\n[k1] \"%16.8lf\"\n[k2] \"%16.8lf\"\n[n1] \"%16.8lf\"\n[n2] \"%16.8lf\"\n");
  // The model's own reader takes it: four keys of real values.
  ASSERT_EQ(read_replace_param_file("nivra.in"), 0);
  // replace_list is indexed from 0 here, so entry 3 is the fourth key, "[n2]". value_type 1 is the
  // type read for these real-valued keys.
  ASSERT_EQ(process.replace_list.size(), 4u);
  EXPECT_EQ(process.replace_list[3].key.view(), "[n2]");
  EXPECT_EQ(process.replace_list[3].value_type, 1);
}

TEST_F(ControlFile, FileEndingBeforeRegularisation) {
  // cut keeps the text up to the regularisation header, or all of it when the header is absent.
  auto cut = [](const std::string& text) { return text.substr(0, text.find("* regularisation")); };
  // In estimation mode a file that stops before regularisation is accepted, and wfinit stays 0.
  ASSERT_EQ(read_case(cut(testing::sample_control)), 0);  // estimation: the values stay 0
  EXPECT_EQ(pc.wfinit, 0.0);
  CaptureStdout();
  // The same cut under the regularisation mode is refused as incomplete.
  const int code =
      read_case(cut(testing::sample_with("restart estimation", "restart regularisation")));
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(code, toolbox_msg::control_incomplete);
  EXPECT_NE(out.find("ends before its regularisation"), std::string::npos) << out;
}

// One piece of bad input and the code and message it must produce.
struct bad_case {
  const char* what;
  const char* from;   // the sample with from replaced by to,
  const char* to;
  const char* cut;    // and cut before this text when given
  int code;
  const char* message;
};

TEST_F(ControlFile, BadInputStopsWithANumberedMessage) {
  const bad_case cases[] = {
      {"log lower bound 0", "k1 log factor 2.0 0.1", "k1 log factor 2.0 0.0", nullptr,
       toolbox_msg::log_not_positive,
       "\nThe log transformed parameter k1 has an input value less than zero!\nProgram "
       "terminating.\n"},
      {"no * after a factor", "pi1 1.0 * k2", "pi1 1.0 k2 *", nullptr, toolbox_msg::prior_format,
       "Error reading prior information\n  (File: basin.pst, line 42)\n"},
      {"prior term of no parameter", "* log(k1)", "* log(k9)", nullptr, toolbox_msg::control_value,
       "line 42: the prior term k9 is no parameter."},
      // A prior term is an adjustable parameter, written log(name) when it
      // is log-transformed (its value then in log10 units).
      {"prior log() of an untransformed parameter", "1.0 * k2", "1.0 * log(k2)", nullptr,
       toolbox_msg::control_value,
       "basin.pst, line 42: the prior term log(k2) of pi1 takes the logarithm of k2, which is not "
       "log-transformed: write it k2, in its own units.\n"},
      {"prior term of a log parameter without log()", "* log(k1)", "* k1", nullptr,
       toolbox_msg::control_value,
       "basin.pst, line 42: the prior term k1 of pi1 names the log-transformed parameter k1: write it "
       "log(k1), with the value in log10 units.\n"},
      {"prior term of a fixed parameter", "1.0 * k2", "1.0 * n1", nullptr, toolbox_msg::control_value,
       "line 42: the prior term n1 of pi1 names the fixed parameter n1; prior information is written "
       "on adjustable parameters.\n"},
      // Keyword words are read as written, in lower case; any other word
      // is refused rather than taken for an adjustable parameter.
      {"PARTRANS in capitals", "n1 fixed", "n1 FIXED", nullptr, toolbox_msg::control_value,
       "basin.pst, line 24: n1: PARTRANS FIXED is none of the words none, log, fixed, tied (written "
       "in lower case).\n"},
      {"PARTRANS unknown", "k1 log", "k1 ln", nullptr, toolbox_msg::control_value,
       "line 22: k1: PARTRANS ln is none of the words none, log, fixed, tied"},
      {"PARCHGLIM unknown", "k2 none relative", "k2 none Relative", nullptr, toolbox_msg::control_value,
       "line 23: k2: PARCHGLIM Relative is none of the words relative, factor (written in lower case)."},
      {"RSTFLE unknown", "restart estimation", "Restart estimation", nullptr, toolbox_msg::control_value,
       "line 3: RSTFLE Restart is none of the words restart, norestart"},
      // The model takes the value itself: a scale or offset is refused.
      {"SCALE 2", "0.1 100.0 soil 1.0 0.0", "0.1 100.0 soil 2.0 0.0", nullptr, toolbox_msg::control_value,
       "basin.pst, line 22: k1: SCALE 2 is not taken: the model is given the value of the parameter "
       "itself, so SCALE is 1 and OFFSET 0.\n"},
      {"OFFSET 0.5", "0.1 100.0 soil 1.0 0.0", "0.1 100.0 soil 1.0 0.5", nullptr,
       toolbox_msg::control_value, "line 22: k1: OFFSET 0.5 is not taken"},
      // The model command line holds two words.
      {"one-word model command line", "pre.bat post.bat\n", "pre.bat\n", nullptr,
       toolbox_msg::control_value,
       "basin.pst, line 37: the model command line holds the one word pre.bat; it holds two words: the "
       "model and the post-run program (none for none).\n"},
      {"empty model command line", "pre.bat post.bat\n", "", nullptr, toolbox_msg::control_value,
       "line 37: the model command line section is empty; it holds two words"},
      {"lambda factor not a number", "5.0 2.0 0.3", "5.0 two 0.3", nullptr, toolbox_msg::control_value,
       "basin.pst, line 7: rlamfac takes a number above 0.\n"},
      {"negative lambda", "5.0 2.0 0.3", "-5.0 2.0 0.3", nullptr, toolbox_msg::control_value,
       "rlambda1 takes a number of at least 0."},
      {"count not whole", "4 5 2 1 2", "4 5.5 2 1 2", nullptr, toolbox_msg::control_value,
       "line 4: nobs takes a whole number of at least 1."},
      {"method 2", "1 1 0.5 2 0.05", "2 1 0.5 2 0.05", nullptr, toolbox_msg::control_value,
       "the search method takes a whole number from 0 to 1"},
      {"value outside bounds", "k2 none relative 0.5", "k2 none relative 1.5", nullptr,
       toolbox_msg::control_value, "line 23: k2 lies outside its bounds."},
      {"infinite value", "q2 2.5", "q2 inf", nullptr, toolbox_msg::control_value,
       "q2: obsval takes a number."},
      {"negative weight", "q2 2.5 1.0", "q2 2.5 -1.0", nullptr, toolbox_msg::control_value,
       "q2: weight takes a number of at least 0."},
      {"observation in no group", "q3 3.5 2.0 flow", "q3 3.5 2.0 flood", nullptr,
       toolbox_msg::control_value, "q3 is in no observation group"},
      {"tie of another parameter", "n2 k2\n", "n1 k2\n", nullptr, toolbox_msg::control_value,
       "the tie of n2 names n1"},
      {"lower bound above the upper", "k2 none relative 0.5 0.0 1.0", "k2 none relative 0.5 1.0 0.0",
       nullptr, toolbox_msg::control_value,
       "basin.pst, line 23: k2: its lower bound 1 lies above its upper bound 0.\n"},
      {"parameter named twice", "n1 fixed", "k2 fixed", nullptr, toolbox_msg::control_value,
       "basin.pst, line 24: the parameter k2 is named twice (first on line 23).\n"},
      // Counts that disagree with their sections' lines are named, not
      // taken for the next section's values.
      {"nobs below the lines", "4 5 2 1 2", "4 4 2 1 2", nullptr, toolbox_msg::control_value,
       "line 35: nobs is 4, but the observation data section holds more than 4 observations.\n"},
      {"nobs above the lines", "4 5 2 1 2", "4 6 2 1 2", nullptr, toolbox_msg::control_value,
       "line 36: nobs is 6, but the observation data section ends after 5 observations.\n"},
      {"npargp above the lines", "4 5 2 1 2", "4 5 3 1 2", nullptr, toolbox_msg::control_value,
       "line 21: npargp is 3, but the parameter groups section ends after 2 groups.\n"},
      {"npar below the lines", "4 5 2 1 2", "3 5 2 1 2", nullptr, toolbox_msg::control_value,
       "line 25: npar is 3, but the parameter data section holds more than 3 parameters.\n"},
      {"a tie missing", "n2 k2\n", "", nullptr, toolbox_msg::control_value,
       "line 26: npar is 4, but the parameter data section ends after 4 parameters, without the "
       "tie of n2.\n"},
      {"nobsgp below the lines", "4 5 2 1 2", "4 5 2 1 1", nullptr, toolbox_msg::control_value,
       "line 29: nobsgp is 1, but the observation groups section holds more than 1 group.\n"},
      {"ninsfle above the lines", "basin.ins basin.out\n", "", nullptr, toolbox_msg::control_value,
       "line 40: ntplfle is 1 and ninsfle 1, but the model input/output section ends after 1 pair of "
       "files.\n"},
      {"nprior below the lines", "4 5 2 1 2", "4 5 2 0 2", nullptr, toolbox_msg::control_value,
       "line 42: nprior is 0, but the prior information section holds more than 0 equations.\n"},
      {"file ends in the observations", "", "", "q3", toolbox_msg::control_incomplete,
       "Error: the toolbox control file basin.pst ends before its observation data.\n"},
  };
  // Messages are matched as substrings, which is why several cases give only part of the text,
  // without the file name or trailing newline.
  for (const bad_case& c : cases) {
    std::string text = testing::sample_with(c.from, c.to);
    // With a cut, the text ends just before the first occurrence of that text. For "q3", that
    // leaves the observation data unfinished.
    if (c.cut) text = text.substr(0, text.find(c.cut));
    CaptureStdout();
    const int code = read_case(text);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
  }
}

// A 100-character name is refused with item_too_long, not shortened, and the message quotes the
// item's start.
TEST_F(ControlFile, OverlongWordIsRefusedNotCut) {
  const std::string name(100, 'k');
  CaptureStdout();
  const int code = read_case(testing::sample_with("n1 fixed", name + " fixed"));
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(code, toolbox_msg::item_too_long);
  EXPECT_NE(out.find("basin.pst, line 24: an item longer than 99 characters begins \"kkkk"),
            std::string::npos)
      << out;
  // 99 characters fit.
  const std::string fits(99, 'k');
  // At exactly 99 characters the name is accepted and stored whole as the third parameter's name.
  EXPECT_EQ(read_case(testing::sample_with("n1 fixed", fits + " fixed")), 0);
  EXPECT_EQ(pc.params[3].parnme, fits);
}

TEST_F(ControlFile, MissingFileAndBadTies) {
  CaptureStdout();
  // "nothing" has no dot, so ".pst" is added and the message names nothing.pst.
  EXPECT_EQ(read_control_file(pc, "nothing"), toolbox_msg::open_control);
  EXPECT_EQ(GetCapturedStdout(), "\nCannot open nothing.pst \n");
  // The empty key list still exists, so nivra.in is created even when the control file cannot be
  // opened.
  EXPECT_EQ(testing::read_file("nivra.in"), "");  // the key list is made, and stays empty

  // A tie naming an unknown parent still reads with code 0. The error appears only in
  // slm_tied_setup, which looks the parent up.
  ASSERT_EQ(read_case(testing::sample_with("n2 k2\n", "n2 kx\n")), 0);
  slm_count_params(pc);
  CaptureStdout();
  EXPECT_EQ(slm_tied_setup(pc), toolbox_msg::tied_parent_missing);
  EXPECT_NE(GetCapturedStdout().find("the tied parameter n2 names the parent kx"),
            std::string::npos);

  // With the parent k2 set to 0, the ratio of child to parent cannot be formed, and slm_tied_setup
  // returns tied_parent_zero.
  ASSERT_EQ(read_case(testing::sample_with("k2 none relative 0.5", "k2 none relative 0.0")), 0);
  slm_count_params(pc);
  CaptureStdout();
  EXPECT_EQ(slm_tied_setup(pc), toolbox_msg::tied_parent_zero);
  // Reading the captured output ends the capture. The message itself is not checked.
  GetCapturedStdout();
}

}  // namespace
}  // namespace nivra
