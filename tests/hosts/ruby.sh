#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs examples/hosts/ruby with $RUBY; Fiddle finds libRAZoDaRuvi.so.1 through
# the system's library search, here LD_LIBRARY_PATH=LIBRARY_DIR.
. "$(dirname "$0")/host_env.sh"
: "${RUBY:=ruby}"
unset RUBYOPT RUBYLIB
cd "$work"
in_each_locale env LD_LIBRARY_PATH="$lib" "$RUBY" "$example/host.rb" "$known"
