#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The documents' Linux recipes on fresh Debian 12 systems, as a newcomer
# runs them: each recipe that says it starts on a fresh machine gets a chroot
# of its own (a debootstrapped base, made once per run) with a fresh clone of
# the checkout, and the recipes that come after it run there too. The
# chroots run side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/lib.sh
ensure_packages --for fresh-debian
python3 tests/docs/recipes.py run --in fresh-debian
