#!/usr/bin/env bash
# A swap-mode run on a RAID 3 group of three folders (two data paths and the parity path), stopped right
# after a checkpoint write, and a piece file of a kept number damaged on disk before the restart:
#   - emptied on a data path: the resume reports the read fault, repairs it from parity without asking
#     and ends with the right digits and status 0;
#   - one byte changed on a data path: the resume stops at the parity mismatch, names every file of the
#     group and, answered "Quit", ends with status 1, no digit file and the checkpoint kept; with the
#     byte put back, the next start resumes to the right digits.
# Right digits: the same constant by its other algorithm in memory, and the known digits.
#   raid3_damage.sh <path to numbrook> <constants_digits.txt>
set -uo pipefail

numbrook=$(realpath "$1")
known=$(realpath "$2")
source "$(dirname "$0")/check_support.sh"
digits=1000000
stop_at=2

command=(custom e -dec:"$digits" -hex:0 -algorithm:0 -mode:swap -M:16m -T:2)

ref="$work/ram"
mkdir -p "$ref"
(cd "$ref" && "$numbrook" custom e -dec:"$digits" -hex:0 -algorithm:1 -T:2 </dev/null >run.log 2>&1) ||
    { fail "e by the other algorithm in memory: status non-zero"; end_checks ""; }
ref_dec=$(ls "$ref"/*\ -\ Dec\ -\ *.txt)
want=$(grep '^e:' "$known" | cut -d: -f2 | head -c 5002)
[ "$(head -c 5002 "$ref_dec")" = "$want" ] || fail "the reference differs from the known digits of e"

# stopped <folder>: a run stopped right after write $stop_at; the folders d0 d1 d2 (d2 holds parity).
stopped() {
    mkdir -p "$1/d0" "$1/d1" "$1/d2"
    (cd "$1" && NUMBROOK_TEST_STOP_AFTER_WRITE=$stop_at "$numbrook" "${command[@]}" -swap:raid3 "$1/d0" "$1/d1" "$1/d2" \
        </dev/null >run.log 2>&1)
    local status=$?
    [ "$status" -eq 86 ] || fail "$1: the stopped run ended with status $status"
}

# A data-path piece of a number the checkpoint keeps: the largest file below d0 (never the parity path).
piece_of() { find "$1/d0" -type f -name 'nbr_checkpoint*' -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2-; }

# resume <folder> <input>: one start in the folder; sets status and out (colours taken out).
resume() {
    out=$(cd "$1" && printf '%b' "$2" | "$numbrook" "${command[@]}" 2>&1 | strip)
    status=$?
}

digits_right() {  # folder label
    local got
    got=$(ls "$1"/*\ -\ Dec\ -\ *.txt 2>/dev/null)
    [ -n "$got" ] && cmp -s "$got" "$ref_dec" || fail "$2: the digits differ from e by the other algorithm"
    [ -z "$(find "$1/d0" "$1/d1" "$1/d2" -type f)" ] || fail "$2: files left on the swap folders"
    [ ! -f "$1/numbrook Checkpoint File.txt" ] || fail "$2: the checkpoint was left"
}

# Emptied: repaired from parity.
short="$work/short"
stopped "$short"
piece=$(piece_of "$short")
if [ -z "$piece" ]; then
    fail "no kept number on the first data path after write $stop_at"
else
    size=$(stat -c %s "$piece")
    chmod u+w "$piece"
    truncate -s 0 "$piece"
    chmod a-w "$piece"
    resume "$short" '\n'
    [ "$status" -eq 0 ] || fail "emptied: the resume ended with status $status"
    grep -q "^Resuming" <<<"$out" || fail "emptied: the start did not resume"
    grep -qF "An I/O Read Fault has been detected. Recovering from parity." <<<"$out" ||
        fail "emptied: no read fault reported"
    grep -qF "File: $piece" <<<"$out" || fail "emptied: the damaged file is not named"
    before=$failures
    digits_right "$short" "emptied"
    [ "$failures" -eq "$before" ] && echo "a piece of $size bytes cut to nothing: repaired from parity, digits right"
fi

# One byte changed: a parity mismatch, then the byte put back.
flipped="$work/flipped"
stopped "$flipped"
piece=$(piece_of "$flipped")
if [ -z "$piece" ]; then
    fail "no kept number on the first data path after write $stop_at"
else
    at=$(( $(stat -c %s "$piece") / 3 ))
    old=$(od -An -tu1 -j "$at" -N1 "$piece" | tr -d ' ')
    chmod u+w "$piece"
    printf "\\$(printf '%03o' $(( old ^ 0x5a )))" | dd of="$piece" bs=1 seek="$at" conv=notrunc status=none
    resume "$flipped" '\n1\n\n'
    [ "$status" -eq 1 ] || fail "byte changed: status $status, expected 1"
    grep -qF "A parity mismatch has been detected." <<<"$out" || fail "byte changed: no parity mismatch reported"
    for p in "$flipped/d0" "$flipped/d1" "$flipped/d2"; do
        grep -qF "$p/" <<<"$out" || fail "byte changed: the files of $p are not named"
    done
    ! ls "$flipped"/*\ -\ Dec\ -\ *.txt >/dev/null 2>&1 || fail "byte changed: a digit file was written"
    [ -f "$flipped/numbrook Checkpoint File.txt" ] || fail "byte changed: the checkpoint is gone"
    printf "\\$(printf '%03o' "$old")" | dd of="$piece" bs=1 seek="$at" conv=notrunc status=none
    chmod a-w "$piece"
    resume "$flipped" '\n'
    [ "$status" -eq 0 ] || fail "byte put back: the resume ended with status $status"
    before=$failures
    digits_right "$flipped" "byte put back"
    [ "$failures" -eq "$before" ] && echo "a byte changed: parity mismatch, quit with status 1; put back: resumed, digits right"
fi

end_checks "RAID 3 pieces damaged on disk between a stop and the resume: repaired, or refused until put back"
