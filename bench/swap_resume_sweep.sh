#!/usr/bin/env bash
# Swap-mode Pi (the least working memory) and refined Euler-Mascheroni (240 MiB) at 10^6 digits, stopped
# after every one of their checkpoint writes and resumed, each against memory mode (tests/swap_mode.sh;
# CI stops after one write in three). Prints the stops and the wall time of each sweep.
#   swap_resume_sweep.sh <numbrook launcher>
set -u
numbrook=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
status=0
for run in "pi 1000000 1m 0" "gamma 1000000 240m 0"; do
    set -- $run
    start=$(date +%s.%N)
    out=$(bash "$here/../tests/swap_mode.sh" --stop-every 1 "$numbrook" "$@") || status=1
    end=$(date +%s.%N)
    stops=$(grep -c "stopped after write" <<<"$out")
    grep FAIL <<<"$out"
    printf '%-6s %s digits, memory %s: %2d stops resumed, %.1f s\n' "$1" "$2" "$3" "$stops" "$(echo "$end - $start" | bc)"
done
exit $status
