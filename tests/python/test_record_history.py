"""torrenta.analyse_record on a real gauge: gaps in the record and historic
peaks give the threshold rows torrenta-import writes, so a record held in
Python is analysed as the files the import writes for the same peaks."""
import math
import os
import subprocess
from pathlib import Path

import pytest

import torrenta
from conftest import executable_json, without_file_names

# Gauged 1931-1945 and 1950-1965, historic floods of 1897 and 1913 and one of
# 1948 in the gap, a greater-than peak (code 8) in 1958, an October peak
# (water year 1937) and a low outlier in 1962.
RDB = Path(__file__).with_name("data") / "test_creek.rdb"


def read_peaks(path):
    """The peaks of an RDB file: water years, flows (an interval (value,
    inf) for code 8) and the historic mask (code 7)."""
    years, flows, historic, intervals = [], [], [], {}
    lines = [line for line in path.read_text().splitlines() if not line.startswith("#")]
    header = lines[0].split("\t")
    for line in lines[2:]:
        row = dict(zip(header, line.split("\t")))
        year, month = int(row["peak_dt"][:4]), int(row["peak_dt"][5:7])
        year += month >= 10
        codes = row["peak_cd"].split(",")
        if "8" in codes:
            intervals[year] = (float(row["peak_va"]), math.inf)
            continue
        years.append(year)
        flows.append(float(row["peak_va"]))
        historic.append("7" in codes)
    return years, flows, historic, intervals


def imported_json(folder, *options):
    """The JSON results of torrenta on the files torrenta-import writes."""
    subprocess.run([os.environ["TORRENTA_IMPORT_EXE"], str(RDB), "--json", *options], cwd=folder, check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)
    result = without_file_names(executable_json(folder, "09999999.spc"))
    # The settings the import adds that analyse_record has no argument for.
    assert (result["settings"].pop("site"), result["settings"].pop("units")) == ("09999999", "ft3/s")
    return result


def record_json(**kwargs):
    years, flows, historic, intervals = read_peaks(RDB)
    args = dict(historic=historic, intervals=intervals, lotype="MGBT", station="USGS 09999999")
    result = without_file_names(torrenta.analyse_record(years, flows, **{**args, **kwargs}))
    assert (result["settings"].pop("site"), result["settings"].pop("units")) == (None, None)
    return result


@pytest.mark.parametrize("options, kwargs", [
    ((), {}),
    (("--hist-threshold", "30000"), dict(historic_threshold=30000)),
    (("--hist-begin", "1880", "--hist-threshold", "30000"), dict(historic_begin=1880, historic_threshold=30000)),
])
def test_a_record_with_gaps_and_history_is_analysed_as_its_imported_files(options, kwargs, tmp_path):
    imported = imported_json(tmp_path, *options)
    ours = record_json(**kwargs)
    for field in imported:  # field by field, for a readable failure
        assert ours[field] == imported[field], field
    assert ours == imported


def test_the_rows_follow_the_runs_of_years_and_the_historic_stretches():
    rows = [(r["begin_year"], r["end_year"], r["lower"], r["upper"]) for r in record_json()["thresholds"]]
    assert rows == [(1897, 1930, 41200, None), (1931, 1945, 0, None), (1946, 1949, 36800, None),
                    (1950, 1965, 0, None)]
    counts = record_json()["counts"]
    assert (counts["systematic_peaks"], counts["historic_peaks"], counts["peaks_not_used"]) == (31, 3, 0)


def test_historic_years_and_a_mask_are_the_same():
    years, _, historic, _ = read_peaks(RDB)
    assert record_json(historic=[y for y, h in zip(years, historic) if h]) == record_json()


def test_the_warnings_are_those_of_the_executable(tmp_path):
    imported = imported_json(tmp_path)
    assert imported["warnings"], "the gauge should give a warning"
    assert record_json()["warnings"] == imported["warnings"]


SHORT_YEARS = [1950, 1951, 1952, 1953, 1956, 1957, 1958, 1959, 1960]
SHORT_FLOWS = [3100.0, 4700.0, 2500.0, 6100.0, 3900.0, 5200.0, 2800.0, 4400.0, 3600.0]


