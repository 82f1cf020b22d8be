#!/usr/bin/env bash
# make-demo-root writes the sample study set into a fresh root, every file passes
# q7gen's checks, and a second run leaves files that are newer than their
# descriptions alone. The diskette in A: is a blank 1.44 MB FAT12 image that a
# second run leaves as the operator left it.
set -euo pipefail
make_demo_root=$1
build=$2
q7gen="$build/tools/q7gen/q7gen"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$make_demo_root" "$build" "$dir/root" > /dev/null
s="$dir/root/c/studies"
for n in 10 11 12 13 14 20 30 31 40; do
  [ -f "$s/000000$n.sty" ]
  "$q7gen" study check "$s/000000$n.sty"
done
"$q7gen" study check "$s/diags/dopalign.sty" --service
"$q7gen" menu check "$s/vconfig.mnu" "$s" > /dev/null
[ "$(stat -c %s "$s/romv5.bin")" -eq 8193 ]
[ "$(stat -c %s "$s/vconfig.mnu")" -eq $((14 * 88)) ]
# DELIMEX's sample templates and output folder; an operator's template stays.
for n in 0 1 2; do
  cmp "$dir/root/c/programs/DELIM$n.CFG" "$(dirname "$make_demo_root")/demo/delim/DELIM$n.CFG"
done
[ -d "$dir/root/c/export/delim" ]
printf 'mine' > "$dir/root/c/programs/DELIM1.CFG"
export MTOOLS_SKIP_CHECK=1
a="$dir/root/a.img"
[ "$(stat -c %s "$a")" -eq 1474560 ]
fsck.fat -n "$a" > /dev/null
[ -z "$(mdir -i "$a" -b ::)" ] || { echo "the new diskette is not blank"; exit 1; }
printf 'kept\n' > "$dir/kept.txt"
mcopy -i "$a" "$dir/kept.txt" ::KEPT.TXT
touch -d '2000-01-01' "$s/00000010.sty"
"$make_demo_root" "$build" "$dir/root" > /dev/null
[ "$(stat -c %Y "$s/00000010.sty")" -gt 946684800 ] || { echo "an outdated study was not made again"; exit 1; }
touch -d '2100-01-01' "$s/00000011.sty"
"$make_demo_root" "$build" "$dir/root" > /dev/null
[ "$(date -r "$s/00000011.sty" +%Y)" = 2100 ] || { echo "an up-to-date study was made again"; exit 1; }
[ "$(mtype -i "$a" ::KEPT.TXT)" = kept ] || { echo "a second run replaced the diskette"; exit 1; }
[ "$(cat "$dir/root/c/programs/DELIM1.CFG")" = mine ] || { echo "a second run replaced a template"; exit 1; }
