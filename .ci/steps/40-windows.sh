#!/usr/bin/env bash
# The Windows DLLs and razodaruvi.exe: cross-built with mingw-w64 for x64 and
# for x86 in both calling conventions, their export, import and PE header
# checked, their tests run under Wine, and their zips built and listed.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_architecture i386
ensure_packages g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 wine32:i386 googletest cmake \
  ninja-build python3 openssl groff-base golang-go

wine=/usr/lib/wine/wine64
# build folder, preset, objdump, package name
builds=(
  "build-windows-x64 mingw-w64-x86_64 x86_64-w64-mingw32-objdump win64"
  "build-windows-x86 mingw-w64-i686 i686-w64-mingw32-objdump win32-cdecl"
  "build-windows-x86-stdcall mingw-w64-i686-stdcall i686-w64-mingw32-objdump win32-stdcall"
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
"$wine" wineboot --init >/dev/null 2>&1
# wineboot returns before the prefix's services have settled.
/usr/lib/wine/wineserver -w

# The three builds side by side, a third of the cores each.
jobs=$(nproc)
per_build=$(((jobs + 2) / 3))
pids=()
for entry in "${builds[@]}"; do
  read -r build preset _ _ <<<"$entry"
  mkdir -p "$build"
  (cmake --preset "$preset" -B "$build" -DRAZODARUVI_WERROR=ON -DRAZODARUVI_REQUIRE_HOST_RUNTIMES=ON >"$build/ci-build.log" 2>&1 &&
    cmake --build "$build" -j "$per_build" >>"$build/ci-build.log" 2>&1) &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  read -r build _ <<<"${builds[$i]}"
  wait "${pids[$i]}" || { cat "$build/ci-build.log" >&2; echo "$build: build failed" >&2; exit 1; }
done

# Exactly the two exports, by these numbers and names: "<ordinal> <name>".
exports() {
  "$1" -p "$2" | awk '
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
system_dll='^(kernel32|msvcrt|advapi32|ucrtbase|version|api-ms-win-crt-[a-z0-9-]+)\.dll$'

check_dll() {
  local objdump=$1 dll=$2 actual imports name
  actual=$(exports "$objdump" "$dll")
  if [[ "$actual" != "$expected_exports" ]]; then
    printf '%s: wrong export table:\n%s\n' "$dll" "$actual" >&2
    return 1
  fi
  imports=$("$objdump" -p "$dll" | awk '/DLL Name:/ { print $3 }')
  [[ -n "$imports" ]] || { echo "$dll: no import table found" >&2; return 1; }
  while read -r name; do
    if ! [[ "${name,,}" =~ $system_dll ]]; then
      echo "$dll imports $name, which is not a system DLL" >&2
      return 1
    fi
  done <<<"$imports"
  echo "$dll: exports $(echo "$actual" | head -2 | tr '\n' ' '); imports $(echo $imports)"
}

# check_pe_hardening OBJDUMP FILE: address space layout randomisation (with
# the relocations it needs) and no-execute data, and on x64 the full 64-bit
# randomisation, as the PE header declares them.
check_pe_hardening() {
  local objdump=$1 file=$2 flags wanted=(DYNAMIC_BASE NX_COMPAT) flag
  flags=$("$objdump" -p "$file" | awk '
    /^DllCharacteristics/ { in_flags = 1; next }
    in_flags && /^\t\t\t\t\t/ { print $1; next }
    { in_flags = 0 }')
  if "$objdump" -f "$file" | grep 'pei-x86-64' >/dev/null; then
    wanted+=(HIGH_ENTROPY_VA)
  fi
  for flag in "${wanted[@]}"; do
    if ! grep -qx "$flag" <<<"$flags"; then
      echo "$file: $flag is missing from DllCharacteristics ($(echo $flags))" >&2
      return 1
    fi
  done
  if ! "$objdump" -h "$file" | grep ' \.reloc ' >/dev/null; then
    echo "$file: no .reloc section, so DYNAMIC_BASE cannot move it" >&2
    return 1
  fi
  echo "$file: ${wanted[*]}, relocations present"
}

# The hardening check itself must fail on a program built without each flag.
probe=$(mktemp -d)
echo 'int main(void) { return 0; }' >"$probe/probe.c"
for flag in dynamicbase nxcompat high-entropy-va; do
  x86_64-w64-mingw32-gcc-posix -o "$probe/no-$flag.exe" "$probe/probe.c" "-Wl,--disable-$flag"
  if check_pe_hardening x86_64-w64-mingw32-objdump "$probe/no-$flag.exe" >/dev/null 2>&1; then
    echo "the PE hardening check accepts a program linked with --disable-$flag" >&2
    exit 1
  fi
done
rm -rf "$probe"

for entry in "${builds[@]}"; do
  read -r build _ objdump _ <<<"$entry"
  check_dll "$objdump" "$build/RAZoDaRuvi.dll"
  check_dll "$objdump" "$build/tests/RAZoDaRuvi-testseed.dll"
  for file in "$build/RAZoDaRuvi.dll" "$build/razodaruvi.exe"; do
    check_pe_hardening "$objdump" "$file"
  done
done

# Now and then a 32-bit program under Wine here stops and waits forever
# without using the processor (in 3 of about 25 runs of the x86 suites, a
# different test each time; never under x64). A test that times out gets up
# to two more runs; one that fails does not.
for entry in "${builds[@]}"; do
  read -r build _ <<<"$entry"
  echo "== tests of $build"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 60 --repeat after-timeout:3
done

# The zips: exactly these files, and a header that names the DLL's convention.
for entry in "${builds[@]}"; do
  read -r build _ _ arch <<<"$entry"
  rm -rf "$build/package"
  (cd "$build" && cpack -G ZIP >/dev/null)
  python3 - "$build/package/RAZoDaRuvi-1.0.0-$arch.zip" "$arch" <<'PY'
import sys
import zipfile

path, arch = sys.argv[1], sys.argv[2]
top = f"RAZoDaRuvi-1.0.0-{arch}/"
expected = {
    "README.txt", "razodaruvi.txt", "bin/RAZoDaRuvi.dll", "bin/razodaruvi.exe",
    "include/razodaruvi.h", "include/razodaruvi.hpp", "lib/RAZoDaRuvi.dll.a",
    "lib/RAZoDaRuvi.lib", "lib/RAZoDaRuvi.def", "share/man/man1/razodaruvi.1",
    "lib/cmake/RAZoDaRuvi/RAZoDaRuviConfig.cmake",
    "lib/cmake/RAZoDaRuvi/RAZoDaRuviConfigVersion.cmake",
    "lib/cmake/RAZoDaRuvi/RAZoDaRuviTargets.cmake",
    "lib/cmake/RAZoDaRuvi/RAZoDaRuviTargets-release.cmake",
    "lib/pkgconfig/razodaruvi.pc",
}
with zipfile.ZipFile(path) as z:
    files = {n[len(top):] for n in z.namelist() if n.startswith(top) and not n.endswith("/")}
    outside = [n for n in z.namelist() if not n.startswith(top)]
    header = z.read(top + "include/razodaruvi.h").decode()
    definition = z.read(top + "lib/RAZoDaRuvi.def").decode()
problems = []
if outside:
    problems.append(f"outside {top}: {outside}")
if files != expected:
    problems.append(f"missing {sorted(expected - files)}, unexpected {sorted(files - expected)}")
stdcall = "1" if arch == "win32-stdcall" else "0"
if f"#define RAZODARUVI_WIN32_STDCALL {stdcall}\n" not in header:
    problems.append(f"include/razodaruvi.h does not set RAZODARUVI_WIN32_STDCALL to {stdcall}")
if "VUDOV_Decrypt @1" not in definition or "VUDOV_Encrypt @2" not in definition:
    problems.append("lib/RAZoDaRuvi.def does not number the exports")
if problems:
    sys.exit(f"{path}: " + "; ".join(problems))
print(f"{path}: {len(files)} files as expected")
PY
done
