// torrenta-import PEAKFILE [options]: one specification file and data file
// per site of an annual peak-flow file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "import/import_files.h"
#include "import/number_text.h"
#include "import/service_peaks.h"
#include "import/skew_table.h"
#include "inputs/spec_file.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/pending_file.h"
#include "utilityfuncs/program_info.h"

namespace torrenta {

namespace {

// The options named here are recognised in parse_options and described again in kImportInfo, so a
// new or renamed option means a change in all three places.
const char* kUsage =
    "usage: torrenta-import PEAKFILE... [--exclude-codes 3,6,C] [--hist-begin YEAR]\n"
    "         [--historic WORD] [--less-than WORD] [--greater-than WORD]\n"
    "         [--leave-out WORD]\n"
    "         [--hist-threshold FLOW] [--use-year-last-pk] [--genskew G --skewsd S]\n"
    "         [--skewopt WEIGHTED|STATION|GENERALIZED] [--skew-table FILE]\n"
    "         [--lothresh FLOW] [--aep P]... [--conflevel L] [--compare OPT]...\n"
    "         [--csv] [--plot] [--json] [--tables] [--sheet]\n"
    "         [--outdir DIR] [--batch-list FILE]\n"
    "       torrenta-import --help | --version\n";

// The name in this table is also the prefix that write_error puts before its messages. The exit
// statuses in the long text are produced by run_import and import_all and have to be kept in step
// with them.
const ProgramInfo kImportInfo = {
    "torrenta-import",
    kUsage,
    "Turns annual peak-flow files (tab-delimited RDB, as downloaded from the\n"
    "national water information service, or the GeoJSON or CSV pages of the\n"
    "peaks collection of its water-data service, told apart by their content)\n"
    "into a specification file and a data file per site, SITE.spc and SITE.dat\n"
    "in the working folder (or --outdir), for torrenta; an existing file is\n"
    "never overwritten (SITE_1.spc, ...).\n"
    "\n"
    "Options:\n"
    "  --exclude-codes LIST  drop the peaks with these qualification codes\n"
    "  --historic WORD       a peak with this qualifier word is a historic peak\n"
    "  --less-than WORD      ... is less than its value\n"
    "  --greater-than WORD   ... is greater than its value\n"
    "  --leave-out WORD      ... is left out (each of the four may be repeated;\n"
    "                        a word given no meaning keeps its peak systematic,\n"
    "                        with a warning)\n"
    "  --hist-begin YEAR     first year of the historical period\n"
    "  --hist-threshold FLOW lower perception threshold of the historical period\n"
    "                        (default: the smallest historic peak)\n"
    "  --use-year-last-pk    use the historical periods that year_last_pk implies\n"
    "                        (a peak the highest since a year before the record);\n"
    "                        without it they are written commented out\n"
    "  --genskew G           regional skew\n"
    "  --skewsd S            standard error of the regional skew\n"
    "  --skewopt WORD        WEIGHTED (default with --genskew), STATION or\n"
    "                        GENERALIZED\n"
    "  --skew-table FILE     each site's regional skew from a CSV file with the\n"
    "                        header site,skew,skew_se[,skew_option]; a site not\n"
    "                        in it gets a warning and --genskew/--skewsd/--skewopt\n"
    "                        if given, else the station skew\n"
    "  --lothresh FLOW       a low-outlier threshold\n"
    "  --aep P               an annual exceedance probability (0 < P < 1) whose\n"
    "                        estimate and limits the frequency table adds (an\n"
    "                        AEP line; repeat for more)\n"
    "  --conflevel L         the two-sided level of the confidence limits\n"
    "                        (0.5 < L < 1; a CONFLEVEL line)\n"
    "  --compare OPT         a skew option (STATION, WEIGHTED, GENERALIZED or\n"
    "                        GENERAL/VAR) the analysis fits as well and shows\n"
    "                        beside its own (a COMPARE line; repeat for more)\n"
    "  --csv, --plot, --json, --tables, --sheet\n"
    "                        the specification files ask for that output\n"
    "                        (CSV, PLOT, JSON, TABLES or SHEET YES)\n"
    "  --outdir DIR          write the files under DIR (created when missing)\n"
    "  --batch-list FILE     also write the names of the specification files,\n"
    "                        one per line, for torrenta-batch @FILE\n"
    "  -h, --help            show this text and exit\n"
    "      --version         show the name and the version and exit\n"
    "  --                    end of the options: the names after it are peak\n"
    "                        files, also those that begin with '-'\n"
    "\n"
    "Exit status: 0 every site written; 1 bad input (peak file, skew table) or a\n"
    "site that failed; 2 a file cannot be read (peak file, skew table) or written\n"
    "(a site's files, the list, the --outdir folder).\n"
    "\n"
    "See the torrenta-import(1) manual page and README.md (share/doc/torrenta).\n",
};

// Accepts the text only if strtod uses it up to its end: "12x" stops at the x and is refused, and
// so is a text of blanks.
double number_option(const std::string& name, const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The test for an empty text is needed because strtod then stops at the terminating null, which
  // would pass as the number 0. The finite test refuses "nan", "inf" and a value that overflows,
  // such as 1e999.
  if (text.empty() || *end != '\0' || !std::isfinite(v))
    throw ImportError(0, "option " + name + " needs a number, not \"" + text + "\"");
  return v;
}

// Builds on number_option, so 1.9e3 is taken as 1900 while 1900.5 is refused.
int year_option(const std::string& name, const std::string& text) {
  double v = number_option(name, text);
  // The range is checked on the double, before the cast, because converting a double that does not
  // fit an int is undefined.
  if (v != std::floor(v) || v < 1 || v > 9999) throw ImportError(0, "option " + name + " needs a year");
  return static_cast<int>(v);
}

// An empty argument has to be refused here, since an empty outdir, skew_table or batch_list means
// elsewhere that the option was not given.
std::string name_option(const std::string& name, const std::string& text) {
  if (text.empty()) throw ImportError(0, "option " + name + " needs a name");
  return text;
}

std::string upper(std::string s) {
  // toupper is defined only for EOF and the values of unsigned char; a plain char may be negative
  // for a byte above 127, hence the inner cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The set of qualifier words an option names, or nullptr.
std::set<std::string>* word_option(ImportOptions& opt, const std::string& a) {
  // The pointer leads into the caller's options, so an insert through it changes them directly,
  // and it must not outlive them. The null result lets parse_options go on to its other options.
  if (a == "--historic") return &opt.historic_words;
  if (a == "--less-than") return &opt.less_than_words;
  if (a == "--greater-than") return &opt.greater_than_words;
  if (a == "--leave-out") return &opt.leave_out_words;
  return nullptr;
}

// A word left out cannot have another meaning too.
void check_words(const ImportOptions& opt) {
  // Only --leave-out excludes the other meanings; one word may be both historic and less than its
  // value, for instance. The words are compared exactly, letter case included.
  for (const std::string& w : opt.leave_out_words)
    for (const auto* other : {&opt.historic_words, &opt.less_than_words, &opt.greater_than_words})
      if (other->count(w)) throw ImportError(0, "the qualifier " + w + " is given to --leave-out and another meaning");
}

// Peak files go into the caller's vector rather than the result, so that they remain visible when
// this function throws: run_import looks at them to choose the form of its message. Checks that
// involve several options wait until the loop is over, which makes the order of the options
// irrelevant.
ImportOptions parse_options(int argc, char** argv, std::vector<std::string>& peak_files) {
  ImportOptions opt;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The first "--" only switches option handling off. After that every argument is a peak file,
    // a second "--" included: "-- -- x" gives the files "--" and "x".
    if (!options || a == "--") {
      if (!options) peak_files.push_back(a);
      options = false;
      continue;
    }
    // Moves i on to the value, so the loop does not see that argument again, and argv[i]
    // afterwards is the value, which the messages below rely on. The value may begin with '-',
    // which --genskew -0.1 needs.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw ImportError(0, "option " + a + " needs a value");
      return argv[++i];
    };
    // The chain tries the known options first; what is left and begins with '-' is an unknown
    // option, except a lone "-", which counts as a file name.
    if (a == "--csv") opt.csv = true;
    else if (a == "--plot") opt.plot = true;
    else if (a == "--json") opt.json = true;
    else if (a == "--tables") opt.tables = true;
    else if (a == "--sheet") opt.sheet = true;
    else if (a == "--use-year-last-pk") opt.use_year_last_pk = true;
    else if (a == "--outdir") opt.outdir = name_option(a, value());
    else if (a == "--skew-table") opt.skew_table = name_option(a, value());
    else if (a == "--batch-list") opt.batch_list = name_option(a, value());
    else if (auto* words = word_option(opt, a)) words->insert(name_option(a, value()));
    else if (a == "--exclude-codes") {
      std::stringstream list(value());
      // Empty pieces are skipped, so "3,,C" gives the codes 3 and C. Blanks are kept as part of a
      // code, and a repeated option adds to the same set.
      for (std::string c; std::getline(list, c, ',');)
        if (!c.empty()) opt.exclude_codes.insert(c);
    } else if (a == "--hist-begin") opt.hist_begin = year_option(a, value());
    else if (a == "--hist-threshold") opt.hist_threshold = number_option(a, value());
    else if (a == "--genskew") { opt.genskew = number_option(a, value()); opt.has_skew = true; }
    else if (a == "--skewsd") { opt.skewsd = number_option(a, value()); opt.has_skewsd = true; }
    else if (a == "--skewopt") opt.skewopt = upper(value());
    else if (a == "--aep") {
      opt.aeps.push_back(number_option(a, value()));
      // Both ends are excluded: 0 and 1 are refused, 0.01 passes. argv[i] shows the value as the
      // user typed it.
      if (!(opt.aeps.back() > 0.0 && opt.aeps.back() < 1.0))
        throw ImportError(0, "--aep needs an annual exceedance probability above 0 and below 1, not " + std::string(argv[i]));
    } else if (a == "--conflevel") {
      opt.conflevel = number_option(a, value());
      if (!(opt.conflevel > 0.5 && opt.conflevel < 1.0))
        throw ImportError(0, "--conflevel needs a confidence level above 0.5 and below 1, not " + std::string(argv[i]));
    } else if (a == "--compare") {
      opt.compare.push_back(skew_option_of(value()));
      // An empty result of skew_option_of marks a word that is no skew option; the entry just
      // added does not matter then, because the exception abandons the options.
      if (opt.compare.back().empty())
        throw ImportError(0, "--compare needs a skew option, STATION, WEIGHTED, GENERALIZED or GENERAL/VAR, not " +
                                 std::string(argv[i]));
    } else if (a == "--lothresh") { opt.lothresh = number_option(a, value()); opt.has_lothresh = true; }
    else if (a.size() > 1 && a[0] == '-') throw ImportError(0, "unknown option " + a);
    else peak_files.push_back(a);
  }
  if (peak_files.empty()) throw ImportError(0, "no peak file given");
  // This has to follow the loop, since a word may be given to --leave-out before or after its
  // other meaning.
  check_words(opt);
  if (opt.hist_threshold < 0 && opt.hist_threshold != -1.0)
    throw ImportError(0, "--hist-threshold must not be negative");
  // The option names are passed in for the wording of the message; an empty text means that the
  // skew settings go together.
  const std::string problem = skew_problem(opt, {"--genskew", "--skewsd", "--skewopt"});
  if (!problem.empty()) throw ImportError(0, problem);
  if (!opt.batch_list.empty() && opt.batch_list.back() == '/')
    throw ImportError(0, "--batch-list needs a file name, not a folder");
  // The list holds one name per line and each name begins with the output folder, so a line break
  // in the folder would split one name into two. Without a list such a folder is accepted.
  if (!opt.batch_list.empty() && opt.outdir.find('\n') != std::string::npos)
    throw ImportError(0, "a folder name with a line break cannot go into the --batch-list");
  return opt;
}

// What made a site or the whole import fail, on standard error; the
// progress lines and the warnings stay on the console (flushed first, so that
// the two streams keep their order when they go to one place).
void write_error(const std::string& message) {
  console_stream().flush();
  std::cerr << kImportInfo.name << ": " << message << std::endl;
}

// Called once both files of a site exist under their final names, which may carry a number, so the
// names come from SiteFiles and not from the site.
void report_site(const SiteRecord& rec, const SiteFiles& files) {
  console({rec.site + ": water years " + std::to_string(rec.begin_year) + "-" + std::to_string(rec.end_year) + ", " +
           std::to_string(rec.n_systematic) + " systematic and " + std::to_string(rec.n_historic) +
           " historic peaks; wrote " + files.spec + " and " + files.data});
  for (const auto& n : rec.notes) console({"  " + n});
  for (const auto& w : rec.warnings) console({"torrenta-import: warning: site " + rec.site + ": " + w});
  // The hint is printed once per site after all its warnings, not once per word.
  if (!rec.warnings.empty())
    console({"  (give a qualifier word its meaning with --historic, --less-than, --greater-than or --leave-out)"});
}

// 256 shifted by 20 bits is 268435456 bytes, or 256 MiB. The limit holds for the skew table too,
// as it is read by the same function.
constexpr long long kMaxPeakFileBytes = 256LL << 20;

// The whole peak file.  Only a regular file is read (a FIFO, a device or a
// folder is refused before anything is read from it).
std::string read_whole_file(const std::string& name) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here and never reach the
  // check that refuses it.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw ImportFileError("cannot read " + name + ": " + system_reason(errno));
  struct stat st {};
  std::string text;
  // fstat asks about the open descriptor, not the name, so the file checked is the one read even
  // if the name is given to another file meanwhile. A failure is kept in err and skips the steps
  // below until the common close and throw.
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
  // Reads up to 64 KiB at a time until read returns 0 at the end of the file or err is set.
  for (ssize_t n; err == 0 && (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      // A read interrupted by a signal leaves err at 0 and is tried again; any other error ends
      // the loop.
      if (errno != EINTR) err = errno;
      continue;
    }
    text.append(buf, static_cast<std::size_t>(n));
    // The size seen by fstat may be out of date when the file grows during the reading, so the
    // limit is enforced again on what has been read.
    if (static_cast<long long>(text.size()) > kMaxPeakFileBytes) err = EFBIG;
  }
  ::close(fd);
  // err holds the errno of the failed call, saved before close, which may set errno itself. A text
  // read in part is dropped here and not returned.
  if (err != 0) throw ImportFileError("cannot read " + name + ": " + system_reason(err));
  return text;
}

