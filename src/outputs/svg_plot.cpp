#include "outputs/svg_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rundata/method_names.h"
#include "outputs/result_tables.h"
#include "outputs/svg_canvas.h"
#include "emafit/fit_state.h"
#include "emafit/emafit.h"
#include "emafit/pearson3.h"
#include "probfun/distributions.h"

namespace torrenta {

namespace {

// The page: the plot area on the left, the legend and the summary to its right.
constexpr double kWidth = 1000, kHeight = 640;
constexpr double kLeft = 95, kTop = 95, kPlotRight = 700, kPlotBottom = 570;
constexpr double kPanelLeft = 722, kPanelWidth = 262;
constexpr double kAepLabels[] = {0.995, 0.99, 0.95, 0.9, 0.8, 0.5, 0.2, 0.1, 0.04, 0.02, 0.01, 0.005, 0.002};
// The labels in the order they claim their place: where two would touch,
// the earlier one is written.
constexpr double kAepPriority[] = {0.5, 0.1, 0.01, 0.002, 0.99, 0.9, 0.2, 0.04, 0.02, 0.8, 0.95, 0.005, 0.995};
constexpr double kReturnPeriods[] = {2, 5, 10, 25, 50, 100, 200, 500};
constexpr double kReturnPriority[] = {2, 10, 100, 500, 5, 50, 25, 200};
constexpr double kCharWidth = 0.6;  // average advance of a sans-serif character, in font sizes

const char* const kRegionFill = "#bdbdbd";
const char* const kBarColour = "#7f7f7f";
const char* const kLowOutlierColour = "#d62728";
const char* const kThresholdColour = "#2ca02c";

std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A flow in one style for every label: 0.5, 20, 1,500, 2,000,000.
std::string flow_text(double q) {
  char buf[64];
  if (q < 1.0) {
    std::snprintf(buf, sizeof buf, "%.3g", q);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.0f", q);
  std::string digits = buf;
  for (int pos = static_cast<int>(digits.size()) - 3; pos > 0; pos -= 3) digits.insert(static_cast<std::size_t>(pos), ",");
  return digits;
}

// --- Boxes of the drawn things, for placing labels where they touch nothing --

struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& b) const { return x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1; }
};

// The box of a one-line text at (x, y) with its anchor, as a viewer draws it
// (baseline at y, ascent 0.8 and descent 0.25 of the font size).
Box text_box(double x, double y, const std::string& text, double size, Anchor anchor) {
  const double w = kCharWidth * size * static_cast<double>(text.size());
  const double left = anchor == Anchor::End ? x - w : anchor == Anchor::Middle ? x - w / 2 : x;
  return {left, y - 0.8 * size, left + w, y + 0.25 * size};
}

TextStyle text_style(double size, Anchor anchor, const std::string& cls = "", const std::string& fill = "") {
  TextStyle st;
  st.size = size, st.anchor = anchor, st.cls = cls, st.fill = fill;
  if (!fill.empty()) st.family = "sans-serif";
  return st;
}

// --- Scales --------------------------------------------------------------------

// The plot area and its scales: z (normal quantile) across, log10 flow up.
struct Frame {
  double zmin = -3.0, zmax = 3.0, ymin = 0.0, ymax = 1.0;
  double x(double z) const { return kLeft + (z - zmin) / (zmax - zmin) * (kPlotRight - kLeft); }
  double y(double ly) const { return kPlotBottom - (ly - ymin) / (ymax - ymin) * (kPlotBottom - kTop); }
  double clamp_y(double ly) const { return std::min(std::max(ly, ymin), ymax); }
};

double z_of(double p) { return fp_z_icdf(p); }

// --- What the plot shows ------------------------------------------------------

// The censored years under one perception threshold, whatever threshold
// rows gave them, drawn as one labelled strip along the threshold.
struct Region {
  double zlo = 1e300, zhi = -1e300, top = 0.0;
  std::vector<int> years;  // in order
};

// A run of consecutive years of one kind under one bound, drawn as one mark.
struct YearRun {
  double zlo = 1e300, zhi = -1e300, lql = 0.0, lqu = 0.0;
  int first = 0, last = 0;
  int count() const { return last - first + 1; }
};

struct PlotData {
  std::vector<YearResult> years;
  std::vector<Region> regions;
  std::vector<YearRun> low_outlier_runs;
  std::vector<double> thresholds;  // log10 perception thresholds drawn as lines
  bool low_outlier_line = false;
  int low_outliers = 0;
  std::set<std::string> kinds;  // the kinds of mark drawn, as their classes
};

std::vector<Region> censored_regions(const std::vector<YearResult>& years) {
  std::map<double, Region> by_threshold;
  for (const YearResult& y : years) {
    if (std::string(y.kind) != "censored" || !std::isfinite(z_of(y.pp))) continue;
    Region& r = by_threshold[y.lqu];
    r.zlo = std::min(r.zlo, z_of(y.pp));
    r.zhi = std::max(r.zhi, z_of(y.pp));
    r.top = y.lqu;
    r.years.push_back(y.year);
  }
  std::vector<Region> v;
  for (auto& e : by_threshold) {
    std::sort(e.second.years.begin(), e.second.years.end());
    v.push_back(e.second);
  }
  return v;
}

// The low outliers as runs of consecutive years under one threshold.
std::vector<YearRun> low_outlier_runs(std::vector<YearResult> years) {
  std::sort(years.begin(), years.end(), [](const YearResult& a, const YearResult& b) { return a.year < b.year; });
  std::vector<YearRun> runs;
  for (const YearResult& y : years) {
    const double z = z_of(y.pp);
    if (std::string(y.kind) != "low outlier" || !std::isfinite(z)) continue;
    if (runs.empty() || runs.back().last + 1 != y.year || runs.back().lqu != y.lqu || runs.back().lql != y.lql)
      runs.push_back({z, z, y.lql, y.lqu, y.year, y.year});
    YearRun& r = runs.back();
    r.zlo = std::min(r.zlo, z), r.zhi = std::max(r.zhi, z), r.last = y.year;
  }
  return runs;
}

// Years as ranges of consecutive years: "1829-1900, 1905, 1910-1912".
std::string year_ranges(const std::vector<int>& years) {
  std::string s;
  for (std::size_t i = 0; i < years.size();) {
    std::size_t j = i;
    while (j + 1 < years.size() && years[j + 1] == years[j] + 1) ++j;
    s += (s.empty() ? "" : ", ") + std::to_string(years[i]) + (j > i ? "-" + std::to_string(years[j]) : "");
    i = j + 1;
  }
  return s;
}

std::vector<double> threshold_lines(const RunSpec& spec) {
  std::set<double> flows;
  for (const auto& t : spec.thresholds)
    if (t.tl_in > 1e-99 && t.tl_in < 1e50 && t.tl_in > spec.gage_base_q) flows.insert(std::log10(t.tl_in));
  return std::vector<double>(flows.begin(), flows.end());
}

PlotData plot_data(const RunSpec& spec, const EmaData& ema, const PeakCounts& counts, const FitResults& fit) {
  PlotData d;
  std::vector<int> order;
  d.years = year_results(spec, ema, counts, fit, order);
  d.regions = censored_regions(d.years);
  d.low_outlier_runs = low_outlier_runs(d.years);
  d.thresholds = threshold_lines(spec);
  d.low_outliers = censored_low_outliers(spec, fit.state);
  d.low_outlier_line = (d.low_outliers > 0 || spec.gbthresh0 > 1e-99) && fit.state.last_pass.gbthresh > -6.0 &&
                       fit.state.last_pass.gbthresh < 50.0;
  for (const YearResult& y : d.years) {
    const std::string k = y.kind;
    if (k == "systematic" || k == "historic") d.kinds.insert(y.lql > -50.0 ? "obs-" + k : "");
    else if (k == "interval") d.kinds.insert("interval-year");
    else if (k == "low outlier") d.kinds.insert("low-outlier-year");
  }
  d.kinds.erase("");
  if (!d.regions.empty()) d.kinds.insert("historical-period");
  if (!d.thresholds.empty()) d.kinds.insert("perception-threshold");
  if (d.low_outlier_line) d.kinds.insert("low-outlier-threshold");
  return d;
}

// The non-exceedance probability of the 100-year flood, whose confidence
// limits the plot always holds.
constexpr double kHundredYearPq = 0.99;

// The y range: the data, the lines drawn, and the curve and the band over
// the probabilities the exact peaks span and on to the 100-year flood,
// rounded out to whole decades, so that neither the top nor the bottom
// decade is empty.  Beyond that the band widens fast; where it leaves the
// plot, out_of_frame_marks says so.
Frame make_frame(const PlotData& d, const FitResults& fit) {
  Frame f;
  f.zmin = z_of(1.0 - kAepLabels[0]);
  f.zmax = z_of(1.0 - kAepLabels[std::size(kAepLabels) - 1]);
  double lo = 1e300, hi = -1e300;
  auto take = [&](double v) {
    if (std::isfinite(v) && !open_bound(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  };
  double pmin = 0.5, pmax = 0.5;
  for (const auto& y : d.years) {
    const double z = z_of(y.pp);
    if (y.exact && std::isfinite(z)) {
      f.zmin = std::min(f.zmin, z), f.zmax = std::max(f.zmax, z);
      pmin = std::min(pmin, y.pp), pmax = std::max(pmax, y.pp);
    }
    take(y.lql);
    take(y.lqu);
  }
  pmax = std::max(pmax + 1e-9, kHundredYearPq + 1e-6);  // the fit's probabilities are single-precision values
  const FrequencyTable tab = frequency_table(fit);
  for (std::size_t i = 0; i < tab.size(); ++i)
    if (tab.pq[i] >= pmin - 1e-9 && tab.pq[i] <= pmax)
      for (double v : {tab.yp[i], tab.ci_low[i], tab.ci_high[i]}) take(v);
  for (double t : d.thresholds) take(t);
  if (d.low_outlier_line) take(fit.state.last_pass.gbthresh);
  if (lo > hi) lo = 0.0, hi = 1.0;
  f.zmin = std::max(f.zmin, -4.5) - 0.15;
  f.zmax = std::min(f.zmax, 4.5) + 0.15;
  f.ymin = std::floor(lo);
  f.ymax = std::ceil(hi);
  if (f.ymax <= f.ymin) f.ymax = f.ymin + 1.0;
  return f;
}

// --- Grid and axes --------------------------------------------------------------

// The flows labelled on the y axis: every decade, and 2 and 5 times each
// when the plot spans at most two decades.
std::vector<double> y_labels(const Frame& f) {
  std::vector<double> v;
  const bool fine = f.ymax - f.ymin <= 2.0;
  for (int d = static_cast<int>(f.ymin); d <= static_cast<int>(f.ymax); ++d)
    for (double m : {1.0, 2.0, 5.0})
      if ((m == 1.0 || fine) && d + std::log10(m) <= f.ymax + 1e-9) v.push_back(d + std::log10(m));
  return v;
}

Paint stroked(const std::string& colour, double width = 0.0, const std::string& dash = "") {
  Paint p;
  p.stroke = colour, p.stroke_width = width, p.dash = dash;
  return p;
}

Paint filled(const std::string& colour, double opacity = 1.0) {
  Paint p;
  p.fill = colour, p.fill_opacity = opacity;
  return p;
}

void hline(Canvas& c, const Frame& f, double y, const char* stroke) {
  c.line(f.x(f.zmin), y, f.x(f.zmax), y, stroked(stroke));
}

void vline(Canvas& c, const Frame& f, double x, const char* stroke) {
  c.line(x, f.y(f.ymin), x, f.y(f.ymax), stroked(stroke));
}

void grid(Canvas& c, const Frame& f) {
  Group g;
  g.cls = "grid", g.stroke_width = 0.6;
  c.begin_group(g);
  for (int d = static_cast<int>(f.ymin); d < static_cast<int>(f.ymax); ++d)
    for (int m = 2; m <= 9; ++m) hline(c, f, f.y(d + std::log10(static_cast<double>(m))), "#ececec");
  for (int d = static_cast<int>(f.ymin); d <= static_cast<int>(f.ymax); ++d) hline(c, f, f.y(d), "#c8c8c8");
  for (double aep : kAepLabels) vline(c, f, f.x(z_of(1.0 - aep)), "#d8d8d8");
  c.end_group();
}

// Labels along a horizontal axis at (x, y), in order of priority, leaving
// out every label that would touch one already written.
void spaced_labels(Canvas& c, const std::vector<std::pair<double, std::string>>& labels, double y) {
  std::vector<Box> placed;
  for (const auto& l : labels) {
    Box b = text_box(l.first, y, l.second, 11, Anchor::Middle);
    b.x0 -= 3, b.x1 += 3;
    bool clear = true;
    for (const Box& p : placed) clear = clear && !p.overlaps(b);
    if (!clear) continue;
    placed.push_back(b);
    c.text(l.first, y, l.second, text_style(11, Anchor::Middle));
  }
}

void axes(Canvas& c, const Frame& f, const RunSpec& spec) {
  Paint frame = stroked("#000000");
  frame.fill = "none";
  c.rect(kLeft, kTop, kPlotRight - kLeft, kPlotBottom - kTop, frame);
  Group g;
  g.cls = "axis-labels", g.family = "sans-serif", g.fill = "#000000";
  c.begin_group(g);
  std::vector<std::pair<double, std::string>> bottom, top;
  for (double aep : kAepPriority) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%g", aep);
    bottom.push_back({f.x(z_of(1.0 - aep)), buf});
  }
  spaced_labels(c, bottom, kPlotBottom + 17);
  for (double t : kReturnPeriods) {
    const double x = f.x(z_of(1.0 - 1.0 / t));
    c.line(x, kTop, x, kTop - 5, stroked("#000000"));
  }
  for (double t : kReturnPriority) top.push_back({f.x(z_of(1.0 - 1.0 / t)), flow_text(t)});
  spaced_labels(c, top, kTop - 9);
  TextStyle y_label = text_style(11, Anchor::End);
  y_label.cls = "y-label";
  for (double ly : y_labels(f)) c.text(kLeft - 7, f.y(ly) + 4, flow_text(std::pow(10.0, ly)), y_label);
  c.text((kLeft + kPlotRight) / 2, kPlotBottom + 42, "Annual exceedance probability", text_style(13, Anchor::Middle));
  c.text((kLeft + kPlotRight) / 2, kTop - 27, "Return period, years", text_style(13, Anchor::Middle));
  const std::string label = "Annual peak discharge" + (spec.units.empty() ? "" : ", " + spec.units);
  TextStyle upright = text_style(13, Anchor::Middle);
  upright.rotation = -90;
  c.text(24, (kTop + kPlotBottom) / 2, label, upright);
  c.end_group();
}

// --- Curves, band, regions, marks ------------------------------------------------

// The screen points of the quantile curve of moment vector m.
std::vector<std::pair<double, double>> curve_points(const Frame& f, const double* m) {
  std::vector<std::pair<double, double>> pts;
  const int steps = 240;
  for (int i = 0; i <= steps; ++i) {
    const double z = f.zmin + (f.zmax - f.zmin) * i / steps;
    const double ly = qp3(fp_z_cdf(z), m);
    if (std::isfinite(ly)) pts.push_back({f.x(z), f.y(std::min(std::max(ly, f.ymin - 1.0), f.ymax + 1.0))});
  }
  return pts;
}

void polyline(Canvas& c, const Points& pts, const char* cls, Paint p) {
  p.fill = "none";
  c.polyline(pts, p, {cls});
}

// The band's screen outline: lower limits left to right, upper limits back.
// Limits that are not finite (they could not be computed) are left out.
// The band's outline through the limits of the frequency table and of the
// plot's own probabilities, in order of probability: the lower limits
// across, then the upper ones back.
std::vector<std::pair<double, double>> band_points(const Frame& f, const FitResults& fit) {
  const FrequencyTable tab = frequency_table(fit);
  std::vector<std::array<double, 3>> rows;  // pq, lower, upper
  for (std::size_t i = 0; i < tab.size(); ++i) rows.push_back({tab.pq[i], tab.ci_low[i], tab.ci_high[i]});
  const ExtraQuantiles& b = fit.band;
  for (std::size_t k = 0; k < b.pq.size() && k < b.ci_low.size() && k < b.ci_high.size(); ++k)
    rows.push_back({b.pq[k], b.ci_low[k], b.ci_high[k]});
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& c) { return a[0] < c[0]; });
  std::vector<std::pair<double, double>> pts;
  auto point = [&](const std::array<double, 3>& r, double limit) {
    if (std::isfinite(limit)) pts.push_back({f.x(z_of(r[0])), f.y(f.clamp_y(limit))});
  };
  for (const auto& r : rows) point(r, r[1]);
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) point(*r, (*r)[2]);
  return pts;
}

