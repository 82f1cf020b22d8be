#!/usr/bin/env python3
"""q7win on a virtual display with the simulated module on a pseudo-terminal.

usage: e2e_menus.py Q7WIN Q7SIM MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR

A demo root as ./q7 run prepares it; the module reports firmware version 4 and
the image (romv5.bin) is version 5. The test clicks through the splash screen
to the main menu, waits for the download to finish (the module then holds the
image byte for byte), opens Studies, walks the sample menu down to the
Ankle-Brachial Index (study 10), answers the message and leaves by Shutdown.
Screenshots are left in OUTPUT_DIR.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

Q7WIN, Q7SIM, MAKE_DEMO_ROOT, BUILD, OUT = sys.argv[1:6]
TITLE = "Corvanta Q7"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return condition


def start_display():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=[write_fd], stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)


def screenshot(display, name):
    path = os.path.join(OUT, name)
    subprocess.run(["import", "-display", display, "-window", "root", path], check=True)
    return path


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                          f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.split(","))


def wait_screen(display, name, point, condition, timeout=20):
    """Screenshots until the pixel at `point` meets the condition; the last one's path and pixel."""
    end = time.time() + timeout
    while True:
        path = screenshot(display, name)
        value = pixel(path, *point)
        if condition(value) or time.time() > end:
            return path, value
        time.sleep(0.3)


class Q7win:
    def __init__(self, root, display, device):
        self.log_path = os.path.join(root, "q7win.log")
        self.log = open(self.log_path, "w")
        env = dict(os.environ, DISPLAY=display, Q7_ROOT=root, Q7_COM_1=device, Q7_DEBUG="1")
        env.pop("SDL_VIDEODRIVER", None)
        env["ASAN_OPTIONS"] = "detect_leaks=0"  # the display libraries' own allocations are not ours
        self.proc = subprocess.Popen([Q7WIN], env=env, stdout=subprocess.DEVNULL, stderr=self.log)
        self.display = display
        self.window = None

    def lines(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def wait_for(self, text, timeout=30, count=1):
        end = time.time() + timeout
        while time.time() < end:
            if sum(text in line for line in self.lines()) >= count:
                return True
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        return check(False, f"waited for {text!r}; the program wrote: {self.lines()[-15:]}")

    def find_window(self, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            found = xdotool(self.display, "search", "--name", TITLE).stdout.split()
            if found:
                self.window = found[0]
                return True
            time.sleep(0.1)
        return check(False, "the window opened")

    def click(self, x, y):
        """A click at a point of the 640x480 client area."""
        xdotool(self.display, "mousemove", "--window", self.window, str(x), str(y))
        time.sleep(0.05)
        xdotool(self.display, "mousedown", "1")
        time.sleep(0.12)
        xdotool(self.display, "mouseup", "1")
        time.sleep(0.1)

    def geometry(self):
        out = xdotool(self.display, "getwindowgeometry", "--shell", self.window).stdout
        g = dict(line.split("=", 1) for line in out.split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None


def start_module(root):
    device_file = os.path.join(root, "q7sim.device")
    with open(device_file, "w") as out:
        sim = subprocess.Popen([Q7SIM, "--print-device", "--version", "4", "--image-version", "5",
                                "--received-image", os.path.join(root, "received.bin"),
                                "--log", os.path.join(root, "q7sim.log")],
                               stdin=subprocess.DEVNULL, stdout=out)
    end = time.time() + 10
    while time.time() < end:
        with open(device_file) as f:
            line = f.readline().strip()
        if line:
            return sim, line
        time.sleep(0.05)
    sim.kill()
    raise SystemExit("q7sim did not start")


def main():
    os.makedirs(OUT, exist_ok=True)
    root = tempfile.mkdtemp(prefix="q7-menus-e2e-")
    subprocess.run([MAKE_DEMO_ROOT, BUILD, root], check=True, stdout=subprocess.DEVNULL)
    xvfb, display = start_display()
    sim, device = start_module(root)
    q7 = Q7win(root, display, device)
    try:
        if not q7.find_window():
            return
        x, y, w, h = q7.geometry()
        check((w, h) == (640, 480), f"a 640x480 window (got {w}x{h})")
        # The splash picture in the top half: dark blue, not the light body below.
        _, top = wait_screen(display, "e2e-1-splash.png", (x + 320, y + 40),
                             lambda p: p[2] > p[0] and 0 < sum(p) < 300)
        check(top[2] > top[0] and 0 < sum(top) < 300, f"splash picture at the top (pixel {top})")
        time.sleep(0.5)

        q7.click(570, 440)  # Studies
        if not q7.wait_for("the image is version 5: downloading"):
            return
        time.sleep(2.0)
        screenshot(display, "e2e-2-main-menu-downloading.png")
        if not q7.wait_for("firmware check - the module reports version 5: confirmed", timeout=90):
            return
        # The tiles are on: the frame of the Studies tile's symbol is dark on the light body.
        _, frame = wait_screen(display, "e2e-3-main-menu.png", (x + 473, y + 178), lambda p: sum(p) < 200)
        check(sum(frame) < 200, f"the Studies tile is drawn (pixel {frame})")

        q7.click(530, 200)  # the Studies tile
        if not q7.wait_for("studies menu - 14 records"):
            return
        time.sleep(0.5)
        screenshot(display, "e2e-4-studies-menu.png")
        q7.click(320, 97)  # Arterial
        time.sleep(0.5)
        q7.click(320, 97)  # Lower Extremity
        time.sleep(0.5)
        screenshot(display, "e2e-5-lower-extremity.png")
        q7.click(320, 97)  # Ankle-Brachial Index
        if not q7.wait_for("studies menu - study 10 chosen"):
            return
        check(q7.wait_for("message_box - : Study 10 chosen."), "the chosen study is shown")
        time.sleep(0.5)
        screenshot(display, "e2e-6-study-chosen.png")
        q7.click(320, 340)  # OK
        # Back in the main menu, the module is checked again.
        if not q7.wait_for("the module reports version 5: confirmed", count=2):
            return
        time.sleep(0.5)
        screenshot(display, "e2e-7-back-in-the-main-menu.png")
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
        if q7.proc.poll() is None:
            q7.proc.kill()
            q7.proc.wait()
        sim.terminate()
        sim.wait()
        xvfb.terminate()
        xvfb.wait()
        if failures:
            for name in ("q7win.log", "q7sim.log"):
                src = os.path.join(root, name)
                if os.path.exists(src):
                    shutil.copy(src, os.path.join(OUT, name))
        shutil.rmtree(root, ignore_errors=True)


main()
if failures:
    print(f"{len(failures)} check(s) failed; screenshots in {OUT}")
    sys.exit(1)
print(f"all checks passed; screenshots in {OUT}")
