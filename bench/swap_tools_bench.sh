#!/bin/bash
# The figures of the two swap tools on one disk: "benchio" (sequential and strided speeds, the streaming
# computation and disk speeds, their ratio and grade) several times with the medians, then Test Swap Multiply
# (square and product) at each digit count on a RAID 0 group of two folders, with its compute and total times.
#
#   bench/swap_tools_bench.sh <numbrook> [folder on the disk to measure] [benchio memory = 256M] [rounds = 3]
#                             [digits ...  default 50000 10000000]
#
# The folder gets one temporary subfolder, removed at the end (also on interruption).
set -euo pipefail
numbrook=$(realpath "${1:?usage: swap_tools_bench.sh <numbrook> [folder] [memory] [rounds] [digits ...]}")
base=${2:-/tmp}
memory=${3:-256M}
rounds=${4:-3}
shift $(($# < 4 ? $# : 4))
sizes=("$@")
[ "${#sizes[@]}" -gt 0 ] || sizes=(50000 10000000)
work=$(mktemp -d "$base/nb_swap_tools.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/d0" "$work/d1"

clean() { sed 's/\x1b\[[0-9;]*m//g' | tr '\r' '\n'; }
# The last figure printed after a label, in MiB/s.
speed() {
    grep -a "^$1" | tail -1 | sed "s#^$1 *##; s#/s.*##" |
        awk '{ u = $2; v = $1; if (u == "GiB") v *= 1024; else if (u == "KiB") v /= 1024; else if (u == "bytes") v /= 1048576; printf "%.0f\n", v }'
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

: > "$work/figures.txt"
for round in $(seq "$rounds"); do
    out=$(cd "$work" && "$numbrook" benchio "-M:$memory" 2>&1 | clean)
    sw=$(speed "Sequential Write:" <<<"$out")
    sr=$(speed "Sequential Read:" <<<"$out")
    tw=$(speed "Threshold Strided Write:" <<<"$out")
    tr_=$(speed "Threshold Strided Read:" <<<"$out")
    cs=$(speed "    Computation:" <<<"$out")
    ds=$(speed "    Disk I/O   :" <<<"$out")
    ratio=$(grep -a "    Ratio      :" <<<"$out" | sed 's/.*:  //')
    verdict=$(sed -n '/^Notes:/,$p' <<<"$out" | grep -a "^  - " | head -1)
    echo "round $round: seq write $sw, seq read $sr, strided write $tw, strided read $tr_, computation $cs, disk $ds MiB/s; ratio $ratio; ${verdict:-no verdict}"
    echo "$sw $sr $tw $tr_ $cs $ds $ratio" >>"$work/figures.txt"
done
for i in 1 2 3 4 5 6 7; do m[i]=$(awk -v i="$i" '{ print $i }' "$work/figures.txt" | median); done
echo "benchio -M:$memory medians over $rounds rounds: seq write ${m[1]}, seq read ${m[2]}, strided write ${m[3]}," \
    "strided read ${m[4]}, computation ${m[5]}, disk ${m[6]} MiB/s; ratio ${m[7]}"

for digits in "${sizes[@]}"; do
    for type in 0 1; do
        out=$(cd "$work" && printf '5\n3\n\n1\n%s\n2\n%s\n7\n1\n5\n2\n2\n%s\n%s\n0\n' "$type" "$digits" "$work/d0" \
            "$work/d1" | "$numbrook" 2>&1 | clean)
        what=$([ "$type" = 0 ] && echo square || echo multiply)
        result=$(grep -a "^Test Succeeded\|^Test Failed" <<<"$out" || echo "no result")
        compute=$(grep -a "^Compute Time:" <<<"$out" | awk '{ print $3 }')
        total=$(grep -a "^Total Time:" <<<"$out" | awk '{ print $3 }')
        memory_used=$(grep -a "^Reserving Working Memory" <<<"$out" | sed 's/.*\.\.\. *//')
        echo "Test Swap Multiply $what $digits digits: $result; compute $compute s, total $total s;" \
            "working memory $memory_used"
    done
done
