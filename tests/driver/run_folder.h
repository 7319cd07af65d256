// A fresh working folder for runs of the real executable, removed
// afterwards, the whole content of a file, and a small data file.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace torrenta::testrun {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Twenty plausible annual peaks for 1990-2009.
inline std::string peaks_1990() {
  const int q[] = {1200, 3400, 2100, 5600, 800,  2900, 4100, 1800, 2500, 3100,
                   1500, 6200, 2700, 1900, 3600, 2200, 4800, 1300, 2600, 3900};
  std::string t = "Year and peak flow\n";
  for (int i = 0; i < 20; ++i) t += "Q " + std::to_string(1990 + i) + " " + std::to_string(q[i]) + "\n";
  return t;
}

class RunFolder {
 public:
  RunFolder() {
    const std::string tmpl = (std::filesystem::temp_directory_path() / "torrenta-run-XXXXXX").string();
    std::string buf = tmpl;
    const char* made = mkdtemp(buf.data());
    path_ = made ? made : "";
  }
  ~RunFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Runs the program on the specification file `spc` with standard input at
  // end of file and the console in console.txt; returns the exit status.
  int run(const std::string& spc) const {
    const std::string cmd = "cd '" + path_.string() + "' && '" TORRENTA_EXE "' " + spc +
                            " > console.txt 2>&1 < /dev/null";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string read(const std::string& name) const { return read_file(path_ / name); }

 private:
  std::filesystem::path path_;
};

}  // namespace torrenta::testrun
