#!/usr/bin/env python3
"""Reads a mail message with Python's own parser: exits 0 when it is addressed to
argv[2] and its body holds every further argument, else prints why and exits 1."""
import sys
from email import policy
from email.parser import BytesParser


def main():
    path, to, *wanted = sys.argv[1:]
    with open(path, "rb") as f:
        msg = BytesParser(policy=policy.default).parse(f)
    problems = []
    if msg["To"] != to:
        problems.append(f"To is {msg['To']!r}")
    if not msg["Subject"] or not msg["Date"] or not msg["Message-ID"]:
        problems.append("a header is missing")
    body = msg.get_body(preferencelist=("plain",)).get_content()
    for w in wanted:
        if w not in body:
            problems.append(f"body lacks {w!r}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
