#!/bin/sh
# Stacks in real windows on an X server of the test's own (Xvfb): the
# opening messages and the mapped window, pointer and keyboard input as
# the stack's handlers see it, the window moved and sized by the server's
# clients and by script (also again before the server answered), iconified,
# restored and closed as a window manager would, the abort key ending a
# runaway script, a screenshot of the window against the engine's own
# picture of the card, the monitors the server lists, and the engine
# ending normally when the server goes.
# Usage: x11_windows.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe server

need_tools Xvfb xdotool xwininfo xwd xprop ipcs "$python"

build_stack "$here/probe.kxs" "$work/probe"
log=$work/log



start_server
"$work/probe" "$log" >"$work/engine.out" 2>&1 &
probe=$!
wait_for "$log" "started 0,0,1280,1024"
window=$(xdotool search --name '^Probe' | head -n 1)
# The stack sized by startUp before it opens hears of it too.
check "opening messages" "$log" "resizeStack 320,240,256,256
preOpenStack
preOpenCard
openStack
openCard
started 0,0,1280,1024"
info=$(xwininfo -id "$window" 2>&1)
case $info in
*'"Probe *"'*'Absolute upper-left X:  100'*'Absolute upper-left Y:  100'*'Width: 320'*'Height: 240'*'Map State: IsViewable'*)
    echo "ok   the window is mapped with the stack's title, place and size" ;;
*)  echo "FAIL window: $info"; failures=$((failures + 1)) ;;
esac

# Pixels go through shared memory: the engine's segment is attached and
# already marked removed, so that it goes with the two processes.
segments=$(ipcs -m -p | awk -v pid="$probe" '$3 == pid {print $1}')
states=$(for id in $segments; do ipcs -m | awk -v id="$id" '$2 == id {print $NF}'; done | sort -u)
if [ -n "$segments" ] && [ "$states" = "dest" ]; then echo "ok   shared memory for the pixels"; else
    echo "FAIL shared memory: segments [$segments], states [$states]"; failures=$((failures + 1)); fi

xdotool key F9
check "the stack's window id" "$log" "windowId $window
rawKeyDown 65478"

# Pointer buttons, double clicks within and outside the interval, and the wheel.
xdotool mousemove 300 300
for button in 1 2 3; do
    xdotool click $button
    check "button $button" "$log" "mouseDown $button
mouseUp $button"
done
clicks_at 300 300 1 2
check "a double click" "$log" "mouseDown 1
mouseUp 1
mouseDoubleDown 1
mouseDoubleUp 1"
xdotool click 1 sleep 0.4 click 1
check "two clicks outside the interval" "$log" "mouseDown 1
mouseUp 1
mouseDown 1
mouseUp 1"
xdotool click 4 click 5 click 6 click 7
check "the wheel" "$log" "rawKeyDown 65309
rawKeyDown 65308
rawKeyDown 65311
rawKeyDown 65310"

