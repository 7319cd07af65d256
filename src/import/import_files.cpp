/*
 * Turns the record of one site into the text of a specification file and a data file and puts both
 * in the output folder under names not yet in use. write_site_files drives the work: it has the
 * texts built, writes them to temporary files and lets publish_pair link both to their final
 * names, or neither. The specification names its data file, so the two share one number, and a
 * name taken on the way means a new attempt with the next. write_batch_list publishes the list of
 * specification files by the same steps, for a single file.
 */
#include "import/import_files.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "import/number_text.h"
#include "rundata/run_data.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/pending_file.h"

namespace torrenta {

namespace {

// The comment line of a peak's codes and qualifier words.  The analysis
// reads lines of at most 4096 characters, comments too: past about 2000 the
// rest are counted, not named.
std::string codes_comment(const AnnualPeak& p, const ImportOptions& opt) {
  constexpr std::size_t kLongest = 2000;
  std::vector<std::string> parts;
  for (const auto& c : p.row.codes) {
    std::string m = code_meaning(c);
    parts.push_back(" code " + c + (m.empty() ? "" : " " + m) + ";");
  }
  for (const auto& w : p.row.qualifiers) {
    const std::string m = qualifier_meaning(w, opt);
    parts.push_back(" qualifier " + w + " " + (m.empty() ? "(no meaning given)" : m) + ";");
  }
  std::string text = "# " + std::to_string(p.water_year) + " (" + p.row.date + "):";
  std::size_t i = 0;
  // Stops at the first part that does not fit, even if a later one would, so the rest is a plain
  // count. The count itself may go past kLongest, which the distance to 4096 allows for.
  for (; i < parts.size() && text.size() + parts[i].size() <= kLongest; ++i) text += parts[i];
  if (i < parts.size()) text += " and " + std::to_string(parts.size() - i) + " more;";
  // Each part ends in a semicolon and the last one is removed here. A peak with neither codes nor
  // qualifiers would lose the colon instead, so data_file_text calls this only when there is
  // something to list.
  text.pop_back();
  return text;
}

std::string record_line(const AnnualPeak& p) {
  std::string year = std::to_string(p.water_year);
  // Equal bounds mean a known flow and give a Q line with one value; bounds that differ give a
  // QINT line with both.
  if (p.lower == p.upper) return "Q " + year + " " + number_text(p.lower);
  return "QINT " + year + " " + number_text(p.lower) + " " + number_text(p.upper);
}

std::string threshold_row(const ThresholdSpan& s) {
  // A commented span is the same row behind "# ", so removing those two characters is all it takes
  // to put it in use.
  return std::string(s.commented ? "# " : "") + "THRESHOLD " + std::to_string(s.begin) + " " + std::to_string(s.end) +
         " " + number_text(s.lower) + " " + number_text(s.upper) + "\n";
}

// The rows implied by year_last_pk, in a block of their own after the others,
// each with the statement it comes from.
void year_last_pk_lines(const SiteRecord& rec, std::ostringstream& out) {
  bool any = false;
  for (const auto& s : rec.thresholds) {
    // A year of 0 marks a span that does not come from year_last_pk. threshold_lines skips by the
    // opposite test, so each span is written exactly once.
    if (s.last_pk_year == 0) continue;
    if (!any)
      out << "# Historical information from year_last_pk: no flood above the peak in the\n"
             "# years after the year named and before the peak that no row above covers.\n"
             "# The year named is left out: its flood was at least as high, of unknown size\n"
             "# (or the knowledge of floods begins there).\n";
    any = true;
    out << "# ASSUMED from year_last_pk of the " << s.last_pk_year << " peak: highest since " << s.since << "\n"
        << threshold_row(s);
  }
  auto first = std::find_if(rec.thresholds.begin(), rec.thresholds.end(),
                            [](const ThresholdSpan& s) { return s.commented; });
  // Only the first commented span is looked at, so the spans need to be in order of their first
  // year. If it begins in 1890 and the record in 1921, the hint says BEGYEAR 1890.
  if (first != rec.thresholds.end())
    out << "# To use them, remove the '# ' before these THRESHOLD lines and set BEGYEAR "
        << std::min(first->begin, rec.begin_year) << "\n# (or import with --use-year-last-pk).\n";
}

void threshold_lines(const SiteRecord& rec, std::ostringstream& out) {
  out << "# Perception thresholds: the systematic record in contiguous runs of years\n"
         "# (lower threshold 0, upper 1e99); gaps without peaks carry no information.\n";
  for (const auto& s : rec.thresholds) {
    if (s.last_pk_year != 0) continue;
    if (s.historic) {
      out << "# Historical period " << s.begin << "-" << s.end << ": ";
      // An assumed threshold is marked as such in the file because it was derived from the peaks
      // and the user has to confirm it.
      if (s.assumed)
        out << "ASSUMED lower threshold " << number_text(s.lower)
            << " = the smallest historic peak.\n"
               "# Confirm that any peak above it would have been recorded (or set --hist-threshold).\n";
      else
        out << "lower threshold " << number_text(s.lower) << " as given.\n";
    }
    out << threshold_row(s);
  }
  year_last_pk_lines(rec, out);
}

void skew_lines(const ImportOptions& opt, std::ostringstream& out) {
  if (opt.has_skew) out << "GENSKEW " << number_text(opt.genskew) << "\n";
  if (opt.has_skewsd) out << "SKEWSD " << number_text(opt.skewsd) << "\n";
  // Without a --skewopt the word follows from the regional skew: WEIGHTED when there is one,
  // STATION otherwise. site_options announces the same defaults in its warning, so change both
  // together.
  std::string skewopt = opt.skewopt.empty() ? (opt.has_skew ? "WEIGHTED" : "STATION") : opt.skewopt;
  out << "SKEWOPT " << skewopt << "\n";
  if (!opt.has_skew)
    out << "# To weight the at-site skew with a regional skew, add its value and standard\n"
           "# error, for example\n"
           "#   GENSKEW -0.1\n"
           "#   SKEWSD 0.3\n"
           "# and change SKEWOPT STATION to SKEWOPT WEIGHTED.\n";
}

// The qualifier words of the peaks: those given a meaning, then, as
// warnings, those given none; at most kListed of each (the analysis reads
// at most 1000 lines of a specification file), the rest counted.
void qualifier_lines(const SiteRecord& rec, std::ostringstream& out) {
  constexpr int kListed = 50;
  int listed = 0;
  for (const auto& n : rec.notes) {
    // rfind with position 0 tests only the start of the note. The notes are told apart by their
    // first word, so a change in that wording where they are made would drop them from this list.
    if (n.rfind("qualifier ", 0) != 0) continue;
    if (listed == 0) out << "# Qualifier words of the peaks and the meanings given them:\n";
    // The counter runs on past the limit: 60 notes give 50 lines and "and 10 more". The data file
    // can be referred to for the rest because data_file_text writes all notes.
    if (++listed <= kListed) out << "#   " << n << "\n";
  }
  if (listed > kListed) out << "#   and " << listed - kListed << " more (see the data file)\n";
  if (!rec.warnings.empty())
    out << "# WARNING: qualifier words without a meaning; their peaks are analysed as\n"
           "# systematic.  Look them up in the service's documentation and import again\n"
           "# with --historic, --less-than, --greater-than or --leave-out WORD.\n";
  const int n = static_cast<int>(rec.warnings.size());
  for (int i = 0; i < std::min(n, kListed); ++i) out << "# WARNING: " << rec.warnings[static_cast<std::size_t>(i)] << "\n";
  if (n > kListed) out << "# WARNING: and " << n - kListed << " more words without a meaning (see the data file)\n";
}

std::string heading(const SiteRecord& rec, const std::string& source_name) {
  // The source name goes through one_line because a line break in it would end the comment and
  // leave the rest to be read as input.
  return "# Annual peaks of " + (rec.station.empty() ? "site " + rec.site : rec.station) +
         "\n# Imported by torrenta-import from " + one_line(source_name) +
         "; water years October to September.\n";
}

// Writes `text` to a new temporary file in `folder` ("" or ending in '/'),
// on its way to the name `name` there.
void write_pending(PendingFile& f, const std::string& folder, const std::string& name, const std::string& text) {
  const std::string final_name = folder + name;
  int err = f.create(folder, name);
  if (err == 0) {
    f.stream() << text;
    // The stream is not checked after the text is written; the result of finish decides whether
    // the file counts as written.
    err = f.finish();
  }
  if (err != 0) {
    f.discard();
    throw ImportFileError("cannot write " + final_name + ": " + system_reason(err));
  }
}

// Taken is an ordinary outcome that sends the caller to the next number; real failures are thrown
// instead.
enum class Pair { Published, Taken };

// A published name that holds another file than the one written: the
// temporary was replaced in the folder (the foreign entry stays).
const char* const kNotWritten = "the file written was replaced or removed in the folder before it was published";

// Publishes the two files under their names, both or neither.
Pair publish_pair(PendingFile& data, PendingFile& spec, const SiteFiles& names) {
  // The hold lasts until the function returns, so it spans both links and the removal of the first
  // one. A narrower scope would leave a moment outside it when only one of the two names exists.
  const SignalHold hold;
  int err = 0;
  PendingFile::Linked r = data.link_to(names.data, err);
  // The data file is linked first, so the specification file does not appear before the file it
  // names. If the second link fails for whatever reason, the first is taken back.
  if (r == PendingFile::Linked::Yes) {
    r = spec.link_to(names.spec, err);
    if (r != PendingFile::Linked::Yes) data.unlink_final(names.data);
  }
  if (r == PendingFile::Linked::Taken) return Pair::Taken;
  if (r == PendingFile::Linked::Foreign)
    throw ImportFileError("cannot create " + names.data + " and " + names.spec + ": " + kNotWritten);
  if (r == PendingFile::Linked::Failed)
    throw ImportFileError("cannot create " + names.data + " and " + names.spec + ": " + system_reason(err));
  // The temporaries are dropped only once both final names are in place.
  data.drop_temporary();
  spec.drop_temporary();
  return Pair::Published;
}

}  // namespace

std::string data_file_text(const SiteRecord& rec, const std::string& source_name, const ImportOptions& opt) {
  std::ostringstream out;
  out << heading(rec, source_name);
  for (const auto& n : rec.notes) out << "# Note: " << n << "\n";
  for (const auto& p : rec.peaks) {
    // The comment goes directly above the line of its peak, and a peak without codes or qualifiers
    // gets none.
    if (!p.row.codes.empty() || !p.row.qualifiers.empty()) out << codes_comment(p, opt) << "\n";
    out << record_line(p) << "\n";
  }
  return out.str();
}

std::string spec_file_text(const SiteRecord& rec, const ImportOptions& opt, const std::string& data_name,
                           const std::string& source_name) {
  std::ostringstream out;
  out << heading(rec, source_name);
  // Without a station name the line falls back on agency and site number, with USGS for a missing
  // agency.
  out << "STATION " << (rec.station.empty() ? (rec.agency.empty() ? "USGS" : rec.agency) + " " + rec.site : rec.station)
      << "\n";
  out << "SITE " << rec.site << "\nUNITS " << (rec.units.empty() ? "ft3/s" : rec.units) << "\n";
  // data_name comes without the folder, as the data file lies beside this one.
  out << "I " << data_name << "\n";
  out << "BEGYEAR " << rec.begin_year << "\nENDYEAR " << rec.end_year << "\n";
  threshold_lines(rec, out);
  skew_lines(opt, out);
  out << "# Low outliers: the multiple Grubbs-Beck test.  LOTYPE GB selects the older\n"
         "# iterated single Grubbs-Beck test; a LOTHRESH line replaces either.\n"
         "LOTYPE MGBT\n";
  if (opt.has_lothresh) out << "LOTHRESH " << number_text(opt.lothresh) << "\n";
  if (opt.csv) out << "CSV YES\n";
  if (opt.plot) out << "PLOT YES\n";
  if (opt.json) out << "JSON YES\n";
  if (opt.tables) out << "TABLES YES\n";
  if (opt.sheet) out << "SHEET YES\n";
  // parse_options accepts only levels above 0.5, so a value of 0 or less can stand for a level not
  // given.
  if (opt.conflevel > 0.0) out << "CONFLEVEL " << number_text(opt.conflevel) << "\n";
  // With ten values, k = 0 opens a line, k = 7 ends it, k = 8 opens the second and k = 9 ends it
  // as the last.
  for (std::size_t k = 0; k < opt.aeps.size(); ++k)  // eight a line, the most an AEP line takes
    out << (k % 8 == 0 ? "AEP " : " ") << number_text(opt.aeps[k]) << (k % 8 == 7 || k + 1 == opt.aeps.size() ? "\n" : "");
  for (const std::string& c : opt.compare) out << "COMPARE " << c << "\n";
  bool any = false;
  for (const auto& n : rec.notes) {
    if (n.rfind("code ", 0) != 0) continue;
    if (!any) out << "# Peaks with codes that call for a decision (drop them with --exclude-codes):\n";
    any = true;
    out << "#   " << n << "\n";
  }
  qualifier_lines(rec, out);
  return out.str();
}

// Lets callers join folder and name by simple appending: "out" becomes "out/", while "out/" and
// the empty name stay as they are.
std::string folder_prefix(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

namespace {

// The longest name made from a site number: the import's files and a run's
// outputs may be numbered (up to _99999) and the longest output extension
// is ".quantiles.csv".  The I line names the data file in one name field.
constexpr char kLongestSuffix[] = "_99999.quantiles.csv";
// sizeof counts the terminating null, hence the - 1; the suffix takes 20 characters, which leaves
// kNameWidth - 20 for the site number.
constexpr std::size_t kMaxSiteChars = static_cast<std::size_t>(kNameWidth) - (sizeof kLongestSuffix - 1);

void check_site_length(const std::string& site) {
  if (site.size() <= kMaxSiteChars) return;
  throw ImportError(0, "the site number has " + std::to_string(site.size()) + " characters; at most " +
                           std::to_string(kMaxSiteChars) + " keep the names made from it (up to SITE" +
                           kLongestSuffix + ") within the " + std::to_string(kNameWidth) +
                           " columns of a name in a specification file");
}

}  // namespace

SiteFiles write_site_files(const SiteRecord& rec, const ImportOptions& opt, const std::string& source_name) {
  constexpr int kMaxNumber = 99999;
  // Comes before any file is created, so a number that is too long fails its site without leaving
  // anything in the folder.
  check_site_length(rec.site);
  // The data text does not depend on the number in the file names and is built once; the
  // specification text names the data file and is built anew for each attempt.
  const std::string data_text = data_file_text(rec, source_name, opt);
  const std::string folder = folder_prefix(opt.outdir);
  for (int k = 0; k <= kMaxNumber; ++k) {
    const std::string spec_name = numbered_name(rec.site, ".spc", k);
    const std::string data_name = numbered_name(rec.site, ".dat", k);
    SiteFiles f{folder + spec_name, folder + data_name};
    // One name in use rules out the number for both: if only SITE.dat exists, the pair becomes
    // SITE_1.spc and SITE_1.dat. This check merely saves work, as another program may take a name
    // right after it; the links in publish_pair decide.
    if (name_taken(f.spec) || name_taken(f.data)) continue;
    // The specification file names its data file, which lies beside it, so
    // both are written for this number; a name taken meanwhile starts them
    // again with the next.
    PendingFile data;
    PendingFile spec;
    write_pending(data, folder, data_name, data_text);
    write_pending(spec, folder, spec_name, spec_file_text(rec, opt, data_name, source_name));
    if (publish_pair(data, spec, f) == Pair::Published) return f;
  }
  throw ImportError(0, "the names " + folder + rec.site + ".spc to " + folder +
                           numbered_name(rec.site, ".spc", kMaxNumber) +
                           " (or .dat) are all taken");
}

// Returns the name really used, which differs from the one asked for when that is taken. The
// folder comes from the name given and not from --outdir.
std::string write_batch_list(const std::string& name, const std::vector<std::string>& specs) {
  constexpr int kMaxNumber = 99999;
  const std::filesystem::path path(name);
  const std::string folder = folder_prefix(path.parent_path().string());
  const std::string ext = path.extension().string();
  // Cuts the extension off so that the number goes before it: "lists/all.txt" splits into
  // "lists/", "all" and ".txt", and the next name tried is "lists/all_1.txt".
  const std::string stem = path.filename().string().substr(0, path.filename().string().size() - ext.size());
  std::string text;
  for (const auto& s : specs) text += s + "\n";
  for (int k = 0; k <= kMaxNumber; ++k) {
    const std::string list_name = numbered_name(stem, ext, k);
    if (name_taken(folder + list_name)) continue;
    PendingFile list;
    write_pending(list, folder, list_name, text);
    int err = 0;
    const PendingFile::Linked r = list.link_to(folder + list_name, err);
    // Taken is left out of this test on purpose: it passes the next one as well, and the loop goes
    // on to the following number.
    if (r == PendingFile::Linked::Failed || r == PendingFile::Linked::Foreign)
      throw ImportFileError("cannot create " + folder + list_name + ": " +
                            (r == PendingFile::Linked::Foreign ? kNotWritten : system_reason(err)));
    if (r == PendingFile::Linked::Yes) {
      list.drop_temporary();
      return folder + list_name;
    }
  }
  throw ImportFileError("the names " + name + " to " + folder + numbered_name(stem, ext, kMaxNumber) +
                        " are all taken");
}

}  // namespace torrenta
