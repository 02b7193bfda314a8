#pragma once

#include "tests/pages/EndToEndSupport.h"
#include "tests/pages/MainPageFixture.h"

#include "tests/support/FakeMidiCable.h"

#include <algorithm>
#include <memory>
#include <vector>

/** The main page and the effects page on fake MIDI ports whose output and input are wired to the
    fake device; the test ticks the page's timer itself. */
class MidiEndToEnd : public MainComponentTest
{
protected:
    void SetUp() override
    {
        MainComponentTest::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        effects = std::make_unique<QV2EffectsTab>();
        device.setConfiguration (FakeQV2::sampleConfiguration());
        cable = std::make_unique<FakeMidiCable> (devices, device);
    }

    void TearDown() override
    {
        effects.reset();
        MainComponentTest::TearDown();
        cable.reset();
    }

    /** One timer tick; then waits until the device has answered and the pages have shown the answers.
        Returns how many messages the tick sent. */
    size_t tickAndSettle()
    {
        const auto before = device.receivedOverMidi().size();
        page->timerCallback();
        labelAfterTick = page->statusLabel.getText();
        EXPECT_TRUE (runMessageLoopUntil ([this] { return cable->isIdle(); }));
        settle();
        return device.receivedOverMidi().size() - before;
    }

    /** Ticks until every queued message has gone and been answered, and the pages have shown the answers. */
    void tickUntilQueueEmpty()
    {
        for (int ticks = 0; ticks < 400 && SysexQueue::size() > 0; ++ticks)
            tickAndSettle();

        EXPECT_EQ (SysexQueue::size(), 0u);
    }

    std::vector<FakeQV2::Datagram> received (bool (*predicate) (const FakeQV2::Datagram&)) const
    {
        auto all = device.receivedOverMidi();
        all.erase (std::remove_if (all.begin(), all.end(), [predicate] (auto& d) { return ! predicate (d); }), all.end());
        return all;
    }

    FakeQV2 device;
    std::unique_ptr<FakeMidiCable> cable;
    std::unique_ptr<QV2EffectsTab> effects;
    /** The status text as the tick left it, before the device's answers came in. */
    juce::String labelAfterTick;
};
