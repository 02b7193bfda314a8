#!/usr/bin/env bash
# Idle cost of the program while connected over the network to a playing fake QV2 (its tracks'
# positions move with every status reply, as a real looper's do), beside two bare JUCE windows from
# the same JUCE library, all measured over the same window of time:
#     bash scripts/bench-idle.sh [ROUNDS] [SECONDS]        (default 5 rounds of 30 s)
# Builds what it needs into build/release (QV_BENCH_BUILD to change), then runs everything inside a
# private network namespace with only loopback up, on a private Xvfb server. Each round starts the
# fake device, the two bare windows and the program afresh (in an order that rotates from round to
# round) and measures them once the fake device has received the 52 requests of the program's first
# full read, and 5 s later. CPU: time on a CPU summed over each process's threads
# (/proc/PID/task/*/schedstat) as a share of one core; memory: VmRSS from /proc/PID/status, sampled
# every second. The yardstick is the mean of the two bare windows; how far the two differ from each
# other shows what the machine's noise alone does to a ratio. Prints each round, then the median and
# the spread of the rounds' ratios. QV_BENCH_THREADS=1 adds each thread's share and wake-ups;
# QV_BENCH_STILL=1 has the fake device report the same status every time (nothing to repaint);
# QV_BENCH_PROGRAM measures another build of the program (an earlier one, say) against the same yardstick;
# QV_BENCH_BESIDE=PROGRAM also runs and measures that other build in the same rounds, beside this one.
set -u

rounds=${1:-5}
seconds=${2:-30}
source "$(dirname "$0")/bench-common.sh"

bench_setup QuorvantelleConfigure bare_window fake_qv2

program=${QV_BENCH_PROGRAM:-$benchBuild/QuorvantelleConfigure}
beside=${QV_BENCH_BESIDE:-}
bare=$benchBuild/bench/bare_window
fake=$benchBuild/tests/fake_qv2
work=$(mktemp -d /tmp/bench-idle.XXXXXX)
device=(--playing) kind=playing
[ "${QV_BENCH_STILL:-0}" = 1 ] && device=() kind=still
cpuGoal=1.3
memoryGoalMb=8

bench_start_xvfb

# The status queries in a fake device's log (read through cat: grep -c prints nothing for a file that does not exist yet).
statusQueries() { cat "$1" 2>/dev/null | grep -c ' 3c71756572793e73746174757320636f6d70616374'; }

# Where the time goes, thread by thread (threads alive at both ends of the measurement).
threadReport()
{
    awk -v ms="$3" 'NR == FNR { ns[$1] = $2; switches[$1] = $3; next }
         ($1 in ns) { name = $4; for (i = 5; i <= NF; ++i) name = name " " $i
                      printf "        thread %-8s %-18s %7.3f %%  %7.1f wake-ups/s\n", $1, name, 100 * ($2 - ns[$1]) / 1e6 / ms, ($3 - switches[$1]) * 1000 / ms }' \
        "$1" "$2"
}

