// The Python module torrenta: the in-process analysis of one gauge, from a
// specification file or from a record held in Python, with the results as
// the dict of the JSON results file.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/driver.h"
#include "driver/record_input.h"
#include "inputs/spec_file.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/interruption.h"
#include "utilityfuncs/pending_file.h"
#include "utilityfuncs/run_stop.h"

namespace py = pybind11;
using namespace torrenta;

namespace {

// ---- interruption --------------------------------------------------------------

// Ctrl-C during a call.  The interpreter's own C handler of SIGINT only
// notes the signal; its Python handler (raising KeyboardInterrupt) runs
// when PyErr_CheckSignals is called on the main thread with the GIL held.
// The analysis runs without the GIL, so on the main thread the module
// installs this check (utilityfuncs/interruption.h), which the fit calls
// between its steps: at most every 5 ms it takes the GIL for a moment and
// lets the handlers run.  A handler that raised leaves its exception set on
// this thread; the check answers yes, the analysis stops (its unpublished
// files removed as after any stop) and the call raises the exception.
// Other threads are never sent KeyboardInterrupt, so they run unchecked.
// Only the interpreter's handlers are ever in place while the module runs
// (see keep_interpreter_handlers), so nothing else can act on the signal.
bool python_interrupted() {
  using clock = std::chrono::steady_clock;
  // Each thread keeps its own deadline, so no lock is needed. The default value is the clock's
  // epoch, and the deadline outlives a single analysis: the next run on the same thread goes on
  // from the time the last one left here.
  thread_local clock::time_point next{};
  const clock::time_point now = clock::now();
  // This is the cheap way out, taken by most calls in a fast loop: it reads the clock and leaves
  // the GIL alone. A Ctrl-C that falls inside the 5 ms is not lost, because the interpreter keeps
  // it noted until the next PyErr_CheckSignals.
  if (now < next) return false;
  next = now + std::chrono::milliseconds(5);
  // The caller released the GIL, so it must be taken back before any Python call. On a thread that
  // already has a Python thread state, Ensure uses that same state. That is why an exception set
  // by the handlers is still there after the Release, for finish() to raise.
  const PyGILState_STATE gil = PyGILState_Ensure();
  const bool raised = PyErr_CheckSignals() != 0;
  PyGILState_Release(gil);
  return raised;
}

// Needs the GIL, so both entry points ask before they release it. The answer is then carried into
// the run as a plain bool, since the run itself may not call Python.
bool on_main_thread() {
  py::module_ threading = py::module_::import("threading");
  return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// The handler that removes temporaries when a signal ends the process is
// installed once per process and only then changes the handlers of SIGINT,
// SIGTERM and SIGHUP.  The module has it installed at import and puts the
// interpreter's handlers straight back, so that no analysis touches the
// process's handlers: calls on several threads at once cannot undo each
// other's restoring, and Ctrl-C is always the interpreter's.
void keep_interpreter_handlers() {
  // The order of this list ties the two loops together: kept[i] holds the handler of kSignals[i].
  // A signal added here is saved and put back without any other change.
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction kept[std::size(kSignals)];
  // With a null new action, sigaction only reads the present handler. The reading must come before
  // install_temporaries_handler, or the loop after it would put back the handlers just installed
  // instead of the interpreter's.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &kept[i]);
  install_temporaries_handler();
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &kept[i], nullptr);
}

// The surroundings of one in-process analysis on the calling thread.  Console
// lines are kept (they come back only with a stop, as AnalysisError.log), the
// keyboard is empty so that no prompt or pause ever waits for input, and on
// the main thread Ctrl-C interrupts the analysis.  All of it is per thread:
// analyses on several threads run at the same time.
class InProcessRun {
 public:
  // The check is swapped in the initialiser, and the one it replaces is kept for the destructor.
  // On threads other than the main one nullptr is set, so the fit there runs with no check,
  // whatever was set before.
  explicit InProcessRun(bool interruptible)
      : check_before_(set_interruption_check(interruptible ? python_interrupted : nullptr)) {
    // The thread now holds pointers into this object, so the object has to stay where it is until
    // the destructor runs. This is why copying is deleted. Both streams are already built here,
    // because members are constructed before the body.
    set_console_stream(&console_);
    set_keyboard_stream(&keyboard_);
  }
  // The body runs before the members are destroyed, so the thread lets go of both streams while
  // they still exist, also when an exception ends the run. The streams go back to null and not to
  // earlier ones, so one thread should hold one such object at a time.
  ~InProcessRun() {
    set_keyboard_stream(nullptr);
    set_console_stream(nullptr);
    set_interruption_check(check_before_);
  }
  InProcessRun(const InProcessRun&) = delete;
  InProcessRun& operator=(const InProcessRun&) = delete;
  // Returns a copy of the lines so far. The callers take it after the analysis has returned and
  // before the object goes out of scope, which is the only time the whole log can be had.
  std::string console() const { return console_.str(); }

