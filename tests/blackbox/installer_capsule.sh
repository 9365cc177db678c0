#!/bin/sh
# The installer's start-up as a user meets it: installers built by
# mkinstaller, and installers whose ".project" section was written from the
# capsule format by the test-side writer (sound and damaged), run without a
# user interface; standard output, the failure line and the exit status are
# checked.
# Usage: installer_capsule.sh <kxengine> <mkinstaller> <kxcapsulefixture>
set -u
engine=$1
mkinstaller=$2
fixture=$3
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# check <name> <wanted status> <wanted stdout> <wanted stderr> <installer>
check() {
    name=$1 status=$2 want_out=$3 want_err=$4 program=$5
    # A run that hangs is ended and fails.
    out=$(timeout 120 "$program" -u 2>"$work/stderr")
    got=$?
    # The sanitizer build notes once that it sees fiber switches.
    err=$(grep -v "^==[0-9]*==WARNING: ASan doesn't fully support makecontext" "$work/stderr")
    if [ "$got" -ne "$status" ] || [ "$out" != "$want_out" ] || [ "$err" != "$want_err" ]; then
        echo "FAIL $name: status $got (wanted $status), stdout [$out] (wanted [$want_out]), stderr [$err] (wanted [$want_err])"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

# fixture <name> <status> <stdout> <stderr> <fixture arguments...>: the
# section written by the test-side writer, added to the bare engine.
fixture() {
    name=$1 status=$2 want_out=$3 want_err=$4
    shift 4
    rm -f section installer
    if ! "$fixture" section "$@" || ! objcopy --add-section .project=section "$engine" installer; then
        echo "FAIL $name: the fixture could not be built"
        failures=$((failures + 1))
        return
    fi
    check "$name" "$status" "$want_out" "$want_err" ./installer
}

corrupt() {
    echo "Initialization Error: $1"
}

# The main stack opens once startUp has run; without a user interface it
# ends the run from there.
printf 'script "Main"\non startUp\n  put "startUp ran"\nend startUp\non openStack\n  quit\nend openStack\n' > main.kxs
printf 'script "Helper"\non helped\nend helped\n' > helper.kxs
printf 'put "script ran"\n' > startup.txt
# Stack scripts for the writer's stacks: the main stack answers startUp and
# reports a second stack of its own name arriving (reloadStack); it ends
# the run once it has opened.
printf 'on startUp\n  put "startUp ran"\nend startUp\non reloadStack pName\n  put "reloaded" && pName\nend reloadStack\non openStack\n  quit\nend openStack\n' > main.txt
printf 'on helped\nend helped\n' > helper.txt

# ---- built by mkinstaller ----------------------------------------------------------
"$mkinstaller" --engine "$engine" --main-stack main.kxs --aux-stack helper.kxs \
    --startup-script startup.txt --output plain
check "plain capsule from a script-only stack" 0 "script ran
startUp ran" "" ./plain

"$fixture" --stack main.bin Main:main.txt
"$mkinstaller" --engine "$engine" --main-stack main.bin --output binary
check "plain capsule from a stack file" 0 "startUp ran" "" ./binary

"$fixture" --stack second.bin Main:helper.txt
"$mkinstaller" --engine "$engine" --main-stack main.bin --aux-stack second.bin --output aux
check "auxiliary stack loaded after the main stack" 0 "reloaded Main
startUp ran" "" ./aux

"$mkinstaller" --engine "$engine" --main-stack main.kxs --startup-script startup.txt --split --output split
if [ ! -f split.dat ]; then
    echo "FAIL split form: no split.dat"
    failures=$((failures + 1))
fi
check "split capsule" 0 "script ran
startUp ran" "" ./split
mv split.dat moved.dat
check "split capsule without its .dat file" 255 "" "$(corrupt "unknown reason")" ./split
# Only a regular file is read: a FIFO in its place is refused at once.
mkfifo split.dat
check "split capsule whose .dat file is a FIFO" 255 "" "$(corrupt "unknown reason")" ./split
rm -f split.dat

# An installer used as the engine gets its sections replaced, not doubled.
"$mkinstaller" --engine plain --main-stack main.bin --output rebuilt
check "sections of an installer replaced" 0 "startUp ran" "" ./rebuilt

# The payload: a folder becomes a zip archive of its files, a zip file is
# taken as it is; the section is a length word counting itself, then the
# archive. The folder's archive is checked with python's zipfile.
mkdir -p payload/sub payload/empty
printf 'alpha\n' > payload/a.txt
head -c 100000 /dev/urandom > payload/sub/random.bin
yes "some text that compresses" | head -n 5000 > payload/sub/text.txt
: > payload/sub/zero.txt
"$mkinstaller" --engine "$engine" --main-stack main.kxs --payload payload --output folder
check "installer with a payload folder" 0 "startUp ran" "" ./folder
objcopy --dump-section .payload=folder.section folder folder.copy
if command -v python3 >/dev/null; then
    if python3 - folder.section payload <<'PY'
import io, os, struct, sys, zipfile
data = open(sys.argv[1], "rb").read()
assert struct.unpack("<I", data[:4])[0] == len(data), "length word"
archive = zipfile.ZipFile(io.BytesIO(data[4:]))
assert archive.testzip() is None
names = sorted(archive.namelist())
wanted = sorted(os.path.relpath(os.path.join(d, f), sys.argv[2]) for d, _, fs in os.walk(sys.argv[2]) for f in fs)
assert names == wanted, (names, wanted)
for name in names:
    assert archive.read(name) == open(os.path.join(sys.argv[2], name), "rb").read(), name
kinds = {archive.getinfo(n).compress_type for n in names}
assert kinds == {zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED}, kinds
PY
    then
        echo "ok   payload folder archived"
    else
        echo "FAIL payload folder archived"
        failures=$((failures + 1))
    fi
fi
tail -c +5 folder.section > given.zip
"$mkinstaller" --engine "$engine" --main-stack main.kxs --payload given.zip --output zipped
objcopy --dump-section .payload=zipped.section zipped zipped.copy
if cmp -s folder.section zipped.section; then
    echo "ok   payload zip taken as it is"
else
    echo "FAIL payload zip taken as it is"
    failures=$((failures + 1))
fi

if "$mkinstaller" --engine "$engine" --main-stack startup.txt --output bad 2>/dev/null; then
    echo "FAIL mkinstaller took a file that is no stack"
    failures=$((failures + 1))
else
    echo "ok   mkinstaller refuses a file that is no stack"
fi

# ---- written from the format ------------------------------------------------------------
M=main=Main:main.txt
fixture "every section kind" 0 "script ran
startUp ran" "" prologue $M aux=Helper:helper.txt 'script=put "script ran"' checksum end
fixture "split form from the format" 0 "startUp ran" "" --split "$work/installer.dat" prologue $M checksum end
fixture "no end section, ending at a section boundary" 0 "startUp ran" "" prologue $M
fixture "the end section's data skipped" 0 "startUp ran" "" prologue $M enddata
fixture "any prologue byte accepted" 0 "startUp ran" "" prologue $M
fixture "a checksum first compares with zeros" 0 "startUp ran" "" zerochecksum prologue $M end
fixture "a start-up script without its NUL" 0 "no nul
startUp ran" "" prologue $M 'scriptnonul=put "no nul"'
fixture "auxiliary stack of the main stack's name" 0 "reloaded Main
startUp ran" "" prologue $M aux=Main:helper.txt end

fixture "length word 16" 255 "" "$(corrupt "installer corrupted")" --length 16 prologue $M
fixture "length word 0" 255 "" "$(corrupt "installer corrupted")" --length 0 prologue $M
fixture "length word past the section" 255 "" "$(corrupt "installer corrupted")" --length 1000000 prologue $M
fixture "split form in a short section" 255 "" "$(corrupt "installer corrupted")" --length 0x80000000 prologue $M
fixture "checksum mismatch" 255 "" "$(corrupt "project checksum mismatch")" prologue $M badchecksum end
# The start-up script runs only once the checksum after it has been
# compared: a script of a damaged capsule never runs.
rm -f ran.txt
fixture "start-up script of a capsule whose checksum fails" 255 "" "$(corrupt "project checksum mismatch")" \
    prologue $M 'script=put "ran" into URL "file:ran.txt"
put "script ran"' badchecksum end
if [ -e ran.txt ]; then
    echo "FAIL start-up script of a capsule whose checksum fails: it wrote ran.txt"
    failures=$((failures + 1))
fi
fixture "checksum cut short" 255 "" "$(corrupt "failed to read project checksum")" prologue $M shortchecksum end
fixture "checksum after the end section" 255 "" "$(corrupt "unexpected data encountered")" prologue $M end checksum
fixture "section after the end section" 255 "" "$(corrupt "unexpected data encountered")" prologue $M end prologue
for type in 4 5 7 9 127 128 300; do
    fixture "section type $type" 255 "" "$(corrupt "unrecognized section encountered")" prologue $M type=$type
done
fixture "prologue byte missing" 255 "" "$(corrupt "failed to read project prologue")" shortprologue $M
fixture "main stack unreadable" 255 "" "$(corrupt "failed to read project stack")" prologue badstack
fixture "no main stack" 255 "" "$(corrupt "failed to read project stack")" prologue end
fixture "auxiliary stack unreadable" 255 "" "$(corrupt "failed to read auxillary stack")" prologue $M badaux
fixture "start-up script longer than the capsule" 255 "" "$(corrupt "failed to read startup script")" \
    prologue $M long=100000000
fixture "start-up script before the main stack" 255 "" "$(corrupt "failed to read startup script")" \
    prologue 'script=put 1' $M
for n in 1 2 3; do
    fixture "$n stray bytes after the last section" 255 "" "$(corrupt "unknown reason")" prologue $M stray=$n
done
fixture "truncated deflate stream" 255 "" "$(corrupt "failed to read project checksum")" \
    --truncate 20 prologue $M checksum end
fixture "deflate stream that never ends" 255 "" "$(corrupt "unknown reason")" --unfinished prologue $M checksum end
fixture "missing trailer" 255 "" "$(corrupt "failed to read project checksum")" --no-trailer prologue $M checksum end
# The first block's type bits made the reserved type 3.
fixture "corrupt deflate data" 255 "" "$(corrupt "unknown reason")" --flip 6 prologue $M
fixture "capsule cut inside the main stack" 255 "" "$(corrupt "failed to read project stack")" --length 40 prologue $M

[ "$failures" -eq 0 ]
