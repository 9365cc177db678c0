#!/bin/sh
# The sample installer with a payload of 200 MB (text files that deflate
# well and one file of 100 MB of random bytes that does not), or with
# SHAPE=small 305 MB in 3,071 small text files (payload_make.py),
# timed beside unzip and Python's zipfile extracting the same zip archive
# in the same run. Each tool runs ROUNDS times (default 3); the best wall
# time and the peak resident memory of that run are printed, with the
# installer's ratios to both references.
# Usage: payload_bench.sh KXENGINE MKINSTALLER   (use a Release build)
set -eu
engine=$1
mkinstaller=$2
rounds=${ROUNDS:-3}
here=$(cd "$(dirname "$0")" && pwd)
sample=$(cd "$here/../../samples/installer" && pwd)
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$python" "$here/payload_make.py" payload "${SHAPE:-large}"
(cd payload && zip -q -r -6 ../payload.zip .)
"$mkinstaller" --engine "$engine" --main-stack "$sample/installer.kxs" --payload payload.zip --output setup

# measure NAME COMMAND...: runs the command into a fresh folder "target"
# ROUNDS times and prints "NAME seconds peak-kilobytes" for the fastest run.
measure() {
    name=$1
    shift
    best=""
    for _ in $(seq "$rounds"); do
        rm -rf target
        mkdir target
        /usr/bin/time -v -o timing "$@" > /dev/null
        seconds=$(sed -n 's/.*Elapsed (wall clock) time.*: //p' timing | awk -F: '{ print $(NF - 1) * 60 + $NF }')
        peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' timing)
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
            bestpeak=$peak
        fi
    done
    diff -r payload target > /dev/null || { echo "$name: the files differ from the payload" >&2; exit 1; }
    echo "$name $best $bestpeak"
}

{
    measure installer ./setup -u target
    measure unzip unzip -q -o payload.zip -d target
    measure zipfile "$python" "$here/payload_extract.py" payload.zip target
} > results
cat results | awk '
    { time[$1] = $2; peak[$1] = $3 }
    END {
        printf "payload %s MB in the zip\n", "'"$(du -m payload.zip | cut -f1)"'"
        for (n in time) printf "%-10s %7.2f s  peak %7.1f MB\n", n, time[n], peak[n] / 1024
        printf "installer/unzip   time %.2fx  peak memory %.2fx\n", time["installer"] / time["unzip"], peak["installer"] / peak["unzip"]
        printf "installer/zipfile time %.2fx  peak memory %.2fx\n", time["installer"] / time["zipfile"], peak["installer"] / peak["zipfile"]
    }'
