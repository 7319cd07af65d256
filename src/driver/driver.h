// The run of one analysis, from the specification file to the report.
#pragma once

namespace torrenta {

// Runs the program with its command line; returns the exit status.
int run_driver(int argc, char** argv);

}  // namespace torrenta
