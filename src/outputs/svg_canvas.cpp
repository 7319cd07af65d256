/*
 * Turns drawing calls into SVG elements written straight to the stream, so document order is call
 * order and later shapes paint over earlier ones. Shapes are built in steps: open starts the tag,
 * geometry and paint add attributes in between, and close ends it. The only state kept between
 * calls is in_symbol_, which switches number format and line breaks inside a legend symbol. begin
 * must come first and end last, with groups and symbols closed in the order that nests them. Text
 * and titles are escaped; class names, colours and data values go out as given.
 */
#include "outputs/svg_canvas.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "utilityfuncs/utf8_text.h"

namespace torrenta {

namespace {

// A coordinate or font size with two decimals.
std::string fixed2(double v) {
  char buf[32];
  // Below 1e15 the text takes at most 19 characters with sign and decimals, so it fits buf and the
  // error code of to_chars needs no test.
  if (std::isfinite(v) && std::fabs(v) < 1e15) {  // %.2f, by to_chars
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2).ptr);
  }
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// A width, radius, opacity or angle in its fewest digits.
std::string short_number(double v) {
  char buf[32];
  // %g rounds to six significant digits and drops trailing zeros: 2.0 becomes 2, and 0.45 stays
  // 0.45.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string xml_text(const std::string& s) {
  std::string out;
  // Going byte by byte is enough, since the bytes of a multi-byte UTF-8 character are all 0x80 or
  // above and cannot equal one of the five escaped marks.
  for (char c : valid_utf8(s)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and
        // accented letters would vanish. Control characters are dropped, tabs and line breaks
        // among them.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
  return out;
}

const char* anchor_name(Anchor a) { return a == Anchor::End ? "end" : a == Anchor::Middle ? "middle" : "start"; }

}  // namespace

// The figure's coordinates with two decimals; a legend symbol's small
// whole units as they are.
std::string SvgCanvas::coord(double v) const { return in_symbol_ ? short_number(v) : fixed2(v); }

// Defines the clip rectangle under the id plot-area, which begin_group refers to for clipped
// groups. The white background is written first so that it lies under everything else.
void SvgCanvas::begin(double width, double height, const std::string& title, double clip_x, double clip_y,
                      double clip_w, double clip_h) {
  out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << fixed2(width) << "\" height=\""
       << fixed2(height) << "\" viewBox=\"0 0 " << fixed2(width) << " " << fixed2(height) << "\">\n"
       << "<title>" << xml_text(title) << "</title>\n"
       << "<defs><clipPath id=\"plot-area\"><rect x=\"" << fixed2(clip_x) << "\" y=\"" << fixed2(clip_y)
       << "\" width=\"" << fixed2(clip_w) << "\" height=\"" << fixed2(clip_h) << "\"/></clipPath></defs>\n"
       << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
}

void SvgCanvas::end() { out_ << "</svg>\n"; }

// An empty string or a zero width writes no attribute, so the children take that property from an
// enclosing group or from SVG's default.
void SvgCanvas::begin_group(const Group& g) {
  out_ << "<g";
  if (!g.cls.empty()) out_ << " class=\"" << g.cls << "\"";
  if (g.clipped) out_ << " clip-path=\"url(#plot-area)\"";
  if (g.stroke_width > 0) out_ << " stroke-width=\"" << short_number(g.stroke_width) << "\"";
  if (!g.family.empty()) out_ << " font-family=\"" << g.family << "\"";
  if (!g.fill.empty()) out_ << " fill=\"" << g.fill << "\"";
  out_ << ">\n";
}

void SvgCanvas::end_group() { out_ << "</g>\n"; }

// The translation moves the origin to (x, y), so the shapes up to end_symbol use small local
// coordinates. The flag is set after the group's own position has been written.
void SvgCanvas::begin_symbol(const std::string& kind, double x, double y) {
  out_ << "<g class=\"legend-entry\" data-kind=\"" << kind << "\" transform=\"translate(" << fixed2(x) << ","
       << fixed2(y) << ")\">";
  in_symbol_ = true;
}

void SvgCanvas::end_symbol() {
  in_symbol_ = false;
  out_ << "</g>\n";
}

// Leaves the tag unfinished; the caller adds its attributes and then calls close with the same
// element and tag.
void SvgCanvas::open(const char* element, const Tag& t) {
  out_ << "<" << element;
  if (!t.cls.empty()) out_ << " class=\"" << t.cls << "\"";
  if (!t.data_name.empty()) out_ << " " << t.data_name << "=\"" << t.data_value << "\"";
}

// An empty fill is not the same as no fill: SVG then inherits one or paints black, so an outline
// needs the fill "none". Opacities of 1 are left out because that is SVG's default.
void SvgCanvas::paint(const Paint& p) {
  if (!p.fill.empty()) out_ << " fill=\"" << p.fill << "\"";
  if (p.fill_opacity < 1.0) out_ << " fill-opacity=\"" << short_number(p.fill_opacity) << "\"";
  if (!p.stroke.empty()) out_ << " stroke=\"" << p.stroke << "\"";
  if (p.stroke_opacity < 1.0) out_ << " stroke-opacity=\"" << short_number(p.stroke_opacity) << "\"";
  if (p.stroke_width > 0) out_ << " stroke-width=\"" << short_number(p.stroke_width) << "\"";
  if (!p.dash.empty()) out_ << " stroke-dasharray=\"" << p.dash << "\"";
}

void SvgCanvas::close(const char* element, const Tag& t) {
  if (t.title.empty())
    out_ << "/>";
  else
    out_ << "><title>" << xml_text(t.title) << "</title></" << element << ">";
  if (!in_symbol_) out_ << "\n";
}

void SvgCanvas::line(double x1, double y1, double x2, double y2, const Paint& p, const Tag& t) {
  open("line", t);
  out_ << " x1=\"" << coord(x1) << "\" y1=\"" << coord(y1) << "\" x2=\"" << coord(x2) << "\" y2=\"" << coord(y2)
       << "\"";
  paint(p);
  close("line", t);
}

void SvgCanvas::rect(double x, double y, double w, double h, const Paint& p, const Tag& t) {
  open("rect", t);
  out_ << " x=\"" << coord(x) << "\" y=\"" << coord(y) << "\" width=\"" << coord(w) << "\" height=\"" << coord(h)
       << "\"";
  paint(p);
  close("rect", t);
}

// Fits only elements that take a points attribute, which polyline and polygon do.
void SvgCanvas::path(const char* element, const Points& pts, const Paint& p, const Tag& t) {
  open(element, t);
  paint(p);
  out_ << " points=\"";
  for (const auto& pt : pts) out_ << coord(pt.first) << "," << coord(pt.second) << " ";
  out_ << "\"";
  close(element, t);
}

void SvgCanvas::polyline(const Points& pts, const Paint& p, const Tag& t) { path("polyline", pts, p, t); }

void SvgCanvas::polygon(const Points& pts, const Paint& p, const Tag& t) { path("polygon", pts, p, t); }

// The meaning of size depends on the shape: the radius of a dot, half the side of a square, and
// both the height and the base width of an arrow.
void SvgCanvas::mark(MarkShape shape, double x, double y, double size, const Paint& p, const Tag& t) {
  if (shape == MarkShape::Dot) {
    open("circle", t);
    out_ << " cx=\"" << coord(x) << "\" cy=\"" << coord(y) << "\" r=\"" << short_number(size) << "\"";
    paint(p);
    close("circle", t);
  } else if (shape == MarkShape::Square) {
    open("rect", t);
    out_ << " x=\"" << coord(x - size) << "\" y=\"" << coord(y - size) << "\" width=\"" << short_number(2 * size)
         << "\" height=\"" << short_number(2 * size) << "\"";
    paint(p);
    close("rect", t);
  } else {
    // The arrow's tip is at (x, y). As y grows downwards, an upward arrow has its base at the
    // larger y: with y 96 and size 8 the base lies at 104, from x - 4 to x + 4.
    const double base = y + (shape == MarkShape::ArrowUp ? size : -size);
    open("polygon", t);
    paint(p);
    out_ << " points=\"" << coord(x) << "," << coord(y) << " " << coord(x - size / 2) << "," << coord(base) << " "
         << coord(x + size / 2) << "," << coord(base) << "\"";
    close("polygon", t);
  }
}

void SvgCanvas::text(double x, double y, const std::string& s, const TextStyle& st) {
  out_ << "<text x=\"" << fixed2(x) << "\" y=\"" << fixed2(y) << "\" font-size=\"" << fixed2(st.size)
       << "\" text-anchor=\"" << anchor_name(st.anchor) << "\"";
  if (!st.cls.empty()) out_ << " class=\"" << st.cls << "\"";
  if (!st.family.empty()) out_ << " font-family=\"" << st.family << "\"";
  if (st.bold) out_ << " font-weight=\"bold\"";
  if (!st.fill.empty()) out_ << " fill=\"" << st.fill << "\"";
  // The stroke is painted before the fill, so the white halo surrounds the letters without
  // covering them.
  if (st.halo > 0)
    out_ << " stroke=\"#ffffff\" stroke-width=\"" << short_number(st.halo) << "\" paint-order=\"stroke\"";
  // Turns the text about its own anchor point, which therefore stays at (x, y); -90 makes it read
  // upwards.
  if (st.rotation != 0.0)
    out_ << " transform=\"rotate(" << short_number(st.rotation) << " " << short_number(x) << " " << fixed2(y)
         << ")\"";
  out_ << ">" << xml_text(s) << "</text>\n";
}

}  // namespace torrenta