 private:
  InterruptionCheck check_before_;
  std::ostringstream console_;
  std::istringstream keyboard_;
};

// A text of the program as a Python str; bytes that are not UTF-8 (a file
// name in another encoding) become U+FFFD.
py::str text(const std::string& s) {
  // Used for the message and the log of a stop, where a readable text matters more than exact
  // bytes. The texts inside the results are decoded with "strict" in ResultObjects instead. The
  // call returns a new reference, which reinterpret_steal takes over.
  return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
}

// Carries one analysis over the GIL boundary: run_spec_file or run_record fills it while the GIL
// is released, and finish() turns it into Python objects once the GIL is held again.
struct RunResult {
  // Starts at 0 and is overwritten by the exit status of the analysis. It decides in finish()
  // whether results is read or message and log become an AnalysisError.
  int status = 0;
  std::string message;
  ResultValue results;  // the JSON results as values
  std::string log;
};

// ---- the results as Python objects -------------------------------------------

// What json.loads gives for the JSON text of the results, built from the
// values the text is written from.  A number's text is its shortest
// round-trip form: read back it is the same double, and json.loads reads a
// text of digits only ("100", "-0") as an int.
class ResultObjects {
 public:
  // Walks the tree of values depth first, calling itself for the items of arrays and objects. It
  // creates Python objects throughout, so the GIL must be held. A failure at any depth is thrown
  // as error_already_set, and the containers built so far are released on the way out.
  py::object operator()(const ResultValue& v) {
    using K = ResultValue::Kind;
    switch (v.kind) {
      case K::kNull: return py::none();
      case K::kBool: return py::bool_(v.truth);
      case K::kInteger: return steal(PyLong_FromLongLong(v.integer));
      case K::kNumber: return number(v.number);
      // Bytes that are not UTF-8 raise UnicodeDecodeError here rather than being replaced, so a
      // result text is either exact or an error.
      case K::kText: return steal(PyUnicode_DecodeUTF8(v.text.data(), static_cast<Py_ssize_t>(v.text.size()), "strict"));
      case K::kArray: {
        // A list made with a size starts with empty slots, which PyList_SET_ITEM fills without
        // checks. The macro steals the reference it is given, hence release(). If an item throws
        // half way, the list is dropped with the rest of its slots still empty, which Python's
        // list allows.
        py::list list(v.items.size());
        for (std::size_t i = 0; i < v.items.size(); ++i) PyList_SET_ITEM(list.ptr(), i, (*this)(v.items[i]).release().ptr());
        // The function returns py::object, not py::list, so the move hands over the reference
        // instead of counting it up and down. The dict below is returned in the same way.
        return std::move(list);
      }
      // What is left is the object kind: keys[i] is the name of items[i], so both vectors must
      // have the same length and order. The Python dict keeps the order of insertion, which is the
      // order of the members in the results.
      default: {
        py::dict dict;
        // Unlike the list macro, PyDict_SetItem takes references of its own, so the temporaries
        // here are passed by ptr() and released normally. A key that came twice would keep its
        // later value, as in json.loads.
        for (std::size_t i = 0; i < v.items.size(); ++i)
          if (PyDict_SetItem(dict.ptr(), key(v.keys[i]).ptr(), (*this)(v.items[i]).ptr()) != 0) throw py::error_already_set();
        return std::move(dict);
      }
    }
  }

