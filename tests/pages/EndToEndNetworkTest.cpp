#include "tests/pages/NetworkEndToEndFixture.h"
#include "tests/pages/TemporaryFolder.h"

#include "link/NetworkExchange.h"
#include "link/NetworkMessages.h"
#include "pages/FirmwareFile.h"
#include "tests/support/ReferenceMessages.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
    /** Every change of the link mode, sampled each millisecond on a thread of its own: the mode is
        back at MIDI for a single 50 ms tick at a time, too short to catch from the message loop. */
    class LinkModeRecorder
    {
    public:
        LinkModeRecorder()
        {
            thread = std::thread ([this]
            {
                auto last = 0;

                while (! stopping)
                {
                    if (const auto mode = linkMode.load(); mode != last)
                    {
                        last = mode;
                        const std::lock_guard<std::mutex> lock (mutex);
                        modes.push_back (mode);
                    }

                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
        }

        ~LinkModeRecorder()
        {
            stopping = true;
            thread.join();
        }

        std::vector<int> changes() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return modes;
        }

    private:
        std::atomic<bool> stopping { false };
        mutable std::mutex mutex;
        std::vector<int> modes;
        std::thread thread;
    };
}

TEST_F (NetworkEndToEnd, DiscoveryIdentityAndTheFullReadAreShownOnEveryPage)
{
    ASSERT_TRUE (waitForStatusText ("QV2 sample", 8000)) << mainPage().statusLabel.getText();
    EXPECT_EQ (linkMode.load(), linkModeNetwork);

    ASSERT_TRUE (runMessageLoopUntil ([this] { return SampleShown::readIsShown (mainPage(), tabs->effectsTab); }, 3000));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return SampleShown::showsTrackStatus (mainPage()); }, 2000));

    SampleShown::expectSettings (mainPage());
    SampleShown::expectEffects (tabs->effectsTab);
    SampleShown::expectMidiButtons (mainPage());

    // The discovery broadcast, then the read in one burst from the exchange's socket.
    const auto received = device.receivedOn (NetworkProtocol::discoveryPort);
    ASSERT_FALSE (received.empty());
    EXPECT_TRUE (received.front().isText ("<query>id</query>"));
    EXPECT_EQ (received.front().localAddress, "127.255.255.255");

    std::vector<std::vector<uint8_t>> requests;

    for (auto& d : received)
        if (ReferenceMessages::isFullReadRequest (d.bytes))
            requests.push_back (d.bytes);

    ASSERT_GE (requests.size(), 52u);
    EXPECT_EQ (std::vector<std::vector<uint8_t>> (requests.begin(), requests.begin() + 52), ReferenceMessages::fullRead());

    // The audio-files page reads the sessions over the same exchange.
    auto& audio = tabs->audioFileTab;
    audio.readSessionListButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&audio] { return audio.sessionCombo.getNumItems() == 2; }, 2000));

    // Nothing the pages showed went back to the device as an edit.
    ASSERT_TRUE (sendMarkerBehindEverythingQueued());
    const auto all = device.receivedOn (NetworkProtocol::discoveryPort);
    EXPECT_TRUE (std::none_of (all.begin(), all.end(), SampleShown::isWrite));
}

TEST_F (NetworkEndToEnd, AReadOfValuesWithoutItemsSendsNoSetCommand)
{
    // Long before the first discovery, two seconds after start.
    device.setConfiguration (UnlistedShown::unlisted());

    ASSERT_TRUE (waitForStatusText ("QV2 sample", 8000)) << mainPage().statusLabel.getText();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return UnlistedShown::readIsShown (mainPage(), tabs->effectsTab); }, 3000));
    UnlistedShown::expectShown (mainPage(), tabs->effectsTab);

    // The session list's reply comes after every reply before it: once it is shown, so are they.
    auto& audio = tabs->audioFileTab;
    audio.readSessionListButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&audio] { return audio.sessionCombo.getNumItems() == 2; }, 2000));

    // Then a request queued behind whatever their display set off marks the end of what it sent.
    ASSERT_TRUE (sendMarkerBehindEverythingQueued());

    const auto all = device.receivedOn (NetworkProtocol::discoveryPort);
    EXPECT_TRUE (std::none_of (all.begin(), all.end(), SampleShown::isWrite));
}

