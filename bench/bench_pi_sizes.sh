#!/usr/bin/env bash
# Benchmark Pi at every fixed size that fits this machine's memory, smallest first, and a table of the
# verdicts and times. The program checks the last ten digits of each run itself; this script collects
# what it says. Which sizes fit is read from the program's own size menus (the digit count of a size
# that fits is printed in bold green, of one that does not in normal green).
#   bench_pi_sizes.sh <path to numbrook> [max digits] [extra bench options, e.g. -T:8]
# Exit status 1 when any run fails or reports wrong digits.
set -uo pipefail

launcher=$(realpath "${1:?usage: bench_pi_sizes.sh <numbrook> [max digits] [options...]}")
max_digits=${2:-}
shift $(($# >= 2 ? 2 : 1))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Menu row number -> size word and digits, in the menus' row order.
declare -A word_of=(
    [1]=25m [2]=50m [3]=100m [4]=250m [5]=500m [6]=1b [7]=2.5b [8]=5b [9]=10b [10]=25b [11]=50b
    [12]=100b [13]=250b [14]=500b [15]=1t [16]=2.5t
    [20]=1M [21]=2M [22]=4M [23]=8M [24]=16M [25]=32M [26]=64M [27]=128M [28]=256M [29]=512M
    [30]=1G [31]=2G [32]=4G [33]=8G [34]=16G [35]=32G [36]=64G [37]=128G
)

# Both size menus: "1" (multi-threaded, when asked), "0" (power-of-two sizes), then the input ends at
# the power-of-two prompt, which ends the program.
menus=$(cd "$work" && printf '1\n0\n' | "$launcher" bench 2>&1)
# Bold green becomes '@', every other colour escape goes: a row that fits reads "<row>@ <digits>".
marked=$(sed -e 's/\x1b\[01;32m/@/g' -e 's/\x1b\[[0-9;]*m//g' <<<"$menus")

# "<digits> <word>" of every size that fits, ordered by digits.
fitting=$(
    # A decimal row: the grouped count right after the marker; a binary row: the size, "-", the count.
    sed -nE -e 's/^ *([0-9]+)@ +([0-9]{1,3}(,[0-9]{3})+) .*/\1 \2/p' -e 's/^ *([0-9]+)@ +[0-9]+ [MG] +- @ +([0-9,]+) .*/\1 \2/p' \
        <<<"$marked" |
        while read -r row digits; do
            word=${word_of[$row]:-}
            [ -n "$word" ] && echo "${digits//,/} $word"
        done | sort -n
)
if [ -z "$fitting" ]; then
    echo "no size fits, or the size menus could not be read"
    exit 1
fi

sizes=()
while read -r digits word; do
    if [ -n "$max_digits" ] && [ "$digits" -gt "$max_digits" ]; then continue; fi
    sizes+=("$word")
done <<<"$fitting"

failures=0
printf '%-6s %-10s %-22s %-22s %s\n' size status "computation time" "with output+verify" verdict
for word in "${sizes[@]}"; do
    raw=$(cd "$work" && "$launcher" bench "$word" "$@" </dev/null 2>&1)
    status=$?
    out=$(sed 's/\x1b\[[0-9;]*m//g' <<<"$raw")
    compute=$(grep -aoP 'Total Computation Time: *\K.*' <<<"$out" | head -n1 | sed 's/ *(.*//')
    total=$(grep -aoP 'Total Time \(with output \+ verify\): *\K.*' <<<"$out" | head -n1 | sed 's/ *(.*//')
    if grep -aqF "Benchmark Successful. The digits appear to be OK." <<<"$out"; then
        verdict=OK
    elif grep -aqF "Benchmark Failed." <<<"$out"; then
        verdict="WRONG DIGITS"
    else
        verdict="no verdict: $(grep -av '^\s*$' <<<"$out" | tail -n2 | tr '\n' ' ')"
    fi
    [ "$status" -eq 0 ] && [ "$verdict" = OK ] || failures=$((failures + 1))
    printf '%-6s %-10s %-22s %-22s %s\n' "$word" "$status" "${compute:--}" "${total:--}" "$verdict"
    rm -f "$work"/*.txt
done

[ "$failures" -eq 0 ] || { echo "$failures size(s) failed"; exit 1; }
