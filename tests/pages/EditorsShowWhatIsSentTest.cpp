#include "tests/pages/MidiEndToEndFixture.h"
#include "tests/pages/NetworkEndToEndFixture.h"
#include "tests/pages/TemporaryFolder.h"
#include "tests/support/ReferenceMessages.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

// The editors against the fake device with its sample configuration, as a user meets them: what a
// combo shows is what the page holds, what it sends and, once everything has been answered, what
// the device holds.

namespace
{
    constexpr int none = -1;
    using Row = std::array<int32_t, 8>;

    constexpr int cc7 = 135;    // control change 7: none in the sample
    constexpr int cc8 = 136;    // control change 8: none in the sample
    constexpr int cc64 = 192;   // control change 64; controller 64 is function 5, 10 to 100 in the sample
    constexpr int pgm5 = 5;     // program change 5: Switch-Record, Play/Stop in the sample

    using SampleShown::selectButton;

    void chooseFunction (MainComponent& page, int slot, int function)
    {
        page.functionCombos[(size_t) slot].setSelectedId (FunctionCatalogue::itemIdFor (function), juce::sendNotificationSync);
    }

    std::vector<juce::String> shownFunctions (const MainComponent& page)
    {
        std::vector<juce::String> shown;

        for (const auto& combo : page.functionCombos)
            shown.push_back (combo.getText());

        return shown;
    }

    std::vector<Bytes> writesAmong (const std::vector<FakeQV2::Datagram>& received)
    {
        std::vector<Bytes> writes;

        for (const auto& d : received)
            if (SampleShown::isWrite (d))
                writes.push_back (d.bytes);

        return writes;
    }

    size_t readRequestsAmong (const std::vector<FakeQV2::Datagram>& received)
    {
        return (size_t) std::count_if (received.begin(), received.end(), [] (const FakeQV2::Datagram& d)
        {
            return ReferenceMessages::isFullReadRequest (d.bytes);
        });
    }
}

//==============================================================================
// Rows never read: the combos show what the page holds for the row selected. A choice there is
// held but not sent until the device has reported the row, whose report then takes its place; a
// row loaded from a file goes out whole, and from then on an edit of one slot sends that row with
// only that slot changed.

namespace
{
    /** One thing the user does in the MIDI-button editor, and what its eight combos show afterwards. */
    struct EditorStep
    {
        std::function<void (MainComponent&, TemporaryFolder&)> act;
        std::optional<Row> shows;
    };

    EditorStep selectRow (int row, Row shows)
    {
        return { [row] (MainComponent& page, TemporaryFolder&) { selectButton (page, row); }, shows };
    }

    EditorStep chooseIn (int slot, int function)
    {
        return { [slot, function] (MainComponent& page, TemporaryFolder&) { chooseFunction (page, slot, function); }, std::nullopt };
    }

    EditorStep loadFile (const char* json)
    {
        return { [json] (MainComponent& page, TemporaryFolder& folder)
        {
            const auto file = folder.file ("buttons.json");
            ASSERT_TRUE (file.replaceWithText (json));
            page.loadConfigFrom (file);
        }, std::nullopt };
    }

    struct NeverReadCase
    {
        const char* name;
        std::vector<EditorStep> steps;
        std::vector<Bytes> sent;            // every write the device gets, in order
        std::vector<std::pair<int, Row>> rowsAfter;
    };

    /** Names the case in the test's name and in failure messages. */
    void PrintTo (const NeverReadCase& c, std::ostream* os) { *os << c.name; }

    const Row noneRow { none, none, none, none, none, none, none, none };

    std::vector<NeverReadCase> neverReadCases()
    {
        return {
            { "ChoicesInTwoRowsNeverRead",
              { selectRow (cc7, noneRow), chooseIn (0, 10),
                selectRow (cc8, noneRow), chooseIn (0, 20),
                selectRow (cc7, { 10, none, none, none, none, none, none, none }), chooseIn (1, 2) },
              {},
              { { cc7, noneRow }, { cc8, noneRow } } },

            { "AChoiceInARowTheDeviceHoldsFunctionsIn",
              { selectRow (pgm5, noneRow), chooseIn (0, 2) },
              {},
              { { pgm5, { 100, 1, none, none, none, none, none, none } } } },

            // The file is the user's choice of every value in it: a row of nones goes out too, though
            // the page held none there already.
            { "AFileWithANoneRowAndAFullRow",
              { loadFile (R"({"MIDIButtons": {"5": [-1, -1, -1, -1, -1, -1, -1, -1], "136": [5, 7, -1, -1, -1, -1, -1, -1]}})"),
                selectRow (pgm5, noneRow) },
              { { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x00, 0x05,
                  0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 },
                { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x08, 0x00, 0x05, 0x00, 0x07,
                  0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 } },
              { { pgm5, noneRow }, { cc8, { 5, 7, none, none, none, none, none, none } } } },

            { "ALoadedRowEditedInOneSlot",
              { loadFile (R"({"MIDIButtons": {"136": [5, 7, -1, -1, -1, -1, -1, -1]}})"),
                selectRow (cc8, { 5, 7, none, none, none, none, none, none }), chooseIn (2, 3) },
              { setMidiButtonRowMessage (cc8, { 5, 7, none, none, none, none, none, none }),
                { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x08, 0x00, 0x05, 0x00, 0x07, 0x00, 0x03,
                  0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 } },
              { { cc8, { 5, 7, 3, none, none, none, none, none } } } },

            // Sent, the blank item would have emptied the eight functions the device holds there.
            { "ANoneChosenAfterANoneInARowNeverRead",
              { selectRow (cc64, noneRow), chooseIn (2, FunctionCatalogue::noneId) },
              {},
              { { cc64, { 3, 4, 5, 6, 7, 8, 9, 10 } } } },
        };
    }
}

class RowsNeverRead : public MidiEndToEnd,
                      public ::testing::WithParamInterface<NeverReadCase>
{
};

TEST_P (RowsNeverRead, ShowWhatThePageHoldsAndAnEditSendsOnlyTheSlotChanged)
{
    const auto& c = GetParam();
    TemporaryFolder folder;

    // Before the first tick: nothing has been read.
    for (size_t i = 0; i < c.steps.size(); ++i)
    {
        SCOPED_TRACE ("step " + std::to_string (i + 1));
        c.steps[i].act (*page, folder);

        if (c.steps[i].shows.has_value())
        {
            EXPECT_EQ (shownFunctions (*page), SampleShown::namesOf (page->catalogue, *c.steps[i].shows));
        }
    }

    // The device is found, takes the edits, then answers the read that its identity set off.
    tickAndSettle();
    tickUntilQueueEmpty();
    ASSERT_TRUE (SampleShown::readIsShown (*page, *effects));

    EXPECT_EQ (writesAmong (device.receivedOverMidi()), c.sent);

    for (const auto& [row, held] : c.rowsAfter)
    {
        SCOPED_TRACE (row);
        EXPECT_EQ (device.configuration().midiButtons[(size_t) row], held);
        EXPECT_EQ (page->midiButtons[(size_t) row], held);
        EXPECT_EQ (SampleShown::showButton (*page, row), SampleShown::namesOf (page->catalogue, held));
    }
}