namespace
{
    std::vector<uint8_t> patternedImage (size_t length, int seed)
    {
        std::vector<uint8_t> image (length);

        for (size_t i = 0; i < image.size(); ++i)
            image[i] = (uint8_t) ((i * (size_t) seed + i / 512) & 0xFF);

        return image;
    }

    std::vector<std::string> upgradeCommands (const FakeQV2& device)
    {
        std::vector<std::string> commands;

        for (auto& d : device.receivedOn (NetworkProtocol::discoveryPort))
            if (d.bytes.size() > 9 && std::string (d.bytes.begin(), d.bytes.begin() + 9) == "<command>")
                commands.emplace_back (d.bytes.begin(), d.bytes.end() - 1);

        return commands;
    }
}

TEST_F (NetworkEndToEnd, BinUploadReachesOneHundredPercentWithTheImageByteExactAtTheDevice)
{
    ASSERT_TRUE (waitForStatusText ("QV2 sample", 8000));

    TemporaryFolder folder;
    const auto image = patternedImage (300 * 512 + 77, 31);

    const auto file = folder.file ("firmware.bin");
    ASSERT_TRUE (file.replaceWithData (image.data(), image.size()));

    MainComponent::FileDialogRequest request;
    mainPage().fileDialogStandIn = [&request] (const MainComponent::FileDialogRequest& r) { request = r; };
    mainPage().upgradeButton.triggerClick();
    settle();
    EXPECT_EQ (request.pattern, "*.bin");
    EXPECT_FALSE (upgradeOverMidi.load());
    loadUpgradeFile (file);

    ASSERT_TRUE (waitForStatusText ("Upgrade 100% complete", 10000)) << mainPage().statusLabel.getText();
    EXPECT_EQ (device.announcedImageLength(), (int) image.size());
    EXPECT_EQ (device.receivedImage(), image);
    EXPECT_EQ (upgradeLength.load(), 0);

    // The exchange goes on after the transfer.
    const auto queries = device.receivedOn (NetworkProtocol::discoveryPort).size();
    EXPECT_TRUE (FakeQV2::waitUntil ([&] { return device.receivedOn (NetworkProtocol::discoveryPort).size() > queries + 2; }, 2000));
}

TEST_F (NetworkEndToEnd, TooLargeBinIsRefusedWithAStatusTextAndOnlyTheNextFileGoesOut)
{
    ASSERT_TRUE (waitForStatusText ("QV2 sample", 8000));

    TemporaryFolder folder;
    const std::vector<uint8_t> tooLarge (1500000, 0x5A);
    const auto tooLargeFile = folder.file ("too-large.bin");
    ASSERT_TRUE (tooLargeFile.replaceWithData (tooLarge.data(), tooLarge.size()));

    const auto image = patternedImage (40 * 512 + 11, 13);

    const auto file = folder.file ("firmware.bin");
    ASSERT_TRUE (file.replaceWithData (image.data(), image.size()));

    chooseFirmwareFile (tooLargeFile);
    EXPECT_EQ (mainPage().statusLabel.getText(), "Upgrade file too large: 1500000 > 1000000 bytes");
    EXPECT_EQ (upgradeLength.load(), 0);

    // The next file's transfer is the marker: whatever the refused one had started would come before it.
    chooseFirmwareFile (file);
    ASSERT_TRUE (waitForStatusText ("Upgrade 100% complete", 10000)) << mainPage().statusLabel.getText();
    EXPECT_EQ (device.receivedImage(), image);
    EXPECT_EQ (upgradeCommands (device), std::vector<std::string> { "<command>upgrade 20491</command>" });
}

