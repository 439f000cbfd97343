#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP sent to the launcher alone reach the build it started, and the launcher
# ends with the build's status: a stand-in build records the signal it got and exits with a status of its
# own; the real build, signalled after its start or part-way through its digit file (held there by the
# test seam NUMBROOK_TEST_HOLD), leaves no process, no digit file (partial or whole) and no temporary file
# behind.
#   launcher_signals.sh <path to numbrook>
set -uo pipefail

numbrook=$(realpath "$1")
source "$(dirname "$0")/check_support.sh"
# Background jobs keep SIGINT (a script without job control would start them with it ignored), and the
# programs start with the default actions of SIGINT and SIGHUP even when this script was started with
# them ignored (a background job of another script, nohup): the launcher keeps an ignored signal ignored.
set -m

# finish <pid>: waits for the process to end and sets `status`.
finish() {
    wait "$1"
    status=$?
}

# Stand-in builds under every build name: each says when it runs (its pid into the FIFO $NB_READY), then
# records the signal it gets and exits with 40 + its number in this table.
mkdir -p "$work/nb/Binaries"
cp "$numbrook" "$work/nb/numbrook"
for name in "x64 AVX2 ~ Zephro" "x64 XOP ~ Dovrel" "x64 AVX ~ Marisk" "x64 SSE4.1 ~ Orvane" "x64 SSE3 ~ Telvara"; do
    cat >"$work/nb/Binaries/$name.out" <<'EOF'
#!/usr/bin/env bash
trap 'kill $! 2>/dev/null; echo TERM >"$NB_GOT"; exit 41' TERM
trap 'kill $! 2>/dev/null; echo INT >"$NB_GOT"; exit 42' INT
trap 'kill $! 2>/dev/null; echo HUP >"$NB_GOT"; exit 43' HUP
echo $$ >"$NB_READY"
# The trap ends `wait` at once. A trap waits for a foreground command to end, and for SIGINT the shell
# then asks whether that command handled the signal itself.
while :; do
    sleep 1 9>&- &
    wait $!
done
EOF
    chmod +x "$work/nb/Binaries/$name.out"
done

# The real build is held (NUMBROOK_TEST_HOLD) where the signal must land: after its start, before it
# computes anything, or part-way through its decimal digit file.
hold="$work/hold"
hold_prepare "$hold"
mkfifo "$work/ready"

# signal | the stand-in's status | the real build's status | where the real build is held
table=("TERM|41|143|started" "INT|42|130|digits" "HUP|43|129|digits")
for row in "${table[@]}"; do
    IFS='|' read -r sig stand_in_status real_status point <<<"$row"

    rm -f "$work/got"
    # Each half of a row takes a second or two; one that never ends is reported with what each process
    # waits on.
    deadline_start 45 "$sig, stand-in"
    # The launcher holds the FIFO open for writing: reading it ends with the stand-in's pid, or empty when
    # the launcher ended without starting one.
    NB_READY="$work/ready" NB_GOT="$work/got" env --default-signal=INT,HUP "$work/nb/numbrook" </dev/null \
        >"$work/launcher.log" 2>&1 9>"$work/ready" &
    launcher=$!
    track "$launcher"
    read -r stand_in <"$work/ready"
    if [ -n "$stand_in" ]; then
        track "$stand_in"
        kill -s "$sig" "$launcher"
        finish "$launcher"
        [ "$status" -eq "$stand_in_status" ] || fail "$sig, stand-in: launcher status $status, expected $stand_in_status"
        [ "$(cat "$work/got" 2>/dev/null)" = "$sig" ] || fail "$sig, stand-in: the build did not get the signal"
        kill -0 "$stand_in" 2>/dev/null && fail "$sig, stand-in: the build still runs"
    else
        finish "$launcher"
        fail "$sig, stand-in: the build did not start"
    fi

    deadline_end

    deadline_start 45 "$sig, real build"
    out="$work/real-$sig"
    rm -rf "$out"
    mkdir -p "$out"
    # In the temporary folder: a run that ended anyway leaves its validation report there, not here.
    # Decimal digits only: the file being written is the only one the run would write.
    (cd "$work" && NUMBROOK_TEST_HOLD="$point:$hold" exec env --default-signal=INT,HUP "$numbrook" custom pi \
        -dec:1m -hex:0 -T:2 -o "$out" </dev/null >"$work/real.log" 2>&1) 9>"$hold/held" &
    launcher=$!
    track "$launcher"
    build=""
    if hold_wait "$hold"; then
        build=$(pgrep -P "$launcher")  # the shell execs the build: the launcher's only child
        track $build
        if [ "$point" = digits ]; then
            size=$(find "$out" -name 'Pi - Dec - *' -printf '%s' 2>/dev/null)
            [ "${size:-0}" -gt 0 ] && [ "$size" -lt 1000002 ] ||
                fail "$sig, real build: held with ${size:-no} digit file bytes, expected part of 1000002"
        fi
        kill -s "$sig" "$launcher"
    else
        fail "$sig, real build: the run ended before its hold at '$point'"
    fi
    # The launcher ends only after the build it waits for.
    finish "$launcher"
    deadline_end
    [ "$status" -eq "$real_status" ] || fail "$sig, real build: launcher status $status, expected $real_status"
    [ -n "$build" ] || fail "$sig, real build: no build process was found"
    if [ -n "$build" ] && kill -0 "$build" 2>/dev/null; then
        fail "$sig, real build: the computation still runs"
        kill -KILL "$build"
    fi
    if [ "$point" = digits ]; then
        grep -aqF "Writing Decimal Digits" "$work/real.log" || fail "$sig, real build: not signalled while writing"
        grep -aqF "Result File:" "$work/real.log" && fail "$sig, real build: the run ended after the signal"
    else
        grep -aqF "Begin Computation" "$work/real.log" && fail "$sig, real build: the run computed after the signal"
    fi
    grep -aqF "Stopped by SIG$sig." "$work/real.log" || fail "$sig, real build: no 'Stopped by SIG$sig.'"
    [ -z "$(ls -A "$out")" ] || fail "$sig, real build (held at $point): files left: $(ls "$out")"
    echo "$sig: the real build (held at $point) and the launcher ended with $status"
done

end_checks "launcher signals: all checks passed"
