#include "tests/pages/MidiEndToEndFixture.h"
#include "tests/pages/TemporaryFolder.h"

#include "pages/FirmwareFile.h"
#include "tests/support/RecordingListener.h"
#include "tests/support/ReferenceMessages.h"

#include <algorithm>

namespace
{
    bool isReadRequest (const FakeQV2::Datagram& d) { return ReferenceMessages::isFullReadRequest (d.bytes); }

    /** A ".syx" image: messages of several lengths for a manufacturer that is not the device's own. */
    Bytes firmwareImage (int messages)
    {
        Bytes image;

        for (int m = 0; m < messages; ++m)
        {
            image.insert (image.end(), { sysexStart, 0x7D, (uint8_t) m });

            for (int i = 0; i < 5 + (m * 37) % 200; ++i)
                image.push_back ((uint8_t) ((m + i) & 0x7F));

            image.push_back (sysexEnd);
        }

        return image;
    }
}

TEST_F (MidiEndToEnd, IdentityThenTheFullReadOneMessagePerTickIsShownOnThePages)
{
    // The first tick asks for identity and information together; the identity queues the read.
    EXPECT_EQ (tickAndSettle(), 2u);
    EXPECT_EQ (page->statusLabel.getText(), "QV2 sample");
    EXPECT_EQ (deviceInfoText.get(), "QV2 sample device 2.4");
    EXPECT_EQ (SysexQueue::size(), 52u);

    // The tenth tick reads once more; every tick sends one queued message until none is left.
    int ticks = 0;

    while (SysexQueue::size() > 0 && ticks < 200)
    {
        EXPECT_EQ (tickAndSettle(), 1u) << "tick " << ticks;
        ++ticks;
    }

    EXPECT_EQ (ticks, 104);
    EXPECT_EQ (linkMode.load(), linkModeMidi) << "an answered link stays on MIDI";

    std::vector<Bytes> requests;

    for (auto& d : received (isReadRequest))
        requests.push_back (d.bytes);

    EXPECT_EQ (requests, ReferenceMessages::fullReadTwice());

    // Idle ticks: every fifth asks for the status, whose reply fills the track table.
    for (int i = 0; i < 5; ++i)
        tickAndSettle();

    EXPECT_EQ (received ([] (auto& d) { return d.bytes == ReferenceMessages::trackStatusRequest; }).size(), 1u);
    EXPECT_TRUE (SampleShown::showsTrackStatus (*page));

    ASSERT_TRUE (SampleShown::readIsShown (*page, *effects));
    SampleShown::expectSettings (*page);
    SampleShown::expectEffects (*effects);
    SampleShown::expectMidiButtons (*page);
    EXPECT_EQ (page->effectSlots, SampleShown::sample().effects);

    // Showing what the device reported is not an edit: nothing went back to it (a tick behind
    // everything the pages posted sends whatever they queued).
    settle();
    tickAndSettle();
    EXPECT_EQ (SysexQueue::size(), 0u);
    EXPECT_TRUE (received (SampleShown::isWrite).empty());
}

TEST_F (MidiEndToEnd, AReadOfValuesWithoutItemsSendsNoSetCommand)
{
    device.setConfiguration (UnlistedShown::unlisted());

    int ticks = 0;

    do
    {
        tickAndSettle();
        ++ticks;
    }
    while (SysexQueue::size() > 0 && ticks < 200);

    ASSERT_EQ (received (isReadRequest).size(), 2u * 52u) << "the read, queued by the identity and once more by the timer";
    ASSERT_TRUE (UnlistedShown::readIsShown (*page, *effects));
    UnlistedShown::expectShown (*page, *effects);

    // Every reply has been shown and every chain it set off has run: a write would wait in the queue now.
    settle();
    EXPECT_EQ (SysexQueue::size(), 0u);
    EXPECT_TRUE (received (SampleShown::isWrite).empty());
}

