#include "utilityfuncs/file_names.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <system_error>

#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr int kMaxNumbered = 9;  // site1.out .. site9.out before asking

constexpr int kChannels[] = {kReportChannel, kCsvChannel, kPlotChannel, kJsonChannel};

std::ofstream& channel_file(int iunit) {
  static std::ofstream files[std::size(kChannels)];
  for (std::size_t i = 0; i < std::size(kChannels); ++i)
    if (kChannels[i] == iunit) return files[i];
  return files[0];
}

enum class Created { Yes, Taken };

// Creates `name` only if it does not exist yet.  The exclusive creation
// closes the window between the existence test and the creation.
Created create_new(const std::string& name) {
  if (name_taken(name)) return Created::Taken;
  std::FILE* f = std::fopen(name.c_str(), "wx");
  if (f == nullptr) {
    if (name_taken(name)) return Created::Taken;
    const std::string msg = "File error: cannot create " + name;
    console({msg});
    stop_run(kExitFileError, msg);
  }
  std::fclose(f);
  return Created::Yes;
}

// Opens the file just created for writing on the channel, without truncating.
void connect(int iunit, const std::string& name) {
  std::ofstream& out = channel_file(iunit);
  if (out.is_open()) out.close();
  out.clear();
  out.open(name, std::ios::in | std::ios::out);
  if (!out) {
    const std::string msg = "File error: cannot open " + name + " for writing";
    console({msg});
    stop_run(kExitFileError, msg);
  }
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
  return std::filesystem::exists(std::filesystem::symlink_status(n, ec));
}

std::string output_base(const std::string& infile) {
  const std::string name = trim_trailing(infile);
  const std::size_t slash = name.find_last_of('/');
  const std::size_t comp = slash == std::string::npos ? 0 : slash + 1;
  std::size_t end = name.find(' ', comp);
  const std::size_t dot = name.find('.', comp + 1);
  if (dot != std::string::npos && (end == std::string::npos || dot < end)) end = dot;
  return end == std::string::npos ? name : name.substr(0, end);
}

void makefn_out(const std::string& infile, const std::string& arg, int iunit,
                std::string& outfile) {
  const std::string base = output_base(infile);
  const std::string ext = arg.substr(0, arg.find(' '));
  std::string candidate = base + ext;
  int attempts = 0;
  while (create_new(trim_trailing(candidate)) == Created::Taken) {
    ++attempts;
    if (attempts <= kMaxNumbered) {
      candidate = base + std::to_string(attempts) + ext;
      continue;
    }
    console({"File already exists:  ", pad_field(candidate, kFileNameWidth)});
    console({"Need valid name for output file"});
    console({"Enter OUTPUT filename (a80)"});
    std::string typed = pad_field(candidate, kFileNameWidth);
    read_keyboard_value(typed, kFileNameWidth, "the OUTPUT file name");
    candidate = trim_trailing(typed);
  }
  candidate = trim_trailing(candidate);
  connect(iunit, candidate);
  // A name longer than the field is kept whole rather than cut to another name.
  const bool fits = static_cast<int>(candidate.size()) <= kFileNameWidth;
  outfile = fits ? pad_field(candidate, kFileNameWidth) : candidate;
}

std::ostream& output_channel(int iunit) { return channel_file(iunit); }

void close_output_channels() {
  for (int iunit : kChannels) {
    std::ofstream& out = channel_file(iunit);
    if (out.is_open()) out.close();
    out.clear();
  }
}

}  // namespace torrenta
