#!/bin/bash
# Writes a small region of gauges into the folder $1 (created), from the
# bundled example Willow Fork: the example itself, the same record as a
# station whose name holds <, & and ", one whose last THRESHOLD row leaves
# ten peaks out (a warning with its flag), a short record whose weighted
# regional skew of 9 leaves results that cannot be computed (status 6), and
# one whose data file does not exist (a stop, status 3).
set -euo pipefail
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
mkdir -p "$1"
cd "$1"
cp "$examples/willow_fork_peaks.txt" "$examples/willow_fork.spc" .
sed 's/^STATION .*/STATION Fork <b> \& "Co" Creek/' willow_fork.spc > odd_name.spc
sed 's/^THRESHOLD 1951 2020/THRESHOLD 1951 2010/; s/^STATION .*/STATION Unused Creek/' willow_fork.spc > unused.spc
for i in $(seq 0 19); do echo "Q $((1990 + i)) $((1000 + 397 * ((i * 7) % 20)))"; done > warned.txt
printf '%s\n' 'I warned.txt' 'STATION Warned Creek' 'BEGYEAR 1990' 'ENDYEAR 2009' 'THRESHOLD 1990 2009 0 1e99' \
  'GENSKEW 9' 'SKEWSD 0.3' 'SKEWOPT WEIGHTED' > warned.spc
sed 's/^I .*/I nothere.txt/; s/^STATION .*/STATION Missing Creek/' willow_fork.spc > missing.spc
