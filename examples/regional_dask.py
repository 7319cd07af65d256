#!/usr/bin/env python3
"""Flood frequency from Python: one downloaded gauge with pandas, then a
region of gauges on a Dask cluster.

1. wabash_lafayette.rdb (beside this script) is an annual peak-flow file as
   downloaded from the national water information service (tab-separated
   RDB).  pandas reads it, the peaks go to torrenta.analyse_record, and the
   flood quantiles come back as a DataFrame (torrenta.to_frames).
2. A set of generated gauges (synthetic log-normal records of 40 to 80
   years, a regional skew weighted with the at-site skew) is analysed on a
   Dask distributed cluster, one task per gauge, and gathered into one
   summary DataFrame.  Without --scheduler a local cluster of two worker
   processes is started; with --scheduler tcp://HOST:8786 the same code
   runs on that cluster (whose workers must be able to import torrenta).

    PYTHONPATH=build/python python3 examples/regional_dask.py [--gauges N] [--scheduler ADDRESS]

Needs pandas and dask.distributed (Debian: python3-pandas,
python3-distributed).  The analysis keeps global state, so each worker
process analyses one gauge at a time; parallel work comes from processes.
"""
import argparse
import random
import sys
from pathlib import Path

import pandas as pd

import torrenta

RDB_FILE = Path(__file__).with_name("wabash_lafayette.rdb")


def read_rdb(path):
    """The annual peaks of an RDB peak-flow file: a DataFrame of
    water_year, peak (ft3/s) and historic (code 7), and the station name of
    the header.

    The water year runs from October to September.  Of the qualification
    codes (peak_cd) only the historic peaks are looked at here: torrenta-import
    reads them all (greater-than and less-than peaks, regulation) and is the
    program to use for a careful analysis.
    """
    station = ""
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("#  USGS ") and not station:
                station = line[3:].strip()
    table = pd.read_csv(path, sep="\t", comment="#", dtype=str)
    table = table[table["agency_cd"] != "5s"]  # the row of column formats
    peak = pd.to_numeric(table["peak_va"], errors="coerce")
    year = table["peak_dt"].str[:4].astype(int)
    month = table["peak_dt"].str[5:7].astype(int)
    historic = table["peak_cd"].fillna("").str.split(",").apply(lambda codes: "7" in codes)
    peaks = pd.DataFrame({"water_year": year + (month >= 10), "peak": peak, "historic": historic})
    return peaks.dropna().reset_index(drop=True), station


def analyse_rdb(path):
    """The JSON results of a downloaded gauge, analysed with the multiple
    Grubbs-Beck test for low outliers.  The threshold rows are those
    torrenta-import writes: each run of gauged years observed completely,
    the years of a gap without information, and a historical period for the
    historic peaks outside the runs."""
    peaks, station = read_rdb(path)
    return torrenta.analyse_record(peaks["water_year"], peaks["peak"], historic=peaks["historic"],
                                   lotype="MGBT", station=station)


def generate_gauges(n, seed=2024):
    """n synthetic gauges: dicts of the analyse_record arguments."""
    rng = random.Random(seed)
    gauges = []
    for k in range(n):
        years = rng.randint(40, 80)
        first = rng.randint(1900, 2020 - years)
        mean, sd = rng.uniform(2.5, 4.5), rng.uniform(0.15, 0.4)
        flows = [round(10 ** rng.gauss(mean, sd), 1) for _ in range(years)]
        gauges.append({"station": f"gauge {k:03d}", "years": list(range(first, first + years)),
                       "flows": flows, "genskew": -0.1, "skewsd": 0.3, "skewopt": "WEIGHTED"})
    return gauges


def summarise(gauge):
    """One summary row of a gauge: its moments and the 1-percent flood."""
    row = {"station": gauge["station"], "status": 0}
    try:
        result = torrenta.analyse_record(**gauge)
    except torrenta.AnalysisError as stop:
        row["status"] = stop.status
        return row
    moments = result["moments"]["with_regional_skew"]
    q100 = next(e for e in result["estimates"] if e["aep"] == 0.01)
    row.update(years=result["counts"]["period_years"], mean=moments["mean"],
               standard_deviation=moments["standard_deviation"], skew=moments["skew"],
               q_0_01=q100["estimate"], q_0_01_low=q100["ci_low"], q_0_01_high=q100["ci_high"])
    return row


def regional_summary(client, gauges):
    """Every gauge analysed as a task of the cluster; one DataFrame, in the
    order of the gauges."""
    futures = client.map(summarise, gauges, pure=False)
    return pd.DataFrame(client.gather(futures))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rdb", default=str(RDB_FILE), help="an RDB peak-flow file")
    parser.add_argument("--gauges", type=int, default=20, help="generated gauges to analyse")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    args = parser.parse_args(argv)

    result = analyse_rdb(args.rdb)
    estimates, years = torrenta.to_frames(result)
    print(result["settings"]["station"], f"({result['counts']['period_years']} years)")
    print(estimates[["aep", "estimate", "ci_low", "ci_high"]].to_string(index=False))

    from dask.distributed import Client, LocalCluster
    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        table = regional_summary(client, generate_gauges(args.gauges))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    print(table.to_string(index=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
