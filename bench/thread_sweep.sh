#!/usr/bin/env bash
# Times of a few constants at several thread counts, for one or more launchers side by side (a build of
# today and one after a change, say): the program's series, conversion and computation times and the
# process's wall, user and sys seconds, each the median of alternate runs (the launchers take turns, the
# first of a round alternating, so the drift of a shared machine falls on both alike). Then the same with
# one `yes >/dev/null` per two processors beside it. Every run's digits are compared with the first run's
# of that job, and the first run's with independent digits.
#   thread_sweep.sh <launcher> [<launcher> ...]
# Settings (environment): RUNS (3), THREADS ("1 2 4 8 default"), JOBS ("pi:10000000 pi:100000000
# catalan:10000000 gamma:10000000"; a job is <command word>:<digits>, e.g. log:2:10000000), LOADS ("quiet
# loaded"), PEER (1: the FLINT/Arb peer of /tmp/peers-bin on 8 threads takes its turn in every round too,
# its computation and conversion as "compute").
set -uo pipefail

[ $# -ge 1 ] || { echo "usage: thread_sweep.sh <launcher> [<launcher> ...]"; exit 2; }
command -v /usr/bin/time >/dev/null || { apt-get update && apt-get install -y time; } >/dev/null
launchers=()
for l in "$@"; do launchers+=("$(realpath "$l")"); done
runs=${RUNS:-3}
read -r -a thread_counts <<<"${THREADS:-1 2 4 8 default}"
read -r -a jobs <<<"${JOBS:-pi:10000000 pi:100000000 catalan:10000000 gamma:10000000}"
read -r -a loads <<<"${LOADS:-quiet loaded}"
# The project folder, found before the script moves into its scratch folder.
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
load_pids=()
stop_load() {
    [ ${#load_pids[@]} -eq 0 ] || kill "${load_pids[@]}" 2>/dev/null
    wait "${load_pids[@]}" 2>/dev/null
    load_pids=()
}
trap 'stop_load; rm -rf "$work"' EXIT
cd "$work" || exit 1

clean() { sed 's/\x1b\[[0-9;]*m//g' "$1" | tr '\r' '\n'; }
# Seconds on the first "Time:" line after a label.
stage() { clean "$1" | awk -v label="$2" 'index($0, label) { armed = 1 }
    armed && /Time:/ { for (i = 1; i <= NF; i++) if ($i == "Time:") { print $(i + 1); exit } }'; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-";
    else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Independent digits: Pi's from the project's table where it lists the position, otherwise the FLINT/Arb
# peer's file (../shared/peers, built in /tmp/peers-bin) when it is there; "unchecked" without either.
positions=$here/constants/test/data/pi_positions.txt
declare -A peer_name=([pi]=pi [catalan]=catalan [gamma]=euler [e]=e [apery]=zeta3 [log:2]=log2 [log:3]=log3
    [log:10]=log10 [sqrt:2]=sqrt2 [golden]=golden [lemniscate]=lemniscate)
# Whether the digit file agrees with the independent digits of the job: yes, NO or unchecked.
check_independent() {
    local file=$1 word=$2 digits=$3 want
    if [ "$word" = pi ] && want=$(awk -v n="$digits" '$1 == n { print $2 }' "$positions" 2>/dev/null) &&
        [ -n "$want" ]; then
        [ "$(tail -c 50 "$file")" = "$want" ] && echo yes || echo NO
        return
    fi
    local peer=/tmp/peers-bin/flint_const name=${peer_name[$word]:-}
    [ -x "$peer" ] && [ -n "$name" ] || { echo unchecked; return; }
    [ -f "peer_$word$digits" ] || "$peer" "$name" "$digits" "peer_$word$digits" 8 >/dev/null 2>&1 ||
        { echo unchecked; return; }
    # The peer truncates; compare all but the last 10 digits.
    cmp -s -n $((digits - 10)) "$file" "peer_$word$digits" && echo yes || echo NO
}

# One run, its figures in the file "row": "<series> <conversion> <computation> <wall> <user> <sys> <digest>",
# or "FAIL <status>".
run_one() {
    local launcher=$1 word=$2 digits=$3 threads=$4 opt=()
    [ "$threads" = default ] || opt=(-T:"$threads")
    rm -f ./*.txt
    /usr/bin/time -f "%e %U %S" -o times "$launcher" custom "$word" -dec:"$digits" -hex:0 "${opt[@]}" \
        </dev/null >run.log 2>&1
    local status=$?
    [ $status -eq 0 ] || { echo "FAIL $status" >row; return; }
    local file digest
    file=$(ls ./*' - Dec - '*.txt 2>/dev/null | head -1)
    digest=$(md5sum <"$file" | cut -c1-12)
    if [ -z "${first_file[$word:$digits]:-}" ]; then
        first_file[$word:$digits]=$digest
        echo "$word $digits: independent digits agree: $(check_independent "$file" "$word" "$digits")" >>checks
    fi
    echo "$(stage run.log Summing) $(stage run.log 'Base Converting') \
$(clean run.log | awk '/Total Computation Time:/ { print $4; exit }') $(cat times) $digest" >row
}

# One run of the peer on 8 threads, its figures in "row" as run_one gives them ("-" for the phases).
run_peer() {
    local word=$1 digits=$2 name=${peer_name[$1]:-} line
    [ -n "$name" ] || { echo "FAIL no-peer" >row; return; }
    /usr/bin/time -f "%e %U %S" -o times /tmp/peers-bin/flint_const "$name" "$digits" "peer_$word$digits" 8 \
        >peer.log 2>&1 || { echo "FAIL $?" >row; return; }
    line=$(grep '^RESULT' peer.log)
    echo "- - $(sed -E 's/.*compute_s=([0-9.]+).*convert_s=([0-9.]+).*/\1 \2/' <<<"$line" |
        awk '{ printf "%.3f", $1 + $2 }') $(cat times) peer" >row
}

declare -A first_file=()
printf 'thread_sweep: %s alternate runs per figure (medians, seconds); %s processors\n' "$runs" "$(nproc)"
for i in "${!launchers[@]}"; do printf '  build %s: %s\n' "$i" "${launchers[$i]}"; done
for load in "${loads[@]}"; do
    if [ "$load" = loaded ]; then
        for ((p = 0; p < $(nproc) / 2; p++)); do
            yes >/dev/null &
            load_pids+=($!)
        done
        printf '\n== loaded: %s `yes >/dev/null` beside each run\n' "${#load_pids[@]}"
    else
        printf '\n== quiet\n'
    fi
    printf '%-18s %-7s %5s %8s %8s %8s %8s %8s %8s  %s\n' job threads build series convert compute wall user sys \
        digits
    for job in "${jobs[@]}"; do
        word=${job%:*} digits=${job##*:}
        for t in "${thread_counts[@]}"; do
            declare -A got=()
            for ((r = 0; r < runs; r++)); do
                order=("${!launchers[@]}")
                if ((r % 2)); then order=($(printf '%s\n' "${order[@]}" | tac)); fi
                for i in "${order[@]}"; do
                    run_one "${launchers[$i]}" "$word" "$digits" "$t"
                    got[$i]+="$(cat row)"$'\n'
                done
                if [ "${PEER:-0}" = 1 ]; then
                    run_peer "$word" "$digits"
                    got[flint8]+="$(cat row)"$'\n'
                fi
            done
            columns=("${!launchers[@]}")
            [ "${PEER:-0}" != 1 ] || columns+=(flint8)
            for i in "${columns[@]}"; do
                rows=${got[$i]}
                if grep -q FAIL <<<"$rows"; then
                    printf '%-18s %-7s %5s %s\n' "$job" "$t" "$i" "$(grep -m1 FAIL <<<"$rows")"
                    continue
                fi
                cols=()
                for c in 1 2 3 4 5 6; do cols+=("$(awk -v c=$c '{ printf "%s ", $c }' <<<"$rows" | median)"); done
                same=same
                [ "$i" != flint8 ] || same=-
                [ "$i" = flint8 ] || [ "$(awk '{ print $7 }' <<<"$rows" | grep -v '^$' | sort -u)" = "${first_file[$word:$digits]}" ] ||
                    same=DIFFER
                printf '%-18s %-7s %5s %8s %8s %8s %8s %8s %8s  %s\n' "$job" "$t" "$i" "${cols[@]}" "$same"
            done
            unset got
        done
    done
    stop_load
done
printf '\n'
cat checks
