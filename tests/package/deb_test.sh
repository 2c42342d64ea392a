#!/usr/bin/env bash
# The Debian packages as a Debian user gets them: made with cpack -G DEB from a
# configure of their own (prefix /usr, so that the library goes to the
# multiarch folder), every file of each listed and checked, lintian with no
# error or warning, then installed in a fresh minimal Debian 12 (a chroot, never
# this machine, where later builds could pick the library up) and used there:
# the tool from PATH, its man page, a C host built with pkg-config that runs
# with no rpath and no LD_LIBRARY_PATH, a C host built with find_package; then
# removed, leaving nothing behind.
#
#   deb_test.sh SOURCE_DIR WORK_DIR CMAKE CPACK LINTIAN
#
# Needs root, for the chroot and its mounts: run ctest as root (CI does). A
# run as another user exits 77, which ctest reports as a skip, or fails when
# RAZODARUVI_REQUIRE_ALL_TESTS is set. The chroot's base system, with the
# compiler, pkg-config, CMake and man, is made once with debootstrap from this
# machine's Debian mirror and kept in $RAZODARUVI_DEB_TEST_CACHE
# (/var/tmp/razodaruvi-deb-test-base-<hash of its package list>.tar).
# shellcheck disable=SC2154 # the argument variables are set by arguments (lib.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
arguments source_dir work cmake cpack lintian -- "$@"

if ((EUID != 0)); then
  echo "deb_test: needs root (a chroot and its mounts); run ctest as root"
  [[ ${RAZODARUVI_REQUIRE_ALL_TESTS:-} == 1 ]] && exit 1
  exit 77
fi

# A run that was killed (a ctest time-out) may have left its mounts: undone
# first, and nothing removed across a file system boundary all the same.
left=$(findmnt -rn -o TARGET | grep "^$work/" | sort -r || true)
for mounted in $left; do
  umount "$mounted" 2>/dev/null || umount -l "$mounted"
done
rm -rf --one-file-system "$work"
mkdir -p "$work"
build=$work/build

# A seed of the test's own, to look for in every packaged file.
seed_file=$work/key-seed
printf 'DebTestSeed+1234\n' >"$seed_file"
seed=$(head -c 16 "$seed_file")
logged "$work/configure.log" "$cmake" -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DRAZODARUVI_KEY_SEED_FILE="$seed_file" -DRAZODARUVI_BUILD_TESTS=OFF \
  -DRAZODARUVI_BUILD_BENCH=OFF
logged "$work/build.log" "$cmake" --build "$build" -j 4
logged "$work/cpack.log" "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs"

version=$(sed -n 's/^project(RAZoDaRuvi VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=usr/lib/$multiarch
debs=()
for package in librazodaruvi1 librazodaruvi-dev razodaruvi; do
  debs+=("$work/debs/${package}_${version}_${arch}.deb")
done
found=$(cd "$work/debs" && ls -- *.deb)
wanted=$(for deb in "${debs[@]}"; do basename "$deb"; done | sort)
if [[ $found != "$wanted" ]]; then
  echo "cpack made:"$'\n'"$found"$'\n'"not:"$'\n'"$wanted"
  exit 1
fi

# Every file of each package, exactly.
expect_files() {
  local deb=$1
  shift
  local listed
  listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort)
  local expected
  expected=$(printf '%s\n' "$@" | sort)
  if [[ $listed != "$expected" ]]; then
    echo "$(basename "$deb") holds:"$'\n'"$listed"$'\n'"instead of:"$'\n'"$expected"
    exit 1
  fi
}
expect_files "${debs[0]}" "$libdir/libRAZoDaRuvi.so.1" "$libdir/libRAZoDaRuvi.so.$version" \
  usr/share/doc/librazodaruvi1/changelog.gz usr/share/doc/librazodaruvi1/copyright \
  usr/share/lintian/overrides/librazodaruvi1
