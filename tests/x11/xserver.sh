# Sourced by the tests that need an X server of their own. Before sourcing,
# the test sets $work (its temporary folder); start_server then starts Xvfb
# on a display number nobody uses, sets $server to its process id and
# exports DISPLAY once xdotool can reach it. The test's cleanup kills
# "$server". Extra arguments go to Xvfb after the screen (for example
# "+extension RANDR" or a second screen).

start_server() {
    number=90
    while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
        number=$((number + 1))
    done
    Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp "$@" >"$work/xvfb.log" 2>&1 &
    server=$!
    DISPLAY=":$number"
    export DISPLAY
    tries=0
    until xdotool getmouselocation >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 "$server" 2>/dev/null; then
            echo "FAIL Xvfb could not start on :$number: $(cat "$work/xvfb.log")"
            exit 1
        fi
        sleep 0.05
    done
}
