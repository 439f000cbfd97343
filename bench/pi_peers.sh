#!/usr/bin/env bash
# Pi at the given digit counts on all threads, the time of each stage and the total, side by side with
# the peer programs in one run: a one-thread GMP Chudnovsky program and FLINT/Arb on all threads
# (/tmp/peers-bin). The last digits of every run are compared with the peers' files.
#   pi_peers.sh <computation program> [threads] [digits ...]   (default 10000000 100000000)
set -uo pipefail

program=$(realpath "${1:?usage: pi_peers.sh <program> [threads] [digits ...]}")
threads=${2:-$(nproc)}
shift $(($# >= 2 ? 2 : 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000000 100000000)
peers=/tmp/peers-bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

clean() { sed 's/\x1b\[[0-9;]*m//g' "$1" | tr '\r' '\n'; }
# Seconds on the first "Time:" line after a stage label.
stage() { clean "$1" | awk -v label="$2" 'index($0, label) { armed = 1 }
    armed && /Time:/ { for (i = 1; i <= NF; i++) if ($i == "Time:") { print $(i + 1); exit } }'; }
peer_total() { sed -E 's/.*compute_s=([0-9.]+).*convert_s=([0-9.]+).*/\1 \2/' <<<"$1" | awk '{ printf "%.3f", $1 + $2 }'; }

for digits in "${sizes[@]}"; do
    rm -f ./*.txt
    "$program" custom pi -dec:"$digits" -algorithm:0 -T:"$threads" -hex:0 </dev/null >run.log 2>&1
    status=$?
    total=$(clean run.log | awk '/Total Time \(with output \+ verify\):/ { print $7; exit }')
    compute=$(clean run.log | awk '/Total Computation Time:/ { print $4; exit }')
    printf '== Pi %s digits, %s threads: status %s\n' "$digits" "$threads" "$status"
    printf '  numbrook: series %s  division %s  invsqrt %s  final multiply %s  conversion %s  verify %s\n' \
        "$(stage run.log 'Summing Series')" "$(stage run.log 'Division...')" "$(stage run.log 'InvSqrt...')" \
        "$(stage run.log 'Final Multiply...')" "$(stage run.log 'Base Converting')" "$(stage run.log 'Verifying')"
    printf '  numbrook: computation %s s, total with output and verify %s s, %s\n' "$compute" "$total" \
        "$(clean run.log | grep -E 'CPU Utilization' | tr -s ' ')"
    ours=$(ls ./Pi\ -\ Dec\ -\ *.txt 2>/dev/null | head -1)
    for peer in gmp flint; do
        if [ $peer = gmp ] && [ -x "$peers/gmp_chudnovsky" ]; then
            line=$("$peers/gmp_chudnovsky" "$digits" peer.out | grep '^RESULT')
        elif [ $peer = flint ] && [ -x "$peers/flint_const" ]; then
            line=$("$peers/flint_const" pi "$digits" peer.out "$threads" | grep '^RESULT')
        else
            continue
        fi
        same=unknown
        if [ -n "$ours" ]; then
            # The peers truncate; compare all but the last 10 digits.
            cmp -s -n $((digits - 10)) "$ours" peer.out && same=yes || same=NO
        fi
        printf '  %-8s computation + conversion %s s  (digits identical: %s)\n' "$peer" "$(peer_total "$line")" "$same"
    done
done
