#!/usr/bin/env bash
# The Benchmark Validator given what no report can be, standard input ending after the path: a named pipe
# (by the "validate" command and by main-menu item 4), a folder or a link to /dev/zero ends with status 1
# and the kind named, never waiting for a pipe's writer; a sparse file of 4 GiB after a byte-order mark is
# "Invalid File" at once, unread. Then a named pipe put right while the prompt waits: a real signed report
# moved over it, ENTER, and it passes.
#   validator_files.sh <path to numbrook>
set -uo pipefail

numbrook=$(realpath "$1")
source "$(dirname "$0")/check_support.sh"
cases=0

# A real signed report: a 1M-digit Benchmark Pi, under a second.
(cd "$work" && "$numbrook" bench 1M -T:2 </dev/null >bench.txt 2>&1) || fail "bench 1M: status $?"
signed="$work/Validation - Pi - 1,048,576.txt"
[ -f "$signed" ] || fail "bench 1M wrote no report"

# make_entry <kind>: what stands at report.txt.
make_entry() {
    rm -rf "$work/report.txt"
    case $1 in
        pipe) mkfifo "$work/report.txt" ;;
        folder) mkdir "$work/report.txt" ;;
        device) ln -s /dev/zero "$work/report.txt" ;;
        sparse) printf '\xff\xfe' >"$work/report.txt" && truncate -s 4G "$work/report.txt" ;;
    esac
}

# name | what stands at report.txt | the answers | the command line | the line it must print
table=(
    "named pipe by command|pipe|report\n|validate|It is a named pipe, not a regular file."
    "named pipe from main menu item 4|pipe|4\nreport\n||It is a named pipe, not a regular file."
    "folder|folder|report.txt\n|validate|It is a folder, not a regular file."
    "link to /dev/zero|device|report\n|validate|It is a character device, not a regular file."
    "4 GiB sparse file after a byte-order mark|sparse|report\n|validate|Invalid File"
)

out="$work/out.txt"
for row in "${table[@]}"; do
    IFS='|' read -r name kind answers args line <<<"$row"
    read -r -a words <<<"$args"
    make_entry "$kind"
    # Each ends at once; reading the 4 GiB took 46 s, a pipe's open waited for ever.
    deadline_start 20 "$name"
    (cd "$work" && printf '%b' "$answers" | "$numbrook" "${words[@]}" >"$out" 2>&1)
    status=$?
    deadline_end
    cases=$((cases + 1))
    [ "$status" -eq 1 ] || fail "$name: status $status, expected 1"
    strip <"$out" | grep -xF "$line" >/dev/null || fail "$name: no line \"$line\""
    if [ "$kind" != sparse ]; then
        strip <"$out" | grep -xF "Unable to open file." >/dev/null || fail "$name: no \"Unable to open file.\""
        strip <"$out" | grep -xF "report.txt" >/dev/null || fail "$name: the path is not named"
        strip <"$out" | grep -F "errno" >/dev/null && fail "$name: an errno line for a refusal by kind"
    fi
    grep -aqF "Validation Passed" "$out" && fail "$name: passed"
done

# The pipe replaced by the signed report while the prompt waits: the retry after ENTER opens the report.
# The prompt is read as it comes; the report is in place before the ENTER is written.
name="named pipe replaced by a signed report"
make_entry pipe
mkfifo "$work/to_validator" "$work/from_validator"
deadline_start 20 "$name"
(cd "$work" && exec "$numbrook" validate <to_validator >from_validator 2>&1) &
pid=$!
track "$pid"
exec {to}>"$work/to_validator" {from}<"$work/from_validator"
printf 'report\n' >&"$to"
prompted=0
: >"$out"
while IFS= read -r text <&"$from"; do
    printf '%s\n' "$text" >>"$out"
    case $text in *"Re-attempting..."*) prompted=1 && break ;; esac
done
if [ "$prompted" -eq 1 ]; then
    cp "$signed" "$work/report.new" && mv -f "$work/report.new" "$work/report.txt"
    (printf '\n' >&"$to") 2>/dev/null
fi
exec {to}>&-
cat <&"$from" >>"$out"
exec {from}<&-
wait "$pid"
status=$?
deadline_end
cases=$((cases + 1))
[ "$prompted" -eq 1 ] || fail "$name: no retry prompt"
[ "$status" -eq 0 ] || fail "$name: status $status, expected 0"
strip <"$out" | grep -xF "It is a named pipe, not a regular file." >/dev/null || fail "$name: the pipe is not named"
strip <"$out" | grep -xF "Validation Passed!" >/dev/null || fail "$name: the report did not pass"

end_checks "validator files: $cases cases, each refused by kind or length without a wait, or passed once put right"
