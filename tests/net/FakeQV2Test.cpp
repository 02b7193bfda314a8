/*
 * Drives the fixture's fake QV2 over UDP loopback. It checks that the fake answers the 52-request
 * configuration read and a status query in order, with replies of fixed sizes. It also checks that
 * on the upgrade port a data block numbered 0 is refused while block 1 is written and
 * acknowledged, and that the playing status moves its track positions at 48 000 samples per
 * second. Each test connects its own host socket with a 500 ms receive timeout, so a missing reply
 * fails the test instead of hanging it.
 */
#include "tests/net/NetworkTestFixture.h"

#include "link/DeviceMessages.h"
#include "link/NetworkMessages.h"

// The fake device stands in for the QV2 in other suites and in the fake_qv2 program: it must
// answer the whole configuration read the main page queues.
using FakeQV2Test = NetworkTest;

TEST_F (FakeQV2Test, AnswersTheFullConfigurationReadAndStatusQueries)
{
    auto requests = FakeQV2::fullReadRequests();
    // The read is 48 button-row requests followed by four others, as the reply checks below show;
    // the status query makes 53 requests in all.
    ASSERT_EQ (requests.size(), 52u);
    requests.push_back (makeStatusQuery());

    UdpSocket host;
    ASSERT_TRUE (host.setReceiveTimeout (500));
    ASSERT_TRUE (host.connect (makeSocketAddress (FakeQV2::deviceAddress, NetworkProtocol::discoveryPort)));

    for (const auto& request : requests)
        ASSERT_TRUE (host.send (request.data(), request.size()));

    std::vector<std::vector<uint8_t>> replies;
    std::array<uint8_t, 2000> buffer {};

    for (size_t i = 0; i < requests.size(); ++i)
    {
        const auto length = host.receive (buffer.data(), buffer.size());
        ASSERT_GT (length, 0) << "reply " << i;
        replies.emplace_back (buffer.begin(), buffer.begin() + length);
    }

    // Each button-row reply is 137 bytes and begins at row i * rowsPerRequest, which shows the
    // replies come back in request order.
    for (size_t i = 0; i < 48; ++i)
    {
        ASSERT_EQ (replies[i].size(), 137u);
        EXPECT_EQ (replies[i][4], DeviceCommand::midiButtonRowsReply);
        EXPECT_EQ (readPair (replies[i].data() + 5), (int) i * rowsPerRequest);
    }

    EXPECT_EQ (replies[48].size(), 39u);
    EXPECT_EQ (replies[49][4], DeviceCommand::settingsBlockReply);
    EXPECT_EQ (replies[49].size(), 7u + 8u * 14u);
    EXPECT_EQ (replies[50].size(), 7u + 8u * 15u);
    EXPECT_EQ (replies[51].size(), 390u);
    EXPECT_EQ (replies[52].size(), 232u);

    // Every one of the 53 requests reached the fake, none dropped.
    EXPECT_EQ (device.received().size(), 53u);
}

TEST_F (FakeQV2Test, RefusesADataBlockNumberedZeroAndTakesTheNextBlock)
{
    UdpSocket host;
    ASSERT_TRUE (host.setReceiveTimeout (500));
    ASSERT_TRUE (host.connect (makeSocketAddress (FakeQV2::deviceAddress, NetworkProtocol::upgradePort)));

    // DATA block 0, then DATA block 1 as the marker: only block 1 is written and acknowledged.
    const std::vector<uint8_t> block0 { 0, 3, 0, 0, 0xEE, 0xEE, 0xEE };
    // Two bytes of opcode (3), then a two-byte block number, then the payload; the acknowledgement
    // is opcode 4 with the block number.
    const std::vector<uint8_t> block1 { 0, 3, 0, 1, 0x11, 0x22, 0x33 };
    ASSERT_TRUE (host.send (block0.data(), block0.size()));
    ASSERT_TRUE (host.send (block1.data(), block1.size()));

    std::array<uint8_t, 16> buffer {};
    // Exactly one 4-byte reply arrives, so block 0 got no acknowledgement.
    ASSERT_EQ (host.receive (buffer.data(), buffer.size()), 4);
    EXPECT_EQ (std::vector<uint8_t> (buffer.begin(), buffer.begin() + 4), (std::vector<uint8_t> { 0, 4, 0, 1 }));
    EXPECT_EQ (device.receivedImage(), (std::vector<uint8_t> { 0x11, 0x22, 0x33 }));
    // Both datagrams arrived, so block 0 was received and refused rather than lost.
    EXPECT_EQ (device.receivedOn (NetworkProtocol::upgradePort).size(), 2u);
}

