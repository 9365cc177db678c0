#!/bin/sh
# Every shape a placeable metafile fills with its brush (an ellipse, a pie,
# a chord, a rounded rectangle and a polygon with a hole), written by the
# test-side builder with a red brush and a black pen, is filled on the
# screen (the card's snapshot) and on the page (the card printed to PDF and
# read back with pdftoppm at one pixel a point): red inside its outline,
# the card's white where the shape leaves its box alone.
# Usage: metafile_shapes.sh KXSCRIPT KXMETAFILEFIXTURE
kxscript=$1
fixture=$2
here=$(cd "$(dirname "$0")" && pwd)
case $kxscript in /*) ;; *) kxscript=$PWD/$kxscript ;; esac
case $fixture in /*) ;; *) fixture=$PWD/$fixture ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$fixture" . || { echo "the fixture could not write the metafiles"; exit 1; }
"$kxscript" "$here/metafile_shapes.kxs" > run.out 2> run.err
status=$?
if [ $status -ne 0 ] || grep -v "ASan doesn't fully support makecontext" run.err | grep -q .; then
    echo "the shapes script failed ($status):"
    cat run.out run.err
    exit 1
fi
if [ "$(cat run.out)" != "$(printf '72x72 72x72 72x72 72x72 72x72\n[]')" ]; then
    echo "the shapes script printed other than expected:"
    cat run.out
    exit 1
fi
pdftoppm -r 72 -png shapes_print.pdf page || exit 1
# Points in each shape's units (0 to 100 across its 72 points): inside the
# shape, then inside its box but outside the shape.
/usr/bin/python3 - <<'CHECK'
import sys
from PIL import Image
shapes = [
    ("ellipse", [(50, 50), (30, 50), (50, 70)], [(25, 25), (75, 75)]),
    ("pie", [(50, 70), (70, 45)], [(42, 42)]),
    ("chord", [(50, 70), (70, 45), (42, 42)], [(30, 32)]),
    ("roundrect", [(50, 50), (25, 50)], [(22, 22), (78, 78)]),
    ("polypolygon", [(30, 30), (70, 70)], [(50, 50)]),
]
failed = False
for picture, (dx, dy) in (("shapes_snapshot.png", (0, 0)), ("page-1.png", (72, 72))):
    image = Image.open(picture).convert("RGB")
    for index, (name, inside, outside) in enumerate(shapes):
        for points, wanted in ((inside, "red"), (outside, "white")):
            for ux, uy in points:
                x = dx + 10 + 90 * index + round(ux * 0.72)
                y = dy + 10 + round(uy * 0.72)
                r, g, b = image.getpixel((x, y))
                red = r > 200 and g < 60 and b < 60
                white = min(r, g, b) > 200
                if (wanted == "red" and not red) or (wanted == "white" and not white):
                    print("%s: the %s at (%d, %d) of its units is %d,%d,%d, not %s"
                          % (picture, name, ux, uy, r, g, b, wanted))
                    failed = True
sys.exit(1 if failed else 0)
CHECK
[ $? -eq 0 ] || exit 1
echo "filled every shape on the screen and on the page"
