#!/usr/bin/env python3
"""VELMDCM against dcmtk's storage server on a loopback port of its own.

usage: velmdcm_store_test.py <velmdcm> <q7gen> <page description>

Each peer is started here on a free port and stopped by its process id. The
received object is read back with dcmdump and its pixels with dcm2pnm, which
must equal q7gen's rendering of the same page.
"""
import os
import pathlib
import re
import socket
import subprocess
import sys
import tempfile
import time

VELMDCM, Q7GEN, PAGE_TEXT = sys.argv[1:4]
SC_CLASS = "1.2.840.10008.5.1.4.1.1.7"


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_ini(path, port, acse=30, dimse=60, extra=""):
    path.write_text(
        "[peer]\nhost = 127.0.0.1\nport = %d\ncalled_ae = Q7STORE\ncalling_ae = Q7WIN\n"
        "[timeouts]\nconnect_s = 5\nacse_s = %d\ndimse_s = %d\n%s" % (port, acse, dimse, extra))


def start_peer(received, *options):
    """storescp on a free port, ready once it takes connections."""
    for _ in range(5):
        port = free_port()
        proc = subprocess.Popen(["storescp", "--aetitle", "Q7STORE", "--output-directory", str(received),
                                 *options, str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if proc.poll() is not None:
                break  # the port was taken meanwhile: another one
            try:
                socket.create_connection(("127.0.0.1", port), timeout=5).close()
                return proc, port
            except OSError:
                time.sleep(0.05)  # polling the peer's start; no result depends on it
        proc.kill()
        proc.wait()
    fail("storescp did not start")


def stop(proc):
    proc.kill()
    proc.wait()


def send(folder, ini, base="12", when="20250307140502", timeout=120):
    env = dict(os.environ, VELMDCM_INI=str(ini))
    r = subprocess.run([VELMDCM, base, when], cwd=folder, env=env, timeout=timeout)
    log = (folder / (base + ".log"))
    lines = [l for l in log.read_text("latin-1").splitlines() if l] if log.exists() else []
    return r.returncode, lines


def dump_value(dump, tag):
    m = re.search(r"^\(%s\) \w\w (?:\[(.*?)\]|=(\S*)|(\(no value available\))|(\S+))" % re.escape(tag), dump,
                  re.M)
    if not m:
        return None
    if m.group(3):
        return ""
    return next(g for g in (m.group(1), m.group(2), m.group(4)) if g is not None)


def raw_rgb(image):
    return subprocess.run(["convert", str(image), "-depth", "8", "rgb:-"], check=True,
                          stdout=subprocess.PIPE).stdout


def main():
    with tempfile.TemporaryDirectory(prefix="q7-velmdcm-") as tmp:
        tmp = pathlib.Path(tmp)
        out = tmp / "out"
        received = tmp / "received"
        out.mkdir()
        received.mkdir()
        subprocess.run([Q7GEN, "page", "write", PAGE_TEXT, str(out / "12.VLX")], check=True)
        (out / "12.exp").write_bytes(b"StudyInstanceUID=1.2.826.0.1.3680043.99.7\r\nAccessionNumber=ACC-77\r\n")
        (out / "12.txt").write_bytes(b"ABI right 1.02\r\nLeft 0.87\r\n")
        ini = tmp / "velmdcm.ini"

        # Sent: one object whose fields and pixels are the page's.
        peer, port = start_peer(received)
        try:
            write_ini(ini, port)
            code, lines = send(out, ini)
        finally:
            stop(peer)
        if code != 0 or not lines or not lines[-1].startswith("Sent "):
            fail(f"send: exit {code}, log {lines}")
        objects = list(received.iterdir())
        if len(objects) != 1:
            fail(f"received {objects}")
        verify = subprocess.run(["dciodvfy", str(objects[0])], capture_output=True, text=True)
        said = (verify.stdout + verify.stderr).splitlines()
        if verify.returncode != 0 or any(line.startswith("Error") for line in said):
            fail(f"dciodvfy: {said}")
        dump = subprocess.run(["dcmdump", "-Un", str(objects[0])], check=True,
                              stdout=subprocess.PIPE).stdout.decode("latin-1")
        expected = {
            "0010,0010": "DOE^JANE^Q",  # typed "DOE JANE Q": family name first "0010,0020": "MRN-0042", "0008,0020": "20250307",
            "0008,0030": "140502", "0008,0050": "ACC-77", "0008,0016": SC_CLASS,
            "0020,000d": "1.2.826.0.1.3680043.99.7", "0008,0018": lines[-1][5:],
            "0028,0010": "3150", "0028,0011": "2400", "0028,0004": "RGB",
            "0020,0060": "",  # Laterality: sent, unknown
            "0028,0301": "YES",  # the page's patient texts are in the pixels
        }
        for tag, value in expected.items():
            got = dump_value(dump, tag)
            if got != value:
                fail(f"({tag}) is {got!r}, expected {value!r}")
        comments = re.search(r"^\(0020,4000\) LT \[(.*?)\]", dump, re.M | re.S)
        if not comments or comments.group(1) != "ABI right 1.02\r\nLeft 0.87\r\n":
            fail("image comments: " + repr(comments and comments.group(1)))

        subprocess.run(["dcm2pnm", "--write-raw-pnm", str(objects[0]), str(tmp / "got.ppm")], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([Q7GEN, "page", "render", str(out / "12.VLX"), str(tmp / "want.png")], check=True)
        got, want = raw_rgb(tmp / "got.ppm"), raw_rgb(tmp / "want.png")
        if len(want) != 2400 * 3150 * 3 or got != want:
            fail(f"pixels differ ({len(got)} against {len(want)} bytes)")
        if len(set(want[i:i + 3] for i in range(0, len(want), 3 * 997))) < 2:
            fail("the page has no ink to compare")

        # A second send of the same page is a new instance of the same study.
        (out / "12.log").unlink()
        peer, port = start_peer(received)
        try:
            write_ini(ini, port)
            (out / "12.exp").write_bytes(b"StudyInstanceUID=1.02.3\r\n")
            code, lines2 = send(out, ini, when="19800000000000")
        finally:
            stop(peer)
        if code != 0 or lines2[-1] == lines[-1]:
            fail(f"second send: exit {code}, {lines2}")
        second = [p for p in received.iterdir() if p != objects[0]]
        dump = subprocess.run(["dcmdump", "-Un", str(second[0])], check=True,
                              stdout=subprocess.PIPE).stdout.decode("latin-1")
        study = dump_value(dump, "0020,000d") or ""
        if not study.startswith("2.25.") or dump_value(dump, "0008,0020") != "":
            fail(f"an invalid UID and the zero time must give a new UID and no date: {study!r}")

        # Refused, no peer, a peer that never answers: an Error line and a non-zero
        # exit, each within the sender's own time-outs.
        peer, port = start_peer(received, "--refuse")
        try:
            write_ini(ini, port)
            (out / "12.log").unlink()
            code, lines = send(out, ini)
        finally:
            stop(peer)
        if code != 5 or lines[-1] != "Error: association rejected":
            fail(f"refused: exit {code}, {lines}")

        write_ini(ini, free_port())
        (out / "12.log").unlink()
        code, lines = send(out, ini, timeout=60)
        if code != 5 or not lines[-1].startswith("Error: cannot connect to 127.0.0.1:"):
            fail(f"no peer: exit {code}, {lines}")

        with socket.socket() as silent:
            silent.bind(("127.0.0.1", 0))
            silent.listen(1)
            write_ini(ini, silent.getsockname()[1], acse=1)
            (out / "12.log").unlink()
            code, lines = send(out, ini, timeout=60)
        if code != 5 or lines[-1] != "Error: association timed out":
            fail(f"silent peer: exit {code}, {lines}")

        # A peer that takes the object and answers too late, and one that aborts.
        # (a peer asleep may hold the sender in the transfer or in the answer)
        for option in [["--sleep-during", "5"], ["--abort-after"]]:
            peer, port = start_peer(received, *option)
            try:
                write_ini(ini, port, dimse=1)
                (out / "12.log").unlink()
                code, lines = send(out, ini, timeout=60)
            finally:
                stop(peer)
            if code != 6 or not lines[-1].startswith("Error: store") or not lines[-2].startswith("Peer "):
                fail(f"{option}: exit {code}, {lines}")

        # Usage, settings and page faults.
        cases = [
            (["12"], 2, "Error: usage", "velmdcm.log"),
            (["1;2", "20250307140502"], 2, "Error: usage", "velmdcm.log"),
            (["12", "2025"], 2, "Error: usage", "12.log"),
            (["99", "20250307140502"], 3, "Error: page unreadable", "99.log"),
        ]
        write_ini(ini, 104)
        for args, want_code, want_line, log in cases:
            (out / log).unlink(missing_ok=True)
            r = subprocess.run([VELMDCM, *args], cwd=out, env=dict(os.environ, VELMDCM_INI=str(ini)), timeout=60)
            last = (out / log).read_text().splitlines()[-1] if (out / log).exists() else None
            if r.returncode != want_code or last != want_line:
                fail(f"{args}: exit {r.returncode}, last line {last!r}")
        for bad, what in [("port = 0\n", "port"), ("called_ae = \n", "called_ae"),
                          ("calling_ae = " + "A" * 17 + "\n", "calling_ae"), ("dimse_s = 0\n", "dimse_s")]:
            text = (("[peer]\nhost = 127.0.0.1\nport = 104\ncalled_ae = X\ncalling_ae = Y\n"
                     "[timeouts]\n") if "dimse" in bad else "[timeouts]\n[peer]\nhost = 127.0.0.1\n"
                    "port = 104\ncalled_ae = X\ncalling_ae = Y\n") + bad
            ini.write_text(text)
            (out / "12.log").unlink(missing_ok=True)
            code, lines = send(out, ini)
            if code != 4 or not lines[-1].startswith("Error: settings: " + what):
                fail(f"settings {bad!r}: exit {code}, {lines}")
    print("ok")


main()