void band(Canvas& c, const Points& pts) {
  Paint p = filled("#9ecae1", 0.45);
  p.stroke = "none";
  c.polygon(pts, p, {"confidence-band"});
}

// Everything a line label must not touch: marks, curves, band, other labels.
struct Obstacles {
  std::vector<Box> boxes;
  std::vector<std::vector<std::pair<double, double>>> paths;  // curves and the band outline
  std::vector<std::pair<double, double>> band;

  bool hits_path(const Box& b, const std::vector<std::pair<double, double>>& p) const {
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
      const Box seg{std::min(p[i].first, p[i + 1].first) - 1, std::min(p[i].second, p[i + 1].second) - 1,
                    std::max(p[i].first, p[i + 1].first) + 1, std::max(p[i].second, p[i + 1].second) + 1};
      if (seg.overlaps(b)) return true;
    }
    return false;
  }
  // Inside the band: between its lower and upper outline at some x of the box.
  bool in_band(const Box& b) const {
    const std::size_t n = band.size() / 2;
    if (n < 2 || band.size() != 2 * n) return false;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double xa = band[i].first, xb = band[i + 1].first;
      if (xb <= b.x0 || xa >= b.x1) continue;
      const double low = std::max(band[i].second, band[i + 1].second);           // screen y grows downwards
      const double high = std::min(band[2 * n - 1 - i].second, band[2 * n - 2 - i].second);
      if (b.y0 < low && high < b.y1) return true;
    }
    return false;
  }
  bool free(const Box& b) const {
    if (b.x0 < kLeft + 2 || b.x1 > kPlotRight - 2 || b.y0 < kTop + 2 || b.y1 > kPlotBottom - 2) return false;
    for (const Box& o : boxes)
      if (o.overlaps(b)) return false;
    for (const auto& p : paths)
      if (hits_path(b, p)) return false;
    return !in_band(b);
  }
};

