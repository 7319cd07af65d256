"""torrenta.analyse_record: a record held in Python is read with the rules of
the files, so it gives what its files give."""
import math
import pickle
import re
from concurrent.futures import ThreadPoolExecutor

import pytest

import torrenta
from conftest import CASES, copy_case, read_case, run_torrenta, without_file_names

# Every gauge whose specification file uses only keywords that are arguments
# (left-tail censoring has none; willow_fork_all gives its units).
RECORD_CASES = sorted(set(CASES) - {"left_tail_censoring", "willow_fork_all"})


@pytest.mark.parametrize("name", RECORD_CASES)
def test_a_record_gives_the_results_of_its_files(name, in_folder):
    spec = copy_case(name, in_folder)
    from_files = without_file_names(torrenta.analyse(spec))
    result = torrenta.analyse_record(**read_case(name))
    assert (result["settings"]["spec_file"], result["settings"]["data_file"]) == ("", "")
    assert without_file_names(result) == from_files


YEARS = list(range(1951, 1981))
FLOWS = [1000.0 + 137 * (i * 7 % 11) + 13 * i for i in range(30)]
PEAKS = "".join(f"Q {y} {q!r}\n" for y, q in zip(YEARS, FLOWS))
SPEC = "I peaks.txt\nBEGYEAR 1951\nENDYEAR 1980\nTHRESHOLD 1951 1980 0 1e99\n"

# A value that a file could not hold either: the arguments, the same content
# as files, and the argument the message names instead of the file's line.
STOPS = {
    "a reversed interval": (dict(intervals={1960: (5000, 3000)}), SPEC, PEAKS + "QINT 1960 5000 3000\n",
                            "intervals[1960]"),
    "an unknown skew option": (dict(skewopt="STATOIN"), SPEC + "SKEWOPT STATOIN\n", PEAKS, "skewopt"),
    "an unknown low-outlier test": (dict(lotype="GBX"), SPEC + "LOTYPE GBX\n", PEAKS, "lotype"),
    "a negative skew error": (dict(skewsd=-0.5), SPEC + "SKEWSD -0.5\n", PEAKS, "skewsd"),
    "a reversed threshold row": (dict(thresholds=[(1951, 1980, 0, None), (1970, 1960, 100, math.inf)]),
                                 SPEC + "THRESHOLD 1970 1960 100 1e99\n", PEAKS, "thresholds[1]"),
    "a year outside 1 to 9999": (dict(years=YEARS + [0], flows=FLOWS + [1234.0], begin=1951, end=1980),
                                 SPEC, PEAKS + "Q 0 1234\n", "flows[30] (year 0)"),
    "a flow that is not a number": (dict(flows=FLOWS[:3] + [math.nan] + FLOWS[4:]), SPEC,
                                    PEAKS.replace(f"Q 1954 {FLOWS[3]!r}", "Q 1954 nan"), "flows[3] (year 1954)"),
    "fewer than 3 years": (dict(years=YEARS[:2], flows=FLOWS[:2]),
                           "I peaks.txt\nBEGYEAR 1951\nENDYEAR 1952\nTHRESHOLD 1951 1952 0 1e99\n", PEAKS, None),
    "no threshold row": (dict(thresholds=[]), "I peaks.txt\nBEGYEAR 1951\nENDYEAR 1980\n", PEAKS, None),
}


@pytest.mark.parametrize("case", sorted(STOPS))
def test_a_bad_value_stops_as_in_a_file_naming_the_argument(case, in_folder):
    kwargs, spec_text, data_text, label = STOPS[case]
    (in_folder / "gauge.spc").write_text(spec_text)
    (in_folder / "peaks.txt").write_text(data_text)
    status, console = run_torrenta(in_folder, "gauge.spc")
    assert status in (1, 3, 4)
    with pytest.raises(torrenta.AnalysisError) as stop:
        torrenta.analyse_record(**{"years": YEARS, "flows": FLOWS, **kwargs})
    assert stop.value.status == status
    if label is None:  # a stop that names no value: the reason torrenta gives
        with pytest.raises(torrenta.AnalysisError) as from_files:
            torrenta.analyse("gauge.spc")
        assert stop.value.message == from_files.value.message
    else:
        # The file's message with its place ("file peaks.txt, line 31, QINT")
        # replaced by the argument.
        what = re.search(r"Input error in file \S+, line \d+, \S+: (.*)", console).group(1)
        assert stop.value.message == f"Input error in {label}: {what}"
        assert stop.value.message in stop.value.log


def test_the_warnings_name_the_values():
    years = YEARS + [1953]
    flows = FLOWS[:2] + [-5.0] + FLOWS[3:] + [4000.0]
    warnings = torrenta.analyse_record(years, flows)["warnings"]
    assert "flows[2] (year 1953): the negative flow -5 is read as zero" in warnings
    assert ("two records for 1953, flows[2] (year 1953) and flows[30] (year 1953); "
            "the later (flows[30] (year 1953)) is used") in warnings


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(flows=FLOWS[:-1]), ValueError, "flows: 29 flows for 30 years"),
    (dict(flows=FLOWS[:-1] + ["1200"]), TypeError, "flows[29]: a number is needed"),
    (dict(years=YEARS[:-1] + [1980.5]), ValueError, "years[29]: 1980.5 is not a whole year"),
    (dict(skewopt="GENERAL VAR"), ValueError, "skewopt: one word without blanks"),
    (dict(station="two\nlines"), ValueError, "station: one line of text"),
    (dict(thresholds=[(1951, 1980, 0)]), ValueError, "thresholds[0]: 3 values where (begin, end, lower, upper)"),
    (dict(intervals=[(1960, 1, 2)]), TypeError, "intervals: a mapping year -> (lower, upper)"),
])
def test_an_argument_of_the_wrong_kind_raises_naming_it(kwargs, error, message):
    with pytest.raises(error, match="^" + re.escape(message)):
        torrenta.analyse_record(**{"years": YEARS, "flows": FLOWS, **kwargs})


def test_whole_float_years_and_an_open_upper_bound_read_as_in_a_file():
    base = torrenta.analyse_record(YEARS, FLOWS, thresholds=[(1951, 1980, 0, 1e99)], intervals={1960: (3000, 1e99)})
    other = torrenta.analyse_record([float(y) for y in YEARS], FLOWS, thresholds=[(1951, 1980, 0, None)],
                                    intervals={1960: (3000, math.inf)})
    assert other == base


def test_calls_from_several_threads_run_one_at_a_time():
    gauges = [read_case(n) for n in RECORD_CASES]
    serial = [torrenta.analyse_record(**g) for g in gauges]
    with ThreadPoolExecutor(max_workers=4) as pool:
        parallel = list(pool.map(lambda g: torrenta.analyse_record(**g), gauges * 4))
    assert parallel == serial * 4


def test_an_analysis_error_survives_pickling():
    """Dask and multiprocessing send a worker's exception back pickled."""
    with pytest.raises(torrenta.AnalysisError) as stop:
        torrenta.analyse_record(YEARS[:2], FLOWS[:2])
    copy = pickle.loads(pickle.dumps(stop.value))
    assert (type(copy), copy.status, copy.message, copy.log, str(copy)) == (
        torrenta.AnalysisError, 4, stop.value.message, stop.value.log, str(stop.value))
