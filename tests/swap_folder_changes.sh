#!/usr/bin/env bash
# Swap runs stopped (or killed) and their folders changed before the next start: a table of whole-program
# cases, each ending with Pi's known digits.
#   - The working folder moved with its swap folder given as "../S": the checkpoint names the folder
#     absolutely, so the moved run resumes (an empty folder now at the old relative place is not
#     claimed); a swap folder inside the working folder moves with it; a checkpoint of an earlier version
#     naming "../S" relative still resumes where it stands.
#   - The series' start files ("nbf_*start.sf") of a run killed in the series (held there by the test seam
#     "seriesstart"), and such files beside a stopped run's records, go with the next run.
#   - A run killed before its first checkpoint (right after its first save, or inside its first write with
#     its "(new)" file emptied): the next start with the same command frees S, each file named, and computes,
#     also beside the whole file an earlier computation in W set aside.
#   - Two kills of one computation, inside its 2nd or its last write (its "(new)" file set aside by the
#     resume) and then at each removal of its end (held at "removal<n>") or at the mark's rewrite: the next
#     start frees the folders by itself, each record named, and computes, and no set-aside file of the
#     computation is left; on one path, two paths and RAID 3. The end's set-aside file replaced at its
#     removal, then its removal failing (then a kill at the next end): status 1, every file kept, the next
#     start resumes.
#   - A RAID 3 path whose folder is gone at the resume (a lost drive, or one not mounted): the failure
#     dialogue asks; flagged, the path is left out, its part rebuilt from parity, and later starts leave
#     it out too (the flag in the checkpoint), also when the folder is back; no answer or "Quit": status
#     1, every file kept, and put back the run resumes. A RAID 0 path gone stays refused. At the end a
#     flagged path's folder that is back is cleared with the others, also when its owner record names no
#     folder (an earlier version's) or is gone; one still gone is named, the run's mark kept, and back later
#     its records go with the next run given it; one that another computation has taken meanwhile is named
#     as holding none of the run's records, and nothing in it is advised for deletion; one flagged after
#     the run's last checkpoint write, an empty folder now there, is named the same way and the mark line
#     kept, so the drive that was there, back, has its records removed by the next run in that folder.
#   - A checkpoint write whose folder sync fails after the rename (first, middle, last write): status 1,
#     every record of the checkpoint in place kept, resumed. The same for a result's folder at the end (the
#     digits' folder given by -o, the working folder of the validation report), synced after the file's
#     rename and before the checkpoint goes: status 1, the checkpoint kept, and the resume writes the file,
#     taken away as a power cut could take its rename, again. A superseded record that cannot be deleted:
#     named, the run finishes and clears it. A swap path turning read-only mid-run: told in words; in RAID 3
#     flagged on the answer and kept flagged by the checkpoint; in RAID 0 status 1.
#   - The end of a finished run: another computation's folder at its swap path (drives remounted in the
#     other order, records under the names of the run's own) is named as not the run's and every file in it
#     left, so that computation resumes once put back.
#   - A user's regular file put by the end at the owner record's name, or at the checkpoint's (status 1,
#     nothing else of the run removed), is left standing and named; a record the end cannot remove beside a
#     user's file at a record name: one account of the folder, offering only the run's own files and saying
#     that a later start takes that file for a record. The run's line in the mark blocked at the end (a
#     named pipe at its temporary name, the mark replaced by a user's file): named with what was kept, and
#     what becomes of that file (the other runs it names, or a later run's writing over a user's file).
#   swap_folder_changes.sh <path to numbrook> <pi_positions.txt>
set -uo pipefail

numbrook=$(realpath "$1")
fixture=$(realpath "$2")
source "$(dirname "$0")/check_support.sh"
set -m  # each background run in a process group of its own, so a kill reaches the build the launcher runs
digits=1000000
ckpt="numbrook Checkpoint File.txt"
pi=(custom pi -dec:$digits -hex:0 -T:2 -M:32m -mode:swap)
# A run that hangs fails its case instead of the whole check's time limit; each run takes seconds.
limit=120

# run <folder> <input> <command...>: one start there (the test seams of the caller's environment);
# sets status and out (colours taken out).
run() {
    local dir=$1 input=$2
    shift 2
    out=$(cd "$dir" && printf '%b' "$input" | timeout $limit "$numbrook" "$@" 2>&1 | strip)
    status=$?
    [ "$status" -eq 124 ] && fail "$dir: still going after $limit s (hung)"
}

# stopped <folder> <swap arguments...>: Pi stopped right after its 11th checkpoint write.
stopped() {
    local dir=$1
    shift
    NUMBROOK_TEST_STOP_AFTER_WRITE=11 run "$dir" "" "${pi[@]}" "$@"
    [ "$status" -eq 86 ] || fail "$dir: the stopped run ended with status $status"
}

# held_at <point> <working folder> <command...>: Pi with the swap arguments of $held_swap held at that
# point, the command run while it is held, the run let go; sets $status and $out. False when the run ended
# without holding.
held_at() {
    local point=$1 dir=$2 held
    shift 2
    (cd "$dir" && NUMBROOK_TEST_HOLD="$point:$hold" exec timeout $limit "$numbrook" "${pi[@]}" "${held_swap[@]}" \
        </dev/null >held.log 2>&1) 9>"$hold/held" &
    held=$!
    track_group "$held"
    hold_wait "$hold" || { wait "$held"; return 1; }
    "$@"
    hold_release
    wait "$held"
    status=$?
    out=$(strip <"$dir/held.log")
}

# held_at_end <working folder> <command...>: held_at the end of Pi on ../S.
held_at_end() {
    local held_swap=(-swap:raid0 ../S)
    held_at end "$@"
}

# Name, size and checksum of every file below the folders.
snapshot() { find "$@" -type f -printf '%p %s ' -exec md5sum {} \; 2>/dev/null | awk '{ print $1, $2, $3 }' | sort; }

# finished <label> <working folder> <swap folders...>: Pi's digits (in $digits_in when set), no checkpoint,
# no swap file left.
finished() {
    local label=$1 dir=$2 left
    shift 2
    [ "$status" -eq 0 ] || fail "$label: status $status, expected 0: $(tail -c 400 <<<"$out")"
    check_pi_digits "${digits_in:-$dir}/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
    [ ! -e "$dir/$ckpt" ] || fail "$label: the checkpoint was left"
    left=$(find "$@" -type f 2>/dev/null)
    [ -z "$left" ] || fail "$label: left behind: $left"
}

says() { grep -qxF -- "$2" <<<"$out" || fail "$1: no line '$2' in: $(tail -c 600 <<<"$out")"; }

# says_around <label> <start> <end>: a line that begins with <start> and ends with <end>, for a line whose
# reason in between the row does not fix.
says_around() {
    awk -v a="$2" -v b="$3" 'length($0) >= length(a) + length(b) && index($0, a) == 1 &&
        substr($0, length($0) - length(b) + 1) == b { found = 1 } END { exit !found }' <<<"$out" ||
        fail "$1: no line '$2...$3' in: $(tail -c 600 <<<"$out")"
}

