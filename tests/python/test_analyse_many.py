"""torrenta.analyse_many: many records on worker processes give what single
calls give, one summary row per record in their order."""
import math
import random

import pytest

import torrenta
from conftest import CASES, copy_case, read_case
from test_record import RECORD_CASES


def synthetic(n, seed):
    r = random.Random(seed)
    return dict(years=list(range(1971 - n, 1971)), flows=[round(r.lognormvariate(7, 0.7), 1) for _ in range(n)])


def single(record):
    try:
        return torrenta.analyse_record(**record) if isinstance(record, dict) else torrenta.analyse(record)
    except torrenta.AnalysisError as err:
        return err


@pytest.fixture
def records(tmp_path):
    files = [str(tmp_path / n / copy_case(n, tmp_path / n)) for n in sorted(CASES)[:3]]
    stop = dict(years=[1951, 1952], flows=[1200.0, 3400.0])
    wrong = dict(years=[1951, 1952, 1953], flows=[1.0, None, 3.0])
    return files + [read_case(n) for n in RECORD_CASES[:3]] + [synthetic(50, s) for s in range(30)] + [stop, wrong]


def same(a, b):
    if isinstance(a, Exception):
        return type(a) is type(b) and a.args == b.args
    return a == b


@pytest.mark.parametrize("workers", [0, 2])
def test_the_results_and_the_summary_equal_single_calls(records, workers):
    summary, results = torrenta.analyse_many(records, workers=workers, chunk_size=4)
    expected = [single(r) for r in records[:-1]]
    assert len(summary) == len(results) == len(records)
    assert all(same(a, b) for a, b in zip(results[:-1], expected))
    assert isinstance(results[-1], TypeError) and "flows[1]" in str(results[-1])
    assert list(summary["status"]) == [0] * (len(records) - 2) + [4, -1]
    assert "flows[1]: a number is needed" in summary["message"].iloc[-1]
    for i, r in enumerate(expected[:-1]):
        row = summary.iloc[i]
        m = r["moments"]["with_regional_skew"]
        assert (row["mean"], row["skew"], row["warnings"]) == (m["mean"], m["skew"], len(r["warnings"]))
        for e in r["estimates"]:
            for kind, key in (("q", "estimate"), ("ci_low", "ci_low"), ("ci_high", "ci_high")):
                got = row[f"{kind}_{e['aep']!r}"]
                assert got == e[key] or (e[key] is None and math.isnan(got)), (i, kind, e["aep"])
    assert math.isnan(summary.iloc[-2]["q_0.01"])


def test_tables_from_the_workers_equal_the_table_in_process(records):
    # The workers' tables are put together in the parent: the column types
    # must be those of one table of every row (a stop's empty fields make a
    # whole column float64 or object).
    pandas = pytest.importorskip("pandas")
    in_process, _ = torrenta.analyse_many(records, workers=0, keep_results=False)
    pooled, _ = torrenta.analyse_many(records, workers=2, keep_results=False, chunk_size=3)
    assert in_process["warnings"].dtype == "float64" and in_process["uncomputed"].dtype == object
    pandas.testing.assert_frame_equal(pooled, in_process)
    first, _ = torrenta.analyse_many(records[:6], workers=2, keep_results=False, chunk_size=2)
    assert first["warnings"].dtype == "int64" and first["uncomputed"].dtype == bool


def test_summaries_only_and_a_record_of_the_wrong_kind():
    summary, results = torrenta.analyse_many([synthetic(40, 1)] * 3, workers=2, keep_results=False)
    assert results is None and len(set(summary["q_0.01"])) == 1
    with pytest.raises(TypeError, match=r"^records\[1\]: a dict"):
        torrenta.analyse_many([synthetic(40, 1), 5], workers=0)
    with pytest.raises(TypeError, match="^workers"):
        torrenta.analyse_many([], workers=-1)
