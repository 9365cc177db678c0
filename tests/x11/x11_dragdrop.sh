#!/bin/sh
# Drag and drop between the engine and another program (tests/x11/
# xdnd_peer) on an X server of the test's own: text, files and a picture
# dragged into a stack with each action the stack's handler chooses, and
# dragged out of it with each action the other program takes; a refused
# drop, Escape, a field's text moved out of it, a drag between the
# engine's own controls, and the drag image that follows the pointer.
# Text larger than one request to the X server goes out in pieces.
# Data sent in pieces is read whole; data sent too slowly is given up
# within seconds.
# Usage: x11_dragdrop.sh <kxengine> <mkinstaller> <xdnd_peer>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" target app server
peer=$3

need_tools Xvfb xdotool xwininfo "$python"

build_stack "$here/dnd.kxs" "$work/dnd"
log=$work/log
peerlog=$work/peer.log
# A 24x20 PNG: the picture dragged and the drag image.
"$python" - "$work/badge.png" <<'EOF'
import struct, sys, zlib
width, height = 24, 20
rows = b"".join(b"\0" + bytes([200, 40, 40, 255]) * width for _ in range(height))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) + \
      chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
EOF
pngsize=$(wc -c <"$work/badge.png" | tr -d ' ')

# The server takes requests of at most 1 MiB (it would take 16): text
# larger than one request carries need not be large.
start_server -maxbigreqsize 1
"$work/dnd" "$log" "$work/badge.png" >"$work/engine.out" 2>&1 &
app=$!
tries=0
until grep -q "^started" "$log" 2>/dev/null || [ $tries -gt 200 ]; do
    tries=$((tries + 1))
    sleep 0.05
done
if ! grep -q "^started" "$log"; then
    echo "FAIL the stack did not start: $(cat "$work/engine.out")"
    exit 1
fi
# The card rectangle of the fifth character of the field "Into".
intoRect=$(sed -n 's/^into //p' "$log")
: >"$log"
window=$(xdotool search --name '^Dnd' | head -n 1)

# ---- into the engine: the peer drags onto the button "Target" (screen
# 400,250); the handler takes the action the text names. After each drop
# the pointer, which was where the drop happened, leaves the window.
: >"$peerlog"
drag_in() {
    "$peer" source "$window" 400 250 "$@" "$peerlog"
    xdotool mousemove 400 250 sleep 0.05 mousemove 640 600
}
for action in copy move link; do
    drag_in move text "$action please"
    check "text dragged in, the stack takes $action" "$log" "dragEnter
dragDrop $action
text $action please
files 
image 0"
    check "the other program hears $action" "$peerlog" "request text/plain;charset=utf-8
status 1 $action
finished 1 $action"
done
# A source that allows only a copy: the stack's move shows as a copy while
# the drag lasts, and the drop reports the move.
"$peer" source-only "$window" 400 250 copy text "move only" "$peerlog"
xdotool mousemove 400 250 sleep 0.05 mousemove 640 600
check "a move where only a copy is allowed" "$log" "dragEnter
dragDrop move
text move only
files 
image 0"
check "the other program sees a copy, then the move" "$peerlog" "request text/plain;charset=utf-8
status 1 copy
finished 1 move"
drag_in copy files "file:///tmp/a%20b.txt
# a comment line
file://localhost/tmp/c%C3%A9
http://example.com/not-a-file"
check "files dragged in" "$log" "dragEnter
dragDrop copy
text /tmp/a b.txt
/tmp/c$(printf '\351')
files /tmp/a b.txt
/tmp/c$(printf '\351')
image 0"
check "files: the other program hears copy" "$peerlog" "request text/uri-list
status 1 copy
finished 1 copy"
# Text sent in pieces (INCR) is read whole, by the same reader as the
# clipboard's.
drag_in copy text-pieces "copy, in pieces of three bytes"
check "text dragged in, sent in pieces" "$log" "dragEnter
dragDrop copy
text copy, in pieces of three bytes
files 
image 0"
check "the other program sent the text in pieces" "$peerlog" "request text/plain;charset=utf-8
pieces 10
status 1 copy
finished 1 copy"
# An escaped line feed in a file URI does not make a second path: that
# URI names no file.
drag_in copy files "file:///tmp/photo.png%0A/etc/passwd
file:///tmp/kept"
check "an escaped line feed names no file" "$log" "dragEnter
dragDrop copy
text /tmp/kept
files /tmp/kept
image 0"
: >"$peerlog"
drag_in link image "$work/badge.png"
check "a picture dragged in" "$log" "dragEnter
dragDrop copy
text 
files 
image $pngsize"
check "picture: the other program hears copy, then is asked for the PNG" "$peerlog" "status 1 copy
request image/png
finished 1 copy"

