#!/usr/bin/env python3
"""A study from the main menu, as a new user runs it: q7win on a virtual display
with the simulated module on a pseudo-terminal.

usage: e2e_eos.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR

Studies, Cerebrovascular, Carotid Doppler: the patient-information screen comes
first, where the patient's name and ID are typed and the study's own lines
accepted; then each of its eight Doppler steps is captured live from the module
and accepted with Next; the notes steps that
follow are passed over with nothing typed. The end-of-study
screen then lists every Doppler step as done, and Proceed on step 4 reopens
that step's review. The test files in the data folder are checked with
q7gen's dump; View builds the patient's page and shows it: the header block
with its logo across the screen's width, the whole page beside it after zoom,
scrolling, End and EXIT; q7gen's page dump shows the page built with the
header's texts and the eight Doppler panels with their labels. Pat. Info then
changes the patient's ID in 1.PDF, read back with Python's struct module.
Screenshots are left in OUTPUT_DIR.
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, patient_time, pause, Q7win, header_texts, module_log, region_pixels,  # noqa: E402
                   region_share, shrink_image, tear_down, start_display, start_module, takes_input, wait_file)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, OUT = sys.argv[1:7]
e2e = E2E(OUT)
check = e2e.check

DOPPLER_STEPS = 8
STEPS = 13
CAPTURE = (533, 443)
NEXT = (350, 443)
EXIT = (65, 443)
PROCEED = (533, 443)
VIEW = (536, 247)
PAT_INFO = (536, 127)
PRINT = (536, 307)
PRINT_PAGE = (106, 312)  # on the print screen
# The viewer's keys.
VIEW_EXIT = (65, 444)
VIEW_ZOOM = (292, 444)
VIEW_DOWN = (599, 444)


def dark(p):
    return sum(p) < 300


def blue(p):
    return p[2] > p[0] + 60 and p[2] > p[1] + 60


def white(p):
    return min(p) > 240


def row_point(row):
    return 200, 37 + 16 * row + 8




def dump(path):
    out = subprocess.run([Q7GEN, "capture", "dump", path], capture_output=True, text=True, check=True).stdout
    fields = {}
    for line in out.splitlines():
        if " = " in line and not line.startswith("channel"):
            key, value = line.split(" = ", 1)
            fields[key.strip()] = value.strip().strip('"')
    return fields


def page_dump(path):
    """q7gen's dump of a page file: its header fields, and whether it is a built page
    laid out whole (its mark set, no byte that the writer's layout leaves out)."""
    out = subprocess.run([Q7GEN, "page", "dump", path], capture_output=True, text=True, check=True).stdout
    fields = {"built": True}
    for line in out.splitlines():
        if line.startswith(("patch = 0 ", "file_size = ")):
            fields["built"] = False
        elif " = " in line and not line.startswith(("#", "patch", "columns", "overflow", "label")):
            key, value = line.split(" = ", 1)
            fields.setdefault(key.strip(), value.strip())
    return fields




def page_panels(path):
    """The panels of a built page from q7gen's dump: letter -> its fields, with its
    two labels' texts looked up in the label pool."""
    out = subprocess.run([Q7GEN, "page", "dump", path], capture_output=True, text=True, check=True).stdout
    panels, labels = {}, {}
    for line in out.splitlines():
        if line.startswith("panel_") and " = " in line:
            key, value = line.split(" = ", 1)
            letter, field = key[len("panel_"):].split(".", 1)
            panels.setdefault(letter, {})[field] = value
        elif line.startswith("label = "):
            offset, text = line[len("label = "):].split(" ", 1)
            labels[int(offset)] = text.strip('"')
    for fields in panels.values():
        for which in ("label1", "label2"):
            fields[which + "_text"] = labels.get(int(fields.get(which, "0")), "")
    return panels


def marker_is_green(p):
    return p[1] > p[0] + 40 and p[1] > p[2]


def is_selected(p):
    """The selection bar's blue."""
    return p[2] > p[0] + 40


# Points that tell screens apart: the live screen's volume box, the band of a
# message box, and the trace box of a review (the end-of-study list is light there).
VOLUME_BOX = (596, 60)
TRACE_BOX = (150, 190)


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-eos-e2e-")
    data = os.path.join(root, "d", "VELMTEMP")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)  # up to date: no download
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    module = module_log(e2e, root, sim)
    try:
        # Each click follows what the program reported: a new screen drops what came
        # before it was waiting, and says when a click is its own.
        if not q7.wait_ready():
            return
        x, y = q7.origin

        def at(point):
            return x + point[0], y + point[1]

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

        # The patient's details come first: name and ID typed on the keyboard,
        # the study's own lines (Referring, Tech, History) accepted empty.
        if not q7.wait_for("patient information - field 0"):
            return
        if not q7.wait_after("patient information - field 0", takes_input("patient_info_buttons")):
            return
        q7.type_capitals("SMITH JOHN")
        q7.key("Return")
        if not q7.wait_for("patient information - field 1"):
            return
        e2e.screenshot(display, "e2e-0b-patient-info.png")
        q7.type("4711")
        q7.key("Return")
        for field in (3, 5, 6):
            if not q7.wait_for(f"patient information - field {field}"):
                return
            q7.key("Return")
        if not check(q7.wait_for("1.PDF written"), "the patient's header is written before the first step"):
            return
        written = header_texts(os.path.join(data, "1.PDF"))
        check(written["name"] == "SMITH JOHN" and written["id"] == "4711", f"the typed name and ID ({written})")
        check(written["right_line1"] == "Carotid Doppler", f"the study's default line ({written})")

        # Each step: the live trace for a while, CAPTURE, then Next on the review,
        # which writes the step's test file. The live screen asks the module for
        # its stream just before it takes input, and CAPTURE stops the stream.
        # Steps 2 and 3 are double-clicked, as a hurried operator does: CAPTURE
        # still shows the review and Next still moves one step.
        for step in range(1, DOPPLER_STEPS + 1):
            double = step in (2, 3)
            if not module.wait_for("sweep rate", count=step):
                return
            patient_time(3.0)  # three seconds of trace
            check(module.count("sweep rate") == step, f"step {step}'s live screen, no step passed over")
            if step in (1, DOPPLER_STEPS):
                e2e.screenshot(display, f"e2e-1-step{step}-live.png")
            stops = module.count("streaming off")
            reviews = q7.count(takes_input("doppler_review_buttons"))
            (q7.double_click if double else q7.click)(*CAPTURE)
            if not module.wait_for("streaming off", count=stops + 1):
                return
            if not q7.wait_for(takes_input("doppler_review_buttons"), count=reviews + 1):
                return
            if step == 1:  # the review, once drawn: the live screen's volume box is gone
                e2e.wait_screen(display, "e2e-2-step1-review.png", at(VOLUME_BOX), lambda p: sum(p) > 600)
            if double:
                pause(1.0)  # what the second click would have done by now
                check(not os.path.exists(os.path.join(data, f"{step}.1")),
                      f"a double click on CAPTURE in step {step} writes nothing before Next")
                check(module.count("sweep rate") == step, f"a double click on CAPTURE in step {step} stays on the review")
            (q7.double_click if double else q7.click)(*NEXT)
            if not check(wait_file(os.path.join(data, f"{step}.1")), f"step {step} wrote its test file"):
                return

        # The notes: nothing typed; Down through the three editable places (the
        # single line, then each paragraph's first) leaves below the last.
        if not q7.wait_for(takes_input("notes_small_buttons")):
            return
        e2e.screenshot(display, "e2e-3-notes.png")
        q7.key("Down", "Down", "Down")
        if not check(q7.wait_for(f'end-of-study screen - {STEPS} steps, {DOPPLER_STEPS} done, patient "SMITH JOHN"'),
                     "the end-of-study screen lists every Doppler step as done, with the patient's name"):
            return
        if not q7.wait_after(f"end-of-study screen - {STEPS} steps", takes_input("eos_buttons")):
            return
        # The list as drawn: the screen shows it once the program reads its input.
        markers = [at((19, 37 + 16 * row + 4)) for row in range(STEPS - 1)]  # the last row is selected
        last_bar = at((300, 37 + 16 * (STEPS - 1) + 8))

        def list_drawn(values):
            return all(marker_is_green(p) == (row < DOPPLER_STEPS) for row, p in enumerate(values[:-1])) and \
                is_selected(values[-1])

        _, values = e2e.wait_pixels(display, "e2e-4-end-of-study.png", markers + [last_bar], list_drawn)
        for row, p in enumerate(values[:-1]):
            done = row < DOPPLER_STEPS
            check(marker_is_green(p) == done, f"row {row + 1} is marked {'done' if done else 'not done'} (pixel {p})")
        check(is_selected(values[-1]), f"the last row is selected after the run (pixel {values[-1]})")

        # The test files: one record per Doppler step, as the live screen captured it.
        for step in range(1, DOPPLER_STEPS + 1):
            path = os.path.join(data, f"{step}.1")
            check(os.path.getsize(path) == 12013, f"{step}.1 is one 12013-byte record")
            f = dump(path)
            check(f.get("study_name") == "00000020.sty", f"{step}.1 names the carotid study ({f.get('study_name')})")
            check("flags" not in f, f"{step}.1 has a result (flags {f.get('flags')})")
            count = int(f.get("sample_count", "0"))
            check(count > 20, f"{step}.1 holds samples ({count})")
            check(int(f.get("window_end", "0")) < count, f"{step}.1 window inside its samples")
            for key, want in (("probe", "16"), ("gain", "5"), ("sweep_rate", "4"), ("baseline", "64")):
                check(f.get(key) == want, f"{step}.1 {key} {f.get(key)} (want {want})")
            check(int(f.get("capture_time", "0")) > 1_600_000_000, f"{step}.1 has its capture time")
        for step in range(DOPPLER_STEPS + 1, STEPS + 1):
            check(not os.path.exists(os.path.join(data, f"{step}.1")), f"no test file for notes step {step}")
        check(os.path.getsize(os.path.join(data, "0.1")) == 12013, "the identification file")
        check(dump(os.path.join(data, "0.1")).get("study_name") == "00000020.sty", "identification names the study")
        check(os.path.getsize(os.path.join(data, "1.PDF")) == 4869, "the patient's page header")
        header = page_dump(os.path.join(data, "1.PDF"))

        # View builds the page and shows it, the width of the screen from its top:
        # the header's lines at the left (the exam date on the third, rows 26..40 of
        # the view), the logo at the right, the
        # headings and the first panels with their labels, as q7gen draws the page
        # file shrunk to the screen's width.
        q7.click(*VIEW)
        check(q7.wait_for("iproc - page 1: result 0"), "View built the patient's page")
        if not q7.wait_for("vproc - width-fit 640 x 840, offset 0 of 434"):
            return
        if not q7.wait_after("iproc - page 1: result 0", takes_input("vew_buttons")):
            return
        reference = os.path.join(OUT, "1-page.png")
        subprocess.run([Q7GEN, "page", "render", os.path.join(data, "1.PDF"), reference], check=True,
                       env=dict(os.environ, Q7_ROOT=root))
        wide = shrink_image(reference, 640, 840, os.path.join(OUT, "1-page-640.png"))
        whole = shrink_image(reference, 309, 406, os.path.join(OUT, "1-page-309.png"))
        screen = (x, y, x + 640, y + 406)
        shot = e2e.wait_picture(display, "e2e-4b-view-width-fit.png", screen, region_pixels(wide, (0, 0, 640, 406)),
                                "the page's top across the screen")
        date_box = (x + 0, y + 26, x + 240, y + 40)
        logo_box = (x + 570, y + 10, x + 630, y + 42)
        check(region_share(shot, date_box, dark) > 0.05, "the viewer shows the header's exam date at the top left")
        check(region_share(shot, logo_box, blue) > 0.02, "the viewer shows the page logo at the top right")
        # Zoom: the whole page in the viewing height, from x 165, the background beside it.
        q7.click(*VIEW_ZOOM)
        if not q7.wait_for("vproc - page-fit 309 x 406, offset 0 of 0"):
            return
        shot = e2e.wait_picture(display, "e2e-4c-view-page-fit.png", (x + 165, y, x + 474, y + 406),
                                region_pixels(whole, (0, 0, 309, 406)), "the whole page")
        sides = [region_share(shot, (x + left, y, x + left + 100, y + 406), white) for left in (40, 500)]
        check(max(sides) < 0.01, f"page-fit shows the background beside the page ({sides})")
        q7.click(*VIEW_ZOOM)
        if not q7.wait_for("vproc - width-fit 640 x 840, offset 0 of 434", count=2):
            return
        q7.click(*VIEW_DOWN)
        check(q7.wait_for("vproc - width-fit 640 x 840, offset 87 of 434"), "scroll down moves a fifth of the rest")
        q7.key("End")
        check(q7.wait_for("vproc - width-fit 640 x 840, offset 434 of 434"), "End shows the foot of the page")
        e2e.wait_picture(display, "e2e-4d-view-end.png", screen, region_pixels(wide, (0, 434, 640, 840)),
                         "the foot of the page", inked_at_least=0)
        lists = q7.count(takes_input("eos_buttons"))
        q7.click(*VIEW_EXIT)
        if not check(q7.wait_for("vproc - D:\\VELMTEMP\\1.PDF closed"), "EXIT leaves the viewer"):
            return
        e2e.wait_screen(display, "e2e-4e-back-on-the-list.png", last_bar, is_selected)
        page = page_dump(os.path.join(data, "1.PDF"))
        check(not header["built"], "before View, 1.PDF is the header alone")
        check(page["built"], "1.PDF is a built page, laid out whole with its end block")
        for key in ("name", "id", "exam_date", "right_line1", "left_line4"):
            check(page.get(key) == header.get(key), f"the page keeps the header's {key} ({page.get(key)})")
        check(page.get("exam_date", '""') != '""', "the header has its exam date")
        # Each captured step is a panel of its window's samples, labelled from its
        # record: the probe, the sweep speed and the gain of the capture.
        panels = page_panels(os.path.join(data, "1.PDF"))
        check(sorted(panels) == list("ABCDEFGH"), f"eight panels A..H ({sorted(panels)})")
        for step, (letter, fields) in enumerate(sorted(panels.items()), 1):
            f = dump(os.path.join(data, f"{step}.1"))
            start, end = int(f.get("window_start", "0")), int(f.get("window_end", "0"))
            # A capture taken before the window filled starts before sample 0: its
            # panel holds the samples there are.
            shown = end - max(start, -1)
            check(fields.get("columns") == str(shown), f"panel {letter} shows step {step}'s {shown} samples "
                  f"of its window {start}..{end} ({fields.get('columns')})")
            check(fields.get("label2_text") == "5 MHz   25 mm/s   128 Hz/mm",
                  f"panel {letter}'s second label ({fields.get('label2_text')!r})")
        check(panels.get("A", {}).get("label1_text") == "RIGHT COMMON CAROTID",
              f"panel A's first label ({panels.get('A', {}).get('label1_text')!r})")

        # Proceed on step 4 reopens its review; EXIT there comes back to the list on step 4.
        if not q7.wait_for(takes_input("eos_buttons"), count=lists + 1):
            return
        reviews = q7.count(takes_input("doppler_review_buttons"))
        q7.click(*row_point(3))
        q7.click(*PROCEED)
        e2e.wait_screen(display, "e2e-5-step4-review.png", at(TRACE_BOX), lambda p: sum(p) < 60)
        if not q7.wait_for(takes_input("doppler_review_buttons"), count=reviews + 1):
            return
        lists = q7.count(takes_input("eos_buttons"))
        q7.click(*EXIT)
        check(q7.wait_for("study runner - steps 1+8 from 4: code 1"), "Proceed ran the Doppler steps from step 4")
        if not q7.wait_for(f"end-of-study screen - {STEPS} steps, {DOPPLER_STEPS} done", count=2):
            return
        _, bar = e2e.wait_screen(display, "e2e-6-back-on-step4.png", at((300, 37 + 16 * 3 + 8)), is_selected)
        check(is_selected(bar), f"step 4 is selected (pixel {bar})")
        if not q7.wait_for(takes_input("eos_buttons"), count=lists + 1):
            return
        check(os.path.getsize(os.path.join(data, "4.1")) == 12013, "step 4's test file is written back")

        # Pat. Info with every field open: the name as it is, the ID changed, then EXIT.
        infos = q7.count(takes_input("patient_info_buttons"))
        q7.click(*PAT_INFO)
        if not q7.wait_for(takes_input("patient_info_buttons"), count=infos + 1):
            return
        q7.key("Return")
        if not q7.wait_for("patient information - field 1", count=2):
            return
        q7.key("BackSpace")
        q7.type("2")
        e2e.screenshot(display, "e2e-6b-pat-info-id.png")
        q7.key("Escape")
        if not check(q7.wait_for("1.PDF written", count=2), "Pat. Info wrote the header"):
            return
        changed = header_texts(os.path.join(data, "1.PDF"))
        check(changed["id"] == "4712", f"Pat. Info changed the ID in 1.PDF ({changed})")
        check(changed["name"] == "SMITH JOHN", f"and kept the name ({changed})")
        if not q7.wait_after("1.PDF written", takes_input("eos_buttons")):
            return

        # Print, then Print Page on the print screen: the page is built again and
        # printed in the background, one PostScript page (the printer of the test's
        # host.ini settings writes each job as a file).
        prints = q7.count(takes_input("print_buttons"))
        q7.click(*PRINT)
        if not q7.wait_for(takes_input("print_buttons"), count=prints + 1):
            return
        e2e.screenshot(display, "e2e-7-print-screen.png")
        lists = q7.count(takes_input("eos_buttons"))
        q7.click(*PRINT_PAGE)
        if not check(q7.wait_for("print screen - slot"), "Print Page queued the page"):
            return
        if not q7.wait_for(takes_input("eos_buttons"), count=lists + 1):
            return
        job = os.path.join(root, "printed", "job-0001.prn")
        if check(wait_file(job, 60), "the page was printed"):
            with open(job[:-4] + ".txt") as f:
                info = f.read()
            check("title=Corvanta Page\n" in info and "format=postscript\n" in info, f"the job's title and format ({info!r})")
            with open(job, "rb") as f:
                ps = f.read()
            check(ps.startswith(b"%!PS") and ps.count(b"showpage") == 1, "the job is one PostScript page")
            png = os.path.join(OUT, "e2e-7-printed.png")
            gs = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r40", "-sDEVICE=png16m", "-o", png, job],
                                capture_output=True, text=True)
            check(gs.returncode == 0, f"Ghostscript renders the printed page ({gs.stderr.strip()[-200:]})")

        # Back in the main menu the module is checked again (the screens before
        # checked it too: only a new line tells the menu is there).
        checks = q7.count("the module reports version 5: confirmed")
        q7.click(*EXIT)  # the end-of-study screen
        if not q7.wait_for("the module reports version 5: confirmed", count=checks + 1):
            return
        if not q7.wait_after("the module reports version 5: confirmed", takes_input("main_menu_buttons")):
            return
        q7.click(80, 440)  # Shutdown
        status = q7.wait_exit(20)
        check(status == 0, f"Shutdown ends the program with status 0 (got {status})")
        check(all(os.path.exists(os.path.join(data, f"{s}.1")) for s in range(1, DOPPLER_STEPS + 1)),
              "the patient's files stay on the USB drive")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
