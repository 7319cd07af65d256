/*
 * Draws the frequency plot as SVG text written straight to the stream. write_svg_plot first
 * collects the yearly results and threshold lines, and make_frame derives from them and the fit
 * the one scale that the data layers and axis labels share. Layers are then written from back to
 * front, since later SVG elements cover earlier ones. Vertical values are log10 flows throughout;
 * horizontal ones are normal quantiles. The low-outlier threshold comes from the global tacg01,
 * which must still hold the values of the fit being drawn.
 */
#include "driver/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "driver/result_tables.h"
#include "emafit/blocks.h"
#include "emafit/pearson3.h"
#include "probfun/distributions.h"
#include "utilityfuncs/utf8_text.h"

namespace torrenta {

namespace {

constexpr double kWidth = 900, kHeight = 620;
constexpr double kLeft = 95, kRight = 25, kTop = 55, kBottom = 85;
// Must stay in descending order: make_frame takes the first and last entries as the least
// horizontal range.
constexpr double kAepLabels[] = {0.995, 0.99, 0.95, 0.9, 0.8, 0.5, 0.2, 0.1, 0.04, 0.02, 0.01, 0.005, 0.002};
constexpr double kOffScale = -50.0;  // log10 values below this (no lower bound) sit at the axis bottom

// Does not test for finite values, which would print as text such as nan; curve, confidence_band
// and observations therefore test theirs first.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Makes text fit for element content and attributes alike. Control characters, tabs and line ends
// included, are dropped because XML 1.0 forbids most of them.
std::string xml_text(const std::string& s) {
  std::string out;
  for (char c : valid_utf8(s)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char is
        // signed, and would be dropped.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
  return out;
}

std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(' ');
  // A blank field has to return here, since substr with npos as its start would throw.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A flow for a tick label: 1, 10, 1,000, 1e+07.
std::string flow_label(int decade) {
  // Only decades 0 to 6 are written out; decade 7 gives 1e+7 and decade -2 gives 1e-2.
  if (decade < 0 || decade > 6) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "1e%+d", decade);
    return buf;
  }
  std::string digits = "1" + std::string(static_cast<std::size_t>(decade), '0');
  // Commas go in from the right so that positions still to come do not shift: 1000000 becomes
  // 1000,000 and then 1,000,000.
  for (int pos = static_cast<int>(digits.size()) - 3; pos > 0; pos -= 3) digits.insert(static_cast<std::size_t>(pos), ",");
  return digits;
}

// A threshold flow for a line label: 15,000 or 0.52.
std::string threshold_label(double q) {
  char buf[48];
  // Flows below 1 would round to 0 or 1 without decimals, so they get three significant digits;
  // the upper bound keeps very long digit strings out of the label.
  if (q < 1.0 || q >= 1e15) {
    std::snprintf(buf, sizeof buf, "%.3g", q);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.0f", q);
  std::string digits = buf;
  for (int pos = static_cast<int>(digits.size()) - 3; pos > 0; pos -= 3) digits.insert(static_cast<std::size_t>(pos), ",");
  return digits;
}

// The plot area and its scales: z (normal quantile) across, log10 flow up.
struct Frame {
  double zmin = -3.0, zmax = 3.0, ymin = 0.0, ymax = 1.0;
  // Maps zmin to 95 and zmax to 875, so the two must differ.
  double x(double z) const { return kLeft + (z - zmin) / (zmax - zmin) * (kWidth - kLeft - kRight); }
  // SVG counts y downwards, hence the subtraction: ymin lies at 535 and ymax at 55. With a range
  // of 2 to 5, a flow of 1,000 (log10 3) lies at 535 - 480/3 = 375.
  double y(double ly) const { return kHeight - kBottom - (ly - ymin) / (ymax - ymin) * (kHeight - kTop - kBottom); }
  double clamp_y(double ly) const { return std::min(std::max(ly, ymin), ymax); }
};

// Expects a non-exceedance probability. An annual exceedance probability has to be passed as 1 -
// aep: 0.01 goes in as 0.99 and gives about 2.33.
double z_of(double p) { return fp_z_icdf(p); }

// Horizontal lines worth drawing: perception thresholds above zero and the
// low-outlier threshold.
std::vector<double> threshold_flows(const RunSpec& spec) {
  // The set merges equal thresholds of several rows into one line and sorts them. Thresholds at or
  // below the gage base are not drawn.
  std::set<double> flows;
  for (const auto& t : spec.thresholds)
    if (t.tl_in > 1e-99 && t.tl_in < 1e50 && t.tl_in > spec.gage_base_q) flows.insert(t.tl_in);
  return std::vector<double>(flows.begin(), flows.end());
}

// The threshold is a log10 value. make_frame and write_svg_plot share this test, so a line that is
// drawn has also been counted in the scale.
bool has_low_outlier_line() { return tacg01.gbthresh > -6.0 && tacg01.gbthresh < 50.0; }

// Finds the smallest range of whole decades that holds the peaks, quantiles, confidence limits and
// lines, and a horizontal range that covers at least the labelled probabilities.
Frame make_frame(const std::vector<YearResult>& years, const FitResults& fit, const std::vector<double>& lines) {
  Frame f;
  f.zmin = z_of(1.0 - kAepLabels[0]);
  f.zmax = z_of(1.0 - kAepLabels[std::size(kAepLabels) - 1]);
  // The reversed start values mark an empty range; if take accepts nothing, lo stays above hi and
  // the range 0 to 1 is used below.
  double lo = 1e300, hi = -1e300;
  // Infinite, undefined and off-scale values are passed over, as a single one would stretch or
  // spoil the whole scale.
  auto take = [&](double v) {
    if (std::isfinite(v) && v > kOffScale && v < 50.0) lo = std::min(lo, v), hi = std::max(hi, v);
  };
  for (const auto& y : years) {
    double z = z_of(y.pp);
    if (std::isfinite(z)) f.zmin = std::min(f.zmin, z), f.zmax = std::max(f.zmax, z);
    take(y.exact ? y.lql : y.lqu);  // a censored year's bar runs down to the axis when unbounded
  }
  for (int i = 0; i < kNumQuantiles; ++i) {
    take(fit.yp[static_cast<std::size_t>(i)]);
    take(fit.ci_low[static_cast<std::size_t>(i)]);
    take(fit.ci_high[static_cast<std::size_t>(i)]);
  }
  for (double q : lines) take(std::log10(q));
  if (has_low_outlier_line()) take(tacg01.gbthresh);
  if (lo > hi) lo = 0.0, hi = 1.0;
  // Plotting positions may widen the range only to 4.5 either way; points further out are cut by
  // the clip path. The 0.15 keeps outermost points off the frame: with labels alone, zmin is about
  // -2.58 - 0.15 = -2.73.
  f.zmin = std::max(f.zmin, -4.5) - 0.15;
  f.zmax = std::min(f.zmax, 4.5) + 0.15;
  // Whole decades let grid and axes loop over integers: values from 2.3 to 4.1 give 2 to 5.
  f.ymin = std::floor(lo);
  f.ymax = std::ceil(hi);
  // Happens when all values equal one power of ten; without the extra decade Frame::y would divide
  // by zero.
  if (f.ymax <= f.ymin) f.ymax = f.ymin + 1.0;
  return f;
}

void grid(std::ostream& out, const Frame& f) {
  out << "<g class=\"grid\" stroke=\"#d0d0d0\" stroke-width=\"0.6\">\n";
  for (int d = static_cast<int>(f.ymin); d < static_cast<int>(f.ymax); ++d)
    for (int m = 2; m <= 9; ++m) {
      // The lines for 2 to 9 times a power of ten crowd towards the next decade, as on log paper:
      // in decade 2, m = 3 stands for a flow of 300 at 2.48.
      double y = f.y(d + std::log10(static_cast<double>(m)));
      out << "<line x1=\"" << num(f.x(f.zmin)) << "\" y1=\"" << num(y) << "\" x2=\"" << num(f.x(f.zmax)) << "\" y2=\""
          << num(y) << "\" stroke=\"#ececec\"/>\n";
    }
  for (int d = static_cast<int>(f.ymin); d <= static_cast<int>(f.ymax); ++d)
    out << "<line x1=\"" << num(f.x(f.zmin)) << "\" y1=\"" << num(f.y(d)) << "\" x2=\"" << num(f.x(f.zmax))
        << "\" y2=\"" << num(f.y(d)) << "\"/>\n";
  for (double aep : kAepLabels) {
    double x = f.x(z_of(1.0 - aep));
    out << "<line x1=\"" << num(x) << "\" y1=\"" << num(f.y(f.ymin)) << "\" x2=\"" << num(x) << "\" y2=\""
        << num(f.y(f.ymax)) << "\"/>\n";
  }
  out << "</g>\n";
}

void axes(std::ostream& out, const Frame& f) {
  out << "<rect x=\"" << num(kLeft) << "\" y=\"" << num(kTop) << "\" width=\"" << num(kWidth - kLeft - kRight)
      << "\" height=\"" << num(kHeight - kTop - kBottom) << "\" fill=\"none\" stroke=\"#000000\"/>\n";
  out << "<g class=\"axis-labels\" font-family=\"sans-serif\" font-size=\"12\" fill=\"#000000\">\n";
  for (double aep : kAepLabels) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%g", aep);
    out << "<text x=\"" << num(f.x(z_of(1.0 - aep))) << "\" y=\"" << num(kHeight - kBottom + 18)
        << "\" text-anchor=\"middle\">" << buf << "</text>\n";
  }
  // Includes ymax, so the top edge is labelled too. The shift of 4 brings the text's middle, not
  // its baseline, level with the line.
  for (int d = static_cast<int>(f.ymin); d <= static_cast<int>(f.ymax); ++d)
    out << "<text x=\"" << num(kLeft - 8) << "\" y=\"" << num(f.y(d) + 4) << "\" text-anchor=\"end\">"
        << flow_label(d) << "</text>\n";
  out << "<text x=\"" << num((kLeft + kWidth - kRight) / 2) << "\" y=\"" << num(kHeight - 40)
      << "\" text-anchor=\"middle\" font-size=\"14\">Annual exceedance probability</text>\n";
  // The rotation centre repeats the text's own anchor, so the title turns in place; both have to
  // change together.
  out << "<text x=\"22\" y=\"" << num((kTop + kHeight - kBottom) / 2) << "\" text-anchor=\"middle\" font-size=\"14\""
      << " transform=\"rotate(-90 22 " << num((kTop + kHeight - kBottom) / 2) << ")\">Annual peak discharge</text>\n";
  out << "</g>\n";
}

// The quantile curve of moment vector m across the plot, clipped to it.
void curve(std::ostream& out, const Frame& f, const double* m, const char* cls, const char* style) {
  // m points to three consecutive moments, which qp3 turns into the log10 flow for a probability.
  out << "<polyline class=\"" << cls << "\" fill=\"none\" " << style << " points=\"";
  const int steps = 240;
  for (int i = 0; i <= steps; ++i) {
    // Points are evenly spaced in z, not in probability, so they are evenly spaced across the
    // page.
    double z = f.zmin + (f.zmax - f.zmin) * i / steps;
    double ly = qp3(fp_z_cdf(z), m);
    // A skipped point leaves no gap: the polyline joins its neighbours with a straight line.
    if (!std::isfinite(ly)) continue;
    // Held one decade outside the plot rather than at its edge, so that a steep curve runs out
    // through the edge and is clipped instead of following it.
    out << num(f.x(z)) << "," << num(f.y(std::min(std::max(ly, f.ymin - 1.0), f.ymax + 1.0))) << " ";
  }
  out << "\"/>\n";
}

// Limits that are not finite (the limits could not be computed) are left out.
void confidence_band(std::ostream& out, const Frame& f, const FitResults& fit) {
  out << "<polygon class=\"confidence-band\" fill=\"#9ecae1\" fill-opacity=\"0.45\" stroke=\"none\" points=\"";
  // Limits beyond the scale are moved to the edge, which keeps the band filled up to it.
  auto point = [&](int i, double limit) {
    if (!std::isfinite(limit)) return;
    out << num(f.x(z_of(fit.pq[static_cast<std::size_t>(i)]))) << "," << num(f.y(f.clamp_y(limit))) << " ";
  };
  // The lower limits are followed in one direction and the upper ones back, so the outline closes
  // around the band without crossing itself.
  for (int i = 0; i < kNumQuantiles; ++i) point(i, fit.ci_low[static_cast<std::size_t>(i)]);
  for (int i = kNumQuantiles - 1; i >= 0; --i) point(i, fit.ci_high[static_cast<std::size_t>(i)]);
  out << "\"/>\n";
}

// ly is a log10 flow; the label sits just above the right end of the line.
void horizontal(std::ostream& out, const Frame& f, double ly, const char* cls, const char* colour,
                const std::string& label) {
  double y = f.y(ly);
  out << "<line class=\"" << cls << "\" x1=\"" << num(f.x(f.zmin)) << "\" y1=\"" << num(y) << "\" x2=\""
      << num(f.x(f.zmax)) << "\" y2=\"" << num(y) << "\" stroke=\"" << colour
      << "\" stroke-width=\"1.2\" stroke-dasharray=\"2,3\"/>\n";
  out << "<text x=\"" << num(f.x(f.zmax) - 4) << "\" y=\"" << num(y - 4)
      << "\" text-anchor=\"end\" font-family=\"sans-serif\" font-size=\"11\" fill=\"" << colour << "\">"
      << xml_text(label) << "</text>\n";
}

// Years that are not exact become bars from the lower to the upper limit, exact ones a square or a
// circle. An exact peak at or below kOffScale gets no mark.
void observations(std::ostream& out, const Frame& f, const std::vector<YearResult>& years) {
  for (const auto& y : years) {
    double x = f.x(z_of(y.pp));
    // A plotting position of 0 or 1 has an infinite quantile and no place on the axis.
    if (!std::isfinite(x)) continue;
    if (!y.exact) {
      // With the axis bottom at 1, limits of 2 and 3 give a bar from 2 to 3, while a lower limit
      // of -99 lets it start at 1.
      double lo = y.lql > kOffScale ? f.clamp_y(y.lql) : f.ymin;
      out << "<line class=\"censored\" x1=\"" << num(x) << "\" y1=\"" << num(f.y(lo)) << "\" x2=\"" << num(x)
          << "\" y2=\"" << num(f.y(f.clamp_y(y.lqu))) << "\" stroke=\"#7f7f7f\" stroke-opacity=\"0.45\" stroke-width=\"1.2\"><title>"
          << y.year << "</title></line>\n";
    } else if (y.lql > kOffScale) {
      double cy = f.y(y.lql);
      // The square is placed by its corner and the circle by its centre, hence the shift by half
      // the square's width.
      if (y.historic)
        out << "<rect class=\"obs-historic\" x=\"" << num(x - 4) << "\" y=\"" << num(cy - 4)
            << "\" width=\"8\" height=\"8\" fill=\"#ffffff\" stroke=\"#d62728\" stroke-width=\"1.5\"><title>"
            << y.year << "</title></rect>\n";
      else
        out << "<circle class=\"obs-systematic\" cx=\"" << num(x) << "\" cy=\"" << num(cy)
            << "\" r=\"3.2\" fill=\"#1f77b4\"><title>" << y.year << "</title></circle>\n";
    }
  }
}

// Takes no data, so the entries appear whether or not the plot shows such an item. Colours and
// dashes are repeated by hand from the drawing code and must be changed in both places. The texts
// are written without xml_text, so they must not hold markup characters.
void legend(std::ostream& out) {
  struct Entry {
    const char* mark;
    const char* text;
  } entries[] = {
      {"<line x1=\"0\" y1=\"0\" x2=\"22\" y2=\"0\" stroke=\"#08519c\" stroke-width=\"2\"/>", "EMA fit with regional skew"},
      {"<rect x=\"0\" y=\"-5\" width=\"22\" height=\"10\" fill=\"#9ecae1\" fill-opacity=\"0.45\"/>",
       "95-percent confidence band"},
      {"<line x1=\"0\" y1=\"0\" x2=\"22\" y2=\"0\" stroke=\"#555555\" stroke-width=\"1.5\" stroke-dasharray=\"6,4\"/>",
       "At-site fit (no regional skew)"},
      {"<circle cx=\"11\" cy=\"0\" r=\"3.2\" fill=\"#1f77b4\"/>", "Systematic peak"},
      {"<rect x=\"7\" y=\"-4\" width=\"8\" height=\"8\" fill=\"#ffffff\" stroke=\"#d62728\" stroke-width=\"1.5\"/>",
       "Historic peak"},
      {"<line x1=\"11\" y1=\"-6\" x2=\"11\" y2=\"6\" stroke=\"#7f7f7f\" stroke-width=\"1.5\"/>",
       "Censored or interval year"},
      {"<line x1=\"0\" y1=\"0\" x2=\"22\" y2=\"0\" stroke=\"#2ca02c\" stroke-dasharray=\"2,3\"/>",
       "Perception threshold"},
      {"<line x1=\"0\" y1=\"0\" x2=\"22\" y2=\"0\" stroke=\"#d62728\" stroke-dasharray=\"2,3\"/>",
       "Low-outlier threshold"},
  };
  // Lower right: below a rising frequency curve this corner is usually empty.
  const double box_height = 16.0 * std::size(entries) + 4;
  // y is the middle of the first row, 8 below the box top. Eight entries make a box 132 high, so y
  // is 405 and the box runs from 397 to 529, 6 above the axis.
  double x = kWidth - kRight - 221, y = kHeight - kBottom - box_height - 6 + 8;
  out << "<g class=\"legend\" font-family=\"sans-serif\" font-size=\"11\">\n";
  out << "<rect x=\"" << num(x - 6) << "\" y=\"" << num(y - 8) << "\" width=\"215\" height=\""
      << num(box_height) << "\" fill=\"#ffffff\" fill-opacity=\"0.9\" stroke=\"#999999\"/>\n";
  for (const auto& e : entries) {
    out << "<g transform=\"translate(" << num(x) << "," << num(y) << ")\">" << e.mark << "<text x=\"30\" y=\"4\">"
        << e.text << "</text></g>\n";
    y += 16;
  }
  out << "</g>\n";
}

}  // namespace

