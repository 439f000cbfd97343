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
#   - A stopped run's saved records stay its own: another run given its swap folder is refused while the
#     owner's working folder holds a checkpoint or cannot be opened, and removes them (naming each) once
#     it holds none but the run's mark; the stopped run then resumes to its digits. A copy of the working
#     folder, a snapshot of its volume, a checkpoint set aside or stopped in its replacement never lose
#     them; a copy resumed after its computation finished is told that restoring a file cannot help;
#     working folders an owner record cannot name, and anything but a regular file at the run mark's
#     name, are refused before anything is claimed.
#   - A stale record that cannot be removed at a start, or looked at, refuses the run before it computes,
#     naming it, with nothing claimed; the next run given the folder removes it.
#   - A run mark whose read fails (at the check of the working folder, the judgement, the claim) refuses
#     the run, and at its end is left as it is and named: the lines of the other runs it names are never
#     lost, so an abandoned computation's records are still removed by the next run given their folder.
#   - An entry the user puts during a run at the name of one of its records (a link to the user's file, a
#     named pipe, a regular file of the user's, a folder) is left standing as it was when the run releases
#     that record, at a later save (which says so) or at its end; the end names it, the run ends well with
#     its own files gone, and never calls that entry its files nor offers it for deletion. One put at the
#     name its next save writes (a link, a folder, a user's regular file) ends the run at that save with
#     status 1, left standing and the checkpoint kept; with it gone, the run resumes.
# Runs that must be going while another case runs are held by the test seam NUMBROOK_TEST_HOLD once
# their folders are locked.
#   folder_cases.sh <path to numbrook> <pi_positions.txt> <constants_digits.txt>
set -uo pipefail

numbrook=$(realpath "$1")
fixture=$(realpath "$2")
known=$(realpath "$3")
source "$(dirname "$0")/check_support.sh"
# Each background run in a process group of its own, so that a stop reaches the build the launcher runs.
set -m
# A loop volume of a case that failed half-way is unmounted and let go.
before_cleanup() {
    [ -n "${mnt:-}" ] && mountpoint -q "$mnt" && umount "$mnt"
    [ -n "${loop:-}" ] && losetup -d "$loop"
}

cases=0
# A run that hangs (an open of a named pipe, an endless read) fails its case instead of the whole check's
# time limit; every run here ends within seconds.
limit=120
# expect <case> <folder> <status> <line> <input> <command...>: runs the command in the folder with the
# input, and checks the status and one whole line of what it prints (colours taken out). Sets $out.
# $as_user, when set, is a command that runs the program as another user.
expect() {
    local what=$1 dir=$2 want=$3 line=$4 input=$5 status
    shift 5
    cases=$((cases + 1))
    printf '%-58s %s\n' "$what" "status $want, \"${line%%$'\n'*}\""
    out=$(cd "$dir" && printf '%b' "$input" | ${as_user:-} timeout $limit "$numbrook" "$@" 2>&1 | strip)
    status=$?  # the program's (pipefail)
    [ "$status" -eq 124 ] && fail "$what: still going after $limit s (hung)"
    [ "$status" -eq "$want" ] || fail "$what: status $status, expected $want"
    grep -qxF -- "$line" <<<"$out" || fail "$what: no line '$line'"
}

# Runs that must be going while another case runs are held (NUMBROOK_TEST_HOLD) after their start, with
# their folders locked.
hold="$work/hold"
hold_prepare "$hold"

# start_held <folder> <command...>: starts a run there and waits until it is held; $held is its process group.
start_held() {
    local dir=$1
    shift
    (cd "$dir" && NUMBROOK_TEST_HOLD="started:$hold" exec "$numbrook" "$@" </dev/null >"$dir/held.log" 2>&1) \
        9>"$hold/held" &
    held=$!
    track_group "$held"
    hold_wait "$hold" || { fail "$*: ended before its start time"; return 1; }
}

