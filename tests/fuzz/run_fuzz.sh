#!/bin/sh
# Runs one fuzz target for a while from its seeds and dictionary:
#   tests/fuzz/run_fuzz.sh BUILD_DIR TARGET SECONDS [more libFuzzer options]
# The growing corpus stays in BUILD_DIR/fuzz-corpus/TARGET (not in git);
# the seeds are tests/fuzz/corpus/<name> (and the script tests for
# fuzz_script); the image readers (fuzz_image_bmp and the like) share the
# image files of tests/fuzz/corpus/image (made by make_image_seeds.cpp).
# Findings land in BUILD_DIR/fuzz-findings/TARGET.
set -eu
build=$1; target=$2; seconds=$3; shift 3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
name=${target#fuzz_}
work="$build/fuzz-corpus/$target"
findings="$build/fuzz-findings/$target"
mkdir -p "$work" "$findings"
seeds="$here/corpus/$name"
case $target in
fuzz_image_*) [ -d "$seeds" ] || seeds="$here/corpus/image" ;;
esac
if [ ! -d "$seeds" ]; then
    echo "run_fuzz.sh: no seeds for $target (looked for $seeds)" >&2
    exit 1
fi
[ "$target" = fuzz_script ] && seeds="$seeds $root/tests/scripts"
# A target whose libraries keep caches for the life of the process names
# them in <target>.supp.
if [ -f "$here/$target.supp" ]; then
    LSAN_OPTIONS="suppressions=$here/$target.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    export LSAN_OPTIONS
fi
dict=""
[ -f "$here/$target.dict" ] && dict="-dict=$here/$target.dict"
# shellcheck disable=SC2086
exec "$build/tests/fuzz/$target" -max_total_time="$seconds" -artifact_prefix="$findings/" \
    -print_final_stats=1 $dict "$@" "$work" $seeds
