#!/usr/bin/env bash
# q7gen writes setup.hdw from text, dumps it, and writes the dump back to the same bytes.
set -euo pipefail
q7gen=$1
src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$q7gen" setup write "$src" "$dir/a.hdw"
[ "$(stat -c %s "$dir/a.hdw")" -eq 856 ]
"$q7gen" setup dump "$dir/a.hdw" > "$dir/a.txt"
"$q7gen" setup write "$dir/a.txt" "$dir/b.hdw"
cmp "$dir/a.hdw" "$dir/b.hdw"
"$q7gen" setup dump "$dir/b.hdw" | diff - "$dir/a.txt"
# A bad description is refused with its line and writes nothing.
printf 'start_menu = 9999\n' > "$dir/bad.txt"
if "$q7gen" setup write "$dir/bad.txt" "$dir/c.hdw" 2> "$dir/err"; then exit 1; fi
grep -q 'line 1' "$dir/err"
[ ! -e "$dir/c.hdw" ]
