#!/usr/bin/env python3
"""A study archived, as a new user does it: q7win on a virtual display with the
simulated module on a pseudo-terminal.

usage: e2e_archive.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR PATIENTS_DIR OUTPUT_DIR

Studies, Cerebrovascular, Carotid Doppler: the eight Doppler steps captured
live, the end-of-study screen, View (the page IPROC builds, kept aside), then
Archive, Arc. Page, YES. C:\\ARCHIVE\\1 is byte for byte that page, the counter
C:\\ARCHIVE\\0 reads "1", and Temp Files no longer lists the patient. Then, with
Archive Path 2 set to D:\\MIRROR\\, a sample patient archived from Temp Files
(Edit, Archive, Arc. Page) lands in C:\\ARCHIVE\\2 and D:\\MIRROR\\1.VLX alike.
Screenshots are left in OUTPUT_DIR.
"""
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, patient_time, Q7win, module_log, tear_down, start_display, start_module,  # noqa: E402
                   takes_input, wait_file)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, PATIENTS, OUT = sys.argv[1:8]
e2e = E2E(OUT)
check = e2e.check

DOPPLER_STEPS = 8
CAPTURE = (533, 443)
NEXT = (350, 443)
VIEW = (536, 247)
VIEW_EXIT = (65, 444)
ARC_PAGE = (100, 340)
YES = (265, 247)
TEMP_EXIT = (78, 443)
MIRROR_LINE = r'archive_path_2 = "D:\\MIRROR\\"'  # the text form escapes backslashes


def read(path):
    with open(path, "rb") as f:
        return f.read()


def start(root, display, device):
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    if not q7.wait_ready():
        return None
    q7.click(570, 440)  # Studies on the splash screen: the main menu
    if not q7.wait_after("firmware check - the module reports version 5: confirmed", takes_input("main_menu_buttons")):
        return None
    return q7


def arc_page(q7, display, shot, patients):
    """On the archive screen just opened: Arc. Page and YES."""
    if not q7.wait_for(f"archive screen - {patients} patients"):
        return False
    if not q7.wait_after(f"archive screen - {patients} patients", takes_input("archive_buttons")):
        return False
    e2e.screenshot(display, shot)
    q7.click(*ARC_PAGE)
    if not q7.wait_after("archive screen", takes_input("confirm_buttons")):
        return False
    q7.click(*YES)
    return True


