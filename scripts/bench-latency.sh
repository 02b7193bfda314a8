#!/usr/bin/env bash
# Time from a status datagram's arrival to the track table showing it (median and 99th percentile),
# through the real network link and through the decoder alone; see bench/status_latency.cpp:
#     bash scripts/bench-latency.sh [DATAGRAMS]        (default 1000 per path)
# Builds what it needs into build/release (QV_BENCH_BUILD to change), then runs inside a private network
# namespace with only loopback up.
set -u

source "$(dirname "$0")/bench-common.sh"
bench_setup status_latency

echo "$(date -u +%Y-%m-%d), $(nproc) cores"
"$benchBuild/bench/status_latency" "$@"
