#!/usr/bin/env python3
"""Worklist import as an operator meets it: q7win on a virtual display, the
simulated module on a pseudo-terminal, dcmtk's worklist server on a loopback
port of the test's own, the demo's query buttons and VelmMWL.

usage: e2e_worklist.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR WORKLIST_DUMPS

By hand: Import on the main menu, Patient, SMI typed, OK: the list holds the
worklist's two Smiths; Info shows an entry's details; Select opens the studies
menu, and the study's patient-information header holds the entry's name and ID
with its .imp and .exp kept beside it. Automatically: with Import Code bits 2
and 3 and an automatic Today button, the worklist screen opens by itself after
the firmware check and today's query has run.
"""
import glob
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no compiled helper in the source tree
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tools", "velmmwl"))
from q7e2e import (demo_root, E2E, Q7win, header_texts, module_log, start_display, start_module,  # noqa: E402
                   takes_input, tear_down)
from worklist_server import make_worklist, start_server  # noqa: E402

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, OUT, DUMPS = sys.argv[1:8]
e2e = E2E(OUT)
check = e2e.check

RECORD = 4920
PATIENT = (320, 340)  # query row 2


def q7gen_setup(root, **fields):
    path = os.path.join(root, "c", "studies", "setup.hdw")
    text = subprocess.run([Q7GEN, "setup", "dump", path], capture_output=True, text=True, check=True).stdout
    for key, value in fields.items():
        text = re.sub(rf"^{key} = .*$", f"{key} = {value}", text, flags=re.M)
    desc = os.path.join(root, "setup.txt")
    with open(desc, "w") as f:
        f.write(text)
    subprocess.run([Q7GEN, "setup", "write", desc, path], check=True)


def make_root(port):
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-worklist-e2e-")
    ini = pathlib.Path(root, "c", "programs", "VelmMWL.ini")
    ini.write_text(re.sub(r"^port=.*$", f"port={port}", ini.read_text(), flags=re.M))
    return root


def results(root):
    """The list lines VelmMWL left, by entry name."""
    out = {}
    for scr in sorted(glob.glob(os.path.join(root, "c", "temp", "*.scr"))):
        with open(scr, "rb") as f:
            out[os.path.basename(scr)[:-4]] = f.read(29).decode("latin-1").rstrip()
    return out


def to_main_menu(q7):
    if not q7.wait_ready():
        return False
    q7.click(570, 440)  # Studies on the splash screen
    return q7.wait_after("firmware check - the module reports version 5: confirmed", takes_input("main_menu_buttons"))


def by_hand(port):
    root = make_root(port)
    xvfb, display = start_display()
    data = os.path.join(root, "d", "VELMTEMP")
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    try:
        if not to_main_menu(q7):
            return
        screens = q7.count(takes_input("worklist_buttons"))
        q7.key("i")  # Import
        if not q7.wait_for(takes_input("worklist_buttons"), count=screens + 1):
            return
        entries = q7.count(takes_input("search_entry_buttons"))
        q7.click(*PATIENT)
        if not q7.wait_for(takes_input("search_entry_buttons"), count=entries + 1):
            return
        q7.type("SMI")
        e2e.screenshot(display, "e2e-1-search-parameter.png")
        q7.key("Return")
        if not q7.wait_for(takes_input("worklist_buttons"), count=screens + 2, timeout=60):
            return
        found = results(root)
        check(sorted(found.values()) == ["SMITH, JOHN", "SMITH, MARY"], f"SMI lists the two Smiths ({found})")
        e2e.screenshot(display, "e2e-2-worklist.png")

        pages = q7.count(takes_input("record_pager_buttons"))
        q7.key("i")  # Info
        if not q7.wait_for(takes_input("record_pager_buttons"), count=pages + 1):
            return
        e2e.screenshot(display, "e2e-3-info.png")
        q7.key("Return")  # Continue
        if not q7.wait_for(takes_input("worklist_buttons"), count=screens + 3):
            return

        first = sorted(found)[0]
        with open(os.path.join(root, "c", "temp", first + ".imp"), "rb") as f:
            imp = f.read()
        with open(os.path.join(root, "c", "temp", first + ".exp"), "rb") as f:
            exp = f.read()
        name, pid = (struct.unpack_from(f"{RECORD}s", imp, i * RECORD)[0].split(b"\0", 1)[0].decode("latin-1")
                     for i in (0, 1))
        menus = q7.count(takes_input("study_menu_buttons"))
        q7.key("Return")  # Select: straight into the studies (Import Code bit 3)
        if not q7.wait_for("studies menu - 14 records"):
            return
        if not q7.wait_for(takes_input("study_menu_buttons"), count=menus + 1):
            return
        q7.click(320, 157)  # Cerebrovascular
        q7.click(320, 97)  # Carotid Doppler
        if not q7.wait_for("studies menu - study 20 chosen"):
            return
        if not check(q7.wait_for("patient information - field 3"), "the screen opens past the imported name and ID"):
            return
        if not q7.wait_after("patient information - field 3", takes_input("patient_info_buttons")):
            return
        for field in (3, 5, 6):
            if not q7.wait_for(f"patient information - field {field}"):
                return
            q7.key("Return")
        if not check(q7.wait_for("1.PDF written"), "the header is written before the first step"):
            return
        header = header_texts(os.path.join(data, "1.PDF"))
        check(header["name"] == name, f"the worklist name is the patient's ({header}, {name!r})")
        check(header["id"] == pid, f"the worklist ID is the patient's ({header}, {pid!r})")
        for ext, content in ((".imp", imp), (".exp", exp)):
            path = os.path.join(data, "1" + ext)
            check(os.path.exists(path) and open(path, "rb").read() == content,
                  f"the entry's {ext} stays with the patient as 1{ext}")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


def automatically(port):
    root = make_root(port)
    xvfb, display = start_display()
    q7gen_setup(root, import_code=12)
    buttons = pathlib.Path(root, "c", "programs", "impbtns.dat")
    buttons.write_text(buttons.read_text().replace("TEXT=Today ENABLED=TRUE", "TEXT=Today ENABLED=TRUE AUTO=-1"))
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    try:
        if not q7.wait_ready():
            return
        q7.click(570, 440)  # Studies on the splash screen
        if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                             takes_input("worklist_buttons"), timeout=60):
            return
        found = results(root)
        check(sorted(found.values()) == ["JONES, PETER", "SMITH, JOHN", "SMITH, MARY"],
              f"today's query ran at once ({found})")
        e2e.screenshot(display, "e2e-4-automatic.png")
        q7.key("Escape")  # Cancel
        # The worklist may open before the main menu has first said it takes input.
        check(q7.wait_after(takes_input("worklist_buttons"), takes_input("main_menu_buttons")),
              "Cancel returns to the main menu")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


def main():
    db = tempfile.mkdtemp(prefix="q7-worklist-db-")
    make_worklist(DUMPS, pathlib.Path(db))
    server, port = start_server(pathlib.Path(db))
    try:
        by_hand(port)
        automatically(port)
    finally:
        server.kill()
        server.wait()


main()
sys.exit(e2e.finish())
