#!/usr/bin/env python3
"""A worklist patient reaches the next study, as a service engineer and an
operator meet it: q7win on a virtual display with the simulated module on a
pseudo-terminal.

usage: e2e_import.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR

`q7win setup` opens the system data editor alone: NEXT down to Import Control
and Import Path, both typed, EXIT saves setup.hdw, which q7gen's dump shows.
With an import.dat in that folder, the next run's main menu loads the imported
patient; Studies, Cerebrovascular, Carotid Doppler: the patient-information
screen opens on the study's first own line (the name and ID are the import's),
and the header it writes, read with Python's struct module, holds the imported
name and ID, with the import files kept beside it. Screenshots are left in
OUTPUT_DIR.
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, Q7win, header_texts, module_log, tear_down, start_display, start_module,  # noqa: E402
                   takes_input)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, OUT = sys.argv[1:7]
e2e = E2E(OUT)
check = e2e.check

IMPORT_CONTROL_ROW = 37
RECORD = 4920
EXIT = (65, 443)


def import_dat(texts):
    return b"".join(t.encode("latin-1").ljust(RECORD, b"\0") for t in texts)




def setup_dump(root):
    out = subprocess.run([Q7GEN, "setup", "dump", os.path.join(root, "c", "studies", "setup.hdw")],
                         capture_output=True, text=True, check=True).stdout
    fields = {}
    for line in out.splitlines():
        if " = " in line:
            key, value = line.split(" = ", 1)
            fields[key.strip()] = value.strip()
    return fields


def edit_setup(root, display):
    """The system data editor alone: Import Control and Import Path typed, EXIT."""
    q7 = Q7win(e2e, Q7WIN, root, display, "", args=["setup"])
    try:
        if not q7.wait_window("edit_system_data - row 0: "):
            return False
        if not q7.wait_for(takes_input("field_line_buttons")):
            return False
        q7.key(*["Return"] * IMPORT_CONTROL_ROW)
        if not q7.wait_for(f"edit_system_data - row {IMPORT_CONTROL_ROW}: Import Control"):
            return False
        q7.type("C:\\PROGRAMS\\DICOMMWL")
        q7.key("Return")
        if not q7.wait_for(f"edit_system_data - row {IMPORT_CONTROL_ROW + 1}: Import Path"):
            return False
        q7.type("C:\\IMPORT\\")
        q7.key("Return")
        if not q7.wait_for(f"edit_system_data - row {IMPORT_CONTROL_ROW + 2}: Import Code"):
            return False
        e2e.screenshot(display, "e2e-1-setup-import-code.png")
        q7.key("Escape")
        check(q7.wait_for("edit_system_data - setup.hdw saved"), "EXIT saved setup.hdw")
        status = q7.wait_exit(20)
        return check(status == 0, f"the editor alone ends the program with status 0 (got {status})")
    finally:
        q7.stop()


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-import-e2e-")
    data = os.path.join(root, "d", "VELMTEMP")
    xvfb, display = start_display()
    sim = None
    q7 = None
    try:
        if not edit_setup(root, display):
            return
        dump = setup_dump(root)
        check(dump.get("import_control") == '"C:\\\\PROGRAMS\\\\DICOMMWL"',
              f"setup.hdw names the worklist import ({dump.get('import_control')})")
        check(dump.get("import_path") == '"C:\\\\IMPORT\\\\"', f"setup.hdw names the import folder ({dump.get('import_path')})")

        # The worklist's patient, as the query program leaves it.
        records = import_dat(["SMITH, JOHN", "4711", "20080519"])
        os.makedirs(os.path.join(root, "c", "IMPORT"))
        with open(os.path.join(root, "c", "IMPORT", "import.dat"), "wb") as f:
            f.write(records)

        sim, device = start_module(Q7SIM, root, version=5)
        q7 = Q7win(e2e, Q7WIN, root, display, device)
        module = module_log(e2e, root, sim)
        if not q7.wait_ready():
            return
        q7.click(570, 440)  # Studies on the splash screen
        if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                             takes_input("main_menu_buttons")):
            return
        menus = q7.count(takes_input("study_menu_buttons"))
        q7.click(530, 200)  # the Studies tile
        if not q7.wait_for("studies menu - 14 records"):
            return
        if not q7.wait_for(takes_input("study_menu_buttons"), count=menus + 1):
            return
        q7.click(320, 157)  # Cerebrovascular
        q7.click(320, 97)  # Carotid Doppler
        if not q7.wait_for("studies menu - study 20 chosen"):
            return

        # Name and ID are the import's, so the screen opens on the study's first
        # own line; its three lines are accepted empty.
        if not check(q7.wait_for("patient information - field 3"), "the screen opens past the imported name and ID"):
            return
        check(q7.count("patient information - field 0") == 0, "the imported name is not asked for")
        if not q7.wait_after("patient information - field 3", takes_input("patient_info_buttons")):
            return
        for field in (3, 5, 6):
            if not q7.wait_for(f"patient information - field {field}"):
                return
            q7.key("Return")
        if not check(q7.wait_for("1.PDF written"), "the header is written before the first step"):
            return
        header = header_texts(os.path.join(data, "1.PDF"))
        check(header["size"] == 4869, f"1.PDF is a header ({header['size']} bytes)")
        check(header["name"] == "SMITH, JOHN", f"the imported name is the patient's ({header})")
        check(header["id"] == "4711", f"the imported ID is the patient's ({header})")
        check(header["exam_date"] != "", f"the exam date is today's ({header})")
        with open(os.path.join(data, "1.imp"), "rb") as f:
            check(f.read() == records, "the import records stay with the patient as 1.imp")

        # The first step's live screen, then EXIT: the list shows the patient.
        if not module.wait_for("sweep rate"):
            return
        if not q7.wait_for(takes_input("doppler_live_buttons")):
            return
        q7.click(*EXIT)
        if not check(q7.wait_for('end-of-study screen - 13 steps, 0 done, patient "SMITH, JOHN"'),
                     "the end-of-study screen shows the imported patient"):
            return
        if not q7.wait_after("end-of-study screen - 13 steps", takes_input("eos_buttons")):
            return
        e2e.screenshot(display, "e2e-2-end-of-study.png")
        checks = q7.count("the module reports version 5: confirmed")
        q7.click(*EXIT)  # nothing done: the patient's files go, and the import folder is emptied
        if not q7.wait_for("the module reports version 5: confirmed", count=checks + 1):
            return
        if not q7.wait_after("the module reports version 5: confirmed", takes_input("main_menu_buttons")):
            return
        q7.click(80, 440)  # Shutdown
        status = q7.wait_exit(20)
        check(status == 0, f"Shutdown ends the program with status 0 (got {status})")
        check(not os.path.exists(os.path.join(data, "1.PDF")), "the patient without a step is gone")
        check(not os.path.exists(os.path.join(root, "c", "IMPORT", "import.dat")),
              "the study's end emptied the import folder")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
