/*
 * Tests how device replies, whether SysEx or a network status datagram, are decoded into the
 * shared device state and passed to listeners. Local builders assemble replies through reply():
 * row and effect tables as seven-bit pairs, settings packed seven bytes to a group behind a header
 * of their high bits, status records with 35-bit counts, and the 58 words of a network status
 * datagram. Each test dispatches built messages, then checks the state read back through get() and
 * what a RecordingListener heard.
 */
#include "tests/link/LinkTestSupport.h"

#include <stdexcept>

using namespace linktest;

namespace
{
// Drops the final byte, which is F7 for a built reply, to make a message one byte short or to
// mimic a datagram that ends without F7.
Bytes withoutLast (Bytes message)
{
    message.pop_back();
    return message;
}

Bytes repeated (size_t count, uint8_t value) { return Bytes (count, value); }

/** Reply 0x0F: first row as a pair, the 08 marker, then 64 function ids. */
Bytes midiButtonsReply (uint8_t hi, uint8_t lo, uint8_t marker = 8, const Bytes& pairs = repeated (128, 0))
{
    // hi and lo give the first row as hi × 128 + lo, so 0x02, 0x78 is row 376; the 128 pair bytes
    // are the 64 function ids.
    Bytes payload { hi, lo, marker };
    payload.insert (payload.end(), pairs.begin(), pairs.end());
    return reply (0x0F, payload);
}

Bytes effectsReply (uint8_t marker = 8, const Bytes& pairs = repeated (32, 0))
{
    // One marker byte, then 32 bytes forming 16 two-byte entries, each read as hi × 128 + lo.
    Bytes payload { marker };
    payload.insert (payload.end(), pairs.begin(), pairs.end());
    return reply (0x09, payload);
}

/** Packs eight-bit bytes seven to a group, the way the device sends its settings. */
Bytes packSettings (uint8_t blockType, Bytes unpacked)
{
    // Pads with zeros to a whole number of seven-byte groups: 14 bytes stay 14, 7 × 300 stay 2100,
    // and 8 would become 14.
    unpacked.resize ((unpacked.size() + 6) / 7 * 7, 0);
    Bytes payload { blockType };

    for (size_t g = 0; g < unpacked.size(); g += 7)
    {
        // Bit 7 of the group's first byte goes to header bit 6 and that of the seventh to bit 0,
        // so a first byte of 0x85 gives header 0x40 and data 0x05.
        uint8_t header = 0;
        for (int k = 0; k < 7; ++k)
            header |= (uint8_t) (((unpacked[g + (size_t) k] >> 7) & 1) << (6 - k));

        payload.push_back (header);
        for (int k = 0; k < 7; ++k)
            payload.push_back (unpacked[g + (size_t) k] & 0x7F);
    }

    return reply (0x15, payload);
}

/** A SysEx status record: state, a1, a2, a3, then length and position as five groups each. */
Bytes statusRecord (uint8_t state, uint8_t a1, uint8_t a2, uint8_t a3, uint32_t length, uint32_t position)
{
    // Fourteen bytes per record: four single bytes, then five groups for the length and five for
    // the position.
    Bytes r { state, a1, a2, a3 };
    appendCount35 (r, length);
    appendCount35 (r, position);
    return r;
}

Bytes statusReply (uint8_t tracks, uint8_t current, int records)
{
    // Record i holds state i % 6, a1 to a3 of 30, 40 and 50 plus i, length 480000 × (i + 1) and
    // position 1000 + i. Records may be fewer than tracks, to build short replies.
    Bytes payload { tracks, current };
    for (int i = 0; i < records; ++i)
    {
        const auto r = statusRecord ((uint8_t) (i % 6), (uint8_t) (30 + i), (uint8_t) (40 + i), (uint8_t) (50 + i),
                                     480000u * (uint32_t) (i + 1), 1000u + (uint32_t) i);
        payload.insert (payload.end(), r.begin(), r.end());
    }
    return reply (0x02, payload);
}

std::array<uint32_t, 58> netStatusWords()
{
    // Word 1 is the track count. From word 2 come eight words each of state, length, position, a1,
    // a2 and a3, then words 50 to 57 hold per-track flags, all clear here. 58 words fill 232
    // bytes.
    std::array<uint32_t, 58> w {};
    w[0] = 0xDEADBEEF;
    w[1] = 8;
    for (uint32_t i = 0; i < 8; ++i)
    {
        w[2 + i] = i % 6;
        w[10 + i] = 48000 * (i + 1);
        w[18 + i] = 100 * i;
        w[26 + i] = 30 + i;
        w[34 + i] = 40 + i;
        w[42 + i] = 50 + i;
    }
    return w;
}

// An empty vector may give a null data pointer with size zero, which the decoder takes without
// changing anything.
void decodeNet (const Bytes& datagram) { decodeNetTrackStatus (datagram.data(), (int) datagram.size()); }

/** Sets every value the dispatcher writes to something other than its start-up value. */
void fillStateWithKnownValues()
{
    // Every value differs from its start-up value, so a StateSnapshot comparison reveals any
    // write, even one back to a default.
    deviceIdText.set ("before");
    deviceInfoText.set ("info before");
    noMoreDeviceMessages = true;
    unansweredStatusQueries = 3;

    std::array<int, 16> effects {};
    effects.fill (7);
    effectAssignments.set (effects);

    TrackStatus status;
    status.count = 8;
    status.current = 5;
    status.length[7] = 123;
    trackStatus.set (status);

    deviceSettings.update ([] (DeviceSettings& s)
    {
        s.fields[15] = 1;
        s.unpacked[0] = 0x42;
        s.unpackedLength = 14;
    });
}

using ReplyDispatcher = DeviceStateFixture;
}

