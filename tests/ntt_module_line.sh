#!/usr/bin/env bash
# Whole-program check of the integer NTT's line on the "Modules Library" screen (main menu 5, Advanced
# Options 2, Compilation Options): every build this processor runs shows its kernel-set tag, in its colour,
# on the line after the VST module's. Which builds run here comes from the launcher's feature report;
# the build the launcher starts must be among those checked.
#   ntt_module_line.sh <folder of the builds ("Binaries")> [launcher, default: numbrook beside the folder]
set -uo pipefail

bins=$(realpath "$1")
launcher=$(realpath "${2:-$bins/../numbrook}")
source "$(dirname "$0")/check_support.sh"
source "$(dirname "$0")/feature_report.sh"
checked=0
checked_names=()

report=$(cd "$work" && "$launcher" </dev/null 2>&1 | strip)
read_features "$report" || fail "the launcher printed no 36-line feature report"
chosen=$(sed -n 's/^Auto-Selecting: //p' <<<"$report")
[ -n "$chosen" ] || fail "the launcher chose no build"

# check <build name> <tag> <colour escape digits>
check() {
    local name=$1 tag=$2 colour=$3 raw plain status
    can_run "$name" || return 0
    raw=$(cd "$work" && printf '5\n2\n\n7\n' | "$bins/$name.out" 2>&1)
    status=$?
    plain=$(strip <<<"$raw")
    checked=$((checked + 1))
    checked_names+=("$name")
    [ "$status" -eq 0 ] || fail "$name: status $status"
    grep -A1 '^VST: ' <<<"$plain" | grep -x "NTT: $tag" >/dev/null || fail "$name: no 'NTT: $tag' after the VST line"
    [[ "$raw" == *"NTT: "$'\033['"${colour}m${tag}"* ]] || fail "$name: tag not in colour $colour"
}

check "x64 SSE3 ~ Telvara" i64v0_x64 "01;32"
check "x64 SSE4.1 ~ Orvane" i64v0_x64 "01;32"
check "x64 AVX ~ Marisk" i64v1_SSE42 "01;36"
check "x64 XOP ~ Dovrel" i64v1_XOP "01;35"
check "x64 AVX2 ~ Zephro" i64v2_AVX2 "01;35"

found=0
for name in "${checked_names[@]}"; do [ "$name" = "$chosen" ] && found=1; done
[ "$found" -eq 1 ] || fail "the launcher's build '$chosen' was not checked"
end_checks "NTT module line: $checked builds checked (${checked_names[*]})"
