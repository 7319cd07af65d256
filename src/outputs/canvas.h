// The drawing surface of the figures: what the frequency plot draws, said
// once, and drawn by a back end (svg_canvas.h writes SVG text,
// cairo_canvas.h paints on a PDF or image surface).
//
// Coordinates are the figure's own units, y growing downwards.  Colours are
// "#rrggbb" or "none"; an empty colour is not given and comes from the
// enclosing group (for a fill, black when no group gives one).  Class, data
// attribute and title say what a thing is for a reader of the SVG; a
// painting back end leaves them aside.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace torrenta {

using Points = std::vector<std::pair<double, double>>;

struct Paint {
  std::string fill;
  double fill_opacity = 1.0;  // below 1: written
  std::string stroke;
  double stroke_opacity = 1.0;
  double stroke_width = 0.0;  // 0: from the group, or 1
  std::string dash;           // "6,4": the lengths of dash and gap; "" solid
};

// What a drawn thing stands for: its class, a data attribute and a title.
struct Tag {
  Tag() = default;
  Tag(std::string cls_name, std::string title_text = "") : cls(std::move(cls_name)), title(std::move(title_text)) {}
  Tag& data(std::string name, std::string value) {
    data_name = std::move(name), data_value = std::move(value);
    return *this;
  }
  std::string cls;
  std::string data_name, data_value;
  std::string title;
};

enum class Anchor { Start, Middle, End };

struct TextStyle {
  double size = 11.0;
  Anchor anchor = Anchor::Start;
  std::string cls;
  std::string family;     // "" from the group
  bool bold = false;
  std::string fill;       // "" from the group
  double halo = 0.0;      // above 0: a white outline of this width under the letters
  double rotation = 0.0;  // degrees about the anchor point, counter-clockwise negative
};

struct Group {
  std::string cls;
  bool clipped = false;       // to the clip area of the figure
  double stroke_width = 0.0;  // 0: not given
  std::string family;
  std::string fill;
};

// A mark at a point: a dot of radius `size`, a square of half-side `size`,
// or an arrow whose tip is at the point and whose base lies `size` away,
// below it (ArrowUp) or above it (ArrowDown).
enum class MarkShape { Dot, Square, ArrowUp, ArrowDown };

class Canvas {
 public:
  virtual ~Canvas() = default;
  // The figure: its size, its title, the rectangle its clipped groups are
  // held to, on a white ground.
  virtual void begin(double width, double height, const std::string& title, double clip_x, double clip_y,
                     double clip_w, double clip_h) = 0;
  virtual void end() = 0;
  virtual void begin_group(const Group& g) = 0;
  virtual void end_group() = 0;
  // A symbol of the legend, drawn about (x, y) in small whole units of its own.
  virtual void begin_symbol(const std::string& kind, double x, double y) = 0;
  virtual void end_symbol() = 0;

  virtual void line(double x1, double y1, double x2, double y2, const Paint& p, const Tag& t = {}) = 0;
  virtual void rect(double x, double y, double w, double h, const Paint& p, const Tag& t = {}) = 0;
  virtual void polyline(const Points& pts, const Paint& p, const Tag& t = {}) = 0;
  virtual void polygon(const Points& pts, const Paint& p, const Tag& t = {}) = 0;
  virtual void mark(MarkShape shape, double x, double y, double size, const Paint& p, const Tag& t = {}) = 0;
  // One line of text, its baseline at y.
  virtual void text(double x, double y, const std::string& s, const TextStyle& st) = 0;
};

}  // namespace torrenta
