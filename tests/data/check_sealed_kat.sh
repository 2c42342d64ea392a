#!/bin/sh
# Fails unless the rows of tests/sealed_kat.hpp are, in order, exactly what
# make_sealed_kat.sh prints, so that the table cannot drift from the openssl
# computation it stands for. Usage: check_sealed_kat.sh HEADER [seed-file]
set -eu
header=$1
expected=$(mktemp)
trap 'rm -f "$expected"' EXIT
sh "$(dirname "$0")/make_sealed_kat.sh" ${2+"$2"} > "$expected"
if ! sed -n 's/^ *{"\([0-9a-f]*\)", "\([^"]*\)"},$/\1 \2/p' "$header" | diff "$expected" - >&2; then
  echo "the rows of $header (>) differ from make_sealed_kat.sh (<)" >&2
  exit 1
fi
echo "$(wc -l < "$expected") rows match"
