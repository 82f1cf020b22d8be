#!/usr/bin/env python3
"""Writes a seed import.dat for the fuzzer: a name, an ID and a text longer than
one 80-character piece, each a whole 4920-byte record ended by 0."""
import sys


def record(text):
    return text.encode("latin-1").ljust(4920, b"\0")


with open(sys.argv[1], "wb") as f:
    f.write(record("SMITH, JOHN") + record("ID-4711") + record("X" * 100))
