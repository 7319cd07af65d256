// A fresh temporary folder for runs of the programs of the import tests,
// removed afterwards, and a command run in it with its console saved.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace torrenta {

// Runs a command in a fresh temporary folder; removes the folder afterwards.
class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/torrenta-import-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool has(const std::string& name) const { return access((path_ + "/" + name).c_str(), F_OK) == 0; }

 private:
  std::string path_;
};

inline int run_in(const std::string& folder, const std::string& command) {
  int rc = std::system(("cd '" + folder + "' && " + command + " > console.txt 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace torrenta
