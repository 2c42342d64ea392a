#!/usr/bin/env bash
# Stress at full count: one thread per core, each making a million checked
# seal and open calls (the default test run makes far fewer). Uses the plain
# build that .ci/run configures, creating it when run on its own.
# STRESS_ITERATIONS and STRESS_SECONDS override the count and the time bound.
set -euo pipefail
cd "$(dirname "$0")/../.."

packages=(cmake ninja-build g++ libgtest-dev libssl-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -G Ninja -DRAZODARUVI_WERROR=ON
cmake --build build -j "$(nproc)" --target stress_test
RAZODARUVI_STRESS_ITERATIONS=${STRESS_ITERATIONS:-1000000} \
  RAZODARUVI_STRESS_SECONDS=${STRESS_SECONDS:-300} \
  build/tests/hardening/stress_test --gtest_brief=1
