# shellcheck disable=SC2034 # the variables are for the scripts that source this
# Sourced by the scripts beside it, each run as
#   sh LANGUAGE.sh EXAMPLE_DIR WORK_DIR LIBRARY_DIR KAT_FILE
# It sets example, work, lib and kat to those paths made absolute, with
# WORK_DIR emptied and HOME, the usual caches and TMPDIR inside it, so that
# nothing is written elsewhere. c_locale then leaves the C locale alone in
# force, with LD_LIBRARY_PATH cleared: a host must find the library through
# its own means, and send UTF-8 where no locale says so.
set -eu
example=$(cd "$1" && pwd)
rm -rf "$2"
mkdir -p "$2/home" "$2/tmp"
work=$(cd "$2" && pwd)
lib=$(cd "$3" && pwd)
kat=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_HOME="$work/home/.local/share" TMPDIR="$work/tmp"

c_locale() {
  for name in $(env | sed -n 's/^\(LC_[A-Za-z_]*\)=.*/\1/p'); do unset "$name"; done
  unset LANG LANGUAGE LD_LIBRARY_PATH
  export LC_ALL=C
}
