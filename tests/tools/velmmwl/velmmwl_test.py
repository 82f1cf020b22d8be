#!/usr/bin/env python3
"""VelmMWL against dcmtk's worklist server on a loopback port of its own.

usage: velmmwl_test.py <velmmwl> <folder of worklist .dump entries>

The server is started here over the demo entries and stopped by its process
id; the result files VelmMWL leaves in C:\\TEMP are decoded with struct.
"""
import os
import pathlib
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from worklist_server import make_worklist, start_server  # noqa: E402

RECORD = 4920
FIELDS = ["name", "id", "date", "birth", "sex", "accession", "referring", "procedure"]


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def run(velmmwl, root, *args):
    env = dict(os.environ, Q7_ROOT=str(root))
    return subprocess.run([velmmwl, *args], env=env, timeout=90).returncode


def results(root):
    temp = root / "c" / "temp"
    out = {}
    for scr in sorted(temp.glob("*.scr")):
        line = scr.read_bytes()
        if len(line) != 80 or line[29] != 0xB3 or line[59] != 0xB3:
            fail(f"{scr.name}: list line {line!r}")
        imp = (temp / (scr.stem + ".imp")).read_bytes()
        if len(imp) != len(FIELDS) * RECORD:
            fail(f"{scr.stem}.imp is {len(imp)} bytes")
        records = {}
        for i, field in enumerate(FIELDS):
            (raw,) = struct.unpack_from(f"{RECORD}s", imp, i * RECORD)
            if raw[-1] != 0:
                fail(f"{scr.stem}.imp record {i + 1} not ended by 0")
            records[field] = raw.split(b"\0", 1)[0].decode("latin-1")
        if line[:29].decode("latin-1").rstrip() != records["name"]:
            fail(f"{scr.stem}: list name {line[:29]!r} against {records['name']!r}")
        exp = (temp / (scr.stem + ".exp")).read_bytes().decode("latin-1")
        inf = (temp / (scr.stem + ".inf")).read_bytes()
        if len(inf) % 80 or b"Patient's Name" not in inf:
            fail(f"{scr.stem}.inf: {inf[:160]!r}")
        out[records["name"]] = (records, exp)
    return out


def query_err(root):
    path = root / "c" / "import" / "query.err"
    return path.read_bytes() if path.exists() else b""


def main():
    velmmwl, dumps = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        today = make_worklist(dumps, tmp / "db")
        root = tmp / "root"
        for folder in ("programs", "temp", "import"):
            (root / "c" / folder).mkdir(parents=True)
        server, port = start_server(tmp / "db")
        try:
            (root / "c" / "programs" / "VelmMWL.ini").write_text(
                "[peer]\nhost=127.0.0.1\nport=%d\ncalled_ae=WORKLIST\ncalling_ae=VELMORA\ntimeout=5\n"
                "[button1]\nScheduledProcedureStepStartDate=today\n"
                "[button2]\nPatientName=input0*\n" % port)
            if run(velmmwl, root, "2", "C:\\IMPORT\\query.err", "SMI", "", "", "", "", "", "", "", "", "") != 0:
                fail(f"SMI query failed: {query_err(root)!r}")
            found = results(root)
            if sorted(found) != ["SMITH, JOHN", "SMITH, MARY"]:
                fail(f"SMI gave {sorted(found)}")
            john, john_exp = found["SMITH, JOHN"]
            expected = {"name": "SMITH, JOHN", "id": "V-1001", "date": today, "birth": "19600102", "sex": "M",
                        "accession": "ACC1001", "referring": "WATSON, EMMA", "procedure": "Carotid duplex"}
            if john != expected:
                fail(f"JOHN's records {john}")
            if john_exp != "StudyInstanceUID=1.2.826.0.1.3680043.10.1001\r\nAccessionNumber=ACC1001\r\n":
                fail(f"JOHN's export lines {john_exp!r}")

            # Today's entries replace the earlier results.
            if run(velmmwl, root, "1", "C:\\IMPORT\\query.err") != 0:
                fail(f"today's query failed: {query_err(root)!r}")
            if sorted(results(root)) != ["JONES, PETER", "SMITH, JOHN", "SMITH, MARY"]:
                fail(f"today gave {sorted(results(root))}")

            if run(velmmwl, root, "3", "C:\\IMPORT\\query.err") == 0:
                fail("a button without settings succeeded")
            if not query_err(root).startswith(b"*ERROR*\xb3Button 3 ") or len(query_err(root)) != 80:
                fail(f"unconfigured button: {query_err(root)!r}")
        finally:
            server.kill()
            server.wait()

        (root / "c" / "import" / "query.err").unlink()
        if run(velmmwl, root, "2", "C:\\IMPORT\\query.err", "SMI") == 0:
            fail("a query without a server succeeded")
        err = query_err(root)
        if len(err) != 80 or not err.startswith(b"*ERROR*\xb3Worklist query failed"):
            fail(f"no server: {err!r}")
    print("ok")


if __name__ == "__main__":
    main()
