#!/usr/bin/env python3
"""Segmental Pressures from the main menu, as a new user runs it: q7win on a
virtual display with the simulated module on a pseudo-terminal.

usage: e2e_dualpres.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR

Studies, Arterial, Lower Extremity, Segmental Pressures (study 11): the patient's
name; the two brachial steps are passed over with Next; the
first DUALPRES pair (high thigh, PPG on both great toes) inflates both cuffs past
the systolic pressures, so that both traces flatten, then deflates them until the
pulses return; CAPTURE; on the review MARK1 is touched onto the RIGHT trace where
the pulses return, both output values are typed on the on-screen keyboard, and
Proceed goes on to the next pair, where EXIT ends the study. The end-of-study
screen shows the typed values as the pair's statuses, and q7gen's dump of the
test files shows the marks, the labels and the cuff pressures. Screenshots are
left in OUTPUT_DIR.
"""
import glob
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from q7e2e import (demo_root, E2E, patient_time, pause, Q7win, module_log, region_share, tear_down, scaled,  # noqa: E402
                   start_display, start_module, takes_input, wait_file)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, OUT = sys.argv[1:7]
e2e = E2E(OUT)
check = e2e.check

CAPTURE = (533, 443)
PROCEED = (533, 443)
EXIT = (65, 443)
NEXT = (350, 443)
INFLATE = (106, 312)
DEFLATE = (106, 373)
MOVE = (560, 375)
SET_OUTPUT = (560, 312)
ACCEPT = (533, 443)
PANEL_TOP, PANEL_ROWS, WINDOW = 46, 156, 296
RIGHT_LEFT, LEFT_LEFT = 8, 336


def menu_row(row):
    """The studies menu's row 1 to 5."""
    return 320, 97 + 60 * (row - 1)


def dump(path):
    """q7gen's dump of a test file: its fields, and both channels as lists."""
    out = subprocess.run([Q7GEN, "capture", "dump", path], capture_output=True, text=True, check=True).stdout
    fields = {"channel1": [0] * 2960, "channel2": [0] * 2960}
    for line in out.splitlines():
        if " = " not in line:
            continue
        key, value = (part.strip() for part in line.split(" = ", 1))
        if key in ("channel1", "channel2"):
            first, *samples = (int(v) for v in value.split())
            fields[key][first:first + len(samples)] = samples
        else:
            fields[key] = value.strip('"')
    return fields


def column_spans(shot, left):
    """Per column of a panel, how many rows the yellow trace covers."""
    out = subprocess.run(["convert", shot, "-crop", f"{WINDOW}x{PANEL_ROWS}+{left}+{PANEL_TOP}", "+repage",
                          "-fill", "black", "+opaque", "#FFFF00", "-fill", "white", "-opaque", "#FFFF00",
                          "-depth", "8", "gray:-"], capture_output=True, check=True).stdout
    spans = []
    for x in range(WINDOW):
        rows = [y for y in range(PANEL_ROWS) if out[y * WINDOW + x] > 128]
        spans.append(max(rows) - min(rows) + 1 if rows else 0)
    return spans


def return_column(spans):
    """The first column, after at least 40 flat ones, from which the trace swings
    again and keeps swinging: where the pulses come back."""
    for x in range(40, len(spans) - 40):
        if spans[x] > 3 and max(spans[x - 40:x]) <= 3 and sum(s > 3 for s in spans[x:x + 40]) >= 6:
            return x
    return None


def wait_traces(display, x, name, condition, timeout):
    """Screenshots until the spans of both live panels (RIGHT, LEFT) meet the
    condition: the screen shows what the program made of the module's packets.
    The last screenshot's path and the spans."""
    end = time.time() + scaled(timeout)
    while True:
        shot = e2e.screenshot(display, name)
        spans = [column_spans(shot, x + left) for left in (RIGHT_LEFT, LEFT_LEFT)]
        if condition(*spans) or time.time() > end:
            return shot, spans
        time.sleep(0.5)


