# SPDX-License-Identifier: Apache-2.0
# shellcheck disable=SC2034 # the variables are for the scripts that source this
# Sourced by the scripts beside it, each run as
#   sh LANGUAGE.sh EXAMPLE_DIR WORK_DIR LIBRARY_DIR KAT_FILE
# with RAZODARUVI_TOOL naming the razodaruvi tool (a command, which may carry
# arguments such as a Wine launcher) and RAZODARUVI_TOOL_LIBRARY the library
# it is to load, by default LIBRARY_DIR/libRAZoDaRuvi.so.1. It sets example, work and
# lib to those paths made absolute, with WORK_DIR emptied and HOME, the usual
# caches and TMPDIR inside it, so that nothing is written elsewhere, and known
# to the file the host is given (see below).
#
# in_each_locale COMMAND... then runs the host under LANG=C and again under
# LANG=C.UTF-8, with no LC_* variable and LD_LIBRARY_PATH cleared: a host must
# find the library through its own means, and send and read UTF-8 whatever
# the locale says.
set -eu
example=$(cd "$1" && pwd)
rm -rf "$2"
mkdir -p "$2/home" "$2/tmp"
work=$(cd "$2" && pwd)
lib=$(cd "$3" && pwd)
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_HOME="$work/home/.local/share" TMPDIR="$work/tmp"

# The file every host reads, of lines "HEX SEALED" (a password's bytes in hex
# and its sealed text) and "malformed TEXT" or "foreign TEXT" (a text its
# checked open must refuse so): the known texts computed with openssl, the
# five passwords each host also holds as its own language's strings, sealed
# by the tool with the same library, and the texts of refused.txt.
known="$work/known.txt"
printf '%s\n' 'hunter22' 'p@ss w0rd!' 'Tr0ub4dor&3 horse!' 'pässwörd' '密码密码' >"$work/passwords.txt"
# shellcheck disable=SC2086 # RAZODARUVI_TOOL is split into its words on purpose
$RAZODARUVI_TOOL seal --library "${RAZODARUVI_TOOL_LIBRARY:-$lib/libRAZoDaRuvi.so.1}" \
  <"$work/passwords.txt" >"$work/sealed.txt"
{
  cat "$4"
  while IFS= read -r password <&3 && IFS= read -r sealed <&4; do
    printf '%s %s\n' "$(printf '%s' "$password" | od -An -v -tx1 | tr -d ' \n')" "$sealed"
  done 3<"$work/passwords.txt" 4<"$work/sealed.txt"
  cat "$(dirname "$0")/refused.txt"
} >"$known"

in_each_locale() {
  failed=0
  for locale in C C.UTF-8; do
    echo "-- LANG=$locale"
    (
      for name in $(env | sed -n 's/^\(LC_[A-Za-z_]*\)=.*/\1/p'); do unset "$name"; done
      unset LANGUAGE LD_LIBRARY_PATH
      export LANG="$locale"
      "$@"
    ) || failed=1
  done
  return "$failed"
}
