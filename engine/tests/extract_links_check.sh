#!/usr/bin/env bash
# Extraction onto symbolic links made on this side. In the Windows build the
# engine runs under Wine, which shows a Unix link as the plain file or
# folder it points at: moving such a "file" aside would move the file it
# points at, and writing into such a "folder" would write outside the
# destination.
# - --overwrite onto a link to a file outside: that file stays where it is
#   with its bytes and nothing is left beside the link; a failed run leaves
#   the link as it was, a run that succeeds has put the archive's file in
#   its place (natively the link itself is moved aside and the run succeeds).
# - --overwrite onto a name whose final path cannot be had (the engine's
#   test seam fails the step "resolve"): it may be such a link, so under
#   Wine it is refused before anything is moved, link or plain file alike
#   (natively nothing is resolved: the link is moved aside, a file replaced).
# - A folder of the archive where a link to a folder outside stands: the
#   run is refused and nothing is written through the link.
# - A link that leads nowhere where a file of the archive goes: the entry
#   gets the next free name (a bounded search, never an endless one).
#
# Run by ctest with QB_ARC_EXE (the engine), QB_WINE_RUN (empty natively),
# QB_BINARY_DIR and QB_EXTRACT_FIXTURES (make_extract_fixtures.py's folder).
set -euo pipefail

work=$(mktemp -d "${QB_BINARY_DIR:-/tmp}/extract-links.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

arc() { ${QB_WINE_RUN:+"$QB_WINE_RUN"} "$QB_ARC_EXE" "$@" </dev/null; }

# The engine's hostile fixtures: link-target.tar holds the file lnk, and
# link-target-then-bad.tar then a hard link to nothing, which ends the run
# and takes it back.
fixtures=${QB_EXTRACT_FIXTURES:?QB_EXTRACT_FIXTURES not set}/hostile

for archive in link-target.tar link-target-then-bad.tar; do
  rm -rf "$work/dest" "$work/elsewhere"
  mkdir -p "$work/dest" "$work/elsewhere"
  printf 'keep me\n' > "$work/elsewhere/keep.txt"
  ln -s ../elsewhere/keep.txt "$work/dest/lnk"

  code=0
  out=$(arc extract --in "$fixtures/$archive" --dest "$work/dest" --overwrite 2>&1) || code=$?
  last=$(printf '%s\n' "$out" | tail -n1)

  [ "$(cat "$work/elsewhere/keep.txt" 2>/dev/null)" = "keep me" ] || fail "$archive: the link's file was changed or moved"
  [ "$(ls -A "$work/elsewhere")" = keep.txt ] || fail "$archive: outside the destination: $(ls -A "$work/elsewhere")"
  [ "$(ls -A "$work/dest")" = lnk ] || fail "$archive: left in the destination: $(ls -A "$work/dest" | tr '\n' ' ')"
  if [ "$code" = 0 ]; then
    [ "$last" = '{"op":"done","ok":true}' ] || fail "$archive: exit 0 without the done line: $out"
    [ ! -L "$work/dest/lnk" ] && [ "$(cat "$work/dest/lnk")" = archive ] ||
      fail "$archive: succeeded but lnk is not the archive's file"
  else
    [ "$code" = 1 ] && [ "${last#\{\"op\":\"error\"}" != "$last" ] || fail "$archive: exit $code: $out"
    [ "$(readlink "$work/dest/lnk" 2>/dev/null)" = ../elsewhere/keep.txt ] ||
      fail "$archive: failed but the link is not as it was"
  fi
  case "$archive:$code" in
    link-target-then-bad.tar:0) fail "$archive: a refused entry and the run succeeded" ;;
    link-target.tar:1) [ -n "${QB_WINE_RUN:-}" ] || fail "$archive: natively the link itself is moved aside: $out" ;;
  esac
done

