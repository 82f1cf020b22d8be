#!/usr/bin/env python3
"""Writes the frame's fuzz seeds into seeds/ beside this script: small inputs each
target takes whole, so that the fuzzer starts from records that are found and
merged, and from step records and tests that every filler lays out.

usage: make_seeds.py   (the seeds are checked in; run again after a layout change)
"""
import math
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
RECORD = 300  # a study's step record
SAMPLES = 2960


def merge_seed(dicom, records, name, rest):
    """The merge target's input: kind and record count, the key (name and ID of
    equal length, the target splits it in halves), then the repeated file bytes."""
    key = name + name
    return bytes([(records << 1) | dicom, len(key)]) + key + rest


def put(buf, at, data):
    buf[at:at + len(data)] = data


def text(s, size):
    data = s.encode("latin-1")
    return data + b"\0" * (size - len(data))


def capture(count=300, gain=5, sweep=3, probe=15, label=b"", result=b"", whole=False, second=False):
    """A test: its header, a triangle on channel 1 (and a slow rise on channel 2),
    cut behind the samples unless the label, result or channel 2 are needed."""
    c = bytearray(12013 if whole else 34 + 2 * count)
    put(c, 0, text("00000020.sty", 13))
    struct.pack_into("<10h", c, 14, count, -1, max(count - 1, 0), 0, 60, 120, gain, sweep, 0, probe)
    for i in range(count):
        struct.pack_into("<h", c, 34 + 2 * i, 40 + abs(i % 60 - 30) * 5)
        if second:
            struct.pack_into("<h", c, 5954 + 2 * i, int(600 + 500 * math.sin(i / 40)))
    if whole:
        put(c, 11874, text(label, 5) if isinstance(label, str) else label.ljust(5, b"\0"))
        put(c, 11879, result.ljust(130, b"\0"))
        struct.pack_into("<i", c, 12009, 1211184002)
    return bytes(c)


def waveform(kind, letter, gain_scale_at, gain_scale, first_column_at, first_column, flags_at, export_at, field):
    r = bytearray(RECORD)
    r[0] = kind
    put(r, 2, b"RIGHT ")
    put(r, 8, text("CAROTID", 24))
    r[32] = ord(letter)
    r[gain_scale_at] = gain_scale
    struct.pack_into("<h", r, first_column_at, first_column)
    r[flags_at] = 0x04
    r[export_at] = field
    return bytes(r)


def one_pres(field):
    r = bytearray(RECORD)
    r[0] = 2
    put(r, 8, text("BRACHIAL", 24))
    r[32] = ord("A")
    r[60] = field
    return bytes(r)


def text_record(condition, mode, body, fmt, field):
    r = bytearray(RECORD)
    r[0] = 3
    put(r, 37, text(condition, 80))
    r[197] = mode
    put(r, 198, text(body, 80))
    put(r, 278, text(fmt, 10))
    r[289] = field
    return bytes(r)


def formulas(first, field):
    r = bytearray(RECORD)
    r[0] = 7
    put(r, 32, text(first, 80))
    r[112] = field
    return bytes(r)


def filler_seed(record, test, sanitize=True, loaded=True):
    return bytes([(1 if sanitize else 0) | (2 if loaded else 0)]) + record + test


def main():
    os.makedirs(HERE, exist_ok=True)
    period = b"AB\0" + b"\0" * 16  # 19 divides the ID's offset, so the ID reads "AB" too
    seeds = {
        "merge_found.bin": merge_seed(0, 1, b"AB", period),
        "merge_appended.bin": merge_seed(1, 2, b"XY", period),
        "merge_three.bin": merge_seed(0, 3, b"AB", period),
        "merge_partial.bin": bytes([0, 0, 7]),
        "fillers_doppler.bin": filler_seed(waveform(6, "A", 39, 0, 51, 0, 43, 198, 77), capture()),
        "fillers_pvr.bin": filler_seed(waveform(1, "B", 51, 2, 61, 304, 55, 210, 34),
                                       capture(whole=True, second=True)),
        "fillers_ppg.bin": filler_seed(waveform(5, "C", 37, 1, 47, 608, 41, 194, 81), capture(sweep=1),
                                       loaded=False),
        "fillers_pressure.bin": filler_seed(one_pres(128), capture(count=0, label=" 120", whole=True)),
        "fillers_text.bin": filler_seed(text_record("1", 1, "2*3", "%5.1f", 240), capture(count=0)),
        "fillers_formula.bin": filler_seed(formulas("v=1+2", 241), capture(count=0), sanitize=False),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


main()
