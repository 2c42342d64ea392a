#!/usr/bin/env bash
# The tool tests that need packages a machine may lack: pkg-config for the
# install tests (without it they report themselves skipped) and PyYAML for
# the YAML round trip (without it that case is skipped). Installs both, runs
# them in the plain and the sanitizer builds that .ci/run made, and fails if
# anything is still skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages pkg-config python3-yaml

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
  ctest --test-dir "$build" -R '^tool\.(install\.|Formats$)' --no-tests=error --output-on-failure \
    -V -j "$jobs" > "$log" || { cat "$log"; rm -f "$log"; exit 1; }
  grep -E '^[0-9]+/[0-9]+ Test|tests passed' "$log"
  if grep -qiE 'Skipped|\.\.\. skipped' "$log"; then
    grep -iE 'Skipped|\.\.\. skipped' "$log" >&2
    echo "30-tool: a tool test was skipped in $build" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
done
