#!/usr/bin/env bash
# The source tarball (--target package_source): from two checkouts of the
# checkout's current commit, made at different times, with different umasks
# and a build folder inside one of them and outside the other, it must come
# out byte for byte the same; it must hold exactly the files git tracks (no
# build folder, no key seed, no git metadata); and the project must build from
# it and pass its tests.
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
# rule knows, and a key seed where each checkout keeps its own.
(umask 022 && "$git" clone -q --no-checkout "$source_dir" "$work/a" &&
  "$git" -C "$work/a" checkout -q "$commit")
mkdir -p "$work/a/.razodaruvi"
printf 'SrcTestSeed+1234\n' >"$work/a/.razodaruvi/key-seed"
logged "$work/a.log" "$cmake" -S "$work/a" -B "$work/a/tree" -G Ninja \
  -DRAZODARUVI_BUILD_TESTS=OFF -DRAZODARUVI_BUILD_BENCH=OFF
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
if tar -xOzf "$tar_a" | grep -qF 'SrcTestSeed+1234'; then
  echo "the tarball holds the checkout's key seed"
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
echo "$name.tar.gz: the same bytes from both checkouts, $(wc -l <<<"$listed") tracked files, builds and passes"
