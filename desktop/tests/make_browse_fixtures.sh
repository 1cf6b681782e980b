#!/usr/bin/env bash
# Archives made by the real tools for the archive browser's tests:
#   make_browse_fixtures.sh <output folder>
#   implicit.zip  zip -D (no folder entries): z/1.txt, a/b/c.txt, m/x.txt,
#                 top.txt, in that order
#   folders.zip   zip -D: 500 top-level folders f000..f499 of two subfolders
#                 s0 and s1 holding one file each
#   dot.tar       GNU tar of ".": ./, ./sub/, ./sub/b.txt, ./a.txt
#   abs.tar       bsdtar -P: /docs/, /docs/b/, /docs/a.txt, /docs/b/c.txt
#   locked.7z     7zz with encrypted headers (password "secret")
#   names.zip     zip: Latin, Hangul and Hanja names, a hyphen, capitals,
#                 a folder, 1,234 files under bulk/ and a 1,234,567-byte file
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cd "$work"

mkdir -p implicit && (cd implicit && mkdir -p z a/b m && echo 1 > z/1.txt && echo c > a/b/c.txt &&
  echo x > m/x.txt && echo t > top.txt && zip -q -X -D "$out/implicit.zip" z/1.txt a/b/c.txt m/x.txt top.txt)

mkdir -p folders && (cd folders &&
  for k in $(seq -w 0 499); do mkdir -p "f$k/s0" "f$k/s1"; echo "$k" > "f$k/s0/a.txt"; echo "$k" > "f$k/s1/b.txt"; done &&
  zip -q -X -D "$out/folders.zip" $(for k in $(seq -w 0 499); do echo "f$k/s0/a.txt f$k/s1/b.txt"; done))

mkdir -p dot/sub && (cd dot && echo a > a.txt && echo b > sub/b.txt && tar -cf "$out/dot.tar" .)

mkdir -p docs/b && echo a > docs/a.txt && echo c > docs/b/c.txt
bsdtar -P -s ",^$work/,/," -cf "$out/abs.tar" "$work/docs"

mkdir -p locked && (cd locked && echo s > secret.txt && 7zz a -bd -bso0 -bsp0 -mhe=on -psecret "$out/locked.7z" secret.txt >/dev/null)

mkdir -p names/bulk names/폴더 && (cd names &&
  for n in b.txt A.txt 가.txt 나-다.txt 漢.txt Ä.txt zeta.md 하.log; do echo "$n" > "$n"; done &&
  echo in > 폴더/안.txt && head -c 1234567 /dev/zero > big.bin &&
  for k in $(seq -w 1 1234); do echo "$k" > "bulk/$k.txt"; done &&
  zip -q -X -r "$out/names.zip" b.txt A.txt 가.txt 나-다.txt 漢.txt Ä.txt zeta.md 하.log 폴더 big.bin bulk)
