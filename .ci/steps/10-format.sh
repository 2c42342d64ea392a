#!/usr/bin/env bash
# Every C and C++ file follows the committed .clang-format.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages clang-format
git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror
echo "format: $(git ls-files '*.c' '*.h' '*.cpp' '*.hpp' | wc -l) files follow .clang-format"
