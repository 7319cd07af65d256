// The cairo back end of the drawing surface: the figure painted on a cairo
// context (a PDF page, an image), its text laid out by pango in DejaVu Sans.
#pragma once

#include <string>
#include <vector>

#include <cairo.h>

#include "outputs/canvas.h"

namespace torrenta {

// The family every text is set in, whatever family the figure names.
inline constexpr char kPageFont[] = "DejaVu Sans";

// Sets `colour` ("#rrggbb") with `opacity` as the source of `cr`.
void set_colour(cairo_t* cr, const std::string& colour, double opacity = 1.0);

class CairoCanvas : public Canvas {
 public:
  // Draws through `cr`, in the units its transformation gives.
  explicit CairoCanvas(cairo_t* cr) : cr_(cr) {}
  void begin(double width, double height, const std::string& title, double clip_x, double clip_y, double clip_w,
             double clip_h) override;
  void end() override {}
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
  struct Inherited {
    double stroke_width = 1.0;
    std::string fill;
  };
  void paint_path(const Paint& p, bool fillable);
  void path(const Points& pts, bool closed);

  cairo_t* cr_;
  double clip_[4] = {0, 0, 0, 0};
  std::vector<Inherited> groups_{Inherited{}};
};

}  // namespace torrenta
