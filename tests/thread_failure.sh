#!/usr/bin/env bash
# Runs out of threads: Pi to 10^7 digits under a virtual-memory limit (ulimit -v) that leaves room for
# the working memory but not for every thread stack. Every run must end in order, from one thread:
# no death by a signal, status 1 with exactly one error report (or, should it fit after all, status 0
# and no report).
#   thread_failure.sh <path to numbrook> [runs] [limit in KiB] [limit in KiB with -T:256]
# The default limits leave room for the working memory and a few thread stacks (210 MiB with the
# default threads, 410 MiB with 256: the working memory grows with the thread count).
set -uo pipefail

numbrook=$(realpath "$1")
runs=${2:-30}
limit=${3:-215040}
limit256=${4:-420000}
source "$(dirname "$0")/check_support.sh"
# The build the launcher starts on this machine, from the launcher's own feature report.
source "$(dirname "$0")/feature_report.sh"
read_features "$("$numbrook" </dev/null 2>&1 | strip)" || { echo "FAIL: the launcher printed no 36-line feature report"; exit 1; }
choice=$(launcher_choice)
if [ -z "$choice" ]; then
    echo "SKIP: the feature report offers no build"
    exit 77
fi
build="$(dirname "$numbrook")/Binaries/$choice.out"
echo "the build this machine runs: $choice"

signals=0 failed_runs=0 passed_runs=0

# run <label> <limit> args...: one run under the limit.
run() {
    local label=$1 kib=$2 status reports ends
    shift 2
    (cd "$work" && ulimit -v "$kib" && exec "$build" custom pi -dec:10m -hex:0 "$@" </dev/null >run.log 2>&1)
    status=$?
    # An error reaches the user as an exception report at the top, or as a fatal end (its message,
    # then the one ENTER wait), or both for a fatal exception; never twice.
    reports=$(grep -acE "Exception Encountered|Uncaught std exception" "$work/run.log")
    ends=$(grep -ac "Press ENTER to continue" "$work/run.log")
    if [ "$status" -ge 128 ]; then
        signals=$((signals + 1))
        fail "$label: killed by signal $((status - 128))"
    elif [ "$status" -eq 1 ]; then
        failed_runs=$((failed_runs + 1))
        [ "$reports" -le 1 ] && [ "$ends" -le 1 ] && [ $((reports + ends)) -ge 1 ] ||
            fail "$label: status 1 with $reports exception reports and $ends fatal ends"
    elif [ "$status" -eq 0 ]; then
        passed_runs=$((passed_runs + 1))
        [ $((reports + ends)) -eq 0 ] || fail "$label: status 0 after an error report"
    else
        fail "$label: status $status"
    fi
    rm -f "$work"/*.txt
}

for i in $(seq 1 "$runs"); do run "run $i" "$limit"; done
for i in $(seq 1 10); do run "run $i with 256 threads" "$limit256" -T:256; done

echo "ulimit -v $limit, $runs runs, + 10 with -T:256 under $limit256: $signals signal deaths," \
     "$failed_runs ended with status 1 and one report, $passed_runs fitted (status 0)"
end_checks "thread failure: all checks passed"
