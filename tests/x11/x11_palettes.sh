#!/bin/sh
# The colour palette and the magnifier, which only stack files hold, in
# windows of an X server of the test's own: the palette shows the default
# palette's cells and a browse click picks the colour of the cell under the
# pointer (the colour the window shows there), sending mouseDown and
# mouseUp; the pencil's Control-click on an image opens the "Magnify"
# palette, whose window shows the image enlarged eight times, and a click
# in it paints the image's pixel under the pointer.
# Usage: x11_palettes.sh <kxengine> <mkinstaller> <palette_fixture>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" app server
fixture=$3

need_tools Xvfb xdotool xwd "$python"

build_stack "$here/palettes.kxs" "$work/palettes"
"$fixture" "$work/Palettes.stack" "$work/Magnify.stack" || { echo "FAIL the fixture stacks"; exit 1; }
log=$work/log
start_server
"$work/palettes" "$log" "$work/Palettes.stack" "$work/Magnify.stack" >"$work/engine.out" 2>&1 &
app=$!
check "the stacks open" "$log" "started"
palettes=$(xdotool search --name '^Palettes' | head -n 1)

# window_at <window> <x> <y>...: the colours the window shows at the points.
window_at() {
    id=$1
    shift
    xwd -id "$id" -silent >"$work/window.xwd"
    "$python" "$here/pixels.py" at "$work/window.xwd" "$@"
}

# expect <name> <got> <wanted>
expect() {
    if [ "$2" = "$3" ]; then
        echo "ok   $1"
    else
        echo "FAIL $1: got [$2], wanted [$3]"
        failures=$((failures + 1))
    fi
}

# The palette window is at 400,100, the palette at 20,20 of its card; its
# cells are 10 x 10 (16 by 16 of them): row 2, column 3 is entry 35.
shown=$(window_at "$palettes" 55 45)
xdotool mousemove 455 145 sleep 0.1 click 1
check "a click picks the cell's colour" "$log" "mouseDown 1 $shown
mouseUp 1"
shown=$(window_at "$palettes" 22 22)
xdotool mousemove 422 122 sleep 0.1 click 1
check "a click in the first cell picks its colour" "$log" "mouseDown 1 $shown
mouseUp 1"
xdotool key F5
check "the engine's picture of the palette is taken" "$log" "snapshot"
tries=0
until xwd -id "$palettes" -silent >"$work/window.xwd" &&
        differing=$("$python" "$here/pixels.py" compare "$work/window.xwd" "$log.png"); do
    tries=$((tries + 1))
    [ $tries -gt 50 ] && break
    sleep 0.1
done
expect "the palette's window shows its card" "$differing" "0"
[ -n "${KX_X11_KEEP:-}" ] && "$python" "$here/pixels.py" topng "$work/window.xwd" "$KX_X11_KEEP/palette_window.png" &&
    cp "$log.png" "$KX_X11_KEEP/palette_card.png"

# The image's pixel x,y on the screen: the stack is at 100,100, the image
# at 20,20 of its card.
xdotool key F6
check "the pencil is chosen" "$log" "pencil"
xdotool mousemove 136 136 sleep 0.1 keydown ctrl click 1 keyup ctrl
tries=0
until magnify=$(xdotool search --onlyvisible --name '^Magnify' 2>/dev/null | head -n 1) && [ -n "$magnify" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ]; then
        echo "FAIL the Control-click opens the Magnify palette"
        exit 1
    fi
    sleep 0.1
done
echo "ok   the Control-click opens the Magnify palette"
# Eight times the image: the quarters away from the outline at its edge.
quarters() {
    window_at "$magnify" 36 36 196 36 36 196 196 196 | tr '\n' ' '
}
tries=0
until [ "$(quarters)" = "0,0,255 0,255,0 0,255,255 128,128,128 " ] || [ $tries -gt 50 ]; do
    tries=$((tries + 1))
    sleep 0.1
done
expect "the magnifier shows the image's quarters enlarged" "$(quarters)" "0,0,255 0,255,0 0,255,255 128,128,128 "
[ -n "${KX_X11_KEEP:-}" ] && "$python" "$here/pixels.py" topng "$work/window.xwd" "$KX_X11_KEEP/magnify_window.png"
# The magnifier's window is at 400,420: pixel 5,7 of the image lies at
# 40..47, 56..63 of it.
xdotool mousemove 443 479 sleep 0.1 click 1 sleep 0.2 key F7
check "a pencil click in the magnifier paints the image's pixel" "$log" "pixel 255,0,0"
tries=0
until [ "$(window_at "$magnify" 43 59 36 36 | tr '\n' ' ')" = "255,0,0 0,0,255 " ] || [ $tries -gt 50 ]; do
    tries=$((tries + 1))
    sleep 0.1
done
expect "the magnifier shows the painted pixel" "$(window_at "$magnify" 43 59 36 36 | tr '\n' ' ')" "255,0,0 0,0,255 "
[ -n "${KX_X11_KEEP:-}" ] && "$python" "$here/pixels.py" topng "$work/window.xwd" "$KX_X11_KEEP/magnify_painted.png"

stop_app
sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
