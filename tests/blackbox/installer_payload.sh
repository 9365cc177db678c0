#!/bin/sh
# The sample installer as a user meets it: built by mkinstaller from
# samples/installer and run without a user interface, it lays its payload
# down in the target folder (byte for byte the files of payload/), reports
# progress per block and what it did; with a damaged payload it leaves an
# older file as it was and writes nothing else.
# Usage: installer_payload.sh <kxengine> <mkinstaller> <samples/installer folder>
set -u
engine=$1
mkinstaller=$2
sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

# run NAME ARGUMENTS...: the installer's standard output into out.
run() {
    name=$1
    shift
    "$@" > out 2> err
    status=$?
    grep -v "^==[0-9]*==WARNING: ASan doesn't fully support makecontext" err > err2
    [ "$status" -eq 0 ] || fail "$name: status $status ($(cat err2))"
    [ -s err2 ] && fail "$name: standard error [$(cat err2)]"
}

# has NAME LINE: out holds the line.
has() {
    grep -qxF "$2" out || fail "$1: no line [$2] in [$(cat out)]"
}

"$mkinstaller" --engine "$engine" --main-stack "$sample/installer.kxs" --payload "$sample/payload" \
    --output setup || fail "mkinstaller"

# ---- into a folder named on the command line ---------------------------------
mkdir target
run "named target" ./setup -u target
diff -r "$sample/payload" target > /dev/null || fail "named target: the files differ from payload/"
count=$(ls "$sample/payload" | wc -l)
has "named target" "installer: the payload holds $count files"
has "named target" "installer: installed $count of $count files into target"
for name in $(ls "$sample/payload"); do
    size=$(stat -c %s "$sample/payload/$name")
    grep -q "^installer: verified $name ($size bytes, CRC-32 [0-9]*)$" out || fail "named target: $name not verified"
    # One message per block of at most 65,536 bytes, the last at the total.
    blocks=$(grep -c "^installer: extracting $name " out)
    [ "$blocks" -ge $(((size + 65535) / 65536)) ] || fail "named target: $blocks blocks for $name"
    has "named target" "installer: extracting $name $size of $size bytes"
done

# ---- the default folder --------------------------------------------------------
mkdir installed
run "default target" ./setup -u
diff -r "$sample/payload" installed > /dev/null || fail "default target: the files differ"
has "default target" "installer: installed $count of $count files into ./installed"

rm -rf absent
run "missing target" ./setup -u absent
has "missing target" "installer: the target folder absent does not exist"
[ -e absent ] && fail "missing target: the folder was made"

# ---- a damaged payload: an entry whose CRC-32 is wrong ---------------------------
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
run "damaged entry" ./damaged -u old
# The script cannot read the result yet, so it finds the older file and
# reports its size.
has "damaged entry" "installer: wrong size numbers.txt 32 instead of 228894"
has "damaged entry" "installer: installed 1 of 2 files into old"
[ "$(cat old/numbers.txt)" = "the numbers of an older version" ] || fail "damaged entry: the old file changed"
cmp -s src/good.txt old/good.txt || fail "damaged entry: the sound entry was not installed"
[ "$(ls -A old | tr '\n' ' ')" = "good.txt numbers.txt " ] || fail "damaged entry: left behind: $(ls -A old)"

[ "$failures" -eq 0 ] && echo "ok   installer payload" && exit 0
exit 1
