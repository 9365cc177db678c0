#!/bin/sh
# Translucent windows on an X server of the test's own (Xvfb, no window
# manager): a stack shaped by an image with partial alpha gets a window of
# 32-bit pixels. Without a compositing manager the window takes the pixels
# at least half opaque, drawn opaque; with one (xcompmgr, started and
# stopped while the engine runs) every pixel not wholly transparent is
# blended with the red backdrop behind it by its alpha. A shape with a
# blendLevel makes the window translucent too.
# Usage: x11_layered.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe compositor server

need_tools Xvfb xdotool xwininfo xcompmgr "$python"

build_stack "$here/layered.kxs" "$work/probe"
log=$work/log

extents() {
    xwininfo -shape -id "$window" | grep 'Window shape extents' | tr -s ' '
}

# shaped <name> <extents>: waits (up to 5 s) for the window's shape.
shaped() {
    tries=0
    until [ "$(extents)" = " Window shape extents: $2" ] || [ $tries -gt 100 ]; do
        tries=$((tries + 1))
        sleep 0.05
    done
    result "$1" "$(extents)" " Window shape extents: $2"
}

# colours <name> <expected>: the screen's pixels in the middle row of each
# band of the window (x 125, 175, 225, 275 at y 150), each channel within
# 3 of the expected, once they settle (up to 5 s).
colours() {
    tries=0
    while :; do
        got=$("$python" "$here/xwm.py" pixels 125 150 175 150 225 150 275 150)
        if "$python" - "$got" "$2" <<'PY'
import sys
got, wanted = sys.argv[1].split(), sys.argv[2].split()
sys.exit(0 if len(got) == len(wanted) and all(
    abs(int(a) - int(b)) <= 3 for g, w in zip(got, wanted) for a, b in zip(g.split(','), w.split(','))) else 1)
PY
        then
            echo "ok   $1"
            return
        fi
        tries=$((tries + 1))
        if [ $tries -gt 50 ]; then
            echo "FAIL $1: got [$got], wanted [$2]"
            failures=$((failures + 1))
            return
        fi
        sleep 0.1
    done
}

start_server
"$work/probe" "$log" >"$work/engine.out" 2>&1 &
probe=$!
wait_for "$log" "started" || { echo "FAIL the probe did not start: $(cat "$work/engine.out")"; exit 1; }
window=$(xdotool search --name '^Layered' | head -n 1)
result "a window of 32-bit pixels" "$(xwininfo -id "$window" | awk '/Depth:/ {print $2}')" "32"
shaped "without a compositor: the pixels at least half opaque" "100x100+0+0"
colours "without a compositor: drawn opaque" "0,0,255 0,0,255 255,0,0 255,0,0"

xcompmgr >"$work/xcompmgr.log" 2>&1 &
compositor=$!
shaped "with a compositor: every pixel not wholly transparent" "150x100+0+0"
colours "with a compositor: blended by alpha" "0,0,255 127,0,128 191,0,64 255,0,0"

kill "$compositor"
wait "$compositor" 2>/dev/null
compositor=""
shaped "the compositor gone: the pixels at least half opaque again" "100x100+0+0"

# A shape of opaque and clear halves with a blendLevel: a new window, of
# 32-bit pixels too, blended whole at half with a compositor.
xcompmgr >"$work/xcompmgr.log" 2>&1 &
compositor=$!
xdotool windowfocus "$window" key o
wait_for "$log" "opacity $(xdotool search --name '^Layered' | head -n 1)"
window=$(grep '^opacity' "$log" | cut -d ' ' -f 2)
result "a shape with a blendLevel: 32-bit pixels" "$(xwininfo -id "$window" | awk '/Depth:/ {print $2}')" "32"
shaped "a shape with a blendLevel: its opaque half" "100x100+0+0"
colours "a shape with a blendLevel: blended at half" "127,0,128 127,0,128 255,0,0 255,0,0"

sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
