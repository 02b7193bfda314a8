#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "link/AnswerOrder.h"
#include "link/DeviceState.h"
#include "link/NetworkExchange.h"
#include "link/NetworkLink.h"
#include "link/SysexQueue.h"
#include "pages/MainComponent.h"
#include "tests/support/FakeMidiPorts.h"
#include "tests/support/MessageLoop.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/support/PrivateNetwork.h"

/** The state the pages and the links share across the process, as it is at start. */
inline void resetSharedState()
{
    SysexQueue::clear();
    AnswerOrder::clear();
    resetDeviceState();
    timerTickCount = 0;
    deviceMessageCountdown = 5;
}

/** A main page on fake MIDI ports (one input, one output unless withMidiOutput is cleared), laid out, with its timer stopped so that a test drives
    the ticks itself. The shared device state starts afresh for each test. */
class MainComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QV_REQUIRE_PRIVATE_NETWORK();
        resetSharedState();

        devices = std::make_shared<FakeMidiDevices>();
        addMidiDevices (*devices);
        page = std::make_unique<MainComponent> (std::make_unique<FakeMidiPorts> (devices));
        page->stopTimer();
        page->setSize (1000, 600);
    }

    /** The computer's MIDI devices as the page finds them; the device's own come first. */
    virtual void addMidiDevices (FakeMidiDevices& midiDevices)
    {
        midiDevices.addInput ("QV2");

        if (withMidiOutput)
            midiDevices.addOutput ("QV2");
    }

    void TearDown() override
    {
        page.reset();
        stopNetworkLink();
        settle();
        resetSharedState();
    }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            page->timerCallback();
    }

    std::unique_ptr<MainComponent> page;
    /** What the page's MIDI link has sent so far. */
    const std::vector<FakeMidiDevices::Bytes>& sentOverMidi() const { return devices->receivedByFirstOutput(); }

    std::shared_ptr<FakeMidiDevices> devices;

    /** Cleared by a derived fixture's constructor for a computer with no MIDI output. */
    bool withMidiOutput = true;
};
