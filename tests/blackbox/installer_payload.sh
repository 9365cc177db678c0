#!/bin/sh
# The sample installer as a user meets it: built by mkinstaller from
# samples/installer and run without a user interface, it lays its payload
# down in the target folder (byte for byte the files of payload/, folders
# made as needed), reports progress per block and every file it checked;
# with a damaged payload it stops, leaves an older file as it was and
# writes nothing else. Payloads written from the zip format by the
# test-side writer show that an entry name leading outside the target, or
# one that would drive the terminal, is refused before anything is
# written, that a payload the reader cannot take whole is refused, and that
# mkinstaller refuses to build such payloads.
# Usage: installer_payload.sh <kxengine> <mkinstaller> <samples/installer folder> <kxzipfixture>
set -u
engine=$1
mkinstaller=$2
sample=$3
zipfixture=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

# run NAME STATUS ARGUMENTS...: the installer's standard output into out;
# it must end with STATUS and write nothing to standard error.
run() {
    name=$1 want=$2
    shift 2
    # A run that hangs is ended and fails.
    timeout 120 "$@" > out 2> err
    status=$?
    grep -v "^==[0-9]*==WARNING: ASan doesn't fully support makecontext" err > err2
    [ "$status" -eq "$want" ] || fail "$name: status $status, wanted $want ($(cat err2))"
    [ -s err2 ] && fail "$name: standard error [$(cat err2)]"
}

# has NAME LINE: out holds the line.
has() {
    grep -qxF "$2" out || fail "$1: no line [$2] in [$(cat out)]"
}

# The CRC-32 of a file, from python's zlib.
crc() {
    python3 -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"
}

"$mkinstaller" --engine "$engine" --main-stack "$sample/installer.kxs" --payload "$sample/payload" \
    --output setup || fail "mkinstaller"

# ---- into a folder named on the command line, made with its parents --------
run "named target" 0 ./setup -u deep/target
diff -r "$sample/payload" deep/target > /dev/null || fail "named target: the files differ from payload/"
files=$(cd "$sample/payload" && find . -type f | sed 's|^\./||' | sort)
count=$(printf '%s\n' "$files" | wc -l)
bytes=0
for name in $files; do
    size=$(stat -c %s "$sample/payload/$name")
    bytes=$((bytes + size))
    has "named target" "  checked $name: $size bytes, CRC-32 $(crc "$sample/payload/$name")"
    # One message per block of at most 65,536 bytes, the last at the total.
    blocks=$(grep -c "^  extracting $name: " out)
    [ "$blocks" -ge $(((size + 65535) / 65536)) ] || fail "named target: $blocks blocks for $name"
    has "named target" "  extracting $name: $size of $size bytes"
done
has "named target" "Installing into deep/target"
has "named target" "Installed $count files, $bytes bytes, all checked"

# ---- the default folder -------------------------------------------------------
run "default target" 0 ./setup -u
diff -r "$sample/payload" installed > /dev/null || fail "default target: the files differ"
has "default target" "Installing into ./installed"

# ---- a damaged payload: an entry whose CRC-32 is wrong ------------------------
mkdir src
printf 'good file\n' > src/good.txt
seq 1 40000 > src/numbers.txt
(cd src && zip -q -X -9 ../damaged.zip good.txt numbers.txt)
# The CRC-32 of the second central directory record (numbers.txt).
record=$(grep -obUaP 'PK\x01\x02' damaged.zip | sed -n 2p | cut -d: -f1)
printf '\001\002\003\004' | dd of=damaged.zip bs=1 seek=$((record + 16)) conv=notrunc 2>/dev/null
"$mkinstaller" --engine "$engine" --main-stack "$sample/installer.kxs" --payload damaged.zip \
    --output damaged || fail "mkinstaller with a zip"
mkdir old
printf 'the numbers of an older version\n' > old/numbers.txt
run "damaged entry" 1 ./damaged -u old
has "damaged entry" "Installation failed: extract failed for numbers.txt"
[ "$(cat old/numbers.txt)" = "the numbers of an older version" ] || fail "damaged entry: the old file changed"
cmp -s src/good.txt old/good.txt || fail "damaged entry: the sound entry was not installed"
[ "$(ls -A old | tr '\n' ' ')" = "good.txt numbers.txt " ] || fail "damaged entry: left behind: $(ls -A old)"