//==============================================================================
TEST_F (ReplyDispatcher, DropsMalformedRepliesWithoutChangingState)
{
    // Byte 3 is the last of the three manufacturer bytes after F0, so changing it makes another
    // maker's reply.
    Bytes wrongManufacturer = reply (0x17, { 'Q', 0 });
    wrongManufacturer[3] = 0x1D;
    Bytes noStartByte = reply (0x17, { 'Q', 0 });
    noStartByte[0] = 0xF1;
    // Byte 5 is the first row's high byte; 0x83 with its top bit dropped is 3, so the row is 3 ×
    // 128 + 120 = 504.
    Bytes rowWithHighBit = midiButtonsReply (0x02, 0x78);
    rowWithHighBit[5] = 0x83;   // read as 0x03: row 504

    // Lengths count the whole message: a device message needs 6 bytes, effects 38, rows 136 and
    // controller settings exactly 390. Rows past 376, markers other than 8, learn types past 2,
    // tracks past 7 and file names without a zero before any high byte are all dropped.
    const struct { const char* name; Bytes message; } cases[]
    {
        { "four bytes",                 { 0xF0, 0x00, 0x5A, 0x1C } },
        { "wrong manufacturer",         wrongManufacturer },
        { "no F0",                      noStartByte },
        { "unknown command 04",         reply (0x04, { 1, 2, 3 }) },
        { "unknown command 0E",         reply (0x0E, { 0, 0, 8 }) },
        { "device message, 5 bytes",    withoutLast (reply (0x03)) },
        { "effects, 37 bytes",          withoutLast (withoutLast (effectsReply())) },
        { "effects, marker 7",          effectsReply (7) },
        { "rows, 135 bytes",            withoutLast (withoutLast (midiButtonsReply (0, 0))) },
        { "rows, marker 9",             midiButtonsReply (0, 0, 9) },
        { "rows from 377",              midiButtonsReply (0x02, 0x79) },
        { "rows from 384",              midiButtonsReply (0x03, 0x00) },
        { "rows from 504 (high bit)",   rowWithHighBit },
        { "controllers, 389 bytes",     reply (0x12, repeated (383, 1)) },
        { "controllers, 391 bytes",     reply (0x12, repeated (385, 1)) },
        { "settings, 5 bytes",          withoutLast (reply (0x15)) },
        { "identity, 5 bytes",          withoutLast (reply (0x17)) },
        { "learn, 6 bytes",             withoutLast (reply (0x18, { 1 })) },
        { "learn, type 3",              reply (0x18, { 3, 10 }) },
        { "learn, type 0x80",           reply (0x18, { 0x80, 10 }) },
        { "information, 5 bytes",       withoutLast (reply (0x1A)) },
        { "file name, 6 bytes",         withoutLast (reply (0x26, { 1 })) },
        { "file name, track 8",         reply (0x26, { 8, 'a', 0 }) },
        { "file name, track 0x80",      reply (0x26, { 0x80, 'a', 0 }) },
        { "file name without zero",     reply (0x26, { 2, 'a', 'b', 'c' }) },
        { "file name, zero past a high byte", reply (0x26, { 2, 'a', 0xE1, 0 }) },
        { "file name cut before its zero", withoutLast (reply (0x26, { 2, 'a', 'b' })) },
    };

    RecordingListener listener;
    fillStateWithKnownValues();
    const StateSnapshot before;

    for (const auto& c : cases)
    {
        dispatch (c.message);
        EXPECT_TRUE (listener.calls.empty()) << c.name;
        EXPECT_TRUE (StateSnapshot() == before) << c.name;
        listener.calls.clear();
    }

    // A null pointer with length zero is ignored as well.
    handleDeviceSysex (nullptr, 0);
    EXPECT_TRUE (listener.calls.empty());
}

