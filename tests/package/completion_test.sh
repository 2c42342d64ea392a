#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The bash completion of razodaruvi: what it offers for a table of command
# lines, and that it knows every command and option the tool itself names
# (its list of commands, and the options of its --help), so that a new one
# cannot be left out of it.
#
#   completion_test.sh COMPLETION TOOL WORK_DIR
# shellcheck disable=SC2154 # the argument variables are set by arguments (lib.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
arguments completion tool work -- "$@"

rm -rf "$work"
mkdir -p "$work/conf.d"
touch "$work/app.conf" "$work/app.yml" "$work/libold.so"
cd "$work"
# shellcheck source=/dev/null
source "$completion"

# offered WORD...: what the completion offers for the command line of the
# words, the last being the one completed, sorted and on one line.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _razodaruvi
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ' -
}

failures=0
# Each case: the words, then "=>", then what must be offered.
while IFS='|' read -r line expected; do
  read -ra words <<<"$line"
  [[ $line == *' ' ]] && words+=("")
  got=$(offered "${words[@]}")
  if [[ $got != "$expected" ]]; then
    echo "'$line': offered '$got', not '$expected'"
    failures=$((failures + 1))
  fi
done <<'CASES'
razodaruvi |check help open reseal rewrite seal
razodaruvi re|reseal rewrite
razodaruvi --|--any-bytes --help --keep-going --library --version
razodaruvi seal --|--any-bytes --help --keep-going --library --version
razodaruvi rewrite --|--any-bytes --check --help --in-place --keep-going --library --version
razodaruvi --in-place rewrite --c|--check
razodaruvi reseal --f|--from
razodaruvi seal |
razodaruvi open --any-bytes |
razodaruvi help |
razodaruvi check |app.conf app.yml conf.d libold.so
razodaruvi check app.|app.conf app.yml
razodaruvi rewrite --in-place app.c|app.conf
razodaruvi reseal --from |app.conf app.yml conf.d libold.so
razodaruvi --library lib|libold.so
razodaruvi --library libold.so c|check
razodaruvi --library = lib|libold.so
razodaruvi --library = libold.so rewrite a|app.conf app.yml
razodaruvi --library =|app.conf app.yml conf.d libold.so
razodaruvi check -- --|
razodaruvi check -- a|app.conf app.yml
CASES

# Every command the tool names, and every option of its --help, is offered
# somewhere: the commands first, and each option after the command that takes
# it.
# (a usage error, which names them)
commands=$({ "$tool" no-such-command 2>&1 || true; } | sed -n 's/.*the commands are //p' |
  sed 's/,//g; s/ and / /')
[[ -n $commands ]] || {
  echo "the tool names no commands"
  exit 1
}
for command in $commands; do
  [[ " $(offered razodaruvi "") " == *" $command "* ]] || {
    echo "the command $command is not offered"
    failures=$((failures + 1))
  }
done
everything=$(for command in $commands; do offered razodaruvi "$command" --; done | tr ' ' '\n' | sort -u)
options=$("$tool" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[[ -n $options ]] || {
  echo "the tool's --help names no options"
  exit 1
}
missing=$(comm -23 <(echo "$options") <(echo "$everything"))
if [[ -n $missing ]]; then
  echo "options of --help that are not offered: $missing"
  failures=$((failures + 1))
fi

((failures == 0)) || exit 1
echo "bash completion: every case as expected; commands $commands and options" \
  "$(paste -sd ' ' - <<<"$options")"
