#!/usr/bin/env bash
# A constant in swap mode on a RAID 0 group of two temporary folders with a small memory budget, against
# the same constant in memory: identical decimal and hexadecimal digit files, and afterwards no checkpoint
# and nothing on the swap folders. Then the run stopped right after its N-th checkpoint write (the test
# seam NUMBROOK_TEST_STOP_AFTER_WRITE ends the process there, as a kill would) for every N up to the
# number of writes the whole run made (the seam's NUMBROOK_TEST_WRITE_LOG counts them), and started
# again: the resumed run finishes with the same digits and leaves nothing behind.
#   swap_mode.sh [--stop-every K] NUMBROOK CONSTANT DIGITS MEMORY ALGORITHM...
# --stop-every K: stop after writes 1, 1 + K, 1 + 2K, ... and the last only (default 1: after every write). Each stop
# costs about a whole run; CI takes every few, bench/swap_resume_sweep.sh every one.
set -u
every=1
if [ "${1:-}" = --stop-every ]; then every=$2; shift 2; fi
numbrook=$(realpath "$1") constant=$2 digits=$3 memory=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
stop_status=86

# Empty unless the folder tree holds a file.
leftovers() { find "$1/d0" "$1/d1" -type f 2>/dev/null; ls "$1"/numbrook\ Checkpoint\ File*.txt 2>/dev/null; }

swap_run() {  # folder algorithm
    mkdir -p "$1/d0" "$1/d1"
    (cd "$1" && NUMBROOK_TEST_WRITE_LOG="$1/writes.log" "$numbrook" custom "$constant" -dec:"$digits" -algorithm:"$2" -mode:swap -M:"$memory" -T:2 \
        -swap:raid0 "$1/d0" "$1/d1" </dev/null >>run.log 2>&1)
}

same_digits() {  # folder reference label
    local f n=0
    for f in "$2"/*\ -\ Dec\ -\ *.txt "$2"/*\ -\ Hex\ -\ *.txt; do
        n=$((n + 1))
        if ! cmp -s "$f" "$1/$(basename "$f")"; then echo "FAIL: $3: $(basename "$f") differs"; fail=1; fi
    done
    [ "$n" -eq 2 ] || { echo "FAIL: $3: $n digit files in memory mode"; fail=1; }
}

for algorithm in "$@"; do
    ram=$work/ram$algorithm
    mkdir -p "$ram"
    if ! (cd "$ram" && "$numbrook" custom "$constant" -dec:"$digits" -algorithm:"$algorithm" -T:2 </dev/null >run.log 2>&1); then
        echo "FAIL: $constant algorithm $algorithm in memory: status non-zero"; tail -5 "$ram/run.log"; fail=1; continue
    fi

    swap=$work/swap$algorithm
    if ! swap_run "$swap" "$algorithm"; then
        echo "FAIL: $constant algorithm $algorithm in swap mode: status non-zero"; tail -20 "$swap/run.log"; fail=1; continue
    fi
    same_digits "$swap" "$ram" "$constant algorithm $algorithm"
    [ -z "$(leftovers "$swap")" ] || { echo "FAIL: left behind: $(leftovers "$swap")"; fail=1; }
    sed "s/\x1b\[[0-9;]*m//g" "$swap/run.log" | grep -q "^Mode: *Swap Mode" || { echo "FAIL: the run was not in swap mode"; fail=1; }

    # The whole run's writes, numbered 1 to W by the seam, one line each.
    writes=$(wc -l <"$swap/writes.log")
    [ "$(cut -d' ' -f1 <"$swap/writes.log" | tr '\n' ' ')" = "$(seq -s ' ' 1 "$writes") " ] ||
        { echo "FAIL: the write log of the whole run is not 1 to $writes"; fail=1; }
    [ "$writes" -ge 1 ] || { echo "FAIL: $constant algorithm $algorithm wrote no checkpoint"; fail=1; }
    stops=$( (seq 1 "$every" "$writes"; echo "$writes") | sort -nu)
    for n in $stops; do
        stopped=$work/stop$algorithm-$n
        NUMBROOK_TEST_STOP_AFTER_WRITE=$n swap_run "$stopped" "$algorithm"
        status=$?
        if [ "$status" -ne "$stop_status" ]; then
            echo "FAIL: stop at write $n of $writes: status $status"; tail -20 "$stopped/run.log"; fail=1; break
        fi
        # Up to write n, as the whole run.
        [ "$(wc -l <"$stopped/writes.log")" -eq "$n" ] || { echo "FAIL: stop at write $n: $(wc -l <"$stopped/writes.log") writes logged"; fail=1; }
        rm -f "$stopped/writes.log"
        [ -f "$stopped/numbrook Checkpoint File.txt" ] || { echo "FAIL: stop at write $n left no checkpoint"; fail=1; }
        # The restart ignores its command line and resumes; ENTER answers the resume prompt.
        if ! (cd "$stopped" && echo | "$numbrook" bench 1m >>resume.log 2>&1); then
            echo "FAIL: resume after write $n: status non-zero"; tail -20 "$stopped/resume.log"; fail=1; break
        fi
        grep -q "Resuming" "$stopped/resume.log" || { echo "FAIL: write $n: the restart did not resume"; fail=1; }
        same_digits "$stopped" "$ram" "$constant algorithm $algorithm stopped at write $n"
        [ -z "$(leftovers "$stopped")" ] || { echo "FAIL: write $n: left behind: $(leftovers "$stopped")"; fail=1; }
        echo "$constant algorithm $algorithm: stopped after write $n of $writes, resumed, digits identical"
        rm -rf "$stopped"
    done
    rm -rf "$ram" "$swap"
done
[ "$fail" -eq 0 ] && echo "swap mode $constant: digits identical to memory mode, resumed after one write in $every from the first"
exit $fail
