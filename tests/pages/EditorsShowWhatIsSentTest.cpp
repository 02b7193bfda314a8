#include "tests/pages/MidiEndToEndFixture.h"
#include "tests/pages/NetworkEndToEndFixture.h"
#include "tests/pages/TemporaryFolder.h"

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
        std::function<std::vector<Bytes>()> writesReceived;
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

        EXPECT_EQ (rig.writesReceived(), sent) << "only the user's edits, each once on every way to the device";
    }

    /** The MIDI rig, the first read shown: the test ticks the page until the device has answered
        everything, or (given) until only the second read is left to go. */
    void editWhileReadingOverMidi (MainComponent& page, QV2EffectsTab& effects, FakeQV2& device,
                                   std::function<void()> tickUntilEverythingIsAnswered, int pathsToTheDevice = 1,
                                   std::function<void()> tickUntilTheFirstReadIsAnswered = {})
    {
        Rig rig { page, effects, device, std::move (tickUntilEverythingIsAnswered),
                  [&device] { return writesAmong (device.receivedOverMidi()); }, pathsToTheDevice, {},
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
                  [&device] { return writesAmong (device.receivedOn (NetworkProtocol::discoveryPort)); } };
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

class AnswersArrivingOverMidi : public MidiEndToEnd,
                                public ::testing::WithParamInterface<AnswerArrival>
{
protected:
    void addMidiDevices (FakeMidiDevices& midiDevices) override
    {
        MidiEndToEnd::addMidiDevices (midiDevices);

        for (int path = 2; path <= GetParam().midiPaths; ++path)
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
        cable = std::make_unique<FakeMidiCable> (devices, device, GetParam().midiPaths);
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
// After an edit has been answered and shown, the device's own panel changes another part of the
// same item, and the device reports the item unasked. Nothing tells that report from one sent
// before the edit, so it keeps the part edited; every other part it carries is the device's news,
// shown and stored, and the next edit carries it.

namespace
{
    struct PanelChange
    {
        const char* what;
        std::function<void (MainComponent&, QV2EffectsTab&)> edit;
        Bytes editSent;
        std::function<void (FakeQV2::Configuration&)> onThePanel;
        std::function<Bytes (const FakeQV2::Configuration&)> reportUnasked;
        std::function<void (MainComponent&, QV2EffectsTab&, FakeQV2&, const juce::var& saved)> expectShownStoredAndHeld;
        std::function<void (MainComponent&, QV2EffectsTab&)> laterEdit;
        Bytes laterSent;
    };

    const std::vector<PanelChange>& panelChanges()
    {
        static const std::vector<PanelChange> cases {
            { "page-2 effect slot 1, 20 to 21 on the panel, after page-1 slot 1 was edited from 35 to 5",
              [] (MainComponent&, QV2EffectsTab& effects) { effects.slotCombos1[0].setSelectedId (FunctionCatalogue::itemIdFor (5), juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x0A, 0x08, 0x00, 0x05, 0x00, 0x0D, 0x00, 0x0F, 0x00, 0x11, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x10,
                0x00, 0x12, 0x00, 0x14, 0x00, 0x02, 0x00, 0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1C, 0x00, 0x1D, 0x00, 0x1E, 0xF7 },
              [] (FakeQV2::Configuration& c) { c.effects[8] = 21; },
              [] (const FakeQV2::Configuration&) -> Bytes
              {
                  return { 0xF0, 0x00, 0x5A, 0x1C, 0x09, 0x08, 0x00, 0x05, 0x00, 0x0D, 0x00, 0x0F, 0x00, 0x11, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x10,
                           0x00, 0x12, 0x00, 0x15, 0x00, 0x02, 0x00, 0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1C, 0x00, 0x1D, 0x00, 0x1E, 0xF7 };
              },
              [] (MainComponent& page, QV2EffectsTab& effects, FakeQV2& device, const juce::var& saved)
              {
                  EXPECT_EQ (effects.slotCombos1[0].getText(), juce::String (effects.catalogue.byId.at (5)));
                  EXPECT_EQ (effects.slotCombos2[0].getText(), juce::String (effects.catalogue.byId.at (21)));
                  EXPECT_EQ (effects.effectSlots[0], 5);
                  EXPECT_EQ (effects.effectSlots[8], 21);
                  EXPECT_EQ (page.effectSlots[8], 21) << "what Save Config writes";
                  EXPECT_EQ ((int) saved.getProperty ("QV2Effects2", {})[0], 21);
                  EXPECT_EQ (device.configuration().effects[0], 5);
                  EXPECT_EQ (device.configuration().effects[8], 21);
              },
              [] (MainComponent&, QV2EffectsTab& effects) { effects.slotCombos1[1].setSelectedId (FunctionCatalogue::itemIdFor (7), juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x0A, 0x08, 0x00, 0x05, 0x00, 0x07, 0x00, 0x0F, 0x00, 0x11, 0x00, 0x13, 0x00, 0x0E, 0x00, 0x10,
                0x00, 0x12, 0x00, 0x15, 0x00, 0x02, 0x00, 0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1C, 0x00, 0x1D, 0x00, 0x1E, 0xF7 } },

            { "Pgm Change 5's function 1, 100 to 12 on the panel, after its function 3 was edited from none to 2",
              [] (MainComponent& page, QV2EffectsTab&) { selectButton (page, pgm5); chooseFunction (page, 2, 2); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x00, 0x05, 0x00, 0x64, 0x00, 0x01, 0x00, 0x02,
                0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 },
              [] (FakeQV2::Configuration& c) { c.midiButtons[pgm5][0] = 12; },
              [] (const FakeQV2::Configuration&) -> Bytes
              {
                  // Rows 0 to 7: all none but row 5, [12, 1, 2].
                  Bytes report { 0xF0, 0x00, 0x5A, 0x1C, 0x0F, 0x00, 0x00, 0x08 };
                  report.insert (report.end(), 5 * 16, 0x7F);
                  report.insert (report.end(), { 0x00, 0x0C, 0x00, 0x01, 0x00, 0x02, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F });
                  report.insert (report.end(), 2 * 16, 0x7F);
                  report.push_back (0xF7);
                  return report;
              },
              [] (MainComponent& page, QV2EffectsTab&, FakeQV2& device, const juce::var& saved)
              {
                  const Row held { 12, 1, 2, none, none, none, none, none };
                  EXPECT_EQ (SampleShown::showButton (page, pgm5), SampleShown::namesOf (page.catalogue, held));
                  EXPECT_EQ (page.midiButtons[pgm5], held);
                  EXPECT_EQ (savedRow (saved, pgm5), held);
                  EXPECT_EQ (device.configuration().midiButtons[pgm5], held);
              },
              [] (MainComponent& page, QV2EffectsTab&) { selectButton (page, pgm5); chooseFunction (page, 1, 3); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x00, 0x05, 0x00, 0x0C, 0x00, 0x03, 0x00, 0x02,
                0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 } },

            { "controller 64's maximum, 100 to 90 on the panel, after its minimum was edited from 10 to 20",
              [] (MainComponent& page, QV2EffectsTab&) { selectButton (page, cc64); page.controllerMinimumCombo.setSelectedId (21, juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x13, 0x40, 0x05, 0x14, 0x64, 0xF7 },
              [] (FakeQV2::Configuration& c) { c.controllers[256 + 64] = 90; },
              [] (const FakeQV2::Configuration& c) -> Bytes
              {
                  // Every controller as the device holds it: 64 is function 5, 20 to 90.
                  EXPECT_EQ (c.controllers[64], 5);
                  EXPECT_EQ (c.controllers[128 + 64], 20);
                  return sysexMessage (0x12, Bytes (c.controllers.begin(), c.controllers.end()));
              },
              [] (MainComponent& page, QV2EffectsTab&, FakeQV2& device, const juce::var&)
              {
                  SampleShown::showButton (page, cc64);
                  EXPECT_EQ (page.controllerFunctionCombo.getText(), "Track 3 Volume");
                  EXPECT_EQ (page.controllerMinimumCombo.getText(), "20");
                  EXPECT_EQ (page.controllerMaximumCombo.getText(), "90");
                  EXPECT_EQ (page.controllerMinimum[64], 20);
                  EXPECT_EQ (page.controllerMaximum[64], 90);
                  EXPECT_EQ (device.configuration().controllers[128 + 64], 20);
                  EXPECT_EQ (device.configuration().controllers[256 + 64], 90);
              },
              [] (MainComponent& page, QV2EffectsTab&) { selectButton (page, cc64); page.controllerFunctionCombo.setSelectedId (3, juce::sendNotificationSync); },
              { 0xF0, 0x00, 0x5A, 0x1C, 0x13, 0x40, 0x03, 0x14, 0x5A, 0xF7 } },
        };

        return cases;
    }
}

TEST_F (MidiEndToEnd, AReportOfAPanelChangeAfterAnEditIsShownButForThePartEdited)
{
    tickAndSettle();
    tickUntilQueueEmpty();
    ASSERT_TRUE (SampleShown::readIsShown (*page, *effects));

    for (const auto& c : panelChanges())
        c.edit (*page, *effects);

    tickUntilQueueEmpty();
    tickAndSettle();

    // The device's panel, then its reports, as they come in on the MIDI input.
    auto held = device.configuration();

    for (const auto& c : panelChanges())
        c.onThePanel (held);

    device.setConfiguration (held);

    for (const auto& c : panelChanges())
    {
        const auto report = c.reportUnasked (held);
        bool delivered = false;
        std::thread input ([&] { delivered = devices->deliver (devices->inputs[0].identifier, juce::MidiMessage (report.data(), (int) report.size())); });
        input.join();
        ASSERT_TRUE (delivered) << c.what;
    }

    settle();

    TemporaryFolder folder;
    const auto savedFile = folder.file ("saved.json");
    page->saveConfigTo (savedFile);
    const auto saved = juce::JSON::parse (savedFile.loadFileAsString());

    for (const auto& c : panelChanges())
    {
        SCOPED_TRACE (c.what);
        c.expectShownStoredAndHeld (*page, *effects, device, saved);
    }

    for (const auto& c : panelChanges())
        c.laterEdit (*page, *effects);

    tickUntilQueueEmpty();
    tickAndSettle();

    std::vector<Bytes> sent;

    for (const auto written : { &PanelChange::editSent, &PanelChange::laterSent })
        for (const auto& c : panelChanges())
            sent.push_back (c.*written);

    EXPECT_EQ (writesAmong (device.receivedOverMidi()), sent) << "the later edits carry what the panel changed";
}
