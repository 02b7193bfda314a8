#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# QV_SANITIZE=asan or QV_SANITIZE=tsan builds and runs it under the sanitizers instead.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

case "${QV_SANITIZE:-}" in
    asan) export QV_BUILD_NAME=asan; flags=(-DQV_ASAN=ON) ;;
    tsan) export QV_BUILD_NAME=tsan; flags=(-DQV_TSAN=ON) ;;
    "")   flags=() ;;
    *)    echo "QV_SANITIZE must be asan or tsan" >&2; exit 2 ;;
esac

scripts/build.sh "${flags[@]}"
cd "build/${QV_BUILD_NAME:-release}"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
