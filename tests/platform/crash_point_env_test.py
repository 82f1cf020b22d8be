#!/usr/bin/env python3
"""Q7_CRASH_POINT from the environment, in a real program: q7gen writing setup.hdw
(an atomic write: create, write, flush, rename) killed before each call, or
failing at it, leaves the old file whole and says where it stopped.

usage: crash_point_env_test.py Q7GEN SETUP_DESCRIPTION
"""
import os
import signal
import subprocess
import sys
import tempfile

Q7GEN, DESC = sys.argv[1:3]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


with tempfile.TemporaryDirectory() as folder:
    target = os.path.join(folder, "setup.hdw")
    with open(target, "wb") as f:
        f.write(b"old")
    calls = ["create", "write", "flush", "rename"]
    for n, call in enumerate(calls, 1):
        for plan, killed in ((f"{n}", True), (f"{n}:ENOSPC", False), (f"{n}:EROFS", False)):
            run = subprocess.run([Q7GEN, "setup", "write", DESC, target], capture_output=True, text=True,
                                 env=dict(os.environ, Q7_CRASH_POINT=plan))
            if killed:
                check(run.returncode == -signal.SIGKILL, f"{plan}: killed (status {run.returncode})")
                check(f"crash point {n}: kill before {call} " in run.stderr, f"{plan}: named ({run.stderr!r})")
            else:
                check(run.returncode == 1, f"{plan}: failed (status {run.returncode})")
                check(f"crash point {n}: fail {call} " in run.stderr, f"{plan}: named ({run.stderr!r})")
            with open(target, "rb") as f:
                check(f.read() == b"old", f"{plan}: the old file is whole")
            # A kill leaves its temporary; the next start would remove it.
            for name in os.listdir(folder):
                check(name == "setup.hdw" or name.startswith("~setup.hdw.tmp-"), f"{plan}: {name}")
                if name != "setup.hdw":
                    os.remove(os.path.join(folder, name))
    run = subprocess.run([Q7GEN, "setup", "write", DESC, target], env=dict(os.environ, Q7_CRASH_POINT="5"))
    check(run.returncode == 0, "a plan past the last call changes nothing")
    with open(target, "rb") as f:
        check(len(f.read()) == 856, "and the file is written")

sys.exit(1 if failures else 0)
