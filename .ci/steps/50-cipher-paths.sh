#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A clang build of everything, with all its tests: target attributes and
# intrinsics behave differently from GCC's, and the tests check, among the
# rest, both cipher paths, the exports and that AES-NI code stays in its
# functions. Then the whole suite on a build with the lookup tables alone
# (RAZODARUVI_AES_INSTRUCTIONS=OFF), the library as it runs where the
# processor has no AES instructions.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
# Both builds require every test, as the plain build's do.
ensure_packages --for all-tests --for clang

jobs=$(nproc)
build=build-cipher-clang

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRAZODARUVI_WERROR=ON -DRAZODARUVI_REQUIRE_ALL_TESTS=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

tables=build-cipher-tables
cmake -S . -B "$tables" -G Ninja -DRAZODARUVI_AES_INSTRUCTIONS=OFF -DRAZODARUVI_WERROR=ON \
  -DRAZODARUVI_REQUIRE_ALL_TESTS=ON
cmake --build "$tables" -j "$jobs"
ctest --test-dir "$tables" --output-on-failure -j "$jobs"
