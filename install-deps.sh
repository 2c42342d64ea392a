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
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config         # build
  libgtest-dev libgmock-dev libssl-dev     # tests
  openssl xxd python3 python3-yaml         # tests: reference texts, the tool's tests
  libbenchmark-dev                         # benchmarks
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
if [[ -z ${RAZODARUVI_APT_UPDATED:-} ]]; then
  "${as_root[@]}" apt-get update -qq
fi
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