TEST_F (NetworkEndToEnd, BinUploadThatTheDeviceStopsAcknowledgingSaysWhereItStopped)
{
    ASSERT_TRUE (waitForStatusText ("QV2 sample", 8000));

    // Blocks 1 to 20 of 196 are acknowledged, then none: block 21 goes out ten times, and the
    // transfer ends.
    FakeQV2::TransferSwitches switches;
    switches.silentFromBlock = 21;
    device.setTransferSwitches (switches);

    TemporaryFolder folder;
    const auto image = patternedImage (100000, 29);
    const auto file = folder.file ("firmware.bin");
    ASSERT_TRUE (file.replaceWithData (image.data(), image.size()));
    chooseFirmwareFile (file);

    ASSERT_TRUE (waitForStatusText ("Upgrade failed at 10%", 15000)) << mainPage().statusLabel.getText();
    EXPECT_EQ (upgradeLength.load(), 0);

    // It stays said while the exchange goes on.
    const auto queries = device.receivedOn (NetworkProtocol::discoveryPort).size();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return device.receivedOn (NetworkProtocol::discoveryPort).size() > queries + 3; }, 3000));
    settle();
    EXPECT_EQ (mainPage().statusLabel.getText(), "Upgrade failed at 10%");

    const auto received = device.receivedImage();
    ASSERT_EQ (received.size(), 21u * 512u);
    EXPECT_TRUE (std::equal (received.begin(), received.end(), image.begin()));
}

TEST_F (NetworkEndToEnd, FileChosenWhileABinIsSentIsRefusedSayingSoAndOnlyTheFirstReachesTheDevice)
{
    ASSERT_TRUE (waitForStatusText ("QV2 sample", 8000));

    // A slow device: a hundred blocks take about two seconds.
    FakeQV2::TransferSwitches switches;
    switches.acknowledgementDelayMs = 20;
    device.setTransferSwitches (switches);

    TemporaryFolder folder;
    const auto image = patternedImage (100 * 512, 31);
    const auto first = folder.file ("first.bin");
    const auto second = folder.file ("second.bin");
    ASSERT_TRUE (first.replaceWithData (image.data(), image.size()));
    ASSERT_TRUE (second.replaceWithData (image.data(), 2000));

    auto& label = mainPage().statusLabel;
    chooseFirmwareFile (first);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return label.getText().startsWith ("Upgrade 1") && label.getText().endsWith ("% complete"); }, 10000))
        << label.getText();

    chooseFirmwareFile (second);
    const auto refused = label.getText();
    EXPECT_TRUE (refused.endsWith ("%, new file refused")) << refused;

    // The progress goes on, still saying so, up to the end, which is told as ever.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return label.getText() != refused; }, 3000));
    EXPECT_TRUE (label.getText().endsWith ("%, new file refused")) << label.getText();
    ASSERT_TRUE (waitForStatusText ("Upgrade 100% complete", 10000)) << label.getText();

    EXPECT_EQ (device.receivedImage(), image);
    EXPECT_EQ (upgradeCommands (device), std::vector<std::string> { "<command>upgrade 51200</command>" });
}

//==============================================================================
/** The main page on fake MIDI ports that nothing answers, with its real timer, against the fake device. */
class DeviceLossAndReturn : public MainComponentTest
{
protected:
    void SetUp() override
    {
        MainComponentTest::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        deviceMessageCountdown = 5;
        device.setConfiguration (FakeQV2::sampleConfiguration());
        ASSERT_TRUE (device.start());
        page->startTimer (50);
    }

    void TearDown() override
    {
        stopNetworkLink();
        MainComponentTest::TearDown();
        device.stop();
    }

    std::vector<FakeQV2::Datagram> discoveryQueries() const
    {
        auto all = device.receivedOn (NetworkProtocol::discoveryPort);
        all.erase (std::remove_if (all.begin(), all.end(), [] (auto& d) { return ! d.isText ("<query>id</query>"); }), all.end());
        return all;
    }

    /** Discovery queries sent after the given time: while the device is away each is asked in vain. */
    size_t discoveryQueriesSince (double timeMs) const
    {
        const auto queries = discoveryQueries();
        return (size_t) std::count_if (queries.begin(), queries.end(), [timeMs] (auto& d) { return d.timeMs > timeMs; });
    }

    /** What the device received on its exchange port after the given time that is exactly the message. */
    size_t receivedSince (double timeMs, const Bytes& message) const
    {
        const auto all = device.receivedOn (NetworkProtocol::discoveryPort);
        return (size_t) std::count_if (all.begin(), all.end(), [&] (auto& d) { return d.timeMs > timeMs && d.bytes == message; });
    }

