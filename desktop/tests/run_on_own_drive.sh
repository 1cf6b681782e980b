#!/usr/bin/env bash
# Runs a command with one more Wine drive whose root is an empty folder of
# its own, so that a test can see what a program puts at the root of its
# current drive without touching the real one:
#   run_on_own_drive.sh <letter> <command...>
# The drive goes into the prefix the command's wine-run uses (WINEPREFIX,
# else <QB_BINARY_DIR>/wineprefix); the command sees it as QB_OWN_DRIVE
# ("R:"). Drive and folder go when the command ends.
set -euo pipefail
letter=${1:?usage: run_on_own_drive.sh <letter> <command...>}
shift
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
prefix=${WINEPREFIX:-${QB_BINARY_DIR:?QB_BINARY_DIR or WINEPREFIX is needed}/wineprefix}
"$scripts/wine-prefix" "$prefix"
root=$(mktemp -d)
link="$prefix/dosdevices/${letter,,}:"
finish() {
  rm -f "$link"
  rm -rf "$root"
}
trap finish EXIT
# Wine looks drives up here at every path it resolves: no restart needed.
ln -sfn "$root" "$link"
export QB_OWN_DRIVE="${letter^^}:"
status=0
"$@" || status=$?
exit $status
