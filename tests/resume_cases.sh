#!/usr/bin/env bash
# Resumes that cannot go on: a table of whole-program cases, each a swap run of Pi stopped right after a
# checkpoint write (the test seam NUMBROOK_TEST_STOP_AFTER_WRITE), something on disk changed, then any
# command started in the folder. It must end with status 1 and words that name what is wrong and where,
# free nothing twice and keep every file; put back, the same command resumes to the known digits.
#   - A saved record removed, or replaced by a folder, a named pipe (the open must not hang) or a link to
#     a device, after other records were loaded: the record, its file, its folder and the reason named.
#     Cut short or emptied: its length against the saved one, before any read takes it for a failing disk.
#   - A record's rename lost (its words under the swap file's name it had, which the start removes as a
#     stopped run's): the refusal names that file and does not say that every file is kept.
#   - The swap folder full at the resume (a tmpfs; skipped without the right to mount one).
#   - The output folder removed: "Unable to write to path." with the path and the reason.
#   - The checkpoint path a folder, a named pipe or a file far longer than any checkpoint: named as such,
#     not "it is empty", no hang, and the long one not read.
#   - A checkpoint replacement that did not finish (stopped inside a write, then the old file deleted as a
#     power cut would, either file cut short, a named pipe at "(new)", the set-aside name taken): the
#     whole "(new)" file with no checkpoint file resumed, any other set aside, the choices only the user
#     can make refused naming the file to delete by hand, the pipe (no file of this program's) refused by
#     its kind with the checkpoint kept; then resumed to the known digits.
#   - A named pipe or a link at "(new)" made while a fresh run is held after its start: never waited on,
#     never written through nor replaced, but refused by its kind and left standing.
#   - A checkpoint rename that fails (write 4's onto a folder the user made at the checkpoint's name, or
#     write 1's with EIO through the test seam NUMBROOK_TEST_FAIL): the complete "(new)" file kept and
#     named; a start with the folder still there touches nothing; then it is renamed and resumed.
#   - A folder, a named pipe, a link or a dangling link at "(new)" before a start, with no checkpoint or a
#     stopped run's: refused by its kind and left as it was, never set aside nor written through; the
#     checkpoint kept, and resumed once the entry is gone.
#   - A user's regular file put at the digit file's temporary name while it is written: refused by its
#     kind at the commit, never renamed into place, the checkpoint kept; with it gone, resumed.
#   - "benchio -M:16E" refused as "custom" refuses the size, leaving nothing in the working folder.
#   resume_cases.sh <path to numbrook> <pi_positions.txt>
set -uo pipefail

numbrook=$(realpath "$1")
fixture=$(realpath "$2")
source "$(dirname "$0")/check_support.sh"
mounts=()
before_cleanup() { for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done; }
ckpt="numbrook Checkpoint File.txt"
digits=1000000
stop=11  # the series' records P1 and Q1 are kept on every swap folder
# A command that hangs (an open of a named pipe) fails its case instead of the whole test's time limit.
limit=60

# Every entry below a folder: kind, link target and, for files, size and checksum; the run logs left out.
snapshot() {
    (cd "$1" && find . -mindepth 1 ! -name '*.log' -printf '%P %y %l\n' | sort &&
        find . -type f ! -name '*.log' -exec md5sum {} + | sort)
}

# stopped <folder> <layout> [options...]: a swap run there, stopped after write $stop (raid0: the
# folders d1 and d2 there; default: the working folder).
stopped() {
    local dir=$1 layout=$2 swap=()
    shift 2
    mkdir -p "$dir"
    [ "$layout" = raid0 ] && { mkdir -p "$dir/d1" "$dir/d2"; swap=(-swap:raid0 "$dir/d1" "$dir/d2"); }
    (cd "$dir" && NUMBROOK_TEST_STOP_AFTER_WRITE=$stop "$numbrook" custom pi -dec:$digits -hex:0 -T:4 -M:32m \
        -mode:swap "${swap[@]}" "$@" </dev/null >run.log 2>&1)
    local status=$?
    [ "$status" -eq 86 ] || { fail "$dir: the stopped run ended with $status"; tail -5 "$dir/run.log"; return 1; }
}