def newest_patient(data):
    """The number of the temporary patient last made in the data folder."""
    numbers = [p.rsplit(".", 1)[1] for p in glob.glob(os.path.join(data, "0.*"))]
    return max((int(n) for n in numbers if n.isdigit()), default=0)


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-dualpres-e2e-")
    data = os.path.join(root, "d", "VELMTEMP")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5, control=True)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    module = module_log(e2e, root, sim)
    try:
        if not q7.wait_ready():
            return
        x, y = q7.origin

        def back_in_main_menu():
            return q7.wait_after("the module reports version 5: confirmed", takes_input("main_menu_buttons"))

        q7.click(570, 440)  # Studies on the splash screen
        if not back_in_main_menu():
            return
        menus = q7.count(takes_input("study_menu_buttons"))
        q7.click(530, 200)  # the Studies tile
        if not q7.wait_for(takes_input("study_menu_buttons"), count=menus + 1):
            return
        for row in (1, 1, 2):  # Arterial, Lower Extremity, Segmental Pressures
            q7.click(*menu_row(row))
        if not q7.wait_for("studies menu - study 11 chosen"):
            return

        # The patient's name; the other fields accepted as they are.
        if not q7.enter_patient("GREEN MARY"):
            return
        if not check(q7.wait_for("1.PDF written"), "the patient's header is written before the first step"):
            return
        patient = newest_patient(data)

        # The two brachial pressures are passed over with Next, capturing nothing.
        for brachial in (1, 2):
            if not q7.wait_for(takes_input("onepres_live_buttons"), count=brachial):
                return
            if brachial == 1:
                e2e.screenshot(display, "e2e-1-brachial-live.png")
            q7.click(*NEXT)
        if not q7.wait_after("DUALPRES - live screen of pair 3", takes_input("dualpres_live_buttons")):
            return
        patient_time(3.0)  # pulses on both toes
        e2e.screenshot(display, "e2e-2-live.png")

        # Both cuffs to the RIGHT record's 220 mmHg, past both systolic pressures
        # (25 mmHg a second): both traces go flat on the screen.
        q7.click(*INFLATE)
        if not module.wait_for("LEFT cuff: inflate to target"):
            return
        inflating = time.time()
        _, spans = wait_traces(display, x, "e2e-3-inflated.png",
                               lambda r, l: max(r[-40:]) <= 3 and max(l[-40:]) <= 3, timeout=220 / 25 + 20)
        # The traces go flat at the systolic pressures; the cuffs go on to 220.
        patient_time(max(0.0, 220 / 25 + 3 - (time.time() - inflating)))
        for side, side_spans in zip(("RIGHT", "LEFT"), spans):
            check(max(side_spans[-40:]) <= 3, f"the {side} trace is flat under the cuff (spans {side_spans[-40:]})")

        # Down at 3 mmHg a second: the pulses come back below 132 (RIGHT) and 126
        # (LEFT), about 30 s on; captured once both traces show them back.
        q7.click(*DEFLATE)
        if not module.wait_for("LEFT cuff: deflate to target"):
            return
        deflating = time.time()
        _, spans = wait_traces(display, x, "e2e-4-deflated.png",
                               lambda r, l: return_column(r) is not None and return_column(l) is not None,
                               timeout=(220 - 126) / 3 + 30)
        # A few seconds of pulses past the LEFT return, as the capture expects.
        patient_time(max(0.0, (220 - 126) / 3 + 5 - (time.time() - deflating)))
        check(all(return_column(s) is not None for s in spans),
              f"both live traces show the pulses' return (spans {spans})")
        stops = module.count("streaming off")
        q7.click(*CAPTURE)
        if not module.wait_for("streaming off", count=stops + 1):
            return
        if not q7.wait_after("DUALPRES - review of pair 3", takes_input("dualpres_review_buttons")):
            return
        pause(0.5)
        shot = e2e.screenshot(display, "e2e-5-review.png")
        spans = column_spans(shot, x + RIGHT_LEFT)
        column = return_column(spans)
        if not check(column is not None, f"the RIGHT trace shows the pulses' return (spans {spans})"):
            return

        # MARK1 onto the return, by touch.
        q7.click(*MOVE)
        if not q7.wait_for("DUALPRES - review mode 1"):
            return
        q7.click(7 + column, 120)
        if not q7.wait_for("DUALPRES - RIGHT mark 1 at sample"):
            return
        pause(0.5)
        e2e.screenshot(display, "e2e-6-mark1.png")

        # Both values typed: RIGHT first, then LEFT.
        q7.click(*SET_OUTPUT)
        if not q7.wait_for(takes_input("keyboard_buttons")):
            return
        q7.type("128")
        if not q7.wait_for('keyboard - "128"'):
            return
        pause(0.3)
        e2e.screenshot(display, "e2e-7-set-right-output.png")
        q7.click(*ACCEPT)
        if not q7.wait_for(takes_input("keyboard_buttons"), count=2):
            return
        q7.type("124")
        q7.click(*ACCEPT)
        if not q7.wait_after("DUALPRES - review of pair 3", takes_input("dualpres_review_buttons")):
            return
        pause(0.5)
        e2e.screenshot(display, "e2e-8-outputs.png")
        q7.click(*PROCEED)
        if not check(wait_file(os.path.join(data, f"4.{patient}")), "the pair wrote both test files"):
            return

        if not q7.wait_after("DUALPRES - live screen of pair 5", takes_input("dualpres_live_buttons")):
            return
        q7.click(*EXIT)
        if not q7.wait_for(takes_input("eos_buttons")):
            return
        pause(0.5)
        shot = e2e.screenshot(display, "e2e-9-end-of-study.png")
        listed = [line for line in q7.lines() if line.startswith("end-of-study screen - ")]
        check(any("2 done" in line for line in listed), f"the end-of-study screen lists the pair done ({listed})")
        # The status column: the typed values on the pair's rows (the third and
        # fourth), nothing on the brachials' rows above them.
        def status_ink(row):
            top = y + 37 + 16 * row
            return region_share(shot, (x + 380, top, x + 420, top + 14), lambda p: sum(p) < 300)
        inks = [status_ink(row) for row in range(4)]
        check(inks[0] == 0 and inks[1] == 0 and inks[2] > 0.05 and inks[3] > 0.05,
              f"the pair's rows show their values as statuses (ink {inks})")

        right, left = dump(os.path.join(data, f"3.{patient}")), dump(os.path.join(data, f"4.{patient}"))
        check(right.get("output_label") == "128", f"RIGHT output value {right.get('output_label')}")
        check(left.get("output_label") == "124", f"LEFT output value {left.get('output_label')}")
        start = int(right.get("window_start", "0"))
        mark1 = int(right.get("mark1", "-1"))
        check(mark1 == start + column, f"RIGHT mark 1 {mark1} at the touched column ({start} + {column})")
        check(int(right.get("mark2", "-1")) == int(right.get("window_end", "0")), "RIGHT mark 2 at the window's end")
        pressure = right["channel2"][mark1]
        check(110 <= pressure <= 140, f"the cuff pressure at the pulses' return {pressure} (systolic 132)")
        peak = max(right["channel2"][:int(right.get("window_end", "0")) + 1])
        check(215 <= peak <= 225, f"the recorded cuff pressure reached the target ({peak})")
        check(right.get("probe") == "5" and left.get("probe") == "6", "PPG on both toes")

        q7.click(*EXIT)
        if not back_in_main_menu():
            return
        q7.click(80, 440)  # Shutdown
        status = q7.wait_exit(20)
        check(status == 0, f"Shutdown ends the program with status 0 (got {status})")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
