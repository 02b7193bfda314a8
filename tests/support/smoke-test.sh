#!/bin/sh
# Runs the real program under Xvfb against the fake QV2, inside a private network namespace:
#     smoke-test.sh PROGRAM FAKE_QV2 WORK_DIR [--stream-status]
# Waits until the fake device has received the 52 requests of the first full configuration read,
# then asks the program to quit with SIGINT and expects it to exit with 0 within a second. With
# --stream-status the fake device floods the program with status datagrams meanwhile.
# QV_SMOKE_QUIT_LIMIT_MS replaces the one second (ThreadSanitizer builds run several times slower).
set -u

if [ "${QV_SMOKE_IN_NAMESPACE:-}" != 1 ]; then
    unshare -n true 2>/dev/null || { echo "no private network namespace: skipped"; exit 77; }
    export QV_SMOKE_IN_NAMESPACE=1
    exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

program=$1
fake=$2
work=$3
stream=${4:-}
quitLimitMs=${QV_SMOKE_QUIT_LIMIT_MS:-1000}

rm -rf "$work" && mkdir -p "$work" || exit 1
log=$work/fake.log
fakePid=
appPid=

cleanup()
{
    [ -n "$appPid" ] && kill -KILL "$appPid" 2>/dev/null
    [ -n "$fakePid" ] && kill -TERM "$fakePid" 2>/dev/null && wait "$fakePid" 2>/dev/null
}
trap cleanup EXIT

fail()
{
    echo "FAIL: $*"
    echo "--- program output"; cat "$work/app.out" 2>/dev/null
    echo "--- fake device log (last lines)"; tail -n 5 "$log" 2>/dev/null
    exit 1
}

"$fake" "$log" --id "QV2 smoke" $stream > "$work/fake.out" 2>&1 &
fakePid=$!

# Starts the program inside xvfb-run and reports its pid and, when it ends, its exit code.
xvfb-run -a sh -c '"$1" > "$2/app.out" 2>&1 & echo $! > "$2/app.pid"; wait $!; echo $? > "$2/app.rc"' sh "$program" "$work" &

waited=0
until [ -s "$work/app.pid" ]; do
    sleep 0.1; waited=$((waited + 1))
    [ $waited -gt 100 ] && fail "the program did not start"
done
appPid=$(cat "$work/app.pid")

# The full read: 48 MIDI-button row requests, effects, both settings blocks, controllers.
readCount()
{
    grep -c -E ' f0005a1c(0e[0-7][0-9a-f]{3}08|09|1400|1448|11)f7$' "$log" 2>/dev/null
}

waited=0
until [ "$(readCount)" -ge 52 ]; do
    sleep 0.1; waited=$((waited + 1))
    [ $waited -gt 300 ] && fail "the fake device received $(readCount) of the 52 read requests"
    kill -0 "$appPid" 2>/dev/null || fail "the program ended before the read"
done

nowMs() { echo $(( $(date +%s%N) / 1000000 )); }

asked=$(nowMs)
kill -INT "$appPid"
until [ -s "$work/app.rc" ]; do
    sleep 0.02
    [ $(( $(nowMs) - asked )) -gt "$quitLimitMs" ] && fail "the program did not quit within $quitLimitMs ms"
done
quitMs=$(( $(nowMs) - asked ))
appPid=

rc=$(cat "$work/app.rc")
[ "$rc" = 0 ] || fail "the program exited with $rc"
echo "PASS: 52 requests read, quit with 0 after $quitMs ms"
