#!/bin/sh
# The desktop's print and page-setup dialogs shown by answer printer and
# answer page setup on an X server of the test's own (Xvfb), over the
# queues of a CUPS server of its own, driven by xdotool as a user would:
# the second queue, three copies, landscape paper and two pages a side
# chosen and printed; US Legal upright paper in the page setup. The
# engine's print settings must then be those choices, the jobs the server
# got must carry them (read back from the server and the queue's file),
# the printerSettings saved after the dialog must bring back the printer,
# its settings and the dialog's own choices in a later dialog and job,
# and Escape must change nothing. Printing to a file chosen in the dialog
# writes the file the dialog names. Without a display the print dialog is
# the dialog stack's, as before. Without a CUPS server installed the test
# is skipped.
# Usage: x11_printdialogs.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
. "$here/../printing/cupsd.sh"
need_cupsd
begin_test "$1" "$2" probe server
# The server stops and its folder goes before the test's own end.
trap 'stop_cupsd; end_test' EXIT
trap 'exit 1' INT TERM

need_tools Xvfb xdotool
# The toolkit without the accessibility bus, virtual file systems or a
# settings service: none runs beside the test's X server.
toolkit="env NO_AT_BRIDGE=1 GIO_USE_VFS=local GSETTINGS_BACKEND=memory"

build_stack "$here/printdialogs.kxs" "$work/probe"
cp "$(dirname "$engine")/libkxgtk.so" "$work/" 2>/dev/null
log=$work/log
start_cupsd || exit 1
first=$cupsd_folder/output/first.ps
second=$cupsd_folder/output/second.ps
add_queue kxfirst "$first" || exit 1
add_queue kxsecond "$second" || exit 1
lpadmin -d kxfirst || exit 1

# Waits for the dialog titled so (up to 30 s) and gives it the keyboard.
dialog() {
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    if [ -z "$window" ]; then
        echo "FAIL no dialog titled $1 appeared"
        failures=$((failures + 1))
        return 1
    fi
    xdotool windowfocus --sync "$window" 2>/dev/null
    # The dialog takes keys once it has drawn its first frame and listed
    # the queues: its pixels have stopped changing (the same over half a
    # second, read up to about 20 s; at least 1 s on).
    sleep 1
    before=
    tries=0
    while [ $tries -lt 40 ]; do
        now=$(xwd -id "$window" -silent 2>/dev/null | md5sum)
        [ "$now" = "$before" ] && break
        before=$now
        tries=$((tries + 1))
        sleep 0.5
    done
    return 0
}

# keys <key>...: each key pressed after a pause, so that the dialog has
# taken the one before.
keys() {
    for key in "$@"; do
        xdotool key "$key"
        sleep 0.3
    done
}

# Waits until the log holds <count> lines of the word or starting with it
# (up to 20 s).
wait_answer() {
    tries=0
    until [ "$(grep -c "^$1\( \|\$\)" "$log" 2>/dev/null)" -ge "${2:-1}" ] 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -gt 400 ] && return 1
        sleep 0.05
    done
    return 0
}

# expect <name> <expected>...: the next lines of the log the probe wrote,
# one for each expected line. A word used twice is checked in order: the
# log is only read, never rewritten, since the engine may be adding to it.
consumed=
expect() {
    name=$1
    shift
    for wanted in "$@"; do
        word=${wanted%% *}
        consumed="$consumed $word "
        nth=$(printf '%s' "$consumed" | grep -o " $word " | grep -c .)
        wait_answer "$word" "$nth"
        got=$(grep "^$word\( \|\$\)" "$log" | sed -n "${nth}p")
        if [ "$got" = "$wanted" ]; then
            echo "ok   $name: $wanted"
        else
            echo "FAIL $name: got [$got], wanted [$wanted]"
            failures=$((failures + 1))
        fi
    done
}

# job <queue> <id>: waits until the job is completed (up to 30 s).
job_done() {
    tries=0
    until lpstat -W completed -o "$1" 2>/dev/null | grep -q "^$1-$2 "; do
        tries=$((tries + 1))
        if [ $tries -gt 300 ]; then
            echo "FAIL job $1-$2 did not complete: $(lpstat -W all -o 2>&1)"
            failures=$((failures + 1))
            return 1
        fi
        sleep 0.1
    done
    return 0
}

