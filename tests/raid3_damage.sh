#!/usr/bin/env bash
# A swap-mode run on a RAID 3 group of three folders (two data paths and the parity path), stopped right
# after a checkpoint write, and a piece file of a kept number damaged on disk before the restart:
#   - emptied or cut short on a data path: the resume reports the read fault, repairs it from parity
#     without asking and ends with the right digits and status 0;
#   - two pieces of one number emptied, more than parity rebuilds: the resume is refused before any read
#     (status 1, no question asked), naming the first piece and its length against the saved one, every
#     file kept; with the pieces put back, the next start resumes to the right digits;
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

# Name, size and checksum of every file below a folder, the run logs left out.
snapshot() { (cd "$1" && find . -type f ! -name '*.log' -printf '%P %s ' -exec md5sum {} \; | sort); }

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

# Cut short, emptied or to half its length and 1000 bytes: repaired from parity.
for cut in emptied truncated; do
    short="$work/$cut"
    before=$failures
    stopped "$short"
    piece=$(piece_of "$short")
    if [ -z "$piece" ]; then
        fail "no kept number on the first data path after write $stop_at"
        continue
    fi
    size=$(stat -c %s "$piece")
    chmod u+w "$piece"
    truncate -s $([ "$cut" = emptied ] && echo 0 || echo $((size / 2 + 1000))) "$piece"
    chmod a-w "$piece"
    left=$(stat -c %s "$piece")
    resume "$short" '\n'
    [ "$status" -eq 0 ] || fail "$cut: the resume ended with status $status"
    grep -q "^Resuming" <<<"$out" || fail "$cut: the start did not resume"
    grep -qF "An I/O Read Fault has been detected. Recovering from parity." <<<"$out" ||
        fail "$cut: no read fault reported"
    grep -qF "File: $piece" <<<"$out" || fail "$cut: the damaged file is not named"
    digits_right "$short" "$cut"
    [ "$failures" -eq "$before" ] &&
        echo "a piece of $size bytes cut to $left ($cut): repaired from parity, digits right"
done

# Two pieces of one number emptied: refused by name, then put back.
two="$work/two"
before=$failures
stopped "$two"
piece=$(piece_of "$two")
other=$([ -n "$piece" ] && find "$two/d1" -type f -name "$(basename "$piece")")
if [ -z "$piece" ] || [ -z "$other" ]; then
    fail "no kept number on both data paths after write $stop_at"
else
    size=$(stat -c %s "$piece")
    for p in "$piece" "$other"; do mv "$p" "$p.aside" && : >"$p"; done
    files=$(snapshot "$two")
    resume "$two" '\n'
    [ "$status" -eq 1 ] || fail "two emptied: status $status, expected 1"
    msg=$(tr '\n' ' ' <<<"$out")
    for text in "Unable to open file." "Cannot resume computation. The saved number " \
        "cannot be opened: the file $(basename "$piece") in the folder $(dirname "$piece"): it is 0 bytes long, not the $(grouped "$size") bytes it was saved with." \
        "Every file is kept: restore that file and start again to resume."; do
        grep -qF -- "$text" <<<"$msg" || fail "two emptied: no '$text' in: $(tail -c 600 <<<"$msg")"
    done
    for bad in "Read Fault" "What do you wish to do?"; do
        grep -qF "$bad" <<<"$msg" && fail "two emptied: '$bad' was printed"
    done
    [ "$(snapshot "$two")" = "$files" ] || fail "two emptied: files changed by the refused start"
    for p in "$piece" "$other"; do mv "$p.aside" "$p"; done
    resume "$two" '\n'
    [ "$status" -eq 0 ] || fail "two put back: the resume ended with status $status"
    digits_right "$two" "two put back"
    [ "$failures" -eq "$before" ] &&
        echo "two pieces of a number emptied: refused by name, every file kept; put back: resumed, digits right"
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
