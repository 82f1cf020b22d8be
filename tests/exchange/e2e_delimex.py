#!/usr/bin/env python3
"""DELIMEX as a new user sets it up and runs it: q7win on a virtual display with
the simulated module on a pseudo-terminal, export destination 2 set to
C:\\PROGRAMS\\DELIMEX into C:\\EXPORT\\DELIM\\, the demo's sample templates.

usage: e2e_delimex.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR PATIENTS_DIR OUTPUT_DIR

The sample carotid and ABI patients are written into the running instrument's
data folder; Temp Files, Export, the Right arrow to destination 2, "a" (export
all). VELMORA.ASC is read with Python's csv module: a patient row and a result
row for each patient, the patient's texts as its page header holds them, the
ABI pressures as the built pages show them; SAMPLES.CSV holds the last right
carotid step's window from its test file, one numbered sample a line.
Then the carotid study captured live from the simulated module for a new
patient; Export on the end-of-study screen, Right, Export Patient: VELMORA.ASC
gains that patient's two rows.
"""
import csv
import os
import re
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, Q7win, header_texts, module_log, scaled, start_display, start_module,  # noqa: E402
                   takes_input, tear_down, wait_file)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, PATIENTS, OUT = sys.argv[1:8]
e2e = E2E(OUT)
check = e2e.check

CAROTID, ABI = 1, 3
DOPPLER_STEPS = 8


def setup_with_delimex(root):
    """The demo's setup with destination 2 set as the README tells."""
    demo = os.path.join(os.path.dirname(MAKE_DEMO_ROOT), "demo", "setup.txt")
    with open(demo) as f:
        text = f.read()
    text = re.sub(r'^exp_control_2 = .*$', r'exp_control_2 = "C:\\\\PROGRAMS\\\\DELIMEX"', text, flags=re.M)
    text = re.sub(r'^export_path_2 = .*$', r'export_path_2 = "C:\\\\EXPORT\\\\DELIM\\\\"', text, flags=re.M)
    desc = os.path.join(root, "setup-delimex.txt")
    with open(desc, "w") as f:
        f.write(text)
    subprocess.run([Q7GEN, "setup", "write", desc, os.path.join(root, "c", "studies", "setup.hdw")], check=True,
                   stdout=subprocess.DEVNULL)


