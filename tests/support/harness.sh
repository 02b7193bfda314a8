# Shell functions for the tests that run the real program against the fake QV2 (sourced, POSIX sh).
# Each run keeps its files in a work folder: the fake device's log, the program's output, its pid
# and, once it has ended, its exit code.

# Where no private network namespace can be made the test is skipped (77); under CI (CI=true) it
# fails instead, so that a machine without namespaces cannot pass the suite untested.
no_private_network()
{
    case "${CI:-}" in
        true|1) echo "FAIL: no private network namespace, and CI requires one"; exit 1 ;;
    esac
    echo "no private network namespace: skipped"
    exit 77
}

# Re-runs the calling script inside a private network namespace in which only loopback is up (see
# no_private_network where none can be made). Call it first: enter_private_network "$0" "$@".
enter_private_network()
{
    [ "${QV_IN_PRIVATE_NETWORK:-}" = 1 ] && return 0
    unshare -n true 2>/dev/null || no_private_network
    export QV_IN_PRIVATE_NETWORK=1
    exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
}

# How long the program may take to quit on SIGINT, in ms: a second, or QV_QUIT_LIMIT_MS (the
# ThreadSanitizer build, which runs several times slower, sets 3000 for every scripted test).
quitLimitMs=${QV_QUIT_LIMIT_MS:-1000}

nowMs() { echo $(( $(date +%s%N) / 1000000 )); }

# Reports what went wrong with the run in $work, with the program's output and the device's last
# lines (and a screenshot when there is a display), and exits with 1.
fail()
{
    echo "FAIL: $*"
    echo "--- program output"; cat "$work/app.out" 2>/dev/null
    echo "--- fake device log (last lines)"; tail -n 5 "$work/fake.log" 2>/dev/null
    [ -n "${DISPLAY:-}" ] && mkdir -p "$work/screenshots" && import -window root "$work/screenshots/failure.png" 2>/dev/null
    exit 1
}

# Starts the fake device: start_fake WORK [fake_qv2 options...]; its log is WORK/fake.log.
start_fake()
{
    _work=$1; shift
    "$fake" "$_work/fake.log" "$@" > "$_work/fake.out" 2>&1 &
    fakePid=$!
}

# Starts a virtual X display of its own and exports DISPLAY: start_display WORK. Numbers from 99 up,
# as xvfb-run takes them: JUCE connects to :0 when DISPLAY is unset, so a server there would be
# found by every other JUCE test binary running meanwhile. Servers that start at once take the next
# free number (one that is taken makes the server exit), and now and then trip over each other's
# keymap files: a server that dies is started again on the next number.
start_display()
{
    _work=$1
    _number=$(( 99 + $(od -An -N1 -tu1 /dev/urandom) ))
    for _attempt in 1 2 3 4 5 6 7 8; do
        rm -f "$_work/display"
        Xvfb ":$_number" -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$_work/display" > "$_work/xvfb.out" 2>&1 &
        xvfbPid=$!
        _waited=0
        until [ -s "$_work/display" ] || ! kill -0 "$xvfbPid" 2>/dev/null || [ $_waited -gt 200 ]; do
            sleep 0.05; _waited=$((_waited + 1))
        done
        if [ -s "$_work/display" ]; then
            DISPLAY=:$(cat "$_work/display")
            export DISPLAY
            return 0
        fi
        kill -TERM "$xvfbPid" 2>/dev/null; wait "$xvfbPid" 2>/dev/null
        xvfbPid= _number=$((_number + 1))
    done
    return 1
}

# Starts the program on the display; appPid is its pid, WORK/app.rc its exit code once it ends.
start_program()
{
    _work=$1
    rm -f "$_work/app.pid" "$_work/app.rc"
    sh -c '"$1" > "$2/app.out" 2>&1 & echo $! > "$2/app.pid"; wait $!; echo $? > "$2/app.rc"' sh "$program" "$_work" &
    _waited=0
    until [ -s "$_work/app.pid" ]; do
        sleep 0.02; _waited=$((_waited + 1))
        [ $_waited -gt 500 ] && return 1
    done
    appPid=$(cat "$_work/app.pid")
}

# Kills whatever a run left behind.
stop_all()
{
    [ -n "${appPid:-}" ] && kill -KILL "$appPid" 2>/dev/null
    [ -n "${fakePid:-}" ] && kill -TERM "$fakePid" 2>/dev/null && wait "$fakePid" 2>/dev/null
    [ -n "${xvfbPid:-}" ] && kill -TERM "$xvfbPid" 2>/dev/null && wait "$xvfbPid" 2>/dev/null
    appPid= fakePid= xvfbPid=
}

# Counts the fake device's log lines that match an extended regular expression: log_count WORK REGEX.
log_count()
{
    grep -c -E "$2" "$1/fake.log" 2>/dev/null
}

# The 52 requests of the full read: 48 MIDI-button row requests, effects, both settings blocks, controllers.
readRequests=' f0005a1c(0e[0-7][0-9a-f]{3}08|09|1400|1448|11)f7$'
discoveryQuery=' 3c71756572793e69643c2f71756572793e00$'
statusQuery=' 3c71756572793e73746174757320636f6d706163743c2f71756572793e00$'

