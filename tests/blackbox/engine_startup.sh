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
printf 'script "Starter"\non startUp\nend startUp\n' > "$work/starter.kxs"
engine=$work/installer
if ! "$mkinstaller" --engine "$bare" --main-stack "$work/starter.kxs" --output "$engine"; then
    echo "FAIL mkinstaller could not build the test installer"
    exit 1
fi

# expect <name> <wanted status> <wanted stderr text or ""> -- <arguments...>
expect() {
    name=$1 status=$2 text=$3
    shift 4
    err=$(KXNOFILES=0 "$engine" "$@" 2>&1 >/dev/null)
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

[ "$failures" -eq 0 ]
