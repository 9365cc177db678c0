# The independent side of the image oracle tests: Pillow (Debian's
# python3-pil) writes the test images and decodes files the engine wrote.
# Every decoding goes out as a dump: a line "width height frames", then the
# RGBA bytes of each frame, row by row (animated GIF frames as Pillow
# composes them).
#   image_oracle.py make FOLDER      writes the images, a dump NAME.rgba of
#                                    each and FOLDER/manifest (one name a line)
#   image_oracle.py decode FILE OUT  dumps what Pillow reads from FILE
import os
import sys

from PIL import Image, ImageSequence


def pattern(width, height, alpha=False, seed=0):
    image = Image.new("RGBA", (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            a = (x * 29 + y * 13 + seed) % 256 if alpha else 255
            pixels[x, y] = ((x * 37 + y * 11 + seed) % 256, (x * 5 + y * 53) % 256,
                            (x * y * 7 + 3 + seed) % 256, a)
    return image


def few_colours(width, height, seed=0):
    # At most 16 colours, so that palette formats keep every pixel.
    image = Image.new("RGB", (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            k = (x // 3 + y // 2 + seed) % 16
            pixels[x, y] = (k * 16, 255 - k * 12, (k * 97) % 256)
    return image


def dump(path, out):
    with Image.open(path) as image:
        frames = [frame.convert("RGBA").tobytes() for frame in ImageSequence.Iterator(image)]
        size = image.size
    with open(out, "wb") as f:
        f.write(b"%d %d %d\n" % (size[0], size[1], len(frames)))
        for frame in frames:
            f.write(frame)


def make(folder):
    made = []

    def save(name, image, **options):
        path = os.path.join(folder, name)
        image.save(path, **options)
        made.append(name)

    save("rgb.png", pattern(13, 7).convert("RGB"))
    save("rgba.png", pattern(11, 9, alpha=True))
    save("gray.png", pattern(10, 6).convert("L"))
    save("gray-alpha.png", pattern(7, 5, alpha=True).convert("LA"))
    palette = few_colours(12, 8).convert("P", palette=Image.ADAPTIVE, colors=16)
    save("palette.png", palette, transparency=3)
    save("interlaced.png", pattern(9, 9, alpha=True), interlace=1)
    save("rgb.bmp", pattern(13, 7).convert("RGB"))
    save("palette8.bmp", few_colours(10, 5).convert("P", palette=Image.ADAPTIVE, colors=16))
    save("mono.bmp", pattern(17, 5).convert("1"))
    save("single.gif", palette, transparency=3)
    # An animation whose later frames change part of the picture, each
    # leaving the one before in place.
    frames = [few_colours(16, 10, seed=s).convert("P", palette=Image.ADAPTIVE, colors=16) for s in range(4)]
    save("animated.gif", frames[0], save_all=True, append_images=frames[1:], duration=[70, 100, 30, 200],
         disposal=1, loop=0)
    save("rgb.ppm", pattern(13, 7).convert("RGB"))
    save("gray.pgm", pattern(10, 6).convert("L"))
    save("mono.pbm", pattern(19, 4).convert("1"))
    save("mono.xbm", pattern(12, 5).convert("1"))
    save("rgb.jpg", pattern(16, 16).convert("RGB"), quality=90)
    save("gray.jpg", pattern(16, 8).convert("L"), quality=90)
    for name in made:
        dump(os.path.join(folder, name), os.path.join(folder, name + ".rgba"))
    with open(os.path.join(folder, "manifest"), "w") as f:
        f.write("".join(name + "\n" for name in made))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "decode":
        dump(sys.argv[2], sys.argv[3])
    else:
        sys.exit(2)