// The strip of a censored stretch: just below its threshold, from the
// plot's left edge (the small flows, far below the threshold) to the first
// systematic mark or curve point that reaches its height, so that it hides
// no peak; at least as wide as its label.
constexpr double kStripHeight = 15, kStripText = 10;

std::string strip_label(const Region& r) {
  const std::size_t n = r.years.size();
  return year_ranges(r.years) + ": " + std::to_string(n) + (n == 1 ? " year" : " years") + " below " +
         flow_text(flow_value(r.top));
}

Box strip_box(const Frame& f, const Region& r, const Obstacles& obs) {
  const double y0 = f.y(f.clamp_y(r.top)), y1 = y0 + kStripHeight, left = f.x(f.zmin);
  double right = kPlotRight;
  for (const Box& m : obs.boxes)
    if (m.y1 > y0 && m.y0 < y1 && m.x0 > left) right = std::min(right, m.x0 - 4);
  for (const auto& p : obs.paths)
    for (const auto& pt : p)
      if (pt.second > y0 && pt.second < y1 && pt.first > left) right = std::min(right, pt.first - 4);
  const double label = kCharWidth * kStripText * static_cast<double>(strip_label(r).size()) + 10;
  return {left, y0, std::min(std::max(right, left + label), kPlotRight), y1};
}

