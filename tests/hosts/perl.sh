#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs examples/hosts/perl with $PERL (which has FFI::Platypus); Platypus finds
# libRAZoDaRuvi.so.1 through the system's library search, here
# LD_LIBRARY_PATH=LIBRARY_DIR.
. "$(dirname "$0")/host_env.sh"
: "${PERL:=perl}"
unset PERL_UNICODE PERL5OPT PERL5LIB
cd "$work"
in_each_locale env LD_LIBRARY_PATH="$lib" "$PERL" "$example/host.pl" "$known"
