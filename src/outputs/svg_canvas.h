// The SVG back end of the drawing surface: an SVG 1.1 document written as
// the figure is drawn.
#pragma once

#include <iosfwd>
#include <string>

#include "outputs/canvas.h"

namespace torrenta {

// Keeps no copy of the drawing, so an element cannot be changed once its call returns. The canvas
// does not test the stream after writing; a caller that needs to know whether the output succeeded
// has to check the stream itself.
class SvgCanvas : public Canvas {
 public:
  explicit SvgCanvas(std::ostream& out) : out_(out) {}
  void begin(double width, double height, const std::string& title, double clip_x, double clip_y, double clip_w,
             double clip_h) override;
  void end() override;
  void begin_group(const Group& g) override;
  void end_group() override;
  void begin_symbol(const std::string& kind, double x, double y) override;
  void end_symbol() override;
  void line(double x1, double y1, double x2, double y2, const Paint& p, const Tag& t = {}) override;
  void rect(double x, double y, double w, double h, const Paint& p, const Tag& t = {}) override;
  void polyline(const Points& pts, const Paint& p, const Tag& t = {}) override;
  void polygon(const Points& pts, const Paint& p, const Tag& t = {}) override;
  void mark(MarkShape shape, double x, double y, double size, const Paint& p, const Tag& t = {}) override;
  void text(double x, double y, const std::string& s, const TextStyle& st) override;

 private:
  std::string coord(double v) const;
  void open(const char* element, const Tag& t);
  void paint(const Paint& p);
  void close(const char* element, const Tag& t);
  void path(const char* element, const Points& pts, const Paint& p, const Tag& t);

  // Held by reference and not owned: the stream must outlive the canvas.
  std::ostream& out_;
  // True between begin_symbol and end_symbol. A single flag is enough because symbols do not nest:
  // the first end_symbol clears it.
  bool in_symbol_ = false;
};

}  // namespace torrenta
