#!/usr/bin/env bash
# Every constant and algorithm in swap mode on a RAID 0 group of two temporary folders with the least
# working memory the program allows (-M:1m; the program raises it to its estimate), next to RAM mode:
# prints both times, the swap run's working memory, whether the digit files are identical, whether they
# match the independent digits of the peer program (FLINT/Arb, when /tmp/peers-bin holds it) and whether
# the swap folders were left empty.
#   swap_constants.sh NUMBROOK DIGITS THREADS [constant:algorithm:peer-name ...]
# SWAP_MEMORY sets the swap runs' memory cap -M (default 1m: the least the program allows).
# Without a list: every constant and algorithm; a peer name of "-" compares with RAM mode only. A peer name
# ending in "*2" or "/2" compares with twice or half the peer's value (the peer's lemniscate constant is half
# of this program's; ArcCoth(2) is half of log 3).
# Example: bench/swap_constants.sh build/bin/numbrook 1000000 8
#          bench/swap_constants.sh build/bin/numbrook 10000000 8 pi:0:pi pi:1:pi e:0:e e:1:e catalan:0:catalan catalan:1:catalan
set -uo pipefail

numbrook=$(realpath "$1")
digits=$2
threads=$3
shift 3
peer=/tmp/peers-bin/flint_const
memory=${SWAP_MEMORY:-1m}
jobs=("$@")
if [ ${#jobs[@]} -eq 0 ]; then
    jobs=(pi:0:pi pi:1:pi e:0:e e:1:e sqrt:0:sqrt2 phi:0:golden arccoth:0:log3/2 log:0:log2 log:1:log2 apery:0:zeta3
          apery:1:zeta3 catalan:0:catalan catalan:1:catalan lemniscate:0:lemniscate*2 lemniscate:1:lemniscate*2
          gamma:0:euler gamma:1:euler)
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/swap_constants.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

strip() { sed 's/\x1b\[[0-9;]*m//g'; }
now() { date +%s.%N; }
# The word of the command line: sqrt, arccoth and log take the parameter 2.
word() { case "$1" in sqrt|arccoth|log) echo "$1:2" ;; *) echo "$1" ;; esac; }
# Seconds of "Total Computation Time:" in a run's log.
computation() { strip <"$1" | awk '/Total Computation Time:/ { print $4; exit }'; }
# peer_digits SPEC DIGITS OUT: the peer's value (times or divided by 2 for a SPEC ending in "*2" or "/2", in
# bc from 10 more digits than compared) as "d.ddd..." in OUT.
peer_digits() {
    local spec=$1 n=$2 out=$3 op=
    case "$spec" in *'*2') op='*2' ;; */2) op='/2' ;; esac
    "$peer" "${spec%[*/]2}" $((n + 10)) "$out.raw" "$threads" >/dev/null 2>&1 || return 1
    if [ -z "$op" ]; then mv "$out.raw" "$out"; return; fi
    { echo "scale=$((n + 11))"; printf '('; tr -d '\n' <"$out.raw"; echo ")$op"; } | BC_LINE_LENGTH=0 bc | sed 's/^\./0./' >"$out"
}
working_memory() { strip <"$1" | awk '/Reserving Working Memory/ { print $4, $5; exit }'; }

printf '%-14s %10s %10s %10s %12s %-10s %-10s %-6s\n' "job" "ram s" "swap s" "swap cmp s" "swap memory" "=ram" "=peer" "empty"
for job in "${jobs[@]}"; do
    IFS=: read -r name algorithm peer_name <<<"$job"
    dir="$work/$name-$algorithm"
    mkdir -p "$dir/ram" "$dir/swap/s0" "$dir/swap/s1"
    args=(custom "$(word "$name")" -algorithm:"$algorithm" -dec:"$digits" -hex:0 -T:"$threads")
    t0=$(now)
    (cd "$dir/ram" && "$numbrook" "${args[@]}" </dev/null >run.log 2>&1) || { echo "$job: RAM mode failed"; failures=$((failures + 1)); continue; }
    t1=$(now)
    (cd "$dir/swap" && "$numbrook" "${args[@]}" -mode:swap -M:"$memory" -swap:raid0 "$dir/swap/s0" "$dir/swap/s1" \
        </dev/null >run.log 2>&1) || { echo "$job: swap mode failed"; tail -5 "$dir/swap/run.log"; failures=$((failures + 1)); continue; }
    t2=$(now)
    ram_file=$(ls "$dir/ram/"*" - Dec - "*.txt | head -1)
    swap_file=$(ls "$dir/swap/"*" - Dec - "*.txt | head -1)
    same=no
    cmp -s "$ram_file" "$swap_file" && same=yes
    vs_peer=-
    if [ "$peer_name" != "-" ] && [ -x "$peer" ]; then
        peer_digits "$peer_name" "$digits" "$dir/peer.txt"
        if cmp -s <(head -c $((digits + 2)) "$swap_file") <(head -c $((digits + 2)) "$dir/peer.txt"); then vs_peer=yes; else vs_peer=no; fi
    fi
    empty=yes
    [ -z "$(find "$dir/swap/s0" "$dir/swap/s1" -type f)" ] || empty=no
    [ ! -e "$dir/swap/numbrook Checkpoint File.txt" ] || empty=no
    printf '%-14s %10.1f %10.1f %10s %12s %-10s %-10s %-6s\n' "$name:$algorithm" "$(echo "$t1 - $t0" | bc)" \
        "$(echo "$t2 - $t1" | bc)" "$(computation "$dir/swap/run.log")" "$(working_memory "$dir/swap/run.log" | tr -d ' ')" \
        "$same" "$vs_peer" "$empty"
    [ "$same" = yes ] && [ "$vs_peer" != no ] && [ "$empty" = yes ] || failures=$((failures + 1))
    rm -rf "$dir"
done
echo "digits: $digits, threads: $threads, swap memory cap: $memory, failures: $failures"
[ "$failures" -eq 0 ]
