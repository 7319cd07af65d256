// torrenta-import PEAKFILE [options]: one specification file and data file
// per site of an annual peak-flow file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "import/import_files.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/pending_file.h"
#include "utilityfuncs/program_info.h"

namespace torrenta {

namespace {

const char* kUsage =
    "usage: torrenta-import PEAKFILE [--exclude-codes 3,6,C] [--hist-begin YEAR]\n"
    "         [--hist-threshold FLOW] [--genskew G --skewsd S]\n"
    "         [--skewopt WEIGHTED|STATION|GENERALIZED] [--lothresh FLOW] [--csv]\n"
    "       torrenta-import --help | --version\n";

const ProgramInfo kImportInfo = {
    "torrenta-import",
    kUsage,
    "Turns an annual peak-flow file (tab-delimited RDB, as downloaded from the\n"
    "national water information service) into a specification file and a data\n"
    "file per site, SITE.spc and SITE.dat in the working folder, for torrenta.\n"
    "\n"
    "Options:\n"
    "  --exclude-codes LIST  drop the peaks with these qualification codes\n"
    "  --hist-begin YEAR     first year of the historical period\n"
    "  --hist-threshold FLOW lower perception threshold of the historical period\n"
    "                        (default: the smallest historic peak)\n"
    "  --genskew G           regional skew\n"
    "  --skewsd S            standard error of the regional skew\n"
    "  --skewopt WORD        WEIGHTED (default with --genskew), STATION or\n"
    "                        GENERALIZED\n"
    "  --lothresh FLOW       a low-outlier threshold\n"
    "  --csv                 the specification files ask for the CSV output\n"
    "  -h, --help            show this text and exit\n"
    "      --version         show the name and the version and exit\n"
    "  --                    end of the options: a name after it that begins\n"
    "                        with '-' is the peak file\n"
    "\n"
    "Exit status: 0 every site written; 1 bad input or a site that failed; 2 the\n"
    "peak file cannot be read or a site's files cannot be written.\n"
    "\n"
    "See the torrenta-import(1) manual page and README.md (share/doc/torrenta).\n",
};

double number_option(const std::string& name, const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v))
    throw ImportError(0, "option " + name + " needs a number, not \"" + text + "\"");
  return v;
}

int year_option(const std::string& name, const std::string& text) {
  double v = number_option(name, text);
  if (v != std::floor(v) || v < 1 || v > 9999) throw ImportError(0, "option " + name + " needs a year");
  return static_cast<int>(v);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void check_skew(const ImportOptions& opt) {
  if (opt.skewopt != "" && opt.skewopt != "WEIGHTED" && opt.skewopt != "STATION" && opt.skewopt != "GENERALIZED")
    throw ImportError(0, "--skewopt must be WEIGHTED, STATION or GENERALIZED");
  bool weighted = opt.skewopt == "WEIGHTED" || (opt.skewopt.empty() && opt.has_skew);
  if ((weighted || opt.skewopt == "GENERALIZED") && !opt.has_skew)
    throw ImportError(0, "--skewopt " + opt.skewopt + " needs --genskew G");
  if (weighted && !opt.has_skewsd) throw ImportError(0, "a weighted skew needs --skewsd S");
  if (opt.has_skewsd && opt.skewsd < 0) throw ImportError(0, "--skewsd must not be negative");
}

ImportOptions parse_options(int argc, char** argv, std::string& peak_file) {
  ImportOptions opt;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!options || a == "--") {
      if (!options && peak_file.empty()) peak_file = a;
      else if (!options) throw ImportError(0, "only one peak file may be given");
      options = false;
      continue;
    }
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw ImportError(0, "option " + a + " needs a value");
      return argv[++i];
    };
    if (a == "--csv") opt.csv = true;
    else if (a == "--exclude-codes") {
      std::stringstream list(value());
      for (std::string c; std::getline(list, c, ',');)
        if (!c.empty()) opt.exclude_codes.insert(c);
    } else if (a == "--hist-begin") opt.hist_begin = year_option(a, value());
    else if (a == "--hist-threshold") opt.hist_threshold = number_option(a, value());
    else if (a == "--genskew") { opt.genskew = number_option(a, value()); opt.has_skew = true; }
    else if (a == "--skewsd") { opt.skewsd = number_option(a, value()); opt.has_skewsd = true; }
    else if (a == "--skewopt") opt.skewopt = upper(value());
    else if (a == "--lothresh") { opt.lothresh = number_option(a, value()); opt.has_lothresh = true; }
    else if (a.size() > 1 && a[0] == '-') throw ImportError(0, "unknown option " + a);
    else if (peak_file.empty()) peak_file = a;
    else throw ImportError(0, "only one peak file may be given");
  }
  if (peak_file.empty()) throw ImportError(0, "no peak file given");
  if (opt.hist_threshold < 0 && opt.hist_threshold != -1.0)
    throw ImportError(0, "--hist-threshold must not be negative");
  check_skew(opt);
  return opt;
}

