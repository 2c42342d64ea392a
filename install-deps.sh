#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages that a job of this project needs, only those
# missing; prints nothing when all are there. Run it as root (or with sudo
# available).
#
#   ./install-deps.sh                 what building the library and the tool needs
#   ./install-deps.sh --for JOB ...   what each JOB needs (--for may be repeated)
#   ./install-deps.sh PACKAGE ...     those packages (beside the jobs given, if any)
#   ./install-deps.sh --check ...     exit status 0 when all are installed, 1 if not
#   ./install-deps.sh --list ...      prints the packages, one a line; installs nothing
#   ./install-deps.sh --help          the jobs
#
# A package of another architecture (wine32:i386) has that architecture added
# to dpkg's first. The package lists are refreshed only when something is
# missing, and not at all when RAZODARUVI_APT_UPDATED is set (CI refreshes them
# once per run) unless an architecture was added. When another package
# operation holds dpkg's lock (a second apt-get, a fresh machine's upgrade at
# boot), it waits for it up to RAZODARUVI_APT_LOCK_TIMEOUT seconds (300), then
# fails naming the processes that held it.
set -euo pipefail

# The Linux cross builds, one job each, named as their presets.
cross_triples=(aarch64-linux-gnu arm-linux-gnueabihf i686-linux-gnu riscv64-linux-gnu
  s390x-linux-gnu powerpc64le-linux-gnu)

# job_packages JOB: the packages of JOB; a word @OTHER stands for OTHER's.
job_packages() {
  case $1 in
    build) echo cmake ninja-build g++ libyaml-dev libtomlplusplus-dev nlohmann-json3-dev ;;
    install) echo @build pkg-config ;;
    tests)
      # GoogleTest, OpenSSL and openssl for the reference texts, the tool's
      # tests and the parsers they read its files back with (javac for Java's
      # Properties), the benchmarks, and the Debian packages' tests.
      echo @install libgtest-dev libgmock-dev libssl-dev openssl xxd python3 python3-yaml \
        python3-ruamel.yaml python3-dotenv default-jdk-headless libbenchmark-dev \
        dpkg-dev file lintian debootstrap
      ;;
    hosts)
      # The hosts in other languages, each with its runtime (Node's koffi
      # comes from npm).
      echo mono-mcs mono-runtime fpc golang-go rustc default-jdk-headless libjna-java luajit \
        libffi-platypus-perl python3-cffi ruby php-cli nodejs
      ;;
    all-tests)
      # Every test of the plain build, as CI requires them: memcheck, the
      # format check, an emulated processor without AES-NI, and the Windows
      # compilers for the reproducible builds test.
      echo @tests @hosts valgrind clang-format qemu-user g++-mingw-w64-x86-64 g++-mingw-w64-i686
      ;;
    packages) echo @build dpkg-dev file ;;
    windows)
      # The tool's libyaml is built from source there; its other parsers are
      # header-only. The tests run under Wine, 32-bit ones too.
      echo cmake ninja-build g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 wine32:i386 \
        googletest libtomlplusplus-dev nlohmann-json3-dev groff-base pkg-config python3 openssl \
        python3-yaml python3-ruamel.yaml python3-dotenv default-jdk-headless golang-go
      ;;
    cross)
      # Every cross build, and what CI's step adds: a native build to compare
      # the sealed texts with, and lintian for the packages.
      local triple
      for triple in "${cross_triples[@]}"; do echo "@$triple"; done
      echo @build lintian dpkg-dev file
      ;;
    clang) echo clang libclang-rt-dev ;;
    fuzz) echo @clang cmake ninja-build libssl-dev libyaml-dev libtomlplusplus-dev nlohmann-json3-dev ;;
    fresh-debian) echo debootstrap git python3 ;;
    *)
      local triple
      for triple in "${cross_triples[@]}"; do
        if [[ $1 == "$triple" ]]; then
          # binutils: the hardening test reads the target's files with the
          # build machine's readelf.
          echo "g++-$triple binutils-$triple binutils qemu-user googletest cmake ninja-build" \
            "libtomlplusplus-dev nlohmann-json3-dev python3 openssl"
          return 0
        fi
      done
      return 1
      ;;
  esac
}