 private:
  // Takes only new references, since it becomes their owner; a borrowed pointer passed here would
  // be released once too often. A null result means that the C call has set a Python error, which
  // is thrown on.
  static py::object steal(PyObject* p) {
    if (p == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(p);
  }
  static py::object number(double v) {
    // A not-a-number compares unequal to itself and so goes straight to the float at the end, as
    // does a value with a fraction such as 0.5.
    if (std::floor(v) == v) {  // a whole number: its text may have neither point nor exponent
      // The last byte is kept back from to_chars so that the terminator always has room.
      // PyLong_FromString and strpbrk both need a terminated text.
      char buf[64];
      *std::to_chars(buf, buf + sizeof buf - 1, v).ptr = '\0';
      // The text decides the type, not the size of the number. 10000.0 is written "10000" and
      // becomes the int 10000, while 100000.0 is written "1e+05", which is shorter than its
      // digits, and stays a float. Minus zero is written "-0" and becomes the int 0.
      if (std::strpbrk(buf, ".e") == nullptr) return steal(PyLong_FromString(buf, nullptr, 10));
    }
    return steal(PyFloat_FromDouble(v));
  }
  // The keys are the writer's literals: one str each.
  const py::object& key(const char* k) {
    // The map is keyed by the address of the literal, not by its characters, so a lookup reads no
    // text. Equal names at two addresses would only cost a second entry. A new entry starts as a
    // null object and is filled on first use.
    py::object& s = keys_[k];
    if (!s) s = steal(PyUnicode_InternFromString(k));
    return s;
  }
  // The cache lasts for one conversion, so a name repeated in every row is made once. key() hands
  // out references into the map while nested values may add new entries; that works because an
  // unordered_map keeps its elements in place when it grows.
  std::unordered_map<const char*, py::object> keys_;
};

// The dict of the JSON results, or AnalysisError for a stop.  Status 6 is no
// stop: every result that could be computed is there, and the warnings say
// which could not.
py::object finish(const RunResult& r) {
  // The exception left on this thread by python_interrupted is raised as it stands, so a SIGINT
  // handler of the user's that raises something other than KeyboardInterrupt is respected too.
  // This depends on finish() running on the thread that ran the analysis. Without a pending
  // exception the status goes on to become an AnalysisError.
  if (r.status == kExitInterrupted && PyErr_Occurred() != nullptr) throw py::error_already_set();
  // The exception class is written in Python and lives in the module's own dict, so it is looked
  // up by importing the module by name. During a call the module is already loaded, and the import
  // is only a lookup.
  py::module_ self = py::module_::import("torrenta");
  if (r.status != kExitNormal && r.status != kExitUncomputed) {
    // An instance is built first, so that status, message and log are set by the Python __init__.
    // PyErr_SetObject then makes it the current error, and error_already_set picks up that current
    // error for pybind11 to raise.
    py::object error = self.attr("AnalysisError")(r.status, text(r.message), text(r.log));
    PyErr_SetObject(self.attr("AnalysisError").ptr(), error.ptr());
    throw py::error_already_set();
  }
  return ResultObjects()(r.results);
}

// Called with the GIL released, so nothing in here may create or touch a Python object. That is
// why the path and the options arrive as C++ strings and the outcome leaves as a RunResult.
RunResult run_spec_file(const std::string& path, bool outputs, const std::vector<std::string>& compare,
                        bool interruptible) {
  RunResult r;
  // Must be in place before analyse_spec_file prints or asks anything. It is declared after r, so
  // it is destroyed first, and the thread's streams are reset before the caller gets to see the
  // result.
  InProcessRun run(interruptible);
  // With an error code the test does not throw: a path that cannot be examined counts as missing
  // and ends in the same file error.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // As torrenta without a terminal: nobody could type another name.
    r.status = kExitFileError;
    r.message = "File does not exist: " + path;
    return r;
  }
  OutputSwitches switches;
  // Asks for the results as values in out.json_values, which finish() needs whether or not files
  // are written. Writing the files is governed separately by discard_outputs, the opposite of the
  // caller's outputs.
  switches.json_values = true;
  switches.discard_outputs = !outputs;
  switches.compare = compare;
  AnalysisOutcome out;
  r.status = analyse_spec_file(path, switches, out);
  r.message = out.stop_reason;
  r.results = std::move(out.json_values);
  // Read after the analysis has ended and while run still exists, so that it holds all of the
  // lines, including those printed just before a stop.
  r.log = run.console();
  return r;
}

// The counterpart of run_spec_file for a record in memory, under the same rule: the GIL is
// released, so only C++ values may be used. There is no file to look for, so every status comes
// from analyse_record itself.
RunResult run_record(const RecordInput& in, bool interruptible) {
  RunResult r;
  InProcessRun run(interruptible);
  RecordOutcome out;
  r.status = analyse_record(in, out, true);
  r.message = out.message;
  r.results = std::move(out.json_values);
  r.log = run.console();
  return r;
}

// ---- the arguments --------------------------------------------------------------

std::string shown(py::handle h) { return py::repr(h).cast<std::string>(); }

// Texts need a test of their own because Python would take them for sequences: "1950" iterates as
// four characters, and b"12" as the integers 49 and 50, which would pass as years.
bool is_text(py::handle h) { return PyUnicode_Check(h.ptr()) || PyBytes_Check(h.ptr()); }

// Runs the conversion `f` of the argument `name`: a Python error on the way
// (an int too large for a float, an object whose __float__ fails) comes out
// as TypeError or ValueError naming the argument.
template <class F>
auto converted(const std::string& name, F&& f) -> decltype(f()) {
  // Only errors that reach here as C++ exceptions are renamed. For example, 10**400 given as a
  // flow makes float() raise OverflowError, and the caller sees ValueError: "flows[3]: int too
  // large to convert to float".
  try {
    return f();
  } catch (py::error_already_set& e) {
    // The message is read first because the new exception replaces the old one. TypeError keeps
    // its type; every other Python error becomes ValueError, so that callers have just two types
    // to expect for a wrong argument.
    const std::string why = py::str(e.value()).cast<std::string>();
    if (e.matches(PyExc_TypeError)) throw py::type_error(name + ": " + why);
    throw py::value_error(name + ": " + why);
  }
}

// The number of dimensions of an array (anything with ndim), -1 for other
// objects.
long dimensions(py::handle h) {
  // The value -1 keeps plain Python objects apart from 0, which is what a NumPy scalar or a
  // zero-dimensional array reports. refuse_array lets both through, while items_of refuses 0 and
  // accepts -1.
  if (!py::hasattr(h, "ndim")) return -1;
  return converted("ndim", [&] { return py::cast<long>(py::int_(h.attr("ndim"))); });
}

// An array where one value is wanted.
void refuse_array(py::handle h, const std::string& name, const char* wanted) {
  // The exact checks leave out subclasses, which take the slower way below. For long records this
  // saves an attribute lookup for each value.
  if (PyLong_CheckExact(h.ptr()) || PyFloat_CheckExact(h.ptr())) return;  // the usual values, quickly
  // An array with a single element can convert itself to a float and would slip through as a
  // number, so anything with one dimension or more is refused before the conversion. NumPy scalars
  // have none and pass.
  const long dims = dimensions(h);
  if (dims > 0) throw py::type_error(name + ": " + wanted + ", not an array of " + std::to_string(dims) + " dimension(s)");
}

// A str as UTF-8; a str that has none (a lone surrogate) is refused.
std::string utf8_of(py::handle h, const std::string& name) {
  // The pointer belongs to the str object and is valid only as long as that object is, so the text
  // is copied on return. The size is passed along so that a NUL character inside the text does not
  // cut it short.
  Py_ssize_t size = 0;
  const char* p = PyUnicode_AsUTF8AndSize(h.ptr(), &size);
  if (p == nullptr) {
    // The encoding error must be cleared before shown() calls Python again, and it is replaced by
    // one that names the argument. Printing the value works all the same, because repr writes a
    // lone surrogate as an escape.
    PyErr_Clear();
    throw py::value_error(name + ": a text that cannot be written in UTF-8 (a lone surrogate), " + shown(h));
  }
  return std::string(p, static_cast<std::size_t>(size));
}

// A file name: str (in the file system's encoding), bytes or os.PathLike.
std::string path_of(py::handle h) {
  // Without this test a number would reach os.fsencode, whose own message does not say which types
  // spec_path takes.
  if (!(is_text(h) || py::hasattr(h, "__fspath__")))
    throw py::type_error("spec_path: a str, bytes or os.PathLike is needed, not " + shown(h));
  // os.fsencode accepts all three kinds and undoes the escapes Python uses for undecodable file
  // names, so a name from os.listdir comes back as the very bytes on disk.
  return converted("spec_path", [&] { return std::string(py::bytes(py::module_::import("os").attr("fsencode")(h))); });
}

// A year: an integer, or a float with an integral value (a pandas column of
// years with a gap is float).
long long year_of(py::handle h, const std::string& name) {
  // A bool is an int in Python, so True would otherwise become the year 1. These refusals come
  // before any conversion, so that the message shows the value the user gave.
  if (PyBool_Check(h.ptr()) || is_text(h) || h.is_none()) throw py::type_error(name + ": a year must be an integer, not " + shown(h));
  refuse_array(h, name, "a year must be an integer");
  // Holds for Python ints and NumPy integers. They take this way and not the float one, so that
  // large integers are not rounded before the range is checked.
  if (PyIndex_Check(h.ptr())) {
    const py::object index = converted(name, [&] { return py::reinterpret_steal<py::object>(PyNumber_Index(h.ptr())); });
    if (!index) throw py::error_already_set();
    // On overflow the call sets this flag to 1 or -1 and raises nothing. A year such as 2**63 thus
    // ends in a ValueError that names the argument, instead of a Python OverflowError that does
    // not.
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0) throw py::value_error(name + ": the year " + shown(h) + " is out of range");
    return v;
  }
  if (PyFloat_Check(h.ptr()) || PyObject_HasAttrString(h.ptr(), "__float__")) {
    const double d = converted(name, [&] { return py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(h))); });
    // Written as a negated condition so that not-a-number, for which both comparisons are false,
    // is refused. Infinity equals its own floor and is caught by the bound, which also keeps the
    // cast below within the range of long long. So 1950.0 gives 1950, and 1950.5 is an error.
    if (!(std::floor(d) == d && std::fabs(d) < 1e18)) throw py::value_error(name + ": " + shown(h) + " is not a whole year");
    return static_cast<long long>(d);
  }
  throw py::type_error(name + ": a year must be an integer, not " + shown(h));
}

// A flow or a setting: any real number; not-a-number and infinities go on
// to the readers, which refuse them as in a file.
double number_of(py::handle h, const std::string& name) {
  // A bool has __float__ and would pass as 0 or 1, so it is refused explicitly. Asking for
  // __float__ instead of a fixed list of types lets in NumPy scalars, Decimal and Fraction.
  if (PyBool_Check(h.ptr()) || is_text(h) || h.is_none() || !PyObject_HasAttrString(h.ptr(), "__float__"))
    throw py::type_error(name + ": a number is needed, not " + shown(h));
  refuse_array(h, name, "a number is needed");
  return converted(name, [&] { return py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(h))); });
}

