#!/usr/bin/env bash
# The Windows DLL: cross-built with mingw-w64, its export and import tables
# checked, and its tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages g++-mingw-w64-x86-64 wine64 googletest cmake ninja-build

preset=mingw-w64-x86_64
build=build-windows
objdump=x86_64-w64-mingw32-objdump
wine=/usr/lib/wine/wine64

# A prefix of our own, created before anything runs in parallel in it, and
# its server stopped and removed at the end.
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
"$wine" wineboot --init >/dev/null 2>&1

jobs=$(nproc)
cmake --preset "$preset" -B "$build" -DRAZODARUVI_WERROR=ON
cmake --build "$build" -j "$jobs"

# Exactly the two exports, by these numbers and names: "<ordinal> <name>".
exports() {
  "$objdump" -p "$1" | awk '
    /^Ordinal Base/ { base = $3 }
    /^Export Address Table --/ { in_eat = 1; next }
    /^\[Ordinal\/Name Pointer\] Table/ { in_names = 1; next }
    /^$/ { in_eat = 0; in_names = 0 }
    in_eat { addresses++ }
    in_names { gsub(/[][]/, " "); print $1 + base, $2 }
    END { print "addresses", addresses + 0 }' | sort
}
expected_exports=$'1 VUDOV_Decrypt\n2 VUDOV_Encrypt\naddresses 2'

# Imports only from the system's own DLLs.
system_dll='^(kernel32|msvcrt|advapi32|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'

for dll in "$build/RAZoDaRuvi.dll" "$build/tests/RAZoDaRuvi-testseed.dll"; do
  actual=$(exports "$dll")
  if [[ "$actual" != "$expected_exports" ]]; then
    printf '%s: wrong export table:\n%s\n' "$dll" "$actual" >&2
    exit 1
  fi
  imports=$("$objdump" -p "$dll" | awk '/DLL Name:/ { print $3 }')
  [[ -n "$imports" ]] || { echo "$dll: no import table found" >&2; exit 1; }
  while read -r name; do
    if ! [[ "${name,,}" =~ $system_dll ]]; then
      echo "$dll imports $name, which is not a system DLL" >&2
      exit 1
    fi
  done <<<"$imports"
  echo "$dll: exports $(echo "$actual" | head -2 | tr '\n' ' '); imports $(echo $imports)"
done

ctest --test-dir "$build" --output-on-failure -j "$jobs"