usage() {
  cat <<EOF
Usage: ./install-deps.sh [--check | --list] [--for JOB]... [PACKAGE]...
Installs the Debian packages that the jobs need (with neither a job nor a
package: build), only those missing.

Jobs:
  build         the library and the razodaruvi tool
  install       build, and a host built against the install with pkg-config
  tests         install, and what the tests need but for the other languages'
                hosts, memcheck and the emulators
  hosts         the hosts in other languages (Node's koffi comes from npm)
  all-tests     tests, hosts and the rest: every test, as CI requires them
  packages      the Debian packages (cpack -G DEB)
  windows       the Windows builds (mingw-w64) and their tests under Wine
  TRIPLE        a Linux cross build and its tests under qemu-user, TRIPLE one of
                ${cross_triples[*]}
  cross         every Linux cross build, as CI builds them
  clang         clang and its runtime libraries
  fuzz          the fuzz targets
  fresh-debian  the recipes' fresh Debian 12 systems
EOF
}

mode=install
jobs=()
asked=()
while (($#)); do
  case $1 in
    --check) mode=check ;;
    --list) mode=list ;;
    --help | -h)
      usage
      exit 0
      ;;
    --for)
      if (($# < 2)); then
        echo "install-deps.sh: --for needs a job; ./install-deps.sh --help lists them" >&2
        exit 2
      fi
      jobs+=("$2")
      shift
      ;;
    -*)
      echo "install-deps.sh: no option $1; ./install-deps.sh --help lists them" >&2
      exit 2
      ;;
    *) asked+=("$1") ;;
  esac
  shift
done
((${#jobs[@]} + ${#asked[@]})) || jobs=(build)

# The jobs' packages, each once, in the order first met.
packages=()
declare -A listed=()
add_job() {
  local word words
  if ! words=$(job_packages "$1"); then
    echo "install-deps.sh: no job '$1'; ./install-deps.sh --help lists them" >&2
    exit 2
  fi
  for word in $words; do
    if [[ $word == @* ]]; then
      add_job "${word#@}"
    elif [[ -z ${listed[$word]:-} ]]; then
      listed[$word]=1
      packages+=("$word")
    fi
  done
}
for job in "${jobs[@]}"; do add_job "$job"; done
for p in "${asked[@]}"; do
  [[ -n ${listed[$p]:-} ]] || packages+=("$p")
  listed[$p]=1
done

if [[ $mode == list ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
[[ $mode == check ]] && exit 1

as_root=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || {
    echo "install-deps.sh: missing ${missing[*]}; run this as root to install them" >&2
    exit 1
  }
  as_root=(sudo)
fi
echo "install-deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
timeout=${RAZODARUVI_APT_LOCK_TIMEOUT:-300}
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# lock_holders FILE...: the processes that hold one of FILE... open.
lock_holders() {
  local fd target pid lock
  for fd in /proc/[0-9]*/fd/*; do
    target=$(readlink "$fd" 2>/dev/null) || continue
    for lock in "$@"; do
      [[ $target == "$lock" ]] || continue
      pid=${fd#/proc/}
      pid=${pid%%/*}
      echo "  process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)) holds $lock"
    done
  done | sort -u
}

# apt_get ARGS...: apt-get with the lock wait; on failure its errors, and who
# held the lock if that was the cause.
apt_get() {
  if "${as_root[@]}" apt-get -o DPkg::Lock::Timeout="$timeout" "$@" >/dev/null 2>"$errors"; then
    return 0
  fi
  cat "$errors" >&2
  local locks
  # apt names the lock it could not get in one of two ways.
  mapfile -t locks < <(sed -n -e 's/.*Could not get lock \([^ ]*[^ .]\)[. ].*/\1/p' \
    -e 's/.*Unable to acquire the dpkg frontend lock (\(.*\)).*/\1/p' "$errors")
  if ((${#locks[@]})); then
    echo "install-deps.sh: another package operation held the lock for over $timeout s:" >&2
    lock_holders "${locks[@]}" >&2
    echo "install-deps.sh: let it finish (or stop it), then run this again" >&2
  fi
  exit 1
}

# The architectures of the missing packages that dpkg does not take yet.
update=${RAZODARUVI_APT_UPDATED:+no}
native=$(dpkg --print-architecture)
for p in "${missing[@]}"; do
  [[ $p == *:* ]] || continue
  arch=${p##*:}
  [[ $arch == "$native" ]] && continue
  grep -qx "$arch" <<<"$(dpkg --print-foreign-architectures)" && continue
  echo "install-deps.sh: adding the architecture $arch"
  "${as_root[@]}" dpkg --add-architecture "$arch"
  update=
done
[[ -n $update ]] || apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
