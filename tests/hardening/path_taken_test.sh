#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# path_taken_test.sh qemu EMULATOR... -- PROBE
# path_taken_test.sh callgrind VALGRIND CALLGRIND_ANNOTATE -- PROBE
#
# The path the library takes, seen from outside. Runs PROBE (path_probe.cpp,
# linked with the library as shipped), which says whether the build has the
# hardware path and whether the processor has its AES instructions, and
# checks that the library ran its hardware path exactly when both hold, and
# its tables otherwise:
# - under EMULATOR, a qemu-user command that logs every instruction it
#   translates: the library ran AES instructions (AESENC, AESE and the like,
#   on x86 and AArch64) exactly then;
# - under valgrind's callgrind, on the processor the test runs on, which
#   names every function that ran: a function of razodaruvi::hardware:: ran
#   exactly then, and one of razodaruvi::table:: (the tables built, or read)
#   exactly otherwise.
set -euo pipefail
mode=$1
shift
tool=()
while [[ $1 != -- ]]; do
  tool+=("$1")
  shift
done
probe=$2

log=$(mktemp)
trap 'rm -f "$log" "$log.functions"' EXIT
ran_table=-
case $mode in
  qemu)
    read -r built claim < <("${tool[@]}" -d in_asm -D "$log" "$probe")
    # The log holds what was translated: the probe's own code, the loader's
    # and the C library's, none of which uses AES instructions.
    if ! grep -q "^IN: main" "$log"; then
      echo "the emulator logged no instructions of the probe: nothing was checked" >&2
      exit 1
    fi
    ran_hardware=0
    if grep -Eq "^0x[0-9a-f]+: .*[[:space:]]aes[a-z]+[[:space:]]" "$log"; then
      ran_hardware=1
    fi
    ;;
  callgrind)
    read -r built claim < <("${tool[0]}" --tool=callgrind --callgrind-out-file="$log" "$probe" \
      2>/dev/null)
    "${tool[1]}" --threshold=100 "$log" >"$log.functions"
    if ! grep -q "VUDOV_Encrypt" "$log.functions"; then
      echo "callgrind names none of the library's functions: nothing was checked" >&2
      exit 1
    fi
    ran_hardware=0
    ran_table=0
    grep -q "razodaruvi::hardware::" "$log.functions" && ran_hardware=1
    grep -q "razodaruvi::table::" "$log.functions" && ran_table=1
    ;;
  *)
    echo "usage: $0 qemu EMULATOR... -- PROBE | callgrind VALGRIND ANNOTATE -- PROBE" >&2
    exit 2
    ;;
esac
hardware=0
if [[ $built == built && $claim == aes ]]; then
  hardware=1
fi
echo "hardware path: $built; processor: $claim; the hardware path ran: $ran_hardware;" \
  "the tables ran: $ran_table"
if [[ $ran_hardware != "$hardware" ]]; then
  echo "the library took the wrong path" >&2
  exit 1
fi
if [[ $ran_table == 1 && $hardware == 1 ]]; then
  echo "the library built or read its tables beside the hardware path" >&2
  exit 1
fi
if [[ $ran_table == 0 && $hardware == 0 ]]; then
  echo "the library ran neither path" >&2
  exit 1
fi