# refused <label> <folder> <text...>: a restart there ends with status 1, prints every text (fixed
# strings, colours taken out), frees nothing twice and changes no file.
refused() {
    local label=$1 dir=$2 before status msg
    shift 2
    before=$(snapshot "$dir")
    (cd "$dir" && echo | timeout $limit "$numbrook" about >refused.log 2>&1)
    status=$?
    [ "$status" -eq 124 ] && fail "$label: the restart hung (still going after $limit s)"
    [ "$status" -eq 1 ] || fail "$label: the restart ended with $status, expected 1"
    msg=$(strip <"$dir/refused.log" | tr '\n' ' ')
    for text in "$@"; do
        grep -qF -- "$text" <<<"$msg" || fail "$label: no '$text' in: $(tail -c 500 <<<"$msg")"
    done
    for bad in "double free" "active allocations" "Unknown C/C++ Error" "it is empty" "Read Fault" \
        "What do you wish to do?"; do
        grep -qF "$bad" <<<"$msg" && fail "$label: '$bad' was printed"
    done
    [ "$(snapshot "$dir")" = "$before" ] || fail "$label: files changed by the refused restart"
}

# resumed <label> <folder> <digit file>: the restart resumes and ends with the known digits, leaving no
# record and no checkpoint.
resumed() {
    local label=$1 dir=$2 digit_file=$3
    (cd "$dir" && echo | timeout $limit "$numbrook" about >resumed.log 2>&1) || {
        fail "$label: the restored restart failed"; strip <"$dir/resumed.log" | tail -5; return; }
    grep -q Resuming "$dir/resumed.log" || fail "$label: the restored restart did not resume"
    check_pi_digits "$digit_file" "$digits" "$fixture"
    [ -z "$(find "$dir" -name '*.nsf' -o -name "$ckpt")" ] || fail "$label: files left after the resumed run"
}

# said_lines <label> <log> <line>...: each line printed whole on a line of its own (colours taken out).
said_lines() {
    local label=$1 said line
    said=$(strip <"$2")
    shift 2
    for line in "$@"; do
        grep -qxF -- "$line" <<<"$said" || fail "$label: no line '$line' in: $(tail -c 600 <<<"$said")"
    done
}

# ---- A saved record gone or replaced ----
# layout, the swap folder's subfolder holding the record (. for the working folder), record, change.
# Write 11 loads P1 before Q1: a change of Q1 fails after a number was loaded.
cases=(
    "raid0 d2/nbs-01-0 Q1 removed"
    "raid0 d2/nbs-01-0 Q1 folder"
    "raid0 d1/nbs-00-0 Q1 pipe"
    "raid0 d2/nbs-01-0 P1 devnull"
    "raid0 d2/nbs-01-0 Q1 truncated"
    "default nbs-00-0 Q1 removed"
    "default nbs-00-0 Q1 devzero"
    "default nbs-00-0 Q1 emptied"
)
declare -A reason=(
    [removed]="No such file or directory"
    [folder]="it is a folder, not a regular file"
    [pipe]="it is a named pipe, not a regular file"
    [devnull]="it is a character device, not a regular file"
    [devzero]="it is a character device, not a regular file"
)  # truncated and emptied: the lengths, below
for i in "${!cases[@]}"; do
    read -r layout sub record change <<<"${cases[i]}"
    label="$layout, $record $change"
    dir=$work/record-$i
    failed_before=$failures
    stopped "$dir" "$layout" || continue
    name=nbr_checkpoint${stop}_0_$record.nsf
    file=$dir/$sub/$name
    [ -f "$file" ] || { fail "$label: no $file"; continue; }
    size=$(stat -c %s "$file")
    mv "$file" "$work/original.nsf"
    case $change in
    folder) mkdir "$file" ;;
    pipe) mkfifo "$file" ;;
    devnull) ln -s /dev/null "$file" ;;
    devzero) ln -s /dev/zero "$file" ;;
    truncated) head -c $((size / 2 + 1000)) "$work/original.nsf" >"$file" ;;
    emptied) : >"$file" ;;
    esac
    why=${reason[$change]:-"it is $(grouped "$(stat -c %s "$file")") bytes long, not the $(grouped "$size") bytes it was saved with"}
    refused "$label" "$dir" "Unable to open file." \
        "The saved number $record of " "cannot be opened: the file $name in the folder $dir/$sub: $why." \
        "Every file is kept: restore that file and start again to resume."
    rm -rf "$file"
    mv "$work/original.nsf" "$file"
    resumed "$label" "$dir" "$dir/Pi - Dec - Chudnovsky.txt"
    [ "$failures" -eq "$failed_before" ] && echo "$label: refused naming it, every file kept; restored, resumed"
    rm -rf "$dir"
