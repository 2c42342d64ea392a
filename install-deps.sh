#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need,
# only those missing; prints nothing when all are there. Run it as root (or
# with sudo available).
#
#   ./install-deps.sh              the packages listed below
#   ./install-deps.sh PACKAGE...   those packages instead (CI steps' extras)
#   ./install-deps.sh --check ...  exit status 0 when all are installed, 1 if not
#
# The package lists are refreshed only when something is missing, and not at
# all when RAZODARUVI_APT_UPDATED is set (CI refreshes them once per run).
# When another package operation holds dpkg's lock (a second apt-get, a fresh
# machine's upgrade at boot), it waits for it up to RAZODARUVI_APT_LOCK_TIMEOUT
# seconds (300), then fails naming the processes that held it.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config         # build
  libyaml-dev libtomlplusplus-dev          # build: the tool's YAML and TOML parsers
  nlohmann-json3-dev                       # build: the tool's JSON parser
  libgtest-dev libgmock-dev libssl-dev     # tests
  openssl xxd python3 python3-yaml         # tests: reference texts, the tool's tests
  python3-ruamel.yaml python3-dotenv       # tests: the tool's tests across formats
  libbenchmark-dev                         # benchmarks
  dpkg-dev file lintian debootstrap        # tests: the Debian packages
)

check_only=false
if [[ ${1:-} == --check ]]; then
  check_only=true
  shift
fi
(($#)) && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
$check_only && exit 1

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
if [[ -z ${RAZODARUVI_APT_UPDATED:-} ]]; then
  apt_get update -qq
fi
apt_get install -y -qq --no-install-recommends "${missing[@]}"
