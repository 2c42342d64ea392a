#!/usr/bin/env bash
# The Windows DLLs and razodaruvi.exe: cross-built with mingw-w64 for x64 and
# for x86 in both calling conventions, and their tests run under Wine (their
# exports, imports, PE headers and zips are among those tests).
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_architecture i386
ensure_packages g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 wine32:i386 googletest cmake \
  ninja-build python3 openssl groff-base golang-go
# The tool's parsers (libyaml's source is downloaded when configuring), and
# the parsers its tests read the rewritten files with.
ensure_packages libtomlplusplus-dev nlohmann-json3-dev python3-yaml python3-ruamel.yaml \
  python3-dotenv default-jdk-headless

wine=/usr/lib/wine/wine64
# build folder, preset, and the test DLL of the other x86 convention, which
# each x86 tool is tested with too
builds=(
  "build-windows-x64 mingw-w64-x86_64 -"
  "build-windows-x86 mingw-w64-i686 build-windows-x86-stdcall"
  "build-windows-x86-stdcall mingw-w64-i686-stdcall build-windows-x86"
)

# One prefix for all three builds (a 64-bit prefix runs 32-bit programs too),
# created before anything runs in parallel in it, and its server stopped and
# removed at the end.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/razodaruvi-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  # The server's socket directory is named after the prefix's device and inode.
  local server
  server=$(stat -c 'server-%D-%i' "$WINEPREFIX" | awk -F- '{ printf "%s-%s-%x", $1, $2, $3 }')
  for dir in "${TMPDIR:-/tmp}"/wine-*/"$server" "/tmp/.wine-$(id -u)/$server"; do
    [[ -d "$dir" ]] && rm -rf "$dir" && rmdir "$(dirname "$dir")" 2>/dev/null
  done
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
echo "Creating the Wine prefix $WINEPREFIX"
"$wine" wineboot --init </dev/null >/dev/null 2>&1
# wineboot returns before the prefix's services have settled.
/usr/lib/wine/wineserver -w
# The server and the prefix's services started once, here, with their output
# on /dev/null: started by the first test instead, they would inherit its
# output, and ctest would wait for them to close it, for as long as the server
# lives. The server stays up until the cleanup stops it.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
"$wine" wineboot </dev/null >/dev/null 2>&1

# The three builds side by side, a third of the cores each.
jobs=$(nproc)
per_build=$(((jobs + 2) / 3))
pids=()
for entry in "${builds[@]}"; do
  read -r build preset other <<<"$entry"
  mkdir -p "$build"
  other_dll=()
  if [[ "$other" != - ]]; then
    other_dll=("-DRAZODARUVI_OTHER_CONVENTION_LIB=$PWD/$other/tests/RAZoDaRuvi-testseed.dll")
  fi
  (cmake --preset "$preset" -B "$build" -DRAZODARUVI_WERROR=ON -DRAZODARUVI_REQUIRE_ALL_TESTS=ON \
    "${other_dll[@]}" >"$build/ci-build.log" 2>&1 &&
    cmake --build "$build" -j "$per_build" >>"$build/ci-build.log" 2>&1) &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  read -r build _ <<<"${builds[$i]}"
  wait "${pids[$i]}" || { cat "$build/ci-build.log" >&2; echo "$build: build failed" >&2; exit 1; }
done

# A test that times out fails the run, as one that fails does.
for entry in "${builds[@]}"; do
  read -r build _ <<<"$entry"
  echo "== tests of $build"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 60
done