done

# ---- A record's rename lost ----
# A power cut that kept the checkpoint but lost a record's rename leaves the record's words under the swap
# file's name it had (which a checkpoint write now rules out by syncing the swap folders before the
# checkpoint is put in place; the state is made by hand). The start removes that file as a stopped run's,
# so the refusal says so and names it, never "Every file is kept"; a copy of the record put back resumes.
dir=$work/rename-lost
failed_before=$failures
if stopped "$dir" raid0; then
    name=nbr_checkpoint${stop}_0_Q1.nsf
    cp "$dir/d2/nbs-01-0/$name" "$work/copy.nsf"
    mv "$dir/d2/nbs-01-0/$name" "$dir/d2/nbs-01-0/nbr_00007f0000000001.sf"
    (cd "$dir" && echo | timeout $limit "$numbrook" about >refused.log 2>&1)
    status=$?
    [ "$status" -eq 1 ] || fail "rename lost: the restart ended with $status, expected 1"
    said_lines "rename lost" "$dir/refused.log" \
        "Cannot resume computation. The saved number Q1 of nb_BSS_P2B3_Type0::S_PSR() cannot be opened: the file $name in the folder $dir/d2/nbs-01-0: No such file or directory." \
        "This start removed files a stopped run left in that folder under swap-file names (\"$dir/d2/nbs-01-0/nbr_00007f0000000001.sf\"): if the record's rename was lost (a power cut), its words were in one of them. Restore that file if a copy of it is kept and start again to resume; every other file is kept. Deleting the checkpoint file abandons the unfinished computation."
    grep -qF "Every file is kept" "$dir/refused.log" && fail "rename lost: said that every file is kept"
    [ ! -e "$dir/d2/nbs-01-0/nbr_00007f0000000001.sf" ] || fail "rename lost: the swap file was not removed"
    cp "$work/copy.nsf" "$dir/d2/nbs-01-0/$name"
    resumed "rename lost" "$dir" "$dir/Pi - Dec - Chudnovsky.txt"
fi
[ "$failures" -eq "$failed_before" ] &&
    echo "a record's rename lost: the start's removal of its swap file named, not every file said kept; a copy put back, resumed"

# ---- The swap folder full at the resume ----
dir=$work/full
mkdir -p "$dir/d2"
if mount -t tmpfs -o size=64m tmpfs "$dir/d2" 2>/dev/null; then
    mounts+=("$dir/d2")
    failed_before=$failures
    if stopped "$dir" raid0; then
        dd if=/dev/zero of="$dir/d2/filler" bs=64k >/dev/null 2>&1
        refused "full swap folder" "$dir" "Error Code: 28" "Disk is Full" "$dir/d2/nbs-01-0/"
        rm -f "$dir/d2/filler"
        resumed "full swap folder" "$dir" "$dir/Pi - Dec - Chudnovsky.txt"
    fi
    [ "$failures" -eq "$failed_before" ] && echo "full swap folder: refused naming the path, every file kept; emptied, resumed"
else
    echo "SKIP: cannot mount a tmpfs here (root is needed); the full swap folder case not run"
fi

# ---- The output folder removed ----
dir=$work/output
failed_before=$failures
mkdir -p "$dir/out"
if stopped "$dir" default -o "$dir/out"; then
    rm -rf "$dir/out"
    refused "output folder removed" "$dir" "Unable to write to path." "$dir/out: No such file or directory"
    mkdir "$dir/out"
    resumed "output folder removed" "$dir" "$dir/out/Pi - Dec - Chudnovsky.txt"
fi
[ "$failures" -eq "$failed_before" ] && echo "output folder removed: refused naming it and why, kept; put back, resumed"

