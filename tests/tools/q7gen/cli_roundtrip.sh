#!/usr/bin/env bash
# Every sample description through the q7gen command: write, dump, write again to
# the same bytes, and the dump again to the same text; then bad input is refused.
set -euo pipefail
q7gen=$1
studies=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
roundtrip() {  # <format> <description>
  "$q7gen" "$1" write "$2" "$dir/a.bin"
  "$q7gen" "$1" dump "$dir/a.bin" > "$dir/a.txt"
  "$q7gen" "$1" write "$dir/a.txt" "$dir/b.bin"
  cmp "$dir/a.bin" "$dir/b.bin"
  "$q7gen" "$1" dump "$dir/b.bin" | diff - "$dir/a.txt"
  # The dump says what the description says, comments aside.
  diff <(grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$2") <(grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$dir/a.txt")
}
for desc in "$studies"/[0-9]*.txt "$studies"/diags/dopalign.txt; do roundtrip study "$desc"; done
roundtrip menu "$studies/menu.txt"
roundtrip firmware "$studies/romv5.txt"
[ "$(stat -c %s "$dir/a.bin")" -eq 8193 ]
printf 'study_name = "00000012.sty"\nsample_count = 3\nwindow_start = -1\nwindow_end = 2\nchannel1 = 0 10 20 30\n' > "$dir/c.txt"
roundtrip capture "$dir/c.txt"
[ "$(stat -c %s "$dir/a.bin")" -eq 12013 ]
# Checks: a sound study passes, a damaged one is refused with the record named.
"$q7gen" study write "$studies/00000010.txt" "$dir/s.sty"
"$q7gen" study check "$dir/s.sty"
printf '\x07' | dd of="$dir/s.sty" bs=1 seek=341 conv=notrunc status=none
if "$q7gen" study check "$dir/s.sty" 2> "$dir/err"; then exit 1; fi
grep -q 'record 1: checksum' "$dir/err"
# A bad description writes nothing.
printf 'record = header\nrecord = doppler\ngain = 300\n' > "$dir/bad.txt"
if "$q7gen" study write "$dir/bad.txt" "$dir/bad.sty" 2> "$dir/err"; then exit 1; fi
grep -q 'line 3' "$dir/err"
[ ! -e "$dir/bad.sty" ]
