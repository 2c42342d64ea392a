#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a Windows program under Wine for the build and the tests of a cross
# build. Usage: wine-run.sh WINE DEFAULT_PREFIX PROGRAM [ARGS...]
# $WINEPREFIX and $WINEDEBUG are honoured when set at run time; otherwise the
# prefix is DEFAULT_PREFIX and Wine's debugging output is off.
wine=$1
default_prefix=$2
shift 2
WINEPREFIX=${WINEPREFIX:-$default_prefix}
WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX WINEDEBUG
# A new prefix is made once, by the first program, while the others wait:
# programs started side by side in a prefix that does not exist yet race to
# make it, and one of them may then find no system DLLs.
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -e "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot --init </dev/null >/dev/null 2>&1
      "$(dirname "$wine")/wineserver" -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# Debian's Wine has no preloader, so it takes the address ranges it needs
# in whatever layout the kernel randomised, and now and then a process exits
# with status 1 before the program runs, without a word. The program runs
# with address randomisation off, so that the layout is the same each time;
# as it is where the system does not allow that (some containers).
if setarch -R true 2>/dev/null; then
  exec setarch -R "$wine" "$@"
fi
exec "$wine" "$@"
