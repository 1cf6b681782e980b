#!/usr/bin/env python3
"""Delete, rename and append keep every entry they were not asked to change,
whatever names the archive stores: ZIPs and tars with one name in Unicode NFD (as
macOS writes it), with a backslash, or with plain names, carrying an archive
comment, entry comments, stored and deflated entries, global and per-entry
pax records and sub-second times. After each edit Python's zipfile and
tarfile read the result and find every other entry as it was, stored names
byte for byte; 7zz and bsdtar test it. The engine lists compressed sizes for
every such ZIP. Names stored twice (NFC and NFD twins) are refused as
ambiguous with nothing changed; byte-identical twins go together. A ZIP
behind a program (a self-extractor) keeps the program, the convention of
its offsets and its comments through every edit, or the edit is refused
with nothing changed. Edits the library's writer must make (tar.gz, a ZIP
whose records are not copied, an append with a password) warn of the
comments and pax records they lose. A ZIP with data after its end record
is refused with the bytes named and nothing changed; zeros there lose
nothing. An append whose archive
another program changes while the engine works is refused with nothing
changed (a fault step holds the engine at that moment).

Run by ctest with QB_ARC_EXE (the engine), QB_WINE_RUN (empty natively: in
the Windows build quorbit-arc.exe runs under Wine) and QB_BINARY_DIR."""
import gzip, hashlib, io, json, os, shutil, struct, subprocess, sys, tarfile, tempfile, time, unicodedata, warnings
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edit_check import ARC_COMMAND, arc, arc_ok, fail, run, run_checks  # noqa: E402

NFC = "café.txt"
NFD = unicodedata.normalize("NFD", NFC)
assert NFD != NFC

# The name that differs from its listed form, what the engine lists for it.
ODD_NAMES = [
    ("nfd", NFD, NFC),
    ("backslash", "a\\b.txt", "a/b.txt"),
    ("plain", "odd.txt", "odd.txt"),
]
OTHERS = ["keep stored.txt", "docs/keep deflated.txt", "victim.txt", "한글 이름.txt"]

# What an append adds (from a folder of its own, as new.txt).
NEW_NAME = "new.txt"
NEW_DATA = b"the appended file\n" * 50


def new_file(work):
    folder = os.path.join(work, "new")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, NEW_NAME)
    with open(path, "wb") as f:
        f.write(NEW_DATA)
    return folder, path


# The edits: the engine's arguments for an archive of format `fmt` (the odd
# entry by its listed name), and what each does to a listed name (None:
# gone); an append also adds NEW_NAME.
def edits(listed, fmt, work):
    key = listed.replace("\\", "/")
    folder = key[:key.rfind("/") + 1]  # a backslash separates folders in a key
    new_folder, new_path = new_file(work)
    return [
        ("delete other", lambda a: ["delete", "--in", a, "--only", "victim.txt"],
         lambda n: None if n == "victim.txt" else n),
        ("rename other", lambda a: ["rename", "--in", a, "--from", "victim.txt", "--to", "renamed.txt"],
         lambda n: "renamed.txt" if n == "victim.txt" else n),
        ("delete odd", lambda a: ["delete", "--in", a, "--only", listed], lambda n: None if n == listed else n),
        ("rename odd", lambda a: ["rename", "--in", a, "--from", listed, "--to", "moved.txt"],
         lambda n: (folder + "moved.txt") if n == listed else n),
        ("append", lambda a: ["add", "--format", fmt, "--out", a, "--append", a, "--base", new_folder, new_path],
         lambda n: n),
    ]


def take_new_entry(case, after, read_new):
    """Checks and removes what an append added to `after`."""
    if NEW_NAME.encode() not in after:
        fail(f"{case}: {NEW_NAME} is missing")
        return
    del after[NEW_NAME.encode()]
    if read_new() != NEW_DATA:
        fail(f"{case}: {NEW_NAME} holds other bytes")


def data_of(name):
    return (name + " ").encode() * 300


# ZIP ------------------------------------------------------------------------

