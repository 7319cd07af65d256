/*
 * Paints a figure on a cairo context. Each shape method builds the current path and hands it to
 * paint_path, which settles colours and widths against the group stack, fills, strokes and clears
 * the path. begin must come first, because it stores the rectangle that clipped groups are held
 * to. begin_group saves both the cairo state and a set of inherited values, so it needs a matching
 * end_group; text goes through pango instead of paint_path.
 */
#include "outputs/cairo_canvas.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include <pango/pangocairo.h>

#include "utilityfuncs/utf8_text.h"

namespace torrenta {

namespace {

constexpr double kPi = 3.14159265358979323846;

// "6,4" gives {6, 4}: strtod stops at the comma and the loop steps over it. An empty string gives
// no lengths, which cairo draws as a solid line.
std::vector<double> dash_lengths(const std::string& dash) {
  std::vector<double> v;
  const char* s = dash.c_str();
  for (char* end = nullptr; *s != '\0'; s = *end == ',' ? end + 1 : end) {
    v.push_back(std::strtod(s, &end));
    // strtod leaves end at s when it finds no number, and without the break the loop would never
    // advance.
    if (end == s) break;
  }
  return v;
}

}  // namespace

// "#ff8000" is read as 0xff8000 and split into 255, 128 and 0, each divided by 255. A string of
// any other length gives black, "none" included, so paint_path tests for "none" before calling.
void set_colour(cairo_t* cr, const std::string& colour, double opacity) {
  const unsigned long rgb = colour.size() == 7 ? std::strtoul(colour.c_str() + 1, nullptr, 16) : 0;
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0,
                        opacity);
}

void CairoCanvas::begin(double width, double height, const std::string&, double clip_x, double clip_y,
                        double clip_w, double clip_h) {
  clip_[0] = clip_x, clip_[1] = clip_y, clip_[2] = clip_w, clip_[3] = clip_h;
  cairo_rectangle(cr_, 0, 0, width, height);
  set_colour(cr_, "#ffffff");
  cairo_fill(cr_);
}

void CairoCanvas::begin_group(const Group& g) {
  cairo_save(cr_);
  if (g.clipped) {
    cairo_rectangle(cr_, clip_[0], clip_[1], clip_[2], clip_[3]);
    cairo_clip(cr_);
  }
  // Starts from the enclosing group's values, so a width of 0 or an empty fill leaves them in
  // force.
  Inherited in = groups_.back();
  if (g.stroke_width > 0) in.stroke_width = g.stroke_width;
  if (!g.fill.empty()) in.fill = g.fill;
  groups_.push_back(in);
}

void CairoCanvas::end_group() {
  // The bottom entry (width 1, no fill) stays, so groups_.back() always has something to return.
  if (groups_.size() > 1) groups_.pop_back();
  cairo_restore(cr_);
}

void CairoCanvas::begin_symbol(const std::string&, double x, double y) {
  cairo_save(cr_);
  cairo_translate(cr_, x, y);
}

void CairoCanvas::end_symbol() { cairo_restore(cr_); }

// Fills and strokes the current path as the paint says; a fill not given is
// the group's, or black, for a shape that encloses an area.
void CairoCanvas::paint_path(const Paint& p, bool fillable) {
  const std::string fill = p.fill.empty() ? groups_.back().fill.empty() ? "#000000" : groups_.back().fill : p.fill;
  if (fillable && fill != "none") {
    set_colour(cr_, fill, p.fill_opacity);
    // Preserving the path lets the stroke follow the same outline, painted over the edge of the
    // fill.
    cairo_fill_preserve(cr_);
  }
  // Unlike a fill, a stroke that is not given is not taken from the group: the shape has no
  // outline.
  if (!p.stroke.empty() && p.stroke != "none") {
    set_colour(cr_, p.stroke, p.stroke_opacity);
    cairo_set_line_width(cr_, p.stroke_width > 0 ? p.stroke_width : groups_.back().stroke_width);
    const std::vector<double> dash = dash_lengths(p.dash);
    // Set for every stroke, since cairo keeps the last dash pattern; an empty list returns it to
    // solid.
    cairo_set_dash(cr_, dash.data(), static_cast<int>(dash.size()), 0);
    cairo_stroke_preserve(cr_);
  }
  cairo_new_path(cr_);
}

