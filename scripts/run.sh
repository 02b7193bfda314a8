#!/usr/bin/env bash
# Installs what is missing, builds the program alone (not the tests, fakes or benchmarks) into
# build/release, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
QV_BUILD_NAME=release QV_TARGET=QuorvantelleConfigure scripts/build.sh
exec build/release/QuorvantelleConfigure
