#!/usr/bin/env python3
"""Delete and rename over ZIPs made by outside tools: every kept entry's
stored bytes (compressed data, method, CRC, time, attributes, extra fields)
are the source's, renamed entries differ only in name, the archive comment
and a self-extracting stub stay, and unzip and 7zz test the result clean.
Then ZIPs of 65,535 and 65,536 entries keep correct end records, one whose
entries lie above 4 GiB (a hole in the file) loses its big entry, and one
whose central directory disagrees with a local header is still edited into
a sound archive.

Run by ctest with QB_ARC_EXE (the engine) and QB_BINARY_DIR."""
import bisect, hashlib, os, shutil, struct, subprocess, sys, tempfile, zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sparse_zip  # noqa: E402
from edit_check import ARC, arc_ok, fail, run, run_checks  # noqa: E402


def without_blocks(extra, ids):
    out, at = b"", 0
    while at + 4 <= len(extra):
        ident, size = struct.unpack("<HH", extra[at:at + 4])
        if ident not in ids:
            out += extra[at:at + 4 + size]
        at += 4 + size
    return out + extra[at:]


def records(path, hash_limit=1 << 30):
    """name -> what the copy must keep of the entry: the local header's
    extra fields, the stored bytes from the end of the local header to the
    next record (the compressed data and any data descriptor; entries above
    `hash_limit` by their length only), and what the central record says of
    it. A rename drops Unicode-path blocks; a central ZIP64 block holds the
    entry's new offset."""
    out = {}
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        starts = sorted({i.header_offset for i in z.infolist()} | {z.start_dir})
        for i in z.infolist():
            f.seek(i.header_offset)
            h = f.read(30)
            assert h[:4] == b"PK\x03\x04", path
            n, m = struct.unpack("<HH", h[26:30])
            local_extra = without_blocks(f.read(n + m)[n:], {0x7075})
            end = starts[bisect.bisect_right(starts, i.header_offset)]
            length = end - f.tell()
            stored = length if i.compress_size > hash_limit else hashlib.sha256(f.read(length)).hexdigest()
            out[i.filename] = (stored, local_extra, i.compress_type, i.CRC, i.date_time, i.external_attr,
                               i.flag_bits & 0x08, without_blocks(i.extra, {0x7075, 0x0001}))
        return out, z.comment


def tools_pass(path, label):
    if run(["unzip", "-tq", path]).returncode != 0:
        fail(f"{label}: unzip -t")
    if run(["7zz", "t", path]).returncode != 0:
        fail(f"{label}: 7zz t")


def python_zip(target, src, stream, zip64=False):
    """Deflated and stored entries, a custom extra field, an archive comment;
    when written to a pipe, every entry gets a data descriptor (with 8-byte
    sizes behind a ZIP64 local block when `zip64`)."""
    def write(z):
        z.comment = b"archive comment \xea\xb0\x80"
        for root, dirs, files in sorted(os.walk(src)):
            dirs.sort()
            rel = os.path.relpath(root, os.path.dirname(src))
            z.writestr(zipfile.ZipInfo(rel + "/", (2024, 5, 6, 7, 8, 10)), b"")
            for k, name in enumerate(sorted(files)):
                info = zipfile.ZipInfo(f"{rel}/{name}", (2023, 1, 2, 3, 4, 6))
                info.compress_type = zipfile.ZIP_STORED if k % 2 else zipfile.ZIP_DEFLATED
                info.extra = struct.pack("<HH", 0xCAFE, 4) + b"qbqb"
                info.external_attr = 0o100640 << 16
                with open(os.path.join(root, name), "rb") as fh, z.open(info, "w", force_zip64=zip64) as out:
                    out.write(fh.read())
    if stream:
        with open(target, "wb") as out:
            p = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=out)
            with zipfile.ZipFile(p.stdin, "w") as z:
                write(z)
            p.stdin.close()
            p.wait()
    else:
        with zipfile.ZipFile(target, "w") as z:
            write(z)


def main():
    run_checks("zip-copy.", check_tools, check_many_entries, check_big_offsets, check_disagreeing_headers)


