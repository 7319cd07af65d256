#include "import/import_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "import/number_text.h"
#include "utilityfuncs/fortran_format.h"

namespace torrenta {

namespace {

std::string codes_comment(const AnnualPeak& p) {
  std::string text = "# " + std::to_string(p.water_year) + " (" + p.row.date + "):";
  for (const auto& c : p.row.codes) {
    std::string m = code_meaning(c);
    text += " code " + c + (m.empty() ? "" : " " + m) + ";";
  }
  text.pop_back();
  return text;
}

std::string record_line(const AnnualPeak& p) {
  std::string year = std::to_string(p.water_year);
  if (p.lower == p.upper) return "Q " + year + " " + number_text(p.lower);
  return "QINT " + year + " " + number_text(p.lower) + " " + number_text(p.upper);
}

void threshold_lines(const SiteRecord& rec, std::ostringstream& out) {
  out << "# Perception thresholds: the systematic record in contiguous runs of years\n"
         "# (lower threshold 0, upper 1e99); gaps without peaks carry no information.\n";
  for (const auto& s : rec.thresholds) {
    if (s.historic) {
      out << "# Historical period " << s.begin << "-" << s.end << ": ";
      if (s.assumed)
        out << "ASSUMED lower threshold " << number_text(s.lower)
            << " = the smallest historic peak.\n"
               "# Confirm that any peak above it would have been recorded (or set --hist-threshold).\n";
      else
        out << "lower threshold " << number_text(s.lower) << " as given.\n";
    }
    out << "THRESHOLD " << s.begin << " " << s.end << " " << number_text(s.lower) << " " << number_text(s.upper)
        << "\n";
  }
}

void skew_lines(const ImportOptions& opt, std::ostringstream& out) {
  if (opt.has_skew) out << "GENSKEW " << number_text(opt.genskew) << "\n";
  if (opt.has_skewsd) out << "SKEWSD " << number_text(opt.skewsd) << "\n";
  std::string skewopt = opt.skewopt.empty() ? (opt.has_skew ? "WEIGHTED" : "STATION") : opt.skewopt;
  out << "SKEWOPT " << skewopt << "\n";
  if (!opt.has_skew)
    out << "# To weight the at-site skew with a regional skew, add its value and standard\n"
           "# error, for example\n"
           "#   GENSKEW -0.1\n"
           "#   SKEWSD 0.3\n"
           "# and change SKEWOPT STATION to SKEWOPT WEIGHTED.\n";
}

std::string heading(const SiteRecord& rec, const std::string& source_name) {
  return "# Annual peaks of " + (rec.station.empty() ? "site " + rec.site : rec.station) +
         "\n# Imported by torrenta-import from " + source_name + "; water years October to September.\n";
}

// Creates a new file; false when the name is taken.
bool create_new(const std::string& name, const std::string& text) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw ImportError(0, "cannot create " + name + ": " + std::strerror(errno));
  }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      ::close(fd);
      throw ImportError(0, "cannot write " + name + ": " + std::strerror(errno));
    }
    done += static_cast<std::size_t>(w);
  }
  ::close(fd);
  return true;
}

bool exists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

}  // namespace

std::string data_file_text(const SiteRecord& rec, const std::string& source_name) {
  std::ostringstream out;
  out << heading(rec, source_name);
  for (const auto& n : rec.notes) out << "# Note: " << n << "\n";
  for (const auto& p : rec.peaks) {
    if (!p.row.codes.empty()) out << codes_comment(p) << "\n";
    out << record_line(p) << "\n";
  }
  return out.str();
}

std::string spec_file_text(const SiteRecord& rec, const ImportOptions& opt, const std::string& data_name,
                           const std::string& source_name) {
  std::ostringstream out;
  out << heading(rec, source_name);
  out << "STATION " << (rec.station.empty() ? "USGS " + rec.site : rec.station) << "\n";
  out << "I " << data_name << "\n";
  out << "BEGYEAR " << rec.begin_year << "\nENDYEAR " << rec.end_year << "\n";
  threshold_lines(rec, out);
  skew_lines(opt, out);
  if (opt.has_lothresh) out << "LOTHRESH " << number_text(opt.lothresh) << "\n";
  if (opt.csv) out << "CSV YES\n";
  bool any = false;
  for (const auto& n : rec.notes) {
    if (n.rfind("code ", 0) != 0) continue;
    if (!any) out << "# Peaks with codes that call for a decision (drop them with --exclude-codes):\n";
    any = true;
    out << "#   " << n << "\n";
  }
  return out.str();
}

SiteFiles write_site_files(const SiteRecord& rec, const ImportOptions& opt, const std::string& source_name) {
  for (int k = 0; k <= 9; ++k) {
    std::string base = rec.site + (k == 0 ? "" : std::to_string(k));
    SiteFiles f{base + ".spc", base + ".dat"};
    if (exists(f.spec) || exists(f.data)) continue;
    if (!create_new(f.data, data_file_text(rec, source_name))) continue;
    if (!create_new(f.spec, spec_file_text(rec, opt, f.data, source_name))) {
      ::unlink(f.data.c_str());  // ours, just written: free the pair for the next try
      continue;
    }
    return f;
  }
  throw ImportError(0, "the names " + rec.site + ".spc to " + rec.site + "9.spc (or .dat) are all taken");
}

}  // namespace torrenta
