/*
 * Checks the SysEx byte builders and the small encoders they rely on against fixed expected bytes.
 * A table of named cases pairs each builder call with its full framed message. Further tests cover
 * 14-bit pairs, 35-bit counts read least significant group first, and the unpacking of seven bytes
 * from a group of eight.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "link/DeviceMessages.h"

namespace
{
using Bytes = std::vector<uint8_t>;

/** F0 00 5A 1C, then the bytes from the command through the F7. */
Bytes framed (Bytes commandToEnd)
{
    commandToEnd.insert (commandToEnd.begin(), { 0xF0, 0x00, 0x5A, 0x1C });
    return commandToEnd;
}

// Appends count copies of the pair hi, lo, then the closing byte last.
Bytes withPairs (Bytes prefix, int count, uint8_t hi, uint8_t lo, uint8_t last)
{
    for (int i = 0; i < count; ++i)
    {
        prefix.push_back (hi);
        prefix.push_back (lo);
    }
    prefix.push_back (last);
    return prefix;
}

struct BuilderCase
{
    std::string name;
    std::function<Bytes()> build;
    Bytes expected;
};
}

TEST (DeviceMessages, EveryBuilderWritesItsExactBytes)
{
    const std::array<int, 8> unsetRow { -1, -1, -1, -1, -1, -1, -1, -1 };
    // The values cover an ordinary value, 2103 written as the pair 0x10 0x37 (16 × 128 + 55), -1
    // written as 0x7F 0x7F, the numbers 1 to 12, and 126.
    const std::array<int, 16> effects { 0, 2103, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 126 };

    Bytes effectBytes { 0x0A, 0x08, 0x00, 0x00, 0x10, 0x37, 0x7F, 0x7F };
    for (int id = 1; id <= 12; ++id)
        effectBytes.insert (effectBytes.end(), { 0x00, (uint8_t) id });
    // The 4 header bytes, command, 0x08, 16 pairs and F7 come to 39 bytes; the size check below
    // relies on this.
    effectBytes.insert (effectBytes.end(), { 0x00, 0x7E, 0xF7 });

    const std::vector<BuilderCase> cases
    {
        { "track status request",   [] { return makeTrackStatusRequest(); },       framed ({ 0x02, 0xF7 }) },
        { "device message request", [] { return makeDeviceMessageRequest(); },     framed ({ 0x03, 0xF7 }) },
        { "MIDI channel 16",        [] { return makeMidiChannelMessage (15); },    framed ({ 0x05, 0x0F, 0xF7 }) },
        { "noise gate 12",          [] { return makeNoiseGateMessage (12); },      framed ({ 0x06, 0x0C, 0xF7 }) },
        { "brightness low",         [] { return makeBrightnessMessage (7); },      framed ({ 0x07, 0x07, 0xF7 }) },
        { "MIDI-in clock allowed",  [] { return makeClockModeMessage (ClockMode::midiInAllowed); }, framed ({ 0x08, 0x04, 0xF7 }) },
        { "effects request",        [] { return makeEffectAssignmentsRequest(); }, framed ({ 0x09, 0xF7 }) },
        { "set effect slots",       [&] { return makeSetEffectAssignments (effects.data()); }, framed (effectBytes) },
        { "display mode New",       [] { return makeDisplayModeMessage (1); },     framed ({ 0x0C, 0x01, 0xF7 }) },
        { "last eight rows",        [] { return makeMidiButtonRowsRequest (376); }, framed ({ 0x0E, 0x02, 0x78, 0x08, 0xF7 }) },
        { "first eight rows",       [] { return makeMidiButtonRowsRequest (0); },  framed ({ 0x0E, 0x00, 0x00, 0x08, 0xF7 }) },
        { "unset CC 72 row",        [&] { return makeSetMidiButtonRow (midiButtonRowIndex (1, 72), unsetRow.data()); },
                                    framed (withPairs ({ 0x10, 0x01, 0x48 }, 8, 0x7F, 0x7F, 0xF7)) },
        { "controller request",     [] { return makeControllerSettingsRequest(); }, framed ({ 0x11, 0xF7 }) },
        { "set controller 127",     [] { return makeSetControllerSettings (127, 5, 0, 127); }, framed ({ 0x13, 0x7F, 0x05, 0x00, 0x7F, 0xF7 }) },
        { "main settings block",    [] { return makeSettingsBlockRequest (settingsBlockMain); },  framed ({ 0x14, 0x00, 0xF7 }) },
        { "extra settings block",   [] { return makeSettingsBlockRequest (settingsBlockExtra); }, framed ({ 0x14, 0x48, 0xF7 }) },
        { "identity request",       [] { return makeDeviceIdRequest(); },          framed ({ 0x16, 0xF7 }) },
        { "information request",    [] { return makeDeviceInfoRequest(); },        framed ({ 0x19, 0xF7 }) },
        { "session list request",   [] { return makeSessionListRequest(); },       framed ({ 0x1F, 0xF7 }) },
        { "file list of session 300", [] { return makeFileListRequest (300); },    framed ({ 0x21, 0x02, 0x2C, 0xF7 }) },
        { "load file 300 of track 2", [] { return makeLoadFileMessage (5, (2 << 16) + 300, 3); },
                                    framed ({ 0x23, 0x00, 0x05, 0x02, 0x02, 0x2C, 0x03, 0xF7 }) },
    };

    // The case name is printed with any mismatch, so the failing builder can be identified.
    for (const auto& c : cases)
        EXPECT_EQ (c.build(), c.expected) << c.name;

    EXPECT_EQ (makeSetEffectAssignments (effects.data()).size(), 39u);
    // A row message holds the 4 header bytes, the command, a two-byte row index, 8 pairs and F7:
    // 24 bytes.
    EXPECT_EQ (makeSetMidiButtonRow (0, unsetRow.data()).size(), 24u);
}

