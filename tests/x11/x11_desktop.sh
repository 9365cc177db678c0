#!/bin/sh
# The desktop as the engine sees it on an X server of the test's own
# (Xvfb, no window manager, a panel's strip kept out of the working area):
# pictures of the screen (a rectangle, one partly off the screen, one
# scaled, the window at a point, a window scaled or a part of it, an area
# dragged out with the pointer or given up with Escape) against the
# server's own dump of the screen, the colour under the pointer, the
# beep's settings tuning the server's bell, and windowBoundingRect.
# Usage: x11_desktop.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe server

need_tools Xvfb xdotool xwd xprop xset "$python"

build_stack "$here/desktop.kxs" "$work/probe"
log=$work/log

# same <name> <picture> <x> <y> <width> <height>: the picture is the part
# of the screen's dump at that place.
same() {
    "$python" "$here/pixels.py" crop "$work/screen.xwd" "$3" "$4" "$5" "$6" "$work/part.png"
    if differing=$("$python" "$here/pixels.py" compare "$2" "$work/part.png"); then
        echo "ok   $1"
    else
        echo "FAIL $1: $differing pixels differ"
        failures=$((failures + 1))
    fi
}

# The server keeps the root window's properties when its last client goes.
start_server -noreset
# A panel 24 pixels high along the top, as a window manager would say.
"$python" "$here/xwm.py" workarea 0 24 1280 1000
"$work/probe" "$log" >"$work/engine.out" 2>&1 &
probe=$!
wait_for "$log" "started 0,24,1280,1024" ||
    { echo "FAIL windowBoundingRect at start-up: $(cat "$log")"; failures=$((failures + 1)); }
: >"$log"
window=$(xdotool search --name '^Desktop' | head -n 1)
xdotool mousemove 600 700
sleep 0.2
xwd -root -silent >"$work/screen.xwd"

xdotool key F1
check "a rectangle of the screen" "$log" "rect 10x10"
same "the rectangle shows what the screen shows" "$log-rect.png" 100 100 320 240
xdotool key F2
check "partly off the screen" "$log" "offscreen 80x24"
xdotool key F3
check "scaled to a size" "$log" "scaled 160x120"
xdotool key F4
check "the window at a point, the window scaled and a part of it" "$log" "at point 320x240
window 32x24
window part 20x10"

# The pointer's colour: the card, then the red graphic.
xdotool mousemove 300 300 key F7
check "the colour under the pointer" "$log" "mouseColor 51,102,204"
xdotool mousemove 150 150 key F7
check "the colour under the pointer on the graphic" "$log" "mouseColor 224,16,16"

# An area dragged out with the pointer: the band the drag draws is gone
# from the picture.
xdotool mousemove 600 700
xdotool key F5
wait_for "$log" "dragging"
"$python" "$here/xwm.py" waitgrab
xdotool mousemove 110 105 mousedown 1 mousemove 150 130 mousemove 209 154 mouseup 1
check "a dragged area" "$log" "dragging
dragged "
if [ -f "$log-dragged.png" ]; then
    same "the dragged area shows what the screen shows" "$log-dragged.png" 110 105 100 50
else
    echo "FAIL no picture of the dragged area"; failures=$((failures + 1))
fi
xdotool mousemove 600 700 key F6
wait_for "$log" "dragging"
"$python" "$here/xwm.py" waitgrab
xdotool mousemove 110 105 mousedown 1 mousemove 180 150 key Escape mouseup 1
check "a drag given up" "$log" "dragging
cancelled none"
xwd -root -silent >"$work/after.xwd"
if "$python" "$here/pixels.py" compare "$work/after.xwd" "$work/screen.xwd" >/dev/null; then
    echo "ok   no band left on the screen"
else
    echo "FAIL the band stayed on the screen"; failures=$((failures + 1))
fi

# The beep: its settings at first, changed, and the longest tone; the
# server's bell takes the pitch and duration.
xdotool key F8
check "the beep's settings" "$log" "beep 440,100,100
beep 880,100,250"
result "the server's bell" "$(xset q | awk '/bell pitch/ {print $6, $9}')" "880 250"
xdotool key F9
check "the longest tone" "$log" "beep 1440,100,1000"

sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
