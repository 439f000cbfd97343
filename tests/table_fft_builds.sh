#!/usr/bin/env bash
# The x64 SSE3, SSE4.1 and AVX programs, started directly (each where this processor runs it): Pi by both
# algorithms and e, Sqrt(2), Log(2), Zeta(3) and Catalan, with the digit files compared against digits
# computed independently (constants/test/data). The kernel's flag for SSE3 is "pni".
#   table_fft_builds.sh <folder of the builds> <constants/test/data> [pi digits, default 100000]
set -uo pipefail

bins=$(realpath "$1")
data=$(realpath "$2")
pi_digits=${3:-100000}
source "$(dirname "$0")/check_support.sh"
cd "$work" || exit 1
checked=0

# The digits of a constant's file after the point, and its integer part.
known() { sed -n "s/^$1://p" "$data/constants_digits.txt"; }

# run <program> <label> <args...>: one computation in an empty folder; FILE is its decimal digit file.
run() {
    local program=$1 label=$2
    shift 2
    rm -f ./*.txt
    FILE=
    if ! "$program" custom "$@" -hex:0 -T:4 </dev/null >run.log 2>&1; then
        fail "$label: exit status non-zero"
        strip <run.log | tr '\r' '\n' | grep -v '^\s*$' | tail -3
        return 1
    fi
    FILE=$(ls ./*\ -\ Dec\ -\ *.txt ./*\ -\ Dec.txt 2>/dev/null | head -1)
    [ -n "$FILE" ] || { fail "$label: no digit file"; return 1; }
}

flags=$(grep -m1 '^flags' /proc/cpuinfo)
for build in "x64 SSE3 ~ Telvara:pni" "x64 SSE4.1 ~ Orvane:sse4_1" "x64 AVX ~ Marisk:avx"; do
    name=${build%%:*} flag=${build##*:}
    if ! grep -qw "$flag" <<<"$flags"; then
        echo "skip $name: this processor lacks $flag"
        continue
    fi
    program="$bins/$name.out"
    for algorithm in 0 1; do
        run "$program" "$name Pi algorithm $algorithm" pi -dec:"$pi_digits" -algorithm:"$algorithm" || continue
        file=$FILE
        [ "$(stat -c %s "$file")" -eq $((pi_digits + 2)) ] || fail "$name Pi: $file is not $((pi_digits + 2)) bytes"
        want=$(sed -n 's/^1://p' "$data/pi_digits.txt")
        [ "$(head -c $((2 + ${#want})) "$file")" = "3.$want" ] || fail "$name Pi algorithm $algorithm: first digits"
        while read -r pos digits; do
            case "$pos" in '#'* | '') continue ;; esac
            [ "$pos" -le "$pi_digits" ] || continue
            got=$(dd if="$file" bs=1 skip=$((2 + pos - 50)) count=50 status=none)
            if [ "$got" = "$digits" ]; then
                checked=$((checked + 1))
            else
                fail "$name Pi algorithm $algorithm at $pos"
            fi
        done <"$data/pi_positions.txt"
    done
    for c in "e:e" "sqrt:2:sqrt2" "log:2:log2" "apery:zeta3" "catalan:catalan"; do
        word=${c%:*} key=${c##*:}
        want=$(known "$key")
        integer=${want%%.*}
        digits=$((${#want} - ${#integer} - 1))
        run "$program" "$name $key" "$word" -dec:"$digits" || continue
        if [ "$(cat "$FILE")" = "$want" ]; then checked=$((checked + 1)); else fail "$name $key: digits differ"; fi
    done
done
[ "$checked" -gt 0 ] || fail "nothing was checked"
end_checks "$checked digit checks matched"
