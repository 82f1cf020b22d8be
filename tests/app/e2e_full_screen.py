#!/usr/bin/env python3
"""Full screen on a display without a window manager, as a kiosk runs q7win.

usage: e2e_full_screen.py Q7WIN Q7SIM MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR

The main menu's hidden full-screen key (M) makes the window cover the whole
1024x768 display with the menu scaled to it: the title band, the Studies tile
and the EXIT key show where the scale puts them, and a click on the scaled
Studies tile opens the studies menu. EXIT there comes back to the menu, still
full screen, and the key again gives the 640x480 window back. Screenshots are
left in OUTPUT_DIR.
"""
import os
import sys

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import demo_root, E2E, Q7win, tear_down, start_display, start_module, takes_input  # noqa: E402

Q7WIN, Q7SIM, MAKE_DEMO_ROOT, BUILD, OUT = sys.argv[1:6]
DISPLAY_SIZE = (1024, 768)  # start_display's screen
e2e = E2E(OUT)
check = e2e.check


def dark(p):
    return sum(p) < 250


def light(p):
    return sum(p) > 600


def red(p):
    return p[0] > 140 and p[1] < 100 and p[2] < 100


# Points of the main menu in its 640x480 picture and what each shows: the title
# band, the frame of the Studies tile's symbol, the body between the tiles and
# the EXIT key, and the stem of the E of the EXIT key's red caption.
MENU = (((320, 10), dark), ((473, 178), dark), ((620, 380), light), ((62, 443), red))


def menu_shown(e2e_, display, name, origin, scale):
    points = [(origin[0] + round(x * scale), origin[1] + round(y * scale)) for (x, y), _ in MENU]
    _, colours = e2e_.wait_pixels(display, name, points,
                                  lambda values: all(ok(c) for (_, ok), c in zip(MENU, values)))
    for ((x, y), ok), point, colour in zip(MENU, points, colours):
        check(ok(colour), f"{name}: the menu's point ({x}, {y}) shows at {point} (pixel {colour})")


def press_m(q7):
    """The key M, typed into the window: without a window manager the window
    takes the keyboard only when it is given the focus."""
    q7.xdotool_or_fail("windowfocus", "--sync", q7.window)
    q7.xdotool_or_fail("key", "m")


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-full-screen-e2e-")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)  # up to date: the menu comes on at once
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    try:
        if not q7.wait_ready():
            return
        # Each click and key follows what the program reported: a new screen drops
        # what came before it was waiting, and says when input is its own.
        q7.click(570, 440)  # Studies on the splash screen
        if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                             takes_input("main_menu_buttons")):
            return
        menu_shown(e2e, display, "e2e-1-windowed.png", q7.origin, 1.0)

        press_m(q7)
        if not q7.wait_for("set_display_mode - full screen"):
            return
        # The menu drawn again at its new size drops what came before it waits.
        if not q7.wait_after("set_display_mode - full screen", takes_input("main_menu_buttons")):
            return
        geometry = q7.geometry()
        check(geometry == (0, 0) + DISPLAY_SIZE, f"the window covers the display (it is {geometry})")
        scale = DISPLAY_SIZE[0] / 640
        menu_shown(e2e, display, "e2e-2-full-screen.png", (0, 0), scale)

        # The scaled picture takes its clicks where it shows its keys.
        menus = q7.count(takes_input("main_menu_buttons"))
        q7.xdotool_or_fail("mousemove", "--sync", str(round(530 * scale)), str(round(200 * scale)),
                           "mousedown", "1", "sleep", "0.1", "mouseup", "1")
        if not q7.wait_after("studies menu - 14 records", takes_input("study_menu_buttons")):
            return
        e2e.screenshot(display, "e2e-3-full-screen-studies.png")
        q7.xdotool_or_fail("mousemove", "--sync", str(round(65 * scale)), str(round(443 * scale)),
                           "mousedown", "1", "sleep", "0.1", "mouseup", "1")
        if not q7.wait_for(takes_input("main_menu_buttons"), count=menus + 1):
            return
        menu_shown(e2e, display, "e2e-4-full-screen-menu-again.png", (0, 0), scale)

        press_m(q7)
        if not q7.wait_for("set_display_mode - windowed: 640x480", count=2):
            return
        geometry = q7.geometry()
        check(geometry is not None and geometry[2:] == (640, 480), f"a 640x480 window again (it is {geometry})")
        if geometry:
            menu_shown(e2e, display, "e2e-5-windowed-again.png", geometry[:2], 1.0)
        check(not any("full screen is not possible" in line for line in q7.lines()),
              "full screen was possible without a window manager")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


if __name__ == "__main__":
    main()
    sys.exit(e2e.finish())
