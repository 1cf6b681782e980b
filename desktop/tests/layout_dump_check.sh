#!/usr/bin/env bash
# The main window's layout dump (QB_ZIP_LAYOUTDUMP) of quorbit-zip.exe as
# installed, at 96, 144 and 192 DPI (the prefix's LogPixels, which Wine
# reads when a process starts) and at 96 with QB_ZIP_LAYOUTDPI=144 (the
# window's own DPI change), each in Korean, English and German (and Arabic,
# right to left, at 96), on a private
# display large enough for the window at 192 DPI (and once with the value 71,
# which is no DPI and changes nothing):
#   layout_dump_check.sh <build folder> <installed folder> <archive>
# The archive's first row is a folder of files with short names, so the dump
# has its "in" block. Every dump must show: the DPI asked for; the five
# columns inside the list's width; no header and no cell cut in either
# block; the tree pane within its bounds (at least 170 scaled, at most two
# fifths of the window) and its texts inside it.
set -euo pipefail
build=${1:?usage: layout_dump_check.sh <build folder> <installed folder> <archive>}
installed=${2:?usage}
archive=${3:?usage}
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
prefix=$build/wineprefix-layout
display=$build/xvfb-layout
work=$(mktemp -d)
cleanup() {
  "$scripts/wine-prefix" --stop "$prefix" || true
  "$scripts/xvfb" stop "$display" || true
  rm -rf "$work"
}
trap cleanup EXIT

"$scripts/wine-prefix" "$prefix"
# A server an interrupted run left (bound to its display) and that display go first.
"$scripts/wine-prefix" --stop "$prefix"
WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
"$scripts/xvfb" stop "$display"
QB_XVFB_SCREEN=2600x1700x24 "$scripts/xvfb" start "$display"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export QB_WINE_DISPLAY
QB_WINE_DISPLAY=$(cat "$display/display")

set_dpi() {
  [ "$(cat "$prefix/.qb-dpi" 2>/dev/null)" = "$1" ] && return 0
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
  wineserver -w  # the registry is on disk once the server has gone
  echo "$1" >"$prefix/.qb-dpi"
}

failures=0
check() {  # <dump> <dpi> <what>
  if ! awk -F= -v dpi="$2" -v what="$3" '
    { v[$1] = $2 + 0; seen[$1] = 1 }
    function fail(text) { printf "%s: %s\n", what, text; bad = 1 }
    function scaled(n) { return int(n * dpi / 96) }
    END {
      if (!seen["dpi"]) { fail("no dump"); exit 1 }
      if (v["dpi"] != dpi) fail("dpi " v["dpi"] ", not " dpi)
      if (v["cols"] != 5) fail(v["cols"] " columns")
      sum = 0
      for (i = 0; i < 5; ++i) sum += v["col" i "W"]
      if (sum > v["listW"]) fail("columns " sum " wider than the list " v["listW"])
      if (v["col4R"] > v["listW"]) fail("last column ends at " v["col4R"] " beyond " v["listW"])
      for (b = 0; b < 2; ++b) {
        block = b == 0 ? "top" : "in"
        if (!seen[block "Rows"]) { fail("no " block " block"); continue }
        if (v[block "Rows"] < 1) fail(block ": no rows")
        if (v[block "HeadCut"] != 0) fail(block ": " v[block "HeadCut"] " headers cut")
        for (j = 0; j < 5; ++j) if (v[block "Cut" j] != 0) fail(block ": column " j " cut in " v[block "Cut" j] " rows")
      }
      if (v["inFiles"] < 1) fail("the folder block shows no files")
      if (v["treeW"] < scaled(170) - 8) fail("tree " v["treeW"] " narrower than its minimum")
      if (5 * v["treeW"] > 2 * (v["treeW"] + v["listW"] + 16)) fail("tree " v["treeW"] " beyond two fifths")
      if (v["treeItems"] < 1) fail("no tree items")
      if (v["treeTextR"] > v["treeW"]) fail("tree text ends at " v["treeTextR"] " beyond " v["treeW"])
      exit bad
    }' "$1"; then
    echo "--- $1"; cat "$1"
    failures=$((failures + 1))
  fi
}

run() {  # <system dpi> <QB_ZIP_LAYOUTDPI or empty> <language> <dpi the dump must show>
  local dump="$work/dump-$1-${2:-same}-$3.txt"
  set_dpi "$1"
  # Paths as Windows writes them: drive Z: and backslashes.
  QB_LANG=$3 QB_ZIP_LAYOUTDUMP="Z:${dump//\//\\}" QB_ZIP_LAYOUTDPI=$2 \
    timeout 120 "$scripts/wine-run" "$installed/quorbit-zip.exe" "Z:${archive//\//\\}" || true
  check "$dump" "$4" "$1 dpi${2:+, QB_ZIP_LAYOUTDPI $2}, $3"
}

for lang in ko en de; do
  run 96 "" "$lang" 96
  run 96 144 "$lang" 144
done
run 96 71 en 96  # below 72: not a DPI
run 96 "" ar 96  # right to left, with long headers and dates
for dpi in 144 192; do
  for lang in ko en de; do run "$dpi" "" "$lang" "$dpi"; done
done
echo "layout dumps: $failures failed"
[ "$failures" -eq 0 ]
