#!/bin/sh
# The status icon in a system tray (tests/x11/tray_host) on an X server
# of the test's own: without a tray nothing is shown; a tray that starts
# later takes the icon with its picture and its tooltip cut to 63
# characters; clicks and double clicks of each button reach the stack as
# statusIcon messages; a right press with a menu opens it, and an item is
# picked with the pointer or the keys; the icon is renamed by script,
# docks again in a new tray after its tray was killed, and is removed by
# script.
# Usage: x11_statusicon.sh <kxengine> <mkinstaller> <tray_host>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" host app server
tray=$3

need_tools Xvfb xdotool xwininfo xprop "$python"

build_stack "$here/tray.kxs" "$work/tray"
log=$work/log
traylog=$work/tray.log
# A red 8x8 PNG.
"$python" - "$work/red.png" <<'PY'
import struct, sys, zlib
side = 8
rows = b"".join(b"\0" + bytes([255, 0, 0, 255]) * side for _ in range(side))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
                             chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY



tip=$(printf '%s' "A tooltip of seventy characters, which is more than the tray can show" | cut -c1-63)
start_server
"$work/tray" "$log" "$work/red.png" >"$work/engine.out" 2>&1 &
app=$!
check "the icon is set without a tray, and no error" "$log" "started [] true"
info=$(xwininfo -name "$tip" 2>&1)
case $info in
*'Map State: IsUnMapped'*) echo "ok   without a tray the icon is not shown" ;;
*)  echo "FAIL without a tray: $info"; failures=$((failures + 1)) ;;
esac

"$tray" "$traylog" &
host=$!
check "a tray that starts takes the icon, its picture and its tooltip cut" "$traylog" "ready
dock $tip ff0000"

# Clicks on the icon (at 1000,0 in the tray's window).
xdotool mousemove 1010 10
for button in 1 3 2; do
    xdotool click $button
    number=$button
    [ $button = 3 ] && number=2
    [ $button = 2 ] && number=3
    check "a click of button $button" "$log" "statusIconClick $number"
done
clicks_at 1010 10 1 2
check "a double click: one click, one double click" "$log" "statusIconClick 1
statusIconDoubleClick 1"
xdotool click 1 sleep 0.4 click 1
check "two clicks apart" "$log" "statusIconClick 1
statusIconClick 1"

# Keys to the stack's window: a menu, a new tooltip, no icon.
window=$(xdotool search --name '^Tray' | head -n 1)
xdotool mousemove 200 150 click 1 key F6
check "a menu is set" "$log" "key 65475"
xdotool mousemove 1010 10 mousedown 3
check "a right press with a menu opens it" "$log" "statusIconMenuOpening"
xdotool mouseup 3
# The menu opens at the pointer: a click just inside its first item,
# Open, picks it by its tag, once the menu's window is there (up to 10 s:
# "statusIconMenuOpening" comes before the menu is shown).
xdotool mousemove 1040 20
tries=0
until xprop -id "$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')" WM_CLASS 2>/dev/null |
        grep -q KXEngine || [ $tries -ge 200 ]; do
    tries=$((tries + 1))
    sleep 0.05
done
xdotool click 1
check "an item picked from the icon's menu" "$log" "statusIconMenuPick open"
# The menu has the keyboard: Down, Down goes over the separator and the
# disabled item to Quit, which Return picks. The second right press comes
# past the double-click interval (250 ms) after the first: on a quick
# machine the pick between them took less, and the icon saw a double click.
sleep 0.3
xdotool mousemove 1010 10 mousedown 3
check "the menu opens again" "$log" "statusIconMenuOpening"
xdotool mouseup 3 sleep 0.2 key Down Down Return
check "an item picked with the keys" "$log" "statusIconMenuPick quit"
sleep 0.1
: >"$log"
xdotool mousemove 200 150 key F7
check "a new tooltip" "$log" "key 65476"
check "the tray hears of the new tooltip" "$traylog" "name Short tip"
# The tray is killed, taking the icon window it embedded with it: the
# icon docks again, with its picture and tip, in the next tray, and its
# clicks still reach the stack.
kill -9 "$host"
wait "$host" 2>/dev/null
: >"$traylog"
"$tray" "$traylog" &
host=$!
check "the icon docks again in the next tray after its tray was killed" "$traylog" "ready
dock Short tip ff0000"
xdotool mousemove 1010 10 click 1
check "a click on the icon docked again" "$log" "statusIconClick 1"
xdotool mousemove 200 150 key F5
check "the icon is removed" "$log" "key 65474"
check "the tray loses the icon" "$traylog" "gone"

stop_app
sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
