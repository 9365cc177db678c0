#!/bin/sh
# Prints through a CUPS server of its own (cupsd.sh): a cupsd started with
# its configuration, spool and logs in a temporary folder, listening on a
# Unix socket there only, with one queue whose device is a file in that
# folder. The engine (CUPS_SERVER pointing at the socket) lists the queue,
# selects it, round-trips its printerSettings, prints a card, and the job
# must arrive: lpstat lists it completed and the queue's file holds the
# PostScript the engine drew. A run that does not print must not reach the
# server at all (the printer is set up on its first use, not at start-up).
# The server is always stopped; without one installed the test is skipped.
# Usage: print_cups.sh KXSCRIPT
kxscript=$1
here=$(cd "$(dirname "$0")" && pwd)
case $kxscript in /*) ;; *) kxscript=$PWD/$kxscript ;; esac
. "$here/cupsd.sh"
need_cupsd
work=$(mktemp -d)
cleanup() {
    stop_cupsd
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
start_cupsd || exit 1
out=$cupsd_folder/output/queue-output.ps
add_queue kxtest "$out" || exit 1
lpadmin -d kxtest || exit 1
cd "$work" || exit 1
# The access log lists every request the server gets.
requests() {
    wc -l < "$cupsd_folder/log/access_log"
}
printf 'put 1 + 1 into x\n' > quiet.kxs
before=$(requests)
if ! "$kxscript" quiet.kxs > quiet.out 2>&1; then
    echo "the script that does not print failed:"
    cat quiet.out
    exit 1
fi
after=$(requests)
if [ "$after" != "$before" ]; then
    echo "a run that does not print sent the server requests:"
    tail -n +$((before + 1)) "$cupsd_folder/log/access_log"
    exit 1
fi
# The leaks of the libraries suppressed are not listed: which of them
# occur depends on the caches a first run makes.
LSAN_OPTIONS="suppressions=$here/cairo_postscript.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    "$kxscript" "$here/print_cups.kxs" > run.out 2> run.err
status=$?
# Standard error may hold the note AddressSanitizer prints about fibers
# and the list of suppressed leaks.
if [ $status -ne 0 ] || grep -v -e "ASan doesn't fully support makecontext" -e '^-*$' -e "Suppressions used" \
        -e "count *bytes template" -e "libcairo.so" run.err | grep -q .; then
    echo "the printing script failed ($status):"
    cat run.out run.err
    exit 1
fi
if [ "$(requests)" = "$after" ]; then
    echo "the access log holds no request of the printing run"
    exit 1
fi
if ! diff "$here/print_cups.expected" run.out; then
    echo "the printing script printed other than expected (above: < expected, > printed)"
    exit 1
fi
tries=0
until [ -s "$out" ] && lpstat -W completed -o kxtest | grep -q "^kxtest-1 "; do
    tries=$((tries + 1))
    if [ $tries -gt 300 ]; then
        echo "the job did not arrive:"
        lpstat -W all -o
        cat "$cupsd_folder/log/error_log" 2>/dev/null
        exit 1
    fi
    sleep 0.1
done
if ! head -c 4 "$out" | grep -q '^%!PS'; then
    echo "the queue's file does not hold PostScript"
    exit 1
fi
if ! grep -aq '^%%Title: cups card' "$out" || [ "$(grep -ac '^%%Page:' "$out")" != 2 ]; then
    echo "the PostScript is not the two-page document of the job"
    exit 1
fi
echo "printed a job through cupsd"