TEST_F (ReplyDispatcher, DeviceMessageReplies)
{
    RecordingListener listener;

    // A reply with no text marks that the device has no more messages and calls no listener; one
    // with text, even empty, clears that mark.
    dispatch (reply (0x03));
    EXPECT_TRUE (noMoreDeviceMessages);
    EXPECT_TRUE (listener.calls.empty());

    dispatch (reply (0x03, { 0 }));
    EXPECT_FALSE (noMoreDeviceMessages);
    ASSERT_EQ (listener.calls, (std::vector<std::string> { "deviceMessage" }));
    EXPECT_EQ (listener.texts.back(), "");

    noMoreDeviceMessages = true;
    // The text ends at its first zero byte, so the trailing x is not part of it.
    dispatch (reply (0x03, { 'h', 'i', 0, 'x' }));
    EXPECT_FALSE (noMoreDeviceMessages);
    EXPECT_EQ (listener.texts.back(), "hi");

    // Over the network a datagram may end without its F7.
    dispatch (withoutLast (reply (0x03, { 'h', 'e', 'y' })));
    EXPECT_EQ (listener.texts.back(), "hey");
    EXPECT_EQ (listener.calls.size(), 3u);
}

TEST_F (ReplyDispatcher, UnsetPairIsMinusOneInRowsButStaysInEffects)
{
    RecordingListener listener;

    // A pair is hi × 128 + lo: 0x7F, 0x7F gives 16383 and 0x10, 0x37 gives 2048 + 55 = 2103.
    Bytes pairs = repeated (32, 0);
    pairs[0] = pairs[1] = 0x7F;
    pairs[2] = 0x10;
    pairs[3] = 0x37;
    dispatch (effectsReply (8, pairs));

    std::array<int, 16> expectedEffects {};
    expectedEffects[0] = 16383;
    expectedEffects[1] = 2103;
    EXPECT_EQ (effectAssignments.get(), expectedEffects);
    ASSERT_EQ (listener.calls.back(), "effectAssignments");
    EXPECT_EQ (listener.ints, std::vector<int> (expectedEffects.begin(), expectedEffects.end()));

    Bytes rowPairs = repeated (128, 0);
    rowPairs[0] = rowPairs[1] = 0x7F;
    rowPairs[126] = 0x10;
    rowPairs[127] = 0x37;
    // Row messages report the first row (2 × 128 + 120 = 376), an 8, then 64 ids. The same 16383
    // pair becomes -1 there, and the last pair lands at index 65.
    dispatch (midiButtonsReply (0x02, 0x78, 8, rowPairs));

    ASSERT_EQ (listener.calls.back(), "midiButtons");
    ASSERT_EQ (listener.ints.size(), 66u);
    EXPECT_EQ (listener.ints[0], 376);
    EXPECT_EQ (listener.ints[1], 8);
    EXPECT_EQ (listener.ints[2], -1);
    EXPECT_EQ (listener.ints[3], 0);
    EXPECT_EQ (listener.ints[65], 2103);
}

