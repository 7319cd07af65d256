#!/usr/bin/env bash
# The programs build on a machine without GoogleTest: a scratch configure
# that cannot find it says so, skips the tests and builds both programs;
# TORRENTA_TESTS=ON then fails the configure; TORRENTA_TESTS=OFF builds.
# Usage: check_without_gtest.sh SOURCE_DIR CXX_COMPILER
set -euo pipefail
src=$1
cxx=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$src" -B "$scratch/auto" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$scratch/auto.log" 2>&1 || { cat "$scratch/auto.log"; fail "configure without GoogleTest"; }
grep -q 'GoogleTest not found: the programs are built, the tests are not' "$scratch/auto.log" ||
  { cat "$scratch/auto.log"; fail "no configure message"; }
cmake --build "$scratch/auto" -j"$jobs" >"$scratch/build.log" 2>&1 || { tail -n 30 "$scratch/build.log"; fail build; }
[ ! -e "$scratch/auto/tests" ] || fail "test folder configured without GoogleTest"
"$scratch/auto/torrenta" --version >/dev/null || fail "torrenta --version"
"$scratch/auto/torrenta-import" --version >/dev/null || fail "torrenta-import --version"
"$scratch/auto/torrenta-batch" --version >/dev/null || fail "torrenta-batch --version"

if cmake -S "$src" -B "$scratch/on" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
     -DTORRENTA_TESTS=ON >"$scratch/on.log" 2>&1; then
  fail "TORRENTA_TESTS=ON configured without GoogleTest"
fi

cmake -S "$src" -B "$scratch/off" -DCMAKE_CXX_COMPILER="$cxx" -DTORRENTA_TESTS=OFF >"$scratch/off.log" 2>&1 ||
  { cat "$scratch/off.log"; fail "configure with TORRENTA_TESTS=OFF"; }
grep -q 'GoogleTest' "$scratch/off.log" && fail "TORRENTA_TESTS=OFF looked for GoogleTest"
[ ! -e "$scratch/off/tests" ] || fail "test folder configured with TORRENTA_TESTS=OFF"
echo "without GoogleTest: configured with a message, both programs built; ON requires it, OFF skips it"
