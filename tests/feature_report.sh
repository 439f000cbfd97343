# Sourced by the checks that need to know which builds this machine runs. The answer comes from the
# program's own feature detection, the 36-line report the launcher prints, read with the build
# predicates and the launcher's two try orders: /proc/cpuinfo's flag list may lack flags the processor
# has (some virtual machines do not list "abm"), which would leave the AVX2 build unchecked.
#   source feature_report.sh
#   read_features "$launcher_output"      # FEATURES[label]=0|1, e.g. FEATURES[SSE4.1], FEATURES[OS AVX]
#   can_run "x64 AVX ~ Marisk"            # status 0 when the build's predicate holds
#   launcher_choice                       # the build the launcher must start, or nothing
#   cpuinfo_agrees                        # every flag the kernel lists reads Yes in the report

declare -A FEATURES=()

# Report lines: two blanks, '*' or a blank, a blank, the label padded with blanks, "= Yes" or "= No".
read_features() {
    local line re='^  [ *] ([^=]*[^ =]) *= (Yes|No)$'
    FEATURES=()
    while IFS= read -r line; do
        if [[ $line =~ $re ]]; then
            FEATURES[${BASH_REMATCH[1]}]=$([ "${BASH_REMATCH[2]}" = Yes ] && echo 1 || echo 0)
        fi
    done <<<"$1"
    [ "${#FEATURES[@]}" -eq 36 ]
}

has_features() {
    local f
    for f in "$@"; do [ "${FEATURES[$f]:-0}" = 1 ] || return 1; done
}

# Each level requires the one before it.
can_run() {
    case $1 in
        "x64 SSE3 ~ Telvara") has_features SSE SSE2 SSE3 x64 64-bit ;;
        "x64 SSE4.1 ~ Orvane") can_run "x64 SSE3 ~ Telvara" && has_features SSSE3 SSE4.1 ;;
        "x64 AVX ~ Marisk") can_run "x64 SSE4.1 ~ Orvane" && has_features SSE4.2 AVX "OS AVX" ;;
        "x64 XOP ~ Dovrel") can_run "x64 AVX ~ Marisk" && has_features ABM XOP FMA4 ;;
        "x64 AVX2 ~ Zephro") can_run "x64 AVX ~ Marisk" && has_features ABM BMI2 FMA3 AVX2 ;;
        *) return 1 ;;
    esac
}

# An AMD processor is offered AVX2, XOP, then SSE3; any other AVX2, AVX, SSE4.1, then SSE3.
launcher_choice() {
    local order=("x64 AVX2 ~ Zephro" "x64 AVX ~ Marisk" "x64 SSE4.1 ~ Orvane" "x64 SSE3 ~ Telvara") b
    has_features AMD && order=("x64 AVX2 ~ Zephro" "x64 XOP ~ Dovrel" "x64 SSE3 ~ Telvara")
    for b in "${order[@]}"; do
        if can_run "$b"; then
            echo "$b"
            return
        fi
    done
}

# The kernel's list may lack a flag, but a flag it lists is one the processor has: the report must say
# Yes. Prints the flags that disagree; status 1 when any does.
cpuinfo_agrees() {
    local flags pair bad=""
    flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
    for pair in lm:x64 sse:SSE sse2:SSE2 pni:SSE3 ssse3:SSSE3 sse4_1:SSE4.1 sse4_2:SSE4.2 avx:AVX abm:ABM \
        bmi2:BMI2 fma:FMA3 avx2:AVX2 xop:XOP fma4:FMA4; do
        if [[ "$flags" == *" ${pair%%:*} "* ]] && ! has_features "${pair##*:}"; then bad+=" ${pair%%:*}"; fi
    done
    [ -z "$bad" ] || { echo "$bad"; return 1; }
}