void strips(Canvas& c, const Frame& f, const std::vector<Region>& rs, Obstacles& obs) {
  std::vector<Box> placed;
  for (const Region& r : rs) {
    const Box b = strip_box(f, r, obs);
    const std::string label = strip_label(r);
    Paint p = filled(kRegionFill, 0.45);
    p.stroke = "none";
    c.rect(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0, p, Tag("historical-period", label));
    c.text(b.x0 + 4, b.y1 - 4, label, text_style(kStripText, Anchor::Start, "censored-label", "#404040"));
    placed.push_back(b);
  }
  obs.boxes.insert(obs.boxes.end(), placed.begin(), placed.end());
}

// Each run of consecutive low outliers as one bar across its plotting
// positions, up to its threshold, with the run's count above it.
void low_outlier_bars(Canvas& c, const Frame& f, const std::vector<YearRun>& runs, Obstacles& obs) {
  for (const YearRun& r : runs) {
    double x0 = f.x(r.zlo) - 1.5, x1 = f.x(r.zhi) + 1.5;
    const double lo = f.y(open_bound(r.lql) ? f.ymin : f.clamp_y(r.lql)), hi = f.y(f.clamp_y(r.lqu));
    const std::string years = std::to_string(r.first) + (r.count() > 1 ? "-" + std::to_string(r.last) : "");
    Paint p = filled(kLowOutlierColour, 0.35);
    p.stroke = kLowOutlierColour, p.stroke_width = 1;
    c.rect(x0, hi, x1 - x0, lo - hi, p,
           Tag("low-outlier-year",
               years + ": " + std::to_string(r.count()) + (r.count() == 1 ? " low outlier" : " low outliers"))
               .data("data-years", std::to_string(r.count())));
    if (r.count() < 2) continue;
    const std::string n = std::to_string(r.count());
    const Box b = text_box((x0 + x1) / 2, hi - 3, n, 9, Anchor::Middle);
    obs.boxes.push_back(b);
    c.text((x0 + x1) / 2, hi - 3, n, text_style(9, Anchor::Middle, "run-count", kLowOutlierColour));
  }
}

