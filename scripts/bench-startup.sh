#!/usr/bin/env bash
# Start-up time: from launch until the program first draws into its final 1000 x 650 window, for the
# program and for a bare JUCE window from the same JUCE library, launched in turn on one X server:
#     bash scripts/bench-startup.sh [ROUNDS] [RUNS]        (default 5 rounds of 10 launches of each)
# Builds what it needs into build/release (QV_BENCH_BUILD to change), then runs inside a private network
# namespace with only loopback up, on a private Xvfb server (no window manager). bench/window_watch
# launches each run, follows the windows it creates, takes the first damage report after which the
# window of the final title and size is not blank as its first paint (the small window that JUCE
# maps first and replaces does not count, nor a blank copy into the final one), and then ends the
# run with SIGINT. The yardstick is bench/bare_window, which sets its window up the usual JUCE way;
# beside it, for context, the same bare window set up as the program sets its own up
# (bare_window --like-program). Each round gives the ratios of the medians; the summary gives the
# median and the spread of the rounds' ratios. QV_BENCH_PROGRAM measures another build of the program
# (an earlier one, say) against the same yardsticks.
set -u

rounds=${1:-5}
runs=${2:-10}
source "$(dirname "$0")/bench-common.sh"

bench_setup QuorvantelleConfigure bare_window window_watch

work=$(mktemp -d /tmp/bench-startup.XXXXXX)
bench_start_xvfb
watch=$benchBuild/bench/window_watch
program=${QV_BENCH_PROGRAM:-$benchBuild/QuorvantelleConfigure}
goal=1.2

# Appends "mapMs paintMs" of one launch to the file; fails when there is no window or the quit fails.
launch()
{
    local file=$1 title=$2
    shift 2
    timeout 60 "$watch" "$title" 1000 650 "$@" >> "$file" 2> "$work/err" || { echo "$title (exit $?):" >&2; cat "$work/err" >&2; exit 1; }
}

launchOne()
{
    case $1 in
        program) launch "$work/program.ms" QuorvantelleConfigure "$program" ;;
        bare)    launch "$work/bare.ms" BareWindow "$benchBuild/bench/bare_window" ;;
        like)    launch "$work/like.ms" BareWindow "$benchBuild/bench/bare_window" --like-program ;;
    esac
}

column() { cut -d' ' -f"$1" "$2" | median_min_max; }

# One launch of each first, unmeasured, so that all start from a warm file cache.
for which in program bare like; do launchOne "$which"; done

echo "launch to the final window's first paint: $rounds rounds of $runs launches of each, in turn, $(date -u +%Y-%m-%d), $(nproc) cores"
: > "$work/ratios"
order=(program bare like)
for ((round = 1; round <= rounds; ++round)); do
    : > "$work/program.ms"; : > "$work/bare.ms"; : > "$work/like.ms"
    for ((run = 0; run < runs; ++run)); do
        # Which goes first rotates, so that none always follows another.
        for ((i = 0; i < 3; ++i)); do launchOne "${order[$(( (i + run) % 3 ))]}"; done
    done

    echo "round $round (load average $(cut -d' ' -f1-3 /proc/loadavg)): first paint in ms, median (min to max); map in ms, median"
    for which in program bare like; do
        read -r paint paintMin paintMax < <(column 2 "$work/$which.ms")
        read -r map _ _ < <(column 1 "$work/$which.ms")
        printf "    %-36s %8s (%s to %s)   map %s\n" \
               "$(case $which in program) echo QuorvantelleConfigure ;; bare) echo bare_window ;; like) echo "bare_window --like-program" ;; esac)" \
               "$paint" "$paintMin" "$paintMax" "$map"
        eval "${which}Paint=$paint"
    done
    awk -v p="$programPaint" -v b="$barePaint" -v l="$likePaint" -v out="$work/ratios" \
        'BEGIN { printf "    program / bare window: x%.3f;  program / bare window set up like it: x%.3f\n", p / b, p / l
                 printf "%.3f %.3f\n", p / b, p / l >> out }'
done

read -r median min max < <(cut -d' ' -f1 "$work/ratios" | median_min_max)
read -r likeMedian likeMin likeMax < <(cut -d' ' -f2 "$work/ratios" | median_min_max)
met=$(awk -v goal="$goal" '$1 <= goal { n++ } END { print n + 0 }' "$work/ratios")
echo "over $rounds rounds, ratio of the medians (median, min to max):"
echo "    program / bare window:                     x$median (x$min to x$max); goal at most x$goal: met in $met of $rounds rounds"
echo "    program / bare window set up like it:      x$likeMedian (x$likeMin to x$likeMax)"
rm -rf "$work"