# check_job <name> <queue> <id> <attribute> <expected value>
check_job() {
    got=$(job_attribute "$2" "$3" "$4")
    if [ "$got" = "$4 $5" ]; then
        echo "ok   $1"
    else
        echo "FAIL $1: the server has [$got], wanted [$4 $5]"
        failures=$((failures + 1))
    fi
}

# Without a display: the dialog stack's route, whose request comes back.
env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 timeout 30 "$work/probe" "$log" nodisplay >"$work/engine.out" 2>&1
expect "without a display" "stack answer printer|"

start_server
# A home of the test's own, and its folder the current one, where the
# dialog proposes to print to a file.
mkdir -p "$work/home"
(cd "$work/home" && HOME=$work/home exec $toolkit ASAN_OPTIONS=detect_leaks=0 "$work/probe" "$log") \
    >"$work/engine.out" 2>&1 &
probe=$!
expect "the default queue first" "start kxfirst 1 portrait 612,792 device"

# The second queue (the list starts on the default one), three copies,
# then on the page setup tab landscape paper and two pages a side, and
# Return in the copies prints.
if dialog Print; then
    keys Down Down alt+s ctrl+a 3 Tab ctrl+Page_Down alt+i Down alt+s Down ctrl+Page_Up alt+s Return
fi
expect "the print dialog's choices" "printer ||kxsecond 3 landscape 612,792 device"
expect "the job is printed" "printed "
if job_done kxsecond 1; then
    check_job "the job's copies" kxsecond 1 copies "(integer) = 3"
    check_job "the job's pages a side" kxsecond 1 number-up "(integer) = 2"
    # Landscape: the engine draws its two cards on pages as wide as the
    # paper is long, and the queue puts them on one sheet.
    document=$cupsd_folder/spool/d00001-001
    if grep -aq "^%%DocumentMedia: .* 792 612 " "$document" && [ "$(grep -ac "^%%Page:" "$document")" = 2 ]; then
        echo "ok   the job's two pages are landscape"
    else
        echo "FAIL the job's pages are not two landscape ones: $(grep -a "^%%DocumentMedia\|^%%Page:" "$document")"
        failures=$((failures + 1))
    fi
    if [ "$(grep -ac "^%%Page:" "$second")" = 1 ]; then
        echo "ok   the queue printed them on one sheet"
    else
        echo "FAIL the queue's output holds $(grep -ac "^%%Page:" "$second") pages, not one sheet"
        failures=$((failures + 1))
    fi
fi

# US Legal, the paper after US Letter, and upright.
if dialog "Page Setup"; then
    keys alt+p Down alt+o Up alt+a
fi
expect "the page setup's choices" "pagesetup ||kxsecond 3 portrait 612,1008 device"
expect "another printer" "other kxfirst 1 portrait 612,792 device"
expect "the saved settings" "restored kxsecond 3 landscape 612,792 device"

# The dialog starts from the saved settings and the state it was left in.
if dialog Print; then
    keys Return
fi
expect "the dialog comes back as it was left" "again ||kxsecond 3 landscape 612,792 device"
expect "the second job is printed" "printed "
if job_done kxsecond 2; then
    check_job "the second job's copies" kxsecond 2 copies "(integer) = 3"
    check_job "the second job keeps two pages a side" kxsecond 2 number-up "(integer) = 2"
fi

if dialog Print; then
    keys Escape
fi
expect "Escape changes nothing" "cancelled |cancel|kxsecond 3 landscape 612,792 device"

# Printing to a file: the first entry of the list, above the two queues
# (the first key puts the list's cursor on the selected queue).
if dialog Print; then
    keys Down Up Up Return
fi
expect "printing to the file the dialog names" "file ||kxsecond 3 landscape 612,792 file:$work/home/output.ps"
expect "the file is printed" "printed "
if head -c 4 "$work/home/output.ps" 2>/dev/null | grep -q '^%!PS' &&
        grep -aq "^%%DocumentMedia: .* 792 612 " "$work/home/output.ps"; then
    echo "ok   the file holds the landscape card"
else
    echo "FAIL the file does not hold the landscape card: $(head -c 200 "$work/home/output.ps" 2>&1)"
    failures=$((failures + 1))
fi
if ! wait_answer done; then
    echo "FAIL the probe did not finish: $(cat "$work/engine.out")"
    failures=$((failures + 1))
fi
[ $failures -eq 0 ] || { echo "engine said: $(cat "$work/engine.out")"; exit 1; }
exit 0
