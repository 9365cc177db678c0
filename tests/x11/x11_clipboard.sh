#!/bin/sh
# The clipboard shared with other X programs, on an X server of the test's
# own (Xvfb): xclip puts each kind of data there under its target and the
# engine reads it as the clipboardData element and through paste; the
# engine copies each kind and xclip reads every target it is offered as.
# Large data goes in pieces both ways; the text selected in a field with
# the mouse is the PRIMARY selection; a target the engine does not offer
# or was not given answers as missing; owners that never answer, leave in
# the middle of a transfer, announce too much or send too slowly leave the
# engine running and answering; a requestor that starts hundreds of
# transfers in pieces and never takes them does not grow the engine.
# Usage: x11_clipboard.sh <kxengine> <mkinstaller> <selection_owner>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xserver.sh"
begin_test "$1" "$2" owner clip server
owner_program=$3

need_tools Xvfb xdotool xclip iconv "$python"

build_stack "$here/clipboard.kxs" "$work/clip"

fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

# Runs script lines in the engine and waits (up to 30 s, however loaded
# the machine is) until they ran; a script that stops with an error is a
# failure.
run() {
    printf '%s\n' "$1" >"$work/do.new"
    mv "$work/do.new" "$work/do"
    run_limit=$(($(date +%s) + 30))
    until [ -e "$work/done" ]; do
        if [ "$(date +%s)" -ge $run_limit ] || ! kill -0 "$clip" 2>/dev/null; then
            echo "FAIL the engine did not run: $1"
            cat "$work/engine.out"
            exit 1
        fi
        sleep 0.01
    done
    if [ "$(cat "$work/done")" != done ]; then
        fail "the script stopped: $(cat "$work/done"): $1"
    fi
    rm -f "$work/done"
}

# Puts a file on the clipboard (or the selection named third) as another
# program would: xclip stays in the background until something else takes
# it (or the server goes). It is waited for (up to 10 s) until a reader
# gets the file from the selection: xclip says it waits for requests
# before the server has made it the owner, and a read then finds the owner
# before it.
offer() {
    : >"$work/xclip.out"
    xclip -selection "${3:-clipboard}" -i -t "$1" "$2" -verbose >"$work/xclip.out" 2>&1 &
    limit=$(($(date +%s) + 10))
    until xclip -selection "${3:-clipboard}" -o -t "$1" 2>/dev/null | cmp -s - "$2"; do
        if [ "$(date +%s)" -ge $limit ]; then
            cat "$work/xclip.out" >>"$work/xclip.err"
            break
        fi
        sleep 0.02
    done
}

# ---- fixtures ------------------------------------------------------------------------------
printf 'caf\303\251 \342\234\223 \346\227\245\346\234\254\nsecond line' >"$work/utf8.txt"
iconv -f UTF-8 -t UTF-16LE "$work/utf8.txt" >"$work/utf8.utf16"
printf 'caf\351 ? ??\nsecond line' >"$work/utf8.latin1"
printf 'caf\351 \274 old' >"$work/latin1.txt"
printf 'caf\351 \274 old' >"$work/latin1.native"
printf 'caf\303\251 \302\274 old' >"$work/latin1.utf8"
printf '<p>caf\303\251 <b>bold</b> \342\234\223</p>' >"$work/in.html"
printf '<p>caf&eacute; <b>bold</b> &#10003;</p>' >"$work/in.html.engine"
printf '{\\rtf1\\ansi {\\b bold} plain\\par}' >"$work/in.rtf"
printf '<p><b>bold</b> plain</p>' >"$work/in.rtf.engine"
printf 'file:///tmp/a%%20b/caf%%C3%%A9.txt\r\n# a comment\r\nhttp://example.com/x\r\nfile://localhost/etc/hosts\r\n' \
    >"$work/in.uris"
