#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds examples/hosts/go with cgo against LIBRARY_DIR/libRAZoDaRuvi.so.1 (-L
# and an rpath through CGO_LDFLAGS, as its header says) and runs it; the rpath
# alone finds the library. Nothing comes from the network.
. "$(dirname "$0")/host_env.sh"
: "${GO:=go}"
export GOCACHE="$work/gocache" GOPATH="$work/gopath" GOTMPDIR="$work/tmp" GOENV=off
export GO111MODULE=on GOFLAGS=-mod=readonly GOTOOLCHAIN=local GOPROXY=off GOWORK=off
(cd "$example" && CGO_ENABLED=1 CGO_LDFLAGS="-L$lib -Wl,-rpath,$lib" "$GO" build -o "$work/host" .)
cd "$work"
in_each_locale "$work/host" "$known"
