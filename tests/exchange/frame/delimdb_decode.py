#!/usr/bin/env python3
"""Decodes an export record file on its own, from the record layout alone: for
each record a line "record <i> key=<name> select=<selection bytes>" and one line
"  <field>: <string>|<string>|..." per non-empty slot. Usage:
delimdb_decode.py <file> <record size> <slot count>"""
import struct
import sys


def strings(slot):
    out = []
    at = 0
    while at < len(slot):
        end = slot.find(b"\0", at)
        if end < 0:
            break
        out.append(slot[at:end].decode("latin-1"))
        at = end + 1
    while out and out[-1] == "":
        out.pop()
    return out


def main():
    path, size, slots = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if 40 + 81 * slots != size:
        sys.exit("size and slot count disagree")
    data = open(path, "rb").read()
    if len(data) % size:
        sys.exit("not whole records: %d bytes" % len(data))
    for i in range(len(data) // size):
        record = data[i * size:(i + 1) * size]
        key, select = struct.unpack_from("<30s10s", record, 0)
        key = key.split(b"\0", 1)[0].decode("latin-1")
        select = "".join(chr(b) if b else "-" for b in select)
        print("record %d key=%s select=%s" % (i, key, select))
        for n in range(1, slots + 1):
            (slot,) = struct.unpack_from("<81s", record, 40 + 81 * (n - 1))
            if slot[0]:
                print("  %d: %s" % (n, "|".join(strings(slot))))


main()
