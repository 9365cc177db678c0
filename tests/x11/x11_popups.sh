#!/bin/sh
# Menus, tooltips and the window's looks on an X server of the test's own
# (Xvfb): a popup menu opens in a window of its own at the pointer and a
# click on an item picks it, a pulldown menu longer than the screen opens
# cut to fit it and scrolls with the pointer resting at its bottom, the tooltip shows in its own window below the
# pointer after the delay, and the stack's opacity, size limits and shape
# reach its window as the server's clients read them.
# Usage: x11_popups.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe server

need_tools Xvfb xdotool xwininfo xprop xwd ipcs /usr/bin/python3

build_stack "$here/popups.kxs" "$work/probe"
log=$work/log


# The geometry (WIDTHxHEIGHT+X+Y) of the one window of ours on screen
# other than the stack's, waiting up to 10 s for it; empty when there is
# none.
popup_geometry() {
    tries=0
    while [ $tries -lt 200 ]; do
        for other in $(xdotool search --onlyvisible --class KXEngine 2>/dev/null); do
            [ "$other" = "$window" ] && continue
            xwininfo -id "$other" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
                /Width:/ {w = $NF} /Height:/ {h = $NF} END {printf "%sx%s+%s+%s\n", w, h, x, y}'
            return
        done
        tries=$((tries + 1))
        sleep 0.05
    done
}

# The count of our windows on screen besides the stack's.
popups_shown() {
    xdotool search --onlyvisible --class KXEngine 2>/dev/null | grep -cvx "$window"
}

# This server has no shared memory: the pixels travel in the requests.
start_server -extension MIT-SHM
"$work/probe" "$log" >"$work/engine.out" 2>&1 &
probe=$!
if ! wait_for "$log" "started"; then
    echo "FAIL the probe did not start: $(cat "$work/engine.out")"
    exit 1
fi
window=$(xdotool search --name '^Popups' | head -n 1)

# Opacity (blendLevel 50: 127 of 255 in each byte) and the size limits.
result "the window's opacity" "$(xprop -id "$window" _NET_WM_WINDOW_OPACITY)" \
    "_NET_WM_WINDOW_OPACITY(CARDINAL) = 2139062143"
hints=$(xprop -id "$window" WM_NORMAL_HINTS | grep -E 'minimum|maximum' | tr -s '\t ' ' ')
result "the size limits" "$hints" " program specified minimum size: 200 by 150
 program specified maximum size: 600 by 500"

# The tooltip: nothing before the delay (1.5 s, long enough for the
# check to come first on a loaded machine), then its own window 16 pixels
# below the pointer resting on the button.
xdotool mousemove 150 140 sleep 0.05 mousemove 152 142
result "no tooltip before the delay" "$(popups_shown)" "0"
result "the tooltip's window" "$(popup_geometry | sed 's/^[0-9]*x[0-9]*//')" "+152+158"
result "the tooltip's window is named" "$(xdotool search --onlyvisible --name '^Tool Tip$' | wc -l)" "1"

# A right click pops the button's menu up in a window at the pointer; a
# click on its second item picks it and the window goes.
# The tooltip goes first, once the pointer has left the button (on a
# loaded machine its window can outlive the move by a while).
xdotool mousemove 150 300
tries=0
while [ "$(popups_shown)" != 0 ] && [ $tries -lt 200 ]; do
    tries=$((tries + 1))
    sleep 0.05