# says_adjacent <label> <line>...: the lines, each whole, one right after the other in that order.
says_adjacent() {
    local label=$1 i j lines
    shift
    mapfile -t lines <<<"$out"
    for i in "${!lines[@]}"; do
        for ((j = 0; j < $#; j++)); do
            [ "${lines[i + j]-}" = "${@:j+1:1}" ] || continue 2
        done
        return 0
    done
    fail "$label: not these lines one after the other: $(printf "'%s' " "$@") in: $(tail -c 900 <<<"$out")"
}

# ---- Working folders moved ----

# "../S" from a working folder moved one level down would be another folder, here an empty one.
case_dir="$work/moved"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/S" "$case_dir/away/S"
stopped "$case_dir/W" -swap:raid0 ../S
mv "$case_dir/W" "$case_dir/away/W2"
run "$case_dir/away/W2" '\n' about
finished "moved, swap folder ../S" "$case_dir/away/W2" "$case_dir/S" "$case_dir/away/S"
[ "$failures" -eq "$before" ] && echo "working folder moved, swap folder \"../S\": resumed from where the records are"

case_dir="$work/inside"
before=$failures
mkdir -p "$case_dir/W/sub" "$case_dir/away"
stopped "$case_dir/W" -swap:raid0 sub
mv "$case_dir/W" "$case_dir/away/W2"
run "$case_dir/away/W2" '\n' about
finished "moved, swap folder inside" "$case_dir/away/W2" "$case_dir/away/W2/sub"
[ "$failures" -eq "$before" ] && echo "working folder moved with its swap folder \"sub\" inside: resumed"

# A checkpoint of an earlier version, which kept "../S" as given: the path put back in its text and the
# hash made again.
case_dir="$work/earlier"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/S"
stopped "$case_dir/W" -swap:raid0 ../S
python3 - "$case_dir/W/$ckpt" "$case_dir/S/nbs-00-0" '../S/nbs-00-0' <<'EOF' || fail "earlier: the checkpoint could not be rewritten"
import hashlib, struct, sys
path, absolute, relative = sys.argv[1:4]
text = open(path, "rb").read().decode("utf-16-le")
field = "Path       :\t"
if field + absolute + "\r\n" not in text:
    sys.exit("no path " + absolute)
text = text.replace(field + absolute + "\r\n", field + relative + "\r\n")
end = text.index("** End Stack Frames **\r\n\r\n") + len("** End Stack Frames **\r\n\r\n")
body = text[:end]
digest = hashlib.sha256(b"".join(struct.pack("<I", ord(c)) for c in body)).hexdigest()
open(path, "wb").write((body + "Hash:\t" + digest + "\r\n").encode("utf-16-le"))
EOF
run "$case_dir/W" '\n' about
finished "earlier version, ../S relative" "$case_dir/W" "$case_dir/S"
[ "$failures" -eq "$before" ] && echo "a checkpoint naming \"../S\" relative (an earlier version's): resumed"

# ---- The series' start files ----

hold="$work/hold"
hold_prepare "$hold"
# killed_at <point> <working folder> <swap arguments...>: Pi held at the point and killed there (SIGKILL), as
# a kill or a power cut stops it; false when it ended without holding (its status and output then in
# $status and $out).
killed_at() {
    local point=$1 dir=$2 held
    shift 2
    (cd "$dir" && NUMBROOK_TEST_HOLD="$point:$hold" exec timeout $limit "$numbrook" "${pi[@]}" "$@" \
        </dev/null >held.log 2>&1) 9>"$hold/held" &
    held=$!
    track_group "$held"
    hold_wait "$hold" || {
        wait "$held"
        status=$?
        out=$(strip <"$dir/held.log")
        return 1
    }
    kill -KILL -- "-$held"
    { wait "$held"; } 2>/dev/null
    # The build outlives the launcher by a moment: its working folder's lock goes with it.
    flock "$dir" true
    return 0
}
case_dir="$work/killed"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/d0" "$case_dir/d1"
swap=(-swap:raid0 "$case_dir/d0" "$case_dir/d1")
if killed_at seriesstart "$case_dir/W" "${swap[@]}"; then
    starts=$(find "$case_dir/d0" "$case_dir/d1" -name 'nbf_*start.sf' | wc -l)
    [ "$starts" -ge 2 ] || fail "killed in the series: $starts start files on the swap folders, expected some"
    # Another constant on the same folders never makes these names again: the sweep alone takes them.
    run "$case_dir/W" "" custom sqrt:2 -dec:$digits -hex:0 -T:2 -M:32m -mode:swap "${swap[@]}"
    [ "$status" -eq 0 ] || fail "killed in the series: the next run ended with status $status"
    left=$(find "$case_dir/d0" "$case_dir/d1" -name 'nbf_*')
    [ -z "$left" ] || fail "killed in the series: the next run left $left"
    rm -f "$case_dir/W"/*.txt
    run "$case_dir/W" "" "${pi[@]}" "${swap[@]}"
    finished "killed in the series, then Pi" "$case_dir/W" "$case_dir/d0" "$case_dir/d1"
else
    fail "killed in the series: the run ended before its series start"
fi
[ "$failures" -eq "$before" ] && echo "a run killed in the series: its $starts start files removed by the next run"

case_dir="$work/beside"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/d0" "$case_dir/d1"
stopped "$case_dir/W" -swap:raid0 "$case_dir/d0" "$case_dir/d1"
for d in "$case_dir"/d0/nbs-00-0 "$case_dir"/d1/nbs-01-0; do
    for n in P Q R T; do head -c 4096 /dev/urandom >"$d/nbf_${n}start.sf"; done
done
run "$case_dir/W" '\n' about
finished "start files beside records" "$case_dir/W" "$case_dir/d0" "$case_dir/d1"
[ "$failures" -eq "$before" ] && echo "start files beside a stopped run's records: removed by its resume"

# ---- Killed before the first checkpoint ----

# A run killed right after its first record is saved (held at "saved": the record renamed into S, named by
# no checkpoint yet) has written its mark's line first: the next start in W, with the same command, frees S
# by itself, naming each record and the owner record it removes, and computes. So does one killed inside
# its first checkpoint write, its "(new)" file empty: set aside, it resumes nothing and keeps nothing. The
# first is killed in a W where an earlier computation was stopped inside a later write and then finished:
# its end removed the "(new)" file its resume set aside, and a copy of that whole file is put back at the
# set-aside name (as an earlier version's end left it), which keeps its own computation's records, none of
# the new one's.
case_dir="$work/killed-first"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/S"
folder="$case_dir/S/nbs-00-0"
aside="$case_dir/W/numbrook Checkpoint File (set aside).txt"
NUMBROOK_TEST_STOP_AFTER_WRITE=2 NUMBROOK_TEST_STOP_IN_REPLACEMENT=written run "$case_dir/W" "" "${pi[@]}" -swap:raid0 ../S
[ "$status" -eq 86 ] || fail "killed at its first save: the earlier computation's stop ended with status $status"
cp "$case_dir/W/numbrook Checkpoint File (new).txt" "$work/set-aside-copy"
run "$case_dir/W" "" "${pi[@]}" -swap:raid0 ../S
finished "killed at its first save: the earlier computation" "$case_dir/W" "$case_dir/S"
says "killed at its first save: the earlier computation" "Set aside the interrupted checkpoint replacement (the checkpoint file beside it is complete, and the saved records fit it): $case_dir/W/numbrook Checkpoint File (new).txt renamed to $aside."
[ ! -e "$aside" ] || fail "killed at its first save: the earlier computation's end left its own set-aside file"
cp "$work/set-aside-copy" "$aside"
rm -f "$case_dir/W/Pi - Dec - Chudnovsky.txt"
saved=()
if [ -f "$aside" ] && killed_at saved "$case_dir/W" -swap:raid0 ../S; then
    mapfile -t saved < <(find "$folder" -name 'nbr_checkpoint*.nsf' | sort)
    [ "${#saved[@]}" -gt 0 ] && [ -f "$folder/numbrook Swap Owner.txt" ] ||
        fail "killed at its first save: S holds: $(ls -A "$folder" 2>&1 | tr '\n' ' ')"
    [ ! -e "$case_dir/W/$ckpt" ] || fail "killed at its first save: a checkpoint was written already"
    run "$case_dir/W" "" "${pi[@]}" -swap:raid0 ../S
    finished "killed at its first save, the next start" "$case_dir/W" "$case_dir/S"
    for f in "${saved[@]}"; do
        says "killed at its first save" "Removed a saved record of the computation in $case_dir/W, which has no checkpoint left: $f"
    done
    says "killed at its first save" "Removed the owner record of the computation in $case_dir/W, which has no checkpoint left: $folder/numbrook Swap Owner.txt"
    [ -f "$aside" ] || fail "killed at its first save: the earlier computation's set-aside file went"
else
    fail "killed at its first save: no set-aside file, or the run ended without holding there"
fi
case_dir="$work/killed-first-write"
mkdir -p "$case_dir/W" "$case_dir/S"
NUMBROOK_TEST_STOP_AFTER_WRITE=1 NUMBROOK_TEST_STOP_IN_REPLACEMENT=written run "$case_dir/W" "" "${pi[@]}" -swap:raid0 ../S
[ "$status" -eq 86 ] || fail "killed in its first write: the stopped run ended with status $status"
new="$case_dir/W/numbrook Checkpoint File (new).txt"
[ -f "$new" ] && [ ! -e "$case_dir/W/$ckpt" ] || fail "killed in its first write: W holds: $(ls -A "$case_dir/W" | tr '\n' ' ')"
: >"$new"  # as a kill at the write of its bytes leaves it
run "$case_dir/W" "" "${pi[@]}" -swap:raid0 ../S
finished "killed in its first write, the next start" "$case_dir/W" "$case_dir/S"
says "killed in its first write" "Set aside the interrupted checkpoint replacement (it is empty): $new renamed to $case_dir/W/numbrook Checkpoint File (set aside).txt."
grep -qF "Removed a saved record of the computation in $case_dir/W, which has no checkpoint left: " <<<"$out" ||
    fail "killed in its first write: its records were not removed, each named: $(tail -c 600 <<<"$out")"
[ "$failures" -eq "$before" ] &&
    echo "a run killed before its first checkpoint (at its first save, in its first write): the next start frees S, each file named"

# ---- Two kills of one computation: inside a write, then at each removal of its end ----

# Killed inside its 2nd or its last (12th) checkpoint write (the complete "(new)" file not renamed), resumed
# (the next start sets that file aside: it carries the run's token and names that write's records; after
# the last write the resumed run saves them again under the same names) and killed again right before the
# n-th removal of its end (held at "removal<n>": its set-aside file, the checkpoint file, each record and
# owner record), or right before the mark's rewrite after them ("markrewrite"). The digits are whole, and
# the next start with the same command frees the swap folders by itself, naming each record it removes (the
# set-aside file is gone before the checkpoint), and computes: here that start is the next computation's,
# itself killed inside the same write, for the next n. With the checkpoint still in place (n = 1, 2) the
# next start resumes and finishes. Past the last removal the run ends whole, nothing of it left in the swap
# folders, and no set-aside file of any of these computations is left in the working folder. On one path,
# two paths and a RAID 3 group.
for layout in one two raid3; do
    case_dir="$work/two-kills-$layout"
    mkdir -p "$case_dir/W" "$case_dir/S" "$case_dir/d0" "$case_dir/d1" "$case_dir/d2"
    case $layout in
    one) swap=(-swap:raid0 ../S) folders=("$case_dir/S") ;;
    two) swap=(-swap:raid0 "$case_dir/d0" "$case_dir/d1") folders=("$case_dir/d0" "$case_dir/d1") ;;
    raid3) swap=(-swap:raid3 "$case_dir/d0" "$case_dir/d1" "$case_dir/d2") folders=("$case_dir/d0" "$case_dir/d1" "$case_dir/d2") ;;
    esac
    dir="$case_dir/W"
    for write in 2 12; do
        before=$failures
        label="two kills, $layout, write $write"
        left=()
        removals=0
        point=removal1
        for ((n = 1; n <= 14; n++)); do
            NUMBROOK_TEST_STOP_AFTER_WRITE=$write NUMBROOK_TEST_STOP_IN_REPLACEMENT=written run "$dir" "" "${pi[@]}" "${swap[@]}"
            if [ "$status" -ne 86 ]; then
                fail "$label, after $point: the next start ended with status $status: $(tail -c 600 <<<"$out")"
                break
            fi
            for f in "${left[@]}"; do
                says "$label, after $point" "Removed a saved record of the computation in $dir, which has no checkpoint left: $f"
            done
            rm -f "$dir/Pi - Dec - Chudnovsky.txt"
            if ! killed_at "$point" "$dir" "${swap[@]}"; then
                [ "$point" = markrewrite ] && { fail "$label: the end never reached the mark's rewrite"; break; }
                removals=$((n - 1))
                finished "$label, past the last removal" "$dir" "${folders[@]}"
                point=markrewrite
                left=()
                continue
            fi
            check_pi_digits "$dir/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
            mapfile -t left < <(find "${folders[@]}" -name 'nbr_checkpoint*.nsf' | sort)
            if [ "$point" = markrewrite ]; then
                [ ${#left[@]} -eq 0 ] || fail "$label, at the mark's rewrite: records left: ${left[*]}"
                run "$dir" "" "${pi[@]}" "${swap[@]}"
                finished "$label, killed at the mark's rewrite" "$dir" "${folders[@]}"
                break
            fi
            if [ -f "$dir/$ckpt" ]; then
                run "$dir" "" "${pi[@]}" "${swap[@]}"
                finished "$label, killed before the checkpoint's deletion" "$dir" "${folders[@]}"
                left=()
            fi
            point=removal$((n + 1))
        done
        # Its set-aside file, the checkpoint file, a record and the owner record on each path.
        [ "$removals" -ge $((2 + 2 * ${#folders[@]})) ] || fail "$label: the end made $removals removals"
        aside=$(find "$dir" -maxdepth 1 -name 'numbrook Checkpoint File (set aside*')
        [ -z "$aside" ] || fail "$label: set-aside files left: $aside"
        [ "$failures" -eq "$before" ] &&
            echo "two kills of one computation ($layout): inside its write $write, then at each of the end's $removals removals and the mark's rewrite; the next start frees its folders and computes"
    done
done

# The end's set-aside file replaced by a copy while the end is held right before its removal ("removal1"),
# then its removal failing (an I/O error), then a kill: each of those two ends keeps the checkpoint, every
# record and the mark line, names the file and ends with status 1, its digits written. The next start
# resumes and ends again, killed between the two paths' records (held at "removal4": the set-aside file,
# the checkpoint and the first path's record gone); the start after it frees the second path, naming its
# record, and computes, and no set-aside file is left.
case_dir="$work/two-kills-two"
dir="$case_dir/W"
swap=(-swap:raid0 "$case_dir/d0" "$case_dir/d1") folders=("$case_dir/d0" "$case_dir/d1")
label="the set-aside file's removal failing, then a kill"
before=$failures
aside="$dir/numbrook Checkpoint File (set aside).txt"
NUMBROOK_TEST_STOP_AFTER_WRITE=12 NUMBROOK_TEST_STOP_IN_REPLACEMENT=written run "$dir" "" "${pi[@]}" "${swap[@]}"
[ "$status" -eq 86 ] || fail "$label: the stopped run ended with status $status"
rm -f "$dir/Pi - Dec - Chudnovsky.txt"
replace_aside() { cp "$aside" "$aside.copy" && mv "$aside.copy" "$aside"; }
held_swap=("${swap[@]}")
if held_at removal1 "$dir" replace_aside; then
    [ "$status" -eq 1 ] || fail "$label: the end ended with status $status, expected 1: $(tail -c 600 <<<"$out")"
    says "$label" "The checkpoint file $dir/$ckpt of this finished computation was not deleted: the set-aside checkpoint file $aside, which may be this computation's, was replaced by another file while this run looked at it."
    check_pi_digits "$dir/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
    [ -f "$dir/$ckpt" ] && [ -f "$aside" ] || fail "$label: the replaced file's end left W holding $(ls -A "$dir" | tr '\n' ' ')"
else
    fail "$label: the end never reached the set-aside file's removal"
fi
rm -f "$dir/Pi - Dec - Chudnovsky.txt"
if NUMBROOK_TEST_FAIL='unlink@numbrook Checkpoint File (set aside).txt:1' killed_at removal4 "$dir" "${swap[@]}"; then
    fail "$label: the end went on past the set-aside file it could not delete"
else
    [ "$status" -eq 1 ] || fail "$label: the end ended with status $status, expected 1: $(tail -c 600 <<<"$out")"
    says "$label" "The checkpoint file $dir/$ckpt of this finished computation was not deleted: the set-aside checkpoint file $aside of this computation could not be deleted (Input/output error)."
    says "$label" "Start the program again in this folder once the cause is gone: it resumes this computation and ends it again. Its digits are written; its checkpoint, saved records and mark line are kept until then."
    check_pi_digits "$dir/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
    mapfile -t left < <(find "${folders[@]}" -name 'nbr_checkpoint*.nsf' | sort)
    [ -f "$dir/$ckpt" ] && [ -f "$aside" ] && [ ${#left[@]} -eq 2 ] ||
        fail "$label: W holds $(ls -A "$dir" | tr '\n' ' '), the paths ${left[*]}"
fi
rm -f "$dir/Pi - Dec - Chudnovsky.txt"
if killed_at removal4 "$dir" "${swap[@]}"; then
    check_pi_digits "$dir/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
    mapfile -t left < <(find "${folders[@]}" -name 'nbr_checkpoint*.nsf' | sort)
    [ ! -e "$dir/$ckpt" ] && [ ! -e "$aside" ] && [ ${#left[@]} -eq 1 ] ||
        fail "$label, killed at its next end: W holds $(ls -A "$dir" | tr '\n' ' '), the paths ${left[*]}"
    run "$dir" "" "${pi[@]}" "${swap[@]}"
    finished "$label, the start after the kill" "$dir" "${folders[@]}"
    for f in "${left[@]}"; do
        says "$label" "Removed a saved record of the computation in $dir, which has no checkpoint left: $f"
    done
else
    fail "$label: the next start ended without holding at its end, status $status: $(tail -c 600 <<<"$out")"
fi
[ -z "$(find "$dir" -maxdepth 1 -name 'numbrook Checkpoint File (set aside*')" ] || fail "$label: a set-aside file was left"
[ "$failures" -eq "$before" ] &&
    echo "the end's set-aside file replaced at its removal, then its removal failing, then a kill at the next end: status 1 twice, the checkpoint kept; resumed, ended, then freed and computed"

# ---- A swap path gone at the resume ----

# raid3 <case> [write]: a RAID 3 run of three folders (d2 the parity path) stopped in <case>/W, after its
# 11th checkpoint write or the given one.
raid3() {
    mkdir -p "$1/W" "$1/d0" "$1/d1" "$1/d2"
    NUMBROOK_TEST_STOP_AFTER_WRITE=${2:-11} run "$1/W" "" "${pi[@]}" -swap:raid3 "$1/d0" "$1/d1" "$1/d2"
    [ "$status" -eq 86 ] || fail "$1/W: the stopped run ended with status $status"
}

# Flagged on the answer 1 (after the ENTER of "Resuming..."), for a data path and the parity path.
for lost in 1 2; do
    case_dir="$work/raid3-lost-$lost"
    before=$failures
    raid3 "$case_dir"
    mv "$case_dir/d$lost" "$case_dir/gone"
    aside=$(snapshot "$case_dir/gone")
    run "$case_dir/W" '\n1\n' about
    folder="$case_dir/d$lost/nbs-00-$lost"
    says "path $lost gone" "Path $lost of the RAID 3 group 0 cannot be opened: $folder: No such file or directory"
    says "path $lost gone" "Path $lost of the RAID 3 group 0 is flagged as failed: $folder"
    says "path $lost gone" "Its part of every saved number is rebuilt from parity."
    finished "path $lost gone, flagged" "$case_dir/W" "$case_dir/d0" "$case_dir/d1" "$case_dir/d2"
    [ "$(snapshot "$case_dir/gone")" = "$aside" ] || fail "path $lost gone: the folder set aside was changed"
    # Still gone at the end: named, nothing advised for deletion in a folder nobody could look at, and the
    # run's mark line kept.
    says "path $lost gone" "The swap folder $folder may still hold saved records of this finished computation (it cannot be opened: No such file or directory)."
    says "path $lost gone" "A later run given that folder removes them, or names them to be deleted by hand (this computation's line stays in the run mark for that)."
    grep -qF "may be deleted" <<<"$out" && fail "path $lost gone: files advised for deletion in a folder nobody could look at"
    [ -s "$case_dir/W/numbrook Run Mark.txt" ] || fail "path $lost gone: the mark went while records may be left"
    [ "$failures" -eq "$before" ] && echo "RAID 3 path $lost gone at the resume: flagged on the answer, rebuilt from parity"
done
# Back after that run finished, the flagged path's records go with the next run given its folder: the
# mark shows that their computation wrote a checkpoint and has none left.
case_dir="$work/raid3-lost-1"
before=$failures
mv "$case_dir/gone" "$case_dir/d1"
mkdir -p "$case_dir/X" "$case_dir/x0" "$case_dir/x2"
run "$case_dir/X" "" "${pi[@]}" -swap:raid3 "$case_dir/x0" "$case_dir/d1" "$case_dir/x2"
finished "the flagged path's folder given to a later run" "$case_dir/X" "$case_dir/d1"
grep -qF "Removed a saved record of the computation in $case_dir/W, which has no checkpoint left: $case_dir/d1/nbs-00-1/nbr_checkpoint" \
    <<<"$out" || fail "the flagged path's records were not removed, each named: $(tail -c 600 <<<"$out")"
[ "$failures" -eq "$before" ] && echo "a flagged path's folder back after its run finished: its records removed by the next run"

# No answer, or "Quit": nothing changes; put back, the run resumes without a question.
for answer in none quit; do
    case_dir="$work/raid3-$answer"
    before=$failures
    raid3 "$case_dir"
    mv "$case_dir/d0" "$case_dir/gone"
    files=$(snapshot "$case_dir")
    run "$case_dir/W" "$([ $answer = quit ] && echo '\n3\n\n' || echo '\n')" about
    [ "$status" -eq 1 ] || fail "$answer: status $status, expected 1"
    says "$answer" "Path 0 of the RAID 3 group 0 cannot be opened: $case_dir/d0/nbs-00-0: No such file or directory"
    [ "$(snapshot "$case_dir")" = "$files" ] || fail "$answer: files changed by the refused start"
    mv "$case_dir/gone" "$case_dir/d0"
    run "$case_dir/W" '\n' about
    grep -qF "option: " <<<"$out" && fail "$answer: put back, a question was asked"
    finished "$answer, put back" "$case_dir/W" "$case_dir/d0" "$case_dir/d1" "$case_dir/d2"
    [ "$failures" -eq "$before" ] && echo "RAID 3 path gone, $answer: status 1, every file kept; put back: resumed"
done

# Flagged, then stopped again: the next starts leave the path out without asking, gone or back.
case_dir="$work/raid3-flag-kept"
before=$failures
raid3 "$case_dir"
mv "$case_dir/d1" "$case_dir/gone"
NUMBROOK_TEST_STOP_AFTER_WRITE=1 run "$case_dir/W" '\n1\n' about
[ "$status" -eq 86 ] || fail "flag kept: the flagged resume ended with status $status, expected its stop"
flags=$(iconv -f UTF-16LE -t UTF-8 "$case_dir/W/$ckpt" | tr -d '\r' | grep -cE '^ +(failed +|Status +):'$'\t''(1|-1)$')
[ "$flags" -eq 2 ] || fail "flag kept: the checkpoint holds $flags of the group's failed count and the path's flag"
# A user's file put at a record name there while the drive was away: a start cannot tell it from the record.
mapfile -t back < <(find "$case_dir/gone" -name 'nbr_checkpoint*.nsf' | sort)
[ "${#back[@]}" -gt 0 ] && printf 'the user\x27s own bytes\n' >"${back[0]}"
mv "$case_dir/gone" "$case_dir/d1"
run "$case_dir/W" '\n' about
grep -qF "option: " <<<"$out" && fail "flag kept: a question was asked again"
# Back before the end, the flagged path's folder is cleared too, and the run leaves nothing of itself; its
# records there go by their names, each named.
finished "flag kept" "$case_dir/W" "$case_dir/d0" "$case_dir/d1" "$case_dir/d2"
[ "${#back[@]}" -gt 0 ] || fail "flag kept: no records on the flagged path to clear"
for f in "${back[@]}"; do
    says "flag kept" "Removed a file at the name of a saved record, which this finished computation took for its own by that name: ${f/\/gone\//\/d1\/}"
done
[ ! -e "$case_dir/W/numbrook Run Mark.txt" ] || fail "flag kept: the finished run left its mark"
grep -qF "may still hold" <<<"$out" && fail "flag kept: a folder was named as left: $(tail -c 600 <<<"$out")"
[ "$failures" -eq "$before" ] &&
    echo "RAID 3 path flagged, stopped again: later starts leave it out; back at the end, it is cleared"

# Flagged and stopped again, back at the end with an owner record that names no folder (an earlier
# version's path alone, CRLF or LF) or none at all: the run knows the folder it claimed from its checkpoint,
# so it still clears its records there and leaves no mark. Stopped at write 3 of the run's 12, so that the
# flagged resume has two writes of its own before the end.
declare -A old_owner=([crlf]='%s\r\n' [lf]='%s\n')
for owner in crlf lf deleted; do
    case_dir="$work/raid3-owner-$owner"
    before=$failures
    raid3 "$case_dir" 3
    record="$case_dir/d1/nbs-00-1/numbrook Swap Owner.txt"
    [ -f "$record" ] || fail "owner record $owner: none on the path to flag"
    if [ $owner = deleted ]; then rm -f "$record"; else printf "${old_owner[$owner]}" "$case_dir/W" >"$record"; fi
    mv "$case_dir/d1" "$case_dir/gone"
    NUMBROOK_TEST_STOP_AFTER_WRITE=2 run "$case_dir/W" '\n1\n' about
    [ "$status" -eq 86 ] || fail "owner record $owner: the flagged resume ended with status $status, expected its stop"
    mv "$case_dir/gone" "$case_dir/d1"
    [ -n "$(find "$case_dir/d1" -name 'nbr_checkpoint*.nsf')" ] || fail "owner record $owner: no records on the flagged path to clear"
    run "$case_dir/W" '\n' about
    finished "owner record $owner, flagged path back at the end" "$case_dir/W" "$case_dir/d0" "$case_dir/d1" "$case_dir/d2"
    [ ! -e "$case_dir/W/numbrook Run Mark.txt" ] || fail "owner record $owner: the finished run left its mark"
    grep -qF "may still hold" <<<"$out" && fail "owner record $owner: a folder was named as left: $(tail -c 600 <<<"$out")"
    [ "$failures" -eq "$before" ] &&
        echo "RAID 3 path flagged, back at the end with its owner record $owner: cleared, no mark left"
done

# Flagged and stopped again, and by the end a new drive at the flagged path holds another computation's
# records (that run held after its first checkpoint write, its folders locked): the end says its own records
# stay on the drive that was there and advises nothing in the other run's folder for deletion. The other
# run ends whole; the drive that was there, given to a later run, has its records removed, each named.
case_dir="$work/raid3-taken"
before=$failures
raid3 "$case_dir" 3
mv "$case_dir/d0" "$case_dir/gone"
NUMBROOK_TEST_STOP_AFTER_WRITE=2 run "$case_dir/W" '\n1\n' about
[ "$status" -eq 86 ] || fail "taken over: the flagged resume ended with status $status, expected its stop"
mapfile -t aside < <(find "$case_dir/gone" -name 'nbr_checkpoint*.nsf' | sort)
[ "${#aside[@]}" -gt 0 ] || fail "taken over: no records on the drive set aside"
mkdir -p "$case_dir/d0" "$case_dir/W2" "$case_dir/x1" "$case_dir/x2"
other=(-swap:raid3 "$case_dir/d0" "$case_dir/x1" "$case_dir/x2")
(cd "$case_dir/W2" && NUMBROOK_TEST_HOLD="checkpoint1:$hold" exec timeout $limit "$numbrook" "${pi[@]}" "${other[@]}" \
    </dev/null >held.log 2>&1) 9>"$hold/held" &
held=$!
track_group "$held"
if hold_wait "$hold"; then
    theirs=$(snapshot "$case_dir/d0")
    [ -n "$theirs" ] || fail "taken over: the other run holds no records on d0"
    run "$case_dir/W" '\n' about
    folder="$case_dir/d0/nbs-00-0"
    finished "taken over, the flagged run" "$case_dir/W" "$case_dir/d1" "$case_dir/d2"
    says "taken over" "The swap folder $folder holds no saved record of this finished computation now (it holds another computation's saved records): those it saved on that path before the path was flagged as failed stay on the drive that was there, if it is kept."
    says "taken over" "A later run given that drive's folder removes them, or names them to be deleted by hand (this computation's line stays in the run mark for that); nothing in $folder is this computation's."
    grep -qF "may be deleted" <<<"$out" && fail "taken over: another computation's files advised for deletion: $(tail -c 600 <<<"$out")"
    [ "$(snapshot "$case_dir/d0")" = "$theirs" ] || fail "taken over: the other run's files were changed"
    [ -s "$case_dir/W/numbrook Run Mark.txt" ] || fail "taken over: the mark went while records are left"
    hold_release
    wait "$held"
    status=$?
    out=$(strip <"$case_dir/W2/held.log")
    finished "taken over, the other run" "$case_dir/W2" "${other[@]:1}"
else
    fail "taken over: the other run ended before its first checkpoint write"
fi
mkdir -p "$case_dir/X" "$case_dir/y1" "$case_dir/y2"
run "$case_dir/X" "" "${pi[@]}" -swap:raid3 "$case_dir/gone" "$case_dir/y1" "$case_dir/y2"
finished "taken over, the drive set aside given to a later run" "$case_dir/X" "$case_dir/gone" "$case_dir/y1" "$case_dir/y2"
for f in "${aside[@]}"; do
    says "taken over, the drive set aside" "Removed a saved record of the computation in $case_dir/W, which has no checkpoint left: $f"
done
[ "$failures" -eq "$before" ] &&
    echo "RAID 3 path flagged, another run's folder there at the end: nothing of it advised for deletion; the drive that was there cleared by a later run"

# Stopped after its last checkpoint write, and an empty folder at the path by the resume (a new drive): the
# path is flagged with no write after it, so only the end knows that the run's records there stay on the
# drive set aside. It names the path and keeps the mark line, which lets the next run in the same working
# folder, given that drive back, remove them, each named.
case_dir="$work/raid3-flagged-last"
before=$failures
raid3 "$case_dir" 12
mv "$case_dir/d1" "$case_dir/d1.away"
folder="$case_dir/d1/nbs-00-1"
mkdir -p "$folder"
aside=$(snapshot "$case_dir/d1.away")
mapfile -t kept < <(find "$case_dir/d1.away" -name 'nbr_checkpoint*.nsf' -printf '%f\n' | sort)
[ "${#kept[@]}" -gt 0 ] || fail "flagged after the last write: no records on the drive set aside"
mark=$(cat "$case_dir/W/numbrook Run Mark.txt")
run "$case_dir/W" '\n1\n' about
[ "$status" -eq 0 ] || fail "flagged after the last write: status $status, expected 0: $(tail -c 400 <<<"$out")"
check_pi_digits "$case_dir/W/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
says "flagged after the last write" "Path 1 of the RAID 3 group 0 is flagged as failed: $folder"
says "flagged after the last write" "The swap folder $folder holds no saved record of this finished computation now (it holds no saved record): those it saved on that path before the path was flagged as failed stay on the drive that was there, if it is kept."
says "flagged after the last write" "A later run given that drive's folder removes them, or names them to be deleted by hand (this computation's line stays in the run mark for that); nothing in $folder is this computation's."
[ -n "$mark" ] && grep -qxF -- "$mark" "$case_dir/W/numbrook Run Mark.txt" 2>/dev/null ||
    fail "flagged after the last write: the run's mark line '$mark' went while its records are left"
[ "$(snapshot "$case_dir/d1.away")" = "$aside" ] || fail "flagged after the last write: the drive set aside was changed"
rm -rf "$case_dir/d1"
mv "$case_dir/d1.away" "$case_dir/d1"
rm -f "$case_dir/W/Pi - Dec - Chudnovsky.txt"
run "$case_dir/W" "" "${pi[@]}" -swap:raid3 "$case_dir/d0" "$case_dir/d1" "$case_dir/d2"
finished "flagged after the last write, the drive back for the next run" "$case_dir/W" "$case_dir/d0" "$case_dir/d1" "$case_dir/d2"
for f in "${kept[@]}"; do
    says "flagged after the last write, the drive back" "Removed a saved record of the computation in $case_dir/W, which has no checkpoint left: $folder/$f"
done
[ "$failures" -eq "$before" ] &&
    echo "RAID 3 path flagged after the last write, an empty folder there: named at the end, the mark kept; the drive back, its records removed by the next run"

# RAID 0 has no parity: a path gone is refused by name, nothing changes, and put back the run resumes.
case_dir="$work/raid0-lost"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/d0" "$case_dir/d1"
stopped "$case_dir/W" -swap:raid0 "$case_dir/d0" "$case_dir/d1"
mv "$case_dir/d1" "$case_dir/gone"
files=$(snapshot "$case_dir")
run "$case_dir/W" '\n1\n' about
[ "$status" -eq 1 ] || fail "RAID 0 path gone: status $status, expected 1"
says "RAID 0 path gone" "The swap folder $case_dir/d1/nbs-01-0 cannot be opened: No such file or directory"
grep -qF "option: " <<<"$out" && fail "RAID 0 path gone: a question was asked"
[ "$(snapshot "$case_dir")" = "$files" ] || fail "RAID 0 path gone: files changed by the refused start"
mv "$case_dir/gone" "$case_dir/d1"
run "$case_dir/W" '\n' about
finished "RAID 0 path put back" "$case_dir/W" "$case_dir/d0" "$case_dir/d1"
[ "$failures" -eq "$before" ] && echo "RAID 0 path gone: refused by name, every file kept; put back: resumed"

# ---- A folder sync that fails after a rename; I/O errors of a run told in words ----

# The working folder's sync after the checkpoint's rename fails (the test seam: the n-th sync of ".", the
# run mark's being the first of a fresh run): status 1, the folder and the reason named, the checkpoint
# said to be kept; the records of the checkpoint now in place are all there, and the next start resumes to
# Pi's digits. At a fresh run's first checkpoint, at a middle one (write 6 of 12) and at the last (12).
# Then at the end of a finished run, the digits in D (-o): D's sync after the digit file's rename, the
# working folder's after the validation report's; the file, renamed and not synced, is taken away as a
# power cut could take it, and the resume writes it again.
for at in first middle last digits report; do
    case_dir="$work/sync-$at"
    before=$failures
    mkdir -p "$case_dir/W" "$case_dir/S"
    synced=$case_dir/W digits_in=$case_dir/W result=""
    kept="The checkpoint is kept: start the program again in this folder to resume."
    case $at in
    first) NUMBROOK_TEST_FAIL='fsync@.:2' run "$case_dir/W" "" "${pi[@]}" -swap:raid0 ../S ;;
    middle | last)
        NUMBROOK_TEST_STOP_AFTER_WRITE=$([ $at = middle ] && echo 5 || echo 11) run "$case_dir/W" "" "${pi[@]}" -swap:raid0 ../S
        [ "$status" -eq 86 ] || fail "sync $at: the stopped run ended with status $status"
        NUMBROOK_TEST_FAIL='fsync@.:1' run "$case_dir/W" '\n' about
        ;;
    digits | report)
        mkdir -p "$case_dir/D"
        digits_in=$case_dir/D
        kept="The checkpoint is kept: start the program again in this folder to resume and write the result again."
        # D's one sync is the digit file's; the report syncs W by its path, which no other sync of this run
        # names (the checkpoint and the run mark sync it as ".", the swap folder is ../S).
        if [ $at = digits ]; then
            rule=fsync@D:1 synced=$case_dir/D result="$case_dir/D/Pi - Dec - Chudnovsky.txt"
        else
            rule=fsync@W:1 result="$case_dir/W/Validation - Pi - $(grouped $digits).txt"
        fi
        NUMBROOK_TEST_FAIL=$rule run "$case_dir/W" "" "${pi[@]}" -o "$case_dir/D" -swap:raid0 ../S
        grep -qF "Result File:" <<<"$out" && fail "sync $at: the report was announced"
        [ -f "$result" ] || fail "sync $at: $result was not under its name before its folder's sync"
        rm -f "$result"
        ;;
    esac
    [ "$status" -eq 1 ] || fail "sync $at: the failed sync ended with status $status, expected 1"
    says "sync $at" "Unable to sync folder."
    says "sync $at" "$synced: Input/output error"
    grep -qF "$kept" <<<"$out" || fail "sync $at: not said that the checkpoint is kept: $(tail -c 600 <<<"$out")"
    [ -f "$case_dir/W/$ckpt" ] || fail "sync $at: the checkpoint was not kept"
    mapfile -t named < <(iconv -f UTF-16LE -t UTF-8 "$case_dir/W/$ckpt" | tr -d '\r' | sed -n 's/^    file:\t//p' | sort -u)
    [ "${#named[@]}" -gt 0 ] || fail "sync $at: the checkpoint in place names no record"
    for name in "${named[@]}"; do
        [ -f "$case_dir/S/nbs-00-0/$name" ] || fail "sync $at: the checkpoint names $name, which is gone"
    done
    run "$case_dir/W" '\n' about
    finished "sync $at, resumed" "$case_dir/W" "$case_dir/S"
    if [ -n "$result" ]; then
        [ -f "$result" ] || fail "sync $at: the resume did not write $result again"
        says "sync $at, resumed" "Result File: Validation - Pi - $(grouped $digits).txt"
    fi
    what="the checkpoint's rename failed ($at write)"
    [ $at = digits ] && what="the digit file's rename in D failed"
    [ $at = report ] && what="the validation report's rename failed"
    [ "$failures" -eq "$before" ] &&
        echo "the folder sync after $what: status 1, every record kept; resumed${result:+, the file written again}"
done
unset digits_in

# A superseded record that cannot be deleted after the last write (the seam: its unlink fails): named with
# the reason, the run goes on to its digits, and its end clears the record with the folder.
case_dir="$work/release-fails"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/S"
stopped "$case_dir/W" -swap:raid0 ../S
NUMBROOK_TEST_FAIL='unlink@nbr_checkpoint10_0_Series.nsf:1' run "$case_dir/W" '\n' about
says "release fails" "Unable to delete file $case_dir/S/nbs-00-0/nbr_checkpoint10_0_Series.nsf: Input/output error."
finished "release fails" "$case_dir/W" "$case_dir/S"
[ "$failures" -eq "$before" ] &&
    echo "a superseded record that cannot be deleted: named with the reason, the run finishes and clears it"

# A record whose flush fails as it is saved (the seam: the first sync of a swap file being renamed, at the
# resume's first save): the save stops, status 1, the file and the reason named and the checkpoint said to
# be kept; the checkpoint in place is the stop's, every record it names is there, and the next start resumes.
case_dir="$work/record-flush-fails"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/S"
stopped "$case_dir/W" -swap:raid0 ../S
kept=$(md5sum <"$case_dir/W/$ckpt")
NUMBROOK_TEST_FAIL='fsync@.sf:1' run "$case_dir/W" '\n' about
[ "$status" -eq 1 ] || fail "record flush fails: status $status, expected 1"
says "record flush fails" "Unable to flush file."
grep -qE "$case_dir/S/nbs-00-0/nbr_[^/ ]+\.sf: Input/output error" <<<"$out" ||
    fail "record flush fails: the file and the reason are not named: $(tail -c 600 <<<"$out")"
says "record flush fails" "The checkpoint is kept: start the program again in this folder to resume."
[ "$(md5sum <"$case_dir/W/$ckpt")" = "$kept" ] || fail "record flush fails: the checkpoint in place changed"
mapfile -t named < <(iconv -f UTF-16LE -t UTF-8 "$case_dir/W/$ckpt" | tr -d '\r' | sed -n 's/^    file:\t//p' | sort -u)
[ "${#named[@]}" -gt 0 ] || fail "record flush fails: the checkpoint names no record"
for name in "${named[@]}"; do
    [ -f "$case_dir/S/nbs-00-0/$name" ] || fail "record flush fails: the checkpoint names $name, which is gone"
done
run "$case_dir/W" '\n' about
finished "record flush fails, resumed" "$case_dir/W" "$case_dir/S"
[ "$failures" -eq "$before" ] &&
    echo "a record whose flush fails as it is saved: the save stops, status 1, the checkpoint kept; resumed"

# A RAID 3 path that turns read-only while the run computes (the seam: its 30th open refused with EROFS):
# the new file and "Read-only file system" are named and the failure dialogue asks; flagged, the run goes
# on from parity, the flag is in the checkpoint of a stop after it, and the resume finishes without a
# question.
case_dir="$work/raid3-read-only"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/d0" "$case_dir/d1" "$case_dir/d2"
NUMBROOK_TEST_FAIL='open@nbs-00-1:30:EROFS' NUMBROOK_TEST_STOP_AFTER_WRITE=8 \
    run "$case_dir/W" '1\n' "${pi[@]}" -swap:raid3 "$case_dir/d0" "$case_dir/d1" "$case_dir/d2"
[ "$status" -eq 86 ] || fail "RAID 3 path read-only: the flagged run ended with status $status, expected its stop"
grep -qE "^$case_dir/d1/nbs-00-1/nbr_[0-9a-f]+\.sf$" <<<"$out" || fail "RAID 3 path read-only: the new file is not named"
says "RAID 3 path read-only" "Read-only file system"
says "RAID 3 path read-only" "A Ziru-Dara operation has failed."
grep -qF "Unknown C/C++ Error" <<<"$out" && fail "RAID 3 path read-only: the error is not told in words"
flags=$(iconv -f UTF-16LE -t UTF-8 "$case_dir/W/$ckpt" | tr -d '\r' | grep -cE '^ +(failed +|Status +):'$'\t''(1|-1)$')
[ "$flags" -eq 2 ] || fail "RAID 3 path read-only: the checkpoint holds $flags of the group's failed count and the path's flag"
run "$case_dir/W" '\n' about
grep -qF "option: " <<<"$out" && fail "RAID 3 path read-only: the resume asked again"
finished "RAID 3 path read-only, flagged and resumed" "$case_dir/W" "$case_dir/d0" "$case_dir/d1" "$case_dir/d2"
[ "$failures" -eq "$before" ] &&
    echo "a RAID 3 path read-only mid-run: named with its reason, flagged on the answer, the flag kept; resumed"

# RAID 0 has no parity: the same fault ends the run with status 1, the file and the reason named and the
# checkpoint said to be kept; the next start resumes.
case_dir="$work/raid0-read-only"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/d0" "$case_dir/d1"
NUMBROOK_TEST_FAIL='open@nbs-01-0:30:EROFS' run "$case_dir/W" "" "${pi[@]}" -swap:raid0 "$case_dir/d0" "$case_dir/d1"
[ "$status" -eq 1 ] || fail "RAID 0 path read-only: status $status, expected 1"
says "RAID 0 path read-only" "Unable to create file."
grep -qE "^$case_dir/d1/nbs-01-0/nbr_[0-9a-f]+\.sf: Read-only file system$" <<<"$out" ||
    fail "RAID 0 path read-only: the new file and the reason are not named: $(tail -c 600 <<<"$out")"
says "RAID 0 path read-only" "The checkpoint is kept: start the program again in this folder to resume."
grep -qF "Unknown C/C++ Error" <<<"$out" && fail "RAID 0 path read-only: the error is not told in words"
run "$case_dir/W" '\n' about
finished "RAID 0 path read-only, resumed" "$case_dir/W" "$case_dir/d0" "$case_dir/d1"
[ "$failures" -eq "$before" ] && echo "a RAID 0 path read-only mid-run: status 1, named with its reason; resumed"

# ---- The end of a finished run: a folder of the run gone, an entry put in one, a checkpoint file it cannot delete ----

# A folder of the run (no path flagged) gone when the run ends, the run held at its end: named with the
# system's reason and the run's mark line kept; back, its records go with the next run given it, each named.
case_dir="$work/end-folder-gone"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/S"
folder="$case_dir/S/nbs-00-0"
take_away() {
    mapfile -t kept < <(find "$folder" -name 'nbr_checkpoint*.nsf' | sort)
    [ "${#kept[@]}" -gt 0 ] || fail "folder gone at the end: no records in $folder at the end"
    mv "$folder" "$case_dir/away"
}
if held_at_end "$case_dir/W" take_away; then
    finished "folder gone at the end" "$case_dir/W" "$case_dir/S"
    says "folder gone at the end" "The swap folder $folder may still hold saved records of this finished computation (it cannot be opened: No such file or directory)."
    says "folder gone at the end" "A later run given that folder removes them, or names them to be deleted by hand (this computation's line stays in the run mark for that)."
    [ -s "$case_dir/W/numbrook Run Mark.txt" ] || fail "folder gone at the end: the mark went while records may be left"
    mv "$case_dir/away" "$folder"
    run "$case_dir/W" "" "${pi[@]}" -swap:raid0 ../S
    finished "folder gone at the end, back for the next run" "$case_dir/W" "$case_dir/S"
    for f in "${kept[@]}"; do
        says "folder gone at the end, back" "Removed a saved record of the computation in $case_dir/W, which has no checkpoint left: $f"
    done
else
    fail "folder gone at the end: the run ended without holding at its end"
fi
[ "$failures" -eq "$before" ] &&
    echo "a folder of the run gone at its end: named, the mark kept; back, its records removed by the next run"

# Another computation's folder at the run's swap path by its end (drives remounted in the other order), its
# last record under the very name of the run's own: the end cannot tell them for its own, names the folder
# and leaves every file in it; put back, that computation resumes. Both stop at write 12, the run's last.
case_dir="$work/end-folder-swapped"
before=$failures
mkdir -p "$case_dir/X/W" "$case_dir/X/S" "$case_dir/Y/W" "$case_dir/Y/S"
folder="$case_dir/X/S/nbs-00-0"
theirs="$case_dir/Y/S/nbs-00-0"
NUMBROOK_TEST_STOP_AFTER_WRITE=12 run "$case_dir/Y/W" "" "${pi[@]}" -swap:raid0 ../S
[ "$status" -eq 86 ] || fail "folder swapped at the end: the other run ended with status $status, expected its stop"
[ -f "$theirs/nbr_checkpoint12_0_Pi.nsf" ] || fail "folder swapped at the end: the other run saved no nbr_checkpoint12_0_Pi.nsf"
files=$(cd "$theirs" && snapshot .)
swap_in() { mv "$folder" "$case_dir/X/away" && mv "$theirs" "$folder"; }
if held_at_end "$case_dir/X/W" swap_in; then
    [ "$status" -eq 0 ] || fail "folder swapped at the end: status $status, expected 0: $(tail -c 400 <<<"$out")"
    check_pi_digits "$case_dir/X/W/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
    says_around "folder swapped at the end" \
        "The swap folder $folder holds saved records this finished computation cannot tell for its own (" \
        "), so they were left as they are."
    [ "$(cd "$folder" && snapshot .)" = "$files" ] || fail "folder swapped at the end: the other run's files were changed"
    [ -s "$case_dir/X/W/numbrook Run Mark.txt" ] || fail "folder swapped at the end: the mark went while the run's records are left"
    mv "$folder" "$theirs"
    run "$case_dir/Y/W" '\n' about
    finished "folder swapped at the end, the other run put back" "$case_dir/Y/W" "$case_dir/Y/S"
else
    fail "folder swapped at the end: the run ended without holding at its end"
fi
[ "$failures" -eq "$before" ] &&
    echo "another computation's folder at the run's swap path by its end: named, every file of it kept; put back, it resumes"

# A link put at a record name the run never wrote, the run held at its end: the run's own records and owner
# record go, the link and the file it points to are left as they were and named as an entry the run did not
# write, and the mark line goes (nothing of the run is left).
case_dir="$work/end-entry-in-the-way"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/S"
folder="$case_dir/S/nbs-00-0"
echo "the user's own file" >"$case_dir/user.txt"
if held_at_end "$case_dir/W" ln -s ../../user.txt "$folder/nbr_checkpoint99_0_Pi.nsf"; then
    [ "$status" -eq 0 ] || fail "entry at the end: status $status, expected 0"
    check_pi_digits "$case_dir/W/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
    says "entry at the end" "The swap folder $folder holds $folder/nbr_checkpoint99_0_Pi.nsf (a symbolic link), which this finished computation did not write, so it was left standing."
    says "entry at the end" "This computation's own files there were removed."
    [ "$(readlink "$folder/nbr_checkpoint99_0_Pi.nsf")" = ../../user.txt ] || fail "entry at the end: the link was not left"
    [ "$(cat "$case_dir/user.txt")" = "the user's own file" ] || fail "entry at the end: the user's file changed"
    left=$(find "$folder" -type f -name 'nbr_*')
    [ -z "$left" ] || fail "entry at the end: the run's own records were left: $left"
    [ ! -e "$folder/numbrook Swap Owner.txt" ] || fail "entry at the end: the owner record was left"
    [ ! -e "$case_dir/W/numbrook Run Mark.txt" ] || fail "entry at the end: the mark line was left though nothing of the run is"
else
    fail "entry at the end: the run ended without holding at its end"
fi
[ "$failures" -eq "$before" ] &&
    echo "a link put at a record name during the run: the run's records cleared at its end, the link named and left"

# The owner record moved away at the end and a user's regular file put at its name: the end cannot prove
# that file its own, so it is left as it was and named; the run's records go, and the folder, not cleared,
# keeps the run's mark line.
case_dir="$work/end-owner-replaced"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/S"
folder="$case_dir/S/nbs-00-0"
owner="$folder/numbrook Swap Owner.txt"
replace_owner() {
    mv "$owner" "$case_dir/owner.away" && printf 'the user\x27s own bytes\n\0\377' >"$owner"
    users=$(md5sum <"$owner")
    mark=$(cat "$case_dir/W/numbrook Run Mark.txt")
}
users="" mark=""
if held_at_end "$case_dir/W" replace_owner; then
    [ "$status" -eq 0 ] || fail "owner record replaced at the end: status $status, expected 0: $(tail -c 400 <<<"$out")"
    check_pi_digits "$case_dir/W/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
    says "owner record replaced at the end" "The swap folder $folder holds $owner (a regular file), which this finished computation did not write, so it was left standing."
    says "owner record replaced at the end" "This computation's own files there were removed."
    says "owner record replaced at the end" "A swap-mode run given that folder writes its owner record over a regular file at that name before its first saved record: move the file elsewhere to keep it."
    [ -n "$users" ] && [ "$(md5sum 2>/dev/null <"$owner")" = "$users" ] ||
        fail "owner record replaced at the end: the user's file was not left as it was"
    [ "$(ls -A "$folder" 2>&1)" = "numbrook Swap Owner.txt" ] ||
        fail "owner record replaced at the end: the swap folder holds: $(ls -A "$folder" 2>&1 | tr '\n' ' ')"
    [ ! -e "$case_dir/W/$ckpt" ] || fail "owner record replaced at the end: the checkpoint was left"
    [ -n "$mark" ] && grep -qxF -- "$mark" "$case_dir/W/numbrook Run Mark.txt" 2>/dev/null ||
        fail "owner record replaced at the end: the run's mark line '$mark' went while its folder was not cleared"
else
    fail "owner record replaced at the end: the run ended without holding at its end"
fi
[ "$failures" -eq "$before" ] &&
    echo "a user's file at the owner record's name by the end: left standing and named, the run's records removed, the mark kept"

# The run's line in the mark at the end, and what it says when it cannot take it out: another run's line
# added and a named pipe put at the name the mark's new text is written under (one line names the pipe and
# that the mark is kept; the run has finished, and is not told to start again), or the mark replaced by a
# user's file without the run's line (named, left as it is). Status 0 both: the line decides nothing now.
# build_pid <process group>: the computation program the launcher started in it.
build_pid() {
    local p
    for p in $(pgrep -g "$1"); do
        case $(readlink "/proc/$p/exe") in */Binaries/*.out) echo "$p" && return 0 ;; esac
    done
    return 1
}
for change in temporary replaced; do
    case_dir="$work/end-mark-$change"
    before=$failures
    mkdir -p "$case_dir/W" "$case_dir/S"
    mark_path="$case_dir/W/numbrook Run Mark.txt"
    block_mark() {
        if [ $change = temporary ]; then
            echo "run 0123456789abcdef0123456789abcdef" >>"$mark_path"
            pid=$(build_pid "$held") && mkfifo "$mark_path.$pid.tmp"
        else
            mv "$mark_path" "$case_dir/mark.away" && printf 'the user\x27s notes\n' >"$mark_path"
        fi
        mark=$(md5sum <"$mark_path")
    }
    mark="" pid=""
    if held_at_end "$case_dir/W" block_mark; then
        [ "$status" -eq 0 ] || fail "mark $change at the end: status $status, expected 0: $(tail -c 400 <<<"$out")"
        check_pi_digits "$case_dir/W/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
        if [ $change = temporary ]; then
            says "mark $change at the end" "This finished computation's line could not be taken out of the run mark $mark_path: the entry $mark_path.$pid.tmp is a named pipe, not a file this program wrote, so it was left standing and the mark kept as it was."
            says "mark $change at the end" "The line decides nothing now, as nothing of this computation is left: leave the file as it is (it names the other unfinished computations of this folder too)."
            [ -p "$mark_path.$pid.tmp" ] || fail "mark $change at the end: the named pipe was not left standing"
        else
            says "mark $change at the end" "This finished computation's line could not be taken out of the run mark $mark_path: it is now a file this computation did not write, so it was left as it is."
            # A later run takes it for its mark and writes over it: said, and nothing about other runs it names.
            says "mark $change at the end" "The line decides nothing now, as nothing of this computation is left: a later swap-mode run in this folder takes a regular file at that name for its run mark and writes over it, so move the file elsewhere to keep it."
        fi
        grep -qF "start again" <<<"$out" && fail "mark $change at the end: a finished run told to start again: $(grep -F "start again" <<<"$out")"
        [ -n "$mark" ] && [ "$(md5sum <"$mark_path")" = "$mark" ] || fail "mark $change at the end: the mark was changed"
        [ -z "$(find "$case_dir/S" -type f)" ] || fail "mark $change at the end: files left in S"
    else
        fail "mark $change at the end: the run ended without holding at its end"
    fi
    [ "$failures" -eq "$before" ] && echo "the run mark's line blocked at the end ($change): named with what was kept, status 0"
done

# One account per folder: a record the end cannot remove (the seam: the unlink of record 12) and a user's
# file put at a record name in the same folder are told together, in one place, and only the run's own
# files are offered for deletion, never the user's nor a pattern that would match it.
case_dir="$work/end-one-account"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/S"
folder="$case_dir/S/nbs-00-0"
put_user_record() {
    printf 'the user\x27s own bytes\n\0\377' >"$folder/nbr_checkpoint99_0_Pi.nsf"
    users=$(md5sum <"$folder/nbr_checkpoint99_0_Pi.nsf")
    mark=$(cat "$case_dir/W/numbrook Run Mark.txt")
}
users="" mark=""
if NUMBROOK_TEST_FAIL="unlink@nbr_checkpoint12_0_Pi.nsf:1" held_at_end "$case_dir/W" put_user_record; then
    [ "$status" -eq 0 ] || fail "one account: status $status, expected 0: $(tail -c 400 <<<"$out")"
    check_pi_digits "$case_dir/W/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
    says_adjacent "one account" \
        "The swap folder $folder still holds files of this finished computation ($folder/nbr_checkpoint12_0_Pi.nsf could not be removed: Input/output error)." \
        "The swap folder $folder holds $folder/nbr_checkpoint99_0_Pi.nsf (a regular file), which this finished computation did not write, so it was left standing." \
        "A later start takes a regular file at a saved record's name in a swap folder for a record of the computation the folder holds, as it cannot tell it from one a cut-short save left." \
        "Its other files there were removed. These may be deleted: \"$folder/nbr_checkpoint12_0_Pi.nsf\" and \"$folder/numbrook Swap Owner.txt\"."
    grep -qF "This computation's own files there were removed" <<<"$out" &&
        fail "one account: said that all of the run's own files there were removed"
    grep -qF 'nbr_checkpoint*.nsf' <<<"$out" &&
        fail "one account: a pattern matching the user's file advised: $(grep -F 'nbr_checkpoint*.nsf' <<<"$out")"
    [ -n "$users" ] && [ "$(md5sum 2>/dev/null <"$folder/nbr_checkpoint99_0_Pi.nsf")" = "$users" ] ||
        fail "one account: the user's file was not left as it was"
    [ "$(ls -A "$folder" 2>&1)" = "nbr_checkpoint12_0_Pi.nsf"$'\n'"nbr_checkpoint99_0_Pi.nsf"$'\n'"numbrook Swap Owner.txt" ] ||
        fail "one account: the swap folder holds: $(ls -A "$folder" 2>&1 | tr '\n' ' ')"
    [ -n "$mark" ] && grep -qxF -- "$mark" "$case_dir/W/numbrook Run Mark.txt" 2>/dev/null ||
        fail "one account: the run's mark line '$mark' went while its files are left"
else
    fail "one account: the run ended without holding at its end"
fi
[ "$failures" -eq "$before" ] &&
    echo "a record the end cannot remove beside a user's file: one account of the folder, only the run's own files offered for deletion"

# The end cannot delete the checkpoint file (an I/O error on its deletion): status 1, the file named with
# the reason and the advice to delete it, nothing else of the run removed (records, owner record, mark
# line), so the checkpoint still resumes. Deleted as told, the next run in W removes the records, each named.
case_dir="$work/end-checkpoint-kept"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/S"
folder="$case_dir/S/nbs-00-0"
NUMBROOK_TEST_FAIL="unlink@$ckpt:1" run "$case_dir/W" "" "${pi[@]}" -swap:raid0 ../S
[ "$status" -eq 1 ] || fail "checkpoint kept at the end: status $status, expected 1"
says "checkpoint kept at the end" "The checkpoint file $case_dir/W/$ckpt of this finished computation could not be deleted: Input/output error."
grep -qF "Delete it by hand if it is still there" <<<"$out" || fail "checkpoint kept at the end: no advice to delete it"
check_pi_digits "$case_dir/W/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
[ -f "$case_dir/W/$ckpt" ] || fail "checkpoint kept at the end: the checkpoint is gone"
mapfile -t kept < <(find "$folder" -name 'nbr_checkpoint*.nsf' | sort)
[ "${#kept[@]}" -gt 0 ] || fail "checkpoint kept at the end: its records were removed before it"
[ -f "$folder/numbrook Swap Owner.txt" ] || fail "checkpoint kept at the end: the owner record was removed"
[ -s "$case_dir/W/numbrook Run Mark.txt" ] || fail "checkpoint kept at the end: the mark line was removed"
rm -f "$case_dir/W/$ckpt"
run "$case_dir/W" "" "${pi[@]}" -swap:raid0 ../S
finished "checkpoint deleted as told, the next run" "$case_dir/W" "$case_dir/S"
for f in "${kept[@]}"; do
    says "checkpoint deleted as told" "Removed a saved record of the computation in $case_dir/W, which has no checkpoint left: $f"
done
[ "$failures" -eq "$before" ] &&
    echo "a checkpoint file the end cannot delete: status 1, named, everything kept; deleted as told, the next run clears"

# The checkpoint file replaced by a user's regular file by the end: not the file the run wrote, so it is
# left as it is, status 1, and nothing else of the run is removed (its records, owner record and mark line).
case_dir="$work/end-checkpoint-replaced"
before=$failures
mkdir -p "$case_dir/W" "$case_dir/S"
folder="$case_dir/S/nbs-00-0"
replace_checkpoint() {
    mv "$case_dir/W/$ckpt" "$case_dir/checkpoint.away" && printf 'the user\x27s own notes\n' >"$case_dir/W/$ckpt"
    users=$(md5sum <"$case_dir/W/$ckpt")
    swap_files=$(snapshot "$folder")
    mark=$(cat "$case_dir/W/numbrook Run Mark.txt")
}
users="" swap_files="" mark=""
if held_at_end "$case_dir/W" replace_checkpoint; then
    [ "$status" -eq 1 ] || fail "checkpoint replaced at the end: status $status, expected 1"
    says "checkpoint replaced at the end" "The checkpoint file $case_dir/W/$ckpt of this finished computation is now a regular file it did not write, so it was left as it is."
    check_pi_digits "$case_dir/W/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
    [ -n "$users" ] && [ "$(md5sum 2>/dev/null <"$case_dir/W/$ckpt")" = "$users" ] ||
        fail "checkpoint replaced at the end: the user's file was not left as it was"
    grep -q 'nbr_checkpoint.*\.nsf' <<<"$swap_files" && grep -qF "numbrook Swap Owner.txt" <<<"$swap_files" ||
        fail "checkpoint replaced at the end: no records and owner record in the swap folder at the end: $swap_files"
    [ "$(snapshot "$folder")" = "$swap_files" ] ||
        fail "checkpoint replaced at the end: the swap folder changed, it holds: $(ls -A "$folder" 2>&1 | tr '\n' ' ')"
    [ -n "$mark" ] && grep -qxF -- "$mark" "$case_dir/W/numbrook Run Mark.txt" 2>/dev/null ||
        fail "checkpoint replaced at the end: the run's mark line '$mark' went"
else
    fail "checkpoint replaced at the end: the run ended without holding at its end"
fi
[ "$failures" -eq "$before" ] &&
    echo "a user's file at the checkpoint's name by the end: left as it is, status 1, nothing else of the run removed"

end_checks "swap folders changed between a stop and the next start: resumed, or refused until put back"
