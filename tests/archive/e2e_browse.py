#!/usr/bin/env python3
"""The archive browsed, as a new user does it: q7win on a virtual display with
the simulated module on a pseudo-terminal.

usage: e2e_browse.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR PATIENTS_DIR OUTPUT_DIR

Two sample patients archived from Temp Files (Edit, Archive, Arc. All, YES);
then the main menu's archive key: "Database missing: Reindex for speed", NAME,
SMI, OK: the one SMITH listed from a folder scan; View shows it; Print, Print
Page gives a job of one PostScript page (the printer writes jobs as files);
Update History with the carotid study starts a new visit whose patient
information opens with the archived patient's name and ID; back in the browser,
Delete removes the other page. Then, with a stray file beside the page, Setup,
the setup menu, Diagnostics, Reindex Archive, Full Reindex: the counters shown,
dbindex.log naming the stray file, and the archive key's next search answers
from the index without the message.
Screenshots are left in OUTPUT_DIR.
"""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, Q7win, header_texts, open_setup_menu, region_share, scaled, tear_down,  # noqa: E402
                   start_display, start_module, takes_input, wait_file)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, PATIENTS, OUT = sys.argv[1:8]
e2e = E2E(OUT)
check = e2e.check

ARC_ALL = (540, 340)
YES = (265, 247)
OK = (320, 340)
VIEW_EXIT = (65, 444)
CEREBROVASCULAR = (320, 157)
CAROTID = (320, 97)
PRINT_PAGE = (106, 312)  # on the print screen
SETUP = (107, 200)  # on the main menu
DIAGNOSTICS = (320, 160)  # on the setup menu
REINDEX_ARCHIVE = (320, 216)  # on the diagnostics menu
FULL_REINDEX = (320, 166)  # on the reindex menu
REINDEX_EXIT = (320, 434)  # the reindex menu's and finished screen's Exit
DIAGNOSTICS_EXIT = (320, 444)
SETUP_EXIT = (320, 430)
MESSAGE = "message_box - : Database missing: Reindex for speed"
STRAY = "notes.txt"  # not an archive page: the full reindex logs and skips it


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


def plain_top(q7, display, name, timeout=10):
    """Screenshots of the browser until the band between the header's line and
    the list shows the plain light tile only, not the picture of the screen
    before it (the menu's white box and teal line); a failed check when the
    time-out passes first (the screen shows what the program drew once it reads
    its events again)."""
    x, y = q7.origin
    end = time.time() + scaled(timeout)
    while True:
        shot = e2e.screenshot(display, name)
        share = region_share(shot, (x, y + 16, x + 640, y + 64), lambda c: all(212 <= v <= 245 for v in c))
        if share == 1.0 or time.time() > end:
            break
        time.sleep(0.2)
    return check(share == 1.0, f"{name}: the band under the header is the plain tile ({share:.3f} of it)")


def check_printed(root):
    """The file printer's one job: a PostScript page titled as a page."""
    job = os.path.join(root, "printed", "job-0001.prn")
    if not check(wait_file(job, 60), "Print Page printed the archived page"):
        return
    with open(job[:-4] + ".txt") as f:
        info = f.read()
    check("title=Corvanta Page\n" in info and "format=postscript\n" in info, f"the job's title and format ({info!r})")
    with open(job, "rb") as f:
        ps = f.read()
    check(ps.startswith(b"%!PS") and ps.count(b"showpage") == 1, "the job is one PostScript page")


def find_file(top, name):
    """The path of a file named `name` (in any case) below `top`, or None."""
    for folder, _, files in os.walk(top):
        for f in files:
            if f.lower() == name.lower():
                return os.path.join(folder, f)
    return None


