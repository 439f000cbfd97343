#!/usr/bin/env bash
# Whole-program check of the two swap tools through the launcher, in temporary folders: the I/O Performance
# Analysis ("benchio" on a RAID 0 group of two folders, main menu item 2, custom menu option 11) runs every
# pass and prints the verdict its measured ratio calls for; bad "benchio" arguments, and two paths that are
# one folder, end with status 1 before anything is measured; Test Swap Multiply (Advanced Options item 3)
# squares and multiplies 50,000-digit (HNT) and 1,000,000-digit (VST) operands on a RAID 0 group of two
# folders. No "nbr_" file is left.
#   swap_tools.sh <path to numbrook> [digits ...]   (default 50000 1000000)
set -uo pipefail

launcher=$(realpath "$1")
shift
sizes=("$@")
[ "${#sizes[@]}" -gt 0 ] || sizes=(50000 1000000)
source "$(dirname "$0")/check_support.sh"

expect_line() { grep -aqF -- "$2" <<<"$OUT" || fail "$1: missing '$2'"; }
expect_no_line() { ! grep -aqF -- "$2" <<<"$OUT" || fail "$1: unexpected '$2'"; }
# The whole text, line breaks included, in one piece.
expect_text() { [[ "$OUT" == *"$2"* ]] || fail "$1: missing '$2'"; }
# Runs the launcher in the work folder with the given input; OUT is its output without colours, STATUS its status.
run() {
    local input=$1
    shift
    OUT=$(cd "$work" && printf '%b' "$input" | "$launcher" "$@" 2>&1 | strip | tr '\r' '\n')
    STATUS=$?
}
no_swap_files() {
    local left
    left=$(find "$work" -name 'nbr_*')
    [ -z "$left" ] || fail "$1: files left: $left"
}

# Every pass, and the verdict of the printed ratio (grades R < 0.5 <= Y < 1 <= G < 1.5 <= T < 3 <= B).
check_analysis() {
    local name=$1
    [ "$STATUS" -eq 0 ] || fail "$name: status $STATUS"
    # Each pass's label with a speed after it.
    for label in "Sequential Write:" "Sequential Read:" "Threshold Strided Write:" "Threshold Strided Read:" \
                 "    Computation:" "    Disk I/O   :"; do
        grep -aqE "^$label +[0-9.]+ (bytes|KiB|MiB|GiB|TiB)/s" <<<"$OUT" || fail "$name: no speed after '$label'"
    done
    expect_line "$name" "Notes:"
    local ratio verdict
    ratio=$(grep -a "    Ratio      :  " <<<"$OUT" | sed 's/.*:  //')
    [ -n "$ratio" ] || { fail "$name: no ratio"; return; }
    verdict=$(awk -v x="$ratio" 'BEGIN {
        if (x < 0.5) print "very poor compared to the CPU performance.";
        else if (x < 1.0) print "unable to keep up with the CPU(s).";
        else if (x < 1.5) print "barely able to keep up with the CPU(s).";
        else if (x < 3.0) print "none";
        else print "sufficient disk bandwidth to handle any computation"; }')
    if [ "$verdict" = none ]; then
        expect_no_line "$name" "  - The overall I/O"
        expect_no_line "$name" "  - This machine has"
    else
        expect_line "$name" "$verdict"
    fi
    no_swap_files "$name"
}

mkdir -p "$work/d0" "$work/d1"

# The command on RAID 0 over two folders; 64 MiB is raised to twice the I/O buffers (2 x 64 MiB).
run "" benchio -M:64M -T:2 -minIO:64K -swap:raid0 "$work/d0" "$work/d1"
check_analysis "benchio -swap:raid0"

# Main menu item 2: 100 MB becomes the least memory, 128 MiB, with a file of 1 GiB; 2 threads.
run "2\n1\n100MB\n3\n2\n0\n"
check_analysis "main menu item 2"
expect_line "main menu item 2" "   1  Memory:           128 MiB"
expect_line "main menu item 2" "      Swap file Size:  1.00 GiB"
expect_line "main menu item 2" "   3  Threads:    2"

