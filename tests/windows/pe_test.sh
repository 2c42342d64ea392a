#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# pe_test.sh OBJDUMP COMPILER DLL... -- EXE...: each DLL exports exactly the two
# functions, by these numbers and names, and imports only from the system's
# own DLLs, and not TlsAlloc; every DLL and EXE declares address space layout
# randomisation (with the relocations it needs) and no-execute data, and on x64
# the full 64-bit randomisation. First, the hardening check must fail on a program
# that COMPILER links without each of those flags.
set -euo pipefail
objdump=$1
compiler=$2
shift 2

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
system_dll='^(kernel32|msvcrt|advapi32|ucrtbase|version|api-ms-win-crt-[a-z0-9-]+)\.dll$'

check_dll() {
  local dll=$1 actual imports name
  actual=$(exports "$dll")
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
  # A thread-local storage index the DLL took would outlive FreeLibrary (no
  # TlsFree would give it back): a host that loads and frees it over and over
  # would run out of them.
  if grep -qw TlsAlloc <<<"$("$objdump" -p "$dll")"; then
    echo "$dll imports TlsAlloc" >&2
    return 1
  fi
  echo "$dll: exports $(head -2 <<<"$actual" | tr '\n' ' '); imports $(tr '\n' ' ' <<<"$imports")"
}

check_pe_hardening() {
  local file=$1 flags wanted=(DYNAMIC_BASE NX_COMPAT) flag
  flags=$("$objdump" -p "$file" | awk '
    /^DllCharacteristics/ { in_flags = 1; next }
    in_flags && /^\t\t\t\t\t/ { print $1; next }
    { in_flags = 0 }')
  if "$objdump" -f "$file" | grep -q 'pei-x86-64'; then
    wanted+=(HIGH_ENTROPY_VA)
  fi
  for flag in "${wanted[@]}"; do
    if ! grep -qx "$flag" <<<"$flags"; then
      echo "$file: $flag is missing from DllCharacteristics ($(tr '\n' ' ' <<<"$flags"))" >&2
      return 1
    fi
  done
  if ! "$objdump" -h "$file" | grep -q ' \.reloc '; then
    echo "$file: no .reloc section, so DYNAMIC_BASE cannot move it" >&2
    return 1
  fi
  echo "$file: ${wanted[*]}, relocations present"
}

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main(void) { return 0; }' >"$probe/probe.c"
disable=(dynamicbase nxcompat)
if "$compiler" -dumpmachine | grep -q '^x86_64'; then
  disable+=(high-entropy-va)
fi
for flag in "${disable[@]}"; do
  "$compiler" -o "$probe/no-$flag.exe" "$probe/probe.c" "-Wl,--disable-$flag"
  if check_pe_hardening "$probe/no-$flag.exe" >/dev/null 2>&1; then
    echo "the PE hardening check accepts a program linked with --disable-$flag" >&2
    exit 1
  fi
done

dlls=true
for file in "$@"; do
  if [[ "$file" == -- ]]; then
    dlls=false
    continue
  fi
  if $dlls; then
    check_dll "$file"
  fi
  check_pe_hardening "$file"
done
