#!/usr/bin/env bash
# Archives made by the real tools for the drag-out tests, and what bsdtar
# extracts of each, to compare the dragged files with byte for byte:
#   make_drag_fixtures.sh <output folder>
#   tree.zip (zip), tree.7z (7zz), tree.tar (bsdtar), each holding
#     docs/a.txt, docs/sub/b.bin, a/b/c/d/deep.txt, 한글 폴더/문서.txt, top.txt
#   big.zip  (zip): big/ with 5,000 files of some 55-character paths in 50
#                   subfolders (a folder of thousands of files costs Wine a
#                   name search per file), and other.txt
#   layout.zip (zip): docs/ (a.txt, b.txt, c.md), img/x.png, readme.txt: a
#                   folder first, files with short names, for the layout dump
#   dot.tar (bsdtar): a tar of "." itself: ./, ./a.txt, ./sub/, ./sub/b.txt
#   broken.zip      not an archive at all
#   ref/<archive>/  bsdtar's extraction of each of the three tree archives
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out/ref"
cd "$work"

mkdir -p tree/docs/sub tree/a/b/c/d "tree/한글 폴더"
printf 'doc a\r\n' > tree/docs/a.txt
head -c 70000 /dev/urandom > tree/docs/sub/b.bin
printf 'four levels down\n' > tree/a/b/c/d/deep.txt
printf '한글 문서\n' > "tree/한글 폴더/문서.txt"
printf 'top\n' > tree/top.txt
(cd tree && zip -q -X -r "$out/tree.zip" docs a "한글 폴더" top.txt)
(cd tree && 7zz a -bd -bso0 -bsp0 "$out/tree.7z" docs a "한글 폴더" top.txt >/dev/null)
(cd tree && bsdtar -cf "$out/tree.tar" docs a "한글 폴더" top.txt)
for archive in tree.zip tree.7z tree.tar; do
  mkdir -p "$out/ref/$archive"
  bsdtar -xf "$out/$archive" -C "$out/ref/$archive"
done

for g in $(seq -w 0 49); do
  mkdir -p "big/big/group-$g"
  for k in $(seq -w 0 99); do
    printf '%s\n' "$g$k" > "big/big/group-$g/dragged-entry-number-$k-of-a-hundred.txt"
  done
done
printf 'not dragged\n' > big/other.txt
(cd big && zip -q -X -r "$out/big.zip" big other.txt)

mkdir -p layout/docs layout/img
printf 'a\n' > layout/docs/a.txt && printf 'b\n' > layout/docs/b.txt && printf 'c\n' > layout/docs/c.md
printf 'png' > layout/img/x.png && printf 'read\n' > layout/readme.txt
(cd layout && zip -q -X -r "$out/layout.zip" docs img readme.txt)

mkdir -p dot/sub && printf 'dot a\n' > dot/a.txt && printf 'dot b\n' > dot/sub/b.txt
(cd dot && bsdtar -cf "$out/dot.tar" .)

printf 'this is no archive\n' > "$out/broken.zip"
