#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# bench_smoke.sh BENCH_PATHS: every benchmark of bench_paths runs, briefly,
# without an error. A processor without AES-NI skips the hardware rows; any
# other error is a disagreement between the library and a reference point.
# Prints the table of ratios.
set -eu
out=$("$1" --benchmark_min_time=0.01 2>&1) || { echo "$out"; exit 1; }
if echo "$out" | grep "ERROR OCCURRED" | grep -v "no AES-NI"; then
  echo "$out"
  exit 1
fi
echo "$out" | sed -n '/^Ratios/,$p'
