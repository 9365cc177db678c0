# The reference side of the paint benchmark: Pillow (Debian's python3-pil)
# flood-fills the same 4000 x 3000 picture of walled rooms from the same
# point, and draws the same 1,000-segment zig-zag as one line 8 pixels wide
# (the width of the engine's own brush). Prints "work best-ms" lines.
# Usage: /usr/bin/python3 pillow_paint.py ROUNDS
import sys
import time

from PIL import Image, ImageDraw


def rooms():
    # White, with black walls every 100 pixels broken by doors: pixel (x, y)
    # is a wall when x % 100 == 0 and y % 300 > 20, or y % 100 == 0 and
    # x % 300 > 20.
    image = Image.new("RGBA", (4000, 3000), (255, 255, 255, 255))
    draw = ImageDraw.Draw(image)
    for x in range(0, 4000, 100):
        for y0 in range(0, 3000, 300):
            draw.line([(x, y0 + 21), (x, min(y0 + 299, 2999))], fill=(0, 0, 0, 255))
    for y in range(0, 3000, 100):
        for x0 in range(0, 4000, 300):
            draw.line([(x0 + 21, y), (min(x0 + 299, 3999), y)], fill=(0, 0, 0, 255))
    return image


def stroke_points():
    return [(20 + i * 3960 // 1000, 200 + (i * 7) % 2500 if i % 2 == 0 else 2800 - (i * 11) % 2500)
            for i in range(1001)]


def timed(work):
    start = time.perf_counter()
    work()
    return (time.perf_counter() - start) * 1000.0


def main():
    rounds = max(1, int(sys.argv[1]) if len(sys.argv) > 1 else 1)
    picture = rooms()
    points = stroke_points()
    best_fill = best_stroke = float("inf")
    for _ in range(rounds):
        image = picture.copy()
        best_fill = min(best_fill, timed(lambda: ImageDraw.floodfill(image, (50, 50), (0, 255, 0, 255), thresh=0)))
        image = picture.copy()
        draw = ImageDraw.Draw(image)
        best_stroke = min(best_stroke, timed(lambda: draw.line(points, fill=(0, 255, 0, 255), width=8)))
    print("bucket-fill %.1f" % best_fill)
    print("brush-stroke %.1f" % best_stroke)


main()
