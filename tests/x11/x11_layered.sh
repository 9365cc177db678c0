#!/bin/sh
# Translucent windows on an X server of the test's own (Xvfb, no window
# manager): a stack shaped by an image with partial alpha. Without a
# compositing manager its window has the screen's own pixels and takes the
# shape's pixels at least half opaque, drawn opaque (a window of 32-bit
# pixels would show black where nothing blends it); with one (xcompmgr,
# started and stopped while the engine runs) the window is made again
# with 32-bit pixels and every pixel not wholly transparent is blended
# with the red backdrop behind it by its alpha, and made again with the
# screen's pixels when the compositor goes. A shape with a blendLevel
# makes the window translucent too, while a compositor runs. Last, a shape
# of a wholly transparent and a half transparent half over the red root
# window, with and without a compositor: the root shows through the
# transparent half.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe compositor server

need_tools Xvfb xdotool xwininfo xwd xcompmgr xsetroot "$python"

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

# depth_is <name> <depth>: waits (up to 5 s) for the stack's window to have
# pixels of that depth (a window made anew has a new id), and keeps the
# window in $window.
depth_is() {
    tries=0
    while :; do
        window=$(xdotool search --onlyvisible --name '^Layered' 2>/dev/null | tail -n 1)
        depth=$([ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | awk '/Depth:/ {print $2}')
        [ "$depth" = "$2" ] || [ $tries -gt 100 ] && break
        tries=$((tries + 1))
        sleep 0.05
    done
    result "$1" "$depth" "$2"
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

# dumped <name> <expected>: the same pixels in a dump of the whole screen
# (xwd), which puts together the windows' own pixels where they differ in
# depth from the root, as screenshot tools do: a window of 32-bit pixels
# shows black there where it is transparent, whatever the server shows.
dumped() {
    xwd -root -silent >"$work/screen.xwd"
    got=$("$python" "$here/pixels.py" at "$work/screen.xwd" 125 150 175 150 225 150 275 150 | tr '\n' ' ' |
        sed 's/ $//')
    result "$1" "$got" "$2"
}

start_server
"$work/probe" "$log" >"$work/engine.out" 2>&1 &
probe=$!
wait_for "$log" "started" || { echo "FAIL the probe did not start: $(cat "$work/engine.out")"; exit 1; }
depth_is "without a compositor: the screen's own pixels" 24
shaped "without a compositor: the pixels at least half opaque" "100x100+0+0"
colours "without a compositor: drawn opaque" "0,0,255 0,0,255 255,0,0 255,0,0"

xcompmgr >"$work/xcompmgr.log" 2>&1 &
compositor=$!
depth_is "with a compositor: a window of 32-bit pixels" 32
shaped "with a compositor: every pixel not wholly transparent" "150x100+0+0"
colours "with a compositor: blended by alpha" "0,0,255 127,0,128 191,0,64 255,0,0"

kill "$compositor"
wait "$compositor" 2>/dev/null
compositor=""
depth_is "the compositor gone: the screen's own pixels again" 24
shaped "the compositor gone: the pixels at least half opaque again" "100x100+0+0"
colours "the compositor gone: drawn opaque again" "0,0,255 0,0,255 255,0,0 255,0,0"

# A shape of opaque and clear halves with a blendLevel: a new window, of
# 32-bit pixels too, blended whole at half with a compositor.
xcompmgr >"$work/xcompmgr.log" 2>&1 &
compositor=$!
depth_is "a compositor again: 32-bit pixels" 32
xdotool windowfocus "$window" key o
wait_for "$log" "opacity $(xdotool search --name '^Layered' | head -n 1)"
window=$(grep '^opacity' "$log" | cut -d ' ' -f 2)
result "a shape with a blendLevel: 32-bit pixels" "$(xwininfo -id "$window" | awk '/Depth:/ {print $2}')" "32"
shaped "a shape with a blendLevel: its opaque half" "100x100+0+0"
colours "a shape with a blendLevel: blended at half" "127,0,128 127,0,128 255,0,0 255,0,0"
kill "$compositor"
wait "$compositor" 2>/dev/null
compositor=""
depth_is "a shape with a blendLevel, no compositor: the screen's own pixels" 24

# Over the red root window, no backdrop: a shape whose left half is wholly
# transparent and whose right half is half transparent. Without a
# compositor the left half is cut away (the root shows) and the right half
# drawn opaque; with one the right half is blended with what the
# compositor shows of the root, which the left half shows too.
xsetroot -solid red
xdotool windowfocus "$window" key h
wait_for "$log" "half"
shaped "half transparent, no compositor: the right half" "100x100+100+0"
colours "half transparent, no compositor: the root, then drawn opaque" "255,0,0 255,0,0 0,0,255 0,0,255"
dumped "half transparent, no compositor: a screenshot shows the same" "255,0,0 255,0,0 0,0,255 0,0,255"
xcompmgr >"$work/xcompmgr.log" 2>&1 &
compositor=$!
depth_is "half transparent, a compositor: 32-bit pixels" 32
shaped "half transparent, a compositor: the right half" "100x100+100+0"
# What the compositor shows of the root beside the window, once it shows
# the window blended (its blue half no longer drawn opaque).
tries=0
while :; do
    root=$("$python" "$here/xwm.py" pixels 50 50)
    right=$("$python" "$here/xwm.py" pixels 275 150)
    [ "$right" != "0,0,255" ] || [ $tries -gt 50 ] && break
    tries=$((tries + 1))
    sleep 0.1
done
blend=$(echo "$root" | awk -F, '{printf "%d,%d,%d", $1 * 127 / 255, $2 * 127 / 255, 128 + $3 * 127 / 255}')
colours "half transparent, a compositor: the root, then blended at half" "$root $root $blend $blend"

sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
