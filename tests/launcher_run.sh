#!/usr/bin/env bash
# Whole-program check of the launcher: the real numbrook picks a build, starts it with the arguments
# unchanged and ends with the build's exit status.
#   launcher_run.sh <path to numbrook>
set -uo pipefail

launcher=$(realpath "$1")
bin_dir=$(dirname "$launcher")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
strip() { sed 's/\x1b\[[0-9;]*m//g'; }
has_line() { grep -qxF -- "$2" <<<"$1" || fail "missing line '$2'"; }
source "$(dirname "$0")/feature_report.sh"

# 1. The real launcher and the real build, started from another working directory.
out=$(cd "$work" && "$launcher" 2>&1 </dev/null | strip)
status=${PIPESTATUS[0]}
has_line "$out" "numbrook v0.6.7 Build 9457"
has_line "$out" "Detecting Environment..."
has_line "$out" "Launching numbrook..."
has_line "$out" "Checking processor/OS features..."  # printed by the build itself
# The build's own start-up check agrees that this machine runs it.
! grep -q "does not have all the processor or operating system" <<<"$out" || fail "the build warns of missing features"
read_features "$out" || fail "feature report is not 36 lines"
# The build this machine should get, from the report and the try orders; the kernel's flag list only
# confirms the flags it shows.
bad=$(cpuinfo_agrees) || fail "the report says No for flags the kernel lists:$bad"
expected_build=$(launcher_choice)
[ -n "$expected_build" ] || fail "the report offers no build"
selected=$(sed -n 's/^Auto-Selecting: //p' <<<"$out")
[ "$selected" = "$expected_build" ] || fail "selected '$selected', expected '$expected_build'"
[ -f "$bin_dir/Binaries/$selected.out" ] || fail "no build file for '$selected'"
direct_status=0
"$bin_dir/Binaries/$selected.out" </dev/null >/dev/null 2>&1 || direct_status=$?
[ "$status" -eq "$direct_status" ] || fail "launcher status $status, build status $direct_status"

# 2. Started through the search path by its bare name: the builds are still found beside it.
out=$(cd "$work" && PATH="$bin_dir:$PATH" numbrook 2>&1 </dev/null | strip)
has_line "$out" "Checking processor/OS features..."

# 3. Stand-in builds that record their arguments and end with status 3.
mkdir -p "$work/nb/Binaries"
cp "$launcher" "$work/nb/numbrook"
for name in "x64 AVX2 ~ Zephro" "x64 XOP ~ Dovrel" "x64 AVX ~ Marisk" "x64 SSE4.1 ~ Orvane" "x64 SSE3 ~ Telvara"; do
    printf '#!/bin/sh\nprintf "%%s\\n" "%s" > "$NB_RUN_OUT"\nprintf "[%%s]\\n" "$@" >> "$NB_RUN_OUT"\nexit 3\n' \
        "$name" >"$work/nb/Binaries/$name.out"
    chmod +x "$work/nb/Binaries/$name.out"
done
NB_RUN_OUT="$work/args" "$work/nb/numbrook" "a b" '$HOME' '`id`' 'q"uote' 'back\slash' "" >/dev/null 2>&1 </dev/null
status=$?
[ "$status" -eq 3 ] || fail "stand-in build status 3 came back as $status"
expected_args=$(printf '%s\n' "$selected" "[a b]" '[$HOME]' '[`id`]' '[q"uote]' '[back\slash]' "[]")
[ "$(cat "$work/args" 2>/dev/null)" = "$expected_args" ] || fail "arguments changed: $(cat "$work/args" 2>/dev/null)"
# Started with SIGCHLD ignored (a parent may leave it so), the launcher still learns the build's status.
NB_RUN_OUT="$work/args" env --ignore-signal=CHLD "$work/nb/numbrook" >/dev/null 2>&1 </dev/null
status=$?
[ "$status" -eq 3 ] || fail "started with SIGCHLD ignored: stand-in build status 3 came back as $status"

# 4. No build file: the shell's failure is a failure of the launcher too.
rm -rf "$work/nb/Binaries"
"$work/nb/numbrook" >/dev/null 2>&1 </dev/null
status=$?
[ "$status" -ne 0 ] || fail "a missing build reported success"

[ "$failures" -eq 0 ] && echo "launcher whole-program check passed"
exit "$failures"
