#!/usr/bin/env python3
"""VESTRA as a new user sets it up and runs it: q7win on a virtual display with
the simulated module on a pseudo-terminal, export destination 2 set to
C:\\KESP\\VESTRA into C:\\EXPORT\\VESTRA\\, the demo's C:\\KESP\\default.inf.

usage: e2e_vestra.py Q7WIN Q7SIM Q7GEN MAKE_DEMO_ROOT BUILD_DIR PATIENTS_DIR DECODER OUTPUT_DIR

The sample ABI and segmental PVR patients are written into the running
instrument's data folder; Temp Files, Export, the Right arrow to destination 2,
"a" (export all). Every record file is read with the independent decoder: the
ABI record holds the pressures of the patient's test files, the PVR record one
block per cuff with the samples of its test file's window.
Then the lower-extremity Doppler study captured live from the simulated module
for a new patient; Export on the end-of-study screen, Right, Export Patient: the
folder gains a third record, a Doppler test (code 3) with one block per artery
holding its test file's probe, gain, speed and window.
"""
import os
import re
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import (demo_root, E2E, Q7win, header_texts, module_log, scaled, start_display, start_module,  # noqa: E402
                   takes_input, tear_down)

Q7WIN, Q7SIM, Q7GEN, MAKE_DEMO_ROOT, BUILD, PATIENTS, DECODER, OUT = sys.argv[1:9]
e2e = E2E(OUT)
check = e2e.check

PVR, ABI = 2, 3
# The PVR study's steps, right and left by level, and the record system's
# locations their export bytes name (high thigh, below knee, ankle, metatarsal).
PVR_LOCATIONS = [33, 38, 35, 40, 36, 41, 37, 42]
# The ABI study's pressure steps in the order the record lists them: brachial,
# then ankle posterior tibial and dorsalis pedis, right before left.
ABI_BRACHIAL = (1, 2)
ABI_ANKLE = (3, 5, 4, 6)
# The lower-extremity Doppler study: its ten arteries, right leg first, and the
# record system's location each export byte names (common femoral to dorsalis pedis).
LE_DOPPLER, LE_DOPPLER_ROWS = 14, (1, 1, 4)  # Arterial, Lower Extremity, LE Arterial Doppler
DOPPLER_LOCATIONS = list(range(13, 23))
DOPPLER_BASE = 13
DOPPLER_GAIN_SCALE = 1  # every step of the study shows its gain in Hz/mm
NEW_PATIENT = "GRAY ALAN"


def setup_with_vestra(root):
    """The demo's setup with destination 2 set as the README tells."""
    demo = os.path.join(os.path.dirname(MAKE_DEMO_ROOT), "demo", "setup.txt")
    with open(demo) as f:
        text = f.read()
    text = re.sub(r'^exp_control_2 = .*$', r'exp_control_2 = "C:\\\\KESP\\\\VESTRA"', text, flags=re.M)
    text = re.sub(r'^export_path_2 = .*$', r'export_path_2 = "C:\\\\EXPORT\\\\VESTRA\\\\"', text, flags=re.M)
    desc = os.path.join(root, "setup-vestra.txt")
    with open(desc, "w") as f:
        f.write(text)
    subprocess.run([Q7GEN, "setup", "write", desc, os.path.join(root, "c", "studies", "setup.hdw")], check=True,
                   stdout=subprocess.DEVNULL)


def capture(path):
    """A test file's fields the export reads, decoded from its layout."""
    with open(path, "rb") as f:
        data = f.read()
    start, end, baseline = struct.unpack_from("<hhh", data, 16)
    one = struct.unpack_from("<2960h", data, 34)
    two = struct.unpack_from("<2960h", data, 5954)
    gain, speed, _, probe = struct.unpack_from("<hhhh", data, 26)
    label = data[11874:11879].split(b"\0", 1)[0].decode("latin-1")
    return {"start": start, "end": end, "baseline": baseline, "one": one, "two": two, "label": label,
            "gain": gain, "speed": speed, "probe": probe}


def doppler_indexes(t):
    """The probe, gain and speed texts' indexes the record system gets for a
    Doppler test file (the words through their maps; a word off its map takes 0)."""
    probes = [0, 1, 2, 3, 0, 0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 4, 5]
    gains = [8, 8, 8, 7, 6, 5, 4, 3, 2, 1, 0]
    speeds = [4, 3, 2, 1, 0]
    prbe = probes[t["probe"]] if 0 <= t["probe"] < len(probes) else 0
    gain = (gains[t["gain"]] if 0 <= t["gain"] < len(gains) else 0) + (9 if DOPPLER_GAIN_SCALE == 1 else 0)
    spd = speeds[t["speed"]] if 0 <= t["speed"] < len(speeds) else 0
    return prbe, gain, spd


