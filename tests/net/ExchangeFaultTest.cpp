#include "tests/net/NetworkTestFixture.h"

#include "link/DeviceMessages.h"
#include "link/NetworkMessages.h"
#include "tests/support/TestSockets.h"

#include <random>

namespace
{
    /** The sample status with a marker in track 1's a2, so that a test can tell which datagram was decoded. */
    std::vector<uint8_t> markedStatus (int32_t marker)
    {
        auto words = FakeQV2::sampleConfiguration().statusWords;
        words[34] = marker;
        return FakeQV2::makeStatusDatagram (words);
    }

    bool heardMarker (const RecordingListener& listener, int32_t marker)
    {
        const auto statuses = listener.trackStatuses();
        return std::any_of (statuses.begin(), statuses.end(), [marker] (const TrackStatus& s) { return s.a2[0] == marker; });
    }

    std::vector<uint8_t> text (const std::string& s) { return { s.begin(), s.end() }; }

    /** Datagrams that begin as the device's would and go on with garbage. */
    std::vector<std::vector<uint8_t>> hostileDatagrams()
    {
        std::mt19937 random (20240611);
        std::uniform_int_distribution<int> byte (0, 255), length (0, 400);
        std::vector<std::vector<uint8_t>> datagrams;

        // Every command byte after a valid SysEx header, garbage after it, with and without a closing F7.
        for (int command = 0; command < 0x80; ++command)
        {
            for (const bool closed : { false, true })
            {
                std::vector<uint8_t> d { sysexStart, manufacturerId[0], manufacturerId[1], manufacturerId[2], (uint8_t) command };

                for (int n = length (random); n > 0; --n)
                    d.push_back ((uint8_t) byte (random));

                if (closed)
                    d.push_back (sysexEnd);

                datagrams.push_back (d);
            }
        }

        // Headers cut short, and the smallest datagrams of each kind.
        datagrams.push_back ({ sysexStart });
        datagrams.push_back ({ sysexStart, manufacturerId[0], manufacturerId[1] });
        datagrams.push_back ({ NetworkProtocol::identityReplyStart });
        datagrams.push_back ({ 0x01 });

        // Identity replies with garbage after the tags, or a zero byte then garbage.
        datagrams.push_back (text ("<id>x</id>\xff\xfe garbage"));
        datagrams.push_back (text ("<id>" + std::string (1990, 'q')));
        auto tagged = text ("<id>QV2 fake</id>");
        tagged.push_back (0);
        tagged.insert (tagged.end(), 300, 0xEE);
        datagrams.push_back (tagged);

        // Status datagrams: too short, a wrong track count, and garbage after a complete one.
        auto status = markedStatus (1);
        datagrams.push_back ({ status.begin(), status.begin() + 231 });
        auto wrongCount = status;
        wrongCount[7] = 9;
        datagrams.push_back (wrongCount);
        return datagrams;
    }
}

using NetworkExchangeFaults = NetworkTest;

TEST_F (NetworkExchangeFaults, GarbageAfterValidHeadersNeitherCrashesNorStopsTheExchange)
{
    startExchange();
    ASSERT_TRUE (waitForStatusQueries (1, 2000));

    // Paced, so that loopback drops none of them on a slow (sanitised) receiver.
    for (const auto& datagram : hostileDatagrams())
    {
        ASSERT_TRUE (device.sendToHost (datagram));
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // A complete status datagram with 300 bytes of garbage after it is still a status report.
    auto padded = markedStatus (4242);
    padded.insert (padded.end(), 300, 0x5A);
    ASSERT_TRUE (device.sendToHost (padded));
    EXPECT_TRUE (FakeQV2::waitUntil ([this] { return heardMarker (listener, 4242); }, 2000));

    // The exchange lives on: the next queries are answered and their replies decoded.
    auto configuration = device.configuration();
    configuration.statusWords = FakeQV2::sampleConfiguration().statusWords;
    configuration.statusWords[34] = 777;
    device.setConfiguration (configuration);
    EXPECT_TRUE (FakeQV2::waitUntil ([this] { return heardMarker (listener, 777); }, 2000));
    EXPECT_FALSE (exchangeEnded.load());

    // The identity takes only an exact tagged text, up to a zero byte: the last such one stands.
    EXPECT_EQ (deviceIdText.get(), "QV2 fake");
}

TEST_F (NetworkExchangeFaults, DatagramsLongerThanTheBufferOrFromAnotherDeviceAreNeverDecoded)
{
    startExchange();
    ASSERT_TRUE (waitForStatusQueries (1, 2000));
    const auto host = statusQueries().front().from;

    // A second device on the network sends into the exchange: the connected socket never sees it.
    UdpSocket other;
    ASSERT_TRUE (bindSocket (other, makeSocketAddress (FakeQV2::alternateAddress, NetworkProtocol::discoveryPort)));
    const auto foreign = markedStatus (1111);
    ASSERT_TRUE (other.sendTo (foreign.data(), foreign.size(), host));

    // Exactly the buffer's size is a datagram like any other.
    auto fits = markedStatus (2222);
    fits.resize (NetworkProtocol::exchangeBufferSize, 0);
    ASSERT_TRUE (device.sendToHost (fits));
    ASSERT_TRUE (FakeQV2::waitUntil ([this] { return heardMarker (listener, 2222); }, 2000));
    EXPECT_FALSE (heardMarker (listener, 1111));

    // One byte more, with a valid status at its head: a failed receive, which ends the exchange at once.
    auto tooLong = markedStatus (3333);
    tooLong.resize (NetworkProtocol::exchangeBufferSize + 1, 0);
    const auto sentMs = device.nowMs();
    ASSERT_TRUE (device.sendToHost (tooLong));
    ASSERT_TRUE (waitForExchangeEnd (2000));
    EXPECT_LT (exchangeEndMs - sentMs, 1000.0) << "not the 2 s time-out";
    EXPECT_FALSE (heardMarker (listener, 3333));
    EXPECT_FALSE (heardMarker (listener, 1111));
}
