#!/usr/bin/env bash
# The zip that scripts/package ships holds the installed layout exactly:
# quorbit-zip.exe at the top, bin\quorbit-arc.exe, resources\quorbit-shellext.dll
# and resources\Quorbit-SetDefaultZip.ps1, nothing else (no icon, marker or
# test program), stripped, and whole; a test build of the updater is
# refused. Made from this build's installed layout with the packaging step
# itself:
#   QB_INSTALLED_DIR=... QB_SOURCE_DIR=... package_layout_check.sh
set -euo pipefail
installed=${QB_INSTALLED_DIR:?QB_INSTALLED_DIR names the installed layout}
source=${QB_SOURCE_DIR:?QB_SOURCE_DIR names the source tree}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the layout with what test runs and development leave beside
# the programs, none of which may reach the package.
cp -r "$installed" "$work/installed"
touch "$work/installed/.qb-dev" "$work/installed/.qb-probe" "$work/installed/resources/.shellext-active"
cp "$work/installed/bin/quorbit-arc.exe" "$work/installed/bin/qb_fake_arc.exe"
mkdir "$work/dist"
archive=$("$source/scripts/make-package" "$work/installed" "$work/dist" | tail -n1)
expected=$(printf '%s\n' QuorbitZip/ QuorbitZip/bin/ QuorbitZip/bin/quorbit-arc.exe QuorbitZip/quorbit-zip.exe \
  QuorbitZip/resources/ QuorbitZip/resources/quorbit-shellext.dll)
# The default-archiver script ships from the day the source has it.
if [ -f "$source/resources/Quorbit-SetDefaultZip.ps1" ]; then
  expected=$(printf '%s\n%s\n' "$expected" QuorbitZip/resources/Quorbit-SetDefaultZip.ps1)
fi
expected=$(LC_ALL=C sort <<<"$expected")
listed=$(unzip -Z1 "$archive" | LC_ALL=C sort)
if [ "$listed" != "$expected" ]; then
  echo "package contents differ:" >&2
  diff <(echo "$expected") <(echo "$listed") >&2 || true
  exit 1
fi
unzip -tq "$archive" >/dev/null
case $(basename "$archive") in
  QuorbitZip-*-win64.zip) ;;
  *) echo "unexpected package name: $archive" >&2; exit 1 ;;
esac
# Stripped programs: no symbol table left.
unzip -q "$archive" -d "$work/unpacked"
for program in quorbit-zip.exe bin/quorbit-arc.exe resources/quorbit-shellext.dll; do
  if x86_64-w64-mingw32-objdump -t "$work/unpacked/QuorbitZip/$program" | grep -q '^\[ *[0-9]*\]'; then
    echo "not stripped: $program" >&2
    exit 1
  fi
done
# A build with other updater settings (host, key, signer) is never shipped.
echo test >"$work/installed/.qb-build-kind"
rm -rf "$work/dist"
mkdir "$work/dist"
if "$source/scripts/make-package" "$work/installed" "$work/dist" >/dev/null 2>"$work/refusal.txt"; then
  echo "a test build of the updater was packaged" >&2
  exit 1
fi
grep -q "test build" "$work/refusal.txt" || { echo "refused without a reason: $(cat "$work/refusal.txt")" >&2; exit 1; }
if ls "$work/dist"/*.zip >/dev/null 2>&1; then echo "a zip of the test build was left" >&2; exit 1; fi
echo "package holds exactly: $(tr '\n' ' ' <<<"$listed")"