// The mark of a historic peak: an open square.
Paint historic_paint() {
  Paint p = filled("#ffffff");
  p.stroke = "#d62728", p.stroke_width = 1.5;
  return p;
}

// The screen box of the mark of an exact year.
Box mark_box(const Frame& f, const YearResult& y) {
  const double x = f.x(z_of(y.pp)), cy = f.y(y.lql);
  return {x - 5, cy - 5, x + 5, cy + 5};
}

void marks(Canvas& c, const Frame& f, const std::vector<YearResult>& years) {
  for (const auto& y : years) {
    const double x = f.x(z_of(y.pp));
    if (!std::isfinite(x)) continue;
    const std::string k = y.kind;
    if (k == "interval") {
      const double lo = open_bound(y.lql) ? f.ymin : f.clamp_y(y.lql);
      Paint p = stroked(kBarColour, 1.5);
      p.stroke_opacity = 0.7;
      c.line(x, f.y(lo), x, f.y(f.clamp_y(y.lqu)), p, Tag("interval-year", std::to_string(y.year)));
    } else if (y.exact && y.lql > -50.0) {
      const double cy = f.y(y.lql);
      const std::string year = std::to_string(y.year);
      if (y.historic)
        c.mark(MarkShape::Square, x, cy, 4, historic_paint(), Tag("obs-historic", year));
      else
        c.mark(MarkShape::Dot, x, cy, 3.2, filled("#1f77b4"), Tag("obs-systematic", year));
    }
  }
}

// --- Values beyond the frame ----------------------------------------------------

// A confidence limit or a peak that lies above or below the plot: where it
// leaves, an arrow at the frame's edge and its flow.
struct OffFrame {
  double x, ly;
  std::string what;
};

