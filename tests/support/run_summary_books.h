// A run summary's totals read back and added up the way a hydrologist
// closes the run's books by hand. The overall balance follows all the
// model's water: the surface, its lakes, the channels and their lakes, the
// drains, the soil, the aquifer, the snow, its melt water and the canopy;
// without a simulated aquifer (GW_SIMULATION) the aquifer is outside, and
// under Green and Ampt without one the soil too. Every line of the run's
// block (from "SIMULATION TOTALS" to the balances of the lakes and drains
// after "Overall mass balance error =") is water the model held at the start
// or that came in, water it holds at the end or that left, or a figure of
// something else (a part of another line, water moving inside the model).
// The lines of the first kind less those of the second are the residual
// that the overall error prints over the first kind. A line this table does
// not know is named, so that a new line is placed before a sum is trusted.
#pragma once

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/event_summary_books.h"

namespace nivra::testing {

// Where the run's model ends: the aquifer is inside it with GW_SIMULATION,
// the soil unless the run infiltrates by GREEN_AMPT without an aquifer.
struct model_edge {
  bool aquifer = false;
  bool soil = true;
};

// How a line's side follows the model's edge.
enum class edge_rule {
  fixed,        // the side given
  aquifer_in,   // from the aquifer into the rest: inside with one, came in without
  aquifer_out,  // into the aquifer from the rest: inside with one, left without
  into_soil,    // the infiltration: inside with a soil, left without
  below_soil,   // what drains below the soil: into the aquifer with one (inside),
                // left without; nothing without a soil
};

struct run_total_line {
  const char* label;
  summary_side side;
  edge_rule rule = edge_rule::fixed;
};

inline const std::vector<run_total_line>& run_total_lines() {
  using s = summary_side;
  using r = edge_rule;
  static const std::vector<run_total_line> lines = {
      // What the model held at the start.
      {"Initial volume on surface=", s::into},
      {"Initial volume in overland lakes=", s::into},
      {"Initial volume in channels=", s::into},
      {"Initial volume in drains=", s::into},
      {"Initial volume in soil over simple soil depth", s::into},
      {"Initial volume in soils=", s::into},
      {"Initial volume in groundwater=", s::into},
      {"Initial volume of snow=", s::into},
      {"Initial volume of melt water =", s::into},
      {"Initial volume in perennial lakes", s::into},
      {"Initial volume held by the canopy=", s::into},
      // What it holds at the end.
      {"Final volume on surface=", s::out_of},
      {"Final volume in overland lakes=", s::out_of},
      {"Final volume in channels=", s::out_of},
      {"Final volume in drains=", s::out_of},
      {"Final volume in soil over simple soil depth", s::out_of},
      {"Final volume in soils=", s::out_of},
      {"Final volume in groundwater=", s::out_of},
      {"Final volume of snow=", s::out_of},
      {"Final volume of melt water =", s::out_of},
      {"Final volume in perennial lakes", s::out_of},
      {"Final volume held by the canopy=", s::out_of},
      {"Volume dried from the canopy between events=", s::out_of},
      // The rain, of which the interception and the rain on the lakes are
      // parts, the evaporation, the soil and the aquifer.
      {"Total amount of precip=", s::into},
      {"Total amount of interception=", s::inside},
      {"Total amount of infiltration=", s::inside, r::into_soil},
      {"Total amount of evaporation=", s::out_of},
      {"Total direct evaporation=", s::inside},
      {"Total snowmelt and rain through the pack=", s::inside},
      {"Total amount of exfiltration=", s::into, r::aquifer_in},
      {"Total recharge inputs to groundwater=", s::inside},  // what the aquifer's solves took in of the drainage
      {"Total pumping from groundwater=", s::out_of},
      {"Total leakage to the deep aquifer=", s::out_of},
      {"Total added at the aquifer floor=", s::into},
      {"Total downward flux from unsaturated zone=", s::out_of, r::below_soil},
      {"Total made consistent in the soil columns=", s::into},
      {"Total flux of gw across bounds=", s::into},
      {"Total recharge to deep g.w.=", s::out_of},
      // Sources, sinks and the overland boundaries.
      {"Total overland point sources=", s::into},
      {"Net volume given to wetlands at event starts=", s::into},
      {"Total channel point sources=", s::into},
      {"Total channel point sinks=", s::out_of},
      {"Volume lost to specified head boundary:", s::out_of},
      {"Volume gained from specified head boundary:", s::into},
      {"Volume lost to specified slope boundary:", s::out_of},
      {"Volume gained from specified discharge boundary:", s::into},
      {"Volume lost from specified discharge boundary:", s::out_of},
      {"Volume of specified discharge boundary unmet:", s::inside},
      {"Volume lifted by overland pumps:", s::out_of},
      // The channels and the aquifer under them.
      {"Total lateral inflow into channels=", s::inside},
      {"Total base flow from the lumped model=", s::inside},
      {"Total headwater inflow into channels=", s::into},
      {"Total amount of discharge=", s::out_of},
      {"Volume gained from the held channel outlet:", s::into},
      {"Volume lost to the held channel outlet:", s::out_of},
      {"Channel areas just below zero set to zero:", s::into},
      {"Total flux from river to gw=", s::out_of, r::aquifer_out},
      {"Total flux from gw to river=", s::into, r::aquifer_in},
      // The channel lakes: their whole inflow and outflow, and the parts of
      // them that cross the edge.
      {"Volume precip to lakes=", s::inside},
      {"Volume of flow into lakes=", s::inside},
      {"Volume of flow from lakes=", s::inside},
      {"Volume of point sources into lakes=", s::into},
      {"Volume of point sinks from lakes=", s::out_of},
      {"Volume of lake evap=", s::out_of},
      {"Total flux from lakes to gw=", s::out_of, r::aquifer_out},
      {"Total flux from gw to lakes=", s::into, r::aquifer_in},
      // The drains.
      {"Volume of overland to subsurface drains", s::inside},
      {"Volume of subsurface drains to overland", s::inside},
      {"Volume of subsurface drains to channels", s::inside},
      {"Volume of channels back into subsurface drains", s::inside},
      {"Volume of groundwater to tile drains", s::into, r::aquifer_in},
      {"Volume made to keep drain nodes at their floor", s::into},
      {"Volume of drains to fixed-head outfalls", s::out_of},
      {"Volume of fixed-head outfalls into drains", s::into},
      // XY boundaries.
      {"Volume gained from XY boundaries", s::into},
      {"Volume lost to XY boundaries", s::out_of},
      {"Volume of XY stream inflows into channels", s::into},
      // The balances, and the overland lakes' block after them.
      {"Mass balance error of surface components =", s::inside},
      {"Overall mass balance error =", s::inside},
      {"Simple soil moisture mass balance =", s::inside},
      {"Volume of flow into overland lakes:", s::inside},
      {"Volume of flow from overland lakes:", s::inside},
      {"Volume drawn below initial lake levels:", s::into},
      {"Volume of evaporation from overland lakes:", s::out_of},
      {"Overland lake mass bal error m^3:", s::inside},
      {"Perennial lake mass bal error m^3=", s::inside},
      {"Subsurface drain mass bal error m^3=", s::inside},
  };
  return lines;
}

inline summary_side side_at(const run_total_line& l, model_edge e) {
  switch (l.rule) {
    case edge_rule::fixed: return l.side;
    case edge_rule::aquifer_in: return e.aquifer ? summary_side::inside : summary_side::into;
    case edge_rule::aquifer_out: return e.aquifer ? summary_side::inside : summary_side::out_of;
    case edge_rule::into_soil: return e.soil ? summary_side::inside : summary_side::out_of;
    case edge_rule::below_soil:
      return e.soil && !e.aquifer ? summary_side::out_of : summary_side::inside;
  }
  return summary_side::inside;
}

// The sums of a run summary's totals.
struct run_total_sums {
  bool found = false;
  double into = 0.0, out_of = 0.0;  // the lines added as the overall balance adds them
  double printed_error = std::numeric_limits<double>::quiet_NaN();  // "Overall mass balance error =", percent
  int lines = 0;                         // lines added (each rounded to 0.005 m3)
  std::map<std::string, double> values;  // every line by its label
  std::vector<std::string> unknown;      // lines the table does not know
  double value(const std::string& label) const {
    const auto at = values.find(label);
    return at == values.end() ? 0.0 : at->second;
  }
  bool listed(const std::string& label) const { return values.contains(label); }
  // What the printed lines leave unaccounted, m3, and as the overall error
  // gives it: percent of the water held at the start and what came in.
  double residual() const { return into - out_of; }
  double error() const { return into > 0.0 ? residual() * 100.0 / into : 0.0; }
};

// The last number of a line (a count may come before it).
inline bool last_number(const std::string& text, double& v) {
  std::istringstream words(text);
  bool found = false;
  for (std::string w; words >> w;) {
    char* stop = nullptr;
    const double x = std::strtod(w.c_str(), &stop);
    if (stop != w.c_str() && (*stop == '\0' || *stop == ',')) {
      v = x;
      found = true;
    }
  }
  return found;
}

inline run_total_sums run_total_sums_of(const std::string& text, model_edge edge) {
  run_total_sums r;
  const std::size_t begin = text.find("SIMULATION TOTALS");
  if (begin == std::string::npos) return r;
  r.found = true;
  std::istringstream block(text.substr(begin));
  std::string line;
  std::getline(block, line);
  bool after_error = false;
  while (std::getline(block, line)) {
    if (line.find_first_not_of(" \r") == std::string::npos) continue;
    if (line.starts_with("GLOBAL MASS BALANCE CALCULATIONS") || line.starts_with("All volumes are in cubic meters"))
      continue;
    const run_total_line* known = nullptr;
    for (const run_total_line& l : run_total_lines())
      if (line.starts_with(l.label) && (!known || std::string(l.label).size() > std::string(known->label).size()))
        known = &l;
    if (!known) {
      // The balances of the water end the block; what follows is another's.
      if (after_error) break;
      r.unknown.push_back(line);
      continue;
    }
    double v = 0.0;
    if (!last_number(line.substr(std::string(known->label).size()), v)) {
      r.unknown.push_back(line);
      continue;
    }
    r.values[known->label] = v;
    if (std::string(known->label) == "Overall mass balance error =") {
      r.printed_error = v;
      after_error = true;
    }
    switch (side_at(*known, edge)) {
      case summary_side::into: r.into += v; break;
      case summary_side::less_into: r.into -= v; break;
      case summary_side::out_of: r.out_of += v; break;
      case summary_side::inside: continue;
    }
    ++r.lines;
  }
  return r;
}

}  // namespace nivra::testing
