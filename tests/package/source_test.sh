#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The source tarball (--target package_source): from two checkouts of the
# checkout's current commit, made at different times, with different umasks,
# one of them holding more than the commit (build folders of any name, seed
# files, a file not added, a change not committed), it must come out byte for
# byte the same; it must hold exactly the files git tracks (no build folder, no
# key seed, no git metadata); the project must build from it and pass its
# tests; and from those sources, which git does not track, no tarball is made.
#
#   source_test.sh SOURCE_DIR WORK_DIR CMAKE CTEST GIT
#
# Only the commit is packaged: changes not committed are not in the checkouts.
# shellcheck disable=SC2154 # the argument variables are set by arguments (lib.sh)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
arguments source_dir work cmake ctest git -- "$@"

rm -rf "$work"
mkdir -p "$work"

commit=$("$git" -C "$source_dir" rev-parse HEAD)
version=$(sed -n 's/^project(RAZoDaRuvi VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
name=RAZoDaRuvi-$version

# Checkout a: umask 022, its build folder inside it under a name no ignore
# rule knows, a key seed where earlier versions kept the checkout's, a second
# build folder (an IDE's) built with a seed file kept in a subfolder, a file
# not added and a change not committed.
(umask 022 && "$git" clone -q --no-checkout "$source_dir" "$work/a" &&
  "$git" -C "$work/a" checkout -q "$commit")
mkdir -p "$work/a/.razodaruvi" "$work/a/deploy"
printf 'SrcTestSeed+1234\n' >"$work/a/.razodaruvi/key-seed"
printf 'DeployedSeed+987\n' >"$work/a/deploy/key-seed"
logged "$work/a.log" "$cmake" -S "$work/a" -B "$work/a/tree" -G Ninja \
  -DRAZODARUVI_BUILD_TESTS=OFF -DRAZODARUVI_BUILD_BENCH=OFF
logged "$work/a.log" "$cmake" -S "$work/a" -B "$work/a/cmake-build-debug" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DRAZODARUVI_BUILD_TESTS=OFF -DRAZODARUVI_BUILD_BENCH=OFF \
  -DRAZODARUVI_KEY_SEED_FILE="$work/a/deploy/key-seed"
logged "$work/a.log" "$cmake" --build "$work/a/cmake-build-debug" --target RAZoDaRuvi
echo "not for the tarball" >"$work/a/notes.txt"
echo "a change not committed" >>"$work/a/README.md"
# Checkout b: umask 002, other file times, its build folder outside.
(umask 002 && "$git" clone -q --no-checkout "$source_dir" "$work/b" &&
  "$git" -C "$work/b" checkout -q "$commit")
find "$work/b" -path "$work/b/.git" -prune -o -exec touch -h -d @1000000000 {} +
logged "$work/b.log" "$cmake" -S "$work/b" -B "$work/b-build" -G Ninja \
  -DRAZODARUVI_BUILD_TESTS=OFF -DRAZODARUVI_BUILD_BENCH=OFF

logged "$work/a.log" "$cmake" --build "$work/a/tree" --target package_source
sleep 1 # a different second, which a time stamp taken now would show
logged "$work/b.log" "$cmake" --build "$work/b-build" --target package_source
tar_a=$work/a/tree/package/$name.tar.gz
tar_b=$work/b-build/package/$name.tar.gz
if ! cmp "$tar_a" "$tar_b"; then
  echo "the two checkouts give different tarballs:"
  diff <(tar -tvzf "$tar_a") <(tar -tvzf "$tar_b") | head -20 || true
  exit 1
fi

# Exactly the tracked files, under one top folder.
listed=$(tar -tzf "$tar_a" | grep -v '/$' | sort)
tracked=$("$git" -C "$work/b" ls-files | sed "s|^|$name/|" | sort)
if [[ $listed != "$tracked" ]]; then
  echo "the tarball holds other files than git tracks (< tarball, > git):"
  diff <(echo "$listed") <(echo "$tracked") | head -40 || true
  exit 1
fi
if tar -xOzf "$tar_a" | grep -qF -e 'SrcTestSeed+1234' -e 'DeployedSeed+987'; then
  echo "the tarball holds a key seed of the checkout"
  exit 1
fi

# Built and tested from the unpacked tarball, with no git around it.
mkdir -p "$work/unpacked"
tar -C "$work/unpacked" -xzf "$tar_a"
logged "$work/unpacked.log" "$cmake" -S "$work/unpacked/$name" -B "$work/unpacked-build" -G Ninja \
  -DRAZODARUVI_BUILD_BENCH=OFF
logged "$work/unpacked-build.log" "$cmake" --build "$work/unpacked-build" -j 4
# The library's own suites and the tool's; not these package tests again,
# nor the ones that build the project twice more.
logged "$work/unpacked-test.log" "$ctest" --test-dir "$work/unpacked-build" -j 4 \
  -E '^(package\.|reproducible_test|seed_config_test|valgrind_|hosts\.)'
tail -3 "$work/unpacked-test.log"
# Those sources are no commit's files: git tracks them nowhere, and the
# tarball is not made from them.
if "$cmake" --build "$work/unpacked-build" --target package_source >"$work/unpacked-package.log" 2>&1; then
  echo "a source tarball was made from sources git does not track"
  exit 1
fi
if ! tr -s ' \n' '  ' <"$work/unpacked-package.log" |
  grep -qF "the source tarball is made from the files git tracks, and it tracks none in $work/unpacked/$name"; then
  cat "$work/unpacked-package.log"
  echo "the refusal does not say why"
  exit 1
fi
if [[ -e $work/unpacked-build/package/$name.tar.gz ]]; then
  echo "the refused tarball is there all the same"
  exit 1
fi
echo "$name.tar.gz: the same bytes from both checkouts, $(wc -l <<<"$listed") tracked files, builds and passes"
