#!/usr/bin/env bash
# The XOP build's whole road on a processor without XOP: the test-only program built from that build's
# code over the portable stand-in of its kernels computes Pi (both algorithms), e, Sqrt(2), Log(2),
# Zeta(3) and Catalan. Pi is checked at the fixture positions (independently computed digits); every
# digit file must equal, byte for byte, the file of the build this machine runs (which multiplies with
# other engines), and the first digits of the others must match the independent digits.
#   xop_emulated.sh EMULATED REFERENCE PI_FIXTURE CONSTANT_DIGITS DIGITS [THREADS]
set -u
emulated=$(realpath "$1") reference=$(realpath "$2") fixture=$(realpath "$3") known=$(realpath "$4")
digits=$5 threads=${6:-4}
source "$(dirname "$0")/check_support.sh"
mkdir "$work/xop" "$work/ref"

# run <dir> <program> <word> <algorithm>: the digit file's name, or nothing on failure. The emulated
# program warns that the processor lacks the build's features and waits for ENTER first.
run() {
    (cd "$1" && rm -f ./*.txt &&
        printf '\n' | "$2" custom "$3" -dec:"$digits" -algorithm:"$4" -T:"$threads" -hex:0 >run.log 2>&1) || {
        echo "$2 $3 -algorithm:$4: exit status non-zero" >&2
        tail -20 "$1/run.log" >&2
        return
    }
    (cd "$1" && ls -- *" - Dec - "*.txt)
}

checked=0
# word:algorithm:name of the independent digits (pi: the fixture positions)
for job in pi:0:pi pi:1:pi e:0:e sqrt:2:0:sqrt2 log:2:0:log2 apery:0:zeta3 catalan:0:catalan; do
    name=${job##*:} rest=${job%:*}
    algorithm=${rest##*:} word=${rest%:*}
    x=$(run "$work/xop" "$emulated" "$word" "$algorithm")
    r=$(run "$work/ref" "$reference" "$word" "$algorithm")
    if [ -z "$x" ] || [ -z "$r" ]; then
        fail "$word -algorithm:$algorithm did not finish"
        continue
    fi
    cmp -s "$work/xop/$x" "$work/ref/$r" ||
        fail "$word -algorithm:$algorithm: the emulated XOP build's digits differ from the reference build's"
    size=$(stat -c %s "$work/xop/$x")
    [ "$size" -ge "$digits" ] || fail "$x has $size bytes for $digits digits"
    if [ "$name" = pi ]; then
        while read -r pos want; do
            case "$pos" in '#'*|'') continue ;; esac
            [ "$pos" -le "$digits" ] || continue
            got=$(dd if="$work/xop/$x" bs=1 skip=$((2 + pos - 50)) count=50 status=none)
            [ "$got" = "$want" ] || fail "pi -algorithm:$algorithm, digits ending at $pos: $got"
            checked=$((checked + 1))
        done <"$fixture"
    else
        count=$((digits < 5000 ? digits : 5000))
        want=$(grep "^$name:" "$known" | cut -d: -f2 | cut -d. -f2 | cut -c1-"$count")
        got=$(tr -d '\r\n' <"$work/xop/$x" | cut -d. -f2 | cut -c1-"$count")
        [ -n "$want" ] && [ "$got" = "$want" ] || fail "$word: first $count digits differ from the independent ones"
        checked=$((checked + 1))
    fi
done
[ "$checked" -gt 0 ] || fail "no digits checked"
end_checks "$checked checks of independent digits passed; files compared with $(basename "$reference")"
