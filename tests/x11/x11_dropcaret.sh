#!/bin/sh
# The drop caret on an X server of the test's own: while a field's selected
# words are dragged (by xdotool, the button held) over another field, the
# window shows a caret in that field where they would go, and none in the
# field they come from; the drop lands there.
# Usage: x11_dropcaret.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" app server

need_tools Xvfb xdotool xwd "$python"

build_stack "$here/dropcaret.kxs" "$work/dropcaret"
log=$work/log
start_server
"$work/dropcaret" "$log" >"$work/engine.out" 2>&1 &
app=$!
if ! wait_for "$log" "started"; then
    echo "FAIL the stack did not start: $(cat "$work/engine.out")"
    exit 1
fi
window=$(xdotool search --name '^Dropcaret' | head -n 1)
value() {
    sed -n "s/^$1 //p" "$log"
}
press=$(value press | tr , ' ')
drop=$(value drop | tr , ' ')
DROPCARET=$(value dropcaret)
SOURCE=$(value source)
export DROPCARET SOURCE
: >"$log"
xdotool key F5
check "the words are selected" "$log" "selected char 6 to 10 of field 1"

# Press on the selected words, move away and over the fifth character of
# the other field, and hold the button there while the window is read.
# shellcheck disable=SC2086
xdotool mousemove $press sleep 0.1 mousedown 1 sleep 0.1 mousemove 200 150 sleep 0.1 mousemove $drop sleep 0.1 \
    mousemove $drop
# The window catches up with the drag within moments.
tries=0
until xwd -id "$window" -silent >"$work/during.xwd" &&
        got=$(cd "$here" && "$python" -c "
import os, sys, pixels
image = pixels.read_xwd(sys.argv[1])
left, top, right, bottom = [int(v) for v in os.environ['DROPCARET'].split(',')]
source = [int(v) for v in os.environ['SOURCE'].split(',')]
black = (0, 0, 0)
# The drop caret: a column at the left edge of the character, over its
# line, inverting the white background (letters cross it here and there).
column = [image.getpixel((left, y)) for y in range(top, bottom)]
share = sum(1 for p in column if p == black) / len(column)
# No column of the source field's line is a caret: none is black from
# the top of its line to the bottom.
carets = [x for x in range(22, 378) if all(image.getpixel((x, y)) == black for y in range(source[1], source[3]))]
if share < 0.7: print('drop caret on %.2f of its column' % share)
elif carets: print('a caret in the source at %s' % carets)
else: print('ok')" "$work/during.xwd" 2>&1) && [ "$got" = ok ]; do
    tries=$((tries + 1))
    [ $tries -gt 30 ] && break
    sleep 0.1
done
[ -n "${KX_X11_KEEP:-}" ] && "$python" "$here/pixels.py" topng "$work/during.xwd" "$KX_X11_KEEP/dropcaret_during.png"
result "the window shows the drop caret in the target and none in the source" "$got" "ok"
xdotool mouseup 1
xdotool key F6
check "the words move to the drop caret" "$log" "target abcdtheseef ghijkl|drag  words"

stop_app
sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