printf '/tmp/a b/caf\351.txt\n/etc/hosts' >"$work/in.uris.engine"
printf 'not a picture' >"$work/notapicture"
: >"$work/empty"
"$python" - "$work" <<'EOF'
import sys
from PIL import Image
work = sys.argv[1]
# A picture with transparent and half-transparent pixels, and an opaque one.
clear = Image.new('RGBA', (5, 3), (255, 0, 0, 255))
clear.putpixel((1, 1), (0, 0, 255, 0))
clear.putpixel((2, 1), (0, 128, 0, 128))
clear.save(work + '/clear.png')
opaque = Image.new('RGB', (6, 4), (250, 200, 10))
for x in range(6):
    opaque.putpixel((x, 2), (10 * x, 40, 255 - 20 * x))
opaque.save(work + '/opaque.png')
opaque.save(work + '/opaque.bmp')
opaque.save(work + '/opaque.gif')
opaque.save(work + '/opaque.jpg')
# Text larger than xclip sends in one piece (1 MiB), and larger than the
# engine does.
with open(work + '/large.txt', 'w') as large:
    large.write(''.join('line %d of the large text\n' % i for i in range(42000)))
EOF

start_server
"$work/clip" "$work" >"$work/engine.out" 2>&1 &
clip=$!
run "put empty into tReady"