// Each message sits at the smallest length the dispatcher still accepts.
TEST_F (ReplyDispatcher, RepliesAtTheirMinimumLengthAreUsed)
{
    RecordingListener listener;

    dispatch (withoutLast (effectsReply()));                 // 38 bytes: no F7
    dispatch (withoutLast (midiButtonsReply (0, 0)));        // 136 bytes
    dispatch (reply (0x18, { 1 }));                          // 7 bytes: the F7 stands as the number
    dispatch (withoutLast (reply (0x02)));                   // 5 bytes: counted as an answer, decodes nothing

    EXPECT_EQ (listener.calls, (std::vector<std::string> { "effectAssignments", "midiButtons", "midiLearn" }));
    EXPECT_EQ (listener.ints, (std::vector<int> { 1, 0xF7 }));
}

TEST_F (ReplyDispatcher, ControllerSettingsPointIntoTheMessage)
{
    RecordingListener listener;
    // 384 bytes make the 390-byte message required, and values below 128 keep every byte valid
    // SysEx data.
    Bytes settings (384);
    for (size_t i = 0; i < settings.size(); ++i)
        settings[i] = (uint8_t) (i % 128);

    dispatch (reply (0x12, settings));

    ASSERT_EQ (listener.calls, (std::vector<std::string> { "controllerSettings" }));
    EXPECT_EQ (listener.bytes, settings);
}

TEST_F (ReplyDispatcher, IdentityAndInformationTexts)
{
    const struct { const char* name; Bytes message; bool identity; const char* text; } cases[]
    {
        { "identity",                    reply (0x17, { 'Q', 'V', '2', 0 }),       true,  "QV2" },
        { "identity, bytes after zero",  reply (0x17, { 'Q', 'V', 0, 'x' }),       true,  "QV" },
        { "identity without zero",       reply (0x17, { 'Q', 'V' }),               true,  "QV" },
        { "identity, datagram end",      withoutLast (reply (0x17, { 'Q', 'V' })), true,  "QV" },
        { "empty identity",              reply (0x17),                             true,  "" },
        { "information",                 reply (0x1A, { 'v', '1' }),               false, "v1" },
        { "information, zero inside",    reply (0x1A, { 'v', 0, '1' }),            false, "v" },
        { "information, zero as last",   withoutLast (reply (0x1A, { 'v', '1', 0 })), false, "v1" },
        { "information, last byte cut",  withoutLast (reply (0x1A, { 'a', 'b' })), false, "a" },
        { "empty information",           reply (0x1A),                             false, "" },
    };

    // Information always drops its final byte, taking it for F7, so an F7-less "ab" reads "a". An
    // identity datagram without F7 still reads "QV".
    for (const auto& c : cases)
    {
        // Both texts are set so that each case shows only its own text changing.
        resetDeviceState();
        deviceIdText.set ("old id");
        deviceInfoText.set ("old info");
        RecordingListener listener;

        dispatch (c.message);

        EXPECT_EQ (listener.calls, (std::vector<std::string> { c.identity ? "deviceId" : "deviceInfo" })) << c.name;
        EXPECT_EQ (listener.texts, (std::vector<std::string> { c.text })) << c.name;
        EXPECT_EQ (c.identity ? deviceIdText.get() : deviceInfoText.get(), c.text) << c.name;
        EXPECT_EQ (c.identity ? deviceInfoText.get() : deviceIdText.get(), c.identity ? "old info" : "old id") << c.name;
    }
}

TEST_F (ReplyDispatcher, MidiLearnPassesTypeAndNumberUnchanged)
{
    // The number is not masked: 0x85 reaches the listener as 133.
    for (const auto& [type, number] : { std::pair<uint8_t, uint8_t> { 0, 0 }, { 1, 72 }, { 2, 127 }, { 2, 0x85 } })
    {
        RecordingListener listener;
        dispatch (reply (0x18, { type, number }));
        EXPECT_EQ (listener.calls, (std::vector<std::string> { "midiLearn" }));
        EXPECT_EQ (listener.ints, (std::vector<int> { type, number }));
    }
}

