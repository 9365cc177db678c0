# Writes the benchmark's payload folder, 200 MB: text files that deflate
# well (two of 25 MB, one of 50 MB) and one file of 100 MB of random bytes
# that does not, so that a reader holding a whole file shows in its peak
# memory.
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

if __name__ == "__main__":
    make(sys.argv[1])
