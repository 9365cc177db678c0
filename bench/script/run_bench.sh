#!/bin/sh
# Runs the same work in kxscript, python3 and tclsh and prints the time of
# each and the ratios engine/peer. A piece whose script does not run yet
# (its statements or functions are still missing) is reported as such; a
# piece without a Tcl twin shows "none" there.
# Usage: run_bench.sh KXSCRIPT   (use a Release build)
# PYTHON names the python3 to compare with (the pyenv interpreter by
# default, not the shim, whose start-up would be timed too).
kxscript=$1
python=${PYTHON:-/root/.pyenv/versions/3.11.7/bin/python3}
[ -x "$python" ] || python=python3
here=$(dirname "$0")
now() { date +%s.%N; }
timed() {  # command... -> prints seconds, or "fail"
    start=$(now)
    if "$@" > /tmp/kxbench.out 2> /tmp/kxbench.err; then
        end=$(now)
        echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
    else
        echo fail
    fi
}
printf "%-9s %9s %9s %9s %10s %10s  %s\n" piece kxscript python3 tclsh kx/python kx/tcl note
for piece in count fib strings append foreach array lineindex itemgrid putafter wordcount; do
    kx=$(timed "$kxscript" "$here/$piece.kxs")
    kxout=$(cat /tmp/kxbench.out)
    note=""
    [ "$kx" = fail ] && note="not there yet: $(grep -v '^execution errors\|^parse errors' /tmp/kxbench.err | head -1)"
    py=$(timed "$python" "$here/$piece.py"); pyout=$(cat /tmp/kxbench.out)
    tc=$([ -f "$here/$piece.tcl" ] && command -v tclsh > /dev/null && timed tclsh "$here/$piece.tcl" || echo none)
    if [ "$kx" != fail ] && [ "$kxout" != "$pyout" ]; then note="output differs: $kxout vs $pyout"; fi
    rpy=$( [ "$kx" != fail ] && [ "$py" != fail ] && echo "$kx $py" | awk '{ printf "%.2f", $1 / $2 }' || echo -)
    rtc=$( [ "$kx" != fail ] && [ "$tc" != fail ] && [ "$tc" != none ] && echo "$kx $tc" | awk '{ printf "%.2f", $1 / $2 }' || echo -)
    printf "%-9s %9s %9s %9s %10s %10s  %s\n" "$piece" "$kx" "$py" "$tc" "$rpy" "$rtc" "$note"
done
