#!/usr/bin/env bash
# Every C and C++ file follows the committed .clang-format.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v clang-format >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends clang-format
fi
git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror
echo "format: $(git ls-files '*.c' '*.h' '*.cpp' '*.hpp' | wc -l) files follow .clang-format"
