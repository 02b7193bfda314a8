#include "tests/net/NetworkTestFixture.h"

#include "link/DeviceMessages.h"
#include "link/NetworkLink.h"

#include <algorithm>

using NetworkDiscovery = NetworkTest;
using NetworkExchange = NetworkTest;

//==============================================================================
TEST_F (NetworkDiscovery, MatchingAnswerSetsTheIdentityBeforeTheFirstStatusQuery)
{
    auto configuration = device.configuration();
    configuration.identity = "QV2 on the bench";
    device.setConfiguration (configuration);

    startExchange();
    ASSERT_TRUE (waitForStatusQueries (1, 2000));

    EXPECT_EQ (deviceIdText.get(), "QV2 on the bench");
    ASSERT_EQ (listener.deviceIds(), std::vector<std::string> { "QV2 on the bench" });
    EXPECT_LT (listener.deviceIdTimes().front(), statusQueries().front().timeMs);

    // The broadcast went to port 5667 of the loopback network's broadcast address; the exchange
    // then talks to the answering address from the discovery socket.
    const auto received = device.receivedOn (5667);
    ASSERT_FALSE (received.empty());
    EXPECT_TRUE (received.front().isText ("<query>id</query>"));
    EXPECT_EQ (received.front().localAddress, "127.255.255.255");
    EXPECT_EQ (statusQueries().front().localAddress, "127.0.0.1");
    EXPECT_EQ (statusQueries().front().from.sin_port, received.front().from.sin_port);

    // The first query goes out about 200 ms after the exchange began.
    EXPECT_GE (statusQueries().front().timeMs - received.front().timeMs, 190.0);
    EXPECT_LE (statusQueries().front().timeMs - received.front().timeMs, 400.0);
}

TEST_F (NetworkDiscovery, ASecondDevicesAnswerIsNotRead)
{
    const std::string other = "<id>another QV2</id>";
    device.setSecondDiscoveryAnswer ({ other.begin(), other.end() });

    startExchange();
    ASSERT_TRUE (waitForStatusQueries (2, 2000));
    EXPECT_EQ (deviceIdText.get(), "QV2 fake");
    EXPECT_EQ (listener.deviceIds(), std::vector<std::string> { "QV2 fake" });
}

TEST_F (NetworkDiscovery, AnswersThatDoNotMatchLeaveTheIdentityAndStillStartTheExchange)
{
    const std::vector<std::vector<uint8_t>> answers {
        {},                                                            // an empty datagram
        { '<', 'i', 'd', '>', 'a', 'b', 'c', '<', '/', 'i', 'd', '>', '\n' },
        { ' ', '<', 'i', 'd', '>', 'a', 'b', 'c', '<', '/', 'i', 'd', '>' },
    };

    for (const auto& answer : answers)
    {
        SCOPED_TRACE (answer.size());
        device.clearReceived();
        deviceIdText.set ("earlier");
        device.setDiscoveryAnswer (answer);

        startExchange();
        EXPECT_TRUE (waitForStatusQueries (1, 2000));
        stopExchange();

        EXPECT_EQ (deviceIdText.get(), "earlier");
        EXPECT_TRUE (listener.deviceIds().empty());
    }
}

TEST_F (NetworkDiscovery, NoAnswerOrAnOversizeOneEndsTheAttempt)
{
    struct Case { bool answers; std::vector<uint8_t> answer; double minMs, maxMs; };
    const std::vector<Case> cases {
        { false, {}, 480.0, 900.0 },                               // silence: the 500 ms time-out
        { true, std::vector<uint8_t> (201, 'x'), 0.0, 300.0 },     // longer than the 200-byte buffer
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answers);
        device.clearReceived();
        device.setAnswersDiscovery (c.answers);
        device.setDiscoveryAnswer (c.answer);

        startExchange();
        ASSERT_TRUE (waitForExchangeEnd (1500));
        exchange.join();

        EXPECT_GE (exchangeEndMs - exchangeStartMs, c.minMs);
        EXPECT_LE (exchangeEndMs - exchangeStartMs, c.maxMs);
        EXPECT_EQ (device.receivedOn (5667).size(), 1u);   // the query alone: no exchange
    }
}

TEST_F (NetworkDiscovery, An200ByteAnswerWithoutZeroByteIsTakenWhole)
{
    const auto text = "<id>" + std::string (191, 'n') + "</id>";
    device.setDiscoveryAnswer ({ text.begin(), text.end() });

    startExchange();
    ASSERT_TRUE (waitForStatusQueries (1, 2000));
    EXPECT_EQ (deviceIdText.get(), std::string (191, 'n'));
}

