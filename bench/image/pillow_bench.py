# The reference side of the image benchmark: Pillow (Debian's python3-pil,
# the same libpng and libjpeg the engine uses) decodes and encodes the same
# 4000 x 3000 files. Makes the files first when they are missing.
# Usage: /usr/bin/python3 pillow_bench.py FOLDER REPEATS
import io
import os
import sys
import time

from PIL import Image

folder, repeats = sys.argv[1], int(sys.argv[2])
png_path = os.path.join(folder, "bench.png")
jpeg_path = os.path.join(folder, "bench.jpg")
if not (os.path.exists(png_path) and os.path.exists(jpeg_path)):
    size = (4000, 3000)
    red = Image.effect_mandelbrot(size, (-2.0, -1.2, 1.0, 1.2), 60)
    green = Image.linear_gradient("L").resize(size)
    blue = Image.effect_noise(size, 48)
    image = Image.merge("RGB", (red, green, blue))
    image.save(png_path)
    image.save(jpeg_path, quality=95)


def best(work):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times) * 1000.0


def decode(path):
    with Image.open(path) as image:
        image.load()
        return image


png = decode(png_path)
jpeg = decode(jpeg_path)
print("png-decode %.1f" % best(lambda: decode(png_path)))
print("png-encode %.1f" % best(lambda: png.save(io.BytesIO(), "PNG")))
print("jpeg-decode %.1f" % best(lambda: decode(jpeg_path)))
print("jpeg-encode %.1f" % best(lambda: jpeg.save(io.BytesIO(), "JPEG", quality=100)))
