#!/bin/sh
# Decodes and encodes a 4000 x 3000 PNG and JPEG with the engine and with
# Pillow in the same run and prints the best times and the ratios
# engine/Pillow (Pillow uses the same libpng and libjpeg).
# Usage: run_bench.sh MED_IMAGE_BENCH [REPEATS]   (use a Release build)
engine=$1
repeats=${2:-5}
here=$(dirname "$0")
if ! /usr/bin/python3 -c "import PIL" 2> /dev/null; then
    echo "the reference needs Pillow: apt-get install python3-pil" >&2
    exit 1
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
/usr/bin/python3 "$here/pillow_bench.py" "$folder" "$repeats" > "$folder/pillow.txt" || exit 1
"$engine" "$folder/bench.png" "$folder/bench.jpg" "$repeats" > "$folder/engine.txt" || exit 1
printf "%-12s %10s %10s %8s\n" work engine-ms pillow-ms ratio
paste "$folder/engine.txt" "$folder/pillow.txt" |
    awk '{ printf "%-12s %10.1f %10.1f %8.2f\n", $1, $2, $4, $2 / $4 }'