TEST_F (NetworkDiscovery, NetworkThreadHandsBackToMidiAfterAScanThatFindsNothing)
{
    device.setAnswersDiscovery (false);
    startNetworkLink();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    const auto switchedMs = device.nowMs();
    linkMode = linkModeNetwork;

    // 2,000 ms before the scan, then the one loopback address gets no answer within 500 ms; the
    // network thread sees the switch at its next 500 ms check.
    ASSERT_TRUE (FakeQV2::waitUntil ([] { return linkMode.load() == linkModeMidi; }, 4000));
    const auto backMs = device.nowMs() - switchedMs;
    stopNetworkLink();

    EXPECT_GE (backMs, 2400.0);
    EXPECT_LE (backMs, 3300.0);

    const auto received = device.receivedOn (5667);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_TRUE (received.front().isText ("<query>id</query>"));
    EXPECT_GE (received.front().timeMs - switchedMs, 1950.0);

    // The listeners hear of the hand-back once the mode is MIDI again (the main page resumes its ticks).
    EXPECT_EQ (listener.callNames(), std::vector<std::string> { "midiLinkResumed" });
    EXPECT_EQ (listener.lastInts(), std::vector<int> { linkModeMidi });
}

//==============================================================================
TEST_F (NetworkExchange, SilentDeviceGetsExactlySixStatusQueriesThenTheLoopLeavesAfter2s)
{
    device.setSilent (true);

    for (int exchangeNumber = 1; exchangeNumber <= 2; ++exchangeNumber)
    {
        SCOPED_TRACE (exchangeNumber);
        device.clearReceived();
        SysexQueue::clear();

        startExchange();
        ASSERT_TRUE (waitForExchangeEnd (3500));
        exchange.join();

        // The second exchange counts from zero again.
        EXPECT_EQ (statusQueries().size(), 6u);
        EXPECT_GE (exchangeEndMs - exchangeStartMs, 1950.0);
        EXPECT_LE (exchangeEndMs - exchangeStartMs, 2600.0);

        // With no information text every cycle queues its request; the sixth cycle ends at its
        // query, so its request is still waiting in the queue.
        EXPECT_EQ (sysexReceived (DeviceCommand::deviceInfo).size(), 5u);
        EXPECT_EQ (SysexQueue::size(), 1u);
    }
}

TEST_F (NetworkExchange, TwentyQueuedMessagesGoOutInOneCycleInOrder)
{
    deviceInfoText.set ("known");
    deviceMessageCountdown = 1000;

    startExchange();
    ASSERT_TRUE (waitForStatusQueries (2, 2000));

    for (int i = 0; i < 20; ++i)
        SysexQueue::push (makeMidiButtonRowsRequest (i * rowsPerRequest));

    ASSERT_TRUE (FakeQV2::waitUntil ([this] { return sysexReceived (DeviceCommand::midiButtonRows).size() >= 20; }, 1000));
    const auto queries = statusQueries().size();
    ASSERT_TRUE (waitForStatusQueries (queries + 2, 1000));

    const auto rows = sysexReceived (DeviceCommand::midiButtonRows);
    ASSERT_EQ (rows.size(), 20u);

    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (rows[(size_t) i].bytes, makeMidiButtonRowsRequest (i * rowsPerRequest));

    // All in one burst between two status queries, and that cycle ends with the short wait.
    const auto all = device.receivedOn (5667);
    const auto first = std::find_if (all.begin(), all.end(), [] (auto& d) { return d.isSysex (DeviceCommand::midiButtonRows); });
    ASSERT_NE (first, all.end());
    const auto burstEnd = first + 20;
    EXPECT_TRUE (std::all_of (first, burstEnd, [] (auto& d) { return d.isSysex (DeviceCommand::midiButtonRows); }));
    ASSERT_NE (burstEnd, all.end());
    EXPECT_TRUE (burstEnd->isText ("<query>status compact</query>"));
    // Generous bounds: sanitizer builds under a full parallel run are slow; the long wait is 100 ms.
    EXPECT_LT (rows.back().timeMs - rows.front().timeMs, 60.0);
    EXPECT_LT (burstEnd->timeMs - rows.back().timeMs, 90.0);
}

