#!/usr/bin/env python3
"""Flashwright on a virtual display with the simulated board.

usage: smoke_test.py FLASHWRIGHT SIM_LIBRARY SIMBOARD OUTPUT_DIR

1. A board that enters its bootloader on the first serial request: the dialog
   opens with OK disabled, fills with PASS lines, enables OK; the screenshots
   before and after differ on the OK button; clicking OK ends the program with
   status 0 and the board's flash holds the image.
2. No library: the failure lines, OK enabled.
3. A slow board: closing the dialog (Esc) mid-write asks first; "No" keeps it
   open, "Yes" ends the program within a few seconds.
Screenshots are left in OUTPUT_DIR.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import pause, scaled, start_display  # noqa: E402

FLASHWRIGHT, SIM_LIBRARY, SIMBOARD, OUT = sys.argv[1:5]
TITLE = "VELMORA Doppler Interface Update"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return condition


def hex_record(rtype, address, data):
    rec = [len(data), address >> 8, address & 0xFF, rtype] + list(data)
    rec.append(-sum(rec) & 0xFF)
    return ":" + "".join("%02X" % b for b in rec)


def write_hex(path, image):
    lines = [hex_record(0, off, image[off:off + 16]) for off in range(0, len(image), 16)]
    with open(path, "w") as f:
        f.write("\n".join(lines + [":00000001FF"]) + "\n")



class Run:
    def __init__(self, name, display, chip_ini=None, library=True):
        self.name = name
        self.root = tempfile.mkdtemp(prefix="flashwright-smoke-")
        programs = os.path.join(self.root, "c", "programs")
        os.makedirs(os.path.join(programs, "atisp-sim"))
        if library:
            shutil.copy(SIM_LIBRARY, os.path.join(programs, "atisp.dll"))
        if chip_ini:
            with open(os.path.join(programs, "atisp-sim", "chip.ini"), "w") as f:
                f.write("[chip]\n" + chip_ini)
        self.image = bytes((i * 7 + 3) & 0xFF for i in range(0x600))
        self.hex = os.path.join(self.root, "image.hex")
        write_hex(self.hex, self.image)
        self.log = os.path.join(self.root, "ui.log")
        self.env = dict(os.environ, DISPLAY=display, Q7_ROOT=self.root, FLASHWRIGHT_UI_LOG=self.log,
                        NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        self.env.pop("FLASHWRIGHT_COM2", None)
        # The toolkit's own allocations outlive the program; they are not ours.
        self.env["ASAN_OPTIONS"] = "detect_leaks=0"
        self.proc = subprocess.Popen([SIMBOARD, FLASHWRIGHT, self.hex], env=self.env)

    def entries(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def lines(self):
        return [e[5:] for e in self.entries() if e.startswith("line ")]

    def wait_for(self, entry, timeout=60, count=1):
        end = time.time() + scaled(timeout)
        while time.time() < end:
            if self.entries().count(entry) >= count:
                return True
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        return check(False, f"{self.name}: waited for {entry!r}; log: {self.entries()}")

    def rect(self, key):
        for e in self.entries():
            if e.startswith(key + " "):
                return [int(v) for v in e.split()[1:]]
        return None

    def rect_from_screen(self, display):
        """The dialog's client area, from the window system."""
        window = xdotool(display, "search", "--name", TITLE).stdout.split()
        if not window:
            return None
        out = xdotool(display, "getwindowgeometry", "--shell", window[0]).stdout
        g = dict(line.split("=", 1) for line in out.split())
        return [int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])]

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(scaled(timeout))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def finish(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def screenshot(display, name):
    path = os.path.join(OUT, name)
    subprocess.run(["import", "-display", display, "-window", "root", path], check=True)
    return path


def crop_differs(a, b, rect):
    x, y, w, h = rect
    geometry = f"{w}x{h}+{x}+{y}"
    result = subprocess.run(["compare", "-metric", "AE", "(", a, "-crop", geometry, ")", "(", b, "-crop", geometry, ")",
                             "null:"], capture_output=True, text=True)
    return float(result.stderr.split()[0]) > 0


def colours(path, rect):
    x, y, w, h = rect
    out = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "-format", "%k", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return int(out)


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)


