#!/bin/sh
# Configures a fuzz build of the source tree (without building it) and
# checks that every object of it is compiled to stop at the first
# undefined-behaviour report, so that libFuzzer saves a reproducer. The
# JavaScript engine's own source, third-party code built without the
# sanitizers, is left out of the count:
#   tests/fuzz/check_fuzz_flags.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$source" -B "$work" -G Ninja -DKX_FUZZ=ON -DKX_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
commands="$work/compile_commands.json"
ours=$(grep '"command"' "$commands" | grep -v 'services/duktape/' || true)
total=$(printf '%s\n' "$ours" | grep -c '"command"' || true)
stopping=$(printf '%s\n' "$ours" | grep -c -- '-fno-sanitize-recover=undefined' || true)
echo "$stopping of $total compile commands stop at undefined behaviour"
[ "$total" -gt 0 ] && [ "$stopping" -eq "$total" ]
