#!/usr/bin/env python3
"""The archive browsed, as a new user does it: q7win on a virtual display with
the simulated module on a pseudo-terminal.

usage: e2e_browse.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR PATIENTS_DIR OUTPUT_DIR

Two sample patients archived from Temp Files (Edit, Archive, Arc. All, YES);
then the main menu's archive key: "Database missing: Reindex for speed", NAME,
SMI, OK: the one SMITH listed from a folder scan; View shows it; Update History
with the carotid study starts a new visit whose patient information opens
with the archived patient's name and ID; back in the browser, Delete removes the other page.
Screenshots are left in OUTPUT_DIR.
"""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import E2E, Q7win, header_texts, tear_down, start_display, start_module, takes_input, wait_file  # noqa: E402

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, PATIENTS, OUT = sys.argv[1:8]
e2e = E2E(OUT)
check = e2e.check

ARC_ALL = (540, 340)
YES = (265, 247)
OK = (320, 340)
VIEW_EXIT = (65, 444)
CEREBROVASCULAR = (320, 157)
CAROTID = (320, 97)


def start(root, display, device):
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    if not q7.wait_ready():
        return None
    q7.click(570, 440)  # Studies on the splash screen: the main menu
    if not q7.wait_after("firmware check - the module reports version 5: confirmed", takes_input("main_menu_buttons")):
        return None
    return q7


def then_takes(q7, table, action):
    """Does the action that opens a screen of `table` and waits until it takes input."""
    seen = q7.count(takes_input(table))
    action()
    return q7.wait_for(takes_input(table), count=seen + 1)


def archive_all(q7, display):
    if not then_takes(q7, "temp_files_buttons", lambda: q7.key("e")):
        return False
    if not then_takes(q7, "eos_buttons", lambda: q7.key("Return")):
        return False
    if not then_takes(q7, "archive_buttons", lambda: q7.key("a")):
        return False
    e2e.screenshot(display, "e2e-browse-1-archive.png")
    if not then_takes(q7, "confirm_buttons", lambda: q7.click(*ARC_ALL)):
        return False
    return then_takes(q7, "main_menu_buttons", lambda: q7.click(*YES))


def main():
    root = tempfile.mkdtemp(prefix="q7-browse-e2e-")
    subprocess.run([MAKE_DEMO_ROOT, BUILD, root], check=True, stdout=subprocess.DEVNULL)
    data = os.path.join(root, "d", "VELMTEMP")
    archive = os.path.join(root, "c", "archive")
    for sample in ("carotid.txt", "segmental_pvr.txt"):
        subprocess.run([Q7GEN, "patient", "write", os.path.join(PATIENTS, sample), data], check=True,
                       stdout=subprocess.DEVNULL)
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = None
    try:
        q7 = start(root, display, device)
        if not q7:
            return
        if not check(archive_all(q7, display), "both sample patients archived"):
            return
        pages = sorted(n for n in os.listdir(archive) if n != "0")
        if not check(pages == ["1", "2"], f"the archive holds pages 1 and 2 ({pages})"):
            return
        names = sorted(header_texts(os.path.join(archive, n))["name"] for n in pages)
        check(names == ["DOE JANE", "SMITH JOHN"], f"the two patients' pages ({names})")

        # The archive key: no index yet, so the browser says so and scans the folder.
        if not then_takes(q7, "message_buttons", lambda: q7.key("l")):
            return
        check(q7.count("message_box - : Database missing: Reindex for speed") == 1, "the browser asks for a reindex")
        if not then_takes(q7, "browse_search_buttons", lambda: q7.click(*OK)):
            return
        if not then_takes(q7, "search_parameter_buttons", lambda: q7.key("n")):
            return
        q7.type("SMI")
        if not then_takes(q7, "browse_results_buttons", lambda: q7.key("Return")):
            return
        check(q7.count("archive browse - 1 entries (scan)") == 1, "one SMITH found by the folder scan")
        e2e.screenshot(display, "e2e-browse-2-results.png")

        # View the archived page.
        if not then_takes(q7, "vew_buttons", lambda: q7.key("v")):
            return
        e2e.screenshot(display, "e2e-browse-3-view.png")
        if not then_takes(q7, "browse_results_buttons", lambda: q7.click(*VIEW_EXIT)):
            return

        # Update History: a new visit of SMITH JOHN for the carotid study.
        if not then_takes(q7, "study_menu_buttons", lambda: q7.key("u")):
            return
        q7.click(*CEREBROVASCULAR)
        # The new visit opens on its patient information, already filled in.
        if not then_takes(q7, "patient_info_buttons", lambda: q7.click(*CAROTID)):
            return
        visits = [n for n in os.listdir(data) if n.upper().endswith(".PDF")]
        if check(len(visits) == 1, f"one new visit in the data folder ({visits})"):
            texts = header_texts(os.path.join(data, visits[0]))
            check(texts["name"] == "SMITH JOHN" and texts["id"] == "4711-0815",
                  f"the new visit carries the archived patient ({texts})")
        e2e.screenshot(display, "e2e-browse-4-new-visit.png")
        # Leaving it shows the new visit's end-of-study screen; its Exit ends the
        # browser too: the main menu again.
        if not then_takes(q7, "eos_buttons", lambda: q7.key("Escape")):
            return
        check(q7.count('patient "SMITH JOHN"') >= 1, "the end-of-study screen is SMITH JOHN's")
        if not then_takes(q7, "main_menu_buttons", lambda: q7.key("Escape")):
            return

        # Delete the other page from a search over every name.
        if not then_takes(q7, "message_buttons", lambda: q7.key("l")):
            return
        if not then_takes(q7, "browse_search_buttons", lambda: q7.click(*OK)):
            return
        if not then_takes(q7, "search_parameter_buttons", lambda: q7.key("n")):
            return
        if not then_takes(q7, "browse_results_buttons", lambda: q7.key("Return")):
            return
        check(q7.count("archive browse - 2 entries (scan)") == 1, "an empty pattern lists both pages")
        if not then_takes(q7, "confirm_buttons", lambda: q7.key("Delete")):
            return
        if not then_takes(q7, "browse_results_buttons", lambda: q7.click(*YES)):
            return
        left = sorted(n for n in os.listdir(archive) if n != "0")
        check(len(left) == 1, f"the selected page deleted, the other kept ({left})")
        check(q7.count("archive browse - 1 entries (scan)") == 2, "the list is one shorter")
        then_takes(q7, "main_menu_buttons", lambda: q7.key("Escape"))
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
