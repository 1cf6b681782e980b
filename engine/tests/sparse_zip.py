#!/usr/bin/env python3
"""Writes a ZIP whose first entry is a stored run of zero bytes larger than
4 GiB, left as a hole in the file, so the entries behind it and the central
directory sit above 4 GiB while the file takes almost no disk. The records
are written here by hand: ZIP64 sizes in the big entry's headers, ZIP64
offsets in the central records of the entries after it, ZIP64 end records.

    sparse_zip.py <path> [zero-bytes | below-limit]

Used by the ZIP copy check and by bench/write-bench."""
import ctypes, ctypes.util, struct, sys, zlib

BIG = (4 << 30) + (64 << 20) + 12345
SMALL = [("after/one.txt", b"one " * 300), ("after/two.txt", b"second entry\n" * 50),
         ("after/three.bin", bytes(range(256)) * 4), ("after/four.txt", b"four")]
DOS_TIME, DOS_DATE = 0x6000, 0x5A21  # 2025-01-01 12:00

_zlib = ctypes.CDLL(ctypes.util.find_library("z"))
_zlib.crc32_combine.restype = ctypes.c_ulong
_zlib.crc32_combine.argtypes = [ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long]


def crc_combine(first, second, second_length):
    return _zlib.crc32_combine(first, second, second_length) & 0xFFFFFFFF


def zero_crc(length):
    """CRC-32 of `length` zero bytes without reading them: one MiB's CRC
    doubled by combining, the rest appended."""
    crc, block, size = 0, zlib.crc32(bytes(1 << 20)), 1 << 20
    whole, rest = divmod(length, size)
    while whole:
        if whole & 1:
            crc = crc_combine(crc, block, size)
        block, size, whole = crc_combine(block, block, size), size * 2, whole >> 1
    return crc_combine(crc, zlib.crc32(bytes(rest)), rest)


def zip64_extra(*values):
    if not values:
        return b""
    return struct.pack("<HH", 1, 8 * len(values)) + b"".join(struct.pack("<Q", v) for v in values)


class Writer:
    """Stored entries with ZIP64 fields exactly where values outgrow their
    32-bit fields, as the format asks, and version 4.5 needed only there."""

    def __init__(self, f):
        self.f, self.central, self.written = f, b"", {}

    def add(self, name, size, crc, data=None):
        offset = self.f.tell()
        wide_size = size >= 0xFFFFFFFF
        local_extra = zip64_extra(size, size) if wide_size else b""
        small = 0xFFFFFFFF if wide_size else size
        needed = 45 if wide_size else 20
        self.f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, needed, 0, 0, DOS_TIME, DOS_DATE, crc, small, small,
                                 len(name), len(local_extra)) + name.encode() + local_extra)
        if data is None:
            self.f.seek(size, 1)  # the hole: the entry's data, all zeros
        else:
            self.f.write(data)
        wide_offset = offset >= 0xFFFFFFFF
        extra = zip64_extra(*([size, size] if wide_size else []), *([offset] if wide_offset else []))
        needed = 45 if extra else 20
        self.central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, needed, 0, 0, DOS_TIME, DOS_DATE,
                                    crc, small, small, len(name), len(extra), 0, 0, 0, 0o100644 << 16,
                                    0xFFFFFFFF if wide_offset else offset)
        self.central += name.encode() + extra
        self.written[name] = (crc, size)

    def finish(self):
        directory_at = self.f.tell()
        self.f.write(self.central)
        count, size = len(self.written), len(self.central)
        if directory_at >= 0xFFFFFFFF:
            zip64_end_at = self.f.tell()
            self.f.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 0x031E, 45, 0, 0, count, count, size,
                                     directory_at))
            self.f.write(struct.pack("<IIQI", 0x07064B50, 0, zip64_end_at, 1))
        self.f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, min(directory_at, 0xFFFFFFFF), 0))
        return self.written


def write(path, big=BIG, lead=(), tail=SMALL):
    """`lead` entries, then "zeros.bin" of `big` zero bytes, then the `tail`
    ones; returns {name: (crc, size)} of what was written."""
    with open(path, "wb") as f:
        w = Writer(f)
        for name, data in lead:
            w.add(name, len(data), zlib.crc32(data), data)
        w.add("zeros.bin", big, zero_crc(big))
        for name, data in tail:
            w.add(name, len(data), zlib.crc32(data), data)
        return w.finish()


# A plain ZIP, no ZIP64 field anywhere, that ends just below 4 GiB: giving
# its first entry a name longer by more than MARGIN bytes pushes every entry
# after the zeros, and the central directory, past the 32-bit limit.
LEAD = [("first.txt", b"the first entry\n")]
TINY = [("after/one.txt", b"one"), ("after/two.txt", b"two"), ("after/three.txt", b"three")]
MARGIN = 512


def write_below_limit(path):
    lead_bytes = sum(30 + len(n) + len(d) for n, d in LEAD)
    big = 0xFFFFFFFF - MARGIN - lead_bytes - (30 + len("zeros.bin"))
    written = write(path, big, LEAD, TINY)
    with open(path, "rb") as f:
        assert f.seek(0, 2) < 0xFFFFFFFF, "the tail outgrew the margin"
    return written


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "below-limit":
        write_below_limit(sys.argv[1])
    else:
        write(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else BIG)