// The skew settings of one site: its row of the skew table or, with a
// warning, those of the command line.
ImportOptions site_options(const ImportOptions& opt, const SkewTable* table, const std::string& site) {
  // A null table means that no --skew-table was given, and each site then gets the command line's
  // settings without a warning.
  if (table == nullptr) return opt;
  auto it = table->sites.find(site);
  if (it != table->sites.end()) return with_site_skew(opt, it->second);
  // Builds the wording of the warning only; the options are returned unchanged. The defaults must
  // match skew_lines in import_files.cpp: with --genskew and no --skewopt the site gets WEIGHTED,
  // with neither it gets STATION.
  std::string given = "SKEWOPT STATION (the at-site skew alone)";
  if (opt.has_skew)
    given = "SKEWOPT " + (opt.skewopt.empty() ? std::string("WEIGHTED") : opt.skewopt) + " with --genskew " +
            number_text(opt.genskew) + (opt.has_skewsd ? " and --skewsd " + number_text(opt.skewsd) : "");
  else if (!opt.skewopt.empty())
    given = "SKEWOPT " + opt.skewopt;
  console({"torrenta-import: warning: site " + site + " is not in " + opt.skew_table + "; it gets " + given});
  return opt;
}

// Imports one site and adds its specification file to `specs`; false (with
// the message) when it fails.  A file error raises `file_error`.
bool import_site(const PeakFile& file, const std::string& site, const ImportOptions& opt,
                 const std::string& source, std::vector<std::string>& specs, bool& file_error) {
  // Faults of one site end here as a message and a false result, so import_all can go on with the
  // next site.
  try {
    SiteRecord rec = build_site(file, site, opt);
    const SiteFiles files = write_site_files(rec, opt, source);
    report_site(rec, files);
    // The name is added only after write_site_files has returned, so the batch list does not name
    // a site that failed.
    specs.push_back(files.spec);
    return true;
  } catch (const ImportFileError& e) {
    // The flag is set and not cleared by later sites; one file error is enough for import_all to
    // return 2 instead of 1.
    file_error = true;
    write_error("site " + site + ": " + e.what());
  } catch (const ImportError& e) {
    write_error("site " + site + (e.line() > 0 ? ", line " + std::to_string(e.line()) : "") + ": " + e.what());
  }
  return false;
}

