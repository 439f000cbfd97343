#!/usr/bin/env bash
# Every build this tree makes (the emulated XOP program included) computes Pi by both algorithms, e, Sqrt(2),
# Log(2), Zeta(3) and Catalan; each digit file is compared with the first build's and with FLINT's digits
# (/tmp/peers-bin, see ../shared/peers). Prints one line per run; the status is 1 if any differs.
#   builds_digits.sh <bin folder of a build tree, e.g. build/bin> [digits, default 1000000]
set -uo pipefail
bin=$(realpath "${1:?usage: builds_digits.sh <bin folder> [digits]}")
digits=${2:-1000000}
peer=/tmp/peers-bin/flint_const
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

progs=("Binaries/x64 AVX2 ~ Zephro.out" "Binaries/x64 AVX ~ Marisk.out" "Binaries/x64 SSE4.1 ~ Orvane.out"
       "Binaries/x64 SSE3 ~ Telvara.out" "Testing/x64 XOP ~ Dovrel (emulated).out")
runs=("pi -algorithm:0" "pi -algorithm:1" "e" "sqrt:2" "log:2" "zeta(3)" "catalan")
fail=0
for r in "${runs[@]}"; do
    case "$r" in pi*) name=pi ;; sqrt:2) name=sqrt2 ;; log:2) name=log2 ;; "zeta(3)") name=zeta3 ;; *) name=$r ;; esac
    rm -f peer.txt
    [ -x "$peer" ] && "$peer" "$name" "$digits" peer.txt "$(nproc)" >/dev/null 2>&1
    ref=""
    for p in "${progs[@]}"; do
        [ -x "$bin/$p" ] || continue
        rm -rf out && mkdir out
        # shellcheck disable=SC2086 # the run's words are meant to split
        "$bin/$p" custom $r -dec:"$digits" -hex:0 -o out </dev/null >log 2>&1
        status=$?
        file=$(ls out/*Dec*.txt 2>/dev/null | head -1)
        sum=$([ -n "$file" ] && md5sum "$file" | cut -c1-32)
        [ -n "$ref" ] || ref=$sum
        if [ "$status" = 0 ] && [ -n "$sum" ] && [ "$sum" = "$ref" ]; then res="same as the first"
        else res="DIFFERENT (status $status)"; fail=1; fi
        if [ -n "$file" ] && [ -s peer.txt ]; then
            if cmp -s -n "$(stat -c %s "$file")" "$file" peer.txt; then res+=", = FLINT"
            else res+=", NOT FLINT's digits"; fail=1; fi
        fi
        printf '%-16s %-40s %s %s\n' "$r" "${p##*/}" "$sum" "$res"
    done
done
exit $fail
