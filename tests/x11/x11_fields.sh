#!/bin/sh
# Fields through real input on an X server of the test's own (Xvfb): text
# selected by pressing, dragging and shift-clicking, words and lines by
# double and triple clicks (and no word from two slow clicks), typing at
# the caret, list lines hilited by plain, shift and control clicks, the
# messages of a locked field and its links, the wheel scrolling a long
# field, and the pixels of the selection's hilite and of the caret in the
# window. Every place pressed is asked of the fields' own layout: the
# stack writes the screen points to press at.
# Usage: x11_fields.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe server

need_tools Xvfb xdotool xwd "$python"

build_stack "$here/fields.kxs" "$work/probe"
log=$work/log

# at <name>: the screen point the stack wrote for the name, as "x y".
at() {
    awk -v name="$1" '$1 == name {print $2}' "$log.at" | tr , ' '
}

# pixels <name> <report> <script>: dumps the window (kept as <name>.png)
# and runs the Python script on it with: image (the window), snap (the
# engine's own picture of the text field, taken with the report), field
# (the field's rectangle in the window), rect (the rectangle of the
# report) and colour (the colour of the report as r, g, b); the script
# prints "ok" when the pixels are right. The report comes from a handler
# and the window is drawn once the engine is idle after it: the window is
# read again, for a bounded while, until it has caught up.
pixels() {
    tries=0
    while :; do
        pixels_once "$@"
        [ "$got" = ok ] || [ $tries -ge 30 ] && break
        tries=$((tries + 1))
        sleep 0.1
    done
    result "$1" "$got" "ok"
}

# pixels_once <name> <report> <script>: one reading of the window into got.
pixels_once() {
    xwd -id "$window" -silent >"$work/window.xwd"
    "$python" "$here/pixels.py" topng "$work/window.xwd" "$work/$1.png"
    [ -n "${KX_X11_KEEP:-}" ] && cp "$work/$1.png" "$work/log.png" "$KX_X11_KEEP/"
    got=$(cd "$here" && "$python" -c "
import sys, pixels
from PIL import Image
image = pixels.read_xwd(sys.argv[1])
snap = Image.open(sys.argv[2]).convert('RGB')
lines = dict(line.split(' ', 1) for line in sys.argv[3].splitlines())
field = [int(v) for v in lines['field'].split(',')]
words = lines[sys.argv[4]].split()
rect = [int(v) for v in words[0].split(',')]
colour = words[1]
colour = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5)) if colour.startswith('#') else \
    tuple(int(v) for v in colour.split(','))
$3" "$work/window.xwd" "$log.png" "$2" "$(printf '%s\n' "$2" | tail -n 1 | cut -d' ' -f1)" 2>&1)
}

start_server -extension MIT-SHM
"$work/probe" "$log" >"$work/engine.out" 2>&1 &
probe=$!
if ! wait_for "$log" "started"; then
    echo "FAIL the probe did not start: $(cat "$work/engine.out")"
    exit 1
fi
: >"$log"
window=$(xdotool search --name '^Fields' | head -n 1)

# Press at a character, drag to another and release: the characters from
# the press up to the release are selected. (The moves queued behind the
# press reach the field after it: the release waits until they are read.)
# shellcheck disable=SC2046
xdotool mousemove $(at text7) mousedown 1 mousemove $(at text20) mousemove $(at text13) sleep 0.2 mouseup 1
check "press, drag and release" "$log" "selectionChanged char 7 to 12 of field 1"

# The selection's area in the window takes the field's hilite colour
# (most of its pixels: the letters are drawn over it), as the engine's own
# picture of the field shows it; the rest of its line has none of it.
hilite=$(report F2 hilite)
pixels "the selection's hilite in the window" "$hilite" "
left, top, right, bottom = rect
area = [image.getpixel((x, y)) for x in range(left + 1, right - 1) for y in range(top + 1, bottom - 1)]
drawn = [snap.getpixel((x - field[0], y - field[1])) for x in range(left + 1, right - 1) for y in range(top + 1, bottom - 1)]
after = [image.getpixel((x, y)) for x in range(right + 2, field[2] - 8) for y in range(top + 1, bottom - 1)]
share = sum(1 for p in area if p == colour) / max(1, len(area))
if share < 0.6: print('hilite colour on %.2f of the selection' % share)
elif colour in after: print('hilite colour after the selection')
elif area != drawn: print('the window differs from the snapshot over the selection')
else: print('ok')"

# Shift-click moves the end of the selection away from its press.
# shellcheck disable=SC2046
xdotool keydown shift mousemove $(at text3) click 1 mousemove $(at text20) click 1 keyup shift
check "shift-clicks extend the selection" "$log" "selectionChanged char 3 to 6 of field 1
selectionChanged char 7 to 19 of field 1"

# A double click selects the word, a triple click the line with its
# return; two clicks further apart in time than the doubleClickInterval
# only place the caret.
# shellcheck disable=SC2046
clicks_at $(at text26) 1 2
check "a double click selects the word" "$log" "selectionChanged char 26 to 25 of field 1
selectionChanged char 24 to 30 of field 1"
# shellcheck disable=SC2046
clicks_at $(at text20) 1 3
check "a triple click selects the line" "$log" "selectionChanged char 20 to 19 of field 1
selectionChanged char 18 to 22 of field 1
selectionChanged char 18 to 36 of field 1"
# shellcheck disable=SC2046
xdotool mousemove $(at text13) click 1 sleep 0.4 click 1
check "two slow clicks" "$log" "selectionChanged char 13 to 12 of field 1
selectionChanged char 13 to 12 of field 1"