def full_reindex(q7, display, root):
    """Main menu, Setup, the setup menu, Diagnostics, Reindex Archive, Full
    Reindex over the archive's one page and a stray file; its finished counters
    and log; back to the main menu. True when it got there."""
    with open(os.path.join(root, "c", "archive", STRAY), "w") as f:
        f.write("not a page\n")
    if not then_takes(q7, "options_buttons", lambda: q7.click(*SETUP)) or not open_setup_menu(q7):
        return False
    if not then_takes(q7, "diagnostics_buttons", lambda: q7.click(*DIAGNOSTICS)):
        return False
    if not then_takes(q7, "reindex_menu_buttons", lambda: q7.click(*REINDEX_ARCHIVE)):
        return False
    e2e.screenshot(display, "e2e-browse-6-reindex-menu.png")
    if not then_takes(q7, "reindex_exit_buttons", lambda: q7.click(*FULL_REINDEX)):
        return False
    e2e.screenshot(display, "e2e-browse-7-reindexed.png")
    check(q7.count("reindex - full finished") == 1, "the full reindex finished")
    shown = [line.split("reindex - shown: ", 1)[1].split() for line in q7.lines() if "reindex - shown: " in line]
    check(shown[:1] == [["Entries", "processed", "OK:", "1"]], f"the screen shows the one page processed ({shown})")
    total = [w for w in shown if w[:3] == ["Total", "Entries", "Created:"]]
    check(len(total) == 1 and total[0][3] == "1/About", f"the screen shows one entry created ({shown})")
    check(["Skipped", "(See", "log):", "1", "(Should", "be", "0)"] in shown, f"the stray file shown skipped ({shown})")
    # A clean page leaves no line in the log; the stray file does.
    log = find_file(os.path.join(root, "c"), "dbindex.log")
    if check(log is not None, "dbindex.log written"):
        with open(log, "rb") as f:
            text = f.read().decode("latin-1")
        check(text == f'Not an archive file name, skipped: "{STRAY}"\r\n', f"the log names the stray file ({text!r})")
    check(os.path.isfile(os.path.join(root, "c", "programs", "DB")), "the index c:\\programs\\DB exists")
    if not then_takes(q7, "reindex_menu_buttons", lambda: q7.click(*REINDEX_EXIT)):
        return False
    if not then_takes(q7, "diagnostics_buttons", lambda: q7.click(*REINDEX_EXIT)):
        return False
    if not then_takes(q7, "setup_menu_buttons", lambda: q7.click(*DIAGNOSTICS_EXIT)):
        return False
    return then_takes(q7, "main_menu_buttons", lambda: q7.click(*SETUP_EXIT))


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-browse-e2e-")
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
        check(q7.count(MESSAGE) == 1, "the browser asks for a reindex")
        if not then_takes(q7, "browse_search_buttons", lambda: q7.click(*OK)):
            return
        if not then_takes(q7, "search_entry_buttons", lambda: q7.key("n")):
            return
        q7.type("SMI")
        if not then_takes(q7, "browse_results_buttons", lambda: q7.key("Return")):
            return
        check(q7.count("archive browse - 1 entries (scan)") == 1, "one SMITH found by the folder scan")
        plain_top(q7, display, "e2e-browse-2-results.png")

        # View the archived page.
        if not then_takes(q7, "vew_buttons", lambda: q7.key("v")):
            return
        e2e.screenshot(display, "e2e-browse-3-view.png")
        if not then_takes(q7, "browse_results_buttons", lambda: q7.click(*VIEW_EXIT)):
            return

        # Print the listed page: Print Page queues it and leaves the print screen.
        if not then_takes(q7, "print_buttons", lambda: q7.key("p")):
            return
        e2e.screenshot(display, "e2e-browse-3b-print.png")
        if not then_takes(q7, "browse_results_buttons", lambda: q7.click(*PRINT_PAGE)):
            return
        check(q7.count("print screen - slot") == 1, "Print Page queued one page")
        check_printed(root)
        plain_top(q7, display, "e2e-browse-3c-after-print.png")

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
        if not then_takes(q7, "search_entry_buttons", lambda: q7.key("n")):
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
        if not then_takes(q7, "main_menu_buttons", lambda: q7.key("Escape")):
            return

        # A full reindex from the diagnostics menu, then the archive key again: the
        # browser opens straight on its search table and the search uses the index.
        if not full_reindex(q7, display, root):
            return
        told = q7.count(MESSAGE)
        if not then_takes(q7, "browse_search_buttons", lambda: q7.key("l")):
            return
        check(q7.count(MESSAGE) == told, "no message about the index this time")
        if not then_takes(q7, "search_entry_buttons", lambda: q7.key("n")):
            return
        if not then_takes(q7, "browse_results_buttons", lambda: q7.key("Return")):
            return
        check(q7.count("archive browse - 1 entries (index)") == 1, "the search answers from the index")
        plain_top(q7, display, "e2e-browse-8-index-results.png")
        then_takes(q7, "main_menu_buttons", lambda: q7.key("Escape"))
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
