/*
 * Gives each network test a started fake device, a listener timed by that device's clock, reset
 * shared link state, and one discovery-and-exchange run on its own thread. Tests call
 * startExchange, then wait on status queries or the exchange's end; TearDown stops the link and
 * any exchange before the device stops. The query helpers filter snapshots of what the device
 * received on port 5667.
 */
#pragma once

#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"
#include "link/LinkStop.h"
#include "link/NetworkLink.h"
#include "link/NetworkExchange.h"
#include "link/SysexQueue.h"
#include "tests/support/FakeQV2.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/RecordingListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

/** A fake device on loopback, a recording listener, clean shared state, and the exchange (one
    discovery on the loopback broadcast address) run on a thread of its own. */
class NetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QV_REQUIRE_PRIVATE_NETWORK();
        resetDeviceState();
        SysexQueue::clear();
        /* Tests that want no device-message requests raise this to 1000. */
        deviceMessageCountdown = 5;
        ASSERT_TRUE (device.start());
    }

    void TearDown() override
    {
        stopNetworkLink();
        stopExchange();
        device.stop();
        SysexQueue::clear();
    }

    void startExchange()
    {
        /* Reset before the thread starts, so a wait cannot see the flag left by an earlier run. */
        exchangeEnded = false;
        exchangeStartMs = device.nowMs();
        exchange = std::thread ([this]
        {
            discoverAndConnect (makeSocketAddress ("127.255.255.255", 0));
            /* Stamped before the flag is set, so a waiter that sees exchangeEnded also reads the
               final end time. */
            exchangeEndMs = device.nowMs();
            exchangeEnded = true;
        });
    }

    bool waitForExchangeEnd (int timeoutMs)
    {
        return FakeQV2::waitUntil ([this] { return exchangeEnded.load(); }, timeoutMs);
    }

    /** Ends the exchange through the link's stop request. */
    void stopExchange()
    {
        /* With no thread, or one already joined, there is nothing to stop, so a second call is
           harmless. */
        if (! exchange.joinable())
            return;

        networkLinkStop().request();
        exchange.join();
        /* Cleared after the join so the next exchange or link start is not ended at once. */
        networkLinkStop().clear();
    }

    std::vector<FakeQV2::Datagram> statusQueries() const
    {
        return matching ([] (const FakeQV2::Datagram& d) { return d.isText ("<query>status compact</query>"); });
    }

    std::vector<FakeQV2::Datagram> sysexReceived (uint8_t command) const
    {
        return matching ([command] (const FakeQV2::Datagram& d) { return d.isSysex (command); });
    }

    template <typename Predicate>
    std::vector<FakeQV2::Datagram> matching (Predicate predicate) const
    {
        std::vector<FakeQV2::Datagram> result;

        for (auto& datagram : device.receivedOn (5667))
            if (predicate (datagram))
                result.push_back (datagram);

        return result;
    }

    bool waitForStatusQueries (size_t count, int timeoutMs)
    {
        /* Counts are minimums: true once at least count queries have arrived. */
        return FakeQV2::waitUntil ([&] { return statusQueries().size() >= count; }, timeoutMs);
    }

    FakeQV2 device;
    /** Stamped with the fake device's clock. */
    RecordingListener listener { [this] { return device.nowMs(); } };
    std::thread exchange;
    std::atomic<bool> exchangeEnded { false };
    std::atomic<double> exchangeStartMs { 0 }, exchangeEndMs { 0 };
};
