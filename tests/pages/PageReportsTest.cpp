/*
 * Checks that reports raised together from the device thread are folded into one show without
 * loss: the newest per row or track wins, distinct ones all survive, the status label follows
 * whichever report came last, and reports still waiting are dropped when the page is destroyed.
 * The parameterised suite builds on the MIDI fixture: after a full read it issues another read,
 * delivers one request's answer before or after a user edit, and checks that the edit alone is
 * sent, shown and stored. The row helpers fill rows with distinct numbers so each value tells
 * which report and row it came from.
 */
#include "tests/pages/MidiEndToEndFixture.h"

#include "pages/AudioFileTab.h"
#include "tests/support/ReferenceMessages.h"

#include <functional>
#include <tuple>

// Reports that reach a page together are folded into one show: what each carries must survive.

namespace
{
    using Row = std::array<int32_t, 8>;

    // Eight consecutive values from base, so rowOf (16) is 16 to 23.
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
        // Flattened row after row; the tests pass it by pointer with a first row and a count of 8,
        // so rowsFrom (100) puts 116 to 123 in row 2.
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
    // Row 8 is filled only by the second report below, so the function combo must show that
    // report's values.
    page->messageNumberCombo.setSelectedId (9);   // row 8
    settle();

    const auto first = rowsFrom (0), second = rowsFrom (100), third = rowsFrom (200);

    // All three are raised in one go so that they wait together; the third rewrites rows 0 to 7
    // over the first.
    raiseFromDeviceThread ([&] (IPQuorvantelleListener& l)
    {
        l.onMidiButtons (0, 8, first.data());
        l.onMidiButtons (8, 8, second.data());
        l.onMidiButtons (0, 8, third.data());
    });

    settle();

    // Rows 0 to 7 must hold the third reply and rows 8 to 15 the second, which a fold keeping only
    // the last report would lose.
    for (int r = 0; r < 8; ++r)
    {
        EXPECT_EQ (page->midiButtons[(size_t) r], rowOf (200 + 8 * r)) << "row " << r << ": the later reply";
        EXPECT_EQ (page->midiButtons[(size_t) (8 + r)], rowOf (100 + 8 * r)) << "row " << 8 + r << ": kept";
    }

    // Only rows 0 to 15 were reported, so rows 16 to 23 must stay unknown.
    for (int r = 0; r < 24; ++r)
        EXPECT_EQ (page->midiButtonKnown[(size_t) r], r < 16) << "row " << r;

    // Row 8 holds 100 to 107; its first value 100 shows as item id 101.
    EXPECT_EQ (page->functionCombos[0].getSelectedId(), 100 + 1) << "the selected row is shown";
    // Showing the reports must queue nothing to send.
    EXPECT_EQ (SysexQueue::size(), 0u);
}

