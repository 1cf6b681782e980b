#!/usr/bin/env bash
# Archives made by the real tools, for the content sniffer's test:
#   make_sniff_fixtures.sh <output folder>
# Each file is named <expected result>-<what>.bin, so that no name gives the
# answer away to the name test (the sniffer never looks at names anyway).
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cd "$work"
printf 'hello archive\n' > a.txt
mkdir dir && printf 'inside\n' > dir/b.txt

zip -q -X zip.zip a.txt dir/b.txt                     && mv zip.zip "$out/1-zip.bin"
7zz a -bd -bso0 -bsp0 sevenz.7z a.txt >/dev/null     && mv sevenz.7z "$out/1-7z.bin"
bsdtar -cf ustar.tar --format ustar a.txt             && mv ustar.tar "$out/1-tar-ustar.bin"
bsdtar -cf pax.tar --format pax a.txt                 && mv pax.tar "$out/1-tar-pax.bin"
bsdtar -czf tgz.tgz a.txt                             && mv tgz.tgz "$out/2-tar-gzip.bin"
bsdtar -cf newc.cpio --format newc a.txt              && mv newc.cpio "$out/1-cpio-newc.bin"
bsdtar -cf odc.cpio --format odc a.txt                && mv odc.cpio "$out/1-cpio-odc.bin"
bsdtar -cf bin.cpio --format bin a.txt                && mv bin.cpio "$out/1-cpio-binary.bin"
bsdtar -cf ar.a --format ar a.txt                     && mv ar.a "$out/1-ar.bin"
bsdtar -cf x.xar --format xar a.txt                   && mv x.xar "$out/1-xar.bin"
xorriso -as mkisofs -quiet -o image.iso dir 2>/dev/null && mv image.iso "$out/1-iso.bin"
gzip -c a.txt  > "$out/2-gzip.bin"
bzip2 -c a.txt > "$out/2-bzip2.bin"
xz -c a.txt    > "$out/2-xz.bin"
zstd -q -c a.txt > "$out/2-zstd.bin"
lz4 -q -c a.txt  > "$out/2-lz4.bin"
cp a.txt "$out/0-text.bin"
