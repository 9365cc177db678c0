#!/bin/sh
# Start-up time of an installer to the first statement of its start-up
# script, for a capsule of about 1 MB (a main stack and two auxiliary
# stacks with large scripts) against a capsule of one small stack; the
# difference is what reading the capsule costs. Each installer runs 21
# times; the medians are printed, with the same figure for the bare
# process start of /bin/true as the floor.
# Usage: startup_bench.sh KXENGINE MKINSTALLER   (use a Release build)
set -eu
engine=$1
mkinstaller=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A script of about n bytes: handlers with varied bodies, compressing
# roughly as real scripts do.
script() {
    awk -v n="$1" -v seed="$2" 'BEGIN {
        srand(seed); size = 0; i = 0
        while (size < n) {
            line = sprintf("on handler%d pValue\n  put pValue * %d + %d into tResult%d\n  return tResult%d & \"%x\"\nend handler%d\n",
                           i, int(rand() * 100000), int(rand() * 100000), i, i, int(rand() * 2147483647), i)
            printf "%s", line; size += length(line); i++
        }
    }'
}

{ printf 'script "Main"\n'; script 400000 1; } > "$work/main.kxs"
{ printf 'script "LibraryOne"\n'; script 300000 2; } > "$work/one.kxs"
{ printf 'script "LibraryTwo"\n'; script 300000 3; } > "$work/two.kxs"
printf 'script "Small"\non startUp\nend startUp\n' > "$work/small.kxs"
printf 'put "first"\n' > "$work/startup.txt"

"$mkinstaller" --engine "$engine" --main-stack "$work/main.kxs" --aux-stack "$work/one.kxs" \
    --aux-stack "$work/two.kxs" --startup-script "$work/startup.txt" --output "$work/large"
"$mkinstaller" --engine "$engine" --main-stack "$work/small.kxs" --startup-script "$work/startup.txt" \
    --output "$work/small"
objcopy --dump-section .project="$work/large.section" "$work/large" "$work/large.copy"
python3 "$here/startup_time.py" "$work/large.section" "$work/large" "$work/small"