std::vector<OffFrame> off_frame_values(const Frame& f, const FitResults& fit, const std::vector<YearResult>& years) {
  std::vector<OffFrame> v;
  auto take = [&](double z, double ly, const std::string& what) {
    const double x = f.x(z);
    if (std::isfinite(x) && x >= kLeft && x <= kPlotRight && std::isfinite(ly) && (ly > f.ymax || ly < f.ymin))
      v.push_back({x, ly, what});
  };
  const FrequencyTable tab = frequency_table(fit);
  for (std::size_t i = 0; i < tab.size(); ++i) {
    char aep[16];
    std::snprintf(aep, sizeof aep, "%.4g", 1.0 - tab.pq[i]);
    take(z_of(tab.pq[i]), tab.ci_low[i], std::string("lower confidence limit, AEP ") + aep);
    take(z_of(tab.pq[i]), tab.ci_high[i], std::string("upper confidence limit, AEP ") + aep);
  }
  for (const YearResult& y : years)
    if (y.exact && y.lql > -50.0) take(z_of(y.pp), y.lql, "peak of " + std::to_string(y.year));
  return v;
}

// The arrows point out of the frame; each flow is written inside it beside
// its arrow, one row further in where it would touch a flow already written.
void out_of_frame_marks(Canvas& c, const Frame& f, const std::vector<OffFrame>& values,
                        std::vector<Box>& placed) {
  const double size = 10, row = 12;
  for (const OffFrame& o : values) {
    const bool top = o.ly > f.ymax;
    const double edge = top ? kTop : kPlotBottom, in = top ? 1.0 : -1.0;
    c.mark(top ? MarkShape::ArrowUp : MarkShape::ArrowDown, o.x, edge + in, 8, filled("#08519c"),
           Tag("out-of-frame", o.what + " beyond the plot"));
    const double q = std::pow(10.0, o.ly);  // beyond the doubles: the nearest power of ten
    const std::string label = std::isfinite(q) ? flow_text(q) : "1e" + std::to_string(std::lround(o.ly));
    const double w = kCharWidth * size * static_cast<double>(label.size());
    const double left = std::min(std::max(o.x - w / 2, kLeft + 3), kPlotRight - 3 - w);
    Box b = text_box(left, top ? edge + 9 + 0.8 * size + 2 : edge - 9 - 0.25 * size - 2, label, size, Anchor::Start);
    for (bool clash = true; clash;) {
      clash = false;
      for (const Box& p : placed) clash = clash || p.overlaps(b);
      if (clash) b.y0 += row * in, b.y1 += row * in;
    }
    placed.push_back(b);
    TextStyle st = text_style(size, Anchor::Start, "out-of-frame-value", "#08519c");
    st.halo = 3;
    c.text(b.x0, b.y1 - 0.25 * size, label, st);
  }
}

// --- Labels of the horizontal lines --------------------------------------------

// The first free place along the line, right to left, above it and then
// below; the upper right when every place touches something.
void line_label(Canvas& c, Obstacles& obs, double y, const std::string& label, const char* colour) {
  const double size = 11;
  Box chosen = text_box(kPlotRight - 4, y - 4, label, size, Anchor::End);
  bool found = false;
  for (double dy : {-4.0, 13.0}) {
    for (double x1 = kPlotRight - 4; x1 > kLeft + 40 && !found; x1 -= 8) {
      const Box b = text_box(x1, y + dy, label, size, Anchor::End);
      if (obs.free(b)) chosen = b, found = true;
    }
    if (found) break;
  }
  obs.boxes.push_back(chosen);
  c.text(chosen.x1, chosen.y1 - 0.25 * size, label, text_style(size, Anchor::End, "line-label", colour));
}

void horizontal(Canvas& c, const Frame& f, double ly, const char* cls, const char* colour) {
  const double y = f.y(ly);
  c.line(f.x(f.zmin), y, f.x(f.zmax), y, stroked(colour, 1.2, "2,3"), {cls});
}

// --- Legend and summary -----------------------------------------------------------

std::string skew_name(const RunSpec& spec) {
  const std::string opt = trimmed(spec.skew_opt);
  if (opt == "STATION") return "station skew";
  if (opt == "GENERALIZED" || opt == "GENERAL/VAR") return "regional skew";
  return "weighted skew";
}

// A legend symbol, drawn about its centre line in a box 22 units wide.
using Symbol = std::function<void(Canvas&)>;

Symbol line_symbol(const Paint& p) {
  return [p](Canvas& c) { c.line(0, 0, 22, 0, p); };
}

Symbol rect_symbol(double x, double y, double w, double h, const Paint& p) {
  return [=](Canvas& c) { c.rect(x, y, w, h, p); };
}

struct LegendEntry {
  const char* kind;  // the class of what it stands for
  Symbol mark;
  std::string text;
};