# ---- a corrupted payload: one byte of an entry's data changed ----------------
# Stored and deflated alike, the file is refused and the older one stays.
# corrupt ZIP NAME: changes the byte in the middle of the entry's data.
corrupt() {
    python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    info = z.getinfo(sys.argv[2])
with open(sys.argv[1], "r+b") as f:
    f.seek(info.header_offset + 26)
    header = f.read(4)
    start = info.header_offset + 30 + int.from_bytes(header[:2], "little") + int.from_bytes(header[2:], "little")
    f.seek(start + info.compress_size // 2)
    byte = f.read(1)[0]
    f.seek(-1, 1)
    f.write(bytes([byte ^ 0x20]))' "$1" "$2"
}
for method in 0 9; do
    rm -rf old corrupted.zip
    (cd src && zip -q -X -$method ../corrupted.zip good.txt numbers.txt)
    corrupt corrupted.zip numbers.txt
    "$mkinstaller" --engine "$engine" --main-stack "$sample/installer.kxs" --payload corrupted.zip \
        --output corrupted || fail "mkinstaller with a corrupted zip"
    mkdir old
    printf 'the numbers of an older version\n' > old/numbers.txt
    run "corrupted data, method $method" 1 ./corrupted -u old
    has "corrupted data, method $method" "Installation failed: extract failed for numbers.txt"
    [ "$(cat old/numbers.txt)" = "the numbers of an older version" ] || fail "corrupted data, method $method: the old file changed"
    cmp -s src/good.txt old/good.txt || fail "corrupted data, method $method: the sound entry was not installed"
done

# ---- entry names and payloads refused before anything is written ----------
# The sample's project without a payload; each case adds a payload section
# written by the test-side writer.
"$mkinstaller" --engine "$engine" --main-stack "$sample/installer.kxs" --output bare || fail "mkinstaller bare"
esc=$(printf '\033')
nl='
'

# refused NAME LINE FIXTURE-ARGUMENTS...: installing into box/in fails with
# the line, writes nothing (not even the target, and no escape.txt
# anywhere) and prints no escape code.
refused() {
    name=$1 line=$2
    shift 2
    rm -rf box section evil escape.txt
    if ! "$zipfixture" section --section good.txt=good "$@" || ! objcopy --add-section .payload=section bare evil; then
        fail "$name: the payload could not be written"
        return
    fi
    run "$name" 1 ./evil -u box/in
    has "$name" "Installation failed: $line"
    [ -e box ] && fail "$name: wrote into the target: $(find box)"
    [ -n "$(find . -name escape.txt)" ] && fail "$name: wrote $(find . -name escape.txt)"
    grep -q "$esc" out && fail "$name: an escape code went to the terminal"
}
outside="its name is not a path inside the target folder"
unsafe="its name holds a control character or a backslash"
refused "parent part" "refused entry ../escape.txt: $outside" ../escape.txt=x
refused "parent parts inside" "refused entry sub/../../escape.txt: $outside" sub/../../escape.txt=x
refused "deep parent parts" "refused entry a/b/../../../../escape.txt: $outside" a/b/../../../../escape.txt=x
refused "absolute name" "refused entry $work/escape.txt: $outside" "$work/escape.txt=x"
refused "empty part" "refused entry sub//escape.txt: $outside" sub//escape.txt=x
refused "backslashes" "refused entry ..\\x5C..\\x5Cescape.txt: $unsafe" '..\..\escape.txt=x'
refused "escape code" "refused entry \\x1B[31mred\\x1B[0m.txt: $unsafe" "${esc}[31mred${esc}[0m.txt=x"
refused "tab" "refused entry a\\x09b.txt: $unsafe" "$(printf 'a\tb.txt')=x"
# Payloads the reader refuses whole.
refused "line feed in a name" "could not open payload" "a${nl}escape.txt=x"
refused "duplicate name" "could not open payload" twice.txt=first twice.txt=second
refused "70,000 entries counted in 16 bits" "could not open payload" --many 70000

# ---- more than 65,535 entries -------------------------------------------------
# The large-archive form read whole: a project that counts the entries and
# extracts the last one, then ends (the main stack would open after
# startUp, keeping the run going).
"$zipfixture" large.zip --zip64 --many 70000 || fail "large: the payload could not be written"
printf '%s\n' 'script "Count"' 'on startUp' '  _internal payload open' '  put the result' \
    '  _internal payload list' '  put the number of lines of it' '  put line -1 of it into tLast' \
    '  _internal payload describe tLast' '  put tLast & it' '  _internal payload extract tLast' '  put it' \
    '  quit' 'end startUp' > count.kxs
"$mkinstaller" --engine "$engine" --main-stack count.kxs --payload large.zip --output count || fail "large: mkinstaller"
run "large" 0 ./count -u
# The last entry, many/69999, holds the letter h (69999 mod 26 = 7).
printf 'h' > h.txt
[ "$(cat out)" = "70000
many/69999,$(crc h.txt),1,,1,
h" ] || fail "large: [$(cat out)]"

# ---- mkinstaller refuses such payloads -----------------------------------------
# refusedbuild NAME MESSAGE PAYLOAD: mkinstaller fails with the message and
# makes no installer.
refusedbuild() {
    rm -f built
    "$mkinstaller" --engine "$engine" --main-stack "$sample/installer.kxs" --payload "$3" --output built \
        > /dev/null 2> err
    status=$?
    grep -v "^==[0-9]*==WARNING: ASan doesn't fully support makecontext" err > err2
    [ "$status" -eq 1 ] || fail "$1: mkinstaller status $status"
    [ "$(cat err2)" = "mkinstaller: $2" ] || fail "$1: mkinstaller said [$(cat err2)]"
    [ -e built ] && fail "$1: mkinstaller made an installer"
}
"$zipfixture" parent.zip good.txt=good ../escape.txt=x
refusedbuild "zip with a parent part" "the entry name ../escape.txt is not a path inside the target folder" parent.zip
"$zipfixture" absolute.zip /etc/escape.txt=x
refusedbuild "zip with an absolute name" "the entry name /etc/escape.txt is not a path inside the target folder" \
    absolute.zip
"$zipfixture" controls.zip "${esc}]0;title.txt=x"
refusedbuild "zip with an escape code" "the entry name \\x1B]0;title.txt holds a control character or a backslash" \
    controls.zip
"$zipfixture" twice.zip a.txt=1 a.txt=2
refusedbuild "zip with a duplicate name" "the payload holds two entries of the same name" twice.zip
"$zipfixture" wrapped.zip --many 70000
refusedbuild "zip with a wrapped count" "the payload's entry count disagrees with its central directory" wrapped.zip
for bad in "a${esc}[2J.txt:a\\x1B[2J.txt" "line${nl}feed.txt:line\\x0Afeed.txt" 'back\slash.txt:back\x5Cslash.txt'; do
    rm -rf folder
    mkdir -p folder/sub
    printf 'x' > "folder/sub/${bad%%:*}"
    refusedbuild "folder with ${bad#*:}" "the entry name sub/${bad#*:} holds a control character or a backslash" folder
done

[ "$failures" -eq 0 ] && echo "ok   installer payload" && exit 0
exit 1
