#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/FakeMidiPorts.h"

class FakeQV2;

/** Plugs the fake device into the fake MIDI ports: whatever the link sends on the first output
    reaches FakeQV2::receiveMidi, and the device's answers come back on the first input from a
    thread of the cable's own, as the MIDI input thread delivers them. */
class FakeMidiCable
{
public:
    /** The device is plugged into the first `paths` outputs (a USB port and a MIDI interface, say):
        it answers what each of them carries on the input at the same place in the list. */
    FakeMidiCable (std::shared_ptr<FakeMidiDevices> devices, FakeQV2& device, int paths = 1);
    ~FakeMidiCable();

    FakeMidiCable (const FakeMidiCable&) = delete;
    FakeMidiCable& operator= (const FakeMidiCable&) = delete;

    /** Answers that begin with one of these byte strings wait for the device's next answer that
        does not, and follow it in the order they came: a line that swaps answers. */
    void holdBack (std::vector<FakeMidiDevices::Bytes> answerStarts);

    /** After the next `answers` answers not held back, the device sends the report too, unasked. */
    void reportAfter (int answers, FakeMidiDevices::Bytes report);

    /** True once everything sent so far has been answered and the answers delivered, but for
        answers held back for a later one. */
    bool isIdle() const;

    /** Answers delivered after one that the device produced later: what arrived out of order,
        however the cable came to deliver it. */
    int answersDeliveredOutOfOrder() const { return outOfOrder.load(); }

    /** Whether the report of reportAfter() has been delivered. */
    bool reportDelivered() const { return reported.load(); }

private:
    using Routed = std::pair<juce::String, FakeMidiDevices::Bytes>;   // an input, and a message whose answers come back on it

    /** An answer on its input, numbered in the order the device produced it. */
    struct Answer
    {
        juce::String input;
        FakeMidiDevices::Bytes bytes;
        uint64_t number = 0;
        bool unasked = false;   // the report of reportAfter()
    };

    void run();
    void answer (const juce::String& input, const FakeMidiDevices::Bytes& bytes);

    std::shared_ptr<FakeMidiDevices> devices;
    FakeQV2& device;
    std::map<juce::String, juce::String> inputForOutput;

    mutable std::mutex mutex;
    std::condition_variable wakeUp;
    std::deque<Routed> inFlight;   // messages on their way to the device, with the input it answers on
    bool busy = false;
    bool stopping = false;
    std::vector<FakeMidiDevices::Bytes> heldStarts;
    std::vector<Answer> held;
    uint64_t answersProduced = 0;
    uint64_t highestDelivered = 0;   // the cable's thread only
    int answersBeforeReport = 0;
    FakeMidiDevices::Bytes report;
    std::atomic<int> outOfOrder { 0 };
    std::atomic<bool> reported { false };
    std::thread thread;
};
