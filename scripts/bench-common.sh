# Helpers of the benchmark scripts (sourced, not run): building, the private network namespace with
# only loopback, a private X server, and reading a process's costs from /proc.

benchScript=$(readlink -f "$0")
benchArgs=("$@")
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1

benchBuild="${QV_BENCH_BUILD:-build/release}"
benchPids=()

# Configures the build directory with the benchmarks and builds the given targets (4 jobs: the cores
# are shared). A directory configured before keeps its build type.
bench_build()
{
    local type=()
    [ -f "$benchBuild/CMakeCache.txt" ] || type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    cmake -S . -B "$benchBuild" "${type[@]}" -DQV_BENCH=ON > /dev/null || exit 1
    cmake --build "$benchBuild" -j4 --target "$@" > /dev/null || { echo "build failed" >&2; exit 1; }
}

# Builds the given targets, then re-runs the calling script (with its arguments) inside a private
# network namespace in which only loopback is up: the program broadcasts to every adapter's
# network, and nothing it sends may leave this machine. Inside the namespace it returns at once.
bench_setup()
{
    if [ "${QV_BENCH_IN_NAMESPACE:-}" = 1 ]; then
        return
    fi
    bench_build "$@"
    unshare -n true 2>/dev/null || { echo "cannot make a private network namespace (needs root or user namespaces)" >&2; exit 1; }
    export QV_BENCH_IN_NAMESPACE=1
    exec unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$benchScript" "${benchArgs[@]}"
}

# Kills what the script started, by process id, and waits for it.
bench_cleanup()
{
    local pid
    for pid in "${benchPids[@]}"; do
        kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    benchPids=()
}
trap bench_cleanup EXIT

# Starts a private X server (1280 x 1024, 24 bits) and points DISPLAY at it; xvfbPid is its id.
# -noreset: by default the server resets when its last client leaves, and a client that connects
# during the reset can wait for ever (the start-up runs connect one after another).
bench_start_xvfb()
{
    local fifo display
    fifo=$(mktemp -u /tmp/bench-xvfb.XXXXXX)
    mkfifo "$fifo" || exit 1
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$fifo" > /dev/null 2>&1 &
    xvfbPid=$!
    benchPids+=("$xvfbPid")
    read -r -t 10 display < "$fifo"
    rm -f "$fifo"
    [ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$display"
}

now_ns() { date +%s%N; }

# User plus system time of a process in clock ticks (fields 14 and 15 of /proc/PID/stat, counted
# after the command name, which may hold spaces).
cpu_ticks()
{
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
    stat=${stat##*) }
    set -- $stat
    echo $(( ${12} + ${13} ))
}

# Time on a CPU in nanoseconds, summed over the process's threads that are alive now
# (/proc/PID/task/*/schedstat): finer than the clock ticks, but blind to threads that have ended.
cpu_ns()
{
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}

# One line per thread of a process: thread id, time on a CPU in ns, context switches so far, name.
thread_costs()
{
    local task
    for task in /proc/"$1"/task/*; do
        [ -r "$task/schedstat" ] || continue
        echo "${task##*/} $(cut -d' ' -f1 "$task/schedstat") \
$(awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }' "$task/status") $(cat "$task/comm")"
    done
}

# A field of /proc/PID/status in kB (VmRSS, RssAnon, RssFile, ...).
status_kb()
{
    awk -v field="$2:" '$1 == field { print $2 }' "/proc/$1/status" 2>/dev/null
}

thread_count()
{
    status_kb "$1" Threads
}

# Median, minimum and maximum of the numbers on standard input (one a line), as "median min max".
median_min_max()
{
    sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) { print "- - -"; exit } m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
}
