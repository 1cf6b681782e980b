#!/usr/bin/env bash
# Runs a Windows test program that changes the system for real (registry
# keys of the shell and of Explorer, the user's data folders, Explorer's
# processes) in a Wine prefix and on an X display of its own, so that no
# other test meets what it does:
#   run_in_own_prefix.sh <prefix> <program.exe> [args...]
# The prefix is made once and reused (the tests clear what they touch); its
# wineserver, with every process the test left behind (Explorer windows),
# and the display end with the run. The program's output goes through a
# file: a process it leaves behind (start.exe, a restarted explorer.exe)
# must not hold the caller's output open, or ctest waits for it.
set -euo pipefail
prefix=${1:?usage: run_in_own_prefix.sh <prefix> <program.exe> [args...]}
shift
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
display=$prefix.xvfb
output=$(mktemp)
finish() {
  "$scripts/wine-prefix" --stop "$prefix"
  # A process that was starting while the server went can bring up a new
  # one: end that too.
  sleep 1
  "$scripts/wine-prefix" --stop "$prefix"
  "$scripts/xvfb" stop "$display"
  cat "$output"
  rm -f "$output"
}
trap finish EXIT
"$scripts/wine-prefix" "$prefix"
# A server another test of the prefix left running (bound to another
# display), or a display an interrupted run left, goes first.
"$scripts/wine-prefix" --stop "$prefix"
WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
"$scripts/xvfb" stop "$display"
"$scripts/xvfb" start "$display"
export WINEPREFIX=$prefix QB_WINE_DISPLAY
QB_WINE_DISPLAY=$(cat "$display/display")
"$scripts/wine-run" "$@" </dev/null >"$output" 2>&1
