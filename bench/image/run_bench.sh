#!/bin/sh
# Decodes and encodes a 4000 x 3000 PNG and JPEG with the engine and with
# Pillow in the same run and prints the best times and the ratios
# engine/Pillow (Pillow uses the same libpng and libjpeg).
# Usage: run_bench.sh MED_IMAGE_BENCH [ROUNDS]   (use a Release build)
engine=$1
here=$(dirname "$0")
run_pillow() { /usr/bin/python3 "$here/pillow_bench.py" "$1" 1; }
run_engine() { "$engine" "$1/bench.png" "$1/bench.jpg" 1; }
. "$here/../pillow_turns.sh"
pillow_turns "${2:-5}" 12 1
