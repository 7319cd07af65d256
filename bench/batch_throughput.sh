#!/usr/bin/env bash
# Throughput of torrenta-batch against one torrenta process per gauge.
#
#   bench/batch_throughput.sh [BUILD_DIR] [GAUGES] [REPETITIONS] [LOTYPE]
#
# Generates GAUGES synthetic gauges (default 2000) of 20 to 150 years of
# annual peaks, every fourth with a historical period of 50 years before its
# record in which the floods above a threshold are known, each screened for
# low outliers by LOTYPE (GB, the default, or MGBT, the test torrenta-import
# writes into the specification files of downloaded peaks), and analyses the
# same set, each time in a fresh copy, with
#
#   torrenta-batch -j 2 .                  (two workers, each analysing many gauges)
#   xargs -P 2 -n 1 torrenta < list        (a process per gauge, two at a time)
#
# alternately, REPETITIONS times each (default 3).  Prints the median wall
# time of each, the throughput ratio and the time for 28,000 gauges on two
# cores extrapolated from the medians.  Use a Release build:
#
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release
#   bench/batch_throughput.sh build-release
set -euo pipefail

build=${1:-build-release}
gauges=${2:-2000}
reps=${3:-3}
lotype=${4:-GB}
case "$lotype" in GB | MGBT) ;; *) echo "LOTYPE is GB or MGBT, not $lotype" >&2; exit 2 ;; esac
for exe in torrenta torrenta-batch; do
  [ -x "$build/$exe" ] || { echo "no $build/$exe: build it first (see the top of $0)" >&2; exit 2; }
done
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/gauges"

# The gauges: lognormal peaks (log10 mean 3.5, standard deviation 0.25,
# skew from the mixture of two spreads), a fixed seed.
awk -v n="$gauges" -v dir="$work/gauges" -v lotype="$lotype" 'BEGIN {
  srand(17);
  for (g = 1; g <= n; ++g) {
    name = sprintf("g%05d", g);
    years = 20 + int(rand() * 131);
    first = 2021 - years;
    spec = dir "/" name ".spc"; data = dir "/" name ".txt";
    top = 0;
    for (y = first; y <= 2020; ++y) {
      z = sqrt(-2 * log(1 - rand())) * cos(6.283185307 * rand());
      q[y] = int(10 ^ (3.5 + (rand() < 0.8 ? 0.22 : 0.35) * z));
      if (q[y] > top) top = q[y];
    }
    printf "STATION Generated gauge %d\nI %s.txt\nENDYEAR 2020\n", g, name > spec;
    if (g % 4 == 0) {
      hist = first - 50; high = int(1.5 * top);
      printf "BEGYEAR %d\nTHRESHOLD %d %d %d 1e99\n", hist, hist, first - 1, high > spec;
      printf "Q %d %d\nQ %d %d\n", hist + 12, int(2.1 * top), hist + 37, int(1.6 * top) > data;
    } else {
      printf "BEGYEAR %d\n", first > spec;
    }
    printf "THRESHOLD %d 2020 0 1e99\nGENSKEW -0.1\nSKEWSD 0.45\nSKEWOPT WEIGHTED\nLOTYPE %s\n", first, lotype > spec;
    for (y = first; y <= 2020; ++y) printf "Q %d %d\n", y, q[y] > data;
    close(spec); close(data);
  }
}'
(cd "$work/gauges" && ls ./*.spc > ../list.txt)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

batch_times=() xargs_times=()
# Each run in a copy of its own, all removed at the end: files deleted just
# before a run make the file system search past their inodes for every new
# file (ext4 without a journal keeps recently freed inodes aside), a cost of
# the measurement, not of the programs.
for ((r = 1; r <= reps; ++r)); do
  for how in xargs batch; do
    run="$work/run-$how-$r"
    cp -r "$work/gauges" "$run"
    sync
    start=$(now)
    if [ "$how" = batch ]; then
      (cd "$run" && "$build/torrenta-batch" -j 2 --summary ../summary-$r.csv . | tail -n 1 > ../count.txt) || true
    else
      (cd "$run" && xargs -P 2 -n 1 "$build/torrenta" < ../list.txt > /dev/null) || true
    fi
    t=$(elapsed "$start" "$(now)")
    outs=$(ls "$run" | grep -c '\.out$' || true)
    note=""
    [ "$how" = batch ] && note=" ($(cat "$work/count.txt"))"
    echo "run $r $how: $t s, $outs reports$note"
    if [ "$how" = batch ]; then batch_times+=("$t"); else xargs_times+=("$t"); fi
  done
done

tb=$(echo "${batch_times[*]}" | median)
tx=$(echo "${xargs_times[*]}" | median)
awk -v tb="$tb" -v tx="$tx" -v n="$gauges" -v lotype="$lotype" 'BEGIN {
  printf "%d gauges (LOTYPE %s), 2 cores, median of the runs\n", n, lotype;
  printf "  xargs -P 2 torrenta : %8.2f s  %7.1f gauges/s  28,000 gauges: %6.0f s\n", tx, n / tx, tx * 28000 / n;
  printf "  torrenta-batch -j 2 : %8.2f s  %7.1f gauges/s  28,000 gauges: %6.0f s\n", tb, n / tb, tb * 28000 / n;
  printf "  throughput ratio    : %8.2f\n", tx / tb;
}'
