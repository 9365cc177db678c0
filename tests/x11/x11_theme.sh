#!/bin/sh
# The desktop theme on an X server of the test's own (Xvfb): the engine
# draws push buttons, check boxes, radio buttons, a field, tabs and
# scrollbars in the Windows 95 look and in the desktop theme ("Appearance
# Manager"), and the oracle compares the themed picture with GTK's own
# drawing of the same widgets in the same states. The look the engine
# reports follows each change. A pulldown menu opened in the theme, its
# second item armed, shows the desktop's menu colours as GTK's own menu
# has them, but for a hilite colour the user set in the registry store.
# A progress bar, a slider, an option menu, a combo box and a group box
# are held against GTK's own likewise, and the tooltip shown by resting
# the pointer on the progress bar against GTK's tooltip. A menu item that
# is checked shows the desktop's check mark in the menu's text colour. The
# combo box's list shows its selected line in the desktop's selection
# colour.
# The stack's menu bar, one of its menus lit, is GTK's menu bar.
# Usage: x11_theme.sh <kxengine> <mkinstaller> <theme_oracle>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe server
oracle=$3

need_tools Xvfb xdotool xwininfo xwd /usr/bin/python3

# The toolkit without the accessibility bus, virtual file systems or a
# settings service: none runs beside the test's X server.
toolkit="env NO_AT_BRIDGE=1 GIO_USE_VFS=local GSETTINGS_BACKEND=memory"

build_stack "$here/theme.kxs" "$work/probe"
cp "$(dirname "$engine")/libkxgtk.so" "$work/" 2>/dev/null
log=$work/log

# menu_dump <png> [<x> <y>]: the menu under the pulldown button at the
# point (the colours menu's when none is given) opened, its second item
# armed, its window saved as a PNG, and the item picked.
menu_dump() {
    # A menu or tooltip shown before closes first.
    tries=0
    while [ -n "$(xdotool search --onlyvisible --class KXEngine 2>/dev/null | grep -vx "$window")" ] &&
            [ $tries -lt 60 ]; do
        tries=$((tries + 1))
        sleep 0.05
    done
    xdotool mousemove "${2:-380}" "${3:-260}" mousedown 1
    menu_window=
    tries=0
    # Bounded at about 20 s: on a loaded machine the menu can take seconds.
    while [ -z "$menu_window" ] && [ $tries -lt 400 ]; do
        menu_window=$(xdotool search --onlyvisible --class KXEngine 2>/dev/null | grep -vx "$window" | head -n 1)
        tries=$((tries + 1))
        sleep 0.05
    done
    if [ -z "$menu_window" ]; then
        xdotool mouseup 1
        return
    fi
    eval "$(xwininfo -id "$menu_window" | awk '/Absolute upper-left X/ {print "mx=" $NF}
        /Absolute upper-left Y/ {print "my=" $NF} /Height:/ {print "mh=" $NF}')"
    xdotool mousemove $((mx + 20)) $((my + mh / 2))
    sleep 0.15
    xwd -id "$menu_window" -silent >"$work/menu.xwd" 2>/dev/null && (cd "$here" && $python pixels.py topng "$work/menu.xwd" "$1")
    xdotool mouseup 1
}

# tip_dump <png>: the pointer rests on the progress bar until its tooltip
# shows, whose window is saved as a PNG; the probe is told it may go on.
tip_dump() {
    window=$(xdotool search --name '^Theme' | head -n 1)
    xdotool mousemove 560 118 sleep 0.1 mousemove 570 119
    tip=
    tries=0
    while [ -z "$tip" ] && [ $tries -lt 100 ]; do
        tip=$(xdotool search --onlyvisible --name '^Tool Tip$' 2>/dev/null | head -n 1)
        tries=$((tries + 1))
        sleep 0.05
    done
    if [ -n "$tip" ]; then
        # The tooltip draws itself once it is mapped.
        sleep 0.3
        xwd -id "$tip" -silent >"$work/tip.xwd" 2>/dev/null && (cd "$here" && $python pixels.py topng "$work/tip.xwd" "$1")
    fi
    xdotool mousemove 50 50
    : >"$log-tip-taken"
}

start_server
# The registry store of the test's own, empty at first.
XDG_CONFIG_HOME=$work/config $toolkit ASAN_OPTIONS=detect_leaks=0 timeout 200 "$work/probe" "$log" \
    >"$work/engine.out" 2>&1 &
probe=$!
wait_for "$log" "tooltip ready" && tip_dump "$log-tip.png"
if wait_for "$log" "menu ready"; then
    window=$(xdotool search --name '^Theme' | head -n 1)
    menu_dump "$log-marks.png" 380 300
    menu_dump "$log-combo.png" 600 232
    menu_dump "$log-menu.png"
    wait_for "$log" "registry set" && menu_dump "$log-menu-user.png"
fi
wait_for "$log" "done"
wait "$probe"
probe=
expected="look Windows 95
look Appearance Manager
tooltip ready
look Windows 95
menu ready
menuPick Two
registry set
menuPick Two
done"
got=$(cat "$log" 2>/dev/null)
if [ "$got" = "$expected" ]; then
    echo "ok   the look follows the desktop theme"
else
    echo "FAIL the looks reported: [$got], wanted [$expected]; engine said: $(cat "$work/engine.out")"
    failures=$((failures + 1))
fi
if ! cmp -s "$log-plain.png" "$log-theme.png"; then
    echo "ok   the theme changes the picture"
else
    echo "FAIL the themed picture is the plain one"
    failures=$((failures + 1))
fi
$toolkit ASAN_OPTIONS=detect_leaks=0 "$oracle" "$log-theme.png" "$log-menu.png" "$log-menu-user.png" 12,200,34 \
    "$log-tip.png" "$log-marks.png" "$log-combo.png" ||
    failures=$((failures + 1))
# Kept for a look when something failed.
[ $failures -eq 0 ] ||
    { cp "$log-theme.png" "$log-plain.png" "$log-menu.png" "$log-menu-user.png" "$log-tip.png" "$log-marks.png" \
          "$log-combo.png" \
          "${TMPDIR:-/tmp}/" \
          2>/dev/null; exit 1; }
exit 0