# release_held <what>: lets the held run go on; it must end with status 0.
release_held() {
    hold_release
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
track "$alive"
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

# ---- Saved records of a stopped run in a swap folder another run is given ----
# Pi stopped after its 11th checkpoint write keeps two records ("nbr_checkpoint10_0_Series.nsf" and
# "nbr_checkpoint11_0_InvSqrt.nsf"); record names repeat from run to run. Each swap folder's records belong
# to the working folder named in its owner record: another run is refused while that folder holds a
# checkpoint or cannot be opened, and removes them (naming each) once it holds none. Folder names with
# spaces and other languages, relative, through a link; RAID 0, RAID 3, the default path.
own=$(realpath "$work")/own
mkdir -p "$own/S ü" "$own/S4a" "$own/S4b" "$own/S6" "$own/A" "$own/B" "$own/C" "$own/X" "$own/Y" "$own/S12" \
    "$own/S14" "$own/S16" "$own/S18" "$own/S20" "$own/S22" "$own/S23" "$own/S28" "$own/S32" "$own/S40" "$own/S41" \
    "$own/S46" "$own/S47" "$own/S48"
pi_swap=(-dec:1m -hex:0 -T:2 -M:1m -mode:swap)
e_swap=(-dec:1m -hex:0 -T:2 -M:1m -mode:swap)
# What a swap folder holds, each file with its size and checksum (names with spaces whole: the owner record).
snapshot() { (cd "$1" && find . -type f -printf '%s ' -exec md5sum {} \; | sort); }
# stop_pi <what> <folder> [-swap words...]: Pi stopped after write 11 with its records kept.
stop_pi() {
    local what=$1 dir=$2
    shift 2
    mkdir -p "$dir"
    NUMBROOK_TEST_STOP_AFTER_WRITE=11 expect "$what" "$dir" 86 "Begin Computation:" "" custom pi "${pi_swap[@]}" "$@"
    [ -e "$dir/numbrook Checkpoint File.txt" ] || fail "$what: no checkpoint"
}
# refused <what> <folder> <line> <swap folders...> -- [command...]: status 1 with the line, nothing
# computed, the folder's checkpoint (if any) and every file of the swap folders as they were. No command:
# the folder's checkpoint is resumed (ENTER answers its prompt).
refused() {
    local what=$1 dir=$2 line=$3 before=() checkpoint
    shift 3
    local folders=()
    while [ "$1" != "--" ]; do folders+=("$1"); shift; done
    shift
    for f in "${folders[@]}"; do before+=("$(snapshot "$f")"); done
    mkdir -p "$dir"
    checkpoint=$(md5sum 2>/dev/null <"$dir/numbrook Checkpoint File.txt")
    expect "$what" "$dir" 1 "$line" '\n\n' "$@"
    grep -qF "Begin Computation" <<<"$out" && fail "$what: the refused run computed"
    [ "$(md5sum 2>/dev/null <"$dir/numbrook Checkpoint File.txt")" = "$checkpoint" ] ||
        fail "$what: the checkpoint in the folder changed"
    for i in "${!folders[@]}"; do
        [ "$(snapshot "${folders[$i]}")" = "${before[$i]}" ] || fail "$what: the files of ${folders[$i]} changed"
    done
}
# pi_resumed <what> <folder>: the stopped run resumes and ends with Pi's digits.
pi_resumed() {
    expect "$1" "$2" 0 "Result File: Validation - Pi - 1,000,000.txt" '\n\n'
    grep -qxF "An unfinished computation has been found." <<<"$out" || fail "$1: not resumed"
    check_pi_digits "$2/Pi - Dec - Chudnovsky.txt" 1000000 "$fixture"
}

# in_dir <folder> <swap folder "../...">: the swap folder as messages name it: the run makes a folder that
# reaches out of its working folder absolute when it starts.
in_dir() { printf '%s/%s' "$(dirname "$1")" "${2#../}"; }

w1="$own/w1 数"
stop_pi "Pi stopped in 'w1 数', swap folder '../S ü'" "$w1" -swap:raid0 "../S ü"
w1real=$(realpath "$w1")
[ -n "$(find "$own/S ü/nbs-00-0" -name 'nbr_checkpoint*.nsf')" ] || fail "no records kept in '$own/S ü'"
taken="holds saved records of the unfinished computation in $w1real."
refused "e in w2 with the same swap folder" "$own/w2" "The swap folder $(in_dir "$own/w2" "../S ü/nbs-00-0") $taken" \
    "$own/S ü" -- custom e "${e_swap[@]}" -swap:raid0 "../S ü"
grep -qxF "Finish that computation first (start the program in that folder), or give this run another swap folder." \
    <<<"$out" || fail "no advice with the refusal"
NUMBROOK_TEST_STOP_AFTER_WRITE=11 refused "Pi in w3 with the same swap folder, to be stopped at the same write" \
    "$own/w3" "The swap folder $(in_dir "$own/w3" "../S ü/nbs-00-0") $taken" "$own/S ü" -- \
    custom pi "${pi_swap[@]}" -swap:raid0 "../S ü"
ln -s "$own/S ü" "$own/link"
refused "e in w2 through a symbolic link to the swap folder" "$own/w2" \
    "The swap folder $own/link/nbs-00-0 holds saved records of the unfinished computation in $w1real." \
    "$own/S ü" -- custom e "${e_swap[@]}" -swap:raid0 "$own/link"
before=$(snapshot "$own/S ü")
expect "e in memory in w2, the swap folder named" "$own/w2" 0 "Result File: Validation - e - 1,000.txt" "" \
    custom e -dec:1000 -hex:0 -T:1 -swap:raid0 "../S ü"
[ "$(snapshot "$own/S ü")" = "$before" ] || fail "a memory-mode run changed the swap folder"
pi_resumed "w1 resumed after the refused runs" "$w1"
[ -z "$(find "$own/S ü" -type f)" ] || fail "the finished run left $(find "$own/S ü" -type f)"

# Stale: the owner's folder holds no checkpoint (the computation abandoned). A RAID 0 of two folders.
stop_pi "Pi stopped in w4 on '../S4a' and '../S4b'" "$own/w4" -swap:raid0 ../S4a ../S4b
mapfile -t stale < <(cd "$own" && find S4a S4b -name 'nbr_checkpoint*.nsf' | sort)
[ "${#stale[@]}" -eq 4 ] || fail "expected two records on each of S4a and S4b, found: ${stale[*]}"
rm "$own/w4/numbrook Checkpoint File.txt"
mkdir -p "$own/w5"
removed="Removed a saved record of the computation in $own/w4, which has no checkpoint left:"
expect "e in w5 on records of a folder without a checkpoint" "$own/w5" 0 \
    "$removed $(in_dir "$own/w5" "../${stale[0]}")" "" custom e "${e_swap[@]}" -swap:raid0 ../S4a ../S4b
for f in "${stale[@]}"; do
    grep -qxF "$removed $(in_dir "$own/w5" "../$f")" <<<"$out" || fail "stale record $f not named"
done
same_start "$(ls "$own/w5/e - Dec - "*.txt)" e 5000
[ -z "$(find "$own/S4a" "$own/S4b" -type f)" ] || fail "the finished run left $(find "$own/S4a" "$own/S4b" -type f)"

# A stale record whose removal fails at the start (the seam: its first unlink) refuses the run before it
# computes or claims anything, the swap folder as it was; the next run given it removes the record.
ab=$own/abandoned
mkdir -p "$ab/S" "$ab/W1" "$ab/W2"
NUMBROOK_TEST_STOP_AFTER_WRITE=12 expect "Pi stopped in abandoned/W1 on '../S' after its last write" "$ab/W1" 86 \
    "Begin Computation:" "" custom pi "${pi_swap[@]}" -swap:raid0 ../S
[ -f "$ab/S/nbs-00-0/nbr_checkpoint12_0_Pi.nsf" ] || fail "abandoned/W1: no record nbr_checkpoint12_0_Pi.nsf kept"
rm "$ab/W1/numbrook Checkpoint File.txt"
NUMBROOK_TEST_FAIL=unlink@nbr_checkpoint12_0_Pi.nsf:1 refused "Pi in abandoned/W2, the stale record's removal failing" \
    "$ab/W2" "The saved record $ab/S/nbs-00-0/nbr_checkpoint12_0_Pi.nsf of the abandoned computation in $ab/W1 could not be removed: Input/output error." \
    "$ab/S" -- custom pi "${pi_swap[@]}" -swap:raid0 ../S
grep -qxF "Start again once the cause is fixed: the next run given that folder removes it; nothing was claimed." <<<"$out" ||
    fail "abandoned/W2: no advice with the refusal"
# So does one the judgement could not look at (the seam: its first look): which file it was is not known.
NUMBROOK_TEST_FAIL=look@nbr_checkpoint12_0_Pi.nsf:1 refused "Pi in abandoned/W2, the stale record's look failing" \
    "$ab/W2" "The saved record $ab/S/nbs-00-0/nbr_checkpoint12_0_Pi.nsf of the abandoned computation in $ab/W1 could not be removed: it cannot be examined (Input/output error)." \
    "$ab/S" -- custom pi "${pi_swap[@]}" -swap:raid0 ../S
for f in "numbrook Checkpoint File.txt" "numbrook Run Mark.txt"; do
    [ -e "$ab/W2/$f" ] && fail "abandoned/W2: the refused run left its $f"
done
expect "Pi in abandoned/W2 again, the removal let through" "$ab/W2" 0 \
    "Removed a saved record of the computation in $ab/W1, which has no checkpoint left: $ab/S/nbs-00-0/nbr_checkpoint12_0_Pi.nsf" \
    "" custom pi "${pi_swap[@]}" -swap:raid0 ../S
check_pi_digits "$ab/W2/Pi - Dec - Chudnovsky.txt" 1000000 "$fixture"
[ -z "$(find "$ab/S" -type f)" ] || fail "abandoned/W2: the finished run left $(find "$ab/S" -type f)"
for f in "numbrook Checkpoint File.txt" "numbrook Run Mark.txt"; do
    [ -e "$ab/W2/$f" ] && fail "abandoned/W2: the finished run left its $f"
done

# The run mark read once at each step that takes its lines, and never written from a read that failed: in a
# working folder whose mark names an abandoned computation (its records on Y), a run on another swap folder
# with the mark's n-th read failing (the seam) is refused before it computes (the check of the working
# folder, the judgement's adoption), at its claim, or at its end names the mark left as it is; each time
# the abandoned computation's line stays, so the next plain run given Y removes its records and computes.
mr=$own/mark-read
mkdir -p "$mr/W" "$mr/Y" "$mr/S"
NUMBROOK_TEST_STOP_AFTER_WRITE=12 expect "Pi stopped in mark-read/W on '../Y' after its last write" "$mr/W" 86 \
    "Begin Computation:" "" custom pi "${pi_swap[@]}" -swap:raid0 ../Y
rm "$mr/W/numbrook Checkpoint File.txt"
abandoned_line=$(cat "$mr/W/numbrook Run Mark.txt")
unread="The working folder's run mark $mr/W/numbrook Run Mark.txt cannot be read (Input/output error), so the run cannot add its line to it without losing the lines of the other runs it names."
for n in 1 2 3 4; do
    case $n in
    1 | 2) NUMBROOK_TEST_FAIL="read@numbrook Run Mark.txt:$n" refused "Pi in mark-read/W on '../S', the mark's read $n failing" \
        "$mr/W" "$unread" "$mr/Y" "$mr/S" -- custom pi "${pi_swap[@]}" -swap:raid0 ../S ;;
    3) NUMBROOK_TEST_FAIL="read@numbrook Run Mark.txt:3" expect "Pi in mark-read/W on '../S', the claim's read failing" \
        "$mr/W" 1 "$unread" "" custom pi "${pi_swap[@]}" -swap:raid0 ../S ;;
    4) NUMBROOK_TEST_FAIL="read@numbrook Run Mark.txt:4" expect "Pi in mark-read/W on '../S', the end's read failing" \
        "$mr/W" 0 "This finished computation's line could not be taken out of the run mark $mr/W/numbrook Run Mark.txt: it cannot be read (Input/output error), so it was left as it is." \
        "" custom pi "${pi_swap[@]}" -swap:raid0 ../S
        check_pi_digits "$mr/W/Pi - Dec - Chudnovsky.txt" 1000000 "$fixture" ;;
    esac
    grep -qxF -- "$abandoned_line" "$mr/W/numbrook Run Mark.txt" ||
        fail "mark-read/W, read $n failing: the abandoned computation's line went from the mark"
    rm -f "$mr/W/numbrook Checkpoint File.txt"
done
mapfile -t stale < <(find "$mr/Y" -name 'nbr_checkpoint*.nsf' | sort)
[ "${#stale[@]}" -gt 0 ] || fail "mark-read/Y: no records of the abandoned computation"
expect "Pi in mark-read/W on '../Y' again, the mark read" "$mr/W" 0 \
    "Removed a saved record of the computation in $mr/W, which has no checkpoint left: ${stale[0]}" "" \
    custom pi "${pi_swap[@]}" -swap:raid0 ../Y
check_pi_digits "$mr/W/Pi - Dec - Chudnovsky.txt" 1000000 "$fixture"
[ -z "$(find "$mr/Y" -type f)" ] || fail "mark-read/Y: the finished run left $(find "$mr/Y" -type f)"

# Unreachable: the owner's working folder moved away; refused and named for other runs. The moved run
# itself knows its records by the token its checkpoint carries, and resumes where it is now.
stop_pi "Pi stopped in w6 on '../S6'" "$own/w6" -swap:raid0 ../S6
mv "$own/w6" "$own/w6-moved"
gone="The swap folder $(in_dir "$own/w7" ../S6/nbs-00-0) holds saved records of the computation in $own/w6, which cannot be opened: No such file or directory"
refused "e in w7 while the owner's folder is moved away" "$own/w7" "$gone" "$own/S6" -- \
    custom e "${e_swap[@]}" -swap:raid0 ../S6
grep -qxF "If that computation is abandoned, free the swap folder by deleting its files \"nbr_checkpoint*.nsf\" and \"numbrook Swap Owner.txt\" in $(in_dir "$own/w7" ../S6/nbs-00-0)." \
    <<<"$out" || fail "the refusal does not say which files may be deleted by hand"
pi_resumed "the stopped run resumed from where it was moved" "$own/w6-moved"
[ -z "$(find "$own/S6" -type f)" ] || fail "the finished run left $(find "$own/S6" -type f)"

# Replaced: another folder at the owner's path (a drive not mounted leaves its empty mount point; a folder
# moved away and made again). Never stale: refused naming both folders, nothing removed; the owner's folder
# back in place resumes.
stop_pi "Pi stopped in w14 on '../S14'" "$own/w14" -swap:raid0 ../S14
mv "$own/w14" "$own/w14.away"
mkdir "$own/w14"
refused "e in w15 with an empty folder made at w14's place" "$own/w15" \
    "The swap folder $(in_dir "$own/w15" ../S14/nbs-00-0) holds saved records of the computation in $own/w14, but the folder now at $own/w14 is not the folder of that computation (a drive not mounted, or a folder moved away or made again)." \
    "$own/S14" -- custom e "${e_swap[@]}" -swap:raid0 ../S14
refused "Pi in the empty folder made at w14's place" "$own/w14" \
    "The swap folder $(in_dir "$own/w14" ../S14/nbs-00-0) holds saved records of the computation in $own/w14, but the folder now at $own/w14 is not the folder of that computation (a drive not mounted, or a folder moved away or made again)." \
    "$own/S14" -- custom pi "${pi_swap[@]}" -swap:raid0 ../S14
rmdir "$own/w14" && mv "$own/w14.away" "$own/w14"
pi_resumed "w14 resumed once back in place" "$own/w14"

