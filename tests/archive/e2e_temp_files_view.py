#!/usr/bin/env python3
"""A temporary patient viewed from Temp Files, as an operator does: q7win on a
virtual display, the sample patients q7gen writes from tools/demo/patients/ put
in the running instrument's data folder.

usage: e2e_temp_files_view.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR PATIENTS_DIR OUTPUT_DIR

The list's second row is selected (Down from the first), View builds its page and
shows it. What the viewer shows, across the width from the top, at the End and
as the whole page, is compared with q7gen's rendering of the page file it built
(the program's fonts, C:\\GRAPHIC\\ of the instrument), shrunk to the viewer's
sizes: every clearly coloured pixel of the page is there, in its place. One page
is enough for the path from the list through IPROC to the viewer; every sample
page's contents and the rasterizer's images are compared by the unit tests.
Screenshots are left in OUTPUT_DIR.
"""
import glob
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, Q7win, region_pixels, region_share, shrink_image, tear_down, scaled,  # noqa: E402
                   start_display, start_module, takes_input)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, PATIENTS, OUT = sys.argv[1:8]
e2e = E2E(OUT)
check = e2e.check

VIEW = (320, 373)
TEMP_EXIT = (78, 443)
VIEW_EXIT = (65, 444)
VIEW_ZOOM = (292, 444)
ROW_TOP, ROW_HEIGHT = 66, 42


def dark(p):
    return sum(p) < 300


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-temp-view-e2e-")
    data = os.path.join(root, "d", "VELMTEMP")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    env = dict(os.environ, Q7_ROOT=root)
    try:
        if not q7.wait_ready():
            return
        x, y = q7.origin

        def at(point):
            return x + point[0], y + point[1]

        # The splash screen has found the USB drive and made its data folder; the
        # sample patients go in while the program runs.
        end = time.time() + scaled(20)
        while not os.path.isdir(data) and time.time() < end:
            time.sleep(0.1)
        samples = sorted(glob.glob(os.path.join(PATIENTS, "*.txt")))
        numbers = {}
        for desc in samples:
            subprocess.run([Q7GEN, "patient", "write", desc, data], check=True, stdout=subprocess.DEVNULL)
            with open(desc) as f:
                n = int(re.search(r"^patient = (\d+)", f.read(), re.M).group(1))
            numbers[n] = os.path.basename(desc)
        if not check(len(numbers) >= 2, f"sample patients written ({numbers})"):
            return

        q7.click(570, 440)  # Studies on the splash screen: the main menu
        if not q7.wait_for("firmware check - the module reports version 5: confirmed"):
            return
        if not q7.wait_after("the module reports version 5: confirmed", takes_input("main_menu_buttons")):
            return
        lists = q7.count(takes_input("temp_files_buttons"))
        q7.key("e")  # Temp Files
        if not q7.wait_for(f"temp files screen - {len(numbers)} patients"):
            return
        if not q7.wait_for(takes_input("temp_files_buttons"), count=lists + 1):
            return
        e2e.wait_pixels(display, "e2e-0-temp-files.png", [at((320, 300))], lambda v: True)

        q7.key("Down")  # the second row
        views = q7.count("iproc - page ")
        viewers = q7.count(takes_input("vew_buttons"))
        q7.click(*VIEW)
        if not q7.wait_for("iproc - page ", count=views + 1):
            return
        line = [l for l in q7.lines() if "iproc - page " in l][views]
        n = int(re.search(r"iproc - page (\d+): result (\d+)", line).group(1))
        name = numbers.get(n, f"patient {n}")
        check(": result 0," in line, f"{name}: IPROC built the page ({line})")
        page_file = os.path.join(data, f"{n}.PDF")
        closed_line = f"\\{n}.PDF closed"
        if not q7.wait_for(takes_input("vew_buttons"), count=viewers + 1):
            return
        mode = [l for l in q7.lines() if "vproc - " in l and " rendered in " in l][-1]
        reference = os.path.join(OUT, f"{n}-page.png")
        render = [Q7GEN, "page", "render", page_file, reference] + ([] if mode.endswith("colour") else ["mono"])
        subprocess.run(render, check=True, env=env)
        wide = shrink_image(reference, 640, 840, os.path.join(OUT, f"{n}-page-640.png"))
        whole = shrink_image(reference, 309, 406, os.path.join(OUT, f"{n}-page-309.png"))
        screen = (x, y, x + 640, y + 406)

        # The top of the page, the width of the screen: the patient's name at x 88.
        shot = e2e.wait_picture(display, f"e2e-{n}-1-width-fit.png", screen, region_pixels(wide, (0, 0, 640, 406)),
                                f"{name}, top")
        check(region_share(shot, (x + 88, y, x + 300, y + 14), dark) > 0.05, f"{name}: the name at the top")

        ends = q7.count("vproc - width-fit 640 x 840, offset 434 of 434")
        q7.key("End")
        if not q7.wait_for("vproc - width-fit 640 x 840, offset 434 of 434", count=ends + 1):
            return
        e2e.wait_picture(display, f"e2e-{n}-2-end.png", screen, region_pixels(wide, (0, 434, 640, 840)),
                         f"{name}, end", inked_at_least=0)

        fits = q7.count("vproc - page-fit 309 x 406, offset 0 of 0")
        q7.click(*VIEW_ZOOM)
        if not q7.wait_for("vproc - page-fit 309 x 406, offset 0 of 0", count=fits + 1):
            return
        e2e.wait_picture(display, f"e2e-{n}-3-page-fit.png", (x + 165, y, x + 474, y + 406),
                         region_pixels(whole, (0, 0, 309, 406)), f"{name}, whole")

        closed = q7.count(closed_line)
        lists = q7.count(takes_input("temp_files_buttons"))
        q7.click(*VIEW_EXIT)
        if not check(q7.wait_for(closed_line, count=closed + 1), f"{name}: EXIT leaves the viewer"):
            return
        if not q7.wait_for(takes_input("temp_files_buttons"), count=lists + 1):
            return
        check(n in numbers, f"the second row's page is a sample patient's ({n})")

        q7.click(*TEMP_EXIT)
        e2e.wait_pixels(display, "e2e-9-main-menu.png", [at((320, 300))], lambda v: True)
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