# Custom menu option 11 in swap mode without a swap configuration: the default path for the benchmark only.
run "3\n8\n2\n13\n64M\n11\n\n9\n\n"
[ "$STATUS" -eq 1 ] || fail "custom option 11: status $STATUS, expected 1 (the input ends in the menu)"
STATUS=0
check_analysis "custom option 11"
grep -aqF "No swap configuration set. Will use default path." <<<"${OUT##*Notes:}" ||
    fail "custom option 11: the borrowed configuration was kept"

# Refused before anything is measured; "\n" in a message is a line break. A relative path is named from
# the working folder.
here=$(cd "$work" && pwd -P)
table=(
    "-x|Skipping unrecognized command: -x"
    "-T:4 -M:1G X|Skipping unrecognized command: X"
    "-swap:raid5 d0|Unrecognized mode"
    "-swap:raid0 /proc/none|This path is not writable.\n/proc/none: No such file or directory"
    "-swap:raid0 d0 missing|This path is not writable.\n$here/missing: No such file or directory"
    "-swap:raid0|Expected more parameters."
)
for row in "${table[@]}"; do
    IFS='|' read -r args message <<<"$row"
    read -r -a words <<<"$args"
    run "" benchio -M:64M "${words[@]}"
    [ "$STATUS" -eq 1 ] || fail "benchio $args: status $STATUS, expected 1"
    printf -v text '%b' "$message"
    expect_text "benchio $args" "$text"
    expect_no_line "benchio $args" "Sequential"
    [ -z "$(find "$work" -type f)" ] || fail "benchio $args: made $(find "$work" -type f)"
done

# Two paths that are one folder (a link makes one the other): refused as that, never run on the one folder
# twice, before anything is measured; the link and the folder stay.
mkdir -p "$work/d0/nbs-00-0" "$work/dl"
ln -s "$work/d0/nbs-00-0" "$work/dl/nbs-01-0"
run "" benchio -M:64M -T:2 -minIO:64K -swap:raid0 d0 dl
[ "$STATUS" -eq 1 ] || fail "benchio on one folder twice: status $STATUS, expected 1"
expect_line "benchio on one folder twice" \
    "The swap folders $here/d0/nbs-00-0 and $here/dl/nbs-01-0 are one folder (the same device and inode)"
expect_line "benchio on one folder twice" "Give each path a folder of its own and start again; nothing was claimed."
expect_no_line "benchio on one folder twice" "Another computation"
expect_no_line "benchio on one folder twice" "Sequential"
[ -L "$work/dl/nbs-01-0" ] && [ -d "$work/d0/nbs-00-0" ] || fail "benchio on one folder twice: the link or its folder changed"
[ -z "$(find "$work" -type f)" ] || fail "benchio on one folder twice: made $(find "$work" -type f)"
rm -r "$work/dl"

# Test Swap Multiply: square and product at each size on RAID 0 over d0 and d1, the least memory.
for digits in "${sizes[@]}"; do
    for type in 0 1; do
        name="Test Swap Multiply $digits type $type"
        run "5\n3\n\n1\n$type\n2\n$digits\n7\n1\n5\n2\n2\n$work/d0\n$work/d1\n0\n"
        [ "$STATUS" -eq 0 ] || fail "$name: status $STATUS"
        expect_line "$name" "Test Succeeded"
        expect_no_line "$name" "Test Failed"
        actual=$(grep -a "^Actual Hash  : " <<<"$OUT" | sed 's/.*: //')
        expected=$(grep -a "^Expected Hash: " <<<"$OUT" | sed 's/.*: //')
        [ -n "$actual" ] && [ "$actual" = "$expected" ] || fail "$name: hashes '$actual' and '$expected'"
        no_swap_files "$name"
        grep -aq "Compute Time:  " <<<"$OUT" && echo "$name: $(grep -a 'Compute Time:' <<<"$OUT")"
    done
done

end_checks "swap tools: I/O analysis (command, main menu, custom option 11), ${#table[@]} refused argument lists, Test Swap Multiply at ${sizes[*]} digits"