def make_zip(path, names):
    with zipfile.ZipFile(path, "w") as z:
        z.comment = b"archive comment \xea\xb0\x80"
        for k, name in enumerate(names):
            info = zipfile.ZipInfo(name, (2023, 1, 2, 3, 4, 6))
            info.compress_type = zipfile.ZIP_STORED if k % 2 else zipfile.ZIP_DEFLATED
            info.comment = f"entry comment {k}".encode()
            info.external_attr = 0o100640 << 16
            z.writestr(info, data_of(name))


def zip_entries(path):
    """Stored name bytes -> everything the copy must keep of the entry, and
    the archive comment."""
    out = {}
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        for i in z.infolist():
            f.seek(i.header_offset)
            h = f.read(30)
            n, m = struct.unpack("<HH", h[26:30])
            raw_name = f.read(n)
            f.seek(m, 1)
            stored = hashlib.sha256(f.read(i.compress_size)).hexdigest()
            out[raw_name] = (stored, i.compress_type, i.CRC, i.date_time, i.external_attr, i.comment, i.extra)
        return out, z.comment


def engine_list(path):
    p = arc("list", "--in", path)
    return [json.loads(line) for line in p.stdout.splitlines() if line.startswith('{"op":"entry"')]


def check_zip_csize(label, path):
    """The listing pairs the central directory with the library's entries."""
    with zipfile.ZipFile(path) as z:
        want = sorted(i.compress_size for i in z.infolist())
    got = sorted(e.get("csize", -1) for e in engine_list(path))
    if got != want:
        fail(f"{label}: list gives csize {got}, the directory says {want}")


def expected(before, odd, listed, change):
    """What an edit leaves of the entries `before` (stored name -> facts):
    every name as stored, a renamed entry under its new name. `odd` is
    stored, `listed` its listed name."""
    want = {}
    for raw, facts in before.items():
        name = raw.decode("utf-8", "surrogateescape")
        listed_name = listed if name == odd else name
        new = change(listed_name)
        if new is not None:
            want[raw if new == listed_name else new.encode()] = facts
    return want


def compare(case, after, want):
    for raw in sorted(set(after) | set(want)):
        if after.get(raw) != want.get(raw):
            fail(f"{case}: {raw!r}: {after.get(raw)} != {want.get(raw)}")


def odd_listed(label, path):
    """The name the engine lists for the one entry that is not in OTHERS."""
    names = [e["name"] for e in engine_list(path) if e["name"] not in OTHERS]
    if len(names) != 1:
        fail(f"{label}: the engine lists {names} besides the others")
        return None
    return names[0]


def check_kept_zip(case, archive, what, want, comment):
    """The entries (`want`, and what an append added) and the archive comment
    an edit left; 7zz tests the result, the listing has compressed sizes."""
    after, after_comment = zip_entries(archive)
    if what == "append":
        take_new_entry(case, after, lambda: zipfile.ZipFile(archive).read(NEW_NAME))
    compare(case, after, want)
    if after_comment != comment:
        fail(f"{case}: archive comment {after_comment!r}")
    if run(["7zz", "t", archive]).returncode != 0:
        fail(f"{case}: 7zz t")
    check_zip_csize(case, archive)


def check_zip_edits(work):
    for label, odd, listed in ODD_NAMES:
        source = os.path.join(work, f"{label}.zip")
        make_zip(source, [OTHERS[0], odd, *OTHERS[1:]])
        if odd_listed(f"zip {label}", source) != listed:
            fail(f"zip {label}: {odd!r} is not listed as {listed!r}")
            continue
        check_zip_csize(f"zip {label}", source)
        before, comment = zip_entries(source)
        for what, args, change in edits(listed, "zip", work):
            case = f"zip {label}, {what}"
            archive = os.path.join(work, f"{label}-{what.replace(' ', '-')}.zip")
            shutil.copy(source, archive)
            if not arc_ok(*args(archive), want_no_warning=True):
                continue
            check_kept_zip(case, archive, what, expected(before, odd, listed, change), comment)


# Self-extractors ------------------------------------------------------------------------

