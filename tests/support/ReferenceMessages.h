#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

/** Host-to-device messages written out byte for byte, F0 00 5A 1C to F7, as the device expects them.
    Tests compare what the links and the pages send with these; nothing here is built by the code under
    test. */
namespace ReferenceMessages
{
    using Bytes = std::vector<uint8_t>;

    inline const Bytes trackStatusRequest        { 0xF0, 0x00, 0x5A, 0x1C, 0x02, 0xF7 };
    inline const Bytes deviceMessageRequest      { 0xF0, 0x00, 0x5A, 0x1C, 0x03, 0xF7 };
    inline const Bytes effectAssignmentsRequest  { 0xF0, 0x00, 0x5A, 0x1C, 0x09, 0xF7 };
    inline const Bytes controllerSettingsRequest { 0xF0, 0x00, 0x5A, 0x1C, 0x11, 0xF7 };
    inline const Bytes mainSettingsRequest       { 0xF0, 0x00, 0x5A, 0x1C, 0x14, 0x00, 0xF7 };
    inline const Bytes extraSettingsRequest      { 0xF0, 0x00, 0x5A, 0x1C, 0x14, 0x48, 0xF7 };
    inline const Bytes deviceIdRequest           { 0xF0, 0x00, 0x5A, 0x1C, 0x16, 0xF7 };
    inline const Bytes deviceInfoRequest         { 0xF0, 0x00, 0x5A, 0x1C, 0x19, 0xF7 };
    inline const Bytes sessionListRequest        { 0xF0, 0x00, 0x5A, 0x1C, 0x1F, 0xF7 };

    /** The (hi, lo) pair of the first row of each request 0E: rows 0, 8, 16, ..., 376. */
    inline constexpr std::array<std::array<uint8_t, 2>, 48> midiButtonRowsRequestStarts {{
        { 0x00, 0x00 }, { 0x00, 0x08 }, { 0x00, 0x10 }, { 0x00, 0x18 }, { 0x00, 0x20 }, { 0x00, 0x28 }, { 0x00, 0x30 }, { 0x00, 0x38 },
        { 0x00, 0x40 }, { 0x00, 0x48 }, { 0x00, 0x50 }, { 0x00, 0x58 }, { 0x00, 0x60 }, { 0x00, 0x68 }, { 0x00, 0x70 }, { 0x00, 0x78 },
        { 0x01, 0x00 }, { 0x01, 0x08 }, { 0x01, 0x10 }, { 0x01, 0x18 }, { 0x01, 0x20 }, { 0x01, 0x28 }, { 0x01, 0x30 }, { 0x01, 0x38 },
        { 0x01, 0x40 }, { 0x01, 0x48 }, { 0x01, 0x50 }, { 0x01, 0x58 }, { 0x01, 0x60 }, { 0x01, 0x68 }, { 0x01, 0x70 }, { 0x01, 0x78 },
        { 0x02, 0x00 }, { 0x02, 0x08 }, { 0x02, 0x10 }, { 0x02, 0x18 }, { 0x02, 0x20 }, { 0x02, 0x28 }, { 0x02, 0x30 }, { 0x02, 0x38 },
        { 0x02, 0x40 }, { 0x02, 0x48 }, { 0x02, 0x50 }, { 0x02, 0x58 }, { 0x02, 0x60 }, { 0x02, 0x68 }, { 0x02, 0x70 }, { 0x02, 0x78 },
    }};

    /** The full configuration read in the order the main page queues it: the 48 requests of eight
        MIDI-button rows, then 09, 14 00, 14 48 and 11. */
    inline const std::vector<Bytes>& fullRead()
    {
        static const auto requests = []
        {
            std::vector<Bytes> r;

            for (const auto& start : midiButtonRowsRequestStarts)
                r.push_back ({ 0xF0, 0x00, 0x5A, 0x1C, 0x0E, start[0], start[1], 0x08, 0xF7 });

            r.push_back (effectAssignmentsRequest);
            r.push_back (mainSettingsRequest);
            r.push_back (extraSettingsRequest);
            r.push_back (controllerSettingsRequest);
            return r;
        }();

        return requests;
    }

    /** The full read twice over, as a device found on MIDI gets it (the first identity, then the timer). */
    inline std::vector<Bytes> fullReadTwice()
    {
        auto twice = fullRead();
        twice.insert (twice.end(), fullRead().begin(), fullRead().end());
        return twice;
    }

    inline bool isFullReadRequest (const Bytes& message)
    {
        return std::find (fullRead().begin(), fullRead().end(), message) != fullRead().end();
    }
}
