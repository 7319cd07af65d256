/*
 * Finds the sheet module on disk, loads it, checks that it belongs to this program and has it
 * write the page. write_review_sheet drives this: the first call loads the module and keeps the
 * outcome, good or bad, for the life of the process. Each call then passes the content by pointer
 * and gets the bytes back through to_ostream. A load problem is held as text and stops the run
 * only once a sheet is asked for.
 */
#include "outputs/sheet_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

#ifndef TORRENTA_SHEET_MODULE_DIR
#define TORRENTA_SHEET_MODULE_DIR "../lib/torrenta"
#endif

namespace torrenta {

namespace {

constexpr const char* kModuleName = "libtorrenta-sheet.so";

[[noreturn]] void sheet_failure(const std::string& why) {
  const std::string msg = "File error: " + why;
  console({msg});
  stop_run(kExitFileError, msg);
}

// The folder of the running program.
std::string program_folder() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

struct SheetModule {
  SheetWriteFn write = nullptr;
  std::string problem;  // why it could not be loaded
};

SheetModule load_module() {
  SheetModule m;
  const std::string folder = program_folder();
  std::string tried;
  for (const std::string& dir : {folder, folder + "/" + TORRENTA_SHEET_MODULE_DIR}) {
    const std::string path = dir + "/" + kModuleName;
    // A missing file moves the search on to the next folder; one that exists but does not load or
    // match ends it, so that its own reason is reported.
    if (::access(path.c_str(), F_OK) != 0) {
      tried += (tried.empty() ? "" : ", ") + path;
      continue;
    }
    // RTLD_NOW resolves the symbols here, so an unresolved function fails the load and not a later
    // call in the middle of a page.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      m.problem = "cannot load " + path + ": " + ::dlerror();
      return m;
    }
    auto build = reinterpret_cast<SheetBuildFn>(::dlsym(h, kSheetBuildSymbol));
    auto write = reinterpret_cast<SheetWriteFn>(::dlsym(h, kSheetWriteSymbol));
    // Compared before write is kept: with other struct sizes the module would read the results at
    // wrong offsets.
    if (build == nullptr || write == nullptr || std::strcmp(build(), sheet_build_text()) != 0) {
      m.problem = path + " is not the sheet module of this program (" + sheet_build_text() + ")";
      return m;
    }
    m.write = write;
    return m;
  }
  m.problem = "no " + std::string(kModuleName) + " (looked for " + tried + ")";
  return m;
}

// Loaded once per process, on the first sheet; never unloaded.
const SheetModule& sheet_module() {
  static const SheetModule m = load_module();
  return m;
}

void to_ostream(void* context, const char* bytes, std::size_t n) {
  static_cast<std::ostream*>(context)->write(bytes, static_cast<std::streamsize>(n));
}

}  // namespace

const char* sheet_build_text() {
  static const std::string text = std::string("torrenta ") + TORRENTA_VERSION + " spec " +
                                  std::to_string(sizeof(RunSpec)) + " fit " + std::to_string(sizeof(FitResults)) +
                                  " ema " + std::to_string(sizeof(EmaData)) + " warnings " +
                                  std::to_string(sizeof(RunWarnings));
  return text.c_str();
}

void write_review_sheet(std::ostream& out, SheetFormat format, const SheetContent& c) {
  const SheetModule& m = sheet_module();
  const char* what = format == SheetFormat::kPdf ? "PDF" : "PNG";
  if (m.write == nullptr) sheet_failure(std::string("the review sheet (") + what + ") needs its module: " + m.problem);
  // A return of 0 means the page was not drawn; the stream is tested too, because to_ostream
  // cannot report a failed write to the module.
  if (m.write(&c, static_cast<int>(format), to_ostream, &out) == 0 || !out)
    sheet_failure(std::string("cannot write the review sheet (") + what + ")");
}

}  // namespace torrenta
