#!/usr/bin/env python3
"""Delete and rename over plain tars made by GNU tar (gnu and posix formats),
bsdtar (ustar and pax) and python's tarfile (gnu, and pax with global and
per-entry records): every kept entry's header and data blocks are the
source's, byte for byte at their new offsets; a renamed entry keeps its data
blocks and every header field but its name; `tar -tvf` and `bsdtar -tvf` list
what the source listed, names changed where renamed; both tools extract the
same contents; the archive ends in zero blocks filling the source's record.
Then a sparse file, which the copy leaves to the library, still edits into a
sound archive.

Run by ctest with QB_ARC_EXE (the engine) and QB_BINARY_DIR."""
import hashlib, os, shutil, sys, tarfile, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edit_check import arc_ok, fail, run as run_plain, run_checks  # noqa: E402

# The tools list names and times the same way whatever the machine's locale.
ENV = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")


def run(cmd, **kw):
    return run_plain(cmd, env=ENV, **kw)


LONG_FOLDER = "긴 폴더 " + "x" * 140          # 150 characters, 160 bytes
KOREAN_FILE = "새 이름.bin"


def make_tree(work):
    """Files, a name past 100 bytes, Korean names, a symbolic link, a hard
    link and an empty folder."""
    src = os.path.join(work, "src")
    deep = "src/deep/" + "d" * 60 + "/" + "e" * 60
    files = {
        "src/docs/readme.txt": b"readme " * 3000,
        "src/docs/한글 문서.txt": "한글".encode() * 700,
        "src/bin/blob.bin": os.urandom(300_001),
        f"{deep}/long name {'n' * 90}.txt": b"deep\n" * 999,
        "src/deep/empty.txt": b"",
        "src/keep/target.txt": b"hard link target\n",
    }
    for name, data in files.items():
        path = os.path.join(work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as fh:
            fh.write(data)
    os.makedirs(os.path.join(work, "src/empty folder"))
    os.symlink("../docs/readme.txt", os.path.join(work, "src/keep/link to readme"))
    os.link(os.path.join(work, "src/keep/target.txt"), os.path.join(work, "src/keep/hard.txt"))
    for root, dirs, names in os.walk(src):
        for n in dirs + names:
            os.utime(os.path.join(root, n), (1_600_000_000, 1_600_000_000), follow_symlinks=False)
    return src


def python_tar(target, work, fmt):
    pax = fmt == tarfile.PAX_FORMAT
    with tarfile.open(target, "w", format=fmt,
                      pax_headers={"comment": "global record"} if pax else None) as t:
        def tag(info):
            if pax and info.isreg():  # links cannot carry user attributes on Linux
                info.pax_headers = {"SCHILY.xattr.user.tag": "kept " + info.name[-8:]}
            return info
        t.add(os.path.join(work, "src"), arcname="src", filter=tag)


class Member:
    """What the copy must keep of one entry."""

    def __init__(self, raw, m):
        end = m.offset_data + (m.size + 511) // 512 * 512 if m.isreg() else m.offset_data
        self.whole = raw[m.offset:end]
        self.data = raw[m.offset_data:end]
        self.fields = (m.type, m.mode, m.uid, m.gid, m.uname, m.gname, m.mtime, m.linkname, m.size,
                       {k: v for k, v in m.pax_headers.items() if k != "path"})


def members(path):
    raw = open(path, "rb").read()
    with tarfile.open(path) as t:
        return {m.name: Member(raw, m) for m in t}, raw


def listing(tool, path, skip):
    """Each line's fields before the name, and the rest (name, link)."""
    p = run([tool, "-tvf", path], text=True)
    if p.returncode != 0 or p.stderr:
        fail(f"{tool} -tvf {path}: {p.stderr}")
    out = []
    for line in p.stdout.splitlines():
        fields = line.split(None, skip)
        out.append((tuple(fields[:skip]), fields[skip] if len(fields) > skip else ""))
    return out


def expected_listing(before, rename):
    out = []
    for fields, rest in before:
        new = rename(rest)
        if new is not None:
            out.append((fields, new))
    return out


def extracted(tool, path, work):
    target = tempfile.mkdtemp(dir=work, prefix="x.")
    p = run([tool, "-xf", path, "-C", target], text=True)
    if p.returncode != 0:
        fail(f"{tool} -xf {path}: {p.stderr}")
    tree = {}
    for root, dirs, names in os.walk(target):
        for n in dirs + names:
            full = os.path.join(root, n)
            rel = os.path.relpath(full, target)
            if os.path.islink(full):
                tree[rel] = "-> " + os.readlink(full)
            elif os.path.isdir(full):
                tree[rel] = "dir"
            else:
                tree[rel] = hashlib.sha256(open(full, "rb").read()).hexdigest()
    shutil.rmtree(target)
    return tree


# The edits, in order: what each does to a name (None: the entry is gone).
def prefix_rename(old, new):
    def change(name):
        if name == old or name.startswith(old + "/"):
            return new + name[len(old):]
        return name
    return change


EDITS = [
    (["delete", "--only", "src/docs/readme.txt"],
     lambda n: None if n == "src/docs/readme.txt" else n),
    (["delete", "--only", "src/empty folder"],
     lambda n: None if n.rstrip("/") == "src/empty folder" else n),
    (["rename", "--from", "src/bin/blob.bin", "--to", KOREAN_FILE], prefix_rename("src/bin/blob.bin", "src/bin/" + KOREAN_FILE)),
    (["rename", "--from", "src/deep", "--to", LONG_FOLDER], prefix_rename("src/deep", "src/" + LONG_FOLDER)),
]


def compose(changes):
    def change(name):
        for c in changes:
            if name is None:
                return None
            name = c(name)
        return name
    return change


def listing_rename(change):
    """Applies a name change to the rest of a listing line (name, then maybe
    " -> target" or " link to target", whose target is never renamed here)."""
    def apply(rest):
        for sep in (" -> ", " link to "):
            if sep in rest:
                name, target = rest.split(sep, 1)
                new = change(name.rstrip("/"))
                return None if new is None else new + ("/" if name.endswith("/") else "") + sep + target
        new = change(rest.rstrip("/"))
        return None if new is None else new + ("/" if rest.endswith("/") else "")
    return apply


def check_archive(label, archive, work):
    before, raw_before = members(archive)
    lists_before = {"tar": listing("tar", archive, 5), "bsdtar": listing("bsdtar", archive, 8)}
    tree_before = extracted("tar", archive, work)
    for args, _ in EDITS:
        if not arc_ok(args[0], "--in", archive, *args[1:]):
            return
    change = compose([c for _, c in EDITS])

    after, raw = members(archive)
    want = {}
    for name, m in before.items():
        new = change(name)
        if new is not None:
            want[new] = (name, m)
    if sorted(after) != sorted(want):
        fail(f"{label}: entries {sorted(set(after) ^ set(want))}")
        return
    for new, (old, m) in want.items():
        a = after[new]
        if new == old:
            if a.whole != m.whole:
                fail(f"{label}: {new}: header or data blocks differ from the source's")
        elif a.data != m.data or a.fields != m.fields:
            fail(f"{label}: renamed {old} -> {new}: {m.fields} != {a.fields} or data differ")

    record = 10240 if len(raw_before) % 10240 == 0 else 512
    if len(raw) % record or raw[-1024:] != bytes(1024):
        fail(f"{label}: {len(raw)} bytes, not ended by zero blocks filling a {record}-byte record")

    for tool, lines in lists_before.items():
        got = listing(tool, archive, 5 if tool == "tar" else 8)
        if got != expected_listing(lines, listing_rename(change)):
            fail(f"{label}: {tool} -tvf lists\n" + "\n".join(map(str, got)))
    tree_want = {}
    for rel, facts in tree_before.items():
        new = change(rel)
        if new is not None:
            tree_want[new] = facts
    for tool in ("tar", "bsdtar"):
        tree = extracted(tool, archive, work)
        if tree != tree_want:
            fail(f"{label}: {tool} extracts {sorted(set(tree.items()) ^ set(tree_want.items()))}")


def check_tools(work):
    make_tree(work)
    makers = {
        "gnu-tar gnu": "tar --format=gnu -cf {A} src",
        "gnu-tar posix": "tar --format=posix -cf {A} src",
        "bsdtar ustar": None,  # ustar cannot hold the long names: its own tree
        "bsdtar pax": "bsdtar --format pax -cf {A} src",
        "python gnu": tarfile.GNU_FORMAT,
        "python pax": tarfile.PAX_FORMAT,
    }
    for label, make in makers.items():
        archive = os.path.join(work, label.replace(" ", "-") + ".tar")
        if label == "bsdtar ustar":
            # Only names ustar holds (the long one goes), no name past 100 bytes.
            shutil.copytree(os.path.join(work, "src"), os.path.join(work, "short/src"), symlinks=True)
            shutil.rmtree(os.path.join(work, "short/src/deep", "d" * 60))
            if run(["bsdtar", "--format", "ustar", "-cf", archive, "src"], cwd=os.path.join(work, "short")).returncode:
                fail(f"{label}: making the archive")
                continue
        elif isinstance(make, int):
            python_tar(archive, work, make)
        elif run(["bash", "-c", make.replace("{A}", f"'{archive}'")], cwd=work).returncode != 0:
            fail(f"{label}: making the archive")
            continue
        check_archive(label, archive, work)


def check_sparse(work):
    """GNU sparse entries are left to the library; the edit is still sound."""
    folder = os.path.join(work, "sparse")
    os.makedirs(folder)
    with open(os.path.join(folder, "holes.bin"), "wb") as fh:
        fh.seek(3 << 20)
        fh.write(b"end")
    with open(os.path.join(folder, "gone.txt"), "w") as fh:
        fh.write("gone")
    archive = os.path.join(work, "sparse.tar")
    run(["tar", "--format=gnu", "-S", "-cf", archive, "-C", work, "sparse"])
    if arc_ok("delete", "--in", archive, "--only", "sparse/gone.txt"):
        tree = extracted("tar", archive, work)
        want = hashlib.sha256(bytes(3 << 20) + b"end").hexdigest()
        if tree != {"sparse": "dir", "sparse/holes.bin": want}:
            fail(f"sparse: {tree}")


def main():
    run_checks("tar-copy.", check_tools, check_sparse)


if __name__ == "__main__":
    main()