TEST_F (NetworkExchange, IdleCyclesLastAbout110Ms)
{
    // An answering device, nothing queued and no request due: every cycle waits 10 ms after its status
    // query and 100 ms at its end.
    deviceInfoText.set ("known");
    deviceMessageCountdown = 1000;

    startExchange();
    ASSERT_TRUE (waitForStatusQueries (1, 2000));
    const auto firstMs = statusQueries().front().timeMs;
    constexpr double windowMs = 2000.0;
    ASSERT_TRUE (FakeQV2::waitUntil ([&] { return device.nowMs() > firstMs + windowMs + 50.0; }, 4000));

    const auto received = device.receivedOn (5667);
    const auto isStatusQuery = [] (const FakeQV2::Datagram& d) { return d.isText ("<query>status compact</query>"); };
    const auto inWindow = std::count_if (received.begin(), received.end(), [&] (auto& d)
    {
        return isStatusQuery (d) && d.timeMs <= firstMs + windowMs;
    });

    // Waits only ever run long: at most 2000 / 110 + 1 cycles fit, and a time stamp taken late by a busy
    // machine lets one more in. A loaded sanitizer run still manages a cycle every 400 ms.
    EXPECT_LE (inWindow, 20);
    EXPECT_GE (inWindow, 5);

    // Idle indeed: after the discovery query the device heard nothing but status queries.
    EXPECT_TRUE (std::all_of (received.begin() + 1, received.end(), isStatusQuery));
}

// A message queued at any moment of an idle cycle goes out where a cycle sends its queue: once the
// short wait after a status query is over, not when it is queued.
TEST_F (NetworkExchange, MessagesQueuedDuringIdleCyclesGoOutAShortWaitAfterAStatusQuery)
{
    deviceInfoText.set ("known");
    deviceMessageCountdown = 1000;

    startExchange();
    ASSERT_TRUE (waitForStatusQueries (2, 2000));

    // Pushed at ever other moments of the 110 ms cycle.
    constexpr int messages = 16;

    for (int i = 0; i < messages; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (73));
        SysexQueue::push (makeMidiButtonRowsRequest (i * rowsPerRequest));
    }

    ASSERT_TRUE (FakeQV2::waitUntil ([this] { return sysexReceived (DeviceCommand::midiButtonRows).size() >= (size_t) messages; }, 4000));

    const auto all = device.receivedOn (5667);
    double lastQueryMs = -1.0;
    std::vector<double> afterQueryMs;

    for (const auto& d : all)
    {
        if (d.isText ("<query>status compact</query>"))
        {
            lastQueryMs = d.timeMs;
        }
        else if (d.isSysex (DeviceCommand::midiButtonRows))
        {
            EXPECT_EQ (d.bytes, makeMidiButtonRowsRequest ((int) afterQueryMs.size() * rowsPerRequest)) << "in the order queued";
            ASSERT_GE (lastQueryMs, 0.0);
            afterQueryMs.push_back (d.timeMs - lastQueryMs);
        }
    }

    ASSERT_EQ (afterQueryMs.size(), (size_t) messages);

    // Timed as the device receives them, which a loaded machine (a sanitizer run) may note some
    // milliseconds late, so single gaps prove little: their median is about the 10 ms short wait.
    // Sent as they were pushed, 73 ms apart, they would stand about 60 ms after the query each
    // cycle then starts afresh with.
    std::sort (afterQueryMs.begin(), afterQueryMs.end());
    const auto median = afterQueryMs[afterQueryMs.size() / 2];
    EXPECT_GE (median, 5.0) << "sent before the short wait is over";
    EXPECT_LT (median, 45.0) << "sent as they were queued";
}

TEST_F (NetworkExchange, InformationRequestOnlyWhileTheTextIsEmpty)
{
    deviceMessageCountdown = 1000;
    deviceInfoText.set ("known");

    startExchange();
    ASSERT_TRUE (waitForStatusQueries (3, 2000));
    EXPECT_TRUE (sysexReceived (DeviceCommand::deviceInfo).empty());

    deviceInfoText.set ({});
    const auto queries = statusQueries().size();
    ASSERT_TRUE (waitForStatusQueries (queries + 2, 1000));
    EXPECT_GE (sysexReceived (DeviceCommand::deviceInfo).size(), 1u);
}

