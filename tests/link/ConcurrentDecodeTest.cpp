/*
 * Runs a MIDI SysEx decoder thread and a network datagram decoder thread at once, each feeding
 * track-status messages whose every field comes from a single tag, while a third thread keeps
 * reading the shared trackStatus record. isWhole recognises a record that belongs entirely to one
 * message of either kind. Two CheckingListener instances copy each status handed to them and count
 * copies that fail the check. The test expects every message to reach both listeners and no torn
 * record to be seen, either by a listener or by the reader.
 */
#include "tests/link/LinkTestSupport.h"

#include <atomic>
#include <thread>

using namespace linktest;

namespace
{
constexpr int iterations = 20000;

/** A SysEx status of four tracks in which every value derives from one tag. */
Bytes sysexStatusTagged (uint8_t tag)
{
    // Payload starts with the track count 4 and the tag. Each track adds four single bytes and two
    // 35-bit counts, 14 bytes in all. Tag 5 gives track 1 state 5, counts 5001 and 10001.
    Bytes payload { 4, tag };
    for (uint32_t i = 0; i < 4; ++i)
    {
        payload.insert (payload.end(), { (uint8_t) (tag % 6), tag, tag, tag });
        appendCount35 (payload, tag * 1000u + i);
        appendCount35 (payload, tag * 2000u + i);
    }
    return reply (0x02, payload);
}

/** A network status of eight tracks in which every value derives from one tag. */
Bytes netStatusTagged (uint32_t tag)
{
    // Word layout: 1 holds the count, 2 to 9 the states, 10 to 17 and 18 to 25 the two counts, 26
    // to 49 three tag-valued words per track, and 50 to 57 flags. Only the flag at 50 + tag % 8 is
    // set.
    std::array<uint32_t, 58> w {};
    w[1] = 8;
    for (uint32_t i = 0; i < 8; ++i)
    {
        w[2 + i] = tag % 6;
        w[10 + i] = tag * 1000 + i;
        w[18 + i] = tag * 2000 + i;
        w[26 + i] = w[34 + i] = w[42 + i] = tag;
    }
    w[50 + tag % 8] = 1;
    return netStatusDatagram (w);
}

/** Whether the record is one decoded status, not a mixture of two. */
bool isWhole (const TrackStatus& s)
{
    if (s.count == 0)
        return sameBytes (s, TrackStatus {});

    if (s.count != 4 && s.count != 8)
        return false;

    const bool fromSysex = s.count == 4;
    // Both builders put the tag in a2, so track 0's a2 tells which message the record should
    // match.
    const int32_t tag = s.a2[0];

    // A SysEx record is expected to carry the tag itself; a network record is expected to carry
    // the index of its one set flag.
    if (s.current != (fromSysex ? tag : tag % 8))
        return false;

    for (int i = 0; i < 8; ++i)
    {
        // Tracks past count must be zero, so a four-track record written over an eight-track one
        // must have cleared tracks 4 to 7.
        if (i >= s.count)
        {
            if (s.state[i] != 0 || s.a1[i] != 0 || s.a2[i] != 0 || s.a3[i] != 0 || s.length[i] != 0 || s.position[i] != 0)
                return false;
            continue;
        }

        // a1 is expected to be the negated tag for SysEx and the tag itself for the network.
        if (s.state[i] != tag % 6 || s.a1[i] != (fromSysex ? -tag : tag) || s.a2[i] != tag || s.a3[i] != tag
            || s.length[i] != tag * 1000 + i || s.position[i] != tag * 2000 + i)
            return false;
    }
    return true;
}

struct CheckingListener : IPQuorvantelleListener
{
    CheckingListener() { registerListener (this); }
    ~CheckingListener() override { unregisterListener (this); }

    void onTrackStatus (const TrackStatus& status) override
    {
        // Copy first, as a page would, then check the copy.
        const TrackStatus copy = status;
        ++calls;
        if (! isWhole (copy))
            ++torn;
    }

    std::atomic<int> calls { 0 };
    std::atomic<int> torn { 0 };
};

using ConcurrentDecode = DeviceStateFixture;
}

TEST_F (ConcurrentDecode, MidiAndNetworkThreadsEachHandOverWholeRecords)
{
    CheckingListener first, second;
    std::atomic<bool> go { false }, done { false };
    // Both producers spin until go, so their decoding overlaps from the first message.
    const auto waitForGo = [&go] { while (! go) std::this_thread::yield(); };
    std::atomic<int> tornReads { 0 };

    std::thread midiInput ([&]
    {
        waitForGo();
        for (int n = 0; n < iterations; ++n)
        {
            const auto message = sysexStatusTagged ((uint8_t) (n % 128));
            handleDeviceSysex (message.data(), (int) message.size());
        }
    });

    std::thread network ([&]
    {
        waitForGo();
        for (int n = 0; n < iterations; ++n)
        {
            const auto datagram = netStatusTagged ((uint32_t) (n % 1000));
            decodeNetTrackStatus (datagram.data(), (int) datagram.size());
        }
    });

    // Stands for a page reading the shared record meanwhile.
    std::thread reader ([&]
    {
        while (! done)
            if (! isWhole (trackStatus.get()))
                ++tornReads;
    });

    go = true;
    midiInput.join();
    network.join();
    // done is raised only after both producers have joined, so the reader overlaps their whole
    // run.
    done = true;
    reader.join();

    // Each listener is called once per message from each of the two threads.
    EXPECT_EQ (first.calls, 2 * iterations);
    EXPECT_EQ (second.calls, 2 * iterations);
    EXPECT_EQ (first.torn + second.torn, 0);
    EXPECT_EQ (tornReads, 0);
    EXPECT_TRUE (isWhole (trackStatus.get()));
}
