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
