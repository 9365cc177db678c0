#!/bin/sh
# A second start of an installer whose main stack takes "relaunch" hands
# its command line to the first, which is running, and ends at once; the
# first gets the arguments with the message, also when it is busy for a
# long time; a start stopped while it waits is never acted on. A stack
# without the handler, and a start whose user folder is open to others,
# run on their own. The runtime folder's path is 200 characters long,
# longer than a local socket's address holds. Every wait is bounded.
# Usage: relaunch.sh <path of kxengine> <path of mkinstaller>
set -u
bare=$1
mkinstaller=$2
failures=0
work=$(mktemp -d)
first=""
cleanup() {
    if [ -n "$first" ]; then kill -9 "$first" 2>/dev/null; wait "$first" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT
# The instances meet in a runtime folder of the test's own, whose path has
# 200 characters (or more, should the test's folder lie deeper).
runtime=$work/run
pad=$((200 - ${#work} - 1))
if [ $pad -gt 3 ]; then runtime=$work/$(printf "%${pad}s" "" | tr ' ' r); fi
mkdir -m 700 "$runtime" || { echo "FAIL cannot make the runtime folder $runtime"; exit 1; }
[ ${#runtime} -ge 200 ] || { echo "FAIL the runtime folder's path has ${#runtime} characters"; exit 1; }
XDG_RUNTIME_DIR=$runtime
export XDG_RUNTIME_DIR
log=$work/log

fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

# project <name> <script lines...>: an installer whose main stack holds them.
project() {
    name=$1
    shift
    { printf 'script "%s"\n' "$name"; printf '%s\n' "$@"; } > "$work/$name.kxs"
    "$mkinstaller" --engine "$bare" --main-stack "$work/$name.kxs" --output "$work/$name" ||
        { echo "FAIL mkinstaller for $name"; exit 1; }
}
# Each instance logs its start; the first ends when told to stop, or by
# itself after a while should the test go wrong.
project single \
    "on startUp" "  put \"started\" & return after url \"file:$log\"" \
    "  send \"giveUp\" to me in 20 seconds" "end startUp" \
    "on relaunch" "  repeat with i = 1 to the paramCount" \
    "    put \"[\" & param(i) & \"]\" after tLine" "  end repeat" \
    "  put \"relaunch\" && tLine & return after url \"file:$log\"" \
    "  if param(the paramCount) is \"stop\" then send \"giveUp\" to me in 0 seconds" \
    "  return \"background\"" "end relaunch" \
    "on giveUp" "  quit" "end giveUp"

# waitfor <text>: waits up to ten seconds for the log to hold the text.
waitfor() {
    i=0
    while [ $i -lt 100 ]; do
        grep -qF -- "$1" "$log" 2>/dev/null && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}
# A start that hands over ends once the running instance answers: none
# may take longer than a minute (status 137 when it was stopped then).
bounded() {
    timeout -s KILL 60 "$@"
}
# ended <pid> <what>: waits up to ten seconds for the process to end and
# reaps it; a process still running then fails the test and is killed.
ended() {
    i=0
    while [ $i -lt 100 ] && kill -0 "$1" 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
    if kill -0 "$1" 2>/dev/null; then
        fail "$2 did not end"
        kill -9 "$1" 2>/dev/null
    fi
    wait "$1"
}
strip() {
    grep -v "^==[0-9]*==WARNING: ASan doesn't fully support makecontext" "$@"
}

"$work/single" -u > "$work/first.out" 2>&1 &
first=$!
waitfor started || fail "the first instance did not start"
# The second start hands over its arguments and ends without starting.
bounded "$work/single" -u alpha "two words" > "$work/second.out" 2>&1
status=$?
[ $status -eq 0 ] || fail "the second start ended with status $status"
[ -z "$(strip "$work/second.out")" ] || fail "the second start printed: $(cat "$work/second.out")"
waitfor "[alpha][two words]" || fail "the first instance got no relaunch: $(cat "$log")"
[ "$(grep -c started "$log")" -eq 1 ] || fail "the second start ran its own start-up: $(cat "$log")"
grep -qF "[-u][alpha][two words]" "$log" || fail "the arguments arrived otherwise: $(cat "$log")"
# Only the instance's own files are in the folder, private to the user.
folder=$runtime/._Quillmar_.
[ "$(stat -c %a "$folder")" = 700 ] || fail "the instance folder is open to others"
[ "$(ls -A "$folder" | grep -c '\.pid$')" -eq 1 ] || fail "pid files: $(ls -A "$folder")"

# With the user folder open to others no start trusts it: this one runs
# its own start-up, and is stopped here.
chmod 755 "$folder"
"$work/single" -u "not handed" > "$work/third.out" 2>&1 &
third=$!
i=0
while [ $i -lt 100 ] && [ "$(grep -c started "$log")" -lt 2 ]; do sleep 0.1; i=$((i + 1)); done
[ "$(grep -c started "$log")" -eq 2 ] || fail "a start with an open folder did not run on its own"
grep -qF "[not handed]" "$log" && fail "a start with an open folder handed its arguments over"
kill -9 "$third" 2>/dev/null
wait "$third" 2>/dev/null
chmod 700 "$folder"

# The first stops when a relaunch tells it to, and takes its files along.
bounded "$work/single" -u stop > /dev/null 2>&1
waitfor "[-u][stop]" || fail "the stop request did not arrive"
ended "$first" "the first instance"
status=$?
first=""
[ $status -eq 0 ] || fail "the first instance ended with status $status: $(cat "$work/first.out")"
[ -z "$(ls -A "$folder")" ] || fail "files left in the instance folder: $(ls -A "$folder")"

# A running instance busy for longer than ten seconds (its start-up spins
# for twelve): a second start waits for its answer and does not run on its
# own, and the first acts on the request once, when free. A third start,
# stopped while it waits, is never acted on.
project busy \
    "on startUp" "  put \"started\" & return after url \"file:$log\"" \
    "  put the seconds + 12 into tEnd" "  repeat while the seconds < tEnd" "  end repeat" \
    "  put \"free\" & return after url \"file:$log\"" \
    "  send \"giveUp\" to me in 40 seconds" "end startUp" \
    "on relaunch" "  repeat with i = 1 to the paramCount" \
    "    put \"[\" & param(i) & \"]\" after tLine" "  end repeat" \
    "  put \"relaunch\" && tLine & return after url \"file:$log\"" \
    "  if param(the paramCount) is \"stop\" then send \"giveUp\" to me in 0 seconds" \
    "  return \"background\"" "end relaunch" \
    "on giveUp" "  quit" "end giveUp"
rm -f "$log"
"$work/busy" -u > "$work/busy.out" 2>&1 &
first=$!
waitfor started || fail "the busy instance did not start"
bounded "$work/busy" -u waited > "$work/waited.out" 2>&1 &
waited=$!
sleep 1
"$work/busy" -u "given up" > /dev/null 2>&1 &
givenup=$!
sleep 1
kill -9 "$givenup" 2>/dev/null
wait "$givenup" 2>/dev/null
wait "$waited"
status=$?
[ $status -eq 0 ] || fail "the start that waited ended with status $status: $(cat "$work/waited.out")"
grep -q free "$log" || fail "the start that waited did not wait for the busy instance: $(cat "$log")"
[ "$(grep -c started "$log")" -eq 1 ] || fail "a start ran on its own beside the busy instance: $(cat "$log")"
[ "$(grep -c "\[waited\]" "$log")" -eq 1 ] || fail "the waiting start's request was not acted on once: $(cat "$log")"
bounded "$work/busy" -u stop > /dev/null 2>&1
waitfor "[-u][stop]" || fail "the stop request did not reach the busy instance"
ended "$first" "the busy instance"
first=""
grep -qF "[given up]" "$log" && fail "the busy instance acted on a start that had given up: $(cat "$log")"

if [ $failures -eq 0 ]; then
    echo "ok   relaunch hand-over"
fi
exit $failures