def directory_shift(path):
    """How far the central directory stands past where the end record says:
    0 when the offsets count the data in front (adjusted), its length when
    they do not."""
    data = open(path, "rb").read()
    end = data.rfind(b"PK\x05\x06")
    size, offset = struct.unpack("<II", data[end + 12:end + 20])
    return end - size - offset


def make_self_extractor(work, label, stub, adjusted):
    """`stub` in front of a ZIP of OTHERS (stored and deflated entries, an
    archive comment, a comment per entry), its offsets counting the stub
    when `adjusted` (as `zip -A` makes them) or as they were."""
    path = os.path.join(work, f"{label}.exe")
    make_zip(path + ".zip", OTHERS)
    with open(path, "wb") as out:
        out.write(stub + open(path + ".zip", "rb").read())
    os.remove(path + ".zip")
    if adjusted and run(["zip", "-qA", path]).returncode != 0:
        fail(f"{label}: zip -A")
    return path


def check_unzip_reads(case, path, shift):
    # unzip and zipinfo read offsets that do not count the stub, and say so.
    for tool in (["unzip", "-tq"], ["zipinfo"]):
        p = run([*tool, path], encoding="utf-8", errors="replace")
        extra = "extra bytes at beginning" in p.stdout + p.stderr
        if p.returncode != (1 if shift else 0) or extra != bool(shift):
            fail(f"{case}: {tool[0]} rc {p.returncode} {p.stdout!r} {p.stderr!r}")


def check_self_extractors(work):
    """A ZIP behind a program (random bytes, an MZ header), whose offsets
    count the program or not: delete, rename and append keep the program
    byte for byte, the convention of the offsets, every other entry as
    stored and every comment, with no warning. An edit that would have to
    go through the library's writer, which writes no program, is refused
    with the archive left as it was."""
    stubs = [("random", os.urandom(4096)), ("mz", b"MZ" + os.urandom(1000))]
    new_folder, new_path = new_file(work)
    for (kind, stub), adjusted in [(s, a) for s in stubs for a in (True, False)]:
        label = f"sfx {kind} {'adjusted' if adjusted else 'joined'}"
        source = make_self_extractor(work, label.replace(" ", "-"), stub, adjusted)
        shift = 0 if adjusted else len(stub)
        if directory_shift(source) != shift:
            fail(f"{label}: the source's directory is shifted by {directory_shift(source)}")
        check_unzip_reads(label, source, shift)
        before, comment = zip_entries(source)
        for what, args, change in edits("victim.txt", "zip", work):
            if what.endswith(" odd"):
                continue
            case = f"{label}, {what}"
            archive = source.replace(".exe", f"-{what.replace(' ', '-')}.exe")
            shutil.copy(source, archive)
            if not arc_ok(*args(archive), want_no_warning=True):
                continue
            if open(archive, "rb").read(len(stub)) != stub:
                fail(f"{case}: the program in front is gone")
                continue
            if directory_shift(archive) != shift:
                fail(f"{case}: the directory is shifted by {directory_shift(archive)}, not {shift}")
            check_kept_zip(case, archive, what, expected(before, None, None, change), comment)
            check_unzip_reads(case, archive, shift)

        # Refused: a password append (the library's writer encrypts every
        # entry), and a delete of an archive whose central record names a
        # second disk (the copy does not trust it).
        untrusted = source.replace(".exe", "-untrusted.exe")
        data = bytearray(open(source, "rb").read())
        data[data.find(b"PK\x01\x02") + 34] = 1
        open(untrusted, "wb").write(bytes(data))
        refused = [
            ("password append", source,
             ["add", "--format", "zip", "--password", "pw", "--base", new_folder, new_path]),
            ("untrusted delete", untrusted, ["delete", "--only", "victim.txt"]),
        ]
        for what, original, args in refused:
            case = f"{label}, {what}"
            archive = original.replace(".exe", "-refused.exe")
            shutil.copy(original, archive)
            where = ["--in", archive] if args[0] == "delete" else ["--out", archive, "--append", archive]
            p = arc(args[0], *where, *args[1:])
            error = [json.loads(l) for l in p.stdout.splitlines() if l.startswith('{"op":"error"')]
            if p.returncode != 1 or not error or "자동 풀림 프로그램" not in error[0]["msg"]:
                fail(f"{case}: rc {p.returncode} {p.stdout!r}")
            if open(archive, "rb").read() != open(original, "rb").read():
                fail(f"{case}: the archive changed")
            left = [n for n in os.listdir(work) if ".qb-tmp-" in n]
            if left:
                fail(f"{case}: left behind {left}")


