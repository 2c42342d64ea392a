#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Linux on the other Debian architectures: arm64, armhf, i386, riscv64, s390x
# (big-endian) and ppc64el, each cross-built with Debian's compiler for it and
# tested under qemu-user, all at the same time. Each architecture's whole
# suite runs on every emulated processor listed for it below: on one with AES
# instructions nothing may skip; on one without, the hardware-path cases must
# skip, or the processor was not what it claims to be for that run. Then the
# tool of each build, run by qemu on each of those processors, must seal a
# list of passwords byte for byte as the native build's tool does with the
# same seed, and the Debian packages are made with cpack and checked with
# lintian.
#
# The OpenSSL tests and the packages need the target's libraries through
# multiarch (libssl-dev, libyaml-dev, and the C and C++ runtimes that
# dpkg-shlibdeps reads), which install only when the archive has them at the
# build machine's own versions. Debian 12 has no riscv64 packages at all, and
# an architecture's security updates may lag behind the build machine's: such
# a build runs the rest, with libyaml built into its tool from source, and
# this step says what it left out.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh

# Each row: triple, Debian architecture, multiarch folder, qemu's name for
# it, then the emulated processors ("-" for qemu's default), each followed by
# ":aes" when it has AES instructions that the library uses.
#   arm64: qemu 7.2 has no processor model without AES; with neon and vfp
#     off it reports neither in HWCAP and rejects AES instructions, while
#     still running plain FP and SIMD code, so the library takes its tables.
#   armhf: max has NEON and d0-d31; cortex-r5f only VFPv3 with d0-d15, the
#     armhf baseline, which the register clear must not touch beyond.
#   i386: max has AES-NI; without it the table path; pentium3 reports no
#     SSE2, so the library clears no XMM register there (and the C library
#     copies through none).
#   ppc64el: power8, the architecture's baseline, and power10, for whose
#     vector instructions the C library has copies of its own.
targets=(
  "aarch64-linux-gnu arm64 aarch64-linux-gnu aarch64 max:aes max,neon=off,vfp=off"
  "arm-linux-gnueabihf armhf arm-linux-gnueabihf arm max cortex-r5f"
  "i686-linux-gnu i386 i386-linux-gnu i386 max:aes max,-aes pentium3"
  "riscv64-linux-gnu riscv64 riscv64-linux-gnu riscv64 -"
  "s390x-linux-gnu s390x s390x-linux-gnu s390x -"
  "powerpc64le-linux-gnu ppc64el powerpc64le-linux-gnu ppc64le power8 power10"
)
# Architectures of which Debian 12 has no packages.
no_archive="riscv64"
# What the OpenSSL tests, the tool (libyaml) and dpkg-shlibdeps need of each
# architecture. Where they cannot be installed, the tool is built with
# libyaml from its source, as on Windows.
multiarch_packages=(libssl-dev libyaml-dev libc6 libstdc++6 libgcc-s1)

step_start=$(date +%s)
ensure_packages --for cross
for row in "${targets[@]}"; do
  read -r _ arch _ <<<"$row"
  [[ " $no_archive " == *" $arch "* ]] || ensure_architecture "$arch"
done
if [[ -z ${RAZODARUVI_APT_UPDATED:-} ]]; then
  # The new architectures' lists, for the version checks below.
  apt-get update -qq >/dev/null
  export RAZODARUVI_APT_UPDATED=1
fi

# The installed version of each multiarch package, native and of every
# architecture, or its candidate when not installed; one apt-cache call, since
# each takes over a second.
declare -A versions
asked=()
for p in "${multiarch_packages[@]}"; do
  asked+=("$p")
  for row in "${targets[@]}"; do
    read -r _ arch _ <<<"$row"
    [[ " $no_archive " == *" $arch "* ]] || asked+=("$p:$arch")
  done
done
while read -r name installed candidate; do
  [[ $installed != "(none)" ]] || installed=$candidate
  versions[$name]=$installed
