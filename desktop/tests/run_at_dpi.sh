#!/usr/bin/env bash
# Runs a Windows test program in a Wine prefix of its own whose system DPI is
# <dpi> (LogPixels), on the build's display:
#   run_at_dpi.sh <dpi> <prefix> <program.exe> [args...]
# The prefix is made once; Wine reads the DPI when a process starts, so the
# shared prefix of the other tests cannot be changed for this. With
# QB_XVFB_SCREEN set (e.g. 2400x1800x24) the program runs on a private display
# of that size instead: Wine keeps a new window within the screen.
set -euo pipefail
dpi=${1:?usage: run_at_dpi.sh <dpi> <prefix> <program.exe> [args...]}
prefix=${2:?usage: run_at_dpi.sh <dpi> <prefix> <program.exe> [args...]}
shift 2
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
"$scripts/wine-prefix" "$prefix"
if [ "$(cat "$prefix/.qb-dpi" 2>/dev/null)" != "$dpi" ]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  wineserver -w  # the registry is on disk once the server has gone
  echo "$dpi" >"$prefix/.qb-dpi"
fi
display_dir=
if [ -n "${QB_XVFB_SCREEN:-}" ]; then
  display_dir=$(mktemp -d)
  trap '"$scripts/xvfb" stop "$display_dir"; rm -rf "$display_dir"' EXIT
  "$scripts/xvfb" start "$display_dir"
  export QB_WINE_DISPLAY=$(cat "$display_dir/display")
fi
status=0
"$scripts/wine-run" "$@" || status=$?
"$scripts/wine-prefix" --stop "$prefix"
exit "$status"