INSTANTIATE_TEST_SUITE_P (EditorsShowWhatIsSent, RowsNeverRead, ::testing::ValuesIn (neverReadCases()),
                          [] (const ::testing::TestParamInfo<NeverReadCase>& param) { return std::string (param.param.name); });

//==============================================================================
// A choice made before the device has reported what it edits (the device not found yet, or the
// first read under way) is not sent: it would carry the page's placeholders for every value the
// user did not touch. The device keeps all it holds, and once its report is in every editor
// shows it.

namespace
{
    struct EarlyChoice
    {
        const char* name;
        bool readUnderWay;   // the device found and its read queued, no answer in yet; else not found yet
        std::function<void (MainComponent&, QV2EffectsTab&)> choose;
        std::function<void (MainComponent&, QV2EffectsTab&)> expectShown;
    };

    /** Names the case in the test's name and in failure messages. */
    void PrintTo (const EarlyChoice& c, std::ostream* os) { *os << c.name; }

    std::vector<EarlyChoice> earlyChoices()
    {
        const auto slot1 = [] (MainComponent&, QV2EffectsTab& effects)
        {
            effects.slotCombos1[0].setSelectedId (FunctionCatalogue::itemIdFor (5), juce::sendNotificationSync);
        };
        const auto slot1Shown = [] (MainComponent& page, QV2EffectsTab& effects)
        {
            EXPECT_EQ (effects.slotCombos1[0].getText(), juce::String (effects.catalogue.byId.at (35)));
            EXPECT_EQ (effects.effectSlots, SampleShown::sample().effects);
            EXPECT_EQ (page.effectSlots, SampleShown::sample().effects) << "what Save Config writes";
        };

        const auto pgm5Function1 = [] (MainComponent& page, QV2EffectsTab&) { selectButton (page, pgm5); chooseFunction (page, 0, 2); };
        const auto pgm5Shown = [] (MainComponent& page, QV2EffectsTab&)
        {
            const Row held { 100, 1, none, none, none, none, none, none };
            EXPECT_EQ (shownFunctions (page), SampleShown::namesOf (page.catalogue, held)) << "without selecting it again";
            EXPECT_EQ (page.midiButtons[pgm5], held);
        };

        const auto cc64Minimum = [] (MainComponent& page, QV2EffectsTab&)
        {
            selectButton (page, cc64);
            page.controllerMinimumCombo.setSelectedId (21, juce::sendNotificationSync);
        };
        const auto cc64Shown = [] (MainComponent& page, QV2EffectsTab&)
        {
            EXPECT_EQ (page.controllerFunctionCombo.getText(), "Track 3 Volume") << "without selecting it again";
            EXPECT_EQ (page.controllerMinimumCombo.getText(), "10");
            EXPECT_EQ (page.controllerMaximumCombo.getText(), "100");
            EXPECT_EQ (page.controllerMinimum[64], 10);
        };

        return {
            { "AnEffectSlotBeforeTheDeviceIsFound", false, slot1, slot1Shown },
            { "AnEffectSlotWhileTheReadIsUnderWay", true, slot1, slot1Shown },
            { "ARowFunctionBeforeTheDeviceIsFound", false, pgm5Function1, pgm5Shown },
            { "ARowFunctionWhileTheReadIsUnderWay", true, pgm5Function1, pgm5Shown },
            { "AControllerBoundBeforeTheDeviceIsFound", false, cc64Minimum, cc64Shown },
            { "AControllerBoundWhileTheReadIsUnderWay", true, cc64Minimum, cc64Shown },
        };
    }
}

class ChoicesBeforeTheFirstRead : public MidiEndToEnd,
                                  public ::testing::WithParamInterface<EarlyChoice>
{
};

TEST_P (ChoicesBeforeTheFirstRead, AreNotSentAndGiveWayToWhatTheDeviceHolds)
{
    const auto& c = GetParam();

    if (c.readUnderWay)
    {
        tickAndSettle();   // the identity: the read is queued
        ASSERT_EQ (page->statusLabel.getText(), "QV2 sample");
        ASSERT_GT (SysexQueue::size(), 50u) << "no answer of the read is in yet";
    }

    c.choose (*page, *effects);

    tickAndSettle();
    tickUntilQueueEmpty();
    ASSERT_TRUE (SampleShown::readIsShown (*page, *effects));

    EXPECT_EQ (writesAmong (device.receivedOverMidi()), std::vector<Bytes>()) << "nothing the user did not choose";

    const auto& sample = SampleShown::sample();
    EXPECT_EQ (device.configuration().effects, sample.effects);
    EXPECT_EQ (device.configuration().midiButtons, sample.midiButtons);
    EXPECT_EQ (device.configuration().controllers, sample.controllers);

    c.expectShown (*page, *effects);
}

INSTANTIATE_TEST_SUITE_P (EditorsShowWhatIsSent, ChoicesBeforeTheFirstRead, ::testing::ValuesIn (earlyChoices()),
                          [] (const ::testing::TestParamInfo<EarlyChoice>& param) { return std::string (param.param.name); });

//==============================================================================
// Edits made while a read is under way: the read's answers, sent before the device took the
// edits, arrive after them and must not undo them on screen, in the stores, in the saved file or
// in a later edit.

namespace
{
    /** The pages and the device, whichever link joins them. */
    struct Rig
    {
        MainComponent& page;
        QV2EffectsTab& effects;
        FakeQV2& device;
        std::function<void()> waitUntilEverythingIsAnswered;
        std::function<std::vector<FakeQV2::Datagram>()> received;
        int pathsToTheDevice = 1;   // the device receives every write once on each
        TemporaryFolder folder {};
        /** Set to click "Read from QV" again right after the edits, before the first read is over:
            waits until every answer of the first read is in, the second read still to go. */
        std::function<void()> waitUntilTheFirstReadIsAnswered {};
    };

    struct EditCase
    {
        const char* what;
        std::function<void (Rig&)> edit;
        Bytes editSent;
        std::function<void (Rig&, const juce::var& saved)> expectShownStoredAndHeld;
        std::function<void (Rig&)> laterEdit;
        Bytes laterSent;
    };

    juce::String nameOf (Rig& rig, int function) { return rig.page.catalogue.byId.at (function); }

    /** The row as the saved file holds it. */
    Row savedRow (const juce::var& saved, int row)
    {
        const auto ids = saved.getProperty ("MIDIButtons", {}).getProperty (juce::String (row), {});
        Row held {};

        for (size_t k = 0; k < held.size(); ++k)
            held[k] = ids[(int) k];

        return held;
    }