# Text dropped into a field lands before the character under the pointer
# (the field's fifth, "d"); the field takes it as a copy, or as a move
# with Alt held when the other program allows moving (it lists copy, move
# and link). The window's origin is the stack's, at 100,100.
intoX=$((100 + $(echo "$intoRect" | cut -d, -f1) + 1))
intoY=$((100 + ($(echo "$intoRect" | cut -d, -f2) + $(echo "$intoRect" | cut -d, -f4)) / 2))
for keys in none alt; do
    action=copy
    [ $keys = alt ] && action=move && xdotool keydown alt
    "$peer" source "$window" $intoX $intoY copy text "XY" "$peerlog"
    [ $keys = alt ] && xdotool keyup alt
    xdotool mousemove $intoX $intoY sleep 0.05 mousemove 640 600
    check "text dropped into a field at the pointer ($keys held)" "$log" "intoDrop $action
into [abc XYdef]"
    # The field reads the text only when it is dropped.
    check "the field's $action reaches the other program" "$peerlog" "status 1 $action
request text/plain;charset=utf-8
finished 1 $action"
done

# Text sent a byte every 2 s: the read fails once the pieces come slower
# than the least rate, and the drop ends within seconds; the field takes
# nothing and the other program hears its drop refused.
start=$(date +%s%N)
"$peer" source "$window" $intoX $intoY copy text-slow "a slow text" "$peerlog"
took=$((($(date +%s%N) - start) / 1000000))
xdotool mousemove 640 600
check "text sent too slowly is not dropped" "$log" "intoDrop copy
into [abc def]"
if [ $took -le 7000 ]; then
    echo "ok   a drop of text sent too slowly ends within seconds ($took ms)"
else
    echo "FAIL a drop of text sent too slowly took $took ms"
    failures=$((failures + 1))
fi
check "the other program hears the slow drop refused" "$peerlog" "status 1 copy
request text/plain;charset=utf-8
finished 0 none"

# A source that answers every request with no data: the handler of
# "Target", which reads the data itself, gets none, and the drop is
# refused; so is the drop on the field.
drag_in copy text-refused "never sent"
check "text that is never sent, dropped on a handler" "$log" "dragEnter
dragDrop copy
text 
files 
image 0"
# (Each read of the handler asks again: what the other program heard,
# complete once it has ended, is compared without its requests.)
grep -v '^request ' "$peerlog" >"$work/answers"
: >"$peerlog"
check "the other program hears the drop on the handler refused" "$work/answers" "status 1 copy
finished 0 none"
"$peer" source "$window" $intoX $intoY copy text-refused "never sent" "$peerlog"
xdotool mousemove 640 600
check "text that is never sent, dropped on the field" "$log" "intoDrop copy
into [abc def]"
check "the other program hears the drop on the field refused" "$peerlog" "status 1 copy
request text/plain;charset=utf-8
request UTF8_STRING
finished 0 none"

# Files dragged in over the field the pointer already rests on (it came
# there before the drag): the field hears the drag, asks for the file list
# and takes the path as text. Then a drop on the card between the
# controls, where nothing takes it, is refused: the copy of the drop
# before is not its answer.
xdotool mousemove $intoX $intoY sleep 0.3
"$peer" source "$window" $intoX $intoY copy files "file:///tmp/dropped.txt" "$peerlog"
check "files dropped on the field the pointer rests on" "$log" "intoDrop copy
into [abc /tmp/dropped.txtdef]"
check "the field asked for the file list" "$peerlog" "status 1 copy
request text/uri-list
finished 1 copy"
"$peer" source "$window" 250 200 copy files "file:///tmp/dropped.txt" "$peerlog"
check "a drop nothing takes is refused" "$peerlog" "status 0 none"
xdotool mousemove 640 600

