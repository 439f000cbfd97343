#!/usr/bin/env bash
# Saved numbers changed on disk between a stop and the restart: a swap run of Pi stopped right after a
# checkpoint write (the test seam NUMBROOK_TEST_STOP_AFTER_WRITE), one of its saved numbers changed, then
# any command started in the folder: it must refuse to resume (status 1, the number and its file named)
# and leave every file as it was. With the bytes put back the same command resumes and ends with the known
# digits. The changes include those a residue of the words modulo 2^61-1 cannot see (2^64 = 8 there, so
# word weights repeat every 61 words and bit weights every 61 bits): 4 KiB blocks 61 blocks apart
# exchanged, two bits 61 apart flipped opposite ways, 2^61-1 added to a word. Then checkpoint files that
# cannot be read at all (empty, cut short, garbage) are named by every command instead of ending in a
# bare parse error.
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

# change <file> <kind> <a> [<b>]: changes a record in place (on the default path its words are the
# little-endian 64-bit words from byte 0 on; on RAID 0 the file is one piece of them). Kinds:
#   flip a b     inverts b bytes from byte a on
#   blocks a b   exchanges the 4096-byte blocks a and b
#   bits a       flips bits 1 and 62, one up and one down, of the first word from word a on where they differ
#   plus-p a     adds 2^61-1 to the first word from word a on that stays below 2^64
change() {
    chmod u+w "$1"
    python3 -c '
import struct, sys
path, kind, a = sys.argv[1], sys.argv[2], int(sys.argv[3])
b = int(sys.argv[4]) if len(sys.argv) > 4 else 0
data = bytearray(open(path, "rb").read())
word = lambda i: struct.unpack_from("<Q", data, 8 * i)[0]
def first_word(i, test):
    while 8 * i + 8 <= len(data) and not test(word(i)):
        i += 1
    if 8 * i + 8 > len(data):
        sys.exit("no word from %d on will do" % a)
    return i
if kind == "flip":
    data[a:a + b] = bytes(x ^ 0xFF for x in data[a:a + b])
elif kind == "blocks":
    first, second = bytes(data[4096 * a:4096 * (a + 1)]), bytes(data[4096 * b:4096 * (b + 1)])
    data[4096 * a:4096 * (a + 1)], data[4096 * b:4096 * (b + 1)] = second, first
elif kind == "bits":
    i = first_word(a, lambda w: (w >> 1 & 1) != (w >> 62 & 1))
    struct.pack_into("<Q", data, 8 * i, word(i) ^ (1 << 1 | 1 << 62))
elif kind == "plus-p":
    i = first_word(a, lambda w: w + (1 << 61) - 1 < 1 << 64)
    struct.pack_into("<Q", data, 8 * i, word(i) + (1 << 61) - 1)
else:
    sys.exit("unknown change " + kind)
open(path, "r+b").write(data)
' "$@"
}

# Case table: layout (raid0: a group of two folders, where the series is cut out of core and its engine
# saves its own numbers; default: the working folder), the write to stop after, the record changed and the
# change ("top": the top byte of its top word). Byte 64 is the ninth word of a record's first piece. On the
# default path write 12 keeps Pi alone, 103,816 words (203 blocks), word i worth 2^(64 (i - 103,815)): a
# change of word i reaches the digits from position about 19.3 (103,815 - i) to 64 (103,815 - i), so the
# words changed here (blocks 120 and 181, words from 80,000 and 70,000 on) reach the last digits, which
# the known digits check (at 2,000,000 digits, write 14, blocks 210 and 271 and word 200,000 do the same).
cases=(
    "raid0 2 P0 flip 64 4"
    "raid0 9 SeriesP flip 64 4"
    "raid0 11 InvSqrt flip 64 1"
    "default 10 Series flip top 1"
    "default 12 Pi flip 64 4"
    "default 12 Pi blocks 120 181"
    "default 12 Pi bits 80000"
    "default 12 Pi plus-p 70000"
)

for i in "${!cases[@]}"; do
    read -r layout stop record kind a b <<<"${cases[i]}"
    label="$layout, stopped after write $stop, $record: $kind $a${b:+ $b}"
    dir=$work/case-$i
    mkdir -p "$dir"
    swap=()
    [ "$layout" = raid0 ] && { mkdir -p "$dir/d1" "$dir/d2"; swap=(-swap:raid0 "$dir/d1" "$dir/d2"); }
    (cd "$dir" && NUMBROOK_TEST_STOP_AFTER_WRITE=$stop "$numbrook" custom pi -dec:$digits -hex:0 -T:2 -M:64m \
        -mode:swap "${swap[@]}" </dev/null >run.log 2>&1)
    status=$?
    [ "$status" -eq 86 ] || { fail "$label: the stopped run ended with $status"; tail -5 "$dir/run.log"; continue; }
    file=$(find "$dir" -name "nbr_checkpoint*_$record.nsf" | sort | head -1)
    [ -n "$file" ] || { fail "$label: no saved $record"; continue; }
    if [ "$a" = top ]; then
        words=$(stored_words "$dir" "$(basename "$file")")
        [ -n "$words" ] || { fail "$label: no entry for $(basename "$file")"; continue; }
        a=$((8 * (words - 1) + 7))
    fi
    cp "$file" "$work/original.nsf"
    change "$file" "$kind" "$a" $b || { fail "$label: the record could not be changed"; continue; }
    cmp -s "$file" "$work/original.nsf" && { fail "$label: the bytes did not change"; continue; }
    before=$(snapshot "$dir")
    failed_before=$failures

    (cd "$dir" && echo | "$numbrook" about >refused.log 2>&1)
    status=$?
    [ "$status" -eq 1 ] || fail "$label: the damaged restart ended with $status, expected 1"
    msg=$(strip <"$dir/refused.log" | tr '\n' ' ')
    grep -q "The saved number $record of .* in the file $(basename "$file") has changed since it was saved" <<<"$msg" ||
        fail "$label: no message naming $record and its file: $(tail -c 400 <<<"$msg")"
    if [ -e "$dir/Pi - Dec - Chudnovsky.txt" ]; then
        fail "$label: digits written from a damaged number"
        check_pi_digits "$dir/Pi - Dec - Chudnovsky.txt" "$digits" "$fixture"
    fi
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