    const std::vector<EditCase>& editCases()
    {
        static const std::vector<EditCase> cases {
            { "effect slot 1 of page 1, 35 to 5",
              [] (Rig& rig) { rig.effects.slotCombos1[0].setSelectedId (FunctionCatalogue::itemIdFor (5), juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x0A, 0x08, 0x00, 0x05, 0x00, 0x0D, 0x00, 0x0F, 0x00, 0x11, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x10,
                0x00, 0x12, 0x00, 0x14, 0x00, 0x02, 0x00, 0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1C, 0x00, 0x1D, 0x00, 0x1E, 0xF7 },
              [] (Rig& rig, const juce::var& saved)
              {
                  EXPECT_EQ (rig.effects.slotCombos1[0].getText(), nameOf (rig, 5));
                  EXPECT_EQ (rig.effects.effectSlots[0], 5);
                  EXPECT_EQ (rig.page.effectSlots[0], 5) << "what Save Config writes";
                  EXPECT_EQ ((int) saved.getProperty ("QV2Effects1", {})[0], 5);
                  EXPECT_EQ (rig.device.configuration().effects[0], 5);
              },
              [] (Rig& rig) { rig.effects.slotCombos1[1].setSelectedId (FunctionCatalogue::itemIdFor (7), juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x0A, 0x08, 0x00, 0x05, 0x00, 0x07, 0x00, 0x0F, 0x00, 0x11, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x10,
                0x00, 0x12, 0x00, 0x14, 0x00, 0x02, 0x00, 0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1C, 0x00, 0x1D, 0x00, 0x1E, 0xF7 } },

            { "function 1 of control change 7, none to 3",
              [] (Rig& rig) { selectButton (rig.page, cc7); chooseFunction (rig.page, 0, 3); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x07, 0x00, 0x03,
                0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 },
              [] (Rig& rig, const juce::var& saved)
              {
                  const Row held { 3, none, none, none, none, none, none, none };
                  EXPECT_EQ (SampleShown::showButton (rig.page, cc7), SampleShown::namesOf (rig.page.catalogue, held));
                  EXPECT_EQ (rig.page.midiButtons[cc7], held);
                  EXPECT_EQ (savedRow (saved, cc7), held);
                  EXPECT_EQ (rig.device.configuration().midiButtons[cc7], held);
              },
              [] (Rig& rig) { selectButton (rig.page, cc7); chooseFunction (rig.page, 1, 2); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x07, 0x00, 0x03, 0x00, 0x02,
                0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 } },

            { "brightness, Medium to Low",
              [] (Rig& rig) { rig.page.brightnessCombo.setSelectedId (3, juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x07, 0x07, 0xF7 },
              [] (Rig& rig, const juce::var&)
              {
                  EXPECT_EQ (rig.page.brightnessCombo.getText(), juce::String ("Low"));
                  EXPECT_EQ (deviceSettings.get().fields[SettingsField::brightness], 7);
                  EXPECT_EQ (rig.device.configuration().settings[56], 7) << "where the main block carries the brightness";
              },
              [] (Rig& rig) { rig.page.brightnessCombo.setSelectedId (2, juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x07, 0x03, 0xF7 } },

            { "controller 64's minimum, 10 to 20",
              [] (Rig& rig) { selectButton (rig.page, cc64); rig.page.controllerMinimumCombo.setSelectedId (21, juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x13, 0x40, 0x05, 0x14, 0x64, 0xF7 },
              [] (Rig& rig, const juce::var&)
              {
                  SampleShown::showButton (rig.page, cc64);
                  EXPECT_EQ (rig.page.controllerMinimumCombo.getText(), juce::String ("20"));
                  EXPECT_EQ (rig.page.controllerMinimum[64], 20);
                  EXPECT_EQ (rig.device.configuration().controllers[128 + 64], 20);
              },
              [] (Rig& rig) { selectButton (rig.page, cc64); rig.page.controllerMaximumCombo.setSelectedId (111, juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x13, 0x40, 0x05, 0x14, 0x6E, 0xF7 } },

            { "MIDI-out clock, On to Off",
              [] (Rig& rig) { rig.page.midiOutClockModeCombo.setSelectedId (1, juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x08, 0x01, 0xF7 },
              [] (Rig& rig, const juce::var&)
              {
                  EXPECT_EQ (rig.page.midiOutClockModeCombo.getText(), juce::String ("Off"));
                  EXPECT_EQ (deviceSettings.get().fields[SettingsField::midiOutClockMode], 0);
                  EXPECT_EQ (rig.device.configuration().settings[98], 0) << "where the extra block carries the MIDI-out clock";
              },
              [] (Rig& rig) { rig.page.midiOutClockModeCombo.setSelectedId (2, juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x08, 0x02, 0xF7 } },

            { "control change 8, none to 5 and 7 loaded from a file",
              [] (Rig& rig)
              {
                  const auto file = rig.folder.file ("loaded.json");
                  ASSERT_TRUE (file.replaceWithText (R"({"MIDIButtons": {"136": [5, 7, -1, -1, -1, -1, -1, -1]}})"));
                  rig.page.loadConfigFrom (file);
              },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x08, 0x00, 0x05, 0x00, 0x07,
                0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 },
              [] (Rig& rig, const juce::var& saved)
              {
                  const Row held { 5, 7, none, none, none, none, none, none };
                  EXPECT_EQ (SampleShown::showButton (rig.page, cc8), SampleShown::namesOf (rig.page.catalogue, held));
                  EXPECT_EQ (rig.page.midiButtons[cc8], held);
                  EXPECT_EQ (savedRow (saved, cc8), held);
                  EXPECT_EQ (rig.device.configuration().midiButtons[cc8], held);
              },
              [] (Rig& rig) { selectButton (rig.page, cc8); chooseFunction (rig.page, 2, 3); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x08, 0x00, 0x05, 0x00, 0x07, 0x00, 0x03,
                0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 } },
        };

        return cases;
    }

    /** The first read has been shown: CC 7 selected, "Read from QV", and at once an edit in every
        editor, before any of the read's answers has come back. */
    void editWhileReading (Rig& rig)
    {
        const auto readRequestsBefore = readRequestsAmong (rig.received());
        selectButton (rig.page, cc7);
        rig.page.readButton.onClick();

        for (const auto& c : editCases())
            c.edit (rig);

        if (rig.waitUntilTheFirstReadIsAnswered)
        {
            rig.page.readButton.onClick();
            rig.waitUntilTheFirstReadIsAnswered();
        }
        else
        {
            rig.waitUntilEverythingIsAnswered();
        }

        // What "Save Config" writes now.
        const auto savedFile = rig.folder.file ("saved.json");
        rig.page.saveConfigTo (savedFile);
        const auto saved = juce::JSON::parse (savedFile.loadFileAsString());

        for (const auto& c : editCases())
        {
            SCOPED_TRACE (c.what);
            c.expectShownStoredAndHeld (rig, saved);
        }

        // A later edit in the same editor carries the first one along, not what the read brought
        // (made while the second read is under way, when there is one).
        for (const auto& c : editCases())
            c.laterEdit (rig);

        rig.waitUntilEverythingIsAnswered();

        std::vector<Bytes> sent;

        for (const auto written : { &EditCase::editSent, &EditCase::laterSent })
            for (const auto& c : editCases())
                sent.insert (sent.end(), (size_t) rig.pathsToTheDevice, c.*written);

        EXPECT_EQ (writesAmong (rig.received()), sent) << "only the user's edits, each once on every way to the device";

        // The device changed nothing by itself: every answer fits what the edits expected.
        const auto reads = rig.waitUntilTheFirstReadIsAnswered ? 2u : 1u;
        EXPECT_EQ (readRequestsAmong (rig.received()) - readRequestsBefore, reads * 52u * (size_t) rig.pathsToTheDevice)
            << "nothing asked beyond the reads";
    }

    /** The MIDI rig, the first read shown: the test ticks the page until the device has answered
        everything, or (given) until only the second read is left to go. */
    void editWhileReadingOverMidi (MainComponent& page, QV2EffectsTab& effects, FakeQV2& device,
                                   std::function<void()> tickUntilEverythingIsAnswered, int pathsToTheDevice = 1,
                                   std::function<void()> tickUntilTheFirstReadIsAnswered = {})
    {
        Rig rig { page, effects, device, std::move (tickUntilEverythingIsAnswered),
                  [&device] { return device.receivedOverMidi(); }, pathsToTheDevice, {},
                  std::move (tickUntilTheFirstReadIsAnswered) };
        editWhileReading (rig);
    }

    /** Counts the session lists the device reports: the answer to a marker queued behind everything else.
        It registers once whole, since a link thread may call it at once. */
    struct SessionListCounter : IPQuorvantelleListener
    {
        SessionListCounter() { registerListener (this); }
        ~SessionListCounter() override { unregisterListener (this); }

        void onSessionList (std::vector<int>) override { ++count; }
        std::atomic<int> count { 0 };
    };

    /** The network rig, once the pages have found the device: they show the first read, then the edits. */
    void editWhileReadingOverTheNetwork (MainComponent& page, QV2EffectsTab& effects, FakeQV2& device)
    {
        ASSERT_TRUE (runMessageLoopUntil ([&] { return SampleShown::readIsShown (page, effects); }, 3000));

        // The device answers in order: once the marker's answer is in, every answer before it is, and
        // once the pages have settled they have shown them.
        SessionListCounter sessionLists;
        const auto answerMarker = [&sessionLists]
        {
            const auto before = sessionLists.count.load();
            SysexQueue::push (makeSessionListRequest());
            ASSERT_TRUE (runMessageLoopUntil ([&] { return sessionLists.count.load() > before; }, 3000));
            settle();
        };

        answerMarker();

        Rig rig { page, effects, device, answerMarker,
                  [&device] { return device.receivedOn (NetworkProtocol::discoveryPort); } };
        editWhileReading (rig);
    }
}

TEST_F (MidiEndToEnd, EditsMadeWhileAReadIsUnderWayAreKeptOnScreenInTheStoresAndOnTheDevice)
{
    tickAndSettle();
    tickUntilQueueEmpty();
    ASSERT_TRUE (SampleShown::readIsShown (*page, *effects));

    editWhileReadingOverMidi (*page, *effects, device, [this] { tickUntilQueueEmpty(); tickAndSettle(); });
}

TEST_F (NetworkEndToEnd, EditsMadeWhileAReadIsUnderWayAreKeptOnScreenInTheStoresAndOnTheDevice)
{
    ASSERT_TRUE (waitForStatusText ("QV2 sample", 8000)) << mainPage().statusLabel.getText();
    editWhileReadingOverTheNetwork (mainPage(), tabs->effectsTab, device);
}

//==============================================================================
// The same edits while the read's answers reach the pages as they can in the field: twice, in
// another order, or with a report the device sent unasked between them.

namespace
{
    enum class Link { midi, network };

    struct AnswerArrival
    {
        const char* name;
        Link link;
        int midiPaths = 1;                  // MIDI outputs, each with its input, that reach the device
        std::vector<Bytes> heldBack {};     // over MIDI, answers beginning so follow the next answer that does not
        int reportAfterAnswers = 0;         // over MIDI, the answers to the second read before the unasked report
        Bytes report {};
        bool repeatedDatagrams = false;     // over the network, each read answer comes twice
        bool secondRead = false;            // over MIDI, "Read from QV" again before the first read is over
    };

    /** Names the case in the test's name and in failure messages. */
    void PrintTo (const AnswerArrival& a, std::ostream* os) { *os << a.name; }

    std::vector<AnswerArrival> answerArrivalsOver (Link link)
    {
        const std::vector<AnswerArrival> arrivals {
            // UDP may deliver a datagram twice.
            { "EachReadAnswerDatagramTwice", Link::network, 1, {}, 0, {}, true },

            // The device on its USB port and on a MIDI interface: the link sends every message to
            // every output, and the device answers each request on both.
            { "EveryRequestAnsweredOnTwoMidiOutputs", Link::midi, 2 },

            // The same, and the user reads again before the first read is over: the second copy of
            // each of the first read's answers comes while the second read's request of its kind is
            // still queued, and so has not reached the device.
            { "TwoReadsAnsweredOnTwoMidiOutputs", Link::midi, 2, {}, 0, {}, false, true },

            // Rows 128 to 135 after rows 136 to 143; the effect slots and the main settings block after the extra block.
            { "TwoAnswersSwapped", Link::midi, 1,
              { { 0xF0, 0x00, 0x5A, 0x1C, 0x0F, 0x01, 0x00, 0x08 },
                { 0xF0, 0x00, 0x5A, 0x1C, 0x09, 0x08 },
                { 0xF0, 0x00, 0x5A, 0x1C, 0x15, 0x00 } } },

            // The effect slots, as the device held them before the edits, after the read's first five answers.
            { "AnUnaskedReportDuringTheRead", Link::midi, 1, {}, 5,
              { 0xF0, 0x00, 0x5A, 0x1C, 0x09, 0x08, 0x00, 0x23, 0x00, 0x0D, 0x00, 0x0F, 0x00, 0x11, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x10,
                0x00, 0x12, 0x00, 0x14, 0x00, 0x02, 0x00, 0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1C, 0x00, 0x1D, 0x00, 0x1E, 0xF7 } },
        };

        std::vector<AnswerArrival> over;
        std::copy_if (arrivals.begin(), arrivals.end(), std::back_inserter (over), [link] (auto& a) { return a.link == link; });
        return over;
    }

    std::string nameOfArrival (const ::testing::TestParamInfo<AnswerArrival>& param) { return param.param.name; }
}

/** The MIDI rig with the device reached through the case's first midiPaths outputs, each with its
    input: a USB port and MIDI interfaces, say. The link sends every message to every output, and
    the device answers each on the input beside it. */
template <typename Case>
class MidiEndToEndOnPaths : public MidiEndToEnd,
                            public ::testing::WithParamInterface<Case>
{
protected:
    void addMidiDevices (FakeMidiDevices& midiDevices) override
    {
        MidiEndToEnd::addMidiDevices (midiDevices);

        for (int path = 2; path <= this->GetParam().midiPaths; ++path)
        {
            midiDevices.addInput ("MIDI interface " + juce::String (path));
            midiDevices.addOutput ("MIDI interface " + juce::String (path));
        }
    }

    void SetUp() override
    {
        MidiEndToEnd::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        // The plain cable goes first, so that it lets go of the ports before this one takes them.
        cable.reset();
        cable = std::make_unique<FakeMidiCable> (devices, device, this->GetParam().midiPaths);
    }
};

class AnswersArrivingOverMidi : public MidiEndToEndOnPaths<AnswerArrival>
{
protected:
    void SetUp() override
    {
        MidiEndToEndOnPaths::SetUp();

        if (! IsSkipped() && ! HasFatalFailure())
            cable->holdBack (GetParam().heldBack);
    }
};

TEST_P (AnswersArrivingOverMidi, NeverUndoEditsMadeWhileAReadIsUnderWay)
{
    tickAndSettle();
    tickUntilQueueEmpty();
    ASSERT_TRUE (SampleShown::readIsShown (*page, *effects));

    if (GetParam().reportAfterAnswers > 0)
        cable->reportAfter (GetParam().reportAfterAnswers, GetParam().report);

    // The second read's 52 requests stay queued while the first read and the edits go out.
    const auto tickUntilTheFirstReadIsAnswered = [this]
    {
        for (int ticks = 0; ticks < 400 && SysexQueue::size() > 52; ++ticks)
            tickAndSettle();

        ASSERT_EQ (SysexQueue::size(), 52u);
    };

    const auto outOfOrderBefore = cable->answersDeliveredOutOfOrder();
    editWhileReadingOverMidi (*page, *effects, device, [this] { tickUntilQueueEmpty(); tickAndSettle(); }, GetParam().midiPaths,
                              GetParam().secondRead ? std::function<void()> (tickUntilTheFirstReadIsAnswered) : std::function<void()>());

    // The case's fault struck during the read under way: each answer held back came behind a later
    // one, and the unasked report came.
    EXPECT_EQ (cable->answersDeliveredOutOfOrder() - outOfOrderBefore, (int) GetParam().heldBack.size());
    EXPECT_EQ (cable->reportDelivered(), GetParam().reportAfterAnswers > 0);
}

INSTANTIATE_TEST_SUITE_P (EditorsShowWhatIsSent, AnswersArrivingOverMidi, ::testing::ValuesIn (answerArrivalsOver (Link::midi)), nameOfArrival);

class AnswersArrivingOverTheNetwork : public NetworkEndToEnd,
                                      public ::testing::WithParamInterface<AnswerArrival>
{
protected:
    void SetUp() override
    {
        NetworkEndToEnd::SetUp();

        if (! IsSkipped() && ! HasFatalFailure())
            device.setRepeatsReadAnswers (GetParam().repeatedDatagrams);
    }
};

TEST_P (AnswersArrivingOverTheNetwork, NeverUndoEditsMadeWhileAReadIsUnderWay)
{
    ASSERT_TRUE (waitForStatusText ("QV2 sample", 8000)) << mainPage().statusLabel.getText();
    editWhileReadingOverTheNetwork (mainPage(), tabs->effectsTab, device);

    // The case's fault struck: every answer of both reads went out twice.
    const auto reads = FakeQV2::fullReadRequests();
    const auto received = device.receivedOn (NetworkProtocol::discoveryPort);
    const auto readRequests = (int) std::count_if (received.begin(), received.end(), [&reads] (const FakeQV2::Datagram& d)
    {
        return std::find (reads.begin(), reads.end(), d.bytes) != reads.end();
    });
    EXPECT_EQ (readRequests, 2 * (int) reads.size());
    EXPECT_EQ (device.repeatedReadAnswers(), GetParam().repeatedDatagrams ? readRequests : 0);
}

INSTANTIATE_TEST_SUITE_P (EditorsShowWhatIsSent, AnswersArrivingOverTheNetwork, ::testing::ValuesIn (answerArrivalsOver (Link::network)), nameOfArrival);

//==============================================================================
// The device's own panel changes what the program has not heard, and an edit of the same item goes
// out before the device's answer about it is in. An edit writes its item whole (the sixteen effect
// slots, a button row's eight functions, a controller's three values), so an answer older than the
// edit that brings news in any part of it cannot be placed: the edit may have written over that
// part, or not. The item is asked for again, and once everything has been answered every editor
// shows what the device holds. With nothing changed on the device nothing more than the read is
// asked, and the edit stays: also in the last part of each item.

namespace
{
    enum class When
    {
        afterTheEdit,    // the edit answered, then the panel used, and the device reports the item unasked
        beforeTheRead,   // the panel used unheard, then "Read from QV", and the edit at once, while the read is under way
        whileAway,       // the cable pulled, the panel used, the cable back in: the edit while the read on its return is under way
    };

    using HeldCheck = std::function<void (MainComponent&, QV2EffectsTab&, FakeQV2&, const juce::var& saved)>;

    struct PanelChange
    {
        const char* name;
        When when;
        std::function<void (MainComponent&, QV2EffectsTab&)> edit;
        Bytes editSent;
        std::function<void (FakeQV2::Configuration&)> onThePanel;   // none: nothing changes on the device
        Bytes reportUnasked;         // after the edit, the device sends unasked what it answers to this request
        HeldCheck held;              // on screen, in the stores, in what "Save Config" writes and on the device
        std::vector<Bytes> askedAgain;   // read requests beyond the read's own
        std::function<void (MainComponent&, QV2EffectsTab&)> laterEdit {};   // then carries what the device holds
        Bytes laterSent {};
        int midiPaths = 1;           // MIDI outputs, each with its input, that reach the device
    };

    /** Names the case in the test's name and in failure messages. */
    void PrintTo (const PanelChange& c, std::ostream* os) { *os << c.name; }

    void chooseEffect (QV2EffectsTab& effects, int slot, int function)
    {
        auto& combo = slot < effectSlotsPerPage ? effects.slotCombos1[(size_t) slot] : effects.slotCombos2[(size_t) slot - effectSlotsPerPage];
        combo.setSelectedId (FunctionCatalogue::itemIdFor (function), juce::sendNotificationSync);
    }

    /** The effect slots given (slot 0 to 15, function id) hold those functions. */
    HeldCheck effectSlotsHold (std::vector<std::pair<int, int>> slots)
    {
        return [slots] (MainComponent& page, QV2EffectsTab& effects, FakeQV2& device, const juce::var& saved)
        {
            for (const auto& [slot, function] : slots)
            {
                SCOPED_TRACE ("effect slot " + std::to_string (slot));
                const auto k = (size_t) slot % effectSlotsPerPage;
                const auto& combo = slot < effectSlotsPerPage ? effects.slotCombos1[k] : effects.slotCombos2[k];
                EXPECT_EQ (combo.getText(), juce::String (effects.catalogue.byId.at (function)));
                EXPECT_EQ (effects.effectSlots[(size_t) slot], function);
                EXPECT_EQ (page.effectSlots[(size_t) slot], function) << "what Save Config writes";
                EXPECT_EQ ((int) saved.getProperty (slot < effectSlotsPerPage ? "QV2Effects1" : "QV2Effects2", {})[(int) k], function);
                EXPECT_EQ (device.configuration().effects[(size_t) slot], function);
            }
        };
    }

    HeldCheck buttonRowHolds (int row, Row functions)
    {
        return [row, functions] (MainComponent& page, QV2EffectsTab&, FakeQV2& device, const juce::var& saved)
        {
            EXPECT_EQ (SampleShown::showButton (page, row), SampleShown::namesOf (page.catalogue, functions));
            EXPECT_EQ (page.midiButtons[(size_t) row], functions);
            EXPECT_EQ (savedRow (saved, row), functions);
            EXPECT_EQ (device.configuration().midiButtons[(size_t) row], functions);
        };
    }

    /** Control change 64's controller: Track 3 Volume, the minimum and the maximum given. */
    HeldCheck controller64Holds (int minimum, int maximum)
    {
        return [minimum, maximum] (MainComponent& page, QV2EffectsTab&, FakeQV2& device, const juce::var&)
        {
            SampleShown::showButton (page, cc64);
            EXPECT_EQ (page.controllerFunctionCombo.getText(), "Track 3 Volume");
            EXPECT_EQ (page.controllerMinimumCombo.getText(), juce::String (minimum));
            EXPECT_EQ (page.controllerMaximumCombo.getText(), juce::String (maximum));
            EXPECT_EQ (page.controllerFunction[64], 5);
            EXPECT_EQ (page.controllerMinimum[64], minimum);
            EXPECT_EQ (page.controllerMaximum[64], maximum);
            EXPECT_EQ (device.configuration().controllers[64], 5);
            EXPECT_EQ (device.configuration().controllers[128 + 64], minimum);
            EXPECT_EQ (device.configuration().controllers[256 + 64], maximum);
        };
    }

    HeldCheck brightnessHolds (const char* shown, int value)
    {
        return [shown, value] (MainComponent& page, QV2EffectsTab&, FakeQV2& device, const juce::var&)
        {
            EXPECT_EQ (page.brightnessCombo.getText(), juce::String (shown));
            EXPECT_EQ (deviceSettings.get().fields[SettingsField::brightness], value);
            EXPECT_EQ (device.configuration().settings[56], value) << "where the main block carries the brightness";
        };
    }

    constexpr int note60 = 316;   // Note 60: Track Erase, Track Level, Next Track in the sample

    const Bytes effectSlotsRequest { 0xF0, 0x00, 0x5A, 0x1C, 0x09, 0xF7 };
    const Bytes controllersRequest { 0xF0, 0x00, 0x5A, 0x1C, 0x11, 0xF7 };
    const Bytes rows0To7Request { 0xF0, 0x00, 0x5A, 0x1C, 0x0E, 0x00, 0x00, 0x08, 0xF7 };
    const Bytes rows312To319Request { 0xF0, 0x00, 0x5A, 0x1C, 0x0E, 0x02, 0x38, 0x08, 0xF7 };
    const Bytes mainSettingsRequest { 0xF0, 0x00, 0x5A, 0x1C, 0x14, 0x00, 0xF7 };

    // The edits, each of one part, and what they send: the rest of the item as the page holds it.
    const auto page1Slot1To5 = [] (MainComponent&, QV2EffectsTab& effects) { chooseEffect (effects, 0, 5); };
    const Bytes page1Slot1To5Sent { 0xF0, 0x00, 0x5A, 0x1C, 0x0A, 0x08, 0x00, 0x05, 0x00, 0x0D, 0x00, 0x0F, 0x00, 0x11, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x10,
                                    0x00, 0x12, 0x00, 0x14, 0x00, 0x02, 0x00, 0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1C, 0x00, 0x1D, 0x00, 0x1E, 0xF7 };
    const auto page1Slot2To7 = [] (MainComponent&, QV2EffectsTab& effects) { chooseEffect (effects, 1, 7); };
    const Bytes page1Slot2To7Sent { 0xF0, 0x00, 0x5A, 0x1C, 0x0A, 0x08, 0x00, 0x23, 0x00, 0x07, 0x00, 0x0F, 0x00, 0x11, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x10,
                                    0x00, 0x12, 0x00, 0x14, 0x00, 0x02, 0x00, 0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1C, 0x00, 0x1D, 0x00, 0x1E, 0xF7 };
    const auto note60Function4To2 = [] (MainComponent& page, QV2EffectsTab&) { selectButton (page, note60); chooseFunction (page, 3, 2); };
    const Bytes note60Function4To2Sent { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x02, 0x3C, 0x00, 0x0B, 0x00, 0x0C, 0x00, 0x16, 0x00, 0x02,
                                         0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 };
    const auto controller64MinimumTo20 = [] (MainComponent& page, QV2EffectsTab&)
    {
        selectButton (page, cc64);
        page.controllerMinimumCombo.setSelectedId (21, juce::sendNotificationSync);
    };
    const Bytes controller64MinimumTo20Sent { 0xF0, 0x00, 0x5A, 0x1C, 0x13, 0x40, 0x05, 0x14, 0x64, 0xF7 };

    // What the panel changes.
    const auto page2Slot1To21 = [] (FakeQV2::Configuration& c) { c.effects[8] = 21; };
    const auto note60Function1To13 = [] (FakeQV2::Configuration& c) { c.midiButtons[note60][0] = 13; };
    const auto controller64MaximumTo90 = [] (FakeQV2::Configuration& c) { c.controllers[256 + 64] = 90; };

    const std::vector<PanelChange>& panelChanges()
    {
        static const std::vector<PanelChange> cases {
            // A report the device sent unasked takes the stamp of the last read, so it looks older than the edit.
            { "AfterAnEditOfPage1Slot1Page2Slot1On21ReportedUnasked", When::afterTheEdit, page1Slot1To5, page1Slot1To5Sent,
              page2Slot1To21, effectSlotsRequest,
              effectSlotsHold ({ { 0, 5 }, { 8, 21 } }), { effectSlotsRequest },
              [] (MainComponent&, QV2EffectsTab& effects) { chooseEffect (effects, 1, 7); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x0A, 0x08, 0x00, 0x05, 0x00, 0x07, 0x00, 0x0F, 0x00, 0x11, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x10,
                0x00, 0x12, 0x00, 0x15, 0x00, 0x02, 0x00, 0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1C, 0x00, 0x1D, 0x00, 0x1E, 0xF7 } },

            { "AfterAnEditOfPage1Slot1ThatSlotOn9ReportedUnasked", When::afterTheEdit, page1Slot1To5, page1Slot1To5Sent,
              [] (FakeQV2::Configuration& c) { c.effects[0] = 9; }, effectSlotsRequest,
              effectSlotsHold ({ { 0, 9 }, { 1, 13 } }), { effectSlotsRequest },
              page1Slot2To7,
              { 0xF0, 0x00, 0x5A, 0x1C, 0x0A, 0x08, 0x00, 0x09, 0x00, 0x07, 0x00, 0x0F, 0x00, 0x11, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x10,
                0x00, 0x12, 0x00, 0x14, 0x00, 0x02, 0x00, 0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1C, 0x00, 0x1D, 0x00, 0x1E, 0xF7 } },

            { "AfterAnEditOfPage1Slot1NothingChangedReportedUnasked", When::afterTheEdit, page1Slot1To5, page1Slot1To5Sent,
              {}, effectSlotsRequest, effectSlotsHold ({ { 0, 5 }, { 8, 20 } }), {} },

            { "AfterAnEditOfPgm5Function3ItsFunction1On12ReportedUnasked", When::afterTheEdit,
              [] (MainComponent& page, QV2EffectsTab&) { selectButton (page, pgm5); chooseFunction (page, 2, 2); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x00, 0x05, 0x00, 0x64, 0x00, 0x01, 0x00, 0x02,
                0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 },
              [] (FakeQV2::Configuration& c) { c.midiButtons[pgm5][0] = 12; }, rows0To7Request,
              buttonRowHolds (pgm5, { 12, 1, 2, none, none, none, none, none }), { rows0To7Request },
              [] (MainComponent& page, QV2EffectsTab&) { selectButton (page, pgm5); chooseFunction (page, 1, 3); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x00, 0x05, 0x00, 0x0C, 0x00, 0x03, 0x00, 0x02,
                0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 } },

            { "AfterAnEditOfController64sMinimumItsMaximumOn90ReportedUnasked", When::afterTheEdit,
              controller64MinimumTo20, controller64MinimumTo20Sent, controller64MaximumTo90, controllersRequest,
              controller64Holds (20, 90), { controllersRequest },
              [] (MainComponent& page, QV2EffectsTab&) { selectButton (page, cc64); page.controllerFunctionCombo.setSelectedId (3, juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x13, 0x40, 0x03, 0x14, 0x5A, 0xF7 } },

            { "AfterAnEditOfBrightnessHighOnThePanelReportedUnasked", When::afterTheEdit,
              [] (MainComponent& page, QV2EffectsTab&) { page.brightnessCombo.setSelectedId (3, juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x07, 0x07, 0xF7 },
              [] (FakeQV2::Configuration& c) { c.settings[56] = 0; }, mainSettingsRequest,
              brightnessHolds ("High", 0), { mainSettingsRequest } },

            // Edits while the read is under way: every answer of the read left the device before it took them.
            { "DuringTheReadPage1Slot2Page2Slot1On21Unheard", When::beforeTheRead, page1Slot2To7, page1Slot2To7Sent,
              page2Slot1To21, {}, effectSlotsHold ({ { 1, 7 }, { 8, 20 } }), { effectSlotsRequest } },

            { "DuringTheReadPage1Slot2NothingChanged", When::beforeTheRead, page1Slot2To7, page1Slot2To7Sent,
              {}, {}, effectSlotsHold ({ { 1, 7 }, { 8, 20 } }), {} },

            // Each answer comes twice, on two inputs: the copies ask again once between them.
            { "DuringTheReadPage1Slot2Page2Slot1On21UnheardOnTwoMidiOutputs", When::beforeTheRead, page1Slot2To7, page1Slot2To7Sent,
              page2Slot1To21, {}, effectSlotsHold ({ { 1, 7 }, { 8, 20 } }), { effectSlotsRequest }, {}, {}, 2 },

            { "DuringTheReadPage1Slot2NothingChangedOnTwoMidiOutputs", When::beforeTheRead, page1Slot2To7, page1Slot2To7Sent,
              {}, {}, effectSlotsHold ({ { 1, 7 }, { 8, 20 } }), {}, {}, {}, 2 },

            { "DuringTheReadNote60Function4ItsFunction1On13Unheard", When::beforeTheRead, note60Function4To2, note60Function4To2Sent,
              note60Function1To13, {}, buttonRowHolds (note60, { 11, 12, 22, 2, none, none, none, none }), { rows312To319Request } },

            { "DuringTheReadNote60Function4NothingChanged", When::beforeTheRead, note60Function4To2, note60Function4To2Sent,
              {}, {}, buttonRowHolds (note60, { 11, 12, 22, 2, none, none, none, none }), {} },

            { "DuringTheReadController64sMinimumItsMaximumOn90Unheard", When::beforeTheRead,
              controller64MinimumTo20, controller64MinimumTo20Sent, controller64MaximumTo90, {}, controller64Holds (20, 100), { controllersRequest } },

            { "DuringTheReadController64sMinimumNothingChanged", When::beforeTheRead,
              controller64MinimumTo20, controller64MinimumTo20Sent, {}, {}, controller64Holds (20, 100), {} },

            // The last part of each item.
            { "DuringTheReadPage2Slot8NothingChanged", When::beforeTheRead,
              [] (MainComponent&, QV2EffectsTab& effects) { chooseEffect (effects, 15, 5); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x0A, 0x08, 0x00, 0x23, 0x00, 0x0D, 0x00, 0x0F, 0x00, 0x11, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x10,
                0x00, 0x12, 0x00, 0x14, 0x00, 0x02, 0x00, 0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1C, 0x00, 0x1D, 0x00, 0x05, 0xF7 },
              {}, {}, effectSlotsHold ({ { 15, 5 }, { 0, 35 } }), {} },

            { "DuringTheReadCC64Function8NothingChanged", When::beforeTheRead,
              [] (MainComponent& page, QV2EffectsTab&) { selectButton (page, cc64); chooseFunction (page, 7, 2); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x40, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08,
                0x00, 0x09, 0x00, 0x02, 0xF7 },
              {}, {}, buttonRowHolds (cc64, { 3, 4, 5, 6, 7, 8, 9, 2 }), {} },

            { "DuringTheReadController64sMaximumNothingChanged", When::beforeTheRead,
              [] (MainComponent& page, QV2EffectsTab&) { selectButton (page, cc64); page.controllerMaximumCombo.setSelectedId (111, juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x13, 0x40, 0x05, 0x0A, 0x6E, 0xF7 },
              {}, {}, controller64Holds (10, 110), {} },

            // A row loaded from a file is written whole, its last function too.
            { "DuringTheReadCC64LoadedFromAFileNothingChanged", When::beforeTheRead,
              [] (MainComponent& page, QV2EffectsTab&)
              {
                  const TemporaryFolder folder;
                  const auto file = folder.file ("buttons.json");
                  ASSERT_TRUE (file.replaceWithText (R"({"MIDIButtons": {"192": [3, 4, 5, 6, 7, 8, 9, 2]}})"));
                  page.loadConfigFrom (file);
              },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x40, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08,
                0x00, 0x09, 0x00, 0x02, 0xF7 },
              {}, {}, buttonRowHolds (cc64, { 3, 4, 5, 6, 7, 8, 9, 2 }), {} },

            // The likeliest way in: the panel used while the cable was out.
            { "OnItsReturnPage1Slot2Page2Slot1On21WhileAway", When::whileAway, page1Slot2To7, page1Slot2To7Sent,
              page2Slot1To21, {}, effectSlotsHold ({ { 1, 7 }, { 8, 20 } }), { effectSlotsRequest } },

            { "OnItsReturnPage1Slot2NothingChanged", When::whileAway, page1Slot2To7, page1Slot2To7Sent,
              {}, {}, effectSlotsHold ({ { 1, 7 }, { 8, 20 } }), {} },
        };

        return cases;
    }
}

class PanelChangesUnheard : public MidiEndToEndOnPaths<PanelChange>
{
protected:
    void useThePanel()
    {
        if (! GetParam().onThePanel)
            return;

        auto held = device.configuration();
        GetParam().onThePanel (held);
        device.setConfiguration (held);
    }

    /** The device sends, unasked, what it answers to the request, as it comes in on the MIDI input. */
    void deviceReports (const Bytes& request)
    {
        FakeQV2 sameDevice;
        sameDevice.setConfiguration (device.configuration());
        const auto reports = sameDevice.receiveMidi (request);
        ASSERT_EQ (reports.size(), 1u);

        bool delivered = false;
        std::thread input ([&] { delivered = devices->deliver (devices->inputs[0].identifier, juce::MidiMessage (reports[0].data(), (int) reports[0].size())); });
        input.join();
        ASSERT_TRUE (delivered);
    }

    /** The device stops answering until the page has turned to the network; whileAway runs; once
        the network link hands back to MIDI the page asks who is there, and the identity that answers
        queues the read. Returns as soon as that read is queued, the page's timer stopped again. */
    void goAwayAndComeBack (const std::function<void()>& whileAway)
    {
        device.setSilent (true);

        for (int ticks = 0; ticks < 60 && linkMode.load() == linkModeMidi; ++ticks)
            tickAndSettle();

        ASSERT_EQ (linkMode.load(), linkModeNetwork);
        whileAway();
        device.setSilent (false);

        ASSERT_TRUE (runMessageLoopUntil ([] { return SysexQueue::size() >= 50; }, 20000)) << SysexQueue::size() << " queued";
        page->stopTimer();
    }

    std::vector<Bytes> sinceTheStart (bool (*predicate) (const FakeQV2::Datagram&)) const
    {
        std::vector<Bytes> since;
        const auto all = device.receivedOverMidi();

        for (auto d = all.begin() + (long) receivedAtTheStart; d != all.end(); ++d)
            if (predicate (*d))
                since.push_back (d->bytes);

        return since;
    }

    /** The messages as the device receives them: each once on every way to it. */
    std::vector<Bytes> onEveryPath (const std::vector<Bytes>& messages) const
    {
        std::vector<Bytes> received;

        for (const auto& message : messages)
            received.insert (received.end(), (size_t) GetParam().midiPaths, message);

        return received;
    }

    size_t receivedAtTheStart = 0;
};

TEST_P (PanelChangesUnheard, LeaveEveryEditorShowingWhatTheDeviceHoldsAskingAgainOnlyForNews)
{
    const auto& c = GetParam();
    tickAndSettle();
    tickUntilQueueEmpty();
    ASSERT_TRUE (SampleShown::readIsShown (*page, *effects));
    receivedAtTheStart = device.receivedOverMidi().size();

    std::vector<Bytes> readRequests;

    switch (c.when)
    {
        case When::afterTheEdit:
            c.edit (*page, *effects);
            tickUntilQueueEmpty();
            tickAndSettle();
            useThePanel();
            deviceReports (c.reportUnasked);
            settle();
            break;

        case When::beforeTheRead:
            useThePanel();
            page->readButton.onClick();
            c.edit (*page, *effects);
            readRequests = ReferenceMessages::fullRead();
            break;

        case When::whileAway:
            goAwayAndComeBack ([this] { useThePanel(); });
            ASSERT_FALSE (HasFatalFailure());
            c.edit (*page, *effects);
            readRequests = ReferenceMessages::fullRead();
            break;
    }

    tickUntilQueueEmpty();
    tickAndSettle();

    TemporaryFolder folder;
    const auto savedFile = folder.file ("saved.json");
    page->saveConfigTo (savedFile);
    c.held (*page, *effects, device, juce::JSON::parse (savedFile.loadFileAsString()));

    readRequests.insert (readRequests.end(), c.askedAgain.begin(), c.askedAgain.end());
    EXPECT_EQ (sinceTheStart ([] (const FakeQV2::Datagram& d) { return ReferenceMessages::isFullReadRequest (d.bytes); }), onEveryPath (readRequests))
        << "the read, and the item again only where its answer brought news";

    std::vector<Bytes> writes { c.editSent };

    if (c.laterEdit)
    {
        c.laterEdit (*page, *effects);
        tickUntilQueueEmpty();
        tickAndSettle();
        writes.push_back (c.laterSent);
    }

    EXPECT_EQ (sinceTheStart (SampleShown::isWrite), onEveryPath (writes)) << "the user's edits alone, a later one carrying what the device holds";
}

INSTANTIATE_TEST_SUITE_P (EditorsShowWhatIsSent, PanelChangesUnheard, ::testing::ValuesIn (panelChanges()),
                          [] (const ::testing::TestParamInfo<PanelChange>& param) { return std::string (param.param.name); });