# Keys: each key xdotool presses and what the stack is sent for it, all
# pressed in one go and checked as one log.
keys=""
expected=""
key() {
    keys="$keys $1"
    expected="$expected${expected:+
}$2"
}
key a "rawKeyDown 97
keyDown a"
key shift+a "rawKeyDown 65505
rawKeyDown 65
keyDown A"
key shift+1 "rawKeyDown 65505
rawKeyDown 33
keyDown !"
key semicolon "rawKeyDown 59
keyDown ;"
key bracketleft "rawKeyDown 91
keyDown ["
key Return "rawKeyDown 65293"
key KP_Enter "rawKeyDown 65421"
key Tab "rawKeyDown 65289"
key Escape "rawKeyDown 65307"
key BackSpace "rawKeyDown 65288"
key Delete "rawKeyDown 65535"
key Home "rawKeyDown 65360"
key Left "rawKeyDown 65361"
key Down "rawKeyDown 65364"
key Next "rawKeyDown 65366"
key F1 "rawKeyDown 65470"
key F12 "rawKeyDown 65481"
key KP_Add "rawKeyDown 65451
keyDown +"
key space "rawKeyDown 32
keyDown  "
# shellcheck disable=SC2086
xdotool key $keys
check "the key table" "$log" "$expected"

# The focus going to another program's window (here the root window)
# suspends the application; coming back resumes it.
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
xdotool windowfocus "$root"
check "the focus leaves for another program" "$log" "suspend"
xdotool windowfocus "$window"
check "the focus comes back" "$log" "resume"

# The window moved and sized by a client of the server, then by script.
xdotool windowmove "$window" 50 60
check "moved by the server" "$log" "moveStack 50,60"
# The screenshot of the window against the engine's picture of the card.
shows_card() {
    xdotool key F7
    check "snapshot taken $1" "$log" "snapshot
rawKeyDown 65476"
    xwd -id "$window" -silent >"$work/window.xwd"
    if differing=$("$python" "$here/pixels.py" compare "$work/window.xwd" "$log.png"); then
        echo "ok   the window shows the card's pixels $1"
    else
        echo "FAIL screenshot $1: $differing pixels differ"
        failures=$((failures + 1))
    fi
}
xdotool windowsize "$window" 500 400
check "sized by the server" "$log" "resizeStack 500,400,320,240"
shows_card "after it grew from outside"
# The window follows the stack's rectangle: its place and size as
# xwininfo gives them (waited for, as the window moves after the handler).
window_at() {
    tries=0
    until info=$(xwininfo -id "$window" 2>&1) &&
        case $info in *"upper-left X:  $2"*"upper-left Y:  $3"*"Width: $4"*"Height: $5"*) true ;; *) false ;; esac; do
        tries=$((tries + 1))
        if [ $tries -gt 40 ]; then
            echo "FAIL $1: $info"; failures=$((failures + 1)); return
        fi
        sleep 0.05
    done
    echo "ok   $1"
}
xdotool key F5
check "placed by script" "$log" "resizeStack 400,300,500,400
rawKeyDown 65474"
window_at "the window follows the stack's rectangle" 200 150 400 300
# Set while the screen is locked: told once, and the window follows on unlocking.
xdotool key F4
check "placed by script under a lock" "$log" "resizeStack 360,290,400,300
rawKeyDown 65473"
window_at "the window follows once the screen is unlocked" 240 160 360 290
# Set again before the server has moved the window: the server's word on
# the first rectangle comes after the second was asked for, and is no
# news; each size is told once and the window ends at the last rectangle.
xdotool key F2
check "placed twice in a row" "$log" "resizeStack 300,250,360,290
resizeStack 420,330,300,250
rawKeyDown 65471"
window_at "the window ends at the second rectangle" 220 170 420 330
xdotool key F3
check "placed three times, twice under a lock" "$log" "resizeStack 300,200,420,330
resizeStack 440,310,300,200
resizeStack 500,350,440,310
rawKeyDown 65472"
window_at "the window ends at the third rectangle" 130 120 500 350
# Sizes from outside after those are still told, once each; the strip a
# larger window gains shows the card.
xdotool windowsize "$window" 560 400
check "grown by the server after the script" "$log" "resizeStack 560,400,500,350"
shows_card "after it grew after the script"
xdotool windowsize "$window" 480 330
check "sized by the server after the script" "$log" "resizeStack 480,330,560,400"

shows_card "after the script sized it"

