#!/bin/sh
# Makes each test's home, runtime folder and temporary folder anew, empty:
# hermetic_folders.sh ROOT LIST, LIST naming one test a line.
set -eu
root=$1
list=$2
case $root in
    */tests/hermetic) ;;
    *) echo "hermetic_folders: $root is not a tests/hermetic folder" >&2; exit 1 ;;
esac
# Folders a test made read-only are removed all the same.
if [ -d "$root" ]; then
    chmod -R u+rwx "$root" 2>/dev/null || true
    rm -rf "$root"
fi
grep . "$list" | sed "s|^|$root/|; s|\$|/home|" | xargs mkdir -p
grep . "$list" | sed "s|^|$root/|; s|\$|/tmp|" | xargs mkdir -p
grep . "$list" | sed "s|^|$root/|; s|\$|/run|" | xargs mkdir -m 700 -p
echo "hermetic folders made for $(grep -c . "$list") tests under $root"
