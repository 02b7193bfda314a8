#include "tests/pages/NetworkEndToEndFixture.h"

#include "link/IPQuorvantelleListener.h"
#include "pages/PostToPage.h"
#include "pages/ReportMailbox.h"
#include "tests/support/RecordingListener.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>
#include <thread>

namespace
{
    using Kind = FakeQV2::FloodKind;
    using Clock = std::chrono::steady_clock;

    constexpr int floodPerSecond = 10000;
    constexpr int finalSerial = 123456;   // the flood's last message, well past any the flood itself sends

    std::vector<int> comboIds (const juce::ComboBox& combo)
    {
        std::vector<int> ids;

        for (int i = 0; i < combo.getNumItems(); ++i)
            ids.push_back (combo.getItemId (i));

        return ids;
    }

    /** The lists of the flood's message `serial`, as the page must show them: sorted. */
    std::vector<int> floodSessions (int serial)
    {
        std::vector<int> sessions;

        for (int i = 0; i < FakeQV2::floodSessionCount; ++i)
            sessions.push_back (1 + (serial + i) % 16000);

        std::sort (sessions.begin(), sessions.end());
        return sessions;
    }

    std::vector<int> floodFiles (int serial)
    {
        std::vector<int> files;

        for (int i = 0; i < FakeQV2::floodFileCount; ++i)
            files.push_back (((1 + i % 8) << 16) + 1 + (serial + i) % 16000);

        std::sort (files.begin(), files.end());
        return files;
    }

    /** The calls posted to the pages that wait, read between two raises. Every report is posted
        from within a raise, and while postToPage hands a call to the queue its closure lives
        twice over (the original and the queue's copy, each counted), so a reading taken then, as
        a loaded machine can make it, counts that call twice. */
    int callsWaitingBetweenRaises()
    {
        const std::lock_guard<std::recursive_mutex> noRaiseRuns (detail::listenerRegistryMutex());
        return PostedToPage::waiting();
    }

    /** Whether the pages show the flood's message `serial` of the kind (true for kinds no page shows). */
    bool showsFloodMessage (TabsComponent& tabs, Kind kind, int serial)
    {
        auto& page = tabs.mainComponent;

        switch (kind)
        {
            case Kind::deviceId:
                return page.statusLabel.getText() == "QV2 flood " + juce::String (serial);

            case Kind::effects:
                for (size_t k = 0; k < 16; ++k)
                    if (tabs.effectsTab.effectSlots[k] != (serial + (int) k) % 50 || page.effectSlots[k] != (serial + (int) k) % 50)
                        return false;
                return true;

            case Kind::midiLearn:
                return page.messageTypeCombo.getSelectedId() == serial % 3 + 1
                    && page.messageNumberCombo.getSelectedId() == serial % 128 + 1;

            case Kind::settings:   // an even serial is a main block: display mode and MIDI channel
                return page.displayModeCombo.getText() == (serial % 2 == 0 ? "Original" : "New")
                    && page.midiChannelCombo.getText() == juce::String (serial % 16 + 1);

            case Kind::midiButtons:
            {
                const auto first = (serial % 48) * 8;

                for (int r = 0; r < 8; ++r)
                    for (int k = 0; k < 8; ++k)
                        if (! page.midiButtonKnown[(size_t) (first + r)]
                            || page.midiButtons[(size_t) (first + r)][(size_t) k] != (serial + 8 * r + k) % 50)
                            return false;
                return true;
            }

            case Kind::sessions:
                return comboIds (tabs.audioFileTab.sessionCombo) == floodSessions (serial);

            case Kind::files:
                return comboIds (tabs.audioFileTab.fileCombo) == floodFiles (serial);

            case Kind::status:
                return page.trackA2Labels[7]->getText() == juce::String (serial % 1000)
                    && page.trackA1Labels[0]->getText() == juce::String (serial % 128);

            case Kind::trackFileName:
                return tabs.audioFileTab.trackLabels[(size_t) (serial % 8)]->getText() == "take " + juce::String (serial) + ".wav";

            case Kind::controllers:
                return page.controllerFunction[0] == serial % 128 && page.controllerMaximum[127] == (serial + 383) % 128;

            case Kind::deviceMessage:
            case Kind::deviceInfo:
            case Kind::all:
                return true;
        }

        return false;
    }
}

/** The three pages against the fake device over loopback, connected and read, ready for a flood. */
class TabsComponentFlood : public NetworkEndToEnd
{
protected:
    void SetUp() override
    {
        NetworkEndToEnd::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        ASSERT_TRUE (waitForStatusText ("QV2 sample", 8000));
        ASSERT_TRUE (runMessageLoopUntil ([this] { return SampleShown::readIsShown (mainPage(), tabs->effectsTab); }, 3000));
        settle();
    }