# ---- The checkpoint path not a file, or far longer than any checkpoint ----
# The long one (sparse, no disk taken) was read whole before it was refused: 1.5 GB of memory for 512 MB.
declare -A checkpoint_reason=(
    [folder]="it is a folder, not a regular file"
    [pipe]="it is a named pipe, not a regular file"
    [long]="it is longer than 268435456 bytes"
)
for kind in folder pipe long; do
    dir=$work/checkpoint-$kind
    failed_before=$failures
    mkdir -p "$dir"
    case $kind in
    folder) mkdir "$dir/$ckpt" ;;
    pipe) mkfifo "$dir/$ckpt" ;;
    long) truncate -s $(((256 << 20) + 1)) "$dir/$ckpt" ;;
    esac
    refused "checkpoint path $kind" "$dir" \
        "The checkpoint file $dir/$ckpt cannot be read: ${checkpoint_reason[$kind]}."
    [ "$failures" -eq "$failed_before" ] && echo "checkpoint path $kind: named as ${checkpoint_reason[$kind]}"
done

# ---- A checkpoint replacement that did not finish ----
# A run stopped inside its n-th write (NUMBROOK_TEST_STOP_IN_REPLACEMENT=written: the "(new)" file complete,
# not renamed), then the state changed by hand where a power cut or a user would change it. At the start
# the replacement is finished the way the state allows, and the resume and every other run then see the
# same checkpoint. Rows: the write, the change, what the start must do (resumed: at once, to the digits;
# aside: sets "(new)" aside, resumes nothing, and after the whole "(new)" file is put back it resumes;
# refused: status 1, nothing changed, and after the row's mend it resumes; kept: an entry the program did
# not write, refused as such with nothing changed, and resumed once it is removed), and a text it must print
# (@new, @ckpt, @aside: the files' paths). The first write leaves only the "(new)" file; a power cut
# between the delete of the old file and the rename leaves the same at any write (made by hand).
new="numbrook Checkpoint File (new).txt"
aside="numbrook Checkpoint File (set aside).txt"
replacement_cases=(
    "1 none resumed|Finished the interrupted checkpoint replacement: @new renamed to @ckpt."
    "11 old-deleted resumed|Finished the interrupted checkpoint replacement: @new renamed to @ckpt."
    "11 none resumed|Set aside the interrupted checkpoint replacement (the checkpoint file beside it is complete, and the saved records fit it): @new renamed to @aside."
    "11 new-cut resumed|Set aside the interrupted checkpoint replacement (it ends before its end marker (the file was cut short)): @new renamed to @aside."
    "11 new-pipe kept|The entry @new is a named pipe, not a file this program wrote, so the run leaves it as it is."
    "1 new-cut aside|Set aside the interrupted checkpoint replacement (it ends before its end marker (the file was cut short)): @new renamed to @aside."
    "11 old-cut refused|The checkpoint file @ckpt cannot be read: it ends before its end marker (the file was cut short); beside it, @new is complete, written after it and never put in its place. To resume from @new, delete @ckpt by hand and start again; nothing was changed."
    "11 aside-taken resumed|Set aside the interrupted checkpoint replacement (the checkpoint file beside it is complete, and the saved records fit it): @new renamed to @aside2."
)
for i in "${!replacement_cases[@]}"; do
    read -r n change outcome <<<"${replacement_cases[i]%%|*}"
    text=${replacement_cases[i]#*|}
    label="stopped inside write $n, $change"
    dir=$work/replacement-$i
    failed_before=$failures
    mkdir -p "$dir/d1" "$dir/d2"
    (cd "$dir" && NUMBROOK_TEST_STOP_AFTER_WRITE=$n NUMBROOK_TEST_STOP_IN_REPLACEMENT=written timeout $limit \
        "$numbrook" custom pi -dec:$digits -hex:0 -T:4 -M:32m -mode:swap -swap:raid0 "$dir/d1" "$dir/d2" \
        </dev/null >run.log 2>&1)
    status=$?
    [ "$status" -eq 86 ] || { fail "$label: the stopped run ended with $status"; continue; }
    [ -f "$dir/$new" ] || { fail "$label: no $new"; continue; }
    cp "$dir/$new" "$work/whole-new"
    case $change in
    old-deleted) rm "$dir/$ckpt" ;;
    new-cut) head -c 3000 "$work/whole-new" >"$dir/$new" ;;
    new-pipe) rm "$dir/$new" && mkfifo "$dir/$new" ;;
    old-cut) head -c 3000 "$dir/$ckpt" >"$work/cut" && mv "$work/cut" "$dir/$ckpt" ;;
    aside-taken) cp "$dir/$ckpt" "$dir/$aside" ;;
    esac
    cp -a "$dir/$new" "$work/changed-new" 2>/dev/null
    text=${text//@new/$dir/$new}
    text=${text//@ckpt/$dir/$ckpt}
    text=${text//@aside2/$dir/${aside% (set aside).txt} (set aside 2).txt}
    text=${text//@aside/$dir/$aside}
    case $outcome in
    resumed)
        resumed "$label" "$dir" "$dir/Pi - Dec - Chudnovsky.txt"
        # Not grep -q: its early exit would fail the pipe (pipefail).
        strip <"$dir/resumed.log" | grep -xF -- "$text" >/dev/null || fail "$label: no line '$text'"
        ;;
    aside)
        records=$(find "$dir/d1" "$dir/d2" -name '*.nsf' | wc -l)
        (cd "$dir" && echo | timeout $limit "$numbrook" about >aside.log 2>&1)
        status=$?
        [ "$status" -eq 0 ] || fail "$label: the start ended with $status, expected 0"
        strip <"$dir/aside.log" | grep -xF -- "$text" >/dev/null || fail "$label: no line '$text'"
        grep -q Resuming "$dir/aside.log" && fail "$label: a damaged file was resumed"
        cmp -s "$dir/$aside" "$work/changed-new" || fail "$label: $aside is not the (new) file it was"
        [ -e "$dir/$new" ] && fail "$label: $new is still there"
        [ "$(find "$dir/d1" "$dir/d2" -name '*.nsf' | wc -l)" -eq "$records" ] || fail "$label: records went"
        rm "$dir/$aside"
        cp "$work/whole-new" "$dir/$new"
        resumed "$label, the whole (new) file put back" "$dir" "$dir/Pi - Dec - Chudnovsky.txt"
        ;;
    refused)
        refused "$label" "$dir" "$text"
        # As the refusal says: one file deleted by hand.
        rm "$dir/$ckpt"
        resumed "$label, the file deleted by hand" "$dir" "$dir/Pi - Dec - Chudnovsky.txt"
        ;;
    kept)
        refused "$label" "$dir"
        said_lines "$label" "$dir/refused.log" "$text" "Move or delete that entry and start again; the checkpoint is kept."
        rm -f "$dir/$new"
        resumed "$label, the entry removed" "$dir" "$dir/Pi - Dec - Chudnovsky.txt"
        ;;
    esac
    [ -e "$dir/$new" ] && fail "$label: $new left after the resumed run"
    [ "$failures" -eq "$failed_before" ] && echo "$label: $outcome, said so; then resumed to the digits"
    rm -rf "$dir" "$work/changed-new"
