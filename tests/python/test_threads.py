"""Analyses on several threads at once: each call is one analysis with
objects of its own, so concurrent calls give the results of serial calls,
and they run at the same time (the GIL is released while analysing)."""
import os
import random
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import torrenta
from conftest import CASES, copy_case, read_case
from test_record import RECORD_CASES


def mgbt_record(n, seed):
    """A synthetic record screened by the multiple Grubbs-Beck test, the
    slow part of an analysis."""
    r = random.Random(seed)
    return dict(years=list(range(1901, 1901 + n)), flows=[round(r.lognormvariate(8, 0.8), 1) for _ in range(n)],
                lotype="MGBT")


def call(job):
    """The result of one call: the dict, or the stop as (status, message)."""
    kind, arg = job
    try:
        return torrenta.analyse(arg) if kind == "file" else torrenta.analyse_record(**arg)
    except torrenta.AnalysisError as err:
        return ("stop", err.status, err.message)


@pytest.fixture
def jobs(tmp_path):
    """Sixteen calls of every kind: specification files, records of the
    golden cases, slow multiple Grubbs-Beck records and stops."""
    files = [("file", str(tmp_path / n / copy_case(n, tmp_path / n))) for n in sorted(CASES)[:4]]
    records = [("record", read_case(n)) for n in RECORD_CASES[:4]]
    slow = [("record", mgbt_record(50, seed)) for seed in range(4)]
    stops = [("record", dict(years=[1951, 1952], flows=[1200.0, 3400.0])),
             ("record", dict(years=[1951, 1952, 1953, 1954], flows=[1.0, 2.0, 3.0, 4.0], begin=1960, end=1950)),
             ("file", str(tmp_path / "missing.spc")),
             ("record", dict(years=[1950, 1951, 1952, 1953], flows=[10.0, 20.0, 30.0, 40.0],
                             intervals={1950: (5000, 3000)}))]
    mixed = files + records + slow + stops
    random.Random(3).shuffle(mixed)
    return mixed


def test_sixteen_concurrent_calls_equal_serial_calls_and_overlap(jobs):
    assert len(jobs) == 16
    started = time.perf_counter()
    serial = [call(j) for j in jobs]
    serial_time = time.perf_counter() - started
    assert sum(isinstance(r, tuple) for r in serial) == 4  # the four stops stop
    started = time.perf_counter()
    with ThreadPoolExecutor(max_workers=16) as pool:
        concurrent = list(pool.map(call, jobs))
    wall = time.perf_counter() - started
    for i, (a, b) in enumerate(zip(concurrent, serial)):
        assert a == b, (i, jobs[i])
    if len(os.sched_getaffinity(0)) >= 2:
        assert wall < 0.75 * serial_time, (wall, serial_time)


def test_repeated_concurrent_rounds_keep_giving_the_same_results(jobs):
    fast = [j for j in jobs if not (j[0] == "record" and j[1].get("lotype") == "MGBT")]
    serial = [call(j) for j in fast]
    with ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(5):
            assert list(pool.map(call, fast)) == serial
