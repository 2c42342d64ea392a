# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# The helpers the package tests share, sourced by each after its set -euo
# pipefail:
#   source "$(dirname "$0")/lib.sh"

# The test's name in its messages: the script's, without .sh.
test_name=$(basename "$0" .sh)

# arguments NAME... -- ARG...: sets the variable NAME to its ARG, in order;
# with more or fewer ARGs than NAMEs, says what is expected and fails.
arguments() {
  local names=()
  while [[ $1 != -- ]]; do
    names+=("$1")
    shift
  done
  shift
  if (($# != ${#names[@]})); then
    echo "$test_name: takes ${#names[@]} arguments (${names[*]}), not $#" >&2
    exit 2
  fi
  local name
  for name in "${names[@]}"; do
    printf -v "$name" '%s' "$1"
    shift
  done
}

# logged LOG COMMAND...: runs COMMAND with its output in LOG, shown if it fails.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    cat "$log"
    echo "$test_name: $* failed"
    exit 1
  }
}