# ---- into the engine -------------------------------------------------------------------
# into NAME TARGET FILE EXPRESSION EXPECTED-FILE [RESULT]: what xclip offers
# as the target reads in the engine as the expression's bytes (and the
# result, empty unless given).
into() {
    offer "$2" "$3"
    run "put $4 into tValue
put the result into tResult
put tValue into URL (\"binfile:$work/out\")
put tResult into URL (\"binfile:$work/result\")"
    result=$(cat "$work/result")
    if ! cmp -s "$work/out" "$5"; then
        fail "$1: got [$(head -c 200 "$work/out")], wanted [$(head -c 200 "$5")]"
    elif [ "$result" != "${6:-}" ]; then
        fail "$1: the result is [$result], wanted [${6:-}]"
    else
        echo "ok   $1"
    fi
}
into "UTF-8 text as UTF-16" UTF8_STRING "$work/utf8.txt" 'the clipboardData["unicode"]' "$work/utf8.utf16"
into "UTF-8 text under its MIME name" 'text/plain;charset=utf-8' "$work/utf8.txt" \
    'the clipboardData["unicode"]' "$work/utf8.utf16"
into "Latin-1 text as native text" STRING "$work/latin1.txt" 'the clipboardData["text"]' "$work/latin1.native"
into "HTML as the engine's HTML" text/html "$work/in.html" 'the clipboardData["html"]' "$work/in.html.engine"
into "RTF as the engine's HTML" text/rtf "$work/in.rtf" 'the clipboardData["html"]' "$work/in.rtf.engine"
into "a PNG file as it is" image/png "$work/clear.png" 'the clipboardData["image"]' "$work/clear.png"
into "a GIF file as it is" image/gif "$work/opaque.gif" 'the clipboardData["image"]' "$work/opaque.gif"
into "a JPEG file as it is" image/jpeg "$work/opaque.jpg" 'the clipboardData["image"]' "$work/opaque.jpg"
into "file URIs as local paths" text/uri-list "$work/in.uris" 'the clipboardData["files"]' "$work/in.uris.engine"
into "large text, sent in pieces" UTF8_STRING "$work/large.txt" 'the clipboardData["text"]' "$work/large.txt"
into "text asked for as a picture" UTF8_STRING "$work/utf8.txt" 'the clipboardData["image"]' "$work/empty" \
    "format not available"
into "a picture target holding no picture" image/png "$work/notapicture" 'the clipboardData["image"]' \
    "$work/empty" "format not available"
into "a URI list of no local file" text/uri-list "$work/notapicture" 'the clipboardData["files"]' \
    "$work/empty" "format not available"

# A BMP file reads as PNG bytes (their pixels are checked below).
offer image/bmp "$work/opaque.bmp"
run "put the clipboardData[\"image\"] into URL (\"binfile:$work/frombmp.png\")"

# The keys and the kind of what another program offers.
offer text/html "$work/in.html"
run "put the keys of the clipboardData into tKeys
put the clipboard & \",\" & replaceText(tKeys, return, \",\") into URL (\"binfile:$work/out\")"
got=$(cat "$work/out")
if [ "$got" = "text,styledText,styles,rtf,unicode,text" ]; then
    echo "ok   the keys of HTML offered"
else
    fail "the keys of HTML offered: [$got]"
fi

# Pasting what another program offers: text into a field, a picture as a
# new image.
offer UTF8_STRING "$work/utf8.txt"
run "create field \"Pasted\"
select after text of field \"Pasted\"
paste
put field \"Pasted\" into URL (\"binfile:$work/out\")"
if [ "$(od -An -tx1 "$work/out")" = "$(printf 'caf\351 ? ??\nsecond line' | od -An -tx1)" ]; then
    echo "ok   paste puts another program's text into a field"
else
    fail "paste into a field: [$(cat "$work/out")]"
fi
offer image/png "$work/opaque.png"
run "select empty
put the number of images into tBefore
paste
put tBefore && the number of images into URL (\"binfile:$work/out\")"
got=$(cat "$work/out")
if [ "$got" = "0 1" ]; then
    echo "ok   paste makes an image of another program's picture"
else
    fail "paste of a picture: [$got]"
fi

# ---- out of the engine ---------------------------------------------------------------------
# out NAME 'SCRIPT' TARGET EXPECTED-FILE: after the script copies, xclip
# reads the target as the file's bytes.
out() {
    run "$2"
    if ! xclip -selection clipboard -o -t "$3" >"$work/out" 2>"$work/xclip.err"; then
        fail "$1: xclip could not read $3: $(cat "$work/xclip.err")"
    elif ! cmp -s "$work/out" "$4"; then
        fail "$1: got [$(head -c 200 "$work/out")], wanted [$(head -c 200 "$4")]"
    else
        echo "ok   $1"
    fi
}
# targets NAME EXPECTED: the targets offered for what the engine copied last.
targets() {
    got=$(xclip -selection clipboard -o -t TARGETS 2>&1 | tr '\n' ' ')
    if [ "$got" = "$2 " ]; then
        echo "ok   $1"
    else
        fail "$1: [$got], wanted [$2 ]"
    fi
}
store_unicode="set the clipboardData[\"unicode\"] to URL (\"binfile:$work/utf8.utf16\")"
out "UTF-16 text as UTF8_STRING" "$store_unicode" UTF8_STRING "$work/utf8.txt"
out "UTF-16 text as text/plain;charset=utf-8" "$store_unicode" 'text/plain;charset=utf-8' "$work/utf8.txt"
out "UTF-16 text as STRING" "$store_unicode" STRING "$work/utf8.latin1"
targets "the targets of text" "TARGETS TIMESTAMP UTF8_STRING text/plain;charset=utf-8 text/plain STRING TEXT"
out "native text as UTF8_STRING" "set the clipboardData[\"text\"] to URL (\"binfile:$work/latin1.native\")" \
    UTF8_STRING "$work/latin1.utf8"
printf '<p>a <b>bold</b> caf&eacute;</p>' >"$work/styled.html"
printf 'a bold caf\303\251' >"$work/styled.txt"
store_html="set the clipboardData[\"html\"] to URL (\"binfile:$work/styled.html\")"
out "styled text as HTML" "$store_html" text/html "$work/styled.html"
out "styled text as UTF-8" "$store_html" UTF8_STRING "$work/styled.txt"
targets "the targets of styled text" \
    "TARGETS TIMESTAMP UTF8_STRING text/plain;charset=utf-8 text/plain STRING TEXT text/rtf application/rtf text/html"
xclip -selection clipboard -o -t text/rtf >"$work/out.rtf" 2>&1
case $(cat "$work/out.rtf") in
'{\rtf1'*'\b '*bold*) echo "ok   styled text as RTF" ;;
*) fail "styled text as RTF: [$(cat "$work/out.rtf")]" ;;
esac
store_png="set the clipboardData[\"image\"] to URL (\"binfile:$work/clear.png\")"
out "a PNG picture as it is" "$store_png" image/png "$work/clear.png"
targets "the targets of a PNG picture (no metafiles)" "TARGETS TIMESTAMP image/png image/bmp"
xclip -selection clipboard -o -t image/bmp >"$work/out.bmp" 2>/dev/null
# The pictures that changed form: a BMP file read as PNG keeps its pixels;
# a picture offered as a BMP file is the picture over white (the clear
# pixel white, the half clear one half green).
"$python" - "$work" >"$work/pictures.check" 2>&1 <<'EOF'
import sys
from PIL import Image
work = sys.argv[1]
png = open(work + '/frombmp.png', 'rb').read()
same = png.startswith(b'\x89PNG') and \
    list(Image.open(work + '/frombmp.png').convert('RGB').getdata()) == \
    list(Image.open(work + '/opaque.png').convert('RGB').getdata())
print('frombmp %s' % same)
bmp = Image.open(work + '/out.bmp').convert('RGB')
wanted = {(0, 0): (255, 0, 0), (1, 1): (255, 255, 255), (2, 1): (127, 191, 127)}
bad = [(p, bmp.getpixel(p), c) for p, c in wanted.items()
       if any(abs(a - b) > 1 for a, b in zip(bmp.getpixel(p), c))]
print('tobmp %dx%d %s' % (bmp.size + (bad,)))
EOF
case $(cat "$work/pictures.check") in
'frombmp True'*) echo "ok   a BMP file as PNG" ;;
*) fail "a BMP file as PNG: $(cat "$work/pictures.check")" ;;
esac
case $(cat "$work/pictures.check") in
*'tobmp 5x3 []') echo "ok   a picture as a BMP file over white" ;;
*) fail "a picture as a BMP file: $(cat "$work/pictures.check")" ;;
esac
out "a JPEG picture as it is" "set the clipboardData[\"image\"] to URL (\"binfile:$work/opaque.jpg\")" \
    image/jpeg "$work/opaque.jpg"