# An owner record of an earlier version (the path alone) beside an empty folder at that path: it cannot
# tell that folder from the owner's, so the records are never judged stale.
stop_pi "Pi stopped in w16 on '../S16'" "$own/w16" -swap:raid0 ../S16
owner_record="$own/S16/nbs-00-0/numbrook Swap Owner.txt"
cp "$owner_record" "$work/owner16"
head -n 1 "$work/owner16" >"$owner_record"
mv "$own/w16" "$own/w16.away"
mkdir "$own/w16"
refused "e in w17 on an old owner record of an empty folder" "$own/w17" \
    "The swap folder $(in_dir "$own/w17" ../S16/nbs-00-0) holds saved records of the computation in $own/w16, which holds no checkpoint, and the owner record cannot tell whether it is still the folder of that computation (a drive not mounted, or a folder moved away or made again)." \
    "$own/S16" -- custom e "${e_swap[@]}" -swap:raid0 ../S16
rmdir "$own/w16" && mv "$own/w16.away" "$own/w16"
pi_resumed "w16 resumed on its old owner record" "$own/w16"

# The owner record and the owner's checkpoint replaced by what no run writes: a folder, a named pipe (an
# open for reading would wait for a writer for ever), a link to /dev/zero (endless): refused by name,
# for the owner's own resume too, and nothing removed; put back, the owner resumes.
# put_in_place <path> <kind>: that kind of entry at the path, the file kept aside.
put_in_place() {
    mv "$1" "$work/aside"
    case $2 in
    folder) mkdir "$1" ;;
    pipe) mkfifo "$1" ;;
    zero) ln -s /dev/zero "$1" ;;
    esac
}
put_back() { rm -rf "$1" && mv "$work/aside" "$1"; }
declare -A kind_text=([folder]="a folder" [pipe]="a named pipe" [zero]="a character device")
stop_pi "Pi stopped in w18 on '../S18'" "$own/w18" -swap:raid0 ../S18
owner_record="$own/S18/nbs-00-0/numbrook Swap Owner.txt"
for kind in folder pipe zero; do
    put_in_place "$owner_record" $kind
    cannot="holds saved records whose owner record cannot be used: numbrook Swap Owner.txt cannot be read: it is ${kind_text[$kind]}, not a regular file."
    refused "e in w19, the owner record ${kind_text[$kind]}" "$own/w19" \
        "The swap folder $(in_dir "$own/w19" ../S18/nbs-00-0) $cannot" "$own/S18" -- custom e "${e_swap[@]}" -swap:raid0 ../S18
    refused "w18 resumed, the owner record ${kind_text[$kind]}" "$own/w18" \
        "The swap folder $(in_dir "$own/w18" ../S18/nbs-00-0) $cannot" "$own/S18" --
    put_back "$owner_record"
done
for kind in folder pipe zero; do
    put_in_place "$own/w18/numbrook Checkpoint File.txt" $kind
    refused "e in w19, the owner's checkpoint ${kind_text[$kind]}" "$own/w19" \
        "The swap folder $(in_dir "$own/w19" ../S18/nbs-00-0) holds saved records of the computation in $own/w18, which cannot be opened: its checkpoint file numbrook Checkpoint File.txt cannot be used: it is ${kind_text[$kind]}, not a regular file" \
        "$own/S18" -- custom e "${e_swap[@]}" -swap:raid0 ../S18
    put_back "$own/w18/numbrook Checkpoint File.txt"
done
pi_resumed "w18 resumed with its owner record and checkpoint back" "$own/w18"

# The default swap path (the working folder's own nbs-00-0), and the parity path of a RAID 3 group.
stop_pi "Pi stopped in w8 on its default swap path" "$own/w8"
refused "e in w9 given w8 as its swap folder" "$own/w9" \
    "The swap folder $own/w8/nbs-00-0 holds saved records of the unfinished computation in $own/w8." \
    "$own/w8/nbs-00-0" -- custom e "${e_swap[@]}" -swap:raid0 "$own/w8"
stop_pi "Pi stopped in w10 on RAID 3 over A, B and C" "$own/w10" -swap:raid3 "$own/A" "$own/B" "$own/C"
refused "e in w11 on RAID 3 over X, Y and C (C: w10's parity path)" "$own/w11" \
    "The swap folder $own/C/nbs-00-2 holds saved records of the unfinished computation in $own/w10." \
    "$own/C" -- custom e "${e_swap[@]}" -swap:raid3 "$own/X" "$own/Y" "$own/C"
[ -z "$(find "$own/X" "$own/Y" -type f)" ] || fail "the refused run wrote into its other swap folders"

# Records without an owner record (a stopped run of an earlier version): refused; the run whose
# checkpoint names them all resumes.
stop_pi "Pi stopped in w12 on '../S12'" "$own/w12" -swap:raid0 ../S12
rm "$own/S12/nbs-00-0/numbrook Swap Owner.txt" || fail "no owner record in S12"
refused "e in w13 on records without an owner record" "$own/w13" \
    "The swap folder $(in_dir "$own/w13" ../S12/nbs-00-0) holds saved records whose owner is not recorded (there is none): they may be an unfinished computation's of an earlier version." \
    "$own/S12" -- custom e "${e_swap[@]}" -swap:raid0 ../S12
pi_resumed "w12 resumed: its checkpoint names every record" "$own/w12"
[ -z "$(find "$own/S12" -type f)" ] || fail "the finished run left $(find "$own/S12" -type f)"

# A copy of a working folder (a backup) carries the run's token, but its checkpoint names older records
# than the swap folder holds: it never takes the folder over, and the resume refused changes no owner
# record. The real run, moved away meanwhile, resumes where it is.
by_hand() { printf 'If that computation is abandoned, free the swap folder by deleting its files "nbr_checkpoint*.nsf" and "numbrook Swap Owner.txt" in %s.' "$1"; }
mkdir -p "$own/w20"
NUMBROOK_TEST_STOP_AFTER_WRITE=8 expect "Pi stopped in w20 on '../S20' after its 8th write" "$own/w20" 86 \
    "Begin Computation:" "" custom pi "${pi_swap[@]}" -swap:raid0 ../S20
cp -a "$own/w20" "$own/w20bak"
copied=$(ls "$own/S20/nbs-00-0")
NUMBROOK_TEST_STOP_AFTER_WRITE=2 expect "w20 resumed, stopped again at its second write" "$own/w20" 86 \
    "An unfinished computation has been found." '\n\n'
[ "$(ls "$own/S20/nbs-00-0")" != "$copied" ] || fail "w20 did not go on to other records"
mv "$own/w20" "$own/w20moved"
refused "the copy w20bak resumed while w20 is moved away" "$own/w20bak" \
    "The swap folder $(in_dir "$own/w20bak" ../S20/nbs-00-0) holds saved records of the computation in $own/w20, which cannot be opened: No such file or directory" \
    "$own/S20" --
grep -qxF "$(by_hand "$(in_dir "$own/w20bak" ../S20/nbs-00-0)")" <<<"$out" || fail "the copy's refusal names no files to delete by hand"
rm "$own/w20bak/numbrook Checkpoint File.txt"
refused "e in w21 once the copy's checkpoint is deleted" "$own/w21" \
    "The swap folder $(in_dir "$own/w21" ../S20/nbs-00-0) holds saved records of the computation in $own/w20, which cannot be opened: No such file or directory" \
    "$own/S20" -- custom e "${e_swap[@]}" -swap:raid0 ../S20
pi_resumed "w20 resumed where it was moved" "$own/w20moved"
[ -z "$(find "$own/S20" -type f)" ] || fail "the finished run left $(find "$own/S20" -type f)"
# A copy resumed after the computation it was copied from finished: the records it names went with that
# end, so restoring a file cannot help and the resume does not advise it; nothing is changed.
mkdir -p "$own/w26" "$own/S26"
NUMBROOK_TEST_STOP_AFTER_WRITE=5 expect "Pi stopped in w26 on '../S26' after its 5th write" "$own/w26" 86 \
    "Begin Computation:" "" custom pi "${pi_swap[@]}" -swap:raid0 ../S26
cp -a "$own/w26" "$own/w26copy"
pi_resumed "w26 resumed to its end" "$own/w26"
copy=$(snapshot "$own/w26copy")
expect "the copy w26copy resumed after w26 finished" "$own/w26copy" 1 \
    "The swap folder $(in_dir "$own/w26copy" ../S26/nbs-00-0) holds none of the records this checkpoint names: they were removed (by the end of the computation it was copied from, or by hand), so it cannot be resumed. Delete the checkpoint file to start again; nothing was removed." \
    '\n\n'
grep -qF "restore that file" <<<"$out" && fail "w26copy: restoring a file that cannot help advised"
[ "$(snapshot "$own/w26copy")" = "$copy" ] || fail "w26copy: the copy's files changed"
[ -z "$(find "$own/S26" -type f)" ] || fail "w26copy: the refused resume left $(find "$own/S26" -type f)"

# A resume that fails while it reopens its numbers (the owner moved, a record missing) leaves the owner
# record as it was; with the record back it resumes.
stop_pi "Pi stopped in w22 on '../S22'" "$own/w22" -swap:raid0 ../S22
mv "$own/w22" "$own/w22moved"
mv "$own/S22/nbs-00-0/nbr_checkpoint11_0_InvSqrt.nsf" "$work/record22"
before=$(snapshot "$own/S22")
expect "w22 resumed where it was moved, a record missing" "$own/w22moved" 1 \
    "Cannot resume computation. The saved number InvSqrt of nbf_Pi_S() cannot be opened: the file nbr_checkpoint11_0_InvSqrt.nsf in the folder $(in_dir "$own/w22moved" ../S22/nbs-00-0): No such file or directory." \
    '\n\n'
[ "$(snapshot "$own/S22")" = "$before" ] || fail "the failed resume changed the swap folder (its owner record)"
mv "$work/record22" "$own/S22/nbs-00-0/nbr_checkpoint11_0_InvSqrt.nsf"
pi_resumed "w22 resumed with the record back" "$own/w22moved"

