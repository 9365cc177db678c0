#!/bin/sh
# Prints the card of every control (the controls fixture) to a PDF through
# open printing to pdf, renders the page with pdftoppm at 72 dots per inch
# (one pixel per point, so one per card pixel) and compares the card's
# place on the page with the card's snapshot; pdftotext must find the
# fields' text in the PDF. A second card, with a half see-through field and
# a button of the multiply ink, is compared likewise: the see-through field
# stays vector drawing, and only the multiplied button becomes a picture.
# A half see-through rectangle printed after a field with text must be on
# the page as on the screen.
# A third run prints onto a disk that fills up.
# Usage: print_controls.sh KXSCRIPT
kxscript=$1
here=$(cd "$(dirname "$0")" && pwd)
case $kxscript in /*) ;; *) kxscript=$PWD/$kxscript ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cat "$here/../fixtures/controls/all_controls.kxs" "$here/print_controls_extra.kxs" > print_controls.kxs
"$kxscript" print_controls.kxs > run.out 2> run.err
status=$?
if [ $status -ne 0 ] || grep -v "ASan doesn't fully support makecontext" run.err | grep -q .; then
    echo "the printing script failed ($status):"
    cat run.out run.err
    exit 1
fi
for line in "open: " "print: " "close: " "true"; do
    if ! grep -qx "$line" run.out; then
        echo "the printing script did not print \"$line\":"
        cat run.out
        exit 1
    fi
done
pages=$(pdfinfo controls_print.pdf | sed -n 's/^Pages: *//p')
if [ "$pages" != 1 ]; then
    echo "the PDF has \"$pages\" pages instead of 1"
    exit 1
fi
pdftoppm -r 72 -png controls_print.pdf page || exit 1
/usr/bin/python3 "$here/compare_pictures.py" page-1.png controls_fixture.png 72 72 48 0.05 || {
    echo "the printed card differs from its snapshot"
    exit 1
}
pdftotext controls_print.pdf text.txt || exit 1
for words in "A field inside the group" "banana" "cherry" "radioButton" "Label" "hilited line"; do
    if ! tr '\n' ' ' < text.txt | tr -s ' ' | grep -q "$words"; then
        echo "pdftotext does not find \"$words\" in the PDF"
        exit 1
    fi
done
"$kxscript" "$here/print_blend.kxs" > blend.out 2> blend.err
status=$?
if [ $status -ne 0 ] || [ "$(cat blend.out)" != "$(printf '[]\n[]')" ] ||
        grep -v "ASan doesn't fully support makecontext" blend.err | grep -q .; then
    echo "the blending script failed ($status):"
    cat blend.out blend.err
    exit 1
fi
pdftoppm -r 72 -png blend_print.pdf blend || exit 1
/usr/bin/python3 "$here/compare_pictures.py" blend-1.png blend_snapshot.png 72 72 48 0.05 || {
    echo "the printed blending card differs from its snapshot"
    exit 1
}
images=$(pdfimages -list blend_print.pdf | tail -n +3 | wc -l)
if [ "$images" != 1 ]; then
    echo "the blending card holds $images pictures instead of the multiplied button's one"
    exit 1
fi
# The half see-through rectangle drawn after a field: on the page as on
# the screen, and its middle red at half strength over the white card.
pdftoppm -r 72 -png translucent_print.pdf translucent || exit 1
/usr/bin/python3 "$here/compare_pictures.py" translucent-1.png translucent_snapshot.png 72 72 48 0.05 || {
    echo "the printed see-through rectangle differs from its snapshot"
    exit 1
}
middle=$(/usr/bin/python3 -c 'import sys
from PIL import Image
print("%d,%d,%d" % Image.open(sys.argv[1]).convert("RGB").getpixel((72 + 70, 72 + 100)))' translucent-1.png)
case $middle in
    255,12[6-9],12[6-9]|255,130,130) ;;
    *)
        echo "the see-through rectangle's middle is $middle on the page, not half red over white"
        exit 1
        ;;
esac
# A disk that fills up while the PDF is written: a limit of 2 KiB on the
# size of files (the limit's signal ignored, so writes past it fail).
(trap '' XFSZ; ulimit -f 4; exec "$kxscript" "$here/print_full_disk.kxs") > full.out 2> full.err
status=$?
printf 'open: \nclose: printing failed\nleft: false\n' > full.expected
if [ $status -ne 0 ] || ! cmp -s full.out full.expected ||
        grep -v "ASan doesn't fully support makecontext" full.err | grep -q .; then
    echo "printing onto a full disk did not fail as it should ($status):"
    diff full.expected full.out
    cat full.err
    exit 1
fi
echo "printed the controls card, the blending card and the see-through rectangle; a full disk fails the printing"
