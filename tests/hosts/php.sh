#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs examples/hosts/php with $PHP, whose FFI finds libRAZoDaRuvi.so.1
# through the system's library search, here LD_LIBRARY_PATH=LIBRARY_DIR.
. "$(dirname "$0")/host_env.sh"
: "${PHP:=php}"
unset PHPRC PHP_INI_SCAN_DIR
cd "$work"
in_each_locale env LD_LIBRARY_PATH="$lib" "$PHP" "$example/host.php" "$known"
