#!/usr/bin/env bash
# Folders shared between runs, and swap folders as the user gives them: a table of whole-program cases,
# each a command with its expected status, a line it must print and the files it must leave.
#   - A run into the output folder of a running one, or into the working folder of a running swap-mode
#     run, is refused before it computes, naming the folder; the first run ends with its files whole.
#   - "-swap:raid3" with one folder is refused for "custom" and "benchio", and nothing swaps into the
#     working folder instead.
#   - A swap folder renamed away while a checkpoint waits: the next start says it cannot be opened (not
#     that another run holds it) and keeps the checkpoint; back in place, the run resumes to its digits.
#   - A swap folder named in another language is used as typed, through the checkpoint too.
#   - The temporary digit file of a killed run goes with the next run in that folder, which says so; the
#     file of a live process and a name that only looks alike stay.
# Runs that must be going while another case runs are stopped (SIGSTOP) once their folders are locked.
#   folder_cases.sh <path to numbrook> <pi_positions.txt> <constants_digits.txt>
set -uo pipefail

numbrook=$(realpath "$1")
fixture=$(realpath "$2")
known=$(realpath "$3")
source "$(dirname "$0")/check_support.sh"
# Each background run in a process group of its own, so that a stop reaches the build the launcher runs.
set -m
groups=()
before_cleanup() { for g in "${groups[@]}"; do kill -KILL -- "-$g" 2>/dev/null; done; }

cases=0
# expect <case> <folder> <status> <line> <input> <command...>: runs the command in the folder with the
# input, and checks the status and one whole line of what it prints (colours taken out). Sets $out.
expect() {
    local what=$1 dir=$2 want=$3 line=$4 input=$5 status
    shift 5
    cases=$((cases + 1))
    printf '%-58s %s\n' "$what" "status $want, \"${line%%$'\n'*}\""
    out=$(cd "$dir" && printf '%b' "$input" | "$numbrook" "$@" 2>&1 | strip)
    status=$?  # the program's (pipefail)
    [ "$status" -eq "$want" ] || fail "$what: status $status, expected $want"
    grep -qxF -- "$line" <<<"$out" || fail "$what: no line '$line'"
}

# start_held <folder> <command...>: starts a run there and stops it once its start time is printed (its
# folders are locked by then); $held is its process group.
start_held() {
    local dir=$1
    shift
    (cd "$dir" && exec "$numbrook" "$@" </dev/null >"$dir/held.log" 2>&1) &
    held=$!
    groups+=("$held")
    until strip 2>/dev/null <"$dir/held.log" | grep -q "^Start Time:"; do
        kill -0 "$held" 2>/dev/null || { fail "$*: ended before its start time"; return 1; }
        sleep 0.005
    done
    kill -STOP -- "-$held"
}

# release_held <what>: lets the held run go on; it must end with status 0.
release_held() {
    kill -CONT -- "-$held"
    wait "$held" || fail "$1: the held run did not end well"
}

# the first <n> digits of a constant of constants_digits.txt against a digit file
same_start() {
    local file=$1 name=$2 n=$3 want
    want=$(sed -n "s/^$name://p" "$known" | head -c "$n")
    [ "$(head -c "$n" "$file" 2>/dev/null)" = "$want" ] || fail "$file: the first $n characters are not $name's"
}

small_swap=(-dec:1m -hex:0 -T:2 -M:64m -mode:swap)

# ---- Two runs into one folder ----
one=$work/one
mkdir -p "$one/out"
start_held "$one" custom pi -dec:1m -hex:0 -T:1 -o "$one/out"
expect "memory run into the output folder of a running one" "$one" 1 \
    "Another computation is using the output folder $one/out" "" custom pi -dec:1000 -hex:0 -T:1 -o "$one/out"
grep -qF "Begin Computation" <<<"$out" && fail "the refused run computed"
release_held "output folder"
check_pi_digits "$one/out/Pi - Dec - Chudnovsky.txt" 1000000 "$fixture"
[ -e "$one/Validation - Pi - 1,000.txt" ] && fail "the refused run wrote its report"

two=$work/two
mkdir -p "$two/swap"
start_held "$two" custom phi "${small_swap[@]}" -swap:raid0 "$two/swap"
expect "memory run in the working folder of a running swap run" "$two" 1 \
    "Another computation is running in this folder." "" custom pi -dec:1000 -hex:0 -T:1
grep -qxF "$two" <<<"$out" || fail "the refusal does not name the folder $two"
release_held "swap run"
same_start "$two/Golden Ratio - Dec - Newton.txt" phi 5000
compgen -G "$two/Pi*" >/dev/null && fail "the refused run wrote digits beside the swap run's"
[ -e "$two/numbrook Checkpoint File.txt" ] && fail "the swap run left its checkpoint"

