#!/usr/bin/env python3
"""Data after a tar's end-of-archive mark is never dropped by an edit.

Tars made by GNU tar, bsdtar and python's tarfile, plain, gzip- and
zstd-compressed, are deleted from, renamed in and appended to. With a second
archive joined on behind the first (`cat a.tar b.tar`, which GNU tar -i and
tarfile's ignore_zeros read) or a few hundred bytes of other data after the
end mark, every edit is refused with a message that says what follows and
how many bytes, and the archive stays byte for byte as it was (the engine
still lists and tests it as before). Zeros after the mark, however many the
writer padded with, and a tar whose writer left the mark out are edited as
usual and read back by the tools.

Run by ctest with QB_ARC_EXE (the engine), QB_WINE_RUN (empty natively: in
the Windows build quorbit-arc.exe runs under Wine), QB_BINARY_DIR and
QB_LANG=ko."""
import hashlib, io, os, struct, subprocess, sys, tarfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edit_check import arc, arc_ok, fail, run, run_checks  # noqa: E402

JUNK = bytes((i * 31) % 255 + 1 for i in range(300))  # no zero byte
CONTENTS = {
    "a.txt": b"first archive's a\n",
    "keep.txt": b"kept in the first archive\n" * 40,
    "big.bin": bytes((i * 7919 + i // 251) % 251 + 1 for i in range(200_000)),
    "n.txt": b"the appended file\n",
}

JOINED_TEXT = "다른 tar 아카이브가 이어 붙어 있습니다"
DATA_TEXT = "데이터가 {}바이트 더 있습니다"


def sources(work):
    folder = os.path.join(work, "src")
    if not os.path.isdir(folder):
        os.makedirs(folder)
        for name, data in CONTENTS.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    return folder


def gnu_tar(work, names, *options):
    p = run(["tar", "-c", *options, "-f", "-", "-C", sources(work), *names])
    if p.returncode != 0:
        raise RuntimeError(p.stderr.decode())
    return p.stdout


def bsdtar(work, names):
    p = run(["bsdtar", "-c", "-f", "-", "-C", sources(work), *names])
    if p.returncode != 0:
        raise RuntimeError(p.stderr.decode())
    return p.stdout


def python_tar(names):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as t:
        for name in names:
            info = tarfile.TarInfo(name)
            info.size = len(CONTENTS[name])
            info.mtime = 1_700_000_000
            t.addfile(info, io.BytesIO(CONTENTS[name]))
    return out.getvalue()


def without_end_mark(data):
    """The tar cut after its last entry's data, as some writers leave it."""
    return data.rstrip(b"\0") + b"\0" * (-len(data.rstrip(b"\0")) % 512)


def sparse_tar(work):
    """A GNU tar holding an old-style sparse file whose map runs over into
    extension blocks (more data pieces than its header's four)."""
    folder = sources(work)
    path = os.path.join(folder, "holes.bin")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            for i in range(12):
                f.seek(i * 65536)
                f.write(b"piece %d\n" % i)
            f.truncate(12 * 65536)
    return gnu_tar(work, ["holes.bin", "a.txt", "keep.txt"], "--format=gnu", "--sparse")


COMPRESSORS = {"tgz": ["gzip", "-c"], "tbz2": ["bzip2", "-c"], "txz": ["xz", "-c"], "tzst": ["zstd", "-q", "-c"],
               "tlz4": ["lz4", "-q", "-c"]}


def compressed(data, kind):
    if kind == "tar":
        return data
    return subprocess.run(COMPRESSORS[kind], input=data, capture_output=True, check=True).stdout


def edits(kind, work):
    new = os.path.join(sources(work), "n.txt")
    rows = [
        ("delete", lambda a: ["delete", "--in", a, "--only", "a.txt"], lambda names: names - {"a.txt"}),
        ("rename", lambda a: ["rename", "--in", a, "--from", "a.txt", "--to", "r.txt"],
         lambda names: names - {"a.txt"} | {"r.txt"}),
    ]
    # Plain tars and tar.zst take additions.
    if kind in ("tar", "tzst"):
        rows.append(("append", lambda a: ["add", "--format", kind, "--out", a, "--append", a, "--base",
                                          sources(work), new], lambda names: names | {"n.txt"}))
    return rows


def content(work, name):
    """What an entry of `name` was made from."""
    with open(os.path.join(sources(work), "a.txt" if name == "r.txt" else name), "rb") as f:
        return f.read()


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def opened(path, ignore_zeros=False):
    """The tar at `path` in python's tarfile (which reads no zstd or lz4
    itself, nor xz stream padding)."""
    with open(path, "rb") as f:
        data = f.read()
    for magic, tool in ((b"\x28\xb5\x2f\xfd", "zstd"), (b"\x04\x22\x4d\x18", "lz4"), (b"\xfd7zXZ\x00", "xz")):
        if data.startswith(magic):
            data = subprocess.run([tool, "-q", "-d", "-c"], input=data, capture_output=True, check=True).stdout
    return tarfile.open(fileobj=io.BytesIO(data), ignore_zeros=ignore_zeros)


def tool_names(path, ignore_zeros=False):
    """The names python's tarfile, GNU tar and bsdtar read, each as a set;
    with ignore_zeros, past end marks (bsdtar has no such reading)."""
    with opened(path, ignore_zeros) as t:
        found = {"tarfile": {m.name for m in t.getmembers()}}
    p = run(["tar", "-t", *(["-i"] if ignore_zeros else []), "-f", path])
    found["GNU tar"] = set(p.stdout.decode().split("\n")) - {""} if p.returncode == 0 else {"(failed)"}
    if not ignore_zeros:
        p = run(["bsdtar", "-t", "-f", path])
        found["bsdtar"] = set(p.stdout.decode().split("\n")) - {""} if p.returncode == 0 else {"(failed)"}
    return found


def engine_list(path):
    p = arc("list", "--in", path)
    if p.returncode != 0:
        print("list failed:", p.stdout, p.stderr, file=sys.stderr)
    return p.returncode, p.stdout.count('"op":"entry"')


def check_refused(work):
    """Another archive or other data after the end mark: every edit refused,
    nothing changed."""
    first = gnu_tar(work, ["a.txt", "keep.txt"])
    second = gnu_tar(work, ["big.bin"])
    tails = [
        ("a second GNU tar joined on", first, second, JOINED_TEXT),
        ("a bsdtar joined to a tarfile", python_tar(["a.txt", "keep.txt"]), bsdtar(work, ["big.bin"]), JOINED_TEXT),
        ("300 bytes of other data", first, JUNK, DATA_TEXT.format(len(JUNK))),
        ("a tar joined behind a sparse file's extension blocks", sparse_tar(work), second, JOINED_TEXT),
    ]
    for label, head, tail, text in tails:
        for kind in ("tar", "tgz", "tzst"):
            path = os.path.join(work, f"refused.{kind}")
            data = compressed(head + tail, kind)
            with open(path, "wb") as f:
                f.write(data)
            before = digest(path)
            listed = engine_list(path)
            # What an edit would have lost, as the tools read it.
            if tail is not JUNK and "big.bin" not in tool_names(path, ignore_zeros=True)["GNU tar"]:
                fail(f"{label} ({kind}): GNU tar -i does not find the joined archive")
            for edit, args, _ in edits(kind, work):
                case = f"{label}, {edit} ({kind})"
                with open(path, "wb") as f:
                    f.write(data)
                p = arc(*args(path))
                if p.returncode == 0 or '"op":"done"' in p.stdout:
                    fail(f"{case}: not refused: {p.stdout} {p.stderr}")
                elif text not in p.stdout or str(len(tail)) not in p.stdout:
                    fail(f"{case}: the refusal does not say what follows ({text}, {len(tail)} bytes): {p.stdout}")
                if digest(path) != before:
                    fail(f"{case}: the archive changed")
                if any(".qb-tmp-" in name for name in os.listdir(work)):
                    fail(f"{case}: a temporary was left")
            if engine_list(path) != listed or listed[0] != 0:
                fail(f"{label} ({kind}): the listing changed or failed: {listed} then {engine_list(path)}")
            if arc("test", "--in", path).returncode != 0:
                fail(f"{label} ({kind}): the archive no longer tests")
            os.remove(path)


def check_zeros_kept_going(work):
    """Zeros after the mark, or no mark at all: edited as usual."""
    names = ["a.txt", "keep.txt", "big.bin"]
    plain = gnu_tar(work, names)
    tars = [
        ("GNU tar's record of 20 blocks", plain),
        ("GNU tar's record of 64 blocks", gnu_tar(work, names, "-b", "64")),
        ("bsdtar's record", bsdtar(work, names)),
        ("tarfile's record", python_tar(names)),
        ("more zero blocks padded on", plain + b"\0" * 20480),
        ("no end mark", without_end_mark(plain)),
        ("a sparse file's extension blocks", sparse_tar(work)),
    ]
    for label, data in tars:
        kinds = ("tar", "tgz", "tzst") if label in ("GNU tar's record of 20 blocks", "no end mark") else ("tar",)
        for kind in kinds:
            for edit, args, change in edits(kind, work):
                case = f"{label}, {edit} ({kind})"
                path = os.path.join(work, f"kept.{kind}")
                with open(path, "wb") as f:
                    f.write(compressed(data, kind))
                with opened(path) as t:
                    want = change({m.name for m in t.getmembers()})
                if not arc_ok(*args(path), want_no_warning=True):
                    continue
                for tool, found in tool_names(path).items():
                    if found != want:
                        fail(f"{case}: {tool} reads {sorted(found)}, not {sorted(want)}")
                with opened(path) as t:
                    for member in t.getmembers():
                        if member.isfile() and t.extractfile(member).read() != content(work, member.name):
                            fail(f"{case}: {member.name} holds other bytes")
                os.remove(path)

AFTER_STREAM_TEXT = "압축 데이터 뒤에 데이터가 {}바이트 더 있습니다"
UNREADABLE_TEXT = "끝까지 읽을 수 없어"


def refused(case, path, data, args, texts):
    """Writes `data` to `path`, runs the edit and checks it was refused with
    every one of `texts` in its message (none: any message), nothing
    changed and no temporary left."""
    with open(path, "wb") as f:
        f.write(data)
    p = arc(*args(path))
    if p.returncode == 0 or '"op":"done"' in p.stdout:
        fail(f"{case}: not refused: {p.stdout} {p.stderr}")
    elif any(text not in p.stdout for text in texts):
        fail(f"{case}: the refusal does not say {texts}: {p.stdout}")
    with open(path, "rb") as f:
        if f.read() != data:
            fail(f"{case}: the archive changed")
    if any(".qb-tmp-" in name for name in os.listdir(os.path.dirname(path))):
        fail(f"{case}: a temporary was left")


def bsdtar_names(path):
    p = run(["bsdtar", "-t", "-f", path])
    return set(p.stdout.decode().split("\n")) - {""} if p.returncode == 0 else {"(failed)"}


def edited(case, work, path, data, args, change):
    """Writes `data` to `path`, runs the edit, which must end done, and
    checks that python's tarfile, GNU tar and bsdtar read what it was meant
    to leave, each entry with its bytes. (GNU tar reads no lz4 here, so a
    tar.lz4 is read back by the other two.)"""
    with open(path, "wb") as f:
        f.write(data)
    want = change(bsdtar_names(path))
    if not arc_ok(*args(path)):
        return
    found = tool_names(path)
    if path.endswith("lz4"):
        del found["GNU tar"]
    for tool, names in found.items():
        if names != want:
            fail(f"{case}: {tool} reads {sorted(names)}, not {sorted(want)}")
    for name in want:
        p = run(["bsdtar", "-x", "-O", "-f", path, name])
        if p.returncode != 0 or p.stdout != content(work, name):
            fail(f"{case}: {name} holds other bytes")


def in_parts(data, kind):
    """A tar compressed as its filter's format allows one stream to go on:
    two gzip members, two bzip2 streams, two xz streams with stream padding
    between, two zstd frames with a skippable frame between, two lz4
    frames. Cut inside an entry's data."""
    half = len(data) // 2 + 100
    first, second = compressed(data[:half], kind), compressed(data[half:], kind)
    between = {"txz": b"\0" * 8, "tzst": struct.pack("<II", 0x184D2A50, 5) + b"skip!"}.get(kind, b"")
    return first + between + second


def check_after_stream(work):
    """Bytes after a compressed tar's stream in the file: the filters of
    gzip, bzip2 and lz4 stop before them (lz4's after taking four of them for
    a magic number), so every edit is refused with the bytes named and the
    archive as it was; xz and zstd, which the library cannot read on
    through them, are refused too. Zeros after the stream are padding and
    lose nothing. A stream in several members or frames, as its format
    allows, is one tar: edited as usual and read back by the tools."""
    tar = gnu_tar(work, ["a.txt", "keep.txt", "big.bin"])
    for kind in COMPRESSORS:
        path = os.path.join(work, f"after.{kind}")
        named = kind in ("tgz", "tbz2", "tlz4")
        tails = [("300 bytes of other data", JUNK), ("4 bytes of other data", JUNK[:4]),
                 ("a plain tar", gnu_tar(work, ["n.txt"]))]
        for label, tail in tails:
            for edit, args, _ in edits(kind, work):
                texts = [AFTER_STREAM_TEXT.format(len(tail))] if named else []
                refused(f"{label} after the stream, {edit} ({kind})", path, compressed(tar, kind) + tail, args, texts)
        for label, data in [("in several parts", in_parts(tar, kind)),
                            ("with zeros after", compressed(tar, kind) + b"\0" * 1024)]:
            if label == "with zeros after" and kind == "tzst":
                continue  # the library reads no zeros after a zstd frame
            for edit, args, change in edits(kind, work):
                edited(f"{label}, {edit} ({kind})", work, path, data, args, change)
        os.remove(path)


def pax_tar(rows):
    """A pax tar of (name, TarInfo type, link target, pax records) rows; a
    row with data carries the bytes of its CONTENTS name."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as t:
        for name, kind, target, records in rows:
            info = tarfile.TarInfo(name)
            info.type, info.linkname, info.pax_headers = kind, target, records
            info.mtime = 1_700_000_000
            body = CONTENTS.get(target if kind == tarfile.LNKTYPE else name, b"")
            info.size = len(body)
            t.addfile(info, io.BytesIO(body))
    return out.getvalue()


def malformed_record_tar():
    """A pax tar whose first extended header holds a good record, then one
    whose length is no number: the library warns, keeps the first and reads
    on."""
    data = bytearray(pax_tar([("a.txt", tarfile.REGTYPE, "", {"comment": "good", "zz": "malformed"}),
                              ("keep.txt", tarfile.REGTYPE, "", {})]))
    at = data.find(b" zz=malformed\n")
    data[at - 1] = ord("x")
    return bytes(data)


def hard_link_data_tar():
    """A pax tar whose hard link carries its target's data, which pax allows
    and the library reads (and skips) as its size says."""
    return pax_tar([("a.txt", tarfile.REGTYPE, "", {}),
                    ("link.txt", tarfile.LNKTYPE, "keep.txt", {"comment": "a link with data"}),
                    ("keep.txt", tarfile.REGTYPE, "", {})])


def check_followed_as_read(work):
    """Tars the library reads in ways of its own: one extended header with a
    malformed record (the library warns and reads on), a pax hard link that
    carries data. With a second tar joined on they are refused, as any tar
    is, plain or compressed; alone nothing is said to follow them, and the
    one with the malformed record is renamed in."""
    second = gnu_tar(work, ["big.bin"])
    for label, head in [("a malformed pax record", malformed_record_tar()),
                        ("a pax hard link carrying data", hard_link_data_tar())]:
        for kind in ("tar", "tgz"):
            path = os.path.join(work, f"read.{kind}")
            with open(path, "wb") as f:
                f.write(compressed(head, kind))
            if engine_list(path)[1] != 2 + ("link" in label):
                fail(f"{label} ({kind}): the engine lists {engine_list(path)}")
            data = compressed(head + second, kind)
            for edit, args, _ in edits(kind, work):
                refused(f"{label}, a tar joined on, {edit} ({kind})", path, data, args, [JOINED_TEXT])
            # Alone, nothing follows it. (The library's writer, which a
            # link with data goes through, leaves the data out: the check
            # of what was written refuses such a rename with nothing
            # changed.)
            with open(path, "wb") as f:
                f.write(compressed(head, kind))
            before = digest(path)
            p = arc("rename", "--in", path, "--from", "a.txt", "--to", "r.txt")
            names = bsdtar_names(path)
            want = {"a.txt", "keep.txt"} if digest(path) == before else {"r.txt", "keep.txt"}
            want |= {"link.txt"} if "link" in label else set()
            if any(text in p.stdout for text in (JOINED_TEXT, UNREADABLE_TEXT, "끝 표시 뒤에")):
                fail(f"{label}, rename ({kind}): refused for what follows: {p.stdout}")
            elif names != want or (p.returncode == 0) == (digest(path) == before):
                fail(f"{label}, rename ({kind}): rc {p.returncode}, bsdtar reads {sorted(names)}: {p.stdout}")
            if "malformed" in label and p.returncode != 0:
                fail(f"{label}, rename ({kind}): {p.stdout}")
            os.remove(path)


def main():
    run_checks("tar-tail.", check_refused, check_zeros_kept_going, check_after_stream, check_followed_as_read)


if __name__ == "__main__":
    main()