TEST_F (ReplyDispatcher, SessionAndFileLists)
{
    // Sessions are pairs hi × 128 + lo, so 0x02, 0x2C gives 300. Files take four bytes, the first
    // pair shifted up 16 bits plus the second, so 00 02 02 2C gives (2 << 16) + 300. A cut-short
    // pair or record is left out, but the list is still sent.
    const struct { const char* name; Bytes message; std::vector<int> values; } cases[]
    {
        { "two sessions",            reply (0x20, { 0x00, 0x05, 0x02, 0x2C }),        { 5, 300 } },
        { "a pair and a half",       reply (0x20, { 0x00, 0x05, 0x02 }),              { 5 } },
        { "no sessions",             reply (0x20),                                    {} },
        { "five bytes, no sessions", withoutLast (reply (0x20)),                      {} },
        { "two files",               reply (0x22, { 0x00, 0x02, 0x02, 0x2C, 0x00, 0x00, 0x7F, 0x7F }),
                                     { (2 << 16) + 300, 16383 } },
        { "a file and a bit",        reply (0x22, { 0x00, 0x01, 0x00, 0x07, 0x01, 0x01, 0x01 }), { (1 << 16) + 7 } },
        { "no files",                reply (0x22),                                    {} },
        { "five bytes, no files",    withoutLast (reply (0x22)),                      {} },
    };

    for (const auto& c : cases)
    {
        RecordingListener listener;
        dispatch (c.message);
        ASSERT_EQ (listener.calls.size(), 1u) << c.name;
        // Byte 4 of every reply is its command byte.
        EXPECT_EQ (listener.calls[0], c.message[4] == 0x20 ? "sessionList" : "fileList") << c.name;
        EXPECT_EQ (listener.ints, c.values) << c.name;
    }
}

TEST_F (ReplyDispatcher, TrackFileNames)
{
    // The track byte counts from zero and the listener gets it plus one: 2 becomes 3, 7 becomes 8.
    const struct { const char* name; Bytes message; int track; const char* fileName; } cases[]
    {
        { "abc on track 3",        reply (0x26, { 2, 'a', 'b', 'c', 0 }),      3, "abc" },
        { "empty name on track 8", reply (0x26, { 7, 0 }),                     8, "" },
        { "datagram end",          withoutLast (reply (0x26, { 0, 'x', 0 })),  1, "x" },
        { "bytes after the zero",  reply (0x26, { 1, 'x', 0, 0x90 }),          2, "x" },
    };

    for (const auto& c : cases)
    {
        RecordingListener listener;
        dispatch (c.message);
        EXPECT_EQ (listener.calls, (std::vector<std::string> { "trackFileName" })) << c.name;
        EXPECT_EQ (listener.ints, (std::vector<int> { c.track })) << c.name;
        EXPECT_EQ (listener.texts, (std::vector<std::string> { c.fileName })) << c.name;
    }
}

//==============================================================================
TEST_F (ReplyDispatcher, SysexStatusOfFourTracksLeavesTheOthersZero)
{
    RecordingListener listener;
    // The earlier status covers eight tracks all in state 4, so the test shows a four-track reply
    // clearing tracks 4 to 7 rather than keeping them.
    TrackStatus earlier;
    earlier.count = 8;
    std::fill (std::begin (earlier.state), std::end (earlier.state), 4);
    trackStatus.set (earlier);
    unansweredStatusQueries = 4;

    // Four 14-byte records after the count and current bytes need 2 + 56 = 58 payload bytes, which
    // statusReply(4, 2, 4) supplies exactly.
    dispatch (statusReply (4, 2, 4));

    EXPECT_EQ (unansweredStatusQueries, 0);
    const auto status = trackStatus.get();
    EXPECT_EQ (status.count, 4);
    EXPECT_EQ (status.current, 2);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (status.state[i], i % 6);
        // SysEx a1 values arrive negated.
        EXPECT_EQ (status.a1[i], -(30 + i));
        EXPECT_EQ (status.a2[i], 40 + i);
        EXPECT_EQ (status.a3[i], 50 + i);
        EXPECT_EQ (status.length[i], 480000 * (i + 1));
        EXPECT_EQ (status.position[i], 1000 + i);
    }

    for (int i = 4; i < 8; ++i)
        EXPECT_TRUE (status.state[i] == 0 && status.a1[i] == 0 && status.length[i] == 0 && status.position[i] == 0) << i;

    ASSERT_EQ (listener.calls, (std::vector<std::string> { "trackStatus" }));
    EXPECT_TRUE (sameBytes (listener.lastStatus, status));
}

