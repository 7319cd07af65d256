// torrenta-batch: the analysis of many gauges in one command.
//
// The command line gives the specification files (files, folders, lists);
// --shard keeps every N-th of their sorted list, so that N machines share a
// set with no coordination.  The gauges are analysed in worker processes
// (batch/workers.h), the console shows their progress (batch/progress.h),
// and the summary table gets one record per gauge in input order
// (batch/summary.h); --merge joins the tables of the shards, and --html
// writes the page of the table (batch/html_index.h).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <iostream>
#include <string>
#include <vector>

#include "batch/html_index.h"
#include "batch/input_files.h"
#include "batch/progress.h"
#include "batch/summary.h"
#include "batch/workers.h"
#include "inputs/spec_file.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/program_info.h"

namespace {

using namespace torrenta::batch;

const torrenta::ProgramInfo kBatchInfo = {
    "torrenta-batch",
    "usage: torrenta-batch [-j N] [-r] [--csv] [--plot] [--json] [--tables] [--sheet]\n"
    "                      [--outdir DIR] [--summary FILE] [--html DIR]\n"
    "                      [--log-failures] [--fail-on-warning] [--shard K/N]\n"
    "                      [--aep P]... [--conflevel L] [--compare OPT]... INPUT...\n"
    "       torrenta-batch --merge [--summary FILE] [--html DIR] [--aep P]... SUMMARY...\n"
    "       torrenta-batch --help | --version\n",
    "Analyses many stream gauges: each INPUT is a specification file, a folder\n"
    "(its *.spc files; with -r those of its subfolders too) or @LIST, a file\n"
    "that names one specification file per line. Each gauge is analysed\n"
    "exactly as torrenta analyses it and its files are written beside its\n"
    "specification file under the same names, never overwriting a file; its\n"
    "console lines go to BASE.log beside them. On a terminal one progress\n"
    "line is shown, otherwise one line per gauge (\"ok (2 warnings)\" for a\n"
    "gauge that finished with warnings); the last line counts the gauges\n"
    "finished, warned (status 6) and failed. A summary table of every gauge,\n"
    "one CSV record each in input order, is written.\n"
    "\n"
    "Options:\n"
    "  -j N            N worker processes (default: the number of cores)\n"
    "  -r              take the *.spc files of the subfolders of a folder too\n"
    "  --csv, --plot, --json, --tables, --sheet\n"
    "                  write that output for every gauge, as the keyword\n"
    "                  CSV, PLOT, JSON, TABLES or SHEET YES would\n"
    "  --outdir DIR    write the files of each gauge under DIR, in the\n"
    "                  folders of its specification file's path (without\n"
    "                  its root and its .. parts), not beside it\n"
    "  --aep P         add the annual exceedance probability P (0 < P < 1) to\n"
    "                  every gauge, as an AEP line would, and its columns\n"
    "                  q_P to the summary; with --merge, the columns the\n"
    "                  tables hold (repeat for more)\n"
    "  --conflevel L   the two-sided level of the confidence limits of every\n"
    "                  gauge (0.5 < L < 1), in place of its CONFLEVEL line\n"
    "  --compare OPT   fit the skew option OPT (STATION, WEIGHTED, GENERALIZED\n"
    "                  or GENERAL/VAR) as well for every gauge, as a COMPARE\n"
    "                  line would (repeat for more)\n"
    "  --summary FILE  the summary table (default torrenta-summary.csv in the\n"
    "                  working folder); an existing file is not overwritten\n"
    "  --html DIR      also write DIR/index.html, the summary as a page that\n"
    "                  sorts by any column and links each gauge's report,\n"
    "                  plot and review sheet; an existing page is not\n"
    "                  overwritten\n"
    "  --log-failures  keep BASE.log only for gauges that did not end with\n"
    "                  status 0\n"
    "  --fail-on-warning\n"
    "                  count a gauge that finished with warnings as failed\n"
    "                  for the exit status\n"
    "  --shard K/N     analyse only every N-th specification file of the\n"
    "                  sorted list of all of them, from the K-th (K from 1)\n"
    "  --merge         join the summary tables SUMMARY... (of the shards of\n"
    "                  one set) into one, in index order\n"
    "  -h, --help      show this text and exit\n"
    "      --version   show the name and the version and exit\n"
    "  --              end of the options\n"
    "\n"
    "Exit status: 0 when every gauge ended with status 0 (and, with\n"
    "--fail-on-warning, without warnings); 1 when any did not (or, with\n"
    "--merge, when an index has no record); 2 after a usage error or when an\n"
    "input or the summary cannot be used.\n"
    "\n"
    "See the torrenta-batch(1) manual page and README.md (share/doc/torrenta).\n",
};

struct BatchOptions {
  int jobs = 0;
  bool recursive = false;
  bool merge = false;
  bool fail_on_warning = false;  // a gauge finished with warnings fails the run
  long shard = 0, shards = 0;  // --shard K/N; 0 for all
  WorkerSettings workers;
  std::string summary = "torrenta-summary.csv";
  std::string html;  // --html DIR; "" for no page
  // Specification files, folders and lists for a run, but summary tables with --merge.
  std::vector<std::string> inputs;
};

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Returns the exit status so that a caller can report and leave in one statement.
int usage_error(const std::string& why) {
  torrenta::write_usage_error(kBatchInfo, why);
  return 2;
}

// An input that cannot be used: its message alone; false.
bool input_error(const std::string& why) {
  std::cerr << "torrenta-batch: " << why << "\n";
  return false;
}

// ---- the inputs --------------------------------------------------------------

bool has_extension_spc(const std::filesystem::path& p) { return p.extension() == ".spc"; }

// The *.spc files of a folder (with -r of its subfolders too), sorted.
bool folder_specs(const std::string& dir, bool recursive, std::vector<std::string>& specs) {
  namespace fs = std::filesystem;
  // Collected apart from `specs`, so that the sort below orders this folder's files without
  // disturbing the inputs before it.
  std::vector<std::string> found;
  std::error_code ec;
  const auto take = [&](const fs::directory_entry& e) {
    if (e.is_regular_file(ec) && has_extension_spc(e.path())) found.push_back(e.path().string());
  };
  // Both loops use the error_code forms, which report a failure in `ec` instead of throwing. Links
  // to subfolders are not followed, as that is the iterator's default.
  if (recursive) {
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      take(*it);
  } else {
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      take(*it);
  }
  // An iterator that fails becomes the end iterator, so without this test an unreadable folder
  // would pass for an empty one.
  if (ec) {
    usage_error("cannot read the folder " + dir + ": " + ec.message());
    return false;
  }
  std::sort(found.begin(), found.end());
  specs.insert(specs.end(), found.begin(), found.end());
  return true;
}

// The specification files named by the list `name`, one a line (blank
// lines skipped), read with the line limit of torrenta's input files.
bool list_specs(const std::string& name, std::vector<std::string>& specs) {
  LineFile list(name, "list", static_cast<std::size_t>(torrenta::kMaxLineBytes));
  if (!list.open()) return input_error(list.error());
  bool ended = false;
  for (std::string line; list.next(line, ended);)
    if (!trimmed(line).empty()) specs.push_back(line);
  return list.error().empty() || input_error(list.error());
}

// A specification file that is there but is not a regular file (a FIFO, a
// device, a folder named in a list) stops the run before any gauge is
// analysed; a missing one is the failure of its gauge.
bool all_regular(const std::vector<std::string>& specs) {
  for (const std::string& spec : specs) {
    const std::string kind = not_regular_kind(spec);
    if (!kind.empty()) return input_error("the specification file " + spec + " is " + kind + ", not a regular file");
  }
  return true;
}

// The specification files of the inputs, in input order (a folder's sorted).
bool collect_inputs(const BatchOptions& o, std::vector<std::string>& specs) {
  for (const std::string& in : o.inputs) {
    std::error_code ec;
    if (in.size() > 1 && in[0] == '@') {
      if (!list_specs(in.substr(1), specs)) return false;
    } else if (std::filesystem::is_directory(in, ec)) {
      if (!folder_specs(in, o.recursive, specs)) return false;
    } else {
      specs.push_back(in);  // a missing file is that gauge's failure
    }
  }
  return all_regular(specs);
}

// The gauges of the run with their index in the summary: all in input
// order, or with --shard K/N every N-th of the sorted list from the K-th.
void choose_shard(const BatchOptions& o, std::vector<std::string>& specs, std::vector<std::size_t>& index) {
  if (o.shards == 0) {
    for (std::size_t i = 0; i < specs.size(); ++i) index.push_back(i + 1);
    return;
  }
  // Sorting makes the split independent of the order of the arguments: machines given the same set
  // of names agree on who takes which.
  std::sort(specs.begin(), specs.end());
  std::vector<std::string> mine;
  // With 7 files and --shard 2/3, i runs over 1 and 4, which gives the indices 2 and 5 of the
  // whole list. Shards 1/3 and 3/3 take 1, 4, 7 and 3, 6, so no index is shared. A K beyond the
  // end of the list leaves no gauges.
  for (std::size_t i = static_cast<std::size_t>(o.shard - 1); i < specs.size(); i += static_cast<std::size_t>(o.shards)) {
    mine.push_back(specs[i]);
    index.push_back(i + 1);
  }
  specs.swap(mine);
}

// ---- the command line --------------------------------------------------------

// A whole number from 1 to `most`, or 0.
long whole_number(const std::string& v, long most) {
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  // The test of *end refuses trailing text such as "12x". A number too large for long comes back
  // from strtol as the largest long, which is above `most` and so gives 0 too.
  return !v.empty() && v[0] != '-' && v[0] != '+' && *end == '\0' && n >= 1 && n <= most ? n : 0;
}

// An option with a value; returns the status of a usage error, or 0.
int read_value(const std::string& a, const std::string& v, BatchOptions& o) {
  if (a == "--aep") {
    char* end = nullptr;
    const double p = std::strtod(v.c_str(), &end);
    if (v.empty() || *end != '\0' || !(p > 0.0 && p < 1.0))
      return usage_error("--aep needs an annual exceedance probability above 0 and below 1, not " + v);
    o.workers.switches.aeps.push_back(p);
  } else if (a == "--conflevel") {
    char* end = nullptr;
    const double l = std::strtod(v.c_str(), &end);
    if (v.empty() || *end != '\0' || !(l > 0.5 && l < 1.0))
      return usage_error("--conflevel needs a confidence level above 0.5 and below 1, not " + v);
    o.workers.switches.conf_level = l;
  } else if (a == "--compare") {
    const std::string opt = torrenta::skew_option_of(v);
    if (opt.empty())
      return usage_error("--compare needs a skew option, STATION, WEIGHTED, GENERALIZED or GENERAL/VAR, not " + v);
    o.workers.switches.compare.push_back(opt);
  } else if (a == "--summary" || a == "--outdir" || a == "--html") {
    if (v.empty()) return usage_error(a + " needs a name");
    (a == "--summary" ? o.summary : a == "--html" ? o.html : o.workers.outdir) = v;
  } else if (a == "-j") {
    o.jobs = static_cast<int>(whole_number(v, 1024));
    if (o.jobs == 0) return usage_error("-j needs a number of workers from 1 to 1024, not " + v);
  } else {  // --shard K/N
    const auto slash = v.find('/');
    o.shard = slash == std::string::npos ? 0 : whole_number(v.substr(0, slash), 1000000);
    o.shards = slash == std::string::npos ? 0 : whole_number(v.substr(slash + 1), 1000000);
    if (o.shard == 0 || o.shards == 0 || o.shard > o.shards)
      return usage_error("--shard needs K/N with 1 <= K <= N, not " + v);
  }
  return 0;
}

// An option without a value; false when it is not one.
bool read_switch(const std::string& a, BatchOptions& o) {
  torrenta::OutputSwitches& sw = o.workers.switches;
  bool* const flag = a == "-r"                  ? &o.recursive
                     : a == "--merge"           ? &o.merge
                     : a == "--fail-on-warning" ? &o.fail_on_warning
                     : a == "--log-failures"    ? &o.workers.log_failures
                     : a == "--csv"             ? &sw.csv
                     : a == "--plot"            ? &sw.plot
                     : a == "--json"            ? &sw.json
                     : a == "--tables"          ? &sw.tables
                     : a == "--sheet"           ? &sw.sheet
                                                : nullptr;
  if (flag) *flag = true;
  return flag != nullptr;
}

// Returns the status to end with when the run is not to go on (`go` false).
int read_options(int argc, char** argv, BatchOptions& o, bool& go) {
  go = false;
  if (torrenta::answer_info_option(argc, argv, kBatchInfo)) return 0;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "-j" || a == "--summary" || a == "--outdir" || a == "--html" || a == "--shard" ||
                           a == "--aep" || a == "--conflevel" || a == "--compare")) {
      if (i + 1 >= argc) return usage_error(a + " needs a value");
      if (const int bad = read_value(a, argv[++i], o)) return bad;
    } else if (options && read_switch(a, o)) {
    } else if (options && a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option " + a);
    } else {
      o.inputs.push_back(a);
    }
  }
  if (o.inputs.empty()) return usage_error(o.merge ? "no SUMMARY given" : "no INPUT given");
  if (o.merge && o.shards > 0) return usage_error("--merge and --shard do not go together");
  if (o.merge && o.fail_on_warning) return usage_error("--merge and --fail-on-warning do not go together");
  if (o.jobs == 0) {
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    o.jobs = cores > 0 ? static_cast<int>(std::min(cores, 1024L)) : 1;
  }
  go = true;
  return 0;
}