// The skew table, with warnings for its ignored columns and for the sites
// that the peak file does not hold (a site number that lost its leading
// zeros in a spreadsheet is one).
SkewTable skew_table(const ImportOptions& opt, const std::vector<std::string>& sites) {
  // Faults in the table's content and a table that cannot be read both leave through run_import,
  // before any site is written. A row for an unknown site only warns.
  SkewTable table = read_skew_table(read_whole_file(opt.skew_table), opt.skew_table);
  for (const auto& w : table.warnings) console({"torrenta-import: warning: " + opt.skew_table + ": " + w});
  for (const auto& [site, row] : table.sites)
    if (std::find(sites.begin(), sites.end(), site) == sites.end())
      console({"torrenta-import: warning: " + opt.skew_table + ", line " + std::to_string(row.line) + ": site " +
               site + " is not in the peak file"});
  return table;
}

// An empty name stands for the working folder, where nothing has to be created.
void make_outdir(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::error_code is_dir_ec;
  // Success is judged by whether the folder is there afterwards, not by the error of
  // create_directories. If that reported no error and the name still is no folder, the message
  // says so.
  if (!std::filesystem::is_directory(dir, is_dir_ec))
    throw ImportFileError("cannot create the folder " + dir + ": " + (ec ? ec.message() : "not a folder"));
}

