// The specification file and data file that the import writes for one site,
// and the command line of torrenta-import.
#pragma once

#include <string>
#include <vector>

#include "import/site_record.h"

namespace torrenta {

// Text of the data file: one Q or QINT line per water year, with comment
// lines for qualification codes, qualifier words (and the meanings `opt`
// gives them) and the notes of the import.
std::string data_file_text(const SiteRecord& rec, const std::string& source_name,
                           const ImportOptions& opt = ImportOptions());

// Text of the specification file naming data_name in its I line.
std::string spec_file_text(const SiteRecord& rec, const ImportOptions& opt, const std::string& data_name,
                           const std::string& source_name);

// A file of the import that cannot be read or written (exit status 2).
class ImportFileError : public ImportError {
 public:
  explicit ImportFileError(const std::string& what) : ImportError(0, what) {}
};

struct SiteFiles {
  std::string spec;
  std::string data;
};

// `folder` as the start of a path: "" stays "", otherwise it ends in '/'.
std::string folder_prefix(const std::string& folder);

// Creates <site>.spc and <site>.dat in opt.outdir (the working folder when
// empty), or the first free numbered pair <site>_1, <site>_2, ...; an
// existing file is never overwritten.  The names returned include the
// folder as given.  Both files are written to temporary files first and appear
// together, complete, or not at all.  Throws ImportFileError when a file
// cannot be written, ImportError when every name is taken.
SiteFiles write_site_files(const SiteRecord& rec, const ImportOptions& opt, const std::string& source_name);

// Writes the names of `specs`, one per line, to the file `name` (as a list
// for torrenta-batch @LIST), or under the first free numbered name
// (sites_1.txt for sites.txt); an existing file is never overwritten.
// Returns the name written; throws ImportFileError when it cannot be.
std::string write_batch_list(const std::string& name, const std::vector<std::string>& specs);

// The whole program: returns the exit status.
int run_import(int argc, char** argv);

}  // namespace torrenta
