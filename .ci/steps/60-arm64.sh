#!/usr/bin/env bash
# Linux on ARM64: cross-built with Debian's aarch64 compiler, and its tests
# run under qemu-user twice: on an emulated processor with the AES
# instructions, and on one without them, where the hardware cases must skip.
# Among the tests: the exports, the tool sealing what openssl computes, and
# no piece of the seed or the keys in the library files.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user googletest cmake \
  ninja-build python3 openssl libtomlplusplus-dev nlohmann-json3-dev
# libcrypto for arm64, for the tests against OpenSSL, and libyaml, for the
# tool, through multiarch.
ensure_architecture arm64
ensure_packages libssl-dev:arm64 libyaml-dev:arm64

preset=aarch64-linux-gnu
build=build-aarch64-linux-gnu
# qemu 7.2 has no processor model without AES; with neon and vfp off it
# reports neither in HWCAP and rejects AES instructions (SIGILL), while
# still running plain FP and SIMD code, so the library must take its tables.
cpu_with_aes=max
cpu_without_aes=max,neon=off,vfp=off
jobs=$(nproc)

cmake --preset "$preset" -DRAZODARUVI_WERROR=ON -DRAZODARUVI_REQUIRE_ALL_TESTS=ON -Wno-dev
cmake --build "$build" -j "$jobs"

# run_tests CPU: the whole suite on that emulated processor; prints the
# names of the tests that skipped.
run_tests() {
  local log
  log=$(mktemp)
  if ! QEMU_CPU=$1 ctest --preset "$preset" -j "$jobs" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  grep -E '^100% tests passed' "$log" >&2
  sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log"
  rm -f "$log"
}

echo "-- tests, emulated processor with AES ($cpu_with_aes)"
skipped=$(run_tests "$cpu_with_aes")
if [[ -n "$skipped" ]]; then
  printf 'skipped on a processor with AES instructions:\n%s\n' "$skipped" >&2
  exit 1
fi
echo "-- tests, emulated processor without AES ($cpu_without_aes)"
skipped=$(run_tests "$cpu_without_aes")
# There the hardware cases must skip, or the processor was not what it
# claims to be for this run.
if ! grep -q 'Hardware' <<<"$skipped"; then
  echo "the hardware cases ran on a processor without AES instructions" >&2
  exit 1
fi
echo "skipped there, as they must: $(wc -l <<<"$skipped") hardware-path cases"
