#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/NetworkMessages.h"

/** The transfer packets only the device side sends: the fake device builds them, the link reads them. */
namespace TransferPackets
{
    constexpr uint16_t opcodeError = 5;

    /** An acknowledgement of a block: opcode 4, the block's low 16 bits. */
    inline std::vector<uint8_t> makeAcknowledgement (int block)
    {
        return { 0, (uint8_t) NetworkProtocol::opcodeAcknowledgement,
                 (uint8_t) ((block >> 8) & 0xFF), (uint8_t) (block & 0xFF) };
    }

    /** A read request for a file name, mode "octet". */
    inline std::vector<uint8_t> makeReadRequest (const std::string& fileName)
    {
        std::vector<uint8_t> bytes { 0, (uint8_t) NetworkProtocol::opcodeReadRequest };
        bytes.insert (bytes.end(), fileName.begin(), fileName.end());
        bytes.push_back (0);
        const std::string mode = "octet";
        bytes.insert (bytes.end(), mode.begin(), mode.end());
        bytes.push_back (0);
        return bytes;
    }
}