// An upper bound: None, like +infinity, is no upper limit.
double upper_of(py::handle h, const std::string& name) {
  // Only None stands for a missing bound. A not-a-number, which pandas puts in an empty cell of a
  // numeric column, goes through number_of and is passed on as it is.
  return h.is_none() ? HUGE_VAL : number_of(h, name);
}

// An empty optional means that the argument was not given, which is different from zero:
// lothresh=0 is passed on as the value 0, and lothresh=None as no value.
std::optional<double> optional_number(py::handle h, const char* name) {
  if (h.is_none()) return std::nullopt;
  return number_of(h, name);
}

// The year goes through the same checks as those in years, so begin=1950.0 is accepted and
// begin=True is refused.
std::optional<long long> optional_year(py::handle h, const char* name) {
  if (h.is_none()) return std::nullopt;
  return year_of(h, name);
}

// Copies any iterable into a vector, so that callers can take its length and index it, even when
// it is a generator that can be run through only once. The order of the items is kept, and years
// and flows are paired by it.
std::vector<py::object> items_of(py::handle h, const std::string& name) {
  if (is_text(h)) throw py::type_error(name + ": a sequence is needed, not a text");
  // A dict would silently give its keys and a set would give its items in no useful order. Both
  // can be iterated, so they have to be turned away by type.
  if (PyDict_Check(h.ptr()) || PyAnySet_Check(h.ptr()))
    throw py::type_error(name + ": a sequence (in the order of the values) is needed, not a " + Py_TYPE(h.ptr())->tp_name);
  const long dims = dimensions(h);
  // Iterating over a two-dimensional array gives rows and not values, so the shape is checked
  // here, where the message can still name the whole argument. Lists and tuples report -1 and
  // pass.
  if (dims >= 0 && dims != 1)
    throw py::type_error(name + ": a sequence of values is needed, not an array of " + std::to_string(dims) + " dimension(s)");
  // The vector owns a reference to each item. This matters for arrays, which make a new scalar
  // object at each step that would otherwise be gone when the iterator moves on.
  std::vector<py::object> items;
  // The error may come from asking for an iterator or from any step of it. Both end as one
  // TypeError that names the argument, and the items read so far are dropped.
  try {
    for (py::handle item : py::iter(h)) items.push_back(py::reinterpret_borrow<py::object>(item));
  } catch (py::error_already_set&) {
    throw py::type_error(name + ": a sequence is needed, not " + shown(h));
  }
  return items;
}

// A row of `size` values.
std::vector<py::object> row_of(py::handle h, std::size_t size, const std::string& name, const char* layout) {
  // The exact length is checked here so that callers may index the row without a test of their
  // own. The layout text only serves the message, and must match the size that is passed with it.
  std::vector<py::object> row = items_of(h, name);
  if (row.size() != size) throw py::value_error(name + ": " + std::to_string(row.size()) + " values where " + layout + " is needed");
  return row;
}

// The rows are only converted here; whether begin lies before end, or lower below upper, is not
// looked at. h may be a DataFrame, a list of tuples, or any other sequence whose rows are
// sequences.
std::vector<RecordThreshold> thresholds_of(py::handle h) {
  // A DataFrame iterates over its column names: its rows are meant.
  py::object rows = py::hasattr(h, "itertuples") ? h.attr("itertuples")(py::arg("index") = false)
                                                 : py::reinterpret_borrow<py::object>(h);
  std::vector<RecordThreshold> out;
  for (const py::object& item : items_of(rows, "thresholds")) {
    // One row is added to out per turn, so its size is the index of the row being read and the
    // names count from 0 as in Python: the second row is "thresholds[1]".
    const std::string name = "thresholds[" + std::to_string(out.size()) + "]";
    const std::vector<py::object> v = row_of(item, 4, name, "(begin, end, lower, upper)");
    // A braced list is evaluated from left to right, so of several bad values in a row the first
    // is reported. An upper of None becomes infinity: (1950, 1965, 0, None) gives 1950, 1965, 0
    // and no upper limit.
    out.push_back({year_of(v[0], name + " begin"), year_of(v[1], name + " end"), number_of(v[2], name + " lower"),
                   upper_of(v[3], name + " upper")});
  }
  return out;
}

std::vector<RecordInterval> intervals_of(py::handle h) {
  // Asking for items() admits a dict and a pandas Series alike. A plain list of pairs has no such
  // method and is refused, although its contents could be read.
  if (!py::hasattr(h, "items")) throw py::type_error("intervals: a mapping year -> (lower, upper) is needed, not " + shown(h));
  std::vector<RecordInterval> out;
  for (const py::object& pair : items_of(h.attr("items")(), "intervals")) {
    const std::vector<py::object> kv = row_of(pair, 2, "intervals", "(year, (lower, upper))");
    // The year is converted first because the names of the two bounds are built from it. Errors
    // are thus reported as "intervals[1950] lower", by year and not by position, since a mapping
    // has no index the user would know.
    const long long year = year_of(kv[0], "intervals (a year)");
    const std::string name = "intervals[" + std::to_string(year) + "]";
    const std::vector<py::object> b = row_of(kv[1], 2, name, "(lower, upper)");
    // Each interval is added in the order the mapping yields it. As with the thresholds, an upper
    // of None becomes infinity.
    out.push_back({year, number_of(b[0], name + " lower"), upper_of(b[1], name + " upper")});
  }
  return out;
}

// A truth value of a mask: a Python bool or a NumPy one (what a boolean
// array or Series yields).
bool is_truth(py::handle h) {
  // A NumPy bool is not a Python bool, so it is recognised by its dtype, whose kind is "b" for
  // booleans. This way the module needs neither NumPy's headers nor an import of NumPy.
  if (PyBool_Check(h.ptr())) return true;
  if (!py::hasattr(h, "dtype")) return false;
  py::object dtype = h.attr("dtype");
  return py::hasattr(dtype, "kind") && py::str(dtype.attr("kind")).cast<std::string>() == "b";
}

// A switch: True or False (a NumPy bool too).
bool truth_of(py::handle h, const char* name) {
  // Numbers are refused, so that outputs=1 or outputs="no" raises TypeError instead of being taken
  // as true.
  if (!is_truth(h)) throw py::type_error(std::string(name) + ": True or False is needed, not " + shown(h));
  return py::cast<bool>(py::bool_(py::reinterpret_borrow<py::object>(h)));
}

