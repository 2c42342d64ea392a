#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Reads the library and the tool as ELF files and checks how they were built:
# a RELRO segment and every symbol bound at load time (full RELRO), a stack
# that is not executable, the stack protector, the tool a position-independent
# executable with fortified C library calls, and on x86-64 the IBT and SHSTK
# property notes: on the library always, on the tool only when the C
# library's start files carry them too (the linker keeps a note only when
# every input has it).
#
# Usage: elf_hardening_test.sh [--unhardened] LIBRARY TOOL FORTIFIED CET START_FILE...
#   FORTIFIED  1 when the build fortifies C library calls, else 0
#   CET        1 when the build compiles with control-flow protection, else 0
#   START_FILE the C library's start files that go into a program
# --unhardened turns every check round: LIBRARY and TOOL are built without
# any of this, and each check must find that out.
set -uo pipefail
unhardened=0
if [[ $1 == --unhardened ]]; then
  unhardened=1
  shift
fi
library=$1
tool=$2
fortified=$3
cet=$4
shift 4
start_files=("$@")
failures=0
checks=0

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  checks=$((checks + 1))
  if "$@"; then
    if ((unhardened)); then
      echo "FAILED: '$what' holds for a file built without it"
      failures=$((failures + 1))
    fi
  elif ((!unhardened)); then
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

has_relro() { readelf -lW "$1" | grep -qE '^ *GNU_RELRO '; }
# The stack is executable when GNU_STACK is missing or has the E flag.
stack_not_executable() {
  local flags
  flags=$(readelf -lW "$1" | awk '$1 == "GNU_STACK" { print $7 }')
  [[ -n $flags && $flags != *E* ]]
}
bound_now() { readelf -dW "$1" | grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW'; }
imports() {  # imports FILE REGEX: an undefined dynamic symbol matches REGEX
  # The name follows the UND index; on ppc64 a "[<localentry>: 8]" column
  # may stand before it. awk reads to the end: a reader that stopped at the
  # first match would have readelf killed by SIGPIPE, which pipefail reports.
  readelf -W --dyn-syms "$1" |
    awk -v re="$2" '{ for (i = 2; i < NF; i++) if ($i == "UND") { n = $(i + 1); sub(/@.*/, "", n); if (n ~ re) found = 1 } }
      END { exit !found }'
}
is_pie() {
  readelf -hW "$1" | grep -qE 'Type: +DYN' && readelf -dW "$1" | grep -qE '\(FLAGS_1\).*PIE'
}
has_cet_notes() {
  local line
  line=$(readelf -nW "$1" | grep -E 'x86 feature:')
  [[ $line == *IBT* && $line == *SHSTK* ]]
}
# With IBT, every place the loader calls must start with endbr64: the
# DT_INIT and DT_FINI functions, where the library has them.
init_fini_land_on_endbr() {
  local tag address
  for tag in INIT FINI; do
    address=$(readelf -dW "$1" | awk -v tag="($tag)" '$2 == tag { print $3 }')
    [[ -z $address ]] && continue
    objdump -d --start-address="$address" --stop-address=$((address + 4)) "$1" |
      grep -q endbr64 || return 1
  done
}

for file in "$library" "$tool"; do
  name=$(basename "$file")
  check "$name: has a GNU_RELRO segment" has_relro "$file"
  check "$name: binds every symbol at load time" bound_now "$file"
  check "$name: has a stack that is not executable" stack_not_executable "$file"
  check "$name: calls the stack protector" imports "$file" '^__stack_chk_fail$'
done
tool_name=$(basename "$tool")
check "$tool_name: is a position-independent executable" is_pie "$tool"
if ((fortified)); then
  check "$tool_name: imports fortified C library calls (__*_chk)" \
    imports "$tool" '^__[a-z0-9_]+_chk$'
fi
if ((cet)); then
  library_name=$(basename "$library")
  check "$library_name: carries the IBT and SHSTK notes" has_cet_notes "$library"
  if ((!unhardened)); then
    check "$library_name: its DT_INIT and DT_FINI start with endbr64" \
      init_fini_land_on_endbr "$library"
  fi
  start_files_have_notes=1
  for start_file in "${start_files[@]}"; do
    has_cet_notes "$start_file" || start_files_have_notes=0
  done
  if ((start_files_have_notes)); then
    check "$tool_name: carries the IBT and SHSTK notes" has_cet_notes "$tool"
  else
    echo "note: the C library's start files lack the IBT and SHSTK notes, so a program cannot have them"
  fi
fi
echo "$checks checks, $failures failed"
((failures == 0))
