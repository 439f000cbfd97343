#!/usr/bin/env bash
# Kills a swap-mode computation with SIGKILL at random moments and starts it again in the same folder
# until it finishes (each restart resumes from the last checkpoint, or starts afresh when none was written
# yet); then compares its digit files with a memory-mode run of the same constant and checks that nothing
# is left on the swap folders. Prints one line per kill and the totals.
#   swap_kill_resume.sh NUMBROOK CONSTANT DIGITS KILLS MEMORY [ALGORITHM] [SEED]
# e.g. bench/swap_kill_resume.sh build/bin/numbrook pi 10000000 20 64m 0
set -u
numbrook=$(realpath "$1") constant=$2 digits=$3 kills=$4 memory=$5 algorithm=${6:-0} seed=${7:-$$}
RANDOM=$seed
work=$(mktemp -d)
trap '[ "$pid" -ne 0 ] && kill -9 -- -$pid 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/ram" "$work/swap/d0" "$work/swap/d1"
command=(custom "$constant" -dec:"$digits" -algorithm:"$algorithm" -mode:swap -M:"$memory" -T:4
         -swap:raid0 "$work/swap/d0" "$work/swap/d1")
pid=0

(cd "$work/ram" && "$numbrook" custom "$constant" -dec:"$digits" -algorithm:"$algorithm" -T:4 </dev/null >run.log 2>&1) ||
    { echo "memory-mode run failed"; exit 1; }

# One uninterrupted swap-mode run sets the time scale of the kills.
start=$(date +%s.%N)
(cd "$work/swap" && "$numbrook" "${command[@]}" </dev/null >whole.log 2>&1) || { echo "swap-mode run failed"; exit 1; }
whole=$(echo "$(date +%s.%N) - $start" | bc)
rm -f "$work/swap"/*\ -\ *.txt "$work/swap"/Validation*.txt
echo "uninterrupted swap-mode run: $whole s (seed $seed)"

cd "$work/swap"
starts=0 resumed=0 writes_seen=0
for ((k = 1; k <= kills; k++)); do
    # Somewhere in the first 95% of a whole run's time, counted from this start.
    delay=$(echo "scale=3; $whole * $((RANDOM % 950)) / 1000" | bc)
    # A process group of its own: the kill reaches the build the launcher started, not only the launcher.
    echo | setsid "$numbrook" "${command[@]}" >>runs.log 2>&1 &
    pid=$!
    starts=$((starts + 1))
    sleep "$delay"
    if kill -9 -- -"$pid" 2>/dev/null; then
        wait "$pid" 2>/dev/null
        state=$([ -f "numbrook Checkpoint File.txt" ] && echo "checkpoint on disk" || echo "no checkpoint yet")
        echo "kill $k after $delay s: $state"
    else
        wait "$pid"; echo "kill $k after $delay s: the run had already finished (status $?)"; break
    fi
done
while [ -f "numbrook Checkpoint File.txt" ] || ! ls *\ -\ Dec\ -\ *.txt >/dev/null 2>&1; do
    starts=$((starts + 1))
    echo | "$numbrook" "${command[@]}" >>runs.log 2>&1 || { echo "FAIL: the last start ended with status $?"; exit 1; }
done
resumed=$(sed 's/\x1b\[[0-9;]*m//g' runs.log | grep -c "^Resuming")
fail=0
for f in "$work/ram"/*\ -\ Dec\ -\ *.txt "$work/ram"/*\ -\ Hex\ -\ *.txt; do
    [ -f "$f" ] || continue
    if cmp -s "$f" "$(basename "$f")"; then echo "identical: $(basename "$f")"; else echo "FAIL: differs: $(basename "$f")"; fail=1; fi
done
left=$(find d0 d1 -type f | wc -l)
[ "$left" -eq 0 ] || { echo "FAIL: $left files left on the swap folders"; fail=1; }
echo "starts: $starts, of which resumed from a checkpoint: $resumed, files left: $left"
[ "$fail" -eq 0 ] && echo "PASS: $constant $digits digits, $kills kills" || echo "FAIL"
exit $fail
