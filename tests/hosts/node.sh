#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs examples/hosts/node with $NODE, koffi found through $NODE_PATH (a
# node_modules folder that holds it); koffi.load finds libRAZoDaRuvi.so.1
# through the system's library search, here LD_LIBRARY_PATH=LIBRARY_DIR.
. "$(dirname "$0")/host_env.sh"
: "${NODE:=node}"
unset NODE_OPTIONS
cd "$work"
in_each_locale env LD_LIBRARY_PATH="$lib" "$NODE" "$example/host.js" "$known"
