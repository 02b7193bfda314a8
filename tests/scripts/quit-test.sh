#!/bin/sh
# Quit at any moment: starts the real program RUNS times against the fake QV2, each run under a
# display of its own in a private network namespace of its own, PARALLEL runs at a time, and asks
# it to quit with SIGINT at a random moment of one of four phases: start-up and discovery, the
# exchange, the open firmware file dialog, a firmware transfer. Every run must exit with 0 within a second.
#     quit-test.sh PROGRAM FAKE_QV2 WORK_DIR [RUNS [PARALLEL]]
# QV_QUIT_SEED repeats a series (the seed is printed); QV_QUIT_LIMIT_MS replaces the second (see harness.sh).
set -u
. "$(dirname "$0")/../support/harness.sh"

program=$1
fake=$2
base=$3

# Waits a random time below LIMIT milliseconds, the same for the same seed and run: pause LIMIT.
# pausedMs is how long.
pause()
{
    pausedMs=$(awk -v seed="$seed" -v run="$run" -v limit="$1" 'BEGIN { srand(seed % 100000 * 100 + run); print int(rand() * limit) }')
    sleep "$(awk -v ms="$pausedMs" 'BEGIN { print ms / 1000 }')"
}

# One run, in a namespace of its own: quit-test.sh PROGRAM FAKE_QV2 WORK_DIR --run N SEED.
if [ "${4:-}" = --run ]; then
    enter_private_network "$0" "$@"
    run=$5 seed=$6
    work=$base/run$run
    rm -rf "$work" && mkdir -p "$work" || exit 1
    trap stop_all EXIT

    phases="discovery exchange dialog transfer"
    phase=$(echo $phases | cut -d ' ' -f $((run % 4 + 1)))
    firmware=$base/firmware.bin

    start_fake "$work" --sample --slow-acks 3
    start_display "$work" || fail "run $run: no X display"
    start_program "$work" || fail "run $run: the program did not start"

    case $phase in
        discovery)
            # From the first instant the program takes a SIGINT (see quit_program) to past the
            # discovery query, which goes out about 3 s after the start.
            pause 3600
            ;;
        exchange)
            wait_for 10 logged 1 "$readRequests" || fail "run $run: no exchange"
            pause 1500
            ;;
        dialog)
            wait_for 10 has_read "$work" || fail "run $run: no read"
            window=$(find_window QuorvantelleConfigure) || fail "run $run: no window"
            open_upgrade_dialog "$window" > /dev/null || fail "run $run: no file dialog"
            pause 500
            ;;
        transfer)
            wait_for 10 has_read "$work" || fail "run $run: no read"
            window=$(find_window QuorvantelleConfigure) || fail "run $run: no window"
            upload_firmware "$window" "$firmware" || fail "run $run: no file dialog"
            wait_for 10 logged 1 " DATA 1 512$" || fail "run $run: no transfer"
            pause 1500
            ;;
    esac

    kill -0 "$appPid" 2>/dev/null || fail "run $run: the program ended by itself"
    seen="$(log_count "$work" "$discoveryQuery") discovery, $(log_count "$work" "$readRequests") read, $(log_count "$work" " DATA ") data"
    quit_program "$work" "$quitLimitMs" || fail "run $run ($phase + $pausedMs ms; $seen): no exit with 0 within $quitLimitMs ms (exit code ${quitRc:-none})"
    echo "run $run ($phase + $pausedMs ms; $seen): exit 0 after $quitMs ms"
    exit 0
fi

runs=${4:-50}
parallel=${5:-6}
seed=${QV_QUIT_SEED:-$(date +%s)}
rm -rf "$base" && mkdir -p "$base" || exit 1
head -c 300000 /dev/urandom > "$base/firmware.bin"
echo "seed $seed: $runs runs, $parallel at a time"

# A run that cannot make a namespace reports 77; xargs then fails as a whole, so ask first.
unshare -n true 2>/dev/null || no_private_network

seq 1 "$runs" | xargs -P "$parallel" -I '{}' "$0" "$program" "$fake" "$base" --run '{}' "$seed" > "$base/results" 2>&1
status=$?
cat "$base/results"
passed=$(grep -c ': exit 0 after ' "$base/results")
echo "$passed of $runs runs quit with 0 within $quitLimitMs ms"
[ $status -eq 0 ] && [ "$passed" -eq "$runs" ]
