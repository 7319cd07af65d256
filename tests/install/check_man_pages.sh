#!/usr/bin/env bash
# Every man page passes groff's checks with all warnings on: no output at all.
# Usage: check_man_pages.sh PAGE...   (status 77, skipped, without groff)
set -uo pipefail
command -v groff >/dev/null || { echo "groff not installed"; exit 77; }
status=0
for page in "$@"; do
  out=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$out" ] || ! grep -q '^\.TH ' "$page"; then
    echo "FAIL: $page"; echo "$out"; status=1
  else
    echo "ok: $page"
  fi
done
exit $status