targets "the targets of a JPEG picture" "TARGETS TIMESTAMP image/jpeg image/bmp"
printf 'file:///tmp/a%%20b/caf%%C3%%A9.txt\r\nfile:///etc/hosts\r\n' >"$work/out.uris"
out "files as file URIs" \
    "set the clipboardData[\"files\"] to \"/tmp/a b/caf\" & numToChar(233) & \".txt\" & return & \"/etc/hosts\"" \
    text/uri-list "$work/out.uris"
targets "the targets of files" "TARGETS TIMESTAMP text/uri-list"
out "large text, sent in pieces" "set the clipboardData[\"text\"] to URL (\"binfile:$work/large.txt\")" \
    UTF8_STRING "$work/large.txt"

# What the engine did not copy is not there.
run "set the clipboardData[\"text\"] to \"plain\""
if xclip -selection clipboard -o -t image/png >"$work/out" 2>/dev/null || [ -s "$work/out" ]; then
    fail "a target the engine does not offer: [$(cat "$work/out")]"
else
    echo "ok   a target the engine does not offer is refused"
fi

# Objects travel under the engine's own target: copied out by xclip, put
# back by it, and pasted by the engine from there.
run "create button \"Travelling\"
copy button \"Travelling\""
objects=com.tidewell.sabrestone.objects/1
xclip -selection clipboard -o -t "$objects" >"$work/objects.bin" 2>/dev/null
offer "$objects" "$work/objects.bin"
run "put the number of buttons into tBefore
paste
put tBefore && the number of buttons && the short name of last button into URL (\"binfile:$work/out\")"
got=$(cat "$work/out")
if [ "$got" = "1 2 Travelling" ]; then
    echo "ok   objects copied out and pasted back from another program"
else
    fail "objects through another program: [$got]"
fi

# ---- the text selected with the mouse is the PRIMARY selection -----------------------------
# A double click on a word selects it, and another program reads it as the
# PRIMARY selection; a middle click in another field pastes it there. A
# click that leaves nothing selected gives PRIMARY up; a click in a field
# never takes another program's PRIMARY away, and a middle click pastes
# that one too. The clicks go to the server in one piece (clicks.py), and
# every answer is waited for (up to 10 s), however loaded the machine is.
run "create field \"Words\"
set the rect of field \"Words\" to 10,10,190,40
put \"first second third\" into field \"Words\"
create field \"Into\"
set the rect of field \"Into\" to 10,55,190,85
put the formattedRect of word 2 of field \"Words\" into tWord
put the formattedRect of char 1 of field \"Words\" into tFirst
put (the left of this stack + (item 1 of tWord + item 3 of tWord) div 2) && \
    (the top of this stack + (item 2 of tWord + item 4 of tWord) div 2) & return & \
    (the left of this stack + item 1 of tFirst + 1) && \
    (the top of this stack + (item 2 of tFirst + item 4 of tFirst) div 2) & return & \
    (the left of this stack + 100) && (the top of this stack + 70) & return & \
    the number of field \"Words\" into URL (\"binfile:$work/points\")"
word_at=$(sed -n 1p "$work/points")
first_at=$(sed -n 2p "$work/points")
into_at=$(sed -n 3p "$work/points")
words=$(sed -n 4p "$work/points")
# clicks POINT BUTTON COUNT [CHUNK]: clicks the button that many times at
# the point; with a chunk, waits (up to 10 s) until the engine took them,
# that is until the field's selection changed to the chunk, and fails when
# it never does (the last change is kept in $changed).
clicks() {
    rm -f "$work/changed"
    # shellcheck disable=SC2086
    clicks_at $1 "$2" "$3"
    [ -z "${4:-}" ] && return
    limit=$(($(date +%s) + 10))
    until changed=$(cat "$work/changed" 2>/dev/null) && [ "$changed" = "$4" ]; do
        if [ "$(date +%s)" -ge $limit ]; then
            fail "$3 clicks at $1: the selection is [$changed], wanted [$4]"
            return
        fi
        sleep 0.02
    done
}
# primary NAME EXPECTED: what another program reads as PRIMARY ("none" when
# nobody owns it), asked again until it is the one expected (up to 10 s).
primary() {
    limit=$(($(date +%s) + 10))
    until got=$(xclip -selection primary -o 2>/dev/null || echo none) && [ "$got" = "$2" ]; do
        [ "$(date +%s)" -ge $limit ] && break
        sleep 0.05
    done
    if [ "$got" = "$2" ]; then
        echo "ok   $1"
    else
        fail "$1: [$got], wanted [$2] (the selection: [${changed:-}])"
    fi
}
# into_holds NAME EXPECTED: the field "Into" holds the text (read again
# until it does, up to 10 s), and is emptied.
into_holds() {
    limit=$(($(date +%s) + 10))
    until run "put field \"Into\" into URL (\"binfile:$work/out\")" && [ "$(cat "$work/out")" = "$2" ]; do
        [ "$(date +%s)" -ge $limit ] && break
        sleep 0.05
    done
    run "put empty into field \"Into\""
    if [ "$(cat "$work/out")" = "$2" ]; then
        echo "ok   $1"
    else
        fail "$1: [$(cat "$work/out")], wanted [$2]"
    fi
}
clicks "$word_at" 1 2 "char 7 to 12 of field $words"
primary "a word selected with a double click is the PRIMARY selection" second
clicks "$into_at" 2 1
into_holds "a middle click pastes the selected word into another field" second
clicks "$first_at" 1 1 "char 1 to 0 of field $words"
primary "a click that selects nothing gives PRIMARY up" none
printf 'from elsewhere' >"$work/elsewhere.txt"
offer UTF8_STRING "$work/elsewhere.txt" primary
clicks "$first_at" 1 1 "char 1 to 0 of field $words"
primary "a click keeps another program's PRIMARY" "from elsewhere"
clicks "$into_at" 2 1
into_holds "a middle click pastes another program's PRIMARY" "from elsewhere"
run "delete field \"Words\"
delete field \"Into\""

# ---- owners that misbehave -------------------------------------------------------------------
# misbehave MODE NAME 'EXPRESSION' EXPECTED-RESULT MOST-MILLISECONDS: the engine
# answers the expression empty, with the result, within the time (the
# owner is waited for 3 s at most, and not at all once it is gone). The
# time is the engine's own, taken around the expression: what the test's
# round trip through files takes beside it varies too much on a loaded
# machine.
misbehave() {
    rm -f "$work/owner.out"
    "$owner_program" "$1" >"$work/owner.out" 2>&1 &
    owner=$!
    limit=$(($(date +%s) + 10))
    until grep -q owning "$work/owner.out" 2>/dev/null || [ "$(date +%s)" -ge $limit ]; do
        sleep 0.02
    done
    rm -f "$work/took"
    run "put the milliseconds into tStart
put $3 into tValue
put the result into tResult
put the milliseconds - tStart into tTook
put \"[\" & tValue & \"] \" & tResult into URL (\"binfile:$work/out\")
put tTook into URL (\"binfile:$work/took\")"
    took=$(cat "$work/took" 2>/dev/null)
    kill "$owner" 2>/dev/null
    wait "$owner" 2>/dev/null
    owner=""
    got=$(cat "$work/out")
    if [ "$got" != "[] $4" ]; then
        fail "$2: [$got], wanted [[] $4]"
    elif [ "${took:-999999}" -gt "$5" ]; then
        fail "$2: the engine took $took ms"
    else
        echo "ok   $2"
    fi
}
misbehave silent "an owner that never answers" 'the keys of the clipboardData' "unable to query clipboard" 6000
misbehave vanish "an owner that leaves in the middle" 'the clipboardData["text"]' "format not available" 2000
misbehave huge "an owner announcing more than the most taken" 'the clipboardData["text"]' "format not available" \
    2000
# One byte every 2 s would take 100 s: the transfer fails once its pieces
# come slower than the least rate.
misbehave slow "an owner sending a byte every 2 s" 'the clipboardData["text"]' "format not available" 4000
# ---- a requestor that never takes its pieces ------------------------------------------------
# The engine holds 8 MiB of text; another program asks 900 times for it,
# each time on a property of its own, and never deletes them (each answer
# is a transfer in pieces that waits for that). The engine's peak memory
# (the kernel's record of it) grows by far less than a copy per request,
# which would be 7 GiB: by what making the text for the requests once
# takes (its working copies, and under the address checker the freed
# blocks it holds back), at most 160 MiB. And it still sends the text
# whole to a requestor that takes it.
"$python" -c "
import sys
line = b'a line of the text the engine holds on the clipboard\n'
sys.stdout.buffer.write(line * (8 * 1024 * 1024 // len(line) + 1))
" >"$work/big.txt"
peak() {
    sed -n 's/^VmHWM:[^0-9]*\([0-9]*\) kB$/\1/p' "/proc/$clip/status"
}
run "set the clipboardData[\"text\"] to URL (\"binfile:$work/big.txt\")"
xclip -selection clipboard -o -t UTF8_STRING >"$work/out" 2>/dev/null
before=$(peak)
"$owner_program" flood 900 >"$work/owner.out" 2>&1 &
owner=$!
# (Up to 90 s: under load the 900 answers take a while.)
limit=$(($(date +%s) + 90))
until grep -q "asked 900" "$work/owner.out" 2>/dev/null || [ "$(date +%s)" -ge $limit ]; do
    sleep 0.05
done
after=$(peak)
if ! grep -q "asked 900" "$work/owner.out"; then
    fail "900 requests for the held text: not all answered: $(cat "$work/owner.out")"
elif [ -z "$before" ] || [ -z "$after" ] || [ $(((after - before) / 1024)) -gt 160 ]; then
    fail "900 requests for the held text grew the engine's peak memory from ${before:-?} kB to ${after:-?} kB"
else
    echo "ok   900 requests never taken grow the engine by $(((after - before) / 1024)) MiB"
fi
if xclip -selection clipboard -o -t UTF8_STRING >"$work/out" 2>/dev/null && cmp -s "$work/out" "$work/big.txt"; then
    echo "ok   the held text still goes whole to a requestor that takes it"
else
    fail "the held text after the requests: $(wc -c <"$work/out") bytes"
fi
kill "$owner" 2>/dev/null
wait "$owner" 2>/dev/null
owner=""

offer UTF8_STRING "$work/utf8.txt"
run "put the clipboardData[\"text\"] into URL (\"binfile:$work/out\")"
if [ "$(cat "$work/out")" = "$(printf 'caf\351 ? ??\nsecond line')" ]; then
    echo "ok   the engine reads the clipboard again after them"
else
    fail "reading after the misbehaving owners: [$(cat "$work/out")]"
fi

kill "$clip" 2>/dev/null
wait "$clip" 2>/dev/null
clip=""
sanitizers_quiet "$work/engine.out"
[ $failures -eq 0 ]
