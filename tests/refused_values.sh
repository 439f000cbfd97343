#!/usr/bin/env bash
# Values a computation cannot take are refused before anything is computed, with the setter's message
# and status 1: numbers beyond 64 bits (by their digits or by their suffix) no longer wrap onto small
# accepted values, and Sqrt(2^64 - 1) no longer fails in the middle of its run. The edges that are
# accepted compute the right digits, and folder names in any language are used as typed.
#   refused_values.sh <path to numbrook>
set -uo pipefail

numbrook=$(realpath "$1")
source "$(dirname "$0")/check_support.sh"

# The expected line | the command line.
refused=(
    "Error: # of digits is out of range|custom pi -dec:18446744073709552616"
    "Error: # of digits is out of range|custom pi -dec:18446744073710m"
    "Error: # of digits is out of range|custom pi -dec:20000000000000000K"
    "Error: # of digits is out of range|custom pi -dec:1000 -hex:18446744073709551616"
    "Error: # of digits is out of range|custom pi -dec:1.5M"
    "Error: Parameter out of range|custom pi -dec:1000 -T:18446744073709551617"
    "Error: Parameter out of range|custom pi -dec:1000 -T:99999999999999999999999"
    "Error: Invalid Algorithm|custom pi -dec:1000 -algorithm:18446744073709551617"
    "Error: Invalid Algorithm|custom pi -dec:1000 -algorithm:4294967296"
    "Error: Parameter out of range|custom sqrt:18446744073709551615 -dec:1000"
    "Error: Parameter out of range|custom sqrt:18446744073709551616 -dec:1000"
    "Error: Parameter out of range|custom log:18446744073709551617 -dec:1000"
    "Error: Parameter out of range|custom arccoth:18446744073709551618 -dec:1000"
    "Error: Parameter out of range|bench 1m -T:18446744073709551617"
)
for row in "${refused[@]}"; do
    IFS='|' read -r line args <<<"$row"
    read -r -a words <<<"$args"
    out=$(cd "$work" && "$numbrook" "${words[@]}" </dev/null 2>&1 | strip)
    status=${PIPESTATUS[0]}
    [ "$status" -eq 1 ] || fail "'$args': status $status, expected 1"
    grep -qxF -- "$line" <<<"$out" || fail "'$args': no line '$line'"
    grep -qF "Begin Computation" <<<"$out" && fail "'$args': a computation started"
done

# The largest Sqrt(n) that is accepted, against digits computed independently (integer square root
# of (2^64 - 2) * 10^200).
want="4294967295.9999999997671693563461303710874391127582319055563640575948459091198851773128906298976868405895514183"
(cd "$work" && "$numbrook" custom sqrt:18446744073709551614 -dec:100 -hex:0 </dev/null >/dev/null 2>&1) ||
    fail "Sqrt(2^64 - 2): status non-zero"
got=$(cat "$work/Sqrt(18446744073709551614) - Dec - Newton.txt" 2>/dev/null)
[ "$got" = "$want" ] || fail "Sqrt(2^64 - 2): digits $got"

# A folder with letters beyond ASCII, from the command line and from the Path prompt of the menu.
for folder in "Ziffern-π" "数字 ü"; do
    mkdir -p "$work/$folder"
    (cd "$work" && "$numbrook" custom pi -dec:1000 -hex:0 -o "$work/$folder" </dev/null >"$work/o.log" 2>&1) ||
        fail "-o '$folder': status non-zero"
    [ "$(head -c 7 "$work/$folder/Pi - Dec - Chudnovsky.txt" 2>/dev/null)" = "3.14159" ] ||
        fail "-o '$folder': no digit file"
    rm -f "$work/$folder"/*
    (cd "$work" && printf '3\n3\n1000\n4\n0\n6\n%s\n0\n' "$work/$folder" | "$numbrook" >"$work/o.log" 2>&1) ||
        fail "Path prompt '$folder': status non-zero"
    [ "$(head -c 7 "$work/$folder/Pi - Dec - Chudnovsky.txt" 2>/dev/null)" = "3.14159" ] ||
        fail "Path prompt '$folder': no digit file"
    grep -qF "$work/$folder" <(strip <"$work/o.log") || fail "Path prompt '$folder': the folder is not shown as typed"
done

end_checks "refused values: ${#refused[@]} refused before computing; the accepted edges computed; non-ASCII folders used"