# Stopped inside a checkpoint replacement: the working folder holds only the complete "(new)" file, which
# the owner's next start finishes. Other runs are refused and told which files they may delete by hand.
mkdir -p "$own/w23"
NUMBROOK_TEST_STOP_AFTER_WRITE=1 NUMBROOK_TEST_STOP_IN_REPLACEMENT=written expect \
    "Pi in w23 on '../S23', stopped before its first checkpoint's rename" "$own/w23" 86 "Begin Computation:" "" \
    custom pi "${pi_swap[@]}" -swap:raid0 ../S23
[ -e "$own/w23/numbrook Checkpoint File (new).txt" ] && [ ! -e "$own/w23/numbrook Checkpoint File.txt" ] ||
    fail "w23 does not hold the (new) file alone"
refused "e in w24 on the records of a replacement stopped in w23" "$own/w24" \
    "The swap folder $(in_dir "$own/w24" ../S23/nbs-00-0) holds saved records of the unfinished computation in $own/w23." \
    "$own/S23" -- custom e "${e_swap[@]}" -swap:raid0 ../S23
grep -qxF "$(by_hand "$(in_dir "$own/w24" ../S23/nbs-00-0)")" <<<"$out" || fail "the refusal names no files to delete by hand"
# The owner's start finishes it: the complete file renamed into place, and resumed.
pi_resumed "w23 resumed from its finished replacement" "$own/w23"
grep -qF "Finished the interrupted checkpoint replacement: " <<<"$out" || fail "w23: the replacement was not finished"

# A checkpoint set aside (an unusable "(new)" file) keeps its records: no run resumes a file set aside, so
# none resumes or takes them, not one in that very folder either. The refusal names the file that is
# there and the default swap folder absolutely, and says when putting it back resumes.
stop_pi "Pi stopped in w25 on its default swap path" "$own/w25"
aside_at() {  # <set-aside name>
    printf 'holds saved records of the computation in %s, which holds no checkpoint, only "%s": a checkpoint write that was interrupted before it was complete or put in place, which the program set aside and never resumes.' "$own/w25" "$1"
}
mv "$own/w25/numbrook Checkpoint File.txt" "$own/w25/numbrook Checkpoint File (set aside).txt"
refused "Pi in w25 itself, its checkpoint set aside" "$own/w25" \
    "The swap folder $own/w25/nbs-00-0 $(aside_at "numbrook Checkpoint File (set aside).txt")" \
    "$own/w25/nbs-00-0" -- custom pi "${pi_swap[@]}"
grep -qxF "$(by_hand "$own/w25/nbs-00-0")" <<<"$out" || fail "the set-aside refusal names no files to delete by hand"
grep -qxF "Nothing was removed; give this run another swap folder. Put back as \"numbrook Checkpoint File.txt\" in $own/w25, such a file resumes that computation only if every swap folder it used still holds all the saved records it names." <<<"$out" ||
    fail "the set-aside refusal: no advice"
mv "$own/w25/numbrook Checkpoint File (set aside).txt" "$own/w25/numbrook Checkpoint File (set aside 2).txt"
refused "e in w24 given w25, its checkpoint set aside as the second" "$own/w24" \
    "The swap folder $own/w25/nbs-00-0 $(aside_at "numbrook Checkpoint File (set aside 2).txt")" \
    "$own/w25/nbs-00-0" -- custom e "${e_swap[@]}" -swap:raid0 "$own/w25"
mv "$own/w25/numbrook Checkpoint File (set aside 2).txt" "$own/w25/numbrook Checkpoint File.txt"
pi_resumed "w25 resumed once its checkpoint is back under its name" "$own/w25"

# Records go only on evidence that their very owner's folder held that run's checkpoint and lost it: the
# run's mark. A checkpoint deleted together with the mark keeps the records; put back, the run resumes.
stop_pi "Pi stopped in w28 on '../S28'" "$own/w28" -swap:raid0 ../S28
mv "$own/w28/numbrook Checkpoint File.txt" "$work/checkpoint28"
mv "$own/w28/numbrook Run Mark.txt" "$work/mark28"
unmarked() {
    printf 'The swap folder %s holds saved records of the computation in %s, which holds no checkpoint, and no mark that this computation wrote one there ("numbrook Run Mark.txt"): it may be an older copy of that folder (a drive replaced by a snapshot), or a run of an earlier version stopped before its first checkpoint.' "$1" "$2"
}
refused "e in w29, w28's checkpoint deleted with its mark" "$own/w29" \
    "$(unmarked "$(in_dir "$own/w29" ../S28/nbs-00-0)" "$own/w28")" "$own/S28" -- custom e "${e_swap[@]}" -swap:raid0 ../S28
grep -qxF "$(by_hand "$(in_dir "$own/w29" ../S28/nbs-00-0)")" <<<"$out" || fail "no files named to delete by hand"
mv "$work/checkpoint28" "$own/w28/numbrook Checkpoint File.txt"
mv "$work/mark28" "$own/w28/numbrook Run Mark.txt"
pi_resumed "w28 resumed with its checkpoint put back" "$own/w28"
[ -e "$own/w28/numbrook Run Mark.txt" ] && fail "the finished run left its mark"
# A later run in the folder whose checkpoint was deleted (on another swap folder) keeps the evidence: the
# mark names both runs until the later one ends.
stop_pi "Pi stopped in w40 on '../S40'" "$own/w40" -swap:raid0 ../S40
rm "$own/w40/numbrook Checkpoint File.txt"
expect "e in w40 on '../S41' after w40's checkpoint was deleted" "$own/w40" 0 "Result File: Validation - e - 1,000,000.txt" \
    "" custom e "${e_swap[@]}" -swap:raid0 ../S41
mapfile -t stale < <(cd "$own" && find S40 -name 'nbr_checkpoint*.nsf' | sort)
mkdir -p "$own/w42"
expect "e in w42 on the records of w40's deleted checkpoint" "$own/w42" 0 \
    "Removed a saved record of the computation in $own/w40, which has no checkpoint left: $(in_dir "$own/w42" "../${stale[0]}")" \
    "" custom e "${e_swap[@]}" -swap:raid0 ../S40
[ -z "$(find "$own/S40" "$own/S41" -type f)" ] || fail "left: $(find "$own/S40" "$own/S41" -type f)"
# The abandoned run's line stays (nothing tells where else its records are); the finished run's went.
[ "$(wc -l <"$own/w40/numbrook Run Mark.txt")" -eq 1 ] || fail "w40's mark: $(cat "$own/w40/numbrook Run Mark.txt")"

# An owner record with CRLF line ends (copied through a tool that converts them): refused for other runs;
# the owner's own resume, whose checkpoint names every record, is not blocked by it.
stop_pi "Pi stopped in w32 on '../S32'" "$own/w32" -swap:raid0 ../S32
sed -i 's/$/\r/' "$own/S32/nbs-00-0/numbrook Swap Owner.txt"
refused "e in w33, the owner record with CRLF line ends" "$own/w33" \
    "The swap folder $(in_dir "$own/w33" ../S32/nbs-00-0) holds saved records whose owner record cannot be used: numbrook Swap Owner.txt is not an owner record." \
    "$own/S32" -- custom e "${e_swap[@]}" -swap:raid0 ../S32
pi_resumed "w32 resumed past its CRLF owner record" "$own/w32"
[ -z "$(find "$own/S32" -type f)" ] || fail "the finished run left $(find "$own/S32" -type f)"
# An earlier version's record (the path alone) with CRLF line ends names no folder: the owner's resume
# adopts the records its checkpoint names, as it does any record that is no owner record.
stop_pi "Pi stopped in w46 on '../S46'" "$own/w46" -swap:raid0 ../S46
printf '%s\r\n' "$own/w46" >"$own/S46/nbs-00-0/numbrook Swap Owner.txt"
pi_resumed "w46 resumed past its old one-line CRLF owner record" "$own/w46"
[ -z "$(find "$own/S46" -type f)" ] || fail "the finished run left $(find "$own/S46" -type f)"
# That record is the path alone whatever its line end and blanks after the path: while the owner's
# checkpoint is there, another run is refused naming the owner's folder (not a folder of that name with
# the blanks, which cannot be opened), and the owner resumes past it.
declare -A one_line=([crlf]='%s\r\n' [lf]='%s\n' [blanks-lf]='%s   \n' [blanks-crlf]='%s  \r\n')
for form in crlf lf blanks-lf blanks-crlf; do
    owner="$own/w30-$form" swap_dir="S30-$form"
    mkdir -p "$own/$swap_dir"
    stop_pi "Pi stopped in w30-$form on '../$swap_dir'" "$owner" -swap:raid0 "../$swap_dir"
    printf "${one_line[$form]}" "$owner" >"$own/$swap_dir/nbs-00-0/numbrook Swap Owner.txt"
    refused "e in w31 on w30-$form's one-line owner record" "$own/w31" \
        "The swap folder $(in_dir "$own/w31" "../$swap_dir/nbs-00-0") holds saved records of the unfinished computation in $owner." \
        "$own/$swap_dir" -- custom e "${e_swap[@]}" -swap:raid0 "../$swap_dir"
    pi_resumed "w30-$form resumed past its one-line owner record" "$owner"
    [ -z "$(find "$own/$swap_dir" -type f)" ] || fail "w30-$form: the finished run left $(find "$own/$swap_dir" -type f)"
done

# A folder at the mark's name: refused when the run starts, named absolutely, nothing computed; the same
# at a resume, the checkpoint kept.
mkdir -p "$own/w47/numbrook Run Mark.txt"
expect "Pi in w47, a folder at its mark's name" "$own/w47" 1 \
    "The working folder's run mark $own/w47/numbrook Run Mark.txt is a folder, so the run cannot write its mark there (a swap-mode run names itself in that file)." \
    "" custom pi "${pi_swap[@]}" -swap:raid0 ../S47
