# Runs pix_inkcombine_bench and prints each ink's time over the time of the
# pixman operator nearest to its formula (named after the ink's "~"), with
# the worst ratio of each bank.
# Usage: /usr/bin/python3 pix_inkcombine_ratios.py PIX_INKCOMBINE_BENCH [ARGUMENTS...]
import json
import subprocess
import sys


def ratios(program, arguments):
    output = subprocess.run([program, "--benchmark_format=json"] + arguments, check=True,
                            stdout=subprocess.PIPE).stdout
    # The names end in the benchmark's argument ("/3"), which is dropped.
    times = {b["name"].rsplit("/", 1)[0]: b["real_time"] for b in json.loads(output)["benchmarks"]}
    worst = {}
    for name, time in times.items():
        if "~" not in name:
            continue
        ink, nearest = name.split("~")
        ratio = time / times["pixman/" + nearest]
        bank = ink.split("/")[0]
        if ratio > worst.get(bank, (0, ""))[0]:
            worst[bank] = (ratio, ink)
        print("%-26s %8.2f ms  pixman %-12s %8.2f ms  ratio %5.2f" % (ink, time, nearest, times["pixman/" + nearest],
                                                                    ratio))
    for bank, (ratio, ink) in sorted(worst.items()):
        print("worst of %s: %s %.2f" % (bank, ink, ratio))


if __name__ == "__main__":
    ratios(sys.argv[1], sys.argv[2:])
