#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The two changelogs agree: every release of CHANGELOG.md ("## VERSION
# (YYYY-MM-DD)") has an entry of the same version and date in the Debian
# changelog, dated with the right weekday, and the Debian changelog has no
# other; dpkg-parsechangelog reads it without a warning, and its newest entry
# is the project's version.
#
#   changelog_test.sh SOURCE_DIR
# shellcheck disable=SC2154 # the argument variables are set by arguments (lib.sh)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
arguments source_dir -- "$@"

debian=$source_dir/packaging/debian/changelog
releases=$(sed -n 's/^## \([0-9][0-9.]*\) (\([0-9-]*\))$/\1 \2/p' "$source_dir/CHANGELOG.md")
parsed=$(dpkg-parsechangelog -l "$debian" --all --format rfc822 2>&1)
if grep -q "warning" <<<"$parsed"; then
  echo "dpkg-parsechangelog warns about $debian:"$'\n'"$parsed"
  exit 1
fi
entries=$(awk '/^Version: / { version = $2 } /^Date: / { sub(/^Date: /, ""); print version, $0 }' \
  <<<"$parsed" | while read -r version date; do
  # A date as dpkg wants it, its weekday included: as date -R writes it.
  [[ $(date -u -R -d "$date") == "$date" ]] || echo "$version: '$date' is not '$(date -u -R -d "$date")'"
  echo "$version $(date -u -d "$date" +%F)"
done)
if [[ $releases != "$entries" || -z $releases ]]; then
  echo "CHANGELOG.md releases:"$'\n'"$releases"$'\n'"$debian entries:"$'\n'"$entries"
  exit 1
fi
project=$(sed -n 's/^project(RAZoDaRuvi VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
newest=${entries%%$'\n'*}
if [[ ${newest%% *} != "$project" ]]; then
  echo "the newest release is ${newest%% *}, the project's version $project"
  exit 1
fi
echo "changelogs agree: $(paste -sd, - <<<"$releases")"
