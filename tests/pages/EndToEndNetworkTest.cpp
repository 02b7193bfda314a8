#include "tests/pages/NetworkEndToEndFixture.h"
#include "tests/pages/TemporaryFolder.h"

#include "link/NetworkExchange.h"
#include "link/NetworkMessages.h"
#include "pages/FirmwareFile.h"

#include <algorithm>
#include <atomic>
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
        if (d.isSysex (DeviceCommand::midiButtonRows) || d.isSysex (DeviceCommand::effectAssignments)
            || d.isSysex (DeviceCommand::settingsBlock) || d.isSysex (DeviceCommand::controllerSettings))
            requests.push_back (d.bytes);

    ASSERT_GE (requests.size(), 52u);
    EXPECT_EQ (std::vector<std::vector<uint8_t>> (requests.begin(), requests.begin() + 52), FakeQV2::fullReadRequests());

    // The audio-files page reads the sessions over the same exchange.
    auto& audio = tabs->audioFileTab;
    audio.readSessionListButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&audio] { return audio.sessionCombo.getNumItems() == 2; }, 2000));

    // Nothing the pages showed went back to the device as an edit.
    runMessageLoopFor (300);
    const auto all = device.receivedOn (NetworkProtocol::discoveryPort);
    EXPECT_TRUE (std::none_of (all.begin(), all.end(), SampleShown::isWrite));
}

TEST_F (NetworkEndToEnd, BinUploadReachesOneHundredPercentWithTheImageByteExactAtTheDevice)
{
    ASSERT_TRUE (waitForStatusText ("QV2 sample", 8000));

    TemporaryFolder folder;
    std::vector<uint8_t> image (300 * 512 + 77);

    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (uint8_t) ((i * 31 + i / 512) & 0xFF);

    const auto file = folder.file ("firmware.bin");
    ASSERT_TRUE (file.replaceWithData (image.data(), image.size()));

    MainComponent::FileDialogRequest request;
    mainPage().fileDialogStandIn = [&request] (const MainComponent::FileDialogRequest& r) { request = r; };
    mainPage().upgradeButton.triggerClick();
    runMessageLoopFor (20);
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

//==============================================================================
/** The main page on fake MIDI ports that nothing answers, with its real timer, against the fake device. */
class DeviceLossAndReturn : public MainPageTest
{
protected:
    void SetUp() override
    {
        MainPageTest::SetUp();

        if (IsSkipped())
            return;

        deviceMessageCountdown = 5;
        device.setConfiguration (FakeQV2::sampleConfiguration());
        ASSERT_TRUE (device.start());
        page->startTimer (50);
    }

    void TearDown() override
    {
        stopNetworkLink();
        MainPageTest::TearDown();
        device.stop();
    }

    std::vector<FakeQV2::Datagram> discoveryQueries() const
    {
        auto all = device.receivedOn (NetworkProtocol::discoveryPort);
        all.erase (std::remove_if (all.begin(), all.end(), [] (auto& d) { return ! d.isText ("<query>id</query>"); }), all.end());
        return all;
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
