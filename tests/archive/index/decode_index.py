#!/usr/bin/env python3
"""Decodes an archive index file with struct alone, as an outside reader would:
one line per record whose in-use bit is set, and one per record whose checksum
fails.

usage: decode_index.py INDEX
line:  <number> <flags> <name>|<id>|<exam date> <study> <checksum> ok|bad
"""
import struct
import sys

RECORD = struct.Struct("<B30s30s22sBH")
assert RECORD.size == 86

with open(sys.argv[1], "rb") as f:
    data = f.read()
for number in range(len(data) // RECORD.size):
    raw = data[number * RECORD.size:(number + 1) * RECORD.size]
    flags, name, pid, date, study, checksum = RECORD.unpack(raw)
    ok = sum(raw[:84]) & 0xFFFF == checksum
    if flags & 1 or not ok:
        texts = "|".join(t.split(b"\0", 1)[0].decode("latin-1") for t in (name, pid, date))
        print(f"{number} {flags} {texts} {study} {checksum} {'ok' if ok else 'bad'}")
