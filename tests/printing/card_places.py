#!/usr/bin/python3
"""Checks where cards of one colour each landed on printed pages: each
colour must cover exactly the card's rectangle on its page (every pixel of
the rectangle, and none elsewhere on any page), so that a card cut by the
page's edge, moved or split over pages fails.
Usage: card_places.py PREFIX COLOUR PAGE LEFT,TOP,WIDTH,HEIGHT ...
where the pages are PREFIX-N.png (as pdftoppm names them)."""
import glob
import sys
from PIL import Image, ImageChops


def pages(prefix):
    """The page pictures by page number."""
    found = {}
    for path in glob.glob(prefix + "-*.png"):
        number = int(path[len(prefix) + 1:-4])
        found[number] = Image.open(path).convert("RGB")
    return found


def covered(picture, colour):
    """The box around the pixels of the colour (within 8 a channel) and
    their count; None and 0 for a page without the colour."""
    bands = [band.point(lambda v, c=c: 255 if abs(v - c) <= 8 else 0)
             for band, c in zip(picture.split(), colour)]
    both = ImageChops.darker(ImageChops.darker(bands[0], bands[1]), bands[2])
    count = both.histogram()[255]
    return (both.getbbox(), count) if count else (None, 0)


def main():
    prefix, rest = sys.argv[1], sys.argv[2:]
    printed = pages(prefix)
    failed = False
    for i in range(0, len(rest), 3):
        colour = tuple(int(v) for v in rest[i].split(","))
        page = int(rest[i + 1])
        left, top, width, height = (int(v) for v in rest[i + 2].split(","))
        for number, picture in sorted(printed.items()):
            box, count = covered(picture, colour)
            if number != page:
                if count:
                    print("card %s is also on page %d at %s" % (rest[i], number, box))
                    failed = True
                continue
            want = (left, top, left + width, top + height)
            if box != want or count != width * height:
                print("card %s on page %d covers %s (%d pixels) instead of %s (%d)" %
                      (rest[i], number, box, count, want, width * height))
                failed = True
        if page not in printed:
            print("card %s: no page %d" % (rest[i], page))
            failed = True
    return 1 if failed else 0


sys.exit(main())