// The historic peaks: their years, or a mask of truth values over `years`.
std::vector<long long> historic_of(py::handle h, const std::vector<long long>& years) {
  // The items are read once into a vector, because they are gone over twice: once to tell a mask
  // from years, and once to use them.
  const std::vector<py::object> items = items_of(h, "historic");
  // Only a list made up entirely of truth values is a mask. A mixed list such as [True, 1913] is
  // read as years, where year_of refuses the True and names it historic[0]. An empty list is no
  // mask and gives no historic peak, however many years there are.
  const bool mask = !items.empty() && std::all_of(items.begin(), items.end(), is_truth);
  std::vector<long long> out;
  if (!mask) {
    for (std::size_t i = 0; i < items.size(); ++i)
      out.push_back(year_of(items[i], "historic[" + std::to_string(i) + "]"));
    return out;
  }
  // The mask is matched to the years by position, so a different length would mark the wrong
  // peaks.
  if (items.size() != years.size())
    throw py::value_error("historic: a mask of " + std::to_string(items.size()) + " values for " +
                          std::to_string(years.size()) + " years");
  // With the years 1897, 1913, 1931 and the mask True, True, False the result is 1897 and 1913.
  // From here on both forms of the argument are the same list of years.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (py::cast<bool>(py::bool_(items[i]))) out.push_back(years[i]);
  return out;
}

// A word of the specification file: one word, no blanks.
std::string word_of(py::handle h, const char* name) {
  // Bytes are refused here, unlike in path_of, since the word has to be a text with a known
  // encoding.
  if (!PyUnicode_Check(h.ptr())) throw py::type_error(std::string(name) + ": a text is needed, not " + shown(h));
  const std::string w = utf8_of(h, name);
  // A blank would end the word in a specification file, so a value holding one could not have come
  // from there. An empty text has no blank and passes this test; judging it is left to whoever
  // reads the word.
  if (w.find_first_of(" \t\r\n") != std::string::npos) throw py::value_error(std::string(name) + ": one word without blanks, not " + shown(h));
  return w;
}

// Differs from word_of in allowing blanks and tabs, as a station name has them. Only line breaks
// are refused, since the text stands for the rest of one line.
std::string line_of(py::handle h, const char* name) {
  if (!PyUnicode_Check(h.ptr())) throw py::type_error(std::string(name) + ": a text is needed, not " + shown(h));
  const std::string s = utf8_of(h, name);
  if (s.find_first_of("\r\n") != std::string::npos) throw py::value_error(std::string(name) + ": one line of text, not " + shown(h));
  return s;
}

// The skew options of compare=: words, each one of the four options.
std::vector<std::string> compared_of(py::object compare) {
  // None and an empty sequence both give an empty list, which asks for no comparison.
  std::vector<std::string> opts;
  if (compare.is_none()) return opts;
  // items_of would refuse a text as well, but this message says what is wanted. The slip is an
  // easy one: compare="WEIGHTED" instead of compare=["WEIGHTED"].
  if (is_text(compare)) throw py::type_error("compare: a sequence of skew options, not " + shown(compare));
  const std::vector<py::object> cs = items_of(compare, "compare");
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const std::string name = "compare[" + std::to_string(i) + "]";
    // skew_option_of gives the option to be stored, and an empty text marks a word that is none.
    // The check is made here so that the error names the entry, such as compare[1], before any
    // analysis starts.
    const std::string opt = skew_option_of(word_of(cs[i], name.c_str()));
    if (opt.empty())
      throw py::value_error(name + ": " + shown(cs[i]) + " is not a skew option; give STATION, WEIGHTED, "
                            "GENERALIZED or GENERAL/VAR");
    opts.push_back(opt);
  }
  return opts;
}

// Works in three steps: convert the arguments with the GIL held, analyse without it, and build the
// answer with it again. A wrong argument raises in the first step, before any file is opened.
py::object analyse(py::object spec_path, py::object outputs, py::object compare) {
  const std::string path = path_of(spec_path);
  if (path.empty()) throw py::value_error("spec_path: an empty name");
  const bool wanted = truth_of(outputs, "outputs");
  const std::vector<std::string> compared = compared_of(compare);
  const bool interruptible = on_main_thread();
  // Declared outside the block, so that it outlives the release of the GIL and can be handed to
  // finish().
  RunResult r;
  {
    // The GIL comes back when the block ends, also if the analysis throws. The inner braces are
    // therefore needed: finish() creates Python objects and must not run before that point.
    py::gil_scoped_release release;
    r = run_spec_file(path, wanted, compared, interruptible);
  }
  return finish(r);
}

// Follows the same three steps as analyse(), with the arguments gathered into a RecordInput. The
// conversions run one after another and the first bad one raises, so their order decides which of
// several errors the user sees.
py::object analyse_record_py(py::object years, py::object flows, py::object begin, py::object end,
                             py::object thresholds, py::object intervals, py::object historic,
                             py::object historic_begin, py::object historic_threshold, py::object genskew,
                             py::object skewsd, py::object skewopt, py::object lotype,
                             py::object lothresh, py::object gage_base, py::object station, py::object aeps,
                             py::object conflevel, py::object compare) {
  RecordInput in;
  const std::vector<py::object> ys = items_of(years, "years");
  const std::vector<py::object> fs = items_of(flows, "flows");
  // Checked before the loop, which indexes both vectors with the one counter.
  if (ys.size() != fs.size())
    throw py::value_error("flows: " + std::to_string(fs.size()) + " flows for " + std::to_string(ys.size()) + " years");
  for (std::size_t i = 0; i < ys.size(); ++i) {
    in.years.push_back(year_of(ys[i], "years[" + std::to_string(i) + "]"));
    in.flows.push_back(number_of(fs[i], "flows[" + std::to_string(i) + "]"));
  }
  // The Python arguments that are None leave their vectors empty.
  if (!intervals.is_none()) in.intervals = intervals_of(intervals);
  if (!thresholds.is_none()) in.thresholds = thresholds_of(thresholds);
  // Must come after the loop over the years, because a mask is resolved against in.years. By then
  // a year given as the float 1950.0 is already an integer.
  if (!historic.is_none()) in.historic = historic_of(historic, in.years);
  in.historic_begin = optional_year(historic_begin, "historic_begin");
  in.historic_threshold = optional_number(historic_threshold, "historic_threshold");
  in.begin = optional_year(begin, "begin");
  in.end = optional_year(end, "end");
  in.genskew = optional_number(genskew, "genskew");
  in.skewsd = optional_number(skewsd, "skewsd");
  in.lothresh = optional_number(lothresh, "lothresh");
  in.gage_base = optional_number(gage_base, "gage_base");
  // Only the form of the word is checked here, unlike the options of compare, which are matched at
  // once. An unknown skewopt is passed on with the record.
  in.skewopt = word_of(skewopt, "skewopt");
  in.lotype = word_of(lotype, "lotype");
  in.station = line_of(station, "station");
  in.conflevel = optional_number(conflevel, "conflevel");
  // The probabilities are passed on in the order given, and only their being numbers is checked
  // here.
  if (!aeps.is_none()) {
    const std::vector<py::object> ps = items_of(aeps, "aeps");
    for (std::size_t i = 0; i < ps.size(); ++i) in.aeps.push_back(number_of(ps[i], "aeps[" + std::to_string(i) + "]"));
  }
  in.compare = compared_of(compare);
  const bool interruptible = on_main_thread();
  RunResult r;
  {
    // Everything the analysis needs has been copied into in, so other Python threads may change
    // the caller's lists or arrays during the run without any effect on it.
    py::gil_scoped_release release;
    r = run_record(in, interruptible);
  }
  return finish(r);
}

