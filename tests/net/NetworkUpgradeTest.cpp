#include "tests/net/NetworkTestFixture.h"

#include "link/NetworkUpgrade.h"

#include <future>
#include <numeric>

namespace
{
    /** Loads a patterned image as the file loader would. */
    std::vector<uint8_t> loadImage (int length)
    {
        EXPECT_TRUE (beginUpgradeLoad());

        for (int i = 0; i < length; ++i)
            upgradeBuffer[i] = (uint8_t) ((i * 7 + i / 256) & 0xFF);

        publishUpgradeImage (length, UpgradeLink::network);
        return { upgradeBuffer, upgradeBuffer + length };
    }

    const sockaddr_in exchangeDevice = makeSocketAddress (FakeQV2::deviceAddress, 5667);
}

class NetworkUpgrade : public NetworkTest
{
protected:
    std::vector<FakeQV2::Datagram> dataPackets() const
    {
        std::vector<FakeQV2::Datagram> packets;

        for (auto& d : device.receivedOn (4069))
            if (d.opcode() == 3)
                packets.push_back (d);

        return packets;
    }

    std::vector<int> blockNumbers() const
    {
        std::vector<int> blocks;

        for (auto& d : dataPackets())
            blocks.push_back (d.block());

        return blocks;
    }

    /** Runs the transfer, but gives up on it after timeoutMs: then it is stopped through the
        link's stop request and false is returned. */
    bool runNetworkUpgradeWithin (int timeoutMs)
    {
        auto transfer = std::async (std::launch::async, [] { runNetworkUpgrade (exchangeDevice); });

        if (transfer.wait_for (std::chrono::milliseconds (timeoutMs)) == std::future_status::ready)
            return true;

        networkLinkStop().request();
        transfer.wait();
        networkLinkStop().clear();
        return false;
    }

    /** Each block sent again came at least a receive time-out after the packet it replaces. */
    void expectEveryResendAfterATimeOut() const
    {
        const auto packets = dataPackets();

        for (size_t i = 1; i < packets.size(); ++i)
        {
            if (packets[i].block() != packets[i - 1].block())
                continue;

            EXPECT_GE (packets[i].timeMs - packets[i - 1].timeMs, 450.0) << "block " << packets[i].block() << " sent again";
        }
    }

    double commandTimeMs() const
    {
        for (auto& d : device.receivedOn (5667))
            if (d.bytes.size() > 9 && std::string (d.bytes.begin(), d.bytes.begin() + 9) == "<command>")
                return d.timeMs;

        return -1;
    }
};

//==============================================================================
struct ImageCase
{
    int length;
    std::vector<int> packetDataLengths;   // empty: only count and last are checked
    std::vector<int> progress;
    int blocks;
    int lastBlockLength;
};

