# Writes the benchmark's payload folder, in one of two shapes:
#   large (the default), 200 MB: text files that deflate well (two of
#     25 MB, one of 50 MB) and one file of 100 MB of random bytes that does
#     not, so that a reader holding a whole file shows in its peak memory;
#   small, 305 MB in 3,071 text files of 1 to 200 KB in 64 folders, two
#     levels deep, where what each file costs beside its bytes (folders,
#     opening, checking, reporting) shows.
# Usage: payload_make.py FOLDER [large|small]
import os, random, sys

def make(folder):
    os.makedirs(os.path.join(folder, "data"), exist_ok=True)
    rng = random.Random(49)
    mb = 1024 * 1024
    for i, size in enumerate([25 * mb, 25 * mb, 50 * mb]):
        lines = []
        total = 0
        while total < size:
            line = "record %d of file %d: value %d, label %x\n" % (len(lines), i, rng.randrange(10 ** 6), rng.getrandbits(32))
            lines.append(line)
            total += len(line)
        with open(os.path.join(folder, "text%d.txt" % i), "w") as f:
            f.write("".join(lines)[:size])
    with open(os.path.join(folder, "data", "random.bin"), "wb") as f:
        for _ in range(100):
            f.write(rng.randbytes(mb))

def text(rng, size, tag):
    lines = []
    total = 0
    while total < size:
        line = "record %d of %s: value %d, label %x\n" % (len(lines), tag, rng.randrange(10 ** 6), rng.getrandbits(32))
        lines.append(line)
        total += len(line)
    return "".join(lines)[:size]


def make_small(folder):
    rng = random.Random(63)
    total = 305 * 1024 * 1024
    count = 3071
    # Sizes from 1 KB to 200 KB, scaled so that they add up to the total.
    sizes = [rng.randrange(1024, 200 * 1024) for _ in range(count)]
    scale = total / sum(sizes)
    sizes = [max(1, int(size * scale)) for size in sizes]
    sizes[-1] += total - sum(sizes)
    for i, size in enumerate(sizes):
        sub = os.path.join(folder, "part%02d" % (i % 8), "group%d" % (i % 64 // 8))
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, "file%04d.txt" % i), "w") as f:
            f.write(text(rng, size, "file %d" % i))


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "small":
        make_small(sys.argv[1])
    else:
        make(sys.argv[1])
