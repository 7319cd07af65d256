// The review sheet written through the sheet module, libtorrenta-sheet.so:
// cairo, pango and the libraries under them (fontconfig, freetype, glib,
// harfbuzz: some forty shared objects) are loaded only by a run that writes
// a sheet, so every other run starts without them.
//
// The module is looked for beside the running program (the build tree) and
// then where the package installs it (TORRENTA_SHEET_MODULE_DIR, relative to
// the program's folder).  It must come from the same build as the program:
// it reads the results in place.
#pragma once

#include <cstddef>
#include <iosfwd>

#include "outputs/review_sheet.h"

namespace torrenta {

enum class SheetFormat { kPdf = 0, kPng = 1 };

// Writes the page in `format` to `out`.  A module that cannot be loaded, or a
// page cairo cannot write, stops the run (kExitFileError) with the reason.
void write_review_sheet(std::ostream& out, SheetFormat format, const SheetContent& c);

// The module's entry points (C names, looked up by dlsym).
using SheetSink = void (*)(void* context, const char* bytes, std::size_t n);
extern "C" {
using SheetBuildFn = const char* (*)();
using SheetWriteFn = int (*)(const SheetContent* c, int format, SheetSink sink, void* context);
}
constexpr const char* kSheetBuildSymbol = "torrenta_sheet_build";
constexpr const char* kSheetWriteSymbol = "torrenta_sheet_write";

// What must agree between the program and the module: the version and the
// sizes of the results the module reads.
const char* sheet_build_text();

}  // namespace torrenta