    /** Full reads the device received after the given time: each asks for the controller settings
        last, and nothing else asks for them. */
    size_t fullReadsSince (double timeMs) const
    {
        return receivedSince (timeMs, ReferenceMessages::controllerSettingsRequest);
    }

    /** The device stops answering (no reply, no discovery answer), whileAway runs, and once a scan
        has asked for the device in vain (its exchange is over by then) it answers again. Returns
        the time it came back. */
    double goAwayAndReturn (const std::function<void()>& whileAway)
    {
        device.setAnswersDiscovery (false);
        device.setSilent (true);
        const auto awaySinceMs = device.nowMs();
        whileAway();

        EXPECT_TRUE (runMessageLoopUntil ([&] { return discoveryQueriesSince (awaySinceMs) >= 1; }, 8000));
        const auto returnedMs = device.nowMs();
        device.setAnswersDiscovery (true);
        device.setSilent (false);
        return returnedMs;
    }

    /** The host port of the exchanges, in the order they began (one per answered discovery). */
    std::vector<uint16_t> exchangePorts() const
    {
        std::vector<uint16_t> ports;

        for (auto& d : device.receivedOn (NetworkProtocol::discoveryPort))
            if (d.isText ("<query>status compact</query>")
                && std::find (ports.begin(), ports.end(), d.from.sin_port) == ports.end())
                ports.push_back (d.from.sin_port);

        return ports;
    }

    FakeQV2 device;
};

TEST_F (DeviceLossAndReturn, SilentDeviceSendsTheProgramBackToMidiToScanAgainUntilItAnswers)
{
    const LinkModeRecorder modes;

    ASSERT_TRUE (runMessageLoopUntil ([this] { return SampleShown::showsTrackStatus (*page); }, 8000));
    ASSERT_EQ (exchangePorts().size(), 1u);

    // Gone mid-exchange: no reply, no discovery answer. Meanwhile its track 1 stops.
    auto configuration = device.configuration();
    configuration.statusWords[2] = 3;
    device.setConfiguration (configuration);
    device.setAnswersDiscovery (false);
    device.setSilent (true);
    const auto silentSinceMs = device.nowMs();

    // The exchange dies out, the mode goes back to MIDI, the timer turns to the network again and
    // the next scan asks in vain.
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        const auto queries = discoveryQueries();
        return ! queries.empty() && queries.back().timeMs > silentSinceMs;
    }, 8000));
    EXPECT_EQ (page->trackStateLabels[0]->getText(), "playing") << "the table keeps the last report";

    device.setAnswersDiscovery (true);
    device.setSilent (false);

    ASSERT_TRUE (runMessageLoopUntil ([this] { return page->trackStateLabels[0]->getText() == "stopped"; }, 10000));
    EXPECT_EQ (exchangePorts().size(), 2u) << "a new exchange, from a new socket";
    EXPECT_EQ (page->statusLabel.getText(), "QV2 sample");

    // MIDI, network; back to MIDI after every scan and on to the network again while nothing answers
    // there. The device may already answer within the scan that asked in vain, so four changes suffice.
    const auto changes = modes.changes();
    ASSERT_GE (changes.size(), 4u);
    EXPECT_EQ (changes[0], linkModeMidi);
    EXPECT_EQ (changes[1], linkModeNetwork);
    EXPECT_EQ (changes[2], linkModeMidi);
    EXPECT_EQ (changes[3], linkModeNetwork);
    EXPECT_EQ (changes.back(), linkModeNetwork);
}

namespace
{
    /** Brightness Low: F0 00 5A 1C, brightness 07, Low 07, F7. */
    const Bytes brightnessLow { 0xF0, 0x00, 0x5A, 0x1C, 0x07, 0x07, 0xF7 };

    /** Where the device's main settings block carries the brightness: 0 High, 3 Medium, 7 Low. */
    constexpr size_t brightnessSetting = 56;

    juce::String brightnessText (uint8_t value)
    {
        return value == 3 ? "Medium" : value == 7 ? "Low" : "High";
    }
}

