# SPDX-License-Identifier: Apache-2.0
# Sourced by .ci/run and the scripts in .ci/steps/.

RAZODARUVI_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# ensure_packages [--for JOB]... [PACKAGE]...: installs those of the Debian
# packages of the jobs (install-deps.sh --help lists them) that are missing,
# through the project's install script. The package lists are refreshed at
# most once per CI run: the flag is exported, so the steps that .ci/run starts
# inherit it.
ensure_packages() {
  "$RAZODARUVI_ROOT/install-deps.sh" --check "$@" && return 0
  "$RAZODARUVI_ROOT/install-deps.sh" "$@"
  export RAZODARUVI_APT_UPDATED=1
}

# ensure_npm_global PACKAGE@VERSION...: installs from the npm registry, into
# npm's global folder (npm root -g, where configure looks for koffi), those of
# the packages that are not there at that version.
ensure_npm_global() {
  local wanted missing=()
  for wanted in "$@"; do
    npm ls -g --depth=0 "$wanted" >/dev/null 2>&1 || missing+=("$wanted")
  done
  ((${#missing[@]})) || return 0
  echo "npm: installing ${missing[*]}"
  npm install -g --no-fund --no-audit --loglevel=error "${missing[@]}"
}

# ensure_architecture ARCH: lets dpkg install packages built for ARCH, for a
# step that looks up their versions before it installs any (install-deps.sh
# adds the architecture of a package it is asked for itself); the package
# lists are then refreshed by the next ensure_packages that has something to
# install.
ensure_architecture() {
  [[ "$(dpkg --print-architecture)" == "$1" ]] && return 0
  grep -qx "$1" <<<"$(dpkg --print-foreign-architectures)" && return 0
  dpkg --add-architecture "$1"
  unset RAZODARUVI_APT_UPDATED
}
