"""torrenta.to_frames and pandas inputs to analyse_record."""
import math
import sys

import pandas as pd
import pytest

import torrenta
from conftest import copy_case, read_case


@pytest.fixture
def result(in_folder):
    return torrenta.analyse(copy_case("qint_intervals", in_folder))


def test_the_estimates_frame_holds_the_fifteen_rows(result):
    estimates, _ = torrenta.to_frames(result)
    assert len(estimates) == 15
    assert estimates.to_dict("records") == result["estimates"]


def test_the_years_frame_joins_the_exact_peaks_to_the_representation(result):
    _, years = torrenta.to_frames(result)
    assert list(years["year"]) == [r["year"] for r in result["representation"]]
    exact = {o["year"]: o for o in result["observations"]}
    for row in years.to_dict("records"):
        if row["year"] in exact:
            assert (row["plotting_position"], row["fitted_flow"]) == (
                exact[row["year"]]["plotting_position"], exact[row["year"]]["fitted_flow"])
        else:  # an interval year: no plotting position
            assert math.isnan(row["plotting_position"])
    # null in the JSON (an open upper bound) is NaN
    assert years["t_upper"].isna().all()
    assert set(years["kind"]) >= {"systematic", "interval"}


def test_pandas_series_and_frames_read_as_lists():
    args = read_case("historic_weighted")
    as_pandas = dict(args)
    peaks = pd.DataFrame({"year": args["years"], "flow": args["flows"]})
    as_pandas["years"], as_pandas["flows"] = peaks["year"], peaks["flow"]
    as_pandas["thresholds"] = pd.DataFrame(args["thresholds"], columns=["begin", "end", "lower", "upper"])
    assert torrenta.analyse_record(**as_pandas) == torrenta.analyse_record(**args)
    intervals = read_case("qint_intervals")
    series = dict(intervals, intervals=pd.Series(intervals["intervals"]))
    assert torrenta.analyse_record(**series) == torrenta.analyse_record(**intervals)


def test_without_pandas_to_frames_says_what_is_missing(result, monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError, match="to_frames needs pandas"):
        torrenta.to_frames(result)


def test_a_historic_mask_from_a_codes_column_as_the_readme_shows():
    """The README's call: a boolean Series (and a NumPy array) of the
    historic peaks, as a list of their years."""
    years = [1897, 1913] + list(range(1931, 1946)) + list(range(1950, 1966))
    flows = [41200.0, 52400.0] + [2000.0 + 613.0 * (i * 5 % 17) for i in range(31)]
    peaks = pd.DataFrame({"water_year": years, "flow": flows,
                          "codes": ["7", "2,7"] + [None, "2"] * 15 + [None]})
    mask = peaks["codes"].str.contains("7", na=False)
    by_years = torrenta.analyse_record(years, flows, historic=[1897, 1913], historic_threshold=30000)
    for historic in (mask, mask.to_numpy()):
        assert torrenta.analyse_record(peaks["water_year"], peaks["flow"], historic=historic,
                                       historic_threshold=30000) == by_years
    assert by_years["counts"]["historic_peaks"] == 2
    assert by_years["thresholds"][0] == {"begin_year": 1897, "end_year": 1930, "lower": 30000, "upper": None}