grep -qxF "Move or delete that folder and start again; nothing was computed." <<<"$out" || fail "w47: no advice"
grep -qF "Begin Computation" <<<"$out" && fail "w47: the refused run computed"
stop_pi "Pi stopped in w48 on '../S48'" "$own/w48" -swap:raid0 ../S48
rm "$own/w48/numbrook Run Mark.txt" && mkdir "$own/w48/numbrook Run Mark.txt"
refused "w48 resumed, a folder at its mark's name" "$own/w48" \
    "The working folder's run mark $own/w48/numbrook Run Mark.txt is a folder, so the run cannot write its mark there (a swap-mode run names itself in that file)." \
    "$own/S48" --
grep -qxF "Move or delete that folder and start again; the checkpoint is kept." <<<"$out" || fail "w48: no advice"
rmdir "$own/w48/numbrook Run Mark.txt"
pi_resumed "w48 resumed with the folder gone" "$own/w48"
[ -e "$own/w48/numbrook Run Mark.txt" ] && fail "w48: the finished run left its mark"
# Any other entry there (a link to a file of the user's, a named pipe, a socket) is refused by its kind in
# the same way and left standing as it is: the run never writes through it nor replaces it.
declare -A mark_kind=([link]="symbolic link" [pipe]="named pipe" [socket]="socket")
# mark_entry <folder> <kind>: that kind of entry at the folder's mark name ("link": to the folder's mine.txt).
mark_entry() {
    local at="$1/numbrook Run Mark.txt"
    case $2 in
    link) ln -s mine.txt "$at" ;;
    pipe) mkfifo "$at" ;;
    socket) python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$at" ;;
    esac
}
# What stands at the mark's name (kind, inode, link target) and the user's file beside it.
mark_state() { stat -c '%F %i' "$1/numbrook Run Mark.txt" && readlink "$1/numbrook Run Mark.txt"; md5sum <"$1/mine.txt"; }
mkdir -p "$own/S49"
for kind in link pipe socket; do
    dir="$own/w49-$kind"
    mkdir -p "$dir"
    echo "the user's own file" >"$dir/mine.txt"
    mark_entry "$dir" $kind
    standing=$(mark_state "$dir")
    expect "Pi in w49-$kind, a ${mark_kind[$kind]} at its mark's name" "$dir" 1 \
        "The working folder's run mark $dir/numbrook Run Mark.txt is a ${mark_kind[$kind]}, so the run cannot write its mark there (a swap-mode run names itself in that file)." \
        "" custom pi "${pi_swap[@]}" -swap:raid0 ../S49
    grep -qxF "Move or delete that ${mark_kind[$kind]} and start again; nothing was computed." <<<"$out" ||
        fail "w49-$kind: no advice"
    grep -qF "Begin Computation" <<<"$out" && fail "w49-$kind: the refused run computed"
    [ "$(mark_state "$dir")" = "$standing" ] || fail "w49-$kind: the ${mark_kind[$kind]} or the file beside it changed"
    [ "$(ls -A "$dir")" = "mine.txt"$'\n'"numbrook Run Mark.txt" ] || fail "w49-$kind: the refused run left $(ls -A "$dir")"
    [ -z "$(find "$own/S49" -type f)" ] || fail "w49-$kind: the refused run claimed $(find "$own/S49" -type f)"
done
# At a resume: refused with the checkpoint and the records as they were; with the mark back, resumed.
mkdir -p "$own/S50"
stop_pi "Pi stopped in w50 on '../S50'" "$own/w50" -swap:raid0 ../S50
echo "the user's own file" >"$own/w50/mine.txt"
mv "$own/w50/numbrook Run Mark.txt" "$work/mark50"
for kind in link pipe socket; do
    mark_entry "$own/w50" $kind
    standing=$(mark_state "$own/w50")
    refused "w50 resumed, a ${mark_kind[$kind]} at its mark's name" "$own/w50" \
        "The working folder's run mark $own/w50/numbrook Run Mark.txt is a ${mark_kind[$kind]}, so the run cannot write its mark there (a swap-mode run names itself in that file)." \
        "$own/S50" --
    grep -qxF "Move or delete that ${mark_kind[$kind]} and start again; the checkpoint is kept." <<<"$out" ||
        fail "w50, ${mark_kind[$kind]}: no advice"
    [ "$(mark_state "$own/w50")" = "$standing" ] || fail "w50: the ${mark_kind[$kind]} or the file beside it changed"
    rm "$own/w50/numbrook Run Mark.txt"
done
mv "$work/mark50" "$own/w50/numbrook Run Mark.txt"
pi_resumed "w50 resumed with its mark back" "$own/w50"
[ -e "$own/w50/numbrook Run Mark.txt" ] && fail "w50: the finished run left its mark"

# Working folders an owner record cannot name (the record is line-based, and a path the system cannot
# open names nothing): refused before anything is computed or claimed, naming the reason.
nl_dir="$own/w34"$'\n'"x"
mkdir -p "$nl_dir" "$own/S34"
expect "Pi in a working folder with a line break in its path" "$nl_dir" 1 \
    "x cannot be named in a swap folder's owner record: its path holds a line break." "" \
    custom pi "${pi_swap[@]}" -swap:raid0 "$own/S34"
grep -qF "Begin Computation" <<<"$out" && fail "the refused run computed"
grep -qxF "Start the computation in a folder with a shorter path without line breaks; nothing was claimed." <<<"$out" ||
    fail "no advice with the refusal"
