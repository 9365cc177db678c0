#!/bin/sh
# New windows for a stack on an X server of the test's own (Xvfb, no
# window manager): its style, decorations and resizable reach the window
# the stack gets for them as the server's clients read its properties,
# and full screen gives a frameless window of the monitor's size in the
# full-screen state, then the window the stack had.
# Usage: x11_recreate.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe server

need_tools Xvfb xdotool xwininfo xprop

build_stack "$here/recreate.kxs" "$work/probe"
log=$work/log

# The window's geometry as WIDTHxHEIGHT+X+Y.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        /Width:/ {w = $NF} /Height:/ {h = $NF} END {printf "%sx%s+%s+%s\n", w, h, x, y}'
}

# press <key>: gives the stack's window the focus, presses the key and
# waits for the stack's line; $window becomes the window the stack has
# then and $rect its rectangle.
press() {
    xdotool windowfocus "$window"
    sleep 0.05
    xdotool key "$1"
    tries=0
    until grep -q "^$1 " "$log" 2>/dev/null; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ]; then
            echo "FAIL no answer to $1: $(cat "$log")"
            failures=$((failures + 1))
            return 1
        fi
        sleep 0.05
    done
    line=$(grep "^$1 " "$log")
    : >"$log"
    previous=$window
    window=$(echo "$line" | cut -d ' ' -f 2)
    rect=$(echo "$line" | cut -d ' ' -f 3)
    sleep 0.1
}

start_server
"$work/probe" "$log" >"$work/engine.out" 2>&1 &
probe=$!
tries=0
until grep -q '^started' "$log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ]; then echo "FAIL the probe did not start: $(cat "$work/engine.out")"; exit 1; fi
    sleep 0.05
done
window=$(grep '^started' "$log" | cut -d ' ' -f 2)
: >"$log"
result "the document's window" "$(xprop -id "$window" _NET_WM_WINDOW_TYPE)" \
    "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL"

# A palette: a new utility window kept above the others, in the same place.
press p
[ "$window" != "$previous" ] && echo "ok   the palette has a new window" ||
    { echo "FAIL the palette kept window $window"; failures=$((failures + 1)); }
result "the palette's window type" "$(xprop -id "$window" _NET_WM_WINDOW_TYPE)" \
    "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_UTILITY"
result "the palette stays above" "$(xprop -id "$window" _NET_WM_STATE)" "_NET_WM_STATE(ATOM) = _NET_WM_STATE_ABOVE"
result "the palette's place" "$(geometry "$window")" "320x240+100+100"
result "the old window is gone" "$(xwininfo -id "$previous" >/dev/null 2>&1 && echo there || echo gone)" "gone"

# Decorations, as the Motif hints give them to a window manager (flags,
# functions, decorations): a title bar lets the window be moved, each box
# is offered for what it does, and the window can be resized (it is) with
# handles on its border; none of title, menu, minimize or maximize gives
# a frameless tool window, and "system" keeps it above the others.
press t
press d
result "decorations with a title and a close box" "$(xprop -id "$window" _MOTIF_WM_HINTS)" \
    "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x26, 0xe, 0x0, 0x0"
result "a titled window's type" "$(xprop -id "$window" _NET_WM_WINDOW_TYPE)" \
    "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL"
press n
result "decorations without a title" "$(xprop -id "$window" _MOTIF_WM_HINTS)" \
    "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x2, 0x6, 0x0, 0x0"
press s
result "system decorations: frameless" "$(xprop -id "$window" _MOTIF_WM_HINTS)" \
    "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x2, 0x6, 0x0, 0x0"
result "system decorations: a tool window" "$(xprop -id "$window" _NET_WM_WINDOW_TYPE)" \
    "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_UTILITY"
result "system decorations: above the others" "$(xprop -id "$window" _NET_WM_STATE)" \
    "_NET_WM_STATE(ATOM) = _NET_WM_STATE_ABOVE"
press a
result "every decoration" "$(xprop -id "$window" _MOTIF_WM_HINTS)" \
    "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x3e, 0x7e, 0x0, 0x0"
result "every decoration: a normal window" "$(xprop -id "$window" _NET_WM_WINDOW_TYPE)$(xprop -id "$window" _NET_WM_STATE)" \
    "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL_NET_WM_STATE:  not found."
# Not resizable: the window's size is both its smallest and its largest.
press r
hints=$(xprop -id "$window" WM_NORMAL_HINTS | grep -E 'minimum|maximum' | tr -s '\t ' ' ')
result "a window that cannot be resized" "$hints" " program specified minimum size: 320 by 240
 program specified maximum size: 320 by 240"

# Full screen and back.
press f
result "full screen covers the screen" "$(geometry "$window")" "1280x1024+0+0"
result "the stack takes the screen's size" "$rect" "0,0,1280,1024"
result "the full-screen state" "$(xprop -id "$window" _NET_WM_STATE)" "_NET_WM_STATE(ATOM) = _NET_WM_STATE_FULLSCREEN"
press w
result "out of full screen" "$(geometry "$window")" "320x240+100+100"
result "the stack's rectangle back" "$rect" "100,100,420,340"
result "no full-screen state" "$(xprop -id "$window" _NET_WM_STATE)" "_NET_WM_STATE:  not found."

sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
