#!/usr/bin/env bash
# Full disks, on small tmpfs mounts: every file the program cannot write completely ends the run with
# status 1 and a message naming the path and the system's reason, and leaves no file under a final name
# (nor a temporary one). Needs root for the mounts; without it the script skips (status 77).
#   full_disk.sh <path to numbrook>
set -uo pipefail

numbrook=$(realpath "$1")
source "$(dirname "$0")/check_support.sh"
mounts=()
before_cleanup() { for m in "${mounts[@]}"; do umount "$m"; done; }

# tmpfs <name> <size>: a fresh tmpfs of that size at $work/<name>.
tmpfs() {
    mkdir -p "$work/$1"
    if ! mount -t tmpfs -o "size=$2" tmpfs "$work/$1" 2>/dev/null; then
        echo "SKIP: cannot mount a tmpfs here (root is needed); full-disk cases not run"
        exit 77
    fi
    mounts+=("$work/$1")
}
fill() { dd if=/dev/zero of="$1/filler" bs=4k >/dev/null 2>&1; true; }

# run <case> <working folder> <failing path> <checked folder> args...
# Status 1, the failing path and the reason in the report, nothing of the run under <checked folder>.
run() {
    local name=$1 cwd=$2 path=$3 folder=$4
    shift 4
    local out status
    out=$(cd "$cwd" && "$numbrook" "$@" </dev/null 2>&1 | strip)
    status=${PIPESTATUS[0]}
    [ "$status" -eq 1 ] || fail "$name: status $status, expected 1"
    grep -qF -- "$path" <<<"$out" || fail "$name: the message does not name $path"
    grep -qF "No space left on device" <<<"$out" || fail "$name: the message does not give the reason"
    grep -qF "Error writing to file." <<<"$out" || fail "$name: no write error reported"
    grep -qF "Result File:" <<<"$out" && fail "$name: a result file was announced"
    grep -qF "Memory leak detected" <<<"$out" && fail "$name: a leak was reported on the error path"
    local left
    left=$(find "$folder" -type f ! -name filler | sed "s|^$folder/||")
    [ -z "$left" ] || fail "$name: files left behind: $left"
    LAST_OUT=$out
}

# Digits 2 KB short of room: the tail that used to be lost silently at the close.
tmpfs short 999424
run "digits 2 KB short of room" "$work" "$work/short/Pi - Dec - Chudnovsky.txt" "$work/short" \
    custom pi -dec:1000000 -hex:0 -o "$work/short"
grep -qF "digits written" <<<"$LAST_OUT" && fail "digits 2 KB short of room: 'digits written' was printed"

# A full disk: the hexadecimal file, written first, fails; the decimal one is never made.
tmpfs full 64k
fill "$work/full"
run "full disk, both digit files" "$work" "$work/full/Pi - Hex - Chudnovsky.txt" "$work/full" \
    custom pi -dec:1000000 -o "$work/full"

# Compressed files: the first .nbd fits, the second does not; the first must not stay either.
tmpfs nbd 600k
run "compressed files" "$work" "$work/nbd/Pi - Dec - Chudnovsky/Pi - Dec - Chudnovsky - 1.nbd" "$work/nbd" \
    custom pi -dec:2000000 -hex:0 -C:1000000 -o "$work/nbd"

# The report in a full working folder: the digits are complete and verified, the report cannot be made.
tmpfs report 64k
fill "$work/report"
mkdir -p "$work/digits"
run "report in a full working folder" "$work/report" "Validation - Pi - 1,000,000.txt" "$work/report" \
    custom pi -dec:1000000 -hex:0 -o "$work/digits"
size=$(stat -c %s "$work/digits/Pi - Dec - Chudnovsky.txt" 2>/dev/null || echo 0)
[ "$size" -eq 1000002 ] || fail "report in a full working folder: the verified digits are $size bytes, not 1000002"

end_checks "full disk: 4 cases, each status 1 with the path and the reason, nothing left under a final name"