# ---- out of the engine: xdotool drags from a button straight to the
# peer's window (700,100 200x150), which takes the action it was started
# with. The first drag out follows drops from the peer on "Target": it
# still ends with "dragEnd".
drag_out() {
    xdotool mousemove "$1" "$2" mousedown 1
    xdotool mousemove 760 160 sleep 0.05 mousemove 800 175 sleep 0.1
    [ -n "${3:-}" ] && eval "$3"
    xdotool mouseup 1
}
# Waits (up to 3 s, the button held) for a 24x20 window at 795,169.
drag_image_shown() {
    tries=0
    until xwininfo -root -tree | grep -q "24x20+795+169"; do
        tries=$((tries + 1))
        [ $tries -gt 60 ] && return 1
        sleep 0.05
    done
    touch "$work/image-shown"
}
start_peer() {
    : >"$peerlog"
    "$peer" target "$1" "$peerlog" &
    target=$!
    wait_for "$peerlog" ready
    : >"$peerlog"
}
stop_peer() {
    kill "$target" 2>/dev/null
    wait "$target" 2>/dev/null
    target=""
}
textTypes="UTF8_STRING text/plain;charset=utf-8 text/plain"
for action in copy move link; do
    start_peer "$action"
    drag_out 170 140
    check "text dragged out, the other program takes $action" "$log" "dragStart Text
dragEnd $action"
    check "the other program got the text ($action)" "$peerlog" "enter $textTypes
drop copy UTF8_STRING from engine
finished"
    stop_peer
done

start_peer copy
drag_out 170 200
check "files dragged out" "$log" "dragStart Files
dragEnd copy"
check "the other program got file URIs" "$peerlog" "enter text/uri-list $textTypes
drop copy text/uri-list file:///tmp/one%20file.txt\\r\\nfile:///tmp/two\\r\\n
finished"

# The picture, with its drag image under the pointer at 800,175 less the
# image offset 5,6.
drag_out 170 260 drag_image_shown
check "a picture dragged out" "$log" "dragStart Picture
dragEnd copy"
check "the other program got the PNG" "$peerlog" "enter image/png
drop copy image/png $pngsize:89504e47
finished"
if [ -e "$work/image-shown" ]; then
    echo "ok   the drag image follows the pointer"
else
    echo "FAIL no 24x20 drag image at 795,169"
    failures=$((failures + 1))
fi
# Text larger than one request to the X server carries goes in pieces, as
# the clipboard's does.
drag_out 270 140
check "large text dragged out" "$log" "dragStart Large
dragEnd copy"
check "the other program got the large text in pieces" "$peerlog" "enter $textTypes
pieces
drop copy UTF8_STRING 2097159:0123456789abcdef..789abcdefthe end
finished"
stop_peer

# Refused, and cancelled with Escape.
start_peer refuse
drag_out 170 140
check "a refused drop ends with no action" "$log" "dragStart Text
dragEnd none"
check "the refusing program saw the drag leave" "$peerlog" "enter $textTypes
leave"
stop_peer
start_peer copy
# Escape goes once the drag has begun: the other program saw it enter.
drag_out 170 140 'wait_for "$peerlog" "enter $textTypes"; xdotool key Escape'
check "Escape cancels the drag" "$log" "dragStart Text
dragEnd none"
check "the other program saw the drag leave on Escape" "$peerlog" "enter $textTypes
leave"
stop_peer

# A field's selected text: copied, it stays; moved, the field loses it.
for action in copy move; do
    start_peer $action
    xdotool mousemove 240 345 key F5
    check "the field's text is selected" "$log" "selected char 1 to 7 of field 1"
    drag_out 240 345
    left="move me"
    [ $action = move ] && left=""

    check "a field's text dragged out, the other program takes $action" "$log" "dragStart Words
dragEnd $action
words [$left]"
    check "the other program got the field's text ($action)" "$peerlog" "enter $textTypes
drop copy UTF8_STRING move me
finished"
    stop_peer
done

# Between the engine's own controls: the handler of "Target" chooses the
# action from the text ("from engine": a copy).
xdotool mousemove 170 140 mousedown 1
xdotool mousemove 180 145 sleep 0.1 mousemove 350 200 sleep 0.1 mousemove 400 250 sleep 0.2 mouseup 1
check "a drag between the engine's own controls" "$log" "dragStart Text
dragEnter
dragDrop copy
text from engine
files 
image 0
dragEnd copy"

stop_app
sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
