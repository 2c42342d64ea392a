#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# format_test.sh SOURCE_DIR CLANG_FORMAT: every C and C++ file of the source
# tree (those git tracks, in a checkout) follows the committed .clang-format.
set -eu
cd "$1"
list=$(mktemp)
trap 'rm -f "$list"' EXIT
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' >"$list"
else
  find . -path './build*' -prune -o -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \
    -o -name '*.hpp' \) -print0 >"$list"
fi
xargs -0 "$2" --dry-run --Werror <"$list"
echo "format: $(tr -cd '\0' <"$list" | wc -c) files follow .clang-format"
