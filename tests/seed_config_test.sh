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

# No seed file named: the checkout's own seed, drawn once into the checkout by
# the first configure and used by every build folder after it. A scratch copy
# of the sources stands for a fresh checkout.
fresh_checkout() {  # fresh_checkout DIR: the sources without build folders or a seed
  mkdir -p "$1"
  local entry
  for entry in "$source_dir"/* "$source_dir"/.gitignore; do
    case ${entry##*/} in build* | out) continue ;; esac
    cp -R "$entry" "$1/"
  done
}
built_seal() {  # built_seal BUILD_DIR: builds BUILD_DIR, whose library then seals a password
  "$cmake" --build "$1" >"$1-build.log" 2>&1 && sealed_with "$1"
}
checkout="$work/checkout"
fresh_checkout "$checkout"
source_dir_of_tests=$source_dir
source_dir=$checkout
generated="$checkout/.razodaruvi/key-seed"
check "configure without a seed file" configure "$work/gen"
check "the seed is drawn into the checkout" test -f "$generated"
check "generated seed is owner-only" test "$(mode_of "$generated")" = 600
check "its folder is owner-only" test "$(mode_of "$(dirname "$generated")")" = 700
check "the announcement names the file" log_has "drew a random key seed into .razodaruvi/key-seed in the checkout" "$work/gen.log"
check "configure names the seed file used" log_has "the library's key seed file is .razodaruvi/key-seed in the checkout" "$work/gen.log"
check "16 printable characters and a newline" bash -c "[[ \$(head -c 16 '$generated') =~ ^[!-~]{16}\$ ]] && [[ \$(wc -c <'$generated') -eq 17 ]]"
check "the generated seed is not shown" not_in "$(head -c 16 "$generated")" "$work/gen.log"
check "git ignores the seed" bash -c "cd '$checkout' && git init -q . && git check-ignore -q .razodaruvi/key-seed"
before=$(sha256sum "$generated")
first=$(built_seal "$work/gen")
"$cmake" --install "$work/gen" --prefix "$work/installed" >/dev/null
check "the seed is in no installed file" not_in "$(head -c 16 "$generated")" "$work/installed"
check "and no installed file is a seed file" bash -c "! find '$work/installed' -name 'key-seed*' | grep -q ."
check "reconfigure" configure "$work/gen"
check "the seed file is reused, not overwritten" test "$before" = "$(sha256sum "$generated")"
check "no second draw" bash -c "! grep -q 'drew a random key seed' '$work/gen.log'"
check "the seed file is named again" log_has "the library's key seed file is .razodaruvi/key-seed in the checkout" "$work/gen.log"
rm -rf "$work/gen"
check "configure after removing the build folder" configure "$work/gen"
check "the seed survives its build folder" test "$before" = "$(sha256sum "$generated")"
check "the same build seals as before" test "$first" = "$(built_seal "$work/gen")"
check "a second build folder" configure "$work/gen2"
check "uses the same seed file" log_has "the library's key seed file is .razodaruvi/key-seed in the checkout" "$work/gen2.log"
check "and draws none" test "$before" = "$(sha256sum "$generated")"
printf '%s\n' "$seed" >"$work/seed.txt"
check "a seed file given overrides the checkout's" configure "$work/given" -DRAZODARUVI_KEY_SEED_FILE="$work/seed.txt"
check "and is the one named" log_has "the library's key seed file is $work/seed.txt" "$work/given.log"

# A build folder from before the seed moved to the checkout: its seed becomes
# the checkout's rather than being replaced by a new draw.
rm -rf "$checkout/.razodaruvi"
mkdir -p "$work/old/razodaruvi-private"
printf '%s\n' 'OldBuildSeed#987' >"$work/old/razodaruvi-private/key-seed"
check "configure an earlier build folder" configure "$work/old"
check "its seed is adopted" cmp -s "$work/old/razodaruvi-private/key-seed" "$generated"
check "and said so" log_has "copied this build folder's key seed to .razodaruvi/key-seed in the checkout" "$work/old.log"
mkdir -p "$work/other/razodaruvi-private"
printf '%s\n' 'OtherBuild#Seed1' >"$work/other/razodaruvi-private/key-seed"
check "an earlier seed other than the checkout's" configure "$work/other"
check "is warned about" log_has "holds an earlier key seed, $work/other/razodaruvi-private/key-seed" "$work/other.log"
check "and the checkout's stays" cmp -s "$work/old/razodaruvi-private/key-seed" "$generated"

# A checkout that cannot be written and has no seed: the configure stops and
# says to name a seed file. Root writes anywhere: there the checkout is made read-only by a read-only
# bind mount in a mount namespace of the configure's own, or, where that is
# not allowed, the configure runs as nobody in a folder nobody can reach (the
# temporary folder may be its owner's alone).
ro_work="$work"
as_other=()
if [[ $EUID -eq 0 ]]; then
  if unshare -m true 2>/dev/null; then
    # shellcheck disable=SC2016
    as_other=(unshare -m sh -c 'mount --bind -o ro "$0" "$0" && exec "$@"' "$work/readonly")
  elif setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$cmake" --version >/dev/null 2>&1; then
    ro_work=$(mktemp -d /tmp/razodaruvi-seed-test.XXXXXX)
    trap 'rm -rf "$work" "$ro_work"' EXIT
    chmod 755 "$ro_work"
    as_other=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  else
    ro_work=""
    echo "SKIPPED: the read-only checkout: as root, neither a mount namespace nor another user works here"
  fi
fi
if [[ -n $ro_work ]]; then
  readonly_checkout="$ro_work/readonly"
  fresh_checkout "$readonly_checkout"
  [[ $ro_work == "$work" ]] || cp "$work/seed.txt" "$ro_work/seed.txt"
  chmod 644 "$ro_work/seed.txt"
  chmod -R a-w "$readonly_checkout"
  mkdir -p "$ro_work/ro" "$ro_work/ro-given"
  [[ ${as_other[0]:-} != setpriv ]] || chown nobody "$ro_work/ro" "$ro_work/ro-given"
  source_dir=$readonly_checkout
  if "${as_other[@]}" "$cmake" -S "$source_dir" -B "$ro_work/ro" -G Ninja \
    -DRAZODARUVI_BUILD_TESTS=OFF -DRAZODARUVI_BUILD_BENCH=OFF >"$work/ro.log" 2>&1; then
    echo "FAILED: a read-only checkout without a seed configured"
    failures=$((failures + 1))
  fi
  check "the read-only checkout's message says to give a seed file" \
    log_has "cannot be created in $readonly_checkout/.razodaruvi (the source tree cannot be written). Give the seed file of this deployment with -DRAZODARUVI_KEY_SEED_FILE=" "$work/ro.log"
  check "nothing drawn into it" test ! -e "$readonly_checkout/.razodaruvi"
  check "with a seed file given it configures" "${as_other[@]}" "$cmake" -S "$source_dir" \
    -B "$ro_work/ro-given" -G Ninja -DRAZODARUVI_BUILD_TESTS=OFF -DRAZODARUVI_BUILD_BENCH=OFF \
    -DRAZODARUVI_KEY_SEED_FILE="$ro_work/seed.txt" >"$work/ro-given.log" 2>&1
  chmod -R u+w "$readonly_checkout"
fi
source_dir=$source_dir_of_tests

echo "$pass passed, $failures failed"
[[ $failures -eq 0 ]]
