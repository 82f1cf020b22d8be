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
# The patient-information fields where that screen stores them, behind the
# study's labels, and the study's name in the right-hand header line.
grep -qx 'left_line4 = "Referring: DR. MORGAN"' <<< "$dump"
grep -qx 'right_line1 = "Carotid Doppler"' <<< "$dump"
grep -qx 'right_line3 = "History: DIZZINESS"' <<< "$dump"
grep -qx 'spectral = yes' <<< "$dump"   # the carotid steps carry spectra
# The sample ABI patient: its six pressures, and each side's index with its
# category, the left one in red (colour 6: style bits 2..4).
"$q7gen" study write "$source/tools/demo/studies/00000010.txt" "$root/c/studies/00000010.sty"
"$q7gen" patient write "$source/tools/demo/patients/abi.txt" "$root/c/data"
"$q7gen" page build "$root" 3 > /dev/null
abi=$("$q7gen" page dump "$root/c/data/3.PDF")
for entry in "A 120" "B 118" "C 110" "D 105" "E 80" "F 95"; do
  set -- $entry
  grep -qx "pressure_$1.value = \"$2\"" <<< "$abi" || { echo "pressure $1 is not $2"; exit 1; }
done
style_of() { sed -n "s/^text = [0-9]* [0-9]* \(0x..\) \"$1\"\$/\1/p" <<< "$abi"; }
colour_of() { echo $(( ($(style_of "$1") >> 2) & 7 )); }
[ "$(colour_of 0.92)" = 7 ] && [ "$(colour_of Borderline)" = 7 ]
[ "$(colour_of 0.79)" = 6 ] && [ "$(colour_of 'Mild to moderate disease')" = 6 ]

# The USB drive's data folder is the default when it is there.
mkdir -p "$root/d/VELMTEMP"
mv "$root"/c/data/* "$root/d/VELMTEMP/"
"$q7gen" page build "$root" 2 | grep -qx 'D:\\VELMTEMP\\2.pdf built'

# Refusals name the builder's error, and touch nothing.
if "$q7gen" page build "$root" 1000 2> "$root/err"; then exit 1; fi
grep -q 'iproc error:Internal error.' "$root/err"
if "$q7gen" page build "$root" 7 2> "$root/err"; then exit 1; fi
grep -q 'iproc error:No patient name, etc...' "$root/err"
if "$q7gen" patient write "$root/none.txt" "$root/x" 2> /dev/null; then exit 1; fi
[ ! -e "$root/x" ]
