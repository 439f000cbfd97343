#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP sent to the launcher alone reach the build it started, and the launcher
# ends with the build's status: a stand-in build records the signal it got and exits with a status of its
# own; the real build, signalled while it computes or while it writes its digit files, leaves no process,
# no digit file (partial or whole) and no temporary file behind.
#   launcher_signals.sh <path to numbrook>
set -uo pipefail

numbrook=$(realpath "$1")
source "$(dirname "$0")/check_support.sh"
# Background jobs keep SIGINT (a script without job control would start them with it ignored).
set -m

# wait_for <file> <pid>: until the file exists, while the process lives (at most 60 s).
wait_for() {
    local i
    for i in $(seq 1 6000); do
        [ -s "$1" ] && return 0
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.01
    done
    return 1
}

# finish <pid>: waits at most 60 s for the process to end and sets `status` (255: it did not end and
# was killed).
finish() {
    local i
    for i in $(seq 1 6000); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.01
    done
    if kill -0 "$1" 2>/dev/null; then
        kill -KILL "$1"
        wait "$1"
        status=255
        return
    fi
    wait "$1"
    status=$?
}

# Stand-in builds under every build name: each says when it runs, then records the signal it gets and
# exits with 40 + its number in this table.
mkdir -p "$work/nb/Binaries"
cp "$numbrook" "$work/nb/numbrook"
for name in "x64 AVX2 ~ Zephro" "x64 XOP ~ Dovrel" "x64 AVX ~ Marisk" "x64 SSE4.1 ~ Orvane" "x64 SSE3 ~ Telvara"; do
    cat >"$work/nb/Binaries/$name.out" <<'EOF'
#!/usr/bin/env bash
trap 'echo TERM >"$NB_GOT"; exit 41' TERM
trap 'echo INT >"$NB_GOT"; exit 42' INT
trap 'echo HUP >"$NB_GOT"; exit 43' HUP
echo $$ >"$NB_READY"
while :; do sleep 0.02; done
EOF
    chmod +x "$work/nb/Binaries/$name.out"
done

# signal | the stand-in's status | the real build's status | the real build's phase when signalled
table=("TERM|41|143|computing" "INT|42|130|writing" "HUP|43|129|writing")
for row in "${table[@]}"; do
    IFS='|' read -r sig stand_in_status real_status phase <<<"$row"

    rm -f "$work/ready" "$work/got"
    NB_READY="$work/ready" NB_GOT="$work/got" "$work/nb/numbrook" </dev/null >"$work/launcher.log" 2>&1 &
    launcher=$!
    started+=("$launcher")
    if wait_for "$work/ready" "$launcher"; then
        started+=("$(cat "$work/ready")")
        kill -s "$sig" "$launcher"
        finish "$launcher"
        [ "$status" -eq "$stand_in_status" ] || fail "$sig, stand-in: launcher status $status, expected $stand_in_status"
        [ "$(cat "$work/got" 2>/dev/null)" = "$sig" ] || fail "$sig, stand-in: the build did not get the signal"
        kill -0 "$(cat "$work/ready")" 2>/dev/null && fail "$sig, stand-in: the build still runs"
    else
        finish "$launcher"
        fail "$sig, stand-in: the build did not start"
    fi

    out="$work/real-$sig"
    # The writing window lasts a fraction of a second: on a loaded machine the digits may all be written
    # before the signal arrives. Such a run proves nothing either way, and is started again.
    for attempt in 1 2 3 4; do
        rm -rf "$out"
        mkdir -p "$out"
        # In the temporary folder: a run that ended anyway leaves its validation report there, not here.
        if [ "$phase" = computing ]; then
            (cd "$work" && exec "$numbrook" custom pi -dec:50m -T:2 -o "$out" </dev/null >"$work/real.log" 2>&1) &
        else
            # Decimal digits only: the file being written is the only one the run would write.
            (cd "$work" && exec "$numbrook" custom pi -dec:10m -hex:0 -T:2 -o "$out" </dev/null \
                >"$work/real.log" 2>&1) &
        fi
        launcher=$!
        started+=("$launcher")
        for i in $(seq 1 30000); do
            if [ "$phase" = computing ]; then
                grep -aq "Summing" "$work/real.log" && break  # the series is being summed
            else
                compgen -G "$out/Pi - Dec - *" >/dev/null && break  # the decimal digits are being written
            fi
            kill -0 "$launcher" 2>/dev/null || break
            sleep 0.002
        done
        build=$(pgrep -P "$launcher")  # the shell execs the build: the launcher's only child
        started+=($build)
        kill -s "$sig" "$launcher"
        finish "$launcher"
        [ "$phase" = writing ] && grep -aqF "Result File:" "$work/real.log" || break
        echo "$sig: the run wrote all its digits before the signal (try $attempt)"
    done
    [ "$status" -eq "$real_status" ] || fail "$sig, real build: launcher status $status, expected $real_status"
    [ -n "$build" ] || fail "$sig, real build: no build process was found"
    sleep 0.2
    if [ -n "$build" ] && kill -0 "$build" 2>/dev/null; then
        fail "$sig, real build: the computation still runs"
        kill -KILL "$build"
    fi
    if [ "$phase" = writing ]; then
        grep -aqF "Writing Decimal Digits" "$work/real.log" || fail "$sig, real build: not signalled while writing"
        grep -aqF "Result File:" "$work/real.log" && fail "$sig, real build: the run ended before the signal"
    fi
    [ -z "$(ls -A "$out")" ] || fail "$sig, real build ($phase): files left: $(ls "$out")"
    echo "$sig: the real build ($phase) and the launcher ended with $status"
done

end_checks "launcher signals: all checks passed"
