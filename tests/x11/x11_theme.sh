#!/bin/sh
# The desktop theme on an X server of the test's own (Xvfb): the engine
# draws push buttons, check boxes, radio buttons, a field, tabs and
# scrollbars in the Windows 95 look and in the desktop theme ("Appearance
# Manager"), and the oracle compares the themed picture with GTK's own
# drawing of the same widgets in the same states. The look the engine
# reports follows each change.
# Usage: x11_theme.sh <kxengine> <mkinstaller> <theme_oracle>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" server
oracle=$3

need_tools Xvfb

# The toolkit without the accessibility bus, virtual file systems or a
# settings service: none runs beside the test's X server.
toolkit="env NO_AT_BRIDGE=1 GIO_USE_VFS=local GSETTINGS_BACKEND=memory"

build_stack "$here/theme.kxs" "$work/probe"
cp "$(dirname "$engine")/libkxgtk.so" "$work/" 2>/dev/null
log=$work/log

start_server
$toolkit ASAN_OPTIONS=detect_leaks=0 timeout 60 "$work/probe" "$log" >"$work/engine.out" 2>&1
expected="look Windows 95
look Appearance Manager
look Windows 95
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
$toolkit ASAN_OPTIONS=detect_leaks=0 "$oracle" "$log-theme.png" || failures=$((failures + 1))
# Kept for a look when something failed.
[ $failures -eq 0 ] || { cp "$log-theme.png" "$log-plain.png" "${TMPDIR:-/tmp}/" 2>/dev/null; exit 1; }
exit 0
