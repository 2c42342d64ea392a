#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Run by deb_test.sh inside a fresh Debian 12 chroot, in /root/test with the
# three sets of packages in A/, A-next/ and B/ and the host's sources:
# installs, uses and removes A; then the library's group, and upgrades to
# another version of the same seed and to a library of another seed.
#   deb_chroot.sh VERSION NEXT_VERSION MULTIARCH FINGERPRINT_A FINGERPRINT_B
set -euo pipefail
version=$1
next=$2
multiarch=$3
fingerprint_a=$4
fingerprint_b=$5
cd /root/test
libdir=/usr/lib/$multiarch
fail() {
  echo "FAILED: $*"
  exit 1
}
# What the system holds before, to compare with what is left after removal;
# the account files' backups, which adding the library's group makes, aside.
snapshot() {
  find /usr /etc /opt /var/lib -xdev -path /var/lib/dpkg -prune -o -print |
    grep -vxE '/etc/(passwd|group|shadow|gshadow)-' | sort
}
snapshot >before.txt

dpkg -i ./A/librazodaruvi1_*.deb ./A/librazodaruvi-dev_*.deb ./A/razodaruvi_*.deb >dpkg.log ||
  { cat dpkg.log; fail "dpkg -i"; }
dpkg -L librazodaruvi1 librazodaruvi-dev razodaruvi | sort -u >installed.txt

# The ldconfig trigger ran.
# grep reads to the end (no -q): ldconfig cut off by SIGPIPE fails the pipeline.
ldconfig -p | grep -E "libRAZoDaRuvi\.so\.1 .*=> (/usr)?/lib/$multiarch/libRAZoDaRuvi\.so\.1$" >/dev/null ||
  fail "the loader's cache has no libRAZoDaRuvi.so.1"

echo "-- the seed's fingerprint in dpkg -s and apt show"
status=$(dpkg -s librazodaruvi1)
if ! grep -qx "Provides: razodaruvi-seed-$fingerprint_a" <<<"$status" ||
  ! grep -qF "Seed fingerprint: $fingerprint_a." <<<"$status"; then
  fail "dpkg -s librazodaruvi1 does not show the fingerprint $fingerprint_a: $status"
fi
shown=$(apt show librazodaruvi1 2>&1) || fail "apt show librazodaruvi1 failed: $shown"
grep -qx "Provides: razodaruvi-seed-$fingerprint_a" <<<"$shown" ||
  fail "apt show librazodaruvi1 does not show the fingerprint: $shown"

echo "-- razodaruvi from PATH"
[[ $(command -v razodaruvi) == /usr/bin/razodaruvi ]] || fail "razodaruvi is not /usr/bin/razodaruvi"
razodaruvi --version | grep -qF "library $version ($libdir/libRAZoDaRuvi.so.$version)" ||
  fail "razodaruvi --version: $(razodaruvi --version 2>&1)"
razodaruvi --version | grep -qx "seed fingerprint $fingerprint_a" ||
  fail "razodaruvi --version does not say $fingerprint_a: $(razodaruvi --version 2>&1)"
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
[[ -z $(dpkg-statoverride --list "$libdir/libRAZoDaRuvi.so.*") ]] ||
  fail "an override is left: $(dpkg-statoverride --list)"
snapshot >after.txt
diff before.txt after.txt || fail "removal left the system otherwise than it was (above)"
getent group razodaruvi >/dev/null || fail "the purge removed the group razodaruvi"

# installs LOG PACKAGE...: dpkg -i of the packages, which must go through.
installs() {
  local log=$1
  shift
  dpkg -i "$@" >"$log" 2>&1 || { cat "$log"; fail "dpkg -i $*"; }
}
# refuses LOG PACKAGE...: dpkg -i of the packages, which must fail.
refuses() {
  local log=$1
  shift
  if dpkg -i "$@" >"$log" 2>&1; then
    cat "$log"
    fail "dpkg -i $* went through"
  fi
}
# mode FILE: its mode, owner and group.
mode() { stat -c '%a %U %G' "$1"; }
# as_alice COMMAND...: COMMAND as the user alice, with her groups as they are now.
as_alice() { setpriv --reuid=alice --regid=alice --init-groups -- "$@"; }

