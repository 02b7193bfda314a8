#pragma once

#include "tests/pages/EndToEndSupport.h"
#include "tests/pages/MainPageFixture.h"

#include "app/TabsComponent.h"
#include "link/DeviceMessages.h"
#include "link/NetworkMessages.h"

#include <algorithm>
#include <memory>

/** Lets the pages post and queue what they will, then queues a session list request behind it and
    waits until the device has that: whatever the pages queued before has reached it too. */
inline bool sendMarkerBehindEverythingQueued (const FakeQV2& device)
{
    settle();
    const auto sessionRequests = [&device]
    {
        const auto all = device.receivedOn (NetworkProtocol::discoveryPort);
        return std::count_if (all.begin(), all.end(), [] (auto& d) { return d.isSysex (DeviceCommand::sessionList); });
    };
    const auto before = sessionRequests();
    SysexQueue::push (makeSessionListRequest());
    return runMessageLoopUntil ([&] { return sessionRequests() == before + 1; }, 2000);
}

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
        settle();
        device.stop();
        resetSharedState();
    }

    MainComponent& mainPage() { return tabs->mainComponent; }

    bool sendMarkerBehindEverythingQueued() { return ::sendMarkerBehindEverythingQueued (device); }

    /** Clicks "Upgrade" and chooses the file in its dialog. */
    void chooseFirmwareFile (const juce::File& file)
    {
        mainPage().fileDialogStandIn = [] (const MainComponent::FileDialogRequest&) {};
        mainPage().upgradeButton.triggerClick();
        mainPage().loadUpgradeFileFrom (file);
    }

    bool waitForStatusText (const juce::String& text, int timeoutMs)
    {
        return runMessageLoopUntil ([&] { return mainPage().statusLabel.getText() == text; }, timeoutMs);
    }

    FakeQV2 device;
    std::unique_ptr<TabsComponent> tabs;
};
