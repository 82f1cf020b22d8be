#!/usr/bin/env bash
# A sample patient through the q7gen commands, as a user would: the study and the
# patient written on an instrument root, the page built with the program's own
# IPROC twice to the same bytes and the same time, and dumped. Then refusals.
set -euo pipefail
q7gen=$1
source=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/c/studies"
"$q7gen" study write "$source/tools/demo/studies/00000020.txt" "$root/c/studies/00000020.sty"
"$q7gen" study write "$source/tools/demo/studies/00000012.txt" "$root/c/studies/00000012.sty"
"$q7gen" patient write "$source/tools/demo/patients/carotid.txt" "$root/c/data"
"$q7gen" patient write "$source/tools/demo/patients/segmental_pvr.txt" "$root/c/data"
[ "$(stat -c %s "$root/c/data/1.PDF")" -eq 4869 ]
"$q7gen" page dump "$root/c/data/1.PDF" | grep -qx 'patch = 0 0000'   # the mark of a page not built

for n in 1 2; do
  "$q7gen" page build "$root" $n
  cp -p "$root/c/data/$n.PDF" "$root/first.pdf"
  "$q7gen" page build "$root" $n
  cmp "$root/first.pdf" "$root/c/data/$n.PDF"
  [ "$(stat -c %Y "$root/first.pdf")" -eq "$(stat -c %Y "$root/c/data/$n.PDF")" ]
done
dump=$("$q7gen" page dump "$root/c/data/1.PDF")
# Built: the mark set, and laid out whole as the writer lays a page out (its
# blocks and end block), so the dump needs no patch of the mark nor a file size.
if grep -q '^patch = 0 \|^file_size = ' <<< "$dump"; then exit 1; fi
grep -qx 'name = "SMITH JOHN"' <<< "$dump"
grep -qx 'right_line4 = "History: DIZZINESS"' <<< "$dump"
grep -qx 'spectral = yes' <<< "$dump"   # the carotid steps carry spectra
# The USB drive's data folder is the default when it is there.
mkdir -p "$root/d/VELMTEMP"
mv "$root"/c/data/* "$root/d/VELMTEMP/"
"$q7gen" page build "$root" 2 | grep -qx 'D:\\VELMTEMP\\2.pdf built'

# Refusals name the builder's error, and touch nothing.
if "$q7gen" page build "$root" 1000 2> "$root/err"; then exit 1; fi
grep -q 'iproc error:Internal error.' "$root/err"
if "$q7gen" page build "$root" 3 2> "$root/err"; then exit 1; fi
grep -q 'iproc error:No patient name, etc...' "$root/err"
if "$q7gen" patient write "$root/none.txt" "$root/x" 2> /dev/null; then exit 1; fi
[ ! -e "$root/x" ]
