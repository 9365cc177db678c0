#!/bin/sh
# Runs every script test (*.kxs) of this folder through kxscript and checks
# exactly what each states about itself.
#
# A file holds one case, or several: a line "-- case: TITLE" starts a new
# case, which kxscript compiles and runs on its own (lines before the first
# such line may only be comments). Every case keeps the line numbers of
# the file, so the lines and columns of its errors are those of the file.
# In a case:
#   -- expect: TEXT           one line of standard output, in order
#   -- expect-error: RECORD   one error record on standard error, in order:
#                             a code ("394") or the leading fields of the
#                             record ("394,3,9")
#   -- expect-error-repeat: N the N records stated just before (met once
#                             already) follow again any number of times, as
#                             a group: for traces whose depth depends on
#                             the build, such as the recursion limit's
# Standard output must be the expected lines, no more; the error records
# must be the expected ones, no more and no fewer; standard error may hold
# nothing else but the headers kxscript puts above each error list (and
# the note AddressSanitizer prints once about the fibers scripts run on, and
# the table of the leak checker's suppressions that matched); the
# exit status must be 1 when errors are expected, else 0.
# Usage: run_scripts.sh KXSCRIPT [FOLDER [PART PARTS]]
# With PART and PARTS, only the files whose place in the folder's sorted
# list is PART modulo PARTS run (PART from 1 to PARTS), so that the files
# can be shared among runners working side by side.
kxscript=$1
part=${3:-1}
parts=${4:-1}
case $kxscript in /*) ;; *) kxscript=$PWD/$kxscript ;; esac
# Dates and times read and write local time: every script runs in
# universal time, whatever the machine's zone.
TZ=UTC
export TZ
folder=${2:-$(dirname "$0")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
count=0

# Splits a script file into $work/case.N.{kxs,out,err,title}; prints the
# number of cases, or "bad LINE" when code stands before the first case.
split_cases() {
    awk -v dir="$work" '
        { line[NR] = $0 }
        /^-- case:/ { start[++n] = NR; sub(/^-- case:[[:space:]]*/, ""); title[n] = $0 }
        END {
            if (n == 0) { start[1] = 1; title[1] = ""; n = 1 }
            for (i = 1; i < start[1]; i++)
                if (line[i] !~ /^[[:space:]]*(--.*)?$/ || line[i] ~ /^[[:space:]]*-- expect/) {
                    print "bad " i
                    exit
                }
            for (c = 1; c <= n; c++) {
                last = c < n ? start[c + 1] - 1 : NR
                base = dir "/case." c
                printf "" > (base ".out")
                printf "" > (base ".err")
                print title[c] > (base ".title")
                for (i = 1; i <= NR; i++) {
                    inside = i >= start[c] && i <= last
                    print (inside ? line[i] : "") > (base ".kxs")
                    if (!inside)
                        continue
                    text = line[i]
                    if (sub(/^[[:space:]]*-- expect:[[:space:]]?/, "", text))
                        print text > (base ".out")
                    text = line[i]
                    if (sub(/^[[:space:]]*-- expect-error:[[:space:]]*/, "", text)) {
                        sub(/[[:space:]].*$/, "", text)
                        print "R " text > (base ".err")
                    }
                    text = line[i]
                    if (sub(/^[[:space:]]*-- expect-error-repeat:[[:space:]]*/, "", text)) {
                        sub(/[[:space:]].*$/, "", text)
                        print "G " text > (base ".err")
                    }
                }
                close(base ".kxs"); close(base ".out"); close(base ".err"); close(base ".title")
            }
            print n
        }' "$1"
}

# Checks the error records of standard error ($1) against the expected
# ones ($2: "R RECORD" lines and "G N" group repeats); prints what differs.
check_errors() {
    awk '
        function matches(g, w) { return g == w || index(g, w ",") == 1 }
        FILENAME == ARGV[1] { kind[++n] = $1; want[n] = $2; next }
        /^[0-9]+,/ { got[++m] = $0; next }
        /^(parse errors of|execution errors of) .*:$/ || /^$/ { next }
        /^==[0-9]+==WARNING: ASan doesn.t fully support makecontext/ { next }
        /^----------+$/ { next }
        /^Suppressions used:$/ { table = 1; next }
        table && /^ +(count +bytes +template|[0-9]+ +[0-9]+ +[^ ]+)$/ { next }
        { problem = problem "\n  unexpected line: " $0 }
        END {
            j = 1
            for (i = 1; i <= n && !stop; i++) {
                if (kind[i] == "G") {
                    k = want[i] + 0
                    if (k < 1 || k >= i) { problem = problem "\n  bad repeat of " want[i] " records"; stop = 1; break }
                    for (;;) {
                        ok = j + k - 1 <= m
                        for (t = 0; ok && t < k; t++)
                            ok = kind[i - k + t] == "R" && matches(got[j + t], want[i - k + t])
                        if (!ok) break
                        j += k
                    }
                    continue
                }
                if (j > m) { problem = problem "\n  expected " want[i] ", got no more records"; stop = 1; break }
                if (!matches(got[j], want[i])) {
                    problem = problem "\n  record " j ": expected " want[i] ", got " got[j]
                    stop = 1
                    break
                }
                j++
            }
            if (!stop && j <= m)
                problem = problem "\n  record " j " not expected: " got[j] (m > j ? " (and " m - j " more)" : "")
            if (problem != "") print substr(problem, 2)
        }' "$2" "$1"
}

place=0
for script in "$folder"/*.kxs; do
    place=$((place + 1))
    [ $(((place - 1) % parts + 1)) -eq "$part" ] || continue
    name=$(basename "$script")
    rm -f "$work"/case.*
    cases=$(split_cases "$script")
    case "$cases" in
    bad*)
        count=$((count + 1))
        failed=$((failed + 1))
        echo "FAIL $name: line ${cases#bad } stands before the first case"
        continue
        ;;
    esac
    c=1
    while [ "$c" -le "$cases" ]; do
        count=$((count + 1))
        label="$name"
        title=$(cat "$work/case.$c.title")
        [ -n "$title" ] && label="$name [$title]"
        # Each case runs in a fresh folder of its own, so relative paths
        # touch nothing outside it.
        rm -rf "$work/files" && mkdir "$work/files"
        # The registry store lives in the configuration folder: each case
        # gets an empty one of its own, never the user's.
        rm -rf "$work/config" && mkdir "$work/config"
        (cd "$work/files" && XDG_CONFIG_HOME="$work/config" exec "$kxscript" "$work/case.$c.kxs") > "$work/out" 2> "$work/stderr"
        status=$?
        problem=""
        if ! cmp -s "$work/case.$c.out" "$work/out"; then
            problem="standard output differs:
$(diff "$work/case.$c.out" "$work/out")"
        fi
        errors=$(check_errors "$work/stderr" "$work/case.$c.err")
        if [ -n "$errors" ]; then
            problem="$problem
error records differ:
$errors"
        fi
        want=0
        [ -s "$work/case.$c.err" ] && want=1
        if [ "$status" -ne "$want" ]; then
            problem="$problem
exit status $status, expected $want:
$(cat "$work/stderr")"
        fi
        if [ -n "$problem" ]; then
            echo "FAIL $label: $problem"
            failed=$((failed + 1))
        else
            echo "ok   $label"
        fi
        c=$((c + 1))
    done
done
echo "$((count - failed)) of $count script cases passed"
[ "$failed" -eq 0 ] && [ "$count" -gt 0 ]
