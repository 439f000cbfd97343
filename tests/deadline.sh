#!/usr/bin/env bash
# The deadline of check_support.sh's deadline_start, as a process of its own (a subshell of the check
# would carry the check's exit trap): after <seconds> it prints every process below the check with its
# state, each thread's wait channel and its signal masks, kills them and ends with status 3. Ended early
# (SIGTERM) by deadline_end, with status 0.
#   deadline.sh <seconds> <what> <pid of the check>
set -u
seconds=$1 what=$2 check=$3

trap 'kill "${pause:-}" 2>/dev/null; exit 0' TERM
sleep "$seconds" </dev/null >/dev/null 2>&1 &
pause=$!
wait "$pause"

echo "DEADLINE: $what has not ended after $seconds s. The check's processes:"
pids=$(ps -e -o pid=,ppid= | awk -v root="$check" -v skip="$$" '
    { kids[$2] = kids[$2] " " $1 }
    END {
        n = split(kids[root], queue, " ")
        for (i = 1; i <= n; i++) {
            if (queue[i] == skip) continue
            print queue[i]
            m = split(kids[queue[i]], more, " ")
            for (j = 1; j <= m; j++) queue[++n] = more[j]
        }
    }')
for p in $pids; do
    ps -o pid=,ppid=,pgid=,stat=,wchan:24=,args= -p "$p" 2>/dev/null | cut -c1-160
    printf '    threads waiting in:'
    for t in /proc/"$p"/task/*; do printf ' %s' "$(cat "$t/wchan" 2>/dev/null)"; done
    echo
    echo "    $(grep -E '^Sig(Blk|Ign|Cgt)' /proc/"$p"/status 2>/dev/null | xargs echo)"
done
for p in $pids; do kill -KILL "$p" 2>/dev/null; done
exit 3
