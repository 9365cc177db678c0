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

# Splits a script file into its cases: $work/got/case.N.kxs (the script),
# $work/want/case.N.stdout (the expected standard output), $work/case.N.err
# (the expected error records) and $work/case.N.title; prints the number
# of cases, or "bad LINE" when code stands before the first case.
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
                script = dir "/got/case." c ".kxs"
                out = dir "/want/case." c ".stdout"
                printf "" > out
                printf "" > (base ".err")
                print title[c] > (base ".title")
                for (i = 1; i <= NR; i++) {
                    inside = i >= start[c] && i <= last
                    print (inside ? line[i] : "") > script
                    if (!inside)
                        continue
                    text = line[i]
                    if (sub(/^[[:space:]]*-- expect:[[:space:]]?/, "", text))
                        print text > out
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
                close(script); close(out); close(base ".err"); close(base ".title")
            }
            print n
        }' "$1"
}

# Checks the cases of one file, run already, and prints a line for each
# ("ok   LABEL" or "FAIL LABEL: what differs"); writes the number of cases
# that failed to $work/failed. Reads $work/stdout.diff, the list of the
# cases whose standard output differs from the expected one byte for byte.
# For each case, the error records of standard error must be the expected
# ones ("R RECORD" lines and "G N" group repeats), and the exit status 1
# when errors are expected, else 0.
check_cases() {
    awk -v dir="$work" -v name="$1" -v cases="$2" '
        function matches(g, w) { return g == w || index(g, w ",") == 1 }
        function lines(file, prefix,    text, line) {
            text = ""
            while ((getline line < file) > 0)
                text = text "\n" prefix line
            close(file)
            return text
        }
        # What differs between the error records on standard error and
        # the expected ones, or "".
        function errors(got_file, want_file,    n, m, i, j, k, t, ok, stop, table, problem, line, kind, want, got) {
            n = 0; m = 0; problem = ""; table = 0; stop = 0
            while ((getline line < want_file) > 0) {
                split(line, field, " ")
                kind[++n] = field[1]; want[n] = field[2]
            }
            close(want_file)
            while ((getline line < got_file) > 0) {
                if (line ~ /^[0-9]+,/) { got[++m] = line; continue }
                if (line ~ /^(parse errors of|execution errors of) .*:$/ || line ~ /^$/) continue
                if (line ~ /^==[0-9]+==WARNING: ASan doesn.t fully support makecontext/) continue
                if (line ~ /^----------+$/) continue
                if (line ~ /^Suppressions used:$/) { table = 1; continue }
                if (table && line ~ /^ +(count +bytes +template|[0-9]+ +[0-9]+ +[^ ]+)$/) continue
                problem = problem "\n  unexpected line: " line
            }
            close(got_file)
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
            return substr(problem, 2)
        }
        BEGIN {
            while ((getline line < (dir "/stdout.diff")) > 0)
                if (match(line, /\/case\.[0-9]+\.stdout and /))
                    differs[substr(line, RSTART + 6, RLENGTH - 18) + 0] = 1
                else if (match(line, /: case\.[0-9]+\.stdout$/))
                    differs[substr(line, RSTART + 7, RLENGTH - 14) + 0] = 1
            close(dir "/stdout.diff")
            failed = 0
            for (c = 1; c <= cases; c++) {
                base = dir "/case." c
                got = dir "/got/case." c
                label = name
                title = ""
                getline title < (base ".title")
                close(base ".title")
                if (title != "")
                    label = name " [" title "]"
                problem = ""
                if (c in differs)
                    problem = "standard output differs:\n expected:" lines(dir "/want/case." c ".stdout", "  ") \
                              "\n got:" lines(got ".stdout", "  ")
                found = errors(got ".stderr", base ".err")
                if (found != "")
                    problem = problem "\nerror records differ:\n" found
                status = ""
                getline status < (got ".status")
                close(got ".status")
                wanted = (getline line < (base ".err")) > 0 ? 1 : 0
                close(base ".err")
                if (status != wanted "")
                    problem = problem "\nexit status " status ", expected " wanted ":" lines(got ".stderr", "")
                if (problem != "") {
                    print "FAIL " label ": " problem
                    failed++
                } else
                    print "ok   " label
            }
            print failed > (dir "/failed")
        }'
}

place=0
for script in "$folder"/*.kxs; do
    place=$((place + 1))
    [ $(((place - 1) % parts + 1)) -eq "$part" ] || continue
    name=$(basename "$script")
    rm -rf "$work"/case.* "$work/got" "$work/want"
    mkdir "$work/got" "$work/want"
    cases=$(split_cases "$script")
    case "$cases" in
    bad*)
        count=$((count + 1))
        failed=$((failed + 1))
        echo "FAIL $name: line ${cases#bad } stands before the first case"
        continue
        ;;
    esac
    count=$((count + cases))
    # Each case runs in a process of its own, in a fresh folder of its
    # own (so relative paths touch nothing outside it) and with an empty
    # configuration folder of its own, where the registry store lives,
    # never the user's.
    if ! "$kxscript" -cases "$work/got/case" "$cases" > "$work/batch" 2>&1; then
        failed=$((failed + cases))
        echo "FAIL $name: its cases could not be run:"
        cat "$work/batch"
        continue
    fi
    # One comparison of every case's standard output, byte for byte.
    diff -rq "$work/want" "$work/got" > "$work/stdout.diff" 2>&1
    check_cases "$name" "$cases"
    read -r wrong < "$work/failed"
    failed=$((failed + wrong))
done
echo "$((count - failed)) of $count script cases passed"
[ "$failed" -eq 0 ] && [ "$count" -gt 0 ]