// The parts written in Python: the exception and the pandas tables.
const char* const kPythonPart = R"PY(
class AnalysisError(Exception):
    """An analysis that stopped before its results.

    status  -- the exit status torrenta would end with (1 input error,
               2 file error, 3 no data file or no THRESHOLD, 4 the fit cannot
               go on, 5 a fatal numerical error)
    message -- the reason of the stop; for analyse_record the values are
               named as in the arguments ("thresholds[1]", "flows[3] (year
               1953)", "intervals[1950]", "skewopt")
    log     -- the console lines of the analysis up to the stop
    """

    def __init__(self, status, message, log=""):
        super().__init__(status, message, log)
        self.status = status
        self.message = message
        self.log = log

    def __str__(self):
        return f"{self.message} (status {self.status})"


def to_frames(result):
    """The results of analyse() or analyse_record() as two pandas DataFrames.

    Returns (estimates, years):
      estimates -- the 15 rows of result["estimates"]: aep, return_period,
                   non_exceedance, estimate, at_site_estimate, ci_low,
                   ci_high, confidence_level, variance_log10
      years     -- one row per retained year (result["representation"]):
                   year, q_lower, q_upper, t_lower, t_upper, kind, and for the
                   exact peaks plotting_position (exceedance probability),
                   fitted_flow and historic from result["observations"]
    A missing value (null in the JSON) is NaN.  pandas is imported here
    only; without it an ImportError says so.
    """
    try:
        import pandas
    except ImportError as err:
        raise ImportError("torrenta.to_frames needs pandas (Debian: python3-pandas)") from err

    def frame(rows, columns):
        f = pandas.DataFrame(rows, columns=columns)
        for c in columns:
            if c not in ("kind", "historic"):
                f[c] = pandas.to_numeric(f[c])
        return f

    estimates = frame(result["estimates"],
                      ["aep", "return_period", "non_exceedance", "estimate", "at_site_estimate",
                       "ci_low", "ci_high", "confidence_level", "variance_log10"])
    years = frame(result["representation"],
                  ["year", "q_lower", "q_upper", "t_lower", "t_upper", "kind"])
    exact = frame(result["observations"], ["year", "plotting_position", "fitted_flow", "historic"])
    return estimates, years.merge(exact, on="year", how="left")


# The annual exceedance probabilities of the estimates, as the results give them.
STANDARD_AEPS = (0.995, 0.99, 0.95, 0.9, 0.8, 0.6667, 0.5, 0.4292, 0.2, 0.1, 0.04, 0.02, 0.01, 0.005, 0.002)


def _summary_columns():
    columns = ["status", "message", "mean", "standard_deviation", "skew", "at_site_skew",
               "warnings", "low_outliers_censored", "uncomputed"]
    for kind in ("q", "ci_low", "ci_high"):
        columns += [f"{kind}_{aep!r}" for aep in STANDARD_AEPS]
    return columns


def _summary(outcome):
    """One row of analyse_many's table from a result dict or an error."""
    if not isinstance(outcome, dict):
        status = outcome.status if isinstance(outcome, AnalysisError) else -1
        message = outcome.message if isinstance(outcome, AnalysisError) else f"{type(outcome).__name__}: {outcome}"
        return (status, message) + (None,) * (len(_summary_columns()) - 2)
    m = outcome["moments"]["with_regional_skew"]
    by_aep = {e["aep"]: e for e in outcome["estimates"]}
    uncomputed = (any(v is None for part in ("with_regional_skew", "at_site") for v in outcome["moments"][part].values())
                  or any(v is None for e in outcome["estimates"] for v in e.values()))
    row = [0, "", m["mean"], m["standard_deviation"], m["skew"], outcome["moments"]["at_site"]["skew"],
           len(outcome["warnings"]), outcome["low_outliers"]["censored"], uncomputed]
    for kind in ("estimate", "ci_low", "ci_high"):
        row += [by_aep[aep][kind] if aep in by_aep else None for aep in STANDARD_AEPS]
    return tuple(row)


def _analyse_one(record):
    try:
        if isinstance(record, dict):
            return analyse_record(**record)
        return analyse(record)
    except (AnalysisError, TypeError, ValueError) as err:
        return err


def _summary_frame(rows):
    import pandas
    summary = pandas.DataFrame.from_records(rows, columns=_summary_columns())
    for c in summary.columns:
        if c not in ("message", "uncomputed"):
            summary[c] = pandas.to_numeric(summary[c])
    return summary


def _analyse_chunk(chunk, keep_results):
    """A worker's part of analyse_many: its table of summaries (and the
    results).  A table travels back as a few arrays; rows of Python numbers
    took four times the memory in the parent, gigabytes at a million records."""
    outcomes = [_analyse_one(r) for r in chunk]
    return _summary_frame([_summary(o) for o in outcomes]), (outcomes if keep_results else None)


def _analyse_chunk_args(args):
    return _analyse_chunk(*args)


