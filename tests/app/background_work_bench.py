#!/usr/bin/env python3
"""How fast q7win's background work goes with no input and with the pointer
moving over the window: Backup Archive of 100 archived carotid pages onto the
demo's diskette image against zip -9 of the same pages, Restore Archive of that
diskette against unzip of its zip, and Print Page to a private print server
against lp of the same job. Each is run twice with no input and twice with the
pointer moving, in turns, and the shorter time of each kept.

usage: background_work_bench.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR PRIVATE_CUPSD [OUTPUT_DIR]
       [--json FILE]

The real program on a virtual display without a window manager, with the
simulated module on a pseudo-terminal, as the end-to-end tests run it; every
step waits for what the program reports. Each figure is printed beside its
reference measured in the same run, as a ratio (and written to FILE as JSON
for ./q7 bench's table). This is a measurement, run with the benchmarks; it
checks nothing and fails only when it cannot get to what it measures.
"""
import glob
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (E2E, Q7win, open_setup_menu, start_display, start_module, start_print_server,  # noqa: E402
                   stop_print_server, takes_input)

PAGES = 100
SETUP = (107, 200)  # on the main menu
SYSTEM_SETUP = (320, 250)  # on the setup menu
BACKUP_TO_FLOPPY = (320, 216)  # on the system setup menu
BACKUP_ARCHIVE = (320, 70)  # on the backup menu
RESTORE_ARCHIVE = (320, 160)
YES = (265, 247)  # the confirmation
START = (170, 435)  # Start / Continue on the backup and restore screens
EXIT = (470, 435)  # Exit / Cancel on them
NOTICE_OK = (320, 255)
TEMP_PRINT = (320, 312)  # on the temporary files screen
PRINT_PAGE = (106, 312)  # on the print screen
# Where the moving pointer goes to and fro: over the window, on no button.
POINTER_PATH = ((120, 385), (520, 385))


class Failed(Exception):
    pass


def step(ok, what):
    if not ok:
        raise Failed(what)


def then_takes(q7, table, action):
    seen = q7.count(takes_input(table))
    action()
    return q7.wait_for(takes_input(table), count=seen + 1)


def timed_until(q7, text, action, timeout=600):
    """Seconds from the action to one more line holding `text`."""
    seen = q7.count(text)
    start = time.monotonic()
    action()
    end = start + timeout
    while q7.count(text) <= seen:
        if time.monotonic() > end or q7.proc.poll() is not None:
            raise Failed(f"waited for {text!r}; the program wrote {q7.lines()[-10:]}")
        time.sleep(0.005)
    return time.monotonic() - start


def timed_file(folder, before, action, timeout=120):
    """Seconds from the action to one more .prn file in the print server's folder."""
    start = time.monotonic()
    action()
    end = start + timeout
    while len(glob.glob(os.path.join(folder, "*.prn"))) <= before:
        if time.monotonic() > end:
            raise Failed("no job reached the print server")
        time.sleep(0.005)
    return time.monotonic() - start