// ---- the run -----------------------------------------------------------------

// The records of the summary in input order as the gauges end: a record
// that ends before an earlier one waits here until that one is written.
class OrderedRecords {
 public:
  OrderedRecords(SummaryFile& file, const std::vector<std::string>& specs, const std::vector<std::size_t>& index)
      : file_(file), specs_(specs), index_(index) {}
  void add(std::size_t i, const std::string& fields) {
    if (i != next_) {
      waiting_.emplace(i, fields);
      return;
    }
    write(i, fields);
    for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_; it = waiting_.erase(it))
      write(it->first, it->second);
  }

 private:
  void write(std::size_t i, const std::string& fields) {
    file_.add(summary_record(index_[i], specs_[i], fields));
    ++next_;
  }
  SummaryFile& file_;
  const std::vector<std::string>& specs_;
  const std::vector<std::size_t>& index_;
  std::size_t next_ = 0;
  std::map<std::size_t, std::string> waiting_;
};

// False, with a message, when the page of --html exists already.
bool page_name_free(const BatchOptions& o) {
  if (o.html.empty() || !torrenta::name_taken(index_page_name(o.html))) return true;
  std::cerr << "torrenta-batch: the page " << index_page_name(o.html) << " exists; it is not overwritten\n";
  return false;
}