[ -z "$(find "$own/S34" -type f)$(ls -A "$nl_dir")" ] || fail "the refused run left files"
# Deeper than PATH_MAX, reached by relative steps (an absolute path that long cannot even be entered).
long=$(printf 'd%.0s' {1..200})
mkdir -p "$own/w35" "$own/S35"
deep="$own/w35"
steps=0
while [ ${#deep} -lt 4200 ]; do deep="$deep/$long"; steps=$((steps + 1)); done
cases=$((cases + 1))
printf '%-58s %s\n' "Pi in a working folder ${#deep} bytes deep" "status 1"
out=$(cd "$own/w35" && for ((i = 0; i < steps; i++)); do mkdir "$long" && cd "$long" || exit 9; done &&
    timeout $limit "$numbrook" custom pi "${pi_swap[@]}" -swap:raid0 "$own/S35" </dev/null 2>&1 | strip)
status=$?
[ "$status" -eq 1 ] || fail "a working folder ${#deep} bytes deep: status $status, expected 1"
grep -qxF "The working folder $deep cannot be named in a swap folder's owner record: its path is longer than the 4095 bytes the system opens." \
    <<<"$out" || fail "a working folder ${#deep} bytes deep: not refused by its length"
[ -z "$(find "$own/S35" -type f)" ] || fail "the refused run left files in S35"
rm -rf "$own/w35"

# A working folder's volume put back as an older copy of itself (a block-level snapshot taken while the
# folder was empty: same device, inode and birth time): its records are not taken for abandoned. Root
# only (a loop volume).
if [ "$(id -u)" -eq 0 ] && command -v losetup >/dev/null && command -v mkfs.ext4 >/dev/null; then
    vol="$work/vol.img"
    mnt="$own/vol"
    mkdir -p "$mnt" "$own/S36"
    truncate -s 64M "$vol" && mkfs.ext4 -q -F "$vol" >/dev/null 2>&1
    if loop=$(losetup -f --show "$vol" 2>/dev/null) && mount "$loop" "$mnt"; then
        mkdir "$mnt/W" && umount "$mnt" && dd if="$loop" of="$work/snapshot.img" bs=1M status=none
        mount "$loop" "$mnt"
        stop_pi "Pi stopped in the volume's folder W on S36" "$mnt/W" -swap:raid0 "$own/S36"
        umount "$mnt" && dd if="$loop" of="$work/real.img" bs=1M status=none &&
            dd if="$work/snapshot.img" of="$loop" bs=1M conv=fsync status=none && mount "$loop" "$mnt"
        [ -d "$mnt/W" ] && [ -z "$(ls -A "$mnt/W")" ] || fail "the snapshot does not hold W empty"
        refused "e in w37 while W's volume is an older copy of itself" "$own/w37" \
            "$(unmarked "$own/S36/nbs-00-0" "$mnt/W")" "$own/S36" -- custom e "${e_swap[@]}" -swap:raid0 "$own/S36"
        umount "$mnt" && dd if="$work/real.img" of="$loop" bs=1M conv=fsync status=none && mount "$loop" "$mnt"
        pi_resumed "W resumed on its real volume" "$mnt/W"
        umount "$mnt"
    else
        fail "no loop volume could be made and mounted"
    fi
    [ -n "${loop:-}" ] && losetup -d "$loop"
    loop=
    rm -f "$vol" "$work/snapshot.img" "$work/real.img"
else
    echo "SKIP: not root (or no losetup, mkfs.ext4): the volume put back as an older copy not run"
fi

# A working folder born before 1970 (negative seconds of birth, set on a loop volume with debugfs): the
# owner record the run writes is read back, so the stopped run resumes. Root only.
if [ "$(id -u)" -eq 0 ] && command -v losetup >/dev/null && command -v mkfs.ext4 >/dev/null &&
    command -v debugfs >/dev/null; then
    vol="$work/old.img"
    mnt="$own/old"
    mkdir -p "$mnt" "$own/S38"
    truncate -s 64M "$vol" && mkfs.ext4 -q -F "$vol" >/dev/null 2>&1 &&
        debugfs -w -R "mkdir W" "$vol" >/dev/null 2>&1 &&
        debugfs -w -R "set_inode_field W crtime 19600102000000" "$vol" >/dev/null 2>&1
    if loop=$(losetup -f --show "$vol" 2>/dev/null) && mount "$loop" "$mnt"; then
        [ "$(stat -c %W "$mnt/W")" -lt 0 ] || fail "the folder W was not born before 1970: $(stat -c %W "$mnt/W")"
        stop_pi "Pi stopped in a folder born in 1960 on S38" "$mnt/W" -swap:raid0 "$own/S38"
        grep -q '^device .* born -[0-9]*\.[0-9]\{9\}$' "$own/S38/nbs-00-0/numbrook Swap Owner.txt" ||
            fail "the owner record holds no birth before 1970: $(cat "$own/S38/nbs-00-0/numbrook Swap Owner.txt")"
        refused "e in w39 on the records of the folder born in 1960" "$own/w39" \
            "The swap folder $own/S38/nbs-00-0 holds saved records of the unfinished computation in $mnt/W." \
            "$own/S38" -- custom e "${e_swap[@]}" -swap:raid0 "$own/S38"
        pi_resumed "the folder born in 1960 resumed" "$mnt/W"
        umount "$mnt"
    else
        fail "no loop volume could be made and mounted"
    fi
    [ -n "${loop:-}" ] && losetup -d "$loop"
    loop=
    rm -f "$vol"
else
    echo "SKIP: not root (or no losetup, mkfs.ext4, debugfs): the folder born before 1970 not run"
fi

# The user nobody, for the cases that need another user (root only): none when setpriv is missing or the
# programs are out of that user's reach (a clone in a private folder).
as_nobody=
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null &&
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- test -x "$numbrook"; then
    as_nobody="setpriv --reuid=nobody --regid=nogroup --clear-groups --"
fi

# Another user given the swap folder of a stopped run cannot finish that run (its working folder is not
# theirs): the refusal says which files may be deleted by hand. As the user nobody (setpriv), root only.
if [ -n "$as_nobody" ]; then
    mkdir -p "$own/S43"
    stop_pi "Pi stopped in w43 on '$own/S43'" "$own/w43" -swap:raid0 "$own/S43"
    chmod 755 "$work" "$own"
    chmod 777 "$own/S43" "$own/S43/nbs-00-0"
    mkdir -p "$own/w44" && chmod 777 "$own/w44"
    as_user=$as_nobody
    refused "e as the user nobody on the swap folder of w43's run" "$own/w44" \
        "The swap folder $own/S43/nbs-00-0 holds saved records of the unfinished computation in $own/w43." \
        "$own/S43" -- custom e "${e_swap[@]}" -swap:raid0 "$own/S43"
    as_user=
    grep -qxF "$(by_hand "$own/S43/nbs-00-0")" <<<"$out" || fail "the refusal names no files another user may delete"
    pi_resumed "w43 resumed by its own user" "$own/w43"
else
    echo "SKIP: not root, or the user nobody cannot run the programs: the swap folder of another user's run not run"
fi

# ---- A working folder the run may not write ----
# The result goes there: refused before anything is computed, naming the folder and the reason, instead of
# failing at the end. Root writes anywhere, so as root the run is made as the user nobody.
ro=$work/read-only
mkdir -p "$ro" "$work/ro-swap"
chmod 755 "$work"
chmod 555 "$ro"
chmod 777 "$work/ro-swap"
as_user=
[ "$(id -u)" -eq 0 ] && as_user=$as_nobody
if [ "$(id -u)" -ne 0 ] || [ -n "$as_user" ]; then
    for mode in memory swap; do
        args=(custom pi -dec:100000 -hex:0 -T:2)
        [ "$mode" = swap ] && args=(custom pi "${pi_swap[@]}" -swap:raid0 "$work/ro-swap")
        expect "Pi in $mode mode in a working folder it may not write" "$ro" 1 "$ro: Permission denied" "" "${args[@]}"
        grep -qxF "Unable to write to path." <<<"$out" || fail "not refused as 'Unable to write to path.'"
        grep -qF "Begin Computation" <<<"$out" && fail "the refused run computed"
        [ -z "$(ls -A "$ro")$(find "$work/ro-swap" -type f)" ] ||
            fail "the refused run left $(ls -A "$ro") $(find "$work/ro-swap" -type f)"
    done
    chmod 777 "$ro"
    expect "Pi in memory mode, the folder writable again" "$ro" 0 "Result File: Validation - Pi - 100,000.txt" "" \
        custom pi -dec:100000 -hex:0 -T:2
    check_pi_digits "$ro/Pi - Dec - Chudnovsky.txt" 100000 "$fixture"
    as_user=
else
    echo "SKIP: as root, the user nobody cannot run the programs: the unwritable working folder case not run"
fi

# ---- A swap folder at a resume that is not the one the computation used; entries at record names; two paths one folder ----
# The swap folder moved away and another made at its path, which another run then finished on (a finished
# run leaves its empty "nbs-00-0"): the resume is told before anything is computed that this is not the
# folder the computation used (the checkpoint carries which folder it claimed there) and to put that one
# back, never to delete the checkpoint; with the folder back it resumes. The same through a relative link inside the working folder,
# the working folder moved. In RAID 3 such a path is a lost drive: flagged on the answer, rebuilt from
# parity, whatever the folder now there holds (here another stopped run's records of the same names,
# which stay its own).
not_used() {
    printf 'The swap folder %s is not the folder this computation used: its device, inode or birth time differ from those its checkpoint carries.' "$1"
}
# entries <folder>: what stands in a folder, links, pipes and folders included, with kinds, link targets and sizes.
entries() { (cd "$1" && find . -printf '%y %p %l %s\n' | sort); }
# not_own_resume <what> <folder> <swap folder the resume finds> <folders kept...>: the resume refused with
# not_used, nothing deleted advised, the checkpoint and every file of the kept folders as they were.
not_own_resume() {
    local what=$1 dir=$2 found=$3 checkpoint before=()
    shift 3
    for f in "$@"; do before+=("$(entries "$f")"); done
    checkpoint=$(md5sum <"$dir/numbrook Checkpoint File.txt")
    expect "$what" "$dir" 1 "$(not_used "$found")" '\n\n'
    grep -qxF "Put that one back (a drive not mounted, a folder moved or replaced) and start again; every file is kept." \
        <<<"$out" || fail "$what: no advice"
    grep -qF "Begin Computation" <<<"$out" && fail "$what: the refused run computed"
    grep -qF "Delete the checkpoint" <<<"$out" && fail "$what: deleting the checkpoint advised"
    [ "$(md5sum <"$dir/numbrook Checkpoint File.txt")" = "$checkpoint" ] || fail "$what: the checkpoint changed"
    for i in "${!before[@]}"; do
        [ "$(entries "${@:i+1:1}")" = "${before[$i]}" ] || fail "$what: the files of ${@:i+1:1} changed"
    done
}
nf=$own/not-own
mkdir -p "$nf/S" "$nf/W2"
stop_pi "Pi stopped in not-own/W1 on '../S'" "$nf/W1" -swap:raid0 ../S
mv "$nf/S" "$nf/S_old" && mkdir "$nf/S"
expect "e in not-own/W2 on a new folder at '../S', to its end" "$nf/W2" 0 "Result File: Validation - e - 1,000,000.txt" \
    "" custom e "${e_swap[@]}" -swap:raid0 ../S
[ -d "$nf/S/nbs-00-0" ] || fail "not-own: the finished run left no nbs-00-0 in the new folder"
not_own_resume "not-own/W1 resumed on the new folder at '../S'" "$nf/W1" "$nf/S/nbs-00-0" "$nf/S_old" "$nf/S"
rm -rf "$nf/S" && mv "$nf/S_old" "$nf/S"
pi_resumed "not-own/W1 resumed with its swap folder put back" "$nf/W1"
[ -z "$(find "$nf/S" -type f)" ] || fail "not-own/W1: the finished run left $(find "$nf/S" -type f)"
# A relative link inside the working folder as the swap folder: the working folder moved, the link leads
# to another folder, which a finished run has used.
mkdir -p "$nf/L/S" "$nf/L/away/S" "$nf/L/away/W2"
mkdir -p "$nf/L/W1" && ln -s ../S "$nf/L/W1/swap"
stop_pi "Pi stopped in not-own/L/W1 on its link 'swap' to '../S'" "$nf/L/W1" -swap:raid0 swap
mv "$nf/L/W1" "$nf/L/away/W1"
expect "e in not-own/L/away/W2 on '../S', to its end" "$nf/L/away/W2" 0 "Result File: Validation - e - 1,000,000.txt" \
    "" custom e "${e_swap[@]}" -swap:raid0 ../S
not_own_resume "not-own/L/W1 moved, its link leading to another folder" "$nf/L/away/W1" "$nf/L/away/W1/swap/nbs-00-0" \
    "$nf/L/S" "$nf/L/away/S"
mv "$nf/L/away/W1" "$nf/L/W1"
pi_resumed "not-own/L/W1 resumed, moved back" "$nf/L/W1"
# RAID 3: the data path S1 replaced by a folder on which another Pi stopped at the same write.
mkdir -p "$nf/R/S0" "$nf/R/S1" "$nf/R/S2" "$nf/R/X0" "$nf/R/X2"
stop_pi "Pi stopped in not-own/R/W1 on RAID 3 over S0, S1 and S2" "$nf/R/W1" -swap:raid3 ../S0 ../S1 ../S2
mv "$nf/R/S1" "$nf/R/S1_old" && mkdir "$nf/R/S1"
stop_pi "Pi stopped in not-own/R/W2 on RAID 3 over X0, the new S1 and X2" "$nf/R/W2" -swap:raid3 ../X0 ../S1 ../X2
[ -n "$(find "$nf/R/S1/nbs-00-1" -name 'nbr_checkpoint*.nsf')" ] || fail "not-own/R: W2 left no records on the new S1"
other=$(entries "$nf/R/S1")
aside=$(entries "$nf/R/S1_old")
expect "not-own/R/W1 resumed, its path S1 another folder: flagged on the answer" "$nf/R/W1" 0 \
    "Path 1 of the RAID 3 group 0 is not the folder this computation used: $nf/R/S1/nbs-00-1: its device, inode or birth time differ from those its checkpoint carries" \
    '\n1\n'
grep -qxF "Path 1 of the RAID 3 group 0 is flagged as failed: $nf/R/S1/nbs-00-1" <<<"$out" || fail "not-own/R: not flagged"
grep -qxF "Its part of every saved number is rebuilt from parity." <<<"$out" || fail "not-own/R: no rebuild said"
check_pi_digits "$nf/R/W1/Pi - Dec - Chudnovsky.txt" 1000000 "$fixture"
[ "$(entries "$nf/R/S1")" = "$other" ] || fail "not-own/R: the other run's records on the new S1 changed"
[ "$(entries "$nf/R/S1_old")" = "$aside" ] || fail "not-own/R: the folder set aside changed"
grep -qF "may be deleted" <<<"$out" && fail "not-own/R: files advised for deletion"
pi_resumed "not-own/R/W2 resumed on the new S1 after W1 finished" "$nf/R/W2"

# An entry that is no regular file (a link to the user's file, a named pipe, a socket, a folder) at a
# record name the run may write is refused at the start and at a resume before anything is computed, by
# its kind, and left standing; one at a record the resumed checkpoint names is the reopen's to refuse
# (never named as in the way). Taken away, the run resumes.
# record_entry <path> <kind>: that kind of entry at the path ("link": to the user's file ../../user.txt).
record_entry() {
    case $2 in
    link) ln -s ../../user.txt "$1" ;;
    pipe) mkfifo "$1" ;;
    socket) python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$1" ;;
    folder) mkdir "$1" ;;
    esac
}
declare -A record_kind=([link]="a symbolic link" [pipe]="a named pipe" [socket]="a socket" [folder]="a folder")
in_way() {
    printf 'The swap folder %s holds %s/%s, which is %s, not a regular file: the program writes its own files under that name, and never removes or replaces an entry it did not write.' "$1" "$1" "$2" "$3"
}
re=$own/record-entry
mkdir -p "$re/S" "$re/N"
echo "the user's own file" >"$re/user.txt"
user=$(md5sum <"$re/user.txt")
stop_pi "Pi stopped in record-entry/W on '../S'" "$re/W" -swap:raid0 ../S
next=nbr_checkpoint12_0_Pi.nsf
for kind in link pipe socket folder; do
    record_entry "$re/S/nbs-00-0/$next" $kind
    standing=$(entries "$re/S")
    checkpoint=$(md5sum <"$re/W/numbrook Checkpoint File.txt")
    expect "record-entry/W resumed, ${record_kind[$kind]} at $next" "$re/W" 1 \
        "$(in_way "$re/S/nbs-00-0" $next "${record_kind[$kind]}")" '\n\n'
    grep -qxF "Move or delete that entry and start again; the checkpoint is kept." <<<"$out" || fail "record-entry, $kind: no advice"
    grep -qF "Begin Computation" <<<"$out" && fail "record-entry, $kind: the refused run computed"
    [ "$(entries "$re/S")" = "$standing" ] || fail "record-entry, $kind: the swap folder changed"
    [ "$(md5sum <"$re/W/numbrook Checkpoint File.txt")" = "$checkpoint" ] || fail "record-entry, $kind: the checkpoint changed"
    [ "$(md5sum <"$re/user.txt")" = "$user" ] || fail "record-entry, $kind: the user's file changed"
    rm -rf "$re/S/nbs-00-0/$next"
