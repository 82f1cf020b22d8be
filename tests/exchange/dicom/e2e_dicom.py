#!/usr/bin/env python3
"""The DICOM export as a new user runs it: q7win on a virtual display with the
simulated module on a pseudo-terminal, the demo's setup (destination 2 is the
DICOM export into C:\\EXPORT\\DICOM\\), its sender VELMDCM.EXE pointed at dcmtk's
storescp on a loopback port of this test.

usage: e2e_dicom.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR PATIENTS_DIR OUTPUT_DIR

The sample carotid and ABI patients are written into the running instrument's
data folder; Temp Files, Export, the Right arrow to destination 2, "a" (export
all). The sending list shows each page sent; STATUS shows a page's log; EXIT
returns to Temp Files. Every object the peer received is checked by dicom3tools'
dciodvfy (no error) and read with dcmdump: a Secondary Capture with the patient's
name (family^given from the name as typed) and ID as the page header holds them,
and the page's text (the demo's DICOM0.CFG) in its comments.
Then, on a new demo root as a new user finds it, the carotid study captured
live from the simulated module for a new patient; Export on the end-of-study
screen, Right, Export Patient: the list shows that one page sent, STATUS its
log, EXIT the end-of-study screen, and the peer's one object is the patient's.
"""
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from q7e2e import (demo_root, E2E, Q7win, header_texts, module_log, start_dicom_peer,  # noqa: E402
                   start_display, start_module, stop_dicom_peer, takes_input, tear_down, wait_file)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, PATIENTS, OUT = sys.argv[1:8]
e2e = E2E(OUT)
check = e2e.check

CAROTID, ABI = 1, 3
SC_CLASS = "1.2.840.10008.5.1.4.1.1.7"
CAROTID_STEPS, CAROTID_DOPPLER_STEPS = 13, 8
# Patient's Name of each name as typed: the family name is typed first.
PERSON_NAMES = {"SMITH JOHN": "SMITH^JOHN", "BROWN ROBERT": "BROWN^ROBERT", "DOE JANE": "DOE^JANE"}


def dump_value(dump, tag):
    """A tag's value as dcmdump prints it: the text in brackets or after '='."""
    m = re.search(r"^\(%s\) \w\w (?:\[(.*?)\]|=(\S*))" % re.escape(tag), dump, re.M)
    return None if not m else (m.group(1) if m.group(1) is not None else m.group(2))


def demo_with_peer():
    """A fresh demo root whose sender goes to a peer of its own: the root, the
    peer's folder and its process."""
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-dicom-e2e-")
    received = os.path.join(root, "received")
    peer, port = start_dicom_peer(received)
    ini = os.path.join(root, "c", "programs", "velmdcm.ini")
    with open(ini) as f:
        text = f.read()
    with open(ini, "w") as f:
        f.write(re.sub(r"^port *=.*$", f"port = {port}", text, flags=re.M))
    return root, received, peer


def check_object(path, patients):
    """dciodvfy finds no error in a received object, and dcmdump reads it: a
    Secondary Capture of one of `patients` ((name, ID) as page headers hold them;
    its Patient's Name the name's family^given form) with its page's text in the
    comments. The page header's (name, ID), or None when dcmdump cannot read it."""
    name = os.path.basename(path)
    verify = subprocess.run(["dciodvfy", path], capture_output=True, text=True)
    said = (verify.stdout + verify.stderr).splitlines()
    errors = [line for line in said if line.startswith("Error")]
    check(verify.returncode == 0 and not errors, f"dciodvfy accepts {name} ({said})")
    dump = subprocess.run(["dcmdump", "-Un", path], capture_output=True)
    if not check(dump.returncode == 0, f"dcmdump reads {name}"):
        return None
    text = dump.stdout.decode("latin-1")
    check(dump_value(text, "0008,0016") == SC_CLASS, f"{name} is a Secondary Capture")
    shown = (dump_value(text, "0010,0010"), dump_value(text, "0010,0020"))
    keys = [key for key in patients if (PERSON_NAMES.get(key[0]), key[1]) == shown]
    check(len(keys) == 1, f"{name}: the name and ID of a page ({shown} among {list(patients)})")
    if not keys:
        return shown
    key = keys[0]
    comments = re.search(r"^\(0020,4000\) LT \[(.*?)\]", text, re.M | re.S)  # its lines in the brackets
    comments = comments.group(1) if comments else ""
    check(f"Patient: {key[0]}" in comments and f"ID: {key[1]}" in comments,
          f"{name}: the page's text in its comments ({comments!r})")
    return key


