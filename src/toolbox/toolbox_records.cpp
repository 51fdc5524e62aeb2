/*
 * Builds the case file names and writes everything a toolbox search reports: phi for each
 * observation group, the console and record-file blocks for a run and its iterations, the
 * parameter file, and the closing results section. slm_phi_by_group resets each group's phi and
 * fills it from the observations. slm_param_vector then adds the prior-information residuals onto
 * those same group totals, so for the group lines to cover both it has to run after
 * slm_phi_by_group. Every block that prints group lines reads that shared group phi. The results
 * section takes its confidence limits from t_value_975 and recomputes the prior values with the
 * same P p product that slm_param_vector uses.
 */
#include "toolbox/toolbox_records.h"

#include <cmath>
#include <filesystem>

#include "core/platform.h"
#include "toolbox/toolbox_numerics.h"
#include "toolbox/toolbox_text.h"

namespace nivra {

// file_start is where the file part begins inside case_name, so the search for a dot skips any dot
// in the directory part. For "dir.x/case.a.b" the dot found is the one after "case", and base
// becomes "dir.x/case". With no dot, find returns npos and substr keeps the whole name. Every
// other name is base plus its fixed extension.
toolbox_file_names files_names_for_write(std::string_view case_name) {
  const std::size_t file_start = case_name.size() - file_part(case_name).size();
  const std::size_t dot = case_name.find('.', file_start);
  toolbox_file_names names;
  names.base.assign(case_name.substr(0, dot));
  names.rec = names.base + ".rec";
  names.sen = names.base + ".sen";
  names.mtt = names.base + ".mtt";
  names.par = names.base + ".par";
  names.rst = names.base + ".rst";
  return names;
}

// Each observation is matched to its group by name, once for every group, so an observation whose
// group name matches no group adds to nothing. For example, obsval 5, a model value of 4 and
// weight 2 give r = 2, which adds 4 to that group. For any other slot every group's phi is still
// reset to 0, so total ends at 0.
int slm_phi_by_group(pest_control& pc, int slot, double& total) {
  total = 0.0;
  for (int g = 1; g <= pc.nobsgp; ++g) {
    obs_group& group = pc.obs_groups[g];
    group.phi = 0.0;
    if (slot == 0 || slot == 1) {
      for (int i = 1; i <= pc.nobs; ++i) {
        const obs_rec& o = pc.observations[i];
        if (o.obgnme != group.obgnme) continue;
        const double r = (o.obsval - o.model_value[static_cast<std::size_t>(slot)]) * o.weight;
        group.phi += r * r;
      }
    }
    total += group.phi;
  }
  return 0;
}

namespace {

// c = P p, p the adjustable values in control-file order.
bool prior_values(const pest_control& pc, const array2d<double>& prior_matrix,
                  array1d<double>& c) {
  // p is filled with the adjustable values in control-file order, numbered from 1. The k <
  // n_adjustable guard stops p from overflowing if more parameters claim to be adjustable than
  // were counted. If fewer are found, k falls short and the call fails. It also fails when P has
  // fewer rows than nprior, or fewer columns than n_adjustable while any prior equation exists. c
  // is sized to nprior before the product.
  array1d<double> p(pc.n_adjustable);
  int k = 0;
  for (int i = 1; i <= pc.npar; ++i)
    if (pc.params[i].is_adjustable() && k < pc.n_adjustable) p[++k] = pc.params[i].parval1;
  if (k != pc.n_adjustable || prior_matrix.rows() < pc.nprior ||
      (pc.nprior > 0 && prior_matrix.cols() < pc.n_adjustable))
    return false;
  c.alloc(pc.nprior);
  return dmvmult(prior_matrix, pc.nprior, pc.n_adjustable, p, k, c) == numeric_status::ok;
}

void regularisation_lines(std::FILE* out, const char* indent, double weight,
                          double measurement_phi, double regularisation_phi) {
  std::fprintf(out, "%sCurrent regularization weight factor                      =  %E\n", indent,
               weight);
  std::fprintf(out, "%sCurrent value of measurement objective function           =  %E\n", indent,
               measurement_phi);
  std::fprintf(out, "%sCurrent value of regularisation objective function        =  %E\n\n",
               indent, regularisation_phi);
}

// One line per observation group: its share of phi.
void group_lines(std::FILE* out, const pest_control& pc, const char* indent, const char* equals) {
  for (int g = 1; g <= pc.nobsgp; ++g)
    std::fprintf(out, "%sContribution to phi from observation group '%s'%s%E\n", indent,
                 pc.obs_groups[g].obgnme.c_str(), equals, pc.obs_groups[g].phi);
}

// Shared by the console and record versions. It always returns 0, and it writes nothing unless
// pestmode is "estimation" or regularisation mode is on. Regularisation mode prints reg_weight,
// while the run-record and initial blocks print wfinit.
int iteration_block(const pest_control& pc, std::FILE* out, int iteration, int model_calls,
                    double phi, double measurement_phi, double regularisation_phi) {
  const bool regularisation = pc.regularisation_mode();
  if (pc.pestmode != "estimation" && !regularisation) return 0;
  std::fprintf(out, "\n");
  std::fprintf(out, "OPTIMIZATION ITERATION NO.\t\t\t\t: %d\n", iteration);
  std::fprintf(out, "Model Calls so far\t\t\t\t\t: %d\n", model_calls);
  if (regularisation)
    regularisation_lines(out, "", pc.reg_weight, measurement_phi, regularisation_phi);
  std::fprintf(out, "Starting objective function value for this iteration\t: %E\n", phi);
  group_lines(out, pc, "", "\t= ");
  std::fprintf(out, "\n");
  return 0;
}

// A measured (or provided) value against the calculated one.
void residual_line(std::FILE* out, const std::string& name, double given, double calculated,
                   double weight, const std::string& group) {
  // The residual is given minus calculated, and every number is printed to eight significant
  // digits.
  std::fprintf(out, "%s\t\t%.8g\t%.8g\t%.8g\t%.8g\t%s\n", name.c_str(), given, calculated,
               given - calculated, weight, group.c_str());
}

// What the table of estimates says after a parameter's values: that every
// derivative run of it failed, or that it ends on a bound.
const char* estimate_note(const param_rec& p) {
  // The failed-derivative note is checked first, so it wins over a bound note when both would
  // apply.
  if (p.never_estimated()) return "   not estimated: every derivative run failed";
  const int side = p.on_bound();
  return side < 0 ? "   at its lower bound" : side > 0 ? "   at its upper bound" : "";
}

// "%lf" above 0.0001 in magnitude, "%.4E" at or below.
void matrix_number(std::FILE* out, double v) {
  // For example, 0.5 prints as "0.500000", while exactly 0.0001 prints as "1.0000E-04".
  std::fprintf(out, std::fabs(v) > 0.0001 ? "%lf" : "%.4E", v);
}

// Both the header row and the row labels skip non-adjustable parameters. m is therefore indexed by
// position among the adjustable parameters, from 1 to n_adjustable, and must be at least that size
// in both directions. The last column of each row ends the line instead of taking a tab.
void print_matrix(std::FILE* out, const pest_control& pc, const array2d<double>& m) {
  std::fprintf(out, "\t\t");
  int k = 0;
  for (int i = 1; i <= pc.npar; ++i) {
    if (!pc.params[i].is_adjustable()) continue;
    ++k;
    std::fprintf(out, "%s%s", pc.params[i].parnme.c_str(), k == pc.n_adjustable ? "\n" : "\t");
  }
  int row = 0;
  for (int i = 1; i <= pc.npar; ++i) {
    if (!pc.params[i].is_adjustable()) continue;
    ++row;
    std::fprintf(out, "%s\t", pc.params[i].parnme.c_str());
    for (int j = 1; j <= pc.n_adjustable; ++j) {
      matrix_number(out, m[row][j]);
      std::fprintf(out, j == pc.n_adjustable ? "\n" : "\t");
    }
  }
}

}  // namespace

// Unlike slm_phi_by_group, this adds onto each group's phi without resetting it. A prior equation
// counts only through its group, so one whose group name matches no group adds neither to a group
// nor to prior_phi. When P does not fit, it returns -1 before touching any group, and prior_phi
// stays 0.
int slm_param_vector(pest_control& pc, const array2d<double>& prior_matrix, double& prior_phi) {
  prior_phi = 0.0;
  array1d<double> c;
  // c[i] is the calculated value of prior equation i, in the same order as pc.priors.
  if (!prior_values(pc, prior_matrix, c)) return -1;
  for (int g = 1; g <= pc.nobsgp; ++g) {
    obs_group& group = pc.obs_groups[g];
    for (int i = 1; i <= pc.nprior; ++i) {
      const prior_rec& pr = pc.priors[i];
      if (pr.obgnme != group.obgnme) continue;
      const double r = (pr.pival - c[i]) * pr.weight;
      group.phi += r * r;
      prior_phi += r * r;
    }
  }
  return 0;
}

// The algorithm line appears only for slm_method 0 or 1. The cyclic-column count appears only with
// SLM, and both full-update lines only when full_update is 1 as well.
int slm_record_header(std::string_view case_name, const pest_control& pc, std::FILE* out) {
  std::fprintf(out, "\n                            RECORD FILE \n\n");
  std::fprintf(out, "\nINPUT INFORMATION \n\n");
  std::fprintf(out, "\nINPUT CONTROL FILE \n\n");
  std::fprintf(out, "Input control file case name: %.*s\n\n", static_cast<int>(case_name.size()),
               case_name.data());
  std::fprintf(out, "\nALGORITHM \n\n");
  if (pc.slm_method == 0) std::fprintf(out, "The LM method is employed for this case.");
  if (pc.slm_method == 1) {
    std::fprintf(out, "The SLM method is employed for this case.");
    std::fprintf(out,
                 "\n\nThe number of columns used for cyclic updating with the SLM method for this "
                 "case is: %d.",
                 pc.cyclic_columns);
    if (pc.full_update == 1) {
      std::fprintf(out,
                   "\n\nFull updating of the model sensitivity matrix was activated with the SLM "
                   "method for this case.");
      std::fprintf(out,
                   "\n\nThe threshold value (i.e., the ratio of the current to the previous "
                   "objective function value) specified to activate a full update with the SLM "
                   "method for this case is %lf.",
                   pc.full_update_ratio);
    }
  }
  std::fprintf(out, "\n\n\nCONTROL DATA INPUT");
  std::fprintf(out,
               "\n\nThe number of parameters specified in the input control file is:\t\t\t\t%d",
               pc.npar);
  std::fprintf(out,
               "\nThe number of adjustable model parameters specified in the input control file "
               "is:\t\t%d",
               pc.n_adjustable);
  std::fprintf(out,
               "\nThe number of fixed model parameters specified in the input control file "
               "is:\t\t\t%d",
               pc.n_fixed);
  std::fprintf(out,
               "\nThe number of tied model parameters specified in the input control file "
               "is:\t\t\t%d",
               pc.n_tied);
  std::fprintf(out, "\nThe number of observations specified in the input control file is:\t\t\t\t%d",
               pc.nobs);
  std::fprintf(out,
               "\nThe number of pieces of prior information specified in the input control file "
               "is:\t\t%d",
               pc.nprior);
  std::fprintf(out,
               "\nThe number of parameter groups specified in the input control file "
               "is:\t\t\t\t%d",
               pc.npargp);
  std::fprintf(out,
               "\nThe number of observation groups specified in the input control file "
               "is:\t\t\t%d",
               pc.nobsgp);
  std::fprintf(out, "\n\n\n");
  return 0;
}

int slm_print_run_record(double measurement_phi, double regularisation_phi, double phi,
                         const pest_control& pc, const toolbox_file_names& names) {
  // Writes to standard output, not to the record file. The regularisation lines use wfinit, the
  // starting weight, and are indented by two spaces.
  std::FILE* out = stdout;
  std::fprintf(out, "\n");
  std::fprintf(out, "Run record: case %s\n", names.base.c_str());
  std::fprintf(out, "\n");
  std::fprintf(out, "Model command line:\n");
  std::fprintf(out, "pre NIVRA batch file : ");
  std::fprintf(out, "%s\n", pc.pre_batch.c_str());
  std::fprintf(out, "post NIVRA batch file : ");
  std::fprintf(out, "%s\n", pc.post_batch.c_str());
  std::fprintf(out, "\n");
  std::fprintf(out, "Running model ...\n");
  std::fprintf(out, "\n");
  if (pc.regularisation_mode())
    regularisation_lines(out, "  ", pc.wfinit, measurement_phi, regularisation_phi);
  std::fprintf(out, "Sum of squared weighted residuals = %E\n", phi);
  group_lines(out, pc, "", " = ");
  std::fprintf(out, "\n");
  return 0;
}

int slm_print_iteration(const pest_control& pc, int iteration, int model_calls, double phi,
                        double measurement_phi, double regularisation_phi) {
  return iteration_block(pc, stdout, iteration, model_calls, phi, measurement_phi,
                         regularisation_phi);
}

int slm_record_iteration(const pest_control& pc, std::FILE* out, int iteration, int model_calls,
                         double phi, double measurement_phi, double regularisation_phi) {
  return iteration_block(pc, out, iteration, model_calls, phi, measurement_phi,
                         regularisation_phi);
}

// Each parameter's value in model units goes both into the record and, one "%.8g" line each, into
// par. par is written from its current position without a rewind, unlike in write_parameter_file.
int slm_record_initial(std::FILE* rec, std::FILE* par, double measurement_phi,
                       double regularisation_phi, double phi, const pest_control& pc) {
  std::fprintf(rec, "                            OPTIMIZATION RECORD\n\n");
  std::fprintf(rec, "INITIAL CONDITIONS:\n");
  if (pc.regularisation_mode())
    regularisation_lines(rec, "  ", pc.wfinit, measurement_phi, regularisation_phi);
  std::fprintf(rec, "   Sum of squared weighted residuals = %E\n", phi);
  group_lines(rec, pc, "   ", " = ");
  std::fprintf(rec, "\n");
  std::fprintf(rec, "      Current parameter values\n");
  for (int i = 1; i <= pc.npar; ++i) {
    const param_rec& p = pc.params[i];
    std::fprintf(rec, "      %-16s %.8g\n", p.parnme.c_str(), p.model_value());
    std::fprintf(par, "%.8g\n", p.model_value());
  }
  return 0;
}

int write_parameter_file(std::FILE* par, const std::string& name, const pest_control& pc,
                         const array1d<double>& held) {
  // Rewinding first means each call overwrites from the start. For a "log" parameter a held value
  // of 2 is written as 100.
  std::rewind(par);
  for (int i = 1; i <= pc.npar; ++i)
    std::fprintf(par, "%.8g\n", pc.params[i].is_log() ? std::pow(10.0, held[i]) : held[i]);
  // The position after the last line is the new length of the file, and it is taken before
  // flushing.
  const long end = std::ftell(par);
  if (std::fflush(par) != 0 || std::ferror(par) || end < 0)
    return toolbox_report(toolbox_msg::write_file, {}, name);
  // A shorter set than the one before leaves none of its end behind.
  std::error_code ec;
  // Cutting the file to end removes any lines left from an earlier, longer write. The resize
  // reports through ec, which does not change the returned value.
  std::filesystem::resize_file(os_path(name), static_cast<std::uintmax_t>(end), ec);
  return 0;
}

int slm_record_results(std::FILE* out, double phi, const array2d<double>& covariance,
                       const array2d<double>& correlation, const array2d<double>& eigenvectors,
                       const array1d<double>& eigenvalues, const pest_control& pc, int singular,
                       const array2d<double>& prior_matrix) {
  // For example, 10 observations and 2 prior equations with 12 adjustable parameters give 0
  // degrees of freedom. That alone blocks the covariance and confidence limits, as does a singular
  // normal matrix or noptmax of 0.
  const int freedom = pc.nobs + pc.nprior - pc.n_adjustable;
  const bool no_iterations = pc.noptmax == 0;
  const bool no_freedom = freedom <= 0;
  const bool determined = singular != 1 && !no_iterations && !no_freedom;

  std::fprintf(out, "\n\n");
  std::fprintf(out, "                            OPTIMISATION RESULTS\n");
  std::fprintf(out, "\n\n");

  if (!determined) {
    std::fprintf(out, "Covariance matrix and parameter confidence intervals cannot be determined:\n");
    if (singular == 1) std::fprintf(out, "Normal matrix nearly singular; cannot be inverted.\n\n");
    if (no_iterations)
      std::fprintf(out,
                   "No optimisation iterations carried out so Jacobian never calculated..\n\n");
    if (no_freedom)
      std::fprintf(out,
                   "No degrees of freedom: observations and prior information do not outnumber "
                   "the adjustable parameters.\n\n");
    std::fprintf(out, "Adjustable Parameters ----->\n");
    std::fprintf(out, "\n");
    std::fprintf(out, "Parameter        Estimated\n");
    std::fprintf(out, "                 value\n");
    for (int i = 1; i <= pc.npar; ++i)
      if (pc.params[i].is_adjustable())
        std::fprintf(out, "%-16s %.8g%s\n", pc.params[i].parnme.c_str(), pc.params[i].model_value(),
                     estimate_note(pc.params[i]));
    std::fprintf(out, "\n\n\n");
  } else {
    double t = 0.0;
    // freedom is above 0 in this branch, so the lookup succeeds and sets t.
    t_value_975(freedom, t);
    std::fprintf(out, "Adjustable Parameters ----->\n");
    std::fprintf(out, "\n");
    std::fprintf(out, "Parameter        Estimated         95 percent confidence limits\n");
    std::fprintf(out, "                 value             lower limit       upper limit\n");
    int k = 0;
    for (int i = 1; i <= pc.npar; ++i) {
      const param_rec& p = pc.params[i];
      if (!p.is_adjustable()) continue;
      ++k;
      const double v = p.parval1;
      // The half-width is taken in the stored values, using the diagonal covariance entry of the
      // k-th adjustable parameter. The limits are symmetric there but not after the power of ten
      // for "log" parameters. For example, v = 1 and h = 0.5 give a value of 10 and limits of
      // about 3.162 and 31.62.
      const double h = t * std::sqrt(covariance[k][k]);
      double lo = v - h, hi = v + h, value = v;
      if (p.is_log()) {
        value = std::pow(10.0, v);
        lo = std::pow(10.0, lo);
        hi = std::pow(10.0, hi);
      }
      std::fprintf(out, "%-16s %-17.8g %-17.8g %.8g%s\n", p.parnme.c_str(), value, lo, hi,
                   estimate_note(p));
    }
    std::fprintf(out, "\n");
    std::fprintf(out,
                 "Note: confidence limits provide only an indication of parameter uncertainty.\n");
    std::fprintf(out,
                 "      They rely on a linearity assumption which  may not extend as far in\n");
    std::fprintf(out, "      parameter space as the confidence limits themselves.\n\n\n");
  }

  if (pc.n_tied > 0) {
    std::fprintf(out, "Tied parameters ----->\n\n");
    for (int i = 1; i <= pc.npar; ++i)
      if (pc.params[i].is_tied())
        std::fprintf(out, "%-16s %.8g\n", pc.params[i].parnme.c_str(), pc.params[i].parval1);
    std::fprintf(out, "\n\n");
  }
  if (pc.n_fixed > 0) {
    std::fprintf(out, "Fixed parameters ----->\n\n");
    std::fprintf(out, "Parameter        Fixed value\n");
    for (int i = 1; i <= pc.npar; ++i)
      if (pc.params[i].is_fixed())
        std::fprintf(out, "%-16s %.8g\n", pc.params[i].parnme.c_str(), pc.params[i].parval1);
    std::fprintf(out, "\n\n");
  }

  std::fprintf(out, "Observations ----->\n");
  std::fprintf(out, "\n");
  std::fprintf(out,
               "Observation            Measured       Calculated     Residual       Weight     "
               "Group\n");
  std::fprintf(out, "                       value          value\n");
  for (int i = 1; i <= pc.nobs; ++i) {
    const obs_rec& o = pc.observations[i];
    // Calculated values come from model-value slot 0.
    residual_line(out, o.obsnme, o.obsval, o.model_value[0], o.weight, o.obgnme);
  }
  std::fprintf(out, "\n");
  std::fprintf(out, "\n");

  if (pc.nprior > 0) {
    array1d<double> c;
    // If P does not fit the adjustable parameters, every calculated prior value is printed as NaN
    // and its residual as NaN too.
    const bool have = prior_values(pc, prior_matrix, c);
    std::fprintf(out, "Prior information ----->\n");
    std::fprintf(out, "\n");
    std::fprintf(out,
                 "Prior                  Provided       Calculated     Residual       Weight     "
                 "Group\n");
    std::fprintf(out, "information            value          value\n");
    for (int i = 1; i <= pc.nprior; ++i) {
      const prior_rec& pr = pc.priors[i];
      residual_line(out, pr.pilbl, pr.pival, have ? c[i] : std::nan(""), pr.weight, pr.obgnme);
    }
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");
  }

  std::fprintf(out, "\n");
  std::fprintf(out, "Objective function ----->\n");
  std::fprintf(out, "\n");
  std::fprintf(out, "Sum of squared weighted residuals (ie phi)\t\t: %E\n", phi);
  group_lines(out, pc, "", "\t= ");
  std::fprintf(out, "\n");
  std::fprintf(out, "\n");

  // The three matrices and the eigenvalues are printed under the same test as the confidence
  // limits. Otherwise the reasons are repeated here.
  if (determined) {
    std::fprintf(out, "Parameter covariance matrix ----->\n");
    print_matrix(out, pc, covariance);
    std::fprintf(out, "Parameter correlation coefficient matrix ----->\n");
    print_matrix(out, pc, correlation);
    std::fprintf(out, "Normalized eigenvectors of covariance matrix ----->\n");
    print_matrix(out, pc, eigenvectors);
    std::fprintf(out, "\n");
    std::fprintf(out, "\n");
    std::fprintf(out, "Eigenvalues ----->\n");
    std::fprintf(out, "\n");
    std::fprintf(out, "\t");
    for (int k = 1; k <= pc.n_adjustable; ++k) {
      matrix_number(out, eigenvalues[k]);
      std::fprintf(out, "\t");
    }
  } else {
    std::fprintf(out, "Covariance and other statistical matricies cannot be determined:\n");
    if (singular == 1) std::fprintf(out, "Normal matrix nearly singular; cannot be inverted.\n");
    if (no_iterations)
      std::fprintf(out, "No optimisation iterations carried out so Jacobian never calculated.\n");
    if (no_freedom)
      std::fprintf(out,
                   "No degrees of freedom: observations and prior information do not outnumber "
                   "the adjustable parameters.\n");
  }
  return 0;
}

bool t_value_975(int d, double& t) {
  static constexpr double table[] = {4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262,
                                     2.228, 2.201, 2.179, 2.160, 2.145, 2.131, 2.120, 2.110,
                                     2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064, 2.060,
                                     2.056, 2.052, 2.048, 2.045, 2.042};  // d = 2 .. 30
  struct knot {
    double d, t;
  };
  static constexpr knot knots[] = {
      {30, 2.042}, {40, 2.021}, {60, 2.000}, {120, 1.980}, {9999999, 1.960}};
  // A value of d below 1 leaves t untouched and returns false. d = 1 and d from 2 to 30 are read
  // directly, with the table starting at d = 2, hence the index d - 2.
  if (d < 1) return false;
  if (d == 1) {
    t = 12.706;
  } else if (d <= 30) {
    t = table[d - 2];
  } else if (d >= 9999999) {
    t = 1.960;
  } else {
    // k starts at the second knot because d is above 30 here. The loop always stops, since d is
    // below the last knot. For d = 50, k stops at (60, 2.000), and the line from (40, 2.021) gives
    // 2.021 - 0.021 x 10/20 = 2.0105. A d that lands exactly on a knot takes that knot's value.
    int k = 1;
    while (d > knots[k].d) ++k;
    const knot& a = knots[k - 1];
    const knot& b = knots[k];
    t = d == b.d ? b.t : a.t + (b.t - a.t) * (d - a.d) / (b.d - a.d);
  }
  return true;
}

}  // namespace nivra
