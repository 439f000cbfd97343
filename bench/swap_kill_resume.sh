#!/usr/bin/env bash
# Kills swap-mode computations with SIGKILL at random moments and starts each again in the same folder until
# it finishes (a restart resumes from the last checkpoint, or starts afresh when none was written yet). Every
# trial is one computation from an empty folder: killed at a random moment within the time of an uninterrupted
# run, then with probability 1/2 killed once more at a random moment of the restart, then left to finish. Its
# digit files are compared with a memory-mode run of the same constant and the swap folders must be empty.
# A first kill that comes after the end is drawn again, earlier, up to four times.
# Prints one line per trial and the totals; status 1 unless every trial is correct and every kill hit a
# running computation.
#   swap_kill_resume.sh NUMBROOK CONSTANT DIGITS TRIALS MEMORY [ALGORITHM] [SEED]
# e.g. bench/swap_kill_resume.sh build/bin/numbrook pi 10000000 20 64m 0
# RAID=raid3 in the environment swaps on a RAID 3 group of three folders (two data, one parity) instead of
# a RAID 0 group of two.
set -u
numbrook=$(realpath "$1") constant=$2 digits=$3 trials=$4 memory=$5 algorithm=${6:-0} seed=${7:-$$}
RANDOM=$seed
work=$(mktemp -d)
pid=0
trap '[ "$pid" -ne 0 ] && kill -9 -- -$pid 2>/dev/null; rm -rf "$work"' EXIT
raid=${RAID:-raid0}
folders=(d0 d1)
[ "$raid" = raid3 ] && folders=(d0 d1 d2)
for f in "${folders[@]}"; do mkdir -p "$work/swap/$f"; done
mkdir -p "$work/ram"
command=(custom "$constant" -dec:"$digits" -algorithm:"$algorithm" -mode:swap -M:"$memory" -T:4
         -swap:"$raid" "${folders[@]/#/$work/swap/}")

(cd "$work/ram" && "$numbrook" custom "$constant" -dec:"$digits" -algorithm:"$algorithm" -T:4 </dev/null >run.log 2>&1) ||
    { echo "memory-mode run failed"; exit 1; }

# One uninterrupted swap-mode run sets the time scale of the kills.
start=$(date +%s.%N)
(cd "$work/swap" && "$numbrook" "${command[@]}" </dev/null >whole.log 2>&1) || { echo "swap-mode run failed"; exit 1; }
whole=$(echo "$(date +%s.%N) - $start" | bc)
echo "uninterrupted swap-mode run on $raid: $whole s (seed $seed)"
cd "$work/swap"

# kill_at DELAY: starts the computation in a process group of its own (the kill reaches the build the launcher
# started, not only the launcher) and kills it after DELAY seconds. Sets state to what the kill found.
kill_at() {
    echo | setsid "$numbrook" "${command[@]}" >>runs.log 2>&1 &
    pid=$!
    sleep "$1"
    if kill -9 -- -"$pid" 2>/dev/null; then
        wait "$pid" 2>/dev/null
        # A killed process keeps its folder lock until its last in-flight I/O is done and it is gone; a start
        # before that is refused ("Another computation is running in this folder.").
        while kill -0 -- -"$pid" 2>/dev/null; do sleep 0.02; done
        [ -f "numbrook Checkpoint File.txt" ] && state="checkpoint on disk" || state="no checkpoint yet"
    else
        wait "$pid"
        state=finished
    fi
    pid=0
}

correct=0 kills=0 missed=0 resumed_total=0
for ((t = 1; t <= trials; t++)); do
    rm -rf runs.log ./*\ -\ *.txt Validation*.txt "numbrook Checkpoint File.txt"
    for f in "${folders[@]}"; do rm -rf "${f:?}"/*; done
    # Somewhere in the first 95% of a whole run's time; a second kill within 80% of what the first left.
    delay=$(echo "scale=3; $whole * $((RANDOM % 950)) / 1000" | bc)
    starts=1
    kill_at "$delay"
    # On a machine whose load changes, a run can end before a kill drawn from the uninterrupted run's time:
    # draw again in the first part of the time it took, from an empty folder, a few times.
    for ((redraw = 0; redraw < 4; redraw++)); do
        [ "$state" = finished ] || break
        delay=$(echo "scale=3; $delay * $((RANDOM % 800)) / 1000" | bc)
        rm -rf ./*\ -\ *.txt Validation*.txt
        kill_at "$delay"
    done
    report=" killed after ${delay}s ($state);"
    if [ "$state" = finished ]; then missed=$((missed + 1)); else kills=$((kills + 1)); fi
    if [ "$state" != finished ] && [ $((RANDOM % 2)) -eq 0 ]; then
        again=$(echo "scale=3; ($whole - $delay) * $((RANDOM % 800)) / 1000" | bc)
        starts=2
        kill_at "$again"
        if [ "$state" = finished ]; then
            report+=" the restart finished before a second kill after ${again}s;"
        else
            kills=$((kills + 1))
            report+=" restart killed after ${again}s ($state);"
        fi
    fi
    fail=""
    while [ -f "numbrook Checkpoint File.txt" ] || ! ls *\ -\ Dec\ -\ *.txt >/dev/null 2>&1; do
        starts=$((starts + 1))
        echo | "$numbrook" "${command[@]}" >>runs.log 2>&1 || { fail="the start ended with status $?"; break; }
        [ "$starts" -lt 10 ] || { fail="no end after $starts starts"; break; }
    done
    resumed=$(sed 's/\x1b\[[0-9;]*m//g' runs.log | grep -c "^Resuming")
    resumed_total=$((resumed_total + resumed))
    if [ -z "$fail" ]; then
        for f in "$work/ram"/*\ -\ Dec\ -\ *.txt "$work/ram"/*\ -\ Hex\ -\ *.txt; do
            [ -f "$f" ] || continue
            cmp -s "$f" "$(basename "$f")" || fail+=" $(basename "$f") differs;"
        done
        left=$(find "${folders[@]}" -type f | wc -l)
        [ "$left" -eq 0 ] || fail+=" $left files left on the swap folders;"
        [ ! -f "numbrook Checkpoint File.txt" ] || fail+=" checkpoint left;"
    fi
    if [ -z "$fail" ]; then
        correct=$((correct + 1))
        echo "trial $t:$report starts $starts, resumed $resumed, digits identical, folders empty"
    else
        echo "trial $t:$report starts $starts, resumed $resumed, FAIL:$fail"
    fi
done
echo "trials: $trials, correct: $correct, kills: $kills, first kills that came after the end: $missed, resumes: $resumed_total"
[ "$correct" -eq "$trials" ] && [ "$missed" -eq 0 ] && echo "PASS: $constant $digits digits" || echo "FAIL"
[ "$correct" -eq "$trials" ] && [ "$missed" -eq 0 ]