done

# ---- Whatever stands at the checkpoint's temporary name ----
# A fresh swap run held after its start (its working folder locked, nothing written yet), a named pipe or
# a link to a file of the user's made at "(new)", then let go: the first write neither waits on the pipe
# nor writes through or replaces the link. The run ends with status 1 naming the entry, its kind and the
# way out, and leaves it standing; with the entry moved away, the next run ends with the digits.
hold="$work/hold"
hold_prepare "$hold"
declare -A temporary_kind=([pipe]="a named pipe" [link]="a symbolic link")
for kind in pipe link; do
    dir=$work/temporary-$kind
    label="a $kind at $new"
    failed_before=$failures
    mkdir -p "$dir/d1" "$dir/d2"
    echo "the user's own file" >"$work/victim"
    cp "$work/victim" "$work/victim.was"
    run_args=(custom pi -dec:$digits -hex:0 -T:4 -M:32m -mode:swap -swap:raid0 "$dir/d1" "$dir/d2")
    (cd "$dir" && NUMBROOK_TEST_HOLD="started:$hold" exec timeout $limit "$numbrook" "${run_args[@]}" \
        </dev/null >run.log 2>&1) 9>"$hold/held" &
    run=$!
    track "$run"
    if hold_wait "$hold"; then
        if [ "$kind" = pipe ]; then mkfifo "$dir/$new"; else ln -s "$work/victim" "$dir/$new"; fi
        hold_release
    fi
    wait "$run"
    status=$?
    [ "$status" -eq 124 ] && fail "$label: the run hung (still going after $limit s)"
    [ "$status" -eq 1 ] || fail "$label: the run ended with $status, expected 1"
    said=$(strip <"$dir/run.log")
    grep -qxF "The entry $dir/$new is ${temporary_kind[$kind]}, not a file this program wrote, so the run leaves it as it is." \
        <<<"$said" || fail "$label: the entry and its kind not named"
    grep -qxF "Move or delete that entry and start again." <<<"$said" || fail "$label: no way out"
    cmp -s "$work/victim" "$work/victim.was" || fail "$label: the file the link points to was written"
    if [ "$kind" = pipe ]; then
        [ -p "$dir/$new" ] || fail "$label: the pipe was not left standing"
    else
        [ "$(readlink "$dir/$new")" = "$work/victim" ] || fail "$label: the link was not left as it was"
    fi
    [ -e "$dir/Pi - Dec - Chudnovsky.txt" ] && fail "$label: the refused run wrote digits"
    mv "$dir/$new" "$work/moved-$kind"
    (cd "$dir" && timeout $limit "$numbrook" "${run_args[@]}" </dev/null >again.log 2>&1) ||
        fail "$label: the run with the entry moved away failed"
    check_pi_digits "$dir/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
    cmp -s "$work/victim" "$work/victim.was" || fail "$label: the user's file changed"
    [ -n "$(find "$dir" -name "numbrook Checkpoint File*" -o -name '*.nsf')" ] && fail "$label: left $(ls "$dir")"
    [ "$failures" -eq "$failed_before" ] && echo "$label: refused by its kind and left standing; then the digits"
    rm -rf "$dir" "$work/moved-$kind"
