#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian packages as a Debian user gets them: made with cpack -G DEB from a
# configure of their own (prefix /usr, so that the library goes to the
# multiarch folder), every file of each listed and checked, the seed's
# fingerprint in the runtime package's control data, lintian with no error or
# warning, then installed in a fresh minimal Debian 12 (a chroot, never this
# machine, where later builds could pick the library up) and used there by
# deb_chroot.sh: the tool, its man page, hosts built with pkg-config and
# find_package, removal; the library readable by its group only; and an
# upgrade to a library of another seed refused unless it is asked for.
#
# Three sets of packages, built side by side: A, of this source and a seed file
# of the test's own; A-next, of a copy of the source one patch version up, with
# the same seed file; B, of that copy with the copy's own drawn seed.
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

# A seed of the test's own, to look for in every packaged file.
seed_file=$work/key-seed
printf 'DebTestSeed+1234\n' >"$seed_file"
seed=$(head -c 16 "$seed_file")
version=$(sed -n 's/^project(RAZoDaRuvi VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
next=${version%.*}.$((${version##*.} + 1))

# The copy one version up: every file git tracks or would track, as it is in
# the work tree (outside a checkout, everything but the build folders and the
# seed), the version raised and its Debian changelog entry added.
copy=$work/next-source
mkdir -p "$copy"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    tar -C "$source_dir" --null --files-from=- --ignore-failed-read -cf - | tar -C "$copy" -xf -
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./.razodaruvi -cf - . | tar -C "$copy" -xf -
fi
sed -i "s/^project(RAZoDaRuvi VERSION $version /project(RAZoDaRuvi VERSION $next /" "$copy/CMakeLists.txt"
{
  printf 'razodaruvi (%s) unstable; urgency=medium\n\n  * The next version, for a test.\n\n' "$next"
  printf ' -- Test <test@razodaruvi.example>  %s\n\n' "$(date -u -R)"
  cat "$source_dir/packaging/debian/changelog"
} >"$copy/packaging/debian/changelog"

# packages NAME SOURCE CMAKE_ARGUMENT...: configures, builds and packages
# SOURCE in $work/NAME, its packages in $work/NAME/debs.
packages() {
  local name=$1 source=$2
  shift 2
  logged "$work/$name.log" "$cmake" -S "$source" -B "$work/$name/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DRAZODARUVI_BUILD_TESTS=OFF \
    -DRAZODARUVI_BUILD_BENCH=OFF "$@"
  logged "$work/$name.build.log" "$cmake" --build "$work/$name/build" -j 4
  logged "$work/$name.cpack.log" "$cpack" --config "$work/$name/build/CPackConfig.cmake" -G DEB \
    -B "$work/$name/debs"
}
# A and B with a group for the library's install rules, which the packages
# must not depend on: CPack's staged install gives no group (B's does not exist
# here), and A, B and A-next, which has none, ship the library alike.
packages A "$source_dir" -DRAZODARUVI_KEY_SEED_FILE="$seed_file" -DRAZODARUVI_LIBRARY_GROUP=adm &
builds=($!)
packages A-next "$copy" -DRAZODARUVI_KEY_SEED_FILE="$seed_file" &
builds+=($!)
packages B "$copy" -DRAZODARUVI_LIBRARY_GROUP=razodaruvi-test-no-such-group &
builds+=($!)
for build in "${builds[@]}"; do
  wait "$build"
done
build=$work/A/build

arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=usr/lib/$multiarch
# debs NAME VERSION: the paths of the three packages of $work/NAME.
debs() {
  local package
  for package in librazodaruvi1 librazodaruvi-dev razodaruvi; do
    echo "$work/$1/debs/${package}_$2_${arch}.deb"
  done
}
mapfile -t debs < <(debs A "$version")
for set in "A $version" "A-next $next" "B $next"; do
  read -r name set_version <<<"$set"
  found=$(cd "$work/$name/debs" && ls -- *.deb)
  wanted=$(debs "$name" "$set_version" | xargs -n 1 basename | sort)
  if [[ $found != "$wanted" ]]; then
    echo "cpack made for $name:"$'\n'"$found"$'\n'"not:"$'\n'"$wanted"
    exit 1
  fi
done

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
  usr/include/razodaruvi_wipe.hpp usr/include/razodaruvi_ffi.h "$libdir/libRAZoDaRuvi.so" "$libdir/pkgconfig/razodaruvi.pc" \
  "$libdir/cmake/RAZoDaRuvi/RAZoDaRuviConfig.cmake" \
  "$libdir/cmake/RAZoDaRuvi/RAZoDaRuviConfigVersion.cmake" \
  "$libdir/cmake/RAZoDaRuvi/RAZoDaRuviTargets.cmake" \
  "$libdir/cmake/RAZoDaRuvi/RAZoDaRuviTargets-release.cmake" \
  usr/share/doc/librazodaruvi-dev/changelog.gz usr/share/doc/librazodaruvi-dev/copyright
expect_files "${debs[2]}" usr/bin/razodaruvi usr/share/man/man1/razodaruvi.1.gz \
  usr/share/bash-completion/completions/razodaruvi \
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

# The seed's fingerprint, as each build's tool says it: in the runtime
# package's Provides and description, printed by cpack, and for B, built with
# its checkout's drawn seed, said in the description.
fingerprint() { "$work/$1/build/razodaruvi" --version | sed -n 's/^seed fingerprint //p'; }
fingerprint_a=$(fingerprint A)
fingerprint_b=$(fingerprint B)
[[ $fingerprint_a =~ ^[0-9a-f]{8}$ && $fingerprint_b =~ ^[0-9a-f]{8}$ &&
  $fingerprint_a != "$fingerprint_b" && $(fingerprint A-next) == "$fingerprint_a" ]] || {
  echo "fingerprints: A '$fingerprint_a', A-next '$(fingerprint A-next)', B '$fingerprint_b'"
  exit 1
}
for set in "A $version $fingerprint_a file" "A-next $next $fingerprint_a file" \
  "B $next $fingerprint_b checkout"; do
  read -r name set_version fingerprint origin <<<"$set"
  runtime=$work/$name/debs/librazodaruvi1_${set_version}_$arch.deb
  [[ $(dpkg-deb -f "$runtime" Provides) == "razodaruvi-seed-$fingerprint" ]] || {
    echo "$name: Provides is '$(dpkg-deb -f "$runtime" Provides)', not razodaruvi-seed-$fingerprint"
    exit 1
  }
  description=$(dpkg-deb -f "$runtime" Description)
  grep -qF "Seed fingerprint: $fingerprint." <<<"$description" || {
    echo "$name: the description does not name the fingerprint $fingerprint:"$'\n'"$description"
    exit 1
  }
  said="file"
  grep -q "drawn at random for the checkout" <<<"$description" && said=checkout
  if [[ $said != "$origin" ]]; then
    echo "$name, built with a $origin seed: the description says otherwise:"$'\n'"$description"
    exit 1
  fi
  grep -q "seed fingerprint is $fingerprint " "$work/$name.cpack.log" || {
    echo "$name: cpack did not print the fingerprint $fingerprint:"
    cat "$work/$name.cpack.log"
    exit 1
  }
  # Shipped readable by root alone; the postinst gives it its group.
  listed=$(dpkg-deb -c "$runtime" | awk -v file="./$libdir/libRAZoDaRuvi.so.$set_version" \
    '$6 == file { print $1, $2 }')
  [[ $listed == "-rw-r----- root/root" ]] || {
    echo "$name: the library is shipped as '$listed', not -rw-r----- root/root"
    exit 1
  }
done
grep -qx "License: Apache-2.0" "$work/unpacked/librazodaruvi1_${version}_$arch/usr/share/doc/librazodaruvi1/copyright" || {
  echo "the copyright file does not name Apache-2.0"
  exit 1
}

# The install rules with a group: the library readable by its owner and that
# group only; staged (DESTDIR), the mode alone.
"$cmake" --install "$build" --prefix "$work/group-install" >/dev/null
DESTDIR=$work/staged "$cmake" --install "$build" --prefix /usr >/dev/null
for installed in "group-install/lib/$multiarch 640 adm" "staged/$libdir 640 root"; do
  read -r dir wanted_mode wanted_group <<<"$installed"
  library=$work/$dir/libRAZoDaRuvi.so.$version
  [[ $(stat -c '%a %G' "$library") == "$wanted_mode $wanted_group" ]] || {
    echo "$library: mode and group $(stat -c '%a %G' "$library"), not $wanted_mode $wanted_group"
    exit 1
  }
done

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

mkdir -p "$root/root/test"/{A,A-next,B}
for name in A A-next B; do
  cp "$work/$name/debs/"*.deb "$root/root/test/$name/"
done
cp "$here/deb_chroot.sh" "$here/host/host.c" "$here/host/CMakeLists.txt" "$root/root/test/"
echo "== in the fresh Debian 12"
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LC_ALL=C.UTF-8 /bin/bash /root/test/deb_chroot.sh "$version" "$next" "$multiarch" "$fingerprint_a" \
  "$fingerprint_b"
