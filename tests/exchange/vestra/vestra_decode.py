#!/usr/bin/env python3
"""Reads what the VESTRA export writes, on its own terms, and prints it.

    vestra_decode.py stream <freedata>     the marks and header lines of a stream
    vestra_decode.py record <file>...      test records
    vestra_decode.py folder <folder>       every numbered file in a folder

Records are checked as it goes (3354 bytes, FF 01, text fields padded with
NULs, no stray bytes between blocks); a violation is printed as "BAD ..." and
the exit status is 1.
"""
import os
import struct
import sys

RECORD_SIZE = 3354
BLOCKS_AT = 264
# Text fields of a record: (label, offset, size). The default.inf ID and the
# empty field after it are one span: a clinic text may run on across both.
TEXT_FIELDS = [('ID', 4, 30), ('NAME', 34, 30), ('DATE', 64, 22), ('LINE1', 86, 30),
               ('INFNAME', 116, 30), ('INFID', 146, 40), ('OP', 186, 30)]

bad = []


def text(raw):
    return raw.split(b'\0', 1)[0].decode('latin-1')


def check_padding(label, raw):
    cut = raw.find(b'\0')
    if cut >= 0 and raw[cut:] != b'\0' * (len(raw) - cut):
        bad.append('%s padding' % label)


def decode_record(path):
    with open(path, 'rb') as f:
        data = f.read()
    out = ['FILE %s' % os.path.basename(path)]
    if len(data) != RECORD_SIZE:
        bad.append('%s size %d' % (path, len(data)))
        return out
    if data[0] != 0xFF or data[1] != 0x01:
        bad.append('%s mark %02x %02x' % (path, data[0], data[1]))
    code, = struct.unpack_from('<h', data, 2)
    out.append('CODE %d' % code)
    for label, offset, size in TEXT_FIELDS:
        raw = data[offset:offset + size]
        check_padding(label, raw)
        out.append('%s %s' % (label, text(raw)))
    pressures = []
    for i in range(12):
        raw = data[216 + 4 * i:220 + 4 * i]
        check_padding('PRESSURE %d' % i, raw)
        pressures.append(text(raw))
    out.append('PRESSURES ' + '|'.join(pressures))
    stride = 132 if code == 96 else 309
    used = bytearray(RECORD_SIZE)
    position = 0
    while BLOCKS_AT + position * stride + 13 <= RECORD_SIZE:
        at = BLOCKS_AT + position * stride
        if data[at] != 1:
            position += 1
            continue
        test, loc, prbe, gain, spd, m1, m2, n, base = struct.unpack_from('<5BhhhB', data, at + 1)
        end = at + 13 + n
        if n < 0 or end > RECORD_SIZE:
            bad.append('%s block %d runs past the record' % (path, position))
            break
        samples = data[at + 13:end]
        for i in range(at, end):
            used[i] = 1
        out.append('BLOCK %d test=%d loc=%d prbe=%d gain=%d spd=%d m1=%d m2=%d n=%d base=%d samples=%s' % (
            position, test, loc, prbe, gain, spd, m1, m2, n, base, samples.hex()))
        # Samples may run on over later positions; the next block starts after them.
        position = max(position + 1, -(-(end - BLOCKS_AT) // stride))
    stray = [i for i in range(BLOCKS_AT, RECORD_SIZE) if not used[i] and data[i] != 0]
    if stray:
        bad.append('%s stray byte at %d' % (path, stray[0]))
    return out


def decode_stream(path):
    with open(path, 'rb') as f:
        data = f.read()
    out = []
    i = data.find(b'\x0f')
    while 0 <= i < len(data) - 1:
        mark = data[i + 1]
        if mark == 3:
            base = data[i + 2] if i + 2 < len(data) else 0
            samples = bytearray()
            positions = []
            j = i + 3
            while j < len(data):
                if data[j] != 15:
                    samples.append(data[j])
                    j += 1
                    continue
                if j + 1 >= len(data):
                    j = len(data)
                    break
                if data[j + 1] == 0:
                    samples.append(15)
                    j += 2
                elif data[j + 1] == 4:
                    positions.append(len(samples))
                    j += 2
                else:
                    break
            out.append('RUN base=%d n=%d marks=%s samples=%s' % (
                base, len(samples), ','.join(map(str, positions)), bytes(samples).hex()))
            i = j if j < len(data) else -1
            continue
        end = data.find(b'\x0f', i + 2)
        body = data[i + 2:end if end >= 0 else len(data)]
        lines = [l.decode('latin-1') for l in body.split(b'\r')]
        if mark == 2:
            out.append('WAVE ' + '|'.join(l for l in lines if l))
        elif mark == 1:
            out.append('PRES ' + '|'.join(l for l in lines if l))
        else:
            out.append('OTHER %d' % mark)
        i = end
    return out


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    lines = []
    if argv[1] == 'stream':
        lines = decode_stream(argv[2])
    elif argv[1] == 'record':
        for path in argv[2:]:
            lines += decode_record(path)
    elif argv[1] == 'folder':
        names = [n for n in os.listdir(argv[2]) if n.isdigit()]
        for name in sorted(names, key=int):
            lines += decode_record(os.path.join(argv[2], name))
    else:
        print(__doc__)
        return 2
    for line in lines:
        print(line)
    for problem in bad:
        print('BAD ' + problem)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
