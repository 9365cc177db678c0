#!/bin/sh
# Runs the engine as a user would and checks what it prints and answers.
# Usage: engine_startup.sh <path of kxengine> <path of mkinstaller>
# The engine runs the project it carries: the runs below use an installer
# built with a one-stack project; the bare engine carries none.
set -u
bare=$1
mkinstaller=$2
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The main stack opens once startUp has run, and the engine runs until its
# last stack closes: without a user interface the project closes it.
printf 'script "Starter"\non startUp\nend startUp\non openStack\n  send "finish" to me in 0 seconds\nend openStack\non finish\n  close this stack\nend finish\n' \
    > "$work/starter.kxs"
engine=$work/installer
if ! "$mkinstaller" --engine "$bare" --main-stack "$work/starter.kxs" --output "$engine"; then
    echo "FAIL mkinstaller could not build the test installer"
    exit 1
fi

# expect <name> <wanted status> <wanted stderr text or ""> -- <arguments...>
expect() {
    name=$1 status=$2 text=$3
    shift 4
    # A run still going after 60 seconds is stopped (status 124).
    err=$(KXNOFILES=0 timeout 60 "$engine" "$@" 2>&1 >/dev/null)
    got=$?
    # The sanitizer build notes once that it sees fiber switches.
    err=$(printf '%s\n' "$err" | grep -v "^==[0-9]*==WARNING: ASan doesn't fully support makecontext")
    if [ "$got" -ne "$status" ]; then
        echo "FAIL $name: status $got, wanted $status ($err)"
        failures=$((failures + 1))
    elif [ -n "$text" ] && [ "$err" != "$text" ]; then
        echo "FAIL $name: stderr [$err], wanted [$text]"
        failures=$((failures + 1))
    elif [ -z "$text" ] && [ -n "$err" ]; then
        echo "FAIL $name: unexpected stderr [$err]"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

expect "starts and shuts down" 0 "" -- -u
installer=$engine
engine=$bare
expect "the bare engine carries no project" 255 "Initialization Error: installer corrupted" -- -u
engine=$installer
expect "positional arguments" 0 "" -- -u -h "two words" ""
expect "bad display name" 255 "$engine: bad display name
Initialization Error: unknown reason" -- -u -d
expect "bad visual id" 255 "$engine: bad visual id
Initialization Error: unknown reason" -- -v nope
# A helper whose standard input does not lead back to the instance that
# asked serves nothing and ends quietly.
expect "elevated helper form" 0 "" -- -elevated-slave0000abcd
expect "not the helper form" 0 "" -- -u -elevated-slave0000abcde

# A script error nobody answers has no dialog to go to without a user
# interface: its report reaches standard error. One the project answers,
# or one caught by try, stays the project's business.
# project <name> <script lines...>: an installer whose main stack holds them.
project() {
    name=$1
    shift
    { printf 'script "%s"\n' "$name"; printf '%s\n' "$@"; } > "$work/$name.kxs"
    "$mkinstaller" --engine "$bare" --main-stack "$work/$name.kxs" --output "$work/$name" ||
        { echo "FAIL mkinstaller for $name"; failures=$((failures + 1)); }
    engine=$work/$name
}
project failing "on startUp" "  put 1 + \"abc\" into x" "  put \"not reached\"" "end startUp" \
    "on openStack" "  quit" "end openStack"
expect "an unanswered execution error" 0 "script error in stack \"$work/failing\":
395,2,7,abc
465,2,1
241,2,1,startUp
353,0,0,stack \"$work/failing\"" -- -u
# A main stack whose script does not compile could answer nothing, so the
# start-up fails after the compiler's report instead of ending quietly.
project unparsable "on startUp" "  put (1 into x" "end startUp"
expect "an unanswered parse error" 255 "script error in stack \"$work/unparsable\":
119,2,10,into
301,2,10,into
166,2,10,into
165,2,10,into
1,0,0,stack \"$work/unparsable\"
Initialization Error: failed to compile project stack script" -- -u
project answered "on startUp" "  put 1 + \"abc\" into x" "end startUp" \
    "on errorDialog pExecution" "  put \"answered\"" "end errorDialog" "on openStack" "  quit" "end openStack"
expect "an answered execution error" 0 "" -- -u
project caught "on startUp" "  try" "    put 1 + \"abc\" into x" "  catch e" "  end try" "end startUp" \
    "on openStack" "  quit" "end openStack"
expect "an error caught by try" 0 "" -- -u
# An error whose report is still queued when a quit follows is reported
# all the same, to the project's handler or to standard error.
project quitting "on startUp" "  go stack \"quitting\"" "  quit" "end startUp" \
    "on openStack" "  put 1 + \"abc\" into x" "end openStack"
expect "an execution error reported after a quit" 0 "script error in stack \"$work/quitting\":
395,6,7,abc
465,6,1
241,6,1,openStack
353,0,0,stack \"$work/quitting\"" -- -u
project quitanswered "on startUp" "  go stack \"quitanswered\"" "  quit" "end startUp" \
    "on openStack" "  put 1 + \"abc\" into x" "end openStack" \
    "on errorDialog pExecution" "  put \"answered\"" "end errorDialog"
expect "an execution error answered after a quit" 0 "" -- -u

# What a run prints on standard output, with its status. A run wanted to
# keep going (status 124) is stopped after 8 seconds; any other run has 60
# seconds to end, so that a loaded machine cannot fail it.
# expect_output <name> <wanted status> <wanted stdout> -- <arguments...>
expect_output() {
    name=$1 status=$2 text=$3
    shift 4
    limit=60
    [ "$status" -ne 124 ] || limit=8
    out=$(KXNOFILES=0 timeout $limit "$engine" "$@" 2>/dev/null)
    got=$?
    if [ "$got" -ne "$status" ]; then
        echo "FAIL $name: status $got, wanted $status (stdout [$out])"
        failures=$((failures + 1))
    elif [ "$out" != "$text" ]; then
        echo "FAIL $name: stdout [$out], wanted [$text]"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

# An open stack keeps the engine running once its pending messages ran:
# without a window system only a script closes it or quits.
project keepsopen "on startUp" "  go stack \"keepsopen\"" "  send \"later\" to me in 100 milliseconds" \
    "end startUp" "on later" "  put \"later\"" "end later" "on shutDown" "  put \"shutDown\"" "end shutDown"
expect_output "an open stack keeps the engine running" 124 "later" -- -u

# The main stack opens by itself once startUp has run, with its opening
# messages, in its own style; the engine runs until it closes.
project alone "on openStack" \
    "  put \"openStack\" && the mode of this stack && (the short name of this stack is among the lines of the openStacks)" \
    "  quit" "end openStack"
expect_output "the main stack opens by itself" 0 "openStack 1 true" -- -u
project opening "on startUp" "  put \"startUp\"" "end startUp" \
    "on preOpenStack" "  put \"preOpenStack\"" "end preOpenStack" "on preOpenCard" "  put \"preOpenCard\"" "end preOpenCard" \
    "on openStack" "  put \"openStack\"" "  send \"finish\" to me in 0 seconds" "end openStack" \
    "on openCard" "  put \"openCard\"" "end openCard" "on finish" "  close this stack" "end finish" \
    "on closeStack" "  put \"closeStack\"" "end closeStack" "on shutDown" "  put \"shutDown\"" "end shutDown"
expect_output "the engine ends when the main stack closes" 0 "startUp
preOpenStack
preOpenCard
openStack
openCard
closeStack
shutDown" -- -u
# A startUp that quits leaves the main stack closed; one that opened it
# already is not sent the opening messages again.
project quitsfirst "on startUp" "  quit 2" "end startUp" "on openStack" "  put \"openStack\"" "end openStack"
expect_output "a startUp that quits opens nothing" 2 "" -- -u
project wentfirst "on startUp" "  go this stack" "  put \"startUp\"" "end startUp" \
    "on openStack" "  put \"openStack\"" "  send \"finish\" to me in 0 seconds" "end openStack" \
    "on finish" "  quit" "end finish"
expect_output "a main stack opened by startUp opens once" 0 "openStack
startUp" -- -u

# At exit the open stacks close with their messages, after shutDown.
project quits "on startUp" "  go stack \"quits\"" "  send \"finish\" to me in 100 milliseconds" "end startUp" \
    "on finish" "  put \"finish\"" "  quit 3" "end finish" "on shutDown" "  put \"shutDown\"" "end shutDown" \
    "on closeCard" "  put \"closeCard\"" "end closeCard" "on closeStack" "  put \"closeStack\"" "end closeStack"
expect_output "open stacks close at exit" 3 "finish
shutDown
closeCard
closeStack" -- -u

# A closed main stack set to be destroyed leaves the main stacks at the
# next turn of the main loop, unless it or a substack of it is open again.
project destroys "on startUp" \
    "  repeat for each item tName in \"Gone,Kept,Par,Sub,Again\"" \
    "    create stack tName" \
    "    set the destroyStack of stack tName to tName is not \"Kept\"" \
    "  end repeat" \
    "  set the mainStack of stack \"Sub\" to \"Par\"" \
    "  repeat for each item tName in \"Gone,Kept,Par,Sub,Again\"" \
    "    go stack tName" \
    "  end repeat" \
    "  repeat for each item tName in \"Gone,Kept,Par,Again\"" \
    "    close stack tName" \
    "  end repeat" \
    "  go stack \"Again\"" \
    "  send \"tick\" to me in 0 seconds" \
    "  send \"check\" to me in 500 milliseconds" \
    "end startUp" \
    "on check" "  put the mainStacks" "  quit" "end check"
expect_output "closed stacks set to be destroyed go" 0 "destroys
Kept
Par
Again" -- -u

[ "$failures" -eq 0 ]
