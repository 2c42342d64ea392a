#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# secret_search on the library files and on a planted fixture.
# Usage: secret_search_test.sh SEARCH FIXTURE_WRITER FIXTURE_SEED_FILE WORK_DIR
#          FILE SEED_FILE [FILE SEED_FILE...]
# Each FILE must be clean for its SEED_FILE. The fixture, written by
# FIXTURE_WRITER for the seed in FIXTURE_SEED_FILE, must have every planted
# secret reported.
set -uo pipefail
search=$1
fixture_writer=$2
fixture_seed=$3
work=$4
shift 4
failures=0

while (($# >= 2)); do
  "$search" "$1" "$2" || failures=$((failures + 1))
  shift 2
done

fixture="$work/secret_search_fixture.bin"
"$fixture_writer" "$fixture" || { echo "FAILED: cannot write the fixture"; exit 1; }
report=$("$search" "$fixture" "$fixture_seed" 2>&1)
status=$?
if ((status != 1)); then
  echo "FAILED: the fixture gave exit status $status, not 1"
  failures=$((failures + 1))
fi
for what in "the seed (raw bytes" "the key bytes (upper-case hex" \
  "round key "{1..10}" (" "the seed (raw bytes, first half) as the XOR" \
  "the seed (raw bytes, second half) as the XOR"; do
  if ! grep -qF -- "found $what" <<<"$report"; then
    echo "FAILED: the fixture's $what... was not reported"
    failures=$((failures + 1))
  fi
done
((failures == 0))
