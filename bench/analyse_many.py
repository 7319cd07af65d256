"""Throughput of torrenta.analyse_many on synthetic 50-year records.

    python3 bench/analyse_many.py COUNT [WORKERS]
"""
import random
import sys
import time

import torrenta


def records(count, years=50):
    r = random.Random(1)
    span = list(range(2021 - years, 2021))
    return [dict(years=span, flows=[round(r.lognormvariate(7, 0.7), 1) for _ in span]) for _ in range(count)]


def main():
    count = int(sys.argv[1])
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    batch = records(count)
    started = time.perf_counter()
    summary, _ = torrenta.analyse_many(batch, workers=workers, keep_results=False)
    elapsed = time.perf_counter() - started
    stopped = int((summary["status"] != 0).sum())
    print(f"{count} records of 50 years, {workers} workers: {elapsed:.2f} s, "
          f"{count / elapsed:.0f} records/s ({stopped} stopped)")


if __name__ == "__main__":
    main()