done

# ---- A checkpoint rename that fails keeps the complete "(new)" file ----
# A run in W with its swap folder ../S, as a user starts it.
pi_args=(custom pi -dec:$digits -hex:0 -T:2 -M:32m -mode:swap -swap:raid0 ../S)

# resumed_here <label> <base>: resumed in <base>/W to the digits, no record left in <base>/S either.
resumed_here() {
    resumed "$1" "$2/W" "$2/W/Pi - Dec - Chudnovsky.txt"
    [ -z "$(find "$2/S" -name '*.nsf')" ] || fail "$1: records left in the swap folder"
}

# Held after write 3, the checkpoint moved out of W and a folder of the user's made at its name: the rename
# of write 4 cannot take its place. Deleting "(new)" then would leave no checkpoint at all.
base=$work/rename-folder W=$base/W S=$base/S
label="a folder at $ckpt from write 4"
failed_before=$failures
users=""
mkdir -p "$W" "$S"
(cd "$W" && NUMBROOK_TEST_HOLD="checkpoint3:$hold" exec timeout $limit "$numbrook" "${pi_args[@]}" \
    </dev/null >run.log 2>&1) 9>"$hold/held" &
run=$!
track "$run"
if hold_wait "$hold"; then
    mv "$W/$ckpt" "$base/write3.txt"
    mkdir "$W/$ckpt"
    echo "the user's own file" >"$W/$ckpt/mine"
    users=$(snapshot "$W/$ckpt")
    hold_release
else
    fail "$label: the run ended before its third write"
fi
wait "$run"
status=$?
[ "$status" -eq 1 ] || fail "$label: the run ended with $status, expected 1"
in_the_way="The entry $W/$ckpt is a folder, not a file this program wrote, so the run leaves it as it is."
said_lines "$label" "$W/run.log" "$in_the_way" \
    "This write's checkpoint is kept, complete, as $W/$new: move or delete that entry and start the program again in this folder to resume from it."
[ -f "$W/$new" ] && [ ! -L "$W/$new" ] || fail "$label: $new is not a regular file in W"
[ -d "$W/$ckpt" ] && [ "$(snapshot "$W/$ckpt")" = "$users" ] || fail "$label: the user's folder changed"
# The next start, the folder still there: nothing to settle yet, and nothing touched.
swap_before=$(snapshot "$S")
refused "$label, started again" "$W"
said_lines "$label, started again" "$W/refused.log" "$in_the_way" \
    "Move or delete that entry and start again: the complete checkpoint $W/$new is resumed then."
[ "$(snapshot "$S")" = "$swap_before" ] || fail "$label, started again: the swap folder changed"
mv "$W/$ckpt" "$base/users"
resumed_here "$label, the folder moved away" "$base"
said_lines "$label, the folder moved away" "$W/resumed.log" \
    "Finished the interrupted checkpoint replacement: $W/$new renamed to $W/$ckpt."
