#!/usr/bin/env bash
# The installed quorbit-zip.exe, started without a job from a folder whose
# path is longer than 520 characters, records its whole path as ExePath
# (HKCU Software\QuorZip), where the shell extension looks for it. Wine
# starts such a program only from this side (its CreateProcessW refuses
# the path), so this check drives it from the host, in the prefix and on
# the display of the Explorer-integration tests:
#   QB_INSTALLED_DIR=... long_program_path_check.sh <prefix>
set -euo pipefail
prefix=${1:?usage: long_program_path_check.sh <prefix>}
installed=${QB_INSTALLED_DIR:?QB_INSTALLED_DIR names the installed layout}
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
finish() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$prefix/drive_c/qb-long-path"
  "$scripts/xvfb" stop "$prefix.xvfb"
}
trap finish EXIT
"$scripts/wine-prefix" "$prefix"
"$scripts/xvfb" stop "$prefix.xvfb"  # one an interrupted run left
"$scripts/xvfb" start "$prefix.xvfb"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" DISPLAY
DISPLAY=$(cat "$prefix.xvfb/display")

relative=qb-long-path
while [ ${#relative} -lt 560 ]; do relative="$relative/a folder with a long name ${#relative}"; done
folder=$prefix/drive_c/$relative
mkdir -p "$folder/resources" "$folder/bin"
cp "$installed/quorbit-zip.exe" "$folder/"
cp "$installed/bin/quorbit-arc.exe" "$folder/bin/"
cp "$installed/resources/quorbit-shellext.dll" "$folder/resources/"
# The development marker: this start never asks the update server.
touch "$folder/.qb-dev"
expected="C:\\${relative//\//\\}\\quorbit-zip.exe"
[ ${#expected} -gt 520 ] || { echo "the path is not long enough: ${#expected}" >&2; exit 1; }

wine reg delete 'HKCU\Software\QuorZip' /v ExePath /f >/dev/null 2>&1 || true
wine "$folder/quorbit-zip.exe" </dev/null >/dev/null 2>&1 &
# The start-up pass runs 1.2 s after the main window opens; wait for it (at
# most a minute), then end the program with the prefix.
recorded=
for _ in $(seq 60); do
  recorded=$(wine reg query 'HKCU\Software\QuorZip' /v ExePath 2>/dev/null | tr -d '\r' |
             sed -n 's/^ *ExePath *REG_SZ *//p' || true)
  [ -n "$recorded" ] && break
  sleep 1
done
if [ "$recorded" != "$expected" ]; then
  echo "ExePath: expected (${#expected} characters)" >&2
  echo "  $expected" >&2
  echo "got (${#recorded} characters)" >&2
  echo "  ${recorded:-<nothing>}" >&2
  exit 1
fi
echo "ExePath holds the whole path of ${#recorded} characters"

# The probe run of a new build from that folder leaves .qb-probe beside the
# program, not in the folder a cut path would name.
version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$scripts/../CMakeLists.txt")
rm -f "$folder/.qb-probe"
status=0
timeout 60 wine "$folder/quorbit-zip.exe" --qb-upd-probe "$version" </dev/null >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "the probe run ended with $status" >&2; exit 1; }
if [ "$(cat "$folder/.qb-probe" 2>/dev/null)" != "ok $version" ] || \
   [ "$(wc -c <"$folder/.qb-probe")" -ne $(( ${#version} + 4 )) ]; then
  echo "no \"ok $version\" line in .qb-probe beside the program" >&2
  exit 1
fi
echo "the probe run wrote .qb-probe beside it"