def successful_run(display):
    run = Run("success", display, "boot_after_requests = 1\ndelay_ms = 40\n")
    try:
        if not run.wait_for("line Firmware File Name: " + run.hex):
            return
        pause(0.3)
        early = screenshot(display, "flashwright-start.png")
        if not run.wait_for("ok enabled"):
            return
        pause(0.7)
        final = screenshot(display, "flashwright-done.png")
        entries = run.entries()
        check(entries[0] == "ok disabled", f"dialog opens with OK disabled: {entries[:2]}")
        expected = ["Firmware File Name: " + run.hex, "Beginning ISP Programming Routine.....", "Initializing......PASS",
                    "Device selection......PASS", "Hardware selection......PASS", "Opening USB port......PASS",
                    "Reading the bootloader version: 1.1.2......PASS", "Reading the security byte: ff......PASS",
                    "Erasing FLASH......PASS", "Blank checking FLASH memory......PASS", "Filling buffer with 00......PASS",
                    "Parsing HEX file......PASS", "Programming FLASH......PASS", "Verifying FLASH......PASS",
                    "Writing the security byte: ff......PASS", "Switching to appli mode......PASS",
                    "DEVICE REPROGRAMMING COMPLETED SUCCESSFULLY......PASS"]
        check(run.lines() == expected, f"lines: {run.lines()}")
        check(f"title {TITLE}" in entries, "title")
        ok = run.rect("okbutton")
        listbox = run.rect("list")
        client = run.rect("client")
        if not check(ok and listbox and client, "geometry logged"):
            return
        # The template: OK right of the list, both near the top; list 241x156 and
        # OK 50x14 of a 320x200 client area.
        check(abs(listbox[2] / client[2] - 241 / 320) < 0.02 and abs(listbox[3] / client[3] - 156 / 200) < 0.02,
              f"list size {listbox} in {client}")
        check(abs(ok[2] / client[2] - 50 / 320) < 0.02 and ok[0] > listbox[0] + listbox[2], f"OK at {ok}")
        check(crop_differs(early, final, ok), "OK button looks different once enabled")
        check(colours(final, listbox) > 8, "list shows text")
        xdotool(display, "mousemove", str(ok[0] + ok[2] // 2), str(ok[1] + ok[3] // 2), "click", "1")
        status = run.wait_exit(10)
        check(status == 0, f"OK ends the program with status 0 (got {status})")
        check("closed ok" in run.entries(), "closed by OK")
        with open(os.path.join(run.root, "c", "programs", "atisp-sim", "flash.bin"), "rb") as f:
            flash = f.read()
        check(flash == run.image + b"\xff" * (0x8000 - len(run.image)), "flash holds the image")
    finally:
        run.finish()


def failed_run(display):
    run = Run("no library", display, library=False)
    try:
        if not run.wait_for("ok enabled"):
            return
        run.wait_for("line Please Contact VELMORA Technical Support", 10)
        pause(0.5)
        screenshot(display, "flashwright-no-library.png")
        check(run.lines()[1:] == ["Beginning ISP Programming Routine.....", "atisp.dll not found",
                                  "Please Contact VELMORA Technical Support"], f"failure lines: {run.lines()}")
        run.proc.terminate()
        run.wait_exit(10)
    finally:
        run.finish()


def close_while_programming(display):
    # A slow board keeps the worker writing for several seconds, on the wall
    # clock whatever the build: the short pauses below must stay inside that
    # time, so they are not scaled.
    run = Run("close", display, "delay_ms = 400\n")
    try:
        if not run.wait_for("line Erasing FLASH......PASS", 30):
            return
        listbox = run.rect_from_screen(display)
        if not check(listbox, "dialog window found"):
            return

        def ask_to_close():
            # Keyboard focus comes with a click; the list keeps no selection.
            xdotool(display, "mousemove", str(listbox[0] + 40), str(listbox[1] + 40), "click", "1")
            time.sleep(0.2)
            xdotool(display, "key", "Escape")

        ask_to_close()
        if not run.wait_for("confirm shown", 10):
            return
        time.sleep(0.5)
        screenshot(display, "flashwright-confirm.png")
        xdotool(display, "key", "Escape")
        run.wait_for("confirm no", 10)
        time.sleep(0.3)
        check(run.proc.poll() is None and not any(e.startswith("closed") for e in run.entries()),
              "answering No keeps the dialog")
        ask_to_close()
        if not run.wait_for("confirm shown", 10, count=2):
            return
        time.sleep(0.3)
        xdotool(display, "key", "alt+y")
        if not run.wait_for("confirm yes", 10):
            return
        status = run.wait_exit(6)
        check(status is not None, "program ends within a few seconds of Yes")
        check(status == 1, f"an unfinished run does not report success (status {status})")
        check("ok enabled" not in run.entries(), "the worker had not finished")
    finally:
        run.finish()


def main():
    os.makedirs(OUT, exist_ok=True)
    xvfb, display = start_display()
    try:
        successful_run(display)
        failed_run(display)
        close_while_programming(display)
    finally:
        xvfb.terminate()
        xvfb.wait()
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed; screenshots in", OUT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
