#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Compiles examples/hosts/pascal/host.pas with $FPC (units in WORK_DIR/units)
# with an rpath to LIBRARY_DIR, as its header says, and runs it. The program
# loads libRAZoDaRuvi.so.1 by that name; the rpath alone finds it.
. "$(dirname "$0")/host_env.sh"
: "${FPC:=fpc}"
mkdir -p "$work/units"
(cd "$work" && "$FPC" -FUunits -FE. -k-rpath -k"$lib" "$example/host.pas")
cd "$work"
in_each_locale "$work/host" "$known"
