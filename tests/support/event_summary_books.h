// An event summary's volumes read back and added up the way its balance
// adds them. The balance follows the event's water: the surface, its lakes,
// the channels and their lakes, the snow and the melt water. Every line of
// the summary's volume block (from "Note: all volumes in cubic meters." to
// "mass conservation error:") is water that entered that water or stood in
// it at the event's start, water that left it or stands in it at the end,
// or a figure of something else (an exchange between its parts, a total of
// other lines, the water of the soil, the aquifer or the drains). The lines
// of what came in and what stood at the start must add up to "Mass input +
// original mass", those of what left and what stands at the end to "Mass
// output + final mass". A line this table does not know is named, so that a
// new line is placed before a sum is trusted.
#pragma once

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace nivra::testing {

// What a line of the volume block counts as.
enum class summary_side {
  into,       // came in, or stood in the water at the event's start
  out_of,     // left, or stands in it at the end
  inside,     // a figure the balance does not add
  less_into,  // already inside another input line, taken back out of it
};

inline const std::map<std::string, summary_side>& event_summary_sides() {
  using s = summary_side;
  static const std::map<std::string, summary_side> sides = {
      // What the water held at the start.
      {"initial volume in lakes", s::into},
      {"initial volume of overland flow:", s::into},
      {"initial volume in channels:", s::into},
      {"initial volume in sub-surface drains:", s::inside},
      {"initial liquid-equiv. volume of snow:", s::into},
      {"initial volume of melt water:", s::into},
      // The rain, of which the canopy held back the interception.
      {"volume of rainfall to overland:", s::into},
      {"volume of interception:", s::less_into},
      {"snowmelt and rain through the pack:", s::inside},
      {"volume of direct evaporation:", s::out_of},
      {"volume of infiltrated water:", s::out_of},
      {"volume of water exfiltrated:", s::into},
      {"volume of discharge:", s::out_of},
      {"volume of groundwater recharge:", s::inside},
      // The channels, their lakes and the aquifer under them.
      {"net volume of lateral inflow:", s::inside},
      {"lateral flow into channel", s::inside},
      {"lateral flow out of channel", s::inside},
      {"volume of gw to chan:", s::into},
      {"volume of water from chan to gw:", s::out_of},
      {"volume precip to lake:", s::into},
      {"volume overland to lake:", s::inside},
      {"volume overland from lake:", s::inside},
      {"volume of snow to lake:", s::inside},
      {"volume of gw to lakes:", s::into},
      {"volume of water from lakes to gw:", s::out_of},
      {"volume of stream point sources:", s::into},
      {"volume of stream point sinks:", s::out_of},
      {"volume of lake point sources:", s::into},
      {"volume of lake point sinks:", s::out_of},
      {"volume of lake evaporation:", s::out_of},
      {"volume of headwater inflow:", s::into},
      {"volume of XY stream inflows:", s::into},
      {"volume from the held outlet (in):", s::into},
      {"volume to the held outlet (out):", s::out_of},
      {"volume made at channel areas below 0:", s::into},
      {"volume of total evaporation:", s::inside},
      // The overland sources, pumps, lakes and boundaries.
      {"volume from overland point sources:", s::into},
      {"volume lifted by overland pumps:", s::out_of},
      {"volume drawn below initial lake levels:", s::into},
      {"Volume to specified head (out):", s::out_of},
      {"Volume from specified head (in):", s::into},
      {"Volume to specified slope (out):", s::out_of},
      {"Volume from specified discharge (in):", s::into},
      {"Volume to specified discharge (out):", s::out_of},
      {"Volume of specified discharge unmet:", s::inside},
      // The drains.
      {"overland inputs to superlink:", s::out_of},
      {"volume of superlink to overland:", s::into},
      {"volume of superlink to channels:", s::into},
      {"volume of channels to superlink:", s::out_of},
      {"volume of gw to tile drains:", s::inside},
      // What the water holds at the end.
      {"volume remaining in lakes", s::out_of},
      {"volume remaining on surface:", s::out_of},
      {"final volume in channels (cu. m):", s::out_of},
      {"volume remaining in drains:", s::inside},
      {"final volume of snow (cu. m):", s::out_of},
      {"final volume of melt water (cu. m):", s::out_of},
  };
  return sides;
}

// The sums of one event summary's volume block and its two totals.
struct event_summary_sums {
  bool found = false;
  double into = 0.0, out_of = 0.0;          // the lines added as the balance adds them
  double mass_in = 0.0, mass_out = 0.0;     // "Mass input + original mass", "Mass output + final mass"
  int lines = 0;                            // lines added (each rounded to 0.05 m3)
  std::map<std::string, double> values;     // every line of the block by its label
  std::vector<std::string> unknown;         // labels the table does not know
  double value(const std::string& label) const {
    const auto at = values.find(label);
    return at == values.end() ? 0.0 : at->second;
  }
  bool listed(const std::string& label) const { return values.contains(label); }
};

// The sums of the event summary that begins at or after `from` in a run
// summary's text.
inline event_summary_sums event_summary_sums_of(const std::string& text, std::size_t from = 0) {
  event_summary_sums r;
  const std::string note = "Note: all volumes in cubic meters.\n";
  const std::size_t begin = text.find(note, from);
  if (begin == std::string::npos) return r;
  const std::size_t end = text.find("mass conservation error:", begin);
  if (end == std::string::npos) return r;
  const auto number_after = [&](const std::string& label) {
    const std::size_t at = text.find(label, end);
    return at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + label.size(), nullptr);
  };
  r.mass_in = number_after("Mass input + original mass:");
  r.mass_out = number_after("Mass output + final mass:");
  r.found = true;
  std::istringstream block(text.substr(begin + note.size(), end - begin - note.size()));
  for (std::string line; std::getline(block, line);) {
    // The label, then blanks, then the number ending the line.
    const std::size_t last = line.find_last_not_of(' ');
    if (last == std::string::npos) continue;
    std::size_t number = line.find_last_of(' ', last);
    if (number == std::string::npos) number = line.find_last_of(':', last);
    if (number == std::string::npos) continue;
    const std::string figure = line.substr(number + 1, last - number);
    char* stop = nullptr;
    const double v = std::strtod(figure.c_str(), &stop);
    if (stop == figure.c_str() || *stop != '\0') continue;
    std::string label = line.substr(0, number + 1);
    label.erase(label.find_last_not_of(' ') + 1);
    r.values[label] = v;
    const auto side = event_summary_sides().find(label);
    if (side == event_summary_sides().end()) {
      r.unknown.push_back(label);
      continue;
    }
    ++r.lines;
    switch (side->second) {
      case summary_side::into: r.into += v; break;
      case summary_side::less_into: r.into -= v; break;
      case summary_side::out_of: r.out_of += v; break;
      case summary_side::inside: break;
    }
  }
  return r;
}

}  // namespace nivra::testing