TEST_F (MainComponentTest, StatusLabelShowsWhicheverCameLastOfIdentityAndNetworkProgress)
{
    using Report = std::function<void (IPQuorvantelleListener&)>;
    // Each report is wrapped as a callable so a case can list them in any order.
    const auto identity = [] (const char* id) { return Report ([id] (IPQuorvantelleListener& l) { l.onDeviceId (id); }); };
    const auto progress = [] (int percent) { return Report ([percent] (IPQuorvantelleListener& l) { l.onUpgradeProgress (percent); }); };

    struct Case { std::vector<Report> reports; juce::String label, deviceId; };

    // The label follows whichever kind came last, while deviceId follows the last identity only;
    // the fourth case has none, so deviceId stays as reset.
    const Case cases[] {
        { { identity ("QV2 a"), progress (5) }, "Upgrade 5% complete", "QV2 a" },
        { { progress (5), identity ("QV2 a") }, "QV2 a", "QV2 a" },
        { { identity ("QV2 a"), progress (5), identity ("QV2 b"), progress (7) }, "Upgrade 7% complete", "QV2 b" },
        { { progress (99), progress (100) }, "Upgrade 100% complete", "" },
    };

    for (const auto& c : cases)
    {
        // Reset before each case so that one case's label and identity do not carry into the next.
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

    // Takes off the queue whatever the shown reports left there.
    drainQueue();
}

TEST_F (MainComponentTest, IsolatedReportIsShownWithoutWaitingForAFrame)
{
    for (const auto serial : { 1, 2 })
    {
        // The serial in a2[0] tells the two rounds apart.
        TrackStatus status;
        status.count = 8;
        status.a2[0] = serial;

        raiseFromDeviceThread ([&status] (IPQuorvantelleListener& l) { l.onTrackStatus (status); });
        // Running only the posted calls, with no wait, shows that a lone report is not held back
        // for a frame.
        runPostedCalls();
        EXPECT_EQ (page->trackA2Labels[0]->getText(), juce::String (serial));

        // The next one comes a frame later, as a device's status does (about nine a second).
        runMessageLoopFor ((int) ReportMailboxes::showIntervalMs + 10);
    }
}

TEST_F (MainComponentTest, ReportsOfEveryKindStillWaitingWhenThePageGoesAreDropped)
{
    // One report of each kind, with zeroed or sample contents, since only whether each is dropped
    // matters here.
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

    // No message loop has run yet, so the reports are all still waiting; destroying the page must
    // empty every mailbox.
    EXPECT_EQ (ReportMailboxes::waiting.load(), 7);
    page.reset();
    EXPECT_EQ (ReportMailboxes::waiting.load(), 0);
    settle();   // the posted calls find the page gone
    drainQueue();
}

//==============================================================================
// A read's answer and an edit of what it reports, both in the pages' hands before either is
// shown: the answer left the device before the device took the edit, so whichever came first, the
// edit stays on screen and in the stores ("Save Config" writes the main page's), and nothing but
// the edit is sent.

namespace
{
    constexpr int none = -1;
    constexpr int cc7 = 135;    // control change 7: none in the sample
    constexpr int cc64 = 192;   // control change 64; controller 64 is function 5, 10 to 100 in the sample

    struct EditUnderARead
    {
        const char* name;
        Bytes request;   // the read's request whose answer meets the edit
        std::function<void (MainComponent&, QV2EffectsTab&)> edit;
        // The one message the queue may hold once the edit and the answer have both been handled.
        Bytes sent;
        std::function<void (MainComponent&, QV2EffectsTab&)> expectEdited;
    };

    /** Names the case in failure messages. */
    void PrintTo (const EditUnderARead& e, std::ostream* os) { *os << e.name; }

    using SampleShown::selectButton;

    // Four cases: an effect slot, a button row's function, the brightness and a controller's
    // minimum.
    std::vector<EditUnderARead> editsUnderARead()
    {
        return {
            { "EffectSlot1", ReferenceMessages::effectAssignmentsRequest,
              [] (MainComponent&, QV2EffectsTab& effects)
              {
                  effects.slotCombos1[0].setSelectedId (FunctionCatalogue::itemIdFor (5), juce::sendNotificationSync);
              },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x0A, 0x08, 0x00, 0x05, 0x00, 0x0D, 0x00, 0x0F, 0x00, 0x11, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x10,
                0x00, 0x12, 0x00, 0x14, 0x00, 0x02, 0x00, 0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1C, 0x00, 0x1D, 0x00, 0x1E, 0xF7 },
              [] (MainComponent& page, QV2EffectsTab& effects)
              {
                  EXPECT_EQ (effects.slotCombos1[0].getText(), juce::String (effects.catalogue.byId.at (5)));
                  EXPECT_EQ (effects.effectSlots[0], 5);
                  EXPECT_EQ (page.effectSlots, effects.effectSlots) << "what Save Config writes";
              } },

            { "FunctionOfCC7", { 0xF0, 0x00, 0x5A, 0x1C, 0x0E, 0x01, 0x00, 0x08, 0xF7 },
              [] (MainComponent& page, QV2EffectsTab&)
              {
                  // Selecting the button first makes the function combo edit that button's row.
                  selectButton (page, cc7);
                  page.functionCombos[0].setSelectedId (FunctionCatalogue::itemIdFor (3), juce::sendNotificationSync);
              },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x07, 0x00, 0x03,
                0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 },
              [] (MainComponent& page, QV2EffectsTab&)
              {
                  // Control change 7 has no functions in the sample, so after the edit only the
                  // first function is set and the answer must not overwrite it.
                  const MidiButtonRow held { 3, none, none, none, none, none, none, none };
                  EXPECT_EQ (page.midiButtons[cc7], held);
                  EXPECT_EQ (SampleShown::showButton (page, cc7), SampleShown::namesOf (page.catalogue, held));
              } },

            { "Brightness", ReferenceMessages::mainSettingsRequest,
              [] (MainComponent& page, QV2EffectsTab&) { page.brightnessCombo.setSelectedId (3, juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x07, 0x07, 0xF7 },
              [] (MainComponent& page, QV2EffectsTab&)
              {
                  EXPECT_EQ (page.brightnessCombo.getText(), juce::String ("Low"));
                  EXPECT_EQ (deviceSettings.get().fields[SettingsField::brightness], 7);
              } },

            { "MinimumOfController64", ReferenceMessages::controllerSettingsRequest,
              [] (MainComponent& page, QV2EffectsTab&)
              {
                  selectButton (page, cc64);
                  // Item id 21 stands for the minimum 20, as the expectations below check.
                  page.controllerMinimumCombo.setSelectedId (21, juce::sendNotificationSync);
              },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x13, 0x40, 0x05, 0x14, 0x64, 0xF7 },
              [] (MainComponent& page, QV2EffectsTab&)
              {
                  EXPECT_EQ (page.controllerMinimum[64], 20);
                  // The button is shown again so that the combo is refilled from the stored
                  // minimum, not just left as edited.
                  SampleShown::showButton (page, cc64);
                  EXPECT_EQ (page.controllerMinimumCombo.getText(), juce::String ("20"));
              } },
        };
    }
}

