#!/usr/bin/env bash
# Runs the held-folder test with Unix symbolic links it cannot make itself
# (Wine makes none, and shows the engine a Unix link as the folder it points
# at, or hides it when it points nowhere):
#   held_folder_links.sh <command...>
# The command sees the folder as QB_HELD_LINKS (a Unix path):
#   held/to-outside -> ../outside    a link to a folder outside held/
#   held/remove-me  -> ../outside    the same, for removal
#   held/dangling   -> ../nowhere    a link that leads nowhere
#   held/deep/d/d/…/d/to-outside     150 folders "d" deep (beyond MAX_PATH), a
#                    -> outside      link to outside/ by its absolute path
#   outside/keep.txt                 what outside/ holds before the test
# The folder goes when the command ends.
set -euo pipefail
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/held" "$root/outside"
printf 'kept' >"$root/outside/keep.txt"
ln -s ../outside "$root/held/to-outside"
ln -s ../outside "$root/held/remove-me"
ln -s ../nowhere "$root/held/dangling"
deep="$root/held/deep"
for _ in $(seq 150); do deep="$deep/d"; done
mkdir -p "$deep"
ln -s "$root/outside" "$deep/to-outside"
export QB_HELD_LINKS="$root"
status=0
"$@" || status=$?
exit $status