# One round; appends "cpuRatio extraMb bareToBare programCpu bareCpu [besideRatio besideExtraMb]" to $work/rounds.
runRound()
{
    local round=$1 log=$work/fake.$1.log fakePid pid i
    local -a order pids names apps
    local -A launched

    "$fake" "$log" "${device[@]}" --id "QV2 bench" > "$work/fake.out" 2>&1 &
    fakePid=$!
    benchPids+=("$fakePid")

    # Launch order rotates: program, bare A, bare B; then bare A, bare B, program; ...
    order=(program bareA bareB ${beside:+beside})
    for ((i = 0; i < ${#order[@]}; ++i)); do
        local which=${order[$(( (i + round) % ${#order[@]} ))]}
        case $which in
            program) "$program" > "$work/program.out" 2>&1 & ;;
            beside)  "$beside" > "$work/beside.out" 2>&1 & ;;
            *)       "$bare" > "$work/$which.out" 2>&1 & ;;
        esac
        launched[$which]=$!
        benchPids+=("$!")
    done

    bench_wait_for_read "$log" "${launched[program]}"
    sleep 5

    apps=("${launched[program]}" "${launched[bareA]}" "${launched[bareB]}")
    names=("QuorvantelleConfigure" "bare_window A" "bare_window B")
    if [ -n "$beside" ]; then
        apps+=("${launched[beside]}")
        names+=("the program beside")
    fi
    pids=("${apps[@]}" "$xvfbPid" "$fakePid")
    names+=("Xvfb" "fake_qv2")
    local -A ns0 nsUsed rssSum threads0
    for pid in "${pids[@]}"; do
        ns0[$pid]=$(cpu_ns "$pid"); rssSum[$pid]=0; threads0[$pid]=$(thread_count "$pid")
        thread_costs "$pid" > "$work/$pid.threads0"
    done
    local queries0 start end samples=0 s rss
    queries0=$(statusQueries "$log")
    start=$(now_ns)

    for ((s = 0; s < seconds; ++s)); do
        sleep 1
        samples=$((samples + 1))
        for pid in "${pids[@]}"; do
            rss=$(status_kb "$pid" VmRSS)
            rssSum[$pid]=$(( ${rssSum[$pid]} + ${rss:-0} ))
        done
    done

    end=$(now_ns)
    for pid in "${pids[@]}"; do
        nsUsed[$pid]=$(( $(cpu_ns "$pid") - ${ns0[$pid]} ))
        thread_costs "$pid" > "$work/$pid.threads1"
    done
    local queries=$(( $(statusQueries "$log") - queries0 )) elapsedMs=$(( (end - start) / 1000000 ))

    kill -0 "${launched[program]}" 2>/dev/null || { echo "the program ended during the measurement" >&2; exit 1; }
    for pid in "${apps[@]}"; do
        # schedstat sums the threads alive now: a thread that ended would take its time with it.
        [ "$(thread_count "$pid")" = "${threads0[$pid]}" ] || echo "note: process $pid's thread count changed during round $round" >&2
    done

    echo "round $round: ${elapsedMs} ms, load average $(cut -d' ' -f1-3 /proc/loadavg); $queries status queries answered by the fake device"
    printf "    %-22s %16s %12s %10s %10s %8s\n" process "CPU % of a core" "VmRSS mean" RssAnon RssFile threads
    for i in "${!pids[@]}"; do
        pid=${pids[$i]}
        awk -v name="${names[$i]}" -v ns="${nsUsed[$pid]}" -v ms="$elapsedMs" -v rssMean="$(( ${rssSum[$pid]} / samples ))" \
            -v anon="$(status_kb "$pid" RssAnon)" -v file="$(status_kb "$pid" RssFile)" -v threads="$(thread_count "$pid")" \
            'BEGIN { printf "    %-22s %16.3f %9.1f MB %7.1f MB %7.1f MB %8d\n", name, 100 * ns / 1e6 / ms, rssMean / 1024, anon / 1024, file / 1024, threads }'
        if [ "${QV_BENCH_THREADS:-0}" = 1 ] && [ "$i" -lt "${#apps[@]}" ]; then
            threadReport "$work/$pid.threads0" "$work/$pid.threads1" "$elapsedMs"
        fi
    done

    awk -v program="${nsUsed[${launched[program]}]}" -v a="${nsUsed[${launched[bareA]}]}" -v b="${nsUsed[${launched[bareB]}]}" \
        -v programRss="${rssSum[${launched[program]}]}" -v aRss="${rssSum[${launched[bareA]}]}" -v bRss="${rssSum[${launched[bareB]}]}" \
        -v other="${launched[beside]:+${nsUsed[${launched[beside]}]}}" -v otherRss="${launched[beside]:+${rssSum[${launched[beside]}]}}" \
        -v samples="$samples" -v ms="$elapsedMs" -v out="$work/rounds" \
        'BEGIN { bare = (a + b) / 2; ratio = bare > 0 ? program / bare : 0; noise = a > 0 ? b / a : 0
                 extraMb = (programRss - (aRss + bRss) / 2) / samples / 1024
                 printf "    program beside the bare windows: CPU x%.2f, VmRSS %+.1f MB (bare window B beside A: CPU x%.2f)\n", ratio, extraMb, noise
                 line = sprintf ("%.3f %.2f %.3f %.3f %.3f", ratio, extraMb, noise, 100 * program / 1e6 / ms, 100 * bare / 1e6 / ms)
                 if (other != "") {
                     otherRatio = bare > 0 ? other / bare : 0; otherMb = (otherRss - (aRss + bRss) / 2) / samples / 1024
                     printf "    the program beside, against the same bare windows: CPU x%.2f, VmRSS %+.1f MB\n", otherRatio, otherMb
                     line = line sprintf (" %.3f %.2f", otherRatio, otherMb)
                 }
                 print line >> out }'

    # Ask the applications to quit as a user would, and check that they do.
    kill -INT "${apps[@]}"
    for pid in "${apps[@]}"; do
        wait "$pid"; rc=$?
        [ "$rc" = 0 ] || echo "process $pid exited with $rc" >&2
    done
    kill -TERM "$fakePid"; wait "$fakePid" 2>/dev/null
    benchPids=("$xvfbPid")
}

echo "idle while connected to a $kind device: $rounds rounds of ${seconds} s, $(date -u +%Y-%m-%d), $(nproc) cores"
: > "$work/rounds"
for ((round = 1; round <= rounds; ++round)); do
    runRound "$round"
done

read -r cpuMedian cpuMin cpuMax < <(cut -d' ' -f1 "$work/rounds" | median_min_max)
read -r mbMedian mbMin mbMax < <(cut -d' ' -f2 "$work/rounds" | median_min_max)
read -r noiseMedian noiseMin noiseMax < <(cut -d' ' -f3 "$work/rounds" | median_min_max)
read -r programMedian programMin programMax < <(cut -d' ' -f4 "$work/rounds" | median_min_max)
read -r bareMedian bareMin bareMax < <(cut -d' ' -f5 "$work/rounds" | median_min_max)
cpuMet=$(awk -v goal="$cpuGoal" '$1 <= goal { n++ } END { print n + 0 }' "$work/rounds")
mbMet=$(awk -v goal="$memoryGoalMb" '$2 <= goal { n++ } END { print n + 0 }' "$work/rounds")

echo "over $rounds rounds (median, min to max):"
echo "    CPU, program / bare windows:   x$cpuMedian (x$cpuMin to x$cpuMax); goal at most x$cpuGoal: met in $cpuMet of $rounds rounds"
echo "    VmRSS, program - bare windows: $mbMedian MB ($mbMin to $mbMax MB); goal at most +$memoryGoalMb MB: met in $mbMet of $rounds rounds"
echo "    noise: CPU of bare window B / bare window A: x$noiseMedian (x$noiseMin to x$noiseMax)"
echo "    context: program $programMedian % of one core ($programMin to $programMax), bare windows $bareMedian % ($bareMin to $bareMax)"
if [ -n "$beside" ]; then
    read -r otherMedian otherMin otherMax < <(cut -d' ' -f6 "$work/rounds" | median_min_max)
    read -r otherMbMedian otherMbMin otherMbMax < <(cut -d' ' -f7 "$work/rounds" | median_min_max)
    echo "    beside it, $beside: CPU x$otherMedian (x$otherMin to x$otherMax), VmRSS $otherMbMedian MB ($otherMbMin to $otherMbMax MB)"
fi
rm -rf "$work"