TEST_F (DeviceLossAndReturn, BrightnessChosenAsTheDeviceFellSilentIsShownAsItHoldsOnceItIsFoundAgain)
{
    ASSERT_TRUE (runMessageLoopUntil ([this] { return page->brightnessCombo.getText() == "Medium"; }, 8000));

    // Wi-Fi drops; before the exchange notices (two seconds without a datagram) the user chooses Low,
    // which goes into it and is lost.
    const auto returnedMs = goAwayAndReturn ([this]
    {
        runMessageLoopFor (300);
        const auto choseMs = device.nowMs();
        page->brightnessCombo.setSelectedId (3, juce::sendNotificationSync);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return receivedSince (choseMs, brightnessLow) == 1; }, 2000));
    });
    ASSERT_EQ (device.configuration().settings[brightnessSetting], 3) << "the device took nothing while silent";

    ASSERT_TRUE (runMessageLoopUntil ([this] { return page->brightnessCombo.getText() == "Medium"; }, 10000))
        << page->brightnessCombo.getText();
    EXPECT_EQ (exchangePorts().size(), 2u) << "found again";

    // Knowing what the device holds, the page sends Low when it is chosen again.
    page->brightnessCombo.setSelectedId (3, juce::sendNotificationSync);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return receivedSince (returnedMs, brightnessLow) == 1; }, 2000));
    EXPECT_EQ (device.configuration().settings[brightnessSetting], 7);
    EXPECT_EQ (page->brightnessCombo.getText(), "Low");
}

TEST_F (DeviceLossAndReturn, WhatTheDeviceHoldsIsShownEachTimeItIsFoundAgainAndItIsNotReadWhileItAnswers)
{
    constexpr auto row = FakeQV2::Sample::noteRow;
    constexpr auto controller = (size_t) FakeQV2::Sample::controller;

    const auto shows = [this] (const FakeQV2::Configuration& c)
    {
        return page->effectSlots == c.effects && page->midiButtons[(size_t) row] == c.midiButtons[(size_t) row]
            && page->controllerFunction[controller] == (int8_t) c.controllers[controller]
            && page->brightnessCombo.getText() == brightnessText (c.settings[brightnessSetting]);
    };

    ASSERT_TRUE (runMessageLoopUntil ([&] { return shows (device.configuration()); }, 8000));

    // Answering all along, for a few seconds of polling cycles, with an identity reply sent unasked
    // among them: the device is not read again.
    const std::string identityReply = "<id>QV2 sample</id>";
    ASSERT_TRUE (device.sendToHost (Bytes (identityReply.c_str(), identityReply.c_str() + identityReply.size() + 1)));
    runMessageLoopFor (3000);
    ASSERT_TRUE (sendMarkerBehindEverythingQueued (device));
    EXPECT_EQ (fullReadsSince (0), 1u);
    ASSERT_EQ (exchangePorts().size(), 1u);

    // Changed on its own panel while it was away, twice over.
    struct Change
    {
        const char* name;
        std::function<void (FakeQV2::Configuration&)> apply;
    };

    const Change changes[] {
        { "brightness High, two effect slots swapped, a button row", [] (FakeQV2::Configuration& c)
          {
              c.settings[brightnessSetting] = 0;
              std::swap (c.effects[0], c.effects[9]);
              c.midiButtons[(size_t) row] = { 1, 100, -1, -1, -1, -1, -1, -1 };   // Play/Stop, Switch-Record
          } },
        { "brightness Low, the button row again, a controller's function", [] (FakeQV2::Configuration& c)
          {
              c.settings[brightnessSetting] = 7;
              c.midiButtons[(size_t) row] = { 22, -1, -1, -1, -1, -1, -1, -1 };   // Next Track
              c.controllers[controller] = 3;
          } },
    };

    for (size_t i = 0; i < std::size (changes); ++i)
    {
        SCOPED_TRACE (changes[i].name);
        auto changed = device.configuration();
        changes[i].apply (changed);

        const auto returnedMs = goAwayAndReturn ([&] { device.setConfiguration (changed); });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return shows (changed); }, 10000));

        EXPECT_EQ (SampleShown::showButton (*page, row), SampleShown::namesOf (page->catalogue, changed.midiButtons[(size_t) row]));
        ASSERT_TRUE (sendMarkerBehindEverythingQueued (device));
        EXPECT_EQ (fullReadsSince (returnedMs), 1u) << "read once each time it is found";
        EXPECT_EQ (exchangePorts().size(), i + 2);
    }

    const auto all = device.receivedOn (NetworkProtocol::discoveryPort);
    EXPECT_TRUE (std::none_of (all.begin(), all.end(), SampleShown::isWrite)) << "reading sends nothing back";
}

