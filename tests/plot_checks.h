// Checks of the frequency plot, for tests: the boxes of its texts and marks
// computed from the SVG elements alone, the kinds of mark drawn, the legend
// entries and the flows labelled on the y axis.
#pragma once

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "document_parsers.h"

namespace plotcheck {

struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& b) const { return x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1; }
};

inline double attr(const testdoc::XmlElement& e, const char* name, double fallback = 0.0) {
  auto it = e.attributes.find(name);
  return it == e.attributes.end() ? fallback : std::atof(it->second.c_str());
}

inline std::string cls(const testdoc::XmlElement& e) {
  auto it = e.attributes.find("class");
  return it == e.attributes.end() ? "" : it->second;
}

// The box a viewer gives a one-line text: an average sans-serif character
// is 0.6 font sizes wide; ascent 0.8, descent 0.25 of the size.  A text
// turned by rotate(-90 x y) about its own anchor stands on end.
inline Box text_box(const testdoc::XmlElement& e) {
  const double size = attr(e, "font-size", 12.0), x = attr(e, "x"), y = attr(e, "y");
  const double w = 0.6 * size * static_cast<double>(e.text.size());
  const std::string anchor = e.attributes.count("text-anchor") ? e.attributes.at("text-anchor") : "start";
  const double left = anchor == "end" ? x - w : anchor == "middle" ? x - w / 2 : x;
  if (e.attributes.count("transform")) return {x - 0.8 * size, y - (left + w - x), x + 0.25 * size, y - (left - x)};
  return {left, y - 0.8 * size, left + w, y + 0.25 * size};
}

inline std::vector<testdoc::XmlElement> texts(const std::vector<testdoc::XmlElement>& els) {
  std::vector<testdoc::XmlElement> v;
  for (const auto& e : els)
    if (e.name == "text") v.push_back(e);
  return v;
}

// The boxes of the systematic and historic marks.
inline std::vector<Box> mark_boxes(const std::vector<testdoc::XmlElement>& els) {
  std::vector<Box> v;
  for (const auto& e : els) {
    if (cls(e) == "obs-systematic") {
      const double r = attr(e, "r");
      v.push_back({attr(e, "cx") - r, attr(e, "cy") - r, attr(e, "cx") + r, attr(e, "cy") + r});
    } else if (cls(e) == "obs-historic") {
      v.push_back({attr(e, "x"), attr(e, "y"), attr(e, "x") + attr(e, "width"), attr(e, "y") + attr(e, "height")});
    }
  }
  return v;
}

inline int count(const std::vector<testdoc::XmlElement>& els, const std::string& c) {
  int n = 0;
  for (const auto& e : els) n += cls(e) == c;
  return n;
}

// The kinds the legend can name that the plot draws.
inline std::set<std::string> drawn_kinds(const std::vector<testdoc::XmlElement>& els) {
  static const char* const kKinds[] = {"ema-curve", "confidence-band", "at-site-curve", "obs-systematic",
                                       "obs-historic", "historical-period", "interval-year", "low-outlier-year",
                                       "perception-threshold", "low-outlier-threshold", "compared-curve"};
  std::set<std::string> s;
  for (const char* k : kKinds)
    if (count(els, k) > 0) s.insert(k);
  return s;
}

inline std::set<std::string> legend_kinds(const std::vector<testdoc::XmlElement>& els) {
  std::set<std::string> s;
  for (const auto& e : els)
    if (cls(e) == "legend-entry") s.insert(e.attributes.at("data-kind"));
  return s;
}

// The flows of the y-axis labels ("1,000" is 1000).
inline std::vector<double> y_label_flows(const std::vector<testdoc::XmlElement>& els) {
  std::vector<double> v;
  for (const auto& e : els) {
    if (cls(e) != "y-label") continue;
    std::string digits;
    for (char c : e.text)
      if (c != ',') digits += c;
    v.push_back(std::atof(digits.c_str()));
  }
  return v;
}

}  // namespace plotcheck
