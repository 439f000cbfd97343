#!/bin/bash
# Two bench_ooc_square_bench binaries (say the main branch's and a change's) alternated on the same cases in one
# run: the out-of-core square only, each case digits:divisor (operand size and work buffer 1/divisor of it).
# Prints every run's shape (disk passes, levels in memory, first pass, largest middle pass), wall seconds and
# disk bytes, then per case and binary the shape, the bytes read and written and the median wall time.
#
#   bench/ooc_square_ab.sh <first bench> <second bench> <folder> [rounds = 3] [threads = 8] [digits:divisor ...]
#   e.g. bench/ooc_square_ab.sh /work/main/build/bench/bench_ooc_square_bench build/bench/bench_ooc_square_bench \
#        /dev/shm 3 8 1e9:2 1e9:3
set -euo pipefail
first=${1:?usage: ooc_square_ab.sh <first bench> <second bench> <folder> [rounds] [threads] [digits:divisor ...]}
second=${2:?usage}
folder=${3:?usage}
rounds=${4:-3}
threads=${5:-8}
shift $(($# < 5 ? $# : 5))
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(1e9:2 1e9:3)
work=$(mktemp -d "$folder/ooc_square_ab.XXXXXX")
results=$(mktemp)
trap 'rm -rf "$work" "$results"' EXIT

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
    for c in "${cases[@]}"; do
        digits=${c%%:*}
        divisor=${c##*:}
        for which in A B; do
            bin=$first
            [ "$which" = B ] && bin=$second
            out=$("$bin" "$work" "$digits" "$threads" "$divisor" ooc)
            rm -rf "$work/ooc"
            shape=$(echo "$out" | sed -n 's/.* \([0-9]*\) disk passes per direction (\([0-9]*\) levels in memory, first pass \([0-9]*\), middle passes of at most \([0-9]*\)).*/passes \1 memory \2 first \3 split \4/p')
            wall=$(echo "$out" | sed -n 's/^out of core: \([0-9.]*\) s wall.*/\1/p')
            residue=$(echo "$out" | sed -n 's/.*residue \([A-Za-z]*\).*/\1/p' | tail -1)
            disk=$(echo "$out" | sed -n 's/.*disk: \([0-9.]*\) MB read, \([0-9.]*\) MB written.*/read \1 MB written \2 MB/p')
            echo "round $round $c $which: $shape, $disk, $wall s, residue $residue"
            [ "$residue" = ok ] || { echo "$out"; exit 1; }
            echo "$c $which $wall|$shape, $disk" >> "$results"
        done
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "$rounds rounds, A = $first, B = $second: median wall seconds"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for c in "${cases[@]}"; do
    for which in A B; do
        m=$(awk -v c="$c" -v w="$which" '$1 == c && $2 == w { split($3, f, "|"); print f[1] }' "$results" | median)
        what=$(awk -v c="$c" -v w="$which" '$1 == c && $2 == w { sub(/^[^|]*\|/, ""); print; exit }' "$results")
        printf "%-10s %s  %-80s median %8.2f s\n" "$c" "$which" "$what" "$m"
    done
done