std::vector<LegendEntry> legend_entries(const RunSpec& spec, const PlotData& d, bool at_site) {
  Paint bar = filled(kLowOutlierColour, 0.35);
  bar.stroke = kLowOutlierColour, bar.stroke_width = 1;
  std::vector<LegendEntry> all = {
      {"ema-curve", line_symbol(stroked("#08519c", 2)), "EMA fit, " + skew_name(spec)},
      {"confidence-band", rect_symbol(0, -5, 22, 10, filled("#9ecae1", 0.45)),
       percent_text(spec.conf_level) + "-percent confidence limits"},
      {"at-site-curve", line_symbol(stroked("#555555", 1.5, "6,4")), "At-site fit, station skew"},
      {"obs-systematic", [](Canvas& c) { c.mark(MarkShape::Dot, 11, 0, 3.2, filled("#1f77b4")); },
       "Systematic peak"},
      {"obs-historic", [](Canvas& c) { c.mark(MarkShape::Square, 11, 0, 4, historic_paint()); }, "Historic peak"},
      {"historical-period", rect_symbol(0, -6, 22, 12, filled(kRegionFill, 0.45)),
       "Censored years (below threshold)"},
      {"interval-year", [](Canvas& c) { c.line(11, -6, 11, 6, stroked(kBarColour, 1.5)); },
       "Interval year (range of the peak)"},
      {"low-outlier-year", rect_symbol(9, -6, 4, 12, bar), "Low outliers (below threshold)"},
      {"perception-threshold", line_symbol(stroked(kThresholdColour, 0, "2,3")), "Perception threshold"},
      {"low-outlier-threshold", line_symbol(stroked(kLowOutlierColour, 0, "2,3")), "Low-outlier threshold"},
  };
  std::vector<LegendEntry> shown;
  for (const LegendEntry& e : all) {
    const std::string k = e.kind;
    const bool drawn = k == "ema-curve" || k == "confidence-band" || (k == "at-site-curve" && at_site) ||
                       d.kinds.count(k) > 0;
    if (drawn) shown.push_back(e);
  }
  return shown;
}

// --- Compared skew options (COMPARE) ---------------------------------------------

// The stroke of a compared option's curve: a colour and a dash of its own,
// the same for an option on every plot, none of them the EMA curve's.
Paint compared_stroke(const RunSpec& spec) {
  const std::string opt = trimmed(spec.skew_opt);
  if (opt == "STATION") return stroked("#d95f02", 1.6, "9,3");
  if (opt == "WEIGHTED") return stroked("#1b9e77", 1.6, "3,2");
  if (opt == "GENERALIZED") return stroked("#7570b3", 1.6, "10,3,2,3");
  return stroked("#e7298a", 1.6, "5,2,1,2");
}

// Each compared option's curve, in the order given, under the EMA curve,
// with its legend entry after the entries of the analysis's own curves;
// the curves are added to the obstacles of the line labels.
void compared_curves(Canvas& c, const Frame& f, const std::vector<ComparedFit>& compared, Obstacles& obs,
                     std::vector<LegendEntry>& entries) {
  auto at = entries.begin();
  while (at != entries.end() && (std::string(at->kind) == "ema-curve" || std::string(at->kind) == "confidence-band" ||
                                 std::string(at->kind) == "at-site-curve"))
    ++at;
  for (const ComparedFit& cf : compared) {
    const std::string opt = trimmed(cf.spec.skew_opt);
    obs.paths.push_back(curve_points(f, cf.fit.cmomsm.data()));
    Paint p = compared_stroke(cf.spec);
    p.fill = "none";
    c.polyline(obs.paths.back(), p, Tag("compared-curve").data("data-skew-option", opt));
    at = entries.insert(at, {"compared-curve", line_symbol(compared_stroke(cf.spec)), "Compared: SKEWOPT " + opt}) + 1;
  }
}

// A framed panel of lines to the right of the plot; returns its bottom.
double panel_frame(Canvas& c, double top, double height, const char* cls) {
  Paint p = filled("#ffffff");
  p.stroke = "#999999";
  c.rect(kPanelLeft, top, kPanelWidth, height, p, {std::string(cls) + "-frame"});
  return top + height;
}

Group panel_group(const char* cls) {
  Group g;
  g.cls = cls, g.family = "sans-serif";
  return g;
}

double legend(Canvas& c, const std::vector<LegendEntry>& entries, double top) {
  const double step = 18;
  c.begin_group(panel_group("legend"));
  panel_frame(c, top, step * static_cast<double>(entries.size()) + 10, "legend");
  double y = top + 5 + step / 2;
  for (const auto& e : entries) {
    c.begin_symbol(e.kind, kPanelLeft + 10, y);
    e.mark(c);
    c.end_symbol();
    c.text(kPanelLeft + 40, y + 4, e.text, text_style(11, Anchor::Start));
    y += step;
  }
  c.end_group();
  return top + step * static_cast<double>(entries.size()) + 10;
}

