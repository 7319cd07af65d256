/*
 * Turns the batch summary table into one HTML page, style and script included, that can be sorted
 * and filtered in a browser. write_index_page reads the summary into a SummaryTable, has
 * index_page build the page as one string and publishes it through SummaryFile. The column order
 * is worked out once and used for the header and the rows alike, because the script finds a cell
 * by the position of its header. The C++ code and the script meet in attributes: data-col and
 * data-kind on headers, data-n on rows, and data-v on cells that carry their sort key apart from
 * their text.
 */
#include "batch/html_index.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "batch/input_files.h"
#include "batch/summary.h"

namespace torrenta::batch {

namespace {

// The style and the script of the page.  A header is a button (a click, or
// Enter or Space on it, sorts by its column; again reverses the order);
// numbers sort as numbers, texts by the reader's locale, empty cells last
// in either order, ties in the order of the table.  The filter box keeps
// the rows whose station holds its text.  The first two columns (the index
// and the specification file) stay in view when the table scrolls across.
const char* const kStyle = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:1em;color:#1a1a1a;background:#fff}
h1{font-size:1.3em;margin:0 0 .3em}
.counts{margin:0 0 .6em}
.tools{display:flex;gap:1.5em;align-items:center;flex-wrap:wrap;margin:0 0 .6em}
.legend span{padding:.1em .5em;border-radius:3px;margin-right:.4em}
.wrap{overflow:auto;max-height:85vh;border:1px solid #bbb}
table{border-collapse:collapse;font-size:12px}
th,td{border:1px solid #ccc;padding:2px 6px;white-space:nowrap;text-align:left;vertical-align:top}
td.num{text-align:right;font-variant-numeric:tabular-nums}
td.long{white-space:normal;min-width:16em;max-width:32em}
td.long div{max-height:4.2em;overflow:auto}
thead th{position:sticky;top:0;background:#e8edf3;z-index:1;padding:0}
th button{font:inherit;font-weight:600;border:0;background:none;padding:4px 6px;width:100%;text-align:left;cursor:pointer;white-space:nowrap}
th button:focus-visible{outline:2px solid #1f5fbf;outline-offset:-2px}
th[aria-sort=ascending] button::after{content:" \25B2"}
th[aria-sort=descending] button::after{content:" \25BC"}
#summary tr>:nth-child(-n+2){position:sticky;left:0;z-index:1;background:#fff}
#summary tr>:nth-child(2){box-shadow:inset -2px 0 #bbb}
#summary thead tr>:nth-child(n){background:#e8edf3}
#summary thead tr>:nth-child(-n+2){z-index:2}
#summary tr.warned td,.legend .warned{background:#fff4cc}
#summary tr.failed td,.legend .failed{background:#fbdada}
#summary tr.failed td.status{font-weight:700;color:#8b0000}
.flag{display:inline-block;font-size:10px;font-weight:600;padding:0 .4em;margin:0 .2em 0 0;border-radius:3px;background:#5b4a00;color:#fff}
a{color:#1f5fbf}
)";

// The raw literal ends at the first closing parenthesis followed by a double quote, so the script
// keeps to single quotes. The ids summary, filter and shown must match those in index_page. A
// header without aria-sort sorts ascending first; sorting moves the existing rows, so rows hidden
// by the filter stay hidden.
const char* const kScript = R"(
(function () {
  var table = document.getElementById('summary');
  var body = table.tBodies[0];
  var heads = table.tHead.rows[0].cells;
  // The first two columns stay in view: the second starts where the first ends.
  var lead = heads[0].getBoundingClientRect().width + 'px';
  Array.prototype.forEach.call(table.querySelectorAll('tr>:nth-child(2)'), function (c) { c.style.left = lead; });
  function key(row, i) {
    var c = row.cells[i];
    return c.hasAttribute('data-v') ? c.getAttribute('data-v') : c.textContent;
  }
  function sortBy(i) {
    var th = heads[i];
    var up = th.getAttribute('aria-sort') !== 'ascending';
    var number = th.getAttribute('data-kind') === 'number';
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = key(a, i), y = key(b, i);
      var order = a.getAttribute('data-n') - b.getAttribute('data-n');
      if (x === '' || y === '') return (x === '') - (y === '') || order;
      var d = number ? parseFloat(x) - parseFloat(y) : x.localeCompare(y);
      return (up ? d : -d) || order;
    });
    for (var k = 0; k < heads.length; ++k) heads[k].removeAttribute('aria-sort');
    th.setAttribute('aria-sort', up ? 'ascending' : 'descending');
    rows.forEach(function (r) { body.appendChild(r); });
  }
  Array.prototype.forEach.call(heads, function (th, i) {
    th.querySelector('button').addEventListener('click', function () { sortBy(i); });
  });
  var station = -1;
  Array.prototype.forEach.call(heads, function (th, i) {
    if (th.getAttribute('data-col') === 'station') station = i;
  });
  var filter = document.getElementById('filter');
  var shown = document.getElementById('shown');
  filter.addEventListener('input', function () {
    var q = filter.value.toLowerCase(), n = 0;
    Array.prototype.forEach.call(body.rows, function (r) {
      var keep = station < 0 || r.cells[station].textContent.toLowerCase().indexOf(q) >= 0;
      r.hidden = !keep;
      n += keep ? 1 : 0;
    });
    shown.textContent = q ? n + ' of ' + body.rows.length + ' gauges shown' : '';
  });
})();
)";

bool is_link_column(const std::string& name) { return name == "report_file" || name == "plot_file"; }

bool is_long_column(const std::string& name) { return name == "message" || name == "warning_texts"; }

// The order of the columns on the page: the table's, with the site, the
// station and the links moved up after the specification file.
std::vector<std::size_t> column_order(const std::vector<std::string>& header) {
  // The order of this list is the order on the page, whatever the order in the table. With the
  // header index, spec_file, status, station, report_file the result is 0, 1, 3, 4, 2.
  const std::vector<std::string> front = {"site", "station", "report_file", "plot_file"};
  const auto in_front = [&](const std::string& n) { return std::find(front.begin(), front.end(), n) != front.end(); };
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < header.size(); ++i) {
    // These columns are placed when spec_file is met, so taking them here too would show them
    // twice. The header must hold spec_file for them to appear.
    if (in_front(header[i])) continue;
    order.push_back(i);
    if (header[i] != "spec_file") continue;
    for (const std::string& n : front) {
      const auto at = std::find(header.begin(), header.end(), n);
      // A front column that the table lacks is passed over.
      if (at != header.end()) order.push_back(static_cast<std::size_t>(at - header.begin()));
    }
  }
  return order;
}

// The leading space lets attributes be strung together straight after a tag name. Escaping the
// quotes keeps a value from ending its attribute early.
std::string attribute(const std::string& name, const std::string& value) {
  return " " + name + "=\"" + html_escaped(value) + "\"";
}

std::string header_cell(const std::string& name) {
  // Number is what remains when a column is neither text nor link, the same split that body_cell
  // makes. The script reads data-kind to choose between parseFloat and localeCompare.
  const bool number = !is_text_column(name) && !is_link_column(name);
  return "<th scope=\"col\"" + attribute("data-col", name) + attribute("data-kind", number ? "number" : "text") +
         "><button type=\"button\">" + html_escaped(name) + "</button></th>";
}

std::string flag_labels(const std::string& flags) {
  std::string s;
  std::size_t at = 0;
  while (at < flags.size()) {
    // After the last label find gives npos, which min cuts to the length of the text; at then
    // passes the end and the loop stops. Doubled or leading spaces give end == at and make no
    // label.
    const std::size_t end = std::min(flags.find(' ', at), flags.size());
    if (end > at) s += "<span class=\"flag\">" + html_escaped(flags.substr(at, end - at)) + "</span>";
    at = end + 1;
  }
  return s;
}

// A number of the table with six significant digits (the table keeps all).
std::string short_number(const std::string& value) {
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  // Only a text that strtod reads to its end is shortened, so "12abc" comes back as it is. The
  // empty text needs its own test, because there *end is the terminator as well. "1234.56789"
  // becomes "1234.57".
  if (value.empty() || *end != '\0') return value;
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// The review sheet published with a report (NAME.sheet.pdf beside
// NAME.out), "" when there is none.
std::string sheet_of(const std::string& report) {
  const std::string ext = ".out";
  // A name that is nothing but the extension has no stem to build on and gives "".
  if (report.size() <= ext.size() || report.compare(report.size() - ext.size(), ext.size(), ext) != 0) return "";
  const std::string sheet = report.substr(0, report.size() - ext.size()) + ".sheet.pdf";
  std::error_code ec;
  // With the error code a path that can't be examined counts as having no sheet, and nothing is
  // thrown. A relative path is looked up from the working directory, not from the directory of the
  // page.
  return std::filesystem::is_regular_file(sheet, ec) ? sheet : "";
}

// The label goes into the page unescaped, so it must be fixed text as in body_cell, never a value
// of the table. The title shows the path as the table gives it, while href holds the one relative
// to the page.
std::string link(const std::string& page_dir, const std::string& target, const char* label, const char* cls = "") {
  return std::string("<a") + (*cls ? attribute("class", cls) : "") + attribute("href", relative_link(page_dir, target)) +
         attribute("title", target) + ">" + label + "</a>";
}

// The tests run from the special columns to the general ones, and what is left is treated as a
// number. data-v holds the full value wherever the visible text differs: a link reads "report" but
// sorts by its path, and flag labels stand together without spaces.
std::string body_cell(const std::string& name, const std::string& value, const std::string& page_dir) {
  if (is_link_column(name)) {
    // Without data-v the script takes the cell's empty text as its key, so rows without a file
    // sort last.
    if (value.empty()) return "<td></td>";
    const bool plot = name == "plot_file";
    const std::string sheet = plot ? "" : sheet_of(value);
    return "<td" + attribute("data-v", value) + ">" + link(page_dir, value, plot ? "plot" : "report") +
           (sheet.empty() ? "" : " " + link(page_dir, sheet, "sheet", "sheet")) + "</td>";
  }
  if (name == "flags") return "<td" + attribute("data-v", value) + ">" + flag_labels(value) + "</td>";
  if (is_long_column(name))
    return "<td class=\"long\"" + attribute("data-v", value) + "><div>" + html_escaped(value) + "</div></td>";
  if (is_text_column(name)) return "<td>" + html_escaped(value) + "</td>";
  const std::string shown = short_number(value);
  // A shortened number keeps its full value for sorting and as a tooltip: 12.3456789 shows as
  // 12.3457. Two values that look alike on the page can therefore still sort apart.
  return std::string("<td class=\"") + (name == "status" ? "status num\"" : "num\"") +
         (shown == value ? "" : attribute("data-v", value) + attribute("title", value)) + ">" + html_escaped(shown) +
         "</td>";
}

// A missing column gives the length of the header, one past its last index. For a row no longer
// than the header, the bound check in field then turns this into an empty text.
std::size_t column_of(const SummaryTable& table, const std::string& name) {
  return static_cast<std::size_t>(std::find(table.header.begin(), table.header.end(), name) - table.header.begin());
}

std::string field(const SummaryTable& table, const std::vector<std::string>& row, const std::string& name) {
  const std::size_t at = column_of(table, name);
  return at < row.size() ? row[at] : std::string();
}

// The mark of a row: failed (a status other than 0 and 6), warned (status
// 6, or warnings), or none.
std::string row_class(const std::string& status, const std::string& warnings) {
  // The statuses are compared as texts, so an empty one, as from a row cut short, also marks the
  // row as failed. Status "0" with warnings "2" gives warned; with "0" or an empty count it gives
  // no mark.
  if (status != "0" && status != "6") return "failed";
  return status == "6" || (!warnings.empty() && warnings != "0") ? "warned" : "";
}

std::string body_row(const SummaryTable& table, const std::vector<std::string>& row, std::size_t n,
                     const std::vector<std::size_t>& order, const std::string& page_dir) {
  const std::string mark = row_class(field(table, row, "status"), field(table, row, "warnings"));
  // data-n is the place of the row in the table; the script settles ties by it.
  std::string s = "<tr data-n=\"" + std::to_string(n) + "\"" + (mark.empty() ? "" : attribute("class", mark)) + ">";
  // A short row is filled up with empty cells, since the script expects a cell under every header.
  for (std::size_t i : order) s += body_cell(table.header[i], i < row.size() ? row[i] : std::string(), page_dir);
  return s + "</tr>\n";
}

std::string counts_line(const SummaryTable& table) {
  Tally tally;
  for (const auto& row : table.rows) {
    const std::string status = field(table, row, "status");
    // atoi would read an empty status as 0, which row_class leaves unmarked, so it is tallied as
    // -1 instead.
    tally.add(status.empty() ? -1 : std::atoi(status.c_str()));
  }
  return tally.line();
}

bool read_summary(const std::string& name, SummaryTable& table) {
  LineFile in(name, "summary", std::size_t{1} << 20);
  if (!in.open()) {
    std::cerr << "torrenta-batch: " << in.error() << "\n";
    return false;
  }
  std::string record;
  bool ended = false;
  // The first record gives the column names and the later ones the rows.
  for (bool first = true; in.next(record, ended); first = false) {
    std::vector<std::string> fields;
    const std::string wrong = split_fields(record, fields);
    if (!wrong.empty()) {
      std::cerr << "torrenta-batch: " << name << ", line " << in.line_number() << ": " << wrong << "\n";
      return false;
    }
    if (first)
      table.header = fields;
    else
      table.rows.push_back(fields);
  }
  // The loop stops at the end of the input and on a read error alike; only error() tells them
  // apart. After a false return the table may be partly filled, and write_index_page drops it.
  if (in.error().empty()) return true;
  std::cerr << "torrenta-batch: " << in.error() << "\n";
  return false;
}

}  // namespace

// Each character is replaced once in a single pass, so the ampersand of an inserted entity isn't
// escaped again. With both kinds of quote covered, the result fits element text and quoted
// attributes.
std::string html_escaped(const std::string& text) {
  std::string s;
  for (char c : text) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&#39;"; break;
      default: s += c;
    }
  }
  return s;
}

std::string relative_link(const std::string& page_dir, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto resolved = [&](const std::string& p) {
    // weakly_canonical accepts a path whose last parts don't exist yet. Both paths are resolved in
    // the same way, so symbolic links and ".." don't spoil the comparison; on an error the path is
    // only tidied as text.
    fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? fs::absolute(p, ec).lexically_normal() : r;
  };
  // For the page directory /w/out and the target /w/data/a b.out this gives ../data/a b.out, which
  // the loop turns into ../data/a%20b.out.
  const std::string path = resolved(target).lexically_relative(resolved(page_dir)).generic_string();
  std::string s;
  // The bytes must be unsigned: isalnum isn't defined for other negative values than EOF, and %02X
  // would print a negative char with more than two digits. Encoding the colon keeps a file name
  // from being read as a URL scheme.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      s += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the terminator.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      s += hex;
    }
  }
  return s;
}

