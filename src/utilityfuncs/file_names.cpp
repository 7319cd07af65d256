/*
 * Chooses output names and carries each output from a temporary file to its final name. makefn_out
 * starts an output on a channel, callers write through output_channel, and publish_outputs
 * finishes the started files and links them under one common number. The functions share the
 * thread's current OutputSet, in which a started count above 0 marks an output as live. A failure
 * on the way discards the whole set before the run stops. force_to_disk may run between writing
 * and publishing, to sync several sets together.
 */
#include "utilityfuncs/file_names.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/pending_file.h"
#include "utilityfuncs/run_stop.h"
#include "utilityfuncs/thread_current.h"

namespace torrenta {

namespace {

// Number 0 is the plain name, so a set has 100000 candidates.
constexpr int kMaxNumber = 99999;  // the last number tried for a set of names

// Position i here is the slot i in OutputSet::outputs, so the two must keep the same order and
// length.
constexpr int kChannels[] = {kReportChannel,    kCsvChannel,   kPlotChannel,    kJsonChannel,
                             kQuantilesChannel, kPeaksChannel, kCompareChannel, kSheetPdfChannel,
                             kSheetPngChannel};

OutputSet& current() { return ThreadCurrent<OutputSet>::get(); }

// A channel number not in kChannels falls back to slot 0, the report's.
OutputSet::Output& channel_output(int iunit) {
  OutputSet& set = current();
  for (std::size_t i = 0; i < std::size(kChannels); ++i)
    if (kChannels[i] == iunit) return set.outputs[i];
  return set.outputs[0];
}

// The started outputs in the order they were started.
std::vector<OutputSet::Output*> started_outputs() {
  std::vector<OutputSet::Output*> v;
  for (int iunit : kChannels)
    if (channel_output(iunit).started > 0) v.push_back(&channel_output(iunit));
  // The starts counter only grows within a set, so no two started outputs compare equal.
  std::sort(v.begin(), v.end(), [](const OutputSet::Output* a, const OutputSet::Output* b) { return a->started < b->started; });
  return v;
}

// True when none of the outputs' names under number k exists.
bool number_free(const std::vector<OutputSet::Output*>& outs, int k) {
  for (const OutputSet::Output* o : outs)
    if (name_taken(numbered_name(o->base, o->ext, k))) return false;
  return true;
}

// Returns -1 when every number is taken; callers must handle that. An empty list gives 0.
int first_free_number(const std::vector<OutputSet::Output*>& outs) {
  for (int k = 0; k <= kMaxNumber; ++k)
    if (number_free(outs, k)) return k;
  return -1;
}

// Removes every output and stops the run with a file error.
[[noreturn]] void output_failure(const std::string& what, const std::string& name, const std::string& reason) {
  // Runs first because stop_run does not return, and the temporaries must be gone by then.
  close_output_channels();
  const std::string msg = "File error: cannot " + what + " " + name + ": " + reason;
  console({msg});
  stop_run(kExitFileError, msg);
}

// Taken means that another file got one of the names first and the caller should try again; other
// failures do not come back as a value.
enum class Attempt { Published, Taken };

// Links every output to its name under number k, or none of them.
Attempt link_all(const std::vector<OutputSet::Output*>& outs, int k) {
  for (std::size_t i = 0; i < outs.size(); ++i) {
    const std::string name = numbered_name(outs[i]->base, outs[i]->ext, k);
    int err = 0;
    const PendingFile::Linked r = outs[i]->file.link_to(name, err);
    if (r == PendingFile::Linked::Yes) continue;
    // Takes back the links already made under k. If the third output fails, the first two names
    // are removed, so no partial set stays visible.
    for (std::size_t j = 0; j < i; ++j)
      outs[j]->file.unlink_final(numbered_name(outs[j]->base, outs[j]->ext, k));
    if (r == PendingFile::Linked::Taken) return Attempt::Taken;
    // Foreign: the temporary was replaced in the folder before it was
    // published; the entry made under `name` is left to its owner.
    output_failure("publish", name,
                   r == PendingFile::Linked::Foreign ? "the file written was replaced or removed in the folder before it was published"
                                                     : system_reason(err));
  }
  return Attempt::Published;
}

}  // namespace

bool input_file_exists(const std::string& name) {
  const std::string n = trim_trailing(name);
  if (n.empty()) return false;
  std::error_code ec;
  return std::filesystem::exists(n, ec);
}

bool name_taken(const std::string& name) {
  const std::string n = trim_trailing(name);
  std::error_code ec;
  // symlink_status looks at the entry itself, where exists(n) would follow a link to its target.
  return std::filesystem::exists(std::filesystem::symlink_status(n, ec));
}

std::string output_base(const std::string& infile) {
  const std::string name = trim_trailing(infile);
  const std::size_t slash = name.find_last_of('/');
  const std::size_t comp = slash == std::string::npos ? 0 : slash + 1;
  std::size_t end = name.find(' ', comp);
  // Both searches start inside the last component, so dots and blanks in folder names do not
  // count: "in.d/0333.txt" gives "in.d/0333", and ".site.txt" gives ".site".
  const std::size_t dot = name.find('.', comp + 1);
  if (dot != std::string::npos && (end == std::string::npos || dot < end)) end = dot;
  return end == std::string::npos ? name : name.substr(0, end);
}

void set_output_folder(const std::string& folder) { current().folder = folder; }

void set_output_name(const std::string& name) { current().name = name; }

void set_outputs_discarded(bool on) { current().discarded = on; }

// With folder "out", the input "data/a.txt" gives "out/a"; a set name is returned before the
// folder is looked at.
std::string output_base_in_use(const std::string& infile) {
  if (!current().name.empty()) return current().name;
  const std::string base = output_base(infile);
  const std::string& folder = current().folder;
  if (folder.empty()) return base;
  const std::size_t slash = base.find_last_of('/');
  const std::string last = slash == std::string::npos ? base : base.substr(slash + 1);
  return folder.back() == '/' ? folder + last : folder + "/" + last;
}

std::string numbered_name(const std::string& base, const std::string& ext, int k) {
  return k == 0 ? base + ext : base + "_" + std::to_string(k) + ext;
}

void makefn_out(const std::string& infile, const std::string& arg, int iunit,
                std::string& outfile) {
  OutputSet::Output& o = channel_output(iunit);
  // Starting a channel again drops its earlier temporary. The count stays 0 until the new one
  // exists, so a failed creation leaves the channel not started.
  o.file.discard();
  o.base = output_base_in_use(infile);
  o.ext = arg.substr(0, arg.find(' '));
  o.started = 0;
  const std::size_t slash = o.base.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : o.base.substr(0, slash + 1);
  const std::string stem = o.base.substr(folder.size()) + o.ext;
  const int err = current().discarded ? 0 : o.file.create(folder, stem);
  if (err != 0) output_failure("create an output file in", folder.empty() ? "./" : folder, system_reason(err));
  o.started = ++current().starts;
  // Counted after this output is marked started, so its own name takes part. The number is
  // provisional: if only the .csv name exists, a report started first is announced as number 0,
  // yet the set is published under 1.
  const int k = std::max(first_free_number(started_outputs()), 0);
  const std::string name = numbered_name(o.base, o.ext, k);
  // A name longer than the field is kept whole rather than cut to another name.
  const bool fits = static_cast<int>(name.size()) <= kFileNameWidth;
  outfile = fits ? pad_field(name, kFileNameWidth) : name;
}

std::vector<std::string> publish_outputs() {
  const std::vector<OutputSet::Output*> outs = started_outputs();
  if (current().discarded) {
    close_output_channels();
    return {};
  }
  // Writing is started for all files before the loop below finishes them one by one, so their disk
  // writes can overlap.
  for (OutputSet::Output* o : outs) o->file.start_writeback();
  for (OutputSet::Output* o : outs) {
    // When force_to_disk has already synced this set, finish is told not to force the data again.
    const int err = o->file.finish(!current().forced);
    if (err != 0) output_failure("write", numbered_name(o->base, o->ext, 0), system_reason(err));
  }
  std::vector<std::string> names;
  if (outs.empty()) return names;
  const SignalHold hold;  // the set appears whole or not at all
  // A name can be taken between the search and the linking. The search is then repeated from 0,
  // and a result of -1 ends the loop.
  for (int k = first_free_number(outs); k >= 0 && k <= kMaxNumber; k = first_free_number(outs)) {
    if (link_all(outs, k) == Attempt::Taken) continue;
    for (OutputSet::Output* o : outs) {
      // Temporaries are dropped only once the whole set is linked, since a retry under another
      // number links from them again.
      o->file.drop_temporary();
      o->started = 0;
      names.push_back(numbered_name(o->base, o->ext, k));
    }
    return names;
  }
  output_failure("find a free name for", numbered_name(outs[0]->base, outs[0]->ext, kMaxNumber),
                 system_reason(EEXIST));
}

void start_output_writeback() {
  if (current().discarded) return;
  for (OutputSet::Output* o : started_outputs()) o->file.start_writeback();
}

bool force_to_disk(const std::vector<OutputSet*>& sets) {
  // Keyed by device number: outputs in two folders on one file system cost a single syncfs.
  std::vector<std::pair<dev_t, int>> systems;  // a descriptor on each file system
  for (OutputSet* set : sets)
    for (const OutputSet::Output& o : set->outputs) {
      const int fd = o.started > 0 ? o.file.descriptor() : -1;
      struct stat st {};
      if (fd < 0 || ::fstat(fd, &st) != 0) continue;
      if (std::none_of(systems.begin(), systems.end(), [&](const auto& s) { return s.first == st.st_dev; }))
        systems.emplace_back(st.st_dev, fd);
    }
  for (const auto& s : systems)
    if (::syncfs(s.second) != 0) return false;
  // Reached only when every sync succeeded, so a failure leaves all sets to force their own files.
  for (OutputSet* set : sets) set->forced = true;
  return true;
}

std::ostream& output_channel(int iunit) {
  // A write to a stream without a buffer only sets its error state; one per
  // thread, so that two analyses writing to a channel not started do not
  // race on that state.
  thread_local std::ostream nowhere(nullptr);
  OutputSet::Output& o = channel_output(iunit);
  // Publishing and closing both reset started to 0, so later writes to the channel go nowhere.
  return o.started > 0 && o.file.is_open() ? o.file.stream() : nowhere;
}

// Discards unpublished temporaries but leaves the folder, name and starts counter of the set as
// they were.
void close_output_channels() {
  for (int iunit : kChannels) {
    OutputSet::Output& o = channel_output(iunit);
    o.file.discard();
    o.started = 0;
  }
}

}  // namespace torrenta
