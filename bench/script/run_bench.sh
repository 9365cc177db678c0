#!/bin/sh
# Runs the same work in kxscript, python3 and tclsh and prints the time of
# each and the ratios engine/peer. A piece whose script does not run yet
# (its statements or functions are still missing) is reported as such; a
# piece without a Tcl twin shows "none" there.
# Usage: run_bench.sh KXSCRIPT [PIECE...]   (use a Release build)
# The peers are Debian's own interpreters by absolute path (PYTHON and TCLSH
# override them), each doing its work inside a function or proc so that its
# variables are locals, with the same key types as the engine's script.
# Every run is pinned to one core (CPU, default the last one) with taskset.
# RUNS (default 3) runs of each piece are made, the engine and its peers
# taking turns so that a changing machine load hits them alike; the best
# time of each is shown, and the ratio of the best times. The "startup"
# piece (an empty program) is measured first and shown on its own line;
# the other pieces' times and ratios are net of each program's start-up.
# The cpu columns give user plus system time of the same best runs
# (seconds, also net of start-up), which other work on a loaded machine
# disturbs less than the elapsed time.
kxscript=$1
shift
python=${PYTHON:-/usr/bin/python3}
tclsh=${TCLSH:-/usr/bin/tclsh}
runs=${RUNS:-3}
cpu=${CPU:-$(($(nproc) - 1))}
here=$(dirname "$0")
pieces=${*:-count add fib fiblocal fiblocals strings append foreach array lineindex randline words items itemgrid putafter wordcount replace sort}
pin=""
command -v taskset > /dev/null && pin="taskset -c $cpu"
[ -x "$python" ] || { echo "no python3 at $python" >&2; exit 2; }
echo "python3: $python $("$python" -c 'import sys; print(sys.version.split()[0])')"
if [ -x "$tclsh" ]; then echo "tclsh: $tclsh $(echo 'puts [info patchlevel]' | "$tclsh")"; else tclsh=""; fi
echo "pinned: ${pin:-no (taskset missing)}, best of $runs"
out=${TMPDIR:-/tmp}/kxbench.$$
now() { date +%s.%N; }
timed() {  # command... -> prints "elapsed cpu" in seconds, or "fail"
    start=$(now)
    if command -v /usr/bin/time > /dev/null; then
        $pin /usr/bin/time -f "%U %S" -o "$out.cpu" "$@" > "$out.out" 2> "$out.err"
    else
        echo "0 0" > "$out.cpu"
        $pin "$@" > "$out.out" 2> "$out.err"
    fi
    status=$?
    end=$(now)
    if [ $status -eq 0 ]; then
        echo "$start $end $(tail -1 "$out.cpu")" | awk '{ printf "%.3f %.3f", $2 - $1, $3 + $4 }'
    else
        echo fail
    fi
}
best() {  # "elapsed cpu" best-so-far, new -> the one with less elapsed time
    if [ "$1" = "" ] || [ "$1" = fail ]; then echo "$2"; return; fi
    if [ "$2" = fail ]; then echo "$1"; return; fi
    echo "$1 $2" | awk '{ if ($3 < $1) printf "%s %s", $3, $4; else printf "%s %s", $1, $2 }'
}
net() {  # time start-up -> time less start-up (never below zero), or as it was
    case "$1$2" in *fail*|*none*|*-*|"") echo "$1" ;; *) echo "$1 $2" | awk '{ d = $1 - $2; printf "%.3f", (d > 0 ? d : 0) }' ;; esac
}
ratio() {  # a b -> a/b, or "-"
    case "$1$2" in *fail*|*none*|-*|*-|"") echo - ;; *) echo "$1 $2" | awk '{ if ($2 > 0) printf "%.2f", $1 / $2; else printf "-" }' ;; esac
}
printf "%-9s %9s %9s %9s %10s %10s %8s %8s %8s  %s\n" piece kxscript python3 tclsh kx/python kx/tcl kxcpu pycpu cpuratio note
kx0=0; py0=0; tc0=0; kxc0=0; pyc0=0
for piece in startup $pieces; do
    kx=""; py=""; tc=""; note=""
    hastcl=$([ -f "$here/$piece.tcl" ] && [ -n "$tclsh" ] && echo yes)
    run=0
    while [ $run -lt "$runs" ]; do
        run=$((run + 1))
        k=$(timed "$kxscript" "$here/$piece.kxs")
        kxout=$(cat "$out.out")
        [ "$k" = fail ] && note="not there yet: $(grep -v '^execution errors\|^parse errors' "$out.err" | head -1)"
        kx=$(best "$kx" "$k")
        p=$(timed "$python" "$here/$piece.py")
        pyout=$(cat "$out.out")
        py=$(best "$py" "$p")
        if [ "$k" != fail ] && [ "$kxout" != "$pyout" ]; then note="output differs: $kxout vs $pyout"; fi
        if [ "$hastcl" = yes ]; then tc=$(best "$tc" "$(timed "$tclsh" "$here/$piece.tcl")"); else tc=none; fi
        [ "$k" = fail ] && break
    done
    kxt=${kx%% *}; pyt=${py%% *}; tct=${tc%% *}
    if [ "$piece" = startup ]; then
        kx0=$kxt; py0=$pyt; tc0=$tct
    else
        kxt=$(net "$kxt" "$kx0"); pyt=$(net "$pyt" "$py0"); tct=$(net "$tct" "$tc0")
    fi
    kxc=$([ "$kx" != fail ] && echo "${kx#* }" || echo -)
    pyc=$([ "$py" != fail ] && echo "${py#* }" || echo -)
    if [ "$piece" = startup ]; then
        kxc0=$kxc; pyc0=$pyc
    else
        kxc=$(net "$kxc" "$kxc0"); pyc=$(net "$pyc" "$pyc0")
    fi
    printf "%-9s %9s %9s %9s %10s %10s %8s %8s %8s  %s\n" "$piece" "$kxt" "$pyt" "$tct" "$(ratio "$kxt" "$pyt")" \
        "$(ratio "$kxt" "$tct")" "$kxc" "$pyc" "$(ratio "$kxc" "$pyc")" "$note"
done
rm -f "$out.out" "$out.err" "$out.cpu"