    /** How often each page has shown a report, mailbox by mailbox. */
    std::vector<int> shows() const
    {
        auto& page = tabs->mainComponent;
        auto& audio = tabs->audioFileTab;

        return { page.statusLabelReports.shows(), page.trackStatusReports.shows(), page.effectSlotReports.shows(),
                 page.midiLearnReports.shows(), page.settingsReports.shows(), page.midiButtonReports.shows(),
                 page.controllerReports.shows(), tabs->effectsTab.assignmentReports.shows(),
                 audio.sessionListReports.shows(), audio.fileListReports.shows(), audio.trackFileNameReports.shows() };
    }
};

class TabsComponentFloodOfKind : public TabsComponentFlood,
                                 public ::testing::WithParamInterface<Kind> {};

TEST_P (TabsComponentFloodOfKind, WaitingCallsStayFewShowsStayAtOneAFrameAndTheNewestIsShown)
{
    const auto kind = GetParam();

    // The message thread busy elsewhere (not pumped) while 10,000 replies a second arrive: each
    // kind keeps at most one call waiting; the status the polling asks for is one more.
    {
        const RecordingListener counter;   // registered after the pages: hears each report after them
        const auto waitingBefore = callsWaitingBetweenRaises();
        auto mostWaiting = waitingBefore;
        const auto floodEnd = Clock::now() + std::chrono::milliseconds (300);
        device.startFlood (kind, floodPerSecond, 300);

        int heard = -1;
        auto quietSince = Clock::now();

        // Until the flood is over and the link has raised everything it received.
        while (Clock::now() < floodEnd || Clock::now() - quietSince < std::chrono::milliseconds (100))
        {
            mostWaiting = std::max (mostWaiting, callsWaitingBetweenRaises());
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

            if ((int) counter.callCount() != heard)
            {
                heard = (int) counter.callCount();
                quietSince = Clock::now();
            }
        }

        // How many replies the fake manages depends on the machine's load (a sanitised parallel run
        // has sent 698 of a session-list flood, of which 438 were raised); what matters is that far
        // more reached the pages than can wait, over thirty times the three allowed.
        const auto sent = device.waitForFlood();
        ASSERT_GT ((int) counter.callCount(), 100) << "the flood reached the pages (" << sent << " replies sent)";
        EXPECT_LE (mostWaiting - waitingBefore, 3) << sent << " replies sent, " << (int) counter.callCount() << " raised";
        settle();
    }

    // The message thread free: the pages keep following, but each shows at most one report a frame.
    {
        const auto before = shows();
        const auto start = Clock::now();
        device.startFlood (kind, floodPerSecond, 500);
        runMessageLoopFor (500);
        const auto sent = device.waitForFlood();
        const auto elapsedMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        const auto after = shows();
        const auto framesAtMost = (int) std::ceil (elapsedMs / ReportMailboxes::showIntervalMs) + 1;

        // A flood, whatever the machine's load lets the fake send: many replies for every frame.
        ASSERT_GT (sent, 10 * framesAtMost) << "in " << elapsedMs << " ms";

        for (size_t m = 0; m < before.size(); ++m)
            EXPECT_LE (after[m] - before[m], framesAtMost) << "mailbox " << m << " in " << elapsedMs << " ms";

        // Device messages and information are not shown by a page: there only the polled status
        // follows, which the flood slows (its replies wait behind the flood's).
        const auto pageShowsTheFlood = kind != Kind::deviceMessage && kind != Kind::deviceInfo;
        EXPECT_GT (std::accumulate (after.begin(), after.end(), 0) - std::accumulate (before.begin(), before.end(), 0),
                   pageShowsTheFlood ? 3 : 1)
            << "reports were shown while the flood ran";
    }

    // The last reply of a flood is the one that stays on screen. (The status the polling asks for
    // reports the same from now on; a datagram that met a full receive buffer goes again.)
    auto configuration = device.configuration();
    configuration.statusWords = FakeQV2::floodStatusWords (finalSerial);
    device.setConfiguration (configuration);

    const auto shown = [&] { return showsFloodMessage (*tabs, kind, finalSerial); };

    for (int attempt = 0; attempt < 5 && ! shown(); ++attempt)
    {
        ASSERT_TRUE (device.sendToHost (FakeQV2::floodMessage (kind, finalSerial)));
        runMessageLoopUntil (shown, 1000);
    }

    EXPECT_TRUE (shown());
}

INSTANTIATE_TEST_SUITE_P (EveryKind, TabsComponentFloodOfKind, ::testing::ValuesIn (FakeQV2::floodKinds()),
                          [] (const auto& test) { return FakeQV2::floodKindName (test.param); });

TEST_F (TabsComponentFlood, PagesGoSafelyWhileEveryKindFloods)
{
    const RecordingListener counter;   // registered after the pages: hears each report after them
    device.startFlood (Kind::all, floodPerSecond, 5000);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return counter.callCount() > 500; }, 3000)) << "the flood reached the pages";

    // Quit in the middle of it; the flood goes on while the links stop and the pages go.
    stopNetworkLink();
    tabs->stopMidiInputs();
    tabs.reset();
    settle();
    EXPECT_EQ (PostedToPage::waiting(), 0);
    EXPECT_EQ (ReportMailboxes::waiting.load(), 0);
}
