#!/bin/sh
# The cursors of the brush, eraser and spray tools on an X server of the
# test's own, read back from the server: each is made from the shape the
# tool paints with (the engine's own disc, square and scatter of dots, or
# an image set as the brush), with its hot spot, and the brush's goes back
# to the disc when the paint settings are reset.
# Usage: x11_toolcursors.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" app server

need_tools Xvfb xdotool "$python"

build_stack "$here/toolcursors.kxs" "$work/toolcursors"
log=$work/log
start_server
"$work/toolcursors" "$log" >"$work/engine.out" 2>&1 &
app=$!
check "the stack opens" "$log" "started"

# The cursor over the stack's window: its size, first pixel and the
# checksum of all its pixels, then its hot spot.
cursor() {
    xdotool mousemove 200 170 sleep 0.2
    "$python" "$here/cursor_image.py" all
    "$python" "$here/cursor_image.py" hot
}

# shown <name> <expected size and first pixel> <expected hot spot>
shown() {
    got=$(cursor)
    size=$(printf '%s\n' "$got" | head -n 1 | cut -d' ' -f1-3)
    hot=$(printf '%s\n' "$got" | tail -n 1)
    if [ "$size" = "$2" ] && [ "$hot" = "$3" ]; then
        echo "ok   $1"
    else
        echo "FAIL $1: got [$size] hot [$hot], wanted [$2] hot [$3]"
        failures=$((failures + 1))
    fi
    whole=$(printf '%s\n' "$got" | head -n 1)
}

got=$(cursor)
arrow=$(printf '%s\n' "$got" | head -n 1)
xdotool click 1 key F5
check "the brush is chosen" "$log" "key 65474"
shown "the brush cursor is its disc" "8 8 00000000" "3 3"
disc=$whole
xdotool key F6
check "the eraser is chosen" "$log" "key 65475"
shown "the eraser cursor is its square" "16 16 ff000000" "7 7"
square=$whole
xdotool key F7
check "the spray is chosen" "$log" "key 65476"
shown "the spray cursor is its dots" "16 16 ff000000" "7 7"
if [ "$whole" != "$square" ] && [ "$whole" != "$arrow" ] && [ "$disc" != "$arrow" ]; then
    echo "ok   the three cursors differ from each other and from the arrow"
else
    echo "FAIL the three cursors differ: brush [$disc] eraser [$square] spray [$whole] arrow [$arrow]"
    failures=$((failures + 1))
fi
xdotool key F8
check "the image is the brush" "$log" "key 65477"
shown "the brush cursor is the image with its hot spot" "5 4 ffc80014" "3 2"
xdotool key F9
check "the paint settings are reset" "$log" "key 65478"
shown "the brush cursor is the disc again" "8 8 00000000" "3 3"
if [ "$whole" = "$disc" ]; then
    echo "ok   the disc is the one shown before"
else
    echo "FAIL the disc is the one shown before: got [$whole], wanted [$disc]"
    failures=$((failures + 1))
fi

stop_app
sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
