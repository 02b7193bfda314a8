#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/** The datagrams of the network link that are not SysEx: the text queries, the identity reply,
    the binary status layout and the firmware transfer's packets (TFTP data and acknowledgements). */
namespace NetworkProtocol
{
    constexpr uint16_t discoveryPort = 5667;
    constexpr uint16_t upgradePort = 4069;

    constexpr int discoveryAnswerSize = 200;
    constexpr int exchangeBufferSize = 2000;

    constexpr int upgradeBlockSize = 512;
    constexpr int upgradeHeaderSize = 4;
    constexpr int upgradePacketSize = upgradeHeaderSize + upgradeBlockSize;

    // TFTP opcodes, big-endian in bytes 0-1.
    constexpr uint16_t opcodeReadRequest = 1;
    constexpr uint16_t opcodeData = 3;
    constexpr uint16_t opcodeAcknowledgement = 4;

    constexpr uint8_t identityReplyStart = '<';
}

using DataPacket = std::array<uint8_t, NetworkProtocol::upgradePacketSize>;

/** "<query>id</query>" and its zero byte: 18 bytes. */
std::vector<uint8_t> makeDiscoveryQuery();

/** "<query>status compact</query>" and its zero byte: 30 bytes. */
std::vector<uint8_t> makeStatusQuery();

/** "<command>upgrade " length "</command>" and its zero byte. */
std::vector<uint8_t> makeUpgradeCommand (int length);

/** The text of a datagram: its bytes up to the first zero byte, at most length of them. */
std::string datagramText (const uint8_t* bytes, int length);

/** The text between "<id>" and "</id>" when the whole text is exactly that, with no line feed or
    carriage return inside; otherwise false. */
bool matchIdentity (const std::string& text, std::string& identity);

/** Writes a DATA packet (opcode 3, the block number's low 16 bits, then dataLength bytes) into
    packet and returns its length; dataLength is clamped to 0..512. */
int writeDataPacket (DataPacket& packet, int block, const uint8_t* data, int dataLength);

/** The big-endian 16-bit value at bytes[0], bytes[1]. */
inline uint16_t readBigEndian16 (const uint8_t* bytes)
{
    return (uint16_t) ((bytes[0] << 8) | bytes[1]);
}