def make_tree(work):
    src = os.path.join(work, "src")
    files = {
        "src/docs/readme.txt": b"readme " * 3000,
        "src/bin/blob.bin": os.urandom(300_000),
        "src/deep/more/notes.md": b"notes\n" * 20000,
        "src/deep/empty.txt": b"",
        "src/한글 이름.txt": "한글".encode() * 500,
    }
    for name, data in files.items():
        path = os.path.join(work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as fh:
            fh.write(data)
    return src


def check_tools(work):
    src = make_tree(work)
    stub = os.urandom(7000)
    makers = {
        "zip": "zip -qr {A} src",
        "zip-descriptors": "zip -qr - src | cat > {A}",
        "zip-fz": "zip -qr -fz {A} src",
        "7zz": "7zz a -bd -tzip {A} src",
        "python": None,
        "python-descriptors": None,
        "python-zip64-descriptors": None,
        "zip-stub": "zip -qr z.zip src && cat stub.bin z.zip > {A} && zip -qA {A} && rm z.zip",
    }
    with open(os.path.join(work, "stub.bin"), "wb") as fh:
        fh.write(stub)
    for label, make in makers.items():
        archive = os.path.join(work, f"{label}.zip")
        if make is None:
            python_zip(archive, src, stream=label.endswith("descriptors"), zip64="zip64" in label)
        elif subprocess.run(make.replace("{A}", f"'{archive}'"), shell=True, cwd=work, stdout=subprocess.DEVNULL).returncode != 0:
            fail(f"{label}: making the archive")
            continue
        before, comment = records(archive)
        if label.endswith("descriptors") and not any(r[6] for r in before.values()):
            fail(f"{label}: the source has no data descriptors")
        folder_slash = "src/deep/" in before
        if not arc_ok("delete", "--in", archive, "--only", "src/docs/readme.txt"):
            continue
        if not arc_ok("rename", "--in", archive, "--from", "src/bin/blob.bin", "--to", "data.bin"):
            continue
        if not arc_ok("rename", "--in", archive, "--from", "src/deep", "--to", "얕은"):
            continue
        want = {}
        for name, facts in before.items():
            if name == "src/docs/readme.txt":
                continue
            if name == "src/bin/blob.bin":
                name = "src/bin/data.bin"
            elif name.startswith("src/deep/") or name == "src/deep":
                name = "src/얕은" + name[len("src/deep"):]
            want[name] = facts
        after, after_comment = records(archive)
        if after != want:
            for name in sorted(set(want) | set(after)):
                if want.get(name) != after.get(name):
                    fail(f"{label}: {name}: {want.get(name)} != {after.get(name)}")
        if after_comment != comment:
            fail(f"{label}: comment {after_comment!r} != {comment!r}")
        if label == "zip-stub":
            with open(archive, "rb") as fh:
                if fh.read(len(stub)) != stub:
                    fail(f"{label}: the stub was lost")
        if not folder_slash and "src/얕은/" in after:
            fail(f"{label}: a folder entry appeared")
        tools_pass(archive, label)
    # With every entry gone, the stub has nothing left to unpack: the result
    # is a plain empty archive the tools accept.
    archive = os.path.join(work, "zip-stub.zip")
    if arc_ok("delete", "--in", archive, "--only", "src"):
        if os.path.getsize(archive) != 22 or run(["7zz", "t", archive]).returncode != 0:
            fail("zip-stub: emptied archive")


def zip64_end_present(path):
    with open(path, "rb") as fh:
        tail = fh.read()[-200:]
    return b"PK\x06\x06" in tail and b"PK\x06\x07" in tail


def check_many_entries(work):
    """Around the 16-bit entry count: python's zipfile writes 65,536 entries
    with ZIP64 end records, and 65,535 without them, the count field then
    holding its all-ones mark as the value. Deleting one and renaming
    another copies the rest unchanged; a result of 65,535 entries needs the
    ZIP64 records, one of 65,534 keeps them only when the source had them."""
    for count in (65_536, 65_535):
        archive = os.path.join(work, f"many-{count}.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            for i in range(count):
                z.writestr(zipfile.ZipInfo(f"f{i:05d}", (2022, 3, 4, 5, 6, 8)), str(i).encode())
        label = f"many {count}"
        source_zip64 = zip64_end_present(archive)
        if source_zip64 != (count > 65_535):
            fail(f"{label}: python wrote ZIP64 end records: {source_zip64}")
        before, _ = records(archive)
        if not arc_ok("delete", "--in", archive, "--only", "f00010"):
            continue
        if not arc_ok("rename", "--in", archive, "--from", "f00020", "--to", "renamed"):
            continue
        after, _ = records(archive)
        want = {("renamed" if n == "f00020" else n): f for n, f in before.items() if n != "f00010"}
        if after != want:
            fail(f"{label}: {len(after)} entries, {len(want)} expected, or their stored bytes differ")
        if zip64_end_present(archive) != (source_zip64 or count - 1 >= 0xFFFF):
            fail(f"{label}: ZIP64 end records present: {zip64_end_present(archive)}")
        listing = run(["7zz", "l", "-slt", archive], text=True).stdout
        if listing.count("\nPath = ") - 1 != count - 1:  # the first Path is the archive's
            fail(f"{label}: 7zz lists {listing.count(chr(10) + 'Path = ') - 1} entries")
        last = run(["unzip", "-l", archive], text=True).stdout.strip().splitlines()[-1]
        if f"{count - 1} files" not in last:
            fail(f"{label}: unzip -l says {last}")
        tools_pass(archive, label)


def zip64_end_versions(path):
    """(made by, needed) of the ZIP64 end record the locator points at."""
    with open(path, "rb") as fh:
        fh.seek(-22 - 20, os.SEEK_END)
        locator = fh.read(20)
        if locator[:4] != b"PK\x06\x07":
            return None
        fh.seek(struct.unpack("<Q", locator[8:16])[0])
        record = fh.read(56)
        return struct.unpack("<HH", record[12:16]) if record[:4] == b"PK\x06\x06" else None


def check_big_offsets(work):
    """A ZIP whose entries after the first and whose central directory lie
    above 4 GiB (the first entry is a hole of zeros, so the file takes no
    disk). Deleting that entry brings the rest below 4 GiB, their offsets
    now small in the ZIP64 blocks they had; the ZIP64 end records stay (the
    source had them) with small values, and the stored bytes are the
    source's. Editing with the big entry kept means copying 4 GiB:
    bench/write-bench --zip64-big does that."""
    archive = os.path.join(work, "big-offsets.zip")
    written = sparse_zip.write(archive)
    if os.stat(archive).st_blocks * 512 > 1 << 30:
        print("big offsets: this file system keeps no holes; the case is left out", file=sys.stderr)
        return
    with zipfile.ZipFile(archive) as z:
        if {i.filename: (i.CRC, i.file_size) for i in z.infolist()} != written:
            fail("big offsets: python reads the source otherwise")
            return
    before, _ = records(archive, hash_limit=1 << 20)
    if not arc_ok("delete", "--in", archive, "--only", "zeros.bin"):
        return
    if os.path.getsize(archive) > 1 << 20:
        fail(f"big offsets: {os.path.getsize(archive)} bytes left")
    after, _ = records(archive)
    want = {n: f for n, f in before.items() if n != "zeros.bin"}
    if after != want:
        fail(f"big offsets: {sorted(after)} or their stored bytes differ from the source's")
    if zip64_end_versions(archive) != (0x031E, 45):
        fail(f"big offsets: ZIP64 end record versions {zip64_end_versions(archive)}")
    listing = run(["7zz", "l", "-slt", archive], text=True).stdout
    offsets = [int(line.split("=")[1]) for line in listing.splitlines() if line.startswith("Offset = ")]
    if len(offsets) != len(want) or max(offsets) >= 1 << 20:
        fail(f"big offsets: 7zz lists offsets {offsets}")
    last = run(["unzip", "-l", archive], text=True).stdout.strip().splitlines()[-1]
    if f"{len(want)} files" not in last:
        fail(f"big offsets: unzip -l says {last}")
    tools_pass(archive, "big offsets")
    # What is left, ZIP64 records with small values throughout, is itself
    # copied as stored.
    if not arc_ok("rename", "--in", archive, "--from", "after/two.txt", "--to", "2.txt"):
        return
    after, _ = records(archive)
    want = {("after/2.txt" if n == "after/two.txt" else n): f for n, f in want.items()}
    if after != want or zip64_end_versions(archive) != (0x031E, 45):
        fail(f"big offsets, renamed: {sorted(after)}, ZIP64 end record versions {zip64_end_versions(archive)}")
    tools_pass(archive, "big offsets, renamed")


def check_disagreeing_headers(work):
    """A local header whose CRC is not the central record's: the copy must not
    carry the disagreement over; whatever the engine does, the archive stays
    sound (or unchanged)."""
    archive = os.path.join(work, "disagree.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(4):
            z.writestr(f"e{i}.txt", f"entry {i} ".encode() * 200)
    with zipfile.ZipFile(archive) as z:
        offset = z.getinfo("e2.txt").header_offset
    data = bytearray(open(archive, "rb").read())
    data[offset + 14] ^= 0xFF  # the local CRC
    open(archive, "wb").write(bytes(data))
    original = bytes(data)
    p = run([ARC, "delete", "--in", archive, "--only", "e0.txt"], text=True)
    if p.returncode == 0:
        tools_pass(archive, "disagree")
        with zipfile.ZipFile(archive) as z:
            if sorted(z.namelist()) != ["e1.txt", "e2.txt", "e3.txt"]:
                fail(f"disagree: {z.namelist()}")
    elif open(archive, "rb").read() != original:
        fail("disagree: a failed run changed the archive")


if __name__ == "__main__":
    main()
