#!/usr/bin/env bash
# The program under a flood of replies: for each kind of reply, the fake QV2 sends 10,000 a second
# to the connected program for 10 s, while the program shows its Main page:
#     bash scripts/bench-flood.sh [KIND...]        (default: every kind, then none as the yardstick)
# KIND is one of fake_qv2's --flood kinds (id message effects learn settings info buttons sessions
# files status filename controllers all) or none. QV_FLOOD_RATE and QV_FLOOD_SECONDS change the
# rate and the time. Builds what it needs into build/release (QV_BENCH_BUILD to change), then runs
# inside a private network namespace with only loopback up, on a private Xvfb server; each kind
# gets a fresh program and fake device. Once the fake device has received the first full read, and
# 2 s later: resident memory (VmRSS from /proc/PID/status, sampled every 0.25 s) before the flood
# and its largest growth during it; the message thread's CPU share over the flood (its time on a
# CPU from /proc/PID/task/PID/schedstat; JUCE's message thread is the main thread) and the whole
# process's; the time from a click on "Load Config" to its file dialog (bench/click_to_dialog, 3 s
# and 7 s into the flood); and, at the end of the flood time while the fake device still floods,
# the time from SIGINT (a quit request) to the program's exit.
set -u

rate=${QV_FLOOD_RATE:-10000}
seconds=${QV_FLOOD_SECONDS:-10}
source "$(dirname "$0")/bench-common.sh"

bench_setup QuorvantelleConfigure fake_qv2 click_to_dialog

program=$benchBuild/QuorvantelleConfigure
fake=$benchBuild/tests/fake_qv2
clicker=$benchBuild/bench/click_to_dialog
work=$(mktemp -d /tmp/bench-flood.XXXXXX)

kinds=("${benchArgs[@]}")
[ ${#kinds[@]} -eq 0 ] && kinds=(id message effects learn settings info buttons sessions files status filename controllers none)

bench_start_xvfb
baseline=("${benchPids[@]}")

# Time on a CPU of one thread in ns: thread_ns PID TID.
thread_ns() { cut -d' ' -f1 "/proc/$1/task/$2/schedstat" 2>/dev/null || echo 0; }

# The read requests of the first full read (48 row requests, effects, both settings blocks, controllers).
readCount() { cat "$1" 2>/dev/null | grep -c -E ' f0005a1c(0e[0-7][0-9a-f]{3}08|09|1400|1448|11)f7$'; }

# Clicks "Load Config" (Main page, under the 30-pixel tab bar) and prints the ms to its dialog
# (">5000" when none came within 5 s).
clickToDialog() { "$clicker" QuorvantelleConfigure 435 70 "Configuration File" 5000 2>> "$work/click.err" || echo ">5000"; }

echo "flood of $rate replies a second for $seconds s, each kind on its own; $(date -u +%Y-%m-%d), $(nproc) cores"
printf "%-12s %9s %11s %11s %11s %10s %10s %15s %8s  %s\n" kind "sent/s" "RSS before" "growth max" "growth end" \
       "msg thread" "process" "click->dialog" "quit" "goal (<10 MB, <=200 ms, <=1000 ms)"

for kind in "${kinds[@]}"; do
    log=$work/$kind.log
    floodArgs=()
    [ "$kind" != none ] && floodArgs=(--flood "$kind" "$rate" $((seconds + 2)))   # still flooding at the quit

    "$fake" "$log" --id "QV2 bench" "${floodArgs[@]}" > "$work/$kind.fake.out" 2>&1 &
    fakePid=$!
    "$program" > "$work/$kind.program.out" 2>&1 &
    programPid=$!
    benchPids=("${baseline[@]}" "$fakePid" "$programPid")

    waited=0
    until [ "$(readCount "$log")" -ge 52 ]; do
        sleep 0.1; waited=$((waited + 1))
        if [ $waited -gt 300 ] || ! kill -0 "$programPid" 2>/dev/null; then
            echo "$kind: the program did not connect to the fake device (read requests: $(readCount "$log"))" >&2
            exit 1
        fi
    done
    sleep 2

    rss0=$(status_kb "$programPid" VmRSS); rssMax=$rss0
    main0=$(thread_ns "$programPid" "$programPid"); process0=$(cpu_ns "$programPid")
    start=$(now_ns)
    [ "$kind" != none ] && kill -USR1 "$fakePid"

    clicks=()
    for ((tick = 1; ; ++tick)); do
        sleep 0.25
        elapsedMs=$(( ($(now_ns) - start) / 1000000 ))
        rss=$(status_kb "$programPid" VmRSS); rss=${rss:-0}
        [ "$rss" -gt "$rssMax" ] && rssMax=$rss
        [ "$elapsedMs" -ge $((seconds * 1000)) ] && break
        if { [ ${#clicks[@]} -eq 0 ] && [ "$elapsedMs" -ge $((seconds * 300)) ]; } \
           || { [ ${#clicks[@]} -eq 1 ] && [ "$elapsedMs" -ge $((seconds * 700)) ]; }; then
            clicks+=("$(clickToDialog)")
        fi
    done

    end=$(now_ns)
    rss1=$(status_kb "$programPid" VmRSS)
    main1=$(thread_ns "$programPid" "$programPid"); process1=$(cpu_ns "$programPid")

    # Quit as a user would, while the flood still runs.
    kill -INT "$programPid"
    asked=$(now_ns)
    ( sleep 30; kill -KILL "$programPid" 2>/dev/null ) &
    watchdog=$!
    wait "$programPid"; rc=$?
    quitMs=$(( ($(now_ns) - asked) / 1000000 ))
    kill "$watchdog" 2>/dev/null; wait "$watchdog" 2>/dev/null
    [ "$rc" = 0 ] || echo "$kind: the program exited with $rc" >&2

    kill -TERM "$fakePid"; wait "$fakePid"
    floodNs=$(( $(now_ns) - start ))
    sent=$(grep -o 'sent [0-9]*' "$work/$kind.fake.out" | cut -d' ' -f2)

    awk -v kind="$kind" -v sent="${sent:-0}" -v floodNs="$floodNs" -v rss0="$rss0" -v rssMax="$rssMax" -v rss1="$rss1" \
        -v main="$((main1 - main0))" -v process="$((process1 - process0))" -v ns="$((end - start))" \
        -v click1="${clicks[0]:->5000}" -v click2="${clicks[1]:->5000}" -v quit="$quitMs" -v rc="$rc" \
        'BEGIN { growth = (rssMax - rss0) / 1024
                 answered = click1 ~ /^[0-9.]+$/ && click2 ~ /^[0-9.]+$/ && click1 + 0 <= 200 && click2 + 0 <= 200
                 met = growth < 10 && answered && quit <= 1000 && rc == 0
                 printf "%-12s %9d %8.1f MB %8.1f MB %8.1f MB %9.1f%% %9.1f%% %7s %7s ms %5d ms  %s\n", kind, sent / (floodNs / 1e9),
                        rss0 / 1024, growth, (rss1 - rss0) / 1024, 100 * main / ns, 100 * process / ns,
                        click1, click2, quit, met ? "met" : "NOT met" }'
done

rm -rf "$work"
