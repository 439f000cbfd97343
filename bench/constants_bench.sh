#!/usr/bin/env bash
# Times of the series constants at one digit count, every algorithm, side by side with the peer
# programs in /tmp/peers-bin when they are there. Each run is repeated and the best wall time kept
# (other work on the machine makes single runs noisy); the CPU seconds of that run are shown too.
# The first digits of every result are compared with the peer's output when there is one.
#   constants_bench.sh <computation program> [digits] [threads] [runs] [constant ...]
# Constants: e log2 zeta3 catalan euler pi (default: all of them).
set -uo pipefail

program=$(realpath "${1:?usage: constants_bench.sh <program> [digits] [threads] [runs] [constant ...]}")
digits=${2:-1000000}
threads=${3:-8}
runs=${4:-2}
shift $(($# >= 4 ? 4 : $#))
constants=("$@")
[ ${#constants[@]} -gt 0 ] || constants=(e log2 zeta3 catalan euler pi)
peers=/tmp/peers-bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Command word and algorithm count of each constant in this program.
declare -A word_of=([e]=e [log2]=log:2 [zeta3]=apery [catalan]=catalan [euler]=gamma [pi]=pi)
declare -A algorithms_of=([e]=2 [log2]=2 [zeta3]=2 [catalan]=2 [euler]=2 [pi]=2)

# Seconds after a label in the program's console output ("Summing Series...", "Total Computation Time").
seconds_after() { sed 's/\x1b\[[0-9;]*m//g' "$1" | tr '\r' '\n' | awk -v label="$2" '
    index($0, label) { armed = 1 }
    armed && /Time:/ { for (i = 1; i <= NF; i++) if ($i == "Time:") { print $(i + 1); exit } }'; }

# Seconds the threads of a running process waited for a processor (run-queue time), sampled until it
# ends: other work on the machine, and our own threads beyond the processor count (forked halves and
# products side by side can briefly outnumber the processors), both count.
queue_wait() {
    local pid=$1 f tid c w n
    declare -A wait_of=()
    while kill -0 "$pid" 2>/dev/null; do
        for f in /proc/"$pid"/task/*/schedstat; do
            tid=${f%/schedstat}
            { read -r c w n <"$f"; } 2>/dev/null && wait_of[${tid##*/}]=$w
        done
        sleep 0.2
    done
    local total=0
    for w in "${wait_of[@]}"; do total=$((total + w)); done
    awk -v ns="$total" 'BEGIN { printf "%.2f", ns / 1e9 }'
}

# Best of the runs: "<wall> <cpu> <series> <queue wait>" (series = time of the first summing step).
run_ours() {
    local word=$1 algorithm=$2 best="" line
    for ((r = 0; r < runs; r++)); do
        rm -f ./*.txt
        "$program" custom "$word" -dec:"$digits" -algorithm:"$algorithm" -T:"$threads" -hex:0 </dev/null \
            >run.log 2>&1 &
        local pid=$! wall series cpu waited
        waited=$(queue_wait "$pid")
        # The process has ended (queue_wait returns then): its cpu seconds stay readable until reaped.
        wait "$pid" || { echo "FAIL"; return; }
        wall=$(sed 's/\x1b\[[0-9;]*m//g' run.log | awk '/Total Computation Time:/ { print $4; exit }')
        series=$(seconds_after run.log "Summing Series")
        cpu=$(sed 's/\x1b\[[0-9;]*m//g' run.log | awk '/CPU Utilization:/ { print $3; exit }')
        cpu=$(awk -v u="${cpu:-0}" -v w="${wall:-0}" 'BEGIN { printf "%.2f", u * w / 100 }')
        line="$wall $cpu ${series:--} $waited"
        if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best=$line
            cp "$(ls ./*' - Dec - '*.txt | head -1)" "ours_${word%%:*}_$algorithm.out" 2>/dev/null
        fi
    done
    echo "$best"
}

run_peer() {
    local name=$1 best="" line
    [ -x "$peers/flint_const" ] || { echo "-"; return; }
    for ((r = 0; r < runs; r++)); do
        line=$("$peers/flint_const" "$name" "$digits" "peer_$name.out" "$threads" 2>/dev/null | grep '^RESULT')
        # Computation plus conversion to decimal, as in our "Total Computation Time".
        line=$(sed -E 's/.*compute_s=([0-9.]+) compute_cpu_s=([0-9.]+) convert_s=([0-9.]+) convert_cpu_s=([0-9.]+).*/\1 \3 \2 \4/' \
            <<<"$line" | awk '{ printf "%.3f %.2f", $1 + $2, $3 + $4 }')
        if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best=$line
        fi
    done
    echo "${best:--}"
}

# Digits that agree with the peer's file, from the first fractional digit on.
agreeing_digits() {
    local ours=$1 peer=$2 at
    [ -f "$ours" ] && [ -f "$peer" ] || { echo "-"; return; }
    # "differ: byte N": N - 1 equal characters; "EOF ... after byte N": N equal; the "2." or "0." not counted.
    at=$(cmp "$ours" "$peer" 2>&1)
    case "$at" in
        *EOF*) at=$(grep -o 'byte [0-9]*' <<<"$at"); echo $((${at#byte } - 2)) ;;
        *differ*) at=$(grep -o 'byte [0-9]*' <<<"$at"); echo $((${at#byte } - 3)) ;;
        *) echo "all" ;;
    esac
}

printf '%s digits, %s threads, best of %s runs (seconds; ours: computation with conversion and its cpu\nseconds from the utilisation it reports; peer: computation with conversion and its cpu seconds)\n' \
    "$digits" "$threads" "$runs"
printf '%-8s %-4s %9s %9s %9s %9s   %9s %9s %7s %10s\n' constant alg total cpu series queued peer peer_cpu ratio \
    agree
for name in "${constants[@]}"; do
    word=${word_of[$name]:-}
    [ -n "$word" ] || { echo "unknown constant $name"; continue; }
    peer=$(run_peer "$name")
    for ((a = 0; a < ${algorithms_of[$name]}; a++)); do
        read -r wall cpu series waited <<<"$(run_ours "$word" "$a")"
        ratio=-
        if [ "$peer" != "-" ] && [ "$wall" != "FAIL" ]; then
            ratio=$(awk -v o="$wall" -v p="${peer%% *}" 'BEGIN { if (o > 0) printf "%.2f", p / o; else print "-" }')
        fi
        agree=$(agreeing_digits "ours_${word%%:*}_$a.out" "peer_$name.out")
        printf '%-8s %-4s %9s %9s %9s %9s   %9s %9s %7s %10s\n' "$name" "$a" "$wall" "${cpu:--}" "${series:--}" \
            "${waited:--}" "${peer%% *}" "${peer##* }" "$ratio" "$agree"
    done
done
echo "ratio = peer time / our time (above 1: ours is faster); agree = leading digits equal to the peer's;"
echo "queued = seconds our threads waited for a processor (other work on the machine, or our own threads"
echo "beyond the processor count: a run far above its usual figure was slowed by others)"
