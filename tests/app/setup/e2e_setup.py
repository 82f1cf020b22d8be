#!/usr/bin/env python3
"""The setup screens end to end: q7win on a virtual display, the simulated module
on a pseudo-terminal with a misaligned right cuff transducer and its control pipe.

usage: e2e_setup.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR

Main menu, Setup: accept runs the menu builder's stand-in with the option text.
Setup again, three taps on the hidden pane, Diagnostics, Calibrate: Doppler
Frequency shows the difference 64; Blood Pressure with 0 and 300 mmHg applied
through the control pipe, each captured, then SAVE; Exit System ends q7win. The
record holds the new bytes, and still does after q7win starts again.
"""
import os
import re
import sys
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from q7e2e import (demo_root, E2E, Q7win, open_setup_menu, scaled, setup_fields, tear_down, start_display,  # noqa: E402
                   start_module, takes_input, wait_file)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, OUT = sys.argv[1:7]
e2e = E2E(OUT)
check = e2e.check

ZERO, PER_MMHG = 90, 10.3  # the right transducer: raw counts at 0 mmHg, counts a mmHg


def open_screen(q7, table, x, y):
    """Clicks (x, y) and waits until the screen on `table` takes input."""
    before = q7.count(takes_input(table))
    q7.click(x, y)
    return q7.wait_for(takes_input(table), count=before + 1)


def setup_bytes(root):
    values = setup_fields(Q7GEN, root)
    return tuple(int(values[k]) for k in ("right_bp_offset", "right_bp_span", "left_bp_offset", "left_bp_span"))


READOUT = re.compile(r"bpalign - raw right (-?\d+) left (-?\d+) reading right (-?\d+)")


def last_readout(q7):
    """The right raw count and reading of the alignment screen's last readout line."""
    for line in reversed(q7.lines()):
        m = READOUT.search(line)
        if m:
            return int(m.group(1)), int(m.group(3))
    return None


def wait_raw_right(q7, low, high, timeout=30):
    """Waits for a readout line with the right raw count in low..high."""
    end = time.time() + scaled(timeout)
    while time.time() < end and q7.proc.poll() is None:
        last = last_readout(q7)
        if last and low <= last[0] <= high:
            return True
        time.sleep(0.1)
    return check(False, f"the right raw count reached {low}..{high}; last readout {last_readout(q7)}")


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-setup-e2e-")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5, options=("--transducer-right", f"{ZERO},{PER_MMHG}"),
                               control=True)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    try:
        if not q7.wait_ready():
            return
        if not open_screen(q7, "main_menu_buttons", 570, 440):  # Studies on the splash
            return
        if not q7.wait_for("firmware check - the module reports version 5: confirmed", timeout=60):
            return
        # The menu is drawn again with its tiles on: a click counts once that screen takes input.
        if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                             takes_input("main_menu_buttons")):
            return
        # Setup, then accept: the menu builder's stand-in gets the option text.
        if not open_screen(q7, "options_buttons", 107, 200):
            return
        e2e.screenshot(display, "e2e-setup-1-options.png")
        if not open_screen(q7, "main_menu_buttons", 533, 443):
            return
        log = os.path.join(root, "c", "programs", "vconfig", "daxomnu.log")
        if check(wait_file(log), "the menu builder ran"):
            with open(log) as f:
                lines = f.read().splitlines()
            check(lines == ['argc=2 argv0=DAXOMNU argv1=1 0 0 0 0 0 0 0 0 0 "Demo Vascular Laboratory" grammar=ok'],
                  f"the menu builder got the option text in one argument: {lines}")

        # Setup again and three taps on the hidden pane: the setup menu.
        if not open_screen(q7, "options_buttons", 107, 200) or not open_setup_menu(q7):
            return
        if not open_screen(q7, "diagnostics_buttons", 320, 160):
            return
        if not open_screen(q7, "calibrate_buttons", 320, 64):
            return

        # Doppler Frequency: the module's two test levels are 64 apart.
        if not open_screen(q7, "doppler_alignment_buttons", 320, 70):
            return
        check(q7.wait_for("dopalign - difference 64"), "Doppler Frequency shows 64")
        e2e.screenshot(display, "e2e-setup-2-doppler.png")
        if not open_screen(q7, "calibrate_buttons", 520, 394):  # EXIT
            return

        # Blood Pressure on the bench: 0 and 300 mmHg applied, each captured.
        if not open_screen(q7, "bp_alignment_buttons", 320, 160):
            return
        sim.stdin.write("pressure right 0\n")
        sim.stdin.flush()
        if not wait_raw_right(q7, ZERO - 2, ZERO + 2):
            return
        if not open_screen(q7, "bp_alignment_buttons", 170, 275):  # R 0mm: the labels are drawn again
            return
        sim.stdin.write("pressure right 300\n")
        sim.stdin.flush()
        full = ZERO + round(300 * PER_MMHG)
        if not wait_raw_right(q7, full - 2, full + 2):
            return
        if not open_screen(q7, "bp_alignment_buttons", 170, 335):  # R 300mm
            return
        # The module reads true with the new bytes: wait for two fresh readouts.
        q7.wait_for("bpalign - raw right", count=q7.count("bpalign - raw right") + 2)
        reading = (last_readout(q7) or (None, None))[1]
        check(reading is not None and abs(reading - 300) <= 1, f"the right cuff reads 300 mmHg (read {reading})")
        e2e.screenshot(display, "e2e-setup-3-bp.png")
        if not open_screen(q7, "calibrate_buttons", 520, 455):  # SAVE
            return
        if not open_screen(q7, "diagnostics_buttons", 320, 430):  # EXIT
            return
        q7.click(320, 367)  # Exit System
        check(q7.wait_exit(30) == 0, "Exit System ends q7win")
        saved = setup_bytes(root)
        check(abs(saved[0] - ZERO) <= 2 and abs(saved[1] - 205) <= 2 and saved[2:] == (128, 128),
              f"the record holds the new right bytes and the old left ones: {saved}")

        # A second run keeps them.
        second = os.path.join(root, "second-run")
        os.makedirs(second, exist_ok=True)
        q7 = Q7win(e2e, Q7WIN, root, display, device, log_dir=second)
        if not q7.wait_ready():
            return
        check(setup_bytes(root) == saved, f"the bytes survive a restart: {setup_bytes(root)} after {saved}")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


if __name__ == "__main__":
    main()
    sys.exit(e2e.finish())
