// Error-message package of the special-function kernels.
#include "numerics/error_messages.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "numerics/machine_constants.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"
#include "utilityfuncs/thread_current.h"

namespace torrenta {
namespace {

// Two messages that agree in these 20 characters, the error number and the level share one entry
// and one count. Both half-precision messages of dgamma begin "DGAMMA  ANSWER LT HA", so they are
// counted together. The A20 field in print_summary has the same width.
constexpr int kKeyLength = 20;

LibraryMessages& state() { return ThreadCurrent<LibraryMessages>::get(); }

// The first nmessg characters of messg (never more than it holds).
std::string_view text_of(std::string_view messg, int nmessg) {
  // A negative count is raised to 0 first, because converted to an unsigned size it would be huge
  // and select the whole text. The view points into the caller's characters and must not outlive
  // them.
  return messg.substr(0, static_cast<std::size_t>(std::max(nmessg, 0)));
}

// The first 20 characters of the message, blank-padded.
std::string table_key(std::string_view messg, int nmessg) {
  std::string key(text_of(messg, nmessg).substr(0, kKeyLength));
  key.resize(kKeyLength, ' ');
  return key;
}

// Every output unit is the console: the program has no other message unit.
void write_units(const std::string& lines) {
  // Five entries match the cap in xgetua, and the two must change together. The lines go to the
  // console once per unit, so two units would print them twice.
  int units[5];
  int n = 0;
  xgetua(units, n);
  for (int k = 0; k < n; ++k) console_text(lines);
}

void print_summary() {
  // Entries fill from the front without gaps, so an empty first one means an empty table. The
  // overflow count is then 0 too, since it grows only once all ten entries are taken.
  if (state().table[0].count == 0) return;
  std::string lines = "0          ERROR MESSAGE SUMMARY\n";
  lines += " MESSAGE START             NERR     LEVEL     COUNT\n";
  for (const LibraryMessages::Entry& e : state().table) {
    if (e.count == 0) break;
    lines += fwrite("(1X,A20,3I10)", {e.start, e.nerr, e.level, e.count});
  }
  if (state().kountx != 0) lines += fwrite("('0OTHER ERRORS NOT INDIVIDUALLY TABULATED=',I10)", {state().kountx});
  lines += " \n";
  write_units(lines);
}

void clear_table() {
  // The control parameters, the routine failures and the running report total survive a clear, so
  // a caller comparing library_reports before and after a computation is not misled by it.
  for (LibraryMessages::Entry& e : state().table) e = LibraryMessages::Entry();
  state().kountx = 0;
}

const char* introduction(int level) {
  switch (level) {
    case -1: return "WARNING MESSAGE...THIS MESSAGE WILL ONLY BE PRINTED ONCE.";
    case 0: return "WARNING IN...";
    case 1: return "RECOVERABLE ERROR IN...";
    default: return "FATAL ERROR IN...";
  }
}

// Whether a report that has now been seen `count` times is printed.
bool report_printed(int level, int flag, int count, int maxmes) {
  // A zero control flag silences warnings and recoverable errors, but a fatal report still reaches
  // the console.
  if (level < 2 && flag == 0) return false;
  switch (level) {
    case -1: return count <= std::min(1, maxmes);
    case 0: return count <= maxmes;
    // With the flag at 2 or -2 a recoverable error ends the run, so it is printed however often it
    // came; the print maximum counts only at 1 or -1.
    case 1: return !(count > maxmes && std::abs(flag) == 1);
    default: return count <= std::max(1, maxmes);
  }
}

void print_report(std::string_view messg, int nmessg, int nerr, int level, int ni, int i1,
                  int i2, int nr, float r1, float r2, int flag) {
  // A negative flag has the same effect on stopping as its positive twin but drops the
  // introduction and the error number, leaving the message and its values.
  if (flag > 0) {
    xerprt(" ", 1);
    const std::string_view intro = introduction(level);
    xerprt(intro, static_cast<int>(intro.size()));
  }
  xerprt(messg, nmessg);
  const int ivals[2] = {i1, i2};
  for (int k = 0; k < std::min(ni, 2); ++k)
    write_units(fwrite("(11X,'IN ABOVE MESSAGE, I',I1,'=',I10)", {k + 1, ivals[k]}));
  const float rvals[2] = {r1, r2};
  for (int k = 0; k < std::min(nr, 2); ++k)
    write_units(fwrite("(11X,'IN ABOVE MESSAGE, R',I1,'=',E18.8)", {k + 1, rvals[k]}));
  if (flag > 0) write_units(fwrite("(' ERROR NUMBER =',I10)", {nerr}));
  fdump();
}

}  // namespace

void xerror(std::string_view messg, int nmessg, int nerr, int level) {
  xerrwv(messg, nmessg, nerr, level, 0, 0, 0, 0, 0.0f, 0.0f);
}

void xerrwv(std::string_view messg, int nmessg, int nerr, int level, int ni, int i1, int i2,
            int nr, float r1, float r2) {
  // This is a local copy: xerctl may alter it for this message without touching the stored
  // parameter, which is why it is clamped to -2..2 only after that call.
  int flag = j4save(2, 0, false);
  const int maxmes = j4save(4, 0, false);
  int count = 0;
  if (nmessg < 1 || nerr == 0 || level < -1 || level > 2) {
    if (flag > 0) xerprt("FATAL ERROR IN...", 17);
    xerprt("XERROR -- INVALID INPUT", 23);
    if (flag > 0) {
      xerprt("JOB ABORT DUE TO FATAL ERROR.", 29);
      xersav(" ", 0, 0, 0, count);
    }
    xerabt(" XERROR -- INVALID INPUT", 24);
  }
  j4save(1, nerr, true);
  // Recording comes before printing because the count it returns, this report included, decides
  // whether the message is still printed.
  xersav(messg, nmessg, nerr, level, count);
  xerctl(messg, nmessg, nerr, level, flag);
  flag = std::max(-2, std::min(2, flag));
  const int m = std::abs(flag);
  if (report_printed(level, flag, count, maxmes))
    print_report(messg, nmessg, nerr, level, ni, i1, i2, nr, r1, r2, flag);
  const bool fatal = level == 2 || (level == 1 && m == 2);
  if (!fatal) return;
  if (flag > 0 && count <= std::max(1, maxmes)) {
    if (level == 1) xerprt("JOB ABORT DUE TO UNRECOVERED ERROR.", 35);
    else xerprt("JOB ABORT DUE TO FATAL ERROR.", 29);
    // Length -1 prints the summary and keeps the table, so reported_error_messages can still list
    // the messages after the stop; length 0 would clear it.
    xersav(" ", -1, 0, 0, count);
  }
  xerabt(messg, nmessg);
}

void xersav(std::string_view messg, int nmessg, int nerr, int level, int& icount) {
  if (nmessg <= 0) {
    print_summary();
    if (nmessg == 0) clear_table();
    return;
  }
  ++state().reports;
  const std::string key = table_key(messg, nmessg);
  for (LibraryMessages::Entry& e : state().table) {
    // Reaching an empty entry proves that the message is not in the table, because later entries
    // are empty as well. It is therefore claimed at once.
    if (e.count == 0) {
      e.start = key;
      e.nerr = nerr;
      e.level = level;
      e.count = 1;
      icount = 1;
      return;
    }
    if (e.start == key && e.nerr == nerr && e.level == level) {
      icount = ++e.count;
      return;
    }
  }
  // With the table full, the message has no count of its own. The caller gets 1 each time, so
  // every such report is treated as a first one.
  ++state().kountx;
  icount = 1;
}

int j4save(int iwhich, int ivalue, bool iset) {
  if (iwhich < 1 || iwhich > 9) return 0;  // no such parameter
  const int old = state().iparam[iwhich - 1];
  if (iset) state().iparam[iwhich - 1] = ivalue;
  return old;
}

void xgetua(int* iunita, int& n) {
  n = std::min(j4save(5, 0, false), 5);  // the parameters hold five units
  iunita[0] = j4save(3, 0, false);
  // Units 2 to 5 lie in parameters 6 to 9, apart from the first unit in parameter 3, hence the
  // offset of 4.
  for (int k = 2; k <= n; ++k) iunita[k - 1] = j4save(k + 4, 0, false);
}

void xerprt(std::string_view messg, int nmessg) {
  const std::string_view text = text_of(messg, nmessg);
  std::string lines;
  // A text of 100 characters gives one line of 72 and one of 28; an empty text gives no line at
  // all.
  for (std::size_t first = 0; first < text.size(); first += 72) {
    lines += ' ';
    lines += text.substr(first, 72);
    lines += '\n';
  }
  write_units(lines);
}

void xerabt(std::string_view messg, int nmessg) {
  stop_run(kExitNumericStop, std::string(text_of(messg, nmessg)));
}

void xerctl(std::string_view, int, int, int, int&) {}

void fdump() {}

std::vector<std::string> reported_error_messages() {
  std::vector<std::string> v;
  for (const LibraryMessages::Entry& e : state().table) {
    if (e.count == 0) break;
    const std::size_t end = e.start.find_last_not_of(' ');
    const std::string start = end == std::string::npos ? "" : e.start.substr(0, end + 1);
    v.push_back("\"" + start + "\" (error number " + std::to_string(e.nerr) + ", level " +
                std::to_string(e.level) + ") " + std::to_string(e.count) +
                (e.count == 1 ? " time" : " times"));
  }
  if (state().kountx != 0) v.push_back(std::to_string(state().kountx) + " further messages not tabulated");
  for (const auto& f : state().routine_failures)
    v.push_back("failure in " + f.first + ", " + std::to_string(f.second) +
                (f.second == 1 ? " time" : " times"));
  return v;
}

long library_reports() { return state().reports; }

void note_library_error(std::string_view routine) {
  ++state().reports;
  // Failures are matched by the full routine name in a growing list, apart from the ten-entry
  // table, so they neither use up its entries nor appear in the printed summary.
  for (auto& f : state().routine_failures)
    if (f.first == routine) {
      ++f.second;
      return;
    }
  state().routine_failures.emplace_back(std::string(routine), 1);
}

}  // namespace torrenta