echo "-- the library, readable by root and its group only"
installs dpkg.log ./A/*.deb
[[ $(mode "$libdir/libRAZoDaRuvi.so.$version") == "640 root razodaruvi" ]] ||
  fail "the library is $(mode "$libdir/libRAZoDaRuvi.so.$version"), not 640 root razodaruvi"
adduser --disabled-password --gecos '' --quiet alice
if refused=$(printf 'hunter2\n' | as_alice razodaruvi seal 2>&1); then
  fail "alice, outside the group, sealed: $refused"
fi
for wanted in "$libdir/libRAZoDaRuvi.so.1: this user may not read the library (mode 0640, owner root, group razodaruvi)" \
  "add this user to that group (adduser alice razodaruvi) and log in again"; do
  grep -qF "$wanted" <<<"$refused" || fail "the tool told alice '$refused', not '$wanted'"
done
adduser --quiet alice razodaruvi
[[ $(printf 'hunter2\n' | as_alice razodaruvi seal) == "$sealed" ]] || fail "alice, in the group, cannot seal"
[[ $(printf '%s\n' "$sealed" | as_alice razodaruvi open) == hunter2 ]] || fail "alice cannot open"
installs dpkg.log ./A/librazodaruvi1_*.deb
[[ $(mode "$libdir/libRAZoDaRuvi.so.$version") == "640 root razodaruvi" ]] ||
  fail "after a reinstall the library is $(mode "$libdir/libRAZoDaRuvi.so.$version")"
[[ $(printf '%s\n' "$sealed" | as_alice razodaruvi open) == hunter2 ]] || fail "alice cannot open after a reinstall"

echo "-- a library of another seed is refused"
# runtime: version, seed and state of the installed librazodaruvi1.
runtime() { dpkg-query -W -f '${Version} ${Provides} ${db:Status-Abbrev}' librazodaruvi1; }
refuses refused.log ./B/*.deb
sed 's/^/   | /' refused.log
for wanted in "seed fingerprint $fingerprint_a" "seed fingerprint $fingerprint_b" \
  "razodaruvi reseal --from" "RAZODARUVI_ACCEPT_SEED=$fingerprint_b dpkg -i"; do
  grep -qF "$wanted" refused.log || { cat refused.log; fail "the refusal does not say '$wanted'"; }
done
[[ $(runtime) == "$version razodaruvi-seed-$fingerprint_a ii " ]] || fail "librazodaruvi1 is now '$(runtime)'"
[[ $(printf '%s\n' "$sealed" | razodaruvi open) == hunter2 ]] || fail "A's text no longer opens"
RAZODARUVI_ACCEPT_SEED=$fingerprint_a refuses refused.log ./B/librazodaruvi1_*.deb

echo "-- an upgrade with the same seed goes through, keeping the administrator's mode"
dpkg-statoverride --remove "$libdir/libRAZoDaRuvi.so.$version"
dpkg-statoverride --update --add root razodaruvi 0440 "$libdir/libRAZoDaRuvi.so.$version"
installs dpkg.log ./A-next/*.deb
[[ $(runtime) == "$next razodaruvi-seed-$fingerprint_a ii " ]] || fail "librazodaruvi1 is now '$(runtime)'"
[[ -z $(dpkg --audit) ]] || fail "dpkg --audit: $(dpkg --audit)"
[[ $(dpkg-statoverride --list "$libdir/libRAZoDaRuvi.so.*") == "root razodaruvi 440 $libdir/libRAZoDaRuvi.so.$next" ]] ||
  fail "the overrides are now: $(dpkg-statoverride --list)"
[[ $(mode "$libdir/libRAZoDaRuvi.so.$next") == "440 root razodaruvi" ]] ||
  fail "after the upgrade the library is $(mode "$libdir/libRAZoDaRuvi.so.$next")"
[[ $(printf '%s\n' "$sealed" | as_alice razodaruvi open) == hunter2 ]] || fail "alice cannot open after the upgrade"

echo "-- a library of another seed, asked for"
RAZODARUVI_ACCEPT_SEED=$fingerprint_b installs dpkg.log ./B/*.deb
[[ $(runtime) == "$next razodaruvi-seed-$fingerprint_b ii " ]] || fail "librazodaruvi1 is now '$(runtime)'"
razodaruvi --version | grep -qx "seed fingerprint $fingerprint_b" || fail "razodaruvi --version: $(razodaruvi --version)"
if printf '%s\n' "$sealed" | razodaruvi open >/dev/null 2>&1; then fail "B opened A's text"; fi

echo "-- an installed package that records no fingerprint"
dpkg --purge razodaruvi librazodaruvi-dev librazodaruvi1 >>dpkg.log
dpkg-deb -R ./A/librazodaruvi1_*.deb unrecorded
sed -i '/^Provides:/d; s/^Version: .*/Version: 1.0.0/' unrecorded/DEBIAN/control
dpkg-deb -b unrecorded unrecorded.deb >/dev/null
installs dpkg.log ./unrecorded.deb
# Through apt this time, which hands the environment on to dpkg.
if apt-get install -y ./A/librazodaruvi1_*.deb >refused.log 2>&1; then
  cat refused.log
  fail "apt-get installed A over a package that records no fingerprint"
fi
grep -qF "no seed fingerprint recorded" refused.log || { cat refused.log; fail "the refusal says otherwise"; }
RAZODARUVI_ACCEPT_SEED=$fingerprint_a apt-get install -y ./A/librazodaruvi1_*.deb >apt.log 2>&1 ||
  { cat apt.log; fail "apt-get with RAZODARUVI_ACCEPT_SEED"; }
[[ $(runtime) == "$version razodaruvi-seed-$fingerprint_a ii " ]] || fail "librazodaruvi1 is now '$(runtime)'"
echo "installed, used and removed: 3 packages; the group, and upgrades by seed, as expected"
