#!/usr/bin/env bash
# Resumes that cannot go on: a table of whole-program cases, each a swap run of Pi stopped right after a
# checkpoint write (the test seam NUMBROOK_TEST_STOP_AFTER_WRITE), something on disk changed, then any
# command started in the folder. It must end with status 1 and words that name what is wrong and where,
# free nothing twice and keep every file; put back, the same command resumes to the known digits.
#   - A saved record removed, or replaced by a folder, a named pipe (the open must not hang) or a link to
#     a device, after other records were loaded: the record, its file, its folder and the reason named.
#     Cut short or emptied: its length against the saved one, before any read takes it for a failing disk.
#   - The swap folder full at the resume (a tmpfs; skipped without the right to mount one).
#   - The output folder removed: "Unable to write to path." with the path and the reason.
#   - The checkpoint path a folder or a named pipe: named as such, not "it is empty", and no hang.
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

# ---- The checkpoint path not a file ----
for kind in folder pipe; do
    dir=$work/checkpoint-$kind
    failed_before=$failures
    mkdir -p "$dir"
    if [ "$kind" = folder ]; then mkdir "$dir/$ckpt"; else mkfifo "$dir/$ckpt"; fi
    what=$([ "$kind" = folder ] && echo "a folder" || echo "a named pipe")
    refused "checkpoint path $what" "$dir" \
        "The checkpoint file $dir/$ckpt cannot be read: it is $what, not a regular file."
    [ "$failures" -eq "$failed_before" ] && echo "checkpoint path $what: named as $what"
done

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
