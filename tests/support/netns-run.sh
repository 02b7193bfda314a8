#!/bin/sh
# Runs a test binary inside a private network namespace in which only loopback is up, so that
# nothing it sends can leave this machine. Where no namespace can be made, the binary runs with
# QV_NO_NETNS=1 and every test that needs the network reports itself skipped (failed under CI=true).
if unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
QV_NO_NETNS=1 exec "$@"
