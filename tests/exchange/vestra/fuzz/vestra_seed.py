#!/usr/bin/env python3
"""Writes a free-data stream of a small batch: pressures, runs with marks and
data 15s, header lines with a PRES: line, two patients.

    vestra_seed.py <output file>
"""
import sys

TAIL = b'DATE:12/13/94\rTIME:04:38 PM  \rFAC.:Facility\r\r\r'


def run(leading, samples, mark_at=None):
    out = bytearray(b'\x0f\x03' + bytes([leading]))
    for i, s in enumerate(samples):
        if i == mark_at:
            out += b'\x0f\x04'
        out += b'\x0f\x00' if s == 15 else bytes([s])
    return bytes(out)


def wave(pid, test, loc, probe, extra=b''):
    return (b'\x0f\x02I.D.:' + pid + b'\rTEST:' + test + b'\rLOC.:' + loc + b'\rPRBE:' + probe +
            b'\rGAIN:8  \rSPD.:25\r' + extra + TAIL)


def pressures(pid, test, lines):
    out = b'\x0f\x01I.D.:' + pid + b'\rTEST:' + test + b'\r' + TAIL[:-1] + b'RIGHT           LEFT\r\r'
    return out + b''.join(l + b'\r\r' for l in lines) + b'\r'


stream = b''.join([
    pressures(b'1.pdf', b'ABI/SEG. PRESS.', [b'  120  BRACHIAL  118', b'   90   ANKLE     85']),
    run(128, [20 + i % 200 for i in range(400)], 50),
    wave(b'1.pdf', b'DOPPLER WAVEFORM', b'RIGHT POPLITEAL', b'8 MHZ DOPPLER'),
    run(140, [15 if i % 7 == 0 else 60 for i in range(40)]),
    wave(b'2.pdf', b'PNEUMO WAVEFORM', b'LEFT ANKLE', b'PNEUMO AC    ', b'PRES:65\r'),
    run(228, [120] * 20 + [40] * 10 + [100] * 30),
    wave(b'2.pdf', b'VENOUS REFILL', b'RIGHT VEN. REFILL', b'PPG DC       '),
    run(128, [30 + i % 150 for i in range(700)], 120),
    wave(b'2.pdf', b'CAROTID STUDY', b'RIGHT CAROTID', b'5 MHZ DOPPLER'),
])
with open(sys.argv[1], 'wb') as f:
    f.write(stream)