def temp_files_leg():
    root, received, peer = demo_with_peer()
    data = os.path.join(root, "d", "VELMTEMP")
    out = os.path.join(root, "c", "export", "dicom")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    try:
        if not q7.wait_ready():
            return
        if not check(wait_file(data), "the data folder is there"):
            return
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
        if not q7.open_export_destination("C:\\PROGRAMS\\DICOM", lambda: q7.key("e")):  # Export
            return
        sending = q7.count(takes_input("dicom_list_buttons"))
        q7.key("a")  # export all
        if not check(q7.wait_for(takes_input("dicom_list_buttons"), count=sending + 1, timeout=180),
                     "the batch ended in the sending list"):
            return
        for row in (0, 1):
            check(q7.wait_for(f"dicom - row {row}: Sent "), f"row {row} was sent")
        e2e.screenshot(display, "e2e-dicom-1-list.png")

        logs = q7.count(takes_input("dicom_log_buttons"))
        q7.key("s")  # STATUS of the first page
        if q7.wait_for(takes_input("dicom_log_buttons"), count=logs + 1):
            e2e.screenshot(display, "e2e-dicom-2-log.png")
            sending = q7.count(takes_input("dicom_list_buttons"))
            q7.key("Escape")
            check(q7.wait_for(takes_input("dicom_list_buttons"), count=sending + 1), "EXIT of the log: the list")
        lists = q7.count(takes_input("temp_files_buttons"))
        q7.key("Escape")  # EXIT of the list
        check(q7.wait_for(takes_input("temp_files_buttons"), count=lists + 1), "EXIT of the list: Temp Files")
        check(not os.path.exists(os.path.join(root, "c", "temp", "DELIMDB")), "the record file is gone")

        patients = {}
        for n in (CAROTID, ABI):
            h = header_texts(os.path.join(data, f"{n}.PDF"))
            patients[(h["name"], h["id"])] = n
            check(os.path.exists(os.path.join(out, f"{n}.vlx")), f"{n}.vlx is in the export folder")
        objects = sorted(os.listdir(received)) if os.path.isdir(received) else []
        check(len(objects) == 2, f"the peer received one object a page ({objects})")
        seen = set()
        for name in objects:
            key = check_object(os.path.join(received, name), patients)
            if key is None:
                continue
            check(key not in seen, f"{name}: a page sent once")
            seen.add(key)
    finally:
        tear_down(e2e, q7, sim, xvfb, root)
        stop_dicom_peer(peer)


def live_leg():
    root, received, peer = demo_with_peer()
    data = os.path.join(root, "d", "VELMTEMP")
    out = os.path.join(root, "c", "export", "dicom")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    module = module_log(e2e, root, sim)
    try:
        if not q7.wait_ready():
            return
        q7.click(570, 440)  # Studies on the splash screen: the main menu
        if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                             takes_input("main_menu_buttons")):
            return
        if not q7.open_study((2, 1), 20):  # Cerebrovascular, Carotid Doppler
            return
        if not q7.enter_patient("DOE JANE", patient_id="8150-4711"):
            return
        if not q7.capture_doppler_steps(module, CAROTID_DOPPLER_STEPS):
            return
        if not q7.pass_notes(3):
            return
        if not check(q7.wait_for(f'end-of-study screen - {CAROTID_STEPS} steps, {CAROTID_DOPPLER_STEPS} done, '
                                 'patient "DOE JANE"'), "the end-of-study screen lists every Doppler step done"):
            return
        if not q7.wait_for(takes_input("eos_buttons")):
            return

        sending = q7.count(takes_input("dicom_list_buttons"))
        if not q7.export_patient("C:\\PROGRAMS\\DICOM"):
            return
        check(q7.count("export screen - 1 entries, destination 1 of 2") >= 1, "the export screen listed the patient")
        if not check(q7.wait_for(takes_input("dicom_list_buttons"), count=sending + 1, timeout=180),
                     "Export Patient ended in the sending list"):
            return
        sent = [line for line in q7.lines() if re.search(r"dicom - patient \S+: ", line)]
        check(len(sent) == 1 and sent[0].endswith(": 0"), f"one patient handed to the sender ({sent})")
        number = re.search(r"dicom - patient (\S+): ", sent[0]).group(1) if sent else None
        check(q7.wait_for("dicom - row 0: Sent "), "the page was sent")
        check(q7.count("dicom - row ") == 1, f"the list holds that one page ({q7.lines()[-15:]})")
        e2e.screenshot(display, "e2e-dicom-3-live-list.png")

        logs = q7.count(takes_input("dicom_log_buttons"))
        q7.key("s")  # STATUS of the page
        if check(q7.wait_for(takes_input("dicom_log_buttons"), count=logs + 1), "STATUS showed the page's log"):
            e2e.screenshot(display, "e2e-dicom-4-live-log.png")
            sending = q7.count(takes_input("dicom_list_buttons"))
            q7.key("Escape")
            if not check(q7.wait_for(takes_input("dicom_list_buttons"), count=sending + 1),
                         "EXIT of the log: the list"):
                return
        ends = q7.count(takes_input("eos_buttons"))
        q7.key("Escape")  # EXIT of the list
        check(q7.wait_for(takes_input("eos_buttons"), count=ends + 1), "EXIT of the list: the end-of-study screen")

        if number is None:
            return
        h = header_texts(os.path.join(data, f"{number}.PDF"))
        check(h["name"] == "DOE JANE" and h["id"] == "8150-4711", f"the page holds the typed name and ID ({h})")
        lines = []
        if os.path.exists(os.path.join(out, f"{number}.log")):
            with open(os.path.join(out, f"{number}.log"), encoding="latin-1") as f:
                lines = [line for line in f.read().splitlines() if line.strip()]
        check(lines and lines[-1].startswith("Sent "), f"the log STATUS shows ends with the send ({lines})")
        pages = sorted(n for n in os.listdir(out) if n.lower().endswith(".vlx")) if os.path.isdir(out) else []
        check(pages == [f"{number}.vlx"], f"the export folder holds the patient's page ({pages})")
        objects = sorted(os.listdir(received)) if os.path.isdir(received) else []
        if check(len(objects) == 1, f"the peer received one object ({objects})"):
            key = check_object(os.path.join(received, objects[0]), {(h["name"], h["id"]): number})
            check(key == (h["name"], h["id"]), f"dcmdump shows the patient's name and ID ({key})")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)
        stop_dicom_peer(peer)


temp_files_leg()
live_leg()
sys.exit(e2e.finish())
