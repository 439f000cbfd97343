#!/usr/bin/env bash
# Two builds of the program alternated in one run, so both see the same machine load: the computation
# time of each job ("Total Computation Time", in memory) per round, then the median and the least of each
# build and their ratios (after / before).
#   ab_times.sh BEFORE_DIR AFTER_DIR [ROUNDS = 3] [THREADS = all] [JOB ...]
# A DIR is the folder of the launcher `numbrook`; a JOB is "constant:digits" (default pi:100000000
# catalan:10000000). Example: bench/ab_times.sh /work/benchbin/before build/bin 5
set -uo pipefail
before=$(realpath "${1:?usage: ab_times.sh BEFORE_DIR AFTER_DIR [ROUNDS] [THREADS] [JOB ...]}")/numbrook
after=$(realpath "${2:?usage: ab_times.sh BEFORE_DIR AFTER_DIR [ROUNDS] [THREADS] [JOB ...]}")/numbrook
rounds=${3:-3}
threads=${4:-$(nproc)}
shift $(($# < 4 ? $# : 4))
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(pi:100000000 catalan:10000000)
work=$(mktemp -d "${TMPDIR:-/tmp}/ab_times.XXXXXX")
trap 'rm -rf "$work"' EXIT
results=$work/results

# seconds PROGRAM CONSTANT DIGITS: the computation time the program reports.
seconds() {
    (cd "$work" && rm -f ./*.txt && "$1" custom "$2" -dec:"$3" -hex:0 -T:"$threads" </dev/null 2>&1) |
        sed 's/\x1b\[[0-9;]*m//g' | awk '/Total Computation Time/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9.]+$/) { print $i; exit } }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
    for job in "${jobs[@]}"; do
        for which in before after; do
            program=$before
            [ "$which" = after ] && program=$after
            s=$(seconds "$program" "${job%%:*}" "${job##*:}")
            echo "round $round $job $which ${s:-failed}"
            echo "$job $which ${s:-nan}" >>"$results"
        done
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-22s %10s %10s %7s %10s %10s %7s\n" job "before med" "after med" ratio "before min" "after min" ratio
for job in "${jobs[@]}"; do
    stat() { awk -v j="$job" -v w="$1" '$1 == j && $2 == w { print $3 }' "$results" | sort -g |
        awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1] }'; }
    read -r bm bl <<<"$(stat before)"
    read -r am al <<<"$(stat after)"
    printf "%-22s %10.2f %10.2f %7.3f %10.2f %10.2f %7.3f\n" "$job" "$bm" "$am" "$(echo "$am / $bm" | bc -l)" \
        "$bl" "$al" "$(echo "$al / $bl" | bc -l)"
done