def analyse_many(records, workers=None, *, keep_results=True, chunk_size=None, context=None):
    """Analyses many records on worker processes.

    records      -- a sequence whose items are dicts of analyse_record's
                    arguments or specification file names (for analyse,
                    outputs=False)
    workers      -- the number of worker processes (None: os.cpu_count());
                    0 analyses in this process
    keep_results -- also return each record's result dict (or its error);
                    False sends back the summaries only (much less to copy)
    chunk_size   -- records per call of a worker (None: the records spread
                    over about eight chunks per worker, at most 2000 each)
    context      -- the multiprocessing start method ("forkserver" where
                    there is one, else "spawn"); never "fork": the workers
                    start as fresh interpreters that import torrenta

    Returns (summary, results): summary a pandas DataFrame with one row per
    record, in the order of the records -- status (0 results, the
    AnalysisError status of a stop, -1 an argument of the wrong kind),
    message (of a stop or an argument error), mean, standard_deviation,
    skew (the moments with the regional skew), at_site_skew, warnings
    (their number), low_outliers_censored, uncomputed (True when a moment
    or an estimate is null: the results of exit status 6), and q_<aep>, ci_low_<aep>,
    ci_high_<aep> at the 15 standard AEPs (STANDARD_AEPS; NaN where not
    computed or after a stop); results the list of result dicts and
    exceptions (None with keep_results=False).  Each record's result is the
    one a single call gives.
    """
    import math
    import multiprocessing
    import os
    try:
        import pandas
    except ImportError as err:
        raise ImportError("torrenta.analyse_many needs pandas (Debian: python3-pandas)") from err
    records = list(records)
    for i, r in enumerate(records):
        if not isinstance(r, (dict, str, bytes, os.PathLike)):
            raise TypeError(f"records[{i}]: a dict of analyse_record's arguments or a file name is needed, "
                            f"not {type(r).__name__}")
    if workers is None:
        workers = os.cpu_count() or 1
    if not isinstance(workers, int) or isinstance(workers, bool) or workers < 0:
        raise TypeError(f"workers: a number of processes (0 or more) is needed, not {workers!r}")
    if workers == 0 or not records:
        summary, results = _analyse_chunk(records, keep_results)
    else:
        size = chunk_size or max(1, min(2000, math.ceil(len(records) / (workers * 8))))
        chunks = [records[i:i + size] for i in range(0, len(records), size)]
        methods = multiprocessing.get_all_start_methods()
        ctx = multiprocessing.get_context(context or ("forkserver" if "forkserver" in methods else "spawn"))
        tables, results = [], []
        with ctx.Pool(min(workers, len(chunks))) as pool:
            for table, part_results in pool.imap(_analyse_chunk_args, [(c, keep_results) for c in chunks]):
                tables.append(table)
                if keep_results:
                    results += part_results
        # Column types as one table of every row would have them (int64, or
        # float64 where some row has none; bool, or object with a None).
        summary = pandas.concat(tables, ignore_index=True)
    return summary, (results if keep_results else None)
)PY";

// Becomes torrenta.__doc__. It promises behaviour that is spread over this module, such as the
// released GIL, the kept console lines and the exception types, so a change to any of these has to
// be made here too.
const char* const kModuleDoc = R"(Flood-frequency analysis of one stream gauge (log-Pearson Type III fitted
with the Expected Moments Algorithm), in process.

analyse(spec_path, outputs=False)  -- a specification file and its data file
analyse_record(years, flows, ...)  -- a record held in Python
analyse_many(records, workers)     -- many records on worker processes
to_frames(result)                  -- the results as pandas DataFrames
AnalysisError                      -- raised when an analysis stops

The results are the dict of the JSON results file that torrenta writes
(JSON YES): the same members with the same values.  Warnings are its
"warnings" list.  The console lines of an analysis are not printed; after a
stop they are AnalysisError.log.  No prompt or pause ever waits for the
keyboard.

The results are built from the values the JSON results file is written
from: they equal json.loads of the file exactly.  Each call is one analysis
with objects of its own, and the GIL is released while it analyses, so calls
on several threads run at the same time.  Ctrl-C during a call on the main
thread ends the analysis between two of its steps and raises
KeyboardInterrupt, leaving no file behind.  An argument of the wrong kind
raises TypeError or ValueError naming it.)";

// The first line is the signature that help() shows, written by hand because pybind11's own is
// switched off. It has to be kept in step with the arguments and defaults given to m.def below.
const char* const kAnalyseDoc = R"(analyse(spec_path, outputs=False, *, compare=None) -> dict

Analyses the specification file spec_path (str, bytes or os.PathLike) as
torrenta does: the data file named by its I line is looked for in the
working folder and beside the specification file.

outputs=False: nothing is written anywhere, not even a temporary file.
outputs=True: the files torrenta writes are written too (the report, and the
CSV, JSON, plot and tables the specification file asks for), beside the
specification file under the same names; an existing file is never
overwritten (a rerun numbers its outputs).

compare: skew options (STATION, WEIGHTED, GENERALIZED, GENERAL/VAR) fitted
as well, as if the specification file had COMPARE lines for them; the
results then hold "comparisons", one entry per option other than the main
one (the main option and repeats are left out).

Returns the JSON results as a dict, also after results that could not be
computed (exit status 6: nulls in the results, each named in "warnings").
A stop raises AnalysisError with the exit status and the message, a
missing specification file status 2; a spec_path that is no file name or
outputs not True or False raises TypeError or ValueError naming it.  Calls
on several threads run at the same time; Ctrl-C raises KeyboardInterrupt
within a few hundredths of a second and leaves no file.)";

// As with analyse(), the signature is written by hand, so a new argument has to be added in four
// places: here, in the parameters of analyse_record_py, in its conversions, and in the list of
// py::arg.
const char* const kRecordDoc = R"(analyse_record(years, flows, *, begin=None, end=None, thresholds=None,
               intervals=None, historic=None, historic_begin=None,
               historic_threshold=None, genskew=None, skewsd=None,
               skewopt="STATION", lotype="GB", lothresh=None, gage_base=None,
               station="", aeps=None, conflevel=None, compare=None) -> dict

Analyses a record held in memory, read with the rules and checks of the
specification file and the data file: each argument stands for a keyword
or for records of the files, and a value that a file could not hold stops
the same way, its message naming the argument instead of a line.  Without
thresholds the rows are those torrenta-import writes for the same peaks,
so a gauge with gaps and historic floods is analysed as its imported files:

    result = torrenta.analyse_record(
        [1897, 1913, 1931, 1932, ..., 1945, 1950, ..., 1965],   # a gap 1946-1949
        [41200, 52400, 7940, 13000, ...],
        historic=[1897, 1913],        # code 7 peaks, not systematic
        historic_threshold=30000,     # or the smallest historic peak
        lotype="MGBT")

