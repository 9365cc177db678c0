#!/bin/sh
# Checks that run_fuzz.sh starts every fuzz target of the source tree from
# seeds: each corpus folder it names exists and holds files. Each target is
# stood in for by a stub that records its arguments, so nothing is built:
#   tests/fuzz/check_fuzz_seeds.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tests/fuzz"
failed=0
for file in "$source"/tests/fuzz/fuzz_*.cpp; do
    target=$(basename "$file" .cpp)
    stub="$work/tests/fuzz/$target"
    printf '#!/bin/sh\nfor a in "$@"; do echo "$a"; done > "%s.args"\n' "$stub" >"$stub"
    chmod +x "$stub"
    if ! sh "$source/tests/fuzz/run_fuzz.sh" "$work" "$target" 1 >"$work/out" 2>&1; then
        echo "$target: run_fuzz.sh failed: $(cat "$work/out")"
        failed=1
        continue
    fi
    # The arguments after the options: the growing corpus, then the seeds.
    seeds=$(grep -v '^-' "$stub.args" | tail -n +2)
    if [ -z "$seeds" ]; then
        echo "$target: no seed folder"
        failed=1
    fi
    for folder in $seeds; do
        if [ ! -d "$folder" ] || [ -z "$(ls -A "$folder")" ]; then
            echo "$target: seed folder $folder is missing or empty"
            failed=1
        fi
    done
done
exit $failed
