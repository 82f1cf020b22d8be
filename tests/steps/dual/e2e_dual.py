#!/usr/bin/env python3
"""The dual steps from the main menu, as a new user runs them: q7win on a virtual
display with the simulated module on a pseudo-terminal.

usage: e2e_dual.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR

Studies, Venous, Venous Refill (PPG): both legs' traces run live; the RIGHT pane
is touched and kept; the patient does a calf pump (q7sim's control line) and the
dip and refill are captured; Proceed walks both pairs, the notes steps that
follow are passed over with nothing typed, and the end-of-study
screen lists the four DUALPPG steps as done. q7gen's dump of the test files shows
their probes, counts and windows, and the dip.

Studies, Arterial, Lower Extremity, Segmental PVR: Inflate takes both cuffs to
their target, the capture records the pressure under the traces and the module's
PVR value (word 30). Screenshots are left in OUTPUT_DIR.
"""
import glob
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from q7e2e import (demo_root, E2E, patient_time, pause, Q7win, module_log, tear_down, start_display,  # noqa: E402
                   scaled, start_module, takes_input, wait_file)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, OUT = sys.argv[1:7]
e2e = E2E(OUT)
check = e2e.check

CAPTURE = (533, 443)
PROCEED = (533, 443)
EXIT = (65, 443)
INFLATE = (106, 312)
RIGHT_PANE = (155, 123)
RIGHT_KEEP = (155, 162)
REFILL_S = 6


def menu_row(row):
    """The studies menu's row 1 to 5."""
    return 320, 97 + 60 * (row - 1)




def dump(path):
    """q7gen's dump of a test file: its fields, and channel 1 as a list."""
    out = subprocess.run([Q7GEN, "capture", "dump", path], capture_output=True, text=True, check=True).stdout
    fields = {"channel1": [0] * 2960}
    for line in out.splitlines():
        if " = " not in line:
            continue
        key, value = (part.strip() for part in line.split(" = ", 1))
        if key == "channel1":
            first, *samples = (int(v) for v in value.split())
            fields["channel1"][first:first + len(samples)] = samples
        elif key != "channel2":
            fields[key] = value.strip('"')
    return fields


def yellow_pixels(shot, left, top, width=296, height=156):
    """How many trace-yellow pixels a panel of a screenshot shows."""
    out = subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{left}+{top}", "+repage", "-fill", "black",
                          "+opaque", "#FFFF00", "-fill", "white", "-opaque", "#FFFF00", "-format",
                          "%[fx:round(mean*w*h)]", "info:"], capture_output=True, text=True, check=True).stdout
    return int(float(out.strip() or 0))


