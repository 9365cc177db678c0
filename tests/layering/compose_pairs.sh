#!/bin/sh
# The table of native letters made of a letter and an accent is what its
# generator makes of the Unicode character database (package unicode-data).
# Usage: compose_pairs.sh SOURCE_ROOT
root=${1:?usage: compose_pairs.sh SOURCE_ROOT}
database=/usr/share/unicode/UnicodeData.txt
if [ ! -r "$database" ]; then
    echo "FAIL $database is missing (tools/install-deps.sh installs unicode-data)"
    exit 1
fi
made=$(mktemp)
trap 'rm -f "$made"' EXIT
python3 "$root/tools/unicode/gen_composepairs.py" "$database" >"$made" || exit 1
if ! cmp -s "$made" "$root/text/model/txt_composepairs.cpp"; then
    echo "FAIL text/model/txt_composepairs.cpp differs from what the generator makes:"
    diff "$root/text/model/txt_composepairs.cpp" "$made"
    exit 1
fi
echo "ok   the compose table is the generator's"
