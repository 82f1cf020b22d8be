#!/usr/bin/env python3
"""Writes the hostile backup zips of the restore tests into a folder, one per
case, as VLX_0001.ZIP-to-be files named <case>.zip.

Every zip holds a hostile entry first and a good page "9" last, so that a test
can tell a skipped entry (9 restored) from a refused disk (9 absent). The pages'
bytes are page_bytes(n) below; the C++ test computes the same.

Patches change a field in the local header and in the central directory
together: Python's zipfile writes no data descriptor for writestr, so the two
copies are the only ones a reader could compare.
"""
import struct
import sys
import zipfile
from pathlib import Path


def page_bytes(n):
    # The same bytes as the test's page(n): a simple counter pattern.
    return bytes((i * 7 + n * 13) & 0xFF for i in range(2000 + n * 10))


LOCAL, CENTRAL = 0x04034B50, 0x02014B50


def headers(data, name):
    """Offsets of the local and central headers of the entry called name."""
    raw = name.encode("utf-8")
    local = central = None
    i = 0
    while True:
        i = data.find(b"PK", i)
        if i < 0:
            break
        sig = struct.unpack_from("<I", data, i)[0] if i + 4 <= len(data) else 0
        if sig == LOCAL and local is None:
            n = struct.unpack_from("<H", data, i + 26)[0]
            if data[i + 30:i + 30 + n] == raw:
                local = i
        elif sig == CENTRAL:
            n = struct.unpack_from("<H", data, i + 28)[0]
            if data[i + 46:i + 46 + n] == raw:
                central = i
        i += 2
    assert local is not None and central is not None, name
    return local, central


def patch(data, name, local_at, central_at, fmt, value=None, xor=None):
    data = bytearray(data)
    local, central = headers(bytes(data), name)
    for at in (local + local_at, central + central_at):
        old = struct.unpack_from(fmt, data, at)[0]
        struct.pack_into(fmt, data, at, value if xor is None else old ^ xor)
    return bytes(data)


def make(entries, method=zipfile.ZIP_DEFLATED):
    import io
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=method)
    return out.getvalue()


def with_nine(name, data):
    return make([(name, data), ("9", page_bytes(9))])


def main(folder):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    seven = page_bytes(7)
    cases = {
        # Names that are no archive file's: skipped, "9" restored.
        "dotdot": with_nine("../x", seven),
        "dotdot_number": with_nine("../7", seven),
        "absolute": with_nine("/abs/7", seven),
        "drive": with_nine("C:\\7", seven),
        "backslash": with_nine("..\\7", seven),
        "zero": with_nine("0", seven),
        "db": with_nine("DB", seven),
        "long": with_nine("1" * 300, seven),
        "folder": with_nine("7/", b""),
        "leading_zero": with_nine("07", seven),
        "too_big": with_nine("70000", seven),
        # The second of two entries for one number: skipped.
        "duplicate": make([("5", page_bytes(5)), ("5", seven), ("9", page_bytes(9))]),
        "duplicate_ext": make([("5", page_bytes(5)), ("5.VLX", seven), ("9", page_bytes(9))]),
        # Entries that cannot be unpacked: the disk is refused at them.
        # CRC at 14 (local) and 16 (central).
        "crc": patch(with_nine("7", seven), "7", 14, 16, "<I", xor=0x01000000),
        # Uncompressed size at 22 (local) and 24 (central).
        "size_lie": patch(with_nine("7", seven), "7", 22, 24, "<I", value=len(seven) + 1000),
        # General purpose flags at 6 (local) and 8 (central): bit 0, encrypted.
        "encrypted": patch(with_nine("7", seven), "7", 6, 8, "<H", xor=1),
        # 20 MB of zeros, more than C: may take; and the same declared 1 KB.
        "bomb": with_nine("7", bytes(20_000_000)),
        "bomb_small": patch(with_nine("7", bytes(20_000_000)), "7", 22, 24, "<I", value=1024),
        # Method at 8 (local) and 10 (central): 12 is not one the restore reads.
        "method": patch(with_nine("7", seven), "7", 8, 10, "<H", value=12),
        # Cut in the middle: no central directory.
        "truncated": with_nine("7", seven)[: len(with_nine("7", seven)) // 2],
        "empty": make([]),
    }
    for name, data in cases.items():
        (folder / (name + ".zip")).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
