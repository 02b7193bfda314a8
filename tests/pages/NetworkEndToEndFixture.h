#pragma once

#include "tests/pages/EndToEndSupport.h"
#include "tests/pages/MainPageFixture.h"

#include "app/TabsComponent.h"

#include <memory>

/** The real tab container, all three pages, against the fake device over loopback UDP. The pages
    find no MIDI device here, so the timer turns to the network after ten ticks. */
class NetworkEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QV_REQUIRE_PRIVATE_NETWORK();
        resetSharedState();
        device.setConfiguration (FakeQV2::sampleConfiguration());
        ASSERT_TRUE (device.start());
        tabs = std::make_unique<TabsComponent>();
    }

    void TearDown() override
    {
        // As the application quits: the link threads first, then the MIDI inputs, then the pages.
        stopNetworkLink();

        if (tabs != nullptr)
            tabs->stopMidiInputs();

        tabs.reset();
        settleMessages();
        device.stop();
        resetSharedState();
    }

    MainComponent& mainPage() { return tabs->mainComponent; }

    bool waitForStatusText (const juce::String& text, int timeoutMs)
    {
        return runMessageLoopUntil ([&] { return mainPage().statusLabel.getText() == text; }, timeoutMs);
    }

    FakeQV2 device;
    std::unique_ptr<TabsComponent> tabs;
};

