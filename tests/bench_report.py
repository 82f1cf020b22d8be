#!/usr/bin/env python3
"""The table ./q7 bench ends with: every figure beside its reference measured in
the same run, as a ratio, with the target where there is one, and the machine's
load.

usage: bench_report.py RESULTS_DIR

RESULTS_DIR holds the JSON files of the run: Google Benchmark's own output of
each benchmark program (--benchmark_out), whose benchmarks report the counters
figure, reference and ratio with a label saying what they are (see
tests/support/bench_ratio.h), and the scripted runs' files, which list rows of
name, label, figure, reference, ratio and target, under any key.
"""
import glob
import json
import os
import sys

# What the benchmarks' figures must reach, by benchmark name (a prefix is enough).
TARGETS = {
    "BM_SearchAgainstRawScan": "<= 2",
    "BM_FullReindexAgainstReadingThePages": "<= 3",
    "BM_ArchivingAgainstIproc/flushed:1": "<= 1.5",
    "BM_DelimexAgainstReadingItsInputs": "<= 3",
}


def target_of(name):
    for prefix, target in TARGETS.items():
        if name.startswith(prefix):
            return target
    return ""


def rows_of(path):
    with open(path) as f:
        data = json.load(f)
    rows = []
    if "benchmarks" in data:  # Google Benchmark's output
        program = os.path.splitext(os.path.basename(path))[0]
        for b in data["benchmarks"]:
            if "ratio" not in b or b.get("run_type") == "aggregate":
                continue
            rows.append({"name": f"{program}: {b['name']}", "label": b.get("label", ""), "figure": b["figure"],
                         "reference": b["reference"], "ratio": b["ratio"], "target": target_of(b["name"])})
    else:
        for value in data.values():
            if isinstance(value, list):
                rows.extend(value)
    return rows


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rows = []
    for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
        try:
            rows.extend(rows_of(path))
        except (OSError, ValueError, KeyError) as e:
            print(f"bench_report: {path}: {e}", file=sys.stderr)
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print(f"figures beside their references, measured in the same run (load average {load}, "
          f"{len(os.sched_getaffinity(0))} processors):")
    for r in rows:
        target = f"  target {r['target']}" if r.get("target") else ""
        print(f"  {r['ratio']:8.3f}  {r['figure']:10.3f} / {r['reference']:<10.3f}  {r['label']}{target}")
        print(f"            ({r['name']})")


if __name__ == "__main__":
    main()
