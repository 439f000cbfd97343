#!/usr/bin/env bash
# Whole-program check of the command words and the main menu, run through the launcher as a user would.
#   app_commands.sh <path to numbrook> [full]   ("full" adds a 1M-digit Benchmark Pi)
set -uo pipefail

launcher=$(realpath "$1")
mode=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
strip() { sed 's/\x1b\[[0-9;]*m//g'; }

# run <stdin text> <expected status> <expected line> args...
run() {
    local input=$1 want_status=$2 want_line=$3
    shift 3
    local raw out status
    raw=$(cd "$work" && printf '%b' "$input" | "$launcher" "$@" 2>&1)
    status=$?
    out=$(strip <<<"$raw")
    [ "$status" -eq "$want_status" ] || fail "'$*': status $status, expected $want_status"
    grep -qF -- "$want_line" <<<"$out" || fail "'$*': missing '$want_line'"
    [[ "$raw" == *$'\033[39;49m' ]] || fail "'$*': does not end with the colour reset"
    LAST_OUT=$out
    LAST_RAW=$raw
}

run "" 0 "Version: 0.6.7 Build 9457" about
run "" 0 "A Word of Warning..." warning
run "" 1 "Skipping unrecognized command: pi" pi
run "" 1 "No benchmark size selected." bench -T:4
run "" 1 "Error: Parameter out of range" custom log:1
run "" 1 "Error: # of digits is out of range" custom pi -dec:2.5b
run "" 1 "Uncaught std exception: Expected more parameters." custom pi -o

# The main menu through a pipe: one choice, out-of-range answers asked again, end of input ends it.
run "7\n" 0 "A Word of Warning..."
grep -qxF "Enter your choice:" <<<"$LAST_OUT" || fail "main menu: no 'Enter your choice:'"
grep -qF "  3         Custom Compute a Constant" <<<"$LAST_OUT" || fail "main menu: rows missing"
# Row groups in their colours: cyan, yellow, green, normal cyan, then white for the question.
for row in $'\033[01;36m  0         Benchmark Pi  (all in ram)' $'\033[01;33m  3         Custom Compute a Constant' \
           $'\033[01;32m  4         Benchmark Validator' $'\033[22;36m  6         About' \
           $'\033[01;37m\nEnter your choice:'; do
    [[ "$LAST_RAW" == *"$row"* ]] || fail "main menu: '${row#*m}' not in its colour"
done
run "12\n7\n" 0 "A Word of Warning..."
[ "$(grep -o "option: " <<<"$LAST_OUT" | wc -l)" -eq 2 ] || fail "main menu: out-of-range answer not asked again"
run "12\n" 1 "Standard input ended"
# Advanced Options item 3: the notice, then its menu, where the input ends.
run "5\n3\n\n" 1 "This is developer-only feature that has been enabled to aid those attempting"

if [ "$mode" = "full" ]; then
    run "" 0 "Benchmark Successful. The digits appear to be OK." bench 1M -T:2
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "app commands: all checks passed"
