#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs examples/hosts/luajit with $LUAJIT; ffi.load finds libRAZoDaRuvi.so.1
# through the system's library search, here LD_LIBRARY_PATH=LIBRARY_DIR.
. "$(dirname "$0")/host_env.sh"
: "${LUAJIT:=luajit}"
cd "$work"
in_each_locale env LD_LIBRARY_PATH="$lib" "$LUAJIT" "$example/host.lua" "$known"
