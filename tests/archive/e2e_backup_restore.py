#!/usr/bin/env python3
"""The archive backed up to the demo's diskette and brought back, as a new user
does it: q7win on a virtual display with the simulated module on a
pseudo-terminal.

usage: e2e_backup_restore.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR PATIENTS_DIR OUTPUT_DIR

Two sample pages in the archive; Setup, the setup menu, Diagnostics, Reindex
Archive, Full Reindex for the index; System setup, Backup to Floppy, Backup
Archive, YES, Start, Continue: "Backup Completed Successfully." and the
diskette holds VLX_0001.ZIP, which unzip tests. One page deleted, Restore
Archive, YES, Start, Continue: the index notice, the other page (changed
since) kept by Skip in the conflict, the deleted page back. Backup Study Configuration writes Q7STYBK.ZIP;
a study changed on the host is back as it was after Restore Study
Configuration. A full reindex, and the archive key's search lists both pages.
Screenshots are left in OUTPUT_DIR.
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, Q7win, open_setup_menu, start_display, start_module, takes_input,  # noqa: E402
                   tear_down)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, PATIENTS, OUT = sys.argv[1:8]
e2e = E2E(OUT)
check = e2e.check

SETUP = (107, 200)  # on the main menu
DIAGNOSTICS = (320, 160)  # on the setup menu
SYSTEM_SETUP = (320, 250)
SETUP_EXIT = (320, 430)
REINDEX_ARCHIVE = (320, 216)  # on the diagnostics menu
DIAGNOSTICS_EXIT = (320, 444)
FULL_REINDEX = (320, 166)  # on the reindex menu
REINDEX_EXIT = (320, 434)  # the reindex menu's and finished screen's Exit
BACKUP_TO_FLOPPY = (320, 216)  # on the system setup menu
SYSTEM_EXIT = (320, 444)
BACKUP_ARCHIVE = (320, 70)  # on the backup menu
RESTORE_ARCHIVE = (320, 160)
BACKUP_CONFIG = (320, 250)
RESTORE_CONFIG = (320, 340)
BACKUP_MENU_EXIT = (320, 430)
YES = (265, 247)  # the confirmation
START = (170, 435)  # Start / Continue on the backup and restore screens
EXIT = (470, 435)  # Exit / Cancel on them
NOTICE_OK = (320, 255)
SKIP = (517, 255)  # the conflict dialog
MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def then_takes(q7, table, action):
    """Does the action that opens a screen of `table` and waits until it takes input."""
    seen = q7.count(takes_input(table))
    action()
    return q7.wait_for(takes_input(table), count=seen + 1)


def then_line(q7, text, action, timeout=60):
    """Does the action and waits for one more line holding `text`."""
    seen = q7.count(text)
    action()
    return q7.wait_for(text, timeout=timeout, count=seen + 1)


def start(root, display, device):
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    if not q7.wait_ready():
        return None
    q7.click(570, 440)  # Studies on the splash screen: the main menu
    if not q7.wait_after("firmware check - the module reports version 5: confirmed", takes_input("main_menu_buttons")):
        return None
    return q7


def full_reindex(q7, display, shot):
    """From the main menu to the reindex menu, a full reindex, and back; True
    when the main menu takes input again."""
    if not then_takes(q7, "options_buttons", lambda: q7.click(*SETUP)) or not open_setup_menu(q7):
        return False
    if not then_takes(q7, "diagnostics_buttons", lambda: q7.click(*DIAGNOSTICS)):
        return False
    if not then_takes(q7, "reindex_menu_buttons", lambda: q7.click(*REINDEX_ARCHIVE)):
        return False
    if not then_takes(q7, "reindex_exit_buttons", lambda: q7.click(*FULL_REINDEX)):
        return False
    e2e.screenshot(display, shot)
    for table, point in (("reindex_menu_buttons", REINDEX_EXIT), ("diagnostics_buttons", REINDEX_EXIT),
                         ("setup_menu_buttons", DIAGNOSTICS_EXIT), ("main_menu_buttons", SETUP_EXIT)):
        if not then_takes(q7, table, lambda: q7.click(*point)):
            return False
    return True


def backup_menu(q7):
    """From the main menu to the backup menu."""
    if not then_takes(q7, "options_buttons", lambda: q7.click(*SETUP)) or not open_setup_menu(q7):
        return False
    if not then_takes(q7, "system_setup_buttons", lambda: q7.click(*SYSTEM_SETUP)):
        return False
    return then_takes(q7, "backup_menu_buttons", lambda: q7.click(*BACKUP_TO_FLOPPY))


def confirmed(q7, point, table):
    """A backup menu item and YES in its confirmation: its screen of `table` takes input."""
    if not then_takes(q7, "confirm_buttons", lambda: q7.click(*point)):
        return False
    return then_takes(q7, table, lambda: q7.click(*YES))


def diskette_file(image, name, out):
    """`name` copied off the diskette image to `out`; True when mcopy could."""
    return subprocess.run(["mcopy", "-n", "-o", "-i", image, "::" + name, out], env=MTOOLS,
                          capture_output=True).returncode == 0


def diskette_listing(image):
    return subprocess.run(["mdir", "-i", image, "::"], env=MTOOLS, capture_output=True, text=True).stdout


def backup(q7, display, root):
    """Backup Archive onto A: with the preparation it opens with (a quick erase).
    Each state the screen enters redraws it: every click waits until it takes
    input again."""
    if not confirmed(q7, BACKUP_ARCHIVE, "backup_buttons"):
        return False
    if not then_takes(q7, "backup_buttons", lambda: q7.click(*START)):
        return False
    check(q7.count("backup archive - state 2 disk 1") == 1, "Start asks for the first disk")
    if not then_line(q7, "backup archive - state 6", lambda: q7.click(*START), timeout=120):
        return False
    if not q7.wait_after("backup archive - state 6", takes_input("backup_buttons")):
        return False
    check(q7.count("backup archive - state 6 disk 1: Backup Completed Successfully.") == 1,
          "the backup reports its success")
    e2e.screenshot(display, "e2e-backup-1-done.png")
    image = os.path.join(root, "a.img")
    listing = diskette_listing(image)
    check("VLX_0001 ZIP" in listing and "~VLXNEW" not in listing, f"the diskette holds VLX_0001.ZIP ({listing})")
    copy = os.path.join(root, "vlx_0001.zip")
    if check(diskette_file(image, "VLX_0001.ZIP", copy), "VLX_0001.ZIP copied off the diskette"):
        test = subprocess.run(["unzip", "-t", copy], capture_output=True, text=True)
        check(test.returncode == 0, f"unzip -t passes VLX_0001.ZIP ({test.stdout})")
        names = subprocess.run(["unzip", "-Z1", copy], capture_output=True, text=True).stdout.split()
        check(names == ["1", "2"], f"the zip holds pages 1 and 2 ({names})")
        os.remove(copy)
    return then_takes(q7, "backup_menu_buttons", lambda: q7.click(*EXIT))


def restore(q7, display):
    """Restore Archive from A:: the index notice, page 1's conflict skipped. The
    screen is redrawn after each button and each change of state."""
    if not confirmed(q7, RESTORE_ARCHIVE, "restore_buttons"):
        return False
    if not then_takes(q7, "restore_buttons", lambda: q7.click(*START)):
        return False
    check(q7.count("restore archive - state 2 disk 1") == 1, "Start asks for the first disk")
    if not then_takes(q7, "restore_notice_buttons", lambda: q7.click(*START)):
        return False
    e2e.screenshot(display, "e2e-backup-2-notice.png")
    if not then_takes(q7, "restore_conflict_buttons", lambda: q7.click(*NOTICE_OK)):
        return False
    check(q7.count("restore archive - conflict C:\\ARCHIVE\\1") == 1, "page 1 is a conflict")
    if not then_line(q7, "restore archive - disk 1 completed", lambda: q7.click(*SKIP), timeout=60):
        return False
    if not q7.wait_after("restore archive - disk 1 completed", takes_input("restore_buttons")):
        return False
    check(q7.count("restore archive - disk 1 completed, 2 copied") == 1, "both of the disk's pages walked")
    e2e.screenshot(display, "e2e-backup-3-restored.png")
    if not then_line(q7, "restore archive - state 1", lambda: q7.click(*EXIT)):
        return False
    if not q7.wait_after("restore archive - state 1", takes_input("restore_buttons")):
        return False
    return then_takes(q7, "backup_menu_buttons", lambda: q7.click(*EXIT))


def configuration(q7, root):
    """The studies' configuration onto the diskette and back over a changed study."""
    studies = os.path.join(root, "c", "studies")
    sty = sorted(n for n in os.listdir(studies) if n.lower().endswith(".sty"))
    if not check(sty, "the demo has studies"):
        return False
    target = os.path.join(studies, sty[0])
    with open(target, "rb") as f:
        before = f.read()
    if not confirmed(q7, BACKUP_CONFIG, "backup_menu_buttons"):
        return False
    check(q7.count("backup menu - config backup 0,") == 1, "the configuration backup reports success")
    image = os.path.join(root, "a.img")
    listing = diskette_listing(image)
    check("Q7STYBK  ZIP" in listing and "~Q7STYBK" not in listing, f"the diskette holds Q7STYBK.ZIP ({listing})")
    copy = os.path.join(root, "q7stybk.zip")
    if check(diskette_file(image, "Q7STYBK.ZIP", copy), "Q7STYBK.ZIP copied off the diskette"):
        test = subprocess.run(["unzip", "-t", copy], capture_output=True, text=True)
        check(test.returncode == 0, f"unzip -t passes Q7STYBK.ZIP ({test.stdout})")
        os.remove(copy)
    with open(target, "wb") as f:
        f.write(before[: len(before) // 2])
    if not confirmed(q7, RESTORE_CONFIG, "backup_menu_buttons"):
        return False
    check(q7.count("backup menu - config restore 0,") == 1, "the configuration restore reports success")
    with open(target, "rb") as f:
        check(f.read() == before, f"{sty[0]} is back as it was")
    return True


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-backup-e2e-")
    archive = os.path.join(root, "c", "archive")
    # Two sample patients' pages, placed in the archive as pages 1 and 2.
    made = os.path.join(root, "made")
    os.makedirs(made)
    os.makedirs(archive, exist_ok=True)
    for sample in ("carotid.txt", "segmental_pvr.txt"):
        subprocess.run([Q7GEN, "patient", "write", os.path.join(PATIENTS, sample), made], check=True,
                       stdout=subprocess.DEVNULL)
    made_pages = sorted(os.path.join(made, n) for n in os.listdir(made) if n.upper().endswith(".PDF"))
    pages = {}
    for number, path in enumerate(made_pages[:2], start=1):
        with open(path, "rb") as f:
            pages[str(number)] = f.read()
        with open(os.path.join(archive, str(number)), "wb") as f:
            f.write(pages[str(number)])
    if not check(len(pages) == 2, f"two sample pages made ({made_pages})"):
        return
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = None
    try:
        q7 = start(root, display, device)
        if not q7:
            return
        if not check(full_reindex(q7, display, "e2e-backup-0-reindexed.png"), "the first full reindex"):
            return
        check(os.path.isfile(os.path.join(root, "c", "programs", "DB")), "the index exists")
        if not check(backup_menu(q7), "the backup menu opened"):
            return
        if not check(backup(q7, display, root), "the backup ran"):
            return
        # Page 2 lost; page 1 changed since, which the restore's Skip keeps.
        os.remove(os.path.join(archive, "2"))
        kept = pages["1"] + b"changed"
        with open(os.path.join(archive, "1"), "wb") as f:
            f.write(kept)
        if not check(restore(q7, display), "the restore ran"):
            return
        for number, data in (("1", kept), ("2", pages["2"])):
            path = os.path.join(archive, number)
            with open(path, "rb") as f:
                check(f.read() == data, f"page {number} {'kept' if number == '1' else 'as backed up'}")
        left = sorted(os.listdir(archive))
        check(left == ["1", "2"], f"nothing else in the archive ({left})")
        check(not os.path.exists(os.path.join(root, "c", "programs", "DB")), "the restore removed the index")
        if not check(configuration(q7, root), "the configuration backed up and restored"):
            return
        for table, point in (("system_setup_buttons", BACKUP_MENU_EXIT), ("setup_menu_buttons", SYSTEM_EXIT),
                             ("main_menu_buttons", SETUP_EXIT)):
            if not then_takes(q7, table, lambda: q7.click(*point)):
                return
        # Reindexed, the archive key's search over every name lists both pages.
        if not check(full_reindex(q7, display, "e2e-backup-4-reindexed.png"), "the second full reindex"):
            return
        if not then_takes(q7, "browse_search_buttons", lambda: q7.key("l")):
            return
        if not then_takes(q7, "search_entry_buttons", lambda: q7.key("n")):
            return
        if not then_takes(q7, "browse_results_buttons", lambda: q7.key("Return")):
            return
        check(q7.count("archive browse - 2 entries (index)") == 1, "the search finds both pages in the index")
        e2e.screenshot(display, "e2e-backup-5-search.png")
        then_takes(q7, "main_menu_buttons", lambda: q7.key("Escape"))
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
