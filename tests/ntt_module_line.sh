#!/usr/bin/env bash
# Whole-program check of the integer NTT's line on the "Modules Library" screen (main menu 5, Advanced
# Options 2, Compilation Options): every build this processor runs shows its kernel-set tag, in its colour,
# on the line after the VST module's.
#   ntt_module_line.sh <folder of the builds ("Binaries")>
set -uo pipefail

bins=$(realpath "$1")
source "$(dirname "$0")/check_support.sh"
checked=0
flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "

has() { for f in "$@"; do [[ "$flags" == *" $f "* ]] || return 1; done; }

# check <build name> <tag> <colour escape digits>
check() {
    local name=$1 tag=$2 colour=$3 raw plain status
    raw=$(cd "$work" && printf '5\n2\n\n7\n' | "$bins/$name.out" 2>&1)
    status=$?
    plain=$(strip <<<"$raw")
    checked=$((checked + 1))
    [ "$status" -eq 0 ] || fail "$name: status $status"
    grep -A1 '^VST: ' <<<"$plain" | grep -qx "NTT: $tag" || fail "$name: no 'NTT: $tag' after the VST line"
    [[ "$raw" == *"NTT: "$'\033['"${colour}m${tag}"* ]] || fail "$name: tag not in colour $colour"
}

has pni && check "x64 SSE3 ~ Telvara" i64v0_x64 "01;32"
has pni ssse3 sse4_1 && check "x64 SSE4.1 ~ Orvane" i64v0_x64 "01;32"
has pni ssse3 sse4_1 sse4_2 avx && check "x64 AVX ~ Marisk" i64v1_SSE42 "01;36"
has pni ssse3 sse4_1 sse4_2 avx abm fma4 xop && check "x64 XOP ~ Dovrel" i64v1_XOP "01;35"
has pni ssse3 sse4_1 sse4_2 avx abm fma avx2 bmi2 && check "x64 AVX2 ~ Zephro" i64v2_AVX2 "01;35"

end_checks "NTT module line: $checked builds checked"