def newest_patient(data):
    """The number of the temporary patient last made in the data folder."""
    numbers = [p.rsplit(".", 1)[1] for p in glob.glob(os.path.join(data, "0.*"))]
    return max((int(n) for n in numbers if n.isdigit()), default=0)


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-dual-e2e-")
    data = os.path.join(root, "d", "VELMTEMP")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5, options=("--refill", f"{REFILL_S},{REFILL_S}"),
                               control=True)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    module = module_log(e2e, root, sim)
    try:
        if not q7.wait_ready():
            return
        x, y = q7.origin

        def at(point):
            return x + point[0], y + point[1]

        # Each click follows what the program reported: a new screen drops what came
        # before it was waiting, and says when a click is its own.
        opened = [0]

        def open_study(rows, study):
            menus = q7.count(takes_input("study_menu_buttons"))
            q7.click(530, 200)  # the Studies tile
            if not q7.wait_for(takes_input("study_menu_buttons"), count=menus + 1):
                return False
            for row in rows:
                q7.click(*menu_row(row))
            if not q7.wait_for(f"studies menu - study {study} chosen"):
                return False
            # Each study runs for a new patient, whose details come first.
            opened[0] += 1
            return q7.enter_patient(f"DUAL PATIENT {opened[0]}", visit=opened[0])

        def live_screen(program, pair):
            """Waits until the pair's live screen takes its input (it has asked the
            module for the stream before)."""
            return q7.wait_after(f"{program} - live screen of pair {pair}", takes_input(f"{program.lower()}_live_buttons"))

        def review(program, pair):
            return q7.wait_after(f"{program} - review of pair {pair}", takes_input("dual_review_buttons"))

        def back_in_main_menu():
            return q7.wait_after("the module reports version 5: confirmed", takes_input("main_menu_buttons"))

        q7.click(570, 440)  # Studies on the splash screen
        if not back_in_main_menu():
            return

        # ---- Venous Refill (PPG) ----------------------------------------------------
        if not open_study([3, 1], 30):
            return
        if not live_screen("DUALPPG", 1):
            return
        patient = newest_patient(data)
        patient_time(4.0)  # four seconds of both traces
        # ... and both drawn on the screen.
        end = time.time() + scaled(20)
        while True:
            shot = e2e.screenshot(display, "e2e-1-refill-live.png")
            right, left = yellow_pixels(shot, x + 8, y + 46), yellow_pixels(shot, x + 336, y + 46)
            if (right > 100 and left > 100) or time.time() > end:
                break
            time.sleep(0.2)
        check(right > 100 and left > 100, f"both traces are live (yellow pixels RIGHT {right}, LEFT {left})")

        # The RIGHT pane touched and kept: the side stops acquiring, the LEFT goes on.
        q7.click(*RIGHT_PANE)
        if not q7.wait_for("DUALPPG - RIGHT side frozen: its choices shown"):
            return
        pause(0.5)
        e2e.screenshot(display, "e2e-2-refill-choices.png")
        q7.click(*RIGHT_KEEP)
        sim.stdin.write("calf-pump\n")
        sim.stdin.flush()
        patient_time(5 + REFILL_S * 1.5)  # the pump and the refill on the LEFT trace
        e2e.screenshot(display, "e2e-3-refill-kept-and-pumped.png")
        stops = module.count("streaming off")
        q7.click(*CAPTURE)
        if not module.wait_for("streaming off", count=stops + 1):
            return
        if not review("DUALPPG", 1):
            return
        pause(0.5)
        e2e.screenshot(display, "e2e-4-refill-review.png")
        q7.click(*PROCEED)
        if not check(wait_file(os.path.join(data, f"2.{patient}")), "pair 1 wrote both test files"):
            return

        if not live_screen("DUALPPG", 3):
            return
        patient_time(2.0)  # two seconds of trace
        stops = module.count("streaming off")
        q7.click(*CAPTURE)
        if not module.wait_for("streaming off", count=stops + 1):
            return
        if not review("DUALPPG", 3):
            return
        q7.click(*PROCEED)
        if not check(wait_file(os.path.join(data, f"4.{patient}")), "pair 2 wrote both test files"):
            return

        # The notes: nothing typed.
        if not q7.pass_notes(5):
            return
        check(q7.wait_after("end-of-study screen - 9 steps, 4 done", takes_input("eos_buttons")),
              "the end-of-study screen lists 4 steps done")
        pause(0.5)
        e2e.screenshot(display, "e2e-6-refill-end-of-study.png")

        for step in range(1, 5):
            f = dump(os.path.join(data, f"{step}.{patient}"))
            count, end, start = (int(f.get(k, "0")) for k in ("sample_count", "window_end", "window_start"))
            want_probe = "5" if step % 2 else "6"
            check(f.get("study_name") == "00000030.sty", f"{step}.{patient} names the study")
            check(f.get("probe") == want_probe, f"{step}.{patient} probe {f.get('probe')} (want {want_probe})")
            check("flags" not in f, f"{step}.{patient} has a result (flags {f.get('flags')})")
            check(count > 10, f"{step}.{patient} holds samples ({count})")
            check(end == count - 1 and start == end - 296, f"{step}.{patient} window {start}..{end} of {count}")
            check(int(f.get("capture_time", "0")) > 1_600_000_000, f"{step}.{patient} has its capture time")
        # The LEFT leg acquired through the calf pump: its trace dips and refills.
        trace = dump(os.path.join(data, f"2.{patient}"))["channel1"]
        count = int(dump(os.path.join(data, f"2.{patient}")).get("sample_count", "0"))
        beats = 16  # the mean over about two beats at 2 mm/s
        levels = [sum(trace[i:i + beats]) / beats for i in range(0, max(count - beats, 0))]
        if check(len(levels) > 60, f"the LEFT trace is long enough to read ({count} samples)"):
            rest, lowest, last = sum(levels[:8]) / 8, min(levels), levels[-1]
            check(rest - lowest > 50, f"the calf pump's dip (rest {rest:.0f}, lowest {lowest:.0f})")
            check(abs(last - rest) < 0.25 * (rest - lowest), f"and its refill (rest {rest:.0f}, end {last:.0f})")

        q7.click(*EXIT)  # the end-of-study screen
        if not back_in_main_menu():
            return

        # ---- Segmental PVR ---------------------------------------------------------------
        if not open_study([1, 1, 3], 12):
            return
        if not live_screen("DUALPVR", 1):
            return
        patient = newest_patient(data)
        q7.click(*INFLATE)
        if not module.wait_for("LEFT cuff: inflate to target"):
            return
        patient_time(6.0)  # 65 mmHg in 2.6 s, the PVR value 1.5 s after
        e2e.screenshot(display, "e2e-7-pvr-at-target.png")
        stops = module.count("streaming off")
        q7.click(*CAPTURE)
        if not module.wait_for("streaming off", count=stops + 1):
            return
        if not review("DUALPVR", 1):
            return
        pause(0.5)
        e2e.screenshot(display, "e2e-8-pvr-review.png")
        q7.click(*EXIT)
        if not check(wait_file(os.path.join(data, f"2.{patient}")), "the PVR pair wrote both test files"):
            return
        check(q7.wait_after("end-of-study screen - 8 steps, 2 done", takes_input("eos_buttons")),
              "the end-of-study screen lists the pair done")
        for step in (1, 2):
            path = os.path.join(data, f"{step}.{patient}")
            f = dump(path)
            out = subprocess.run([Q7GEN, "capture", "dump", path], capture_output=True, text=True).stdout
            pressures = [line for line in out.splitlines() if line.startswith("channel2")]
            end = int(f.get("window_end", "0"))
            under = 0
            for line in pressures:
                first, *samples = (int(v) for v in line.split(" = ", 1)[1].split())
                if first <= end < first + len(samples):
                    under = samples[end - first]
            want_probe = "9" if step == 1 else "10"
            check(f.get("probe") == want_probe, f"{step}.{patient} probe {f.get('probe')} (want {want_probe})")
            check(abs(under - 65) <= 3, f"{step}.{patient} pressure under the newest sample {under} (target 65)")
            check(int(f.get("module_value", "0")) > 100, f"{step}.{patient} word 30 {f.get('module_value')}")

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
