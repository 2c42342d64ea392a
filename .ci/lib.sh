# Sourced by .ci/run and the scripts in .ci/steps/.

# ensure_packages PACKAGE...: installs those of the Debian packages that are
# missing. The package lists are refreshed at most once per CI run: the flag
# is exported, so the steps that .ci/run starts inherit it.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  export DEBIAN_FRONTEND=noninteractive
  if [[ -z "${RAZODARUVI_APT_UPDATED:-}" ]]; then
    apt-get update
    export RAZODARUVI_APT_UPDATED=1
  fi
  apt-get install -y --no-install-recommends "${missing[@]}"
}

# ensure_architecture ARCH: lets dpkg install packages built for ARCH (such as
# i386 for 32-bit Wine); the package lists are then refreshed by the next
# ensure_packages that has something to install.
ensure_architecture() {
  dpkg --print-architecture | grep -qx "$1" && return 0
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  dpkg --add-architecture "$1"
  unset RAZODARUVI_APT_UPDATED
}
