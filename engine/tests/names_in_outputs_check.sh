#!/usr/bin/env bash
# Names beyond Latin-1 in the tar, tar.gz, tar.zst and ISO 9660 archives this
# build's engine writes (in the Windows build quorbit-arc.exe under Wine),
# read by the outside tools natively: GNU tar, bsdtar, 7zz and xorriso must
# list every name byte for byte (ISO: the Rock Ridge names and, with Rock
# Ridge turned off and through 7zz, the Joliet names) and extract the same
# bytes. Then owner and group names survive an append to a tar GNU tar made.
#
# Run by ctest with QB_ARC_EXE (the engine), QB_WINE_RUN (empty natively)
# and QB_BINARY_DIR.
set -euo pipefail
export LC_ALL=C.UTF-8

work=$(mktemp -d "${QB_BINARY_DIR:-/tmp}/names-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

arc() { ${QB_WINE_RUN:+"$QB_WINE_RUN"} "$QB_ARC_EXE" "$@" </dev/null; }

# Runs the engine; the run must end with the done line.
arc_ok() {
  local out
  out=$(arc "$@" 2>&1) || { fail "engine $*: $out"; return 1; }
  [ "$(printf '%s\n' "$out" | tail -n1)" = '{"op":"done","ok":true}' ] || { fail "engine $*: $out"; return 1; }
}

src=$work/src
names=("한글 폴더/문서.txt" "日本語のファイル.txt" "ملف عربي.txt" "😀 emoji.txt")
mkdir -p "$src/한글 폴더"
for name in "${names[@]}"; do printf 'content of %s\n' "$name" > "$src/$name"; done
expected=$(printf '%s\n' "${names[@]}" | sort)

# The file names a listing holds: "./" and "/" in front and quotes dropped,
# folders (a trailing "/", or no such file in the source) left out.
files_of() {
  sed -e "s/^'//" -e "s/'$//" -e 's#^\./##' -e 's#^/##' | while IFS= read -r line; do
    [ -n "$line" ] && [ -f "$src/$line" ] && printf '%s\n' "$line"
  done | sort
}

same_names() {  # label, listing
  if [ "$2" != "$expected" ]; then
    fail "$1 lists other names:"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$2") | sed 's/^/    /' >&2 || true
  fi
}

same_bytes() {  # label, extracted folder
  local name
  for name in "${names[@]}"; do
    cmp -s "$src/$name" "$2/$name" || fail "$1: $name not extracted with its bytes"
  done
}

check_tar() {  # key, extension, the command that gives the plain tar
  local key=$1 ext=$2 plain=$3 out=$work/out.$2
  arc_ok add --format "$key" --out "$out" --base "$src" "$src/한글 폴더" "$src/日本語のファイル.txt" \
    "$src/ملف عربي.txt" "$src/😀 emoji.txt" || return 0
  same_names "$key: GNU tar" "$(tar -tf "$out" | files_of)"
  same_names "$key: bsdtar" "$(bsdtar -tf "$out" | files_of)"
  mkdir -p "$work/x-$key-tar" "$work/x-$key-bsdtar"
  tar -xf "$out" -C "$work/x-$key-tar" && same_bytes "$key: GNU tar" "$work/x-$key-tar"
  bsdtar -xf "$out" -C "$work/x-$key-bsdtar" && same_bytes "$key: bsdtar" "$work/x-$key-bsdtar"
  # The pax headers declare UTF-8 names, never binary ones.
  if $plain "$out" | grep -aq 'hdrcharset=BINARY'; then fail "$key: a header says its names are binary"; fi
}

check_tar tar tar cat
check_tar tgz tar.gz "gzip -dc"
check_tar tzst tar.zst "zstd -qdc"

iso=$work/out.iso
if arc_ok add --format iso --out "$iso" --base "$src" "$src/한글 폴더" "$src/日本語のファイル.txt" \
  "$src/ملف عربي.txt" "$src/😀 emoji.txt"; then
  same_names "iso: xorriso (Rock Ridge)" "$(xorriso -indev "$iso" -find / -type f 2>/dev/null | files_of)"
  same_names "iso: xorriso (Joliet)" "$(xorriso -rockridge off -indev "$iso" -find / -type f 2>/dev/null | files_of)"
  same_names "iso: 7zz (Joliet)" "$(7zz l -slt "$iso" | sed -n 's/^Path = //p' | files_of)"
  same_names "iso: bsdtar" "$(bsdtar -tf "$iso" | files_of)"
  mkdir -p "$work/x-iso-xorriso" "$work/x-iso-7zz"
  xorriso -osirrox on -indev "$iso" -extract / "$work/x-iso-xorriso" >/dev/null 2>&1 &&
    same_bytes "iso: xorriso" "$work/x-iso-xorriso"
  7zz x -y -bso0 -o"$work/x-iso-7zz" "$iso" >/dev/null && same_bytes "iso: 7zz" "$work/x-iso-7zz"
fi

# Owner and group names of the entries already in a tar survive an append
# and a rename (which rewrites every entry).
mkdir -p "$work/own"
printf 'old\n' > "$work/own/old.txt"
printf 'new\n' > "$work/own/new.txt"
for format in pax gnu; do
  owned=$work/owned-$format.tar
  tar --format=$format --owner='사용자:1234' --group='그룹:5678' -cf "$owned" -C "$work/own" old.txt
  before=$(tar -tvf "$owned" | awk '{print $2}')
  if arc_ok add --format tar --out "$owned" --append "$owned" --base "$work/own" "$work/own/new.txt"; then
    after=$(tar -tvf "$owned" | awk '$NF == "old.txt" {print $2}')
    [ "$after" = "$before" ] || fail "$format: owner of old.txt was '$before', after the append '$after'"
  fi
  if arc_ok rename --in "$owned" --from new.txt --to renamed.txt; then
    after=$(tar -tvf "$owned" | awk '$NF == "old.txt" {print $2}')
    [ "$after" = "$before" ] || fail "$format: owner of old.txt was '$before', after a rename '$after'"
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "names_in_outputs_check: $failures failure(s)" >&2
  exit 1
fi
echo "names_in_outputs_check: ok"
