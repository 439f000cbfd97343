#!/usr/bin/env bash
# Pi on all threads by each build of the computation program this processor runs, side by side with
# FLINT/Arb on the same threads (/tmp/peers-bin, see ../shared/peers), alternating the programs for a
# few rounds and printing each one's median. Every build's digit file is compared with the first one's.
# Computation: numbrook's "Total Computation Time" (series to verified decimal digits), FLINT's compute and
# convert times; with output: numbrook's total with the digit file written, FLINT's with its write.
#   builds_pi.sh <folder of the builds> [digits, default 10000000] [threads] [rounds, default 3]
set -uo pipefail

bins=$(realpath "${1:?usage: builds_pi.sh <folder of the builds> [digits] [threads] [rounds]}")
digits=${2:-10000000}
threads=${3:-$(nproc)}
rounds=${4:-3}
flint=/tmp/peers-bin/flint_const
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

flags=$(grep -m1 '^flags' /proc/cpuinfo)
builds=()
for b in "x64 AVX2 ~ Zephro:avx2" "x64 AVX ~ Marisk:avx" "x64 SSE4.1 ~ Orvane:sse4_1" "x64 SSE3 ~ Telvara:pni"; do
    grep -qw "${b##*:}" <<<"$flags" && [ -x "$bins/${b%%:*}.out" ] && builds+=("${b%%:*}")
done

clean() { sed 's/\x1b\[[0-9;]*m//g' "$1" | tr '\r' '\n'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A times
for ((r = 1; r <= rounds; r++)); do
    for b in "${builds[@]}"; do
        rm -f ./*.txt
        "$bins/$b.out" custom pi -dec:"$digits" -algorithm:0 -T:"$threads" -hex:0 </dev/null >run.log 2>&1
        t=$(clean run.log | awk '/Total Computation Time:/ { print $4; exit }')
        w=$(clean run.log | awk '/Total Time \(with output \+ verify\):/ { print $7; exit }')
        times["$b"]+="$t $w"$'\n'
        sum=$(md5sum ./Pi\ -\ Dec\ -\ *.txt 2>/dev/null | cut -c1-32)
        [ -n "${first:-}" ] || first=$sum
        [ "$sum" = "$first" ] || echo "DIGITS DIFFER: $b"
    done
    if [ -x "$flint" ]; then
        line=$("$flint" pi "$digits" peer.out "$threads" | grep '^RESULT')
        parts=$(sed -E 's/.*compute_s=([0-9.]+).*convert_s=([0-9.]+).*write_s=([0-9.]+).*/\1 \2 \3/' <<<"$line")
        times[FLINT]+=$(awk '{ printf "%.3f %.3f", $1 + $2, $1 + $2 + $3 }' <<<"$parts")$'\n'
    fi
done
printf 'Pi %s digits, %s threads, median of %s rounds (seconds)\n' "$digits" "$threads" "$rounds"
printf '%-22s %12s %12s\n' "program" "computation" "with output"
for p in "${builds[@]}" FLINT; do
    [ -n "${times[$p]:-}" ] || continue
    c=$(printf '%s' "${times[$p]}" | awk 'NF { print $1 }' | median)
    t=$(printf '%s' "${times[$p]}" | awk 'NF { print $2 }' | median)
    printf '%-22s %12s %12s\n' "$p" "$c" "$t"
done