# tar ------------------------------------------------------------------------

def make_tar(path, names, fmt=tarfile.PAX_FORMAT):
    pax = fmt == tarfile.PAX_FORMAT
    with tarfile.open(path, "w", format=fmt, pax_headers={"comment": "global record"} if pax else None) as t:
        for k, name in enumerate(names):
            info = tarfile.TarInfo(name)
            data = data_of(name)
            info.size = len(data)
            info.mtime = 1_600_000_000 + k + (0.25 if pax else 0)
            info.mode = 0o640
            if pax:
                info.pax_headers = {"comment": f"record {k}"}
            t.addfile(info, io.BytesIO(data))


def make_tgz(path, names):
    make_tar(path + ".plain", names)
    with open(path + ".plain", "rb") as src, gzip.open(path, "wb") as out:
        out.write(src.read())
    os.remove(path + ".plain")


def tar_entries(path):
    """Stored name bytes -> what the copy must keep, and the global records."""
    out = {}
    with tarfile.open(path, encoding="utf-8", errors="surrogateescape") as t:
        for m in t:
            data = hashlib.sha256(t.extractfile(m).read()).hexdigest()
            out[m.name.encode("utf-8", "surrogateescape")] = (
                data, m.mtime, m.mode, {k: v for k, v in m.pax_headers.items() if k != "path"})
        return out, t.pax_headers


def check_tar_edits(work):
    cases = [(f"pax {label}", odd, tarfile.PAX_FORMAT) for label, odd, _ in ODD_NAMES]
    # GNU names: the NFD bytes stand in the header's own name field, which
    # the library lists as it finds it natively.
    cases.append(("gnu nfd", NFD, tarfile.GNU_FORMAT))
    for label, odd, fmt in cases:
        source = os.path.join(work, label.replace(" ", "-") + ".tar")
        make_tar(source, [OTHERS[0], odd, *OTHERS[1:]], fmt)
        before, globals_before = tar_entries(source)
        # A pax path is listed composed; a backslash is no separator in a tar.
        listed = odd_listed(f"tar {label}", source)
        if listed is None:
            continue
        if fmt == tarfile.PAX_FORMAT and listed != unicodedata.normalize("NFC", odd):
            fail(f"tar {label}: {odd!r} is listed as {listed!r}")
        for what, args, change in edits(listed, "tar", work):
            case = f"tar {label}, {what}"
            archive = os.path.join(work, f"{label}-{what}.tar".replace(" ", "-"))
            shutil.copy(source, archive)
            if not arc_ok(*args(archive), want_no_warning=True):
                continue
            after, globals_after = tar_entries(archive)
            entries = len(after)
            if what == "append":
                with tarfile.open(archive) as t:
                    added = t.extractfile(NEW_NAME).read() if NEW_NAME in t.getnames() else None
                take_new_entry(case, after, lambda: added)
            want = expected(before, odd, listed, change)
            compare(case, after, want)
            if globals_after != globals_before:
                fail(f"{case}: global records {globals_after}")
            p = run(["bsdtar", "-tf", archive])
            if p.returncode != 0 or len(p.stdout.splitlines()) != entries:
                fail(f"{case}: bsdtar -tf: {p.stdout!r} {p.stderr!r}")


# Twins ------------------------------------------------------------------------

