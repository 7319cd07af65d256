#!/usr/bin/env bash
# The multiple Grubbs-Beck test's null rejection rates by Monte Carlo (see
# bench/mgbt_null_rates.cpp).  Builds the benchmarks in build-bench and runs
# the check: bash bench/mgbt_null_rates.sh [samples per n] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DTORRENTA_BENCH=ON -DTORRENTA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" --target mgbt_null_rates >/dev/null
build-bench/bench/mgbt_null_rates "$@"
