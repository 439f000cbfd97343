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
trap 'rm -f "$out"' EXIT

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
sleep $(( to - from ))
t1=$(date +%s.%N); c1=$(cpu_ticks)
wait "$runner"
status=$?

hz=$(getconf CLK_TCK)
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" -v from="$from" -v to="$to" 'BEGIN {
    printf "busy threads from %d s to %d s: %.2f (CPU %.0f%%)\n", from, to, (c1 - c0) / hz / (t1 - t0),
           100 * (c1 - c0) / hz / (t1 - t0) }'
echo "exit status: $status"
sed 's/\x1b\[[0-9;]*m//g' "$out" | tr '\r' '\n' | grep -E "Test: [A-Z]|Errors" |
    sed 's/Time: [0-9.]* seconds.*/Time: .../' | sort | uniq -c