std::string index_page(const SummaryTable& table, const std::string& page_dir) {
  const std::vector<std::size_t> order = column_order(table.header);
  const std::string counts = counts_line(table);
  // The policy allows inline style and script and nothing loaded from elsewhere, so an outside
  // font, image or script added to the page would be blocked.
  std::string s =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>torrenta-batch: " + html_escaped(counts) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n"
      "<h1>Flood-frequency summary</h1>\n<p class=\"counts\">" + html_escaped(counts) + "</p>\n"
      "<div class=\"tools\">\n<label>Station <input type=\"search\" id=\"filter\" autocomplete=\"off\"></label>\n"
      "<span id=\"shown\" aria-live=\"polite\"></span>\n"
      "<span class=\"legend\"><span class=\"warned\">warnings</span><span class=\"failed\">failed</span>"
      "Click a column heading to sort by it.</span>\n</div>\n"
      "<div class=\"wrap\">\n<table id=\"summary\">\n<thead>\n<tr>";
  for (std::size_t i : order) s += header_cell(table.header[i]);
  s += "</tr>\n</thead>\n<tbody>\n";
  for (std::size_t r = 0; r < table.rows.size(); ++r) s += body_row(table, table.rows[r], r, order, page_dir);
  // The script comes after the table and the filter box because it looks them up as soon as it
  // runs.
  s += "</tbody>\n</table>\n</div>\n<script>";
  s += kScript;
  return s + "</script>\n</body>\n</html>\n";
}

std::string index_page_name(const std::string& dir) {
  // Both "out" and "out/" give "out/index.html"; an empty name gives "index.html" in the working
  // directory, not at the root.
  return dir.empty() || dir.back() == '/' ? dir + "index.html" : dir + "/index.html";
}

bool write_index_page(const std::string& summary, const std::string& dir) {
  SummaryTable table;
  // The summary is read first, so one that can't be read ends the run before a directory is made
  // or a page opened.
  if (!read_summary(summary, table)) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a failure is told by open()
  SummaryFile page("page");
  if (!page.open(index_page_name(dir))) return false;
  // The links are worked out from dir, the directory the page is written to, and hold as long as
  // the page and its targets keep their places relative to each other.
  page.add(index_page(table, dir));
  return page.publish();
}

}  // namespace torrenta::batch