TEST_F (NetworkExchange, DeviceMessageRequestsFollowTheCountdown)
{
    // The countdown after a request follows the flag as the previous reply left it, so the first
    // empty reply (to the request of cycle 6) starts the 100-cycle pause only after cycle 7's.
    struct Case { bool deviceHasMessages; std::vector<int> firstCycles; };
    const std::vector<Case> cases {
        { true, { 6, 7, 8, 9 } },
        { false, { 6, 7 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.deviceHasMessages);
        device.clearReceived();
        SysexQueue::clear();   // a request the stopped exchange queued but did not send
        deviceInfoText.set ("known");
        deviceMessageCountdown = 5;
        noMoreDeviceMessages = false;

        auto configuration = device.configuration();
        configuration.deviceMessages.assign (c.deviceHasMessages ? 50 : 0, "a message");
        device.setConfiguration (configuration);

        startExchange();
        ASSERT_TRUE (waitForStatusQueries (10, 3000));
        stopExchange();

        // Which cycle (counted by its status query) sent each request.
        std::vector<int> cycles;
        int cycle = 0;

        for (auto& d : device.receivedOn (5667))
        {
            if (d.isText ("<query>status compact</query>"))
                ++cycle;
            else if (d.isSysex (DeviceCommand::deviceMessage) && cycle <= 9)
                cycles.push_back (cycle);
        }

        EXPECT_EQ (cycles, c.firstCycles);
        EXPECT_EQ (noMoreDeviceMessages.load(), ! c.deviceHasMessages);

        if (c.deviceHasMessages)
            EXPECT_EQ (deviceMessageCountdown.load(), 0);
        else
            EXPECT_GE (deviceMessageCountdown.load(), 95);
    }
}

TEST_F (NetworkExchange, AnyNonSysexNonTextDatagramClearsTheUnansweredCount)
{
    device.setSilent (true);
    startExchange();
    ASSERT_TRUE (waitForStatusQueries (3, 2000));

    // Too short for the status decoder, yet it answers the queries so far.
    ASSERT_TRUE (device.sendToHost ({ 0x01, 0x02, 0x03 }));
    ASSERT_TRUE (FakeQV2::waitUntil ([] { return unansweredStatusQueries.load() == 0; }, 200));

    ASSERT_TRUE (waitForExchangeEnd (4000));
    EXPECT_EQ (statusQueries().size(), 9u);
}

TEST_F (NetworkExchange, StatusDatagramReachesTheListeners)
{
    auto configuration = device.configuration();
    configuration.statusWords[2] = 4;          // track 1 playing
    configuration.statusWords[10] = 480000;    // ten seconds
    configuration.statusWords[50 + 3] = 1;     // current track 4
    device.setConfiguration (configuration);

    startExchange();
    ASSERT_TRUE (FakeQV2::waitUntil ([this] { return ! listener.trackStatuses().empty(); }, 2000));

    const auto status = listener.trackStatuses().front();
    EXPECT_EQ (status.count, 8);
    EXPECT_EQ (status.state[0], 4);
    EXPECT_EQ (status.length[0], 480000);
    EXPECT_EQ (status.current, 3);
    EXPECT_EQ (unansweredStatusQueries.load(), 0);
}

TEST_F (NetworkExchange, ImageArrivingAfterThePollingThreadEndedStaysPending)
{
    device.setSilent (true);
    startExchange();
    ASSERT_TRUE (waitForStatusQueries (6, 2000));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    ASSERT_TRUE (beginUpgradeLoad());
    upgradeBuffer[0] = 0x42;
    publishUpgradeImage (1, UpgradeLink::network);

    // Nobody is left to send it: the exchange ends at its time-out, the image waits for the next.
    ASSERT_TRUE (waitForExchangeEnd (3000));
    EXPECT_LE (exchangeEndMs - exchangeStartMs, 2600.0);
    EXPECT_EQ (upgradeLength.load(), 1);
    EXPECT_TRUE (device.receivedOn (4069).empty());
}

TEST_F (NetworkDiscovery, PrivateNamespaceListsTheLoopbackBroadcastAddress)
{
    const auto adapters = listAdapterAddresses();
    ASSERT_EQ (adapters.size(), 1u);
    EXPECT_EQ (adapters.front().address, 0x7F000001u);
    EXPECT_EQ (adapters.front().prefixLength, 8);

    const auto addresses = listBroadcastAddresses();
    ASSERT_EQ (addresses.size(), 1u);
    EXPECT_EQ (ntohl (addresses.front().sin_addr.s_addr), 0x7FFFFFFFu);
}
