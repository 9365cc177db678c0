#!/bin/sh
# Dissolve frames of a 640x480 area with the engine and Pillow's
# Image.blend of the same pictures in the same run; prints the best
# milliseconds per frame and the ratio engine/Pillow. The two sides take
# turns, one round each at a time, so that a change in the machine's load
# falls on both.
# Usage: run_bench.sh GFX_VISUALEFFECT_BENCH [ROUNDS]   (use a Release build)
engine=$1
rounds=${2:-5}
here=$(dirname "$0")
if ! /usr/bin/python3 -c "import PIL" 2> /dev/null; then
    echo "the reference needs Pillow: apt-get install python3-pil" >&2
    exit 1
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
: > "$folder/engine.txt"
: > "$folder/pillow.txt"
round=0
while [ "$round" -lt "$rounds" ]; do
    /usr/bin/python3 "$here/pillow_blend.py" 3 >> "$folder/pillow.txt" || exit 1
    "$engine" 3 >> "$folder/engine.txt" || exit 1
    round=$((round + 1))
done
best() {  # file -> "work best-ms" lines in first-seen order
    awk '{ if (!($1 in best) || $2 < best[$1]) best[$1] = $2; if (!($1 in seen)) { seen[$1] = 1; order[n++] = $1 } }
         END { for (i = 0; i < n; i++) print order[i], best[order[i]] }' "$1"
}
best "$folder/engine.txt" > "$folder/engine.best"
best "$folder/pillow.txt" > "$folder/pillow.best"
printf "%-14s %10s %10s %8s\n" work engine-ms pillow-ms ratio
paste "$folder/engine.best" "$folder/pillow.best" |
    awk '{ printf "%-14s %10.3f %10.3f %8.2f\n", $1, $2, $4, $2 / $4 }'