/** The pages with the sample device's configuration read; the device's answers go straight to
    the reply dispatcher, as the MIDI input thread hands them over, with no tick in between. The
    parameter's flag: the answer comes before the edit. */
class ReadAnswerAndEdit : public MidiEndToEnd,
                          public ::testing::WithParamInterface<std::tuple<EditUnderARead, bool>>
{
protected:
    // Reads the whole configuration and answers every request directly, so each test starts from
    // the sample shown on both pages.
    void SetUp() override
    {
        MidiEndToEnd::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        MainComponent::readFromDevice();
        answer (drainQueue());
        settle();
        ASSERT_TRUE (SampleShown::readIsShown (*page, *effects));
    }

    // Each request goes to the fake device and each reply straight to the reply dispatcher, with
    // no timer tick, as the MIDI input thread would deliver it.
    void answer (const std::vector<Bytes>& requests)
    {
        for (const auto& request : requests)
            for (const auto& reply : device.receiveMidi (request))
                deviceSends (reply);
    }
};

TEST_P (ReadAnswerAndEdit, TheEditStaysShownStoredAndAloneSentWhicheverThePagesHadFirst)
{
    const auto& [c, answerFirst] = GetParam();

    // "Read from QV" has gone out; neither the answer nor the edit is shown before the other comes.
    MainComponent::readFromDevice();
    // Takes the new read's requests off the queue unanswered, so only the case's request is
    // answered and the final drain sees only what the edit queued.
    drainQueue();

    // The flag decides whether the answer or the edit reaches the pages first; both wait until the
    // settle.
    if (answerFirst)
        answer ({ c.request });

    c.edit (*page, *effects);

    if (! answerFirst)
        answer ({ c.request });

    settle();
    // Exactly the edit's message, and nothing resent by the read's answer.
    EXPECT_EQ (drainQueue(), std::vector<Bytes> { c.sent });
    c.expectEdited (*page, *effects);
}

// Every case runs in both orders, named for example "EffectSlot1AnswerFirst".
INSTANTIATE_TEST_SUITE_P (PageReports, ReadAnswerAndEdit, ::testing::Combine (::testing::ValuesIn (editsUnderARead()), ::testing::Bool()),
                          [] (const auto& param)
                          {
                              return std::string (std::get<0> (param.param).name) + (std::get<1> (param.param) ? "AnswerFirst" : "EditFirst");
                          });

//==============================================================================
struct AudioFileTabReportsTest : PageTest<AudioFileTab> {};

TEST_F (AudioFileTabReportsTest, TrackNamesThatArriveTogetherAreEachShownTheNewestPerTrack)
{
    raiseFromDeviceThread ([] (IPQuorvantelleListener& l)
    {
        // Track 1 is reported twice, so its label must show the later name while track 8 keeps its
        // own.
        l.onTrackFileName (1, "first");
        l.onTrackFileName (8, "eighth");
        l.onTrackFileName (1, "first again");
        // The two session lists replace each other: only the newer one is shown, its ids sorted
        // ascending.
        l.onSessionList ({ 9, 4 });
        l.onSessionList ({ 6, 2 });
    });

    settle();
    // Label index 0 is track 1 and index 7 is track 8.
    EXPECT_EQ (page->trackLabels[0]->getText(), "first again");
    EXPECT_EQ (page->trackLabels[7]->getText(), "eighth");
    ASSERT_EQ (page->sessionCombo.getNumItems(), 2);
    EXPECT_EQ (page->sessionCombo.getItemId (0), 2) << "the newer list, sorted";
    EXPECT_EQ (page->sessionCombo.getItemId (1), 6);
}
