#!/usr/bin/env python3
"""q7win on a root nobody prepared, from the build and from an installation.

usage: e2e_fresh_root.py Q7WIN BUILD_DIR OUTPUT_DIR

The program built, started on an empty root, opens its splash screen with its
own pictures and writes the default setup.hdw. Installed with `cmake --install`
into a temporary prefix, it does the same from there; with one of the installed
pictures removed it names that file and ends with status 3 instead.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import E2E, Q7win, scaled, start_display  # noqa: E402

Q7WIN, BUILD, OUT = sys.argv[1:4]
e2e = E2E(OUT)
check = e2e.check

SETUP_SIZE = 856
INSTALLED = ["bin/q7win", "bin/flashwright", "bin/q7sim", "bin/q7gen", "share/q7win/_bmp/kartika-DAXO.ttf",
             "share/q7win/_bmp/glbl_exit_n.bmp", "lib/q7win/atisp.dll", "lib/q7win/libcdrvxd32.so"]


def continue_without_usb_drive(q7, display, name):
    """An empty root has no USB drive D:: the splash screen first asks for one.
    Cancel (continue with temporary storage) once the box shows; a press that
    came before the box took input is pressed again, and Cancel's place is blank
    on the splash screen behind it."""
    if not q7.wait_for("message_box - USB Drive not found"):
        return False
    found = q7.xdotool("search", "--onlyvisible", "--name", "^Corvanta Q7$").stdout.split()
    if not check(len(found) == 1, f"{name}: one window (found {found})"):
        return False
    q7.window = found[0]
    x, y = (q7.geometry() or (0, 0))[:2]
    box_up = lambda p: p[0] > 100 and p[1] < 40 and p[2] < 40  # the box's dark red band
    shot = f"e2e-{name}-usb-box.png"
    _, band = e2e.wait_screen(display, shot, (x + 320, y + 113), box_up)
    for _ in range(5):
        if not box_up(band):
            return True
        q7.click(79, 344)  # Cancel
        _, band = e2e.wait_screen(display, shot, (x + 320, y + 113), lambda p: not box_up(p), timeout=5)
    return check(False, f"{name}: the USB drive box went away after Cancel")


def opens_on_an_empty_root(q7win, display, work, name):
    """The splash screen on an empty root, and the defaults written into it."""
    root = os.path.join(work, name + "-root")
    logs = os.path.join(work, name + "-logs")
    os.makedirs(root)
    os.makedirs(logs)
    q7 = Q7win(e2e, q7win, root, display, "", log_dir=logs)
    try:
        if continue_without_usb_drive(q7, display, name) and q7.wait_ready():
            e2e.screenshot(display, f"e2e-{name}-splash.png")
            _, _, w, h = q7.geometry() or (0, 0, 0, 0)
            check((w, h) == (640, 480), f"{name}: a 640x480 window (got {w}x{h})")
        setup = os.path.join(root, "c", "studies", "setup.hdw")
        check(os.path.isfile(setup) and os.path.getsize(setup) == SETUP_SIZE,
              f"{name}: the default setup.hdw was written ({setup})")
    finally:
        q7.stop()
        if e2e.failures:
            shutil.copy(q7.log_path, os.path.join(OUT, f"{name}-q7win.log"))


def names_a_missing_picture(q7win, work):
    """Headless: the message goes to stderr, and the program ends at once."""
    root = os.path.join(work, "missing-root")
    env = dict(os.environ, Q7_ROOT=root, Q7_HEADLESS="1", ASAN_OPTIONS="detect_leaks=0")
    env.pop("Q7_ASSETS", None)
    run = subprocess.run([q7win], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=scaled(60))
    check(run.returncode == 3, f"a missing picture ends the program with status 3 (got {run.returncode})")
    check("The program's file _bmp\\glbl_exit_n.bmp is missing." in run.stderr,
          f"the missing picture is named; the program wrote: {run.stderr[-800:]!r}")
    check("Failed to create window." not in run.stderr, "no \"Failed to create window.\"")


def main():
    work = tempfile.mkdtemp(prefix="q7-fresh-root-e2e-")
    xvfb, display = start_display()
    try:
        opens_on_an_empty_root(Q7WIN, display, work, "built")

        prefix = os.path.join(work, "prefix")
        install = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], capture_output=True, text=True)
        if not check(install.returncode == 0, f"cmake --install: {install.stdout[-800:]} {install.stderr[-800:]}"):
            return
        for path in INSTALLED:
            check(os.path.isfile(os.path.join(prefix, path)), f"the installation holds {path}")
        installed = os.path.join(prefix, "bin", "q7win")
        opens_on_an_empty_root(installed, display, work, "installed")

        os.remove(os.path.join(prefix, "share", "q7win", "_bmp", "glbl_exit_n.bmp"))
        names_a_missing_picture(installed, work)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
    sys.exit(e2e.finish())
