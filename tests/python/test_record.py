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
    "a confidence level outside 0.5 to 1": (dict(conflevel=0.5), SPEC + "CONFLEVEL 0.5\n", PEAKS, "conflevel"),
    "an AEP outside 0 to 1": (dict(aeps=[0.001, 1.5]), SPEC + "AEP 0.001\nAEP 1.5\n", PEAKS, "aeps[1]"),
    "a compared option without a regional skew": (dict(compare=["STATION", "WEIGHTED"]),
                                                  SPEC + "COMPARE STATION\nCOMPARE WEIGHTED\n", PEAKS, "compare[1]"),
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


def test_aeps_add_the_rows_of_aep_lines(in_folder):
    (in_folder / "gauge.spc").write_text(SPEC + "AEP 0.25 0.001\n")
    (in_folder / "peaks.txt").write_text(PEAKS)
    from_files = without_file_names(torrenta.analyse("gauge.spc"))
    result = torrenta.analyse_record(YEARS, FLOWS, aeps=[0.001, 0.25])
    assert without_file_names(result) == from_files
    aeps = [e["aep"] for e in result["estimates"]]
    assert len(aeps) == 17 and aeps == sorted(aeps, reverse=True) and {0.25, 0.001} <= set(aeps)
    plain = torrenta.analyse_record(YEARS, FLOWS)["estimates"]
    assert [e for e in result["estimates"] if e["aep"] not in (0.25, 0.001)] == plain


def test_compare_gives_the_comparisons_of_compare_lines(in_folder):
    (in_folder / "gauge.spc").write_text(SPEC + "GENSKEW 0.2\nSKEWSD 0.4\nSKEWOPT WEIGHTED\n"
                                         "COMPARE STATION GENERALIZED\n")
    (in_folder / "peaks.txt").write_text(PEAKS)
    from_files = without_file_names(torrenta.analyse("gauge.spc"))
    result = torrenta.analyse_record(YEARS, FLOWS, genskew=0.2, skewsd=0.4, skewopt="WEIGHTED",
                                     compare=("station", "GENERALIZED"))
    assert without_file_names(result) == from_files
    assert [c["skew_option"] for c in result["comparisons"]] == ["STATION", "GENERALIZED"]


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
    # Containers without an order of values, and None, where a sequence is needed.
    (dict(years=dict.fromkeys(YEARS, 1)), TypeError, "years: a sequence (in the order of the values) is needed, not a dict"),
    (dict(flows=set(FLOWS)), TypeError, "flows: a sequence (in the order of the values) is needed, not a set"),
    (dict(thresholds={1951: (1980, 0, None)}), TypeError, "thresholds: a sequence (in the order of the values)"),
    (dict(years=None), TypeError, "years: a sequence is needed, not None"),
    (dict(historic=1955), TypeError, "historic: a sequence is needed, not 1955"),
    # None or a text where a number or a year is wanted.
    (dict(flows=FLOWS[:3] + [None] + FLOWS[4:]), TypeError, "flows[3]: a number is needed, not None"),
    (dict(years=[None] + YEARS[1:]), TypeError, "years[0]: a year must be an integer, not None"),
    (dict(thresholds=[(1951, 1980, None, None)]), TypeError, "thresholds[0] lower: a number is needed, not None"),
    (dict(thresholds=[(1951, None, 0, None)]), TypeError, "thresholds[0] end: a year must be an integer, not None"),
    (dict(genskew="0.1"), TypeError, "genskew: a number is needed, not '0.1'"),
    (dict(begin=[1951]), TypeError, "begin: a year must be an integer, not [1951]"),
    (dict(intervals={1960: 5}), TypeError, "intervals[1960]: a sequence is needed, not 5"),
    (dict(intervals={1960: (None, 2)}), TypeError, "intervals[1960] lower: a number is needed, not None"),
    (dict(intervals={"1960": (1, 2)}), TypeError, "intervals (a year): a year must be an integer, not '1960'"),
    (dict(lotype=None), TypeError, "lotype: a text is needed, not None"),
    (dict(station=b"Creek"), TypeError, "station: a text is needed, not b'Creek'"),
    # Values Python holds but a double or a file cannot.
    (dict(flows=[10 ** 400] + FLOWS[1:]), ValueError, "flows[0]: int too large to convert to float"),
    (dict(begin=10 ** 30), ValueError, "begin: the year 1000000000000000000000000000000 is out of range"),
    (dict(station="Creek \ud800"), ValueError, "station: a text that cannot be written in UTF-8"),
    (dict(skewopt="\udc80"), ValueError, "skewopt: a text that cannot be written in UTF-8"),
    (dict(intervals={1960: (1,)}), ValueError, "intervals[1960]: 1 values where (lower, upper) is needed"),
])
def test_an_argument_of_the_wrong_kind_raises_naming_it(kwargs, error, message):
    with pytest.raises(error, match="^" + re.escape(message)):
        torrenta.analyse_record(**{"years": YEARS, "flows": FLOWS, **kwargs})


