/*
 * Builds the text datagrams the link sends, each ending in a zero byte. It also reads a received
 * datagram's text, matches the identity reply, and fills the TFTP data packets of the firmware
 * transfer.
 */
#include "link/NetworkMessages.h"

#include <algorithm>
#include <cstring>
#include <regex>

namespace
{
    std::vector<uint8_t> withZeroByte (const std::string& text)
    {
        std::vector<uint8_t> bytes (text.begin(), text.end());
        bytes.push_back (0);
        return bytes;
    }
}

std::vector<uint8_t> makeDiscoveryQuery()   { return withZeroByte ("<query>id</query>"); }
std::vector<uint8_t> makeStatusQuery()      { return withZeroByte ("<query>status compact</query>"); }

std::vector<uint8_t> makeUpgradeCommand (int length)
{
    return withZeroByte ("<command>upgrade " + std::to_string (length) + "</command>");
}

std::string datagramText (const uint8_t* bytes, int length)
{
    if (bytes == nullptr || length <= 0)
        return {};

    // With no zero byte, all length bytes are taken.
    const auto* end = std::find (bytes, bytes + length, (uint8_t) 0);
    return std::string (reinterpret_cast<const char*> (bytes), (size_t) (end - bytes));
}

bool matchIdentity (const std::string& text, std::string& identity)
{
    // ECMAScript's '.' matches neither line feed nor carriage return; regex_match takes the whole text.
    static const std::regex pattern ("<id>(.*)</id>", std::regex::ECMAScript);
    std::smatch match;

    if (! std::regex_match (text, match, pattern))
        return false;

    identity = match[1].str();
    return true;
}

int writeDataPacket (DataPacket& packet, int block, const uint8_t* data, int dataLength)
{
    // A negative or missing length gives a header-only packet of 4 bytes.
    const auto length = std::clamp (dataLength, 0, NetworkProtocol::upgradeBlockSize);
    packet[0] = 0;
    packet[1] = (uint8_t) NetworkProtocol::opcodeData;
    // Block 258 becomes 0x01, 0x02. Block 65536 wraps to 0, 0.
    packet[2] = (uint8_t) ((block >> 8) & 0xFF);
    packet[3] = (uint8_t) (block & 0xFF);

    if (length > 0 && data != nullptr)
        std::memcpy (packet.data() + NetworkProtocol::upgradeHeaderSize, data, (size_t) length);

    return NetworkProtocol::upgradeHeaderSize + length;
}
