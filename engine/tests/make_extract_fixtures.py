#!/usr/bin/env python3
"""Builds the archives the extraction tests read, into the folder given as
the only argument.

real/src/      a small tree with fixed times, and real/<tool archives> of it
               made by zip, 7zz, bsdtar, GNU tar, cpio and gzip
hostile/*.tar  crafted entries (climbing names, links, duplicates, ...)
               that no ordinary tool writes; Python's tarfile and zipfile
               write the names exactly as given.
twins/         names that differ in the archive but meet on one disk name
               (by case on Windows, by the disk-name rules, by a stripped
               root), made by zip, bsdtar and GNU tar from files on this
               side, where they are all distinct

Runs natively in both builds: the Windows tests under Wine read the same
files.
"""
import io
import os
import random
import shutil
import subprocess
import sys
import tarfile
import zipfile

FIXED_TIME = 1614834367  # 2021-03-04 05:06:07 UTC


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_source_tree(src):
    shutil.rmtree(src, ignore_errors=True)
    write(os.path.join(src, "a.txt"), b"alpha\n")
    write(os.path.join(src, "empty.txt"), b"")
    # Incompressible enough to span several data buffers.
    blob = random.Random(1).randbytes(700_000)
    write(os.path.join(src, "sub", "b.bin"), blob)
    write(os.path.join(src, "sub", "deep", "c.txt"), b"gamma\n" * 1000)
    write(os.path.join(src, "한글 이름.txt"), "안녕하세요\n".encode())
    os.makedirs(os.path.join(src, "emptydir"), exist_ok=True)
    for root, dirs, files in os.walk(src, topdown=False):
        for name in files + dirs:
            os.utime(os.path.join(root, name), (FIXED_TIME, FIXED_TIME))
    os.utime(src, (FIXED_TIME, FIXED_TIME))


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_real(out):
    real = os.path.join(out, "real")
    src = os.path.join(real, "src")
    make_source_tree(src)
    for name in ("tree.zip", "tree.7z", "tree.tar.gz", "tree.tar", "tree.cpio", "tree.tar.zst",
                 "note.txt.gz", "locked.zip"):
        path = os.path.join(real, name)
        if os.path.exists(path):
            os.remove(path)
    run(["zip", "-r", "-q", os.path.join(real, "tree.zip"), "."], src)
    run(["7zz", "a", "-bd", os.path.join(real, "tree.7z"), "."], src)
    run(["bsdtar", "-czf", os.path.join(real, "tree.tar.gz"), "."], src)
    run(["tar", "-cf", os.path.join(real, "tree.tar"), "."], src)
    run(["tar", "--zstd", "-cf", os.path.join(real, "tree.tar.zst"), "."], src)
    listing = subprocess.run(["find", ".", "-mindepth", "1"], cwd=src, check=True,
                             stdout=subprocess.PIPE).stdout
    with open(os.path.join(real, "tree.cpio"), "wb") as f:
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=src, input=listing, stdout=f, check=True)
    note = os.path.join(real, "note.txt")
    write(note, b"a single compressed file\n")
    run(["gzip", "-f", note], real)
    # An encrypted ZIP: a.txt readable only with the password.
    run(["zip", "-q", "-P", "secret", os.path.join(real, "locked.zip"), "a.txt", "sub/deep/c.txt"], src)


class Tar:
    """A tar written member by member, names kept exactly."""

    def __init__(self, path):
        self.tar = tarfile.open(path, "w", format=tarfile.GNU_FORMAT)

    def file(self, name, data=b"", mode=0o644, mtime=FIXED_TIME):
        info = tarfile.TarInfo(name)
        info.size = len(data)
        info.mode = mode
        info.mtime = mtime
        self.tar.addfile(info, io.BytesIO(data))
        return self

    def folder(self, name, mode=0o755, mtime=FIXED_TIME):
        info = tarfile.TarInfo(name)
        info.type = tarfile.DIRTYPE
        info.mode = mode
        info.mtime = mtime
        self.tar.addfile(info)
        return self

    def symlink(self, name, target):
        info = tarfile.TarInfo(name)
        info.type = tarfile.SYMTYPE
        info.linkname = target
        info.mtime = FIXED_TIME
        self.tar.addfile(info)
        return self

    def hardlink(self, name, target):
        info = tarfile.TarInfo(name)
        info.type = tarfile.LNKTYPE
        info.linkname = target
        info.mtime = FIXED_TIME
        self.tar.addfile(info)
        return self

    def close(self):
        self.tar.close()