def check_twins(work):
    """Entries the engine lists under one name: stored differently, an item
    naming them is refused and nothing changes; stored alike, they go
    together."""
    makers = [("zip", make_zip, ".zip"), ("tar", make_tar, ".tar"), ("tar.gz", make_tgz, ".tar.gz")]
    for kind, make, ext in makers:
        twins = os.path.join(work, "twins" + ext)
        make(twins, ["first.txt", NFC, NFD, "docs/other.txt"])
        refused = [
            ["delete", "--in", twins, "--only", NFC],
            ["delete", "--in", twins, "--only", "docs/other.txt", "--only", NFC],
            ["rename", "--in", twins, "--from", NFC, "--to", "one.txt"],
        ]
        original = open(twins, "rb").read()
        for args in refused:
            p = arc(*args)
            error = [json.loads(l) for l in p.stdout.splitlines() if l.startswith('{"op":"error"')]
            if p.returncode != 1 or not error or NFC not in error[0]["msg"]:
                fail(f"{kind} twins {args[0]} {args[-1]}: rc {p.returncode} {p.stdout!r}")
            if open(twins, "rb").read() != original:
                fail(f"{kind} twins {args[0]} {args[-1]}: the archive changed")
        # An unrelated edit keeps both twins, as stored where the entries
        # are copied (the library's writer writes names as it lists them).
        if arc_ok("delete", "--in", twins, "--only", "first.txt") and kind != "tar.gz":
            names = sorted((zip_entries if kind == "zip" else tar_entries)(twins)[0])
            if names != sorted([NFC.encode(), NFD.encode(), b"docs/other.txt"]):
                fail(f"{kind} twins after an unrelated delete: {names}")

    same = os.path.join(work, "same-twice.zip")
    with zipfile.ZipFile(same, "w") as z, warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the duplicate name is the point
        for data in (b"one", b"two"):
            z.writestr("dup.txt", data)
        z.writestr("stay.txt", b"stay")
    if arc_ok("delete", "--in", same, "--only", "dup.txt"):
        with zipfile.ZipFile(same) as z:
            if z.namelist() != ["stay.txt"]:
                fail(f"byte-identical twins: {z.namelist()}")


# The library's writer ------------------------------------------------------------------------

def warnings_of(p):
    return [line for line in p.stderr.splitlines() if "[warn]" in line]


def check_writer_losses(work):
    """Where the entries cannot be copied as stored, what the library's writer
    did not keep is named on a warning line; nothing is said when nothing was
    lost."""
    pax = os.path.join(work, "records.tar")
    make_tar(pax, ["a.txt", "b.txt", "c.txt"])
    plain = os.path.join(work, "plain.tar")
    make_tar(plain, ["a.txt", "b.txt", "c.txt"], tarfile.USTAR_FORMAT)
    new_folder, new_path = new_file(work)
    # The edit, its arguments, the names it leaves, and the compressed tar
    # it is tried on (the desktop appends to tar.zst, not to tar.gz).
    ops = [
        ("delete", lambda a, fmt: ["delete", "--in", a, "--only", "b.txt"], ["a.txt", "c.txt"], "gz"),
        ("append", lambda a, fmt: ["add", "--format", fmt, "--out", a, "--append", a, "--base", new_folder, new_path],
         [NEW_NAME, "a.txt", "b.txt", "c.txt"], "zst"),
    ]
    for op, args, names, compression in ops:
        for label, tar, words in [("pax records", pax, ["comment", "mtime"]), ("no records", plain, [])]:
            case = f"tar.{compression} {label}, {op}"
            archive = f"{tar}.{compression}"
            if compression == "gz":
                with open(tar, "rb") as src, gzip.open(archive, "wb") as out:
                    out.write(src.read())
            elif run(["zstd", "-q", "-f", tar, "-o", archive]).returncode != 0:
                fail(f"{case}: zstd")
                continue
            p = arc(*args(archive, "tgz" if compression == "gz" else "tzst"))
            warned = warnings_of(p)
            if p.returncode != 0:
                fail(f"{case}: rc {p.returncode} {p.stdout!r}")
            elif bool(warned) != bool(words) or any(w not in " ".join(warned) for w in words):
                fail(f"{case}: warnings {warned}, expected the words {words}")
            else:
                listing = run(["bsdtar", "-tf", archive], encoding="utf-8")
                if sorted(listing.stdout.split()) != sorted(names):
                    fail(f"{case}: {listing.stdout!r}")

    # Through the library's writer, which keeps no comment and compresses
    # what was stored: a central record that names a second disk for its
    # entry (the library reads the archive, the copy does not trust it),
    # and an append with a password, which encrypts every entry. The delete
    # keeps two commented entries and no stored one (b.txt), the appends
    # three commented entries, b.txt among them.
    def second_disk(path):
        data = bytearray(open(path, "rb").read())
        data[data.find(b"PK\x01\x02") + 34] = 1
        open(path, "wb").write(bytes(data))

    (_, delete, left, _), (_, append, grown, _) = ops
    with_password = lambda a, fmt: ["add", "--format", fmt, "--password", "pw", "--out", a, "--append", a,
                                    "--base", new_folder, new_path]
    stored_text = "압축하지 않고 저장되어 있던 항목 1개가 압축되었습니다"
    for label, spoil, args, names, kept, stored in [
            ("second disk, delete", second_disk, delete, left, "2", False),
            ("second disk, append", second_disk, append, grown, "3", True),
            ("password, append", None, with_password, grown, "3", True)]:
        case = f"zip through the writer, {label}"
        odd = os.path.join(work, "through-writer.zip")
        make_zip(odd, ["a.txt", "b.txt", "c.txt"])
        if spoil:
            spoil(odd)
        p = arc(*args(odd, "zip"))
        warned = " ".join(warnings_of(p))
        if p.returncode != 0:
            fail(f"{case}: rc {p.returncode} {p.stdout!r}")
        elif warned.count("[warn]") != 2 + stored or f"{kept}개" not in warned or (stored_text in warned) != stored:
            fail(f"{case}: warnings {warned!r}")
        else:
            with zipfile.ZipFile(odd) as z:
                if sorted(z.namelist()) != sorted(names):
                    fail(f"{case}: {z.namelist()}")
            if run(["7zz", "t", "-ppw", odd]).returncode != 0:
                fail(f"{case}: 7zz t")


