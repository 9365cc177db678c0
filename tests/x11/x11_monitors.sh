#!/bin/sh
# Two monitors side by side (640x480 at 0,0 and at 640,0): a nested X
# server (Xephyr) of two screens joined by Xinerama inside the test's own
# Xvfb, whose RandR sees one screen only. The engine lists both monitors
# and their working areas (a panel's strip kept out along the top), and a
# stack opened across, beyond or between them is kept on the monitor it
# lies on most, or the nearest one.
# Usage: x11_monitors.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe nested server

need_tools Xvfb Xephyr xdotool "$python"

build_stack "$here/monitors.kxs" "$work/probe"
log=$work/log

start_server
: >"$work/nested"
Xephyr -displayfd 3 -screen 640x480 -screen 640x480 +xinerama -nolisten tcp -noreset 3>"$work/nested" \
    >"$work/xephyr.log" 2>&1 &
nested=$!
tries=0
until [ -s "$work/nested" ] && DISPLAY=":$(head -n 1 "$work/nested")" xdotool getmouselocation >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$nested" 2>/dev/null; then
        echo "FAIL Xephyr could not start: $(cat "$work/xephyr.log")"
        exit 1
    fi
    sleep 0.05
done
DISPLAY=":$(head -n 1 "$work/nested")"
# A panel 20 pixels high along the top of both.
"$python" "$here/xwm.py" workarea 0 20 1280 460
"$work/probe" "$log" >"$work/engine.out" 2>&1 &
probe=$!
# Rectangles are left,top,right,bottom.
check "two monitors, their working areas, and stacks kept on them" "$log" "screens 0,0,640,480
640,0,1280,480
working 0,20,640,480
640,20,1280,480
bounds 0,20,640,480
palette 1200,100,1400,200 -> 1080,100,1280,200
palette 2000,300,2100,400 -> 1180,300,1280,400
palette -50,100,50,200 -> 0,100,100,200
toplevel 700,-50,900,50 -> 700,36,900,136
toplevel 600,200,800,300 -> 640,200,840,300
toplevel 500,200,700,300 -> 440,200,640,300
done"

sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