years, flows  -- sequences (lists, tuples, numpy arrays, pandas Series) of
                 equal length: the peak flow of each year, known exactly
                 (Q records).  Years are integers (or floats with whole
                 values); a year given twice gives a warning and the later
                 value is used, as in a data file.
begin, end    -- the analysis period (BEGYEAR, ENDYEAR); None: the first
                 and the last year of years, intervals and threshold rows.
thresholds    -- perception thresholds (THRESHOLD lines): rows
                 (begin_year, end_year, lower, upper), a sequence of such
                 rows or a DataFrame with these four columns; lower = 0:
                 every peak was recorded; upper None or math.inf: no upper
                 limit (1e99 in a file).  None: the rows of torrenta-import,
                 built from the years and intervals: one row
                 (first, last, 0, None) per run of consecutive years with a
                 systematic peak (a gap carries no information), and for
                 each stretch outside those runs that holds historic peaks
                 a historical period, from the year after the run before it
                 (or its first historic peak) to the year before the run
                 after it (or its last historic peak), lower threshold
                 historic_threshold or the stretch's smallest historic peak.
intervals     -- a mapping year -> (lower, upper) (dict, or pandas Series of
                 pairs) of peaks known only to lie between two flows (QINT
                 records); upper None or math.inf: only known to exceed lower.
historic      -- the historic peaks (code 7 of a peak-flow file): their
                 years (of years or intervals), or a mask of booleans over
                 years (a list, a boolean array or Series).  A historic
                 interval's flow for the threshold is its lower bound (its
                 upper when the lower is 0).  None: no historic peak.
historic_begin -- the first year of the historical period before the
                 systematic record (--hist-begin of torrenta-import): the
                 period of the first historic peaks starts there, or without
                 such peaks one opens there under historic_threshold.
historic_threshold -- the lower perception threshold of the historical
                 periods (--hist-threshold): a flood above it in those years
                 would be known.  None: the smallest historic peak of each
                 period, an assumption to confirm.
                 historic, historic_begin and historic_threshold shape the
                 default rows; with thresholds given they stop the analysis.
genskew, skewsd, skewopt -- the regional skew, its standard error and how the
                 skews are combined (GENSKEW, SKEWSD, SKEWOPT; skewopt one of
                 STATION, WEIGHTED, GENERALIZED, GENERAL/VAR, read as in a
                 file: any case; the start of exactly one of them is read
                 as that option with a warning, any other word is an error).
lotype        -- "GB" or "MGBT", the low-outlier test (LOTYPE).
lothresh      -- a low-outlier threshold of the user's (LOTHRESH).
gage_base     -- the gauge base discharge (GAGEBASE).
station       -- the station text (STATION; at most 72 characters are kept).
aeps          -- annual exceedance probabilities (each above 0 and below 1)
                 whose estimates and limits the results add to the standard
                 fifteen, in order of probability (AEP).
conflevel     -- the two-sided level of the confidence limits, above 0.5 and
                 below 1 (CONFLEVEL; default 0.95).
compare       -- skew options fitted as well (COMPARE), each STATION,
                 WEIGHTED, GENERALIZED or GENERAL/VAR in any case: the
                 results then hold "comparisons", one entry per option
                 other than skewopt, with its skew_option, moments,
                 confidence_level and quantiles (aep, estimate, lower,
                 upper at the AEPs 0.5, 0.1, 0.02, 0.01, 0.002 and those of
                 aeps).  An option that needs genskew (and for WEIGHTED and
                 GENERAL/VAR skewsd) stops the analysis.

Returns the dict of the JSON results; its settings "spec_file" and
"data_file" are "" (there are no files), and its "warnings" are those of
the JSON results torrenta writes for the same analysis.  A stop raises AnalysisError with
the exit status a file would give and the message (for instance
"Input error in intervals[1950]: lower bound 5000 exceeds upper bound 3000",
status 1; fewer than 3 years to fit, status 4); an argument of the wrong
kind raises TypeError or ValueError naming it.  Nothing is written to any
file.  Calls on several threads run at the same time; Ctrl-C raises
KeyboardInterrupt within a few hundredths of a second.)";

}  // namespace

PYBIND11_MODULE(torrenta, m) {
  // Comes first, so that the handlers are settled before any function of the module can be called.
  keep_interpreter_handlers();
  // The setting holds for as long as this object lives, which is the rest of the function, so it
  // has to be made before the first m.def.
  py::options options;
  options.disable_function_signatures();  // the docstrings begin with their own
  m.doc() = kModuleDoc;
  m.attr("__version__") = TORRENTA_VERSION;
  // Run in the module's own dict, so that the class and the functions become attributes of
  // torrenta. They call analyse and analyse_record, which are not defined yet at this point;
  // Python looks such names up only when a function is called, so the order does no harm.
  py::exec(kPythonPart, m.attr("__dict__"));
  // Pickle finds a class by its module and name. The workers of analyse_many send AnalysisError
  // objects back to the parent when the results are kept, so the class must name a module that can
  // be imported there.
  m.attr("AnalysisError").attr("__module__") = "torrenta";
  // Everything after kw_only must be given by name. The defaults are turned into Python objects
  // once, here, and go through the same conversions as values given by the user.
  m.def("analyse", &analyse, kAnalyseDoc, py::arg("spec_path"), py::arg("outputs") = false, py::kw_only(),
        py::arg("compare") = py::none());
  // pybind11 matches these names to the parameters of analyse_record_py by position alone. All of
  // the parameters are py::object, so two names in the wrong order would still compile and would
  // swap the values without an error. Keep both lists in the same order.
  m.def("analyse_record", &analyse_record_py, kRecordDoc, py::arg("years"), py::arg("flows"), py::kw_only(),
        py::arg("begin") = py::none(), py::arg("end") = py::none(), py::arg("thresholds") = py::none(),
        py::arg("intervals") = py::none(), py::arg("historic") = py::none(),
        py::arg("historic_begin") = py::none(), py::arg("historic_threshold") = py::none(), py::arg("genskew") = py::none(), py::arg("skewsd") = py::none(),
        py::arg("skewopt") = "STATION", py::arg("lotype") = "GB", py::arg("lothresh") = py::none(),
        py::arg("gage_base") = py::none(), py::arg("station") = "", py::arg("aeps") = py::none(),
        py::arg("conflevel") = py::none(), py::arg("compare") = py::none());
}