def capture(path):
    """A test file's window and first channel, decoded from its layout."""
    with open(path, "rb") as f:
        data = f.read()
    start, end = struct.unpack_from("<hh", data, 16)
    probe = struct.unpack_from("<h", data, 32)[0]
    samples = struct.unpack_from("<2960h", data, 34)
    return start, end, samples, probe


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-delimex-e2e-")
    setup_with_delimex(root)
    data = os.path.join(root, "d", "VELMTEMP")
    out = os.path.join(root, "c", "export", "delim")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    try:
        if not q7.wait_ready():
            return
        end = time.time() + scaled(20)
        while not os.path.isdir(data) and time.time() < end:
            time.sleep(0.1)
        for name in ("carotid.txt", "abi.txt"):
            subprocess.run([Q7GEN, "patient", "write", os.path.join(PATIENTS, name), data], check=True,
                           stdout=subprocess.DEVNULL)

        q7.click(570, 440)  # Studies on the splash screen: the main menu
        if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                             takes_input("main_menu_buttons")):
            return
        lists = q7.count(takes_input("temp_files_buttons"))
        q7.key("e")  # Temp Files
        if not q7.wait_for("temp files screen - 2 patients"):
            return
        if not q7.wait_for(takes_input("temp_files_buttons"), count=lists + 1):
            return
        if not q7.open_export_destination("C:\\PROGRAMS\\DELIMEX", lambda: q7.key("e")):  # Export
            return
        # A batch that ends well leaves the export screen: Temp Files takes input again.
        lists = q7.count(takes_input("temp_files_buttons"))
        q7.key("a")  # export all
        if not check(q7.wait_for("delimex - END: 2 records into C:\\EXPORT\\DELIM\\VELMORA.ASC", timeout=60),
                     "the batch ended in VELMORA.ASC"):
            return
        e2e.screenshot(display, "e2e-delimex-1-exported.png")
        check(not os.path.exists(os.path.join(root, "c", "temp", "DELIMDB")), "the record file is gone")

        with open(os.path.join(out, "VELMORA.ASC"), newline="") as f:
            rows = list(csv.reader(f))
        check(len(rows) == 4 and [r[0] for r in rows] == ["P", "R", "P", "R"], f"two rows a patient ({rows})")
        if len(rows) != 4:
            return
        for row, n in ((rows[0], CAROTID), (rows[2], ABI)):
            h = header_texts(os.path.join(data, f"{n}.PDF"))
            date, time_text = h["exam_date"][:10], h["exam_date"][11:16]
            check(row[1:4] == [h["name"], h["id"], date], f"patient {n}: name, ID and date ({row})")
            check(row[4] == h["right_line1"], f"patient {n}: right line 1 ({row[4]})")
            check(row[-1] == time_text, f"patient {n}: the exam time on the 24-hour clock ({row[-1]})")
        start, end_, samples, probe = capture(os.path.join(data, f"4.{CAROTID}"))
        carotid = rows[1]
        check(carotid[1] == rows[0][1] and carotid[2:8] == [""] * 6, f"the carotid row has no pressures ({carotid})")
        check(carotid[11] == ("DP5" if probe == 16 else "DP8"), f"the carotid row's probe ({carotid[11]})")

        # The ABI page as IPROC builds it (after the batch: the export writes no page).
        subprocess.run([Q7GEN, "page", "build", root, str(ABI)], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(data, f"{ABI}.PDF"), "rb") as f:
            header = f.read()
        values = []
        for k in range(6):
            value = struct.unpack_from("<5s", header, 4591 + 10 * k + 5)[0].split(b"\0", 1)[0].decode("latin-1")
            values.append(value.strip())
        check(rows[3][2:8] == values, f"the ABI row's pressures are the page's ({rows[3][2:8]} against {values})")

        with open(os.path.join(out, "SAMPLES.CSV"), newline="") as f:
            lines = list(csv.reader(f))
        want = [[str(i - start), str(samples[i])] for i in range(max(start + 1, 0), end_ + 1)]
        check(len(want) > 0 and lines == want,
              f"SAMPLES.CSV is the step's window ({len(lines)} lines, {len(want)} samples)")

        # Back to the main menu, then a study captured live for a new patient. The
        # export screen is gone with its batch; Escape on Temp Files is its Exit
        # (on the main menu it would be Shutdown, so it follows Temp Files' line).
        module = module_log(e2e, root, sim)
        if not q7.wait_for(takes_input("temp_files_buttons"), count=lists + 1):
            return
        menus = q7.count(takes_input("main_menu_buttons"))
        q7.key("Escape")  # Temp Files
        if not q7.wait_for(takes_input("main_menu_buttons"), count=menus + 1):
            return
        if not q7.open_study((2, 1), 20):  # Cerebrovascular, Carotid Doppler
            return
        if not q7.enter_patient("DOE JANE"):
            return
        if not q7.capture_doppler_steps(module, DOPPLER_STEPS):
            return
        if not q7.pass_notes(3):
            return
        if not q7.wait_after("end-of-study screen - 13 steps", takes_input("eos_buttons")):
            return
        ends = q7.count("delimex - END: ")
        if not q7.export_patient("C:\\PROGRAMS\\DELIMEX"):
            return
        if not check(q7.wait_for("delimex - END: 1 records into C:\\EXPORT\\DELIM\\VELMORA.ASC", count=1,
                                 timeout=60) and q7.count("delimex - END: ") == ends + 1,
                     "Export Patient ended a batch of the new patient"):
            return
        with open(os.path.join(out, "VELMORA.ASC"), newline="") as f:
            more = list(csv.reader(f))
        check(more[:4] == rows, "the earlier rows stay")
        check(len(more) == 6 and [r[0] for r in more[4:]] == ["P", "R"] and more[4][1] == "DOE JANE"
              and more[5][1] == "DOE JANE", f"the new patient's rows follow ({more[4:]})")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
