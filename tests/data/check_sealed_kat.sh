#!/bin/sh
# Fails unless the rows of tests/sealed_kat.hpp and the lines of
# tests/data/sealed_kat.txt are, in order, exactly what make_sealed_kat.sh
# prints, so that neither table can drift from the openssl computation it
# stands for. Usage: check_sealed_kat.sh HEADER TEXT_TABLE [seed-file]
set -eu
header=$1
table=$2
shift 2
expected=$(mktemp)
trap 'rm -f "$expected"' EXIT
sh "$(dirname "$0")/make_sealed_kat.sh" ${1+"$1"} > "$expected"
if ! sed -n 's/^ *{"\([0-9a-f]*\)", "\([^"]*\)"},$/\1 \2/p' "$header" | diff "$expected" - >&2; then
  echo "the rows of $header (>) differ from make_sealed_kat.sh (<)" >&2
  exit 1
fi
if ! grep -v '^#' "$table" | diff "$expected" - >&2; then
  echo "the lines of $table (>) differ from make_sealed_kat.sh (<)" >&2
  exit 1
fi
echo "$(wc -l < "$expected") rows match in both tables"
