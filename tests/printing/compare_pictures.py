#!/usr/bin/python3
"""Compares a page picture with a snapshot: the area of the page at the
given offset, of the snapshot's size, must match the snapshot pixel for
pixel within a tolerance per channel, except for a small share of pixels
(the edges of text and lines, which a PDF renderer antialiases its own
way); and the two pictures reduced to blocks of 6 by 6 pixels must match
within a luminance tolerance of 32 but for one block in 500, so that
nothing larger than an edge may be missing or moved. Prints both shares
and exits 1 when either is above its limit.
Usage: compare_pictures.py PAGE.png SNAPSHOT.png X Y TOLERANCE MAX_SHARE"""
import sys
from PIL import Image, ImageChops


def main():
    page_path, snapshot_path = sys.argv[1], sys.argv[2]
    x, y, tolerance = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    max_share = float(sys.argv[6])
    snapshot = Image.open(snapshot_path).convert("RGB")
    page = Image.open(page_path).convert("RGB")
    area = page.crop((x, y, x + snapshot.width, y + snapshot.height))
    difference = ImageChops.difference(area, snapshot)
    bands = difference.split()
    # A pixel differs when any channel differs by more than the tolerance.
    over = [band.point(lambda v: 255 if v > tolerance else 0) for band in bands]
    mask = ImageChops.lighter(ImageChops.lighter(over[0], over[1]), over[2])
    differing = mask.histogram()[255]
    share = differing / float(snapshot.width * snapshot.height)
    size = (snapshot.width // 6, snapshot.height // 6)
    blocks = ImageChops.difference(area.resize(size, Image.BOX), snapshot.resize(size, Image.BOX))
    block_mask = blocks.convert("L").point(lambda v: 255 if v > 32 else 0)
    block_share = block_mask.histogram()[255] / float(size[0] * size[1])
    print("differing pixels %.4f, blocks %.4f" % (share, block_share))
    return 0 if share <= max_share and block_share <= 0.002 else 1


sys.exit(main())
