#!/usr/bin/python3
"""Pixels for the X11 tests: reads a window dump (xwd, 32 or 24 bits per
pixel TrueColor, read from the format's header; a dump of windows of
several depths comes in 24), reads PNG (through PIL), and
compares two pictures.

  pixels.py topng DUMP.xwd OUT.png
  pixels.py crop IN X Y WIDTH HEIGHT OUT.png  (IN .xwd or .png)
  pixels.py pixel IN X Y                      (prints R,G,B)
  pixels.py compare A B [TOLERANCE]   (each .xwd or .png; prints the count of
                                       pixels differing by more than the
                                       tolerance on any channel; status 1
                                       when any does or the sizes differ)
  pixels.py at PICTURE X Y...          (prints each pixel's colour as r,g,b,
                                       one per line)
"""
import struct
import sys

from PIL import Image, ImageChops


def read_xwd(path):
    data = open(path, 'rb').read()
    header = struct.unpack('>25I', data[:100])
    header_size, version, pixmap_format, depth, width, height = header[:6]
    byte_order = header[7]
    bits_per_pixel, bytes_per_line = header[11], header[12]
    red_mask, green_mask, blue_mask = header[14:17]
    ncolors = header[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32) or \
            (red_mask, green_mask, blue_mask) != (0xFF0000, 0xFF00, 0xFF):
        raise ValueError('unsupported dump: version %d format %d bpp %d' % (version, pixmap_format, bits_per_pixel))
    offset = header_size + ncolors * 12
    raw = data[offset: offset + bytes_per_line * height]
    if bits_per_pixel == 24:
        mode = 'BGR' if byte_order == 0 else 'RGB'
    else:
        mode = 'BGRX' if byte_order == 0 else 'XRGB'
    return Image.frombuffer('RGB', (width, height), raw, 'raw', mode, bytes_per_line, 1)


def read_any(path):
    return read_xwd(path) if path.endswith('.xwd') else Image.open(path).convert('RGB')


def main(argv):
    if argv[1] == 'topng':
        read_xwd(argv[2]).save(argv[3])
        return 0
    if argv[1] == 'crop':
        x, y, width, height = (int(v) for v in argv[3:7])
        read_any(argv[2]).crop((x, y, x + width, y + height)).save(argv[7])
        return 0
    if argv[1] == 'pixel':
        print('%d,%d,%d' % read_any(argv[2]).getpixel((int(argv[3]), int(argv[4]))))
        return 0
    if argv[1] == 'compare':
        tolerance = int(argv[4]) if len(argv) > 4 else 0
        a, b = read_any(argv[2]), read_any(argv[3])
        if a.size != b.size:
            print('sizes differ: %dx%d and %dx%d' % (a.size + b.size))
            return 1
        difference = ImageChops.difference(a, b)
        channels = [channel.point(lambda v: 255 if v > tolerance else 0) for channel in difference.split()]
        mask = ImageChops.lighter(ImageChops.lighter(channels[0], channels[1]), channels[2])
        differing = mask.histogram()[255]
        print(differing)
        return 1 if differing else 0
    if argv[1] == 'at':
        picture = read_any(argv[2])
        for i in range(3, len(argv) - 1, 2):
            print('%d,%d,%d' % picture.getpixel((int(argv[i]), int(argv[i + 1]))))
        return 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
