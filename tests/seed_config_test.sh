#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures and builds the library in scratch trees to check how the key seed
# setting behaves: its checks and messages, where the seed may and may not
# appear, the checkout's own seed (drawn once, kept where neither removing a
# build folder nor `git clean` reaches it, adopted from where earlier versions
# kept it), and the rebuild when the seed file changes.
# Usage: seed_config_test.sh SOURCE_DIR CMAKE
set -euo pipefail
source_dir=$1
cmake=$2
work=$(mktemp -d)
# Where other users must be able to reach a folder (root's checks as nobody).
open_work=""
cleanup() {
  chmod -R u+w "$work" ${open_work:+"$open_work"} 2>/dev/null || true
  rm -rf "$work" ${open_work:+"$open_work"}
}
trap cleanup EXIT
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

# configure BUILD_DIR [ARGS...]: configures $sources into BUILD_DIR; output in
# BUILD_DIR.log.
sources=$source_dir
configure() {
  local dir=$1
  shift
  "$cmake" -S "$sources" -B "$dir" -G Ninja -DRAZODARUVI_BUILD_TESTS=OFF \
    -DRAZODARUVI_BUILD_BENCH=OFF -DRAZODARUVI_LTO=OFF "$@" >"$dir.log" 2>&1
}
fails() { ! "$@"; }
log_has() {  # log_has TEXT FILE: TEXT in FILE, with CMake's line wrapping undone
  # grep reads to the end (no -q), so that tr is never cut off by SIGPIPE.
  tr -s ' \n' '  ' <"$2" | grep -F -- "$1" >/dev/null
}
mode_of() { stat -c '%a' "$1"; }
not_in() {  # not_in NEEDLE FILE...: the seed appears in none of the files
  ! grep -rqF -- "$1" "${@:2}"
}
# The seed bytes the build handed to the code, as the generated file has
# them, and those of a seed written out.
inc_of() { sed -n 's/.*MaskSeed({\(.*\)});$/\1/p' "$1/RAZoDaRuvi-private/razodaruvi_key_seed.inc"; }
bytes_of() { printf '%s' "$1" | od -An -tx1 -v | xargs printf '0x%s, ' | sed 's/, $//'; }
# sealed_with BUILD_DIR: builds the library there, then a host seals with it.
sealed_with() {
  "$cmake" --build "$1" --target RAZoDaRuvi -j 4 >"$1-build.log" 2>&1 || return 1
  printf '#include <stdio.h>\n#include "razodaruvi.h"\nint main(void){char o[64];if(!VUDOV_Encrypt("pw",o,64))return 1;puts(o);return 0;}\n' >"$work/host.c"
  cc -I"$source_dir/include" "$work/host.c" -L"$1" -lRAZoDaRuvi -Wl,-rpath,"$1" -o "$work/host" &&
    "$work/host"
}
# Another user, for what others may read; as root only.
as_nobody=()
if [[ $EUID -eq 0 ]] && setpriv --reuid=nobody --regid=nogroup --clear-groups -- true 2>/dev/null; then
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  open_work=$(mktemp -d /tmp/razodaruvi-seed-test.XXXXXX)
  chmod 755 "$open_work"
fi

seed='Kq7#xZ!m2@Lp9$Wv'

# A seed file given, with a CRLF ending and readable by all: taken, with a
# warning that names it, and kept out of everything but the owner-only
# generated file; the build folder is made its owner's alone, once.
printf '%s\r\n' "$seed" >"$work/seed.txt"
chmod 644 "$work/seed.txt"
given=${open_work:-$work}/given
check "valid seed with CRLF configures" configure "$given" -DRAZODARUVI_KEY_SEED_FILE="$work/seed.txt"
check "a seed file others may read is warned about" \
  log_has "RAZoDaRuvi: $work/seed.txt holds a key seed, and users other than its owner may read it" "$given.log"
check "the build folder is made owner-only, and said so" \
  log_has "made the build folder readable by its owner only" "$given.log"
first=$(sealed_with "$given")
check "build succeeds" test -n "$first"
"$cmake" --build "$given" -v >"$work/verbose-build.log" 2>&1
check "seed not in the cache, the build files or the build output" \
  not_in "$seed" "$given/CMakeCache.txt" "$given/build.ninja" "$given/compile_commands.json" \
  "$given.log" "$given-build.log" "$work/verbose-build.log"
