#!/usr/bin/env bash
# The x64 SSE3, SSE4.1 and AVX programs, started directly (each where this processor runs it), with the
# digit files compared against digits computed independently (constants/test/data). Three roads:
#   small: Pi by both algorithms to 10^5 digits (or the given count) and e, Sqrt(2), Log(2), Zeta(3) and
#          Catalan to 5000.
#   hnt:   Pi to the size at which each build's in-memory products reach its largest HNT ring element of
#          a run of seconds (the table FFT of exactly 32n bits): every product above the FFT's row
#          (17409 64-bit words in the SSE3 build, 10241 in the others) goes through the HNT. The SSE3
#          build's elements reach 19200 words at 10^7 digits (its largest, 21504, only serves products
#          of 5.5·10^6 words and more); the SSE4.1 build's reach its largest, 15360, at 10^6; the AVX
#          build's reach 10240 from 2·10^6 on (its larger ones serve products of 5.5·10^6 words and
#          more), run to 10^7 so that the last digits are checked too.
#   swap:  the SSE3 program in swap mode with the least working memory, Pi to 10^6 on a RAID 0 group of
#          two temporary folders: its out-of-core products run through the HNT's swap transform with the
#          table FFT's elements. Nothing may remain on the swap folders, and no checkpoint.
# Which builds run here comes from the feature report of the launcher beside the builds' folder.
#   table_fft_builds.sh [--road small|hnt|swap] <folder of the builds> <constants/test/data> [pi digits]
set -uo pipefail

road=all
if [ "${1:-}" = --road ]; then road=$2; shift 2; fi
bins=$(realpath "$1")
data=$(realpath "$2")
pi_digits=${3:-100000}
source "$(dirname "$0")/check_support.sh"
source "$(dirname "$0")/feature_report.sh"
cd "$work" || exit 1
checked=0
read_features "$("$bins/../numbrook" </dev/null 2>&1 | strip)" || fail "the launcher printed no 36-line feature report"

# The digits of a constant's file after the point, and its integer part.
known() { sed -n "s/^$1://p" "$data/constants_digits.txt"; }

# run <program> <label> <args...>: one computation in the working folder, emptied of digit files first;
# FILE is its decimal digit file. "-hex:0" goes after "-dec" (which sets the hexadecimal count again) and
# "-mode:swap" after both (a count below 10^7 sets memory mode); the swap paths run to the end.
run() {
    local program=$1 label=$2
    shift 2
    rm -f ./*.txt
    FILE=
    if ! "$program" custom "$@" </dev/null >run.log 2>&1; then
        fail "$label: exit status non-zero"
        strip <run.log | tr '\r' '\n' | grep -v '^\s*$' | tail -3
        return 1
    fi
    FILE=$(ls ./*\ -\ Dec\ -\ *.txt ./*\ -\ Dec.txt 2>/dev/null | head -1)
    [ -n "$FILE" ] || { fail "$label: no digit file"; return 1; }
}

# digits_at <file> <position> <count>: the digits of a "3.14..." file from a position after the point on.
digits_at() { tail -c +$((2 + $2)) "$1" | head -c "$3"; }

# check_pi <label> <file> <digits>: the size, the independent digits of pi_digits.txt (runs of digits from
# a position) and of pi_positions.txt (the 50 digits ending at a position) that the file reaches.
check_pi() {
    local label=$1 file=$2 digits=$3 pos want
    [ "$(stat -c %s "$file")" -eq $((digits + 2)) ] || fail "$label: $file is not $((digits + 2)) bytes"
    [ "$(head -c 2 "$file")" = "3." ] || fail "$label: the file does not begin with 3."
    while IFS=: read -r pos want; do
        case "$pos" in '#'* | '') continue ;; esac
        [ $((pos + ${#want} - 1)) -le "$digits" ] || continue
        if [ "$(digits_at "$file" "$pos" ${#want})" = "$want" ]; then
            checked=$((checked + 1))
        else
            fail "$label: the ${#want} digits from $pos"
        fi
    done <"$data/pi_digits.txt"
    while read -r pos want; do
        case "$pos" in '#'* | '') continue ;; esac
        [ "$pos" -le "$digits" ] || continue
        if [ "$(digits_at "$file" $((pos - 49)) 50)" = "$want" ]; then
            checked=$((checked + 1))
        else
            fail "$label: the 50 digits ending at $pos"
        fi
    done <"$data/pi_positions.txt"
}

runs_here() { can_run "$1" || { echo "skip $1: the feature report says this processor does not run it"; return 1; }; }

small_road() {  # <program> <name>
    local program=$1 name=$2 algorithm c word key want integer digits
    for algorithm in 0 1; do
        run "$program" "$name Pi algorithm $algorithm" pi -dec:"$pi_digits" -hex:0 -algorithm:"$algorithm" -T:4 &&
            check_pi "$name Pi algorithm $algorithm" "$FILE" "$pi_digits"
    done
    for c in "e:e" "sqrt:2:sqrt2" "log:2:log2" "apery:zeta3" "catalan:catalan"; do
        word=${c%:*} key=${c##*:}
        want=$(known "$key")
        integer=${want%%.*}
        digits=$((${#want} - ${#integer} - 1))
        run "$program" "$name $key" "$word" -dec:"$digits" -hex:0 -T:4 || continue
        if [ "$(cat "$FILE")" = "$want" ]; then checked=$((checked + 1)); else fail "$name $key: digits differ"; fi
    done
}

for build in "x64 SSE3 ~ Telvara:10000000" "x64 SSE4.1 ~ Orvane:1000000" "x64 AVX ~ Marisk:10000000"; do
    IFS=: read -r name hnt_digits <<<"$build"
    runs_here "$name" || continue
    program="$bins/$name.out"
    if [ "$road" = all ] || [ "$road" = small ]; then small_road "$program" "$name"; fi
    if [ "$road" = all ] || [ "$road" = hnt ]; then
        run "$program" "$name Pi $hnt_digits" pi -dec:"$hnt_digits" -hex:0 -T:4 &&
            check_pi "$name Pi $hnt_digits" "$FILE" "$hnt_digits"
    fi
done

if [ "$road" = all ] || [ "$road" = swap ]; then
    name="x64 SSE3 ~ Telvara"
    if runs_here "$name"; then
        mkdir -p d0 d1
        if run "$bins/$name.out" "$name Pi in swap mode" pi -dec:1000000 -hex:0 -mode:swap -M:1m -T:2 \
            -swap:raid0 "$work/d0" "$work/d1"; then
            check_pi "$name Pi in swap mode" "$FILE" 1000000
            # grep reads to the end: a grep -q that quits early would fail the pipe under pipefail.
            strip <run.log | grep "^Mode: *Swap Mode" >/dev/null || fail "$name: the run was not in swap mode"
            left=$(find d0 d1 -type f; ls ./numbrook\ Checkpoint\ File*.txt 2>/dev/null)
            [ -z "$left" ] || fail "$name: left behind after swap mode: $left"
        fi
    fi
fi
[ "$checked" -gt 0 ] || fail "nothing was checked"
end_checks "$checked digit checks matched"
