#!/usr/bin/env bash
# Gives a Wine prefix a drive letter over a fresh, empty folder, or takes it
# away again. Wine names drives by the links in the prefix's dosdevices
# folder, which every process started afterwards reads.
#   map_test_drive.sh <prefix> <letter> <folder>     map (the folder emptied)
#   map_test_drive.sh <prefix> <letter> --remove     unmap
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: map_test_drive.sh <prefix> <letter> <folder>|--remove" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=$1
link=$prefix/dosdevices/$(tr '[:upper:]' '[:lower:]' <<<"$2"):
if [ "$3" = --remove ]; then
  rm -f "$link"
  exit 0
fi
"$here/../../scripts/wine-prefix" "$prefix"
rm -rf "$3"
mkdir -p "$3"
ln -sfn "$3" "$link"
