#!/usr/bin/env bash
# Runs Flashwright against the simulated Doppler board.
#   flashwright/demo.sh [build folder]      (default: build)
# Prepares <build>/flashwright-demo: the simulated chip as c:\programs\atisp.dll,
# a board that enters its bootloader on the second serial request and answers
# slowly enough to watch, and a 2 KB sample image. Needs a display (or xvfb-run).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
demo="$build/flashwright-demo"

mkdir -p "$demo/c/programs/atisp-sim"
cp "$build/atisp/libatisp-sim.so" "$demo/c/programs/atisp.dll"
cat > "$demo/c/programs/atisp-sim/chip.ini" <<'INI'
[chip]
boot_after_requests = 2
delay_ms = 120
INI
rm -f "$demo/c/programs/atisp-sim/log"
python3 - "$demo/sample.hex" <<'PY'
import sys
image = bytes((i * 7 + 3) & 0xFF for i in range(2048))
with open(sys.argv[1], "w") as f:
    for off in range(0, len(image), 16):
        rec = [16, off >> 8, off & 0xFF, 0] + list(image[off:off + 16])
        f.write(":" + "".join("%02X" % b for b in rec + [-sum(rec) & 0xFF]) + "\n")
    f.write(":00000001FF\n")
PY
echo "flashwright demo root: $demo (the board's log: c/programs/atisp-sim/log)"
Q7_ROOT="$demo" exec "$build/atisp/atisp-simboard" "$build/flashwright/flashwright" "$demo/sample.hex"
