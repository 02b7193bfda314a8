#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "link/DeviceMessages.h"
#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"
#include "link/ReplyDispatcher.h"
#include "link/SysexQueue.h"
#include "tests/support/RecordingListener.h"

namespace linktest
{
using Bytes = std::vector<uint8_t>;

/** A device reply: F0 00 5A 1C, command, payload, F7. */
inline Bytes reply (uint8_t command, const Bytes& payload = {}) { return makeDeviceMessage (command, payload); }

inline void dispatch (const Bytes& message) { handleDeviceSysex (message.data(), (int) message.size()); }

/** Appends a 35-bit count as five 7-bit groups, least significant first. */
inline void appendCount35 (Bytes& bytes, uint32_t value)
{
    for (int g = 0; g < 5; ++g)
        bytes.push_back ((uint8_t) ((value >> (7 * g)) & 0x7F));
}

/** The network status datagram: 58 big-endian words, cut or padded with zeros to length. */
inline Bytes netStatusDatagram (const std::array<uint32_t, 58>& words, size_t length = 232)
{
    Bytes datagram;
    for (const auto w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            datagram.push_back ((uint8_t) (w >> shift));
    datagram.resize (length, 0);
    return datagram;
}

using ::RecordingListener;

template <typename Record>
bool sameBytes (const Record& a, const Record& b) { return std::memcmp (&a, &b, sizeof (Record)) == 0; }

/** Every value the dispatcher may write, taken whole. */
struct StateSnapshot
{
    StateSnapshot()
        : status (trackStatus.get()), settings (deviceSettings.get()), effects (effectAssignments.get()),
          id (deviceIdText.get()), info (deviceInfoText.get()),
          noMore (noMoreDeviceMessages.load()), unanswered (unansweredStatusQueries.load())
    {}

    bool operator== (const StateSnapshot& o) const
    {
        return sameBytes (status, o.status) && sameBytes (settings, o.settings) && effects == o.effects
               && id == o.id && info == o.info && noMore == o.noMore && unanswered == o.unanswered;
    }

    TrackStatus status;
    DeviceSettings settings;
    std::array<int, 16> effects;
    std::string id, info;
    bool noMore;
    int unanswered;
};

/** Starts and ends every test with the start-up state and an empty queue. */
struct DeviceStateFixture : ::testing::Test
{
    void SetUp() override    { resetDeviceState(); SysexQueue::clear(); }
    void TearDown() override { resetDeviceState(); SysexQueue::clear(); }
};
}
