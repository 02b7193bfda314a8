#!/bin/sh
# Runs the real program under Xvfb against the fake QV2, inside a private network namespace:
#     smoke-test.sh PROGRAM FAKE_QV2 WORK_DIR [--stream-status]
# Waits until the fake device has received the 52 requests of the first full configuration read,
# then asks the program to quit with SIGINT and expects it to exit with 0 within a second. With
# --stream-status the fake device floods the program with status datagrams meanwhile.
# QV_QUIT_LIMIT_MS replaces the one second (see harness.sh).
set -u
. "$(dirname "$0")/../support/harness.sh"
enter_private_network "$0" "$@"

program=$1
fake=$2
work=$3
stream=${4:-}

rm -rf "$work" && mkdir -p "$work" || exit 1
trap stop_all EXIT

start_fake "$work" --id "QV2 smoke" $stream
start_display "$work" || fail "no X display"
start_program "$work" || fail "the program did not start"

wait_for 30 has_read "$work" || fail "the fake device received $(log_count "$work" "$readRequests") of the 52 read requests"
quit_program "$work" "$quitLimitMs" || fail "the program did not quit with 0 within $quitLimitMs ms (exit code ${quitRc:-none})"
echo "PASS: 52 requests read, quit with 0 after $quitMs ms"