# The first call of "resolve" resolves the name, the second its folder.
refused="덮어쓸 파일을 안전하게 비켜 두지 못했습니다: "
for fault in resolve:1 resolve:2; do
  for kind in link file; do
    case=$fault/$kind
    rm -rf "$work/dest" "$work/elsewhere"
    mkdir -p "$work/dest" "$work/elsewhere"
    printf 'keep me\n' > "$work/elsewhere/keep.txt"
    if [ "$kind" = link ]; then
      ln -s ../elsewhere/keep.txt "$work/dest/lnk"
    else
      printf 'mine\n' > "$work/dest/lnk"
    fi

    code=0
    out=$(QB_LANG=ko QB_ARC_TEST_FAIL=$fault arc extract --in "$fixtures/link-target.tar" --dest "$work/dest" \
          --overwrite 2>&1) || code=$?
    last=$(printf '%s\n' "$out" | tail -n1)

    [ "$(cat "$work/elsewhere/keep.txt" 2>/dev/null)" = "keep me" ] || fail "$case: the link's file was changed or moved"
    [ "$(ls -A "$work/elsewhere")" = keep.txt ] || fail "$case: outside the destination: $(ls -A "$work/elsewhere")"
    [ "$(ls -A "$work/dest")" = lnk ] || fail "$case: left in the destination: $(ls -A "$work/dest" | tr '\n' ' ')"
    if [ -n "${QB_WINE_RUN:-}" ]; then
      [ "$code" = 1 ] || fail "$case: an unresolved name was not refused (exit $code): $out"
      case "$last" in
        '{"op":"error","msg":"'"$refused"*) ;;
        *) fail "$case: not the move-aside message: $out" ;;
      esac
      if [ "$kind" = link ]; then
        [ "$(readlink "$work/dest/lnk" 2>/dev/null)" = ../elsewhere/keep.txt ] || fail "$case: the link is not as it was"
      else
        [ "$(cat "$work/dest/lnk")" = mine ] || fail "$case: the user's file is not as it was"
      fi
    else
      [ "$code" = 0 ] && [ "$last" = '{"op":"done","ok":true}' ] || fail "$case: natively the target is replaced: $out"
      [ ! -L "$work/dest/lnk" ] && [ "$(cat "$work/dest/lnk")" = archive ] || fail "$case: lnk is not the archive's file"
    fi
  done
done

# parent-over-file.tar: docs/a.txt; folder-over-file.tar: docs/, docs/a.txt.
for archive in parent-over-file.tar folder-over-file.tar; do
  rm -rf "$work/dest" "$work/elsewhere"
  mkdir -p "$work/dest" "$work/elsewhere"
  ln -s ../elsewhere "$work/dest/docs"
  code=0
  out=$(arc extract --in "$fixtures/$archive" --dest "$work/dest" 2>&1) || code=$?
  [ "$code" = 1 ] || fail "$archive: a folder link in the way, exit $code: $out"
  [ -z "$(ls -A "$work/elsewhere")" ] || fail "$archive: written through the link: $(ls -A "$work/elsewhere")"
  [ "$(ls -A "$work/dest")" = docs ] && [ "$(readlink "$work/dest/docs")" = ../elsewhere ] ||
    fail "$archive: the destination is not as it was"
done

# A link that leads nowhere at an entry's name is a taken name like any
# other: the entry gets the next free name, natively and under Wine (which
# shows nothing there, and refuses the name all the same); the run ends.
rm -rf "$work/dest"
mkdir -p "$work/dest"
ln -s nowhere "$work/dest/lnk"
code=0
out=$(timeout 120 ${QB_WINE_RUN:+"$QB_WINE_RUN"} "$QB_ARC_EXE" extract --in "$fixtures/link-target.tar" \
      --dest "$work/dest" 2>&1 </dev/null) || code=$?
last=$(printf '%s\n' "$out" | tail -n1)
[ "$code" = 0 ] && [ "$last" = '{"op":"done","ok":true}' ] || fail "dangling link at the name: exit $code: $out"
[ "$(readlink "$work/dest/lnk" 2>/dev/null)" = nowhere ] || fail "dangling link at the name: the link is not as it was"
[ "$(cat "$work/dest/lnk (2)" 2>/dev/null)" = archive ] || fail "dangling link at the name: no \"lnk (2)\" with the entry"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "extraction onto links: all checks passed"
