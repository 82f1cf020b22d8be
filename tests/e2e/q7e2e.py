"""Helpers of the end-to-end tests: a virtual display, the simulated module on a
pseudo-terminal, q7win started on a demo root, clicks and screenshots.

    e2e = E2E(output_dir)
    xvfb, display = start_display()
    sim, device = start_module(q7sim, root, version=5)
    q7 = Q7win(e2e, q7win, root, display, device)
    if q7.wait_ready():
        q7.click(570, 440)
        e2e.check(q7.wait_for("..."), "...")

Every wait is for something the program or the module reports (a debug line,
a log line, a file, the screen) and gives up only after a time-out, scaled by
Q7_TIMEOUT_FACTOR for slower builds.
"""
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

TITLE = "Corvanta Q7"

# The sanitizer build runs several times slower; its tests set a larger factor.
TIMEOUT_FACTOR = float(os.environ.get("Q7_TIMEOUT_FACTOR") or 1)


def scaled(seconds):
    """A time-out in seconds, for the build under test."""
    return seconds * TIMEOUT_FACTOR


def pause(seconds):
    """A pause where the program reports nothing to wait on (a picture for the
    people reading the screenshots, a time in which nothing must happen); a
    slower build draws later, so it is scaled like the time-outs."""
    time.sleep(scaled(seconds))


def patient_time(seconds):
    """Time for the simulated patient: trace to gather, a calf pump and its
    refill. The module runs on the wall clock whatever the build, and what the
    program made of that time is checked afterwards, so it is not scaled."""
    time.sleep(seconds)


