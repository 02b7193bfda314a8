#include "tests/pages/MainPageFixture.h"

#include "pages/AudioFileTab.h"

// Reports that reach a page together are folded into one show: what each carries must survive.

namespace
{
    using Row = std::array<int32_t, 8>;

    Row rowOf (int base)
    {
        Row row;

        for (int k = 0; k < 8; ++k)
            row[(size_t) k] = base + k;

        return row;
    }

    /** Rows first .. first + 7, row r holding base + 8 r onward. */
    std::vector<int> rowsFrom (int base)
    {
        std::vector<int> values;

        for (int r = 0; r < 8; ++r)
        {
            const auto row = rowOf (base + 8 * r);
            values.insert (values.end(), row.begin(), row.end());
        }

        return values;
    }
}

TEST_F (MainComponentTest, MidiButtonRowsThatArriveTogetherAreAllStoredTheNewestPerRow)
{
    page->messageTypeCombo.setSelectedId (1);
    page->messageNumberCombo.setSelectedId (9);   // row 8
    settle();

    const auto first = rowsFrom (0), second = rowsFrom (100), third = rowsFrom (200);

    raiseFromDeviceThread ([&] (IPQuorvantelleListener& l)
    {
        l.onMidiButtons (0, 8, first.data());
        l.onMidiButtons (8, 8, second.data());
        l.onMidiButtons (0, 8, third.data());
    });

    settle();

    for (int r = 0; r < 8; ++r)
    {
        EXPECT_EQ (page->midiButtons[(size_t) r], rowOf (200 + 8 * r)) << "row " << r << ": the later reply";
        EXPECT_EQ (page->midiButtons[(size_t) (8 + r)], rowOf (100 + 8 * r)) << "row " << 8 + r << ": kept";
    }

    for (int r = 0; r < 24; ++r)
        EXPECT_EQ (page->midiButtonKnown[(size_t) r], r < 16) << "row " << r;

    EXPECT_EQ (page->functionCombos[0].getSelectedId(), 100 + 1) << "the selected row is shown";
    EXPECT_EQ (SysexQueue::size(), 0u);
}

TEST_F (MainComponentTest, StatusLabelShowsWhicheverCameLastOfIdentityAndNetworkProgress)
{
    using Report = std::function<void (IPQuorvantelleListener&)>;
    const auto identity = [] (const char* id) { return Report ([id] (IPQuorvantelleListener& l) { l.onDeviceId (id); }); };
    const auto progress = [] (int percent) { return Report ([percent] (IPQuorvantelleListener& l) { l.onUpgradeProgress (percent); }); };

    struct Case { std::vector<Report> reports; juce::String label, deviceId; };

    const Case cases[] {
        { { identity ("QV2 a"), progress (5) }, "Upgrade 5% complete", "QV2 a" },
        { { progress (5), identity ("QV2 a") }, "QV2 a", "QV2 a" },
        { { identity ("QV2 a"), progress (5), identity ("QV2 b"), progress (7) }, "Upgrade 7% complete", "QV2 b" },
        { { progress (99), progress (100) }, "Upgrade 100% complete", "" },
    };

    for (const auto& c : cases)
    {
        page->showDeviceId ({});
        page->statusLabel.setText ("No QV connected", juce::dontSendNotification);

        // All in one go from the link, so that they wait together.
        raiseFromDeviceThread ([&c] (IPQuorvantelleListener& l)
        {
            for (const auto& report : c.reports)
                report (l);
        });

        settle();
        EXPECT_EQ (page->statusLabel.getText(), c.label);
        EXPECT_EQ (page->deviceId, c.deviceId);
    }

    drainQueue();
}

TEST_F (MainComponentTest, IsolatedReportIsShownWithoutWaitingForAFrame)
{
    for (const auto serial : { 1, 2 })
    {
        TrackStatus status;
        status.count = 8;
        status.a2[0] = serial;

        raiseFromDeviceThread ([&status] (IPQuorvantelleListener& l) { l.onTrackStatus (status); });
        runPostedCalls();
        EXPECT_EQ (page->trackA2Labels[0]->getText(), juce::String (serial));

        // The next one comes a frame later, as a device's status does (about nine a second).
        runMessageLoopFor ((int) ReportMailboxes::showIntervalMs + 10);
    }
}

TEST_F (MainComponentTest, ReportsOfEveryKindStillWaitingWhenThePageGoesAreDropped)
{
    const auto rows = rowsFrom (0);
    const std::array<int, 16> slots {};
    const std::array<uint8_t, 384> controllers {};
    const TrackStatus status {};
    const DeviceSettings settings {};

    raiseFromDeviceThread ([&] (IPQuorvantelleListener& l)
    {
        l.onDeviceId ("QV2");
        l.onUpgradeProgress (1);
        l.onTrackStatus (status);
        l.onEffectAssignments (slots.data());
        l.onMidiLearn (1, 64);
        l.onDeviceSettings (settings);
        l.onMidiButtons (0, 8, rows.data());
        l.onControllerSettings (controllers.data());
    });

    EXPECT_EQ (ReportMailboxes::waiting.load(), 7);
    page.reset();
    EXPECT_EQ (ReportMailboxes::waiting.load(), 0);
    settle();   // the posted calls find the page gone
    drainQueue();
}

//==============================================================================
struct AudioFileTabReportsTest : PageTest<AudioFileTab> {};

TEST_F (AudioFileTabReportsTest, TrackNamesThatArriveTogetherAreEachShownTheNewestPerTrack)
{
    raiseFromDeviceThread ([] (IPQuorvantelleListener& l)
    {
        l.onTrackFileName (1, "first");
        l.onTrackFileName (8, "eighth");
        l.onTrackFileName (1, "first again");
        l.onSessionList ({ 9, 4 });
        l.onSessionList ({ 6, 2 });
    });

    settle();
    EXPECT_EQ (page->trackLabels[0]->getText(), "first again");
    EXPECT_EQ (page->trackLabels[7]->getText(), "eighth");
    ASSERT_EQ (page->sessionCombo.getNumItems(), 2);
    EXPECT_EQ (page->sessionCombo.getItemId (0), 2) << "the newer list, sorted";
    EXPECT_EQ (page->sessionCombo.getItemId (1), 6);
}
