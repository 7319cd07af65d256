"""Times torrenta.analyse_record on a synthetic record of each length given
(default 120 and 9999 years): the median of the runs."""
import random
import statistics
import sys
import time

import torrenta


def record(n, seed=1):
    r = random.Random(seed)
    return list(range(10000 - n, 10000)), [round(r.lognormvariate(8, 0.8), 1) for _ in range(n)]


def main(lengths, runs=15):
    for n in lengths:
        years, flows = record(n)
        torrenta.analyse_record(years, flows)
        times = []
        for _ in range(runs):
            t = time.perf_counter()
            torrenta.analyse_record(years, flows)
            times.append(time.perf_counter() - t)
        print(f"{n:6d} years: median {statistics.median(times) * 1000:8.2f} ms of {runs} runs")


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [120, 9999])
