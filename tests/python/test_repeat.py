"""Two hundred analyses in a row in one process give the results of fresh
processes: no state of one analysis carries over to the next."""
import pytest

import torrenta
from conftest import CASES, copy_case, executable_json, read_case, without_file_names
from test_record import RECORD_CASES

STOP = dict(years=[1951, 1952], flows=[1200.0, 3400.0])


def test_two_hundred_analyses_in_a_row_equal_fresh_processes(tmp_path, monkeypatch):
    names = sorted(CASES)
    specs = {n: copy_case(n, tmp_path / "exe" / n) for n in names}
    for n in names:
        copy_case(n, tmp_path / "module" / n)
    expected = {n: executable_json(tmp_path / "exe" / n, specs[n]) for n in names}
    records = {n: read_case(n) for n in RECORD_CASES}
    # Each gauge follows different ones (a step coprime with the number of
    # gauges); files and records alternate, and every tenth analysis is
    # followed by a stop.
    for i in range(200):
        n = names[(i * 7) % len(names)]
        if i % 2 == 0 or n not in records:
            monkeypatch.chdir(tmp_path / "module" / n)
            assert torrenta.analyse(specs[n]) == expected[n], (i, n)
        else:
            assert without_file_names(torrenta.analyse_record(**records[n])) == without_file_names(expected[n]), (i, n)
        if i % 10 == 9:
            with pytest.raises(torrenta.AnalysisError):
                torrenta.analyse_record(**STOP)
