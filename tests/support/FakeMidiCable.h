#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/FakeMidiPorts.h"

class FakeQV2;

/** Plugs the fake device into the fake MIDI ports: whatever the link sends on the first output
    reaches FakeQV2::receiveMidi, and the device's answers come back on the first input from a
    thread of the cable's own, as the MIDI input thread delivers them. */
class FakeMidiCable
{
public:
    FakeMidiCable (std::shared_ptr<FakeMidiDevices> devices, FakeQV2& device);
    ~FakeMidiCable();

    FakeMidiCable (const FakeMidiCable&) = delete;
    FakeMidiCable& operator= (const FakeMidiCable&) = delete;

    /** True once everything sent so far has been answered and the answers delivered. */
    bool isIdle() const;

private:
    void run();

    std::shared_ptr<FakeMidiDevices> devices;
    FakeQV2& device;
    juce::String output, input;

    mutable std::mutex mutex;
    std::condition_variable wakeUp;
    std::deque<FakeMidiDevices::Bytes> inFlight;
    bool busy = false;
    bool stopping = false;
    std::thread thread;
};
