#!/usr/bin/env bash
# Idle cost of the program while connected over the network to the fake QV2, beside a bare JUCE
# window from the same JUCE library, both measured over the same window of time:
#     bash scripts/bench-idle.sh [SECONDS]        (default 60)
# Builds what it needs into build/release (QV_BENCH_BUILD to change), then runs everything inside a
# private network namespace with only loopback up, on a private Xvfb server. The program is
# measured once the fake device has received the 52 requests of its first full read, and 5 s later.
# CPU: user + system time from /proc/PID/stat as a share of one core (and, finer, the threads' time
# from /proc/PID/task/*/schedstat); memory: VmRSS from /proc/PID/status, sampled every second.
set -u

seconds=${1:-60}
source "$(dirname "$0")/bench-common.sh"

bench_setup QuorvantelleConfigure bare_window fake_qv2

program=$benchBuild/QuorvantelleConfigure
bare=$benchBuild/bench/bare_window
fake=$benchBuild/tests/fake_qv2
work=$(mktemp -d /tmp/bench-idle.XXXXXX)
log=$work/fake.log

bench_start_xvfb

"$fake" "$log" --id "QV2 bench" > "$work/fake.out" 2>&1 &
fakePid=$!
benchPids+=("$fakePid")

"$bare" > "$work/bare.out" 2>&1 &
barePid=$!
benchPids+=("$barePid")

"$program" > "$work/program.out" 2>&1 &
programPid=$!
benchPids+=("$programPid")

# Connected: the fake device has received the full read (48 row requests, effects, both settings blocks, controllers).
# (Read through cat: grep -c prints nothing for a file that does not exist yet.)
readCount() { cat "$log" 2>/dev/null | grep -c -E ' f0005a1c(0e[0-7][0-9a-f]{3}08|09|1400|1448|11)f7$'; }
statusQueries() { cat "$log" 2>/dev/null | grep -c ' 3c71756572793e73746174757320636f6d70616374'; }

waited=0
until [ "$(readCount)" -ge 52 ]; do
    sleep 0.1; waited=$((waited + 1))
    if [ $waited -gt 300 ] || ! kill -0 "$programPid" 2>/dev/null; then
        echo "the program did not connect to the fake device (read requests: $(readCount))" >&2
        exit 1
    fi
done
sleep 5

pids=("$programPid" "$barePid" "$xvfbPid" "$fakePid")
names=("QuorvantelleConfigure" "bare_window" "Xvfb" "fake_qv2")
declare -A ticks0 ns0 rssSum rssMax
for pid in "${pids[@]}"; do
    ticks0[$pid]=$(cpu_ticks "$pid"); ns0[$pid]=$(cpu_ns "$pid"); rssSum[$pid]=0; rssMax[$pid]=0
done
thread_costs "$programPid" > "$work/program.threads0"
thread_costs "$barePid" > "$work/bare.threads0"
queries0=$(statusQueries)
start=$(now_ns)
samples=0

for ((s = 0; s < seconds; ++s)); do
    sleep 1
    samples=$((samples + 1))
    for pid in "${pids[@]}"; do
        rss=$(status_kb "$pid" VmRSS); rss=${rss:-0}
        rssSum[$pid]=$(( ${rssSum[$pid]} + rss ))
        [ "$rss" -gt "${rssMax[$pid]}" ] && rssMax[$pid]=$rss
    done
done

end=$(now_ns)
thread_costs "$programPid" > "$work/program.threads1"
thread_costs "$barePid" > "$work/bare.threads1"
queries=$(( $(statusQueries) - queries0 ))
elapsedMs=$(( (end - start) / 1000000 ))
hz=$(getconf CLK_TCK)

kill -0 "$programPid" 2>/dev/null || { echo "the program ended during the measurement" >&2; exit 1; }

echo "idle over ${elapsedMs} ms, $(date -u +%Y-%m-%d), $(nproc) cores; the program answered by the fake device throughout: $queries status queries (${seconds} s)"
printf "%-22s %12s %16s %12s %12s %10s %10s %8s\n" process "CPU % (stat)" "CPU % (schedstat)" "VmRSS mean" "VmRSS max" RssAnon RssFile threads
declare -A ticksUsed
for i in "${!pids[@]}"; do
    pid=${pids[$i]}
    ticks=$(( $(cpu_ticks "$pid") - ${ticks0[$pid]} ))
    ticksUsed[$pid]=$ticks
    ns=$(( $(cpu_ns "$pid") - ${ns0[$pid]} ))
    awk -v name="${names[$i]}" -v ticks="$ticks" -v hz="$hz" -v ns="$ns" -v ms="$elapsedMs" \
        -v rssMean="$(( ${rssSum[$pid]} / samples ))" -v rssMax="${rssMax[$pid]}" \
        -v anon="$(status_kb "$pid" RssAnon)" -v file="$(status_kb "$pid" RssFile)" -v threads="$(thread_count "$pid")" \
        'BEGIN { printf "%-22s %12.3f %16.3f %9.1f MB %9.1f MB %7.1f MB %7.1f MB %8d\n", name,
                 100 * ticks / hz / (ms / 1000), 100 * ns / 1e6 / ms, rssMean / 1024, rssMax / 1024, anon / 1024, file / 1024, threads }'
done

awk -v program="${ticksUsed[$programPid]}" -v bare="${ticksUsed[$barePid]}" \
    -v programRss="$(( ${rssSum[$programPid]} / samples ))" -v bareRss="$(( ${rssSum[$barePid]} / samples ))" \
    'BEGIN { ratio = bare > 0 ? program / bare : 0; extraMb = (programRss - bareRss) / 1024
             printf "program beside the bare window: CPU x%.2f, VmRSS %+.1f MB (goal: at most x1.50 and +20 MB): %s\n",
                    ratio, extraMb, (bare > 0 && ratio <= 1.5 && extraMb <= 20) ? "met" : "NOT met" }'

# Where the time goes, thread by thread (threads alive at both ends of the measurement).
for which in program bare; do
    echo "$which by thread (CPU % of one core; wake-ups as context switches a second):"
    awk -v ms="$elapsedMs" 'NR == FNR { ns[$1] = $2; switches[$1] = $3; next }
         ($1 in ns) { name = $4; for (i = 5; i <= NF; ++i) name = name " " $i
                      printf "    thread %-8s %-18s %7.3f %%  %7.1f wake-ups/s\n", $1, name, 100 * ($2 - ns[$1]) / 1e6 / ms, ($3 - switches[$1]) * 1000 / ms }' \
        "$work/$which.threads0" "$work/$which.threads1"
done

# Ask both applications to quit as a user would, and check that they do.
kill -INT "$programPid" "$barePid"
for pid in "$programPid" "$barePid"; do
    wait "$pid"; rc=$?
    [ "$rc" = 0 ] || echo "process $pid exited with $rc" >&2
done
rm -rf "$work"
