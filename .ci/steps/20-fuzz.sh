#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fuzzing: builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, replays the committed corpora, then runs each
# target for a bounded time. Any crash or broken property fails the step.
# FUZZ_SECONDS sets the time per target (default 15), FUZZ_BUILD_DIR the build
# directory (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages --for fuzz

seconds=${FUZZ_SECONDS:-15}
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRAZODARUVI_BUILD_FUZZ=ON -DRAZODARUVI_BUILD_TESTS=OFF -DRAZODARUVI_BUILD_BENCH=OFF \
  -DRAZODARUVI_WERROR=ON
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build/fuzz" --output-on-failure
# docs/developing.md's recipe for the fuzz targets, as a reader runs it: in
# build-fuzz, which it finds made unless FUZZ_BUILD_DIR names another.
python3 tests/docs/recipes.py run --in fuzz

# New inputs go to a scratch corpus in the build tree; the committed one is
# only read. Crash inputs land in $build/fuzz-artifacts.
mkdir -p "$build/fuzz-artifacts"
for target in decode decrypt roundtrip cipher; do
  echo "-- ${target}_fuzzer for ${seconds}s"
  mkdir -p "$build/fuzz-corpus/$target"
  "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$target-" \
    "$build/fuzz-corpus/$target" "fuzz/corpus/$target" 2>"$build/fuzz-artifacts/$target.log" ||
    { tail -n 60 "$build/fuzz-artifacts/$target.log"; exit 1; }
  grep -E '^(Done|stat::number_of_executed_units)' "$build/fuzz-artifacts/$target.log" || true
done
echo "fuzzing: no crash, every property held"