std::string fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::vector<std::string> summary_lines(const RunSpec& spec, const PeakCounts& counts, const PlotData& d,
                                       const FitResults& fit) {
  std::vector<std::string> v;
  if (!spec.site.empty()) v.push_back("Site " + spec.site);
  const int first = d.years.empty() ? spec.beg_year : d.years.front().year;
  v.push_back("Record " + std::to_string(first) + "-" + std::to_string(spec.end_year) + ", " +
              std::to_string(counts.n_true) + " years");
  v.push_back("Systematic peaks " + std::to_string(counts.n_sys) + ", historic " + std::to_string(counts.n_historic));
  v.push_back("Low outliers " + std::to_string(d.low_outliers) + " (" +
              low_outlier_method_name(low_outlier_method(spec)) + ")");
  v.push_back("Log10 mean " + fixed(fit.cmomsm[0], 4) + ", std. dev. " + fixed(std::sqrt(fit.cmomsm[1]), 4));
  v.push_back("Skew " + fixed(fit.cmomsm[2], 3) + " (" + skew_name(spec) + ")");
  v.push_back("Skew option " + skew_option_name(spec));
  return v;
}

void summary(Canvas& c, const std::vector<std::string>& lines, double top) {
  const double step = 16;
  c.begin_group(panel_group("summary"));
  panel_frame(c, top, step * static_cast<double>(lines.size()) + 10, "summary");
  double y = top + 5 + step * 0.75;
  for (const std::string& l : lines) {
    c.text(kPanelLeft + 10, y, l, text_style(11, Anchor::Start));
    y += step;
  }
  c.end_group();
}

void header(Canvas& c, const RunSpec& spec) {
  const std::string title = trimmed(spec.station);
  c.begin(kWidth, kHeight, title, kLeft, kTop, kPlotRight - kLeft, kPlotBottom - kTop);
  TextStyle st = text_style(16, Anchor::Middle);
  st.family = "sans-serif", st.bold = true;
  c.text(kWidth / 2, 28, title, st);
}

}  // namespace

std::vector<double> plot_band_aeps() {
  constexpr int kBandPoints = 60;
  const double z0 = z_of(kPqd[0]), z1 = z_of(kPqd[kNumPq - 1]);
  std::vector<double> aeps;
  for (int i = 1; i <= kBandPoints; ++i) aeps.push_back(1.0 - fp_z_cdf(z0 + (z1 - z0) * i / (kBandPoints + 1)));
  return aeps;
}

void draw_frequency_plot(Canvas& c, const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                         const FitResults& fit, const std::vector<ComparedFit>& compared) {
  const PlotData d = plot_data(spec, ema, counts, fit);
  const Frame f = make_frame(d, fit);
  const bool at_site = trimmed(spec.skew_opt) != "STATION";  // under STATION it is the EMA curve
  Obstacles obs;
  obs.paths.push_back(curve_points(f, fit.cmomsm.data()));
  if (at_site) obs.paths.push_back(curve_points(f, fit.cmomsm.data() + 3));
  obs.band = band_points(f, fit);
  for (const YearResult& y : d.years)
    if (y.exact && y.lql > -50.0 && std::isfinite(z_of(y.pp))) obs.boxes.push_back(mark_box(f, y));

  header(c, spec);
  grid(c, f);
  Group plot_area;
  plot_area.clipped = true;
  c.begin_group(plot_area);
  band(c, obs.band);
  strips(c, f, d.regions, obs);
  low_outlier_bars(c, f, d.low_outlier_runs, obs);
  for (double t : d.thresholds) horizontal(c, f, t, "perception-threshold", kThresholdColour);
  if (d.low_outlier_line) horizontal(c, f, fit.state.last_pass.gbthresh, "low-outlier-threshold", kLowOutlierColour);
  if (at_site) polyline(c, obs.paths[1], "at-site-curve", stroked("#555555", 1.5, "6,4"));
  std::vector<LegendEntry> entries = legend_entries(spec, d, at_site);
  compared_curves(c, f, compared, obs, entries);
  polyline(c, obs.paths[0], "ema-curve", stroked("#08519c", 2));
  marks(c, f, d.years);
  c.end_group();
  out_of_frame_marks(c, f, off_frame_values(f, fit, d.years), obs.boxes);
  for (double t : d.thresholds)
    line_label(c, obs, f.y(t), "Perception threshold " + flow_text(std::pow(10.0, t)), kThresholdColour);
  if (d.low_outlier_line)
    line_label(c, obs, f.y(fit.state.last_pass.gbthresh),
               "Low-outlier threshold " + flow_text(std::pow(10.0, fit.state.last_pass.gbthresh)) + " (" +
                   std::to_string(d.low_outliers) + (d.low_outliers == 1 ? " year" : " years") + " below)",
               kLowOutlierColour);
  axes(c, f, spec);
  const double bottom = legend(c, entries, kTop);
  summary(c, summary_lines(spec, counts, d, fit), bottom + 14);
  c.end();
}

void write_svg_plot(std::ostream& out, const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                    const FitResults& fit, const std::vector<ComparedFit>& compared) {
  SvgCanvas svg(out);
  draw_frequency_plot(svg, spec, ema, counts, fit, compared);
}

}  // namespace torrenta