TEST_F (ReplyDispatcher, SysexStatusThatEndsEarlyIsDroppedButCountsAsAnAnswer)
{
    RecordingListener listener;
    fillStateWithKnownValues();
    const auto before = trackStatus.get();

    // Eight records need 2 + 8 × 14 = 114 bytes after the command byte, so a 100-byte body is
    // short.
    Bytes shortEight = statusReply (8, 1, 8);
    shortEight.resize (5 + 100);   // 100 bytes after the command byte
    shortEight.back() = 0xF7;

    // Every case first sets the unanswered count to 6, and each drops it to 0 though nothing is
    // decoded. A complete five-track reply is dropped too, so a count of five is refused on its
    // own.
    const struct { const char* name; Bytes message; } cases[]
    {
        { "eight tracks in 100 bytes", shortEight },
        { "five tracks",               statusReply (5, 0, 5) },
        { "no count",                  reply (0x02) },
        { "count, no current",         withoutLast (reply (0x02, { 4 })) },
        { "four tracks, one record",   statusReply (4, 0, 1) },
    };

    for (const auto& c : cases)
    {
        unansweredStatusQueries = 6;
        dispatch (c.message);
        EXPECT_EQ (unansweredStatusQueries, 0) << c.name;
        EXPECT_TRUE (sameBytes (trackStatus.get(), before)) << c.name;
        EXPECT_TRUE (listener.calls.empty()) << c.name;
    }
}

TEST_F (ReplyDispatcher, SysexStatusCountsWrapAtThirtyTwoBits)
{
    Bytes payload { 4, 0 };
    for (int i = 0; i < 4; ++i)
    {
        // Groups weigh from the lowest, 2^(7k) for group k, so the fifth position group carries
        // 0x10 × 2^28.
        const Bytes r { 4, 0, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x10 };
        payload.insert (payload.end(), r.begin(), r.end());
    }
    dispatch (reply (0x02, payload));

    const auto status = trackStatus.get();
    EXPECT_EQ (status.length[0], -1);          // 2^35 - 1 modulo 2^32
    EXPECT_EQ (status.position[3], 0);         // 16 × 2^28 = 2^32
}

//==============================================================================
TEST_F (ReplyDispatcher, NetStatusDecodesWordsAndTakesTheHighestFlagAsCurrent)
{
    RecordingListener listener;
    auto words = netStatusWords();
    // Flags on tracks 1 and 4 (words 51 and 54): the higher index, 4, becomes current.
    words[51] = 1;
    words[54] = 1;
    // Word 26 is a1 of track 0, and 0xFFFFFFFF reads as a signed -1.
    words[26] = 0xFFFFFFFF;

    decodeNet (netStatusDatagram (words));

    const auto status = trackStatus.get();
    EXPECT_EQ (status.count, 8);
    EXPECT_EQ (status.current, 4);
    EXPECT_EQ (status.a1[0], -1);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (status.state[i], i % 6);
        EXPECT_EQ (status.length[i], 48000 * (i + 1));
        EXPECT_EQ (status.position[i], 100 * i);
        if (i > 0)
        {
            EXPECT_EQ (status.a1[i], 30 + i);   // not negated, unlike SysEx
        }
        EXPECT_EQ (status.a2[i], 40 + i);
        EXPECT_EQ (status.a3[i], 50 + i);
    }
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "trackStatus" }));
    EXPECT_TRUE (sameBytes (listener.lastStatus, status));

    // 240 bytes carry eight bytes past the 232 the words fill; with no flag set, current falls to
    // 0.
    decodeNet (netStatusDatagram (netStatusWords(), 240));   // trailing bytes are ignored
    EXPECT_EQ (trackStatus.get().current, 0);
    EXPECT_EQ (listener.calls.size(), 2u);
}

TEST_F (ReplyDispatcher, NetStatusTooShortOrNotEightTracksChangesNothing)
{
    RecordingListener listener;
    fillStateWithKnownValues();
    const StateSnapshot before;

    auto fourTracks = netStatusWords();
    // Only eight-track datagrams are taken.
    fourTracks[1] = 4;

    // 231 bytes is one short of 232. A null pointer is refused even with a length that would
    // suffice.
    decodeNet (netStatusDatagram (netStatusWords(), 231));
    decodeNet (netStatusDatagram (fourTracks));
    decodeNet ({});
    decodeNetTrackStatus (nullptr, 232);

    EXPECT_TRUE (StateSnapshot() == before);
    EXPECT_TRUE (listener.calls.empty());
}

