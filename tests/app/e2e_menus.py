#!/usr/bin/env python3
"""q7win on a virtual display with the simulated module on a pseudo-terminal.

usage: e2e_menus.py Q7WIN Q7SIM MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR

A demo root as ./q7 run prepares it; the module reports firmware version 4 and
the image (romv5.bin) is version 5. The test clicks through the splash screen
to the main menu, waits for the download to finish (the module then holds the
image byte for byte), opens Studies, walks the sample menu down to the
Ankle-Brachial Index (study 10), types the patient's name on the
patient-information screen and accepts its other fields, leaves the first
step's live screen by EXIT for the end-of-study screen,
leaves it and leaves by Shutdown. Screenshots are left in OUTPUT_DIR.
"""
import os
import sys

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, pause, Q7win, tear_down, start_display, start_module,  # noqa: E402
                   takes_input)

Q7WIN, Q7SIM, MAKE_DEMO_ROOT, BUILD, OUT = sys.argv[1:6]
e2e = E2E(OUT)
check = e2e.check


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-menus-e2e-")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=4)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    try:
        # Every click follows a line the program wrote (a new screen says when it
        # takes input, a double tap's time after the click before); the pauses
        # before screenshots are only for the pictures.
        # Ready is the splash screen drawn in the window: its picture at the top,
        # the light body below and the Studies button.
        if not q7.wait_ready():
            return
        e2e.screenshot(display, "e2e-1-splash.png")
        x, y = q7.origin
        _, _, w, h = q7.geometry() or (x, y, 0, 0)
        check((w, h) == (640, 480), f"a 640x480 window (got {w}x{h})")

        q7.click(570, 440)  # Studies
        if not q7.wait_for("the image is version 5: downloading"):
            return
        pause(2.0)
        e2e.screenshot(display, "e2e-2-main-menu-downloading.png")
        if not q7.wait_for("firmware check - the module reports version 5: confirmed", timeout=90):
            return
        # The tiles are on: the frame of the Studies tile's symbol is dark on the light body.
        _, frame = e2e.wait_screen(display, "e2e-3-main-menu.png", (x + 473, y + 178), lambda p: sum(p) < 200)
        check(sum(frame) < 200, f"the Studies tile is drawn (pixel {frame})")
        # The menu is drawn again after the check and drops clicks until it says so.
        if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                             takes_input("main_menu_buttons")):
            return

        q7.click(530, 200)  # the Studies tile
        if not q7.wait_for("studies menu - 14 records"):
            return
        if not q7.wait_for(takes_input("study_menu_buttons")):
            return
        pause(0.5)
        e2e.screenshot(display, "e2e-4-studies-menu.png")
        # Each level is clicked once the one before has opened it.
        q7.click(320, 97)  # Arterial
        if not q7.wait_for("studies menu - Arterial opened"):
            return
        q7.click(320, 97)  # Lower Extremity
        if not q7.wait_for("studies menu - Lower Extremity opened"):
            return
        pause(0.5)
        e2e.screenshot(display, "e2e-5-lower-extremity.png")
        q7.click(320, 97)  # Ankle-Brachial Index
        if not q7.wait_for("studies menu - study 10 chosen"):
            return
        # The new patient's details first: a name, the rest as they are.
        if not q7.enter_patient("DOE JANE"):
            return
        # The chosen study runs for a new temporary patient; EXIT on its first
        # step's live screen ends the run on its list.
        if not q7.wait_for(takes_input("onepres_live_buttons")):
            return
        e2e.screenshot(display, "e2e-6-first-step.png")
        q7.click(65, 443)  # EXIT
        check(q7.wait_for('end-of-study screen - 8 steps, 0 done, patient "DOE JANE"'),
              "the study's eight steps are listed for the patient")
        if not q7.wait_for(takes_input("eos_buttons")):
            return
        pause(0.5)
        e2e.screenshot(display, "e2e-7-end-of-study.png")
        # Back in the main menu, the module is checked again (the screens before
        # checked it too: only a new line tells the menu is there).
        checks = q7.count("the module reports version 5: confirmed")
        q7.click(65, 443)  # Exit
        if not q7.wait_for("the module reports version 5: confirmed", count=checks + 1):
            return
        if not q7.wait_after("the module reports version 5: confirmed", takes_input("main_menu_buttons")):
            return
        pause(0.5)
        e2e.screenshot(display, "e2e-8-back-in-the-main-menu.png")
        q7.click(80, 440)  # Shutdown
        status = q7.wait_exit(20)
        check(status == 0, f"Shutdown ends the program with status 0 (got {status})")

        with open(os.path.join(root, "c", "studies", "romv5.bin"), "rb") as f:
            image = f.read()
        received_path = os.path.join(root, "received.bin")
        received = open(received_path, "rb").read() if os.path.exists(received_path) else b""
        check(len(image) == 8193 and received == image, "the module holds the image byte for byte")
        check(os.path.isdir(os.path.join(root, "d", "VELMTEMP")), "the data folder on the USB drive")
        check(os.path.isdir(os.path.join(root, "d", "VELMPDF")), "the PDF folder on the USB drive")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
