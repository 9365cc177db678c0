# The reference side of the script-level image benchmark: Pillow opens the
# file, gives its pixels as bytes, then encodes the image as PNG into
# memory. Prints the best times in milliseconds of the read alone and of
# the read followed by the encoding.
# Usage: /usr/bin/python3 pillow_decode.py FILE ROUNDS
import io
import sys
import time

from PIL import Image


def rounds(path, count):
    best_read = best_export = 1e300
    for _ in range(count):
        start = time.perf_counter()
        with Image.open(path) as image:
            data = image.tobytes()
            read = time.perf_counter() - start
            image.save(io.BytesIO(), "PNG")
            export = time.perf_counter() - start
        del data
        best_read = min(best_read, read)
        best_export = min(best_export, export)
    print("read %.0f" % (best_read * 1000))
    print("read+export %.0f" % (best_export * 1000))


if __name__ == "__main__":
    rounds(sys.argv[1], int(sys.argv[2]))
