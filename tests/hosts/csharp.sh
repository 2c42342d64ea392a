#!/bin/sh
# Builds examples/hosts/csharp with mcs, as its header says, and runs it under
# mono. mono finds libRAZoDaRuvi.so.1, the DllImport name, through the
# system's library search, here LD_LIBRARY_PATH=LIBRARY_DIR.
. "$(dirname "$0")/host_env.sh"
: "${MCS:=mcs}" "${MONO:=mono}"
"$MCS" -codepage:utf8 -out:"$work/Host.exe" "$example/Host.cs"
c_locale
export LD_LIBRARY_PATH="$lib"
exec "$MONO" "$work/Host.exe" "$kat"
