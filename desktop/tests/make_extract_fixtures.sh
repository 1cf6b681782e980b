#!/usr/bin/env bash
# Archives made by the real tools for the extract jobs' tests:
#   make_extract_fixtures.sh <output folder>
#   photos.zip   zip:    photos/a.txt, photos/b/c.txt (one top-level folder)
#   two.7z       7zz:    x.txt, y/z.txt (two top-level items)
#   tree.tar     bsdtar: docs/, docs/a.txt, docs/b.txt, readme.txt
#   aes.zip      7zz:    AES-256 ZIP of a.txt, b.txt, c.txt, password "secret"
#                        (its listing needs no password, its data does)
#   many.zip     zip:    3,000 files of 30-character names under m/
#   heavy.zip    zip:    h/ with 400 files of 96 KiB random data
#   broken.zip   not an archive at all
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cd "$work"

mkdir -p photos/b && printf 'photo a\n' > photos/a.txt && printf 'photo c\n' > photos/b/c.txt
zip -q -X -r "$out/photos.zip" photos

mkdir -p y && printf 'x\n' > x.txt && printf 'z\n' > y/z.txt
7zz a -bd -bso0 -bsp0 "$out/two.7z" x.txt y >/dev/null

mkdir -p docs && printf 'doc a\n' > docs/a.txt && printf 'doc b\n' > docs/b.txt && printf 'read me\n' > readme.txt
bsdtar -cf "$out/tree.tar" docs readme.txt

mkdir -p aes && (cd aes && printf 'secret a\n' > a.txt && printf 'secret b\n' > b.txt && printf 'secret c\n' > c.txt &&
  7zz a -bd -bso0 -bsp0 -tzip -mem=AES256 -psecret "$out/aes.zip" a.txt b.txt c.txt >/dev/null)

mkdir -p m
for k in $(seq -w 0 2999); do
  printf '%s\n' "$k" > "m/entry-number-$k-of-many.txt"   # m/ + 28 characters
done
zip -q -X -r "$out/many.zip" m

mkdir -p h
for k in $(seq -w 0 399); do head -c 98304 /dev/urandom > "h/part-$k.bin"; done
zip -q -X -0 -r "$out/heavy.zip" h

printf 'this is no archive\n' > "$out/broken.zip"