TEST_F (DeviceLossAndReturn, SysexChosenAfterTheDeviceAnsweredOverTheNetworkNeverReachesItsFirmwarePort)
{
    // Clicked while the MIDI link is on: the dialog offers SysEx files.
    MainComponent::FileDialogRequest request;
    page->fileDialogStandIn = [&request] (const MainComponent::FileDialogRequest& r) { request = r; };
    page->chooseUpgradeFile();
    ASSERT_EQ (request.pattern, "*.syx");

    // The device answers over the network while the dialog is open; then a clean file is chosen.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return SampleShown::showsTrackStatus (*page); }, 8000));
    ASSERT_EQ (linkMode.load(), linkModeNetwork);

    TemporaryFolder folder;
    std::vector<uint8_t> sysex;

    for (uint8_t n = 0; n < 20; ++n)
        sysex.insert (sysex.end(), { 0xF0, n, 0x01, 0xF7 });

    const auto file = folder.file ("firmware.syx");
    ASSERT_TRUE (file.replaceWithData (sysex.data(), sysex.size()));
    page->loadUpgradeFileFrom (file);
    EXPECT_EQ (upgradeLength.load(), 80);

    // A polling cycle runs a pending transfer before its status query: the second query after the
    // file was chosen comes from a cycle that began after it.
    const auto statusQueries = [this]
    {
        const auto all = device.receivedOn (NetworkProtocol::discoveryPort);
        return std::count_if (all.begin(), all.end(), [] (auto& d) { return d.isText ("<query>status compact</query>"); });
    };
    const auto queriesBefore = statusQueries();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return statusQueries() >= queriesBefore + 2; }, 3000));

    EXPECT_TRUE (upgradeCommands (device).empty());
    EXPECT_TRUE (device.receivedOn (NetworkProtocol::upgradePort).empty());
    EXPECT_EQ (upgradeLength.load(), 80) << "it waits for the MIDI link";
    EXPECT_EQ (page->statusLabel.getText(), "QV2 sample");
}

//==============================================================================
// The same on computers with other MIDI ports, none of them the device's: a port that hands back
// everything it is sent (ALSA's "Midi Through" on most Linux desktops, or a loopback port of any
// name) is not taken for the device.

namespace
{
    struct ComputerMidiPorts
    {
        const char* name;
        std::function<void (FakeMidiDevices&)> add;
        bool handsBack = false;   // the link sends to a loopback port, which hands back what it is sent
    };

    void PrintTo (const ComputerMidiPorts& ports, std::ostream* os) { *os << ports.name; }

    std::string nameOf (const ::testing::TestParamInfo<ComputerMidiPorts>& info) { return info.param.name; }

    const ComputerMidiPorts noMidiPort { "NoMidiPort", [] (FakeMidiDevices&) {} };
    const ComputerMidiPorts inputWithoutOutput { "AnInputAndNoOutput", [] (FakeMidiDevices& d) { d.addInput ("QV2"); } };
    const ComputerMidiPorts alsaThroughPort { "AlsasThroughPort", [] (FakeMidiDevices& d) { d.addLoopback ("Midi Through Port-0"); } };
    const ComputerMidiPorts loopbackPort { "ALoopbackPortOfAnotherName", [] (FakeMidiDevices& d) { d.addLoopback ("Loopback"); }, true };
    const ComputerMidiPorts loopbackPortHandingBackLater { "ALoopbackPortOfAnotherNameHandingBackLater",
                                                           [] (FakeMidiDevices& d) { d.addLoopback ("Loopback", FakeMidiDevices::HandBack::afterTheSend); },
                                                           true };
}

class DeviceOnTheNetworkBesideMidiPorts : public DeviceLossAndReturn,
                                          public ::testing::WithParamInterface<ComputerMidiPorts>
{
protected:
    void addMidiDevices (FakeMidiDevices& midiDevices) override { GetParam().add (midiDevices); }
};

