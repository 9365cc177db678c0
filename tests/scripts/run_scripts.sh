#!/bin/sh
# Runs every script test (*.kxs) of this folder through kxscript and checks
# what it states about itself:
#   -- expect: TEXT         one line of standard output, in order
#   -- expect-error: CODE   an error record with this code on standard error,
#                           in order; the exit status must then be 1 (else 0)
# Usage: run_scripts.sh KXSCRIPT [FOLDER]
kxscript=$1
folder=${2:-$(dirname "$0")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
count=0
for script in "$folder"/*.kxs; do
    count=$((count + 1))
    name=$(basename "$script")
    sed -n 's/^[[:space:]]*-- expect: \{0,1\}//p' "$script" > "$work/expected"
    sed -n 's/^[[:space:]]*-- expect-error: *\([0-9]*\).*/\1/p' "$script" > "$work/codes"
    "$kxscript" "$script" > "$work/out" 2> "$work/err"
    status=$?
    problem=""
    if ! cmp -s "$work/expected" "$work/out"; then
        problem="standard output differs:
$(diff "$work/expected" "$work/out")"
    fi
    if [ -s "$work/codes" ]; then
        [ "$status" -eq 1 ] || problem="$problem
exit status $status, expected 1"
        # The codes must appear in order as the codes of error records.
        sed -n 's/^\([0-9][0-9]*\),.*/\1/p' "$work/err" > "$work/seen"
        if ! awk 'BEGIN { n = 0; i = 0 } NR == FNR { want[n++] = $1; next } i < n && $1 == want[i] { i++ } END { exit i == n ? 0 : 1 }' \
            "$work/codes" "$work/seen"; then
            problem="$problem
error codes $(tr '\n' ' ' < "$work/codes")not all found in order in:
$(cat "$work/err")"
        fi
    elif [ "$status" -ne 0 ]; then
        problem="$problem
exit status $status:
$(cat "$work/err")"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL $name: $problem"
        failed=$((failed + 1))
    else
        echo "ok   $name"
    fi
done
echo "$((count - failed)) of $count script tests passed"
[ "$failed" -eq 0 ] && [ "$count" -gt 0 ]