expect_files "${debs[1]}" usr/include/razodaruvi.h usr/include/razodaruvi.hpp \
  usr/include/razodaruvi_wipe.hpp "$libdir/libRAZoDaRuvi.so" "$libdir/pkgconfig/razodaruvi.pc" \
  "$libdir/cmake/RAZoDaRuvi/RAZoDaRuviConfig.cmake" \
  "$libdir/cmake/RAZoDaRuvi/RAZoDaRuviConfigVersion.cmake" \
  "$libdir/cmake/RAZoDaRuvi/RAZoDaRuviTargets.cmake" \
  "$libdir/cmake/RAZoDaRuvi/RAZoDaRuviTargets-release.cmake" \
  usr/share/doc/librazodaruvi-dev/changelog.gz usr/share/doc/librazodaruvi-dev/copyright
expect_files "${debs[2]}" usr/bin/razodaruvi usr/share/man/man1/razodaruvi.1.gz \
  usr/share/doc/razodaruvi/changelog.gz usr/share/doc/razodaruvi/copyright

# No file of any package holds the seed, as it is or compressed away.
for deb in "${debs[@]}"; do
  unpacked=$work/unpacked/$(basename "$deb" .deb)
  mkdir -p "$unpacked"
  dpkg-deb -R "$deb" "$unpacked"
  find "$unpacked" -name '*.gz' -exec gzip -dk {} +
  if grep -rlF -- "$seed" "$unpacked"; then
    echo "$(basename "$deb"): the files above hold the build's key seed"
    exit 1
  fi
done
dpkg-deb -f "${debs[1]}" Depends | grep -qx "librazodaruvi1 (= $version)" || {
  echo "librazodaruvi-dev does not depend on exactly librazodaruvi1 $version"
  exit 1
}
# The tool reads YAML with the system's libyaml, which dpkg-shlibdeps finds.
dpkg-deb -f "${debs[2]}" Depends | grep -q "libyaml-0-2" || {
  echo "razodaruvi does not depend on libyaml-0-2: $(dpkg-deb -f "${debs[2]}" Depends)"
  exit 1
}

echo "== lintian"
if ! "$lintian" --fail-on error,warning "${debs[@]}" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"
  echo "lintian found errors or warnings"
  exit 1
fi
grep -v '^running with root privileges' "$work/lintian.log" || true

# The base system, made once. The packages' own dependencies must come from
# what a minimal Debian has, and libyaml, which the tool needs: the other
# extra packages are those the hosts need.
extra=gcc,libc6-dev,pkg-config,cmake,make,man-db,libyaml-0-2
# Named after what it holds, so that another list makes another one.
cache=${RAZODARUVI_DEB_TEST_CACHE:-/var/tmp/razodaruvi-deb-test-base-$(md5sum <<<"$extra" | cut -c1-8).tar}
if [[ ! -s $cache ]]; then
  echo "== making the base system in $cache (once)"
  command -v debootstrap >/dev/null || {
    echo "deb_test: debootstrap is not installed"
    exit 1
  }
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [[ -n $mirror ]] || mirror=$(awk '$1 == "deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  [[ -n $mirror ]] || {
    echo "deb_test: no Debian mirror in this machine's apt sources"
    exit 1
  }
  base=$work/base
  logged "$work/debootstrap.log" debootstrap --variant=minbase --include="$extra" bookworm "$base" "$mirror"
  # Whole or not at all, should two runs make it at once.
  tar -C "$base" -cf "$cache.part.$$" . && mv "$cache.part.$$" "$cache"
  rm -rf --one-file-system "$base"
fi

root=$work/root
mkdir -p "$root"
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "$root/${mounts[i]}" 2>/dev/null || umount -l "$root/${mounts[i]}" || true
  done
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    echo "deb_test: mounts remain under $root; not removing it" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
tar -C "$root" -xf "$cache"
mount -t proc proc "$root/proc" && mounts+=(proc)
mount --bind /dev "$root/dev" && mounts+=(dev)

mkdir -p "$root/root/test"
cp "${debs[@]}" "$here/deb_chroot.sh" "$here/host/host.c" "$here/host/CMakeLists.txt" "$root/root/test/"
echo "== in the fresh Debian 12"
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LC_ALL=C.UTF-8 /bin/bash /root/test/deb_chroot.sh "$version" "$multiarch"
