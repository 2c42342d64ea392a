#!/bin/bash
# path_taken_test.sh EMULATOR... -- PROBE
#
# The path the library takes, seen from outside: runs PROBE (path_probe.cpp,
# linked with the library as shipped) under EMULATOR, a qemu-user command that
# logs every instruction it translates, and checks that the library ran the
# processor's AES instructions (AESENC, AESE and the like, on x86 and
# AArch64) exactly when the build has the hardware path and the emulated
# processor, as the probe reads it, has its instructions. A library that ran its tables where the processor has
# AES instructions, or the instructions where it has none, fails.
set -euo pipefail
emulator=()
while [[ $1 != -- ]]; do
  emulator+=("$1")
  shift
done
probe=$2

log=$(mktemp)
trap 'rm -f "$log"' EXIT
read -r built claim < <("${emulator[@]}" -d in_asm -D "$log" "$probe")
ran=0
if grep -Eq "^0x[0-9a-f]+: .*[[:space:]]aes[a-z]+[[:space:]]" "$log"; then
  ran=1
fi
# The log holds what was translated: the probe's own code, the loader's and
# the C library's, none of which uses AES instructions.
if ! grep -q "^IN: main" "$log"; then
  echo "the emulator logged no instructions of the probe: nothing was checked" >&2
  exit 1
fi
expected=0
if [[ $built == built && $claim == aes ]]; then
  expected=1
fi
echo "hardware path: $built; processor: $claim; AES instructions ran: $ran"
if [[ $ran != "$expected" ]]; then
  echo "the library took the wrong path" >&2
  exit 1
fi
