#!/usr/bin/env python3
"""tools/check-includes on the project's own tree, and on small trees that hold one
include each: down, sideways within a layer, up, and out of Flashwright."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(sys.argv[1])
SOURCE_ROOT = pathlib.Path(sys.argv[2])

LAYERS = 'set(Q7_LAYERS\n  platform   # host\n  shell/kit\n  devices\n  steps\n  shell)\n'

# (file, the line it holds, whether the check must pass[, other files the tree holds])
CASES = [
    ('devices/link.cpp', '#include "shell/kit/input.h"', True),
    ('devices/link.cpp', '#include "devices/other.h"', True),
    ('devices/link.cpp', '#include <vector>', True),
    ('steps/files/x.cpp', '#include "shell/main_menu.h"', False),
    ('devices/link.cpp', '#include "shell/main_menu.h"', False),
    ('shell/kit/input.cpp', '#include "devices/touch.h"', False),
    ('shell/kit/input.h', '#include "steps/stopwatch.h"', False),
    ('shell/menu.cpp', '#include "steps/stopwatch.h"', True),
    ('tests/any_test.cpp', '#include "shell/menu.h"', True),
    ('flashwright/dlg.cpp', '#include "atisp/atisp.h"', True),
    ('flashwright/dlg.cpp', '#include "platform/serial.h"', False),
    # Angle brackets name the tree's files as quotes do: every layer's include path
    # is the root.
    ('platform/paths.cpp', '#include <steps/doppler/doppler.h>', False),
    ('platform/paths.cpp', '#include <vector>', True),
    ('platform/paths.cpp', '#include <SDL2/SDL.h>', True),
    # ".." is resolved before the layer is read.
    ('devices/link.cpp', '#include "shell/kit/../../steps/stopwatch.h"', False),
    ('devices/link.cpp', '#include "steps/../shell/kit/input.h"', True),
    # A quoted name is found beside the file first, as the compiler looks.
    ('devices/link.cpp', '#include "../steps/stopwatch.h"', False, ['steps/stopwatch.h']),
    ('devices/link.cpp', '#include "touch.h"', True, ['devices/touch.h']),
    # The programming library shares no code with q7win.
    ('atisp/dfu.cpp', '#include "platform/paths.h"', False),
    ('atisp/dfu.cpp', '#include "atisp/atisp.h"', True),
]


def run(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


def main():
    failures = 0
    own = run(SOURCE_ROOT)
    if own.returncode != 0:
        print('the project tree fails the check:\n' + own.stdout)
        failures += 1
    for file, line, should_pass, *also in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            (root / 'CMakeLists.txt').write_text(LAYERS)
            for other in (also[0] if also else []):
                (root / other).parent.mkdir(parents=True, exist_ok=True)
                (root / other).write_text('')
            path = root / file
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(line + '\n')
            result = run(root)
            if (result.returncode == 0) != should_pass:
                print(f'{file} with {line}: expected {"pass" if should_pass else "failure"}, got exit '
                      f'{result.returncode}\n{result.stdout}{result.stderr}')
                failures += 1
            elif not should_pass and file not in result.stdout:
                print(f'{file} with {line}: the failure does not name the file\n{result.stdout}')
                failures += 1
    print(f'{len(CASES) + 1 - failures} passed, {failures} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