def check_sparse_append(work):
    """A new file with a hole, appended to a plain tar: natively the
    library's writer stores it as a sparse entry, which the copy does not
    continue, so the whole archive goes through that writer and its losses
    are warned of; under Wine the file is plain and the old entries are
    copied. Either way every entry is there with its bytes."""
    folder = os.path.join(work, "sparse")
    os.makedirs(folder)
    holey = os.path.join(folder, "holey.bin")
    with open(holey, "wb") as f:
        f.truncate(3_000_000)
        f.seek(2_000_000)
        f.write(b"data after a hole")
    archive = os.path.join(work, "sparse.tar")
    make_tar(archive, ["a.txt", "b.txt"])
    p = arc("add", "--format", "tar", "--out", archive, "--append", archive, "--base", folder, holey)
    warned = " ".join(warnings_of(p))
    if p.returncode != 0:
        fail(f"sparse append: rc {p.returncode} {p.stdout!r}")
        return
    if warned and "comment" not in warned:
        fail(f"sparse append: warnings {warned!r}")
    with tarfile.open(archive) as t:
        got = {m.name: t.extractfile(m).read() for m in t}
    want = {"a.txt": data_of("a.txt"), "b.txt": data_of("b.txt"), "holey.bin": open(holey, "rb").read()}
    if got != want:
        fail(f"sparse append: {sorted(got)} or their bytes differ")
    if run(["bsdtar", "-tf", archive]).returncode != 0:
        fail("sparse append: bsdtar -tf")


# Another program ------------------------------------------------------------------------

def add_external_zip(path):
    with zipfile.ZipFile(path, "a") as z:
        z.writestr("external.txt", b"written meanwhile")


def add_external_tar(path):
    with tarfile.open(path, "a") as t:
        info = tarfile.TarInfo("external.txt")
        info.size = len(b"written meanwhile")
        t.addfile(info, io.BytesIO(b"written meanwhile"))


def complete_names(temporary, opener, names_of):
    """The entries of the engine's temporary archive, or None while it
    cannot be read whole yet."""
    try:
        with opener(temporary) as a:
            return sorted(getattr(a, names_of)())
    except Exception:
        return None


