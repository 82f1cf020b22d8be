"""A private worklist server for tests: dcmtk's wlmscpfs over the demo's
entries (today's date filled in) on a free loopback port, stopped by the
caller through the process it returns."""
import datetime
import pathlib
import socket
import subprocess


def make_worklist(dumps, folder):
    aet = folder / "WORKLIST"
    aet.mkdir(parents=True)
    (aet / "lockfile").write_bytes(b"")
    today = datetime.date.today().strftime("%Y%m%d")
    for dump in sorted(pathlib.Path(dumps).glob("*.dump")):
        text = dump.read_text().replace("@TODAY@", today)
        filled = folder / dump.name
        filled.write_text(text)
        subprocess.run(["dump2dcm", "-q", str(filled), str(aet / (dump.stem + ".wl"))], check=True)
    return today


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(folder):
    """The server on a free port, once it accepts connections."""
    for _ in range(5):
        port = free_port()
        server = subprocess.Popen(["wlmscpfs", "-dfp", str(folder), "-dfr", str(port)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1):
                    return server, port
            except OSError:
                pass
            try:
                server.wait(timeout=0.05)  # it ended: the port was taken after all
                break
            except subprocess.TimeoutExpired:
                pass
        server.kill()
        server.wait()
    raise SystemExit("the worklist server did not start")