TEST_F (ReplyDispatcher, NetStatusWalkEndsAtAListenerThatThrows)
{
    // Records the call and then throws, to show where the walk over listeners stops.
    struct Throwing : RecordingListener
    {
        void onTrackStatus (const TrackStatus& s) override
        {
            RecordingListener::onTrackStatus (s);
            throw std::runtime_error ("listener failed");
        }
    };

    RecordingListener first;
    Throwing thrower;
    RecordingListener after;

    // The exception does not leave the decoder. Listeners are visited in the order they were made,
    // so the one after the thrower never hears, while trackStatus was already stored.
    EXPECT_NO_THROW (decodeNet (netStatusDatagram (netStatusWords())));

    EXPECT_EQ (first.calls.size(), 1u);
    EXPECT_EQ (thrower.calls.size(), 1u);
    EXPECT_TRUE (after.calls.empty());
    EXPECT_EQ (trackStatus.get().count, 8);
}

//==============================================================================
TEST_F (ReplyDispatcher, MainSettingsFieldsComeFromTheirPlaces)
{
    // 105 unpacked bytes, fifteen groups; fields are read little-endian from fixed offsets.
    Bytes u (105, 0);
    const auto put = [&u] (size_t at, Bytes bytes) { std::copy (bytes.begin(), bytes.end(), u.begin() + (long) at); };
    put (0, { 0x34, 0x12 });
    put (2, { 0xFF, 0x00 });
    put (4, { 0x80, 0x00, 0x00, 0x00 });
    put (16, { 0xFF, 0xFF, 0xFF, 0xFF });
    put (20, { 0x06, 0x00 });
    put (34, { 0x0D, 0x01 });
    put (36, repeated (14, 0xEE));      // unused by any field
    put (50, { 0x0E, 0x00 });
    put (52, { 0x01, 0x00 });
    put (66, { 0x16, 0x00 });
    put (68, { 0x97, 0x98 });
    put (70, { 0x19, 0x00 });
    put (94, { 0x0F, 0x00 });
    put (96, { 0x05, 0x00, 0x01, 0x00 });   // extra-block places: ignored by a main block

    RecordingListener listener;
    dispatch (packSettings (settingsBlockMain, u));

    // Field 0 from bytes 0–1 gives 0x1234, and field 2 reads four bytes from 4, so 0x80 gives 128.
    // Field 5 reads 16–19 as signed, so all 0xFF give -1. Fields 23 and 24 take one unsigned byte
    // each. Fields 38 and 39 stay 0 in a main block.
    const struct { int field; int32_t value; } expected[]
    {
        { 0, 0x1234 }, { 1, 0xFF }, { 2, 128 }, { 3, 0 }, { 5, -1 }, { 6, 6 }, { 13, 0x10D },
        { 14, 14 }, { 15, 1 }, { 22, 22 }, { 23, 0x97 }, { 24, 0x98 }, { 25, 25 }, { 37, 15 },
        { 38, 0 }, { 39, 0 },
    };

    const auto settings = deviceSettings.get();
    for (const auto& e : expected)
        EXPECT_EQ (settings.fields[e.field], e.value) << "field " << e.field;

    EXPECT_EQ (settings.unpackedLength, 105);
    EXPECT_TRUE (std::equal (u.begin(), u.end(), settings.unpacked));
    ASSERT_EQ (listener.calls, (std::vector<std::string> { "deviceSettings" }));
    EXPECT_TRUE (sameBytes (listener.lastSettings, settings));
}

TEST_F (ReplyDispatcher, ExtraSettingsBlockChangesOnlyFieldsThirtyEightAndThirtyNine)
{
    // 98 bytes of 0x11 fill 14 main-block groups first, so fields 0 to 37 have known values to
    // compare.
    dispatch (packSettings (settingsBlockMain, repeated (98, 0x11)));
    const auto main = deviceSettings.get();

    Bytes u (105, 0x22);   // 15 groups
    // Bytes 96–97 and 98–99 are fields 38 and 39 of an extra block, read little-endian as 5 and 1.
    u[96] = 0x05; u[97] = 0x00; u[98] = 0x01; u[99] = 0x00;
    dispatch (packSettings (settingsBlockExtra, u));

    const auto settings = deviceSettings.get();
    EXPECT_TRUE (std::equal (std::begin (main.fields), std::begin (main.fields) + 38, settings.fields));
    EXPECT_EQ (settings.fields[38], 5);
    EXPECT_EQ (settings.fields[39], 1);
    EXPECT_EQ (settings.unpackedLength, 105);
}

