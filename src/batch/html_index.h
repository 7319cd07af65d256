// The index page of a summary table (torrenta-batch --html DIR): one
// self-contained HTML file, DIR/index.html, with the table sortable by any
// column, the gauges with warnings or a failed status marked, their flags
// as labels, and each gauge linked to its report and plot.  The page loads
// nothing: its style and its script are inline and its content security
// policy forbids anything else.
#pragma once

#include <string>
#include <vector>

namespace torrenta::batch {

// A summary table read back: its column names and its records' fields.
struct SummaryTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// `text` with &, <, >, " and ' as character references.
std::string html_escaped(const std::string& text);

// The address of the file `target` from a page in the folder `page_dir`
// (both as names from the working folder, or absolute): a relative path,
// percent-encoded.
std::string relative_link(const std::string& page_dir, const std::string& target);

// The page of `table`, its links made from `page_dir`.
std::string index_page(const SummaryTable& table, const std::string& page_dir);

// The name of the page of the folder `dir`.
std::string index_page_name(const std::string& dir);

// Reads the summary table `summary` and publishes the page of it in `dir`
// (created when missing) whole, never replacing a file; false, with a
// message, when it cannot.
bool write_index_page(const std::string& summary, const std::string& dir);

}  // namespace torrenta::batch
