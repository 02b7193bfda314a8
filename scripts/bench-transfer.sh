#!/usr/bin/env bash
# The network firmware transfer against the raw lock-step floor, in rounds in turn; see
# bench/transfer_bench.cpp:
#     bash scripts/bench-transfer.sh [ROUNDS]        (default 15)
# Builds what it needs into build/release (QV_BENCH_BUILD to change), then runs inside a private network
# namespace with only loopback up.
set -u

source "$(dirname "$0")/bench-common.sh"
bench_setup transfer_bench

echo "$(date -u +%Y-%m-%d), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$benchBuild/bench/transfer_bench" "$@"