// A fault of a peak file, its text naming the file and the line.
class PeakFileFault : public ImportError {
 public:
  // The line is passed as 0 because the text already names it; run_import prints the text as it
  // stands.
  explicit PeakFileFault(const std::string& what) : ImportError(0, what) {}
};

// Every peak file given, read in turn into one.
PeakFile read_peak_files(const std::vector<std::string>& names) {
  PeakFile all;
  for (const std::string& name : names) {
    // Reading stays outside the try block, so an ImportFileError reaches run_import unchanged and
    // gives status 2, while a fault in the content becomes a PeakFileFault and gives 1.
    const std::string text = read_whole_file(name);
    try {
      // Only the part after the last slash is kept as the source's name: "data/a.rdb" gives
      // "a.rdb". Without a slash, npos + 1 wraps to 0 and the whole name is kept.
      add_peak_file(all, text, name.substr(name.find_last_of('/') + 1));
    } catch (const ImportError& e) {
      throw PeakFileFault(name + (e.line() > 0 ? ", line " + std::to_string(e.line()) : "") + ": " + e.what());
    }
  }
  // Runs once, after the last file has been added. An ImportError from here belongs to no single
  // file, so run_import reports it under the first name.
  finish_peak_files(all);
  for (const auto& w : all.warnings) console({"torrenta-import: warning: " + w});
  return all;
}

