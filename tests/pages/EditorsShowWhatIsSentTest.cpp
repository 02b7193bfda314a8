#include "tests/pages/MidiEndToEndFixture.h"
#include "tests/pages/TemporaryFolder.h"

#include <functional>
#include <optional>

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

    /** Selects a MIDI button as the user does, the page showing it at once. */
    void selectButton (MainComponent& page, int row)
    {
        page.messageTypeCombo.setSelectedId (row / 128 + 1, juce::sendNotificationSync);
        page.messageNumberCombo.setSelectedId (row % 128 + 1, juce::sendNotificationSync);
    }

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
// Rows never read: the combos show what the page holds for the row selected, and an edit of one
// slot sends that row with only that slot changed.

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
              { setMidiButtonRowMessage (cc7, { 10, none, none, none, none, none, none, none }),
                setMidiButtonRowMessage (cc8, { 20, none, none, none, none, none, none, none }),
                { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x07, 0x00, 0x0A, 0x00, 0x02,
                  0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 } },
              { { cc7, { 10, 2, none, none, none, none, none, none } }, { cc8, { 20, none, none, none, none, none, none, none } } } },

            { "ALoadedRowEditedInOneSlot",
              { loadFile (R"({"MIDIButtons": {"136": [5, 7, -1, -1, -1, -1, -1, -1]}})"),
                selectRow (cc8, { 5, 7, none, none, none, none, none, none }), chooseIn (2, 3) },
              { setMidiButtonRowMessage (cc8, { 5, 7, none, none, none, none, none, none }),
                { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x08, 0x00, 0x05, 0x00, 0x07, 0x00, 0x03,
                  0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 } },
              { { cc8, { 5, 7, 3, none, none, none, none, none } } } },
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
