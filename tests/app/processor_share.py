#!/usr/bin/env python3
"""How much of a processor q7win takes: on the main menu, on the DOPPLER live
screen at the study's packet rate, and how many packets a second the live screen
takes on the real screen path when the module sends as fast as it can.

usage: processor_share.py Q7WIN Q7SIM MAKE_DEMO_ROOT BUILD_DIR [OUTPUT_DIR] [--seconds N] [--json FILE]

The real program on a virtual display without a window manager, with the
simulated module on a pseudo-terminal, as the end-to-end tests run it. Shares
are processor time over wall time, read from /proc for N seconds (default 10),
of q7win and of the display server. This is a measurement, run with the
benchmarks (./q7 bench); it checks nothing and fails only when it cannot get
to the screens it measures. With --json the shares (and the flood's packets a
second against the line's) are also written to FILE for ./q7 bench's table.
"""
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import demo_root, E2E, Q7win, module_log, scaled, start_display, takes_input  # noqa: E402

# A 9600-baud line with ten bits a byte carries this many 7-byte packets a second.
LINE_PACKETS_PER_SECOND = 9600 / 10 / 7


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # After the name: state is field 3, utime 14 and stime 15 (counted from 1).
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Module:
    """q7sim on a pseudo-terminal, with its control input open for status lines."""

    def __init__(self, q7sim, root, *options):
        self.proc = subprocess.Popen([q7sim, "--print-device", "--version", "5", "--log",
                                      os.path.join(root, "q7sim.log"), *options],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.device = self.proc.stdout.readline().strip()
        if not self.device.startswith("/dev/"):
            raise SystemExit(f"q7sim did not start (it printed {self.device!r})")

    def packets(self):
        self.proc.stdin.write("status\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        # "version 5, streaming at sweep rate 4, 1234 packets; cuffs ..."
        return int(line.split(" packets;")[0].rsplit(" ", 1)[1])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


def measure(pids, seconds, module=None):
    """Processor shares of `pids` (a dict name -> pid) over `seconds`, and the
    module's packets a second meanwhile."""
    start = {name: cpu_seconds(pid) for name, pid in pids.items()}
    packets = module.packets() if module else 0
    t0 = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    shares = {name: (cpu_seconds(pid) - start[name]) / elapsed for name, pid in pids.items()}
    rate = (module.packets() - packets) / elapsed if module else 0.0
    return shares, rate


# Each click follows what the program reported: a new screen drops what came
# before it was waiting, and says when a click is its own.
def to_main_menu(q7):
    q7.click(570, 440)  # Studies on the splash screen
    if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                         takes_input("main_menu_buttons")):
        raise SystemExit("the main menu did not confirm the module")


def to_live_screen(q7, module):
    """From the main menu to the carotid study's first DOPPLER step, once its
    live stream runs: the study opens the patient-information screen first."""
    q7.click(530, 200)  # the Studies tile
    if not q7.wait_after("studies menu - 14 records", takes_input("study_menu_buttons")):
        raise SystemExit("the studies menu did not open")
    q7.click(320, 157)  # Cerebrovascular
    q7.click(320, 97)  # Carotid Doppler
    if not q7.wait_for("studies menu - study 20 chosen"):
        raise SystemExit("the carotid study was not chosen")
    if not q7.enter_patient("SHARE TEST"):
        raise SystemExit("the patient-information screen did not take the patient")
    if not module.wait_for("sweep rate"):
        raise SystemExit("the live screen did not start its stream")
    time.sleep(scaled(2))  # let it settle


def run(paths, out, seconds, flood):
    q7win, q7sim, make_demo_root, build = paths
    e2e = E2E(out)
    root = demo_root(make_demo_root, build, "q7-share-")
    xvfb, display = start_display()
    module = Module(q7sim, root, *(["--flood"] if flood else []))
    q7 = Q7win(e2e, q7win, root, display, module.device)
    results = {}
    try:
        if not q7.wait_ready():
            raise SystemExit("q7win did not show its splash screen")
        pids = {"q7win": q7.proc.pid, "Xvfb": xvfb.pid}
        to_main_menu(q7)
        if not flood:
            time.sleep(scaled(2))
            results["main menu"] = measure(pids, seconds)
        to_live_screen(q7, module_log(e2e, root, module.proc))
        what = "live screen, module flooding" if flood else "live screen, study's rate"
        results[what] = measure(pids, seconds, module)
    finally:
        q7.stop()
        module.stop()
        xvfb.terminate()
        xvfb.wait()
        subprocess.run(["rm", "-rf", root])
    return results


def main():
    args = sys.argv[1:]
    seconds = 10.0
    if "--seconds" in args:
        i = args.index("--seconds")
        seconds = float(args[i + 1])
        del args[i:i + 2]
    json_path = None
    if "--json" in args:
        i = args.index("--json")
        json_path = args[i + 1]
        del args[i:i + 2]
    if len(args) not in (4, 5):
        sys.exit(__doc__)
    out = args[4] if len(args) == 5 else os.path.join(args[3], "tests", "shell", "processor-share")
    results = run(args[:4], out, seconds, flood=False)
    results.update(run(args[:4], out, seconds, flood=True))
    print(f"processor share over {seconds:g} s (1.0 = one whole processor):")
    rows = []
    targets = {"main menu": "< 0.01", "live screen, study's rate": "< 0.05"}
    for what, (shares, rate) in results.items():
        line = f"  {what:30s} q7win {shares['q7win']:6.1%}   Xvfb {shares['Xvfb']:6.1%}"
        rows.append({"name": f"processor share: {what}", "label": f"processor seconds a second: q7win on the {what} "
                     "/ one whole processor", "figure": shares["q7win"], "reference": 1.0, "ratio": shares["q7win"],
                     "target": targets.get(what, "")})
        if rate:
            line += f"   {rate:8.0f} packets/s = {rate / LINE_PACKETS_PER_SECOND:6.1f} x the line"
            rows.append({"name": f"packets: {what}", "label": f"packets/s: q7win's {what} / the 9600-baud line",
                         "figure": rate, "reference": LINE_PACKETS_PER_SECOND,
                         "ratio": rate / LINE_PACKETS_PER_SECOND, "target": ""})
        print(line)
    if json_path:
        with open(json_path, "w") as f:
            json.dump({"processor_share": rows}, f, indent=1)


if __name__ == "__main__":
    main()
