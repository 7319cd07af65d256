#!/bin/bash
# The page of torrenta-batch --html in the system's chromium: runs the
# program on the region of make_region.sh with --plot and --html, then
# browser_test.mjs on the page; the screenshot goes to OUT/index-page.png.
# Needs node, chromium (CHROMIUM names another binary) and `npm ci` in
# this folder.
#
# usage: run_browser_test.sh TORRENTA_BATCH OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
batch=$1
out=$2
if [ ! -d "$here/node_modules/playwright-core" ]; then
  echo "playwright-core is not installed: run 'npm ci' in $here" >&2
  exit 1
fi
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/torrenta_batch_html_browser.XXXXXX")
trap 'rm -rf "$work"' EXIT
bash "$here/make_region.sh" "$work/region"
status=0
(cd "$work" && "$batch" -j 2 --plot --html site region) || status=$?
if [ "$status" -ne 1 ]; then  # the region has a failed gauge
  echo "torrenta-batch ended with status $status, not 1" >&2
  exit 1
fi
node "$here/browser_test.mjs" "$work/site/index.html" "$out/index-page.png"
echo "screenshot: $out/index-page.png"
