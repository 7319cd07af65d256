/*
 * Finds the first information option on a command line and writes its text to standard output,
 * while usage errors go to standard error.
 */
#include "utilityfuncs/program_info.h"

#include <iostream>
#include <ostream>

#include "utilityfuncs/version.h"

namespace torrenta {

InfoOption info_option(const std::string& arg) {
  if (arg == "--help" || arg == "-h") return InfoOption::Help;
  if (arg == "--version") return InfoOption::Version;
  return InfoOption::None;
}

InfoOption find_info_option(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    // Other arguments are passed over, so "prog file -h --version" gives Help.
    const InfoOption o = info_option(arg);
    if (o != InfoOption::None) return o;
  }
  return InfoOption::None;
}

void write_version(std::ostream& os, const ProgramInfo& info) {
  os << info.name << ' ' << kVersionText << '\n';
}

void write_usage(std::ostream& os, const ProgramInfo& info) { os << info.synopsis; }

void write_help(std::ostream& os, const ProgramInfo& info) {
  // The synopsis must end with its own line feed; this one then makes the blank line.
  os << info.synopsis << '\n' << info.details;
}

bool answer_info_option(int argc, char** argv, const ProgramInfo& info) {
  switch (find_info_option(argc, argv)) {
    case InfoOption::Help:
      write_help(std::cout, info);
      break;
    case InfoOption::Version:
      write_version(std::cout, info);
      break;
    case InfoOption::None:
      // Nothing has been written here, so the caller can carry on with its normal run.
      return false;
  }
  std::cout.flush();
  return true;
}

void write_usage_error(const ProgramInfo& info, const std::string& message) {
  std::cerr << info.name << ": " << message << '\n';
  write_usage(std::cerr, info);
  std::cerr.flush();
}

}  // namespace torrenta
