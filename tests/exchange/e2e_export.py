#!/usr/bin/env python3
"""Export from the end-of-study screen, as a new user does it: q7win on a virtual
display with the simulated module on a pseudo-terminal, the demo's setup with
the PDF export onto the USB drive first and the mail export second (set here:
the demo's second destination is another export).

usage: e2e_export.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR OUTPUT_DIR

Studies, Cerebrovascular, Carotid Doppler, every Doppler step captured live;
then Export, Export Patient: the patient's PDF lands in D:\\VELMPDF\\, and
pdfinfo, qpdf and pdftotext read it. Export again, the Right arrow to the mail
destination, Export Patient: the mail sender's outbox holds the message with
the patient's block (read by Python's email parser) and the results screen
shows the sender's output. Screenshots are left in OUTPUT_DIR.
"""
import os
import subprocess
import sys
from email import policy
from email.parser import BytesParser

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, patient_time, Q7win, module_log, set_setup_fields, start_display,  # noqa: E402
                   start_module, takes_input, tear_down, wait_file)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, OUT = sys.argv[1:7]
e2e = E2E(OUT)
check = e2e.check

DOPPLER_STEPS = 8
CAPTURE = (533, 443)
NEXT = (350, 443)
EXIT = (65, 443)
EXPORT = (536, 187)  # on the end-of-study screen
EXPORT_PATIENT = (160, 312)  # on the export screen
RESULTS_EXIT = (320, 25)  # the mail results' Exit


def find_file(folder, name):
    """The file of this name in the folder, in any case; None when there is none."""
    if not os.path.isdir(folder):
        return None
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


def run(*argv):
    return subprocess.run(argv, capture_output=True, text=True)


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-export-e2e-")
    set_setup_fields(Q7GEN, root, exp_control_2=r'"C:\\PROGRAMS\\SMTPEX"', export_path_2=r'"C:\\EXPORT\\MAIL\\"',
                     export_code_2="0")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    module = module_log(e2e, root, sim)
    try:
        if not q7.wait_ready():
            return
        q7.click(570, 440)  # Studies on the splash screen
        if not q7.wait_after("firmware check - the module reports version 5: confirmed",
                             takes_input("main_menu_buttons")):
            return
        menus = q7.count(takes_input("study_menu_buttons"))
        q7.click(530, 200)  # the Studies tile
        if not q7.wait_for(takes_input("study_menu_buttons"), count=menus + 1):
            return
        q7.click(320, 157)  # Cerebrovascular
        q7.click(320, 97)  # Carotid Doppler
        if not q7.wait_for("studies menu - study 20 chosen"):
            return
        if not q7.enter_patient("SMITH JOHN"):
            return

        # Each Doppler step: a little live trace, CAPTURE, then Next on the review.
        data = os.path.join(root, "d", "VELMTEMP")
        for step in range(1, DOPPLER_STEPS + 1):
            if not q7.wait_for(takes_input("doppler_live_buttons"), count=step):
                return
            if not module.wait_for("sweep rate", count=step):
                return
            patient_time(1.5)  # a second and a half of trace
            reviews = q7.count(takes_input("doppler_review_buttons"))
            q7.click(*CAPTURE)
            if not q7.wait_for(takes_input("doppler_review_buttons"), count=reviews + 1):
                return
            q7.click(*NEXT)
            if not check(wait_file(os.path.join(data, f"{step}.1")), f"step {step} wrote its test file"):
                return
        if not q7.pass_notes(3):
            return
        if not q7.wait_after("end-of-study screen - 13 steps", takes_input("eos_buttons")):
            return

        # Destination 1: the PDF onto the USB drive.
        screens = q7.count(takes_input("export_buttons"))
        q7.click(*EXPORT)
        if not q7.wait_for(takes_input("export_buttons"), count=screens + 1):
            return
        check(q7.wait_for("export screen - 1 entries, destination 1 of 2"), "the export screen lists the patient")
        e2e.screenshot(display, "e2e-export-1-screen.png")
        lists = q7.count(takes_input("eos_buttons"))
        q7.click(*EXPORT_PATIENT)
        if not check(q7.wait_for("velmpdf - 1 pages into D:\\VELMPDF\\SMITH.JOHN0.pdf", timeout=60),
                     "Export Patient made the patient's PDF"):
            return
        if not q7.wait_for(takes_input("eos_buttons"), count=lists + 1):
            return
        pdf = find_file(os.path.join(root, "d", "VELMPDF"), "SMITH.JOHN0.pdf")
        if check(pdf is not None, "D:\\VELMPDF\\ holds SMITH.JOHN0.pdf"):
            info = run("pdfinfo", pdf)
            check(info.returncode == 0 and "Pages:           1" in info.stdout, f"pdfinfo reads one page ({info.stdout})")
            check("612 x 792 pts" in info.stdout, "the page is a letter sheet")
            qpdf = run("qpdf", "--check", pdf)
            check(qpdf.returncode == 0, f"qpdf --check passes ({qpdf.stdout[-200:]} {qpdf.stderr[-200:]})")
            text = run("pdftotext", pdf, "-")
            check("SMITH JOHN" in text.stdout, "the PDF's text holds the patient's name")
            png = os.path.join(OUT, "e2e-export-2-pdf-page")
            shown = run("pdftoppm", "-r", "30", "-png", "-singlefile", pdf, png)
            check(shown.returncode == 0 and os.path.getsize(png + ".png") > 1000, "a PDF viewer draws the page")

        # Destination 2, one Right arrow away: the mail.
        results = q7.count(takes_input("mail_results_buttons"))
        if not q7.export_patient("C:\\PROGRAMS\\SMTPEX"):
            return
        if not q7.wait_for(takes_input("mail_results_buttons"), count=results + 1, timeout=60):
            return
        check(q7.wait_for("smtpex - line 4: Send Email Complete.  Results follow:"), "the results screen's title")
        check(q7.wait_for("smtpex - line 5: Sending to doctor@demo.invalid"), "the results show the sender's output")
        e2e.screenshot(display, "e2e-export-3-mail-results.png")
        eml = os.path.join(root, "c", "smtp", "outbox", "1.eml")
        if check(wait_file(eml), "the outbox holds the message"):
            with open(eml, "rb") as f:
                msg = BytesParser(policy=policy.default).parse(f)
            body = msg.get_body(preferencelist=("plain",)).get_content()
            check(msg["To"] == "doctor@demo.invalid", f"the message's recipient ({msg['To']})")
            check("Filename: 1.vlx" in body and "Name: SMITH JOHN" in body and "Type: " in body,
                  f"the message holds the patient's block ({body!r})")
        vlx = find_file(os.path.join(root, "c", "export", "mail"), "1.vlx")
        check(vlx is not None and os.path.getsize(vlx) > 4869, "the page was copied as 1.vlx")
        lists = q7.count(takes_input("eos_buttons"))
        q7.click(*RESULTS_EXIT)
        if not q7.wait_for(takes_input("eos_buttons"), count=lists + 1):
            return

        checks = q7.count("the module reports version 5: confirmed")
        q7.click(*EXIT)  # the end-of-study screen
        if not q7.wait_for("the module reports version 5: confirmed", count=checks + 1):
            return
        if not q7.wait_after("the module reports version 5: confirmed", takes_input("main_menu_buttons")):
            return
        q7.click(80, 440)  # Shutdown
        status = q7.wait_exit(20)
        check(status == 0, f"Shutdown ends the program with status 0 (got {status})")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
