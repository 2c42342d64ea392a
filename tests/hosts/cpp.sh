#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs $CPP_HOST, examples/hosts/cpp built by the build, which dlopens
# libRAZoDaRuvi.so.1 and finds it through the system's library search, here
# LD_LIBRARY_PATH=LIBRARY_DIR.
. "$(dirname "$0")/host_env.sh"
cd "$work"
in_each_locale env LD_LIBRARY_PATH="$lib" "$CPP_HOST" "$known"
