#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three ways: plain (build/release),
# under AddressSanitizer + UndefinedBehaviorSanitizer (build/asan) and under ThreadSanitizer
# (build/tsan); then runs every fuzz target for a bounded time (scripts/fuzz.sh, build/fuzz).
# Every way runs even when an earlier one failed; the script fails when any did. Every build treats
# warnings as errors (QV_WERROR).
#
#   bash scripts/test.sh [plain] [asan] [tsan] [fuzz]    only the ways named (default: all four)
#
#   QV_JOBS           parallel build jobs and tests (default: the number of cores)
#   QV_FUZZ_SECONDS   time per fuzz target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

ways=("$@")
if [ ${#ways[@]} -eq 0 ]; then
    ways=(plain asan tsan fuzz)
fi

export QV_JOBS="${QV_JOBS:-$(nproc)}"

# Sanitizer reports end the run with a failure and a stack; the suppressions are explained in the files.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"

run_suite() {
    local name="$1"
    shift
    QV_BUILD_NAME="$name" scripts/build.sh "$@" || return 1
    (cd "build/$name" && ctest --output-on-failure --parallel "$QV_JOBS" --timeout 300)
}

failed=()
summary=()
for way in "${ways[@]}"; do
    echo "=== $way"
    start=$SECONDS
    case "$way" in
        plain) run_suite release -DQV_WERROR=ON ;;
        asan)  run_suite asan -DQV_ASAN=ON -DQV_WERROR=ON ;;
        tsan)  run_suite tsan -DQV_TSAN=ON -DQV_WERROR=ON ;;
        fuzz)  QV_WERROR=ON scripts/fuzz.sh ;;
        *)     echo "Unknown way '$way': use plain, asan, tsan or fuzz" >&2; exit 2 ;;
    esac && result=passed || { result=FAILED; failed+=("$way"); }
    summary+=("$way: $result in $((SECONDS - start)) s")
done

echo "=== summary"
printf '  %s\n' "${summary[@]}"
[ ${#failed[@]} -eq 0 ]
