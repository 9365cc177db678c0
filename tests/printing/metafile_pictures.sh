#!/bin/sh
# Pictures stored as Windows metafiles: a placeable metafile and an
# enhanced one written by a test-side builder are imported onto a card,
# keep their stored form and their own sizes, and are drawn on the screen
# (the card's snapshot) and on the page (the card printed to PDF and read
# back with pdftoppm at one pixel a point) in their colours. A metafile
# that fills half of its box lets the card show through the other half.
# Usage: metafile_pictures.sh KXSCRIPT KXMETAFILEFIXTURE
kxscript=$1
fixture=$2
here=$(cd "$(dirname "$0")" && pwd)
case $kxscript in /*) ;; *) kxscript=$PWD/$kxscript ;; esac
case $fixture in /*) ;; *) fixture=$PWD/$fixture ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$fixture" . || { echo "the fixture could not write the metafiles"; exit 1; }
sed -e 's/"blue.emf"/"half.wmf"/' -e 's/pictures_/half_/g' -e 's/"255,255,255"/"200,220,255"/' \
    "$here/metafile_pictures.kxs" > half.kxs
for script in "$here/metafile_pictures.kxs" half.kxs; do
    "$kxscript" "$script" > run.out 2> run.err
    status=$?
    if [ $status -ne 0 ] || grep -v "ASan doesn't fully support makecontext" run.err | grep -q .; then
        echo "the picture script $(basename "$script") failed ($status):"
        cat run.out run.err
        exit 1
    fi
    cat run.out >> all.out
done
expected="red.wmf 72x36
blue.emf 100x50
rle 126 180
[]
red.wmf 72x36
half.wmf 72x36
rle 126 126
[]"
if [ "$(cat all.out)" != "$expected" ]; then
    echo "the picture scripts printed other than expected:"
    cat all.out
    exit 1
fi
pdftoppm -r 72 -png pictures_print.pdf page || exit 1
pdftoppm -r 72 -png half_print.pdf half || exit 1
for pair in "page-1.png pictures_snapshot.png" "half-1.png half_snapshot.png"; do
    set -- $pair
    /usr/bin/python3 "$here/compare_pictures.py" "$1" "$2" 72 72 48 0.05 || {
        echo "the printed pictures ($1) differ from their snapshot"
        exit 1
    }
done
# The colours inside each picture, on the screen and on the page: the red
# one at (46, 28), the blue one at (60, 95), and the half-filled one green
# at (25, 88) and the card's at (70, 88).
colours=$(/usr/bin/python3 -c '
import sys
from PIL import Image
def at(path, x, y, dx=0, dy=0):
    return "%d,%d,%d" % Image.open(path).convert("RGB").getpixel((x + dx, y + dy))
for snapshot, page, points in (("pictures_snapshot.png", "page-1.png", ((46, 28), (60, 95))),
                               ("half_snapshot.png", "half-1.png", ((25, 88), (70, 88)))):
    print(" ".join(at(snapshot, x, y) + "/" + at(page, x, y, 72, 72) for x, y in points))
')
expected_colours="255,0,0/25[45],0,0 0,0,255/0,0,25[45]
0,192,0/0,19[12],0 200,220,255/[12][09][09],2[12][09],25[45]"
printf '%s\n' "$colours" > colours.txt
line=0
printf '%s\n' "$expected_colours" | while read -r pattern; do
    line=$((line + 1))
    got=$(sed -n "${line}p" colours.txt)
    if ! printf '%s\n' "$got" | grep -qx "$(printf '%s' "$pattern" | sed 's/ /\\ /g')"; then
        echo "the pictures' colours are [$got], wanted [$pattern]"
        exit 1
    fi
done || exit 1
cat colours.txt
echo "imported, drew and printed the metafile pictures"
