#!/usr/bin/env python3
"""Whole-process timing of Torrenta against the same EMA analysis in numpy/scipy.

    bench/scipy_versus_torrenta.py BUILD_DIR [RUNS] [--case SPEC] [--python PYTHON]

Runs, alternately, RUNS times each (default 7): `PYTHON bench/scipy_ema.py
ex_b.spc` (the log-Pearson Type III fit by expected moments with its
confidence limits, written plainly with numpy and scipy; its JSON goes to a
file in the work folder) and `BUILD_DIR/torrenta ex_b.spc`, each in a fresh
copy of the inputs, and prints the median wall time of each and their ratio.
The case is the acceptance record tests/emafit/acceptance/ex_b.spc (120
years with a historical period under a perception threshold) unless --case
names another specification file; its data file is copied beside it.
PYTHON defaults to the first of this interpreter and /usr/bin/python3 that
imports scipy.  Use a Release build.  Not part of the tests.
"""
import argparse
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SCIPY_EMA = ROOT / "bench" / "scipy_ema.py"
DEFAULT_CASE = ROOT / "tests" / "emafit" / "acceptance" / "ex_b.spc"


def scipy_python(requested):
    candidates = [requested] if requested else [sys.executable, "/usr/bin/python3"]
    for python in candidates:
        probe = subprocess.run([python, "-c", "import numpy, scipy"], capture_output=True)
        if probe.returncode == 0:
            return python
    sys.exit("no python with numpy and scipy among: " + ", ".join(candidates))


def data_file(spec):
    for line in spec.read_text().splitlines():
        words = line.split()
        if len(words) > 1 and words[0].upper() == "I":
            return spec.parent / words[1]
    sys.exit(f"{spec}: no I line")


def fresh_copy(spec, scratch, label, run):
    work = scratch / f"{label}-{run}"
    work.mkdir()
    shutil.copy(spec, work)
    shutil.copy(data_file(spec), work)
    return work


def timed(command, work, stdout):
    start = time.perf_counter()
    done = subprocess.run(command, cwd=work, stdout=stdout, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed in {work}")
    return elapsed


def run_scipy(python, spec, work):
    with open(work / "scipy_ema.json", "w") as out:
        elapsed = timed([python, str(SCIPY_EMA), spec.name], work, out)
    if (work / "scipy_ema.json").stat().st_size == 0:
        sys.exit(f"scipy_ema.py wrote nothing in {work}")
    return elapsed


def run_torrenta(exe, spec, work):
    elapsed = timed([str(exe), spec.name], work, subprocess.DEVNULL)
    report = work / (spec.stem + ".out")
    if not report.exists() or report.stat().st_size == 0:
        sys.exit(f"torrenta wrote no report in {work}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", type=Path)
    parser.add_argument("runs", type=int, nargs="?", default=7)
    parser.add_argument("--case", type=Path, default=DEFAULT_CASE)
    parser.add_argument("--python", default=None)
    args = parser.parse_args()
    exe = args.build_dir.resolve() / "torrenta"
    if not exe.exists():
        sys.exit(f"{exe}: no such program")
    spec = args.case.resolve()
    python = scipy_python(args.python)

    scipy_times, torrenta_times = [], []
    with tempfile.TemporaryDirectory() as tmp:
        scratch = Path(tmp)
        for run in range(args.runs):
            scipy_times.append(run_scipy(python, spec, fresh_copy(spec, scratch, "scipy", run)))
            torrenta_times.append(run_torrenta(exe, spec, fresh_copy(spec, scratch, "torrenta", run)))

    s, t = statistics.median(scipy_times), statistics.median(torrenta_times)
    case = spec.relative_to(ROOT) if spec.is_relative_to(ROOT) else spec
    print(f"case: {case}, {args.runs} runs each, alternately")
    print(f"numpy/scipy  median {s * 1e3:8.1f} ms  ({python} {SCIPY_EMA.relative_to(ROOT)})")
    print(f"torrenta     median {t * 1e3:8.1f} ms  ({exe})")
    print(f"ratio scipy / torrenta: {s / t:.0f}")


if __name__ == "__main__":
    main()
