"""Helpers of the end-to-end tests: a virtual display, the simulated module on a
pseudo-terminal, q7win started on a demo root, clicks and screenshots.

    e2e = E2E(output_dir)
    xvfb, display = start_display()
    sim, device = start_module(root, version=5)
    q7 = Q7win(e2e, root, display, device)
    q7.click(570, 440)
    e2e.check(q7.wait_for("..."), "...")
"""
import os
import shutil
import subprocess
import time

TITLE = "Corvanta Q7"


class E2E:
    """The checks of one test and where its screenshots go."""

    def __init__(self, out):
        self.out = out
        self.failures = []
        os.makedirs(out, exist_ok=True)

    def check(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAIL:", what, flush=True)
        return condition

    def screenshot(self, display, name):
        path = os.path.join(self.out, name)
        subprocess.run(["import", "-display", display, "-window", "root", path], check=True)
        return path

    def wait_screen(self, display, name, point, condition, timeout=20):
        """Screenshots until the pixel at `point` meets the condition; the last one's path and pixel."""
        end = time.time() + timeout
        while True:
            path = self.screenshot(display, name)
            value = pixel(path, *point)
            if condition(value) or time.time() > end:
                return path, value
            time.sleep(0.3)

    def finish(self):
        """The test's exit status, with a summary line."""
        if self.failures:
            print(f"{len(self.failures)} check(s) failed; screenshots in {self.out}")
            return 1
        print(f"all checks passed; screenshots in {self.out}")
        return 0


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


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                          f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.split(","))


class Q7win:
    def __init__(self, e2e, q7win, root, display, device):
        self.e2e = e2e
        self.log_path = os.path.join(root, "q7win.log")
        self.log = open(self.log_path, "w")
        env = dict(os.environ, DISPLAY=display, Q7_ROOT=root, Q7_COM_1=device, Q7_DEBUG="1")
        env.pop("SDL_VIDEODRIVER", None)
        env["ASAN_OPTIONS"] = "detect_leaks=0"  # the display libraries' own allocations are not ours
        self.proc = subprocess.Popen([q7win], env=env, stdout=subprocess.DEVNULL, stderr=self.log)
        self.display = display
        self.window = None

    def lines(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def count(self, text):
        return sum(text in line for line in self.lines())

    def wait_for(self, text, timeout=30, count=1):
        end = time.time() + timeout
        while time.time() < end:
            if self.count(text) >= count:
                return True
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        return self.e2e.check(False, f"waited for {text!r}; the program wrote: {self.lines()[-15:]}")

    def find_window(self, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            found = xdotool(self.display, "search", "--name", TITLE).stdout.split()
            if found:
                self.window = found[0]
                return True
            time.sleep(0.1)
        return self.e2e.check(False, "the window opened")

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

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def start_module(q7sim, root, version, image_version=5):
    """q7sim on a pseudo-terminal, reporting firmware `version`; its process and device."""
    device_file = os.path.join(root, "q7sim.device")
    with open(device_file, "w") as out:
        sim = subprocess.Popen([q7sim, "--print-device", "--version", str(version), "--image-version",
                                str(image_version), "--received-image", os.path.join(root, "received.bin"),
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


def tear_down(e2e, q7, sim, xvfb, root):
    """Stops the program, the module and the display; keeps their logs when a check failed."""
    q7.stop()
    sim.terminate()
    sim.wait()
    xvfb.terminate()
    xvfb.wait()
    if e2e.failures:
        for name in ("q7win.log", "q7sim.log"):
            src = os.path.join(root, name)
            if os.path.exists(src):
                shutil.copy(src, os.path.join(e2e.out, name))
    shutil.rmtree(root, ignore_errors=True)