def make_hostile(out):
    h = os.path.join(out, "hostile")
    shutil.rmtree(h, ignore_errors=True)
    os.makedirs(h)

    def tar(name):
        return Tar(os.path.join(h, name))

    tar("dotdot.tar").file("ok.txt", b"ok").file("../escape.txt", b"evil").close()
    tar("dotdot-deep.tar").file("ok.txt", b"ok").file("sub/../../escape.txt", b"evil").close()
    tar("absolute.tar").file("/abs/x.txt", b"abs").close()
    tar("colon.tar").file("a:b.txt", b"colon").file("q?.txt", b"question").close()
    tar("device.tar").file("aux.c", b"aux").file("con", b"con").file("nul.txt", b"nul") \
        .file("trail.", b"dot").file("CONIN$", b"conin").file("conout$.txt", b"conout") \
        .file("COM\u00b9", b"com1").file("LPT\u00b2.txt", b"lpt2").close()
    tar("symlink-through.tar").symlink("link", "../outside").file("link/x.txt", b"evil").close()
    tar("symlink-abs-through.tar").symlink("link", "/tmp").file("link/qb-extract-escape-probe.txt", b"evil").close()
    tar("hardlink-outside.tar").file("a.txt", b"a").hardlink("h", "/etc/passwd").close()
    tar("hardlink-climb.tar").file("a.txt", b"a").hardlink("h", "../escape.txt").close()
    tar("hardlink-later.tar").file("a.txt", b"a").hardlink("h", "later.txt").file("later.txt", b"l").close()
    tar("hardlink-earlier.tar").file("x.txt", b"archive-x").hardlink("y", "x.txt").close()
    tar("folder-over-file.tar").folder("docs/").file("docs/a.txt", b"a").close()
    tar("parent-over-file.tar").file("docs/a.txt", b"a").close()
    tar("file-over-folder.tar").file("thing", b"archive-thing").close()
    tar("duplicates.tar").file("d.txt", b"one").file("d.txt", b"two").close()
    tar("duplicates-then-bad.tar").file("d.txt", b"one").file("d.txt", b"two") \
        .hardlink("h", "missing").close()
    tar("overwrite-then-bad.tar").file("a.txt", b"new").file("b.txt", b"b") \
        .hardlink("h", "missing").close()
    tar("strip.tar").folder("top/").file("top/x/y.txt", b"y").file("other.txt", b"other").close()
    tar("dots.tar").folder("./").folder(".").file("./f.txt", b"f").close()
    tar("nameless.tar").file("ok.txt", b"ok").file("", b"lost").close()
    tar("dot-file.tar").file("ok.txt", b"ok").file("./", b"lost").close()
    tar("existing-folder.tar").folder("keep/", mode=0o700, mtime=1000).file("keep/new.txt", b"n").close()
    tar("link-target.tar").file("lnk", b"archive").close()
    tar("link-target-then-bad.tar").file("lnk", b"archive").hardlink("h", "missing").close()
    tar("readonly-then-bad.tar").folder("ro/", mode=0o555).file("ro/f.txt", b"f", mode=0o444) \
        .hardlink("h", "missing").close()

    # Held by the fault plan while someone else takes a name (extract_e2e_test).
    tar("held.tar").file("a.txt", b"a").file("sub/c.txt", b"archive c").close()
    tar("held-then-bad.tar").file("a.txt", b"a").file("sub/c.txt", b"archive c").hardlink("h", "missing").close()
    tar("three.tar").file("a.txt", b"a").file("b.txt", b"b").file("c.txt", b"archive c").close()
    tar("held-folder.tar").folder("sub/d/", mode=0o700, mtime=1000).file("sub/d/x.txt", b"x").close()
    tar("held-folder-then-bad.tar").folder("sub/d/", mode=0o700, mtime=1000).file("sub/d/x.txt", b"x") \
        .hardlink("h", "missing").close()
    tar("held-hardlink.tar").file("a.txt", b"a").hardlink("sub/h", "a.txt").close()
    tar("held-symlink.tar").symlink("sub/l", "x").close()
    # A folder of the way swapped for a link while its entries are written.
    swap = tar("swap.tar")
    for k in range(1, 5):
        swap.file("sub/f%d.txt" % k, b"f%d" % k)
    swap.close()
    with zipfile.ZipFile(os.path.join(h, "swap.zip"), "w") as z:
        for k in range(1, 5):
            z.writestr("sub/f%d.txt" % k, b"f%d" % k)
    # The way met again after the swap: the link on it ends the run.
    tar("swap-again.tar").file("sub/f1.txt", b"f1").file("top.txt", b"top").file("sub/f2.txt", b"f2").close()
    # A later copy under the same name replaces the earlier one that a link shares.
    tar("hardlink-update.tar").file("x.txt", b"v1").hardlink("y.txt", "x.txt").file("x.txt", b"v2").close()

    with zipfile.ZipFile(os.path.join(h, "drive.zip"), "w") as z:
        z.writestr("C:/drive/x.txt", b"drive")
    with zipfile.ZipFile(os.path.join(h, "backslash.zip"), "w") as z:
        z.writestr("..\\escape.txt", b"evil")


