#!/bin/sh
# Painting with the pointer and the keys on an X server of the test's own:
# with the select tool a plain click selects nothing, so the Delete key
# after it clears no pixel; a drag selects the pixels it spans, which
# Delete clears and Control-C copies to the clipboard as a picture; the
# window then shows the card as the engine draws it. The dropper takes the
# colour of the pixel of the window under the pointer.
# Usage: x11_paint.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" app server

need_tools Xvfb xdotool xwd "$python"

build_stack "$here/paint.kxs" "$work/paint"
log=$work/log
start_server
"$work/paint" "$log" >"$work/engine.out" 2>&1 &
app=$!
check "the stack opens" "$log" "started"
window=$(xdotool search --name '^Paint' | head -n 1)

# The image's pixel x,y on the screen: the window is at 100,100 and the
# image at 20,20 of the card.
at() {
    echo "$((120 + $1)) $((120 + $2))"
}

# drag <from x> <from y> <to x> <to y>: a press, moves and a release.
drag() {
    xdotool mousemove $(at "$1" "$2") sleep 0.1 mousedown 1 sleep 0.1 \
        mousemove $(at $((($1 + $3) / 2)) $((($2 + $4) / 2))) sleep 0.1 \
        mousemove $(at "$3" "$4") sleep 0.1 mouseup 1 sleep 0.2
}

xdotool mousemove $(at 10 10) sleep 0.1 click 1 sleep 0.3 key Delete key F5
check "a click and Delete clear nothing" "$log" "clear 0"
drag 5 5 15 12
xdotool key Delete key F5
check "a drag and Delete clear the 11 x 8 pixels it spans" "$log" "clear 88"
drag 25 20 29 24
xdotool key ctrl+c key F6
check "Control-C copies the 5 x 5 pixels dragged over" "$log" "copied 5 5"
xdotool key F7
check "the engine's picture of the card is taken" "$log" "snapshot"
# The window catches up with the card once the engine is idle.
tries=0
until xwd -id "$window" -silent >"$work/window.xwd" &&
        differing=$("$python" "$here/pixels.py" compare "$work/window.xwd" "$log.png"); do
    tries=$((tries + 1))
    [ $tries -gt 50 ] && break
    sleep 0.1
done
if [ $tries -le 50 ]; then
    echo "ok   the window shows the card's pixels"
else
    echo "FAIL the window shows the card's pixels: $differing differ"
    failures=$((failures + 1))
fi
[ -n "${KX_X11_KEEP:-}" ] && "$python" "$here/pixels.py" topng "$work/window.xwd" "$KX_X11_KEEP/paint_window.png"

# A click of the dropper on the red oval (card 140,50; the window is not at
# the screen's origin) makes the pen red, the colour the mouseColor reads
# there too.
xdotool key F8
check "the dropper is chosen" "$log" "dropper 0,0,255"
xdotool mousemove 240 150 sleep 0.1 click 1
check "the dropper takes the colour under the pointer" "$log" "colorChanged 255,0,0 255,0,0"

stop_app
sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