[ "$(snapshot "$base/users")" = "$users" ] || fail "$label: the user's folder changed"
[ "$failures" -eq "$failed_before" ] && echo "$label: (new) kept and named, nothing touched; moved away, resumed"
rm -rf "$base"

# The first write's rename failing (the seam, EIO): no checkpoint is at the final name, only "(new)".
base=$work/rename-eio W=$base/W S=$base/S
label="the rename of write 1 failing"
failed_before=$failures
mkdir -p "$W" "$S"
(cd "$W" && NUMBROOK_TEST_FAIL="rename@$ckpt:1:EIO" timeout $limit "$numbrook" "${pi_args[@]}" </dev/null >run.log 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "$label: the run ended with $status, expected 1"
said_lines "$label" "$W/run.log" \
    "This write's checkpoint is kept, complete, as $W/$new: once the cause is fixed, start the program again in this folder to resume from it."
grep -qF "no checkpoint yet" "$W/run.log" && fail "$label: said there is no checkpoint"
[ -f "$W/$new" ] && [ ! -L "$W/$new" ] || fail "$label: $new is not a regular file in W"
resumed_here "$label, started again" "$base"
said_lines "$label, started again" "$W/resumed.log" \
    "Finished the interrupted checkpoint replacement: $W/$new renamed to $W/$ckpt."
[ "$failures" -eq "$failed_before" ] && echo "$label: (new) kept and named; started again, resumed"
rm -rf "$base"

# ---- An entry the program did not write at "(new)" before a start ----
# Not the remains of a replacement: neither set aside (renamed) nor read, written through or waited on.
# Rows: the entry, and whether a stopped run's checkpoint is in W too (kept, and resumed once the entry
# is gone).
declare -A entry_kind=([folder]="a folder" [pipe]="a named pipe" [link]="a symbolic link" [dangling]="a symbolic link")
declare -A entry_label=([folder]="a folder" [pipe]="a named pipe" [link]="a link" [dangling]="a dangling link")
entry_cases=("folder fresh" "pipe fresh" "link fresh" "dangling fresh" "link stopped")
for i in "${!entry_cases[@]}"; do
    read -r kind before <<<"${entry_cases[i]}"
    base=$work/entry-$i W=$base/W S=$base/S
    label="${entry_label[$kind]} at $new, $before"
    failed_before=$failures
    mkdir -p "$W" "$S"
    echo "the user's own file" >"$base/victim"
    cp "$base/victim" "$base/victim.was"
    if [ "$before" = stopped ]; then
        (cd "$W" && NUMBROOK_TEST_STOP_AFTER_WRITE=3 timeout $limit "$numbrook" "${pi_args[@]}" </dev/null >stop.log 2>&1)
        status=$?
        [ "$status" -eq 86 ] || { fail "$label: the stopped run ended with $status"; continue; }
        ckpt_sum=$(md5sum <"$W/$ckpt")
    fi
    case $kind in
    folder) mkdir "$W/$new" && cp "$base/victim" "$W/$new/mine" ;;
    pipe) mkfifo "$W/$new" ;;
    link) ln -s "$base/victim" "$W/$new" ;;
    dangling) ln -s "$base/nowhere" "$W/$new" ;;
    esac
    entry=$(snapshot "$W" | grep -F "$new")
    (cd "$W" && echo | timeout $limit "$numbrook" "${pi_args[@]}" >run.log 2>&1)
    status=$?
    [ "$status" -eq 124 ] && fail "$label: the run hung (still going after $limit s)"
    [ "$status" -eq 1 ] || fail "$label: the run ended with $status, expected 1"
    way_out="Move or delete that entry and start again."
    [ "$before" = stopped ] && way_out="Move or delete that entry and start again; the checkpoint is kept."
    said_lines "$label" "$W/run.log" \
        "The entry $W/$new is ${entry_kind[$kind]}, not a file this program wrote, so the run leaves it as it is." \
        "$way_out"
    [ "$(snapshot "$W" | grep -F "$new")" = "$entry" ] || fail "$label: the entry changed"
    cmp -s "$base/victim" "$base/victim.was" || fail "$label: the user's file was written"
    [ -e "$base/nowhere" ] && fail "$label: the dangling link was written through"
    [ -n "$(find "$W" -name '*(set aside*')" ] && fail "$label: set aside: $(ls "$W")"
    [ -e "$W/Pi - Dec - Chudnovsky.txt" ] && fail "$label: the refused run wrote digits"
    if [ "$before" = stopped ]; then
        [ -f "$W/$ckpt" ] && [ "$(md5sum <"$W/$ckpt")" = "$ckpt_sum" ] || fail "$label: the checkpoint changed"
        rm -f "$W/$new"
        resumed_here "$label, the entry removed" "$base"
    else
        [ -e "$W/$ckpt" ] && fail "$label: the refused run wrote a checkpoint"
        [ -z "$(find "$S" -name '*.nsf')" ] || fail "$label: the refused run saved records"
    fi
    done_text="refused by its kind, left as it was"
    [ "$before" = stopped ] && done_text+=", the checkpoint kept; the entry removed, resumed"
    [ "$failures" -eq "$failed_before" ] && echo "$label: $done_text"
    rm -rf "$base"