done
# A fresh run on a folder of its own (free) with a named pipe at a record name.
mkdir -p "$re/F/nbs-00-0"
record_entry "$re/F/nbs-00-0/nbr_checkpoint3_0_Series.nsf" pipe
expect "Pi in record-entry/N on a folder with a named pipe at a record name" "$re/N" 1 \
    "$(in_way "$re/F/nbs-00-0" nbr_checkpoint3_0_Series.nsf "a named pipe")" "" custom pi "${pi_swap[@]}" -swap:raid0 ../F
grep -qxF "Move or delete that entry and start again; nothing was removed." <<<"$out" || fail "record-entry/N: no advice"
grep -qF "Begin Computation" <<<"$out" && fail "record-entry/N: the refused run computed"
[ -p "$re/F/nbs-00-0/nbr_checkpoint3_0_Series.nsf" ] || fail "record-entry/N: the named pipe was not left standing"
[ -z "$(find "$re/F" -type f)" ] || fail "record-entry/N: the refused run claimed $(find "$re/F" -type f)"
# A link to the user's file at a record the checkpoint names: the reopen refuses it, nothing calls it in
# the way, and the link and the file stay.
named=nbr_checkpoint11_0_InvSqrt.nsf
mv "$re/S/nbs-00-0/$named" "$work/record-entry"
record_entry "$re/S/nbs-00-0/$named" link
expect "record-entry/W resumed, a link to the user's file at the record $named" "$re/W" 1 \
    "Every file is kept: restore that file and start again to resume. Deleting the checkpoint file abandons the unfinished computation." '\n\n'
grep -qF "Cannot resume computation. The saved number InvSqrt of nbf_Pi_S() cannot be opened: the file $named in the folder $re/S/nbs-00-0: " \
    <<<"$out" || fail "record-entry: the reopen did not name the record"
grep -qF "Move or delete that entry" <<<"$out" && fail "record-entry: a record the checkpoint names called in the way"
[ -L "$re/S/nbs-00-0/$named" ] && [ "$(md5sum <"$re/user.txt")" = "$user" ] || fail "record-entry: the link or the user's file changed"
rm "$re/S/nbs-00-0/$named" && mv "$work/record-entry" "$re/S/nbs-00-0/$named"
pi_resumed "record-entry/W resumed with the entries gone and its record back" "$re/W"

# Two paths of one run that are one folder (a link makes the second the first): refused before any folder
# is locked, judged or claimed, naming both, at a start (RAID 0, RAID 3) and at a resume.
one_folder() {
    printf 'The swap folders %s and %s are one folder (the same device and inode): each path of a run holds its own part of every number, and two parts under one name would write over each other.' "$1" "$2"
}
of=$own/one-folder
mkdir -p "$of/W" "$of/A/nbs-00-0" "$of/B" "$of/R/A/nbs-00-0" "$of/R/B" "$of/R/C"
ln -s "$of/A/nbs-00-0" "$of/B/nbs-01-0"
refused "Pi on RAID 0 over A and B, B's folder a link to A's" "$of/W" "$(one_folder "$of/A/nbs-00-0" "$of/B/nbs-01-0")" \
    "$of/A" -- custom pi "${pi_swap[@]}" -swap:raid0 ../A ../B
grep -qxF "Give each path a folder of its own and start again; nothing was claimed." <<<"$out" || fail "one-folder: no advice"
[ -z "$(ls -A "$of/A/nbs-00-0")" ] || fail "one-folder: the refused run left $(ls -A "$of/A/nbs-00-0")"
ln -s "$of/R/A/nbs-00-0" "$of/R/C/nbs-00-2"
refused "Pi on RAID 3 over A, B and C, C's folder a link to A's" "$of/W" \
    "$(one_folder "$of/R/A/nbs-00-0" "$of/R/C/nbs-00-2")" "$of/R/A" -- \
    custom pi "${pi_swap[@]}" -swap:raid3 ../R/A ../R/B ../R/C
[ -z "$(find "$of/R/A/nbs-00-0" "$of/R/B/nbs-00-1" -mindepth 1)" ] || fail "one-folder RAID 3: the refused run left files"
rm "$of/B/nbs-01-0"
stop_pi "Pi stopped in one-folder/V on RAID 0 over A and B" "$of/V" -swap:raid0 ../A ../B
mv "$of/B" "$of/B.away" && mkdir "$of/B" && ln -s "$of/A/nbs-00-0" "$of/B/nbs-01-0"
refused "one-folder/V resumed, B's folder now a link to A's" "$of/V" "$(one_folder "$of/A/nbs-00-0" "$of/B/nbs-01-0")" \
    "$of/A" "$of/B.away" --
grep -qxF "Make each path its own folder again (take away the link or mount that makes one the other) and start again; the checkpoint is kept." \
    <<<"$out" || fail "one-folder/V: no advice"
rm -rf "$of/B" && mv "$of/B.away" "$of/B"
pi_resumed "one-folder/V resumed with B back" "$of/V"

