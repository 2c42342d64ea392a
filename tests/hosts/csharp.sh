#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds examples/hosts/csharp with mcs, as its header says, and runs it under
# mono. mono finds libRAZoDaRuvi.so.1, the DllImport name, through the
# system's library search, here LD_LIBRARY_PATH=LIBRARY_DIR.
. "$(dirname "$0")/host_env.sh"
: "${MCS:=mcs}" "${MONO:=mono}"
"$MCS" -codepage:utf8 -out:"$work/Host.exe" "$example/Host.cs"
cd "$work"
in_each_locale env LD_LIBRARY_PATH="$lib" "$MONO" "$work/Host.exe" "$known"