done

# ---- An entry put at a digit file's temporary name ----
# A swap run held inside its first digit write (half of it on disk), its temporary file moved away and a
# user's regular file put at its name: the commit must not rename that file into the digit file's place.
# Refused by its kind, left standing, the checkpoint kept; with the entry gone the run resumes.
base=$work/digit-temporary W=$base/W S=$base/S
label="a user's file at the digit file's temporary name"
failed_before=$failures
mkdir -p "$W" "$S"
users="" temporary=""
(cd "$W" && NUMBROOK_TEST_HOLD="digits:$hold" exec timeout $limit "$numbrook" "${pi_args[@]}" \
    </dev/null >run.log 2>&1) 9>"$hold/held" &
run=$!
track "$run"
if hold_wait "$hold"; then
    found=("$W/Pi - Dec - Chudnovsky.txt".*.tmp)
    if [ "${#found[@]}" -eq 1 ] && [ -f "${found[0]}" ]; then
        temporary=${found[0]}
        mv "$temporary" "$base/moved.tmp"
        printf 'the user\x27s own bytes\n\0\377' >"$temporary"
        users=$(md5sum <"$temporary")
    else
        fail "$label: no one temporary digit file in W while held: ${found[*]}"
    fi
    hold_release
else
    fail "$label: the run ended before its digit write"
fi
wait "$run"
status=$?
[ "$status" -eq 1 ] || fail "$label: the run ended with $status, expected 1"
said_lines "$label" "$W/run.log" \
    "The entry $temporary is a regular file, not a file this program wrote, so the run leaves it as it is." \
    "Move or delete that entry and start again; the checkpoint is kept."
[ -e "$W/Pi - Dec - Chudnovsky.txt" ] && fail "$label: a digit file was committed ($(stat -c %s "$W/Pi - Dec - Chudnovsky.txt") bytes)"
[ -n "$users" ] && [ "$(md5sum 2>/dev/null <"$temporary")" = "$users" ] ||
    fail "$label: the user's file was not left as it was"
[ -f "$W/$ckpt" ] || fail "$label: the checkpoint was not kept"
rm -f "$temporary"
resumed_here "$label, the entry removed" "$base"
[ "$failures" -eq "$failed_before" ] && echo "$label: refused by its kind, left standing, the checkpoint kept; removed, resumed"
rm -rf "$base"

# ---- benchio refuses a memory size custom refuses ----
dir=$work/benchio
mkdir -p "$dir"
failed_before=$failures
for command in custom benchio; do
    args=(custom pi -dec:$digits -M:16E)
    [ "$command" = benchio ] && args=(benchio -M:16E)
    out=$(cd "$dir" && timeout $limit "$numbrook" "${args[@]}" </dev/null 2>&1 | strip)
    status=${PIPESTATUS[0]}
    [ "$status" -eq 1 ] || fail "$command -M:16E: status $status, expected 1"
    grep -qxF "Error: Parameter out of range" <<<"$out" || fail "$command -M:16E: not refused as out of range"
    [ -z "$(ls -A "$dir")" ] || fail "$command -M:16E: left $(ls -A "$dir")"
done
[ "$failures" -eq "$failed_before" ] && echo "benchio -M:16E: refused as custom refuses it, nothing left"

end_checks "resumes that cannot go on: status 1, the file and its folder named, every file kept, then resumed"