# Typing at the caret, with a character of the native set and one
# outside it; the caret goes back between the two spaces typed.
# shellcheck disable=SC2046
xdotool mousemove $(at text12) click 1
check "a click places the caret" "$log" "selectionChanged char 12 to 11 of field 1"
# The keyboard has no key for either accented character: two spare keys
# carry them for the rest of the test. (Left to itself, xdotool maps each
# to a spare key just for its press and back again, and on a loaded
# machine the engine could read the press after the key had changed.)
# The engine reads the new map before the presses, which follow it on
# the same connection.
spare=$(xmodmap -pke | awk '$1 == "keycode" && NF == 3 { print $2 }' | head -n 2 | tr '\n' ' ')
result "two spare keys" "$(printf '%s\n' $spare | wc -l)" 2
xmodmap -e "keycode ${spare%% *} = eacute" -e "keycode ${spare#* } = EuroSign"
# xdotool reads the text in the locale it runs in: a UTF-8 one whatever
# the caller's.
LC_ALL=C.UTF-8 xdotool type --delay 150 "xé€  "
xdotool key Left
result "typed at the caret" "$(report F1 text)" "selectionChanged char 16 to 15 of field 1
text alpha beta xé€  gamma|char 16 to 15 of field 1"

# The caret in the window: a column one pixel wide at the left edge of
# the character after it, over the height of its line, in the colour
# that inverts the field's background; the column beside it, in the
# space before, is background.
caret=$(report F3 caret)
pixels "the caret in the window" "$caret" "
left, top, right, bottom = rect
inverse = tuple(255 - v for v in colour)
column = set(image.getpixel((left, y)) for y in range(top, bottom))
beside = set(image.getpixel((left - 2, y)) for y in range(top, bottom))
if column != {inverse}: print('caret column %s' % sorted(column))
elif beside != {colour}: print('beside the caret %s' % sorted(beside))
else: print('ok')"

# List fields: a click hilites its line; with multipleHilites shift
# hilites the lines between, with noncontiguousHilites control adds or
# takes away one line (told at the press: no selection follows it);
# without them shift-click is a plain click.
# shellcheck disable=SC2046
xdotool mousemove $(at list2) click 1 keydown shift mousemove $(at list4) click 1 keyup shift \
    keydown ctrl mousemove $(at list1) click 1 mousemove $(at list3) click 1 keyup ctrl
check "list clicks with multipleHilites" "$log" "mouseDown List 1
selectionChanged List 2
mouseUp List 1
mouseDown List 1
selectionChanged List 2,3,4
mouseUp List 1
mouseDown List 1
selectionChanged List 1,2,3,4
mouseUp List 1
selectionChanged List 1,2,4
mouseDown List 1
mouseUp List 1"
# The hilited lines show in the window: the second line's band takes the
# list's hilite colour as in the engine's picture of the field, the third
# line's has none of it. The text field that lost the focus no longer
# shows its caret.
hilite=$(report F4 list)
CARET=$(printf '%s\n' "$caret" | sed -n 's/^caret //p')
export CARET
pixels "list hilites in the window" "$hilite" "
import os
caret = [int(v) for v in os.environ['CARET'].split()[0].split(',')]
left, top, right, bottom = rect
plain = [int(v) for v in words[2].split(',')]
band = [image.getpixel((x, y)) for x in range(field[0] + 4, field[2] - 4) for y in range(top + 1, bottom - 1)]
drawn = [snap.getpixel((x - field[0], y - field[1])) for x in range(field[0] + 4, field[2] - 4) for y in range(top + 1, bottom - 1)]
other = [image.getpixel((x, y)) for x in range(field[0] + 4, field[2] - 4) for y in range(plain[1] + 1, plain[3] - 1)]
share = sum(1 for p in band if p == colour) / max(1, len(band))
if share < 0.6: print('hilite colour on %.2f of the line' % share)
elif colour in other: print('hilite colour on the line not hilited')
elif band != drawn: print('the window differs from the snapshot over the line')
elif (0, 0, 0) in set(image.getpixel((caret[0], y)) for y in range(caret[1], caret[3])): print('the caret stays')
else: print('ok')"
# shellcheck disable=SC2046
xdotool mousemove $(at single1) click 1 keydown shift mousemove $(at single3) click 1 keyup shift
check "list clicks without multipleHilites" "$log" "mouseDown Single 1
selectionChanged Single 1
mouseUp Single 1
mouseDown Single 1
selectionChanged Single 3
mouseUp Single 1"

# A locked field sends the mouse messages with the button; a click on a
# link sends linkClicked with its linkText, or its text when it has none.
# shellcheck disable=SC2046
xdotool mousemove $(at plain) click 1 click 3 mousemove $(at link1) click 1 mousemove $(at link2) click 1
check "a locked field's messages and links" "$log" "mouseDown Locked 1
selectionChanged char 2 to 1 of field 4
mouseUp Locked 1
mouseDown Locked 3
mouseUp Locked 3
mouseDown Locked 1
linkClicked dest-1
mouseDown Locked 1
linkClicked second"

# The wheel scrolls the field under the pointer by its step, down twice
# and up once.
step=$(at wheelstep)
# shellcheck disable=SC2046
xdotool mousemove $(at long) click 5 click 5 click 4
check "the wheel scrolls a long field" "$log" "scrollbarDrag Long $step
scrollbarDrag Long $((2 * step))
scrollbarDrag Long $step"

sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
