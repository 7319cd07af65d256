// torrenta-import: a specification file and a data file per site of an annual peak-flow file.
#include <signal.h>

#include "import/import_files.h"

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);  // a closed console fails its writes; the files are still written
  return torrenta::run_import(argc, argv);
}
