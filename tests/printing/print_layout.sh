#!/bin/sh
# Cards laid out on the page as it is printed: three 400 x 300 cards in
# landscape and three 150 x 100 cards at a paper scale of 2 are printed to
# PDF; pdfinfo gives the pages and their size, and each page read back with
# pdftoppm at one pixel a point must hold each card whole, in its place.
# Usage: print_layout.sh KXSCRIPT
kxscript=$1
here=$(cd "$(dirname "$0")" && pwd)
case $kxscript in /*) ;; *) kxscript=$PWD/$kxscript ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$kxscript" "$here/print_layout.kxs" > run.out 2> run.err
status=$?
if [ $status -ne 0 ] || [ "$(cat run.out)" != "$(printf '[]\n[]')" ] ||
        grep -v "ASan doesn't fully support makecontext" run.err | grep -q .; then
    echo "the layout script failed ($status):"
    cat run.out run.err
    exit 1
fi
failed=0
# FILE PAGES "WIDTH x HEIGHT" then, for each card, its colour, page and
# rectangle on the page (left, top, width, height in points).
check() {
    file=$1; pages=$2; size=$3; shift 3
    found=$(pdfinfo "$file" | sed -n 's/^Pages: *//p')
    if [ "$found" != "$pages" ]; then
        echo "$file has \"$found\" pages instead of $pages"
        failed=1
    fi
    info=$(pdfinfo -f 1 -l "$found" "$file")
    sizes=$(echo "$info" | sed -n 's/^Page *[0-9]* size: *\([0-9.]* x [0-9.]*\) pts.*/\1/p' | sort -u)
    if [ "$sizes" != "$size" ]; then
        echo "$file has pages of \"$sizes\" points instead of $size"
        failed=1
        return
    fi
    pdftoppm -r 72 -png "$file" "${file%.pdf}" || { failed=1; return; }
    /usr/bin/python3 "$here/card_places.py" "${file%.pdf}" "$@" || failed=1
}
check landscape.pdf 3 "792 x 612" \
    255,0,0 1 72,72,400,300 0,0,255 2 72,72,400,300 0,160,0 3 72,72,400,300
check scaled.pdf 2 "612 x 792" \
    255,0,0 1 144,144,300,200 0,0,255 1 144,416,300,200 0,160,0 2 144,144,300,200
exit $failed