void report_site(const SiteRecord& rec, const SiteFiles& files) {
  console({rec.site + ": water years " + std::to_string(rec.begin_year) + "-" + std::to_string(rec.end_year) + ", " +
           std::to_string(rec.n_systematic) + " systematic and " + std::to_string(rec.n_historic) +
           " historic peaks; wrote " + files.spec + " and " + files.data});
  for (const auto& n : rec.notes) console({"  " + n});
}

constexpr long long kMaxPeakFileBytes = 256LL << 20;

// The whole peak file.  Only a regular file is read (a FIFO, a device or a
// folder is refused before anything is read from it).
std::string read_whole_file(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw ImportFileError("cannot read " + name + ": " + system_reason(errno));
  struct stat st {};
  std::string text;
  int err = ::fstat(fd, &st) != 0 ? errno : 0;
  if (err == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw ImportFileError("cannot read " + name + ": not a regular file");
  }
  if (err == 0 && st.st_size > kMaxPeakFileBytes) {
    ::close(fd);
    throw ImportFileError("cannot read " + name + ": larger than " + std::to_string(kMaxPeakFileBytes) + " bytes");
  }
  char buf[65536];
  for (ssize_t n; err == 0 && (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    text.append(buf, static_cast<std::size_t>(n));
    if (static_cast<long long>(text.size()) > kMaxPeakFileBytes) err = EFBIG;
  }
  ::close(fd);
  if (err != 0) throw ImportFileError("cannot read " + name + ": " + system_reason(err));
  return text;
}

// Imports one site; false (with the message) when it fails.  A file error
// raises `file_error`.
bool import_site(const PeakFile& file, const std::string& site, const ImportOptions& opt,
                 const std::string& source, bool& file_error) {
  try {
    SiteRecord rec = build_site(file, site, opt);
    report_site(rec, write_site_files(rec, opt, source));
    return true;
  } catch (const ImportFileError& e) {
    file_error = true;
    console({"torrenta-import: site " + site + ": " + e.what()});
  } catch (const ImportError& e) {
    console({"torrenta-import: site " + site + (e.line() > 0 ? ", line " + std::to_string(e.line()) : "") + ": " +
             e.what()});
  }
  return false;
}

int import_all(const std::string& peak_file, const ImportOptions& opt) {
  std::istringstream in(read_whole_file(peak_file));
  PeakFile file = read_peak_file(in);
  auto sites = sites_of(file);
  if (sites.empty()) throw ImportError(0, "the file holds no peak rows");
  std::string source = peak_file.substr(peak_file.find_last_of('/') + 1);
  int written = 0;
  int failed = 0;
  bool file_error = false;
  for (const auto& site : sites) (import_site(file, site, opt, source, file_error) ? written : failed) += 1;
  console({"Sites written: " + std::to_string(written) + ", failed: " + std::to_string(failed)});
  if (failed == 0) return 0;
  return file_error ? 2 : 1;
}

}  // namespace

int run_import(int argc, char** argv) {
  if (answer_info_option(argc, argv, kImportInfo)) return 0;
  std::string peak_file;
  try {
    ImportOptions opt = parse_options(argc, argv, peak_file);
    return import_all(peak_file, opt);
  } catch (const ImportFileError& e) {
    console({"torrenta-import: " + std::string(e.what())});
    return 2;
  } catch (const ImportError& e) {
    std::string where = peak_file.empty() ? "" : peak_file + (e.line() > 0 ? ", line " + std::to_string(e.line()) : "") + ": ";
    console({"torrenta-import: " + where + e.what()});
    if (peak_file.empty()) console_text(kUsage);
    return 1;
  }
}

}  // namespace torrenta
