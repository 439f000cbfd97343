#!/usr/bin/env bash
# How busy a stress run keeps the machine: runs "numbrook stress <options>" for a number of seconds under
# timeout (which ends it as a user would), samples the computation program's CPU time over the middle of
# the run and prints the average number of busy threads, then the run's verdict lines.
#   stress_cpu.sh <path to numbrook> <seconds> [stress options ...]
#   e.g. bench/stress_cpu.sh build/bin/numbrook 60 FFT -M:512M -T:4 -D:10
set -uo pipefail

launcher=$(realpath "$1")
seconds=$2
shift 2
out=$(mktemp)
trap 'rm -f "$out" "$out.lines"' EXIT

timeout "$seconds" "$launcher" stress "$@" >"$out" 2>&1 &
runner=$!
sleep 2
# launcher -> shell -> computation program: the deepest descendant does the work.
pid=$runner
while child=$(pgrep -P "$pid" | head -1) && [ -n "$child" ]; do pid=$child; done

# utime + stime; the program's name holds blanks, so count the fields after its closing parenthesis.
cpu_ticks() { sed 's/.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}'; }
from=$(( seconds / 4 ))
to=$(( seconds - seconds / 8 ))
sleep $(( from - 2 ))
t0=$(date +%s.%N); c0=$(cpu_ticks)
# Worker threads over 3 seconds (inside one test period when periods are longer): time on a processor
# and time runnable but waiting for one. Their sum close to the wall time means the thread never waited
# for anything but a processor that others held.
declare -A run0 wait0
for task in /proc/$pid/task/*; do
    tid=${task##*/}
    [ "$tid" = "$pid" ] && continue
    # A test's threads end with the test: one may be gone between the listing and the read.
    { read -r r w _ <"$task/schedstat"; } 2>/dev/null && run0[$tid]=$r && wait0[$tid]=$w
done
w0=$(date +%s.%N)
sleep 3
w1=$(date +%s.%N)
threads=0 on_cpu=0 runnable=0
for tid in "${!run0[@]}"; do
    { read -r r w _ <"/proc/$pid/task/$tid/schedstat"; } 2>/dev/null || continue
    threads=$((threads + 1))
    on_cpu=$((on_cpu + r - run0[$tid]))
    runnable=$((runnable + r - run0[$tid] + w - wait0[$tid]))
done
sleep $(( to - from - 3 ))
t1=$(date +%s.%N); c1=$(cpu_ticks)
wait "$runner"
status=$?

hz=$(getconf CLK_TCK)
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" -v from="$from" -v to="$to" 'BEGIN {
    printf "busy threads from %d s to %d s: %.2f (CPU %.0f%%)\n", from, to, (c1 - c0) / hz / (t1 - t0),
           100 * (c1 - c0) / hz / (t1 - t0) }'
awk -v n="$threads" -v on="$on_cpu" -v rn="$runnable" -v w0="$w0" -v w1="$w1" 'BEGIN {
    if (n == 0) { print "worker threads: none seen"; exit }
    wall = (w1 - w0) * 1e9
    printf "worker threads: %d, on a processor %.0f%% and runnable %.0f%% of %.1f s each\n", n,
           100 * on / n / wall, 100 * rn / n / wall, wall / 1e9 }'
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "exit status: $status"
# The run's first lines, then how often each verdict came.
sed 's/\x1b\[[0-9;]*m//g' "$out" | tr '\r' '\n' | grep -v '^ *$' >"$out.lines"
sed -n '/^Starting/,$p' "$out.lines" | head -6
grep -E "Test: [A-Z]|Errors" "$out.lines" | sed 's/Time: [0-9.]* seconds.*/Time: .../' | sort | uniq -c
echo "iterations started: $(grep -c '^Iteration: ' "$out.lines")"
