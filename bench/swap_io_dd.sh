#!/bin/bash
# Sequential swap-file throughput next to dd with direct I/O and 64 MiB blocks, on the same disk in the
# same run, alternating the two several times; prints every round and the medians.
#
#   bench/swap_io_dd.sh <build dir> [folder on the disk to measure] [GiB = 4] [rounds = 3]
#
# The folder gets one temporary subfolder, removed at the end (also on interruption).
set -euo pipefail
build=${1:?usage: swap_io_dd.sh <build dir> [folder] [GiB] [rounds]}
base=${2:-/tmp}
gib=${3:-4}
rounds=${4:-3}
bench="$build/bench/bench_swap_io_bench"
work=$(mktemp -d "$base/nb_swap_io.XXXXXX")
trap 'rm -rf "$work"' EXIT
results="$work/results.txt"
: > "$results"

mbps() {  # bytes and seconds from dd's last line -> MB/s
    awk '/copied/ { for (i = 1; i <= NF; i++) if ($i == "s,") s = $(i-1); printf "%.1f\n", $1 / s / 1e6 }'
}

count=$((gib * 16))  # 64 MiB blocks
for round in $(seq "$rounds"); do
    w=$(dd if=/dev/zero of="$work/dd.bin" bs=64M count="$count" oflag=direct 2>&1 | mbps)
    r=$(dd if="$work/dd.bin" of=/dev/null bs=64M iflag=direct 2>&1 | mbps)
    rm -f "$work/dd.bin"
    echo "seq_write dd_direct_64M $w" | tee -a "$results"
    echo "seq_read dd_direct_64M $r" | tee -a "$results"
    "$bench" "$work" "$gib" 256 one | tee -a "$results"
    "$bench" "$work" "$gib" 256 raid0 | tee -a "$results"
done
"$bench" "$work" 1 256 parity | tee -a "$results"

echo
echo "Medians over $rounds rounds (MB/s):"
sort -k1,2 "$results" | awk '
    { key = $1 " " $2; v[key] = v[key] " " $3; n[key]++ }
    END {
        for (k in v) {
            m = split(substr(v[k], 2), a, " ");
            for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            med = (m % 2) ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2;
            printf "%-40s %10.1f\n", k, med
        }
    }' | sort
