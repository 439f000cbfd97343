#!/usr/bin/env bash
# Two builds of the program, every constant and algorithm, in memory and in swap mode: the digit files of
# the second must equal the first's byte for byte (a refactoring that changes no behaviour), and the two
# modes of one build must agree too. Prints one line per job and mode and the count of differences.
#   digits_identical.sh BEFORE_DIR AFTER_DIR [DIGITS] [THREADS]
# A DIR is the folder of the launcher `numbrook` (a build's bin/, or a copy of it with its Binaries/).
# DIGITS defaults to 1000000, THREADS to 4. JOBS="pi:0 e:1 ..." picks jobs (constant word:algorithm);
# SWAP_MEMORY is the swap runs' memory cap (default 1m, the least the program allows: it raises it).
# Example: bench/digits_identical.sh /work/benchbin/before build/bin
set -uo pipefail

before=$(realpath "${1:?usage: digits_identical.sh BEFORE_DIR AFTER_DIR [DIGITS] [THREADS]}")/numbrook
after=$(realpath "${2:?usage: digits_identical.sh BEFORE_DIR AFTER_DIR [DIGITS] [THREADS]}")/numbrook
digits=${3:-1000000}
threads=${4:-4}
[ -x "$before" ] && [ -x "$after" ] || { echo "no numbrook in both folders"; exit 2; }
read -r -a jobs <<<"${JOBS:-sqrt:0 phi:0 e:0 e:1 pi:0 pi:1 arccoth:0 log:0 log:1 apery:0 apery:1 lemniscate:0 lemniscate:1 catalan:0 catalan:1 gamma:0 gamma:1}"
work=$(mktemp -d "${TMPDIR:-/tmp}/digits_identical.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The word of the command line: sqrt, arccoth and log take the parameter 2.
word() { case "$1" in sqrt|arccoth|log) echo "$1:2" ;; *) echo "$1" ;; esac; }

# run PROGRAM DIR MODE JOB: the digit files of one run in DIR (MODE ram or swap).
run() {
    local program=$1 dir=$2 mode=$3 name=${4%%:*} algorithm=${4##*:}
    local args=(custom "$(word "$name")" -algorithm:"$algorithm" -dec:"$digits" -T:"$threads")
    mkdir -p "$dir"
    if [ "$mode" = swap ]; then
        mkdir -p "$dir/s0" "$dir/s1"
        args+=(-mode:swap -M:"${SWAP_MEMORY:-1m}" -swap:raid0 "$dir/s0" "$dir/s1")
    fi
    (cd "$dir" && "$program" "${args[@]}" </dev/null >run.log 2>&1)
}

# The digit files of a run folder, by name (decimal and hexadecimal).
digit_files() { (cd "$1" && ls -- *" - Dec - "*.txt *" - Hex - "*.txt 2>/dev/null | sort); }

differences=0
printf '%-14s %-5s %-9s %s\n' job mode files identical
for job in "${jobs[@]}"; do
    for mode in ram swap; do
        b=$work/before/$job-$mode a=$work/after/$job-$mode
        if ! run "$before" "$b" "$mode" "$job" || ! run "$after" "$a" "$mode" "$job"; then
            printf '%-14s %-5s %-9s %s\n' "$job" "$mode" - "run failed"
            differences=$((differences + 1))
            continue
        fi
        names_b=$(digit_files "$b") names_a=$(digit_files "$a")
        same=yes
        [ -n "$names_b" ] && [ "$names_b" = "$names_a" ] || same="no (file names)"
        if [ "$same" = yes ]; then
            while read -r f; do cmp -s "$b/$f" "$a/$f" || same="no ($f)"; done <<<"$names_b"
        fi
        printf '%-14s %-5s %-9s %s\n' "$job" "$mode" "$(wc -l <<<"$names_a")" "$same"
        [ "$same" = yes ] || differences=$((differences + 1))
    done
    # In memory and in swap mode the same digits, within the new build.
    ram_dec=$(ls "$work/after/$job-ram/"*" - Dec - "*.txt 2>/dev/null | head -1)
    swap_dec=$(ls "$work/after/$job-swap/"*" - Dec - "*.txt 2>/dev/null | head -1)
    if [ -z "$ram_dec" ] || ! cmp -s "$ram_dec" "$swap_dec"; then
        printf '%-14s %-5s %-9s %s\n' "$job" "both" - "ram and swap differ"
        differences=$((differences + 1))
    fi
    rm -rf "$work/before/$job-"* "$work/after/$job-"*
done
echo "digits: $digits, threads: $threads, differences: $differences"
[ "$differences" -eq 0 ]
