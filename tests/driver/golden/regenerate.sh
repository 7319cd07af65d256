#!/bin/sh
# Rewrites the expected report (.out) and CSV file (.csv) of every golden case
# from the current build, for deliberate changes of the report layout.
#
#   tests/driver/golden/regenerate.sh [path/to/torrenta]   (default: build/torrenta)
#
# A regenerated file is NOT accepted by being regenerated.  Before committing
# it, check it again as the first time:
#   - the golden test passes, including its column checker on the new files;
#   - read every report through: the counts of the input summary match the
#     data file, the low-outlier section shows the passes and censored years
#     the data imply, the quantiles increase down the frequency table and the
#     confidence limits bracket them;
#   - the independent moment and quantile check of systematic_station passes;
#   - `git diff` shows only the changes that were intended.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exe=${1:-$here/../../../build/torrenta}
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }
for dir in "$here"/*/; do
  case=$(basename "$dir")
  work=$(mktemp -d)
  cp "$dir/$case.spc" "$dir/peaks.txt" "$work/"
  if (cd "$work" && "$exe" "$case.spc" < /dev/null > console.txt 2>&1) &&
     grep -q "Finished Processing: Normal Termination" "$work/console.txt"; then
    cp "$work/$case.out" "$work/$case.csv" "$dir/"
    echo "$case: rewritten"
  else
    echo "$case: run failed, expected files left alone" >&2
    cat "$work/console.txt" >&2
  fi
  rm -rf "$work"
done