def test_a_short_systematic_record_warns_as_the_executable(in_folder):
    (in_folder / "gauge.spc").write_text("I peaks.txt\nBEGYEAR 1950\nENDYEAR 1960\nTHRESHOLD 1950 1953 0 1e99\n"
                                         "THRESHOLD 1956 1960 0 1e99\nJSON YES\n")
    (in_folder / "peaks.txt").write_text("".join(f"Q {y} {q}\n" for y, q in zip(SHORT_YEARS, SHORT_FLOWS)))
    from_files = executable_json(in_folder, "gauge.spc")
    result = torrenta.analyse_record(SHORT_YEARS, SHORT_FLOWS)
    assert any("the systematic record holds 9 peaks" in w for w in result["warnings"])
    assert result["warnings"] == from_files["warnings"]
    assert without_file_names(result) == without_file_names(from_files)


def test_explicit_threshold_rows_are_read_as_threshold_lines(in_folder):
    rows = [(1920, 1949, 8000, None), (1950, 1953, 0, None), (1956, 1960, 0, math.inf)]
    (in_folder / "gauge.spc").write_text("I peaks.txt\nBEGYEAR 1920\nENDYEAR 1960\nTHRESHOLD 1920 1949 8000 1e99\n"
                                         "THRESHOLD 1950 1953 0 1e99\nTHRESHOLD 1956 1960 0 1e99\nJSON YES\n")
    (in_folder / "peaks.txt").write_text("".join(f"Q {y} {q}\n" for y, q in zip(SHORT_YEARS, SHORT_FLOWS)) +
                                         "Q 1936 9400\n")
    from_files = without_file_names(executable_json(in_folder, "gauge.spc"))
    # The period runs from the first row when no begin is given.
    result = torrenta.analyse_record(SHORT_YEARS + [1936], SHORT_FLOWS + [9400.0], thresholds=rows)
    assert without_file_names(result) == from_files
    assert result["counts"]["historic_peaks"] == 1


RECORD = dict(years=SHORT_YEARS + [1936], flows=SHORT_FLOWS + [9400.0])

# Historic settings that cannot be applied: the argument and the reason.
HISTORY_STOPS = {
    "a historic year without a peak": (dict(historic=[1935]),
                                       "Input error in historic: the year 1935 holds no peak of the record"),
    "a historical period after its first flood": (
        dict(historic=[1936], historic_begin=1940),
        "Input error in historic_begin: 1940 is later than the first historic peak (year 1936)"),
    "a historical period without floods and threshold": (
        dict(years=SHORT_YEARS, flows=SHORT_FLOWS, historic_begin=1920),
        "Input error in historic_begin: without historic peaks before the systematic record the historical "
        "period needs historic_threshold"),
    "a historical period inside the record": (
        dict(years=SHORT_YEARS, flows=SHORT_FLOWS, historic_begin=1952, historic_threshold=5000),
        "Input error in historic_begin: 1952 must precede the systematic record"),
    "a negative historic threshold": (dict(historic=[1936], historic_threshold=-1),
                                      "Input error in historic_threshold: a flow of 0 or more is needed, not -1"),
    "historic settings with rows of their own": (
        dict(historic=[1936], thresholds=[(1920, 1960, 0, None)]),
        "Input error in thresholds: the rows are given, so historic, historic_begin and historic_threshold "
        "(which shape the default rows) cannot be given with them"),
    "a period after its end": (dict(begin=1960, end=1950), "Input error: BEGYEAR 1960 (begin) lies after "
                                                           "ENDYEAR 1950 (end)"),
}


@pytest.mark.parametrize("case", sorted(HISTORY_STOPS))
def test_historic_settings_that_cannot_apply_stop_naming_the_argument(case):
    kwargs, message = HISTORY_STOPS[case]
    with pytest.raises(torrenta.AnalysisError) as stop:
        torrenta.analyse_record(**{**RECORD, **kwargs})
    assert (stop.value.status, stop.value.message) == (1, message)


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(historic=[True, False]), ValueError, "historic: a mask of 2 values for 10 years"),
    (dict(historic=["1936"]), TypeError, "historic[0]: a year must be an integer"),
    (dict(historic_begin=1920.5), ValueError, "historic_begin: 1920.5 is not a whole year"),
    (dict(historic_threshold="5000"), TypeError, "historic_threshold: a number is needed"),
])
def test_a_historic_argument_of_the_wrong_kind_raises_naming_it(kwargs, error, message):
    with pytest.raises(error, match="^" + message.replace("[", r"\[").replace("]", r"\]")):
        torrenta.analyse_record(**{**RECORD, **kwargs})
