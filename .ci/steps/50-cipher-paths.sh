#!/usr/bin/env bash
# The cipher's two paths: a clang build of everything (target attributes and
# intrinsics behave differently from GCC's), instructions beyond the x86-64
# baseline only inside the AES-NI functions, the library's tests on an
# emulated processor with AES-NI and without AVX (the clears' 32-byte stores
# run only after a check), and a short run of the path benchmark, whose
# reference points must agree with the library.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages clang cmake ninja-build binutils libbenchmark-dev libssl-dev libgtest-dev \
  qemu-user

jobs=$(nproc)
build=build-cipher-clang

echo "-- clang build and tests"
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRAZODARUVI_WERROR=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

for lib in build/libRAZoDaRuvi.so "$build/libRAZoDaRuvi.so"; do
  [[ -e "$lib" ]] || continue
  echo "-- $lib: exports and instruction sets"
  exports=$(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }' | sort | tr '\n' ' ')
  if [[ "$exports" != "VUDOV_Decrypt VUDOV_Encrypt " ]]; then
    echo "$lib exports: $exports" >&2
    exit 1
  fi
  # Functions holding AES-NI or SSSE3 instructions. All must come from
  # cipher/aes_x86.cpp, whose functions run only after the CPUID check.
  users=$(objdump -d --no-show-raw-insn -C "$lib" | awk '
    /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
    /\t(aesenc|aesenclast|aesdec|aesdeclast|aesimc|aeskeygenassist|pshufb|palignr)[ \t]/ { seen[name] = 1 }
    END { for (n in seen) print n }')
  if [[ "$(uname -m)" == x86_64 ]] && ! grep -q 'SetKey128' <<<"$users"; then
    echo "$lib: no AES-NI code found" >&2
    exit 1
  fi
  offenders=$(grep -Ev '^(razodaruvi::AesNi_|void razodaruvi::\(anonymous namespace\)::(EncryptBlock|DecryptBlock|CbcEncrypt|CbcDecrypt)<|razodaruvi::\(anonymous namespace\)::SetKey(128|192|256)(CbcEncrypt)?\()' <<<"$users" || true)
  if [[ -n "$offenders" ]]; then
    printf 'instructions beyond the baseline outside the AES-NI functions:\n%s\n' "$offenders" >&2
    exit 1
  fi
done

if [[ "$(uname -m)" == x86_64 ]]; then
  # qemu's Westmere has AES-NI and SSSE3 but no AVX: an AVX instruction run
  # without the check would stop a test with an illegal instruction, and the
  # residue test sees the narrower clear do its whole job.
  for build_dir in build "$build"; do
    for test in codec_test dlopen_test concurrency_test hardening/residue_test; do
      echo "-- $build_dir/tests/$test on a processor without AVX"
      qemu-x86_64 -cpu Westmere "$build_dir/tests/$test" --gtest_brief=1
    done
  done
fi

echo "-- path benchmark, briefly"
out=$("build/bench/bench_paths" --benchmark_min_time=0.01 2>&1) || { echo "$out"; exit 1; }
# A processor without AES-NI skips the hardware rows; any other error is a
# disagreement between the library and a reference point.
if grep "ERROR OCCURRED" <<<"$out" | grep -v "no AES-NI"; then
  echo "$out"
  exit 1
fi
echo "$out" | sed -n '/^Ratios/,$p'
