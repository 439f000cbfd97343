#!/usr/bin/env bash
# Whole-program check of the Component Stress Tester through the launcher: the "stress" command ended
# by SIGTERM as a user ends it, its words, and main-menu item 1 with scripted answers.
#   stress_commands.sh <path to numbrook>
# With pipefail a pipe's status is the launcher's: the other commands succeed.
set -uo pipefail

launcher=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
strip() { sed 's/\x1b\[[0-9;]*m//g' | tr '\r' '\n'; }

expect_line() { grep -qF -- "$2" <<<"$OUT" || fail "'$1': missing '$2'"; }
expect_no_line() { ! grep -qF -- "$2" <<<"$OUT" || fail "'$1': unexpected '$2'"; }

# A run that is ended from outside (SIGTERM, as a user or a timeout ends it) once it starts its second
# iteration, read as it prints; every test it finished passed.
mkfifo "$work/stress.out"
(cd "$work" && exec "$launcher" stress FFT -M:64M -T:2 -D:2 >"$work/stress.out" 2>&1) &
pid=$!
OUT=""
while IFS= read -r line; do
    OUT+="$line"$'\n'
    strip <<<"$line" | grep -q "^Iteration: 1  Total Elapsed Time: " && kill -TERM "$pid"
done <"$work/stress.out"
wait "$pid"
STATUS=$?
OUT=$(strip <<<"$OUT")
[ "$STATUS" -eq 143 ] || fail "stress FFT: status $STATUS, expected 143 (SIGTERM)"
for line in "Starting Continuous Stress-Test..." "Iteration: 0  Total Elapsed Time: " "Preparing FFT Test..." \
            "FFT Test: Passed  Test Time: " "Iteration: 1  Total Elapsed Time: " "Stopped by SIGTERM."; do
    expect_line "stress FFT" "$line"
done
expect_no_line "stress FFT" "BKT Test"
expect_no_line "stress FFT" "Failed"

# No memory for any test: each says so and the command fails instead of looping without checking.
OUT=$(cd "$work" && "$launcher" stress -M:0 2>&1 | strip)
STATUS=$?
[ "$STATUS" -eq 1 ] || fail "stress -M:0: status $STATUS, expected 1"
for name in BKT FFT VST; do expect_line "stress -M:0" "$name Test: Insufficient memory to run this test."; done
expect_no_line "stress -M:0" "Passed"

OUT=$(cd "$work" && "$launcher" stress fft VST:x -T:1000 -M:0 2>&1 | strip)
STATUS=$?
[ "$STATUS" -eq 1 ] || fail "stress fft VST:x: status $STATUS, expected 1"
expect_line "stress fft" "Skipping unrecognized command: fft"
expect_line "stress fft" "VST Test: Insufficient memory to run this test."
expect_no_line "stress fft" "BKT Test"

# Main menu item 1: threads 3, stop on error off, memory 0, start.
OUT=$(cd "$work" && printf '1\n2\n3\n4\n1\n0\n0\n' | "$launcher" 2>&1 | strip)
STATUS=$?
[ "$STATUS" -eq 1 ] || fail "menu 1: status $STATUS, expected 1"
for line in "Component Stress Tester" "   2  Threads:        3" "   4  Stop on Error:  Disabled" \
            "   1  Memory:         0 bytes" "Starting Continuous Stress-Test..." \
            "BKT Test: Insufficient memory to run this test."; do
    expect_line "menu 1" "$line"
done

# The input ends in the settings menu: no test starts, status 1.
OUT=$(cd "$work" && printf '1\n5\n' | "$launcher" 2>&1 | strip)
STATUS=$?
[ "$STATUS" -eq 1 ] || fail "menu 1 at end of input: status $STATUS, expected 1"
expect_line "menu 1 at end of input" "Standard input ended"
expect_no_line "menu 1 at end of input" "Starting Continuous Stress-Test..."

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "stress commands: all checks passed"
