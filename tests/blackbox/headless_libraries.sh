#!/bin/sh
# The engine's programs link none of the window system's, the media
# framework's, the print system's or the drawing library's shared
# libraries (those load on first use), and a headless run of the engine
# maps none of them.
# Usage: headless_libraries.sh <kxscript> <kxengine> <mkinstaller>
set -u
kxscript=$1
kxengine=$2
mkinstaller=$3
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
libraries='lib(X11|Xext|Xrandr|Xinerama|Xfixes|Xcursor|Xrender|xcb[a-z-]*|gst[a-z]*|gobject|cups|avahi[a-z-]*|gnutls|krb5|cairo)[-.]'

for program in "$kxscript" "$kxengine" "$mkinstaller"; do
    if ! listed=$(ldd "$program"); then
        echo "FAIL ldd cannot read $program"
        failures=$((failures + 1))
        continue
    fi
    found=$(printf '%s\n' "$listed" | grep -E "^[[:space:]]*$libraries" | awk '{ print $1 }' | tr '\n' ' ')
    if [ -n "$found" ]; then
        echo "FAIL $(basename "$program") links $found"
        failures=$((failures + 1))
    else
        echo "ok   $(basename "$program") links none of them"
    fi
done

# An installer that starts without a user interface, works a little and
# reports what the engine has mapped by then.
cat > "$work/main.kxs" <<'KXS'
script "Mapped"
on startUp
  create stack "Scratch"
  create button "One"
  put the number of words of "one two three" * 14
  put shell("cat /proc/$PPID/maps") into url ("binfile:" & $KXMAPS)
  quit
end startUp
KXS
if ! "$mkinstaller" --engine "$kxengine" --main-stack "$work/main.kxs" --output "$work/installer"; then
    echo "FAIL mkinstaller could not build the test installer"
    exit 1
fi
out=$(KXMAPS="$work/maps" KXNOFILES=0 "$work/installer" -u 2>/dev/null)
if [ "$out" != "42" ] || ! grep -q 'installer$' "$work/maps"; then
    echo "FAIL the headless engine did not run its project (stdout [$out])"
    failures=$((failures + 1))
else
    found=$(grep -oE "/$libraries" "$work/maps" | sort -u | tr '\n' ' ')
    if [ -n "$found" ]; then
        echo "FAIL the headless engine mapped $found"
        failures=$((failures + 1))
    else
        echo "ok   the headless engine mapped none of them"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