void write_svg_plot(std::ostream& out, const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                    const FitResults& fit) {
  std::vector<int> order;
  std::vector<YearResult> years = year_results(spec, ema, counts, fit, order);
  std::vector<double> lines = threshold_flows(spec);
  // Needs the years and the lines first, and has to be ready before any layer is drawn.
  Frame f = make_frame(years, fit, lines);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << num(kWidth) << "\" height=\""
      << num(kHeight) << "\" viewBox=\"0 0 " << num(kWidth) << " " << num(kHeight) << "\">\n"
      << "<title>" << xml_text(trimmed(spec.station)) << "</title>\n"
      << "<defs><clipPath id=\"plot-area\"><rect x=\"" << num(kLeft) << "\" y=\"" << num(kTop) << "\" width=\""
      << num(kWidth - kLeft - kRight) << "\" height=\"" << num(kHeight - kTop - kBottom) << "\"/></clipPath></defs>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      << "<text x=\"" << num(kWidth / 2) << "\" y=\"30\" text-anchor=\"middle\" font-family=\"sans-serif\""
      << " font-size=\"16\" font-weight=\"bold\">" << xml_text(trimmed(spec.station)) << "</text>\n";
  grid(out, f);
  // This group cuts off whatever runs past the plot area, which curve relies on.
  out << "<g clip-path=\"url(#plot-area)\">\n";
  confidence_band(out, f, fit);
  for (double q : lines)
    horizontal(out, f, std::log10(q), "perception-threshold", "#2ca02c", "Perception threshold " + threshold_label(q));
  if (has_low_outlier_line())
    horizontal(out, f, tacg01.gbthresh, "low-outlier-threshold", "#d62728",
               "Low-outlier threshold " + threshold_label(std::pow(10.0, tacg01.gbthresh)));
  // The second set of three moments belongs to the at-site fit, the first to the fit with regional
  // skew, which is drawn later so that it lies on top where the two meet.
  curve(out, f, fit.cmomsm.data() + 3, "at-site-curve", "stroke=\"#555555\" stroke-width=\"1.5\" stroke-dasharray=\"6,4\"");
  curve(out, f, fit.cmomsm.data(), "ema-curve", "stroke=\"#08519c\" stroke-width=\"2\"");
  observations(out, f, years);
  out << "</g>\n";
  // Written after the clipped group has closed, because the labels lie outside the plot area and
  // would be cut away inside it.
  axes(out, f);
  legend(out);
  out << "</svg>\n";
}

}  // namespace torrenta
