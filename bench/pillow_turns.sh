# Shared by the benchmarks that set the engine beside Pillow: sourced by a
# run_bench.sh that defines run_pillow and run_engine, each taking a scratch
# folder and printing "work milliseconds" lines. The two sides take turns,
# one round each at a time, so that a change in the machine's load falls on
# both; the table gives each work's best time on each side and the ratio
# engine/Pillow.
# Usage: pillow_turns ROUNDS NAME-WIDTH DECIMALS
pillow_turns() {
    rounds=$1
    width=$2
    decimals=$3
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
        run_pillow "$folder" >> "$folder/pillow.txt" || exit 1
        run_engine "$folder" >> "$folder/engine.txt" || exit 1
        round=$((round + 1))
    done
    pillow_best "$folder/engine.txt" > "$folder/engine.best"
    pillow_best "$folder/pillow.txt" > "$folder/pillow.best"
    printf "%-${width}s %10s %10s %8s\n" work engine-ms pillow-ms ratio
    paste "$folder/engine.best" "$folder/pillow.best" |
        awk -v w="$width" -v d="$decimals" \
            '{ printf "%-" w "s %10." d "f %10." d "f %8.2f\n", $1, $2, $4, $2 / $4 }'
}

# A file of "work milliseconds" lines -> each work's best, in first-seen order.
pillow_best() {
    awk '{ if (!($1 in best) || $2 < best[$1]) best[$1] = $2; if (!($1 in seen)) { seen[$1] = 1; order[n++] = $1 } }
         END { for (i = 0; i < n; i++) print order[i], best[order[i]] }' "$1"
}
