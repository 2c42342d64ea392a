#!/usr/bin/env bash
# Linux on ARM64: cross-built with Debian's aarch64 compiler, the library's
# exports and its AES instructions checked, and the tests run under
# qemu-user twice: on an emulated processor with the AES instructions, and
# on one without them. Then the aarch64 library must seal, byte for byte,
# what the x86-64 one seals with the same seed, on each of its paths, and its
# files must hold no piece of the seed or the keys.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user googletest cmake \
  ninja-build python3
# libcrypto for arm64, for the tests against OpenSSL, through multiarch.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
  unset RAZODARUVI_APT_UPDATED # the new architecture's package lists are needed
fi
ensure_packages libssl-dev:arm64

preset=aarch64-linux-gnu
build=build-aarch64-linux-gnu
native=build
root=/usr/aarch64-linux-gnu
qemu=(qemu-aarch64 -L "$root" -E "LD_LIBRARY_PATH=$root/lib")
# qemu 7.2 has no processor model without AES; with neon and vfp off it
# reports neither in HWCAP and rejects AES instructions (SIGILL), while
# still running plain FP and SIMD code, so the library must take its tables.
cpu_with_aes=max
cpu_without_aes=max,neon=off,vfp=off
jobs=$(nproc)

cmake --preset "$preset" -DRAZODARUVI_WERROR=ON -Wno-dev
cmake --build "$build" -j "$jobs"

# aes_users FILE: the functions of FILE that hold AES instructions.
aes_users() {
  aarch64-linux-gnu-objdump -d --no-show-raw-insn -C "$1" | awk '
    /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
    /\t(aese|aesd|aesmc|aesimc)[ \t]/ { seen[name] = 1 }
    END { for (n in seen) print n }'
}

# check_aes_users FILE EXPECTED...: every function of FILE with AES
# instructions comes from cipher/aes_arm64.cpp, whose functions run only
# after the HWCAP check, and each EXPECTED name is among them.
check_aes_users() {
  local file=$1 users offenders expected
  shift
  users=$(aes_users "$file")
  for expected in "$@"; do
    if ! grep -q "::$expected" <<<"$users"; then
      echo "$file: no AES instructions in the ARM64 $expected" >&2
      return 1
    fi
  done
  offenders=$(grep -Ev '^(razodaruvi::AesArm64_|void razodaruvi::\(anonymous namespace\)::(EncryptBlock|DecryptBlock|CbcEncrypt|CbcDecrypt)<|razodaruvi::\(anonymous namespace\)::SetKey(128|192|256)\()' <<<"$users" || true)
  if [[ -n "$offenders" ]]; then
    printf '%s: AES instructions outside the ARM64 AES functions:\n%s\n' "$file" "$offenders" >&2
    return 1
  fi
  echo "$file: AES instructions in $(wc -l <<<"$users") functions, all ARM64 AES code"
}

for lib in "$build/libRAZoDaRuvi.so" "$build/tests/libRAZoDaRuvi-testseed.so"; do
  exports=$(aarch64-linux-gnu-nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }' |
    sort | tr '\n' ' ')
  if [[ "$exports" != "VUDOV_Decrypt VUDOV_Encrypt " ]]; then
    echo "$lib exports: $exports" >&2
    exit 1
  fi
  # The symbol audit test checks the imports against its allowlist; these
  # are what the loader must find for the library.
  needed=$(aarch64-linux-gnu-readelf -d "$lib" | awk '/\(NEEDED\)/ { print $5 }' | tr -d '[]' |
    tr '\n' ' ')
  imports=$(aarch64-linux-gnu-nm -D --undefined-only "$lib" | awk '{ print $2 }' | tr '\n' ' ')
  echo "$lib: exports $exports; needs $needed; imports $imports"
  # The seal keeps only what it calls: the AES-128 key expansion and CBC.
  check_aes_users "$lib" SetKey128 CbcEncrypt CbcDecrypt
done
# The cipher tests call every function of the path.
check_aes_users "$build/tests/cipher_paths_test" SetKey128 SetKey192 SetKey256 EncryptBlock \
  DecryptBlock CbcEncrypt CbcDecrypt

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

echo "-- sealed texts: x86-64 against aarch64, both paths, with the test seed"
cmake -S . -B "$native" -G Ninja -DRAZODARUVI_WERROR=ON >/dev/null
cmake --build "$native" -j "$jobs" --target razodaruvi RAZoDaRuvi_testseed secret_search
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every length from 1 to 18 bytes, more of them at the block boundaries, with
# every byte value but NUL, LF and CR; 16-byte passwords printable, as the
# tool takes other 16-byte results for a foreign seal's.
python3 - >"$work/passwords" <<'EOF'
import random, sys
rng = random.Random(20251224)
binary = [b for b in range(1, 256) if b not in (10, 13)]
printable = list(range(0x20, 0x7F))
for n in range(1, 19):
    for _ in range(20 if n in (15, 16, 17) else 8):
        values = printable if n == 16 else binary
        sys.stdout.buffer.write(bytes(rng.choice(values) for _ in range(n)) + b"\n")
EOF
"$native/razodaruvi" --library "$native/tests/libRAZoDaRuvi-testseed.so" seal \
  <"$work/passwords" >"$work/x86_64"
if [[ $(grep -c '^!@#\$%^' "$work/x86_64") != $(wc -l <"$work/passwords") ]]; then
  echo "x86-64: not one sealed text per password" >&2
  exit 1
fi
for cpu in "$cpu_with_aes" "$cpu_without_aes"; do
  QEMU_CPU=$cpu "${qemu[@]}" "$build/razodaruvi" --library "$build/tests/libRAZoDaRuvi-testseed.so" \
    seal <"$work/passwords" >"$work/aarch64"
  if ! cmp -s "$work/x86_64" "$work/aarch64"; then
    echo "aarch64 ($cpu) seals differently from x86-64" >&2
    diff "$work/x86_64" "$work/aarch64" | head >&2
    exit 1
  fi
  QEMU_CPU=$cpu "${qemu[@]}" "$build/razodaruvi" --library "$build/tests/libRAZoDaRuvi-testseed.so" \
    open <"$work/x86_64" >"$work/opened"
  if ! cmp -s "$work/passwords" "$work/opened"; then
    echo "aarch64 ($cpu) does not open what x86-64 sealed" >&2
    exit 1
  fi
done
echo "$(wc -l <"$work/passwords") passwords: the same sealed texts on x86-64 and on both aarch64 paths"

echo "-- no seed, key bytes or round keys in the aarch64 library files"
"$native/tests/hardening/secret_search" "$build/libRAZoDaRuvi.so" \
  "$build/razodaruvi-private/key-seed"
"$native/tests/hardening/secret_search" "$build/tests/libRAZoDaRuvi-testseed.so" \
  tests/data/key-seed.txt
