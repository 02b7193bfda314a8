#include "tests/net/NetworkTestFixture.h"

#include "link/DeviceMessages.h"
#include "link/NetworkMessages.h"

// The fake device stands in for the QV2 in other suites and in the fake_qv2 program: it must
// answer the whole configuration read the main page queues.
using FakeQV2Test = NetworkTest;

TEST_F (FakeQV2Test, AnswersTheFullConfigurationReadAndStatusQueries)
{
    auto requests = FakeQV2::fullReadRequests();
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

    EXPECT_EQ (device.received().size(), 53u);
}

TEST_F (FakeQV2Test, RefusesADataBlockNumberedZeroAndTakesTheNextBlock)
{
    UdpSocket host;
    ASSERT_TRUE (host.setReceiveTimeout (500));
    ASSERT_TRUE (host.connect (makeSocketAddress (FakeQV2::deviceAddress, NetworkProtocol::upgradePort)));

    // DATA block 0, then DATA block 1 as the marker: only block 1 is written and acknowledged.
    const std::vector<uint8_t> block0 { 0, 3, 0, 0, 0xEE, 0xEE, 0xEE };
    const std::vector<uint8_t> block1 { 0, 3, 0, 1, 0x11, 0x22, 0x33 };
    ASSERT_TRUE (host.send (block0.data(), block0.size()));
    ASSERT_TRUE (host.send (block1.data(), block1.size()));

    std::array<uint8_t, 16> buffer {};
    ASSERT_EQ (host.receive (buffer.data(), buffer.size()), 4);
    EXPECT_EQ (std::vector<uint8_t> (buffer.begin(), buffer.begin() + 4), (std::vector<uint8_t> { 0, 4, 0, 1 }));
    EXPECT_EQ (device.receivedImage(), (std::vector<uint8_t> { 0x11, 0x22, 0x33 }));
    EXPECT_EQ (device.receivedOn (NetworkProtocol::upgradePort).size(), 2u);
}