class E2EError(Exception):
    """A step of the test could not be carried out (not a check that failed)."""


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
        path, values = self.wait_pixels(display, name, [point], lambda v: condition(v[0]), timeout)
        return path, values[0]

    def wait_pixels(self, display, name, points, condition, timeout=20):
        """Screenshots until the colours at `points` together meet the condition (the
        screen shows what the program drew once it reads its events again); the
        last one's path and colours."""
        end = time.time() + scaled(timeout)
        while True:
            path = self.screenshot(display, name)
            values = pixels(path, points)
            if condition(values) or time.time() > end:
                return path, values
            time.sleep(0.2)

    def wait_picture(self, display, name, box, reference, what, inked_at_least=200, timeout=20):
        """Screenshots until the screen's region `box` shows the reference pixels (a
        list of (r, g, b), see same_picture), then checks it: every clearly coloured
        pixel of the reference shown alike and nothing where it is white, up to the
        difference of two box filters. The last screenshot's path."""
        end = time.time() + scaled(timeout)
        while True:
            path = self.screenshot(display, name)
            inked, differ, extra = same_picture(region_pixels(path, box), reference)
            if (differ <= inked // 20 and extra <= max(inked // 20, 20)) or time.time() > end:
                break
            time.sleep(0.2)
        self.check(inked >= inked_at_least, f"{what}: the page shows something ({inked} pixels)")
        self.check(extra <= max(inked // 20, 20), f"{what}: {extra} pixels inked where the reference is white")
        self.check(differ <= inked // 20, f"{what}: {differ} of {inked} inked pixels differ from the reference")
        return path

    def finish(self):
        """The test's exit status, with a summary line."""
        if self.failures:
            print(f"{len(self.failures)} check(s) failed; screenshots in {self.out}")
            return 1
        print(f"all checks passed; screenshots in {self.out}")
        return 0


def demo_root(make_demo_root, build, prefix):
    """A new demo instrument root in a temporary folder: a copy of the one the build
    made for the end-to-end tests, or made by make_demo_root where there is none."""
    root = tempfile.mkdtemp(prefix=prefix)
    made = os.path.join(build, "e2e-demo-root")
    if not os.path.isdir(made):
        subprocess.run([make_demo_root, build, root], check=True, stdout=subprocess.DEVNULL)
        return root
    shutil.copytree(made, root, symlinks=True, dirs_exist_ok=True)
    # host.ini names the date and time program by its absolute path: this root's own.
    host_ini = os.path.join(root, "host.ini")
    with open(host_ini) as f:
        text = f.read()
    with open(host_ini, "w") as f:
        f.write(text.replace(os.path.abspath(made), os.path.abspath(root)))
    return root


def start_display():
    read_fd, write_fd = os.pipe()
    # Its complaints stay on the test's output: a display that cannot be used
    # says why there. Without -noreset the server resets whenever its last
    # client leaves, and drops a client still connecting (a program starting
    # while xdotool looks for its window cannot open the display).
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=[write_fd])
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


def pixels(path, points):
    """The colours at `points` of a screenshot, as (r, g, b) tuples."""
    fmt = ";".join(f"%[fx:int(255*p{{{x},{y}}}.r)],%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]"
                   for x, y in points)
    out = subprocess.run(["convert", path, "-format", fmt, "info:"], capture_output=True, text=True,
                         check=True).stdout
    return [tuple(int(v) for v in p.split(",")) for p in out.split(";")]


def pixel(path, x, y):
    return pixels(path, [(x, y)])[0]


def region_pixels(path, box):
    """The pixels of an image's region (left, top, right, bottom), as (r, g, b) tuples."""
    left, top, right, bottom = box
    out = subprocess.run(["convert", path, "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [tuple(out[i:i + 3]) for i in range(0, len(out), 3)]


def shrink_image(path, width, height, out):
    """The image shrunk to width x height with a box filter, written to `out`."""
    subprocess.run(["convert", path, "-filter", "box", "-resize", f"{width}x{height}!", out], check=True)
    return out


def same_picture(shown, reference):
    """How two pictures of one region agree: the reference's clearly coloured
    pixels, how many of those are shown otherwise, and how many are shown inked
    where the reference is white."""
    inked = differ = extra = 0
    for a, b in zip(shown, reference):
        if sum(b) < 3 * 200:
            inked += 1
            if sum(abs(u - v) for u, v in zip(a, b)) > 3 * 80:
                differ += 1
        elif sum(b) > 3 * 245 and sum(a) < 3 * 160:
            extra += 1
    if len(shown) != len(reference):
        differ = max(inked, 1)
    return inked, differ, extra


def region_share(path, box, condition):
    """The share (0..1) of a screenshot's pixels in box (left, top, right, bottom)
    whose colour meets the condition; each (r, g, b) tuple is tested."""
    left, top, right, bottom = box
    out = subprocess.run(["convert", path, "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    colours = [tuple(out[i:i + 3]) for i in range(0, len(out), 3)]
    return sum(1 for c in colours if condition(c)) / max(len(colours), 1)


# Points of the splash screen that show it whole: the dark picture at the top,
# the light body below and the frame of the Studies button.
SPLASH = (((320, 40), lambda p: p[2] > p[0] and sum(p) < 300),
          ((320, 300), lambda p: sum(p) > 600),
          ((504, 440), lambda p: sum(p) < 450))


class Log:
    """The lines a process writes to a file as things happen."""

    def __init__(self, e2e, path, proc, who):
        self.e2e = e2e
        self.path = path
        self.proc = proc
        self.who = who

    def lines(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def count(self, text):
        return sum(text in line for line in self.lines())

    def wait_for(self, text, timeout=30, count=1):
        """True once `count` lines hold `text`; a failed check when the time-out
        passes first or the process ends."""
        end = time.time() + scaled(timeout)
        while time.time() < end:
            if self.count(text) >= count:
                return True
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if self.count(text) >= count:
            return True
        return self.e2e.check(False, f"waited for {text!r} ({count}); {self.who} wrote: {self.lines()[-15:]}")


    def wait_after(self, first, text, timeout=30):
        """True once a line holding `text` follows the last line holding `first`."""
        end = time.time() + scaled(timeout)
        while True:
            lines = self.lines()
            last = max((i for i, line in enumerate(lines) if first in line), default=None)
            if last is not None and any(text in line for line in lines[last + 1:]):
                return True
            if time.time() > end or self.proc.poll() is not None:
                return self.e2e.check(False, f"waited for {text!r} after {first!r}; {self.who} wrote: {lines[-15:]}")
            time.sleep(0.05)


def wait_file(path, timeout=20):
    """True once `path` exists; for files a program writes without a debug line."""
    end = time.time() + scaled(timeout)
    while time.time() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.1)
    return os.path.exists(path)


def header_texts(path):
    """The patient texts of a page file's header, decoded at their offsets, and
    the file's size."""
    with open(path, "rb") as f:
        data = f.read()
    fields = {"name": (32, 30), "id": (62, 30), "exam_date": (92, 22), "left_line4": (114, 41),
              "right_line1": (2, 30)}
    out = {k: struct.unpack_from(f"<{n}s", data, at)[0].split(b"\0", 1)[0].decode("latin-1")
           for k, (at, n) in fields.items()}
    out["size"] = len(data)
    return out


def takes_input(table):
    """What q7win writes once a new screen on this button table has dropped the
    input that came before it: a click from then on is the screen's."""
    return f"wait_button - the screen of {table} takes input"


# The live Doppler screen's Capture and Next, the end-of-study screen's Export and
# the export screen's Export Patient.
DOPPLER_CAPTURE = (533, 443)
DOPPLER_NEXT = (350, 443)
EOS_EXPORT = (536, 187)
EXPORT_PATIENT = (160, 312)


def menu_row(row):
    """The studies menu's row 1 to 5."""
    return 320, 97 + 60 * (row - 1)


# The options screen's hidden pane, which three taps turn into the setup menu.
UNLOCK_PANE = (238, 443)


def open_setup_menu(q7, tap=None):
    """From the options screen (main menu, Setup) to the setup menu: three taps on
    the hidden pane, each once the screen has counted the one before and the pane
    was let go. `tap` (x, y) touches the point, a click by default. True once the
    setup menu takes input."""
    tap = tap or q7.click
    before = q7.count(takes_input("setup_menu_buttons"))
    for n in (1, 2, 3):
        counted = q7.count(f"options - unlock tap {n}")
        released = q7.count("options - unlock pane released")
        tap(*UNLOCK_PANE)
        if not q7.wait_for(f"options - unlock tap {n}", count=counted + 1):
            return False
        if n < 3 and not q7.wait_for("options - unlock pane released", count=released + 1):
            return False
    return q7.wait_for(takes_input("setup_menu_buttons"), count=before + 1)


def setup_fields(q7gen, root):
    """The root's setup.hdw as q7gen dumps it: each field's name and its text."""
    setup = os.path.join(root, "c", "studies", "setup.hdw")
    dump = subprocess.run([q7gen, "setup", "dump", setup], check=True, capture_output=True, text=True).stdout
    return dict(line.split(" = ", 1) for line in dump.splitlines() if " = " in line)


def set_setup_fields(q7gen, root, **fields):
    """Rewrites the root's setup.hdw with `fields` (name = text as q7gen writes it,
    quotes and escapes included) changed and every other field kept."""
    setup = os.path.join(root, "c", "studies", "setup.hdw")
    dump = subprocess.run([q7gen, "setup", "dump", setup], check=True, capture_output=True, text=True).stdout
    lines = []
    for line in dump.splitlines():
        name = line.split(" = ", 1)[0]
        lines.append(f"{name} = {fields[name]}" if name in fields else line)
    description = os.path.join(root, "setup-fields.txt")
    with open(description, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run([q7gen, "setup", "write", description, setup], check=True, stdout=subprocess.DEVNULL)


def module_log(e2e, root, sim):
    """What the simulated module received, command by command."""
    return Log(e2e, os.path.join(root, "q7sim.log"), sim, "the module")


class Q7win:
    def __init__(self, e2e, q7win, root, display, device, log_dir=None, args=()):
        """`log_dir` keeps the program's log out of a root that must stay as the
        test laid it out (the root by default); `args` are the program's."""
        self.e2e = e2e
        self.log_path = os.path.join(log_dir or root, "q7win.log")
        self.log = open(self.log_path, "w")
        # X11 only: the display we started is the one to use, and a failure to use
        # it ends the program with its reason instead of running without a window.
        env = dict(os.environ, DISPLAY=display, Q7_ROOT=root, Q7_COM_1=device, Q7_DEBUG="1", SDL_VIDEODRIVER="x11")
        env["ASAN_OPTIONS"] = "detect_leaks=0"  # the display libraries' own allocations are not ours
        if "CUPS_SERVER" not in env:
            # Without a print server of the test's own, jobs become files in the root
            # and no question about a missing printer stops the start.
            env.update(Q7_PRINTER_BACKEND="file", Q7_PRINTER_DEFAULT="e2e",
                       Q7_PRINTER_FOLDER=os.path.join(root, "printed"))
        self.proc = subprocess.Popen([q7win, *args], env=env, stdout=subprocess.DEVNULL, stderr=self.log)
        self.debug = Log(e2e, self.log_path, self.proc, "the program")
        self.display = display
        self.window = None
        self.origin = (0, 0)

    # Its debug lines: the screens and checks report on them what they do.
    def lines(self):
        return self.debug.lines()

    def count(self, text):
        return self.debug.count(text)

    def wait_for(self, text, timeout=30, count=1):
        return self.debug.wait_for(text, timeout, count)

    def wait_window(self, ready_line, timeout=30):
        """Waits until the program's one window is shown where it stays and the
        program has written `ready_line` (a screen that takes its input from then
        on). For a start without the splash screen."""
        end = time.time() + scaled(timeout)
        while time.time() < end and self.proc.poll() is None:
            found = self.xdotool("search", "--onlyvisible", "--name", f"^{TITLE}$").stdout.split()
            if len(found) == 1 and self.count(ready_line):
                self.window = found[0]
                before = self.geometry()
                time.sleep(0.2)
                if before and self.geometry() == before:
                    self.origin = before[:2]
                    return True
            time.sleep(0.1)
        return self.e2e.check(False, f"the window showed with {ready_line!r} (status {self.proc.poll()}); "
                                     f"the program wrote: {self.lines()[-15:]}")

    def wait_after(self, first, text, timeout=30):
        return self.debug.wait_after(first, text, timeout)

    def wait_ready(self, timeout=30):
        """Waits until the program's one window is shown where it stays and the
        splash screen is drawn in it and takes input, so a click from then on
        reaches the splash; the window and its place are those of the last look."""
        end = time.time() + scaled(timeout)
        seen = "no window"
        while time.time() < end and self.proc.poll() is None:
            search = self.xdotool("search", "--onlyvisible", "--name", f"^{TITLE}$")
            found = search.stdout.split()
            seen = f"windows {found} {search.stderr.strip()}".strip()
            if len(found) == 1:
                self.window = found[0]
                before = self.geometry()
                if before:
                    shot = self.e2e.screenshot(self.display, "e2e-0-ready.png")
                    x, y = before[:2]
                    colours = pixels(shot, [(x + px, y + py) for (px, py), _ in SPLASH])
                    drawn = all(ok(c) for (_, ok), c in zip(SPLASH, colours))
                    seen = f"window {self.window} at {before}, splash pixels {colours}"
                    # A new screen drops input that came before it first waited: the
                    # splash drawn is not yet the splash taking clicks.
                    if drawn and self.geometry() == before and self.count(takes_input("splash_buttons")) >= 1:
                        self.origin = (x, y)
                        return True
            time.sleep(0.1)
        return self.e2e.check(False, f"the window showed the splash screen ({seen}; status {self.proc.poll()}); "
                                     f"the program wrote: {self.lines()[-15:]}")

    def xdotool(self, *args):
        return xdotool(self.display, *args)

    def xdotool_or_fail(self, *args):
        result = self.xdotool(*args)
        if result.returncode != 0:
            what = f"xdotool {' '.join(args)} failed with status {result.returncode}: {result.stderr.strip()}"
            self.e2e.check(False, what)
            raise E2EError(what)
        return result

    def click(self, x, y):
        """A click at a point of the 640x480 client area. One xdotool run keeps the
        move, press and release in order on one connection."""
        self.xdotool_or_fail("mousemove", "--window", self.window, str(x), str(y),
                             "mousedown", "1", "sleep", "0.1", "mouseup", "1")

    def key(self, *keys):
        """Key presses (xdotool key names) into the window, which gets the focus first."""
        self.xdotool_or_fail("windowfocus", "--sync", self.window, "key", "--delay", "60", *keys)

    def type(self, text):
        """Text typed on the keyboard into the window, which gets the focus first."""
        self.xdotool_or_fail("windowfocus", "--sync", self.window, "type", "--delay", "60", text)

    def type_capitals(self, text):
        """Text in capitals typed as an operator types it while the program's Caps
        Lock is on (the patient-information screen turns it on, as the demo's setup
        says): every letter by its own key, without Shift, which would turn it
        back to lower case."""
        self.type(text.lower())

    def enter_patient(self, name, visit=1, patient_id=""):
        """The patient-information screen a new study opens with (its `visit`-th
        showing in this run): `name` (in capitals) typed in the first field with
        the Caps Lock the screen turned on, `patient_id` (when given) in the ID
        field, and every other field accepted as it is, which closes the screen."""
        first = "patient information - field 0"
        if not self.wait_for(first, count=visit):
            return False
        if not self.wait_after(first, takes_input("patient_info_buttons")):
            return False
        self.type_capitals(name)
        for field in (0, 1, 3, 5, 6):
            if not self.wait_for(f"patient information - field {field}", count=visit):
                return False
            if field == 1 and patient_id:
                self.type_capitals(patient_id)
            self.key("Return")
        return True

    def pass_notes(self, places, visit=1):
        """The notes editor a study's notes steps open (its `visit`-th showing in this
        run) left with nothing typed: Down through its `places` editable places (a
        single line, or a paragraph's first line) leaves below the last."""
        if not self.wait_for(takes_input("notes_small_buttons"), count=visit):
            return False
        self.key(*["Down"] * places)
        return True

    def open_study(self, rows, study):
        """From the main menu taking input: the Studies tile, then the studies
        menu's `rows` (1 to 5, one a level) down to `study`, the run's first study.
        True once the menu reports it chosen."""
        menus = self.count(takes_input("study_menu_buttons"))
        self.click(530, 200)  # the Studies tile
        if not self.wait_for(takes_input("study_menu_buttons"), count=menus + 1):
            return False
        for row in rows:  # one screen: its levels take the clicks as they come
            self.click(*menu_row(row))
        return self.wait_for(f"studies menu - study {study} chosen")

    def capture_doppler_steps(self, module, steps):
        """The run's first `steps` live Doppler steps, each captured once the module
        streams (its log line for the step) and some trace has come, then Next.
        True once the last step's Next was clicked."""
        for step in range(1, steps + 1):
            if not self.wait_for(takes_input("doppler_live_buttons"), count=step):
                return False
            if not module.wait_for("sweep rate", count=step):
                return False
            patient_time(1.5)  # a second and a half of trace
            reviews = self.count(takes_input("doppler_review_buttons"))
            self.click(*DOPPLER_CAPTURE)
            if not self.wait_for(takes_input("doppler_review_buttons"), count=reviews + 1):
                return False
            self.click(*DOPPLER_NEXT)
        return True

    def open_export_destination(self, destination, press_export):
        """The export screen opened by `press_export` (the Export of the screen
        taking input: a click or a key), then the Right arrow to destination 2,
        whose Exp. Control is `destination`. True once the screen drawn again for
        that destination takes input."""
        screens = self.count(takes_input("export_buttons"))
        press_export()
        if not self.wait_for(takes_input("export_buttons"), count=screens + 1):
            return False
        screens = self.count(takes_input("export_buttons"))
        chosen_line = f"export screen - destination 2: {destination}"
        chosen = self.count(chosen_line)
        self.key("Right")
        if not self.e2e.check(self.wait_for(chosen_line, count=chosen + 1), f"Right chose {destination}"):
            return False
        return self.wait_for(takes_input("export_buttons"), count=screens + 1)  # drawn again

    def export_patient(self, destination):
        """From the end-of-study screen taking input: Export, the Right arrow to
        destination 2 (whose Exp. Control is `destination`), Export Patient. True
        once Export Patient was clicked on the screen drawn for that destination."""
        if not self.open_export_destination(destination, lambda: self.click(*EOS_EXPORT)):
            return False
        self.click(*EXPORT_PATIENT)
        return True

    def double_click(self, x, y):
        """Two clicks 150 ms apart at a point of the client area, as a double click."""
        self.xdotool_or_fail("mousemove", "--window", self.window, str(x), str(y),
                             "click", "--repeat", "2", "--delay", "150", "1")

    def geometry(self):
        """The window's place and size (x, y, width, height); None when it has none."""
        result = self.xdotool("getwindowgeometry", "--shell", self.window)
        g = dict(line.split("=", 1) for line in result.stdout.split() if "=" in line)
        if result.returncode != 0 or not all(k in g for k in ("X", "Y", "WIDTH", "HEIGHT")):
            return None
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(scaled(timeout))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def start_module(q7sim, root, version, image_version=5, options=(), control=False):
    """q7sim on a pseudo-terminal, reporting firmware `version`; its process and device.
    With `control` its standard input is a pipe for control lines (sim.stdin)."""
    device_file = os.path.join(root, "q7sim.device")
    with open(device_file, "w") as out:
        sim = subprocess.Popen([q7sim, "--print-device", "--version", str(version), "--image-version",
                                str(image_version), "--received-image", os.path.join(root, "received.bin"),
                                "--log", os.path.join(root, "q7sim.log"), *options],
                               stdin=subprocess.PIPE if control else subprocess.DEVNULL, stdout=out, text=True)
    end = time.time() + scaled(10)
    while time.time() < end and sim.poll() is None:
        with open(device_file) as f:
            line = f.readline()
        if line.endswith("\n"):  # only a line with its newline is whole
            return sim, line.strip()
        time.sleep(0.05)
    sim.kill()
    sim.wait()
    raise SystemExit(f"q7sim did not start (status {sim.returncode})")


def tear_down(e2e, q7, sim, xvfb, root):
    """Stops the program, the module and the display (those that were started);
    keeps their logs when a check failed."""
    if q7:
        q7.stop()
    if sim:
        sim.terminate()
        sim.wait()
    if xvfb.poll() is not None:
        e2e.check(False, f"the display server stayed up (it ended with status {xvfb.returncode})")
    xvfb.terminate()
    xvfb.wait()
    for name in ("q7win.log", "q7sim.log"):
        src, kept = os.path.join(root, name), os.path.join(e2e.out, name)
        if os.path.exists(kept):
            os.remove(kept)  # an earlier run's
        if e2e.failures and os.path.exists(src):
            shutil.copy(src, kept)
    shutil.rmtree(root, ignore_errors=True)


def start_dicom_peer(received):
    """dcmtk's storescp (AE title Q7STORE) on a free loopback port, writing what it
    receives into `received`; its process and port once it takes connections."""
    os.makedirs(received, exist_ok=True)
    for _ in range(5):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        proc = subprocess.Popen(["storescp", "--aetitle", "Q7STORE", "--output-directory", received, str(port)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.time() + scaled(10)
        while proc.poll() is None and time.time() < end:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=5).close()
                return proc, port
            except OSError:
                time.sleep(0.05)  # until the peer listens
        proc.kill()  # the port was taken meanwhile, or it never listened: another one
        proc.wait()
    raise SystemExit("storescp did not start")


def stop_dicom_peer(proc):
    if proc and proc.poll() is None:
        proc.kill()
    if proc:
        proc.wait()


def start_print_server(private_cupsd, printed):
    """Starts a private print server whose queue q7e2e files each job into
    `printed`, and points CUPS_SERVER at it; returns its folder."""
    server = tempfile.mkdtemp(prefix="q7cups-")
    subprocess.run([private_cupsd, server, "q7e2e", printed], check=True)
    os.environ["CUPS_SERVER"] = os.path.join(server, "sock")
    return server


def stop_print_server(server):
    """Stops the private print server and removes its folder."""
    pid_file = os.path.join(server, "cupsd.pid")
    if os.path.exists(pid_file):
        with open(pid_file) as f:
            try:
                pid = int(f.read())
                os.kill(pid, signal.SIGTERM)
                # It saves its state on the way out: its folder goes once it has.
                end = time.time() + 10
                while time.time() < end:
                    os.kill(pid, 0)
                    time.sleep(0.1)
            except (ValueError, ProcessLookupError):
                pass
    shutil.rmtree(server, ignore_errors=True)


def configure_touch(q7gen, root, controller, words, port=3):
    """setup.hdw with the touch screen of `controller` (dynapro or elotouch) on COM
    `port` and the five touch words `words`, through q7gen's text form."""
    setup = os.path.join(root, "c", "studies", "setup.hdw")
    text = subprocess.run([q7gen, "setup", "dump", setup], check=True, capture_output=True, text=True).stdout
    fields = {"touch_type": "0" if controller == "dynapro" else "1", "touch_port": str(port), "touch_irq": "0",
              "touch_calibration": " ".join(str(w) for w in words)}
    lines = []
    for line in text.splitlines():
        name = line.split(" = ", 1)[0]
        lines.append(f"{name} = {fields[name]}" if name in fields else line)
    description = os.path.join(root, "setup-touch.txt")
    with open(description, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run([q7gen, "setup", "write", description, setup], check=True)


def start_peer(q7sim, root, what, *args):
    """q7sim started with `args` as a device peer (the touch screen, the remote);
    its process (control lines on its stdin) and the device it printed."""
    device_file = os.path.join(root, what.replace(" ", "-") + ".device")
    with open(device_file, "w") as out:
        peer = subprocess.Popen([q7sim, "--print-device", *args], stdin=subprocess.PIPE, stdout=out, text=True)
    end = time.time() + scaled(10)
    while time.time() < end and peer.poll() is None:
        with open(device_file) as f:
            line = f.readline()
        if line.endswith("\n"):
            return peer, line.strip()
        time.sleep(0.05)
    peer.kill()
    peer.wait()
    raise SystemExit(f"the {what} did not start (status {peer.returncode})")


def start_touch(q7sim, root, controller, calibration):
    """q7sim as the touch screen, turning logical points into raw ones through
    `calibration` (four words); its process (control lines on its stdin) and device."""
    return start_peer(q7sim, root, "touch screen", "--touch", controller, "--calibration",
                      ",".join(str(w) for w in calibration))
