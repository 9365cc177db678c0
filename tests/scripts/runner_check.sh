#!/bin/sh
# Checks that run_scripts.sh is strict: each fixture below must pass or
# fail as stated. Usage: runner_check.sh KXSCRIPT
kxscript=$1
case $kxscript in /*) ;; *) kxscript=$PWD/$kxscript ;; esac
runner=$(dirname "$0")/run_scripts.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# expect_run pass|fail NAME: runs the runner on $work/NAME/*.kxs.
expect_run() {
    sh "$runner" "$kxscript" "$work/$2" > "$work/$2.log" 2>&1
    status=$?
    if { [ "$1" = pass ] && [ "$status" -ne 0 ]; } || { [ "$1" = fail ] && [ "$status" -eq 0 ]; }; then
        echo "FAIL $2: the runner should $1"
        cat "$work/$2.log"
        failed=$((failed + 1))
    else
        echo "ok   $2"
    fi
}

fixture() {
    mkdir -p "$work/$1"
    cat > "$work/$1/case.kxs"
}

# Two cases, each compiled on its own, with the file's line numbers.
fixture cases <<'KXS'
-- header comment
-- case: first
on testOne
  put "one"
end testOne
-- expect: one
-- case: second
on testTwo
  noSuchCommand
end testTwo
-- expect-error: 573,9,1
-- expect-error: 241,9,1
-- expect-error: 353
KXS
expect_run pass cases

# An error that occurred but is not stated.
fixture unstated <<'KXS'
on testTwo
  noSuchCommand
end testTwo
-- expect-error: 573
KXS
expect_run fail unstated

# A stated error that did not occur.
fixture missing <<'KXS'
on testTwo
  put "fine"
end testTwo
-- expect: fine
-- expect-error: 573
KXS
expect_run fail missing

# Output beyond what is stated.
fixture output <<'KXS'
on testTwo
  put "a"
  put "b"
end testTwo
-- expect: a
KXS
expect_run fail output

# Code before the first case.
fixture before <<'KXS'
on testZero
end testZero
-- case: late
on testOne
end testOne
KXS
expect_run fail before

# A handler of one case is not seen by another.
fixture apart <<'KXS'
-- case: defines
on helper
  put "helped"
end helper
-- case: uses
on testUse
  helper
end testUse
-- expect: helped
KXS
expect_run fail apart

# What the leak checker prints at exit about the suppressions it used is no
# error record; any other line on standard error still fails the case.
# The engine's stand-in adds KX_EXTRA_STDERR to what the engine wrote, on
# the standard error of each case it runs (kxscript -cases PREFIX COUNT).
cat > "$work/noisy" <<EOF
#!/bin/sh
"$kxscript" "\$@"
status=\$?
n=1
while [ "\$n" -le "\$3" ]; do
    printf '%b' "\$KX_EXTRA_STDERR" >> "\$2.\$n.stderr"
    n=\$((n + 1))
done
exit \$status
EOF
chmod +x "$work/noisy"
fixture table <<'KXS'
on testOne
  put "one"
end testOne
-- expect: one
KXS
table='-----------------------------------------------------\nSuppressions used:\n  count      bytes template\n      7        448 libfontconfig\n-----------------------------------------------------\n\n'
# expect_noisy pass|fail EXTRA NAME
expect_noisy() {
    KX_EXTRA_STDERR=$2 sh "$runner" "$work/noisy" "$work/table" > "$work/table.log" 2>&1
    status=$?
    if { [ "$1" = pass ] && [ "$status" -ne 0 ]; } || { [ "$1" = fail ] && [ "$status" -eq 0 ]; }; then
        echo "FAIL $3: the runner should $1"
        cat "$work/table.log"
        failed=$((failed + 1))
    else
        echo "ok   $3"
    fi
}
expect_noisy pass "$table" "suppression table"
expect_noisy fail "${table}SUMMARY: AddressSanitizer: heap-use-after-free\n" "finding after the table"
expect_noisy fail "stray line\n" "stray line"

[ "$failed" -eq 0 ]
