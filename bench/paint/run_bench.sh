#!/bin/sh
# A bucket fill of a 4000 x 3000 picture and a 1,000-segment brush stroke
# with the engine and with Pillow in the same run; prints the best times
# and the ratios engine/Pillow.
# Usage: run_bench.sh MED_PAINT_BENCH [ROUNDS]   (use a Release build)
engine=$1
here=$(dirname "$0")
run_pillow() { /usr/bin/python3 "$here/pillow_paint.py" 1; }
run_engine() { "$engine" 1; }
. "$here/../pillow_turns.sh"
pillow_turns "${2:-2}" 14 1
