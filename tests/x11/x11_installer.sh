#!/bin/sh
# The sample installer in its window on an X server of the test's own
# (Xvfb): its progress bar fills as the payload's bytes are written, it
# waits at the end for its Close button, which ends it (status 0 after a
# sound installation, 1 after a failed one), and the files it wrote are
# those of the payload. The engine is stopped while each picture of the
# window is taken, so every picture shows one state of it.
# Usage: x11_installer.sh <kxengine> <mkinstaller> <samples/installer folder>
set -u
here=$(cd "$(dirname "$0")" && pwd)
sample=$3
. "$here/xserver.sh"
begin_test "$1" "$2" installer server

need_tools Xvfb xdotool xwininfo xwd objcopy zip "$python"

# The sample's payload and two larger text files, which the payload
# deflates and so delivers in many blocks.
cp -r "$sample/payload" "$work/payload"
seq 1 600000 >"$work/payload/numbers.txt"
seq 1 7 2000000 >"$work/payload/sevens.txt"
if ! "$mkinstaller" --engine "$engine" --main-stack "$sample/installer.kxs" --payload "$work/payload" \
        --output "$work/setup" >/dev/null; then
    echo "FAIL mkinstaller could not build the installer"
    exit 1
fi

start_server

# The bar's row in the window, inside its border.
bar_y=102
bar_left=22
bar_right=458

# run_installer <installer> <target>: starts it and sets $window to its
# window, or ends the test. The engine runs in short slices until its
# window shows, and is left stopped. Xvfb now and then hangs up on a
# client that connects just as another one (here the last search) goes
# away: a slice starts a moment after each search, and a start whose
# connection the server refused (the engine then runs without a display
# and ends before any window, having written nothing) is tried again, up
# to three times.
run_installer() {
    for attempt in 1 2 3; do
        rm -rf "$2"
        start_installer "$1" "$2" && return
        if [ "$started" = "refused" ] && [ $attempt -lt 3 ]; then
            echo "note the server refused the installer's connection: started again"
            continue
        fi
        echo "FAIL no installer window (status $started): [$(cat "$work/out")] [$(grep -v makecontext "$err")]"
        exit 1
    done
}

# One try of run_installer: true once the window shows; else false, with
# $started set to "refused" when the installer ended as above, or else to
# the status it ended with. Each start's standard error goes to a file of
# its own, $err.
starts=0
start_installer() {
    starts=$((starts + 1))
    err="$work/err.$starts"
    "$1" "$2" >"$work/out" 2>"$err" &
    installer=$!
    window=""
    tries=0
    until window=$(xdotool search --name '^Sample installer$' 2>/dev/null | head -n 1) && [ -n "$window" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 400 ] || ! kill -0 "$installer" 2>/dev/null; then
            kill -CONT "$installer" 2>/dev/null
            kill "$installer" 2>/dev/null
            wait "$installer"
            started=$?
            [ ! -s "$work/out" ] && ! grep -qv makecontext "$err" && started=refused
            installer=""
            return 1
        fi
        sleep 0.03
        kill -CONT "$installer" 2>/dev/null
        sleep 0.05
        kill -STOP "$installer" 2>/dev/null
    done
}

# shoot <file>: a picture of the window, taken while the engine is
# stopped; then the engine runs for a short slice and is stopped again.
shoot() {
    xwd -id "$window" -silent >"$1" 2>/dev/null
    kill -CONT "$installer" 2>/dev/null
    sleep 0.01
    kill -STOP "$installer" 2>/dev/null
}

