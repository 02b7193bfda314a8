#!/usr/bin/env bash
# Start-up time: from launch until the window is mapped and viewable, for the program and for a bare
# JUCE window from the same JUCE library, started in turn on the same X server:
#     bash scripts/bench-startup.sh [RUNS]        (default 20 of each)
# Builds what it needs into build/release (QV_BENCH_BUILD to change), then runs inside a private network
# namespace with only loopback up, on a private Xvfb server (no window manager). bench/window_watch
# launches each run, sees the map as an X event and then ends the run with SIGINT.
set -u

runs=${1:-20}
source "$(dirname "$0")/bench-common.sh"

bench_setup QuorvantelleConfigure bare_window window_watch

work=$(mktemp -d /tmp/bench-startup.XXXXXX)
bench_start_xvfb
watch=$benchBuild/bench/window_watch

# Prints the milliseconds from launch to the window; fails when there is none or the quit fails.
timeToWindow()
{
    timeout 60 "$watch" "$2" "$1" 2> "$work/err" || { echo "$2 (exit $?):" >&2; cat "$work/err" >&2; exit 1; }
}

# One launch of each first, unmeasured, so that both start from a warm file cache.
timeToWindow "$benchBuild/QuorvantelleConfigure" QuorvantelleConfigure > /dev/null
timeToWindow "$benchBuild/bench/bare_window" BareWindow > /dev/null

: > "$work/program.ms"
: > "$work/bare.ms"
for ((run = 0; run < runs; ++run)); do
    timeToWindow "$benchBuild/QuorvantelleConfigure" QuorvantelleConfigure >> "$work/program.ms"
    timeToWindow "$benchBuild/bench/bare_window" BareWindow >> "$work/bare.ms"
done

echo "launch to window shown, $runs runs each, alternating, $(date -u +%Y-%m-%d), $(nproc) cores"
printf "%-22s %10s %10s %10s\n" program "median ms" "min ms" "max ms"
read -r median min max < <(median_min_max < "$work/program.ms")
printf "%-22s %10s %10s %10s\n" QuorvantelleConfigure "$median" "$min" "$max"
read -r median min max < <(median_min_max < "$work/bare.ms")
printf "%-22s %10s %10s %10s\n" bare_window "$median" "$min" "$max"
rm -rf "$work"
