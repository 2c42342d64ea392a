#!/bin/sh
# Prints the known-answer sealed texts used by the codec tests, computed with
# the openssl command-line tool alone, so that they do not depend on this
# library's code. Usage: tests/data/make_sealed_kat.sh [seed-file]
set -eu
seed_file=${1:-"$(dirname "$0")/key-seed.txt"}
seed=$(head -c 16 "$seed_file")
# Key bytes: every seed character up to 0x40 gains 0x40, the others lose 0x20.
key=$(printf '%s' "$seed" | od -An -v -tu1 | tr -s ' ' '\n' | grep . |
  while read -r c; do
    if [ "$c" -le 64 ]; then c=$((c + 64)); else c=$((c - 32)); fi
    printf '%02x' "$c"
  done)
for hex in 61 68756e74657232 30313233343536373839616263646566 \
  3031323334353637383961626364656667 303132333435363738396162636465666768 \
  c3a9c3a9c3a9c3a9c3a9c3a9c3a9c3a9c3a9 e5af86e7a081 7061737377307264; do
  len=$((${#hex} / 2))
  blocks=$(((len + 15) / 16))
  padded=$hex
  while [ ${#padded} -lt $((blocks * 32)) ]; do padded="${padded}00"; done
  body=$(printf '%s' "$padded" | xxd -r -p |
    openssl enc -aes-128-cbc -nopad -K "$key" -iv "$key" | base64 -w0)
  printf '%s !@#$%%^%s\n' "$hex" "$body"
done
