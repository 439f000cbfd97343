#!/usr/bin/env bash
# Kills that do not land where the program chose to stop. A small Pi run (Chudnovsky) in swap mode on a
# RAID 0 group of two folders:
#   - killed with SIGKILL at random moments between its first and its last checkpoint write (seeded, the
#     seed printed; a kill may land inside a write), then started again until it finishes, resuming at
#     least once;
#   - stopped inside each window of the checkpoint replacement (the new file complete and not yet renamed;
#     renamed and the old records not yet released) at a write in the middle of the run, then
#     started again.
# Each run ends with the digits of Pi by the other algorithm in memory (and the known digits at 10^6),
# no checkpoint, no temporary checkpoint file and nothing on the swap folders.
#   swap_kill_random.sh <path to numbrook> <pi_positions.txt> [TRIALS] [DIGITS] [SEED]
set -uo pipefail

numbrook=$(realpath "$1")
fixture=$(realpath "$2")
trials=${3:-2} digits=${4:-1000000} seed=${5:-$(( $(date +%s%N) % 32768 ))}
source "$(dirname "$0")/check_support.sh"
set -m
RANDOM=$seed
echo "seed $seed ($trials kill trials of Pi to $digits digits; again with: $0 $1 $2 $trials $digits $seed)"
pid=0
before_cleanup() { [ "$pid" -ne 0 ] && kill -KILL -- "-$pid" 2>/dev/null; }

command=(custom pi -dec:"$digits" -algorithm:0 -mode:swap -M:1m -T:2)

ref="$work/ram"
mkdir -p "$ref"
(cd "$ref" && "$numbrook" custom pi -dec:"$digits" -algorithm:1 -T:2 </dev/null >run.log 2>&1) ||
    { fail "Pi by the other algorithm in memory: status non-zero"; end_checks ""; }
