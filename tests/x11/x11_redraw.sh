#!/bin/sh
# The window keeps showing the card: the stack of redraw.kxs in a real
# window on an X server of the test's own, changed by script and by real
# input, its window's pixels compared after each change with the engine's
# own picture of the card (see redraw_check.cpp).
# Usage: x11_redraw.sh <kxengine> <mkinstaller> <redraw_check> <output folder> <checker arguments>...
#   random SEED STEPS   a seeded run of that many steps
#   cases               the fixed cases
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe server
checker=$3
output=$4
shift 4

need_tools Xvfb

build_stack "$here/redraw.kxs" "$work/probe"
start_server
"$work/probe" "$work" >"$work/engine.out" 2>&1 &
probe=$!
rm -rf "$output"
"$checker" "$work" "$output" "$@"
status=$?
if [ $status -ne 0 ]; then
    echo "the engine said: $(cat "$work/engine.out")"
    [ -d "$output" ] && echo "pictures of the difference: $output"
fi
exit $status