void CairoCanvas::path(const Points& pts, bool closed) {
  cairo_new_path(cr_);
  // With no current point, the first cairo_line_to acts as a move, which is why the path is
  // cleared first.
  for (const auto& pt : pts) cairo_line_to(cr_, pt.first, pt.second);
  if (closed && !pts.empty()) cairo_close_path(cr_);
}

void CairoCanvas::line(double x1, double y1, double x2, double y2, const Paint& p, const Tag&) {
  cairo_new_path(cr_);
  cairo_move_to(cr_, x1, y1);
  cairo_line_to(cr_, x2, y2);
  paint_path(p, false);
}

void CairoCanvas::rect(double x, double y, double w, double h, const Paint& p, const Tag&) {
  cairo_rectangle(cr_, x, y, w, h);
  paint_path(p, true);
}

void CairoCanvas::polyline(const Points& pts, const Paint& p, const Tag&) {
  path(pts, false);
  // An open line is fillable too, so a caller wanting only the stroke must have the fill resolve
  // to "none".
  paint_path(p, true);
}

void CairoCanvas::polygon(const Points& pts, const Paint& p, const Tag&) {
  path(pts, true);
  paint_path(p, true);
}

void CairoCanvas::mark(MarkShape shape, double x, double y, double size, const Paint& p, const Tag&) {
  if (shape == MarkShape::Dot) {
    // Keeps cairo_arc from joining its start to an earlier point with a straight line.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x, y, size, 0, 2 * kPi);
  } else if (shape == MarkShape::Square) {
    cairo_rectangle(cr_, x - size, y - size, 2 * size, 2 * size);
  } else {
    // As y grows downwards, an ArrowUp of size 8 at (100, 50) has its base at y = 58, from x = 96
    // to 104.
    const double base = y + (shape == MarkShape::ArrowUp ? size : -size);
    path({{x, y}, {x - size / 2, base}, {x + size / 2, base}}, true);
  }
  paint_path(p, true);
}

void CairoCanvas::text(double x, double y, const std::string& s, const TextStyle& st) {
  std::unique_ptr<PangoLayout, void (*)(void*)> layout(pango_cairo_create_layout(cr_), g_object_unref);
  std::unique_ptr<PangoFontDescription, void (*)(PangoFontDescription*)> font(pango_font_description_new(),
                                                                             pango_font_description_free);
  pango_font_description_set_family(font.get(), kPageFont);
  pango_font_description_set_weight(font.get(), st.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // An absolute size is in the canvas's own units, so it does not depend on the font resolution.
  pango_font_description_set_absolute_size(font.get(), st.size * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  const std::string utf8 = valid_utf8(s);
  pango_layout_set_text(layout.get(), utf8.c_str(), static_cast<int>(utf8.size()));
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  const double width = static_cast<double>(logical.width) / PANGO_SCALE;
  const double shift = st.anchor == Anchor::End ? width : st.anchor == Anchor::Middle ? width / 2 : 0.0;
  const double baseline = static_cast<double>(pango_layout_get_baseline(layout.get())) / PANGO_SCALE;
  cairo_save(cr_);
  cairo_translate(cr_, x, y);
  cairo_rotate(cr_, st.rotation * kPi / 180.0);
  // The anchor is now the origin, and pango draws from the layout's top left corner. Moving up by
  // the baseline puts the baseline on y; a middle-anchored text 40 wide starts at -20.
  cairo_move_to(cr_, -shift, -baseline);
  if (st.halo > 0) {
    pango_cairo_layout_path(cr_, layout.get());
    set_colour(cr_, "#ffffff");
    cairo_set_line_width(cr_, st.halo);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr_);
    // cairo_stroke cleared the path and its current point, so the start is set again for the
    // letters, which go over the halo.
    cairo_move_to(cr_, -shift, -baseline);
  }
  const std::string& fill = st.fill.empty() ? groups_.back().fill : st.fill;
  set_colour(cr_, fill.empty() ? "#000000" : fill);
  pango_cairo_show_layout(cr_, layout.get());
  cairo_new_path(cr_);  // no current point left for the next shape
  cairo_restore(cr_);
}

}  // namespace torrenta
