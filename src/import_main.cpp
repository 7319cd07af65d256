// torrenta-import: a specification file and a data file per site of an annual peak-flow file.
#include "import/import_files.h"

int main(int argc, char** argv) { return torrenta::run_import(argc, argv); }
