#!/usr/bin/env bash
# Interrupted writes: SIGINT, SIGTERM and SIGKILL while the decimal digits of Pi are written (the run is
# held part-way through its digit file by the test seam NUMBROOK_TEST_HOLD) leave no file under a final
# name; SIGINT and SIGTERM also leave no temporary file and restore the terminal's colours. A rerun in the
# same folder then succeeds (and removes the temporary file a SIGKILL left), and a second run into the
# folder of a running one (held after its start) is refused while the first ends with complete files.
# Digits are checked against independently computed ones.
#   interrupted_writes.sh <path to numbrook> <pi_positions.txt>
set -uo pipefail

numbrook=$(realpath "$1")
fixture=$(realpath "$2")
source "$(dirname "$0")/check_support.sh"
final="Pi - Dec - Chudnovsky.txt"

# The build the launcher starts on this machine, from the launcher's own feature report.
source "$(dirname "$0")/feature_report.sh"
read_features "$("$numbrook" </dev/null 2>&1 | strip)" || { echo "FAIL: the launcher printed no 36-line feature report"; exit 1; }
choice=$(launcher_choice)
if [ -z "$choice" ]; then
    echo "SKIP: the feature report offers no build"
    exit 77
fi
build="$(dirname "$numbrook")/Binaries/$choice.out"
echo "the build this machine runs: $choice"
# Background jobs keep SIGINT (a script without job control would start them with it ignored), and the
# runs start with its default action even when this script was started with it ignored.
set -m

check_digits() { check_pi_digits "$1" "$2" "$fixture"; }

# The runs are held (NUMBROOK_TEST_HOLD) where the test acts: part-way through the decimal digit file, or
# after the start with the folders locked.
hold="$work/hold"
hold_prepare "$hold"

# interrupt <signal> <expected status>: a 10^7-digit run, the signal while it is held part-way through its
# decimal digit file, then a rerun in the same folder.
interrupt() {
    local sig=$1 want=$2 dir="$work/$1" pid status
    mkdir -p "$dir"
    (cd "$dir" && NUMBROOK_TEST_HOLD="digits:$hold" exec env --default-signal=INT "$build" custom pi -dec:10m \
        -hex:0 -T:1 </dev/null >run.log 2>&1) 9>"$hold/held" &
    pid=$!
    if ! hold_wait "$hold"; then
        wait "$pid"
        fail "$sig: the run ended (status $?) before its digits were written"
        return
    fi
    kill -s "$sig" "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq "$want" ] || fail "$sig: status $status, expected $want"
    grep -aqF "Writing Decimal Digits" "$dir/run.log" || fail "$sig: not interrupted while writing the digits"
    [ -e "$dir/$final" ] && fail "$sig: '$final' exists after the interruption"
    compgen -G "$dir/Validation*" >/dev/null && fail "$sig: a validation report was written"
    if [ "$sig" != KILL ]; then
        compgen -G "$dir/*.tmp" >/dev/null && fail "$sig: a temporary file was left"
        tail -c 9 "$dir/run.log" | cmp -s - <(printf '\033[39;49m\n') || fail "$sig: the colours were not restored"
    fi
    local left
    left=$(cd "$dir" && compgen -G "*.tmp")
    [ "$sig" != KILL ] || [ -n "$left" ] || fail "$sig: the killed run left no temporary file"
    (cd "$dir" && "$build" custom pi -dec:10m -hex:0 </dev/null >rerun.log 2>&1) || fail "$sig: the rerun failed"
    check_digits "$dir/$final" 10000000
    # The killed run's temporary file, up to the size of the whole output, goes with the next run here.
    if [ -n "$left" ]; then
        compgen -G "$dir/*.tmp" >/dev/null && fail "$sig: the rerun left the killed run's '$left'"
        strip <"$dir/rerun.log" | grep -F "Removed a temporary file of a run that ended unfinished: $left" >/dev/null ||
            fail "$sig: the rerun did not say that it removed '$left'"
    fi
    echo "$sig: status $status, then a complete rerun${left:+ (the kill left '$left')}"
}

interrupt INT 130
interrupt TERM 143
interrupt KILL 137

# Two runs into one folder, the second started while the first computes: the second is refused before it
# computes (it would replace the first one's files under their feet), and the first ends with complete files.
dir="$work/two"
mkdir -p "$dir"
(cd "$dir" && NUMBROOK_TEST_HOLD="started:$hold" exec "$build" custom pi -dec:10m -hex:0 </dev/null >big.log 2>&1) \
    9>"$hold/held" &
big=$!
# Held with its folders locked, before it computes.
hold_wait "$hold" || fail "two runs: the 10^7 run ended before its start"
(cd "$dir" && "$build" custom pi -dec:1m -hex:0 </dev/null >small.log 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "two runs: the second run's status is $status, expected 1"
strip <"$dir/small.log" | grep -xF "Another computation is running in this folder." >/dev/null ||
    fail "two runs: the second run was not refused for the folder"
grep -aqF "Begin Computation" "$dir/small.log" && fail "two runs: the second run computed"
hold_release
wait "$big" || fail "two runs: the 10^7 run failed"
check_digits "$dir/$final" 10000000
[ -e "$dir/Validation - Pi - 10,000,000.txt" ] || fail "two runs: the first run's validation report is missing"
[ -e "$dir/Validation - Pi - 1,000,000.txt" ] && fail "two runs: the refused run wrote a validation report"
compgen -G "$dir/*.tmp" >/dev/null && fail "two runs: a temporary file was left"

end_checks "interrupted writes: all checks passed"