def slot_text(t):
    """A pressure as the record system gets it: the label, else the cuff where
    the window ends; three characters, right-aligned."""
    v = t["label"] or ("***" if t["two"][t["end"]] > 999 else str(t["two"][t["end"]]))
    if len(v) > 3 and v[0] == " ":
        v = v[1:]
    return v[:3].rjust(3)


def window_hex(t):
    out = bytearray()
    for i in range(t["start"] + 1, t["end"] + 1):
        if i < 0:
            continue
        v = t["one"][i]
        out.append(v & 0xFF if v < 256 else (255 if v == 256 else 0))
    return out[-296:].hex()


def decoded_records(folder):
    result = subprocess.run([sys.executable, DECODER, "folder", folder], stdout=subprocess.PIPE, text=True)
    check(result.returncode == 0, f"the decoder finds every record sound ({result.stdout[-400:]})")
    records = []
    for line in result.stdout.splitlines():
        key, _, rest = line.partition(" ")
        if key == "FILE":
            records.append({"FILE": rest, "BLOCKS": []})
        elif records and key == "BLOCK":
            records[-1]["BLOCKS"].append(rest)
        elif records:
            records[-1][key] = rest
    return records


def main():
    root = demo_root(MAKE_DEMO_ROOT, BUILD, "q7-vestra-e2e-")
    setup_with_vestra(root)
    data = os.path.join(root, "d", "VELMTEMP")
    out = os.path.join(root, "c", "export", "vestra")
    xvfb, display = start_display()
    sim, device = start_module(Q7SIM, root, version=5)
    q7 = Q7win(e2e, Q7WIN, root, display, device)
    try:
        if not q7.wait_ready():
            return
        end = time.time() + scaled(20)
        while not os.path.isdir(data) and time.time() < end:
            time.sleep(0.1)
        for name in ("segmental_pvr.txt", "abi.txt"):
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
        if not q7.open_export_destination("C:\\KESP\\VESTRA", lambda: q7.key("e")):  # Export
            return
        # A batch that ends well leaves the export screen: Temp Files takes input again.
        lists = q7.count(takes_input("temp_files_buttons"))
        q7.key("a")  # export all
        if not check(q7.wait_for("vestra - END: 0 into C:\\EXPORT\\VESTRA\\", timeout=60), "the batch ended well"):
            return
        e2e.screenshot(display, "e2e-vestra-1-exported.png")
        temp = os.path.join(root, "c", "temp")
        check(not os.path.exists(os.path.join(temp, "freedata")), "the free-data stream is gone")
        check(not os.path.exists(os.path.join(temp, "vestradb")), "the name map is gone")

        names = sorted(n for n in os.listdir(out) if n.isdigit())
        check(names == ["1", "2"], f"one numbered record per study ({os.listdir(out)})")
        check(all(os.path.getsize(os.path.join(out, n)) == 3354 for n in names), "records of 3354 bytes")
        records = decoded_records(out)
        by_code = {r.get("CODE"): r for r in records}
        check(sorted(by_code) == ["2", "4"], f"an ABI record (2) and a segmental PVR record (4) ({sorted(by_code)})")
        if sorted(by_code) != ["2", "4"]:
            return

        abi = by_code["2"]
        tests = {s: capture(os.path.join(data, f"{s}.{ABI}")) for s in ABI_BRACHIAL + ABI_ANKLE}
        want = [slot_text(tests[s]) for s in ABI_BRACHIAL] + ["   "] * 6 + [slot_text(tests[s]) for s in ABI_ANKLE]
        check(abi["PRESSURES"] == "|".join(want), f"the ABI pressures ({abi['PRESSURES']!r} against {want})")
        check(abi["NAME"] == "BROWN ROBERT" and abi["INFID"] == "ABI", f"the ABI record's texts ({abi})")

        pvr = by_code["4"]
        check(pvr["NAME"] == "DOE JANE", f"the PVR record's patient ({pvr['NAME']})")
        blocks = {int(b.split(" ", 1)[0]): b for b in pvr["BLOCKS"]}
        check(sorted(blocks) == sorted(loc - 33 for loc in PVR_LOCATIONS), f"one block per cuff ({sorted(blocks)})")
        for step, loc in enumerate(PVR_LOCATIONS, start=1):
            t = capture(os.path.join(data, f"{step}.{PVR}"))
            block = blocks.get(loc - 33, "")
            fields = dict(f.split("=", 1) for f in block.split(" ")[1:]) if block else {}
            check(fields.get("loc") == str(loc) and fields.get("test") == "8" and fields.get("prbe") == "2",
                  f"step {step}: a pneumo waveform at location {loc} ({block[:60]})")
            check(fields.get("m1") == str(t["two"][t["end"]]), f"step {step}: the cuff pressure ({fields.get('m1')})")
            check(fields.get("samples") == window_hex(t), f"step {step}: the window's samples")

        # Back to the main menu (Escape on Temp Files is its Exit), then the study
        # captured live for a new patient and exported from its end-of-study screen.
        module = module_log(e2e, root, sim)
        if not q7.wait_for(takes_input("temp_files_buttons"), count=lists + 1):
            return
        menus = q7.count(takes_input("main_menu_buttons"))
        q7.key("Escape")
        if not q7.wait_for(takes_input("main_menu_buttons"), count=menus + 1):
            return
        if not q7.open_study(LE_DOPPLER_ROWS, LE_DOPPLER):
            return
        if not q7.enter_patient(NEW_PATIENT):
            return
        if not q7.capture_doppler_steps(module, len(DOPPLER_LOCATIONS)):
            return
        if not q7.wait_after(f"end-of-study screen - {len(DOPPLER_LOCATIONS)} steps", takes_input("eos_buttons")):
            return
        ends = q7.count("vestra - END: ")
        if not q7.export_patient("C:\\KESP\\VESTRA"):
            return
        if not check(q7.wait_for("vestra - END: 0 into C:\\EXPORT\\VESTRA\\", count=2, timeout=60)
                     and q7.count("vestra - END: ") == ends + 1, "Export Patient ended a batch of the new patient"):
            return
        e2e.screenshot(display, "e2e-vestra-2-exported-live.png")
        check(not os.path.exists(os.path.join(temp, "freedata")), "the live batch's stream is gone")

        names = sorted(n for n in os.listdir(out) if n.isdigit())
        check(names == ["1", "2", "3"], f"the live study's record follows the batch's ({os.listdir(out)})")
        check(all(os.path.getsize(os.path.join(out, n)) == 3354 for n in names), "records of 3354 bytes")
        again = {r["FILE"]: r for r in decoded_records(out)}
        check(all(again.get(r["FILE"]) == r for r in records), "the earlier records stay as they were")
        live = again.get("3", {})
        check(live.get("CODE") == "3", f"the live study's record is a Doppler test ({live.get('CODE')})")
        if live.get("CODE") != "3":
            return
        patient = [p for p in sorted(os.listdir(data)) if p.endswith(".PDF")
                   and header_texts(os.path.join(data, p))["name"] == NEW_PATIENT]
        check(len(patient) == 1, f"one page of the new patient ({patient})")
        if len(patient) != 1:
            return
        number = patient[0][:-4]
        h = header_texts(os.path.join(data, patient[0]))
        check(live["NAME"] == NEW_PATIENT and live["ID"] == h["id"] and live["DATE"] == h["exam_date"],
              f"the Doppler record's patient ({live})")
        check(live["PRESSURES"] == "|".join([""] * 12), f"no pressures in a Doppler test ({live['PRESSURES']!r})")
        blocks = {int(b.split(" ", 1)[0]): b for b in live["BLOCKS"]}
        check(sorted(blocks) == [loc - DOPPLER_BASE for loc in DOPPLER_LOCATIONS],
              f"one block per artery ({sorted(blocks)})")
        for step, loc in enumerate(DOPPLER_LOCATIONS, start=1):
            t = capture(os.path.join(data, f"{step}.{number}"))
            prbe, gain, spd = doppler_indexes(t)
            block = blocks.get(loc - DOPPLER_BASE, "")
            fields = dict(f.split("=", 1) for f in block.split(" ")[1:]) if block else {}
            samples = window_hex(t)
            check(fields.get("test") == "5" and fields.get("loc") == str(loc) and prbe in (4, 5)
                  and fields.get("prbe") == str(prbe), f"step {step}: a Doppler waveform at location {loc} "
                                                       f"with the probe's text (probe {t['probe']}: {block[:60]})")
            check(fields.get("gain") == str(gain) and fields.get("spd") == str(spd),
                  f"step {step}: gain and speed of the test file ({gain}, {spd}: {block[:60]})")
            check(fields.get("m1") == "0" and fields.get("m2") == "0", f"step {step}: no measures ({block[:60]})")
            # The stream carries the baseline + 128 and the reader takes 128 off again.
            check(fields.get("base") == str(t["baseline"] % 256),
                  f"step {step}: the baseline ({fields.get('base')} against {t['baseline']})")
            check(len(samples) > 2 * 11 and fields.get("samples") == samples
                  and fields.get("n") == str(len(samples) // 2),
                  f"step {step}: the window's last samples ({fields.get('n')} against {len(samples) // 2})")
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