ref_dec=$(ls "$ref"/*\ -\ Dec\ -\ *.txt)
check_pi_digits "$ref_dec" "$digits" "$fixture"

# Empty unless the folder holds something a finished run must not leave. A "(new)" file that a stop left
# beside the checkpoint is set aside at the next start ("(set aside)"), kept for the user.
leftovers() {
    find "$1/d0" "$1/d1" -type f 2>/dev/null
    ls "$1"/numbrook\ Checkpoint\ File.txt "$1"/numbrook\ Checkpoint\ File\ \(new\).txt "$1"/*.tmp 2>/dev/null
}

# run_in <folder> [VAR=value...]: one start in the folder (a fresh run, or the resume of its checkpoint;
# ENTER answers the resume prompt); sets status.
run_in() {
    local dir=$1
    shift
    mkdir -p "$dir/d0" "$dir/d1"
    (cd "$dir" && echo | env "$@" "$numbrook" "${command[@]}" -swap:raid0 "$dir/d0" "$dir/d1" >>run.log 2>&1)
    status=$?
}

# finish_in <folder> <label>: starts again until the run ends well (at most 5 starts), then checks it.
finish_in() {
    local dir=$1 label=$2 starts=0
    while [ -f "$dir/numbrook Checkpoint File.txt" ] || ! ls "$dir"/*\ -\ Dec\ -\ *.txt >/dev/null 2>&1; do
        starts=$((starts + 1))
        [ "$starts" -le 5 ] || { fail "$label: no end after 5 starts"; return; }
        run_in "$dir"
        [ "$status" -eq 0 ] || { fail "$label: a start ended with status $status"; tail -5 "$dir/run.log"; return; }
    done
    cmp -s "$ref_dec" "$dir/$(basename "$ref_dec" | sed 's/Ramanujan/Chudnovsky/')" ||
        fail "$label: the decimal digits differ from the other algorithm's"
    [ -z "$(leftovers "$dir")" ] || fail "$label: left behind: $(leftovers "$dir" | tr '\n' ' ')"
    resumed=$(strip <"$dir/run.log" | grep -c "^Resuming")
}

# The whole run's write log (number, monotonic milliseconds) gives the stops and the span of the kills:
# from its first checkpoint write to its last.
whole="$work/whole"
run_in "$whole" NUMBROOK_TEST_WRITE_LOG="$work/writes.log"
[ "$status" -eq 0 ] || { fail "uninterrupted swap run: status $status"; end_checks ""; }
finish_in "$whole" "uninterrupted run"
writes=$(wc -l <"$work/writes.log")
read -r _ first_ms < <(head -1 "$work/writes.log")
read -r _ last_ms < <(tail -1 "$work/writes.log")
span_ms=$((last_ms - first_ms))
echo "uninterrupted run: $writes checkpoint writes over ${span_ms} ms"
[ "$writes" -ge 3 ] || fail "only $writes checkpoint writes"

# Each trial is held (NUMBROOK_TEST_HOLD) right after its first checkpoint write, let go, and killed a
# random time of the span later; held again right after its last write, so a kill that comes later still
# lands before the run finishes. Every trial is thus killed with a checkpoint on disk, and resumes.
hold="$work/hold"
hold_prepare "$hold"
for ((t = 1; t <= trials; t++)); do
    dir="$work/kill$t"
    mkdir -p "$dir/d0" "$dir/d1"
    delay_ms=$(( (RANDOM * 32768 + RANDOM) % (span_ms + 1) ))
    # A job of its own process group (set -m): the kill reaches the build the launcher started.
    (cd "$dir" && NUMBROOK_TEST_HOLD="checkpoint1,checkpoint$writes:$hold" exec "$numbrook" "${command[@]}" \
        -swap:raid0 "$dir/d0" "$dir/d1" </dev/null >>"$dir/run.log" 2>&1) 9>"$hold/held" &
    pid=$!
    if ! hold_wait "$hold"; then
        wait "$pid"
        fail "trial $t: the run ended (status $?) before its first checkpoint write"
        pid=0
        continue
    fi
    hold_release
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -KILL -- "-$pid"
    wait "$pid" 2>/dev/null
    # The build outlives the launcher by a moment: its working folder's lock goes with it.
    flock "$dir" true
    pid=0
    [ -f "$dir/numbrook Checkpoint File.txt" ] || fail "trial $t: no checkpoint after the kill"
    before=$failures
    finish_in "$dir" "trial $t (killed $delay_ms ms after its first checkpoint write)"
    [ "$resumed" -ge 1 ] || fail "trial $t: no resume"
    [ "$failures" -eq "$before" ] &&
        echo "trial $t: killed $delay_ms ms after its first checkpoint write, resumed $resumed times, digits identical"
    rm -rf "$dir"
done

# Records on the first swap folder that the checkpoint on disk does not name.
orphans() {
    comm -23 <(find "$1/d0" -type f -name 'nbr_checkpoint*.nsf' -printf '%f\n' | sort) \
        <(tr -d '\0' <"$1/numbrook Checkpoint File.txt" | grep -ao 'nbr_checkpoint[0-9A-Za-z_]*\.nsf' | sort -u) | wc -l
}

# Writes whose window leaves records no checkpoint names: write 4 saves records the third checkpoint
# does not name, write 3 drops records the second one named (this run's plan; checked below).
for stop in written:4 renamed:3; do
    window=${stop%:*} n=${stop#*:}
    [ "$n" -le "$writes" ] || { fail "stop in write $n: the run makes only $writes writes"; continue; }
    dir="$work/$window$n"
    run_in "$dir" NUMBROOK_TEST_STOP_AFTER_WRITE=$n NUMBROOK_TEST_STOP_IN_REPLACEMENT=$window
    [ "$status" -eq 86 ] || { fail "stop in write $n ($window): status $status"; continue; }
    [ -f "$dir/numbrook Checkpoint File.txt" ] || { fail "stop in write $n ($window): no checkpoint file"; continue; }
    if [ "$window" = written ]; then
        [ -f "$dir/numbrook Checkpoint File (new).txt" ] || fail "stop in write $n ($window): no new file"
    else
        [ ! -f "$dir/numbrook Checkpoint File (new).txt" ] || fail "stop in write $n ($window): the new file is not renamed"
    fi
    left=$(orphans "$dir")
    [ "$left" -gt 0 ] || fail "stop in write $n ($window): no record left that the checkpoint does not name"
    before=$failures
    finish_in "$dir" "stop in write $n, $window"
    if [ "$window" = written ]; then
        strip <"$dir/run.log" | grep -F "Set aside the interrupted checkpoint replacement" >/dev/null ||
            fail "stop in write $n ($window): the new file was not set aside at the resume"
    fi
    [ "$resumed" -ge 1 ] || fail "stop in write $n ($window): no resume"
    [ "$failures" -eq "$before" ] &&
        echo "stopped in write $n ($window) with $left records unnamed: resumed $resumed times, digits identical, nothing left"
    rm -rf "$dir"
done

end_checks "swap runs killed at random moments and inside the checkpoint replacement: digits identical"