def check_changed_meanwhile(work):
    """An append reads the old entries, writes and checks the new archive,
    then replaces the old one only if nothing else changed it meanwhile:
    the engine is held just before that test (fault step "stamp", await)
    while another program adds an entry, and the append is refused with that
    entry kept. Held with nothing done, it appends."""
    new_folder, new_path = new_file(work)
    cases = [
        ("zip", make_zip, ".zip", add_external_zip, zipfile.ZipFile, "namelist"),
        ("tar", make_tar, ".tar", add_external_tar, tarfile.open, "getnames"),
    ]
    for kind, make, ext, external, opener, names_of in cases:
        for meddle in (True, False):
            case = f"{kind} append, {'changed' if meddle else 'left alone'} meanwhile"
            folder = os.path.join(work, f"meanwhile-{kind}-{meddle}")
            os.makedirs(folder)
            archive = os.path.join(folder, "a" + ext)
            make(archive, ["a.txt", "b.txt"])
            go = os.path.join(work, f"go-{kind}-{meddle}")
            env = dict(os.environ, QB_ARC_TEST_FAIL="stamp:1:await=" + go)
            engine = subprocess.Popen(
                [*ARC_COMMAND, "add", "--format", kind, "--out", archive, "--append", archive, "--base", new_folder,
                 new_path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env,
                encoding="utf-8", errors="replace")
            # Once the temporary holds every entry the old ones have been read;
            # the engine then waits for `go` before it looks at the archive again.
            written = None
            while written != ["a.txt", "b.txt", NEW_NAME] and engine.poll() is None:
                temporaries = [n for n in os.listdir(folder) if ".qb-tmp-" in n]
                written = complete_names(os.path.join(folder, temporaries[0]), opener, names_of) if temporaries else None
                time.sleep(0.02)
            ended_early = engine.poll() is not None
            if meddle:
                external(archive)
            meant = open(archive, "rb").read()
            open(go, "wb").close()
            out, err = engine.communicate()
            if ended_early:
                fail(f"{case}: the engine did not wait before the replacement: {out!r} {err!r}")
                continue
            with opener(archive) as a:
                names = sorted(getattr(a, names_of)())
            if meddle:
                error = [json.loads(l) for l in out.splitlines() if l.startswith('{"op":"error"')]
                if engine.returncode != 1 or not error or "작업하는 동안 원본이 바뀌었습니다" not in error[0]["msg"]:
                    fail(f"{case}: rc {engine.returncode} {out!r}")
                if open(archive, "rb").read() != meant or names != ["a.txt", "b.txt", "external.txt"]:
                    fail(f"{case}: the archive holds {names}")
            elif engine.returncode != 0 or names != ["a.txt", "b.txt", NEW_NAME]:
                fail(f"{case}: rc {engine.returncode} {out!r}, the archive holds {names}")
            left = sorted(n for n in os.listdir(folder) if n != "a" + ext)
            if left:
                fail(f"{case}: left behind {left}")


# After the end ------------------------------------------------------------------------

AFTER_END_TEXT = "끝 레코드 뒤에 데이터가 {}바이트 더 있습니다"


def check_after_end(work):
    """Bytes after a ZIP's end record (data added to the file: a few, or
    more than the last 64 KiB the end record is looked for in): delete,
    rename and append are refused with the bytes named, the archive byte
    for byte as it was. Zeros after it are padding: the entries are copied
    as stored, comments and all. A ZIP the copy does not trust (a record
    naming a second disk) with zeros after its end goes through the
    library's writer and warns of the comments it loses. 7z and cpio
    archives with data after their ends are refused alike."""
    source = os.path.join(work, "ended.zip")
    make_zip(source, ["a.txt", "b.txt", "c.txt"])
    original = open(source, "rb").read()
    before, comment = zip_entries(source)
    new_folder, new_path = new_file(work)
    ops = [
        ("delete", lambda a: ["delete", "--in", a, "--only", "b.txt"], lambda n: None if n == "b.txt" else n),
        ("rename", lambda a: ["rename", "--in", a, "--from", "b.txt", "--to", "renamed.txt"],
         lambda n: "renamed.txt" if n == "b.txt" else n),
        ("append", lambda a: ["add", "--format", "zip", "--out", a, "--append", a, "--base", new_folder, new_path],
         lambda n: n),
    ]
    junk = bytes((i * 37) % 251 + 1 for i in range(180))
    archive = os.path.join(work, "after-end.zip")
    for label, tail in [("180 bytes", junk), ("100 KiB", junk * 569)]:
        for what, args, _ in ops:
            case = f"zip with {label} after its end, {what}"
            data = original + tail
            open(archive, "wb").write(data)
            p = arc(*args(archive))
            if p.returncode != 1 or AFTER_END_TEXT.format(len(tail)) not in p.stdout:
                fail(f"{case}: rc {p.returncode} {p.stdout!r}")
            if open(archive, "rb").read() != data:
                fail(f"{case}: the archive changed")
            left = [n for n in os.listdir(work) if ".qb-tmp-" in n]
            if left:
                fail(f"{case}: left behind {left}")
    for what, args, change in ops:
        case = f"zip with zeros after its end, {what}"
        open(archive, "wb").write(original + b"\0" * 300)
        if arc_ok(*args(archive), want_no_warning=True):
            check_kept_zip(case, archive, what, expected(before, None, None, change), comment)

    # 7z (its end is the header its start points at) and cpio (its
    # TRAILER!!! entry; GNU cpio pads the file with zeros after it), made by
    # 7zz and GNU cpio: the same.
    folder = os.path.join(work, "others")
    os.makedirs(folder)
    for name in ("a.txt", "b.txt", "c.txt"):
        open(os.path.join(folder, name), "wb").write(data_of(name))
    for fmt in ("7z", "cpio"):
        made = os.path.join(work, "made." + fmt)
        make = (["7zz", "a", "-bso0", made, "a.txt", "b.txt", "c.txt"] if fmt == "7z" else
                ["sh", "-c", f"printf 'a.txt\\nb.txt\\nc.txt\\n' | cpio -o -H newc --quiet > {made}"])
        if subprocess.run(make, cwd=folder, capture_output=True).returncode != 0:
            fail(f"{fmt}: could not make the archive")
            continue
        made_data = open(made, "rb").read()
        os.remove(made)
        fmt_ops = [(what, (lambda a, args=args: [x if x != "zip" else fmt for x in args(a)]), change)
                   for what, args, change in ops]
        archive = os.path.join(work, f"after-end.{fmt}")
        for what, args, _ in fmt_ops:
            case = f"{fmt} with 180 bytes after its end, {what}"
            data = made_data + junk
            open(archive, "wb").write(data)
            p = arc(*args(archive))
            if p.returncode != 1 or "끝 레코드 뒤에 데이터가" not in p.stdout:
                fail(f"{case}: rc {p.returncode} {p.stdout!r}")
            if open(archive, "rb").read() != data:
                fail(f"{case}: the archive changed")
        for what, args, change in fmt_ops:
            case = f"{fmt} with zeros after its end, {what}"
            open(archive, "wb").write(made_data + b"\0" * 300)
            if arc_ok(*args(archive)):
                want = sorted(n for n in (change(x) for x in ("a.txt", "b.txt", "c.txt")) if n)
                want = sorted(want + ([NEW_NAME] if what == "append" else []))
                p = run(["bsdtar", "-tf", archive], encoding="utf-8")
                if p.returncode != 0 or sorted(p.stdout.split()) != want:
                    fail(f"{case}: bsdtar reads {p.stdout!r}, not {want}")

    untrusted = bytearray(original)
    untrusted[untrusted.find(b"PK\x01\x02") + 34] = 1
    open(archive, "wb").write(bytes(untrusted) + b"\0" * 300)
    p = arc("delete", "--in", archive, "--only", "b.txt")
    warned = " ".join(warnings_of(p))
    if p.returncode != 0 or warned.count("[warn]") != 2 or "2" not in warned:
        fail(f"zip not trusted, zeros after its end, delete: rc {p.returncode} warnings {warned!r} {p.stdout!r}")


def main():
    run_checks("kept-entries.", check_zip_edits, check_self_extractors, check_tar_edits, check_twins,
               check_writer_losses, check_sparse_append, check_changed_meanwhile, check_after_end)


if __name__ == "__main__":
    main()
