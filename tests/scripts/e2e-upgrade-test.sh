#!/bin/sh
# Firmware uploads through the real program's own Upgrade dialog, driven like a user under a
# virtual X display, in a private network namespace, against the fake QV2 playing a faulty peer.
#     e2e-upgrade-test.sh PROGRAM FAKE_QV2 WORK_DIR CASE
# CASE:
#   too-large    a 1,500,000-byte ".bin" is chosen first: it is refused, nothing of it reaches the
#                device, and the file chosen next is the only one announced and arrives byte-exact;
#   stray-acks   a device that numbers its acknowledgements, but duplicates, delays and reorders
#                some and loses DATA packets after them, and takes blocks only in order: the image
#                arrives byte-exact;
#   block-one    a device that acknowledges every block as block 1: the image arrives byte-exact.
# The status texts cannot be read from outside: the in-process tests assert them, and a screenshot
# of the main page after each upload is left in WORK_DIR/screenshots.
set -u
. "$(dirname "$0")/../support/harness.sh"
enter_private_network "$0" "$@"

program=$1
fake=$2
work=$3
case=$4

case $case in
    too-large)  faults= ;;
    stray-acks) faults="--strict-receiver --duplicate-ack 5 --lose-data 9 --late-ack 20 700 --lose-data 30 --reorder-ack 40 --lose-data 45" ;;
    block-one)  faults="--ack-numbers one" ;;
    *) echo "unknown case $case"; exit 2 ;;
esac

rm -rf "$work" && mkdir -p "$work/screenshots" || exit 1
trap stop_all EXIT

# 120 blocks and a part block of 337 bytes.
firmware=$work/firmware.bin
head -c 61777 /dev/urandom > "$firmware"
blocks=121
upgradeCommand=' 3c636f6d6d616e643e75706772616465'                     # "<command>upgrade"
firmwareCommand="$upgradeCommand"'203631373737'"3c2f636f6d6d616e643e00\$"  # " 61777</command>" and its zero byte

# shellcheck disable=SC2086
start_fake "$work" --id "QV2 upgrade" --image "$work/received.bin" $faults
start_display "$work" || fail "no X display"
start_program "$work" || fail "the program did not start"

wait_for 10 logged 1 "$discoveryQuery" || fail "no discovery query reached the device"
wait_for 10 has_read "$work" || fail "the device received $(log_count "$work" "$readRequests") of the 52 read requests"
window=$(find_window QuorvantelleConfigure) || fail "no window"

dialog_closed() { ! xdotool search --onlyvisible --name "^Upgrade File\$" > /dev/null 2>&1; }

if [ "$case" = too-large ]; then
    head -c 1500000 /dev/urandom > "$work/too-large.bin"
    upload_firmware "$window" "$work/too-large.bin" || fail "no file dialog"
    wait_for 5 dialog_closed || fail "the file dialog stayed open"
    click "$window" 110 15
    click "$window" 30 15
    import -window root "$work/screenshots/refused.png" || fail "screenshot"
fi

upload_firmware "$window" "$firmware" || fail "no file dialog"
wait_for 30 logged 1 " DATA $blocks 337$" || fail "the device received $(log_count "$work" " DATA ") data packets, not block $blocks"
queries=$(log_count "$work" "$statusQuery")
wait_for 8 logged $((queries + 2)) "$statusQuery" || fail "the exchange did not go on after the upload"
click "$window" 110 15
click "$window" 30 15
import -window root "$work/screenshots/uploaded.png" || fail "screenshot"

quit_program "$work" "$quitLimitMs" || fail "the program did not quit with 0 (exit code ${quitRc:-none})"
stop_all

# The firmware's upload is the marker: anything of a refused file would have been announced before it.
[ "$(log_count "$work" "$upgradeCommand")" -eq 1 ] || fail "$(log_count "$work" "$upgradeCommand") upgrade commands, not only the firmware's"
[ "$(log_count "$work" "$firmwareCommand")" -eq 1 ] || fail "the upgrade command does not announce the firmware's 61777 bytes"
cmp "$firmware" "$work/received.bin" || fail "the image at the device differs from the file"

echo "PASS ($case): $blocks blocks uploaded byte-exact in $(log_count "$work" " DATA ") data packets; screenshots in $work/screenshots"
