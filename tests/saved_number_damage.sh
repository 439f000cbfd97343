#!/usr/bin/env bash
# Saved numbers changed on disk between a stop and the restart: a swap run of Pi stopped right after a
# checkpoint write (the test seam NUMBROOK_TEST_STOP_AFTER_WRITE), bytes of one of its saved numbers
# changed, then any command started in the folder: it must refuse to resume (status 1, the number and its
# file named) and leave every file as it was. With the bytes put back the same command resumes and ends
# with the known digits. Then checkpoint files that cannot be read at all (empty, cut short, garbage) are
# named by every command instead of ending in a bare parse error.
#   saved_number_damage.sh <path to numbrook> <pi_positions.txt>
set -uo pipefail

numbrook=$(realpath "$1")
fixture=$(realpath "$2")
source "$(dirname "$0")/check_support.sh"
ckpt="numbrook Checkpoint File.txt"
digits=1000000

# Name, size and checksum of every file below a folder, the run logs left out.
snapshot() { (cd "$1" && find . -type f ! -name '*.log' -printf '%P %s ' -exec md5sum {} \; | sort); }

# The L of a record's entry in the checkpoint.
stored_words() {
    iconv -f UTF-16LE -t UTF-8 "$1/$ckpt" | tr -d '\r' |
        awk -v f="$2" '$0 == f { hit = 1 } hit && $1 == "L" { print $3; exit }'
}

# Inverts <count> bytes of <file> at <offset> in place.
flip_bytes() {
    local file=$1 offset=$2 count=$3 hex
    hex=$(od -An -tx1 -j "$offset" -N "$count" "$file" | tr -d ' \n')
    [ ${#hex} -eq $((2 * count)) ] || { fail "$file: no $count bytes at $offset"; return 1; }
    chmod u+w "$file"
    local out="" i
    for ((i = 0; i < count; i++)); do out+=$(printf '\\x%02x' $((0xff ^ 16#${hex:2*i:2}))); done
    printf "$out" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# Case table: layout (raid0: a group of two folders, where the series is cut out of core and its engine
# saves its own numbers; default: the working folder), the write to stop after, the record changed, where
# (low: the ninth word of its first piece; top: the top byte of its top word, default layout only) and
# how many bytes.
cases=(
    "raid0 2 P0 low 4"
    "raid0 9 SeriesP low 4"
    "raid0 11 InvSqrt low 1"
    "default 10 Series top 1"
    "default 12 Pi low 4"
)

for row in "${cases[@]}"; do
    read -r layout stop record where count <<<"$row"
    label="$layout, stopped after write $stop, $count byte(s) of $record ($where)"
    dir=$work/$layout-$stop
    mkdir -p "$dir"
    swap=()
    [ "$layout" = raid0 ] && { mkdir -p "$dir/d1" "$dir/d2"; swap=(-swap:raid0 "$dir/d1" "$dir/d2"); }
    (cd "$dir" && NUMBROOK_TEST_STOP_AFTER_WRITE=$stop "$numbrook" custom pi -dec:$digits -hex:0 -T:2 -M:64m \
        -mode:swap "${swap[@]}" </dev/null >run.log 2>&1)
    status=$?
    [ "$status" -eq 86 ] || { fail "$label: the stopped run ended with $status"; tail -5 "$dir/run.log"; continue; }
    file=$(find "$dir" -name "nbr_checkpoint*_$record.nsf" | sort | head -1)
    [ -n "$file" ] || { fail "$label: no saved $record"; continue; }
    offset=64
    if [ "$where" = top ]; then
        words=$(stored_words "$dir" "$(basename "$file")")
        [ -n "$words" ] || { fail "$label: no entry for $(basename "$file")"; continue; }
        offset=$((8 * (words - 1) + 7))
    fi
    cp "$file" "$work/original.nsf"
    flip_bytes "$file" "$offset" "$count" || continue
    cmp -s "$file" "$work/original.nsf" && { fail "$label: the bytes did not change"; continue; }
    before=$(snapshot "$dir")
    failed_before=$failures

    (cd "$dir" && echo | "$numbrook" about >refused.log 2>&1)
    status=$?
    [ "$status" -eq 1 ] || fail "$label: the damaged restart ended with $status, expected 1"
    msg=$(strip <"$dir/refused.log" | tr '\n' ' ')
    grep -q "The saved number $record of .* in the file $(basename "$file") has changed since it was saved" <<<"$msg" ||
        fail "$label: no message naming $record and its file: $(tail -c 400 <<<"$msg")"
    [ -e "$dir/Pi - Dec - Chudnovsky.txt" ] && fail "$label: digits written from a damaged number"
    [ "$(snapshot "$dir")" = "$before" ] || fail "$label: files changed by the refused restart"

    cp "$work/original.nsf" "$file"
    (cd "$dir" && echo | "$numbrook" about >resumed.log 2>&1) || {
        fail "$label: the restored restart failed"; strip <"$dir/resumed.log" | tail -5; continue; }
    grep -q Resuming "$dir/resumed.log" || fail "$label: the restored restart did not resume"
    check_pi_digits "$dir/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
    [ -z "$(find "$dir" -name '*.nsf' -o -name "$ckpt")" ] || fail "$label: files left after the resumed run"
    [ "$failures" -eq "$failed_before" ] && echo "$label: refused, every file kept; restored, resumed to the known digits"
    rm -rf "$dir"
done

# Checkpoint files no reader can start on, with two commands that otherwise never compute.
dir=$work/unreadable
mkdir -p "$dir"
valid=$work/valid.txt
(cd "$dir" && NUMBROOK_TEST_STOP_AFTER_WRITE=1 "$numbrook" custom pi -dec:$digits -hex:0 -T:2 -M:64m -mode:swap \
    </dev/null >run.log 2>&1)
cp "$dir/$ckpt" "$valid" || fail "no checkpoint to cut short"
size=$(stat -c %s "$valid" 2>/dev/null || echo 0)
for kind in empty cut-short cut-in-hash-line garbage; do
    case $kind in
    empty) : >"$dir/$ckpt" ;;
    cut-short) head -c $((size / 2 / 2 * 2)) "$valid" >"$dir/$ckpt" ;;
    cut-in-hash-line) head -c $((size - 21)) "$valid" >"$dir/$ckpt" ;;
    garbage) head -c 4096 /dev/urandom >"$dir/$ckpt" ;;
    esac
    cp "$dir/$ckpt" "$work/bad.txt"
    for command in about validate; do
        (cd "$dir" && echo | "$numbrook" $command >"$command.log" 2>&1)
        status=$?
        [ "$status" -eq 1 ] || fail "$kind checkpoint, $command: status $status, expected 1"
        msg=$(strip <"$dir/$command.log" | tr '\n' ' ')
        grep -qF "The checkpoint file $dir/$ckpt cannot be read: " <<<"$msg" ||
            fail "$kind checkpoint, $command: the file is not named: $(tail -c 300 <<<"$msg")"
        grep -qF "Deleting it abandons the unfinished computation." <<<"$msg" ||
            fail "$kind checkpoint, $command: no word on deleting it"
        grep -qF "Unexpected end of string" <<<"$msg" && fail "$kind checkpoint, $command: a bare parse error"
        cmp -s "$dir/$ckpt" "$work/bad.txt" || fail "$kind checkpoint, $command: the file changed"
    done
done
end_checks "saved numbers: damage refused with every file kept, restored ones resumed; unreadable checkpoints named"
