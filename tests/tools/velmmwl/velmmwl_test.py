#!/usr/bin/env python3
"""VelmMWL against dcmtk's worklist server on a loopback port of its own.

usage: velmmwl_test.py <velmmwl> <folder of worklist .dump entries>

The server is started here over the demo entries and stopped by its process
id; the result files VelmMWL leaves in C:\\TEMP are decoded with struct.
"""
import os
import pathlib
import socket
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


def run(velmmwl, root, *args, said=None):
    """Its status; what it said on standard output is added to `said` (a list)."""
    env = dict(os.environ, Q7_ROOT=str(root))
    r = subprocess.run([velmmwl, *args], env=env, timeout=90, stdout=subprocess.PIPE)
    sys.stdout.write(r.stdout.decode("latin-1"))
    if said is not None:
        said.extend(r.stdout.decode("latin-1").splitlines())
    return r.returncode


def write_ini(root, host, port, timeout=5):
    (root / "c" / "programs" / "VelmMWL.ini").write_text(
        "[peer]\nhost=%s\nport=%d\ncalled_ae=WORKLIST\ncalling_ae=VELMORA\ntimeout=%d\n"
        "[button1]\nScheduledProcedureStepStartDate=today\n"
        "[button2]\nPatientName=input0*\n" % (host, port, timeout))


def records(data):
    return [data[i:i + 80] for i in range(0, len(data), 80)]


def error_record(text):
    return (b"*ERROR*\xb3" + text.encode("latin-1"))[:80].ljust(80)


def failed_query(velmmwl, root, host, port, cause, timeout=5):
    """A query that fails: its first query.err record names the cause and the
    peer, what it said names the peer first and the cause last."""
    write_ini(root, host, port, timeout)
    err = root / "c" / "import" / "query.err"
    if err.exists():
        err.unlink()
    said = []
    if run(velmmwl, root, "2", "C:\\IMPORT\\query.err", "SMI", said=said) == 0:
        fail(f"a query to {host}:{port} succeeded")
    peer = f"{host}:{port}"
    expected = f"Worklist query failed: {cause} ({peer})"
    got = records(query_err(root))
    if not got or got[0] != error_record(expected) or any(len(r) != 80 for r in got):
        fail(f"{cause}: {query_err(root)!r}")
    if not said or said[0] != f"Querying WORKLIST at {peer}..." or said[-1] != expected:
        fail(f"{cause}: it said {said}")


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
            write_ini(root, "127.0.0.1", port)
            said = []
            if run(velmmwl, root, "2", "C:\\IMPORT\\query.err", "SMI", "", "", "", "", "", "", "", "", "",
                   said=said) != 0:
                fail(f"SMI query failed: {query_err(root)!r}")
            if said != [f"Querying WORKLIST at 127.0.0.1:{port}...", "2 entries found"]:
                fail(f"SMI query said {said}")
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

            # Every component of a name is kept: the middle name too.
            if run(velmmwl, root, "2", "C:\\IMPORT\\query.err", "OBR") != 0:
                fail(f"OBR query failed: {query_err(root)!r}")
            if sorted(results(root)) != ["OBRIEN, MARY ANN"]:
                fail(f"OBR gave {sorted(results(root))}")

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

        # The server gone: refused, with the query tool's own line after the cause.
        failed_query(velmmwl, root, "127.0.0.1", port, "connection refused")
        tool_line = b"".join(r[8:].rstrip(b" ") + b" " for r in records(query_err(root))[1:]).strip()
        if not tool_line.startswith(b"Association Request Failed") or not tool_line.endswith(b"Connection refused"):
            fail(f"refused: the tool's whole line {query_err(root)!r}")
        failed_query(velmmwl, root, "no-such-host.invalid", port, "no such host")
        # A peer that takes the connection and never answers.
        with socket.socket() as silent:
            silent.bind(("127.0.0.1", 0))
            silent.listen(4)
            failed_query(velmmwl, root, "127.0.0.1", silent.getsockname()[1], "timed out", timeout=1)
    print("ok")


if __name__ == "__main__":
    main()
