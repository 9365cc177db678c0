#!/bin/sh
# The window system's, the media framework's and the print system's
# libraries are loaded on first use: where one cannot be loaded, the engine
# goes on without that facility (no display, no media, no printer queues)
# instead of failing to start; the drawing library it cannot do without
# ends the run with a message naming it. A library is made unloadable by a
# file of its name that is no library, found first through
# LD_LIBRARY_PATH.
# Usage: missing_libraries.sh <kxscript> <kxengine> <mkinstaller>
set -u
kxscript=$1
kxengine=$2
mkinstaller=$3
for program in kxscript kxengine mkinstaller; do
    eval "case \$$program in /*) ;; *) $program=\$PWD/\$$program ;; esac"
done
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/broken"
for library in libX11.so.6 libgstreamer-1.0.so.0 libcups.so.2 libcairo.so.2; do
    echo "not a library" > "$work/broken/$library"
done

# check <name> <wanted status> <wanted stdout> <status> <stdout>
check() {
    if [ "$4" -ne "$2" ] || [ "$5" != "$3" ]; then
        echo "FAIL $1: status $4 stdout [$5], wanted $2 [$3]"
        failures=$((failures + 1))
    else
        echo "ok   $1"
    fi
}

cat > "$work/facilities.kxs" <<'KXS'
on testWithoutFacilities
  put "[" & the availablePrinters & "]"
  put the qtVersion
  play "nothing.wav"
  put "done"
end testWithoutFacilities
KXS
out=$(cd "$work" && LD_LIBRARY_PATH="$work/broken" "$kxscript" facilities.kxs 2>/dev/null)
check "no printer queues and no media without their libraries" 0 "[]
0.0
done" $? "$out"

# On a display whose library cannot be loaded the engine runs headless.
cat > "$work/main.kxs" <<'KXS'
script "Headless"
on startUp
  write (the screenVendor is empty) & return to stdout
  quit
end startUp
KXS
if ! "$mkinstaller" --engine "$kxengine" --main-stack "$work/main.kxs" --output "$work/installer"; then
    echo "FAIL mkinstaller could not build the test installer"
    exit 1
fi
out=$(cd "$work" && DISPLAY=:97 LD_LIBRARY_PATH="$work/broken" KXNOFILES=0 "$work/installer" 2>/dev/null)
check "no display without the window system's library" 0 "true" $? "$out"

cat > "$work/draw.kxs" <<'KXS'
on testDraw
  create button "Go"
  export snapshot from button "Go" to tBytes as png
  put "drawn"
end testDraw
KXS
err=$(cd "$work" && LD_LIBRARY_PATH="$work/broken" "$kxscript" draw.kxs 2>&1 >/dev/null)
status=$?
case $err in
*"libcairo.so.2 cannot be loaded: "*) named=yes ;;
*) named=no ;;
esac
check "drawing without the drawing library ends the run, naming it" 134 "yes" $status "$named"

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
