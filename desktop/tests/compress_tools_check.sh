#!/usr/bin/env bash
# What the compress jobs write opens in the outside tools: --zip-here and
# --zip-each archives of names with spaces and Korean letters in 7zz, unzip
# and bsdtar with the very bytes that went in, and the AES ZIP that the jobs
# test left in $QB_COMPRESS_TOOLS_DIR (made, then added to) in 7zz with its
# password, and the plain ZIP it added to with a password, every entry
# locked. Runs quorbit-zip.exe from the installed layout under Wine.
set -euo pipefail
: "${QB_WINE_RUN:?}" "${QB_INSTALLED_DIR:?}" "${QB_COMPRESS_TOOLS_DIR:?}"
for tool in 7zz unzip bsdtar; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
winpath() { printf 'Z:%s' "${1//\//\\}"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

src=$work/w
mkdir -p "$src/Docs/안쪽 폴더"
printf 'first file\n' >"$src/a b.txt"
printf '보고서\n' >"$src/Docs/보고서 최종.docx"
head -c 300000 /dev/urandom >"$src/Docs/안쪽 폴더/random.bin"

# check <archive> <expected tree folder> [password]
check() {
  local archive=$1 expected=$2 password=${3:-}
  local out
  for tool in 7zz unzip bsdtar; do
    [ -n "$password" ] && [ "$tool" != 7zz ] && continue
    out=$work/x-$tool-$(basename "$archive")
    rm -rf "$out" && mkdir -p "$out"
    case $tool in
      7zz) 7zz x -y ${password:+-p"$password"} -o"$out" "$archive" >/dev/null || fail "7zz $archive" ;;
      unzip) unzip -q "$archive" -d "$out" || fail "unzip $archive" ;;
      bsdtar) bsdtar -xf "$archive" -C "$out" || fail "bsdtar $archive" ;;
    esac
    diff -r "$expected" "$out" >/dev/null || fail "$tool: $archive does not hold $expected"
  done
}

"$QB_WINE_RUN" "$QB_INSTALLED_DIR/quorbit-zip.exe" --no-ui --zip-here "$(winpath "$src/a b.txt")" "$(winpath "$src/Docs")" \
  || fail "--zip-here exited $?"
expected=$work/expected-here
mkdir -p "$expected" && cp -r "$src/a b.txt" "$src/Docs" "$expected/"
check "$src/w.zip" "$expected"

"$QB_WINE_RUN" "$QB_INSTALLED_DIR/quorbit-zip.exe" --no-ui --zip-each "$(winpath "$src/a b.txt")" "$(winpath "$src/Docs")" \
  || fail "--zip-each exited $?"
mkdir -p "$work/expected-a" "$work/expected-docs"
cp "$src/a b.txt" "$work/expected-a/" && cp -r "$src/Docs" "$work/expected-docs/"
check "$src/a b.zip" "$work/expected-a"
check "$src/Docs.zip" "$work/expected-docs"

aes=$QB_COMPRESS_TOOLS_DIR/added-aes256-pw.zip
[ -f "$aes" ] || fail "the jobs test left no $aes"
7zz l -slt "$aes" | grep -q 'Method = AES-256' || fail "$aes is not AES-256"
out=$work/x-aes
7zz x -y -ppw -o"$out" "$aes" >/dev/null || fail "7zz with the password"
[ "$(cat "$out/a.txt")" = alpha ] && [ "$(cat "$out/docs/img/n.txt")" = added ] && [ "$(cat "$out/m.txt")" = "asked for" ] \
  || fail "$aes holds other bytes"
if 7zz t -pwrong "$aes" >/dev/null 2>&1; then fail "$aes opens with a wrong password"; fi
# A plain ZIP added to with a password: the old entry is locked too.
plain=$QB_COMPRESS_TOOLS_DIR/added-to-plain-pw2.zip
[ -f "$plain" ] || fail "the jobs test left no $plain"
listing=$(7zz l -slt "$plain")
[ "$(grep -c '^Encrypted = +' <<<"$listing")" = 2 ] && ! grep -q '^Encrypted = -' <<<"$listing" \
  || fail "$plain has entries in the clear"
out=$work/x-plain
7zz x -y -ppw2 -o"$out" "$plain" >/dev/null || fail "7zz with the added password"
[ "$(cat "$out/old.txt")" = old ] && [ "$(cat "$out/new.txt")" = new ] || fail "$plain holds other bytes"
echo "compress tools check: ok"
