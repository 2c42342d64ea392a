#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs $C_HOST, examples/hosts/c as the build made it (a command, which may
# carry arguments such as a Wine launcher), which loads the library: on Linux
# libRAZoDaRuvi.so.1, found through the system's library search, here
# LD_LIBRARY_PATH=LIBRARY_DIR; on Windows RAZoDaRuvi.dll beside it. Paths it
# is given start with $RAZODARUVI_TEST_PATH_PREFIX (Z: under Wine).
. "$(dirname "$0")/host_env.sh"
cd "$work"
# shellcheck disable=SC2086 # C_HOST is split into its words on purpose
in_each_locale env LD_LIBRARY_PATH="$lib" $C_HOST "${RAZODARUVI_TEST_PATH_PREFIX:-}$known"
