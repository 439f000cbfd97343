#!/usr/bin/env bash
# Computes Pi through the launcher by both algorithms and compares the digit files with digits computed
# independently (constants/test/data/pi_positions.txt), at every fixture position up to the digit count.
#   pi_digits.sh NUMBROOK FIXTURE DIGITS THREADS...
set -u
numbrook=$(realpath "$1") fixture=$(realpath "$2") digits=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
checked=0
for threads in "$@"; do
    for algorithm in 0 1; do
        rm -f Pi*.txt
        if ! "$numbrook" custom pi -dec:"$digits" -algorithm:"$algorithm" -T:"$threads" -hex:0 </dev/null >run.log 2>&1; then
            echo "FAIL: algorithm $algorithm, $threads threads: exit status non-zero"; tail -20 run.log; fail=1; continue
        fi
        file=$(ls Pi\ -\ Dec\ -\ *.txt)
        size=$(stat -c %s "$file")
        if [ "$size" -ne $((digits + 2)) ]; then
            echo "FAIL: $file has $size bytes, expected $((digits + 2))"; fail=1; continue
        fi
        while read -r pos want; do
            case "$pos" in '#'*|'') continue ;; esac
            [ "$pos" -le "$digits" ] || continue
            got=$(dd if="$file" bs=1 skip=$((2 + pos - 50)) count=50 status=none)
            if [ "$got" != "$want" ]; then
                echo "FAIL: algorithm $algorithm, $threads threads, digits ending at $pos: $got, expected $want"; fail=1
            else
                checked=$((checked + 1))
            fi
        done <"$fixture"
    done
done
echo "$checked fixture positions matched"
[ "$checked" -gt 0 ] || fail=1
exit $fail