TEST_P (DeviceOnTheNetworkBesideMidiPorts, IsFoundAsWithNoMidiPort)
{
    // With no MIDI port the timer turns to the network after ten ticks and the scan finds the device
    // about 3 s after the start.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return SampleShown::showsTrackStatus (*page); }, 8000))
        << page->statusLabel.getText() << ", " << devices->receivedByFirstOutput().size() << " messages sent over MIDI";
    EXPECT_EQ (page->statusLabel.getText(), "QV2 sample");
    EXPECT_EQ (exchangePorts().size(), 1u);

    // On the network the MIDI link sends nothing more: the port has handed back all it was sent, at
    // least the identity and information requests of the ten ticks before the turn.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return devices->loopbacksHandedBackAll(); }));

    if (GetParam().handsBack)
        EXPECT_GE (devices->handedBack.load(), 20);
    else
        EXPECT_EQ (devices->handedBack.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (MidiPorts, DeviceOnTheNetworkBesideMidiPorts,
                          ::testing::Values (noMidiPort, alsaThroughPort, loopbackPort, loopbackPortHandingBackLater), nameOf);

/** Queued messages while the device is away, on computers where no MIDI output could carry them. */
class DeviceAwayBesideMidiPorts : public DeviceOnTheNetworkBesideMidiPorts
{
protected:
    /** What the device received on its exchange port after the given time that the main page queues. */
    std::vector<Bytes> queuedMessagesSince (double timeMs) const
    {
        std::vector<Bytes> messages;

        for (auto& d : device.receivedOn (NetworkProtocol::discoveryPort))
            if (d.timeMs > timeMs && (d.isSysex (DeviceCommand::midiButtonRows) || d.isSysex (DeviceCommand::effectAssignments)
                                      || d.isSysex (DeviceCommand::settingsBlock) || d.isSysex (DeviceCommand::controllerSettings)
                                      || d.isSysex (DeviceCommand::brightness)))
                messages.push_back (d.bytes);

        return messages;
    }
};

TEST_P (DeviceAwayBesideMidiPorts, MessagesQueuedWhileTheDeviceIsAwayReachItWhenItReturns)
{
    ASSERT_TRUE (runMessageLoopUntil ([this] { return SampleShown::showsTrackStatus (*page); }, 8000));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return queuedMessagesSince (0).size() >= 52; }, 3000));

    device.setAnswersDiscovery (false);
    device.setSilent (true);
    const auto awaySinceMs = device.nowMs();

    // A scan asking in vain means the exchange is over: from here only the hand-backs to MIDI, one
    // tick after every scan, could take from the queue.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return discoveryQueriesSince (awaySinceMs) >= 1; }, 8000));
    page->readButton.triggerClick();
    settle();
    page->brightnessCombo.setSelectedId (3, juce::sendNotificationSync);   // Low
    const auto queued = SysexQueue::size();
    ASSERT_GE (queued, 53u);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return discoveryQueriesSince (awaySinceMs) >= 3; }, 12000));
    EXPECT_EQ (SysexQueue::size(), queued) << "nothing taken while no link could deliver it";

    const auto returnedMs = device.nowMs();
    device.setAnswersDiscovery (true);
    device.setSilent (false);

    // The 52 requests in their order, then the edit: F0 00 5A 1C, brightness 07, Low 07, F7; then the
    // device, found again, is read behind them.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return queuedMessagesSince (returnedMs).size() >= 105; }, 10000))
        << queuedMessagesSince (returnedMs).size();
    const auto arrived = queuedMessagesSince (returnedMs);
    EXPECT_EQ (std::vector<Bytes> (arrived.begin(), arrived.begin() + 52), FakeQV2::fullReadRequests());
    EXPECT_EQ (arrived[52], brightnessLow);
    EXPECT_EQ (std::vector<Bytes> (arrived.begin() + 53, arrived.begin() + 105), FakeQV2::fullReadRequests());
    EXPECT_EQ (exchangePorts().size(), 2u) << "found again";
}

INSTANTIATE_TEST_SUITE_P (MidiPorts, DeviceAwayBesideMidiPorts, ::testing::Values (inputWithoutOutput, alsaThroughPort), nameOf);
