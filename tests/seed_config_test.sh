#!/usr/bin/env bash
# Configures and builds the library in scratch trees to check how the key seed
# setting behaves: its checks, its messages, where the seed may and may not
# appear, the generated seed, and the rebuild when the seed file changes.
# Usage: seed_config_test.sh SOURCE_DIR CMAKE
set -euo pipefail
source_dir=$1
cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
pass=0

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    pass=$((pass + 1))
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

configure() {  # configure BUILD_DIR [ARGS...]; output in BUILD_DIR.log
  local dir=$1
  shift
  "$cmake" -S "$source_dir" -B "$dir" -G Ninja -DRAZODARUVI_BUILD_TESTS=OFF \
    -DRAZODARUVI_BUILD_BENCH=OFF "$@" >"$dir.log" 2>&1
}

log_has() {  # log_has TEXT FILE: TEXT in FILE, with CMake's line wrapping undone
  tr -s ' \n' '  ' <"$2" | grep -qF -- "$1"
}
mode_of() { stat -c '%a' "$1"; }
not_in() {  # not_in NEEDLE FILE...: the seed appears in none of the files
  ! grep -rqF -- "$1" "${@:2}"
}

seed='Kq7#xZ!m2@Lp9$Wv'

# A valid seed with a CRLF ending: accepted, and kept out of everything but
# the owner-only generated file.
printf '%s\r\n' "$seed" >"$work/seed.txt"
check "valid seed with CRLF configures" configure "$work/ok" -DRAZODARUVI_KEY_SEED_FILE="$work/seed.txt"
"$cmake" --build "$work/ok" -v >"$work/ok-build.log" 2>&1
check "build succeeds" test -e "$work/ok/libRAZoDaRuvi.so"
check "seed not in the cache, the build files or the build output" \
  not_in "$seed" "$work/ok/CMakeCache.txt" "$work/ok/build.ninja" "$work/ok/compile_commands.json" \
  "$work/ok.log" "$work/ok-build.log"
check "seed not in the source tree" not_in "$seed" "$source_dir/codec" "$source_dir/cmake"
check "generated seed file is owner-only" test "$(mode_of "$work/ok/RAZoDaRuvi-private/razodaruvi_key_seed.inc")" = 600
check "its folder is owner-only" test "$(mode_of "$work/ok/RAZoDaRuvi-private")" = 700

# Changing the seed rebuilds the library, and the new library seals differently.
sealed_with() {
  printf '#include <stdio.h>\n#include "razodaruvi.h"\nint main(void){char o[64];if(!VUDOV_Encrypt("pw",o,64))return 1;puts(o);return 0;}\n' >"$work/host.c"
  cc -I"$source_dir/include" "$work/host.c" -L"$1" -lRAZoDaRuvi -Wl,-rpath,"$1" -o "$work/host" && "$work/host"
}
first=$(sealed_with "$work/ok")
printf '%s\n' 'AnotherSeed+1234' >"$work/seed.txt"
"$cmake" --build "$work/ok" >"$work/rebuild.log" 2>&1
check "a changed seed file relinks the library" grep -q "Linking" "$work/rebuild.log"
second=$(sealed_with "$work/ok")
check "the rebuilt library uses the new seed" test "$first" != "$second"

# Wrong lengths and characters stop the configure, saying what is wrong but
# never what the seed is.
bad_seed() {  # bad_seed NAME CONTENT EXPECTED-MESSAGE
  printf '%b' "$2" >"$work/$1.txt"
  if configure "$work/$1" -DRAZODARUVI_KEY_SEED_FILE="$work/$1.txt"; then
    echo "FAILED: $1: configure accepted it"
    failures=$((failures + 1))
    return
  fi
  check "$1: message says '$3'" log_has "$3" "$work/$1.log"
  local visible
  visible=$(printf '%b' "$2" | tr -d '\r\n' | tr -cd '!-~')
  if [[ ${#visible} -ge 4 ]]; then
    check "$1: seed not shown" not_in "$visible" "$work/$1.log"
  fi
}
bad_seed short 'Kq7#xZ!m2@Lp9$W\n' "must be exactly 16 characters"
bad_seed long 'Kq7#xZ!m2@Lp9$Wvv' "it is 17"
bad_seed empty '' "it is 0"
bad_seed two_newlines 'Kq7#xZ!m2@Lp9$Wv\n\n' "it is 17"
bad_seed space 'Kq7# Z!m2@Lp9$Wv' "character 5 of the key seed"
bad_seed tab 'Kq7#xZ!m2@Lp9$W\t' "character 16 of the key seed"
bad_seed non_ascii 'Kq7#xZ!m2@Lp9$\xc3\xa9' "character 15 of the key seed"
bad_seed nul 'Kq\x007#xZ!m2@Lp9$W' "character 3 of the key seed"
if configure "$work/missing" -DRAZODARUVI_KEY_SEED_FILE="$work/none.txt"; then
  echo "FAILED: a missing seed file was accepted"
  failures=$((failures + 1))
fi
check "a missing file is reported" log_has "$work/none.txt does not exist" "$work/missing.log"

# No seed file named: a random one is generated once, owner-only, announced in
# one line that names the file and not the seed, and reused afterwards.
check "configure without a seed file" configure "$work/gen"
generated="$work/gen/razodaruvi-private/key-seed"
check "seed generated" test -f "$generated"
check "generated seed is owner-only" test "$(mode_of "$generated")" = 600
check "its folder is owner-only" test "$(mode_of "$(dirname "$generated")")" = 700
check "the announcement names the file" log_has "generated a random key seed in $generated" "$work/gen.log"
check "16 printable characters and a newline" bash -c "[[ \$(head -c 16 '$generated') =~ ^[!-~]{16}\$ ]] && [[ \$(wc -c <'$generated') -eq 17 ]]"
check "the generated seed is not shown" not_in "$(head -c 16 "$generated")" "$work/gen.log"
before=$(sha256sum "$generated")
check "reconfigure" configure "$work/gen"
check "the seed file is reused, not overwritten" test "$before" = "$(sha256sum "$generated")"
check "no second announcement" bash -c "! grep -q 'generated a random key seed' '$work/gen.log'"
configure "$work/gen2"
check "two builds draw different seeds" test "$(head -c 16 "$generated")" != "$(head -c 16 "$work/gen2/razodaruvi-private/key-seed")"

echo "$pass passed, $failures failed"
[[ $failures -eq 0 ]]
