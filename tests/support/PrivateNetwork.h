#pragma once

/** True only when this process runs in a private network namespace in which loopback is the one
    interface with an address: the condition for any test that sends a datagram. */
bool inPrivateNetwork();

/** Skips the current test unless it runs in a private network namespace. */
#define QV_REQUIRE_PRIVATE_NETWORK() \
    do { if (! inPrivateNetwork()) GTEST_SKIP() << "no private network namespace"; } while (false)
