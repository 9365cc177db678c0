#!/bin/sh
# Scripts run on the engine's own fiber stack, not on the thread's: under a
# 256 KB thread stack, kxscript still stops an endless recursion with the
# recursion-limit error (and its trace), then runs the next test, instead
# of overflowing the stack. Also with the recursion limit raised as far as
# it goes, and for a function calling itself.
# Usage: kxscript_small_stack.sh <path of kxscript>
set -u
kxscript=$1
case $kxscript in /*) ;; *) kxscript=$PWD/$kxscript ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

cat > "$work/deep.kxs" <<'KXS'
on testDown
  down 1
end testDown

on testDownAtTheHighestLimit
  set the recursionLimit to 100000000
  down 1
end testDownAtTheHighestLimit

on testFunctionDeep
  put depth(1) into x
end testFunctionDeep

on testAfter
  put "after"
end testAfter

on down n
  down n + 1
end down

function depth n
  return depth(n + 1)
end depth
KXS

# run STACK_KB: runs the script under that thread stack size.
run() {
    (ulimit -s "$1" && cd "$work" && exec "$kxscript" deep.kxs) > "$work/out" 2> "$work/err"
}

for size in 256 8192; do
    run "$size"
    status=$?
    label="thread stack ${size} KB"
    [ "$status" -eq 1 ] || fail "$label: exit status $status, expected 1: $(head -c 400 "$work/err")"
    [ "$(cat "$work/out")" = "after" ] || fail "$label: standard output: $(head -c 200 "$work/out")"
    grep -q "AddressSanitizer\|Segmentation\|stack-overflow" "$work/err" && fail "$label: crashed: $(head -c 400 "$work/err")"
    # Each of the three deep tests reports the recursion limit (error 2)
    # first.
    for test in testDown testDownAtTheHighestLimit testFunctionDeep; do
        first=$(sed -n "/^execution errors of $test:\$/{n;p;q}" "$work/err")
        case "$first" in
        2,*) ;;
        *) fail "$label: $test: first error record '$first', expected the recursion limit" ;;
        esac
    done
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "kxscript small stack: all checked"
