#!/bin/sh
# Firmware uploads through the real program's own Upgrade dialog, driven like a user under a
# virtual X display, in a private network namespace, against the fake QV2 playing a faulty peer.
#     e2e-upgrade-test.sh PROGRAM FAKE_QV2 LABEL_CHECK WORK_DIR CASE
# CASE:
#   too-large     a 1,500,000-byte ".bin" is chosen first: it is refused, nothing of it reaches the
#                 device, and the file chosen next is the only one announced and arrives byte-exact;
#   stray-acks    a device that numbers its acknowledgements, but duplicates, delays and reorders
#                 some and loses DATA packets after them, and takes blocks only in order: the image
#                 arrives byte-exact;
#   block-one     a device that acknowledges every block as block 1: the image arrives byte-exact;
#   stops-acking  a device that acknowledges blocks 1 to 20 of a 100,000-byte image and then no
#                 more: block 21 goes out ten times, the transfer ends, and the page says where.
# The status label's text is read off a screenshot of the window (LABEL_CHECK); the screenshots are
# left in WORK_DIR/screenshots.
set -u
. "$(dirname "$0")/../support/harness.sh"
enter_private_network "$0" "$@"

program=$1
fake=$2
labelCheck=$3
work=$4
case=$5

# 120 blocks and a part block of 337 bytes; 196 blocks, the last of 160 bytes, for the device that stops.
size=61777
case $case in
    too-large)    faults= ;;
    stray-acks)   faults="--strict-receiver --duplicate-ack 5 --lose-data 9 --late-ack 20 700 --lose-data 30 --reorder-ack 40 --lose-data 45" ;;
    block-one)    faults="--ack-numbers one" ;;
    stops-acking) faults="--stop-acks-after 20" size=100000 ;;
    *) echo "unknown case $case"; exit 2 ;;
esac

rm -rf "$work" && mkdir -p "$work/screenshots" || exit 1
trap stop_all EXIT

firmware=$work/firmware.bin
head -c $size /dev/urandom > "$firmware"
blocks=$(( (size + 511) / 512 ))
lastBlock=$(( size - (blocks - 1) * 512 ))
upgradeCommand=' 3c636f6d6d616e643e75706772616465'                       # "<command>upgrade"
firmwareCommand="$upgradeCommand$(printf ' %s</command>' $size | od -An -tx1 | tr -d ' \n')00\$"   # " SIZE</command>" and its zero byte

# Whether the main page's status label shows TEXT, read off a screenshot of the window, which is
# left in the work folder as NAME.png: label_shows NAME TEXT [--fits]. A round trip through another
# tab first: without a window manager nothing repaints where the file dialog was. The main page may
# be drawn again only a while after the click, so the check is tried for up to 10 s before it fails.
label_shows()
{
    click "$window" 110 15
    click "$window" 30 15
    _labelExpected=$2 _labelName=$1 _labelFits=${3:-}
    screenshot_until 10 "$window" "$work/screenshots/$1.png" label_checked
}
label_checked()
{
    # shellcheck disable=SC2086
    "$labelCheck" "$1" 20 100 250 30 "$_labelExpected" --expected "$work/screenshots/$_labelName-expected.png" $_labelFits
}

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
    label_shows refused "Upgrade file too large: 1500000 > 1000000 bytes" || fail "the status label does not say the file was refused"
fi

upload_firmware "$window" "$firmware" || fail "no file dialog"

if [ "$case" = stops-acking ]; then
    # Block 21 once on block 20's acknowledgement and nine times more, one per 500 ms time-out; the
    # tenth time-out ends the transfer, and the exchange's status queries go on.
    wait_for 30 logged 10 " DATA 21 512$" || fail "the device received block 21 $(log_count "$work" " DATA 21 ") times, not ten"
    queries=$(log_count "$work" "$statusQuery")
    wait_for 8 logged $((queries + 2)) "$statusQuery" || fail "the exchange did not go on after the transfer ended"
    label_shows stopped "Upgrade failed at 10%" --fits || fail "the status label does not say where the upgrade stopped"

    quit_program "$work" "$quitLimitMs" || fail "the program did not quit with 0 (exit code ${quitRc:-none})"
    stop_all

    [ "$(log_count "$work" " DATA 21 ")" -eq 10 ] || fail "block 21 went out $(log_count "$work" " DATA 21 ") times, not ten"
    [ "$(log_count "$work" " DATA 22 ")" -eq 0 ] || fail "block 22 went out, but block 21 was never acknowledged"
    [ "$(log_count "$work" "$firmwareCommand")" -eq 1 ] || fail "the upgrade command does not announce the firmware's $size bytes"
    cmp -n $((21 * 512)) "$firmware" "$work/received.bin" || fail "the 21 blocks at the device differ from the file"
    echo "PASS ($case): the transfer stopped after block 20 of $blocks, and the page says so; screenshots in $work/screenshots"
    exit 0
fi

wait_for 30 logged 1 " DATA $blocks $lastBlock$" || fail "the device received $(log_count "$work" " DATA ") data packets, not block $blocks"
queries=$(log_count "$work" "$statusQuery")
wait_for 8 logged $((queries + 2)) "$statusQuery" || fail "the exchange did not go on after the upload"
label_shows uploaded "Upgrade 100% complete" --fits || fail "the status label does not say the upgrade is complete"

quit_program "$work" "$quitLimitMs" || fail "the program did not quit with 0 (exit code ${quitRc:-none})"
stop_all

# The firmware's upload is the marker: anything of a refused file would have been announced before it.
[ "$(log_count "$work" "$upgradeCommand")" -eq 1 ] || fail "$(log_count "$work" "$upgradeCommand") upgrade commands, not only the firmware's"
[ "$(log_count "$work" "$firmwareCommand")" -eq 1 ] || fail "the upgrade command does not announce the firmware's $size bytes"
cmp "$firmware" "$work/received.bin" || fail "the image at the device differs from the file"

echo "PASS ($case): $blocks blocks uploaded byte-exact in $(log_count "$work" " DATA ") data packets; screenshots in $work/screenshots"
