"""The results are built as Python objects without a JSON text in between:
they are exactly what json.loads reads from the JSON results file the same
analysis writes (same keys in the same order, ints where the text has a
whole number, the same doubles bit for bit, None for null)."""
import json
import random

import pytest

import torrenta
from conftest import CASES, copy_case


def strictly_equal(a, b):
    # json.dumps tells 100 from 100.0, 0 from -0.0 and shows every double
    # in its shortest round-trip form; == compares the values.
    return a == b and json.dumps(a) == json.dumps(b)


def written_json(folder, spec):
    return json.loads((folder / (spec.split(".")[0] + ".json")).read_text())


@pytest.mark.parametrize("name", sorted(CASES))
def test_the_dict_is_what_json_loads_reads_from_the_written_file(name, in_folder):
    spec = copy_case(name, in_folder)
    result = torrenta.analyse(spec, outputs=True)
    assert strictly_equal(result, written_json(in_folder, spec))


def test_a_long_record_with_whole_and_negative_zero_values(in_folder):
    r = random.Random(7)
    years = range(1, 10000)
    flows = [float(r.randrange(1, 10 ** 6)) if r.random() < 0.5 else round(r.lognormvariate(7, 1), 3)
             for _ in years]
    (in_folder / "long.txt").write_text("".join(f"Q {y} {q}\n" for y, q in zip(years, flows)))
    (in_folder / "long.spc").write_text("I long.txt\nBEGYEAR 1\nENDYEAR 9999\nTHRESHOLD 1 9999 0 1e99\n"
                                        "GENSKEW 0\nSKEWSD 0.3\nSKEWOPT WEIGHTED\nJSON YES\n")
    result = torrenta.analyse("long.spc", outputs=True)
    expected = written_json(in_folder, "long.spc")
    assert strictly_equal(result, expected)
    assert any(isinstance(o["flow"], int) for o in result["observations"])
    assert any(isinstance(o["flow"], float) for o in result["observations"])
    assert result["settings"]["regional_skew"] == 0 and type(result["settings"]["regional_skew"]) is int
