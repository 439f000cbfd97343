#!/usr/bin/env bash
# Stops a swap-mode computation inside both windows of every one of its checkpoint replacements (the new file
# complete and not yet renamed; renamed and the records of the previous checkpoint not yet released) and
# starts it again: each run must end with the digits of a memory-mode run by another algorithm (or the same,
# when the constant has one), no checkpoint and nothing on the swap folders. Prints per stop the records the
# checkpoint on disk did not name at the stop, the resumes and the verdict; then the totals and the wall time.
# (tests/swap_kill_random.sh stops in one write per window.)
#   swap_window_sweep.sh NUMBROOK CONSTANT DIGITS MEMORY [ALGORITHM] [REFERENCE ALGORITHM]
# e.g. bench/swap_window_sweep.sh build/bin/numbrook pi 1000000 1m 0 1
set -u
numbrook=$(realpath "$1") constant=$2 digits=$3 memory=$4 algorithm=${5:-0} reference=${6:-${5:-0}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$(date +%s.%N)

mkdir -p "$work/ram"
(cd "$work/ram" && "$numbrook" custom "$constant" -dec:"$digits" -hex:0 -algorithm:"$reference" -T:4 </dev/null >run.log 2>&1) ||
    { echo "memory-mode run failed"; exit 1; }
want=$(ls "$work/ram"/*\ -\ Dec\ -\ *.txt)

run_in() {  # folder [VAR=value...]
    local dir=$1
    shift
    mkdir -p "$dir/d0" "$dir/d1"
    (cd "$dir" && echo | env "$@" "$numbrook" custom "$constant" -dec:"$digits" -hex:0 -algorithm:"$algorithm" \
        -mode:swap -M:"$memory" -T:4 -swap:raid0 "$dir/d0" "$dir/d1" >>run.log 2>&1)
}
orphans() {
    comm -23 <(find "$1/d0" -type f -name 'nbr_checkpoint*.nsf' -printf '%f\n' | sort) \
        <(tr -d '\0' 2>/dev/null <"$1/numbrook Checkpoint File.txt" | grep -ao 'nbr_checkpoint[0-9A-Za-z_]*\.nsf' | sort -u) | wc -l
}

run_in "$work/whole" NUMBROOK_TEST_WRITE_LOG="$work/writes.log" || { echo "swap-mode run failed"; exit 1; }
writes=$(wc -l <"$work/writes.log")
echo "$constant, $digits digits, algorithm $algorithm, $memory: $writes checkpoint writes"
correct=0 stops=0
for ((n = 1; n <= writes; n++)); do
    for window in written renamed; do
        dir="$work/$window$n"
        stops=$((stops + 1))
        run_in "$dir" NUMBROOK_TEST_STOP_AFTER_WRITE=$n NUMBROOK_TEST_STOP_IN_REPLACEMENT=$window
        status=$?
        left=$(orphans "$dir")
        verdict=""
        [ "$status" -eq 86 ] || verdict+=" stop status $status;"
        starts=0
        while [ -f "$dir/numbrook Checkpoint File.txt" ] || ! ls "$dir"/*\ -\ Dec\ -\ *.txt >/dev/null 2>&1; do
            starts=$((starts + 1))
            [ "$starts" -le 3 ] || { verdict+=" no end after 3 starts;"; break; }
            run_in "$dir" || { verdict+=" a start ended with status $?;"; break; }
        done
        got=$(ls "$dir"/*\ -\ Dec\ -\ *.txt 2>/dev/null)
        [ -n "$got" ] && cmp -s "$got" "$want" || verdict+=" digits differ;"
        [ -z "$(find "$dir/d0" "$dir/d1" -type f)" ] || verdict+=" files left;"
        resumed=$(sed 's/\x1b\[[0-9;]*m//g' "$dir/run.log" | grep -c "^Resuming")
        if [ -z "$verdict" ]; then
            correct=$((correct + 1))
            echo "write $n, $window: $left records unnamed, resumed $resumed, digits identical"
        else
            echo "write $n, $window: $left records unnamed, resumed $resumed, FAIL:$verdict"
        fi
        rm -rf "$dir"
    done
done
echo "stops: $stops, correct: $correct, wall time: $(echo "$(date +%s.%N) - $start" | bc) s"
[ "$correct" -eq "$stops" ]
