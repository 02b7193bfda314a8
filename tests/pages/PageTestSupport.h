#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "link/AnswerOrder.h"
#include "link/DeviceMessages.h"
#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"
#include "link/ReplyDispatcher.h"
#include "link/SysexQueue.h"
#include "pages/ReportMailbox.h"
#include "tests/support/MessageLoop.h"

using Bytes = std::vector<uint8_t>;

/** Takes every queued device message, oldest first. */
inline std::vector<Bytes> drainQueue()
{
    std::vector<Bytes> messages;

    while (SysexQueue::size() > 0)
        messages.push_back (SysexQueue::waitAndPop());

    return messages;
}

/** Raises a listener operation on every registered listener from a thread of its own, as the MIDI
    input thread or the network thread does, and waits until the walk is over. */
template <typename Fn>
void raiseFromDeviceThread (Fn fn)
{
    std::thread device ([&fn] { raiseOnListeners (fn); });
    device.join();
}

/** Hands a received message to the reply dispatcher on a thread of its own, as the MIDI input
    thread does, and waits until its listeners have been called. */
inline void deviceSends (const Bytes& message)
{
    std::thread device ([&message] { handleDeviceSysex (message.data(), (int) message.size()); });
    device.join();
}

/** F0 00 5A 1C, the command and its payload, F7. */
inline Bytes sysexMessage (uint8_t command, const Bytes& payload)
{
    return makeDeviceMessage (command, payload);
}

/** A 14-bit value as the device writes it: high seven bits, then low seven bits. */
inline void appendDevicePair (Bytes& bytes, int value)
{
    bytes.push_back ((uint8_t) ((value >> 7) & 0x7F));
    bytes.push_back ((uint8_t) (value & 0x7F));
}

/** The set-button message 10 for a row, spelled out: the row index as two 7-bit groups (type, number),
    then the eight function ids as pairs, none as 7F 7F. */
inline Bytes setMidiButtonRowMessage (int index, const std::array<int32_t, 8>& row)
{
    Bytes payload;
    appendDevicePair (payload, index);

    for (const auto value : row)
        appendDevicePair (payload, value);

    return sysexMessage (0x10, payload);
}

/** Registers itself for as long as it lives. */
class ScopedListener : public IPQuorvantelleListener
{
public:
    ScopedListener() { registerListener (this); }
    ~ScopedListener() override { unregisterListener (this); }
};

/** Runs the calls posted so far: returns once a marker posted behind them has run. */
inline void runPostedCalls()
{
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    runMessageLoopUntil ([&reached] { return reached; });
}

/** Lets every call posted so far run (the combos' asynchronous announcements included), and the
    calls those post in turn: a marker posted behind them marks the end of each round. A report
    that a page holds back for a frame (it came right behind another) is waited for too. */
inline void settle()
{
    do
    {
        if (! runMessageLoopUntil ([] { return ReportMailboxes::waiting.load() == 0; }))
            return;

        for (int round = 0; round < 3; ++round)
            runPostedCalls();
    }
    while (ReportMailboxes::waiting.load() > 0);
}

/** A fresh page on a clean queue and device state; the page is made in SetUp, so listeners that
    are members of a derived fixture are registered before it, as the main page is. */
template <typename Page>
struct PageTest : ::testing::Test
{
    void SetUp() override
    {
        SysexQueue::clear();
        AnswerOrder::clear();
        resetDeviceState();
        page = std::make_unique<Page>();
    }

    void TearDown() override
    {
        page.reset();
        settle();
        SysexQueue::clear();
    }

    std::unique_ptr<Page> page;
};
