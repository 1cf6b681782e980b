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
#   set.zip      zip:    set/part00.bin .. set/part11.bin, 300,000 random
#                        bytes each (more than one write of the engine's
#                        buffer per entry); loose.zip the same six files
#                        part00.bin .. part05.bin without a folder
#   hidden.7z    7zz:    a.txt with its names encrypted too (-mhe), password
#                        "secret": even its listing needs the password
#   many-locked.zip  many.zip with m/locked-0.txt .. m/locked-9.txt added
#                encrypted (zip -P "secret"): the split runs of a
#                selection meet the password only in their last part
#   rootfile.tar top/, a file top, top/a.txt (a root that is also a file)
#   drive.tar    C:/a.txt          stream.tar  top:x/a.txt, top:x/b.txt
#   device.tar   con/a.txt         (single roots the engine may refuse)
#   twins.zip    zip:    mine.txt, Readme.txt, README.TXT, notes.txt_, "notes.txt."
#                        (distinct here; on Windows the second and third are
#                        one name, and the engine writes the last as
#                        notes.txt_)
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

(cd aes && 7zz a -bd -bso0 -bsp0 -t7z -mhe=on -psecret "$out/hidden.7z" a.txt >/dev/null)

mkdir -p m
for k in $(seq -w 0 2999); do
  printf '%s\n' "$k" > "m/entry-number-$k-of-many.txt"   # m/ + 28 characters
done
zip -q -X -r "$out/many.zip" m

mkdir -p h
for k in $(seq -w 0 399); do head -c 98304 /dev/urandom > "h/part-$k.bin"; done
zip -q -X -0 -r "$out/heavy.zip" h

mkdir -p set
for k in $(seq -w 0 11); do head -c 300000 /dev/urandom > "set/part$k.bin"; done
zip -q -X -0 "$out/set.zip" set set/part*.bin   # in name order, not the folder's
(cd set && zip -q -X -0 "$out/loose.zip" part0[0-5].bin)

cp "$out/many.zip" "$out/many-locked.zip"
for k in $(seq 0 9); do printf 'locked %s\n' "$k" > "m/locked-$k.txt"; done
zip -q -X -P secret "$out/many-locked.zip" m/locked-*.txt

# Names bsdtar would not store as they stand, written by Python's tarfile.
python3 - "$out" <<'PY'
import io, sys, tarfile
out = sys.argv[1]
def tar(name, members):
    with tarfile.open(f"{out}/{name}", "w", format=tarfile.USTAR_FORMAT) as t:
        for path, data in members:
            info = tarfile.TarInfo(path)
            info.mtime = 1700000000
            if data is None:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                t.addfile(info)
            else:
                info.size = len(data)
                info.mode = 0o644
                t.addfile(info, io.BytesIO(data))
tar("rootfile.tar", [("top/", None), ("top", b"top file\n"), ("top/a.txt", b"a\n")])
tar("drive.tar", [("C:/a.txt", b"drive a\n")])
tar("stream.tar", [("top:x/a.txt", b"stream a\n"), ("top:x/b.txt", b"stream b\n")])
tar("device.tar", [("con/a.txt", b"device a\n")])
PY

mkdir twins && (cd twins && printf 'mine from the archive\n' > mine.txt && printf 'mixed case\n' > Readme.txt &&
  printf 'upper case\n' > README.TXT && printf 'underscore\n' > notes.txt_ && printf 'trailing dot\n' > notes.txt. &&
  zip -q -X "$out/twins.zip" mine.txt Readme.txt README.TXT notes.txt_ notes.txt.)
[ "$(bsdtar -tf "$out/twins.zip" | tr '\n' '|')" = "mine.txt|Readme.txt|README.TXT|notes.txt_|notes.txt.|" ]

printf 'this is no archive\n' > "$out/broken.zip"
