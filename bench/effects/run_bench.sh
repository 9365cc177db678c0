#!/bin/sh
# Dissolve frames of a 640x480 area with the engine and Pillow's
# Image.blend of the same pictures in the same run; prints the best
# milliseconds per frame and the ratio engine/Pillow.
# Usage: run_bench.sh GFX_VISUALEFFECT_BENCH [ROUNDS]   (use a Release build)
engine=$1
here=$(dirname "$0")
run_pillow() { /usr/bin/python3 "$here/pillow_blend.py" 3; }
run_engine() { "$engine" 3; }
. "$here/../pillow_turns.sh"
pillow_turns "${2:-5}" 14 3