# ---- Nothing the program did not write is renamed over or removed: the saves and the probe ----
# An entry the program did not write put during the run at the record name the next save writes (a link to
# a user's file, a folder, a user's regular file), after the start has judged the folder: the save ends the
# run with status 1 naming it, its kind and the way out, leaves it standing as it was and keeps the
# checkpoint; with the entry gone the run resumes to its digits. Pi held right after write 11 saves "nbr_checkpoint12_0_Pi.nsf"
# next.
# held_save <what> <folder> <swap folder> <kind>: the run held after write 11, that kind of entry made at
# the next record name, the run let go; sets $out and $entry.
held_save() {
    local what=$1 dir=$2 swap=$3 kind=$4 status
    cases=$((cases + 1))
    printf '%-58s %s\n' "$what" "status 1, \"Move or delete that entry and start again; the checkpoint is kept.\""
    mkdir -p "$dir" "$swap"
    (cd "$dir" && NUMBROOK_TEST_HOLD="checkpoint11:$hold" exec timeout $limit "$numbrook" custom pi "${pi_swap[@]}" \
        -swap:raid0 "$swap" </dev/null >"$dir/held.log" 2>&1) 9>"$hold/held" &
    held=$!
    track_group "$held"
    entry="$swap/nbs-00-0/nbr_checkpoint12_0_Pi.nsf"
    if hold_wait "$hold"; then
        case $kind in
        link) ln -s ../../user.txt "$entry" ;;
        folder) mkdir "$entry" && echo kept >"$entry/inside.txt" ;;
        file) echo "the user's notes" >"$entry" ;;
        esac
        hold_release
    else
        fail "$what: ended before write 11"
    fi
    wait "$held"
    status=$?
    out=$(strip <"$dir/held.log")
    [ "$status" -eq 1 ] || fail "$what: status $status, expected 1"
    local words="a $kind"
    [ "$kind" = link ] && words="a symbolic link"
    [ "$kind" = file ] && words="a regular file"
    grep -F -- "$entry" <<<"$out" | grep -F -- "is $words" >/dev/null || fail "$what: no line names $entry as $words"
    grep -qxF "Move or delete that entry and start again; the checkpoint is kept." <<<"$out" || fail "$what: no way out"
    grep -qF "Uncaught std exception" <<<"$out" && fail "$what: ended as an uncaught exception"
    [ -e "$dir/numbrook Checkpoint File.txt" ] || fail "$what: the checkpoint was not kept"
}
echo "the user's own file" >"$own/user.txt"
held_save "Pi in w60, a link put at its next record name" "$own/w60" "$own/S60" link
[ "$(readlink "$entry")" = ../../user.txt ] || fail "w60: the link was not left as it was: $(ls -l "$entry" 2>&1)"
[ "$(cat "$own/user.txt")" = "the user's own file" ] || fail "w60: the user's file changed"
rm -f "$entry"
pi_resumed "w60 resumed with the link gone" "$own/w60"
[ "$(cat "$own/user.txt")" = "the user's own file" ] || fail "w60: the user's file changed at the end"
held_save "Pi in w61, a folder put at its next record name" "$own/w61" "$own/S61" folder
[ "$(cat "$entry/inside.txt" 2>/dev/null)" = kept ] || fail "w61: the folder was not left as it was"
rm -rf "$entry"
pi_resumed "w61 resumed with the folder gone" "$own/w61"
held_save "Pi in w62, a user's file put at its next record name" "$own/w62" "$own/S62" file
[ "$(cat "$entry" 2>/dev/null)" = "the user's notes" ] || fail "w62: the user's file was not left as it was"
rm -f "$entry"
pi_resumed "w62 resumed with the file gone" "$own/w62"
# Left there, a regular file at a record name is one a start cannot tell from a record a cut-short save
# left: the refusal says that the next start takes it, and that start's save replaces it, naming it.
held_save "Pi in w63, a user's file put at its next record name" "$own/w63" "$own/S63" file
later="A later start takes a regular file at a saved record's name in a swap folder for a record of the computation the folder holds, as it cannot tell it from one a cut-short save left."
grep -qxF -- "$later" <<<"$out" || fail "w63: the refusal does not say what a later start does with it"
pi_resumed "w63 resumed with the file left there" "$own/w63"
grep -qxF "Replaced a file at the name of a saved record, which this computation took for its own by that name: $entry" \
    <<<"$out" || fail "w63: the user's file was replaced without its name"

# An entry the user puts during the run at the name of a record the run wrote (the record moved away): a
# link to a user's file, a named pipe, a user's regular file, a folder with a file inside. Releasing that
# record (a later save; the end) removes only the run's own file: the entry is left standing as it was,
# said when released and again at the end, and the run ends well with nothing else of it left. The record
# of write 3 is released by the save of write 5; the one of write 12 only by the end, which must not call
# a folder there this run's files either.
put_swap=(-dec:1000000 -hex:0 -T:2 -M:32m -mode:swap)
declare -A put_kind=([link]="a symbolic link" [pipe]="a named pipe" [file]="a regular file" [folder]="a folder")
# put_state <path>: what stands there (kind, inode, link target, bytes, a folder's files) and the user's file.
put_state() {
    stat -c '%F %i %s' -- "$1" 2>/dev/null && readlink -- "$1"
    [ -f "$1" ] && [ ! -L "$1" ] && md5sum <"$1"
    [ -d "$1" ] && [ ! -L "$1" ] && (cd "$1" && find . -mindepth 1 -printf '%y %p %s\n' -exec md5sum {} \;)
    md5sum <"$own/user.txt"
}
# put_at_record <point> <record> <kind>: Pi held at the point, the record moved out of S, that kind of entry
# put at its name, the run let go; it must end well and leave the entry alone, saying so.
put_at_record() {
    local point=$1 record=$2 kind=$3 status
    local dir="$own/put-$point-$kind"
    local what="Pi held at $point, ${put_kind[$kind]} put at $record"
    local swap="$dir/S/nbs-00-0" at="$dir/S/nbs-00-0/$record" standing moved
    cases=$((cases + 1))
    printf '%-58s %s\n' "$what" "status 0, \"The swap folder $swap holds $at (${put_kind[$kind]}), ...\""
    mkdir -p "$dir/W" "$dir/S"
    (cd "$dir/W" && NUMBROOK_TEST_HOLD="$point:$hold" exec timeout $limit "$numbrook" custom pi "${put_swap[@]}" \
        -swap:raid0 ../S </dev/null >"$dir/held.log" 2>&1) 9>"$hold/held" &
    held=$!
    track_group "$held"
    if hold_wait "$hold"; then
        if mv "$at" "$dir/moved.nsf"; then
            moved=$(md5sum <"$dir/moved.nsf")
            case $kind in
            link) ln -s ../../../user.txt "$at" ;;
            pipe) mkfifo "$at" ;;
            file) printf 'the user\x27s own bytes\n\0\377' >"$at" ;;
            folder) mkdir "$at" && echo kept >"$at/inside.txt" ;;
            esac
            standing=$(put_state "$at")
        else
            fail "$what: no record $record at $point (the folder holds: $(ls -A "$swap" 2>&1))"
        fi
        hold_release
    else
        fail "$what: ended before $point"
    fi
    wait "$held"
    status=$?
    out=$(strip <"$dir/held.log")
    [ "$status" -eq 0 ] || fail "$what: status $status, expected 0"
    check_pi_digits "$dir/W/Pi - Dec - Chudnovsky.txt" 1000000 "$fixture"
    [ -n "${standing:-}" ] && [ "$(put_state "$at")" = "$standing" ] ||
        fail "$what: the entry was not left as it was: $(ls -ld "$at" 2>&1)"
    [ -n "${moved:-}" ] && [ "$(md5sum <"$dir/moved.nsf")" = "$moved" ] || fail "$what: the record moved away changed"
    local released="The file $at was not deleted: it is now ${put_kind[$kind]} this computation did not write, so it was left as it is."
    local left="The swap folder $swap holds $at (${put_kind[$kind]}), which this finished computation did not write, so it was left standing."
    local own_gone="This computation's own files there were removed."
    if [ "$point" != end ]; then
        # Said at the save that released it, before the digits are converted.
        grep -qxF -- "$released" <<<"$out" || fail "$what: no line '$released'"
        grep -qx "Base Converting:" <<<"$out" || fail "$what: no line 'Base Converting:'"
        sed '/^Base Converting:$/q' <<<"$out" | grep -xF -- "$released" >/dev/null || fail "$what: the release not said at its save"
    fi
    grep -qxF -- "$left" <<<"$out" || fail "$what: no line '$left'"
    grep -qxF -- "$own_gone" <<<"$out" || fail "$what: no line '$own_gone'"
    grep -qF "still holds files of this finished computation" <<<"$out" && fail "$what: the entry called this run's files"
    grep -qF "may be deleted" <<<"$out" && fail "$what: the entry offered for deletion"
    [ "$(ls -A "$swap" 2>&1)" = "$record" ] || fail "$what: the swap folder holds: $(ls -A "$swap" 2>&1 | tr '\n' ' ')"
    [ -e "$dir/W/numbrook Run Mark.txt" ] && fail "$what: the run mark was left: $(cat "$dir/W/numbrook Run Mark.txt")"
}
for kind in link pipe file; do put_at_record checkpoint3 nbr_checkpoint3_1_P1.nsf $kind; done
for kind in link pipe file folder; do put_at_record end nbr_checkpoint12_0_Pi.nsf $kind; done
[ "$(cat "$own/user.txt")" = "the user's own file" ] || fail "put-*: the user's file changed"

# A user's files named as the old writability probe ("pathcheck.nsf") in the working and the swap folder
# stay as they are through a run.
mkdir -p "$own/w62" "$own/S62"
echo mine >"$own/w62/pathcheck.nsf"
echo mine >"$own/S62/pathcheck.nsf"
expect "Pi in w62, user files at pathcheck.nsf in W and S" "$own/w62" 0 "Result File: Validation - Pi - 1,000,000.txt" "" \
    custom pi "${pi_swap[@]}" -swap:raid0 ../S62
check_pi_digits "$own/w62/Pi - Dec - Chudnovsky.txt" 1000000 "$fixture"
for f in "$own/w62/pathcheck.nsf" "$own/S62/pathcheck.nsf"; do
    [ "$(cat "$f" 2>/dev/null)" = mine ] || fail "w62: the user's $f is gone or changed"
done
# Two runs started on one swap folder: the second is told that another computation uses it, never that
# the folder is not writable (their probes never meet), and a user's pathcheck.nsf there stays.
mkdir -p "$own/w63" "$own/w64" "$own/S63"
echo mine >"$own/S63/pathcheck.nsf"
start_held "$own/w63" custom pi "${pi_swap[@]}" -swap:raid0 ../S63
expect "Pi in w64 on the swap folder of w63's held run" "$own/w64" 1 \
    "Another computation is using the swap folder $own/S63/nbs-00-0" "" custom pi "${pi_swap[@]}" -swap:raid0 ../S63
grep -qF "not writable" <<<"$out" && fail "w64: the busy folder was called not writable"
grep -qF "Begin Computation" <<<"$out" && fail "w64: the refused run computed"
release_held "w63's run beside the refused one"
check_pi_digits "$own/w63/Pi - Dec - Chudnovsky.txt" 1000000 "$fixture"
[ "$(cat "$own/S63/pathcheck.nsf" 2>/dev/null)" = mine ] || fail "S63: the user's pathcheck.nsf is gone or changed"
[ -z "$(find "$own/S63" -name 'pathcheck.*' ! -name pathcheck.nsf)" ] || fail "S63: a probe file was left"

end_checks "folder cases: all $cases cases passed"