TEST_F (NetworkUpgrade, SendsTheImageBlockByBlockWithProgress)
{
    const std::vector<ImageCase> cases {
        { 1000, { 512, 488 }, { 51, 100 }, 2, 488 },
        { 1024, { 512, 512 }, { 50, 100 }, 2, 512 },
        { 1, { 1 }, { 100 }, 1, 1 },
        { 1000000, {}, {}, 1954, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        device.clearReceived();
        listener.clear();
        const auto image = loadImage (c.length);

        runNetworkUpgrade (exchangeDevice);

        EXPECT_EQ (upgradeLength.load(), 0);
        EXPECT_FALSE (isUpgradeSending());
        EXPECT_EQ (device.announcedImageLength(), c.length);

        const auto packets = dataPackets();
        ASSERT_EQ ((int) packets.size(), c.blocks);
        EXPECT_EQ ((int) packets.back().bytes.size() - 4, c.lastBlockLength);

        for (size_t i = 0; i < c.packetDataLengths.size(); ++i)
            EXPECT_EQ ((int) packets[i].bytes.size() - 4, c.packetDataLengths[i]);

        std::vector<int> expectedBlocks ((size_t) c.blocks);
        std::iota (expectedBlocks.begin(), expectedBlocks.end(), 1);
        EXPECT_EQ (blockNumbers(), expectedBlocks);
        EXPECT_EQ (device.receivedImage(), image);

        const auto progress = listener.progressReports();
        ASSERT_EQ ((int) progress.size(), c.blocks);
        EXPECT_EQ (progress.back(), 100);
        EXPECT_TRUE (listener.failureReports().empty()) << "a complete transfer is no failure";

        if (! c.progress.empty())
        {
            EXPECT_EQ (progress, c.progress);
        }

        // No answer to the command: DATA goes to the exchange's device at port 4069, block 1 at the
        // first time-out after the connect (500 ms of waiting for an answer, then 500 ms more).
        EXPECT_EQ (packets.front().localAddress, "127.0.0.1");
        EXPECT_GE (packets.front().timeMs - commandTimeMs(), 950.0);
        EXPECT_LE (packets.front().timeMs - commandTimeMs(), 1300.0);
    }
}

TEST_F (NetworkUpgrade, AReadRequestFromAnotherAddressNamesThePeer)
{
    FakeQV2::TransferSwitches switches;
    switches.readRequestFromAlternate = true;
    device.setTransferSwitches (switches);
    const auto image = loadImage (1500);

    runNetworkUpgrade (exchangeDevice);

    const auto packets = dataPackets();
    ASSERT_EQ (packets.size(), 3u);

    for (auto& packet : packets)
        EXPECT_EQ (packet.localAddress, FakeQV2::alternateAddress);

    EXPECT_EQ (device.receivedImage(), image);

    // The read request does not send block 1: that waits for the first 500 ms time-out.
    EXPECT_GE (packets.front().timeMs - commandTimeMs(), 480.0);
    EXPECT_LE (packets.front().timeMs - commandTimeMs(), 800.0);
}

TEST_F (NetworkUpgrade, AReadRequestDuringTheTransferStartsItOver)
{
    FakeQV2::TransferSwitches switches;
    switches.readRequestAfterBlock = 7;
    device.setTransferSwitches (switches);
    const auto image = loadImage (10 * 512);

    runNetworkUpgrade (exchangeDevice);

    // Block 8 was already on its way when the read request came; block 1 follows at once.
    EXPECT_EQ (blockNumbers(), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    const auto packets = dataPackets();
    EXPECT_LT (packets[8].timeMs - packets[7].timeMs, 100.0);
    EXPECT_EQ (device.receivedImage(), image);
    EXPECT_EQ (listener.progressReports().back(), 100);
    EXPECT_EQ (upgradeLength.load(), 0);
}

TEST_F (NetworkUpgrade, LostOrOddAcknowledgementsStillDeliverTheWholeImage)
{
    struct Case
    {
        const char* name;
        FakeQV2::TransferSwitches switches;
        std::vector<int> blocksSent;
    };

    FakeQV2::TransferSwitches lossy;
    lossy.dropAcknowledgement = 2;
    FakeQV2::TransferSwitches oldNumbers;
    oldNumbers.oldBlockNumbers = true;

    const std::vector<Case> cases {
        { "block 2's acknowledgement lost: block 2 again", lossy, { 1, 2, 2, 3, 4, 5 } },
        { "acknowledgements with old block numbers", oldNumbers, { 1, 2, 3, 4, 5 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        device.clearReceived();
        device.setTransferSwitches (c.switches);
        const auto image = loadImage (4 * 512 + 100);

        runNetworkUpgrade (exchangeDevice);

        EXPECT_EQ (device.receivedImage(), image);
        EXPECT_EQ (upgradeLength.load(), 0);
        EXPECT_EQ (blockNumbers(), c.blocksSent);
    }
}

TEST_F (NetworkUpgrade, DuplicatedReorderedOversizeOrPaddedAcknowledgementsStillDeliverTheImageByteExact)
{
    // Every acknowledgement moves the transfer one block on, whatever it carries: surplus ones make
    // it run ahead, but each block still goes out, in order, and only from inside the image.
    const auto withSwitch = [] (bool FakeQV2::TransferSwitches::*field)
    {
        FakeQV2::TransferSwitches switches;
        switches.*field = true;
        return switches;
    };

    const std::vector<std::pair<const char*, FakeQV2::TransferSwitches>> cases {
        { "duplicated", withSwitch (&FakeQV2::TransferSwitches::duplicateAcknowledgements) },
        { "late, out of order", withSwitch (&FakeQV2::TransferSwitches::lateAcknowledgements) },
        { "after an oversize datagram", withSwitch (&FakeQV2::TransferSwitches::oversizeBeforeAcknowledgement) },
        { "padded with junk", withSwitch (&FakeQV2::TransferSwitches::paddedAcknowledgements) },
        { "after an error packet", withSwitch (&FakeQV2::TransferSwitches::errorBeforeAcknowledgement) },
    };

    constexpr int blocks = 40;

    for (const auto& [name, switches] : cases)
    {
        SCOPED_TRACE (name);
        device.clearReceived();
        listener.clear();
        device.setTransferSwitches (switches);
        const auto image = loadImage ((blocks - 1) * 512 + 300);

        runNetworkUpgrade (exchangeDevice);

        // Counting surplus acknowledgements, the link may finish while its last blocks are still on their way.
        EXPECT_TRUE (FakeQV2::waitUntil ([&] { return device.receivedImage() == image; }, 1000));
        EXPECT_EQ (upgradeLength.load(), 0);
        EXPECT_FALSE (isUpgradeSending());

        const auto progress = listener.progressReports();
        ASSERT_FALSE (progress.empty());
        EXPECT_EQ (progress.back(), 100);
        EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));

        for (const auto& packet : dataPackets())
        {
            EXPECT_GE (packet.block(), 1);
            EXPECT_LE (packet.block(), blocks);
            EXPECT_EQ ((int) packet.bytes.size() - 4, packet.block() == blocks ? 300 : 512);
        }
    }
}

TEST_F (NetworkUpgrade, TenFailedReceivesInARowEndTheTransfer)
{
    FakeQV2::TransferSwitches switches;
    switches.silentFromBlock = 3;
    device.setTransferSwitches (switches);
    loadImage (5 * 512);

    runNetworkUpgrade (exchangeDevice);

    // Block 3 went out once on block 2's acknowledgement and nine times more, one per time-out.
    EXPECT_EQ (blockNumbers(), (std::vector<int> { 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3 }));
    EXPECT_EQ (listener.progressReports(), (std::vector<int> { 20, 40 }));
    EXPECT_EQ (upgradeLength.load(), 0);
    EXPECT_FALSE (isUpgradeSending());

    // The listeners hear that it stopped, and where, after its last progress and once the image
    // is let go: a file chosen on hearing it is taken.
    EXPECT_EQ (listener.failureReports(), (std::vector<int> { 40 }));
    EXPECT_EQ (listener.sendingAtFailureReports(), (std::vector<bool> { false }));
    EXPECT_EQ (listener.callNames().back(), "upgradeFailed");
}

TEST_F (NetworkUpgrade, ATransferSocketThatCannotBeConnectedDropsTheImageAndIsReportedAtZero)
{
    loadImage (5 * 512);

    // An IPv4 socket neither sends to nor connects with an address of another family.
    auto unusable = exchangeDevice;
    unusable.sin_family = AF_INET6;
    runNetworkUpgrade (unusable);

    EXPECT_TRUE (device.received().empty());
    EXPECT_EQ (upgradeLength.load(), 0);
    EXPECT_FALSE (isUpgradeSending());
    EXPECT_TRUE (listener.progressReports().empty());
    EXPECT_EQ (listener.failureReports(), (std::vector<int> { 0 }));
    EXPECT_EQ (listener.sendingAtFailureReports(), (std::vector<bool> { false }));
}

TEST_F (NetworkUpgrade, NothingToClaimSendsNothing)
{
    runNetworkUpgrade (exchangeDevice);
    EXPECT_TRUE (device.received().empty());
    EXPECT_TRUE (listener.callNames().empty()) << "no transfer, so no end of one";
}

//==============================================================================
TEST_F (NetworkUpgrade, PendingImageKeepsTheReceiveLoopAliveUntilTheTransferEnds)
{
    device.setSilent (true);
    FakeQV2::TransferSwitches switches;
    switches.silentFromBlock = 1;
    device.setTransferSwitches (switches);
    loadImage (2000);

    // The first cycle runs the transfer (500 ms unanswered command, ten 500 ms time-outs) before
    // any query; the receive loop waits past its 2 s time-outs until the transfer has ended.
    startExchange();
    ASSERT_TRUE (waitForExchangeEnd (10000));
    EXPECT_EQ (upgradeLength.load(), 0);

    const auto packets = dataPackets();
    ASSERT_EQ (packets.size(), 9u);   // block 1 at the first time-out, then eight repeats

    // The transfer ends at the time-out after its last packet, about 5.7 s in. The receive loop
    // outlives its time-outs at 2 and 4 s and ends at the first one after the transfer: at 6 s, or
    // at 8 s where a loaded machine has made the transfer's eleven waits late by more than 0.3 s.
    const auto transferEndMs = packets.back().timeMs + 500.0;
    EXPECT_GE (exchangeEndMs - exchangeStartMs, 5900.0);
    EXPECT_GE (exchangeEndMs - transferEndMs, -50.0);
    EXPECT_LE (exchangeEndMs - transferEndMs, 2200.0)
        << "the transfer ended " << transferEndMs - exchangeStartMs << " ms in, the exchange "
        << exchangeEndMs - exchangeStartMs << " ms in";
    const auto queries = statusQueries();
    ASSERT_EQ (queries.size(), 6u);
    EXPECT_GT (queries.front().timeMs, packets.back().timeMs);
}

//==============================================================================
namespace
{
    /** Twelve blocks, the last one of 100 bytes. */
    constexpr int faultImageLength = 11 * 512 + 100;

    struct PeerFault
    {
        const char* name;
        FakeQV2::TransferSwitches switches;
        std::vector<int> blocksSent;   // the DATA packets' block numbers, in order
    };

    void PrintTo (const PeerFault& fault, std::ostream* out)
    {
        *out << fault.name;
    }

    std::string nameOf (const ::testing::TestParamInfo<PeerFault>& info)
    {
        return info.param.name;
    }

    FakeQV2::TransferSwitches numberingPeer (void (*fault) (FakeQV2::TransferSwitches&), bool strict)
    {
        FakeQV2::TransferSwitches switches;
        switches.strictSequential = strict;
        fault (switches);
        return switches;
    }

    void duplicateAck5LoseData9 (FakeQV2::TransferSwitches& s)   { s.duplicateAcknowledgementOf = { 5 }; s.loseData = { 9 }; }
    void lateAck5LoseData9 (FakeQV2::TransferSwitches& s)        { s.lateAcknowledgementOf = 5; s.lateAcknowledgementMs = 700; s.loseData = { 9 }; }
    void reorderedAck5LoseData9 (FakeQV2::TransferSwitches& s)   { s.staleAcknowledgementAfter = { 5 }; s.loseData = { 9 }; }
    void duplicateAck3LoseData4 (FakeQV2::TransferSwitches& s)   { s.duplicateAcknowledgementOf = { 3 }; s.loseData = { 4 }; }
    void lateAck5LoseData9And11 (FakeQV2::TransferSwitches& s)
    {
        s.lateAcknowledgementOf = 5;
        s.lateAcknowledgementMs = 700;
        s.loseData = { 9, 11 };
    }
    void slowDuplicatesLoseData9 (FakeQV2::TransferSwitches& s)
    {
        s.acknowledgementDelayMs = 30;
        s.duplicateAcknowledgementOf = { 4, 5, 6, 7, 8, 9, 10 };
        s.staleAcknowledgementAfter = { 6 };
        s.loseData = { 9 };
    }
}

/** A peer that numbers its acknowledgements (each carries the number of the block it answers)
    but sends some of them twice, late or out of order, and loses a DATA packet after that. */
class NumberingPeer : public NetworkUpgrade, public ::testing::WithParamInterface<PeerFault> {};

TEST_P (NumberingPeer, StrayAcknowledgementsMoveNothingAndTheLostBlockIsSentAgain)
{
    device.setTransferSwitches (GetParam().switches);
    const auto image = loadImage (faultImageLength);

    runNetworkUpgrade (exchangeDevice);

    EXPECT_EQ (blockNumbers(), GetParam().blocksSent);
    EXPECT_EQ (device.receivedImage(), image) << "byte-exact at the device";
    EXPECT_EQ (upgradeLength.load(), 0);

    // One report per acknowledgement that moved the transfer on, and never 100 % before the end.
    EXPECT_EQ (listener.progressReports(), (std::vector<int> { 8, 17, 26, 35, 44, 53, 62, 71, 80, 89, 98, 100 }));
    EXPECT_TRUE (listener.failureReports().empty());

    // A lost block went out again on the 500 ms time-out, not earlier.
    expectEveryResendAfterATimeOut();
}

// A lost block goes twice: once lost, once again at the time-out. A late acknowledgement of block 5
// first lets block 5 go again at its own time-out, which the device acknowledges at once; coming
// later still, it cuts short the wait for the lost block 9, and the wait for block 11 is a whole one
// again. Block 3's acknowledgement twice: the peer has numbered two blocks after the first, so the
// second copy moves nothing on.
INSTANTIATE_TEST_SUITE_P (NetworkUpgrade, NumberingPeer, ::testing::Values (
    PeerFault { "DuplicateAck3LostData4", numberingPeer (duplicateAck3LoseData4, false), { 1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
    PeerFault { "LateAck5LostData9And11", numberingPeer (lateAck5LoseData9And11, false), { 1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 9, 10, 11, 11, 12 } },
    PeerFault { "DuplicateAck5LostData9", numberingPeer (duplicateAck5LoseData9, false), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12 } },
    PeerFault { "LateAck5LostData9", numberingPeer (lateAck5LoseData9, false), { 1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 9, 10, 11, 12 } },
    PeerFault { "ReorderedAck5LostData9", numberingPeer (reorderedAck5LoseData9, false), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12 } },
    PeerFault { "SlowDuplicatedReorderedLostData9", numberingPeer (slowDuplicatesLoseData9, false), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12 } },
    PeerFault { "StrictReceiverDuplicateAck5LostData9", numberingPeer (duplicateAck5LoseData9, true), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12 } },
    PeerFault { "StrictReceiverLateAck5LostData9", numberingPeer (lateAck5LoseData9, true), { 1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 9, 10, 11, 12 } },
    PeerFault { "StrictReceiverReorderedAck5LostData9", numberingPeer (reorderedAck5LoseData9, true), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12 } }),
    nameOf);