# close_ends <name> <status>: lets the installer run and clicks Close
# until it ends (the button shows once the end is reported), which must
# end with the status.
close_ends() {
    kill -CONT "$installer" 2>/dev/null
    geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        END {print x, y}')
    x=$((${geometry% *} + 415))
    y=$((${geometry#* } + 186))
    tries=0
    while kill -0 "$installer" 2>/dev/null && [ $tries -lt 50 ]; do
        xdotool mousemove "$x" "$y" click 1
        tries=$((tries + 1))
        sleep 0.2
    done
    if kill -0 "$installer" 2>/dev/null; then
        echo "FAIL $1: Close did not end the installer"
        failures=$((failures + 1))
        return
    fi
    wait "$installer"
    status=$?
    installer=""
    if [ $status -eq "$2" ]; then echo "ok   $1"; else echo "FAIL $1: status $status"; failures=$((failures + 1)); fi
}

# ---- a sound installation -------------------------------------------------------------
run_installer "$work/setup" "$work/target"
size=$(xwininfo -id "$window" | awk '/Width:/ {w = $NF} /Height:/ {h = $NF} END {print w "x" h}')
if [ "$size" = "480x220" ]; then echo "ok   the window takes the installer's size"; else
    echo "FAIL window size $size"; failures=$((failures + 1)); fi
shots=0
until grep -q '^Installed ' "$work/out" || [ $shots -ge 2000 ] || ! kill -0 "$installer" 2>/dev/null; do
    shoot "$work/shot$shots.xwd"
    shots=$((shots + 1))
done
# The end stays on the screen until Close is pressed.
kill -CONT "$installer" 2>/dev/null
sleep 0.5
kill -STOP "$installer" 2>/dev/null
shoot "$work/shot$shots.xwd"
shots=$((shots + 1))
kill -CONT "$installer" 2>/dev/null
if kill -0 "$installer" 2>/dev/null; then echo "ok   the installer waits for Close at the end"; else
    echo "FAIL the installer ended by itself"; failures=$((failures + 1)); fi
# How much of the bar each picture shows filled: the pixels of its row in
# the colour of the full bar's first block.
fills=$("$python" - "$here" "$work" "$shots" "$bar_y" "$bar_left" "$bar_right" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import pixels
work, shots = sys.argv[2], int(sys.argv[3])
y, left, right = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
pictures = []
for i in range(shots):
    try:
        pictures.append(pixels.read_xwd('%s/shot%d.xwd' % (work, i)))
    except Exception:
        pass  # taken before the window was drawn
last = pictures[-1]
fill = last.getpixel((left + 2, y))
track = last.getpixel((right - 2, y))
print(' '.join(str(sum(1 for x in range(left, right) if p.getpixel((x, y)) == fill)) for p in pictures),
      '|', '%02X%02X%02X' % fill, '%02X%02X%02X' % track)
PY
)
counts=${fills%% |*}
colours=${fills#*| }
full=${counts##* }
moving=$(echo "$counts" | tr ' ' '\n' | awk -v full="$full" '$1 > 0 && $1 < full' | wc -l)
sorted=$(echo "$counts" | tr ' ' '\n' | sort -n | tr '\n' ' ')
if [ "$full" -gt 300 ] && [ "$moving" -ge 2 ] && [ "$sorted" = "$counts " ]; then
    echo "ok   the progress bar fills as the bytes are written"
else
    echo "FAIL progress: filled pixels [$counts], colours $colours"
    failures=$((failures + 1))
fi
close_ends "Close ends a sound installation" 0
diff -r "$work/payload" "$work/target" >/dev/null && echo "ok   the files are the payload's" ||
    { echo "FAIL the files differ from the payload"; failures=$((failures + 1)); }
files=$(find "$work/payload" -type f | wc -l)
bytes=$(find "$work/payload" -type f -exec cat {} + | wc -c)
if grep -qx "Installed $files files, $bytes bytes, all checked" "$work/out"; then
    echo "ok   the summary on standard output"
else
    echo "FAIL summary: $(tail -n 2 "$work/out")"
    failures=$((failures + 1))
fi

# ---- a failed installation: an entry whose CRC-32 is wrong ----------------------------
mkdir "$work/src"
printf 'good file\n' >"$work/src/good.txt"
seq 1 40000 >"$work/src/numbers.txt"
(cd "$work/src" && zip -q -X -9 ../damaged.zip good.txt numbers.txt)
record=$(grep -obUaP 'PK\x01\x02' "$work/damaged.zip" | sed -n 2p | cut -d: -f1)
printf '\001\002\003\004' | dd of="$work/damaged.zip" bs=1 seek=$((record + 16)) conv=notrunc 2>/dev/null
"$mkinstaller" --engine "$engine" --main-stack "$sample/installer.kxs" --payload "$work/damaged.zip" \
    --output "$work/damaged" >/dev/null || { echo "FAIL mkinstaller with the damaged payload"; exit 1; }
run_installer "$work/damaged" "$work/old"
kill -CONT "$installer" 2>/dev/null
tries=0
until grep -q '^Installation failed' "$work/out" || [ $tries -gt 200 ]; do
    tries=$((tries + 1))
    sleep 0.05
done
sleep 0.5
if grep -qx 'Installation failed: extract failed for numbers.txt' "$work/out" && kill -0 "$installer" 2>/dev/null; then
    echo "ok   a failure shows in the window until Close"
else
    echo "FAIL failure: [$(cat "$work/out")], running: $(kill -0 "$installer" 2>/dev/null && echo yes || echo no)"
    failures=$((failures + 1))
fi
close_ends "Close ends a failed installation with status 1" 1
[ -e "$work/old/numbers.txt" ] && { echo "FAIL the damaged entry was written"; failures=$((failures + 1)); }

sanitizers_quiet "$work"/err.*
[ $failures -eq 0 ]