TEST_F (ReplyDispatcher, ShortMainBlockKeepsTheRestOfTheBuffer)
{
    dispatch (packSettings (settingsBlockMain, repeated (98, 0x11)));
    // Seven bytes overwrite only the buffer's start. Field 2 spans bytes 4–7: three 0x22 and a
    // left-over 0x11, giving 0x11222222. Fields are recomputed over the whole buffer, not just the
    // new length.
    dispatch (packSettings (settingsBlockMain, repeated (7, 0x22)));

    const auto settings = deviceSettings.get();
    EXPECT_EQ (settings.unpackedLength, 7);
    EXPECT_EQ (settings.fields[0], 0x2222);
    EXPECT_EQ (settings.fields[1], 0x2222);
    EXPECT_EQ (settings.fields[2], 0x11222222);
    EXPECT_EQ (settings.fields[3], 0x11111111);
    EXPECT_EQ (settings.fields[37], 0x1111);
}

TEST_F (ReplyDispatcher, SettingsGroupsThatDoNotFitYieldNothing)
{
    RecordingListener listener;
    dispatch (packSettings (settingsBlockMain, repeated (14, 0x33)));

    // One whole group, then a group cut off by the end of the datagram.
    Bytes cut = packSettings (0x01, repeated (14, 0x44));
    // 23 bytes less 5 leaves the type byte, one full group of 8 and 4 bytes of the next, so only 7
    // bytes unpack and byte 7 keeps its 0x33.
    cut.resize (cut.size() - 5);
    dispatch (cut);

    auto settings = deviceSettings.get();
    EXPECT_EQ (settings.unpackedLength, 7);
    EXPECT_EQ (settings.unpacked[6], 0x44);
    EXPECT_EQ (settings.unpacked[7], 0x33);
    EXPECT_EQ (settings.fields[0], 0x3333);   // another block type only unpacks

    // A block bigger than the buffer stops before the group that would overflow it.
    dispatch (packSettings (settingsBlockMain, repeated (7 * 300, 0x55)));
    settings = deviceSettings.get();
    EXPECT_EQ (settings.unpackedLength, 2044);
    EXPECT_EQ (settings.unpacked[2043], 0x55);
    EXPECT_EQ (settings.unpacked[2044], 0x00);
    // A block of another type still notifies, so all three dispatches reach the listener.
    EXPECT_EQ (listener.calls.size(), 3u);
}

TEST_F (ReplyDispatcher, SettingsBytesWithAHighBitAreReadAsSevenBits)
{
    // Header 0, data 0x85 0x81: the stray high bits are dropped, the header alone sets bit 7.
    dispatch (reply (0x15, { settingsBlockMain, 0x00, 0x85, 0x81, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (deviceSettings.get().fields[0], 0x0105);

    // The header is itself read as seven bits: 0xC0 acts as 0x40, setting bit 7 of the first byte
    // only, so 0x85, 0x01 give 0x0185.
    dispatch (reply (0x15, { settingsBlockMain, 0xC0, 0x05, 0x01, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (deviceSettings.get().fields[0], 0x0185);
}

TEST_F (ReplyDispatcher, SettingsReplyWithoutGroupsRecomputesFromTheBuffer)
{
    dispatch (packSettings (settingsBlockMain, repeated (98, 0x11)));
    deviceSettings.update ([] (DeviceSettings& s) { s.fields[15] = 0; });   // as a sender would

    RecordingListener listener;
    // Six bytes with no F7 hold the type byte and no groups, so unpackedLength becomes 0. The
    // fields are still recomputed from the buffer holding the earlier 0x11 bytes, restoring field
    // 15 to 0x1111.
    dispatch (withoutLast (reply (0x15, { settingsBlockMain })));

    const auto settings = deviceSettings.get();
    EXPECT_EQ (settings.unpackedLength, 0);
    EXPECT_EQ (settings.fields[15], 0x1111);
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "deviceSettings" }));
}