done
result "the tooltip goes with the pointer" "$(popups_shown)" "0"
xdotool click 3
wait_for "$log" "mouseDown 3"
geometry=$(popup_geometry)
result "the menu's window at the pointer" "${geometry#*+}" "150+300"
# The menu's items are drawn: its window holds dark text pixels on the
# menu's light background.
menu_window=$(xdotool search --onlyvisible --class KXEngine | grep -vx "$window" | head -n 1)
xwd -id "$menu_window" -silent >"$work/menu.xwd" 2>/dev/null
dark=$(cd "$here" && /usr/bin/python3 -c "
import sys, pixels
image = pixels.read_xwd(sys.argv[1]).convert('L')
print('text' if sum(1 for value in image.getdata() if value < 100) > 40 else 'blank')" "$work/menu.xwd")
result "the menu's items are drawn" "$dark" "text"
height=${geometry#*x}
height=${height%%+*}
# The item under the pointer arms: its row takes the menu's hilite colour.
xdotool mousemove 170 $((300 + height / 2))
sleep 0.3
xwd -id "$menu_window" -silent >"$work/armed.xwd" 2>/dev/null
armed=$(cd "$here" && /usr/bin/python3 -c "
import sys, pixels
image = pixels.read_xwd(sys.argv[1])
rows = set(y for y in range(image.height) for x in range(image.width)
           if (lambda p: p[2] > 100 and p[0] < 60 and p[1] < 60)(image.getpixel((x, y))))
print('middle' if rows and min(rows) > image.height // 4 and max(rows) < image.height * 3 // 4 else sorted(rows)[:1])
" "$work/armed.xwd")
result "the item under the pointer is armed" "$armed" "middle"
xdotool click 1
wait_for "$log" "menuPick Beta"
result "picking the middle item" "$(grep menuPick "$log")" "menuPick Beta"
sleep 0.2
result "the menu's window goes" "$(popups_shown)" "0"

# An opacity changed with an effect moves over the effect's two seconds,
# from the level the window showed to the new one: the window's alpha read
# meanwhile takes values between the two, in order, and the new level at
# the end. The unlock returns once the effect has run.
effect_opacity() {
    : >"$work/alphas"
    xdotool key "$1"
    tries=0
    until grep -q "^effect $1 " "$log" || [ $tries -gt 300 ]; do
        xprop -id "$window" _NET_WM_WINDOW_OPACITY | sed -n 's/.* = //p' >>"$work/alphas"
        tries=$((tries + 1))
        sleep 0.03
    done
    took=$(sed -n "s/^effect $1 //p" "$log")
    xprop -id "$window" _NET_WM_WINDOW_OPACITY | sed -n 's/.* = //p' >>"$work/alphas"
    /usr/bin/python3 - "$work/alphas" "$2" "$3" "${took:-0}" <<'PY'
import sys
alphas = [int(line) & 0xFF for line in open(sys.argv[1]) if line.strip()]
start, end, took = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
low, high = min(start, end), max(start, end)
between = sorted(set(a for a in alphas if low < a < high))
ordered = all((b - a) * (end - start) >= 0 for a, b in zip(alphas, alphas[1:]))
print("took %s, %s values between, %s, ends at %s" % (
    "at least 1900 ms" if took >= 1900 else "%d ms" % took, "several" if len(between) >= 3 else len(between),
    "in order" if ordered else "out of order: %s" % alphas, alphas[-1] if alphas else "nothing"))
PY
}
result "a plain effect moves the opacity from 50 to 10" "$(effect_opacity f 127 25)" \
    "took at least 1900 ms, several values between, in order, ends at 25"
result "a wipe moves the opacity from 10 back to 50" "$(effect_opacity w 25 127)" \
    "took at least 1900 ms, several values between, in order, ends at 127"

# A shape from an image whose left 30 of 40 columns are opaque; the
# stack gets a new window for its first shape and for none.
xdotool mousemove 200 200 click 1
xdotool key s
wait_for "$log" "shaped"
sleep 0.2
window=$(xdotool search --onlyvisible --name '^Popups' | head -n 1)
xdotool windowfocus "$window"
extents=$(xwininfo -shape -id "$window" | grep 'Window shape extents' | tr -s ' ')
result "the window's shape" "$extents" " Window shape extents: 30x20+0+0"
xdotool key r
wait_for "$log" "unshaped"
sleep 0.2
window=$(xdotool search --onlyvisible --name '^Popups' | head -n 1)
extents=$(xwininfo -shape -id "$window" | grep -i 'window shape' | tr -s ' ')
result "the shape taken off" "$extents" " No window shape defined"

# A pulldown menu longer than the screen, from a button near its bottom:
# its window opens above the button, 8 pixels from the screen's top down
# to the button's top (the stack moved to 100,700; the button at 250,760).
xdotool key m
wait_for "$log" "moved"
sleep 0.2
xdotool mousemove 260 770 mousedown 1
geometry=$(popup_geometry)
result "the long menu's window fits above its button" "${geometry#*x}" "752+250+8"
# The button still held, the pointer rests in the menu's bottom 16
# pixels: the grabbed pointer's moves reach the menu, which scrolls to its
# end, and the release there picks the last item, hidden at first.
xdotool mousemove 300 750 sleep 0.05 mousemove 300 752
sleep 2.5
xdotool mousemove 300 754 sleep 0.1 mouseup 1
wait_for "$log" "menuPick Item"
result "the long menu scrolled to its last item" "$(grep 'menuPick Item' "$log")" "menuPick Item 80"
sleep 0.2
result "the long menu's window goes" "$(popups_shown)" "0"

result "no shared memory without the server's" "$(ipcs -m -p | awk -v pid="$probe" '$3 == pid' | wc -l)" "0"

[ $failures -eq 0 ] || exit 1