// A word given a meaning that no peak carries is likely mistyped.
void warn_unused_words(const PeakFile& file, const ImportOptions& opt) {
  // Collects the words of the rows of all files and sites, so a word is reported only if it occurs
  // nowhere in the import.
  std::set<std::string> found;
  for (const auto& row : file.rows) found.insert(row.qualifiers.begin(), row.qualifiers.end());
  const std::pair<const char*, const std::set<std::string>*> options[] = {
      {"--historic", &opt.historic_words}, {"--less-than", &opt.less_than_words},
      {"--greater-than", &opt.greater_than_words}, {"--leave-out", &opt.leave_out_words}};
  for (const auto& [name, words] : options)
    for (const auto& w : *words)
      if (!found.count(w)) console({"torrenta-import: warning: " + std::string(name) + " " + w + ": no peak has this qualifier"});
}

// The files' names for the heading of the files written.
std::string source_names(const std::vector<std::string>& sources) {
  // The list must not be empty. Two names give "a and b", three give "a and 2 more files".
  std::string text = sources.front();
  if (sources.size() == 2) text += " and " + sources[1];
  if (sources.size() > 2) text += " and " + std::to_string(sources.size() - 1) + " more files";
  return text;
}

// Whatever can stop the whole import comes before the first site: peak files, skew table, output
// folder. From then on a failure is counted and the work continues.
int import_all(const std::vector<std::string>& peak_files, const ImportOptions& opt) {
  PeakFile file = read_peak_files(peak_files);
  warn_unused_words(file, opt);
  auto sites = sites_of(file);
  if (sites.empty())
    throw ImportError(0, file.sources.size() == 1 ? "the file holds no peak rows" : "the files hold no peak rows");
  SkewTable table;
  if (!opt.skew_table.empty()) table = skew_table(opt, sites);
  // The folder is made only after the inputs have been read, so an import refused for bad input
  // does not leave a new folder behind.
  make_outdir(opt.outdir);
  const std::string source = source_names(file.sources);
  int failed = 0;
  bool file_error = false;
  std::vector<std::string> specs;
  for (const auto& site : sites) {
    // Each site starts from the command line's options in a copy of its own, so the skew of one
    // site's table row cannot carry over to the next.
    const ImportOptions site_opt = site_options(opt, opt.skew_table.empty() ? nullptr : &table, site);
    // The negated result adds 1 for a site that failed and 0 for one written.
    failed += !import_site(file, site, site_opt, source, specs, file_error);
  }
  // The list is written even when some sites failed, with the names of those that succeeded. A
  // list that cannot be written counts as one more failure and as a file error, though the sites'
  // files stay.
  if (!opt.batch_list.empty()) {
    try {
      console({"Batch list: " + write_batch_list(opt.batch_list, specs) + " (" + std::to_string(specs.size()) +
               " specification files)"});
    } catch (const ImportFileError& e) {
      write_error(e.what());
      file_error = true;
      ++failed;
    }
  }
  console({"Sites written: " + std::to_string(specs.size()) + ", failed: " + std::to_string(failed)});
  if (failed == 0) return 0;
  return file_error ? 2 : 1;
}

}  // namespace

// Turns exceptions into a message and an exit status. The handler for PeakFileFault must stand
// before the one for ImportError, its base class, or its message would get the first file's name
// in front of its own.
int run_import(int argc, char** argv) {
  if (answer_info_option(argc, argv, kImportInfo)) return 0;
  // Declared outside the try block because the last handler needs the names gathered before the
  // exception.
  std::vector<std::string> peak_files;
  try {
    ImportOptions opt = parse_options(argc, argv, peak_files);
    return import_all(peak_files, opt);
  } catch (const PeakFileFault& e) {
    write_error(e.what());
    return 1;
  } catch (const ImportFileError& e) {
    write_error(e.what());
    return 2;
  } catch (const SkewTableError& e) {
    write_error(e.what());
    return 1;
  } catch (const ImportError& e) {
    // With no peak file gathered the command line itself is at fault, so the message goes through
    // write_usage_error.
    if (peak_files.empty()) {
      write_usage_error(kImportInfo, e.what());
      return 1;
    }
    // A fault that names no file of its own is reported under the first peak file, with the line
    // if there is one.
    write_error(peak_files.front() + (e.line() > 0 ? ", line " + std::to_string(e.line()) : "") + ": " +
                e.what());
    return 1;
  }
}

}  // namespace torrenta
