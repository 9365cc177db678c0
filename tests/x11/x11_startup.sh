#!/bin/sh
# The project's main stack on an X server of the test's own (Xvfb): it
# opens in its window by itself once startUp has run, though its script
# never asks for it; the engine runs until it closes. A window another
# program destroys closes its stack, and going to the stack again opens it
# in a new window.
# Usage: x11_startup.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" project server

need_tools Xvfb xdotool xwininfo "$python"

log=$work/log

# mapped <name> <window>: the window is mapped (waited for).
mapped() {
    tries=0
    until xwininfo -id "$2" 2>/dev/null | grep -q 'Map State: IsViewable'; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then
            echo "FAIL $1: $(xwininfo -id "$2" 2>&1)"
            failures=$((failures + 1))
            return 1
        fi
        sleep 0.05
    done
    echo "ok   $1"
}

# window_of <line start>: sets $window to the window id at the end of the
# log's last line so beginning (waited for); empty when none comes.
window_of() {
    window=""
    tries=0
    until line=$(grep "^$1 " "$log" 2>/dev/null | tail -n 1) && [ -n "$line" ]; do
        tries=$((tries + 1))
        [ $tries -gt 200 ] && return
        sleep 0.05
    done
    window=${line##* }
}

# ends <name>: the engine ends with status 0 (waited for up to 10 s).
ends() {
    tries=0
    while kill -0 "$project" 2>/dev/null && [ $tries -lt 200 ]; do
        tries=$((tries + 1))
        sleep 0.05
    done
    if kill -0 "$project" 2>/dev/null; then
        echo "FAIL $1: the engine still runs"
        failures=$((failures + 1))
        return
    fi
    wait "$project"
    status=$?
    project=""
    if [ $status -eq 0 ]; then echo "ok   $1"; else echo "FAIL $1: status $status"; failures=$((failures + 1)); fi
}

start_server

# ---- a main stack whose script only answers openStack --------------------------------
cat >"$work/alone.kxs" <<'KXS'
script "Alone"
on openStack
  put "openStack" & return after URL ("binfile:" & $1)
end openStack
KXS
build_stack "$work/alone.kxs" "$work/alone"
: >"$log"
"$work/alone" "$log" >"$work/engine.out" 2>&1 &
project=$!
if ! wait_for "$log" openStack; then
    echo "FAIL the main stack never opened: $(cat "$log") $(grep -v makecontext "$work/engine.out")"
    exit 1
fi
window=$(xdotool search --sync --name '^Alone' | head -n 1)
mapped "the main stack opens in its window by itself" "$window"
"$python" "$here/xwm.py" close "$window"
ends "the engine ends when its main stack's window is closed"

# ---- a window destroyed by another program --------------------------------------------
cat >"$work/destroyed.kxs" <<'KXS'
script "Destroyed"
local sClosed
on note pText
  put pText & return after URL ("binfile:" & $1)
end note
on openStack
  set the backgroundColor of this stack to "#3366CC"
  -- The window is made once the opening messages have run.
  send "opened" to me in 0 milliseconds
end openStack
on opened
  note "opened" && the windowId of this stack
end opened
on closeStackRequest
  note "closeStackRequest"
  pass closeStackRequest
end closeStackRequest
on closeStack
  note "closeStack" && the windowId of this stack
  -- Closed the first time only by the other program: back in a moment.
  if sClosed is empty then send "reopen" to me in 100 milliseconds
  put true into sClosed
end closeStack
on reopen
  go this stack
end reopen
KXS
build_stack "$work/destroyed.kxs" "$work/destroyed"
: >"$log"
"$work/destroyed" "$log" >"$work/engine.out" 2>&1 &
project=$!
window_of opened
first=$window
[ -n "$first" ] || { echo "FAIL the stack never opened"; exit 1; }
mapped "the stack's first window" "$first"
: >"$log"
xdotool windowclose "$first"
window_of opened
second=$window
if [ -z "$second" ]; then
    echo "FAIL the stack was not opened again: $(cat "$log")"
    failures=$((failures + 1))
else
    expected="closeStack $first
opened $second"
    if [ "$(cat "$log")" = "$expected" ] && [ "$second" != "$first" ]; then
        echo "ok   a destroyed window closes its stack, which opens in a new window again"
    else
        echo "FAIL destroyed window: got [$(cat "$log")], wanted [$expected] with a new window"
        failures=$((failures + 1))
    fi
    mapped "the new window is mapped" "$second"
    # The new window shows the card: its colour at the middle.
    xwd -id "$second" -silent >"$work/second.xwd"
    colour=$("$python" -c 'import sys; sys.path.insert(0, sys.argv[1]); import pixels
image = pixels.read_xwd(sys.argv[2]); print("%02X%02X%02X" % image.getpixel((image.width // 2, image.height // 2)))' \
        "$here" "$work/second.xwd")
    if [ "$colour" = "3366CC" ]; then echo "ok   the new window shows the card"; else
        echo "FAIL the new window shows $colour"; failures=$((failures + 1)); fi
    : >"$log"
    "$python" "$here/xwm.py" close "$second"
    check "closed by the window manager" "$log" "closeStackRequest
closeStack $second"
fi
ends "the engine ends when the stack closes again"

sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