# Waits until the command succeeds, polling every 50 ms: wait_for SECONDS COMMAND...; false on time-out
# or when the program has ended meanwhile.
wait_for()
{
    _deadline=$(( $(nowMs) + $1 * 1000 )); shift
    until "$@"; do
        [ "$(nowMs)" -gt "$_deadline" ] && return 1
        [ -n "${appPid:-}" ] && ! kill -0 "$appPid" 2>/dev/null && return 1
        sleep 0.05
    done
}

has_read() { [ "$(log_count "$1" "$readRequests")" -ge 52 ]; }

# Whether the device's log in $work holds at least COUNT lines matching REGEX: logged COUNT REGEX.
logged() { [ "$(log_count "$work" "$2")" -ge "$1" ]; }

# Whether the program catches SIGINT yet: JUCE installs its handler as it sets up the message loop.
# Until then the signal is ignored, as for any command a script starts in the background, and a
# SIGINT sent then is lost: catches_sigint PID.
catches_sigint()
{
    _caught=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
    [ -n "$_caught" ] && [ $(( 0x${_caught#"${_caught%?}"} & 2 )) -ne 0 ]   # SIGINT is mask bit 2
}

# Asks the program to quit with SIGINT, as soon as it can take the signal (waiting at most 10 s for
# that); true when it exits with 0 within LIMIT_MS of the signal: quit_program WORK LIMIT_MS.
# quitMs is how long it took, quitRc its exit code.
quit_program()
{
    quitRc= quitMs=
    _catchDeadline=$(( $(nowMs) + 10000 ))
    until catches_sigint "$appPid"; do
        if ! kill -0 "$appPid" 2>/dev/null || [ "$(nowMs)" -gt "$_catchDeadline" ]; then
            echo "the program ended or did not catch SIGINT within 10 s" >&2
            return 1
        fi
        sleep 0.005
    done
    _asked=$(nowMs)
    kill -INT "$appPid"
    until [ -s "$1/app.rc" ]; do
        sleep 0.01
        [ $(( $(nowMs) - _asked )) -gt "$2" ] && { quitMs=$(( $(nowMs) - _asked )); return 1; }
    done
    quitMs=$(( $(nowMs) - _asked ))
    quitRc=$(cat "$1/app.rc")
    appPid=
    [ "$quitRc" = 0 ]
}

# Driving the program's window (xdotool, on $DISPLAY).

# The visible top-level window of the given name, once it has stayed the same for 200 ms (the
# program replaces its first window as it starts); fails after TRIES looks, 0.2 s apart (default 25):
# find_window NAME [TRIES].
find_window()
{
    _previous= _tries=0
    until _id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) && [ -n "$_id" ] && [ "$_id" = "$_previous" ]; do
        _previous=$_id _tries=$((_tries + 1))
        [ $_tries -gt "${2:-25}" ] && return 1
        sleep 0.2
    done
    echo "$_id"
}

# Clicks at window coordinates (the tab bar is 30 high) and leaves the program time to react.
click() { xdotool mousemove --sync --window "$1" "$2" "$3"; sleep 0.1; xdotool click 1; sleep 0.3; }

# A click is drawn when the program gets to it: a slow build on a busy machine (ThreadSanitizer, with
# other tests running) may not have drawn it yet when a picture is taken at once. Takes pictures of
# WINDOW into FILE, 0.2 s apart, until CHECK holds on FILE, for at most SECONDS; false when it never
# held, with the last picture kept and the last check's output printed:
# screenshot_until SECONDS WINDOW FILE CHECK...
screenshot_until()
{
    _shotDeadline=$(( $(nowMs) + $1 * 1000 )) _shotWindow=$2 _shotFile=$3; shift 3
    while :; do
        if import -window "$_shotWindow" "$_shotFile" 2>/dev/null; then
            _shotOutput=$("$@" "$_shotFile" 2>&1) && return 0
        else
            _shotOutput="no screenshot of window $_shotWindow"
        fi
        if [ "$(nowMs)" -gt "$_shotDeadline" ]; then
            echo "$_shotOutput"
            return 1
        fi
        sleep 0.2
    done
}

# Clicks "Upgrade" on the main page until the file dialog shows (a slow, sanitised program under
# load has been seen to miss a click); prints the dialog's window: open_upgrade_dialog WINDOW.
open_upgrade_dialog()
{
    for _click in 1 2 3; do
        click "$1" 195 70
        find_window "Upgrade File" 15 && return 0
    done
    return 1
}

# Chooses the file in the program's own firmware file dialog: the name goes into the dialog's file
# box (just above its buttons); Return takes the folder, Return again opens: upload_firmware WINDOW FILE.
upload_firmware()
{
    _dialog=$(open_upgrade_dialog "$1") || return 1
    eval "$(xdotool getwindowgeometry --shell "$_dialog")"
    click "$_dialog" $((WIDTH / 2 + 10)) $((HEIGHT - 64))
    xdotool type --delay 5 "$2"
    xdotool key Return; sleep 0.3; xdotool key Return
}