TEST_F (MidiEndToEnd, DeviceSwitchedOffAndOnIsReadAgainBehindTheEditsMadeWhileItWasAway)
{
    tickAndSettle();
    tickUntilQueueEmpty();
    ASSERT_TRUE (SampleShown::readIsShown (*page, *effects));

    // Answering all along: idle ticks, every fifth asking for the status, and no read more.
    for (int i = 0; i < 50; ++i)
        tickAndSettle();

    const auto isIdentityRequest = [] (const FakeQV2::Datagram& d) { return d.bytes == ReferenceMessages::deviceIdRequest; };
    EXPECT_EQ (received (isReadRequest).size(), 2 * 52u) << "the identity's read and the timer's";
    EXPECT_EQ (received (isIdentityRequest).size(), 1u);
    EXPECT_EQ (SysexQueue::size(), 0u);

    // Switched off: ten unanswered sends turn the page to the network, where no device answers either.
    device.setSilent (true);

    for (int ticks = 0; ticks < 60 && linkMode.load() == linkModeMidi; ++ticks)
        tickAndSettle();

    ASSERT_EQ (linkMode.load(), linkModeNetwork);

    // Meanwhile the user chooses brightness Low, and the device, changed on its own panel, is switched
    // on again. From the network link's next hand-back on, the page's own timer ticks.
    page->brightnessCombo.setSelectedId (3, juce::sendNotificationSync);
    constexpr auto row = (size_t) FakeQV2::Sample::noteRow;
    auto changed = device.configuration();
    std::swap (changed.effects[0], changed.effects[9]);
    changed.midiButtons[row] = { 1, 100, -1, -1, -1, -1, -1, -1 };   // Play/Stop, Switch-Record
    device.setConfiguration (changed);
    const auto returnedMs = device.nowMs();
    device.setSilent (false);

    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        return effects->effectSlots == changed.effects && page->midiButtons[row] == changed.midiButtons[row]
            && SysexQueue::size() == 0 && cable->isIdle();
    }, 20000)) << SysexQueue::size() << " queued";
    settle();

    // Asked who it is, ahead of the edit, which reaches it before the read: the page shows what it holds.
    std::vector<Bytes> sinceReturn;

    for (auto& d : device.receivedOverMidi())
        if (d.timeMs > returnedMs && d.bytes != ReferenceMessages::trackStatusRequest)
            sinceReturn.push_back (d.bytes);

    auto expected = ReferenceMessages::fullRead();
    expected.insert (expected.begin(), { ReferenceMessages::deviceIdRequest, Bytes { 0xF0, 0x00, 0x5A, 0x1C, 0x07, 0x07, 0xF7 } });
    EXPECT_EQ (sinceReturn, expected);

    EXPECT_EQ (page->brightnessCombo.getText(), "Low");
    EXPECT_EQ (device.configuration().settings[56], 7) << "where the main block carries the brightness";
    EXPECT_EQ (page->effectSlots, changed.effects);
    EXPECT_EQ (effects->slotCombos1[0].getText(), juce::String (effects->catalogue.byId.at (changed.effects[0])));
    EXPECT_EQ (effects->slotCombos2[1].getText(), juce::String (effects->catalogue.byId.at (changed.effects[9])));
    EXPECT_EQ (SampleShown::showButton (*page, (int) row), SampleShown::namesOf (page->catalogue, changed.midiButtons[row]));
    EXPECT_EQ (page->statusLabel.getText(), "QV2 sample");
}

TEST_F (MidiEndToEnd, SyxUploadStreamsOneMessagePerTickToUpgradeDoneThenAsksForTheIdentityAgain)
{
    tickAndSettle();
    ASSERT_EQ (page->statusLabel.getText(), "QV2 sample");
    SysexQueue::clear();

    TemporaryFolder folder;
    const auto image = firmwareImage (25);
    const auto file = folder.file ("firmware.syx");
    ASSERT_TRUE (file.replaceWithData (image.data(), image.size()));

    MainComponent::FileDialogRequest request;
    page->fileDialogStandIn = [&request] (const MainComponent::FileDialogRequest& r) { request = r; };
    page->upgradeButton.onClick();
    EXPECT_EQ (request.pattern, "*.syx");
    ASSERT_TRUE (upgradeOverMidi.load());
    loadUpgradeFile (file);
    ASSERT_EQ (upgradeLength.load(), (int) image.size());

    juce::StringArray shown;
    int ticks = 0;

    while (labelAfterTick != "Upgrade done." && ticks < 100)
    {
        const auto sent = tickAndSettle();
        shown.addIfNotAlreadyThere (labelAfterTick);
        ++ticks;

        if (labelAfterTick != "Upgrade done.")
        {
            EXPECT_LE (sent, 1u) << "tick " << ticks;
        }
    }

    // 25 messages over 25 ticks, the end found on the 26th and shown on the next tenth tick.
    EXPECT_GE (ticks, 26);
    EXPECT_LE (ticks, 36);
    EXPECT_EQ (labelAfterTick, "Upgrade done.");
    const auto progressShown = std::any_of (shown.begin(), shown.end(), [] (const juce::String& text)
    {
        return text.startsWith ("Upgrade ") && text.endsWith ("% complete,") && text.fromFirstOccurrenceOf (" ", false, false).getIntValue() > 0;
    });
    EXPECT_TRUE (progressShown) << shown.joinIntoString (" | ");
    EXPECT_EQ (upgradeLength.load(), 0);

    Bytes streamed;

    for (auto& d : device.receivedOverMidi())
        if (d.bytes.size() > 1 && d.bytes[1] == 0x7D)
            streamed.insert (streamed.end(), d.bytes.begin(), d.bytes.end());

    EXPECT_EQ (streamed, image) << "byte-exact, one message per SysEx of the file";

    // The device restarts with its new firmware: the tick that showed the end asked who it is, once.
    const auto identityRequests = received ([] (auto& d) { return d.bytes == ReferenceMessages::deviceIdRequest; });
    ASSERT_EQ (identityRequests.size(), 2u);
    EXPECT_GT (identityRequests.back().timeMs, device.receivedOverMidi()[device.receivedOverMidi().size() - 2].timeMs);
    EXPECT_EQ (page->statusLabel.getText(), "QV2 sample");
    EXPECT_EQ (deviceIdText.get(), "QV2 sample");
}

