# Times each program from its start to the first line on its standard
# output (21 runs, the median), and prints the capsule's sizes.
import statistics, struct, subprocess, sys, time, zlib

def first_line(argv):
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = process.stdout.readline()
    elapsed = time.perf_counter() - start
    process.wait()
    return elapsed, line

def median(argv):
    times = []
    for _ in range(21):
        elapsed, line = first_line(argv)
        if argv[0] != "/bin/true" and line.strip() != b"first":
            sys.exit("%s printed %r" % (argv[0], line))
        times.append(elapsed)
    return statistics.median(times) * 1000

section = open(sys.argv[1], "rb").read()
length = struct.unpack("<I", section[:4])[0]
inflated = len(zlib.decompressobj(-15).decompress(section[4:length]))
print("capsule: %d bytes inflated, %d bytes compressed" % (inflated, length - 4))
floor = median(["/bin/true"])
large = median([sys.argv[2], "-u"])
small = median([sys.argv[3], "-u"])
print("to the first statement (median of 21): 1 MB capsule %.1f ms, small capsule %.1f ms, "
      "difference %.1f ms; process start of /bin/true %.1f ms" % (large, small, large - small, floor))