class MovingPointer:
    """The pointer moved to and fro over the window while the block runs, one
    xdotool at a time (no button is pressed)."""

    def __init__(self, q7):
        self.q7 = q7
        self.stop = threading.Event()
        self.moves = 0
        self.thread = threading.Thread(target=self.run)

    def run(self):
        args = []
        for _ in range(25):
            for x, y in POINTER_PATH:
                args += ["mousemove", "--window", self.q7.window, str(x), str(y), "sleep", "0.01"]
        while not self.stop.is_set():
            self.q7.xdotool(*args)
            self.moves += 50

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def timed_command(argv):
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def archive_pages(q7gen, root):
    """The carotid sample's page built by IPROC, as archive pages 1..PAGES with
    their counter and a full index."""
    data = os.path.join(root, "c", "data")
    here = os.path.dirname(os.path.abspath(__file__))
    patients = os.path.join(here, "..", "..", "tools", "demo", "patients")
    subprocess.run([q7gen, "patient", "write", os.path.join(patients, "carotid.txt"), data], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([q7gen, "page", "build", root, "1"], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(data, "1.PDF"), "rb") as f:
        page = f.read()
    for name in os.listdir(data):
        os.remove(os.path.join(data, name))
    archive = os.path.join(root, "c", "archive")
    os.makedirs(archive, exist_ok=True)
    for n in range(1, PAGES + 1):
        with open(os.path.join(archive, str(n)), "wb") as f:
            f.write(page)
    with open(os.path.join(archive, "0"), "w") as f:
        f.write(str(PAGES))
    write_index(root, page)
    return [os.path.join(archive, str(n)) for n in range(1, PAGES + 1)]


def write_index(root, page):
    """c:\\programs\\DB as a full reindex leaves it: 50,001 records, record k in
    use for page k with the page's name, ID and exam date and the study."""
    fields = page[32:62] + page[62:92] + page[92:114]
    record = bytes([1]) + fields + bytes([20])
    record += struct.pack("<H", sum(record) & 0xFFFF)
    assert len(record) == 86
    blank = bytes(86)
    with open(os.path.join(root, "c", "programs", "DB"), "wb") as f:
        f.write(blank)
        for _ in range(PAGES):
            f.write(record)
        f.write(blank * (50001 - PAGES - 1))


def to_backup_menu(q7):
    step(then_takes(q7, "options_buttons", lambda: q7.click(*SETUP)) and open_setup_menu(q7), "the setup menu")
    step(then_takes(q7, "system_setup_buttons", lambda: q7.click(*SYSTEM_SETUP)), "the system setup menu")
    step(then_takes(q7, "backup_menu_buttons", lambda: q7.click(*BACKUP_TO_FLOPPY)), "the backup menu")


def backup(q7, moving):
    """Backup Archive with its first preparation (a quick erase): the seconds
    from Continue to the finished backup."""
    step(then_takes(q7, "confirm_buttons", lambda: q7.click(*BACKUP_ARCHIVE)), "the backup's confirmation")
    step(then_takes(q7, "backup_buttons", lambda: q7.click(*YES)), "the backup screen")
    step(then_takes(q7, "backup_buttons", lambda: q7.click(*START)), "the backup asks for a disk")
    if moving:
        with MovingPointer(q7):
            seconds = timed_until(q7, "backup archive - state 6", lambda: q7.click(*START))
    else:
        seconds = timed_until(q7, "backup archive - state 6", lambda: q7.click(*START))
    step(q7.wait_after("backup archive - state 6", takes_input("backup_buttons")), "the finished backup")
    step(any("Backup Completed Successfully." in line for line in q7.lines()[-20:]), "a successful backup")
    step(then_takes(q7, "backup_menu_buttons", lambda: q7.click(*EXIT)), "back to the backup menu")
    return seconds


def restore(q7, root, moving, first):
    """Restore Archive into an archive without its pages: the seconds from
    Continue to the disk's completion."""
    archive = os.path.join(root, "c", "archive")
    for name in os.listdir(archive):
        os.remove(os.path.join(archive, name))
    step(then_takes(q7, "confirm_buttons", lambda: q7.click(*RESTORE_ARCHIVE)), "the restore's confirmation")
    step(then_takes(q7, "restore_buttons", lambda: q7.click(*YES)), "the restore screen")
    step(then_takes(q7, "restore_buttons", lambda: q7.click(*START)), "the restore asks for a disk")
    text = f"restore archive - disk 1 completed, {PAGES} copied"

    def go():
        if first:  # the index notice, once a run of the program
            step(then_takes(q7, "restore_notice_buttons", lambda: q7.click(*START)), "the index notice")
            q7.click(*NOTICE_OK)
        else:
            q7.click(*START)

    if moving:
        with MovingPointer(q7):
            seconds = timed_until(q7, text, go)
    else:
        seconds = timed_until(q7, text, go)
    step(len(os.listdir(archive)) >= PAGES, "the pages are back")
    step(q7.wait_after(text, takes_input("restore_buttons")), "the restored disk")
    step(then_takes(q7, "restore_buttons", lambda: q7.click(*EXIT)), "the restore back at its start")
    step(then_takes(q7, "backup_menu_buttons", lambda: q7.click(*EXIT)), "back to the backup menu")
    return seconds


def print_page(q7, printed, before, moving):
    """Print Page of the temporary patient from the temporary files screen: the
    seconds from the click to the job in the print server."""
    step(then_takes(q7, "print_buttons", lambda: q7.click(*TEMP_PRINT)), "the print screen")
    back = q7.count(takes_input("temp_files_buttons"))
    if moving:
        with MovingPointer(q7):
            seconds = timed_file(printed, before, lambda: q7.click(*PRINT_PAGE))
    else:
        seconds = timed_file(printed, before, lambda: q7.click(*PRINT_PAGE))
    step(q7.wait_for(takes_input("temp_files_buttons"), count=back + 1), "back on the temporary files screen")
    return seconds


def run(paths, out):
    q7win, q7sim, q7gen, make_demo_root, build, private_cupsd = paths
    e2e = E2E(out)
    root = tempfile.mkdtemp(prefix="q7-background-")
    printed = os.path.join(root, "printed")
    subprocess.run([make_demo_root, build, root], check=True, stdout=subprocess.DEVNULL)
    pages = archive_pages(q7gen, root)
    server = start_print_server(private_cupsd, printed)
    os.environ["HOME"] = root  # no user's own default printer
    xvfb, display = start_display()
    sim, device = start_module(q7sim, root, version=5)
    q7 = Q7win(e2e, q7win, root, display, device, log_dir=out)
    results = []
    try:
        step(q7.wait_ready(), "the splash screen")
        velmtemp = os.path.join(root, "d", "VELMTEMP")
        q7.click(570, 440)  # Studies on the splash screen: the main menu
        step(q7.wait_after("firmware check - the module reports version 5: confirmed",
                           takes_input("main_menu_buttons")), "the main menu")
        scratch = tempfile.mkdtemp(prefix="q7-reference-")

        # Backup Archive, still and with the pointer moving, against zip -9.
        # Each twice, in turns, the shorter time kept: the first run of each
        # finds colder caches.
        to_backup_menu(q7)
        runs = [backup(q7, moving) for moving in (False, True, False, True)]
        backup_still, backup_moving = min(runs[0::2]), min(runs[1::2])
        zip_path = os.path.join(scratch, "zip9.zip")
        zip9 = timed_command(["zip", "-9", "-q", "-j", zip_path, *pages])
        results += [
            ("Backup Archive, 100 pages, no input", backup_still, "zip -9 of the pages", zip9, "<= 3"),
            ("Backup Archive, pointer moving", backup_moving, "zip -9 of the pages", zip9, "<= 3"),
            ("Backup Archive, pointer moving", backup_moving, "Backup Archive, no input", backup_still,
             "0.8 .. 1.2"),
        ]

        # Restore Archive of that diskette, still and moving, against unzip of its zip.
        runs = [restore(q7, root, moving, first=n == 0) for n, moving in enumerate((False, True, False, True))]
        restore_still, restore_moving = min(runs[0::2]), min(runs[1::2])
        vlx = os.path.join(scratch, "VLX_0001.ZIP")
        subprocess.run(["mcopy", "-n", "-o", "-i", os.path.join(root, "a.img"), "::VLX_0001.ZIP", vlx], check=True,
                       env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        unzip = timed_command(["unzip", "-q", "-o", "-d", os.path.join(scratch, "unzipped"), vlx])
        results += [
            ("Restore Archive, 100 pages, no input", restore_still, "unzip of the disk's zip", unzip, ""),
            ("Restore Archive, pointer moving", restore_moving, "Restore Archive, no input", restore_still,
             ">= 0.8"),
        ]
        for table, point in (("system_setup_buttons", (320, 430)), ("setup_menu_buttons", (320, 444)),
                             ("main_menu_buttons", (320, 430))):
            step(then_takes(q7, table, lambda: q7.click(*point)), f"back through {table}")

        # Print Page, still and moving, against lp of the job the server received.
        subprocess.run([q7gen, "patient", "write",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo",
                                     "patients", "carotid.txt"), velmtemp], check=True, stdout=subprocess.DEVNULL)
        step(then_takes(q7, "temp_files_buttons", lambda: q7.key("e")), "the temporary files screen")
        runs = [print_page(q7, printed, n, moving) for n, moving in enumerate((False, True, False, True))]
        print_still, print_moving = min(runs[0::2]), min(runs[1::2])
        job = sorted(glob.glob(os.path.join(printed, "*.prn")))[0]
        lp = min(timed_file(printed, 4 + n, lambda: subprocess.run(["lp", "-s", "-d", "q7e2e", job], check=True))
                 for n in range(2))
        results += [
            ("Print Page, no input", print_still, "lp of the same job", lp, ""),
            ("Print Page, pointer moving", print_moving, "Print Page, no input", print_still, ">= 0.8"),
        ]
        shutil.rmtree(scratch, ignore_errors=True)
    finally:
        q7.stop()
        sim.terminate()
        sim.wait()
        xvfb.terminate()
        xvfb.wait()
        stop_print_server(server)
        shutil.rmtree(root, ignore_errors=True)
    return results


def main():
    args = sys.argv[1:]
    json_path = None
    if "--json" in args:
        i = args.index("--json")
        json_path = args[i + 1]
        del args[i:i + 2]
    if len(args) not in (6, 7):
        sys.exit(__doc__)
    out = args[6] if len(args) == 7 else os.path.join(args[4], "tests", "shell", "background-work")
    try:
        results = run(args[:6], out)
    except Failed as e:
        sys.exit(f"background_work_bench: {e}")
    print("background work, seconds (figure / reference = ratio):")
    rows = []
    for what, figure, ref_what, reference, target in results:
        ratio = figure / reference if reference > 0 else 0.0
        print(f"  {what:40s} {figure:8.3f}   {ref_what:28s} {reference:8.3f}   {ratio:6.2f}"
              + (f"   (target {target})" if target else ""))
        rows.append({"name": what, "label": f"s: {what} / {ref_what}", "figure": figure, "reference": reference,
                     "ratio": ratio, "target": target})
    if json_path:
        with open(json_path, "w") as f:
            json.dump({"background_work": rows}, f, indent=1)


if __name__ == "__main__":
    main()
