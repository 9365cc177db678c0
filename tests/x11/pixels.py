#!/usr/bin/python3
"""Pixels for the X11 tests, written from the file formats: reads a window
dump (xwd, 24/32-bit TrueColor), reads and writes PNG (8-bit RGB or RGBA,
not interlaced), and compares two pictures.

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


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    position, idat, width = 8, b'', 0
    while position < len(data):
        length, kind = struct.unpack('>I4s', data[position:position + 8])
        body = data[position + 8: position + 8 + length]
        position += 12 + length
        if kind == b'IHDR':
            width, height, bit_depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if bit_depth != 8 or colour not in (2, 6) or interlace != 0:
                raise ValueError('unsupported PNG')
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1: (y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, corner)) & 255
        rows.append([tuple(line[x * channels: x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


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
