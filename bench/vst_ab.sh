#!/bin/bash
# Two bench_vst_bench binaries (say the main branch's and a change's) alternated in one run, so that both
# see the same machine load; prints every round and, per length and column, the median and the least
# seconds of each and their ratios (second / first). On a shared machine the figures of one binary often
# fall in two clusters (a core to itself or not): the least shows the work, the median what a run meets.
#
#   bench/vst_ab.sh <first bench_vst_bench> <second bench_vst_bench> [rounds = 5] [max words = 10^7] [threads = 8]
set -euo pipefail
first=${1:?usage: vst_ab.sh <first bench> <second bench> [rounds] [max words] [threads]}
second=${2:?usage: vst_ab.sh <first bench> <second bench> [rounds] [max words] [threads]}
rounds=${3:-5}
max_words=${4:-10000000}
threads=${5:-8}
results=$(mktemp)
trap 'rm -f "$results"' EXIT

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
    for which in A B; do
        bin=$first
        [ "$which" = B ] && bin=$second
        echo "round $round $which"
        out=$("$bin" "$max_words" "$threads")
        echo "$out"
        # Lines of figures start with the word count; tag them with the binary.
        echo "$out" | awk -v w="$which" '$1 ~ /^[0-9]+$/ { print w, $0 }' >> "$results"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "$rounds rounds, seconds: A = $first, B = $second; median and least of each, ratios B/A"
printf "%10s %8s %10s %10s %7s %10s %10s %7s\n" words column "A median" "B median" B/A "A least" "B least" B/A
columns=(mul_1t sqr_1t crt_1t mul_${threads}t sqr_${threads}t crt_${threads}t)
# The sorted figures of one binary, length and column.
figures() { awk -v w="$1" -v n="$2" -v f=$(($3 + 3)) '$1 == w && $2 == n { print $f }' "$results" | sort -g; }
median() { awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for words in $(awk '{ print $2 }' "$results" | sort -n -u); do
    for c in 0 1 2 3 4 5; do
        am=$(figures A "$words" $c | median)
        bm=$(figures B "$words" $c | median)
        al=$(figures A "$words" $c | head -1)
        bl=$(figures B "$words" $c | head -1)
        printf "%10s %8s %10.4f %10.4f %7.3f %10.4f %10.4f %7.3f\n" "$words" "${columns[$c]}" "$am" "$bm" \
            "$(awk -v a="$am" -v b="$bm" 'BEGIN { print b / a }')" "$al" "$bl" \
            "$(awk -v a="$al" -v b="$bl" 'BEGIN { print b / a }')"
    done
done
