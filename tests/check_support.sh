# Shared by the whole-program checks that source it: a temporary folder removed at exit (after the
# script's own before_cleanup, when it defines one), failure counting and the end report.
#   source check_support.sh; ...; fail "what went wrong"; ...; end_checks "summary line"

work=$(mktemp -d)
check_support_dir=$(dirname "${BASH_SOURCE[0]}")

# start_time <pid>: the process's start time in clock ticks since boot (field 22 of its stat line, after
# the command name, which may hold spaces and parentheses); fails when there is no such process.
start_time() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    set -- $stat
    echo "${20}"
}

# Processes a check started that may outlive a failing check, ended at exit: `track <pid>...` (a process)
# and `track_group <pgid>` (a process group of its own, set -m). A process id comes back for another
# process soon on a busy machine (ids wrap at 32,768 here), and checks run side by side: an id is ended
# only while it still names the process that was tracked, a group only while its leader is that process or
# gone (members left keep the group's id from being given out again).
started=()
track() {
    local p t
    for p in "$@"; do
        t=$(start_time "$p") && started+=("$p:$t")
    done
}
track_group() {
    local t
    t=$(start_time "$1") && started+=("-$1:$t")
}
cleanup() {
    local entry id then now
    [ -n "${deadline_pid:-}" ] && kill "$deadline_pid" 2>/dev/null
    for entry in "${started[@]}"; do
        id=${entry%%:*} then=${entry#*:}
        if now=$(start_time "${id#-}"); then
            [ "$now" = "$then" ] && kill -KILL -- "$id" 2>/dev/null
        elif [ "${id:0:1}" = - ]; then
            kill -KILL -- "$id" 2>/dev/null
        fi
    done
    if declare -F before_cleanup >/dev/null; then before_cleanup; fi
    rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
strip() { sed 's/\x1b\[[0-9;]*m//g'; }

# Prints the summary, or the failure count and status 1.
end_checks() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failed"
        exit 1
    fi
    echo "$1"
}

# grouped <number>: 1234567 -> 1,234,567, as the program prints sizes.
grouped() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }

# check_pi_digits <file> <digits> <pi_positions.txt>: the file holds "3." and exactly <digits> digits, and
# the 50 digits ending at the last fixture position inside it are the known ones.
check_pi_digits() {
    local file=$1 digits=$2 fixture=$3 size pos want got
    size=$(stat -c %s "$file" 2>/dev/null || echo 0)
    [ "$size" -eq $((digits + 2)) ] || { fail "$file: $size bytes, expected $((digits + 2))"; return; }
    read -r pos want < <(awk -v d="$digits" '$1 !~ /^#/ && $1 <= d { p = $1; w = $2 } END { print p, w }' "$fixture")
    [ -n "$want" ] || { fail "$fixture: no known digits up to position $digits"; return; }
    got=$(dd if="$file" bs=1 skip=$((2 + pos - 50)) count=50 status=none)
    [ "$got" = "$want" ] || fail "$file: digits ending at $pos are $got, expected $want"
}

# Test holds (NUMBROOK_TEST_HOLD=<point>:<folder>, runtime/test_hold.h): a run waits at a point until the
# test lets it go, so a test acts there every time instead of racing the run to it.
#   hold_prepare <folder>                       the FIFOs, once per script
#   NUMBROOK_TEST_HOLD=<point>:<folder> <run> 9>"<folder>/held" &
#                                               the run holds "held" open, so its end also ends a wait
#   hold_wait <folder>                          blocks until the run holds (0) or has ended (1)
#   hold_release                                lets the held run go on
hold_prepare() {
    mkdir -p "$1"
    mkfifo "$1/held" "$1/release"
    # Open here for the script's life: the run's open of it does not wait, its read waits for a byte.
    exec {hold_release_fd}<>"$1/release"
}
hold_wait() {
    local fd line
    exec {fd}<"$1/held"
    read -r line <&"$fd"
    exec {fd}<&-
    [ -n "$line" ]
}
# One byte: a held run reads one, and a byte more would let the next held run through without holding.
hold_release() { printf g >&"$hold_release_fd"; }

# A deadline for a failure, never for a pass: a step of a check that has not ended after <seconds> (many
# times what it takes on a loaded machine) gets what each process of the check is waiting on printed, and
# those processes ended (deadline.sh), so the check fails with that report instead of hanging until its
# timeout.
#   deadline_start <seconds> <what>; <the step>; deadline_end    (deadline_end fails when it fired)
deadline_start() {
    bash "$check_support_dir/deadline.sh" "$1" "$2" "$$" &
    deadline_pid=$!
    deadline_what=$2
}
deadline_end() {
    kill "$deadline_pid" 2>/dev/null
    wait "$deadline_pid" 2>/dev/null
    [ $? -eq "$deadline_fired" ] && fail "$deadline_what: ended by its deadline"
    deadline_pid=""
}
deadline_fired=3  # deadline.sh's status when it fired