check "seed not in the source tree" not_in "$seed" "$source_dir/codec" "$source_dir/cmake"
check "generated seed file is owner-only" test "$(mode_of "$given/RAZoDaRuvi-private/razodaruvi_key_seed.inc")" = 600
check "the build folder is owner-only" test "$(mode_of "$given")" = 700
if ((${#as_nobody[@]})); then
  check "another user reaches the build folder's parent" "${as_nobody[@]}" ls "$open_work" >/dev/null
  check "but can read nothing in the build folder" \
    fails "${as_nobody[@]}" cat "$given/libRAZoDaRuvi.so" "$given/RAZoDaRuvi-private/razodaruvi_key_seed.inc" 2>/dev/null
  check "nor list it" fails "${as_nobody[@]}" ls "$given" 2>/dev/null
fi
chmod 600 "$work/seed.txt"
check "reconfigure" configure "$given" -DRAZODARUVI_KEY_SEED_FILE="$work/seed.txt"
check "says nothing of the folder again" fails log_has "made the build folder" "$given.log"
check "nor warns of an owner-only seed file" fails log_has "users other than its owner" "$given.log"

# Changing the seed rebuilds the library, and the new library seals differently.
printf '%s\n' 'AnotherSeed+1234' >"$work/seed.txt"
second=$(sealed_with "$given")
check "a changed seed file relinks the library" grep -q "Linking" "$given-build.log"
check "the rebuilt library uses the new seed" test -n "$second" -a "$first" != "$second"

# What a seed file may be: each case checked as configure checks it (the
# module run as a script), fast, with a message of its own and never the seed.
module=$source_dir/cmake/RazodaruviKeySeed.cmake
seed_check() {  # seed_check NAME FILE EXPECTED-MESSAGE [VISIBLE-SEED-PART]
  local started elapsed status=0
  started=$(date +%s%N)
  timeout 20 "${run_as[@]}" "$cmake" -P "$module" check "$2" >"$work/$1.log" 2>&1 || status=$?
  elapsed=$((($(date +%s%N) - started) / 1000000))
  if ((status == 0)); then
    echo "FAILED: $1: the check accepted it"
    failures=$((failures + 1))
    return
  fi
  check "$1: fails within a second (took $elapsed ms)" test "$elapsed" -lt 1000
  check "$1: message says '$3'" log_has "$3" "$work/$1.log"
  local visible=${4:-}
  if [[ ${#visible} -ge 4 ]]; then
    check "$1: seed not shown" not_in "$visible" "$work/$1.log"
  fi
}
run_as=()
bad_seed() {  # bad_seed NAME CONTENT EXPECTED-MESSAGE
  printf '%b' "$2" >"$work/$1.txt"
  seed_check "$1" "$work/$1.txt" "$3" "$(printf '%b' "$2" | tr -d '\r\n' | tr -cd '!-~')"
}
bad_seed short 'Kq7#xZ!m2@Lp9$W\n' "must hold exactly 16 characters (one trailing newline allowed); it holds 15"
bad_seed long 'Kq7#xZ!m2@Lp9$Wvv' "it holds 17"
bad_seed empty '' "it holds 0"
bad_seed two_newlines 'Kq7#xZ!m2@Lp9$Wv\n\n' "it holds 17"
bad_seed space 'Kq7# Z!m2@Lp9$Wv' "character 5 of the key seed in $work/space.txt is not printable ASCII"
bad_seed tab 'Kq7#xZ!m2@Lp9$W\t' "character 16 of the key seed"
bad_seed non_ascii 'Kq7#xZ!m2@Lp9$\xc3\xa9' "character 15 of the key seed"
bad_seed nul 'Kq\x007#xZ!m2@Lp9$W' "character 3 of the key seed"
bad_seed past_crlf 'Kq7#xZ!m2@Lp9$Wv\r\n\n' "is too long: 19 bytes"
mkfifo "$work/fifo"
seed_check fifo "$work/fifo" "the key seed file $work/fifo is not a regular file (it is a FIFO, a device or a socket)"
seed_check dev_zero /dev/zero "the key seed file /dev/zero is not a regular file"
truncate -s 300M "$work/huge"
seed_check huge "$work/huge" "the key seed file $work/huge is too long: 314572800 bytes"
mkdir "$work/folder"
seed_check folder "$work/folder" "the key seed file $work/folder is a folder, not a file"
seed_check missing "$work/none.txt" "the key seed file $work/none.txt does not exist"
ln -s "$work/none.txt" "$work/dangling"
seed_check dangling "$work/dangling" "the key seed file $work/dangling is a symbolic link to nothing"
# Root reads any file: the unreadable one is checked as nobody.
printf '%s\n' "$seed" >"$work/unreadable.txt"
chmod 000 "$work/unreadable.txt"
if [[ $EUID -ne 0 ]]; then
  seed_check unreadable "$work/unreadable.txt" "the key seed file $work/unreadable.txt is not readable by this user"
elif ((${#as_nobody[@]})); then
  cp -p "$work/unreadable.txt" "$open_work/unreadable.txt"
  # The module from where nobody reads it: a checkout in root's home is not.
  checkout_module=$module
  module=$open_work/RazodaruviKeySeed.cmake
  cp "$checkout_module" "$module"
  run_as=("${as_nobody[@]}")
  seed_check unreadable "$open_work/unreadable.txt" "the key seed file $open_work/unreadable.txt is not readable by this user"
  run_as=()
  module=$checkout_module
fi
# Configure takes the same check: a FIFO fails it rather than block it.
check "a FIFO as the seed stops the configure" fails timeout 120 "$cmake" -S "$source_dir" \
  -B "$work/fifo-build" -G Ninja -DRAZODARUVI_BUILD_TESTS=OFF -DRAZODARUVI_BUILD_BENCH=OFF \
  -DRAZODARUVI_KEY_SEED_FILE="$work/fifo" >"$work/fifo-build.log" 2>&1
check "saying why" log_has "$work/fifo is not a regular file" "$work/fifo-build.log"
# The script makes a seed file: owner-only, valid, never over a file.
check "a new seed file, in a new folder" "$cmake" -P "$module" new "$work/made/key-seed" >"$work/made.log" 2>&1
check "is owner-only" test "$(mode_of "$work/made/key-seed")" = 600
check "and passes the check" "$cmake" -P "$module" check "$work/made/key-seed" 2>/dev/null
check "holds 16 printable characters and a newline" \
  bash -c "[[ \$(head -c 16 '$work/made/key-seed') =~ ^[!-~]{16}\$ ]] && [[ \$(wc -c <'$work/made/key-seed') -eq 17 ]]"
before=$(sha256sum <"$work/made/key-seed")
check "no new seed over a file" fails "$cmake" -P "$module" new "$work/made/key-seed" >/dev/null 2>&1
check "which stays" test "$before" = "$(sha256sum <"$work/made/key-seed")"

# fresh_checkout DIR [git]: the working tree's sources, without build folders
# or a seed; with git, a git checkout of them, committed.
fresh_checkout() {
  mkdir -p "$1"
  local entry
  for entry in "$source_dir"/* "$source_dir"/.gitignore; do
    case ${entry##*/} in build* | out) continue ;; esac
    cp -R "$entry" "$1/"
  done
  if [[ ${2:-} == git ]]; then
    git -C "$1" init -q
    git -C "$1" add -A
    git -C "$1" -c user.name=test -c user.email=test@example.org commit -qm sources
  fi
}

# A git checkout: the seed is drawn into its git directory, once, and neither
# removing the build folder nor `git clean -xfd` changes it.
checkout=$work/checkout
fresh_checkout "$checkout" git
sources=$checkout
git_seed=$checkout/.git/razodaruvi/key-seed
check "configure a git checkout without a seed file" configure "$checkout/build"
check "the seed is drawn into the git directory" test -f "$git_seed"
check "owner-only" test "$(mode_of "$git_seed")" = 600
check "in an owner-only folder" test "$(mode_of "$(dirname "$git_seed")")" = 700
check "the announcement names it" \
  log_has "drew a random key seed into .git/razodaruvi/key-seed in the checkout" "$checkout/build.log"
check "and configure names the seed file used" \
  log_has "the library's key seed file is .git/razodaruvi/key-seed in the checkout" "$checkout/build.log"
check "16 printable characters and a newline" \
  bash -c "[[ \$(head -c 16 '$git_seed') =~ ^[!-~]{16}\$ ]] && [[ \$(wc -c <'$git_seed') -eq 17 ]]"
check "the drawn seed is not shown" not_in "$(head -c 16 "$git_seed")" "$checkout/build.log"
check "nothing in the working tree" test ! -e "$checkout/.razodaruvi"
before=$(sha256sum <"$git_seed")
first=$(sealed_with "$checkout/build")
"$cmake" --build "$checkout/build" -j 4 >>"$checkout/build-build.log" 2>&1
"$cmake" --install "$checkout/build" --prefix "$work/installed" >/dev/null
check "the seed is in no installed file" not_in "$(head -c 16 "$git_seed")" "$work/installed"
check "and no installed file is a seed file" bash -c "! find '$work/installed' -name 'key-seed*' | grep -q ."
git -C "$checkout" clean -qxfd
check "git clean -xfd removes the build folder" test ! -e "$checkout/build"
check "configure after git clean" configure "$checkout/build"
check "draws no other seed" fails log_has "drew a random key seed" "$checkout/build.log"
check "the seed is unchanged" test "$before" = "$(sha256sum <"$git_seed")"
check "the new build seals as the old one" test -n "$first" -a "$first" = "$(sealed_with "$checkout/build")"
printf '%s\n' "$seed" >"$work/seed.txt"
check "a seed file given overrides the checkout's" configure "$work/given2" -DRAZODARUVI_KEY_SEED_FILE="$work/seed.txt"
check "and is the one named" log_has "the library's key seed file is $work/seed.txt" "$work/given2.log"

# A worktree has a git directory, and a seed, of its own.
git -C "$checkout" worktree add -q "$work/worktree" 2>/dev/null
sources=$work/worktree
worktree_seed=$(git -C "$work/worktree" rev-parse --absolute-git-dir)/razodaruvi/key-seed
check "configure a worktree" configure "$work/worktree-build"
check "its seed is in its own git directory" test -f "$worktree_seed"
check "and named in full" log_has "the library's key seed file is $worktree_seed" "$work/worktree-build.log"
check "the main checkout's seed is unchanged" test "$before" = "$(sha256sum <"$git_seed")"

# .gitignore covers .razodaruvi whatever it is, and a symbolic link there is
# refused, its target left as it was.
mkdir -m 755 "$work/elsewhere"
ln -s "$work/elsewhere" "$checkout/.razodaruvi"
check "git ignores a link at .razodaruvi" git -C "$checkout" check-ignore -q .razodaruvi
sources=$checkout
check "a link at .razodaruvi stops the configure" fails configure "$work/link"
check "saying so" log_has "$checkout/.razodaruvi is a symbolic link, which the build does not follow" "$work/link.log"
check "its target is untouched" test "$(mode_of "$work/elsewhere")" = 755
rm "$checkout/.razodaruvi"
touch "$checkout/.razodaruvi"
check "git ignores a file at .razodaruvi" git -C "$checkout" check-ignore -q .razodaruvi
rm "$checkout/.razodaruvi"

# A git checkout whose seed is in .razodaruvi/key-seed, as earlier versions
# kept it: the seed is checked, copied to the git directory owner-only (the
# old file was not), and kept there once git clean has removed the old file.
legacy=$work/legacy
fresh_checkout "$legacy" git
sources=$legacy
mkdir -p "$legacy/.razodaruvi"
printf '%s\n' 'OldCheckout#Seed' >"$legacy/.razodaruvi/key-seed"
chmod 644 "$legacy/.razodaruvi/key-seed"
check "configure a checkout with its seed in .razodaruvi" configure "$work/legacy-build"
check "the seed is copied to the git directory" cmp -s "$legacy/.razodaruvi/key-seed" "$legacy/.git/razodaruvi/key-seed"
check "and made owner-only" test "$(mode_of "$legacy/.git/razodaruvi/key-seed")" = 600
check "and said so" log_has "copied the checkout's earlier key seed file .razodaruvi/key-seed in the checkout to .git/razodaruvi/key-seed in the checkout" "$work/legacy-build.log"
check "no seed drawn" fails log_has "drew a random key seed" "$work/legacy-build.log"
legacy_inc=$(inc_of "$work/legacy-build")
printf '%s\n' 'NotTheSameSeed!!' >"$legacy/.razodaruvi/key-seed"
check "an old seed that differs from the copy stops the configure" fails configure "$work/legacy-build"
check "naming both" log_has "the checkout has two key seeds, and they differ: .git/razodaruvi/key-seed in the checkout, which its builds use, and the earlier .razodaruvi/key-seed" "$work/legacy-build.log"
git -C "$legacy" clean -qxfd
check "after git clean" configure "$work/legacy-build"
check "the seed is the one copied" test "$legacy_inc" = "$(inc_of "$work/legacy-build")"

# Two configures at once: while one holds the seed folder's lock, drawing,
# the other waits, then takes the seed the first drew instead of its own.
locked=$work/locked
fresh_checkout "$locked" git
sources=$locked
mkdir -m 700 "$locked/.git/razodaruvi"
cat >"$work/hold.cmake" <<'EOF'
file(LOCK "${dir}" DIRECTORY)
file(TOUCH "${dir}/../held")
foreach(i RANGE 600)
  if(EXISTS "${dir}/../go")
    break()
  endif()
  execute_process(COMMAND sleep 0.1)
endforeach()
file(WRITE "${dir}/key-seed" "HeldSeed#Draw123\n")
EOF
"$cmake" -Ddir="$locked/.git/razodaruvi" -P "$work/hold.cmake" &
holder=$!
for _ in $(seq 300); do [[ -e $locked/.git/held ]] && break; sleep 0.1; done
configure "$work/locked-build" &
waiter=$!
for _ in $(seq 600); do
  [[ -e $work/locked-build.log ]] &&
    log_has "waiting for another configure, which is making the checkout's key seed" "$work/locked-build.log" && break
  kill -0 "$waiter" 2>/dev/null || break
  sleep 0.1
done
check "a configure waits while another holds the seed folder's lock" \
  log_has "waiting for another configure" "$work/locked-build.log"
touch "$locked/.git/go"
wait "$holder" || true
check "then configures" wait "$waiter"
check "with the seed the other drew" test "$(bytes_of 'HeldSeed#Draw123')" = "$(inc_of "$work/locked-build")"
check "drawing none" fails log_has "drew a random key seed" "$work/locked-build.log"

# Sources that git does not track (an unpacked tarball): the seed is drawn
# into .razodaruvi/key-seed, and every build folder uses it.
plain=$work/plain
fresh_checkout "$plain"
sources=$plain
plain_seed=$plain/.razodaruvi/key-seed
check "configure sources git does not track" configure "$work/plain-build"
check "the seed is drawn into the checkout" test -f "$plain_seed"
check "owner-only" test "$(mode_of "$plain_seed")" = 600 -a "$(mode_of "$plain/.razodaruvi")" = 700
check "and named" log_has "drew a random key seed into .razodaruvi/key-seed in the checkout" "$work/plain-build.log"
check "git ignores it" bash -c "cd '$plain' && git init -q . && git check-ignore -q .razodaruvi/key-seed"
rm -rf "$plain/.git"
plain_inc=$(inc_of "$work/plain-build")
rm -rf "$work/plain-build"
check "a second build folder" configure "$work/plain-build2"
check "uses the same seed" test "$plain_inc" = "$(inc_of "$work/plain-build2")"
check "and draws none" fails log_has "drew a random key seed" "$work/plain-build2.log"

# A build folder from before the seed moved to the checkout: its seed, once
# checked, becomes the checkout's (owner-only, although the old file was
# not); a different one is warned about; one that is no seed is not adopted.
rm -rf "$plain/.razodaruvi"
mkdir -p "$work/invalid/razodaruvi-private"
printf '%s\n' 'Too short' >"$work/invalid/razodaruvi-private/key-seed"
check "an invalid earlier seed stops the configure" fails configure "$work/invalid"
check "naming it" log_has "this build folder's earlier key seed file $work/invalid/razodaruvi-private/key-seed must hold exactly 16 characters" "$work/invalid.log"
check "and is not adopted" test ! -e "$plain_seed"
mkdir -p "$work/old/razodaruvi-private"
printf '%s\n' 'OldBuildSeed#987' >"$work/old/razodaruvi-private/key-seed"
chmod 644 "$work/old/razodaruvi-private/key-seed"
check "configure an earlier build folder" configure "$work/old"
check "its seed is adopted" cmp -s "$work/old/razodaruvi-private/key-seed" "$plain_seed"
check "owner-only" test "$(mode_of "$plain_seed")" = 600
check "and said so" log_has "copied this build folder's earlier key seed file $work/old/razodaruvi-private/key-seed to .razodaruvi/key-seed in the checkout" "$work/old.log"
mkdir -p "$work/other/razodaruvi-private"
printf '%s\n' 'OtherBuild#Seed1' >"$work/other/razodaruvi-private/key-seed"
check "an earlier seed other than the checkout's" configure "$work/other"
check "is warned about" log_has "holds an earlier key seed, $work/other/razodaruvi-private/key-seed" "$work/other.log"
check "and the checkout's stays" cmp -s "$work/old/razodaruvi-private/key-seed" "$plain_seed"

# A checkout that git refuses to read (another user's, as root sees it): the
# configure stops rather than draw a seed beside the one in its git directory.
if [[ $EUID -eq 0 ]] && ! git config --get-all safe.directory >/dev/null; then
  foreign=${open_work:-$work}/foreign
  fresh_checkout "$foreign" git
  chown -R nobody "$foreign"
  sources=$foreign
  check "a checkout git refuses stops the configure" fails configure "$work/foreign-build"
  check "with git's reason" log_has "git cannot read the checkout $foreign, whose key seed is kept in its git directory: fatal: detected dubious ownership" "$work/foreign-build.log"
  check "and draws nothing" test ! -e "$foreign/.git/razodaruvi" -a ! -e "$foreign/.razodaruvi"
fi

# A checkout that cannot be written: with its seed it configures, reading the
# seed and writing nothing; without one it stops and says to name a seed
# file. Root writes anywhere: there the checkout is made read-only by a
# read-only bind mount in a mount namespace of the configure's own, or, where
# that is not allowed, the configure runs as nobody, the checkout nobody's.
readonly_as=()
ro_work=$work
if [[ $EUID -eq 0 ]]; then
  if unshare -m true 2>/dev/null; then
    # shellcheck disable=SC2016
    readonly_as=(unshare -m sh -c 'mount --bind -o ro "$0" "$0" && exec "$@"')
  elif ((${#as_nobody[@]})); then
    ro_work=$open_work
    readonly_as=("${as_nobody[@]}")
  else
    ro_work=""
    echo "SKIPPED: the read-only checkout: as root, neither a mount namespace nor another user works here"
  fi
fi
readonly_configure() {  # readonly_configure CHECKOUT BUILD_DIR [ARGS...]
  local checkout=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  [[ ${readonly_as[0]:-} != setpriv ]] || chown nobody "$dir"
  local prefix=("${readonly_as[@]}")
  [[ ${readonly_as[0]:-} != unshare ]] || prefix+=("$checkout")
  "${prefix[@]}" "$cmake" -S "$checkout" -B "$dir" -G Ninja -DRAZODARUVI_BUILD_TESTS=OFF \
    -DRAZODARUVI_BUILD_BENCH=OFF -DRAZODARUVI_LTO=OFF "$@" >"$dir.log" 2>&1
}
make_readonly() {  # make_readonly CHECKOUT
  [[ ${readonly_as[0]:-} != setpriv ]] || chown -R nobody "$1"
  chmod -R a-w "$1"
}
if [[ -n $ro_work ]]; then
  with_seed=$ro_work/ro-seeded
  fresh_checkout "$with_seed" git
  sources=$with_seed
  check "a checkout's first configure" configure "$work/ro-first"
  seeded_inc=$(inc_of "$work/ro-first")
  make_readonly "$with_seed"
  check "the read-only checkout with a seed configures" readonly_configure "$with_seed" "$ro_work/ro-seeded-build"
  check "with its seed" test "$seeded_inc" = "$(inc_of "$ro_work/ro-seeded-build")"

  without=$ro_work/ro-unseeded
  fresh_checkout "$without" git
  make_readonly "$without"
  check "a read-only checkout without a seed does not configure" fails readonly_configure "$without" "$ro_work/ro"
  check "its message says to give a seed file" \
    log_has "cannot be created in $without/.git/razodaruvi (it cannot be written). Give the seed file of this deployment with -DRAZODARUVI_KEY_SEED_FILE=" "$ro_work/ro.log"
  check "nothing drawn into it" test ! -e "$without/.git/razodaruvi"
  cp "$work/seed.txt" "$ro_work/ro-seed.txt"
  [[ ${readonly_as[0]:-} != setpriv ]] || chown nobody "$ro_work/ro-seed.txt"
  check "with a seed file given it configures" readonly_configure "$without" "$ro_work/ro-given" \
    -DRAZODARUVI_KEY_SEED_FILE="$ro_work/ro-seed.txt"
fi

echo "$pass passed, $failures failed"
[[ $failures -eq 0 ]]
