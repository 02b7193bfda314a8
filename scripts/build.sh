#!/usr/bin/env bash
# Configures and builds into build/<name> (default: build/release). Extra arguments go to CMake.
# QV_JOBS sets the parallel build jobs (default: the number of cores); QV_TARGET builds that target
# alone (default: everything configured).
set -euo pipefail
cd "$(dirname "$0")/.."

name="${QV_BUILD_NAME:-release}"
dir="build/$name"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${QV_BUILD_TYPE:-RelWithDebInfo}" "$@" > /dev/null
cmake --build "$dir" --parallel "${QV_JOBS:-$(nproc)}" ${QV_TARGET:+--target "$QV_TARGET"}
