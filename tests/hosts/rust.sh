#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Compiles examples/hosts/rust/main.rs with $RUSTC alone (no Cargo, no crates),
# linked to LIBRARY_DIR/libRAZoDaRuvi.so.1 by that name with an rpath, as its
# header says, and runs it; the rpath alone finds the library.
# A rustup proxy finds its toolchains under the real HOME, which the set-up
# below replaces.
rustup_home=${RUSTUP_HOME:-${HOME:-/nonexistent}/.rustup}
if [ -d "$rustup_home" ]; then export RUSTUP_HOME="$rustup_home"; fi
. "$(dirname "$0")/host_env.sh"
: "${RUSTC:=rustc}"
"$RUSTC" --edition 2021 -O -o "$work/host" -L "native=$lib" -C link-arg=-l:libRAZoDaRuvi.so.1 \
  -C "link-arg=-Wl,-rpath,$lib" "$example/main.rs"
cd "$work"
in_each_locale "$work/host" "$known"