def first_study(q7, sim, display, root, data):
    """The carotid study captured, the page viewed and archived. Returns the built page."""
    menus = q7.count(takes_input("study_menu_buttons"))
    q7.click(530, 200)  # the Studies tile
    if not q7.wait_for(takes_input("study_menu_buttons"), count=menus + 1):
        return None
    q7.click(320, 157)  # Cerebrovascular
    q7.click(320, 97)  # Carotid Doppler
    if not q7.wait_after("patient information - field 0", takes_input("patient_info_buttons")):
        return None
    q7.type_capitals("ARCHIVE TEST")
    q7.key("Return")
    if not q7.wait_for("patient information - field 1"):
        return None
    q7.type("1234")
    q7.key("Return")
    for field in (3, 5, 6):
        if not q7.wait_for(f"patient information - field {field}"):
            return None
        q7.key("Return")
    module = module_log(e2e, root, sim)
    for step in range(1, DOPPLER_STEPS + 1):
        if not module.wait_for("sweep rate", count=step):
            return None
        patient_time(1.0)  # a second of trace
        stops = module.count("streaming off")
        reviews = q7.count(takes_input("doppler_review_buttons"))
        q7.click(*CAPTURE)
        if not module.wait_for("streaming off", count=stops + 1):
            return None
        if not q7.wait_for(takes_input("doppler_review_buttons"), count=reviews + 1):
            return None
        q7.click(*NEXT)
        if not check(wait_file(os.path.join(data, f"{step}.1")), f"step {step} wrote its test file"):
            return None
    # The notes: nothing typed.
    if not q7.pass_notes(3):
        return None
    if not q7.wait_after("end-of-study screen - ", takes_input("eos_buttons")):
        return None
    lists = q7.count(takes_input("eos_buttons"))
    q7.click(*VIEW)
    if not check(q7.wait_for("iproc - page 1: result 0"), "View built the patient's page"):
        return None
    if not q7.wait_after("iproc - page 1: result 0", takes_input("vew_buttons")):
        return None
    q7.click(*VIEW_EXIT)
    if not q7.wait_for(takes_input("eos_buttons"), count=lists + 1):
        return None
    built = read(os.path.join(data, "1.PDF"))
    check(built[:2] == b"\xfe\x01" and len(built) > 4869, f"1.PDF is a built page ({len(built)} bytes)")
    q7.key("a")  # Archive
    if not arc_page(q7, display, "e2e-1-archive-screen.png", 1):
        return None
    if not check(q7.wait_for("archive - 1.PDF is C:\\ARCHIVE\\1"), "the page went into the archive as number 1"):
        return None
    return built


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-archive-e2e-")
    data = os.path.join(root, "d", "VELMTEMP")
    archive = os.path.join(root, "c", "archive")
    mirror = os.path.join(root, "d", "mirror")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = None
    try:
        q7 = start(root, display, device)
        if not q7:
            return
        built = first_study(q7, sim, display, root, data)
        if built is None:
            return
        # The end-of-study screen closes after archiving; the main menu is back.
        if not q7.wait_after("archive - 1.PDF is", takes_input("main_menu_buttons")):
            return
        check(read(os.path.join(archive, "1")) == built, "C:\\ARCHIVE\\1 is byte for byte the page IPROC built")
        check(read(os.path.join(archive, "0")) == b"1", f"the counter reads 1 ({read(os.path.join(archive, '0'))!r})")
        check(not os.path.exists(os.path.join(data, "1.PDF")), "the patient left the temporary files")
        check(sorted(os.listdir(archive)) == ["0", "1"], f"nothing else in the archive ({os.listdir(archive)})")
        q7.key("e")  # Temp Files
        if not check(q7.wait_for("temp files screen - 0 patients"), "Temp Files no longer lists the patient"):
            return
        if not q7.wait_after("temp files screen - 0 patients", takes_input("temp_files_buttons")):
            return
        e2e.screenshot(display, "e2e-2-temp-files-empty.png")
        q7.click(*TEMP_EXIT)
        if not q7.wait_after("temp files screen", takes_input("main_menu_buttons")):
            return
        q7.click(80, 440)  # Shutdown
        check(q7.wait_exit(20) == 0, "Shutdown ends the program")

        # A second archive folder on the USB drive, and a sample patient to archive.
        setup = os.path.join(root, "c", "studies", "setup.hdw")
        text = subprocess.run([Q7GEN, "setup", "dump", setup], capture_output=True, text=True, check=True).stdout
        text = re.sub(r'^archive_path_2 = .*\n', '', text, flags=re.M) + MIRROR_LINE + "\n"
        desc = os.path.join(OUT, "setup-mirror.txt")
        with open(desc, "w") as f:
            f.write(text)
        subprocess.run([Q7GEN, "setup", "write", desc, setup], check=True)
        os.makedirs(mirror, exist_ok=True)
        sample = os.path.join(PATIENTS, "segmental_pvr.txt")
        subprocess.run([Q7GEN, "patient", "write", sample, data], check=True, stdout=subprocess.DEVNULL)
        pages = [n for n in os.listdir(data) if n.upper().endswith(".PDF")]
        if not check(len(pages) == 1, f"the sample patient is in the data folder ({pages})"):
            return
        number = int(pages[0].split(".")[0])

        q7 = start(root, display, device)
        if not q7:
            return
        q7.key("e")  # Temp Files
        if not q7.wait_after("temp files screen - 1 patients", takes_input("temp_files_buttons")):
            return
        q7.key("Return")  # Edit: the patient's end-of-study screen
        if not q7.wait_after("end-of-study screen - ", takes_input("eos_buttons")):
            return
        q7.key("a")
        if not arc_page(q7, display, "e2e-3-archive-screen-mirror.png", 1):
            return
        if not check(q7.wait_for(f"archive - {number}.PDF is D:\\MIRROR\\1.VLX"), "the page went to the mirror as 1.VLX"):
            return
        # Archiving closes the end-of-study screen and Temp Files with it.
        if not q7.wait_after(f"archive - {number}.PDF is D:\\MIRROR\\", takes_input("main_menu_buttons")):
            return
        copy = read(os.path.join(archive, "2"))
        check(read(os.path.join(mirror, "1.VLX")) == copy, "D:\\MIRROR\\1.VLX is the same page as C:\\ARCHIVE\\2")
        check(copy[:2] == b"\xfe\x01", "a built page")
        check(read(os.path.join(archive, "0")) == b"2" and read(os.path.join(mirror, "0")) == b"1",
              "the counters read 2 and 1")
        check(not os.path.exists(os.path.join(data, f"{number}.PDF")), "the sample patient left the temporary files")
        q7.key("e")
        check(q7.wait_for("temp files screen - 0 patients"), "Temp Files lists no patient")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
