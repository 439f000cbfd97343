#!/bin/sh
# Medians of bench_swap_stream_bench over several rounds (the disk is shared and its speed varies).
#   bench/swap_stream_bench.sh <build dir> [folder = /tmp] [MiB per number = 1024] [rounds = 3]
# The swap files live in a temporary subfolder of `folder`, removed at the end.
set -eu
build=${1:?usage: $0 <build dir> [folder] [MiB] [rounds]}
root=${2:-/tmp}
mib=${3:-1024}
rounds=${4:-3}
work=$(mktemp -d "$root/swap_stream_XXXXXX")
out=$(mktemp)
trap 'rm -rf "$work" "$out"' EXIT
status=0
for r in $(seq "$rounds"); do
    "$build/bench/bench_swap_stream_bench" "$work" "$mib" | tee -a "$out" || status=1
done
echo "medians of $rounds rounds ($mib MiB numbers):"
awk 'NR > 0 && $1 != "pass" { n[$1]++; a[$1, n[$1]] = $2; b[$1, n[$1]] = $3; if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
     function median(arr, name, m,   i, j, t, v) {
         for (i = 1; i <= m; i++) v[i] = arr[name, i]
         for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
         return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
     }
     END { for (i = 1; i <= k; i++) { p = order[i]; printf "%-18s %8.1f %8.1f\n", p, median(a, p, n[p]), median(b, p, n[p]) } }' "$out"
exit $status
