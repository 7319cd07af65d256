/*
 * Lays out a fitted flood-frequency analysis as a one-page sheet with cairo and Pango, and writes
 * it to a stream as PDF or PNG; the frequency plot can also be written alone as PNG. Both sheet
 * writers call the same page routine, which works in points; the PNG writer scales its context so
 * that points land on 300-dpi pixels. The text blocks mostly take a top y and return their bottom,
 * so the page flows downward from one to the next. The plot comes before the tables, so the room
 * below it is estimated first. Writers report failure through their bool result.
 */
#include "outputs/review_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <cairo-pdf.h>
#include <png.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "emafit/fit_state.h"
#include "outputs/cairo_canvas.h"
#include "outputs/result_tables.h"
#include "outputs/svg_plot.h"
#include "rundata/method_names.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/utf8_text.h"
#include "utilityfuncs/version.h"

namespace torrenta {

namespace {

constexpr double kMargin = 40;      // points, on every side
constexpr double kPlotWidth = 1000, kPlotHeight = 640;  // the plot's own units
// The pixel sizes in paper_size are worked out for this resolution: 612 points / 72 * 300 = 2550
// pixels. Change the two together.
constexpr double kDpi = 300;
const char* const kInk = "#000000";
const char* const kMuted = "#555555";
const char* const kRule = "#999999";
const char* const kWarningInk = "#8a1c1c";

// --- Text on the page --------------------------------------------------------

enum class Align { Left, Right, Centre };

// Filled by position, as in Font{7.5, true, kMuted}, so the order of the fields matters. The size
// is in the context's own units, which on the sheet are points.
struct Font {
  double size = 9;
  bool bold = false;
  const char* colour = kInk;
};

using Layout = std::unique_ptr<PangoLayout, void (*)(void*)>;

// One paragraph laid out in DejaVu Sans; wrapped at `wrap` points when above 0.
Layout layout(cairo_t* cr, const std::string& text, const Font& f, double wrap = 0) {
  // The layout is a GObject, so the smart pointer gives it up with g_object_unref.
  Layout l(pango_cairo_create_layout(cr), g_object_unref);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, kPageFont);
  pango_font_description_set_weight(desc, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // The absolute size bypasses the font map's resolution, so size 9 means 9 units of the page in
  // both PDF and PNG. Pango counts in 1/1024 of a unit, hence the factor.
  pango_font_description_set_absolute_size(desc, f.size * PANGO_SCALE);
  pango_layout_set_font_description(l.get(), desc);
  // The layout has taken its own copy of the description, so this one can go at once.
  pango_font_description_free(desc);
  if (wrap > 0) {
    pango_layout_set_width(l.get(), static_cast<int>(wrap * PANGO_SCALE));
    // Breaks between words where possible and inside a word that is wider than the line, such as a
    // long file path.
    pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
  }
  // Pango needs valid UTF-8, while station and file names come from input and may hold other
  // bytes.
  const std::string utf8 = valid_utf8(text);
  pango_layout_set_text(l.get(), utf8.c_str(), static_cast<int>(utf8.size()));
  return l;
}

// Takes the logical rectangle and not the ink one, so the size follows the font's metrics: a line
// without descenders is as high as one with them, and rows stay evenly spaced.
double layout_width(PangoLayout* l) {
  PangoRectangle r;
  pango_layout_get_extents(l, nullptr, &r);
  return static_cast<double>(r.width) / PANGO_SCALE;
}

double layout_height(PangoLayout* l) {
  PangoRectangle r;
  pango_layout_get_extents(l, nullptr, &r);
  return static_cast<double>(r.height) / PANGO_SCALE;
}

// Writes `text` with its top at y, its left, right or centre at x; returns its height.
double put(cairo_t* cr, double x, double y, const std::string& text, const Font& f, Align a = Align::Left,
           double wrap = 0) {
  // Laid out before positioning, because right and centre alignment need the finished width. Pango
  // draws from the layout's top left corner, not from the baseline, so y is the top of the text.
  Layout l = layout(cr, text, f, wrap);
  const double w = layout_width(l.get());
  cairo_move_to(cr, a == Align::Right ? x - w : a == Align::Centre ? x - w / 2 : x, y);
  set_colour(cr, f.colour);
  pango_cairo_show_layout(cr, l.get());
  return layout_height(l.get());
}

// Uses the same layout as put, so a height measured here equals the one put returns for the same
// text, font and wrap width.
double text_height(cairo_t* cr, const std::string& text, const Font& f, double wrap) {
  return layout_height(layout(cr, text, f, wrap).get());
}

void rule(cairo_t* cr, double x0, double x1, double y, double width = 0.5, const char* colour = kRule) {
  cairo_move_to(cr, x0, y);
  cairo_line_to(cr, x1, y);
  set_colour(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// --- Numbers as the page writes them -----------------------------------------

// Thousands separated by commas in the whole part: 14326.15 -> 14,326.15.
std::string grouped(const std::string& number) {
  std::string s = number;
  // Starts at the first digit, so a sign stays in front. Text without digits, such as a field of
  // asterisks or "inf", comes back unchanged.
  const std::size_t start = s.find_first_of("0123456789");
  if (start == std::string::npos) return s;
  std::size_t end = s.find_first_not_of("0123456789", start);
  if (end == std::string::npos) end = s.size();
  // Works from the right, so an inserted comma never shifts a place still to be visited. For
  // 1000000, pos runs 7, then 4, putting commas at 4 and then 1: 1,000,000. The loop stops once
  // three or fewer digits remain on the left.
  for (std::size_t pos = end; pos > start + 3; pos -= 3) s.insert(pos - 3, ",");
  return s;
}

// Removes the blanks that pad fixed-width fields, at both ends; a text of blanks alone becomes
// empty. Other white space is kept.
std::string trimmed_field(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A flow of the frequency table with the report's decimals, grouped.
std::string flow(double log10_flow) {
  // The edit descriptor must stay equal to kFlowEdit, or the sheet and the report would show
  // different figures. Its 13-column field is padded on the left, hence the trimming before the
  // commas go in.
  return grouped(trimmed_field(fwrite("(F13.2)", {std::pow(10.0, log10_flow)})));
}

// The format must take exactly one double. Text beyond 63 characters is cut, not written past the
// buffer.
std::string printed(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// --- The blocks of the page ------------------------------------------------------

struct Column {
  const char* head;
  double right;  // the right edge of its numbers, from the table's left
};

// The frequency table; returns its bottom.
double frequency_block(cairo_t* cr, const SheetContent& c, double x, double y) {
  const FrequencyTable tab = frequency_table(c.fit);
  const std::string level = percent_text(c.fit.conf_level) + "-percent limits";
  y += put(cr, x, y, "Frequency estimates (EMA, log-Pearson Type III)", Font{10, true}) + 2;
  // Right edges in points from x. The last one, 288, must stay below the 318 at which draw_page
  // starts the right-hand column.
  const Column cols[] = {{"AEP", 34}, {"Return period", 100}, {"Estimate", 166}, {"Lower", 227}, {"Upper", 288}};
  const Font head{7.5, true, kMuted}, body{8, false, kInk}, extra{8, true, kInk};
  // The limits heading spans the last two columns: from 166 + 14 = 180 to 288, so its text is
  // centred at 234 from the table's left.
  const double limits_left = x + cols[2].right + 14;
  put(cr, (limits_left + x + cols[4].right) / 2, y, level, Font{7.5, false, kMuted}, Align::Centre);
  rule(cr, limits_left, x + cols[4].right, y + 10.5);
  y += 12;
  for (const Column& col : cols) put(cr, x + col.right, y, col.head, head, Align::Right);
  y += 11;
  rule(cr, x, x + cols[4].right, y);
  y += 2;
  bool any_extra = false;
  for (std::size_t i = 0; i < tab.size(); ++i) {
    // A negative entry in standard marks a probability that an AEP line added; such rows are set
    // in bold and bring in the footnote below the table.
    const bool added = tab.standard[i] < 0;
    any_extra = any_extra || added;
    const Font& f = added ? extra : body;
    // Rounded to four decimals first, so a single-precision 0.99 gives 0.01 and a return period of
    // 100, not a figure slightly off.
    const double aep = nominal_aep(tab.pq[i]);
    const std::string cells[] = {printed("%.4g", aep), grouped(printed("%.4g", 1.0 / aep)), flow(tab.yp[i]),
                                 flow(tab.ci_low[i]), flow(tab.ci_high[i])};
    // The cells are matched to the columns by index, so both arrays need the same length and
    // order.
    for (std::size_t k = 0; k < std::size(cols); ++k) put(cr, x + cols[k].right, y, cells[k], f, Align::Right);
    // draw_page reckons the table's height with the same 10.5 per row; change both together.
    y += 10.5;
  }
  rule(cr, x, x + cols[4].right, y + 1);
  y += 3;
  if (any_extra) y += put(cr, x, y, "Rows in bold: probabilities added by AEP lines.", Font{7, false, kMuted});
  return y;
}

std::vector<std::pair<std::string, std::string>> settings(const SheetContent& c) {
  const RunSpec& s = c.spec;
  std::vector<std::pair<std::string, std::string>> v;
  v.push_back({"Skew option", skew_option_name(s)});
  // Exactly 1e-99 is the mark for no regional skew, so the comparison is meant to be exact.
  v.push_back({"Regional skew", s.skew_gen != 1e-99 ? printed("%.3f", s.skew_gen) : "none"});
  // The specification holds a standard deviation; its square is the mean square error: 0.55 prints
  // as 0.3025.
  v.push_back({"MSE of regional skew", printed("%.4f", s.skew_sd * s.skew_sd)});
  // The fitted moments are mean, variance and skew, in that order, so index 2 is the skew.
  v.push_back({"Skew of the fit", printed("%.3f", c.fit.cmomsm[2])});
  v.push_back({"Low-outlier test", low_outlier_method_name(low_outlier_method(s))});
  const double lo = c.fit.state.last_pass.gbthresh;
  const double q = std::pow(10.0, lo);
  // Whole units from 10 upwards; smaller thresholds keep three significant digits, so that 0.5
  // does not print as 0.
  const std::string threshold = q >= 10 ? grouped(printed("%.0f", q)) : printed("%.3g", q);
  // The threshold is a log10 value, and one at or beyond -6 or 50 counts as no threshold. A value
  // of 3.2 passes and prints as 1,585.
  v.push_back({"Low-outlier threshold", lo > -6.0 && lo < 50.0 ? threshold : "none"});
  v.push_back({"Confidence level", percent_text(c.fit.conf_level) + " percent"});
  if (!s.units.empty()) v.push_back({"Flow units", s.units});
  return v;
}

// The low-outlier count comes from censored_low_outliers, so that the sheet agrees with the
// report's figure.
std::vector<std::pair<std::string, std::string>> counts(const SheetContent& c) {
  const PeakCounts& n = c.counts;
  return {{"Years in the record", std::to_string(n.n_true)},
          {"Systematic peaks", std::to_string(n.n_sys)},
          {"Historic peaks", std::to_string(n.n_historic)},
          {"Low outliers censored", std::to_string(censored_low_outliers(c.spec, c.fit.state))},
          {"Peaks outside the period", std::to_string(n.n_not_used)}};
}

// A flow to the whole unit, with thousands separators.
std::string whole_flow(double log10_flow) { return grouped(printed("%.0f", std::pow(10.0, log10_flow))); }

// The 1-percent flood and its limits under each skew option of a COMPARE
// run, the analysis's own first.
std::vector<std::pair<std::string, std::string>> compared_floods(const SheetContent& c) {
  // Searches one fit's table for the standard row at 1 percent and gives "-" when there is none;
  // rows added by AEP lines are passed over. The exact comparison with 0.01 works because
  // nominal_aep returns 100 / 1e4, which is the same double as the literal.
  const auto row = [](const std::string& name, const FitResults& f) {
    const FrequencyTable tab = frequency_table(f);
    for (std::size_t i = 0; i < tab.size(); ++i)
      if (tab.standard[i] >= 0 && nominal_aep(tab.pq[i]) == 0.01)
        return std::make_pair(name, whole_flow(tab.yp[i]) + "  (" + whole_flow(tab.ci_low[i]) + " to " +
                                        whole_flow(tab.ci_high[i]) + ")");
    return std::make_pair(name, std::string("-"));
  };
  // The first pair is a heading for the two columns, not a result, so the block has two rows more
  // than c.compared has entries.
  std::vector<std::pair<std::string, std::string>> v{
      {"Skew option", "estimate  (" + percent_text(c.fit.conf_level) + "-percent limits)"},
      row(skew_option_name(c.spec) + " (this fit)", c.fit)};
  for (const ComparedFit& cf : c.compared) v.push_back(row(skew_option_name(cf.spec), cf.fit));
  return v;
}

// A titled list of name and value; returns its bottom.
double pairs_block(cairo_t* cr, const std::string& title,
                   const std::vector<std::pair<std::string, std::string>>& rows, double x, double w, double y) {
  y += put(cr, x, y, title, Font{10, true}) + 3;
  // Neither text wraps, so each row is one line high and the fixed step of 11 holds. draw_page
  // counts on the same 11 per row when it estimates the side column.
  for (const auto& r : rows) {
    put(cr, x, y, r.first, Font{8, false, kMuted});
    put(cr, x + w, y, r.second, Font{8}, Align::Right);
    y += 11;
  }
  return y;
}

std::string threshold_text(const ThresholdRow& t) {
  // Takes plain flows, not log10 values. Anything from 1e20 upwards reads "infinity" and negative
  // flows read 0, so bounds of 18000 and 1e20 give "18,000 to infinity".
  auto bound = [](double q) {
    return q >= 1e20 ? std::string("infinity") : grouped(printed("%.0f", std::max(q, 0.0)));
  };
  return bound(t.tl_in) + " to " + bound(t.tu_in);
}

double thresholds_block(cairo_t* cr, const RunSpec& s, double x, double w, double y) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const ThresholdRow& t : s.thresholds)
    rows.push_back({std::to_string(t.tyr_beg) + "-" + std::to_string(t.tyr_end), threshold_text(t)});
  return pairs_block(cr, "Perception thresholds", rows, x, w, y);
}

// Shared by the measuring and the drawing routine, so that both wrap the same numbered text.
std::vector<std::string> warning_lines(const RunWarnings& w) {
  std::vector<std::string> v;
  for (std::size_t i = 0; i < w.items.size(); ++i) v.push_back(std::to_string(i + 1) + ".  " + w.items[i]);
  return v;
}

// Must mirror warnings_block: the same font, wrap width and 2-point gap per line, plus 16 for the
// title. If they drift apart, the plot gets the wrong share of the page.
double warnings_height(cairo_t* cr, const RunWarnings& w, double width) {
  double h = 16;
  for (const std::string& l : warning_lines(w)) h += text_height(cr, l, Font{8}, width) + 2;
  return w.items.empty() ? 16 : h;
}

double warnings_block(cairo_t* cr, const RunWarnings& w, double x, double width, double y) {
  const std::string title = w.items.empty() ? "Warnings: none" : "Warnings (" + std::to_string(w.items.size()) + ")";
  y += put(cr, x, y, title, Font{10, true, w.items.empty() ? kInk : kWarningInk}) + 3;
  for (const std::string& l : warning_lines(w)) y += put(cr, x, y, l, Font{8}, Align::Left, width) + 2;
  return y;
}

double header_block(cairo_t* cr, const SheetContent& c, double x0, double x1, double y) {
  const RunSpec& s = c.spec;
  put(cr, x0, y, "FLOOD-FREQUENCY REVIEW SHEET", Font{7.5, true, kMuted});
  put(cr, x1, y, std::string("Torrenta ") + kVersionText, Font{7.5, false, kMuted}, Align::Right);
  // Two texts share this line, one at each margin, so y moves on by a fixed step and not by what
  // put returns.
  y += 12;
  const std::string station = trimmed_field(s.station);
  // A long station name wraps, and its real height pushes down everything that follows, including
  // the plot.
  y += put(cr, x0, y, station.empty() ? "(no station name)" : station, Font{15, true}, Align::Left, x1 - x0) + 2;
  std::string line;
  if (!s.site.empty()) line = "Site " + s.site + "    ";
  const int first = s.beg_year, last = s.end_year;
  line += "Period of record " + std::to_string(first) + "-" + std::to_string(last) + " (" +
          std::to_string(c.counts.n_true) + " years)";
  y += put(cr, x0, y, line, Font{9}) + 1;
  y += put(cr, x0, y, "Specification file " + trimmed_field(c.specfile) + "    analysed " + c.date_text,
           Font{7.5, false, kMuted}, Align::Left, x1 - x0);
  rule(cr, x0, x1, y + 4, 1.0, kInk);
  return y + 10;
}

// Room kept for signature_block, whose lowest text starts at y + 34 in 6.5-point type. Enlarge
// this if a line is added there.
double signature_height() { return 46; }

void signature_block(cairo_t* cr, double x0, double x1, double y) {
  // The reviewer's line takes the first 62 percent of the width and the date the rest; the offsets
  // of 62 and 30 leave room for the labels in front of the rules.
  const double mid = x0 + (x1 - x0) * 0.62;
  rule(cr, x0 + 62, mid - 24, y + 20, 0.6, kInk);
  rule(cr, mid + 30, x1, y + 20, 0.6, kInk);
  put(cr, x0, y + 9, "Reviewed by", Font{9});
  put(cr, mid, y + 9, "Date", Font{9});
  put(cr, x0 + 62, y + 23, "name and signature", Font{6.5, false, kMuted});
  put(cr, x0, y + 34, std::string("Written by Torrenta ") + kVersionText +
                          ", flood-frequency analysis by the Expected Moments Algorithm.",
      Font{6.5, false, kMuted});
}

// The plot scaled into the box (x, y, w, h), centred across it.
void plot_block(cairo_t* cr, const SheetContent& c, double x, double y, double w, double h) {
  // The smaller ratio keeps the 1000:640 shape inside the box. At a width of 532 points the scale
  // is 0.532 and the full height 340.48.
  const double scale = std::min(w / kPlotWidth, h / kPlotHeight);
  cairo_save(cr);
  cairo_translate(cr, x + (w - kPlotWidth * scale) / 2, y);
  cairo_scale(cr, scale, scale);
  CairoCanvas canvas(cr);
  draw_frequency_plot(canvas, c.spec, c.ema, c.counts, c.fit, c.compared);
  // Back to page units before the frame is drawn, so that its line is half a point wide and not
  // scaled with the plot.
  cairo_restore(cr);
  cairo_rectangle(cr, x + (w - kPlotWidth * scale) / 2, y, kPlotWidth * scale, kPlotHeight * scale);
  set_colour(cr, kRule);
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
}

// The whole page, in points.
void draw_page(cairo_t* cr, const SheetContent& c) {
  const PaperSize paper = paper_size(c.spec.paper);
  const double x0 = kMargin, x1 = paper.width_pt - kMargin, width = x1 - x0;
  // A new RGB24 image starts out black, so the PNG needs this white ground; it must come before
  // any block.
  cairo_rectangle(cr, 0, 0, paper.width_pt, paper.height_pt);
  set_colour(cr, "#ffffff");
  cairo_fill(cr);
  double y = header_block(cr, c, x0, x1, kMargin);
  // The blocks under the plot, measured first: the plot takes the room they leave.
  const double table_rows = static_cast<double>(frequency_table(c.fit).size());
  const double side_rows = static_cast<double>(c.spec.thresholds.size()) +
                           (c.compared.empty() ? 0.0 : 3.5 + static_cast<double>(c.compared.size()));
  // An estimate of the taller of the two columns. Fifteen table rows give 15 * 10.5 + 52 = 209.5;
  // two thresholds without a comparison give 150 + 22 = 172, so the table decides. The blocks
  // themselves return the true bottoms later.
  const double tables_h = std::max(table_rows * 10.5 + 52, 150.0 + 11.0 * side_rows);
  const double below = tables_h + 12 + warnings_height(cr, c.warnings, width) + signature_height();
  // The plot is as high as the full page width allows, or takes what is left above the lower
  // blocks if that is less. The two 12s here and in the line above are the gaps around the tables.
  const double plot_h = std::min(width * kPlotHeight / kPlotWidth, paper.height_pt - kMargin - y - below - 12);
  // The room left can be small or even negative with many warnings or thresholds; the plot then
  // keeps 120 points and the blocks below start lower. The step after it must use the same floor.
  plot_block(cr, c, x0, y, width, std::max(plot_h, 120.0));
  y += std::max(plot_h, 120.0) + 12;
  const double right = x0 + 318, right_w = x1 - right;
  const double table_end = frequency_block(cr, c, x0, y);
  double side = pairs_block(cr, "Settings", settings(c), right, right_w, y);
  side = pairs_block(cr, "Counts", counts(c), right, right_w, side + 6);
  side = thresholds_block(cr, c.spec, right, right_w, side + 6);
  if (!c.compared.empty()) side = pairs_block(cr, "1-percent flood by skew option", compared_floods(c), right, right_w, side + 6);
  // Goes on below whichever column really ended lower, not below the estimate.
  y = std::max(table_end, side) + 10;
  y = warnings_block(cr, c.warnings, x0, width, y);
  // The signature stands at the foot of the page, on letter paper at 792 - 40 - 46 = 706, unless
  // the warnings reach further down; then it follows them by 6 points.
  signature_block(cr, x0, x1, std::max(y + 6, paper.height_pt - kMargin - signature_height()));
}

// Cairo's write callback; the closure is the output stream. The error status passes into cairo's
// own status, which is how the callers learn of a failed write.
cairo_status_t to_stream(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::ostream*>(closure);
  out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
  return *out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// Does not report a failed write to libpng; write_png looks at the stream's state once the picture
// is finished.
void png_to_stream(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::ostream*>(png_get_io_ptr(png))->write(reinterpret_cast<const char*>(data),
                                                        static_cast<std::streamsize>(length));
}
// Needed although empty: given a null pointer, libpng would fall back on its default flush, which
// treats the io pointer as a FILE*.
void png_flush(png_structp) {}

// An RGB24 image surface as a PNG picture of `dpi` dots per inch.  libpng
// with zlib's level 3 and the Sub filter: a page is mostly white, and
// cairo's own writer (level 6, every filter tried) spends seven tenths of a
// sheet's time compressing it (0.43 s against 0.20 s for the whole run of
// the review example), for a picture about a quarter smaller.
bool write_png(cairo_surface_t* surface, std::ostream& out, double dpi) {
  // Completes any pending drawing before the pixels are read directly from memory.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  // The stride is in bytes and may exceed 4 * w, so rows must be stepped by it.
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Built before setjmp, so that a jump back from a libpng error passes over no destructor and the
  // buffer is still released on return.
  std::vector<png_byte> row(static_cast<std::size_t>(w) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // The null test comes first: without a write structure info is null too, and png_jmpbuf is then
  // not evaluated.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {  // libpng's errors return here
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, png_to_stream, png_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // PNG stores its resolution in dots per metre: 300 / 0.0254 rounds to 11811.
  const auto per_metre = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
  png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  png_set_compression_level(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    // Each RGB24 pixel is a 32-bit word in native byte order with red in bits 16 to 23, green in 8
    // to 15 and blue in 0 to 7. Shifting the word, not indexing its bytes, works on either byte
    // order.
    const auto* px = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<png_byte>(px[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(px[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(px[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return static_cast<bool>(out);
}

using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;
using Context = std::unique_ptr<cairo_t, void (*)(cairo_t*)>;

}  // namespace

// Width and height in points, then in pixels at kDpi, rounded: 595.28 / 72 * 300 = 2480.3 gives
// 2480. Any paper other than kA4 gets letter size.
PaperSize paper_size(Paper paper) {
  if (paper == Paper::kA4) return {595.28, 841.89, 2480, 3508};  // 210 by 297 mm
  return {612, 792, 2550, 3300};                                 // 8.5 by 11 in
}

bool write_sheet_pdf(std::ostream& out, const SheetContent& c) {
  const PaperSize paper = paper_size(c.spec.paper);
  // The surface keeps the address of the stream and writes through it until it is finished, so the
  // stream must outlive it.
  Surface surface(cairo_pdf_surface_create_for_stream(to_stream, &out, paper.width_pt, paper.height_pt),
                  cairo_surface_destroy);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE,
                                 ("Review sheet: " + valid_utf8(trimmed_field(c.spec.station))).c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR,
                                 (std::string("Torrenta ") + kVersionText).c_str());
  {
    Context cr(cairo_create(surface.get()), cairo_destroy);
    draw_page(cr.get(), c);
    cairo_show_page(cr.get());
  }
  // Finishing writes the rest of the document through to_stream, so only after it do the surface
  // status and the stream tell whether the whole file was written.
  cairo_surface_finish(surface.get());
  return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS && out;
}

bool write_sheet_png(std::ostream& out, const SheetContent& c) {
  const PaperSize paper = paper_size(c.spec.paper);
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, paper.width_px, paper.height_px),
                  cairo_surface_destroy);
  {
    Context cr(cairo_create(surface.get()), cairo_destroy);
    // Lets draw_page keep working in points: 612 points times 300 / 72 cover the 2550 pixels of
    // the letter page.
    cairo_scale(cr.get(), kDpi / 72.0, kDpi / 72.0);
    draw_page(cr.get(), c);
  }
  return write_png(surface.get(), out, kDpi);
}

// Draws the plot without compared fits, at its own 1000 by 640 units times scale: a scale of 2
// gives 2000 by 1280 pixels. Unlike the sheet, it goes through cairo's own PNG writer.
bool write_plot_png(std::ostream& out, const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                    const FitResults& fit, double scale) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::lround(kPlotWidth * scale)),
                                             static_cast<int>(std::lround(kPlotHeight * scale))),
                  cairo_surface_destroy);
  {
    Context cr(cairo_create(surface.get()), cairo_destroy);
    cairo_scale(cr.get(), scale, scale);
    CairoCanvas canvas(cr.get());
    draw_frequency_plot(canvas, spec, ema, counts, fit);
  }
  return cairo_surface_write_to_png_stream(surface.get(), to_stream, &out) == CAIRO_STATUS_SUCCESS && out;
}

}  // namespace torrenta
