#!/usr/bin/env bash
# What the main window's delete and rename left (desktop_window_commands_win32_test
# puts its edited copies of the command fixtures in $QB_COMMANDS_TOOLS_DIR)
# opens in bsdtar and 7zz with exactly the entries and bytes meant.
set -euo pipefail
: "${QB_COMMANDS_TOOLS_DIR:?}"
for tool in 7zz bsdtar; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# expect <archive> <file>=<bytes>...: both tools extract exactly these files.
expect() {
  local archive=$QB_COMMANDS_TOOLS_DIR/$1
  shift
  [ -f "$archive" ] || fail "the window test left no $archive"
  local want=$work/want-$(basename "$archive")
  rm -rf "$want" && mkdir -p "$want"
  for pair in "$@"; do
    mkdir -p "$want/$(dirname "${pair%%=*}")"
    printf '%s\n' "${pair#*=}" >"$want/${pair%%=*}"
  done
  for tool in 7zz bsdtar; do
    local out=$work/$tool-$(basename "$archive")
    rm -rf "$out" && mkdir -p "$out"
    case $tool in
      7zz) 7zz x -y -o"$out" "$archive" >/dev/null || fail "7zz $archive" ;;
      bsdtar) bsdtar -xf "$archive" -C "$out" || fail "bsdtar $archive" ;;
    esac
    # Folders left empty by a deletion may stay as entries; files must match.
    find "$out" -type d -empty -delete
    diff -r "$want" "$out" >/dev/null || { diff -r "$want" "$out" >&2 || true; fail "$tool: $archive holds other files"; }
  done
}

expect deleted-file.zip "docs/a.txt=doc a" "docs/b.txt=doc b" "docs/sub/c.txt=doc c" "notes.txt=notes"
expect deleted-folder.7z "readme.txt=read me" "notes.txt=notes"
expect deleted-three.tar "readme.txt=read me" "notes.txt=notes"
expect renamed-file.zip "docs/a.txt=doc a" "docs/b.txt=doc b" "docs/sub/c.txt=doc c" "renamed.txt=read me" "notes.txt=notes"
expect renamed-folder.7z "papers/a.txt=doc a" "papers/b.txt=doc b" "papers/sub/c.txt=doc c" "readme.txt=read me" "notes.txt=notes"
expect renamed-taken.tar "docs/a.txt=doc a" "docs/b.txt=doc b" "docs/sub/c.txt=doc c" "readme.txt=read me" "notes.txt=notes"
echo "window commands tools check: ok"
