#!/bin/sh
# The sample installer as a user meets it: built by mkinstaller from
# samples/installer and run without a user interface, it lays its payload
# down in the target folder (byte for byte the files of payload/, folders
# made as needed), reports progress per block and every file it checked;
# with a damaged payload it stops, leaves an older file as it was and
# writes nothing else.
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

# run NAME STATUS ARGUMENTS...: the installer's standard output into out;
# it must end with STATUS and write nothing to standard error.
run() {
    name=$1 want=$2
    shift 2
    "$@" > out 2> err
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

[ "$failures" -eq 0 ] && echo "ok   installer payload" && exit 0
exit 1
