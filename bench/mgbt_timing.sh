#!/usr/bin/env bash
# Whole-process time of an analysis with LOTYPE MGBT and with LOTYPE GB on
# records of 20, 100, 300 and 1000 years (log-normal peaks from a fixed
# seed) and on the Wabash example (116 peaks), the median of RUNS runs:
#   bash bench/mgbt_timing.sh TORRENTA TORRENTA-IMPORT [RUNS] [SIZES...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
torrenta="$(realpath "$1")"
import="$(realpath "$2")"
runs="${3:-5}"
shift $(( $# < 3 ? $# : 3 ))
sizes=("${@:-20 100 300 1000}")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

record() {  # record NAME YEARS LOTYPE
  local name=$1 n=$2 lotype=$3
  awk -v n="$n" 'BEGIN { srand(20261231); for (i = 0; i < n; i++) {
      u1 = rand(); u2 = rand(); if (u1 < 1e-12) u1 = 1e-12
      z = sqrt(-2 * log(u1)) * cos(6.283185307179586 * u2)
      printf "Q %d %.0f\n", 1000 + i, 10 ^ (4 + 0.25 * z) } }' > "$name.dat"
  printf 'STATION SYNTHETIC %s\nI %s.dat\nBEGYEAR 1000\nENDYEAR %d\nTHRESHOLD 1000 %d 0 1e+99\nSKEWOPT STATION\nLOTYPE %s\n' \
    "$name" "$name" $((999 + n)) $((999 + n)) "$lotype" > "$name.spc"
}

median_time() {  # median_time SPECFILE
  local t=()
  for _ in $(seq "$runs"); do
    local s e
    s=$(date +%s.%N)
    "$torrenta" "$1" >/dev/null 2>&1 || true
    e=$(date +%s.%N)
    t+=("$(echo "$e - $s" | bc)")
  done
  printf '%s\n' "${t[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

"$import" "$here/examples/wabash_lafayette.rdb" >/dev/null
sed 's/^LOTYPE MGBT/LOTYPE GB/' 03335500.spc > wabash_gb.spc
for n in ${sizes[*]}; do
  record "mgbt$n" "$n" MGBT
  record "gb$n" "$n" GB
  echo "$n MGBT $(median_time "mgbt$n.spc") GB $(median_time "gb$n.spc")"
  [ "$n" = 100 ] && echo "116 MGBT $(median_time 03335500.spc) GB $(median_time wabash_gb.spc)"
done
