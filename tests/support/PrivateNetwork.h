#pragma once

/** True only when this process runs in a private network namespace in which loopback is the one
    interface with an address: the condition for any test that sends a datagram. */
bool inPrivateNetwork();

/** True under CI (CI=true): there a test that needs a private network namespace and finds none
    fails instead of skipping, so that a machine without namespaces cannot pass the suite untested. */
bool privateNetworkRequired();

/** Skips the current test unless it runs in a private network namespace; fails it under CI. */
#define QV_REQUIRE_PRIVATE_NETWORK() \
    do { \
        if (! inPrivateNetwork()) \
        { \
            if (privateNetworkRequired()) \
                FAIL() << "no private network namespace, and CI requires one"; \
            GTEST_SKIP() << "no private network namespace"; \
        } \
    } while (false)
