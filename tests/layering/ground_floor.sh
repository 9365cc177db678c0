#!/bin/sh
# The ground floor (foundation/ and platform/shim/) includes nothing above
# itself: every include of a project header from a file there must name a
# header in one of those two folders. Lists each offending line and fails
# when there is one.
# Usage: ground_floor.sh SOURCE_ROOT
root=${1:?usage: ground_floor.sh SOURCE_ROOT}
cd "$root" || exit 2
files=$(find foundation platform/shim -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
if [ -z "$files" ]; then
    echo "ground_floor: no sources under $root/foundation or $root/platform/shim" >&2
    exit 2
fi
# Quoted includes are project headers; so are bracketed ones that name a
# project folder.
folders='foundation|script|objects|commands|installer|text|graphics|controls|media|platform|services|tools|tests|samples|bench'
bad=$(grep -Hn -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*(\"|<($folders)/)" $files |
      grep -Ev '#[[:space:]]*include[[:space:]]*("|<)(foundation|platform/shim)/[^"/>]+("|>)')
if [ -n "$bad" ]; then
    echo "ground_floor: foundation/ and platform/shim/ may include only each other's headers:" >&2
    echo "$bad" >&2
    exit 1
fi
echo "ground_floor: clean ($(echo "$files" | wc -l) files)"
