#!/usr/bin/env bash
# Swap-mode runs stopped right after each of their checkpoint writes (the test hook ends the process
# there, as a kill would), then started again in the same folder: every restart resumes and writes the
# digits of the uninterrupted run, which match independently computed digits; afterwards neither the
# checkpoint nor any file in the swap folders remains.
#   swap_resume_every_write.sh <path to numbrook> <pi_positions.txt> <constants_digits.txt>
# Runs: Pi (Chudnovsky) with the least working memory, so that its series is cut out of core, and the
# refined Euler-Mascheroni algorithm, whose first boundary must carry S and R + S for its correction.
set -uo pipefail

numbrook=$(realpath "$1")
pi_fixture=$(realpath "$2")
known=$(realpath "$3")
build="$(dirname "$numbrook")/Binaries/x64 AVX2 ~ Zephro.out"
source "$(dirname "$0")/check_support.sh"

if ! grep -qw avx2 /proc/cpuinfo; then
    echo "SKIP: the only build that computes needs AVX2"
    exit 77
fi

# The decimal digit file of a finished run in folder $1.
digit_file() { ls "$1"/*" - Dec - "*.txt 2>/dev/null | head -1; }

# Files left in the swap folders of $1, and the checkpoint file.
leftovers() { find "$1/swap0" "$1/swap1" -type f; ls "$1/numbrook Checkpoint File"* 2>/dev/null; }

# run <folder> <stop after N writes or empty> <arguments...>: one process in the folder; its status.
run() {
    local dir=$1 stop=$2
    shift 2
    (cd "$dir" && NUMBROOK_TEST_STOP_AFTER_WRITE=$stop exec "$build" "$@" </dev/null >>run.log 2>&1)
}

# check_known <file> <name>: the digits of a constant against constants_digits.txt (as far as it goes),
# or Pi's against the fixture positions within the file.
check_known() {
    local file=$1 name=$2 digits want got pos
    if [ "$name" = pi ]; then
        digits=$(($(stat -c %s "$file") - 2))
        while read -r pos want; do
            case "$pos" in '#'*|'') continue ;; esac
            [ "$pos" -le "$digits" ] || continue
            got=$(dd if="$file" bs=1 skip=$((2 + pos - 50)) count=50 status=none)
            [ "$got" = "$want" ] || fail "$file: digits ending at $pos are $got, expected $want"
        done <"$pi_fixture"
        return
    fi
    want=$(grep "^$name:" "$known" | cut -d: -f2 | cut -c1-4002)
    got=$(head -c 4002 "$file")
    [ "$got" = "$want" ] || fail "$file: the first 4,000 digits differ from the known ones"
}

# every_write <name> <known name> <arguments...>
every_write() {
    local name=$1 key=$2 ref="$work/$1-whole" n status dir writes=0
    shift 2
    mkdir -p "$ref/swap0" "$ref/swap1"
    run "$ref" "" "$@" -swap:raid0 "$ref/swap0" "$ref/swap1"
    status=$?
    [ "$status" -eq 0 ] || { fail "$name: the uninterrupted run ended with status $status"; return; }
    local want
    want=$(digit_file "$ref")
    [ -n "$want" ] || { fail "$name: no digit file"; return; }
    check_known "$want" "$key"
    [ -z "$(leftovers "$ref")" ] || fail "$name: files left after the run: $(leftovers "$ref")"
    for ((n = 1; ; n++)); do
        dir="$work/$name-$n"
        mkdir -p "$dir/swap0" "$dir/swap1"
        run "$dir" "$n" "$@" -swap:raid0 "$dir/swap0" "$dir/swap1"
        status=$?
        # A run with fewer writes than n finishes: every write has been a stopping point.
        if [ "$status" -eq 0 ]; then
            rm -rf "$dir"
            break
        fi
        [ "$status" -eq 86 ] || { fail "$name: the run stopped after write $n ended with status $status"; break; }
        [ -f "$dir/numbrook Checkpoint File.txt" ] || { fail "$name: no checkpoint after write $n"; break; }
        run "$dir" "" # the restart: no arguments, it finds the checkpoint
        status=$?
        [ "$status" -eq 0 ] || { fail "$name: the restart after write $n ended with status $status"; tail -5 "$dir/run.log"; break; }
        grep -q "Resuming" "$dir/run.log" || fail "$name: the restart after write $n did not resume"
        cmp -s "$want" "$(digit_file "$dir")" || fail "$name: digits after a stop at write $n differ"
        [ -z "$(leftovers "$dir")" ] || fail "$name: files left after a stop at write $n: $(leftovers "$dir")"
        writes=$n
        rm -rf "$dir"
    done
    echo "$name: stopped after each of its $writes checkpoint writes, resumed to the same digits"
    [ "$writes" -gt 0 ] || fail "$name: no checkpoint write to stop after"
}

every_write pi pi custom pi -dec:1000000 -hex:0 -T:4 -mode:swap -M:1m
# 19 MiB of working memory: the A/B series stays in memory, the run resumes at every driver boundary.
every_write gamma gamma custom gamma -algorithm:0 -dec:1000000 -hex:0 -T:4 -mode:swap -M:240m

end_checks "every stopped run resumed to the same digits"
