#!/usr/bin/env python3
"""Whole-process timings of two builds, as the table of the README.

    bench/benchmark_table.py BEFORE_BUILD AFTER_BUILD [--reps N] [--gauges N] [--readme README.md]

Runs the torrenta program of each build folder on the bundled cases
(examples/*.spc and the acceptance records under tests/emafit/acceptance)
and on synthetic records of 20, 100, 1,000 and 9,999 years of five kinds,
each run in a fresh copy of its inputs, the two builds alternately; prints
the median wall time of each and the ratio before / after.  Then the
throughput of torrenta-batch on a set of generated gauges with 2 workers and
with one per core.  With --readme the table replaces the lines between the
markers <!-- benchmark-table --> and <!-- /benchmark-table --> of that file.
A few minutes in all with the defaults; not part of the tests.  Use Release
builds (the default build type).
"""
import argparse
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SIZES = (20, 100, 1000, 9999)


def pearson3(rng, mean, sd, skew):
    """A Pearson Type III variate (a normal one for skew 0)."""
    if abs(skew) < 1e-9:
        return rng.gauss(mean, sd)
    alpha = 4.0 / (skew * skew)
    beta = sd / math.sqrt(alpha) * (1 if skew > 0 else -1)
    return mean - alpha * beta + beta * rng.gammavariate(alpha, 1.0)


def synthetic(kind, n, folder):
    """Writes a record of n years of one kind; returns its specification file."""
    rng = random.Random(f"{kind}-{n}")
    last = 2020 if n < 2000 else 9999
    first = last - n + 1
    skew = {"near-zero skew": 0.0, "ties": 0.2}.get(kind, 0.3)
    spec = [f"I {kind.replace(' ', '_')}.txt", f"STATION Synthetic {kind} record of {n} years",
            f"BEGYEAR {first}", f"ENDYEAR {last}"]
    data = []
    hist = n // 5 if kind == "historic" else 0
    threshold = round(10 ** (3.5 + 1.3 * 0.3))
    if hist:
        spec.append(f"THRESHOLD {first} {first + hist - 1} {threshold} 1e99")
    spec.append(f"THRESHOLD {first + hist} {last} 0 1e99")
    if kind == "near-zero skew":
        # The generalized skew alone: a gamma shape of 640,000, where the
        # gamma distribution function is slowest (its series is longest just
        # below the shapes it leaves to the Wilson-Hilferty approximation).
        spec += ["GENSKEW 0.0025", "SKEWSD 0.1", "SKEWOPT GENERALIZED"]
    else:
        spec += ["GENSKEW -0.1", "SKEWSD 0.55", "SKEWOPT WEIGHTED"]
    if kind == "MGBT":
        spec.append("LOTYPE MGBT")
    for i in range(n):
        lq = pearson3(rng, 3.5, 0.3, skew)
        if kind == "MGBT" and i % 17 == 0:
            lq -= 1.2  # low outliers
        q = round(10 ** lq)
        if kind == "ties":
            q = round(q, -2) or 100  # flows recorded to the hundred: many equal values
        if i < hist and q <= threshold:
            continue
        data.append(f"Q {first + i} {q}")
    (folder / f"{kind.replace(' ', '_')}.txt").write_text("\n".join(data) + "\n")
    spc = folder / f"{kind.replace(' ', '_')}.spc"
    spc.write_text("\n".join(spec) + "\n")
    return spc


def bundled_cases():
    """(name, folder of inputs, specification file name) of the bundled records."""
    cases = [(f"examples/{p.name}", ROOT / "examples", p.name) for p in sorted((ROOT / "examples").glob("*.spc"))]
    acc = ROOT / "tests" / "emafit" / "acceptance"
    for folder in (acc, acc / "small-skew"):
        for p in sorted(folder.glob("*.spc")):
            cases.append((str(p.relative_to(ROOT)), folder, p.name))
    return cases


