#!/usr/bin/env python3
"""Delete and rename over ZIPs made by outside tools: every kept entry's
stored bytes (compressed data, method, CRC, time, attributes, extra fields)
are the source's, renamed entries differ only in name, the archive comment
and a self-extracting stub stay, and unzip and 7zz test the result clean.
Then a ZIP of more than 65,535 entries keeps correct ZIP64 end records, and
one whose central directory disagrees with a local header is still edited
into a sound archive.

Run by ctest with QB_ARC_EXE (the engine) and QB_BINARY_DIR."""
import hashlib, os, shutil, struct, subprocess, sys, tempfile, zipfile

ARC = os.environ["QB_ARC_EXE"]
failures = []


def fail(text):
    print("FAIL:", text, file=sys.stderr)
    failures.append(text)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, stdin=subprocess.DEVNULL, **kw)


def arc_ok(*args):
    p = run([ARC, *args], text=True)
    lines = p.stdout.strip().splitlines()
    if p.returncode != 0 or not lines or lines[-1] != '{"op":"done","ok":true}':
        fail(f"engine {args}: {p.stdout} {p.stderr}")
        return False
    return True


def without_unicode_path(extra):
    out, at = b"", 0
    while at + 4 <= len(extra):
        ident, size = struct.unpack("<HH", extra[at:at + 4])
        if ident != 0x7075:
            out += extra[at:at + 4 + size]
        at += 4 + size
    return out + extra[at:]


def records(path):
    """name -> what the copy must keep of the entry."""
    out = {}
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        for i in z.infolist():
            f.seek(i.header_offset)
            h = f.read(30)
            assert h[:4] == b"PK\x03\x04", path
            n, m = struct.unpack("<HH", h[26:30])
            f.seek(i.header_offset + 30 + n + m)
            data = hashlib.sha256(f.read(i.compress_size)).hexdigest()
            out[i.filename] = (data, i.compress_type, i.CRC, i.date_time, i.external_attr,
                               i.flag_bits & 0x08, without_unicode_path(i.extra))
        return out, z.comment


def tools_pass(path, label):
    if run(["unzip", "-tq", path]).returncode != 0:
        fail(f"{label}: unzip -t")
    if run(["7zz", "t", path]).returncode != 0:
        fail(f"{label}: 7zz t")


def python_zip(target, src, stream):
    """Deflated and stored entries, a custom extra field, an archive comment;
    written to a pipe, so every entry gets a data descriptor."""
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
                with open(os.path.join(root, name), "rb") as fh:
                    z.writestr(info, fh.read())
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
    work = tempfile.mkdtemp(dir=os.environ.get("QB_BINARY_DIR", "/tmp"), prefix="zip-copy.")
    try:
        check_tools(work)
        check_many_entries(work)
        check_disagreeing_headers(work)
    finally:
        shutil.rmtree(work)
    if failures:
        print(f"{len(failures)} failure(s)", file=sys.stderr)
        sys.exit(1)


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
        "zip-stub": "zip -qr z.zip src && cat stub.bin z.zip > {A} && zip -qA {A} && rm z.zip",
    }
    with open(os.path.join(work, "stub.bin"), "wb") as fh:
        fh.write(stub)
    for label, make in makers.items():
        archive = os.path.join(work, f"{label}.zip")
        if make is None:
            python_zip(archive, src, stream=label.endswith("descriptors"))
        elif subprocess.run(make.replace("{A}", f"'{archive}'"), shell=True, cwd=work, stdout=subprocess.DEVNULL).returncode != 0:
            fail(f"{label}: making the archive")
            continue
        before, comment = records(archive)
        if label.endswith("descriptors") and not any(r[5] for r in before.values()):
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
    archive = os.path.join(work, "many.zip")
    count = 70_000
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        for i in range(count):
            z.writestr(zipfile.ZipInfo(f"f{i:05d}", (2022, 3, 4, 5, 6, 8)), str(i).encode())
    before, _ = records(archive)
    if not arc_ok("delete", "--in", archive, "--only", "f00010"):
        return
    if not arc_ok("rename", "--in", archive, "--from", "f00020", "--to", "renamed"):
        return
    after, _ = records(archive)
    want = {("renamed" if n == "f00020" else n): f for n, f in before.items() if n != "f00010"}
    if after != want:
        fail(f"many: {len(after)} entries, {len(want)} expected, or their bytes differ")
    if not zip64_end_present(archive):
        fail("many: no ZIP64 end record")
    listing = run(["7zz", "l", "-slt", archive], text=True).stdout
    if listing.count("\nPath = ") - 1 != count - 1:  # the first Path is the archive's
        fail(f"many: 7zz lists {listing.count(chr(10) + 'Path = ') - 1} entries")
    last = run(["unzip", "-l", archive], text=True).stdout.strip().splitlines()[-1]
    if f"{count - 1} files" not in last:
        fail(f"many: unzip -l says {last}")
    tools_pass(archive, "many")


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
