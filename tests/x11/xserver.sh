# Sourced by the tests that need an X server of their own: the start and
# end every such test shares, the server, the tools they need, and the
# engine's log lines they wait for and check. start_server starts Xvfb on
# a display number nobody uses, sets $server to its process id and
# exports DISPLAY once xdotool can reach it. Extra arguments go to Xvfb
# after the screen (for example "+extension RANDR" or a second screen).

# begin_test <engine> <mkinstaller> <variable>...: the engine and
# mkinstaller the test runs, a scratch folder in $work, no failures yet;
# when the test ends, however it ends, the processes whose ids the named
# variables hold then are killed in that order and the folder removed.
begin_test() {
    engine=$1
    mkinstaller=$2
    shift 2
    test_processes="$*"
    python=/usr/bin/python3
    failures=0
    work=$(mktemp -d)
    for name in $test_processes; do
        eval "$name=''"
    done
    trap end_test EXIT INT TERM
}

# Kills the test's processes and removes its scratch folder.
end_test() {
    for name in $test_processes; do
        eval "pid=\${$name:-}"
        [ -n "$pid" ] && kill "$pid" 2>/dev/null
    done
    rm -rf "$work"
}

# build_stack <stack> <installer>: the engine with the stack as its main
# stack, or the test ends.
build_stack() {
    if ! "$mkinstaller" --engine "$engine" --main-stack "$1" --output "$2" >/dev/null; then
        echo "FAIL mkinstaller could not build $(basename "$1")"
        exit 1
    fi
}

start_server() {
    # The server takes the first free display number itself and writes it
    # to the file: two tests starting at once never share a server.
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp "$@" 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    server=$!
    # Clients start only once the server answers one: up to 30 s, however
    # loaded the machine is.
    limit=$(($(date +%s) + 30))
    until [ -s "$work/display" ] &&
            DISPLAY=":$(head -n 1 "$work/display")" xdotool getmouselocation >/dev/null 2>&1; do
        if [ "$(date +%s)" -ge $limit ] || ! kill -0 "$server" 2>/dev/null; then
            echo "FAIL Xvfb could not start: $(cat "$work/xvfb.log")"
            exit 1
        fi
        sleep 0.05
    done
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
}

# Ends the test when one of the tools it runs is missing.
need_tools() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "FAIL the X11 tests need $tool (tools/install-deps.sh installs it)"
            exit 1
        fi
    done
}

# clicks_at <x> <y> <button> <count>: the pointer moves to the screen point
# and clicks the button that many times, all given to the server at once
# (clicks.py): a double or triple click stays one however loaded the
# machine is, where xdotool's clicks can come too far apart. Each call is
# a gesture of its own: it starts 0.3 s after the last call's clicks, past
# the engine's double-click interval (250 ms), so that two calls at one
# point never make one double click however quickly the test goes on.
clicks_at() {
    [ -n "${clicks_done:-}" ] && sleep 0.3
    if ! "$python" "$here/clicks.py" "$@"; then
        echo "FAIL could not click at $1,$2"
        failures=$((failures + 1))
    fi
    clicks_done=1
}

# wait_for <file> <line>: waits until the file holds the line (up to 10 s);
# false when it never does.
wait_for() {
    tries=0
    until grep -qxF "$2" "$1" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -gt 200 ] && return 1
        sleep 0.05
    done
    return 0
}

# check <name> <file> <expected lines>: the lines written to the file since
# the last check are exactly these (the file is emptied for the next one).
check() {
    name=$1
    file=$2
    expected=$3
    # The last line may also stand earlier in the expected lines: wait for
    # as many lines as are expected too.
    wait_for "$file" "$(printf '%s\n' "$expected" | tail -n 1)"
    lines=$(printf '%s\n' "$expected" | wc -l)
    [ -z "$expected" ] && lines=0
    tries=0
    while [ "$(wc -l <"$file" 2>/dev/null || echo 0)" -lt "$lines" ] && [ $tries -lt 200 ]; do
        tries=$((tries + 1))
        sleep 0.05
    done
    got=$(cat "$file" 2>/dev/null)
    : >"$file"
    if [ "$got" = "$expected" ]; then
        echo "ok   $name"
    else
        echo "FAIL $name: got [$got], wanted [$expected]"
        failures=$((failures + 1))
    fi
}

# result <name> <got> <wanted>: one case's answer against the one wanted.
result() {
    if [ "$2" = "$3" ]; then
        echo "ok   $1"
    else
        echo "FAIL $1: got [$2], wanted [$3]"
        failures=$((failures + 1))
    fi
}

# sanitizers_quiet <file>...: a failure when the engine's output in the
# files holds a report of the address or undefined-behaviour sanitizer.
sanitizers_quiet() {
    if grep -q "ERROR: AddressSanitizer\|runtime error" "$@"; then
        echo "FAIL the sanitizers reported: $(cat "$@")"
        failures=$((failures + 1))
    fi
}

# stop_app: ends the engine the test started ($app) and waits for it.
stop_app() {
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
    app=""
}

# report <key> <word>: presses the key and waits for the stack's line
# that starts with the word; prints what the stack wrote to $log (and empties it).
report() {
    xdotool key "$1"
    tries=0
    until grep -q "^$2 " "$log" || [ $tries -gt 200 ]; do
        tries=$((tries + 1))
        sleep 0.05
    done
    cat "$log"
    : >"$log"
}