# The backdrop: a window of the screen's width behind the stack's, whose
# clicks reach the stack as mouseDownInBackdrop and
# mouseUpInBackdrop; clicks on the stack's window still reach the stack.
xdotool key F10
check "the backdrop set" "$log" "rawKeyDown 65479"
backdrop=$(xdotool search --onlyvisible --class KXEngine | grep -vx "$window" | head -n 1)
geometry=$(xwininfo -id "$backdrop" 2>&1 | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {printf "%sx%s+%s+%s\n", w, h, x, y}')
if [ "$geometry" = "1280x1022+0+0" ]; then echo "ok   the backdrop's window"; else
    echo "FAIL the backdrop's window: [$geometry]"; failures=$((failures + 1)); fi
xdotool mousemove 30 30 click 1 click 3 mousemove 560 420 click 1
check "clicks on the backdrop and on the window" "$log" "mouseDownInBackdrop 1
mouseUpInBackdrop 1
mouseDownInBackdrop 2
mouseUpInBackdrop 2
mouseDown 1
mouseUp 1"
xdotool key F11
check "the backdrop taken away" "$log" "rawKeyDown 65480"
result=$(xdotool search --onlyvisible --class KXEngine | grep -cvx "$window")
if [ "$result" = "0" ]; then echo "ok   the backdrop's window hidden"; else
    echo "FAIL backdrop still shown"; failures=$((failures + 1)); fi

# Iconified and restored as a window manager does it: the focus goes
# with the window, and so the application is suspended and resumed.
"$python" "$here/xwm.py" iconify "$window"
check "iconified" "$log" "iconifyStack
suspend"
"$python" "$here/xwm.py" restore "$window"
check "restored" "$log" "uniconifyStack
resume"

# The abort key ends a script that would run forever; input works after.
xdotool key F6
wait_for "$log" looping
xdotool key ctrl+period
# (Away from the last click on the window, so the two make no double click.)
xdotool mousemove 548 410 click 1
check "the abort key stops a running script" "$log" "looping
mouseDown 1
mouseUp 1"

# Two monitors, the left one primary (the whole screen stays listed last).
"$python" "$here/xwm.py" monitors
xdotool key F8
check "monitors" "$log" "screens 0,0,640,1024
640,0,1280,1024
0,0,1280,1024
rawKeyDown 65477"

# The focus on a window of the engine's own process (as the desktop's
# dialogs are, made over a connection of their own) keeps the
# application active.
xprop -root -f _NET_WM_PID 32c -set _NET_WM_PID "$probe"
xdotool windowfocus "$root"
xdotool windowfocus "$window"
xdotool key F9
check "a window of the engine's own process keeps it active" "$log" "windowId $window
rawKeyDown 65478"

# Closing the window: closeStackRequest, then the stack closes and, with
# no stack left, the engine shuts down.
"$python" "$here/xwm.py" close "$window"
check "closed by the window manager" "$log" "closeStackRequest
closeStack
shutDown"
wait "$probe"
status=$?
probe=""
if [ $status -eq 0 ]; then echo "ok   the engine ends"; else echo "FAIL engine status $status"; failures=$((failures + 1)); fi

# An engine killed outright leaves no shared memory behind.
"$work/probe" "$log" >"$work/engine.out" 2>&1 &
probe=$!
wait_for "$log" "started 0,0,1280,1024"
killed=$probe
kill -KILL "$probe"
wait "$probe" 2>/dev/null
probe=""
sleep 0.2
left=$(ipcs -m -p | awk -v pid="$killed" '$3 == pid {print $1}')
if [ -z "$left" ]; then echo "ok   no shared memory left by a killed engine"; else
    echo "FAIL segments left by a killed engine: $left"; failures=$((failures + 1)); fi

# The server going away ends the engine through its normal shutdown.
: >"$log"
"$work/probe" "$log" >"$work/engine.out" 2>&1 &
probe=$!
wait_for "$log" "started 0,0,1280,1024"
: >"$log"
kill "$server"
wait "$server" 2>/dev/null
server=""
wait "$probe"
status=$?
probe=""
got=$(cat "$log")
if [ $status -eq 0 ] && [ "$got" = "closeStack" ]; then
    echo "ok   a lost display ends the engine normally"
else
    echo "FAIL lost display: status $status, log [$got], $(grep -v makecontext "$work/engine.out")"
    failures=$((failures + 1))
fi

sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