# ---- RAID 3 of one folder ----
three=$work/three
mkdir -p "$three/d"
expect "custom -swap:raid3 with one folder" "$three" 1 \
    "Error: RAID 3 needs at least two paths: one of them holds the parity." "" \
    custom phi "${small_swap[@]}" -swap:raid3 "$three/d"
expect "benchio -swap:raid3 with one folder" "$three" 1 \
    "RAID 3 needs at least two paths: one of them holds the parity." "" benchio -M:16m -T:1 -swap:raid3 "$three/d"
[ -e "$three/nbs-00-0" ] && fail "raid3 of one folder: swap files went to the working folder"
compgen -G "$three/*.txt" >/dev/null && fail "raid3 of one folder: something was computed"

# ---- A swap folder that cannot be opened at the resume ----
# stop_after_checkpoint <what> <folder> <swap folder>: a swap-mode run stopped right after its first
# checkpoint write, as a kill would stop it.
stop_after_checkpoint() {
    NUMBROOK_TEST_STOP_AFTER_WRITE=1 expect "$1" "$2" 86 "Begin Computation:" "" \
        custom phi "${small_swap[@]}" -swap:raid0 "$3"
    [ -e "$2/numbrook Checkpoint File.txt" ] || fail "$1: no checkpoint"
}
# resumed_well <what> <folder> <swap folder>: started again, the run resumes and ends with whole digits
# and nothing left behind.
resumed_well() {
    expect "$1" "$2" 0 "Result File: Validation - Golden Ratio - 1,000,000.txt" '\n\n'
    grep -qxF "An unfinished computation has been found." <<<"$out" || fail "$1: not resumed"
    same_start "$2/Golden Ratio - Dec - Newton.txt" phi 5000
    [ "$(stat -c %s "$2/Golden Ratio - Dec - Newton.txt" 2>/dev/null)" = 1000002 ] || fail "$1: the digit file is not whole"
    [ -z "$(find "$3" "$2/numbrook Checkpoint File.txt" -type f 2>/dev/null)" ] ||
        fail "$1: files left: $(find "$3" "$2/numbrook Checkpoint File.txt" -type f 2>/dev/null)"
}

four=$work/four
mkdir -p "$four/swap"
stop_after_checkpoint "swap run stopped after a checkpoint" "$four" "$four/swap"
kept=$(find "$four/swap" -type f | sort)
[ -n "$kept" ] || fail "no number kept in '$four/swap/nbs-00-0'"
mv "$four/swap" "$four/moved"
expect "start again with the swap folder renamed away" "$four" 1 \
    "The swap folder $four/swap/nbs-00-0 cannot be opened: No such file or directory" '\n\n'
grep -qxF "Reconnect it and start again; the checkpoint is kept." <<<"$out" || fail "no advice to reconnect"
grep -qF "Another computation" <<<"$out" && fail "a missing folder blamed on another computation"
[ -e "$four/numbrook Checkpoint File.txt" ] || fail "the checkpoint was not kept"
mv "$four/moved" "$four/swap"
[ "$(find "$four/swap" -type f | sort)" = "$kept" ] || fail "the kept numbers changed while the folder was away"
resumed_well "start again with the swap folder back" "$four" "$four/swap"

# ---- A swap folder named in another language, through the checkpoint ----
six=$work/six
swap="$six/ünï 数"
mkdir -p "$swap"
stop_after_checkpoint "swap run in 'ünï 数' stopped after a checkpoint" "$six" "$swap"
[ -n "$(find "$swap/nbs-00-0" -type f 2>/dev/null)" ] || fail "no number kept in '$swap/nbs-00-0'"
resumed_well "start again: resumed in 'ünï 数'" "$six" "$swap"

# ---- Temporary digit files of ended runs ----
five=$work/five
mkdir -p "$five"
true & dead=$!
wait "$dead"
sleep 600 & alive=$!
disown "$alive"
started+=("$alive")
ours="Pi - Dec - Chudnovsky.txt.$dead.tmp"
theirs="Pi - Dec - Chudnovsky.txt.$alive.tmp"
alike="notes.txt.$dead.tmp"
for f in "$ours" "$theirs" "$alike"; do head -c 100000 /dev/zero >"$five/$f"; done
expect "a run in a folder with a killed run's temporary file" "$five" 0 \
    "Removed a temporary file of a run that ended unfinished: $ours" "" custom pi -dec:1000 -hex:0 -T:1
[ -e "$five/$ours" ] && fail "the killed run's temporary file is still there"
[ -e "$five/$theirs" ] || fail "the temporary file of a live process was removed"
[ -e "$five/$alike" ] || fail "a file that only looks like a temporary one was removed"
grep -qF "$alike" <<<"$out" && fail "a kept file was named as removed"
kill "$alive" 2>/dev/null

end_checks "folder cases: all $cases cases passed"