# Each twin's content names it, so a test can tell which entry a file is.
TWINS = [
    ("Readme.txt", b"mixed case\n"),
    ("README.TXT", b"upper case\n"),
    ("notes.txt", b"plain notes\n"),
    ("notes.txt.", b"trailing dot\n"),   # notes.txt_ in the Windows build
    ("notes.txt_", b"underscore\n"),
    ("memo ", b"trailing space\n"),      # memo_ in the Windows build
    ("memo_", b"memo underscore\n"),
    ("Docs/a.txt", b"folder Docs\n"),
    ("DOCS/a.txt", b"folder DOCS\n"),
]


def make_twins(out):
    t = os.path.join(out, "twins")
    shutil.rmtree(t, ignore_errors=True)
    src = os.path.join(t, "src")
    for name, data in TWINS:
        write(os.path.join(src, name), data)
    # A hard link to the second of a pair: it must reach that twin's content
    # under whatever name the twin gets.
    os.link(os.path.join(src, "README.TXT"), os.path.join(src, "link"))
    names = [name for name, _ in TWINS] + ["link"]
    # Listed one by one, in this order, without folder entries.
    run(["zip", "-q", "-X", os.path.join(t, "twins.zip")] + names, src)
    run(["bsdtar", "-cf", os.path.join(t, "twins.tar")] + names, src)

    # A tar updated by appending: same.txt twice (the later copy is the
    # newer file) with a case twin between the two.
    run(["tar", "-cf", os.path.join(t, "appended.tar"), "same.txt"], write_in(src, "same.txt", b"first\n"))
    run(["tar", "-rf", os.path.join(t, "appended.tar"), "Same.txt"], write_in(src, "Same.txt", b"mixed same\n"))
    run(["tar", "-rf", os.path.join(t, "appended.tar"), "same.txt"], write_in(src, "same.txt", b"second\n"))

    # A root that --strip-root drops, and a file beside it of the same name
    # as one inside it.
    write(os.path.join(src, "top", "a.txt"), b"inside top\n")
    write(os.path.join(src, "a.txt"), b"beside top\n")
    run(["bsdtar", "-cf", os.path.join(t, "strip-twins.tar"), "-n", "top", "top/a.txt", "a.txt"], src)

    # The archives hold every name as its own entry.
    for archive, want in (("twins.zip", names), ("twins.tar", names),
                          ("appended.tar", ["same.txt", "Same.txt", "same.txt"]),
                          ("strip-twins.tar", ["top/", "top/a.txt", "a.txt"])):
        listed = subprocess.run(["bsdtar", "-tf", os.path.join(t, archive)], check=True,
                                stdout=subprocess.PIPE).stdout.decode().splitlines()
        if listed != want:
            sys.exit(f"{archive} lists {listed!r}, not {want!r}")


def write_in(folder, name, data):
    write(os.path.join(folder, name), data)
    return folder


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    make_real(out)
    make_hostile(out)
    make_twins(out)


if __name__ == "__main__":
    main()
