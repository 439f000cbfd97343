#!/usr/bin/env bash
# Pi in swap mode next to RAM mode in one run: RAM mode first (its working memory and twiddle tables set the
# budget), then swap mode on a RAID 0 group of two folders under FOLDER with a working memory of 1/FRACTION
# of RAM mode's (the memory cap -M adds the twiddle tables and the 64 MiB I/O buffer of each path), the two
# alternated ROUNDS times. Prints each run's computation and total time, the disk bytes read and written
# (the kernel's block counts), the CPU utilisation the program reports, the working memory it reserved,
# then the medians and the ratio swap / RAM; the digit files of every run are compared. With a second
# program OTHER, each round also runs OTHER's swap mode beside NUMBROOK's (label "other"; the first of the
# pair alternates round by round), and the medians of both and their ratio are printed: an A/B of two
# builds under the same load.
#   swap_pi_bench.sh NUMBROOK DIGITS THREADS FOLDER [FRACTION = 8] [ROUNDS = 1] [swap only: yes] [OTHER]
# Example: bench/swap_pi_bench.sh build/bin/numbrook 100000000 8 /work/tmp 8 3
#          bench/swap_pi_bench.sh build/bin/numbrook 100000000 4 /dev/shm 8 3 yes /tmp/main_bin/numbrook
set -uo pipefail

numbrook=$(realpath "$1")
digits=$2
threads=$3
folder=$(realpath "$4")
fraction=${5:-8}
rounds=${6:-1}
swap_only=${7:-no}
other=${8:+$(realpath "$8")}
work=$(mktemp -d "$folder/swap_pi_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

strip() { sed 's/\x1b\[[0-9;]*m//g'; }
# "540 MiB" -> bytes.
bytes_of() {
    awk '{ v = $1; u = $2; m = 1; if (u == "KiB") m = 1024; if (u == "MiB") m = 1048576; if (u == "GiB") m = 1073741824;
           if (u == "TiB") m = 1099511627776; printf "%.0f\n", v * m }'
}
field() { strip <"$1" | awk -v k="$2" 'index($0, k) == 1 { print substr($0, length(k) + 1); exit }' | sed 's/^ *//'; }
seconds() { field "$1" "$2" | awk '{ print $1 }'; }
median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# run <label> <arguments...>: one run in its own folder under time -v; prints its figures.
run() {
    local label=$1 dir="$work/$1" program=$numbrook
    shift
    [ "$label" = other ] && program=$other
    rm -rf "$dir"
    mkdir -p "$dir/s0" "$dir/s1"
    (cd "$dir" && /usr/bin/time -v "$program" "$@" </dev/null >run.log 2>time.log) || { echo "$label: failed"; tail -20 "$dir/run.log"; exit 1; }
    local compute total cpu mem rd wr
    compute=$(seconds "$dir/run.log" "Total Computation Time:")
    total=$(seconds "$dir/run.log" "Total Time (with output + verify):")
    cpu=$(field "$dir/run.log" "CPU Utilization:")
    mem=$(field "$dir/run.log" "Reserving Working Memory...")
    rd=$(awk -F: '/File system inputs/ { printf "%.2f", $2 * 512 / 1e9 }' "$dir/time.log")
    wr=$(awk -F: '/File system outputs/ { printf "%.2f", $2 * 512 / 1e9 }' "$dir/time.log")
    printf '%-6s compute %9.2f s  total %9.2f s  read %7s GB  written %7s GB  cpu %-10s  working memory %s\n' \
        "$label" "$compute" "$total" "$rd" "$wr" "$cpu" "$mem"
    echo "$compute" >>"$work/$label.times"
}

args=(custom pi -dec:"$digits" -hex:0 -T:"$threads")
# The budget from a RAM-mode run: its working memory and twiddle tables.
run ram "${args[@]}"
ram_ml=$(field "$work/ram/run.log" "Reserving Working Memory..." | bytes_of)
tables=$(field "$work/ram/run.log" "Constructing Twiddle Tables..." | bytes_of)
io=$((2 * 64 * 1048576))
cap=$(((ram_ml / fraction + tables + io + 1048575) / 1048576))
echo "RAM working memory $((ram_ml / 1048576)) MiB, twiddle tables $((tables / 1048576)) MiB;" \
     "swap: working memory 1/$fraction of it, -M:${cap}m (+ I/O buffers $((io / 1048576)) MiB)"
cp "$work/ram/Pi - Dec - Chudnovsky.txt" "$work/want.txt"
[ "$swap_only" = yes ] && rm -f "$work/ram.times"
# swap_run <label>: the swap-mode run of NUMBROOK ("swap") or OTHER ("other"), its digits and folders checked.
swap_run() {
    run "$1" "${args[@]}" -mode:swap -M:"${cap}m" -swap:raid0 "$work/$1/s0" "$work/$1/s1"
    cmp -s "$work/want.txt" "$work/$1/Pi - Dec - Chudnovsky.txt" || { echo "$1: digits differ from RAM mode"; exit 1; }
    [ -z "$(find "$work/$1/s0" "$work/$1/s1" -type f)" ] || { echo "$1: files left on the swap folders"; exit 1; }
}
for ((r = 1; r <= rounds; r++)); do
    [ "$r" -gt 1 ] && [ "$swap_only" != yes ] && run ram "${args[@]}"
    # With OTHER, the pair's order alternates round by round, so that neither build always runs second
    # (a warm page cache, a neighbour's load that comes and goes).
    if [ -n "$other" ] && [ $((r % 2)) -eq 0 ]; then
        swap_run other
        swap_run swap
    else
        swap_run swap
        [ -z "$other" ] || swap_run other
    fi
done
swap_median=$(median <"$work/swap.times")
if [ -n "$other" ]; then
    other_median=$(median <"$work/other.times")
    echo "median computation: swap $swap_median s, other $other_median s, swap / other $(echo "scale=4; $swap_median / $other_median" | bc)"
fi
if [ -f "$work/ram.times" ]; then
    ram_median=$(median <"$work/ram.times")
    echo "median computation: RAM $ram_median s, swap $swap_median s, swap / RAM $(echo "scale=2; $swap_median / $ram_median" | bc)"
else
    echo "median computation: swap $swap_median s"
fi