@pytest.mark.parametrize("make, error, message", [
    (lambda np: dict(years=np.array([YEARS[:15], YEARS[15:]])), TypeError,
     "years: a sequence of values is needed, not an array of 2 dimension(s)"),
    (lambda np: dict(flows=np.array(FLOWS).reshape(30, 1)), TypeError,
     "flows: a sequence of values is needed, not an array of 2 dimension(s)"),
    (lambda np: dict(years=[np.array([y]) for y in YEARS]), TypeError,
     "years[0]: a year must be an integer, not an array of 1 dimension(s)"),
    (lambda np: dict(genskew=np.array([0.1, 0.2])), TypeError,
     "genskew: a number is needed, not an array of 1 dimension(s)"),
    (lambda np: dict(historic=np.zeros((2, 15), dtype=bool)), TypeError,
     "historic: a sequence of values is needed, not an array of 2 dimension(s)"),
])
def test_an_array_of_the_wrong_shape_raises_naming_the_argument(make, error, message):
    np = pytest.importorskip("numpy")
    with pytest.raises(error, match="^" + re.escape(message)):
        torrenta.analyse_record(**{"years": YEARS, "flows": FLOWS, **make(np)})


def test_numpy_scalars_and_arrays_of_one_dimension_are_values():
    np = pytest.importorskip("numpy")
    base = torrenta.analyse_record(YEARS, FLOWS, genskew=-0.1, skewsd=0.5, skewopt="WEIGHTED")
    other = torrenta.analyse_record(np.array(YEARS), np.array(FLOWS), genskew=np.float64(-0.1),
                                    skewsd=np.float32(0.5), skewopt="WEIGHTED")
    assert other == base


def test_whole_float_years_and_an_open_upper_bound_read_as_in_a_file():
    base = torrenta.analyse_record(YEARS, FLOWS, thresholds=[(1951, 1980, 0, 1e99)], intervals={1960: (3000, 1e99)})
    other = torrenta.analyse_record([float(y) for y in YEARS], FLOWS, thresholds=[(1951, 1980, 0, None)],
                                    intervals={1960: (3000, math.inf)})
    assert other == base


def test_calls_from_several_threads_give_the_serial_results():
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


@pytest.mark.parametrize("aep", [0.1, 0.01])
def test_limits_at_ninety_percent_follow_the_student_t_construction(aep):
    """The limits at CONFLEVEL 0.90 against scipy's Student t: the limits at
    0.95 and the variance of the JSON results give the method's t quantile
    and the slope beta of the standard error, as ci = yp +- sd t / (1 -+ beta
    t); nu is solved from that t with scipy, and the 0.90 limits follow from
    scipy's t quantile at 0.95 for the same nu.  Here nu is 70 to 170, where
    the method takes the t quantile from a normal approximation; it agrees
    with the exact one to a few 1e-6 in log10."""
    stats = pytest.importorskip("scipy.stats")
    optimize = pytest.importorskip("scipy.optimize")
    skew = dict(genskew=0.4, skewsd=0.3, skewopt="GENERALIZED")  # far from zero skew: no interpolated limits
    row95 = next(e for e in torrenta.analyse_record(YEARS, FLOWS, **skew)["estimates"] if e["aep"] == aep)
    result = torrenta.analyse_record(YEARS, FLOWS, conflevel=0.90, **skew)
    row90 = next(e for e in result["estimates"] if e["aep"] == aep)
    assert row90["confidence_level"] == 0.9 and row95["confidence_level"] == 0.95
    assert row90["estimate"] == row95["estimate"] and row90["variance_log10"] == row95["variance_log10"]
    yp = math.log10(row95["estimate"])
    sd = math.sqrt(row95["variance_log10"])
    up, down = (math.log10(row95["ci_high"]) - yp) / sd, (yp - math.log10(row95["ci_low"])) / sd
    t95 = 2.0 / (1.0 / up + 1.0 / down)
    beta = (1.0 / down - 1.0 / up) / 2.0
    nu = optimize.brentq(lambda n: stats.t.ppf(0.975, n) - t95, 0.5, 1e7, xtol=1e-12)
    t90 = stats.t.ppf(0.95, nu)
    assert math.log10(row90["ci_high"]) == pytest.approx(yp + sd * t90 / (1.0 - beta * t90), abs=1e-5)
    assert math.log10(row90["ci_low"]) == pytest.approx(yp - sd * t90 / (1.0 + beta * t90), abs=1e-5)
    assert row90["ci_low"] > row95["ci_low"] and row90["ci_high"] < row95["ci_high"]