// Writes the page of --html from the published summary; false when it fails.
bool write_page(const BatchOptions& o) { return o.html.empty() || write_index_page(o.summary, o.html); }

std::string page_note(const BatchOptions& o, bool written) {
  return !o.html.empty() && written ? "; page " + index_page_name(o.html) : std::string();
}

int run_batch(const BatchOptions& o) {
  std::vector<std::string> specs;
  std::vector<std::size_t> index;
  if (!collect_inputs(o, specs)) return 2;
  choose_shard(o, specs, index);
  if (torrenta::name_taken(o.summary)) {
    std::cerr << "torrenta-batch: the summary " << o.summary << " exists; it is not overwritten\n";
    return 2;
  }
  if (!page_name_free(o)) return 2;
  SummaryFile summary;
  if (!summary.open(o.summary)) return 2;
  summary.add(summary_header(o.workers.switches.aeps) + "\n");
  OrderedRecords records(summary, specs, index);
  Tally tally;
  std::size_t finished_warned = 0;  // status 0 with warnings
  Progress progress(specs.size(), ::isatty(STDERR_FILENO) == 1);
  const GaugeDone done = [&](std::size_t i, int status, std::size_t warnings, const std::string& f) {
    records.add(i, f);
    tally.add(status);
    if (status == 0 && warnings > 0) ++finished_warned;
    progress.gauge_done(specs[i], status, status_meaning(status), warnings);
  };
  const bool ran = analyse_in_workers(specs, o.workers, o.jobs, done);
  progress.finish();
  if (!ran) return 2;
  const bool written = summary.publish();
  const bool paged = written && write_page(o);
  const bool warned_fails = o.fail_on_warning && finished_warned > 0;
  std::cout << tally.line()
            << (warned_fails ? "; " + std::to_string(finished_warned) + " finished with warnings (--fail-on-warning)"
                             : std::string())
            << (written ? "; summary " + o.summary : std::string()) << page_note(o, paged) << "\n";
  return tally.all_finished() && paged && !warned_fails ? 0 : 1;
}

// --merge, and the page of the merged table with --html.
int run_merge(const BatchOptions& o) {
  if (!page_name_free(o)) return 2;
  const int status = merge_summaries(o.inputs, o.summary, o.workers.switches.aeps);
  if (status == 2) return 2;
  if (!write_page(o)) return 2;
  if (!o.html.empty()) std::cout << "page " << index_page_name(o.html) << "\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);  // a closed console fails its writes; the analyses go on
  BatchOptions o;
  bool go = false;
  const int answered = read_options(argc, argv, o, go);
  if (!go) return answered;
  return o.merge ? run_merge(o) : run_batch(o);
}
