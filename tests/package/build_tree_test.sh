#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The build tree's CMake package: a host configured with RAZoDaRuvi_DIR set
# to the build folder links that build's library, and seals as the build's
# tool does.
#   build_tree_test.sh CMAKE GENERATOR C_COMPILER BUILD_DIR HOST_SOURCE WORK_DIR TOOL
set -eu
cmake=$1 generator=$2 cc=$3 build=$4 host=$5 work=$6 tool=$7
rm -rf "$work"
"$cmake" -S "$host" -B "$work" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DRAZoDaRuvi_DIR="$build" \
  >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
"$cmake" --build "$work" >>"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
sealed=$("$work/host" 'build tree')
expected=$(printf 'build tree\n' | "$tool" seal)
if [ "$sealed" != "$expected" ]; then
  echo "the host sealed '$sealed', the build's tool '$expected'"
  exit 1
fi
echo "a host of the build tree's package seals as the build's tool: $sealed"
