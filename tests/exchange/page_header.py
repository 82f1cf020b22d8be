#!/usr/bin/env python3
"""Decodes the patient texts of a page header file, independently of the program:
one "key=value" line per field, with the file's size, the mark bytes in hex, and
for each text whether the rest of its field after the terminator is all zero.

usage: page_header.py <N>.PDF
"""
import struct
import sys

# name, struct format, offset: the patient text fields of the 4869-byte header.
FIELDS = (
    ("right_line1", "30s", 2),
    ("name", "30s", 32),
    ("id", "30s", 62),
    ("exam_date", "22s", 92),
    ("left_line4", "41s", 114),
    ("right_line2", "30s", 155),
    ("right_line3", "30s", 185),
    ("right_line4", "30s", 215),
)


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    print(f"size={len(data)}")
    if len(data) < 245:
        return 1
    print(f"mark={struct.unpack_from('<2s', data, 0)[0].hex()}")
    for name, fmt, offset in FIELDS:
        (raw,) = struct.unpack_from("<" + fmt, data, offset)
        text, nul, rest = raw.partition(b"\0")
        print(f"{name}={text.decode('latin-1')}")
        print(f"{name}.terminated={int(bool(nul))}")
        print(f"{name}.padded={int(all(b == 0 for b in rest))}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
