/*
 * Tests the network helpers. broadcastAddressesOf turns adapter address and prefix pairs into
 * broadcast socket addresses. The make functions build zero-terminated text queries.
 * writeDataPacket frames a block of image bytes. handleIdReply takes an identity from a tagged
 * reply into deviceIdText and the listeners. The helpers convert dotted text to the host-order
 * numbers the adapters carry, and socket addresses back to dotted text for comparison.
 */
#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"
#include "link/NetworkExchange.h"
#include "link/NetworkMessages.h"
#include "tests/support/RecordingListener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace
{
    // Returns the address in host byte order, as AdapterAddress entries carry it; ntohl undoes the
    // network order that inet_pton writes.
    uint32_t ip (const char* dotted)
    {
        in_addr address {};
        inet_pton (AF_INET, dotted, &address);
        return ntohl (address.s_addr);
    }

    // inet_ntop reads sin_addr in network order; INET_ADDRSTRLEN holds the longest dotted IPv4
    // text together with its zero.
    std::string dotted (const sockaddr_in& address)
    {
        char text[INET_ADDRSTRLEN] {};
        inet_ntop (AF_INET, &address.sin_addr, text, sizeof (text));
        return text;
    }

    // Copies the characters only, with no terminating zero, so tests that need one push it
    // themselves.
    std::vector<uint8_t> bytesOf (const std::string& text)
    {
        return { text.begin(), text.end() };
    }
}

TEST (BroadcastAddresses, SetsTheHostBitsOfEveryAddressInOrder)
{
    const std::vector<AdapterAddress> adapters {
        { ip ("192.168.1.20"), 24 },
        { ip ("192.168.1.20"), 32 },
        { ip ("10.1.2.3"), 0 },
        { ip ("127.0.0.1"), 8 },
        { ip ("172.16.5.9"), 12 },
        { ip ("172.16.5.9"), 12 },   // two equal entries stay two
    };

    const auto addresses = broadcastAddressesOf (adapters);
    const std::vector<std::string> expected { "192.168.1.255", "192.168.1.20", "255.255.255.255",
                                              "127.255.255.255", "172.31.255.255", "172.31.255.255" };
    ASSERT_EQ (addresses.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (dotted (addresses[i]), expected[i]) << "entry " << i;
        // A zero port reads the same in either byte order.
        EXPECT_EQ (addresses[i].sin_port, 0);
        EXPECT_EQ (addresses[i].sin_family, AF_INET);
    }
}

TEST (BroadcastAddresses, NoAdaptersGiveNoAddresses)
{
    EXPECT_TRUE (broadcastAddressesOf ({}).empty());
}

// The zero byte belongs to each message: 17 characters of discovery text plus one make 18, and 29
// of status text plus one make 30.
TEST (NetworkMessages, TextQueriesCarryTheirZeroByte)
{
    auto discovery = bytesOf ("<query>id</query>");
    discovery.push_back (0);
    EXPECT_EQ (makeDiscoveryQuery(), discovery);
    EXPECT_EQ (makeDiscoveryQuery().size(), 18u);

    auto status = bytesOf ("<query>status compact</query>");
    status.push_back (0);
    EXPECT_EQ (makeStatusQuery(), status);
    EXPECT_EQ (makeStatusQuery().size(), 30u);

    auto upgrade = bytesOf ("<command>upgrade 1000000</command>");
    upgrade.push_back (0);
    EXPECT_EQ (makeUpgradeCommand (1000000), upgrade);
}

TEST (NetworkMessages, DataPacketCarriesTheLow16BitsOfTheBlockAndAtMost512Bytes)
{
    std::vector<uint8_t> data (600, 0xAB);
    DataPacket packet {};

    // 488 data bytes plus a four-byte header give 492. The header is 0, 3, then the block's low 16
    // bits high byte first, so 0x10203 becomes 0x02, 0x03.
    EXPECT_EQ (writeDataPacket (packet, 0x10203, data.data(), 488), 492);
    EXPECT_EQ (packet[0], 0);
    EXPECT_EQ (packet[1], 3);
    EXPECT_EQ (packet[2], 0x02);
    EXPECT_EQ (packet[3], 0x03);
    EXPECT_EQ (packet[4], 0xAB);

    // 600 bytes are capped at 512, giving 516; a negative length yields the header alone.
    EXPECT_EQ (writeDataPacket (packet, 1, data.data(), 600), 516);
    EXPECT_EQ (writeDataPacket (packet, 1, data.data(), -5), 4);
}

//==============================================================================
struct IdentityCase
{
    // The raw reply bytes, which may hold zero bytes inside.
    std::string answer;
    bool matches;
    std::string identity;
};

// A reply is taken only when its text, up to the first zero byte, starts with <id> and ends with
// </id>. A rejected reply leaves deviceIdText at "before" and reaches no listener.
TEST (IdentityReply, MatchesOnlyTheWholeTaggedText)
{
    const std::vector<IdentityCase> cases {
        { std::string ("<id>abc</id>"), true, "abc" },
        { std::string ("<id>abc</id>\0", 13), true, "abc" },
        { std::string ("<id>abc</id>\0junk", 17), true, "abc" },     // the text ends at the zero byte
        { "<id>abc</id>\n", false, "" },
        { " <id>abc</id>", false, "" },
        { "<id>a\rc</id>", false, "" },
        { "<id></id>", true, "" },
        { "<id>one</id><id>two</id>", true, "one</id><id>two" },     // everything between the outer tags
        { "", false, "" },
        { "<id>abc", false, "" },
    };

    for (const auto& c : cases)
    {
        deviceIdText.set ("before");
        std::vector<std::string> heard;
        {
            // The recorder lives only for this call, so each case hears just its own reply.
            const RecordingListener recorder;
            handleIdReply (reinterpret_cast<const uint8_t*> (c.answer.data()), (int) c.answer.size());
            heard = recorder.deviceIds();
        }

        SCOPED_TRACE (c.answer);
        EXPECT_EQ (deviceIdText.get(), c.matches ? c.identity : std::string ("before"));
        EXPECT_EQ (heard, c.matches ? std::vector<std::string> { c.identity } : std::vector<std::string> {});
    }
}

// 4 + 1991 + 5 = 2000 bytes with no zero byte, so the text runs to the datagram's last byte.
TEST (IdentityReply, TakesA2000ByteReplyWholeAndReadsNoFurther)
{
    // The buffer is exactly the datagram, so a read past it would show under the sanitizers.
    std::string text = "<id>" + std::string (1991, 'q') + "</id>";
    ASSERT_EQ (text.size(), 2000u);
    const std::vector<uint8_t> datagram (text.begin(), text.end());

    handleIdReply (datagram.data(), (int) datagram.size());
    EXPECT_EQ (deviceIdText.get(), std::string (1991, 'q'));

    // Bytes that never form the tags leave the stored identity as it was.
    const std::vector<uint8_t> untagged (2000, '<');
    deviceIdText.set ("kept");
    handleIdReply (untagged.data(), (int) untagged.size());
    EXPECT_EQ (deviceIdText.get(), "kept");

    // 200 bytes without a zero byte are a text of 200 bytes.
    text = "<id>" + std::string (191, 'z') + "</id>";
    ASSERT_EQ (text.size(), 200u);
    handleIdReply (reinterpret_cast<const uint8_t*> (text.data()), 200);
    EXPECT_EQ (deviceIdText.get(), std::string (191, 'z'));
    deviceIdText.set ({});
}
