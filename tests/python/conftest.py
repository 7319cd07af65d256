"""Helpers of the Python module's tests: the gauges, and torrenta itself.

The expected results come from the torrenta executable, run in a fresh
process on the same files: the module must give what the program gives.
"""
import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(os.environ["TORRENTA_SOURCE_DIR"])
EXE = os.environ["TORRENTA_EXE"]

# Gauges with their data files: the bundled examples, the golden end-to-end
# cases (historic periods, intervals, low outliers, left-tail censoring,
# gauge base, regional skew) and a multiple Grubbs-Beck record.
CASES = {
    "willow_fork": SOURCE / "examples" / "willow_fork.spc",
    "willow_fork_all": SOURCE / "examples" / "willow_fork_all.spc",
    "mgbt": SOURCE / "tests" / "driver" / "mgbt" / "dry_creek_mgbt.spc",
}
for folder in sorted((SOURCE / "tests" / "driver" / "golden").iterdir()):
    if folder.is_dir():
        CASES[folder.name] = folder / (folder.name + ".spc")


def copy_case(name, dest):
    """The case's folder copied into dest, its specification file asking for
    the JSON results; returns the specification file's name (in dest)."""
    spec = CASES[name]
    dest.mkdir(parents=True, exist_ok=True)
    # The specification file and the data files only: the expected reports
    # of the golden cases stay behind.
    for f in spec.parent.iterdir():
        if f == spec or f.suffix in (".txt", ".dat"):
            shutil.copy(f, dest / f.name)
    text = (dest / spec.name).read_text()
    if "\nJSON YES" not in text:
        (dest / spec.name).write_text(text.rstrip("\n") + "\nJSON YES\n")
    return spec.name


def run_torrenta(folder, spec):
    """torrenta run in folder on spec: (exit status, console text)."""
    p = subprocess.run([EXE, spec], cwd=folder, stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, errors="replace")
    return p.returncode, p.stdout


def executable_json(folder, spec):
    """The JSON results torrenta writes for spec in folder, parsed."""
    status, console = run_torrenta(folder, spec)
    assert status in (0, 6), console
    return json.loads((folder / (Path(spec).stem.split(".")[0] + ".json")).read_text())


@pytest.fixture
def in_folder(tmp_path, monkeypatch):
    """The working folder set to tmp_path for the test."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


def read_case(name):
    """The case's files as the arguments of analyse_record: a reading of
    its specification file and data file written for the test, for the
    keywords the cases use."""
    spec = CASES[name]
    args = {"years": [], "flows": [], "intervals": {}, "thresholds": []}
    keys = {"BEGYEAR": ("begin", int), "ENDYEAR": ("end", int), "GENSKEW": ("genskew", float),
            "SKEWSD": ("skewsd", float), "LOTHRESH": ("lothresh", float),
            "GAGEBASE": ("gage_base", float), "SKEWOPT": ("skewopt", str), "LOTYPE": ("lotype", str)}
    data = None
    history = None
    for line in spec.read_text().splitlines():
        words = line.split()
        if not words:
            continue
        key = words[0].upper()
        if key == "STATION":
            args["station"] = line[8:80].rstrip()
        elif key == "THRESHOLD":
            b, e, lo, up = words[1:5]
            args["thresholds"].append((int(b), int(e), float(lo), None if float(up) >= 1e98 else float(up)))
        elif key in keys:
            arg, kind = keys[key]
            args[arg] = kind(words[1])
        elif key == "I":
            data = spec.parent / words[1]
        elif key == "HISTPERIOD":
            history = int(words[1])
        elif key in ("CLT", "SKEWMSE", "SITE", "UNITS"):
            raise ValueError(f"{name}: {key} is not an argument of analyse_record")
    # HISTPERIOD only as its default, the length of the period.
    assert history in (None, args["end"] - args["begin"] + 1), name
    for line in data.read_text().splitlines():
        words = line.split()
        if words and words[0].upper() == "Q":
            args["years"].append(int(words[1]))
            args["flows"].append(float(words[2]))
        elif words and words[0].upper() == "QINT":
            up = float(words[3])
            args["intervals"][int(words[1])] = (float(words[2]), float("inf") if up >= 1e98 else up)
    return args


def without_file_names(result):
    """The results without the two settings that name files: analyse_record
    has none ("")."""
    r = json.loads(json.dumps(result))
    for key in ("spec_file", "data_file"):
        r["settings"].pop(key)
    return r