//==============================================================================
namespace
{
    FakeQV2::TransferSwitches wronglyNumbered (int constantNumber, int shift)
    {
        FakeQV2::TransferSwitches switches;
        switches.constantAcknowledgementNumber = constantNumber;
        switches.acknowledgementNumberShift = shift;
        switches.duplicateAcknowledgementOf = { 5 };
        return switches;
    }
}

/** A peer that never numbers its acknowledgements right: every acknowledgement moves the transfer
    on, as it always has, a duplicated one included (the transfer then runs a block ahead). */
class WronglyNumberingPeer : public NetworkUpgrade, public ::testing::WithParamInterface<PeerFault> {};

TEST_P (WronglyNumberingPeer, EveryAcknowledgementMovesTheTransferOn)
{
    device.setTransferSwitches (GetParam().switches);
    const auto image = loadImage (faultImageLength);

    runNetworkUpgrade (exchangeDevice);

    // Running a block ahead, the link may finish while the last block is still on its way.
    EXPECT_TRUE (FakeQV2::waitUntil ([&] { return device.receivedImage() == image; }, 1000));

    // Each block once, in order, none held back for a time-out.
    EXPECT_EQ (blockNumbers(), GetParam().blocksSent);
    const auto packets = dataPackets();
    ASSERT_FALSE (packets.empty());
    EXPECT_LT (packets.back().timeMs - packets.front().timeMs, 300.0);
    EXPECT_EQ (listener.progressReports().size(), 12u);
    EXPECT_EQ (listener.progressReports().back(), 100);
}

