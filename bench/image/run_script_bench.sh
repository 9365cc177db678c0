#!/bin/sh
# Decoding through a script: an image shows a 4000 x 3000 PNG or JPEG file
# and a script reads its imageData and exports it as PNG (the engine,
# through kxscript), beside Pillow opening the same file, reading its pixels
# as bytes and saving it as PNG, in the same run. Prints the best times,
# each process's peak resident memory, and the ratios engine/Pillow.
# Usage: run_script_bench.sh KXSCRIPT [ROUNDS]   (use a Release build)
kxscript=$1
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
if ! /usr/bin/python3 -c "import PIL" 2> /dev/null; then
    echo "the reference needs Pillow: apt-get install python3-pil" >&2
    exit 1
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
/usr/bin/python3 "$here/pillow_bench.py" "$folder" 1 > /dev/null || exit 1
printf "%-6s %-12s %10s %10s %8s\n" file work engine-ms pillow-ms ratio
for file in bench.png bench.jpg; do
    KXBENCHIMAGE="$folder/$file" KXBENCHROUNDS=$rounds /usr/bin/time -f "peak %M" -o "$folder/engine.peak" \
        "$kxscript" "$here/script_decode.kxs" > "$folder/engine.txt" || exit 1
    /usr/bin/time -f "peak %M" -o "$folder/pillow.peak" \
        /usr/bin/python3 "$here/pillow_decode.py" "$folder/$file" "$rounds" > "$folder/pillow.txt" || exit 1
    cat "$folder/engine.peak" >> "$folder/engine.txt"
    cat "$folder/pillow.peak" >> "$folder/pillow.txt"
    paste -d ' ' "$folder/engine.txt" "$folder/pillow.txt" |
        awk -v f="$file" '$1 == "peak" { printf "%-6s %-12s %8.1f MB %7.1f MB %8.2f\n", substr(f, 7), "peak memory", $2 / 1024, $4 / 1024, $2 / $4; next }
                          { printf "%-6s %-12s %10.0f %10.0f %8.2f\n", substr(f, 7), $1, $2, $4, $2 / $4 }'
done
