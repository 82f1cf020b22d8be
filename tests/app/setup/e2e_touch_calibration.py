#!/usr/bin/env python3
"""Touch calibration end to end, by touch alone: q7win in full screen on a virtual
display, q7sim as a DYNAPRO touch screen on a pseudo-terminal.

usage: e2e_touch_calibration.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR

setup.hdw starts with calibration words a little off the screen's true mapping
(the big menu keys are still hit). Setup, three taps on the hidden pane, Video
setup, Calibrate TOUCH: the eight targets are touched at raw points, Save. The
record then holds the fit of those raw points, and a touch near the edge of a key,
which the old words put outside it, now lands on it. A second calibration aborted
on its third target leaves setup.hdw as it was.
"""
import hashlib
import os
import sys

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from q7e2e import (demo_root, E2E, Q7win, configure_touch, open_setup_menu, setup_fields, start_display,  # noqa: E402
                   start_module, start_touch, takes_input, tear_down)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, OUT = sys.argv[1:7]
TRUE_WORDS = (0, 6250, 0, 4688)  # raw 0..1023 onto 640 x 480
OLD_WORDS = (12, 6250, -9, 4688, 0)  # 7.5 pixels left, 4.2 down of the truth
TARGETS = [(20, 20), (320, 20), (619, 20), (619, 240), (619, 459), (320, 459), (20, 459), (20, 240)]
e2e = E2E(OUT)
check = e2e.check


def raw(x, y):
    """A raw point the true mapping puts at (x, y)."""
    return x * 10000 // TRUE_WORDS[1], y * 10000 // TRUE_WORDS[3]


def expected_words():
    """The calibration's integer arithmetic on the raw points the test touches."""
    points = [raw(x, y) for x, y in TARGETS]
    left = sum(points[i][0] for i in (0, 7, 6)) // 3
    right = sum(points[i][0] for i in (2, 3, 4)) // 3
    top = sum(points[i][1] for i in (0, 1, 2)) // 3
    bottom = sum(points[i][1] for i in (6, 5, 4)) // 3
    x_scale, y_scale = 6000000 // (right - left), 4400000 // (bottom - top)
    return [left - 200000 // x_scale, x_scale, top - 200000 // y_scale, y_scale, 3]


def touch_words(root):
    words = setup_fields(Q7GEN, root).get("touch_calibration")
    return None if words is None else [int(w) for w in words.split()]


def setup_hash(root):
    with open(os.path.join(root, "c", "studies", "setup.hdw"), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-touch-calibration-e2e-")
    configure_touch(Q7GEN, root, "dynapro", OLD_WORDS)
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)
    touch, touch_device = start_touch(Q7SIM, root, "dynapro", TRUE_WORDS)
    os.environ["Q7_COM_3"] = touch_device
    q7 = Q7win(e2e, Q7WIN, root, display, device)

    def tap(x, y):
        touch.stdin.write(f"tap {x} {y} 150\n")
        touch.stdin.flush()

    def tap_raw(x, y):
        touch.stdin.write(f"tap raw {x} {y} 150\n")
        touch.stdin.flush()

    def open_screen(table, x, y):
        before = q7.count(takes_input(table))
        tap(x, y)
        return q7.wait_for(takes_input(table), count=before + 1)

    def to_video_setup():
        return (open_screen("options_buttons", 107, 200) and open_setup_menu(q7, tap)
                and open_screen("video_setup_buttons", 320, 70))

    try:
        if not q7.wait_for("set_display_mode - full screen") or not q7.wait_for(takes_input("splash_buttons")):
            return
        tap(570, 440)  # Studies on the splash
        if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                             takes_input("main_menu_buttons")):
            return
        if not to_video_setup():
            return
        # Each target's screen is counted before the touch that opens it.
        shown = q7.count(takes_input("touch_target_buttons"))
        tap(320, 115)  # Calibrate TOUCH
        for i, (x, y) in enumerate(TARGETS):
            if not q7.wait_for(takes_input("touch_target_buttons"), count=shown + 1):
                return
            shown += 1
            if i == 0:
                e2e.screenshot(display, "e2e-touch-1-target.png")
            verifying = q7.count(takes_input("touch_verify_buttons"))
            tap_raw(*raw(x, y))
        if not q7.wait_for(takes_input("touch_verify_buttons"), count=verifying + 1):
            return
        e2e.screenshot(display, "e2e-touch-2-verify.png")
        if not open_screen("video_setup_buttons", 170, 240):  # Save
            return
        words = touch_words(root)
        check(words == expected_words(), f"the record holds the fit {expected_words()} (got {words})")
        if not open_screen("setup_menu_buttons", 320, 415):  # video EXIT
            return
        # The setup menu's EXIT row ends at y 470: the old words put a touch at 468
        # four pixels lower, outside it; the new ones on it.
        check(open_screen("main_menu_buttons", 320, 468), "a touch at the key's edge hits it with the new words")

        # Abort on the third target: the record stays as it was.
        if not to_video_setup():
            return
        saved = setup_hash(root)
        shown = q7.count(takes_input("touch_target_buttons"))
        tap(320, 115)  # Calibrate TOUCH
        for i in range(3):
            if not q7.wait_for(takes_input("touch_target_buttons"), count=shown + 1):
                return
            shown += 1
            if i < 2:
                tap_raw(*raw(*TARGETS[i]))
        if not open_screen("video_setup_buttons", 320, 240):  # Abort
            return
        check(setup_hash(root) == saved, "Abort on the third target leaves setup.hdw byte for byte")
    finally:
        touch.terminate()
        touch.wait()
        tear_down(e2e, q7, sim, xvfb, root)


if __name__ == "__main__":
    main()
    sys.exit(e2e.finish())
