#!/bin/sh
# The desktop's file, save, folder and colour dialogs shown by answer and
# ask on an X server of the test's own (Xvfb), driven by xdotool as a user
# would: a path typed and Return, or Escape. What the engine then has in
# "it" and the result is checked against what was typed.
# Usage: x11_dialogs.sh <kxengine> <mkinstaller>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" probe server

need_tools Xvfb xdotool
# The toolkit without the accessibility bus, virtual file systems or a
# settings service: none runs beside the test's X server.
toolkit="env NO_AT_BRIDGE=1 GIO_USE_VFS=local GSETTINGS_BACKEND=memory"

build_stack "$here/dialogs.kxs" "$work/probe"
# The module is found beside the engine that runs.
cp "$(dirname "$engine")/libkxgtk.so" "$work/" 2>/dev/null
folder=$work/files
mkdir -p "$folder/sub"
printf 'data\n' >"$folder/data.txt"
printf 'notes\n' >"$folder/notes.txt"
log=$work/log

# Waits for the dialog titled so (up to 30 s) and gives it the keyboard;
# the window's id, or nothing.
dialog() {
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -z "$window" ] && return 1
    xdotool windowfocus --sync "$window" 2>/dev/null
    # The dialog takes keys once it has drawn its first frame.
    sleep 0.3
    echo "$window"
}

# Waits until the log holds a line starting with the word (up to 20 s).
wait_answer() {
    tries=0
    until grep -q "^$1" "$log" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -gt 400 ] && return 1
        sleep 0.05
    done
    return 0
}

# check_answer <name> <word> <expected line>
check_answer() {
    wait_answer "$2"
    got=$(grep "^$2 " "$log" | head -n 1)
    if [ "$got" = "$3" ]; then
        echo "ok   $1"
    else
        echo "FAIL $1: got [$got], wanted [$3]"
        failures=$((failures + 1))
    fi
}

# type_path <title> <path>: types the path into the dialog and presses
# Return; a path typed from "/" opens the dialog's location entry.
type_path() {
    if ! dialog "$1" >/dev/null; then
        echo "FAIL no dialog titled $1 appeared"
        failures=$((failures + 1))
        return
    fi
    xdotool type --delay 8 "$2"
    sleep 0.3
    xdotool key Return
}

press() {
    if ! dialog "$1" >/dev/null; then
        echo "FAIL no dialog titled $1 appeared"
        failures=$((failures + 1))
        return
    fi
    xdotool key "$2"
}

colour=Color
start_server
$toolkit ASAN_OPTIONS=detect_leaks=0 "$work/probe" "$log" "$folder" >"$work/engine.out" 2>&1 &
probe=$!

type_path OpenTyped "$folder/data.txt"
check_answer "open dialog answers the typed path" open "open $folder/data.txt|"
press OpenEscaped Escape
check_answer "Escape cancels the open dialog" escaped "escaped |Cancel"
press SaveDefault Return
check_answer "save dialog answers its default name" save "save $folder/report.txt|"
type_path FolderTyped "$folder/sub/"
check_answer "folder dialog answers the typed folder" folder "folder $folder/sub|"
type_path OpenTypes "$folder/notes.txt"
check_answer "a dialog with types names the type in use" types "types $folder/notes.txt|Pictures"
# The chooser's "Select" button by its mnemonic (Return would open the
# editor of the custom colour in focus).
press "$colour" alt+s
check_answer "colour dialog answers its colour" color "color 10,200,30|"
press "$colour" Escape
check_answer "Escape cancels the colour dialog" colorEscaped "colorEscaped |Cancel"

if ! wait_answer done; then
    echo "FAIL the probe did not finish: $(cat "$work/engine.out")"
    failures=$((failures + 1))
fi
[ $failures -eq 0 ] || { echo "engine said: $(cat "$work/engine.out")"; exit 1; }
exit 0
