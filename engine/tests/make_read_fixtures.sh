#!/usr/bin/env bash
# Builds the archives the read-side end-to-end tests list and test, with the
# real tools, into the folder given as $1. Runs natively before the tests
# (also for the Windows build, whose tests then read the folder under Wine).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$1
rm -rf "$out"
mkdir -p "$out/src/docs" "$out/many"
cd "$out"

stamp='2024-03-01 12:00:00 UTC'   # 1709294400
printf 'hello\n' > src/hello.txt
printf '# readme\n' > src/docs/readme.md
head -c 100000 /dev/zero | tr '\0' 'q' > src/docs/big.bin
find src -exec touch -d "$stamp" {} +

(cd src && zip -qrX ../t.zip hello.txt docs)
(cd src && ln -s hello.txt link && zip -qrXy ../links.zip hello.txt link && rm link)
(cd src && 7zz a -bd -bso0 ../t.7z hello.txt docs)
(cd src && tar --format=ustar -cf ../t.tar hello.txt docs)
(cd src && bsdtar --format pax -cf ../t.pax.tar hello.txt docs)
(cd src && find hello.txt docs | cpio -o -H newc --quiet > ../t.cpio)
(cd src && xorriso -as mkisofs -quiet -R -o ../t.iso . 2>/dev/null)
gzip -9 -n -c t.tar > t.tar.gz
bzip2 -c t.tar > t.tar.bz2
xz -c t.tar > t.tar.xz
zstd -q -c t.tar > t.tar.zst
lz4 -q -c t.tar > t.tar.lz4
gzip -n -c t.tar > tarblob            # a gzipped tar without a telling name

# Single compressed files: one entry named after the file.
for tool in gzip:gz bzip2:bz2 xz:xz zstd:zst; do
  "${tool%%:*}" -c src/hello.txt > "notes.txt.${tool##*:}" 2>/dev/null
done
gzip -n -c src/docs/readme.md > blob     # no extension: sniffed

# Split sets: cut by split, and 7-Zip volumes.
head -c 60000 /dev/urandom > src/random.bin
touch -d "$stamp" src/random.bin
(cd src && zip -q -0 -X ../whole.zip random.bin hello.txt)
split -b 16000 -a 3 --numeric-suffixes=1 whole.zip cut.zip.
(cd src && 7zz a -bd -bso0 -mx0 -v20k ../vol.7z random.bin hello.txt)
split -b 16000 -a 3 --numeric-suffixes=1 whole.zip gap.zip.
rm gap.zip.002

# More than 65535 entries: ZIP64 end records.
python3 - <<'PY'
import zipfile
with zipfile.ZipFile("z64.zip", "w", zipfile.ZIP_STORED) as z:
    for i in range(70000):
        z.writestr("e%05d" % i, "x" * (i % 7))
PY

# Encrypted with AES-256; password "secret".
(cd src && 7zz a -bd -bso0 -tzip -mem=AES256 -psecret ../aes.zip hello.txt docs/readme.md)

printf 'hello\n' | gzip -n > hblob      # text that would pass for an mtree file

# Damage: cut short inside entry data, and flipped bytes inside compressed data.
# big.bin's data starts right after its local header name.
data=$(python3 -c "
d=open('t.zip','rb').read(); print(d.index(b'docs/big.bin') + len('docs/big.bin'))")
head -c $((data + 40)) t.zip > cut-short.zip
head -c 5000 t.tar > cut-short.tar             # inside big.bin's data
size=$(stat -c %s t.tar.gz); head -c $((size / 2)) t.tar.gz > cut-short.tar.gz
size=$(stat -c %s t.7z); head -c $((size / 2)) t.7z > cut-short.7z
cp t.zip flipped.zip
printf '\xff\xff\xff\xff' | dd of=flipped.zip bs=1 seek=$((data + 20)) conv=notrunc status=none
# Names stored in code pages no decoder of the engine takes (EUC-JP, KOI8-R,
# code page 866 and 932), as Linux tools and old Windows programs store them:
# each file holds its own label, so a test can tell which entry went where.
# The two KOI8-R names differ only in letter case.
mkdir -p names/src
(
  cd names/src
  printf 'euc-jp' > $'\xb4\xc1\xbb\xfa.txt'                  # 漢字.txt
  printf 'koi8-r upper' > $'\xf0\xf2\xe9\xf7\xe5\xf4'          # ПРИВЕТ
  printf 'koi8-r lower' > $'\xd0\xd2\xc9\xd7\xc5\xd4'          # привет
  mkdir $'\x8f\x90\x88\x82\x85\x92'                           # ПРИВЕТ/ in code page 866
  printf 'cp866' > $'\x8f\x90\x88\x82\x85\x92/\xaf\xe0\xa8\xa2\xa5\xe2.txt'
  find . -exec touch -d "$stamp" {} +
  for format in gnu ustar pax; do LC_ALL=C tar --format=$format -cf ../legacy-$format.tar ./*; done
  find . ! -name . | LC_ALL=C cpio -o -H newc --quiet > ../legacy.cpio
  find . ! -name . | LC_ALL=C cpio -o -H odc --quiet > ../legacy-odc.cpio
)
python3 - names <<'PY'
import sys, zipfile

class StoredName(zipfile.ZipInfo):
    """A name written as the given bytes, without the UTF-8 flag."""
    def __init__(self, raw):
        super().__init__(raw.decode("latin-1"), date_time=(2024, 3, 1, 12, 0, 0))
        self.raw = raw
    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits & ~0x800

for code, names in {"cp866": ["ПРИВЕТ/привет.txt", "ПРИВЕТ/ПРИВЕТ.txt"],
                    "cp932": ["表示/漢字.txt", "一覧表.txt"]}.items():
    with zipfile.ZipFile(f"{sys.argv[1]}/legacy-{code}.zip", "w") as z:
        for name in names:
            z.writestr(StoredName(name.encode(code)), code + " " + name)
PY
python3 -c 'import binascii, sys
out = bytearray()
for line in open(sys.argv[1], "rb").read().splitlines()[1:]:
    if line.strip() == b"end": break
    if line: out += binascii.a2b_uu(line)
open(sys.argv[2], "wb").write(out)' "$here/data/test_read_format_cab_filename_cp932.cab.uu" names/legacy-cp932.cab
touch "$out/.complete"
