#!/usr/bin/env python3
"""Treadmill Exercise from the main menu, as a new user runs it: q7win on a
virtual display with the simulated module on a pseudo-terminal and a print
server of the test's own.

usage: e2e_treadmill.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR PRIVATE_CUPSD OUTPUT_DIR

Studies, Arterial, Treadmill Exercise (study 40): the patient's name; the RIGHT
brachial pressure with the 8 MHz Doppler probe, its cuff inflated to the
record's target and captured; the other three pressures passed over with Next;
the walk's stopwatch started, the first symptom marked with its side and site
changed, and captured; the three DUALPRES pairs passed over; a comment typed in
the notes. The end-of-study screen lists what was done, and printing the
brachial step gives a one-step page and a job at the print server.
"""
import glob
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, pause, Q7win, module_log, scaled, start_display, start_module,  # noqa: E402
                   start_print_server, stop_print_server, takes_input, tear_down, wait_file)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, PRIVATE_CUPSD, OUT = sys.argv[1:8]
e2e = E2E(OUT)
check = e2e.check

INFLATE = (106, 251)
CAPTURE = (533, 443)
PROCEED = (533, 443)
NEXT = (350, 443)
TIMER_START = (120, 334)
TIMER_CAPTURE = (520, 454)


def menu_row(row):
    """The studies menu's row 1 to 5."""
    return 320, 97 + 60 * (row - 1)


def newest_patient(data):
    numbers = [p.rsplit(".", 1)[1] for p in glob.glob(os.path.join(data, "0.*"))]
    return max((int(n) for n in numbers if n.isdigit()), default=0)


def dump(path, what="capture"):
    out = subprocess.run([Q7GEN, what, "dump", path], capture_output=True, text=True, check=True).stdout
    return out


def field(text, key):
    for line in text.splitlines():
        if " = " in line:
            k, v = (p.strip() for p in line.split(" = ", 1))
            if k == key:
                return v.strip('"')
    return None


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-treadmill-e2e-")
    printed = os.path.join(root, "printed")
    server = start_print_server(PRIVATE_CUPSD, printed)
    os.environ["HOME"] = root  # no user's own default printer
    data = os.path.join(root, "d", "VELMTEMP")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5, control=True)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    module = module_log(e2e, root, sim)
    try:
        if not q7.wait_ready():
            return
        q7.click(570, 440)  # Studies on the splash screen
        if not q7.wait_after("the module reports version 5: confirmed", takes_input("main_menu_buttons")):
            return
        menus = q7.count(takes_input("study_menu_buttons"))
        q7.click(530, 200)  # the Studies tile
        if not q7.wait_for(takes_input("study_menu_buttons"), count=menus + 1):
            return
        for row in (1, 3):  # Arterial, Treadmill Exercise
            q7.click(*menu_row(row))
        if not q7.wait_for("studies menu - study 40 chosen"):
            return
        if not q7.enter_patient("WALKER ANN"):
            return
        if not check(q7.wait_for(".PDF written"), "the patient's header is written before the first step"):
            return
        patient = newest_patient(data)

        # The RIGHT brachial: the cuff to the record's 180 mmHg, the trace captured.
        if not q7.wait_for(takes_input("onepres_live_buttons")):
            return
        e2e.screenshot(display, "e2e-1-onepres-live.png")
        q7.click(*INFLATE)
        if not module.wait_for("RIGHT cuff: inflate to target"):
            return
        check(any("180" in line for line in module.lines()), "the target went with the inflation")
        stops = module.count("streaming off")
        q7.click(*CAPTURE)
        if not module.wait_for("streaming off", count=stops + 1):
            return
        if not q7.wait_for(takes_input("onepres_review_buttons")):
            return
        e2e.screenshot(display, "e2e-2-onepres-review.png")
        q7.click(*PROCEED)
        if not check(wait_file(os.path.join(data, f"1.{patient}")), "the brachial step wrote its test file"):
            return
        # The other three pressures are passed over.
        for shown in (2, 3, 4):
            if not q7.wait_for(takes_input("onepres_live_buttons"), count=shown):
                return
            q7.click(*NEXT)

        # The walk: stopwatch started, symptom 1 marked, its side and site changed.
        if not q7.wait_for(takes_input("timer_live_buttons")):
            return
        q7.click(*TIMER_START)
        marks = q7.count("TIMER - symptom 1: ")
        q7.key("1", "a", "a", "b", "b")
        # Each key changes symptom 1's line: the last of the five is the screen shown.
        if not q7.wait_for("TIMER - symptom 1: ", count=marks + 5):
            return
        pause(0.5)
        e2e.screenshot(display, "e2e-3-timer.png")
        q7.click(*TIMER_CAPTURE)
        if not check(wait_file(os.path.join(data, f"5.{patient}")), "the walk wrote its test file"):
            return
        timer = dump(os.path.join(data, f"5.{patient}"))
        check(field(timer, "channel2") is not None or "channel2" in timer, "the walk's capture reads back")

        # The three pairs are passed over.
        for shown in (1, 2, 3):
            if not q7.wait_for(takes_input("dualpres_live_buttons"), count=shown):
                return
            q7.click(*NEXT)

        # Notes: the protocol line kept, a comment typed, EXIT.
        if not q7.wait_for(takes_input("notes_small_buttons")):
            return
        q7.key("Down")
        # Caps Lock is still on from the patient's name: off for a comment in
        # mixed case, with the keyboard's own key.
        q7.key("Caps_Lock")
        q7.type("Calf pain at 2 min")
        if not q7.wait_for('"Calf pain at 2 min'):
            return
        pause(0.3)
        e2e.screenshot(display, "e2e-4-notes.png")
        q7.key("Escape")
        if not q7.wait_for(takes_input("eos_buttons")):
            return
        e2e.screenshot(display, "e2e-5-end-of-study.png")
        listed = [line for line in q7.lines() if line.startswith("end-of-study screen - ")]
        # The comment's second line stays empty: no status of its own.
        check(any("3 done" in line for line in listed), f"the brachial, the walk and the comment done ({listed})")
        check(not any("not part of this instrument" in line for line in q7.lines()), "no step program is missing")
        notes = dump(os.path.join(data, f"13.{patient}"))
        check("Calf pain at 2 min" in notes, "the comment is the notes line's value")

        # Print the brachial step alone: its row selected, then the step print.
        prints = len(glob.glob(os.path.join(printed, "*.prn")))
        q7.click(200, 44)
        q7.key("s")
        end = time.time() + scaled(60)
        while time.time() < end and len(glob.glob(os.path.join(printed, "*.prn"))) <= prints:
            time.sleep(0.2)
        jobs = glob.glob(os.path.join(printed, "*.prn"))
        check(len(jobs) == prints + 1, f"one job printed ({len(jobs)})")
        page = dump(os.path.join(data, f"{patient}.PDF"), "page")
        with open(os.path.join(OUT, "one-step-page.txt"), "w") as f:
            f.write(page)
        entries = [line for line in page.splitlines() if line.startswith("pressure_") and ".x = " in line]
        check(len(entries) == 1 and "pressure_A.y = 300" in page,
              f"the brachial pressure alone, placed as on a one-step page ({entries})")
        check("Calf pain" not in page, "the one-step page holds that step alone")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)
        stop_print_server(server)


main()
sys.exit(e2e.finish())
