#!/bin/sh
# The real program end to end, driven like a user: under a virtual X display, in a private network
# namespace, against the fake QV2 on loopback.
#     e2e-test.sh PROGRAM FAKE_QV2 WORK_DIR
# Checks from outside what can be seen there: discovery, the full read, the status queries, a
# "*.bin" firmware upload chosen in the program's own file dialog (xdotool types its name) arriving
# byte-exact, and a clean quit on SIGINT. What the widgets show cannot be read from outside: the
# in-process end-to-end tests assert it, and a screenshot of every tab is left in WORK_DIR/screenshots
# for a person to look at.
set -u
. "$(dirname "$0")/../support/harness.sh"
enter_private_network "$0" "$@"

program=$1
fake=$2
work=$3

rm -rf "$work" && mkdir -p "$work/screenshots" || exit 1
trap stop_all EXIT

# A firmware image of 120 blocks and a part block.
firmware=$work/firmware.bin
head -c 61777 /dev/urandom > "$firmware"
[ "$(wc -c < "$firmware")" -eq 61777 ] || fail "cannot make the firmware image"

start_fake "$work" --unlisted-values --id "QV2 end to end" --image "$work/received.bin"
start_display "$work" || fail "no X display"
start_program "$work" || fail "the program did not start"

# A picture of the whole screen as NAME.png, once it differs from each earlier picture named (what a
# click just changed may be drawn a while later): shoot NAME [EARLIER...].
shoot()
{
    _shot=$1; shift
    _earlier="$*"
    screenshot_until 10 root "$work/screenshots/$_shot.png" differs_from_earlier || fail "screenshot $_shot"
}
differs_from_earlier()
{
    for _name in $_earlier; do
        cmp -s "$1" "$work/screenshots/$_name.png" && { echo "it is the same as $_name"; return 1; }
    done
    return 0
}

wait_for 10 logged 1 "$discoveryQuery" || fail "no discovery query reached the device"
wait_for 10 has_read "$work" || fail "the device received $(log_count "$work" "$readRequests") of the 52 read requests"
wait_for 5 logged 2 "$statusQuery" || fail "no status queries after the read"
window=$(find_window QuorvantelleConfigure) || fail "no window"

shoot 1-main
click "$window" 110 15; shoot 2-effects 1-main

# The device holds empty (7F 7F) and unknown (127, 128) effect slots, and settings and functions
# without an item: showing them wrote nothing. An edit of page 1's first slot, one item down from
# "Play Retrigger" to "Play Now", sends all sixteen slots as the device holds them but that one.
# Arriving after every reply was shown, it also marks the end of anything the read could have sent.
setCommands=' f0005a1c(05|06|07|08|0a|0c|10|13)'
editedEffects=' f0005a1c0a08000d7f7f007f00117f7f01000010001200147f7f0018007f001a001c001d001ef7$'
edit_first_effect_slot()
{
    for _try in 1 2 3; do
        click "$window" 187 91
        xdotool key Down; sleep 0.2; xdotool key Return
        wait_for 3 logged 1 ' f0005a1c0a' && break
        xdotool key Escape; sleep 0.3   # a menu that missed a key closes unchanged
    done
    xdotool key Escape; sleep 0.3       # and one that opened late closes too
    logged 1 ' f0005a1c0a'
}
edit_first_effect_slot || fail "the edit of an effect slot did not reach the device"
click "$window" 190 15
click "$window" 80 70            # Read Session List
wait_for 3 logged 1 " f0005a1c1ff7$" || fail "the audio files page did not ask for the sessions"
sleep 0.3
shoot 3-audio-files 1-main 2-effects
click "$window" 30 15

# Upgrade: the program is on the network, so its dialog asks for a "*.bin".
upload_firmware "$window" "$firmware" || fail "no file dialog"

blocks=121
wait_for 20 logged 1 " DATA $blocks 337$" || fail "the device received $(log_count "$work" " DATA ") data packets, not block $blocks"
queries=$(log_count "$work" "$statusQuery")
wait_for 3 logged $((queries + 2)) "$statusQuery" || fail "the exchange did not go on after the upload"
# Without a window manager nothing repaints where the dialog was: a round trip through another tab does.
click "$window" 110 15
click "$window" 30 15
shoot 4-main-after-upgrade 1-main 2-effects 3-audio-files

quit_program "$work" "$quitLimitMs" || fail "the program did not quit with 0 within $quitLimitMs ms (exit code ${quitRc:-none})"
stop_all

cmp "$firmware" "$work/received.bin" || fail "the image at the device differs from the file"
[ "$(log_count "$work" "$setCommands")" -eq 1 ] && logged 1 "$editedEffects" \
    || fail "the device received other writes than the one effects edit: $(grep -E "$setCommands" "$work/fake.log")"

for a in 1-main 2-effects 3-audio-files; do
    for b in 2-effects 3-audio-files 4-main-after-upgrade; do
        [ "$a" != "$b" ] && cmp -s "$work/screenshots/$a.png" "$work/screenshots/$b.png" && fail "screenshots $a and $b are the same"
    done
done

echo "PASS: discovered, read, $blocks blocks uploaded byte-exact, quit with 0 after $quitMs ms; screenshots in $work/screenshots"