INSTANTIATE_TEST_SUITE_P (NetworkUpgrade, WronglyNumberingPeer, ::testing::Values (
    PeerFault { "AlwaysOne", wronglyNumbered (1, 0), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
    PeerFault { "AlwaysZero", wronglyNumbered (0, 0), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
    PeerFault { "OneLess", wronglyNumbered (-1, -1), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
    PeerFault { "OneMore", wronglyNumbered (-1, 1), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
    PeerFault { "AlwaysFour", wronglyNumbered (4, 0), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } }),
    nameOf);

TEST_F (NetworkUpgrade, StaleAcknowledgementsDoNotKeepADeadTransferAlive)
{
    // From block 6 on the device answers every DATA, and every 100 ms besides, with ACK 5.
    FakeQV2::TransferSwitches switches;
    switches.stuckFromBlock = 6;
    device.setTransferSwitches (switches);
    loadImage (faultImageLength);

    // The transfer ends by itself in about five seconds; a deadline of its own tells what went wrong.
    ASSERT_TRUE (runNetworkUpgradeWithin (15000)) << "the stale acknowledgements kept the transfer alive for 15 s";

    // Block 6 once on ACK 5, then nine times more, one per 500 ms time-out; the tenth ends it.
    EXPECT_EQ (blockNumbers(), (std::vector<int> { 1, 2, 3, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6 }));
    const auto packets = dataPackets();

    for (size_t i = 6; i < packets.size(); ++i)
    {
        EXPECT_GE (packets[i].timeMs - packets[i - 1].timeMs, 450.0) << i;
        EXPECT_LE (packets[i].timeMs - packets[i - 1].timeMs, 700.0) << i;
    }

    EXPECT_EQ (listener.progressReports(), (std::vector<int> { 8, 17, 26, 35, 44 }));
    EXPECT_EQ (listener.failureReports(), (std::vector<int> { 44 }));
    EXPECT_EQ (upgradeLength.load(), 0);
    EXPECT_FALSE (isUpgradeSending());
}
