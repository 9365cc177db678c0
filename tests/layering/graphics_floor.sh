#!/bin/sh
# The drawing floor (graphics/) includes the ground floor (foundation/,
# platform/shim/) and itself; any other project header it includes is one
# of the exceptions listed below, each with the reason it is there. Lists
# every include outside that and every exception no file makes any more,
# and fails when there is one.
# Usage: graphics_floor.sh SOURCE_ROOT
root=${1:?usage: graphics_floor.sh SOURCE_ROOT}
cd "$root" || exit 2
files=$(find graphics -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
if [ -z "$files" ]; then
    echo "graphics_floor: no sources under $root/graphics" >&2
    exit 2
fi
# "file header": the includes of a higher floor that graphics/ keeps.
# - the bitmaps of the media floor are the pixels a tile is cleared and
#   handed over in;
# - the bitmap-effects record is the one the media floor edits and the
#   drawing context takes for a layer's effects;
# - a pattern tiles an image representation (loaded and rendered by the
#   media floor) at the density it is drawn at;
# - the screen context answers the display's own black, white, grey and
#   background colours;
# - the screen context draws stored pictures through the platform's
#   metafile player and theme parts through the platform's theme, both
#   loaded as modules by the platform floor;
# - text is drawn with the faces of the text floor's font;
# - the software compositor composes into a window's surface.
allowed='graphics/library/gfx_tilecache.cpp media/med_bitmap.h
graphics/draw/drw_context.h media/med_effects.h
graphics/draw/drw_pattern.cpp media/med_imagerender.h
graphics/draw/drw_pattern.cpp media/med_imagerep.h
graphics/draw/drw_pattern.cpp media/med_loader.h
graphics/draw/drw_gfxcontext.cpp platform/windows/win_display.h
graphics/draw/drw_gfxcontext.cpp platform/windows/win_metafile.h
graphics/draw/drw_gfxcontext.cpp platform/windows/win_theme.h
graphics/draw/drw_gfxcontext.cpp text/txt_font.h
graphics/library/gfx_softcompositor.cpp platform/windows/win_surface.h'
# Quoted includes are project headers; so are bracketed ones that name a
# project folder. Each found include becomes "file header".
folders='foundation|script|objects|commands|installer|text|graphics|controls|media|platform|services|tools|tests|samples|bench'
found=$(grep -H -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*(\"|<($folders)/)" $files |
        sed -E 's/^([^:]*):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1 \2/' |
        grep -Ev ' (foundation|platform/shim|graphics)/' | sort -u)
listed=$(echo "$allowed" | sort -u)
outside=$(echo "$found" | grep -Fvx "$listed")
stale=$(echo "$listed" | grep -Fvx "$found")
status=0
if [ -n "$outside" ]; then
    echo "graphics_floor: graphics/ includes a higher floor's header outside the listed exceptions:" >&2
    echo "$outside" >&2
    status=1
fi
if [ -n "$stale" ]; then
    echo "graphics_floor: listed exceptions no file makes any more (take them off the list):" >&2
    echo "$stale" >&2
    status=1
fi
[ $status -eq 0 ] && echo "graphics_floor: clean ($(echo "$files" | wc -l) files, $(echo "$listed" | wc -l) exceptions)"
exit $status
