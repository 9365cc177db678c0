#!/bin/sh
# Input-method composition through real X input on an X server of the
# test's own (Xvfb), with an input method server speaking the X input
# method protocol (xim_server: it composes each letter typed as a Greek
# letter until space finishes the text or Escape drops it): the text being
# composed stands in the field at the caret, underlined, without
# "textChanged"; the input method is told where to show its candidates
# (the caret's bottom left); finishing types the text once, dropping takes
# it away, and a click away from it finishes it as it stands; the server
# killed and started again: keys go on plainly, then compose again; an
# engine started before the server takes it when it comes. Also the
# screen type the display reports: the class of the
# server's default visual (TrueColor, or DirectColor on a server made so).
# Usage: x11_composition.sh <kxengine> <mkinstaller> <xim_server>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe ims server
ximserver=$3

need_tools Xvfb xdotool xwd "$python"

build_stack "$here/compose.kxs" "$work/probe"
log=$work/log
imlog=$work/im.log

# underline <name> <wanted>: the row at the bottom of the composed
# characters' line in the window (the composed rectangle the stack last
# reported) is drawn ("drawn": most of it differs from the field's white
# background, while the same row under the text before it is white) or is
# not ("plain": all of it is white).
underline() {
    xwd -id "$window" -silent >"$work/window.xwd"
    got=$(cd "$here" && "$python" -c "
import sys, pixels
image = pixels.read_xwd(sys.argv[1])
left, top, right, bottom = [int(v) for v in sys.argv[2].split(',')]
row = bottom - 1
under = [image.getpixel((x, row)) for x in range(left + 1, right - 1)]
before = [image.getpixel((x, row)) for x in range(15, left - 2)]
white = (255, 255, 255)
share = sum(1 for p in under if p != white) / max(1, len(under))
if any(p != white for p in before): print('drawn under the text before')
elif share > 0.8: print('drawn')
elif share == 0: print('plain')
else: print('drawn on %.2f of the row' % share)" "$work/window.xwd" "$composed" 2>&1)
    result "$1" "$got" "$2"
}

start_server
: >"$imlog"
"$ximserver" "$imlog" >"$work/im.out" 2>&1 &
ims=$!
if ! wait_for "$imlog" "ready"; then
    echo "FAIL the input method server did not start: $(cat "$work/im.out")"
    exit 1
fi
: >"$imlog"
XMODIFIERS=@im=kxtest "$work/probe" "$log" >"$work/engine.out" 2>&1 &
probe=$!
if ! wait_for "$log" "started"; then
    echo "FAIL the probe did not start: $(cat "$work/engine.out")"
    exit 1
fi
: >"$log"
window=$(xdotool search --name '^Compose' | head -n 1)

# shellcheck disable=SC2046
xdotool mousemove $(awk '$1 == "text" {print $2}' "$log.at" | tr , ' ') click 1
check "a click places the caret after the text" "$log" "selectionChanged char 3 to 2 of field 1"

# Two letters composed: the field shows them at the caret, the caret after
# them, and says nothing of a change yet.
xdotool type --delay 150 "xy"
wait_for "$imlog" "preedit ψω 2" || true
result "the composed text stands in the field" "$(report F1 text)" "text abψω|char 5 to 4 of field 1"
places=$(report F2 composed)
composed=$(printf '%s\n' "$places" | sed -n 's/^composed //p')
underline "the composed text is underlined in the window" drawn
# The input method was told, for each state, where the caret's bottom
# left is: after the composition's first and then its second letter.
right=$(echo "$composed" | cut -d, -f3)
bottom=$(echo "$composed" | cut -d, -f4)
preedits=$(grep -c '^preedit ' "$imlog")
result "the candidates go below the caret" "$(grep '^spot ' "$imlog" | tail -n 1)" "spot $right $bottom"
result "the input method drew twice" "$preedits" "2"
: >"$imlog"

# Space finishes the text: it is typed once, and a change is told.
xdotool key space
check "finishing types the text" "$log" "textChanged abψω"
result "the finished text stays" "$(report F1 text)" "text abψω|char 5 to 4 of field 1"
underline "no underline once finished" plain
result "the input method committed" "$(grep '^commit' "$imlog")" "commit ψω"

# A composition dropped with Escape leaves the field as it was.
: >"$imlog"
xdotool type --delay 150 "z"
wait_for "$imlog" "preedit ϊ 1" || true
result "a second composition shows" "$(report F1 text)" "text abψωϊ|char 6 to 5 of field 1"
xdotool key Escape
wait_for "$imlog" "cancel" || true
result "dropping it takes it away" "$(report F1 text)" "text abψω|char 5 to 4 of field 1"

# Keys the input method does not take reach the field as keys.
xdotool key BackSpace
check "other keys reach the field" "$log" "textChanged abψ"

# A click away from the text being composed finishes it as it stands and
# tells the input method, whose next composition starts at the click.
: >"$imlog"
xdotool type --delay 150 "q"
wait_for "$imlog" "preedit ρ 1" || true
# shellcheck disable=SC2046
xdotool mousemove $(awk '$1 == "text" {print $2}' "$log.at" | tr , ' ') click 1
wait_for "$imlog" "reset" || true
result "a click finishes the composition" "$(report F1 text)" "selectionChanged char 3 to 2 of field 1
text abψρ|char 3 to 2 of field 1"
result "the input method was told" "$(grep -c '^reset' "$imlog")" "1"
xdotool type --delay 150 "y"
wait_for "$imlog" "preedit ω 1" || true
result "the next composition starts at the click" "$(report F1 text)" "text abωψρ|char 4 to 3 of field 1"
xdotool key Escape
wait_for "$imlog" "cancel" || true
result "and is dropped there" "$(report F1 text)" "text abψρ|char 3 to 2 of field 1"

# The input method's server is killed in the middle of a composition: the
# engine lives on, the unfinished text leaves the field, and keys reach the
# field as plain keys. Once a server comes back the engine takes it again
# and its compositions show as before.
: >"$imlog"
xdotool type --delay 150 "x"
wait_for "$imlog" "preedit ψ 1" || true
result "a composition before the server ends" "$(report F1 text)" "text abψψρ|char 4 to 3 of field 1"
kill -9 "$ims"
wait "$ims" 2>/dev/null
ims=""
result "the unfinished text goes with the server" "$(report F1 text)" "text abψρ|char 3 to 2 of field 1"
xdotool key b
check "a key after the server ended reaches the field" "$log" "textChanged abbψρ"
if kill -0 "$probe" 2>/dev/null; then alive=yes; else alive=no; fi
result "the engine lives on without its input method" "$alive" "yes"
: >"$imlog"
"$ximserver" "$imlog" >>"$work/im.out" 2>&1 &
ims=$!
wait_for "$imlog" "ready" || true
wait_for "$imlog" "focus" || true
result "the engine takes the server again" "$(grep -c '^context' "$imlog")" "1"
xdotool type --delay 150 "y"
wait_for "$imlog" "preedit ω 1" || true
result "compositions show again" "$(report F1 text)" "text abbωψρ|char 5 to 4 of field 1"
xdotool key space
check "and are finished again" "$log" "textChanged abbωψρ"

# The display's screen type is the class of the server's default visual.
result "the screen type of a TrueColor server" "$(report F3 screen)" "screen TrueColor 24"
kill "$probe"
kill "$server"
wait "$server" 2>/dev/null
# The engine starts there while the input method it is told of is away: it
# types plainly, and takes the input method once its server comes.
kill "$ims" 2>/dev/null
wait "$ims" 2>/dev/null
ims=""
start_server -cc 5
: >"$log"
XMODIFIERS=@im=kxtest "$work/probe" "$log" >"$work/engine2.out" 2>&1 &
probe=$!
if wait_for "$log" "started"; then
    : >"$log"
    result "the screen type of a DirectColor server" "$(report F3 screen)" "screen DirectColor 24"
    # shellcheck disable=SC2046
    xdotool mousemove $(awk '$1 == "text" {print $2}' "$log.at" | tr , ' ') click 1
    check "a click places the caret, with no input method" "$log" "selectionChanged char 3 to 2 of field 1"
    xdotool key x
    check "keys are plain while the input method is away" "$log" "textChanged abx"
    : >"$imlog"
    "$ximserver" "$imlog" >>"$work/im.out" 2>&1 &
    ims=$!
    wait_for "$imlog" "ready" || true
    wait_for "$imlog" "focus" || true
    xdotool type --delay 150 "y"
    wait_for "$imlog" "preedit ω 1" || true
    result "the input method that came composes" "$(report F1 text)" "text abxω|char 5 to 4 of field 1"
else
    echo "FAIL the probe did not start on the second server: $(cat "$work/engine2.out")"
    failures=$((failures + 1))
fi

sanitizers_quiet "$work/engine.out" "$work/engine2.out"
[ $failures -eq 0 ]
