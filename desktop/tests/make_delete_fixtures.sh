#!/usr/bin/env bash
# Archives made by the real tools for the delete operation's test:
#   make_delete_fixtures.sh <output folder>
#   links-3000.tar   bsdtar: photos/p0000.jpg to photos/p2999.jpg ("photo
#                    <k>\n" each), then photos/zz-link.jpg, a hard link to
#                    photos/p0000.jpg: the link and its target 3,000 entries
#                    apart
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cd "$work"

mkdir photos
for k in $(seq -w 0 2999); do printf 'photo %s\n' "$k" > "photos/p$k.jpg"; done
ln photos/p0000.jpg photos/zz-link.jpg
# The order of the list is the order in the archive: the target first.
{ for k in $(seq -w 0 2999); do echo "photos/p$k.jpg"; done; echo photos/zz-link.jpg; } > list
bsdtar -cf "$out/links-3000.tar" -T list
if [ "$(bsdtar -tvf "$out/links-3000.tar" | tail -n 1 | grep -c 'zz-link.jpg link to photos/p0000.jpg')" != 1 ]; then
  echo "links-3000.tar holds no hard link at its end" >&2
  exit 1
fi
