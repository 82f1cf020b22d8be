#!/usr/bin/env python3
"""Printing as an operator does it, against a private print server: q7win on a
virtual display, the sample patients in its data folder, Temp Files, Print,
Copies once (2), Print All.

usage: e2e_print.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR PATIENTS_DIR PRIVATE_CUPSD OUTPUT_DIR

Every patient's page arrives twice at the server's queue, each job one
PostScript page titled "Corvanta Page"; Ghostscript renders each at 300 dpi
with ink inside the page's place, a quarter inch from the sheet's top left
corner, and none outside it. Then, with Print Control the queue's plain name,
Print Page sends the converter's job file (PPROC.EXE) as it is. The renderings
are left in OUTPUT_DIR.
"""
import glob
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, Q7win, scaled, start_display, start_module, start_print_server,  # noqa: E402
                   stop_print_server, takes_input, tear_down)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, PATIENTS, PRIVATE_CUPSD, OUT = sys.argv[1:9]
e2e = E2E(OUT)
check = e2e.check

TEMP_PRINT = (320, 312)
PRINT_ALL = (320, 312)
COPIES = (486, 373)
PRINT_PAGE = (106, 312)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    # "P6", width, height, 255 and one blank, with "#" comment lines between them.
    m = re.match(rb"P6\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+255\s", data)
    return int(m.group(1)), int(m.group(2)), data[m.end():]


def ink_inside_and_outside(path, box):
    width, height, rgb = read_ppm(path)
    inside = outside = 0
    left, top, right, bottom = box
    for y in range(0, height, 3):
        row = y * width * 3
        for x in range(0, width, 3):
            at = row + x * 3
            if rgb[at] + rgb[at + 1] + rgb[at + 2] < 600:
                if left <= x < right and top <= y < bottom:
                    inside += 1
                else:
                    outside += 1
    return inside, outside


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-print-e2e-")
    printed = os.path.join(root, "printed")
    server = start_print_server(PRIVATE_CUPSD, printed)
    os.environ["HOME"] = root  # no user's own default printer
    data = os.path.join(root, "d", "VELMTEMP")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    try:
        if not q7.wait_ready():
            return
        end = time.time() + scaled(20)
        while not os.path.isdir(data) and time.time() < end:
            time.sleep(0.1)
        patients = 0
        for desc in sorted(glob.glob(os.path.join(PATIENTS, "*.txt")))[:2]:
            subprocess.run([Q7GEN, "patient", "write", desc, data], check=True, stdout=subprocess.DEVNULL)
            patients += 1

        q7.click(570, 440)  # Studies on the splash screen: the main menu
        if not q7.wait_for("firmware check - the module reports version 5: confirmed"):
            return
        if not q7.wait_after("the module reports version 5: confirmed", takes_input("main_menu_buttons")):
            return
        q7.key("e")  # Temp Files
        if not q7.wait_for(f"temp files screen - {patients} patients"):
            return
        if not q7.wait_for(takes_input("temp_files_buttons")):
            return
        q7.click(*TEMP_PRINT)
        if not q7.wait_for(takes_input("print_buttons")):
            return
        e2e.screenshot(display, "e2e-1-print-screen.png")
        q7.click(*COPIES)
        q7.click(*PRINT_ALL)
        if not q7.wait_for("print screen - slot", count=patients, timeout=60):
            return
        check(all(", 2 copies" in l for l in q7.lines() if "print screen - slot" in l), "each page queued twice")

        end = time.time() + scaled(120)
        jobs = []
        while time.time() < end:
            jobs = sorted(glob.glob(os.path.join(printed, "*.prn")))
            if len(jobs) >= 2 * patients:
                break
            time.sleep(0.2)
        if not check(len(jobs) == 2 * patients, f"{2 * patients} jobs printed ({len(jobs)})"):
            return
        for job in jobs:
            name = os.path.basename(job)
            with open(job[:-4] + ".title") as f:
                check(f.read() == "Corvanta Page\n", f"{name}: titled Corvanta Page")
            with open(job, "rb") as f:
                ps = f.read()
            check(ps.startswith(b"%!PS") and ps.count(b"showpage") == 1, f"{name}: one PostScript page")
            ppm = os.path.join(OUT, name[:-4] + ".ppm")
            gs = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r300", "-sDEVICE=ppmraw",
                                 "-o", ppm, job], capture_output=True, text=True)
            if not check(gs.returncode == 0, f"{name}: Ghostscript renders it ({gs.stderr.strip()[-300:]})"):
                continue
            inside, outside = ink_inside_and_outside(ppm, (75, 75, 75 + 2400, 75 + 3150))
            check(inside > 1000 and outside == 0, f"{name}: the page where it belongs ({inside} in, {outside} out)")

        # Raw: Print Control names the queue; the converter's job goes as it is.
        q7.stop()
        setup = os.path.join(root, "c", "studies", "setup.hdw")
        text = subprocess.run([Q7GEN, "setup", "dump", setup], check=True, capture_output=True, text=True).stdout
        described = os.path.join(root, "setup.txt")
        with open(described, "w") as f:
            f.write(re.sub(r'^print_control = .*$', 'print_control = "q7e2e"', text, flags=re.M))
        subprocess.run([Q7GEN, "setup", "write", described, setup], check=True)
        q7 = Q7win(e2e, Q7WIN, root, display, device, log_dir=OUT)
        if not q7.wait_ready():
            return
        q7.click(570, 440)
        if not q7.wait_after("the module reports version 5: confirmed", takes_input("main_menu_buttons")):
            return
        q7.key("e")
        if not q7.wait_for(takes_input("temp_files_buttons")):
            return
        q7.click(*TEMP_PRINT)
        if not q7.wait_for(takes_input("print_buttons")):
            return
        q7.click(*PRINT_PAGE)
        if not q7.wait_for("print screen - slot"):
            return
        line = [l for l in q7.lines() if "print screen - slot" in l][0]
        slot = int(re.search(r"slot (\d+):", line).group(1))
        end = time.time() + scaled(60)
        while time.time() < end and len(glob.glob(os.path.join(printed, "*.prn"))) < 2 * patients + 1:
            time.sleep(0.2)
        raw = sorted(glob.glob(os.path.join(printed, "*.prn")))
        if not check(len(raw) == 2 * patients + 1, f"the raw job printed ({len(raw)} jobs)"):
            return
        with open(raw[-1], "rb") as f:
            arrived = f.read()
        with open(os.path.join(root, "c", "temp", f"{slot:02d}.PRT"), "rb") as f:
            made = f.read()
        check(arrived == made and made.startswith(b"%!PS\n"),
              f"the converter's job arrived unchanged ({len(arrived)} of {len(made)} bytes)")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)
        stop_print_server(server)


main()
sys.exit(e2e.finish())
