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
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no compiled helper in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from q7e2e import E2E, Q7win, scaled, start_display, start_module, takes_input, tear_down  # noqa: E402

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
    label = data[11874:11879].split(b"\0", 1)[0].decode("latin-1")
    return {"start": start, "end": end, "baseline": baseline, "one": one, "two": two, "label": label}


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
    root = tempfile.mkdtemp(prefix="q7-vestra-e2e-")
    subprocess.run([MAKE_DEMO_ROOT, BUILD, root], check=True, stdout=subprocess.DEVNULL)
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
        screens = q7.count(takes_input("export_buttons"))
        q7.key("e")  # Export
        if not q7.wait_for(takes_input("export_buttons"), count=screens + 1):
            return
        screens = q7.count(takes_input("export_buttons"))
        q7.key("Right")
        if not check(q7.wait_for("export screen - destination 2: C:\\KESP\\VESTRA"), "Right chose VESTRA"):
            return
        if not q7.wait_for(takes_input("export_buttons"), count=screens + 1):  # drawn again
            return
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
    finally:
        tear_down(e2e, q7, sim, xvfb, root)


main()
sys.exit(e2e.finish())
