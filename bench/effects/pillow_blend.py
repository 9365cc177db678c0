# The reference side of the cross-fade benchmark: Pillow (Debian's
# python3-pil) blends the same two 640x480 pictures at the same 50 shares
# as the engine's dissolve frames. Prints "work best-ms" lines (the best
# time of a frame over the rounds).
# Usage: /usr/bin/python3 pillow_blend.py ROUNDS
import sys
import time

from PIL import Image

WIDTH, HEIGHT, FRAMES = 640, 480, 50


def picture(target):
    # Opaque position-coded gradients, the same the engine builds.
    image = Image.new("RGBA", (WIDTH, HEIGHT))
    r = 224 if target else 32
    image.putdata([(r, (x * 3 + 11) & 0xFF if target else x & 0xFF, (255 - y) & 0xFF if target else y & 0xFF, 255)
                   for y in range(HEIGHT) for x in range(WIDTH)])
    return image


def one_round(start, target):
    begin = time.perf_counter()
    for i in range(1, FRAMES + 1):
        Image.blend(start, target, i / (FRAMES + 1))
    return (time.perf_counter() - begin) * 1000.0 / FRAMES


def main():
    rounds = max(1, int(sys.argv[1]) if len(sys.argv) > 1 else 1)
    start, target = picture(False), picture(True)
    one_round(start, target)
    best = min(one_round(start, target) for _ in range(rounds))
    print("dissolve-frame %.3f" % best)


main()