// The benchmarks' stand-in for a device in use: its status moves as a looper's does.
TEST_F (FakeQV2Test, PlayingDeviceReportsTracksMovingAtFortyEightKilohertz)
{
    struct Expected
    {
        // Time since play began, in milliseconds; lengths and positions are in samples at 48 kHz.
        double atMs;
        std::array<int32_t, trackCount> lengths, positions;
    };

    // Tracks: playing 4 s, playing 8 s, overdubbing 6 s, recording (a take that grows), stopped 3 s,
    // replacing 5 s, playing 2.4 s, empty.
    const std::array<Expected, 3> table {{
        { 0.0,     { 192000, 384000, 288000, 0, 144000, 240000, 115200, 0 }, { 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 1000.0,  { 192000, 384000, 288000, 48000, 144000, 240000, 115200, 0 }, { 48000, 48000, 48000, 48000, 0, 48000, 48000, 0 } },
        { 31000.0, { 192000, 384000, 288000, 48000, 144000, 240000, 115200, 0 }, { 144000, 336000, 48000, 48000, 0, 48000, 105600, 0 } },
    }};

    // Positions wrap at each track's length: at 31 s, 31 × 48000 = 1488000 samples, and 1488000
    // mod 192000 gives 144000 for track 1, while 1488000 mod 115200 gives 105600 for track 7.
    for (const auto& expected : table)
    {
        const auto words = FakeQV2::playingStatusWords (expected.atMs);
        // Word layout: 1 track count, 2–9 states, 10–17 lengths, 18–25 positions, 50–57
        // current-track flags.
        EXPECT_EQ (words[1], trackCount);

        for (size_t t = 0; t < (size_t) trackCount; ++t)
        {
            EXPECT_EQ (words[2 + t], (std::array<int32_t, trackCount> { 4, 4, 2, 1, 3, 5, 4, 0 })[t]) << "state of track " << t + 1;
            EXPECT_EQ (words[10 + t], expected.lengths[t]) << "length of track " << t + 1 << " at " << expected.atMs << " ms";
            EXPECT_EQ (words[18 + t], expected.positions[t]) << "position of track " << t + 1 << " at " << expected.atMs << " ms";
            EXPECT_EQ (words[50 + t], t == 3 ? 1 : 0) << "the recording track is the current one";
        }
    }

    // Over the network, two replies a little apart differ where a looper's would.
    device.setPlaying (true);
    UdpSocket host;
    ASSERT_TRUE (host.setReceiveTimeout (500));
    ASSERT_TRUE (host.connect (makeSocketAddress (FakeQV2::deviceAddress, NetworkProtocol::discoveryPort)));

    using Reply = std::array<uint8_t, statusWordCount * 4>;
    std::array<Reply, 2> replies {};
    const auto query = makeStatusQuery();

    for (auto& reply : replies)
    {
        ASSERT_TRUE (host.send (query.data(), query.size()));
        ASSERT_EQ (host.receive (reply.data(), reply.size()), (int) reply.size());
        // 120 ms is about 5760 samples at 48 kHz, enough for the playing positions to move between
        // the two replies.
        std::this_thread::sleep_for (std::chrono::milliseconds (120));
    }

    const auto positionOfTrack1 = [] (const Reply& reply)   // word 18, big-endian
    {
        // Word 18 starts at byte 18 × 4 = 72.
        return ((uint32_t) reply[72] << 24) | ((uint32_t) reply[73] << 16) | ((uint32_t) reply[74] << 8) | reply[75];
    };
    EXPECT_NE (positionOfTrack1 (replies[0]), positionOfTrack1 (replies[1]));
}