TEST (DeviceMessages, FourteenBitPairs)
{
    const struct { int value; Bytes pair; } cases[]
    {
        { 0, { 0x00, 0x00 } },
        { 2103, { 0x10, 0x37 } },
        { 376, { 0x02, 0x78 } },
        { 16383, { 0x7F, 0x7F } },
        { noFunction, { 0x7F, 0x7F } },
    };

    for (const auto& c : cases)
    {
        Bytes bytes;
        appendPair (bytes, c.value);
        EXPECT_EQ (bytes, c.pair) << c.value;
        // noFunction is written as 0x7F 0x7F, so it is read back as 16383 and does not round-trip.
        EXPECT_EQ (readPair (c.pair.data()), c.value == noFunction ? 16383 : c.value) << c.value;
    }

    // A stray high bit is read as its low seven bits.
    const Bytes malformed { 0x90, 0xB7 };
    // 0x90 & 0x7F gives 0x10 and 0xB7 & 0x7F gives 0x37, so the pair reads 16 × 128 + 55 = 2103.
    EXPECT_EQ (readPair (malformed.data()), 2103);
}

TEST (DeviceMessages, ThirtyFiveBitCountsLeastSignificantFirst)
{
    const Bytes tenSeconds { 0x00, 0x26, 0x1D, 0x00, 0x00 };
    // 0x26 × 128 + 0x1D × 16384 = 4864 + 475136 = 480000.
    EXPECT_EQ (read35BitCount (tenSeconds.data()), 480000u);

    // Wider than 32 bits: kept modulo 2^32.
    const Bytes all { 0x7F, 0x7F, 0x7F, 0x7F, 0x7F };
    // Five full groups make 35 one bits; the value keeps only its low 32.
    EXPECT_EQ (read35BitCount (all.data()), 0xFFFFFFFFu);

    const Bytes highBitsSet { 0x81, 0x80, 0x80, 0x80, 0x80 };
    // Each group is masked to seven bits, so only the low bit of 0x81 remains.
    EXPECT_EQ (read35BitCount (highBitsSet.data()), 1u);
}

TEST (DeviceMessages, SevenInEightGroupUnpacks)
{
    // The lead byte 0x51 has bits 6, 4 and 0 set. Those bits become the high bits of output bytes
    // 0, 2 and 6, so the first data byte takes bit 6.
    const Bytes group { 0x51, 0x00, 0x01, 0x7F, 0x00, 0x7F, 0x10, 0x01 };
    Bytes out (7);
    unpack7in8 (group.data(), out.data());
    EXPECT_EQ (out, (Bytes { 0x80, 0x01, 0xFF, 0x00, 0x7F, 0x10, 0x81 }));
}
