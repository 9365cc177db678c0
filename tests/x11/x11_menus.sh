#!/bin/sh
# Menus on an X server of the test's own (Xvfb): a pulldown menu far longer
# than the screen scrolls at both edges of its window while the button is
# held, showing a band with an arrow at each edge beyond which items lie;
# a stack read from a file answers the shortcuts of its menubar's menus
# before any of them was opened; a stack opened from a file and deleted
# while it shows loses its window, and the handler goes on.
# Usage: x11_menus.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe server

need_tools Xvfb xdotool xwininfo xwd "$python"

build_stack "$here/menus.kxs" "$work/probe"
log=$work/log

# The one window of ours on screen besides the stack's, waiting up to 3 s.
menu_window() {
    tries=0
    while [ $tries -lt 60 ]; do
        for other in $(xdotool search --onlyvisible --class KXEngine 2>/dev/null); do
            [ "$other" != "$window" ] && echo "$other" && return
        done
        tries=$((tries + 1))
        sleep 0.05
    done
}

# The bands of the menu's window: "top" and "bottom" for each edge that
# shows a band with its arrow. A row of an arrow has dark pixels only
# about the window's middle; a row of an item's label has them at its
# left.
bands() {
    xwd -id "$1" -silent >"$work/menu.xwd" 2>/dev/null
    (cd "$here" && "$python" -c "
import sys, pixels
image = pixels.read_xwd(sys.argv[1]).convert('L')
width, height = image.size
def arrow_rows(top):
    count = 0
    for y in range(top, top + 16):
        dark = [x for x in range(3, width - 3) if image.getpixel((x, y)) < 80]
        if dark and all(abs(x - width // 2) <= 6 for x in dark):
            count += 1
    return count
found = [name for name, top in (('top', 0), ('bottom', height - 16)) if arrow_rows(top) >= 5]
print(' '.join(found) if found else 'none')" "$work/menu.xwd")
}

# wait_bands <window> <bands>: waits until the menu shows those bands (up
# to 20 s: each step of a scroll draws the menu again), then prints what
# it shows.
wait_bands() {
    tries=0
    shown=$(bands "$1")
    while [ "$shown" != "$2" ] && [ $tries -lt 100 ]; do
        sleep 0.2
        tries=$((tries + 1))
        shown=$(bands "$1")
    done
    echo "$shown"
}

start_server
"$work/probe" "$log" "$work" >"$work/engine.out" 2>&1 &
probe=$!
if ! wait_for "$log" "started"; then
    echo "FAIL the probe did not start: $(cat "$work/engine.out")"
    exit 1
fi
window=$(xdotool search --name '^Menus' | head -n 1)

# The stack lies at 100,700 and its button at 250,760: the menu opens
# above the button, 8 pixels from the screen's top down to the button.
# With the pointer held on the button, below the menu, it scrolls fast to
# its last item: the top band shows, the bottom one does not.
xdotool mousemove 260 770 mousedown 1
menu=$(menu_window)
result "the long menu's window" "$(xwininfo -id "$menu" | awk '/Height:/ {print $NF}')" "752"
result "scrolled to its end, a band at its top" "$(wait_bands "$menu" top)" "top"
# Resting in the top band scrolls it back, one item at a time, to its
# first item: the band at the bottom shows instead.
xdotool mousemove 300 12 sleep 0.05 mousemove 300 14
result "scrolled back to its start, a band at its bottom" "$(wait_bands "$menu" bottom)" "bottom"
# The first item is under the pointer again, and the release picks it.
xdotool mousemove 300 16 sleep 0.1 mouseup 1
wait_for "$log" "menuPick Item 1"
result "the item picked after scrolling back" "$(grep 'menuPick' "$log")" "menuPick Item 1"

# A stack opened from its file and deleted while it shows: its window
# goes, and the same handler opens another stack by its file.
xdotool mousemove 200 850 click 1
xdotool key d
wait_for "$log" "deleted false Plain"
result "the deleted stack's handler went on" "$(grep -E '^(opened|deleted)' "$log")" "opened true
deleted false Plain"
result "the deleted stack's window went" "$(xdotool search --onlyvisible --name '^Barred' | wc -l)" "0"

# The stack with a menubar, read from its file: control-Q picks "Quit"
# from its File menu, which was never opened.
xdotool key b
wait_for "$log" "barred"
barred=$(xdotool search --onlyvisible --name '^Barred' | head -n 1)
xdotool windowfocus "$barred"
sleep 0.2
xdotool key ctrl+q
wait_for "$log" "menuPick Quit"
result "the menubar's shortcut" "$(grep 'menuPick Quit' "$log")" "menuPick Quit"

sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
