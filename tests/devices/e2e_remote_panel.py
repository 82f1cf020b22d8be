#!/usr/bin/env python3
"""q7win driven by the IR remote alone, and a capture from the front panel.

usage: e2e_remote_panel.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR

The demo root's setup.hdw gets the remote on COM4 (q7sim plays it on a
pseudo-terminal) and the front panel on DIO ports 0x300 and 0x301 (the
simulated panel, driven through its control pipe); its studies menu holds the
Carotid Doppler study alone, so that the remote's accept key reaches it. With
remote keys only: Studies on the splash screen, the Studies tile of the main
menu, the study, the patient-information fields, CAPTURE and Next in step 1.
In step 2 the panel's CAP. key captures, the remote's Next writes the step and
its EXIT in step 3 ends the run on the end-of-study screen, with two steps
done. Screenshots are left in OUTPUT_DIR.
"""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, patient_time, pause, Q7win, module_log, scaled, tear_down, start_display,  # noqa: E402
                   start_module, start_peer, takes_input)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, OUT = sys.argv[1:7]
e2e = E2E(OUT)
check = e2e.check

# Remote key codes and the hard keys they stand for.
ACCEPT = 24  # 13: Studies, the menu's choice, CAPTURE
STUDIES_TILE = 9  # 16
NEXT = 28  # 10
EXIT = 26  # 17

MENU = """record = menu
label = "Studies"
children = 1
first_child = 1

record = study
label = "Carotid Doppler"
study = "20"
"""


def configure(root):
    """The remote and the panel in setup.hdw; the one-study menu."""
    setup = os.path.join(root, "c", "studies", "setup.hdw")
    text = subprocess.run([Q7GEN, "setup", "dump", setup], check=True, capture_output=True, text=True).stdout
    fields = {"ir_remote_enabled": "1", "ir_remote_port": "4", "ir_remote_irq": "0", "dio_type": "0",
              "dio_out_port": "0x300", "dio_in_port": "0x301", "auto_cuff_select": "0"}
    lines = []
    for line in text.splitlines():
        name = line.split(" = ", 1)[0]
        lines.append(f"{name} = {fields[name]}" if name in fields else line)
    for name, content in (("setup.txt", "\n".join(lines) + "\n"), ("menu.txt", MENU)):
        with open(os.path.join(root, name), "w") as f:
            f.write(content)
    subprocess.run([Q7GEN, "setup", "write", os.path.join(root, "setup.txt"), setup], check=True)
    subprocess.run([Q7GEN, "menu", "write", os.path.join(root, "menu.txt"),
                    os.path.join(root, "c", "studies", "vconfig.mnu")], check=True)


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-remote-panel-e2e-")
    configure(root)
    panel_pipe = os.path.join(root, "panel.control")
    os.mkfifo(panel_pipe)
    # Read and write: the program may not have opened it yet.
    panel = os.open(panel_pipe, os.O_RDWR | os.O_NONBLOCK)
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)
    remote, remote_device = start_peer(Q7SIM, root, "remote", "--remote")
    os.environ.update(Q7_COM_4=remote_device, Q7_DIO_BACKEND="sim", Q7_DIO_CONTROL=panel_pipe)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    module = module_log(e2e, root, sim)
    data = os.path.join(root, "d", "VELMTEMP")

    def key(code):
        remote.stdin.write(f"key {code} 150\n")
        remote.stdin.flush()

    def wait_file(path, timeout=10):
        end = time.time() + scaled(timeout)
        while time.time() < end:
            if os.path.exists(path):
                return True
            time.sleep(0.1)
        return False

    try:
        if not q7.wait_ready():
            return
        key(ACCEPT)  # Studies on the splash screen
        if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                             takes_input("main_menu_buttons")):
            return
        key(STUDIES_TILE)
        if not q7.wait_for("studies menu - 2 records"):
            return
        if not q7.wait_for(takes_input("study_menu_buttons")):
            return
        key(ACCEPT)  # the one study
        if not q7.wait_for("studies menu - study 20 chosen"):
            return
        field = 0
        while not q7.count("1.PDF written"):
            if not q7.wait_for(f"patient information - field {field}"):
                return
            if field == 0 and not q7.wait_after("patient information - field 0", takes_input("patient_info_buttons")):
                return
            fields = q7.count("patient information - field ")
            key(NEXT)
            end = time.time() + scaled(10)
            while q7.count("patient information - field ") == fields and not q7.count("1.PDF written"):
                if time.time() > end:
                    return check(False, f"Next left field {field}: {q7.lines()[-5:]}")
                time.sleep(0.1)
            last = [line for line in q7.lines() if "patient information - field " in line][-1]
            field = int(last.rsplit(" ", 1)[1])

        for step, capture in ((1, "remote"), (2, "panel")):
            if not module.wait_for("sweep rate", count=step):
                return
            if not q7.wait_for(takes_input("doppler_live_buttons"), count=step):
                return
            patient_time(1.0)  # a second of trace
            stops = module.count("streaming off")
            reviews = q7.count(takes_input("doppler_review_buttons"))
            if capture == "remote":
                key(ACCEPT)
            else:
                os.write(panel, b"tap CAP 150\n")
            if not check(module.wait_for("streaming off", count=stops + 1), f"the {capture} captured step {step}"):
                return
            if not q7.wait_for(takes_input("doppler_review_buttons"), count=reviews + 1):
                return
            e2e.screenshot(display, f"e2e-{step}-review.png")
            key(NEXT)
            if not check(wait_file(os.path.join(data, f"{step}.1")), f"step {step} wrote its test file"):
                return

        if not module.wait_for("sweep rate", count=3):
            return
        if not q7.wait_for(takes_input("doppler_live_buttons"), count=3):
            return
        key(EXIT)
        if not check(q7.wait_for("end-of-study screen - 13 steps, 2 done"),
                     f"the remote's EXIT ends the run with two steps done: {q7.lines()[-5:]}"):
            return
        if q7.wait_after("end-of-study screen - 13 steps", takes_input("eos_buttons")):
            pause(0.5)
            e2e.screenshot(display, "e2e-3-end-of-study.png")
        check(not any("DIO:" in line for line in q7.lines()), "the simulated panel's ports were granted")
    finally:
        remote.terminate()
        remote.wait()
        os.close(panel)
        tear_down(e2e, q7, sim, xvfb, root)


if __name__ == "__main__":
    main()
    sys.exit(e2e.finish())
