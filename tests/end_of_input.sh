#!/usr/bin/env bash
# Standard input that ends at a prompt: every prompt reachable from the main menu and the Custom Compute
# a Constant menu ends the program with "Standard input ended while waiting for an answer.", status 1
# and a bounded output. None may take the missing answer as 0 (a menu's first row starts a computation
# or a benchmark) or ask again for ever.
#   end_of_input.sh <path to numbrook>
set -uo pipefail

numbrook=$(realpath "$1")
source "$(dirname "$0")/check_support.sh"
cases=0

# The prompt the input ends at | the answers before it | the command line.
table=(
    "main menu|                        |"
    "Benchmark Pi type|0\n                 |"
    "Benchmark Pi size|0\n1\n              |"
    "Benchmark Pi power-of-two size|0\n1\n0\n |"
    "Custom menu from the main menu|3\n    |"
    "constant|3\n1\n                       |"
    "Sqrt(n) parameter|3\n1\n0\n           |"
    "ArcCoth(n) parameter|3\n1\n4\n        |"
    "algorithm|3\n2\n                      |"
    "decimal digits|3\n3\n                 |"
    "decimal digits after a refusal|3\n3\n99\n|"
    "hexadecimal digits|3\n4\n             |"
    "threads|3\n5\n                        |"
    "threads after a refusal|3\n5\n0\n     |"
    "path|3\n6\n                           |"
    "path after an unwritable folder|3\n6\n/proc\n|"
    "output format|3\n7\n                  |"
    "digits per file|3\n7\n2\n             |"
    "mode|3\n8\n                           |"
    "validator path|4\n                    |"
    "Advanced Options|5\n                  |"
    "Log(n) generator n|5\n0\n             |"
    "Log(n) generator digits|5\n0\n2\n     |"
    "I/O analysis menu|2\n                 |"
    "I/O analysis memory|2\n1\n           |"
    "I/O analysis threads|2\n3\n          |"
    "I/O analysis minimum I/O|2\n4\n      |"
    "I/O analysis after viewing the paths|2\n5\n|"
    "I/O analysis swap configuration|2\n6\n|"
    "Test Swap Multiply notice|5\n3\n     |"
    "Test Swap Multiply menu|5\n3\n\n    |"
    "Test Swap Multiply type|5\n3\n\n1\n|"
    "Test Swap Multiply digits|5\n3\n\n2\n|"
    "Test Swap Multiply threads|5\n3\n\n3\n|"
    "Test Swap Multiply threads after a refusal|5\n3\n\n3\n0\n|"
    "Test Swap Multiply swap configuration|5\n3\n\n5\n|"
    "Test Swap Multiply minimum I/O|5\n3\n\n6\n|"
    "Test Swap Multiply memory|5\n3\n\n7\n|"
    "Custom menu by command|               |custom"
    "Benchmark Pi by command|              |bench"
    "validator by command|                 |validate"
)

for row in "${table[@]}"; do
    IFS='|' read -r name answers args <<<"$row"
    answers=${answers%"${answers##*[! ]}"}
    read -r -a words <<<"$args"
    out="$work/out.txt"
    # A prompt that loops writes megabytes a second: the output is cut at 2 MB, the run at 20 s.
    status=$(cd "$work" && printf '%b' "$answers" | timeout 20 "$numbrook" "${words[@]}" 2>&1 |
        head -c 2000000 >"$out"; echo "${PIPESTATUS[1]}")
    cases=$((cases + 1))
    bytes=$(stat -c %s "$out")
    [ "$status" -eq 1 ] || fail "$name: status $status, expected 1"
    [ "$bytes" -lt 100000 ] || fail "$name: $bytes bytes of output"
    grep -aqF "Standard input ended while waiting for an answer." "$out" || fail "$name: no end-of-input message"
    grep -aqF "Begin Computation" "$out" && fail "$name: a computation started"
    grep -aqF "Sequential Write" "$out" && fail "$name: the I/O analysis started"
    grep -aqF "Reserving Working Memory" "$out" && fail "$name: Test Swap Multiply started"
    rm -f "$work"/*.txt
done

end_checks "end of input: $cases prompts, each status 1 with its message and a bounded output"
