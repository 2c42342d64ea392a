#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Windows DLLs and razodaruvi.exe: cross-built with mingw-w64 for x64 and
# for x86 in both calling conventions, and their tests run under Wine (their
# exports, imports, PE headers and zips are among those tests); and the
# residue test of each on the lookup tables alone. The README's Windows
# recipes run here too, as a reader runs them: they test the x64 and x86
# builds, make the x64 zip and build a host from it as README.txt says.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages --for windows

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# The presets' own build folders, which the README's recipe uses: its
# configures and builds then find them made (with this step's settings kept
# in their caches), and the presets name each x86 build's other-convention
# DLL, which each x86 tool is tested with too.
presets=(mingw-w64-x86_64 mingw-w64-i686 mingw-w64-i686-stdcall)

# One prefix for the tests that this step runs itself (a 64-bit prefix runs
# 32-bit programs too), created before anything runs in parallel in it, and
# its server stopped and removed at the end.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/razodaruvi-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  # The server's socket directory is named after the prefix's device and inode.
  local server
  server=$(stat -c 'server-%D-%i' "$WINEPREFIX" | awk -F- '{ printf "%s-%s-%x", $1, $2, $3 }')
  for dir in "${TMPDIR:-/tmp}"/wine-*/"$server" "/tmp/.wine-$(id -u)/$server"; do
    [[ -d "$dir" ]] && rm -rf "$dir" && rmdir "$(dirname "$dir")" 2>/dev/null
  done
  rm -rf "$WINEPREFIX"
  # The README's recipe stops its own server at its end, unless it failed first.
  WINEPREFIX=$PWD/build-wine "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT
echo "Creating the Wine prefix $WINEPREFIX"
"$wine" wineboot --init </dev/null >/dev/null 2>&1
# wineboot returns before the prefix's services have settled.
"$wineserver" -w
# The server and the prefix's services started once, here, with their output
# on /dev/null: started by the first test instead, they would inherit its
# output, and ctest would wait for them to close it, for as long as the server
# lives. The server stays up until the cleanup stops it.
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" wineboot </dev/null >/dev/null 2>&1

# The three builds side by side, a third of the cores each; then, on the
# lookup tables alone (RAZODARUVI_AES_INSTRUCTIONS=OFF, since the processor
# under Wine always has AES-NI), what each leaves in registers and on the
# stack, the residue test alone.
jobs=$(nproc)
per_build=$(((jobs + 2) / 3))
pids=()
for preset in "${presets[@]}"; do
  build=build-$preset
  mkdir -p "$build" "$build-tables"
  (cmake --preset "$preset" -DRAZODARUVI_WERROR=ON -DRAZODARUVI_REQUIRE_ALL_TESTS=ON \
    >"$build/ci-build.log" 2>&1 &&
    cmake --build "$build" -j "$per_build" >>"$build/ci-build.log" 2>&1 &&
    cmake --preset "$preset" -B "$build-tables" -DRAZODARUVI_WERROR=ON \
      -DRAZODARUVI_AES_INSTRUCTIONS=OFF >"$build-tables/ci-build.log" 2>&1 &&
    cmake --build "$build-tables" -j "$per_build" --target residue_test \
      >>"$build-tables/ci-build.log" 2>&1) &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  build=build-${presets[$i]}
  wait "${pids[$i]}" || {
    cat "$build/ci-build.log" "$build-tables/ci-build.log" >&2 2>/dev/null
    echo "$build: build failed" >&2
    exit 1
  }
done

# The README's recipe runs the tests of the x64 and x86 builds, in a prefix
# that it makes and starts itself, as a reader's run does, not in this step's;
# this step runs those of the stdcall build. A test that times out fails the
# run, as one that fails does.
echo "== the documents' Windows recipes"
env -u WINEPREFIX python3 tests/docs/recipes.py run --in windows --in windows-zip
echo "== tests of build-mingw-w64-i686-stdcall"
ctest --test-dir build-mingw-w64-i686-stdcall --output-on-failure -j "$jobs" --timeout 60
for preset in "${presets[@]}"; do
  build=build-$preset
  echo "== residue tests of $build-tables, on the lookup tables alone"
  ctest --test-dir "$build-tables" --output-on-failure -j "$jobs" --timeout 60 -R Residue \
    --no-tests=error
done
