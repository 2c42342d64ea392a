#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Stress at full count: the concurrency test's threads (one per core, eight at
# least), each making a million checked seal and open calls after their
# simultaneous first calls (the default test run makes far fewer). Uses the plain
# build that .ci/run configures, creating it when run on its own.
# STRESS_ITERATIONS and STRESS_SECONDS override the count and the time bound.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages --for tests

[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -G Ninja -DRAZODARUVI_WERROR=ON
cmake --build build -j "$(nproc)" --target concurrency_test
RAZODARUVI_STRESS_ITERATIONS=${STRESS_ITERATIONS:-1000000} \
  RAZODARUVI_STRESS_SECONDS=${STRESS_SECONDS:-300} \
  build/tests/concurrency_test --gtest_brief=1
