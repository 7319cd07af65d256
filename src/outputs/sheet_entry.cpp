// The entry points of the sheet module (libtorrenta-sheet.so), which the
// programs load when a run writes a review sheet: the page drawn with cairo
// and pango, handed back as bytes.
#include <sstream>
#include <string>

#include "outputs/review_sheet.h"
#include "outputs/sheet_module.h"

using torrenta::SheetContent;
using torrenta::SheetFormat;
using torrenta::SheetSink;

extern "C" {

__attribute__((visibility("default"))) const char* torrenta_sheet_build() { return torrenta::sheet_build_text(); }

// 1 when the page was written, 0 when cairo could not write it.
__attribute__((visibility("default"))) int torrenta_sheet_write(const SheetContent* c, int format, SheetSink sink,
                                                                void* context) {
  std::ostringstream page;
  const bool ok = format == static_cast<int>(SheetFormat::kPdf) ? torrenta::write_sheet_pdf(page, *c)
                                                                 : torrenta::write_sheet_png(page, *c);
  if (!ok) return 0;
  const std::string bytes = page.str();
  sink(context, bytes.data(), bytes.size());
  return 1;
}

}  // extern "C"
