#!/usr/bin/env bash
# Interrupted writes: SIGINT, SIGTERM and SIGKILL while the decimal digits of Pi are written leave no
# file under a final name; SIGINT and SIGTERM also leave no temporary file and restore the terminal's
# colours. A rerun in the same folder then succeeds, and two runs into one folder each leave complete
# files. Digits are checked against independently computed ones.
#   interrupted_writes.sh <path to numbrook> <pi_positions.txt>
set -uo pipefail

numbrook=$(realpath "$1")
fixture=$(realpath "$2")
build="$(dirname "$numbrook")/Binaries/x64 AVX2 ~ Zephro.out"
source "$(dirname "$0")/check_support.sh"
final="Pi - Dec - Chudnovsky.txt"

if ! grep -qw avx2 /proc/cpuinfo; then
    echo "SKIP: the only build that computes needs AVX2"
    exit 77
fi
# Background jobs keep SIGINT (a script without job control would start them with it ignored).
set -m

# check_digits <file> <digits>: complete, and the 50 digits ending at the last fixture position inside
# it are the known ones.
check_digits() {
    local file=$1 digits=$2 size pos want got
    size=$(stat -c %s "$file" 2>/dev/null || echo 0)
    [ "$size" -eq $((digits + 2)) ] || { fail "$file: $size bytes, expected $((digits + 2))"; return; }
    read -r pos want < <(awk -v d="$digits" '$1 !~ /^#/ && $1 <= d { p = $1; w = $2 } END { print p, w }' "$fixture")
    got=$(dd if="$file" bs=1 skip=$((2 + pos - 50)) count=50 status=none)
    [ "$got" = "$want" ] || fail "$file: digits ending at $pos are $got, expected $want"
}

# interrupt <signal> <expected status>: a 10^7-digit run, the signal as soon as a file of its decimal
# digits appears under any name (they are then being written or verified), then a rerun in the same
# folder.
interrupt() {
    local sig=$1 want=$2 dir="$work/$1" pid status
    mkdir -p "$dir"
    (cd "$dir" && exec "$build" custom pi -dec:10m -hex:0 -T:1 </dev/null >run.log 2>&1) &
    pid=$!
    local polls=0
    until compgen -G "$dir/$final*" >/dev/null; do
        if ! kill -0 "$pid" 2>/dev/null || [ $polls -gt 60000 ]; then
            fail "$sig: the run ended before its digits were written"
            wait "$pid"
            return
        fi
        polls=$((polls + 1))
        sleep 0.002
    done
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
    (cd "$dir" && "$build" custom pi -dec:10m -hex:0 </dev/null >rerun.log 2>&1) || fail "$sig: the rerun failed"
    check_digits "$dir/$final" 10000000
    echo "$sig: status $status, then a complete rerun"
}

interrupt INT 130
interrupt TERM 143
interrupt KILL 137

# Two runs into one folder, the second started while the first computes: each writes its own
# temporary file, and the file under the final name is always a complete one (of whichever ended last).
dir="$work/two"
mkdir -p "$dir"
(cd "$dir" && exec "$build" custom pi -dec:10m -hex:0 </dev/null >big.log 2>&1) &
big=$!
sleep 0.9
(cd "$dir" && "$build" custom pi -dec:1m -hex:0 </dev/null >small.log 2>&1) || fail "two runs: the 10^6 run failed"
wait "$big" || fail "two runs: the 10^7 run failed"
# The run that finishes last names the file; on a loaded machine that may be either one.
if [ "$(stat -c %s "$dir/$final" 2>/dev/null || echo 0)" -eq 1000002 ]; then
    check_digits "$dir/$final" 1000000
else
    check_digits "$dir/$final" 10000000
fi
[ -e "$dir/Validation - Pi - 1,000,000.txt" ] && [ -e "$dir/Validation - Pi - 10,000,000.txt" ] ||
    fail "two runs: a validation report is missing"
compgen -G "$dir/*.tmp" >/dev/null && fail "two runs: a temporary file was left"

end_checks "interrupted writes: all checks passed"
