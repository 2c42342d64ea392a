#!/bin/bash
# Run by deb_test.sh inside a fresh Debian 12 chroot, in /root/test with the
# three packages and the host's sources: installs, uses and removes them.
#   deb_chroot.sh VERSION MULTIARCH
set -euo pipefail
version=$1
multiarch=$2
cd /root/test
fail() {
  echo "FAILED: $*"
  exit 1
}
# What the system holds before, to compare with what is left after removal.
snapshot() { find /usr /etc /opt /var/lib -xdev -path /var/lib/dpkg -prune -o -print | sort; }
snapshot >before.txt

dpkg -i ./librazodaruvi1_*.deb ./librazodaruvi-dev_*.deb ./razodaruvi_*.deb >dpkg.log ||
  { cat dpkg.log; fail "dpkg -i"; }
dpkg -L librazodaruvi1 librazodaruvi-dev razodaruvi | sort -u >installed.txt

# The ldconfig trigger ran.
ldconfig -p | grep -qE "libRAZoDaRuvi\.so\.1 .*=> (/usr)?/lib/$multiarch/libRAZoDaRuvi\.so\.1$" ||
  fail "the loader's cache has no libRAZoDaRuvi.so.1"

echo "-- razodaruvi from PATH"
[[ $(command -v razodaruvi) == /usr/bin/razodaruvi ]] || fail "razodaruvi is not /usr/bin/razodaruvi"
razodaruvi --version | grep -qF "library $version (/usr/lib/$multiarch/libRAZoDaRuvi.so.$version)" ||
  fail "razodaruvi --version: $(razodaruvi --version 2>&1)"
sealed=$(printf 'hunter2\n' | razodaruvi seal)
[[ $sealed == '!@#$%^'* ]] || fail "razodaruvi seal printed '$sealed'"
[[ $(printf '%s\n' "$sealed" | razodaruvi open) == hunter2 ]] || fail "razodaruvi open"
printf 'password: SEAL(hunter2)\n' >app.yml
[[ $(razodaruvi rewrite app.yml) == "password: '$sealed'" ]] || fail "razodaruvi rewrite of YAML"

echo "-- man razodaruvi"
page=$(MANPAGER=cat MANWIDTH=80 man razodaruvi 2>&1) || fail "man razodaruvi: $page"
grep -q "^SYNOPSIS" <<<"$page" || fail "man razodaruvi shows no SYNOPSIS: $page"

echo "-- a C host built with pkg-config"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror host.c $(pkg-config --cflags --libs razodaruvi) -o host-pkg-config
if readelf -d host-pkg-config | grep -E 'RPATH|RUNPATH'; then fail "the host has an rpath"; fi
[[ -z ${LD_LIBRARY_PATH:-} ]] || fail "LD_LIBRARY_PATH is set"
[[ $(./host-pkg-config hunter2) == "$sealed" ]] || fail "the pkg-config host seals otherwise"

echo "-- a C host built with find_package"
cmake -S . -B cmake-host >cmake-host.log 2>&1 || { cat cmake-host.log; fail "configuring the CMake host"; }
cmake --build cmake-host >>cmake-host.log 2>&1 || { cat cmake-host.log; fail "building the CMake host"; }
[[ $(./cmake-host/host hunter2) == "$sealed" ]] || fail "the CMake host seals otherwise"

echo "-- removed"
dpkg --purge razodaruvi librazodaruvi-dev librazodaruvi1 >>dpkg.log || { cat dpkg.log; fail "dpkg --purge"; }
while read -r path; do
  [[ $path == /. || -d $path ]] && continue
  [[ -e $path || -L $path ]] && fail "$path is left after removal"
done <installed.txt
ldconfig -p | grep -q libRAZoDaRuvi && fail "the loader's cache still has libRAZoDaRuvi"
snapshot >after.txt
diff before.txt after.txt || fail "removal left the system otherwise than it was (above)"
echo "installed, used and removed: 3 packages"
