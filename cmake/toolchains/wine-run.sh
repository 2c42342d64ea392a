#!/bin/sh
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
exec "$wine" "$@"
