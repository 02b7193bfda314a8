#!/bin/sh
# A suite that finds no private network namespace skips, except under CI (CI=true), where it fails:
# through the runner of the test binaries and through the scripted tests' harness, each given an
# `unshare` that always fails. All of it runs inside a real private namespace, so that even a broken
# gate keeps the suite's traffic on loopback.
#     netns-gate-test.sh NET_TESTS WORK_DIR
set -u
. "$(dirname "$0")/../support/harness.sh"
enter_private_network "$0" "$@"

tests=$1
work=$2
support=$(cd "$(dirname "$0")/../support" && pwd)
rm -rf "$work" && mkdir -p "$work/no-namespace" || exit 1
printf '#!/bin/sh\nexit 1\n' > "$work/no-namespace/unshare" && chmod +x "$work/no-namespace/unshare" || exit 1

failures=0

# expect CODE CI_VALUE WHAT COMMAND...: runs the command where no namespace can be made, with CI set to
# CI_VALUE (empty: unset); CODE is the exit code expected, or "nonzero".
expect()
{
    _code=$1 _ci=$2 _what=$3
    shift 3
    env -u CI -u QV_IN_PRIVATE_NETWORK -u QV_NO_NETNS ${_ci:+CI=$_ci} PATH="$work/no-namespace:$PATH" "$@" > "$work/out" 2>&1
    _rc=$?

    if [ "$_code" = nonzero ] && [ $_rc -ne 0 ] || [ "$_rc" = "$_code" ]; then
        echo "ok: $_what (exit $_rc)"
    else
        echo "FAIL: $_what: exit $_rc, expected $_code"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    fi
}

# expect_output TEXT WHAT: the last command's output holds TEXT.
expect_output()
{
    grep -qF -- "$1" "$work/out" || { echo "FAIL: $2: no \"$1\" in the output"; sed 's/^/    /' "$work/out"; failures=$((failures + 1)); }
}

filter=--gtest_filter=NetworkDiscovery.PrivateNamespaceListsTheLoopbackBroadcastAddress

expect 0 "" "test binary through the runner, outside CI" "$support/netns-run.sh" "$tests" "$filter"
expect_output "[  SKIPPED ] 1 test" "test binary outside CI"

expect nonzero true "test binary through the runner, under CI" "$support/netns-run.sh" "$tests" "$filter"
expect_output "[  FAILED  ] 1 test" "test binary under CI"

expect 77 "" "scripted test, outside CI" sh -c '. "$1/harness.sh"; enter_private_network /bin/true' sh "$support"
expect 1 true "scripted test, under CI" sh -c '. "$1/harness.sh"; enter_private_network /bin/true' sh "$support"

[ $failures -eq 0 ]
