#!/usr/bin/env bash
# Archives made by the real tools for the main window's command tests:
#   make_command_fixtures.sh <output folder>
#   docs.zip, docs.7z, docs.tar   zip, 7zz, bsdtar: docs/a.txt, docs/b.txt,
#                                 docs/sub/c.txt, readme.txt, notes.txt
#   doubled.tar   bsdtar: docs//a.txt (stored with two slashes), readme.txt
#   damaged.zip   zip: big.bin (20,000 random bytes, stored) with one byte
#                 of its data flipped, and readme.txt
#   locked.zip    7zz: AES-256 ZIP of readme.txt, password "secret"
#   locked.7z     7zz: 7z of readme.txt, password "secret"
#   link.zip      zip -y: link.txt, a symbolic link to /etc/passwd, and readme.txt
#   signed.egg, signed.alz   the EGG and ALZ signatures and nothing readable
#   egg-named.zip the EGG signature in a file named .zip
#   zipped.alz    a ZIP named .alz
#   other.rar     a RAR signature and nothing readable
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cd "$work"

mkdir -p docs/sub
printf 'doc a\n' > docs/a.txt && printf 'doc b\n' > docs/b.txt && printf 'doc c\n' > docs/sub/c.txt
printf 'read me\n' > readme.txt && printf 'notes\n' > notes.txt
zip -q -X -r "$out/docs.zip" docs readme.txt notes.txt
7zz a -bd -bso0 -bsp0 "$out/docs.7z" docs readme.txt notes.txt >/dev/null
bsdtar -cf "$out/docs.tar" docs readme.txt notes.txt
bsdtar -cf "$out/doubled.tar" -s ',^docs/,docs//,' docs/a.txt readme.txt

head -c 20000 /dev/urandom > big.bin
zip -q -X -0 "$out/damaged.zip" big.bin readme.txt
# Inside big.bin's stored data: the headers stay readable, the CRC fails.
printf '\xff' | dd of="$out/damaged.zip" bs=1 seek=5000 count=1 conv=notrunc status=none
if 7zz t "$out/damaged.zip" >/dev/null 2>&1; then echo "damaged.zip tests sound" >&2; exit 1; fi

7zz a -bd -bso0 -bsp0 -tzip -mem=AES256 -psecret "$out/locked.zip" readme.txt >/dev/null
7zz a -bd -bso0 -bsp0 -psecret "$out/locked.7z" readme.txt >/dev/null

ln -s /etc/passwd link.txt
zip -q -X -y "$out/link.zip" link.txt readme.txt

printf 'EGGA\x00\x01\x02\x03not really an egg' > "$out/signed.egg"
printf 'ALZ\x01\x0a\x00\x00\x00not really an alz' > "$out/signed.alz"
cp "$out/signed.egg" "$out/egg-named.zip"
cp "$out/docs.zip" "$out/zipped.alz"
printf 'Rar!\x1a\x07\x00not really a rar' > "$out/other.rar"
