#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Cross-builds examples/hosts/go for Windows (GOOS=windows GOARCH=amd64, no
# cgo) into WORK_DIR/host.exe, copies LIBRARY_DIR/RAZoDaRuvi.dll beside it,
# where the host looks for it, and runs it with $WINE (a command that may
# carry arguments, such as the build's Wine wrapper; drive Z: is the Linux
# root). The tool that writes the known texts is razodaruvi.exe, run the same
# way. Nothing comes from the network.
. "$(dirname "$0")/host_env.sh"
: "${GO:=go}" "${WINE:=/usr/lib/wine/wine64}"
export GOCACHE="$work/gocache" GOPATH="$work/gopath" GOTMPDIR="$work/tmp" GOENV=off
export GO111MODULE=on GOFLAGS=-mod=readonly GOTOOLCHAIN=local GOPROXY=off GOWORK=off
(cd "$example" && GOOS=windows GOARCH=amd64 CGO_ENABLED=0 "$GO" build -o "$work/host.exe" .)
cp "$lib/RAZoDaRuvi.dll" "$work/RAZoDaRuvi.dll"
cd "$work"
# shellcheck disable=SC2086 # WINE is split into its words on purpose
in_each_locale $WINE host.exe "Z:$known"