//==============================================================================
// The device on MIDI with a port beside it that hands back everything it is sent: the link works
// with the device as it does alone, and still notices when the device stops answering.

namespace
{
    struct PortBeside
    {
        const char* name;
        juce::String loopback;   // empty: the device alone
        FakeMidiDevices::HandBack when = FakeMidiDevices::HandBack::duringTheSend;
        bool sentTo = false;     // the link opens its output, so it hands back everything the link sends
    };

    void PrintTo (const PortBeside& port, std::ostream* os) { *os << port.name; }
}

class MidiEndToEndBesideALoopbackPort : public MidiEndToEnd,
                                        public ::testing::WithParamInterface<PortBeside>
{
protected:
    void addMidiDevices (FakeMidiDevices& midiDevices) override
    {
        MidiEndToEnd::addMidiDevices (midiDevices);   // the device's own ports first: the cable takes those

        if (GetParam().loopback.isNotEmpty())
            midiDevices.addLoopback (GetParam().loopback, GetParam().when);
    }

};

TEST_P (MidiEndToEndBesideALoopbackPort, IdentityReadAndEditAsAloneAndEachReplyCountedOnce)
{
    const RecordingListener replies;

    EXPECT_EQ (tickAndSettle(), 2u);
    EXPECT_EQ (page->statusLabel.getText(), "QV2 sample");
    tickUntilQueueEmpty();
    ASSERT_TRUE (SampleShown::readIsShown (*page, *effects));
    SampleShown::expectSettings (*page);
    SampleShown::expectMidiButtons (*page);

    page->brightnessCombo.setSelectedId (3, juce::sendNotificationSync);   // Low
    settle();
    tickUntilQueueEmpty();
    EXPECT_EQ (received (SampleShown::isWrite).size(), 1u);
    EXPECT_EQ (device.configuration().settings[56], 7) << "where the main block carries the brightness";
    EXPECT_EQ (page->brightnessCombo.getText(), "Low");

    // Left queued by the network link: the device's answer F0 00 5A 1C 03 F7 equals the request.
    // It and the port's echo may come in either order: what counts is once both are in.
    SysexQueue::push (ReferenceMessages::deviceMessageRequest);
    tickAndSettle();
    ASSERT_TRUE (devices->waitUntilLoopbacksHandedBackAll());
    EXPECT_TRUE (noMoreDeviceMessages.load()) << "the device's answer is not lost";
    EXPECT_EQ (page->midiLink.unansweredSends.load(), 0);
    EXPECT_EQ (devices->handedBack.load(), GetParam().sentTo ? (int) sentOverMidi().size() : 0)
        << "the port hands back everything the link sent";

    // Two reads: the identity's and the timer's tenth tick's.
    ASSERT_EQ (received (isReadRequest).size(), 2 * 52u);
    const auto calls = replies.callNames();
    const auto reported = [&calls] (const char* call) { return (size_t) std::count (calls.begin(), calls.end(), call); };
    EXPECT_EQ (reported ("deviceId"), 1u);
    EXPECT_EQ (reported ("deviceInfo"), 1u);
    EXPECT_EQ (reported ("midiButtons"), 2 * 48u);
    EXPECT_EQ (reported ("deviceSettings"), 2 * 2u);
    EXPECT_EQ (reported ("controllerSettings"), 2u);

    // The device goes quiet: after ten unanswered sends the timer turns to the network, as with no port beside.
    device.setSilent (true);

    for (int ticks = 0; ticks < 60 && linkMode.load() == linkModeMidi; ++ticks)
        tick();

    EXPECT_EQ (linkMode.load(), linkModeNetwork) << page->midiLink.unansweredSends.load() << " unanswered";
}

INSTANTIATE_TEST_SUITE_P (EndToEnd, MidiEndToEndBesideALoopbackPort,
                          ::testing::Values (PortBeside { "Alone", {} },
                                             PortBeside { "AlsasThroughPort", "Midi Through Port-0" },
                                             PortBeside { "ALoopbackPortOfAnotherName", "Loopback", FakeMidiDevices::HandBack::duringTheSend, true },
                                             PortBeside { "ALoopbackPortOfAnotherNameHandingBackLater", "Loopback",
                                                          FakeMidiDevices::HandBack::afterTheSend, true }),
                          [] (const ::testing::TestParamInfo<PortBeside>& p) { return std::string (p.param.name); });
