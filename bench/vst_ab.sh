#!/bin/bash
# Two bench_vst_bench binaries (say the main branch's and a change's) alternated in one run, so that both
# see the same machine load; prints every round and, per length and column, the median seconds of each and
# their ratio (second / first).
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
        # Lines of figures start with the word count; tag them with the binary.
        "$bin" "$max_words" "$threads" | tee /dev/stderr | awk -v w="$which" '$1 ~ /^[0-9]+$/ { print w, $0 }' \
            >> "$results"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "medians of $rounds rounds, seconds: A = $first, B = $second; ratio B/A"
printf "%10s %8s %10s %10s %7s\n" words column A B B/A
columns=(mul_1t sqr_1t crt_1t mul_${threads}t sqr_${threads}t crt_${threads}t)
for words in $(awk '{ print $2 }' "$results" | sort -n -u); do
    for c in 0 1 2 3 4 5; do
        a=$(awk -v n="$words" -v f=$((c + 3)) '$1 == "A" && $2 == n { print $f }' "$results" | sort -g |
            awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
        b=$(awk -v n="$words" -v f=$((c + 3)) '$1 == "B" && $2 == n { print $f }' "$results" | sort -g |
            awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
        printf "%10s %8s %10.4f %10.4f %7.3f\n" "$words" "${columns[$c]}" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print b / a }')"
    done
done