def run_once(exe, inputs, spc, scratch):
    """Wall time of one run of exe on spc, in a fresh copy of the inputs."""
    work = Path(scratch) / "run"
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(inputs, work, ignore=shutil.ignore_patterns("*.out", "*.csv", "*.json", "*.svg", "*.py", "*.sh"))
    start = time.perf_counter()
    subprocess.run([exe, spc], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def timed_pair(before, after, inputs, spc, scratch, reps):
    tb, ta = [], []
    for _ in range(reps):
        tb.append(run_once(before, inputs, spc, scratch))
        ta.append(run_once(after, inputs, spc, scratch))
    return statistics.median(tb), statistics.median(ta)


def gauges(folder, count):
    """count generated gauges of 20 to 150 years, every fourth with a historical period."""
    rng = random.Random(17)
    for g in range(count):
        name = f"g{g:05d}"
        years = rng.randint(20, 150)
        first = 2021 - years
        spec = [f"STATION Generated gauge {g}", f"I {name}.txt", "ENDYEAR 2020"]
        data = []
        if g % 4 == 3:
            spec += [f"BEGYEAR {first - 50}", f"THRESHOLD {first - 50} {first - 1} 40000 1e99"]
            data.append(f"Q {first - 30} 52000")
        else:
            spec.append(f"BEGYEAR {first}")
        spec += [f"THRESHOLD {first} 2020 0 1e99", "GENSKEW -0.1", "SKEWSD 0.45", "SKEWOPT WEIGHTED"]
        data += [f"Q {y} {round(10 ** pearson3(rng, 3.5, 0.25, 0.2))}" for y in range(first, 2021)]
        (folder / f"{name}.spc").write_text("\n".join(spec) + "\n")
        (folder / f"{name}.txt").write_text("\n".join(data) + "\n")


def batch_time(exe, inputs, workers, scratch):
    work = Path(scratch) / "batch"
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(inputs, work)
    start = time.perf_counter()
    subprocess.run([exe, "-j", str(workers), "."], cwd=work, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def fmt(seconds):
    return f"{seconds * 1000:.1f} ms" if seconds < 10 else f"{seconds:.1f} s"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--reps", type=int, default=7, help="runs of each build per case (default 7)")
    ap.add_argument("--gauges", type=int, default=400, help="gauges of the batch runs (default 400)")
    ap.add_argument("--readme", help="replace the table between the markers of this file")
    args = ap.parse_args()
    exe = {}
    for which in ("before", "after"):
        for prog in ("torrenta", "torrenta-batch"):
            path = Path(getattr(args, which)).resolve() / prog
            if not os.access(path, os.X_OK):
                sys.exit(f"no {path}: build it first")
            exe[which, prog] = str(path)

    lines = ["| case | before | after | before / after |", "|---|---:|---:|---:|"]
    with tempfile.TemporaryDirectory() as scratch:
        def row(name, inputs, spc, reps):
            b, a = timed_pair(exe["before", "torrenta"], exe["after", "torrenta"], inputs, spc, scratch, reps)
            lines.append(f"| {name} | {fmt(b)} | {fmt(a)} | {b / a:.2f} |")
            print(lines[-1], flush=True)
            return a

        for name, inputs, spc in bundled_cases():
            row(name, inputs, spc, args.reps)
        per_kind = {}
        for kind in ("systematic", "historic", "ties", "near-zero skew", "MGBT"):
            for n in SIZES:
                folder = Path(scratch) / f"in-{kind.replace(' ', '_')}-{n}"
                folder.mkdir()
                spc = synthetic(kind, n, folder).name
                reps = args.reps if n < 1000 and kind != "MGBT" else 3
                per_kind[kind, n] = row(f"{kind}, {n:,} years", folder, spc, reps)
        lines.append("")
        lines.append("| kind | after: 9,999 years / 1,000 years |")
        lines.append("|---|---:|")
        for kind in ("systematic", "historic", "ties", "near-zero skew", "MGBT"):
            lines.append(f"| {kind} | {per_kind[kind, 9999] / per_kind[kind, 1000]:.1f} |")

        gdir = Path(scratch) / "gauges"
        gdir.mkdir()
        gauges(gdir, args.gauges)
        lines.append("")
        lines.append(f"| torrenta-batch, {args.gauges} gauges | before | after | before / after |")
        lines.append("|---|---:|---:|---:|")
        for workers in sorted({2, os.cpu_count() or 2}):
            tb, ta = [], []
            for _ in range(3):
                tb.append(batch_time(exe["before", "torrenta-batch"], gdir, workers, scratch))
                ta.append(batch_time(exe["after", "torrenta-batch"], gdir, workers, scratch))
            b, a = statistics.median(tb), statistics.median(ta)
            lines.append(f"| -j {workers} (gauges/s) | {args.gauges / b:.0f} | {args.gauges / a:.0f} | {b / a:.2f} |")
            print(lines[-1], flush=True)

    table = "\n".join(lines)
    print()
    print(table)
    if args.readme:
        text = Path(args.readme).read_text()
        head, mark, rest = text.partition("<!-- benchmark-table -->\n")
        _, endmark, tail = rest.partition("<!-- /benchmark-table -->")
        if not mark or not endmark:
            sys.exit(f"{args.readme}: no <!-- benchmark-table --> ... <!-- /benchmark-table --> markers")
        Path(args.readme).write_text(head + mark + table + "\n" + endmark + tail)


if __name__ == "__main__":
    main()
