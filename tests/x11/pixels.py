#!/usr/bin/python3
"""Pixels for the X11 tests: reads a window dump (xwd, 24/32-bit
TrueColor, written from the format), reads PNG (through PIL) and writes
it, and compares two pictures.

  pixels.py topng DUMP.xwd OUT.png
  pixels.py compare A B [TOLERANCE]   (each .xwd or .png; prints the count of
                                       pixels differing by more than the
                                       tolerance on any channel; status 1
                                       when any does or the sizes differ)
  pixels.py at FILE X Y                prints the pixel as r,g,b
"""
import struct
import sys
import zlib

from PIL import Image


def read_xwd(path):
    data = open(path, 'rb').read()
    header = struct.unpack('>25I', data[:100])
    header_size, version, pixmap_format, depth, width, height = header[:6]
    byte_order, bitmap_unit, bitmap_order, bitmap_pad, bits_per_pixel, bytes_per_line = header[7:13]
    red_mask, green_mask, blue_mask = header[14:17]
    ncolors = header[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError('unsupported dump: version %d format %d bpp %d' % (version, pixmap_format, bits_per_pixel))
    offset = header_size + ncolors * 12
    step = bits_per_pixel // 8
    endian = '<' if byte_order == 0 else '>'
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        row = []
        for x in range(width):
            chunk = line[x * step: x * step + step]
            value = int.from_bytes(chunk, 'little' if endian == '<' else 'big')
            row.append(((value & red_mask) >> shift(red_mask), (value & green_mask) >> shift(green_mask),
                        (value & blue_mask) >> shift(blue_mask)))
        rows.append(row)
    return width, height, rows


def shift(mask):
    count = 0
    while mask and not mask & 1:
        mask >>= 1
        count += 1
    return count


def read_png(path):
    image = Image.open(path).convert('RGB')
    width, height = image.size
    data = list(image.getdata())
    return width, height, [data[y * width:(y + 1) * width] for y in range(height)]


def write_png(path, width, height, rows):
    raw = b''.join(b'\x00' + bytes(channel for pixel in row for channel in pixel) for row in rows)
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                  chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def read_any(path):
    return read_xwd(path) if path.endswith('.xwd') else read_png(path)


def main(argv):
    if argv[1] == 'topng':
        write_png(argv[3], *read_xwd(argv[2]))
        return 0
    if argv[1] == 'at':
        width, height, rows = read_any(argv[2])
        print('%d,%d,%d' % rows[int(argv[4])][int(argv[3])])
        return 0
    if argv[1] == 'compare':
        tolerance = int(argv[4]) if len(argv) > 4 else 0
        a, b = read_any(argv[2]), read_any(argv[3])
        if a[:2] != b[:2]:
            print('sizes differ: %dx%d and %dx%d' % (a[0], a[1], b[0], b[1]))
            return 1
        differing = sum(1 for ra, rb in zip(a[2], b[2]) for pa, pb in zip(ra, rb)
                        if max(abs(x - y) for x, y in zip(pa, pb)) > tolerance)
        print(differing)
        return 1 if differing else 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
