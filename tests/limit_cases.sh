#!/usr/bin/env bash
# Limits a hostile user reaches through the whole program, as a table: each case's exit status, a line it
# must print and the files it may leave behind. Besides, in every case: an "Error Code:" line is followed by
# words saying what went wrong, no size is printed as a negative number, and no warning about swap
# allocations left over appears (the files a checkpoint keeps are meant to stay).
#   limit_cases.sh <path to numbrook>
set -uo pipefail

numbrook=$(realpath "$1")
source "$(dirname "$0")/check_support.sh"

# One argument longer than the system passes to a program (131,072 bytes with 4 KiB pages).
long_digits=$(head -c 131000 /dev/zero | tr '\0' 9)

# status | a line of the output (fixed text) | files left: ';'-separated patterns, '-' for none | how the
# launcher is started | its arguments ({swap}: the case's swap folder; {long}: the long digit count).
#   path:  by its own path.   link:  as ./nb-link, a symbolic link to it in the working folder.
#   fsize: by its path, no file may grow past 2,000 KiB (ulimit -f, SIGXFSZ ignored: writes fail).
cases=(
    # Many threads need more memory than the analysis was given: it is raised, and every pass runs.
    "0|Notes:|-|path|benchio -M:64M -T:256 -swap:raid0 {swap}"
    # A swap run that fails on its disk after checkpoints were written: they stay (with the swap folder's
    # owner record and the run's mark), with no warning.
    "1|Error Code: 27|numbrook Checkpoint File.txt;numbrook Run Mark.txt;swap/nbs-00-0/nbr_checkpoint*.nsf;swap/nbs-00-0/numbrook Swap Owner.txt|fsize|custom pi -dec:10M -mode:swap -M:64M -T:4 -swap:raid0 {swap}"
    # Memory caps whose sums leave the 64-bit sizes are refused before anything runs, in either mode.
    "1|Error: Parameter out of range|-|path|custom pi -dec:10M -mode:swap -M:16E -swap:raid0 {swap}"
    "1|Error: Parameter out of range|-|path|custom pi -dec:10M -mode:swap -M:15E -swap:raid0 {swap}"
    "1|Error: Parameter out of range|-|path|custom pi -dec:10M -M:99999999999999999999 -mode:swap -swap:raid0 {swap}"
    "1|Error: Parameter out of range|-|path|custom pi -dec:1000 -M:15E"
    # The launcher through a link finds the builds beside its real file; an exec that fails says why.
    "0|Result File: Validation - Pi - 1,000.txt|Pi - Dec - Chudnovsky.txt;Validation - Pi - 1,000.txt|link|custom pi -dec:1000 -hex:0"
    "127|Unable to start the build: Argument list too long.|-|link|custom pi -dec:{long}"
)

# Whether every file left under $1 matches one of the patterns and every pattern matched a file.
files_match() {
    local dir=$1 spec=$2 f p found
    local -a patterns=()
    [ "$spec" != "-" ] && IFS=';' read -r -a patterns <<<"$spec"
    while IFS= read -r f; do
        found=0
        for p in "${patterns[@]}"; do
            # shellcheck disable=SC2053
            [[ $f == $p ]] && found=1
        done
        [ "$found" -eq 1 ] || { echo "left $f"; return 1; }
    done < <(cd "$dir" && find . -type f -printf '%P\n')
    for p in "${patterns[@]}"; do
        compgen -G "$dir/$p" >/dev/null || { echo "no file $p"; return 1; }
    done
    return 0
}

n=0
for row in "${cases[@]}"; do
    n=$((n + 1))
    IFS='|' read -r want_status want_line want_files how args <<<"$row"
    dir="$work/case$n"
    mkdir -p "$dir/swap"
    read -r -a words <<<"$args"
    for i in "${!words[@]}"; do
        words[i]=${words[i]//\{swap\}/$dir/swap}
        words[i]=${words[i]//\{long\}/$long_digits}
    done
    [ "$how" = link ] && ln -s "$numbrook" "$dir/nb-link"
    started_at=$SECONDS
    (
        cd "$dir" || exit 99
        program=$numbrook
        [ "$how" = link ] && program=./nb-link
        if [ "$how" = fsize ]; then
            trap '' XFSZ
            ulimit -f 2000
        fi
        exec timeout 300 "$program" "${words[@]}"
    ) </dev/null >"$work/out$n" 2>&1
    status=$?
    rm -f "$dir/nb-link"
    out=$(strip <"$work/out$n" | tr '\r' '\n')
    label="case $n ($how ${args:0:60})"
    echo "$label: status $status, $((SECONDS - started_at)) s"
    [ "$status" -eq "$want_status" ] || fail "$label: status $status, expected $want_status"
    grep -qF -- "$want_line" <<<"$out" || fail "$label: no line '$want_line'"
    why=$(files_match "$dir" "$want_files") || fail "$label: $why"
    grep -qF "Attempting to destroy a SwapDescriptor" <<<"$out" && fail "$label: swap allocations reported left over"
    grep -qE -- "(Allocation|Memory|Size)[^:]*: +-[0-9]" <<<"$out" && fail "$label: a negative size"
    bare=$(awk '/^Error Code: / { getline next_line; if (next_line ~ /^[[:space:]]*$/) print $0 }' <<<"$out")
    [ -z "$bare" ] || fail "$label: '$bare' with no words"
done

end_checks "limit cases passed: $n"
