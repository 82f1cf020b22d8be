#!/usr/bin/env python3
"""q7win driven by the serial touch screen, in full screen.

usage: e2e_touch.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR CONTROLLER

The demo root's setup.hdw gets a touch screen of CONTROLLER (dynapro or
elotouch) on COM3 with calibration words that map its raw points onto the
screen; q7sim plays it on a pseudo-terminal. The first splash goes full screen
on its own, a tap on Studies opens the main menu and a tap on its Studies tile
the studies menu: no mouse or key is used. Screenshots are left in OUTPUT_DIR.
"""
import os
import sys
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, Q7win, configure_touch, scaled, start_display, start_module, start_touch, takes_input,
                   tear_down)  # noqa: E402

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, OUT, CONTROLLER = sys.argv[1:8]
DISPLAY_SIZE = (1024, 768)  # start_display's screen
# Raw controller points onto the 640 x 480 screen: 10 bits, or 12 for ELOTOUCH.
CALIBRATION = {"dynapro": (0, 6250, 0, 4688), "elotouch": (0, 1563, 0, 1172)}[CONTROLLER]
e2e = E2E(OUT)
check = e2e.check


def tap(peer, x, y):
    peer.stdin.write(f"tap {x} {y} 150\n")
    peer.stdin.flush()


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, f"q7-touch-{CONTROLLER}-e2e-")
    configure_touch(Q7GEN, root, CONTROLLER, (*CALIBRATION, 0))
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)  # up to date: the menu comes on at once
    touch, touch_device = start_touch(Q7SIM, root, CONTROLLER, CALIBRATION)
    os.environ["Q7_COM_3"] = touch_device
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    try:
        if not q7.wait_for("set_display_mode - full screen"):
            return
        if not q7.wait_for(takes_input("splash_buttons")):
            return
        geometry = None
        end = time.time() + scaled(10)
        while time.time() < end and geometry != (0, 0) + DISPLAY_SIZE:
            found = q7.xdotool("search", "--onlyvisible", "--name", "^Corvanta Q7$").stdout.split()
            if len(found) == 1:
                q7.window = found[0]
                geometry = q7.geometry()
            time.sleep(0.1)
        check(geometry == (0, 0) + DISPLAY_SIZE, f"the touch screen's splash covers the display (it is {geometry})")
        e2e.screenshot(display, f"e2e-{CONTROLLER}-1-splash.png")

        tap(touch, 570, 440)  # Studies on the splash screen
        if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                             takes_input("main_menu_buttons")):
            return
        e2e.screenshot(display, f"e2e-{CONTROLLER}-2-main-menu.png")
        tap(touch, 530, 200)  # the Studies tile
        if not q7.wait_for("studies menu - 14 records"):
            return
        if not q7.wait_for(takes_input("study_menu_buttons")):
            return
        e2e.screenshot(display, f"e2e-{CONTROLLER}-3-studies.png")
    finally:
        touch.terminate()
        touch.wait()
        tear_down(e2e, q7, sim, xvfb, root)


if __name__ == "__main__":
    main()
    sys.exit(e2e.finish())
