#!/bin/sh
# The payload carried as a section of the running executable: a copy of
# kxscript gets a .payload section (length word, a zip made by Info-ZIP's
# zip, four zero bytes) and runs a script that opens it without a path,
# lists it and extracts every entry; what it extracts must equal, byte for
# byte, what unzip extracts from the same zip, and the progress messages
# must count every block. Entries whose CRC-32 is wrong extract nothing:
# the old file stays and no new file appears.
# Usage: payload_section.sh <path of kxscript>
set -u
kxscript=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

# A little-endian u32 as raw bytes.
le32() {
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) \
        $((($1 >> 24) & 255)))"
}

# make_engine ZIP ENGINE: a copy of kxscript carrying the zip as its payload.
make_engine() {
    size=$(($(stat -c %s "$1") + 4))
    { le32 "$size"; cat "$1"; printf '\000\000\000\000'; } > "$work/section"
    cp "$kxscript" "$2"
    objcopy --add-section .payload="$work/section" "$2" || fail "objcopy"
}

# run ENGINE SCRIPT: runs the script, standard output to $work/out.
run() {
    "$1" "$2" > "$work/out" 2> "$work/err"
    status=$?
    grep -v "^==[0-9]*==WARNING: ASan doesn't fully support makecontext" "$work/err" > "$work/err2"
    [ "$status" -eq 0 ] || fail "$2 ended with status $status: $(cat "$work/err2")"
    [ -s "$work/err2" ] && fail "$2 wrote to standard error: $(cat "$work/err2")"
}

# ---- a whole payload, extracted --------------------------------------------
mkdir -p "$work/src" "$work/installed/docs" "$work/reference"
head -c 300000 /dev/urandom > "$work/src/random.bin"
seq 1 60000 > "$work/src/numbers.txt"
printf 'Read me first.\n' > "$work/src/readme.txt"
: > "$work/src/empty.txt"
mkdir -p "$work/src/docs"
seq 1 500 | sed 's/^/manual line /' > "$work/src/docs/manual.txt"
printf 'kept as it is\n' > "$work/src/stored.txt"
(cd "$work/src" && zip -q -X -r ../payload.zip readme.txt numbers.txt random.bin empty.txt docs/manual.txt &&
    zip -q -X -0 ../payload.zip stored.txt)
(cd "$work/reference" && unzip -q -o ../payload.zip) || fail "unzip"
make_engine "$work/payload.zip" "$work/engine"

cat > "$work/extract.kxs" <<EOF
on testExtract
  _internal payload open
  _internal payload list
  put it
  repeat for each line n in it
    _internal payload extract n to "$work/installed/" & n
  end repeat
  _internal payload close
end testExtract
on payloadProgress n, soFar, total
  put "progress " & n & " " & soFar & " " & total
end payloadProgress
EOF
run "$work/engine" "$work/extract.kxs"
unzip -Z1 "$work/payload.zip" > "$work/names"
grep -v '^progress ' "$work/out" > "$work/listed"
cmp -s "$work/names" "$work/listed" || fail "payload list: $(cat "$work/listed")"
for name in $(cat "$work/names"); do
    cmp -s "$work/reference/$name" "$work/installed/$name" || fail "extracted $name differs from unzip's"
done
# 300,000 bytes come in five blocks, the last ending at the total.
[ "$(grep -c '^progress random.bin ' "$work/out")" -eq 5 ] || fail "block count of random.bin"
grep -q '^progress random.bin 65536 300000$' "$work/out" || fail "first block of random.bin"
grep -q '^progress random.bin 300000 300000$' "$work/out" || fail "last block of random.bin"
# A stored entry is one block.
[ "$(grep -c '^progress stored.txt 14 14$' "$work/out")" -eq 1 ] || fail "stored.txt progress"
[ "$(ls "$work/installed" | wc -l)" -eq 6 ] || fail "files installed: $(ls "$work/installed")"

# ---- entries whose CRC-32 is wrong -------------------------------------------
# corrupt ZIP: the CRC-32 of the only entry changed in both headers.
corrupt() {
    crc=$(($(grep -obUaP 'PK\x01\x02' "$1" | head -1 | cut -d: -f1) + 16))
    printf '\377\377\377\377' | dd of="$1" bs=1 seek="$crc" conv=notrunc 2>/dev/null
    printf '\377\377\377\377' | dd of="$1" bs=1 seek=14 conv=notrunc 2>/dev/null
}
for kind in stored deflated; do
    rm -f "$work/one.zip"
    if [ "$kind" = stored ]; then
        (cd "$work/src" && zip -q -X -0 ../one.zip readme.txt)
    else
        (cd "$work/src" && zip -q -X -9 ../one.zip numbers.txt)
    fi
    corrupt "$work/one.zip"
    make_engine "$work/one.zip" "$work/engine-$kind"
    rm -rf "$work/target" && mkdir "$work/target"
    printf 'the old file\n' > "$work/target/old"
    cat > "$work/corrupt.kxs" <<EOF
on testCorrupt
  _internal payload open
  _internal payload list
  put it
  _internal payload extract it to "$work/target/old"
  _internal payload list
  _internal payload extract it to "$work/target/new"
  put "done"
end testCorrupt
on payloadProgress n, soFar, total
  put "progress " & soFar
end payloadProgress
EOF
    run "$work/engine-$kind" "$work/corrupt.kxs"
    [ "$(tail -1 "$work/out")" = done ] || fail "$kind: the script did not run through"
    [ "$(cat "$work/target/old")" = "the old file" ] || fail "$kind: the old file changed"
    [ "$(ls -A "$work/target")" = old ] || fail "$kind: files left behind: $(ls -A "$work/target")"
    progress=$(grep -c '^progress' "$work/out")
    if [ "$kind" = stored ]; then
        [ "$progress" -eq 0 ] || fail "stored: a corrupt stored entry delivered data"
    else
        [ "$progress" -gt 0 ] || fail "deflated: the deflated entry was not delivered before its check"
    fi
done

[ "$failures" -eq 0 ] && echo "ok   payload section" && exit 0
exit 1
