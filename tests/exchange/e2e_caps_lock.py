#!/usr/bin/env python3
"""Caps Lock as the operator meets it: q7win on a virtual display, keys typed on
the display's keyboard with xdotool, the demo's query buttons and VelmMWL against
dcmtk's worklist server on a loopback port of the test's own.

usage: e2e_caps_lock.py Q7WIN Q7SIM MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR WORKLIST_DUMPS

The program cannot switch the keyboard's own Caps Lock, so letters typed on the
keyboard must follow the program's Caps Lock. With the keyboard's Caps Lock off
throughout the start:
- worklist search entry: the screen's CAPS key turns Caps Lock on and "smi" typed
  is the query's "SMI", which finds the worklist's two Smiths (the server
  compares names as they are written);
- patient information (the demo's setup has the screen turn Caps Lock on, and it
  is on already): "pvr patient" typed is "PVR PATIENT"; the keyboard's Caps Lock
  key turns it off for " jr", on again for "Dz" typed with Shift on the D, which
  Caps Lock turns to "dZ", as on any keyboard. The header holds
  "PVR PATIENT jrdZ".
With the keyboard's Caps Lock on before the program starts, the program's starts
on: "smi" typed in the search entry (no CAPS key) is the query's "SMI".
"""
import glob
import os
import pathlib
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no compiled helper in the source tree
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "tools", "velmmwl"))
from q7e2e import (demo_root, E2E, Q7win, header_texts, start_display, start_module, takes_input, tear_down,  # noqa: E402
                   xdotool)
from worklist_server import make_worklist, start_server  # noqa: E402

Q7WIN, Q7SIM, MAKE_DEMO_ROOT, BUILD, OUT, DUMPS = sys.argv[1:7]
e2e = E2E(OUT)
check = e2e.check

PATIENT_QUERY = (320, 340)  # the worklist screen's query row 2
ENTRY_CAPS = (190, 455)  # the search entry's CAPS key


def results(root):
    """The names of the list lines VelmMWL left."""
    out = []
    for scr in sorted(glob.glob(os.path.join(root, "c", "temp", "*.scr"))):
        with open(scr, "rb") as f:
            out.append(f.read(29).decode("latin-1").rstrip())
    return sorted(out)


def worklist_leg(q7, root, caps_key=True):
    """The Patient query's search entry: "smi" typed (after the screen's CAPS
    key when `caps_key`) must be the query's SMI."""
    screens = q7.count(takes_input("worklist_buttons"))
    q7.key("i")  # Import
    if not q7.wait_for(takes_input("worklist_buttons"), count=screens + 1):
        return False
    entries = q7.count(takes_input("search_entry_buttons"))
    q7.click(*PATIENT_QUERY)
    if not q7.wait_for(takes_input("search_entry_buttons"), count=entries + 1):
        return False
    if caps_key:
        q7.click(*ENTRY_CAPS)
    q7.type("smi")
    e2e.screenshot(q7.display, f"e2e-caps-1-search-entry{'' if caps_key else '-caps-at-start'}.png")
    q7.key("Return")
    if not q7.wait_for(takes_input("worklist_buttons"), count=screens + 2, timeout=60):
        return False
    found = results(root)
    check(found == ["SMITH, JOHN", "SMITH, MARY"], f"smi typed was the query's SMI ({found}; CAPS key {caps_key})")
    e2e.screenshot(q7.display, "e2e-caps-2-worklist.png")
    menus = q7.count(takes_input("main_menu_buttons"))
    q7.key("Escape")  # Cancel
    return q7.wait_for(takes_input("main_menu_buttons"), count=menus + 1)


def patient_leg(q7, root):
    if not q7.open_study((2, 1), 20):  # Cerebrovascular, Carotid Doppler
        return
    if not q7.wait_after("patient information - field 0", takes_input("patient_info_buttons")):
        return
    q7.type("pvr patient")
    q7.key("Caps_Lock")
    q7.type(" jr")
    q7.key("Caps_Lock")
    q7.type("Dz")
    e2e.screenshot(q7.display, "e2e-caps-3-patient-name.png")
    q7.key("Return")
    for field in (1, 3, 5, 6):
        if not q7.wait_for(f"patient information - field {field}"):
            return
        q7.key("Return")
    if not check(q7.wait_for("1.PDF written"), "the header is written before the first step"):
        return
    header = header_texts(os.path.join(root, "d", "VELMTEMP", "1.PDF"))
    check(header["name"] == "PVR PATIENT jrdZ", f"typed letters follow the program's Caps Lock ({header['name']!r})")


def run(port, caps_at_start):
    """One start of the program on a fresh demo root, the display's keyboard with
    its Caps Lock on before it when `caps_at_start`."""
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-caps-e2e-")
    ini = pathlib.Path(root, "c", "programs", "VelmMWL.ini")
    ini.write_text(re.sub(r"^port=.*$", f"port={port}", ini.read_text(), flags=re.M))
    xvfb, display = start_display()
    if caps_at_start:
        check(xdotool(display, "key", "Caps_Lock").returncode == 0, "the keyboard's Caps Lock switched on")
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    try:
        if not q7.wait_ready():
            return
        q7.click(570, 440)  # Studies on the splash screen
        if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                             takes_input("main_menu_buttons")):
            return
        if caps_at_start:
            worklist_leg(q7, root, caps_key=False)
        elif worklist_leg(q7, root):
            patient_leg(q7, root)
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


def main():
    db = tempfile.mkdtemp(prefix="q7-caps-db-")
    make_worklist(DUMPS, pathlib.Path(db))
    server, port = start_server(pathlib.Path(db))
    try:
        run(port, caps_at_start=False)
        run(port, caps_at_start=True)
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(db, ignore_errors=True)


main()
sys.exit(e2e.finish())
