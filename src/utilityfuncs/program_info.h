// What each of the programs says about itself: --help (-h) prints its usage
// text on standard output, --version its name and version, both with exit
// status 0.  Options come before the operands; "--" ends them, so that
// "prog -- -odd-name" reads "-odd-name" as an operand.
#pragma once

#include <iosfwd>
#include <string>

namespace torrenta {

struct ProgramInfo {
  const char* name;      // "torrenta"
  const char* synopsis;  // the usage lines, each beginning with "usage: " or blanks
  const char* details;   // the rest of the --help text: what it does, options, statuses
};

enum class InfoOption { None, Help, Version };

// --help or -h, --version, or none of them.
InfoOption info_option(const std::string& arg);

// The first --help, -h or --version among argv[1..argc-1] before a "--";
// None when there is none.
InfoOption find_info_option(int argc, char** argv);

// "NAME VERSION" and a line feed.
void write_version(std::ostream& os, const ProgramInfo& info);
// The synopsis alone (for a usage error).
void write_usage(std::ostream& os, const ProgramInfo& info);
// The synopsis, a blank line and the details.
void write_help(std::ostream& os, const ProgramInfo& info);

// Answers --help, -h or --version on standard output; returns true when one
// was answered (the program then ends with status 0).
bool answer_info_option(int argc, char** argv, const ProgramInfo& info);

// A usage error: "NAME: MESSAGE" and the synopsis on standard error.
void write_usage_error(const ProgramInfo& info, const std::string& message);

}  // namespace torrenta
