#pragma once

#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"
#include "link/LinkStop.h"
#include "link/NetworkLink.h"
#include "link/NetworkExchange.h"
#include "link/SysexQueue.h"
#include "tests/support/FakeQV2.h"
#include "tests/support/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

/** Records what the link reports, stamped with the fake device's clock. */
struct RecordingListener : IPQuorvantelleListener
{
    explicit RecordingListener (const FakeQV2& d) : device (d) {}

    void onDeviceId (std::string id) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ids.push_back (id);
        idTimesMs.push_back (device.nowMs());
    }

    void onUpgradeProgress (int percent) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        progress.push_back (percent);
    }

    void onTrackStatus (const TrackStatus& status) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        statuses.push_back (status);
    }

    std::vector<std::string> deviceIds() const      { const std::lock_guard<std::mutex> l (mutex); return ids; }
    std::vector<double> deviceIdTimes() const       { const std::lock_guard<std::mutex> l (mutex); return idTimesMs; }
    std::vector<int> progressReports() const        { const std::lock_guard<std::mutex> l (mutex); return progress; }
    std::vector<TrackStatus> trackStatuses() const  { const std::lock_guard<std::mutex> l (mutex); return statuses; }

    const FakeQV2& device;
    mutable std::mutex mutex;
    std::vector<std::string> ids;
    std::vector<double> idTimesMs;
    std::vector<int> progress;
    std::vector<TrackStatus> statuses;
};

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
        deviceMessageCountdown = 5;
        ASSERT_TRUE (device.start());
        registerListener (&listener);
    }

    void TearDown() override
    {
        stopNetworkLink();
        stopExchange();
        unregisterListener (&listener);
        device.stop();
        SysexQueue::clear();
    }

    void startExchange()
    {
        exchangeEnded = false;
        exchangeStartMs = device.nowMs();
        exchange = std::thread ([this]
        {
            discoverAndConnect (makeSocketAddress ("127.255.255.255", 0));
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
        if (! exchange.joinable())
            return;

        networkLinkStop().request();
        exchange.join();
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
        return FakeQV2::waitUntil ([&] { return statusQueries().size() >= count; }, timeoutMs);
    }

    FakeQV2 device;
    RecordingListener listener { device };
    std::thread exchange;
    std::atomic<bool> exchangeEnded { false };
    std::atomic<double> exchangeStartMs { 0 }, exchangeEndMs { 0 };
};
