#!/usr/bin/env bash
# The install tests that need pkg-config, which the base package list lacks:
# without it the README's ctest run reports them skipped. Installs it, then
# runs them in the plain and the sanitizer builds that .ci/run made, and
# fails if any is still skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages pkg-config

jobs=$(nproc)
for build in build build-asan; do
  if [[ ! -f "$build/CTestTestfile.cmake" ]]; then
    echo "== $build is missing; configuring it"
    extra=()
    [[ "$build" == build-asan ]] && extra=(-DCMAKE_BUILD_TYPE=Debug
      -DRAZODARUVI_SANITIZE=address,undefined -DRAZODARUVI_BUILD_BENCH=OFF)
    cmake -S . -B "$build" -G Ninja -DRAZODARUVI_WERROR=ON "${extra[@]}"
  fi
  cmake --build "$build" -j "$jobs"
  log=$(mktemp)
  ctest --test-dir "$build" -R '^tool\.install\.' --no-tests=error --output-on-failure \
    -j "$jobs" | tee "$log"
  if grep -q 'Skipped' "$log"; then
    echo "30-tool: an install test was skipped in $build" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
done
