// The review sheet read back with the tools a reviewer's machine has
// (pdfinfo, pdftotext of poppler), its picture's size, and the frequency
// plot painted by cairo compared as a picture with references checked by eye.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "outputs/review_sheet.h"

namespace fs = std::filesystem;
using namespace torrenta;

namespace {

const fs::path kTests = TORRENTA_TEST_DIR;
const fs::path kExamples = kTests.parent_path() / "examples";

fs::path scratch(const std::string& name) {
  const fs::path d = fs::temp_directory_path() / ("torrenta_review_sheet_" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

std::string output_of(const std::string& cmd) {
  std::string text;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    pclose(p);
  }
  return text;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Text without its blanks, line breaks and thousands separators: a warning
// wrapped over lines, or a flow grouped by commas, compares with its source.
std::string squeezed(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\t' && c != ',' && c != '\f') out += c;
  return out;
}

// The folder of a run: the example's record, a specification file `spc`.
fs::path gauge_folder(const std::string& name, const std::string& spc) {
  const fs::path d = scratch(name);
  fs::copy_file(kExamples / "willow_fork_peaks.txt", d / "willow_fork_peaks.txt");
  std::ofstream(d / "gauge.spc") << spc;
  return d;
}

int run_torrenta(const fs::path& d, const std::string& args) {
  const std::string cmd = "cd '" + d.string() + "' && '" TORRENTA_EXE "' " + args + " > console.txt 2>&1";
  return WEXITSTATUS(std::system(cmd.c_str()));
}

const char kGauge[] =
    "I willow_fork_peaks.txt\n"
    "STATION Willow Fork near Alder Springs\n"
    "BEGYEAR 1921\nENDYEAR 2020\nHISTPERIOD 100\n"
    "THRESHOLD 1921 1950 15000 1e99\nTHRESHOLD 1951 2020 0 1e99\n"
    "GENSKEW -0.10\nSKEWSD 0.45\nSKEWOPT WEIGHTED\nLOTYPE MGBT\n"
    "AEP 0.001\nCONFLEVEL 0.90\n"
    "O somewhere_else.out\n"   // a warning: O is not used
    "PLOTT YES\n";             // a warning: a mistyped keyword

// The estimate of the 0.01 AEP in the report's frequency table, as printed.
std::string report_estimate(const std::string& report) {
  const std::size_t at = report.find("EMA-Q 0.0100");
  if (at == std::string::npos) return "";
  std::istringstream row(report.substr(at, report.find('\n', at) - at));
  std::string tag, aep, estimate;
  row >> tag >> aep >> estimate;
  return estimate;
}

// The warnings of the run, as the console showed them.
std::vector<std::string> console_warnings(const std::string& console) {
  std::vector<std::string> v;
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("Warning: ");
    if (at != std::string::npos) v.push_back(line.substr(at + 9));
  }
  return v;
}

struct PngSize {
  int width = 0, height = 0;
};

PngSize png_size(const fs::path& p) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(p.c_str());
  PngSize size;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
    size = {cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
  cairo_surface_destroy(s);
  return size;
}

TEST(ReviewSheet, OnePageOfItsPaperWithThePictureAt300Dpi) {
  struct Case {
    const char* paper_line;  // "" for the default
    const char* pdfinfo_size;
    PngSize picture;
  };
  const Case cases[] = {{"", "612 x 792 pts (letter)", {2550, 3300}},
                        {"PAPER letter\n", "612 x 792 pts (letter)", {2550, 3300}},
                        {"PAPER A4\n", "595.28 x 841.89 pts (A4)", {2480, 3508}}};
  for (const Case& c : cases) {
    const fs::path d = gauge_folder("paper", std::string(kGauge) + c.paper_line + "SHEET YES\n");
    ASSERT_EQ(run_torrenta(d, "gauge.spc"), 0) << read_file(d / "console.txt");
    const std::string info = output_of("pdfinfo '" + (d / "gauge.sheet.pdf").string() + "'");
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       " + std::string(c.pdfinfo_size)), std::string::npos) << info;
    const PngSize px = png_size(d / "gauge.sheet.png");
    EXPECT_EQ(px.width, c.picture.width) << c.paper_line;
    EXPECT_EQ(px.height, c.picture.height) << c.paper_line;
  }
}

TEST(ReviewSheet, HoldsTheStationTheTestTheHundredYearFloodAndEveryWarning) {
  const fs::path d = gauge_folder("text", kGauge);
  ASSERT_EQ(run_torrenta(d, "--sheet gauge.spc"), 0);
  const std::string console = read_file(d / "console.txt");
  EXPECT_NE(console.find("Output file written: gauge.sheet.pdf"), std::string::npos) << console;
  EXPECT_NE(console.find("Output file written: gauge.sheet.png"), std::string::npos) << console;
  const std::string text = squeezed(output_of("pdftotext '" + (d / "gauge.sheet.pdf").string() + "' -"));
  EXPECT_NE(text.find(squeezed("Willow Fork near Alder Springs")), std::string::npos) << text;
  EXPECT_NE(text.find(squeezed("multiple Grubbs-Beck")), std::string::npos) << text;
  EXPECT_NE(text.find(squeezed("90-percent limits")), std::string::npos) << text;
  const std::string estimate = report_estimate(read_file(d / "gauge.out"));
  ASSERT_FALSE(estimate.empty());
  EXPECT_NE(text.find(estimate), std::string::npos) << estimate << " in " << text;
  const std::vector<std::string> warnings = console_warnings(console);
  EXPECT_EQ(warnings.size(), 2u) << console;
  for (const std::string& w : warnings) EXPECT_NE(text.find(squeezed(w)), std::string::npos) << w;
}

// With COMPARE the sheet gives the 1-percent flood under each skew option:
// the compared STATION row holds what a run with SKEWOPT STATION reports.
TEST(ReviewSheet, GivesTheHundredYearFloodOfEachComparedSkewOption) {
  std::string station_spc = kGauge;
  station_spc.replace(station_spc.find("SKEWOPT WEIGHTED"), 16, "SKEWOPT STATION");
  const fs::path alone = gauge_folder("station_alone", station_spc);
  ASSERT_EQ(run_torrenta(alone, "gauge.spc"), 0);
  const std::string estimate = report_estimate(read_file(alone / "gauge.out"));
  ASSERT_FALSE(estimate.empty());
  const std::string whole = std::to_string(std::lround(std::stod(estimate)));

  const fs::path d = gauge_folder("compared", std::string(kGauge) + "COMPARE STATION\nSHEET YES\n");
  ASSERT_EQ(run_torrenta(d, "gauge.spc"), 0) << read_file(d / "console.txt");
  const std::string text = squeezed(output_of("pdftotext -layout '" + (d / "gauge.sheet.pdf").string() + "' -"));
  EXPECT_NE(text.find("1-percentfloodbyskewoption"), std::string::npos) << text;
  EXPECT_NE(text.find("STATION" + whole + "("), std::string::npos) << whole << " in " << text;
}

TEST(ReviewSheet, ABadPaperIsAnInputError) {
  const fs::path d = gauge_folder("bad_paper", std::string(kGauge) + "PAPER A3\nSHEET YES\n");
  EXPECT_EQ(run_torrenta(d, "gauge.spc"), 1);
  EXPECT_NE(read_file(d / "console.txt").find("\"A3\" is not a paper size; write LETTER or A4"), std::string::npos);
  EXPECT_FALSE(fs::exists(d / "gauge.sheet.pdf"));
}

// The program loads cairo and pango from the sheet module only for a sheet:
// copied without the module, it still analyses a gauge, and a sheet it is
// asked for stops the run with the module named and leaves no output.
TEST(ReviewSheet, OnlyARunThatWritesOneNeedsTheSheetModule) {
  const fs::path d = gauge_folder("no_module", kGauge);
  fs::copy_file(TORRENTA_EXE, d / "torrenta");
  const auto run = [&](const std::string& args) {
    const std::string cmd = "cd '" + d.string() + "' && ./torrenta " + args + " > console.txt 2>&1";
    return WEXITSTATUS(std::system(cmd.c_str()));
  };
  EXPECT_EQ(run("gauge.spc"), 0) << read_file(d / "console.txt");
  EXPECT_TRUE(fs::exists(d / "gauge.out"));
  EXPECT_EQ(run("-o sheet gauge.spc --sheet"), 2);
  const std::string console = read_file(d / "console.txt");
  EXPECT_NE(console.find("File error: the review sheet (PDF) needs its module: no libtorrenta-sheet.so"),
            std::string::npos)
      << console;
  for (const char* f : {"sheet.out", "sheet.sheet.pdf", "sheet.sheet.png"}) EXPECT_FALSE(fs::exists(d / f)) << f;
}

// --- The plot painted by cairo, compared as a picture ---------------------------

// The fraction of pixels of two pictures of one size whose colours differ
// by more than `channel` in any channel; 1 when the sizes differ or one
// cannot be read.
double differing_pixels(const fs::path& a, const fs::path& b, int channel) {
  cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
  cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
  double fraction = 1.0;
  const int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
  if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS && cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS &&
      w == cairo_image_surface_get_width(sb) && h == cairo_image_surface_get_height(sb) && w > 0 && h > 0) {
    cairo_surface_flush(sa), cairo_surface_flush(sb);
    long differ = 0;
    for (int y = 0; y < h; ++y) {
      const unsigned char* ra = cairo_image_surface_get_data(sa) + y * cairo_image_surface_get_stride(sa);
      const unsigned char* rb = cairo_image_surface_get_data(sb) + y * cairo_image_surface_get_stride(sb);
      for (int x = 0; x < w; ++x) {
        bool off = false;
        for (int k = 0; k < 3; ++k) off = off || std::abs(ra[4 * x + k] - rb[4 * x + k]) > channel;
        differ += off ? 1 : 0;
      }
    }
    fraction = static_cast<double>(differ) / (static_cast<double>(w) * h);
  }
  cairo_surface_destroy(sa);
  cairo_surface_destroy(sb);
  return fraction;
}

// The plot of one specification file, fitted in this process, as a PNG.
void render_plot(const fs::path& spc, const fs::path& png) {
  DriverState st;
  set_outputs_discarded(true);
  acquire_specfile(spc.string(), st);
  open_spec_input(st);
  open_report(st);
  read_spec_settings(st);
  st.spec.plot_file = true;  // the plot's band
  derive_settings(st);
  read_data(st);
  build_representation(st);
  fit_record(st);
  std::ofstream out(png, std::ios::binary);
  ASSERT_TRUE(write_plot_png(out, st.spec, st.ema, st.counts, st.fit, 1.0));
  close_output_channels();
  set_outputs_discarded(false);
}

TEST(ReviewSheet, ThePlotPaintedByCairoMatchesItsReference) {
  struct Case {
    fs::path spc;
    const char* reference;
  };
  const Case cases[] = {{kTests / "driver" / "golden" / "historic_weighted" / "historic_weighted.spc",
                         "historic_weighted_plot.png"},
                        {kTests / "driver" / "golden" / "low_outliers_multipass" / "low_outliers_multipass.spc",
                         "low_outliers_multipass_plot.png"}};
  const fs::path d = scratch("plots");
  for (const Case& c : cases) {
    const fs::path rendered = d / c.reference;
    render_plot(c.spc, rendered);
    const fs::path reference = kTests / "outputs" / "reference" / c.reference;
    // Antialiasing may move a few edge pixels; a moved line or label moves thousands.
    EXPECT_LT(differing_pixels(rendered, reference, 48), 0.002) << rendered << " against " << reference;
  }
}

}  // namespace
