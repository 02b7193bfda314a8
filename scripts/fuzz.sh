#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs each for a bounded time, several at
# once, each seeded from fuzz/corpus/<target>/. Fails when any target finds a crash; the input that
# caused it is kept in build/fuzz/findings/<target>/ and the target's output in build/fuzz/logs/.
#
#   bash scripts/fuzz.sh [target…]     all targets when none is named
#
#   QV_FUZZ_SECONDS   time per target (default 60)
#   QV_FUZZ_PARALLEL  targets running at once (default 6)
#   QV_JOBS           parallel build jobs (default: the number of cores)
#   QV_WERROR         ON: warnings fail the build (scripts/test.sh sets it)
#
# Reproduce a finding: build/fuzz/fuzz/<target> build/fuzz/findings/<target>/crash-…
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${QV_FUZZ_SECONDS:-60}"
parallel="${QV_FUZZ_PARALLEL:-6}"
jobs="${QV_JOBS:-$(nproc)}"
dir=build/fuzz

# A sanitizer report is a finding; the framework's few known ones are named in tests/ubsan.supp.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/ubsan.supp"

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_TESTS=OFF \
    -DQV_WERROR="${QV_WERROR:-OFF}" > /dev/null
cmake --build "$dir" --target fuzzers --parallel "$jobs"

if [ $# -gt 0 ]; then
    targets=("$@")
else
    mapfile -t targets < <(grep -v '^$' "$dir/fuzzers.txt")
fi

mkdir -p "$dir/logs" "$dir/results"

run_target() {
    local target="$1"
    local corpus="$dir/corpus/$target" findings="$dir/findings/$target"
    mkdir -p "$corpus" "$findings" "fuzz/corpus/$target"
    rm -f "$dir/results/$target"

    # New inputs go to the working corpus under build/; the committed seeds are only read. The
    # runner gives the target a private network namespace, like the network tests: nothing it does
    # can reach a real network.
    local status=0
    tests/support/netns-run.sh "$dir/fuzz/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$target" \
        > "$dir/logs/$target.log" 2>&1 || status=$?
    echo "$status" > "$dir/results/$target"
}

echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, ${parallel} at once"
for target in "${targets[@]}"; do
    if [ ! -x "$dir/fuzz/$target" ]; then
        echo "No fuzz target $target (see $dir/fuzzers.txt)" >&2
        exit 2
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n || true
    done
    run_target "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
    status="$(cat "$dir/results/$target" 2>/dev/null || echo missing)"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/logs/$target.log" | tail -1)"
    if [ "$status" = "0" ]; then
        echo "  $target: ok (${runs:-?} inputs)"
    else
        failed=1
        echo "  $target: FAILED (exit $status); inputs kept in $dir/findings/$target/"
        tail -n 40 "$dir/logs/$target.log" | sed 's/^/    /'
    fi
done

exit "$failed"
