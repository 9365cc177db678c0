#!/bin/sh
# The standard cursors on an X server of the test's own, read back from
# the server: an image with the id of the cross cursor becomes the cross
# cursor at "reset cursors" (with its size and pixels), hand with no image
# of its own hides the pointer, and the reset after the image is deleted
# brings the server's cross back; then, with the cursor no longer held,
# an editable field's text shows a cursor of its own (the text cursor)
# that goes when the pointer leaves the field.
# Usage: x11_cursors.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" app server

need_tools Xvfb xdotool "$python"

build_stack "$here/cursors.kxs" "$work/cursors"
log=$work/log
start_server
"$work/cursors" "$log" >"$work/engine.out" 2>&1 &
app=$!
check "the stack opens" "$log" "started"

# The cursor over the stack's window: its width, height and first pixel.
cursor() {
    xdotool mousemove 200 150 sleep 0.2
    "$python" "$here/cursor_image.py"
}

# shown <name> <expected>: the cursor is the one expected.
shown() {
    got=$(cursor)
    if [ "$got" = "$2" ]; then
        echo "ok   $1"
    else
        echo "FAIL $1: got [$got], wanted [$2]"
        failures=$((failures + 1))
    fi
}

image="4 3 ffc80a14"
hidden="1 1 00000000"
cross=$(cursor)
case $cross in
"$image" | "$hidden" | "")
    echo "FAIL before the reset the cross is the server's: got [$cross]"
    failures=$((failures + 1)) ;;
*) echo "ok   before the reset the cross is the server's" ;;
esac
xdotool click 1 key F5
check "the cursors are rebuilt" "$log" "key 65474"
shown "the image is the cross cursor" "$image"
xdotool key F6
check "the cursor is set to hand" "$log" "key 65475"
shown "hand without an image hides the pointer" "$hidden"
xdotool key F7
check "the image is deleted and the cursors rebuilt" "$log" "key 65476"
shown "the server's cross is back" "$cross"
xdotool key F8
check "a field is under the pointer" "$log" "key 65477"
# Every pixel counts now: the cross and the text cursor share a size.
whole() {
    xdotool mousemove "$1" 150 sleep 0.2
    "$python" "$here/cursor_image.py" all
}
crossed=$(whole 250)
text=$(whole 200)
if [ -n "$text" ] && [ "$text" != "$crossed" ]; then
    echo "ok   over the field's text the text cursor shows"
else
    echo "FAIL over the field's text the text cursor shows: got [$text], the cross is [$crossed]"
    failures=$((failures + 1))
fi
off=$(whole 250)
if [ -n "$off" ] && [ "$off" != "$text" ]; then
    echo "ok   off the field the text cursor goes"
else
    echo "FAIL off the field the text cursor goes: got [$off]"
    failures=$((failures + 1))
fi

stop_app
sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