done < <(apt-cache policy "${asked[@]}" | awk '
  /^[^ ]/ { if (name != "") print name, i, c; name = $1; sub(/:$/, "", name); i = c = "(none)" }
  /^  Installed:/ { i = $2 }
  /^  Candidate:/ { c = $2 }
  END { if (name != "") print name, i, c }')

# has_multiarch ARCH: the multiarch packages of ARCH install beside the build
# machine's (same versions); otherwise prints why not.
has_multiarch() {
  local p native theirs
  if [[ " $no_archive " == *" $1 "* ]]; then
    echo "Debian 12 has no $1 packages"
    return 1
  fi
  for p in "${multiarch_packages[@]}"; do
    native=${versions[$p]:-(none)}
    theirs=${versions[$p:$1]:-(none)}
    if [[ $theirs != "$native" ]]; then
      echo "$p:$1 is at $theirs, the build machine's $p at $native"
      return 1
    fi
  done
}

declare -A multiarch
install=()
for row in "${targets[@]}"; do
  read -r _ arch _ <<<"$row"
  if reason=$(has_multiarch "$arch"); then
    multiarch[$arch]=1
    for p in "${multiarch_packages[@]}"; do install+=("$p:$arch"); done
  else
    multiarch[$arch]=0
    echo ">> $arch: no OpenSSL tests, no Debian packages, libyaml built from source: $reason"
  fi
done
((${#install[@]} == 0)) || ensure_packages "${install[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(( ($(nproc) + ${#targets[@]} - 1) / ${#targets[@]} ))
((jobs >= 2)) || jobs=2

# The native build's tool and library, with the checkout's seed as every
# build here has, and the texts it seals: passwords of every length from 1 to
# 18 bytes, of any byte but NUL, LF and CR, and UTF-8 text.
native() {
  cmake -S . -B build-cross-reference -G Ninja -DRAZODARUVI_BUILD_TESTS=OFF \
    -DRAZODARUVI_BUILD_BENCH=OFF -DRAZODARUVI_WERROR=ON
  cmake --build build-cross-reference -j "$jobs" --target razodaruvi RAZoDaRuvi
  python3 - "$work/passwords" <<'EOF'
import random
import sys

rng = random.Random(20260101)
values = [b for b in range(1, 256) if b not in (10, 13)]
lines = [bytes(rng.choice(values) for _ in range(n)) for n in range(1, 19) for _ in range(12)]
lines += ["hunter2".encode(), "pässwörd€".encode(), "Grüße, 世界".encode()]
open(sys.argv[1], "wb").write(b"".join(line + b"\n" for line in lines))
EOF
  build-cross-reference/razodaruvi --any-bytes seal <"$work/passwords" >"$work/native.txt"
}

# run_tests TRIPLE CPU: the whole suite with QEMU_CPU=CPU ("-": qemu's
# default); prints the names of the tests that skipped.
run_tests() {
  local log=$work/$1-$2.ctest
  local -a cpu=()
  [[ $2 == - ]] || cpu=(QEMU_CPU="$2")
  if ! env "${cpu[@]}" ctest --preset "$1" -j "$jobs" >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
  grep -E '^100% tests passed' "$log" >&2
  sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log"
}

# one_architecture ROW: configure, build, test on each processor, package.
one_architecture() {
  local triple arch folder qemu cpus
  read -r triple arch folder qemu cpus <<<"$1"
  local build=build-$triple
  # Installed under /usr with the multiarch library folder, as Debian's
  # tools configure a package (GNUInstallDirs leaves it out when cross
  # compiling).
  # Said either way: the README's recipe builds the arm64 tool with libyaml
  # from source, in the same build folder.
  local -a libyaml=(-DRAZODARUVI_LIBYAML_FROM_SOURCE=OFF)
  ((multiarch[$arch])) || libyaml=(-DRAZODARUVI_LIBYAML_FROM_SOURCE=ON)
  cmake --preset "$triple" -DRAZODARUVI_WERROR=ON -DRAZODARUVI_REQUIRE_ALL_TESTS=ON -Wno-dev \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$folder" "${libyaml[@]}"
  cmake --build "$build" -j "$jobs"
  local listed
  listed=$(ctest --preset "$triple" -N -R OpenSsl)
  if ((multiarch[$arch])) && ! grep -q 'OpenSsl' <<<"$listed"; then
    echo "$arch: libcrypto for $arch is installed, but the build left the OpenSSL tests out" >&2
    return 1
  fi
  local entry cpu skipped
  for entry in $cpus; do
    cpu=${entry%:aes}
    echo ">> $arch: tests, emulated processor $cpu"
    skipped=$(run_tests "$triple" "$cpu")
    if [[ $entry == *:aes ]]; then
      if [[ -n $skipped ]]; then
        printf '%s: skipped on a processor with AES instructions:\n%s\n' "$arch" "$skipped" >&2
        return 1
      fi
    elif ! grep -q '/hardware' <<<"$skipped"; then
      echo "$arch: the hardware cases ran on a processor without AES instructions ($cpu)" >&2
      return 1
    else
      echo "skipped there, as they must: $(wc -l <<<"$skipped") hardware-path cases"
    fi
  done
  if ((multiarch[$arch])); then
    echo ">> $arch: Debian packages"
    rm -rf "$build/package"
    (cd "$build" && cpack -G DEB -B package >/dev/null)
    local -a debs=("$build"/package/*_"$arch".deb)
    if ((${#debs[@]} != 3)); then
      echo "$arch: cpack made ${#debs[@]} packages for $arch, not 3" >&2
      ls "$build/package" >&2
      return 1
    fi
    if ! lintian --fail-on error,warning "${debs[@]}" >"$work/$arch.lintian" 2>&1; then
      cat "$work/$arch.lintian" >&2
      return 1
    fi
    echo "lintian: no error or warning in ${debs[*]##*/}"
  fi
}

# same_texts ROW: the build's tool, run by qemu on each of its processors,
# seals what the native tool sealed.
same_texts() {
  local triple arch folder qemu cpus entry cpu
  read -r triple arch folder qemu cpus <<<"$1"
  for entry in $cpus; do
    cpu=${entry%:aes}
    local -a run=("qemu-$qemu")
    [[ $cpu == - ]] || run+=(-cpu "$cpu")
    run+=(-L "/usr/$triple" -E "LD_LIBRARY_PATH=/usr/$triple/lib")
    "${run[@]}" "build-$triple/razodaruvi" --any-bytes seal <"$work/passwords" >"$work/$arch.txt"
    if ! cmp "$work/native.txt" "$work/$arch.txt"; then
      echo "$arch (${cpu}): the sealed texts differ from the native build's" >&2
      return 1
    fi
  done
  echo "$arch: $(wc -l <"$work/native.txt") sealed texts, byte for byte the native build's, on $cpus"
}

# timed FUNCTION ROW ARCH: FUNCTION ROW, then the time it ended, in a file.
# A plain command of its own, so that set -e stops FUNCTION at its first
# failure (in a && list it would be off in the whole function).
timed() {
  "$1" "$2"
  date +%s >"$work/$3.$1.end"
}

# in_parallel FUNCTION: FUNCTION ROW for every row at once, each into a log of
# its own; prints each one's wall time, and the log of any that failed.
in_parallel() {
  local row arch failed=0
  local -A pids started
  for row in "${targets[@]}"; do
    read -r _ arch _ <<<"$row"
    started[$arch]=$(date +%s)
    timed "$1" "$row" "$arch" >"$work/$arch.$1.log" 2>&1 &
    pids[$arch]=$!
  done
  for row in "${targets[@]}"; do
    read -r _ arch _ <<<"$row"
    if wait "${pids[$arch]}"; then
      local end
      end=$(<"$work/$arch.$1.end")
      echo "== $arch: $1 passed in $((end - started[$arch])) s (done $((end - step_start)) s" \
        "into the step)"
      grep -E '^(>> |lintian:|skipped there|100% tests passed|[a-z0-9]+: [0-9]+ sealed texts)' \
        "$work/$arch.$1.log" || true
    else
      echo "== $arch: $1 FAILED; its log:"
      tail -n 200 "$work/$arch.$1.log"
      failed=1
    fi
  done
  return "$failed"
}

native >"$work/native.log" 2>&1 &
native_pid=$!
# A failed architecture ends the step; the native build ends with it.
trap '[[ -z $native_pid ]] || kill "$native_pid" 2>/dev/null; rm -rf "$work"' EXIT
# Each in_parallel a plain command: in a || list, set -e would be off in
# everything it runs.
in_parallel one_architecture
if ! wait "$native_pid"; then
  native_pid=
  cat "$work/native.log"
  exit 1
fi
native_pid=
in_parallel same_texts
echo "linux cross builds: all passed in $(($(date +%s) - step_start)) s"

# The README's cross recipe, as a reader runs it: its configures and builds
# find the builds above made, then it tests them and runs the tool through qemu.
echo "== the documents' Linux cross recipe"
python3 tests/docs/recipes.py run --in linux-cross
