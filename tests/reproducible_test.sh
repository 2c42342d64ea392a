#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# reproducible_test.sh SOURCE_DIR CMAKE: the same sources and seed give the
# same bytes from any folder. The Linux library and tool, and for x64 and x86
# the Windows DLL, its import libraries and razodaruvi.exe, are each built
# twice (the second time from a copy of the sources in another folder, into
# another build folder) and compared.
set -euo pipefail
cd "$1"
cmake=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/razodaruvi-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The copy: every file git tracks or would track, as it is in the work tree;
# outside a checkout, everything but the build folders.
mkdir "$work/copy"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$work/copy"
else
  tar --exclude='./build*' -cf - . | tar -xf - -C "$work/copy"
fi

# kind, toolchain file (none for Linux), files to compare
kinds=(
  "linux - libRAZoDaRuvi.so.1.1.0 razodaruvi"
  "win64 mingw-w64-x86_64 RAZoDaRuvi.dll RAZoDaRuvi.dll.a RAZoDaRuvi.lib razodaruvi.exe"
  "win32 mingw-w64-i686 RAZoDaRuvi.dll RAZoDaRuvi.dll.a RAZoDaRuvi.lib razodaruvi.exe"
)
# One side after the other, so that the two builds of a file are linked at
# different times; each side's three builds run side by side.
per_build=$((($(nproc) + 2) / 3))
for side in first second; do
  sources=$PWD
  [[ $side == second ]] && sources=$work/copy
  pids=()
  names=()
  for entry in "${kinds[@]}"; do
    read -r kind toolchain _ <<<"$entry"
    build=$work/$kind-$side
    options=(-DCMAKE_BUILD_TYPE=Release -DRAZODARUVI_BUILD_TESTS=OFF -DRAZODARUVI_BUILD_BENCH=OFF
             -DRAZODARUVI_INSTALL=OFF -DRAZODARUVI_KEY_SEED_FILE="$sources/tests/data/key-seed.txt")
    [[ $toolchain != - ]] && options+=(-DCMAKE_TOOLCHAIN_FILE="$sources/cmake/toolchains/$toolchain.cmake")
    mkdir -p "$build"
    ("$cmake" -S "$sources" -B "$build" -G Ninja "${options[@]}" >"$build/build.log" 2>&1 &&
      "$cmake" --build "$build" -j "$per_build" >>"$build/build.log" 2>&1) &
    pids+=($!)
    names+=("$build")
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { cat "${names[$i]}/build.log" >&2; echo "${names[$i]}: build failed" >&2; exit 1; }
  done
done

status=0
for entry in "${kinds[@]}"; do
  read -r kind _ files <<<"$entry"
  for file in $files; do
    if cmp "$work/$kind-first/$file" "$work/$kind-second/$file"; then
      echo "$kind $file: the same bytes from both folders ($(sha256sum <"$work/$kind-first/$file" | cut -c1-16))"
    else
      echo "$kind $file: the two builds differ" >&2
      status=1
    fi
  done
done
# No link time in the PE headers at all, whatever the clock said.
for file in "$work"/win*-first/*.dll "$work"/win*-first/*.exe; do
  stamp=$(x86_64-w64-mingw32-objdump -p "$file" | awk -F'\t+' '!found && /^Time\/Date/ { print $2; found = 1 }')
  if [[ "$stamp" != "Thu Jan  1 00:00:00 1970" ]]; then
    echo "$file: the PE header holds a link time ($stamp)" >&2
    status=1
  fi
done
exit $status
